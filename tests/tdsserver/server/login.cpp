// Pre-login and LOGIN7.
#include "login.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

#include "catalog.h"
#include "config.h"
#include "faults.h"
#include "gssapi.h"
#include "mdf/mdf.h"
#include "messages.h"
#include "packet.h"
#include "record.h"
#include "session.h"
#include "tls.h"
#include "token.h"
#include "transcript.h"

namespace tdsserver {
namespace {

// Fields of a LOGIN7 packet that the login check needs. The version's raw bytes are kept so
// LOGINACK can echo them, and packetSize stays 4096 unless the packet says otherwise.
struct LoginRequest {
    std::uint32_t tdsVersion = 0;
    std::uint8_t versionBytes[4] = {};
    std::uint32_t packetSize = 4096;
    bool integrated = false;
    std::u16string user, password, database;
    std::vector<std::uint8_t> sspi;
};

// Fails with nullopt when the packet is shorter than its 94-byte fixed part, or when any field or
// the SSPI block reaches past the payload. The integrated flag is bit 0x80 of the byte at offset
// 25.
std::optional<LoginRequest> ParseLogin7(const std::vector<std::uint8_t>& p) {
    if (p.size() < 94)
        return std::nullopt;
    LoginRequest r;
    r.tdsVersion = Le32(p, 4);
    std::memcpy(r.versionBytes, p.data() + 4, 4);
    r.packetSize = Le32(p, 8);
    r.integrated = (p[25] & 0x80) != 0;
    // Each field is a 16-bit offset and a 16-bit count of UCS-2 characters, so it needs 2 bytes
    // per character. For example, offset 94 with 3 characters needs a payload of at least 100
    // bytes.
    auto field = [&](std::size_t at, std::u16string& out) {
        const std::size_t off = Le16(p, at), chars = Le16(p, at + 2);
        if (off + 2 * chars > p.size())
            return false;
        out = ReadUcs2(p, off, chars);
        return true;
    };
    // User name, password and database are the pairs at offsets 40, 44 and 68. The first field out
    // of bounds ends the parse.
    if (!field(40, r.user) || !field(44, r.password) || !field(68, r.database))
        return std::nullopt;
    // The password travels with each byte's nibbles swapped and XORed with 0xA5.
    for (char16_t& c : r.password) {
        std::uint8_t lo = std::uint8_t(c & 0xFF), hi = std::uint8_t(c >> 8);
        // Reverses the client's encoding by XORing first and swapping nibbles second. For example,
        // 0xB3 XOR 0xA5 gives 0x16, and swapping its nibbles gives 0x61 ('a'). Both bytes of the
        // UTF-16 unit are decoded.
        auto decode = [](std::uint8_t b) {
            b ^= 0xA5;
            return std::uint8_t((b << 4) | (b >> 4));
        };
        c = char16_t(decode(lo) | (decode(hi) << 8));
    }
    // An SSPI length of 0xFFFF means the real length is the 32-bit value at offset 90.
    std::size_t sspiOff = Le16(p, 78), sspiLen = Le16(p, 80);
    if (sspiLen == 0xFFFF && p.size() >= 94)
        sspiLen = Le32(p, 90);
    if (sspiOff + sspiLen > p.size())
        return std::nullopt;
    r.sspi.assign(p.begin() + long(sspiOff), p.begin() + long(sspiOff + sspiLen));
    return r;
}

// Pre-login's ENCRYPTION option, both ways.
namespace encrypt {
// Values of the one-byte ENCRYPTION option. The same values are read from the client and sent
// back.
constexpr std::uint8_t kOff = 0, kOn = 1, kNotSupported = 2, kRequired = 3;
}

// The ENCRYPTION the client's pre-login asks for; a pre-login without it claims no support.
std::uint8_t ClientEncryption(const std::vector<std::uint8_t>& p) {
    // Walks the 5-byte option headers (token, big-endian offset, big-endian length) until the 0xFF
    // terminator. It returns the first data byte of token 0x01, and skips an entry whose offset
    // lies outside the payload.
    for (std::size_t i = 0; i + 4 < p.size() && p[i] != 0xFF; i += 5) {
        const std::size_t off = (std::size_t(p[i + 1]) << 8) | p[i + 2];
        const std::size_t len = (std::size_t(p[i + 3]) << 8) | p[i + 4];
        if (p[i] == 0x01 && len >= 1 && off < p.size())
            return p[off];
    }
    return encrypt::kNotSupported;
}

// Builds the option headers first, then the data in the same order. With five options the data
// begins after 5*5+1 = 26 bytes: VERSION at 26, ENCRYPTION at 32, INSTOPT at 33, and both THREADID
// (empty) and MARS at 34.
std::vector<std::uint8_t> PreloginAnswer(std::uint8_t encryption) {
    // VERSION 15.0.2000 (SQL Server 2019), ENCRYPTION, INSTOPT, THREADID, MARS.
    struct Opt {
        std::uint8_t token;
        std::vector<std::uint8_t> data;
    };
    const std::vector<Opt> opts{{0x00, {15, 0, 0x07, 0xD0, 0, 0}},
                                {0x01, {encryption}},
                                {0x02, {0x00}},
                                {0x03, {}},
                                {0x04, {0x00}}};
    std::vector<std::uint8_t> out;
    std::size_t dataOff = opts.size() * 5 + 1;
    for (const auto& o : opts) {
        out.push_back(o.token);
        out.push_back(std::uint8_t(dataOff >> 8));
        out.push_back(std::uint8_t(dataOff & 0xFF));
        // The length is written as 0 followed by one byte, so each option's data must stay under
        // 256 bytes.
        out.push_back(0);
        out.push_back(std::uint8_t(o.data.size()));
        dataOff += o.data.size();
    }
    out.push_back(0xFF);
    for (const auto& o : opts)
        out.insert(out.end(), o.data.begin(), o.data.end());
    return out;
}

// The encryption state as a word for the stderr log and the transcript. None falls through to
// "NONE".
const char* EncryptionWord(Session::Encryption e) {
    switch (e) {
        case Session::Encryption::Full:
            return "FULL";
        case Session::Encryption::Login:
            return "LOGIN";
        case Session::Encryption::None:
            break;
    }
    return "NONE";
}

void Record(const Session& s, const char* auth, int error, int state, const std::string& user,
            const std::string& log) {
    RecordLogin({s.spid, auth, EncryptionWord(s.encryption), error, state, user, log});
}

// A connection turned away before its login: nothing of it reached the login check.
bool TurnAway(Session& s, const std::string& why) {
    // Recorded with auth "NONE" and error 0, because no credentials were examined.
    Log("connection " + std::to_string(s.spid) + " turned away in pre-login: " + why);
    Record(s, "NONE", 0, 0, "", why);
    return false;
}

// On record before the client hears of it: a test reads the transcript as soon as its client is
// done.
bool Refuse(Session& s, Writer& w, const char* auth, const std::string& user,
            const LoginRefusal& why) {
    // Writes the log line, then the transcript entry, then the error and a DONE with the error
    // flag. It returns false even when the send succeeds.
    const std::string log = mdf::ToUtf8(why.errorLog);
    Log("Error: " + std::to_string(why.client.number) + ", Severity: " +
        std::to_string(why.client.severity) + ", State: " + std::to_string(why.state) + ". " + log);
    Record(s, auth, why.client.number, why.state, user, log);
    Put(w, why.client);
    Done(w, done::kError);
    s.Send(w);
    return false;
}

}  // namespace

// preloginDone is set before anything can fail. Example traces: with TLS offered and not required,
// a client sending kOff gets kOff and still does the TLS handshake, then is marked Login. With TLS
// required, a client sending kOff gets kRequired and ends up Full.
bool HandlePrelogin(Session& s, const std::vector<std::uint8_t>& payload) {
    s.preloginDone = true;
    const std::uint8_t asked = ClientEncryption(payload);
    // As SQL Server answers: without a certificate encryption is not supported; with one, a
    // client that claims no support stays plain (unless encryption is required, and then it is
    // turned away), a client that offers it gets the login packet encrypted, and one that wants
    // it gets the whole session encrypted.
    std::uint8_t answer = encrypt::kNotSupported;
    if (TlsOffered()) {
        if (Options().tlsRequired)
            answer = encrypt::kRequired;
        else if (asked == encrypt::kOff)
            answer = encrypt::kOff;
        else if (asked != encrypt::kNotSupported)
            answer = encrypt::kOn;
    }
    // The answer goes out in plain with a 4096-byte packet size, because no size has been
    // negotiated yet and TLS starts only after it.
    if (!SendMessage(s.wire, PreloginAnswer(answer), 4096, s.spid))
        return false;
    if (answer == encrypt::kNotSupported)
        return true;
    // Reached only when encryption is required, since that is the only case in which the server
    // answers anything other than kNotSupported to such a client.
    if (asked == encrypt::kNotSupported)
        return TurnAway(s, "encryption is required and the client does not support it");
    std::string why;
    std::unique_ptr<Cipher> cipher = AcceptTls(s.wire, s.spid, why);
    if (!cipher)
        return TurnAway(s, why);
    s.wire.Encrypt(std::move(cipher));
    s.encryption = answer == encrypt::kOff ? Session::Encryption::Login : Session::Encryption::Full;
    return true;
}

bool HandleLogin(Session& s, const std::vector<std::uint8_t>& payload) {
    // A packet that does not parse returns false without any reply or transcript entry.
    auto req = ParseLogin7(payload);
    if (!req)
        return false;
    s.version = req->tdsVersion;
    Writer w;
    std::vector<std::uint8_t> apRep;
    const char* auth = req->integrated ? "KERBEROS" : "SQL";
    const std::u16string client = mdf::FromUtf8(s.client);
    if (req->integrated) {
        // For Kerberos the authenticated principal becomes the login name, and the reply bytes are
        // kept for the SSPI token sent after all checks pass.
        GssResult g = AcceptKerberos(req->sspi);
        if (!g.ok) {
            Log("Kerberos login refused: " + g.why);
            return Refuse(s, w, auth, "", KerberosRefused());
        }
        s.login = g.principal;
        apRep = std::move(g.reply);
    } else {
        s.login = mdf::ToUtf8(req->user);
        // Checks are made in order: unknown user, then an empty password for a login that has a
        // non-empty one, then a mismatch. So the login "x" with password "pw" refused an empty
        // password reports EmptyPassword, not WrongPassword.
        auto it = Options().sqlLogins.find(s.login);
        if (it == Options().sqlLogins.end())
            return Refuse(s, w, auth, s.login, UnknownLogin(req->user, client));
        // A login may have an empty password of its own; only then is an empty one right.
        if (req->password.empty() && !it->second.empty())
            return Refuse(s, w, auth, s.login, EmptyPassword(req->user, client));
        if (mdf::FromUtf8(it->second) != req->password)
            return Refuse(s, w, auth, s.login, WrongPassword(req->user, client));
    }
    const std::u16string login = mdf::FromUtf8(s.login);
    // Runs after authentication, so a refused login has still had its credentials checked.
    if (RefuseLogins())
        return Refuse(s, w, auth, s.login, LoginRefused(login, client));

    std::u16string db = u"master";
    if (!req->database.empty()) {
        const std::optional<std::u16string> found = FindDatabase(req->database);
        if (!found) {
            // This message is written before Refuse adds its own, so the client receives both
            // errors.
            Put(w, CannotOpenRequestedDatabase(req->database));
            return Refuse(s, w, auth, s.login, DatabaseNotOpened(login, req->database, client));
        }
        db = *found;
    }
    // A size of 0 falls back to 4096, and others are clamped: 100 becomes 512 and 65536 becomes
    // 32767.
    std::uint32_t ps = req->packetSize ? req->packetSize : 4096;
    s.packetSize = std::clamp<std::uint32_t>(ps, 512, 32767);

    if (req->integrated) {
        w.U8(token::kSspi);
        w.U16(std::uint16_t(apRep.size()));
        w.Bytes(apRep.data(), apRep.size());
    }
    // Environment changes are sent in order: database (new db, old master), collation, language,
    // and last the packet size, given as both new and old value.
    EnvChangeString(w, 1, db, u"master");
    Put(w, ChangedDatabase(db, 2));
    EnvChangeBytes(w, 7, std::vector<std::uint8_t>(kCollation, kCollation + 5), {});
    EnvChangeString(w, 2, u"us_english", u"");
    Put(w, ChangedLanguage());
    // LOGINACK: SQL interface, the client's TDS version echoed (sent big-endian), program name and
    // version 15.0.2000.
    w.U8(token::kLoginAck);
    const std::u16string prog = u"Microsoft SQL Server";
    // The length is interface (1) + version (4) + name length byte (1) + 2 per character + program
    // version (4). For the 20-character name that is 50.
    w.U16(std::uint16_t(1 + 4 + 1 + 2 * prog.size() + 4));
    w.U8(1);
    // The bytes that arrived little-endian at offset 4 are written in reverse, so the version goes
    // out big-endian.
    for (int i = 3; i >= 0; --i)
        w.U8(req->versionBytes[i]);
    w.BVarchar(prog);
    w.U8(15);
    w.U8(0);
    w.U8(0x07);
    w.U8(0xD0);
    const std::u16string psText = Decimal(s.packetSize);
    EnvChangeString(w, 4, psText, psText);
    Done(w, 0);
    // Set before the transcript entry. The result of sending the reply becomes the function's
    // result.
    s.loggedIn = true;
    Log("login " + s.login + (req->integrated ? " (Kerberos)" : " (SQL)") + ", encryption " +
        EncryptionWord(s.encryption));
    Record(s, auth, 0, 0, s.login, "");
    return s.Send(w);
}

}  // namespace tdsserver
