/*
 * Writes and reads back the test server's two files: the transcript of batches and logins, and the
 * tab-separated list of attached databases. Each transcript record is a header line whose byte
 * count says how long its body is, then the body and a newline. ReadRecords splits a file into raw
 * records (kind, word-value pairs, header rest, body), and ReadTranscript and ReadLogins keep the
 * records of one kind and map those fields. Database rows pass through EscapeField and
 * UnescapeField, so a tab or line break inside a name or path survives the round trip.
 */
#include "transcript.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include "mdf/mdf.h"

namespace tdsfiles {

namespace {

// The record keeps a batch exactly as it came, lone surrogates included.
std::string ToUtf8(std::u16string_view text) {
    return mdf::ToUtf8(text, mdf::Surrogates::Kept);
}

// Uses the same Surrogates::Kept mode as ToUtf8, so text written by FormatTranscriptRecord reads
// back to identical UTF-16.
std::u16string FromUtf8(std::string_view text) {
    return mdf::FromUtf8(text, mdf::Surrogates::Kept);
}

// A header field may not break its line.
std::string OneLine(std::string text) {
    // Each CR or LF becomes a space rather than being removed, because ReadRecords ends a header
    // at its first '\n'.
    for (char& c : text) {
        if (c == '\n' || c == '\r')
            c = ' ';
    }
    return text;
}

std::string ReadAll(const std::filesystem::path& file) {
    // Binary mode keeps CR bytes as they are, so the BYTES counts match the bytes read; a file
    // that cannot be opened yields an empty string and so no records.
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// One record: its header line (the kind first, then word-value pairs up to BYTES and its count,
// then the rest of the line) and its body.
struct RawRecord {
    std::string kind;
    // The first entry has an empty word and holds the number that follows the kind.
    std::vector<std::pair<std::string, std::string>> fields;  // before BYTES
    // Taken whole by getline, so a login or user name may contain spaces.
    std::string rest;                                         // after "BYTES <len> "
    std::string body;
};

std::vector<RawRecord> ReadRecords(const std::filesystem::path& file) {
    const std::string data = ReadAll(file);
    std::vector<RawRecord> out;
    std::size_t pos = 0;
    while (pos < data.size()) {
        const std::size_t eol = data.find('\n', pos);
        // A last line with no newline is an incomplete header, so reading stops there.
        if (eol == std::string::npos)
            break;
        std::istringstream header(data.substr(pos, eol - pos));
        RawRecord rec;
        std::size_t len = 0;
        // len briefly holds the number after the kind: "BATCH 7 ..." gives kind BATCH and 7, which
        // is stored as the unnamed first field.
        if (!(header >> rec.kind >> len))
            break;
        // "BATCH <n>" / "LOGIN <session>": the number, then pairs until BYTES.
        rec.fields.push_back({"", std::to_string(len)});
        std::string word, value;
        bool bytes = false;
        // For "LOGIN 3 AUTH SQL ENCRYPTION NONE ERROR 0 STATE 0 BYTES 0 USER sa" this yields the
        // fields AUTH, ENCRYPTION, ERROR and STATE, then len 0 and the rest "USER sa".
        while (header >> word) {
            if (word == "BYTES") {
                bytes = static_cast<bool>(header >> len);
                break;
            }
            if (!(header >> value))
                break;
            rec.fields.push_back({word, value});
        }
        // A header without BYTES stops the whole read, not just this record.
        if (!bytes)
            break;
        std::getline(header, rec.rest);
        if (!rec.rest.empty() && rec.rest[0] == ' ')
            rec.rest.erase(0, 1);
        const std::size_t body = eol + 1;
        // The body and its trailing newline must both fit: with eol at 20 and len 5 the body is
        // bytes 21..25, the newline is byte 26, and the data must be at least 27 bytes long.
        if (body + len + 1 > data.size())
            break;
        rec.body = data.substr(body, len);
        out.push_back(std::move(rec));
        pos = body + len + 1;
    }
    return out;
}

// Returns the first match, or an empty string when the word is absent; atoi of that empty string
// gives 0.
std::string Field(const RawRecord& rec, const std::string& word) {
    for (const auto& [w, v] : rec.fields) {
        if (w == word)
            return v;
    }
    return {};
}

// "LOGIN <login>" or "USER <user>": the rest of the header after its word.
std::string After(const std::string& rest, const std::string& word) {
    // rfind with position 0 is a prefix test; a rest that does not start with the word gives an
    // empty string.
    return rest.rfind(word + " ", 0) == 0 ? rest.substr(word.size() + 1) : std::string();
}

}  // namespace

std::string FormatTranscriptRecord(long long number, const std::string& login,
                                   std::u16string_view text) {
    const std::string body = ToUtf8(text);
    // The login goes after BYTES because it may contain spaces; the count is UTF-8 bytes, so u"é"
    // is written as "BYTES 2".
    return "BATCH " + std::to_string(number) + " BYTES " + std::to_string(body.size()) + " LOGIN " +
           OneLine(login) + "\n" + body + "\n";
}

std::string FormatLoginRecord(const LoginRecord& login) {
    // The user comes last for the same reason; the log is not flattened, because its length prefix
    // already bounds it.
    return "LOGIN " + std::to_string(login.session) + " AUTH " + login.auth + " ENCRYPTION " +
           login.encryption + " ERROR " + std::to_string(login.error) + " STATE " +
           std::to_string(login.state) + " BYTES " + std::to_string(login.log.size()) + " USER " +
           OneLine(login.user) + "\n" + login.log + "\n";
}

std::vector<TranscriptRecord> ReadTranscript(const std::filesystem::path& file) {
    std::vector<TranscriptRecord> out;
    for (RawRecord& rec : ReadRecords(file)) {
        if (rec.kind != "BATCH")
            continue;
        TranscriptRecord r;
        // fields.front() is always the number after the kind, since ReadRecords pushes it before
        // any pairs.
        r.number = std::stoll(rec.fields.front().second);
        r.login = After(rec.rest, "LOGIN");
        r.text = FromUtf8(rec.body);
        out.push_back(std::move(r));
    }
    return out;
}

std::vector<LoginRecord> ReadLogins(const std::filesystem::path& file) {
    std::vector<LoginRecord> out;
    for (RawRecord& rec : ReadRecords(file)) {
        if (rec.kind != "LOGIN")
            continue;
        LoginRecord r;
        r.session = std::stoll(rec.fields.front().second);
        r.auth = Field(rec, "AUTH");
        r.encryption = Field(rec, "ENCRYPTION");
        r.error = std::atoi(Field(rec, "ERROR").c_str());
        r.state = std::atoi(Field(rec, "STATE").c_str());
        r.user = After(rec.rest, "USER");
        r.log = std::move(rec.body);
        out.push_back(std::move(r));
    }
    return out;
}

namespace {

// A field of the databases file: its separators and the escape character itself escaped.
std::string EscapeField(std::u16string_view field) {
    std::string out;
    // Works on UTF-8 bytes; the bytes of a multi-byte sequence are all 0x80 or above, so none of
    // them match the four escaped characters.
    for (char c : ToUtf8(field)) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\n':
                out += "\\n";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// The other way; a backslash before anything else (which the writer never produces) is kept.
std::u16string UnescapeField(std::string_view field) {
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        // A backslash at the very end of a field is kept as a literal backslash.
        if (field[i] != '\\' || i + 1 == field.size()) {
            out += field[i];
            continue;
        }
        switch (field[++i]) {
            case '\\':
                out += '\\';
                break;
            case 't':
                out += '\t';
                break;
            case 'r':
                out += '\r';
                break;
            case 'n':
                out += '\n';
                break;
            default:
                out += '\\';
                out += field[i];
        }
    }
    // Decoding happens after unescaping, so multi-byte sequences are whole again when they are
    // converted.
    return FromUtf8(out);
}

}  // namespace

std::string FormatDatabases(const std::vector<std::vector<std::u16string>>& rows) {
    std::string out;
    for (const auto& row : rows) {
        for (std::size_t i = 0; i < row.size(); ++i) {
            if (i)
                out += '\t';
            // Every row ends in '\n', so an empty row is written as a bare newline.
            out += EscapeField(row[i]);
        }
        out += '\n';
    }
    return out;
}

std::vector<std::vector<std::u16string>> ParseDatabases(std::string_view text) {
    std::vector<std::vector<std::u16string>> rows;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t eol = text.find('\n', pos);
        if (eol == std::string_view::npos)
            eol = text.size();
        const std::string_view line = text.substr(pos, eol - pos);
        std::vector<std::u16string> row;
        std::size_t start = 0;
        while (true) {
            const std::size_t tab = line.find('\t', start);
            // Splitting on raw tabs is safe because tabs inside a field were written as "\t"; an
            // empty line yields a row with one empty field.
            row.push_back(UnescapeField(line.substr(
                start, tab == std::string_view::npos ? std::string_view::npos : tab - start)));
            if (tab == std::string_view::npos)
                break;
            start = tab + 1;
        }
        rows.push_back(std::move(row));
        // After a final '\n', pos equals the size and the loop ends without adding an empty row.
        pos = eol + 1;
    }
    return rows;
}

std::vector<std::vector<std::u16string>> ReadDatabases(const std::filesystem::path& file) {
    // A missing file reads as empty text and so gives no rows.
    return ParseDatabases(ReadAll(file));
}

}  // namespace tdsfiles
