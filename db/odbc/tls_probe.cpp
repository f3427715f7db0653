/*
 * Finds out why an encrypted or unencrypted log-in could fail, speaking to the server itself the
 * way FreeTDS would. A plain TCP socket sends one pre-login naming the wanted encryption and reads
 * the server's answer. When encryption is wanted, offered and to be verified, a GnuTLS handshake
 * runs with its records carried inside PRELOGIN packets by Push and Pull, and Judge checks the
 * certificate against the CA file or the system store and against the host name. ProbeTls fills a
 * TlsFinding, left empty when the server cannot be reached or talked to, and EncryptionFailureText
 * turns it into one message, or empty text when nothing was found. Only pre-login and handshake
 * bytes are ever sent, never a login.
 */
#include "db/odbc/tls_probe.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gnutls/gnutls.h>
#include <gnutls/x509.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace quillane::db::odbc {
namespace {

// The TDS packet type of a pre-login message; the TLS handshake records travel in packets of this
// same type.
constexpr std::uint8_t kPrelogin = 0x12;
// Pre-login's ENCRYPTION values.
constexpr std::uint8_t kEncryptOn = 1, kEncryptNotSupported = 2, kEncryptRequired = 3;
// What FreeTDS 1.3 asks GnuTLS for: no SSL 3.0, no TLS 1.0.
constexpr char kPriorities[] = "NORMAL:%COMPAT:-VERS-SSL3.0:-VERS-TLS1.0";

// Owns one TCP socket and closes it when destroyed; copying is deleted so the descriptor is closed
// exactly once.
class Socket {
  public:
    ~Socket() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    Socket() = default;
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    // Connects within the time-out; every later read and write waits no longer than it either.
    bool Connect(const QString& host, const QString& port, int seconds) {
        addrinfo hints{};
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        // The port is passed as text, and any address family may come back; a failed lookup leaves
        // the socket unconnected.
        if (::getaddrinfo(host.toUtf8().constData(), port.toUtf8().constData(), &hints, &found) !=
            0) {
            return false;
        }
        // Each address is tried in turn until one connects. The socket starts non-blocking so that
        // the connect can be bounded by poll, e.g. 15 seconds become a 15000 ms wait.
        for (addrinfo* a = found; a != nullptr && fd_ < 0; a = a->ai_next) {
            const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK,
                                    a->ai_protocol);
            if (fd < 0) {
                continue;
            }
            if (::connect(fd, a->ai_addr, a->ai_addrlen) == 0) {
                fd_ = fd;
            } else if (errno == EINPROGRESS) {
                pollfd p{fd, POLLOUT, 0};
                int error = 0;
                socklen_t length = sizeof error;
                if (::poll(&p, 1, seconds * 1000) == 1 &&
                    ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0) {
                    fd_ = fd;
                }
            }
            // A socket that did not connect is closed here, so at most the one kept in fd_ stays
            // open.
            if (fd_ != fd) {
                ::close(fd);
            }
        }
        ::freeaddrinfo(found);
        if (fd_ < 0) {
            return false;
        }
        ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
        timeval wait{seconds, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
        return true;
    }

    // One PRELOGIN message, in one packet (handshake records are far below a packet's limit).
    bool SendPrelogin(const std::vector<std::uint8_t>& payload) {
        // The 8-byte header holds the type, the status, the big-endian length of the whole packet
        // header included, and a packet number of 1. The probe's pre-login payload of 39 bytes
        // makes a 47-byte packet, bytes 2 and 3 being 0x00 and 0x2F.
        std::vector<std::uint8_t> packet(8 + payload.size());
        packet[0] = kPrelogin;
        packet[1] = 0x01;  // end of message
        packet[2] = std::uint8_t(packet.size() >> 8);
        packet[3] = std::uint8_t(packet.size() & 0xFF);
        packet[6] = 1;
        std::copy(payload.begin(), payload.end(), packet.begin() + 8);
        return Write(packet.data(), packet.size());
    }

    // One message of the server's, its packets joined.
    bool ReadMessage(std::vector<std::uint8_t>& payload) {
        payload.clear();
        for (;;) {
            std::uint8_t header[8];
            if (!Read(header, sizeof header)) {
                return false;
            }
            // The length counts the header, so less than 8 cannot be a packet; the cap of 1 MiB on
            // the joined payload stops a server that never marks an end from growing it without
            // bound.
            const std::size_t length = (std::size_t(header[2]) << 8) | header[3];
            if (length < 8 || payload.size() > (1u << 20)) {
                return false;
            }
            const std::size_t old = payload.size();
            payload.resize(old + length - 8);
            if (!Read(payload.data() + old, length - 8)) {
                return false;
            }
            // Status bit 0x01 marks the last packet of the message; until then the payloads of
            // further packets are appended.
            if ((header[1] & 0x01) != 0) {
                return true;
            }
        }
    }

  private:
    // Reads exactly n bytes: an interrupted call is retried, while an error, the receive time-out
    // or the peer closing (recv giving 0) fail.
    bool Read(std::uint8_t* p, std::size_t n) {
        while (n > 0) {
            const ssize_t r = ::recv(fd_, p, n, 0);
            if (r < 0 && errno == EINTR) {
                continue;
            }
            if (r <= 0) {
                return false;
            }
            p += r;
            n -= std::size_t(r);
        }
        return true;
    }

    // Writes exactly n bytes; MSG_NOSIGNAL makes a closed peer give an error instead of raising
    // SIGPIPE.
    bool Write(const std::uint8_t* p, std::size_t n) {
        while (n > 0) {
            const ssize_t r = ::send(fd_, p, n, MSG_NOSIGNAL);
            if (r < 0 && errno == EINTR) {
                continue;
            }
            if (r <= 0) {
                return false;
            }
            p += r;
            n -= std::size_t(r);
        }
        return true;
    }

    int fd_ = -1;
};

// A pre-login as FreeTDS sends it: VERSION, ENCRYPTION, INSTOPT (no instance), THREADID, MARS.
std::vector<std::uint8_t> Prelogin(std::uint8_t encryption) {
    // Options in this order take their index as their token, so ENCRYPTION is token 1, the token
    // AnsweredEncryption looks for.
    const std::vector<std::vector<std::uint8_t>> options{
        {0x00, 9, 0, 0, 0, 0}, {encryption}, {0x00}, {0, 0, 0, 0}, {0x00}};
    std::vector<std::uint8_t> out;
    // Each option header is 5 bytes (token, two-byte offset, two-byte length) and the list ends in
    // one 0xFF, so the values start at 5 × 5 + 1 = 26; they follow at 26, 32, 33, 34 and 38.
    std::size_t at = options.size() * 5 + 1;
    for (std::size_t i = 0; i < options.size(); ++i) {
        out.insert(out.end(), {std::uint8_t(i), std::uint8_t(at >> 8), std::uint8_t(at & 0xFF), 0,
                               std::uint8_t(options[i].size())});
        at += options[i].size();
    }
    out.push_back(0xFF);
    for (const auto& o : options) {
        out.insert(out.end(), o.begin(), o.end());
    }
    return out;
}

// The ENCRYPTION of the server's answer; "not supported" when it has none.
std::uint8_t AnsweredEncryption(const std::vector<std::uint8_t>& p) {
    // Walks the 5-byte option headers until the 0xFF terminator or until too few bytes remain for
    // a header; an offset past the end is passed over rather than read.
    for (std::size_t i = 0; i + 4 < p.size() && p[i] != 0xFF; i += 5) {
        const std::size_t at = (std::size_t(p[i + 1]) << 8) | p[i + 2];
        const std::size_t length = (std::size_t(p[i + 3]) << 8) | p[i + 4];
        if (p[i] == 0x01 && length >= 1 && at < p.size()) {
            return p[at];
        }
    }
    // A server whose answer names no ENCRYPTION is treated as offering none.
    return kEncryptNotSupported;
}

// The handshake's records travel inside PRELOGIN packets: what GnuTLS writes is gathered and
// goes out as one packet when it next wants to read, as FreeTDS sends it.
struct Transport {
    explicit Transport(Socket& s) : socket(s) {}
    Socket& socket;
    gnutls_session_t session = nullptr;
    // Records GnuTLS has written and not yet sent; Pull sends them as one packet.
    std::vector<std::uint8_t> out;
    std::vector<std::uint8_t> in;
    // How far GnuTLS has read into `in`, the payload of the server's last message.
    std::size_t read = 0;
};

// Never touches the socket: every byte is only gathered, and all of them are reported taken.
ssize_t Push(gnutls_transport_ptr_t context, const void* data, size_t length) {
    auto* t = static_cast<Transport*>(context);
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    t->out.insert(t->out.end(), bytes, bytes + length);
    return ssize_t(length);
}

ssize_t Pull(gnutls_transport_ptr_t context, void* data, size_t length) {
    auto* t = static_cast<Transport*>(context);
    // Gathered records go out first, because GnuTLS reads only after writing what the server is to
    // answer.
    if (!t->out.empty()) {
        const bool sent = t->socket.SendPrelogin(t->out);
        t->out.clear();
        if (!sent) {
            gnutls_transport_set_errno(t->session, EIO);
            return -1;
        }
    }
    // A message may carry no bytes, so messages are read until one does; the position starts again
    // at 0 for each.
    while (t->read == t->in.size()) {
        t->read = 0;
        if (!t->socket.ReadMessage(t->in)) {
            gnutls_transport_set_errno(t->session, EIO);
            return -1;
        }
    }
    // At most `length` bytes are handed over; the rest waits for the next Pull.
    const std::size_t n = std::min(length, t->in.size() - t->read);
    std::memcpy(data, t->in.data() + t->read, n);
    t->read += n;
    return ssize_t(n);
}

QString GnuTlsText(int error) {
    return QString::fromUtf8(gnutls_strerror(error));
}

// GnuTLS gives time_t(-1) when a certificate time cannot be read; that becomes a null QDateTime.
QDateTime Utc(time_t t) {
    return t == time_t(-1) ? QDateTime() : QDateTime::fromSecsSinceEpoch(t, Qt::UTC);
}

// The names a certificate is for: its subject alternative names, or its common name.
QStringList Names(gnutls_x509_crt_t certificate) {
    QStringList names;
    // Subject alternative names are read by index until GnuTLS reports none left; kinds other than
    // DNS names and IP addresses are passed over, and any other error ends the walk.
    for (unsigned i = 0;; ++i) {
        char buffer[512];
        size_t size = sizeof buffer;
        unsigned critical = 0;
        const int type =
            gnutls_x509_crt_get_subject_alt_name(certificate, i, buffer, &size, &critical);
        if (type == GNUTLS_E_REQUESTED_DATA_NOT_AVAILABLE) {
            break;
        }
        if (type == GNUTLS_SAN_DNSNAME) {
            names << QString::fromUtf8(buffer, qsizetype(size));
        } else if (type == GNUTLS_SAN_IPADDRESS && (size == 4 || size == 16)) {
            char text[INET6_ADDRSTRLEN] = "";
            ::inet_ntop(size == 4 ? AF_INET : AF_INET6, buffer, text, sizeof text);
            names << QString::fromLatin1(text);
        } else if (type < 0) {
            break;
        }
    }
    // The common name is used only when no alternative name was found.
    if (names.isEmpty()) {
        char buffer[512];
        size_t size = sizeof buffer;
        if (gnutls_x509_crt_get_dn_by_oid(certificate, GNUTLS_OID_X520_COMMON_NAME, 0, 0, buffer,
                                          &size) == 0) {
            names << QString::fromUtf8(buffer, qsizetype(size));
        }
    }
    return names;
}

// What is wrong with the certificate the server showed, checked as FreeTDS checks it.
void Judge(gnutls_session_t session, const TlsProbe& probe, TlsFinding& finding) {
    unsigned status = 0;
    // A negative result means the check itself could not run; otherwise `status` holds the reasons
    // as bits.
    const int verified = gnutls_certificate_verify_peers2(session, &status);
    unsigned count = 0;
    const gnutls_datum_t* chain = gnutls_certificate_get_peers(session, &count);
    gnutls_x509_crt_t leaf = nullptr;
    // Without a chain there is no leaf to judge, and the only finding is that no certificate was
    // shown.
    if (chain == nullptr || count == 0 || gnutls_x509_crt_init(&leaf) != 0) {
        finding.otherProblem = QStringLiteral("服务器没有出示证书");
        return;
    }
    if (gnutls_x509_crt_import(leaf, &chain[0], GNUTLS_X509_FMT_DER) == 0) {
        finding.names = Names(leaf);
        finding.notBefore = Utc(gnutls_x509_crt_get_activation_time(leaf));
        finding.notAfter = Utc(gnutls_x509_crt_get_expiration_time(leaf));
        if (verified < 0) {
            finding.otherProblem = GnuTlsText(verified);
        } else {
            finding.expired = (status & GNUTLS_CERT_EXPIRED) != 0;
            finding.notYetValid = (status & GNUTLS_CERT_NOT_ACTIVATED) != 0;
            if ((status & GNUTLS_CERT_SIGNER_NOT_FOUND) != 0) {
                // Issued by itself: nobody vouches for it.
                const bool own = count == 1 && gnutls_x509_crt_check_issuer(leaf, leaf) == 1;
                (own ? finding.selfSigned : finding.untrusted) = true;
            }
            // The bits already reported are taken out, together with INVALID, which GnuTLS sets
            // alongside any failure, so GnuTLS words only what is left.
            const unsigned others =
                status & ~unsigned(GNUTLS_CERT_INVALID | GNUTLS_CERT_EXPIRED |
                                   GNUTLS_CERT_NOT_ACTIVATED | GNUTLS_CERT_SIGNER_NOT_FOUND);
            gnutls_datum_t text{};
            if (others != 0 && gnutls_certificate_verification_status_print(others, GNUTLS_CRT_X509,
                                                                            &text, 0) == 0) {
                finding.otherProblem =
                    QString::fromUtf8(reinterpret_cast<const char*>(text.data), text.size);
                gnutls_free(text.data);
            }
        }
        // The host name is checked on its own, against the host the probe connected to.
        finding.wrongName =
            gnutls_x509_crt_check_hostname(leaf, probe.host.toUtf8().constData()) == 0;
    }
    gnutls_x509_crt_deinit(leaf);
}

}  // namespace

TlsFinding ProbeTls(const TlsProbe& probe) {
    TlsFinding finding;
    Socket socket;
    // Without a port, or when the server cannot be reached, the finding stays empty and so the
    // caller keeps the driver's own words.
    if (probe.port.isEmpty() || !socket.Connect(probe.host, probe.port, probe.timeoutSeconds)) {
        return finding;
    }
    std::vector<std::uint8_t> answer;
    // The pre-login asks for encryption on, or says it is not supported, just as the connection
    // would.
    if (!socket.SendPrelogin(Prelogin(probe.encrypt ? kEncryptOn : kEncryptNotSupported)) ||
        !socket.ReadMessage(answer)) {
        return finding;
    }
    const std::uint8_t encryption = AnsweredEncryption(answer);
    // A session without encryption can only have been refused because the server demands it.
    if (!probe.encrypt) {
        finding.requiresEncryption = encryption == kEncryptRequired;
        return finding;
    }
    if (encryption == kEncryptNotSupported) {
        finding.offersNoEncryption = true;
        return finding;
    }
    // Encryption is offered and nothing is to be verified: there is nothing further to find.
    if (!probe.verify) {
        return finding;
    }

    gnutls_certificate_credentials_t credentials = nullptr;
    if (gnutls_certificate_allocate_credentials(&credentials) != 0) {
        return finding;
    }
    // The value "system" names the platform's trust store; anything else is a PEM file. The result
    // is the number of certificates loaded, so 0 means the file held none.
    const int loaded =
        probe.caFile == u"system"
            ? gnutls_certificate_set_x509_system_trust(credentials)
            : gnutls_certificate_set_x509_trust_file(
                  credentials, QFile::encodeName(probe.caFile).constData(), GNUTLS_X509_FMT_PEM);
    if (loaded <= 0) {
        finding.caFileProblem = loaded < 0 ? GnuTlsText(loaded) : QStringLiteral("没有证书");
        gnutls_certificate_free_credentials(credentials);
        return finding;
    }
    Transport transport(socket);
    gnutls_session_t session = nullptr;
    if (gnutls_init(&session, GNUTLS_CLIENT) == 0) {
        transport.session = session;
        gnutls_priority_set_direct(session, kPriorities, nullptr);
        gnutls_credentials_set(session, GNUTLS_CRD_CERTIFICATE, credentials);
        gnutls_transport_set_ptr(session, &transport);
        gnutls_transport_set_push_function(session, Push);
        gnutls_transport_set_pull_function(session, Pull);
        int r;
        // Non-fatal codes such as an interrupted call are retried; a fatal one ends the handshake
        // and is reported.
        do {
            r = gnutls_handshake(session);
        } while (r < 0 && gnutls_error_is_fatal(r) == 0);
        if (r == 0) {
            Judge(session, probe, finding);
        } else {
            finding.handshakeProblem = GnuTlsText(r);
        }
        gnutls_deinit(session);
    }
    gnutls_certificate_free_credentials(credentials);
    return finding;
}

// The first of these holds: the server demands encryption, offers none, the CA store fails, or the
// handshake fails. Otherwise every certificate reason is joined into one text, and empty text
// means nothing was found.
QString EncryptionFailureText(const QString& server, const TlsProbe& probe, const TlsFinding& f) {
    const QString named = QStringLiteral("服务器“") + server + QStringLiteral("”");
    if (f.requiresEncryption) {
        return named + QStringLiteral("只接受加密的连接，而这次连接不加密。");
    }
    if (f.offersNoEncryption) {
        return named + QStringLiteral(
                           "不提供加密连接（没有证书），而这次连接要求加密；"
                           "未向服务器发送登录信息。");
    }
    const QString store = probe.caFile == u"system"
                              ? QStringLiteral("系统的证书存储")
                              : QStringLiteral("CA 文件“") + probe.caFile + QStringLiteral("”");
    if (!f.caFileProblem.isEmpty()) {
        return QStringLiteral("无法用") + store + QStringLiteral("校验") + named +
               QStringLiteral("的证书：") + f.caFileProblem + QStringLiteral("。");
    }
    if (!f.handshakeProblem.isEmpty()) {
        return QStringLiteral("与") + named + QStringLiteral("的 TLS 握手失败：") +
               f.handshakeProblem + QStringLiteral("。");
    }
    QStringList reasons;
    if (f.selfSigned) {
        reasons << QStringLiteral("证书是自签名的，没有受信任的证书颁发机构为它担保");
    }
    if (f.untrusted) {
        reasons << QStringLiteral("签发证书的机构不在") + store + QStringLiteral("之中");
    }
    // The times are in UTC, as Utc makes them, and the format says so.
    const QString format = QStringLiteral("yyyy-MM-dd HH:mm:ss 'UTC'");
    if (f.expired) {
        reasons << QStringLiteral("证书已于 ") + f.notAfter.toString(format) +
                       QStringLiteral(" 过期");
    }
    if (f.notYetValid) {
        reasons << QStringLiteral("证书要到 ") + f.notBefore.toString(format) +
                       QStringLiteral(" 才生效");
    }
    if (f.wrongName) {
        reasons << QStringLiteral("证书是为") +
                       (f.names.isEmpty()
                            ? QStringLiteral("别的名字")
                            : QStringLiteral("“") + f.names.join(QStringLiteral("”、“")) +
                                  QStringLiteral("”")) +
                       QStringLiteral("签发的，不是“") + probe.host + QStringLiteral("”");
    }
    if (!f.otherProblem.isEmpty()) {
        reasons << QStringLiteral("证书无效（") + f.otherProblem + QStringLiteral("）");
    }
    // With no reason found, empty text tells the driver to report FreeTDS's own message.
    if (reasons.isEmpty()) {
        return {};
    }
    return named + QStringLiteral("的证书未通过校验：") + reasons.join(QStringLiteral("；")) +
           QStringLiteral(
               "。连接已拒绝，未向服务器发送登录信息。可指定签发该证书的 CA 文件，"
               "或明确信任该服务器的证书。");
}

}  // namespace quillane::db::odbc
