// Writing reply tokens and reading request fields.
#include "token.h"

#include "config.h"

namespace tdsserver {

// The token's length is known only after its variable parts are written. A zero placeholder goes
// at lenAt, and PatchU16 later stores the count of bytes after those two length bytes, hence the
// -2. For a two-character text, the number, state, severity, text and line take 4+1+1+(2+4)+4
// bytes, plus the server name's B_VARCHAR and one byte for the empty procedure name.
void MessageToken(Writer& w, bool error, std::int32_t number, std::uint8_t state,
                  std::uint8_t severity, std::u16string_view text, std::int32_t line) {
    w.U8(error ? token::kError : token::kInfo);
    const std::size_t lenAt = w.Size();
    w.U16(0);
    w.U32(std::uint32_t(number));
    w.U8(state);
    w.U8(severity);
    // The US_VARCHAR length field is 16 bits wide, so the text is cut to at most 0xFFFF UTF-16
    // units before its count is written.
    w.UsVarchar(text.substr(0, 0xFFFF));
    w.BVarchar(kServerName);
    // The procedure name is always empty, which is a single zero length byte with no characters.
    w.BVarchar(u"");
    w.U32(std::uint32_t(line));
    w.PatchU16(lenAt, std::uint16_t(w.Size() - lenAt - 2));
}

void Error(Writer& w, std::int32_t number, std::uint8_t state, std::uint8_t severity,
           std::u16string_view text, std::int32_t line) {
    MessageToken(w, true, number, state, severity, text, line);
}

void Info(Writer& w, std::int32_t number, std::uint8_t state, std::uint8_t severity,
          std::u16string_view text, std::int32_t line) {
    MessageToken(w, false, number, state, severity, text, line);
}

// DONE is a fixed 13 bytes: token, status, current command and a 64-bit row count. Callers set
// done::kCount in status when the count is meant to be read, and done::kMore when more results
// follow in the same reply.
void Done(Writer& w, std::uint16_t status, std::uint16_t curcmd, std::uint64_t rows) {
    w.U8(token::kDone);
    w.U16(status);
    w.U16(curcmd);
    w.U64(rows);
}

void EnvChangeString(Writer& w, std::uint8_t type, std::u16string_view now,
                     std::u16string_view before) {
    w.U8(token::kEnvChange);
    // The length covers the type byte, and for each value its one-byte character count plus two
    // bytes per UTF-16 unit. For example, now = u"db" and before = u"" gives 1+1+4+1+0 = 7.
    w.U16(std::uint16_t(1 + 1 + 2 * now.size() + 1 + 2 * before.size()));
    w.U8(type);
    w.BVarchar(now);
    w.BVarchar(before);
}

void EnvChangeBytes(Writer& w, std::uint8_t type, const std::vector<std::uint8_t>& now,
                    const std::vector<std::uint8_t>& before) {
    w.U8(token::kEnvChange);
    // This is the same layout as EnvChangeString, except the values are raw bytes counted one byte
    // each. A 4-byte now and an empty before gives 1+1+4+1+0 = 7.
    w.U16(std::uint16_t(1 + 1 + now.size() + 1 + before.size()));
    w.U8(type);
    w.U8(std::uint8_t(now.size()));
    w.Bytes(now.data(), now.size());
    w.U8(std::uint8_t(before.size()));
    w.Bytes(before.data(), before.size());
}

// After the column count, each column gets a user type, flags, type information and name.
// nullableInt is tested before isInt, so a column with both set is sent as INTN. INT4 is
// fixed-length and carries no size byte. The NVARCHAR maximum is in bytes, so the default 128
// characters becomes 256, followed by the 5-byte collation.
void ColMetadata(Writer& w, const std::vector<Column>& cols) {
    w.U8(token::kColMetadata);
    w.U16(std::uint16_t(cols.size()));
    for (const Column& c : cols) {
        w.U32(0);  // user type
        if (c.nullableInt) {
            w.U16(0x0001);  // nullable
            w.U8(0x26);     // INTN
            w.U8(4);
        } else if (c.isInt) {
            w.U16(0x0000);
            w.U8(0x38);  // INT4
        } else {
            w.U16(0x0001);  // nullable
            w.U8(0xE7);     // NVARCHAR
            w.U16(std::uint16_t(c.maxChars * 2));
            w.Bytes(kCollation, 5);
        }
        w.BVarchar(c.name);
    }
}

// Cells must follow the order and kinds announced by ColMetadata, because ROW carries no type
// information of its own. INT4 is 4 bytes with no prefix. INTN has a length byte of 4, or 0 for
// NULL with no value after it. NVARCHAR has a 2-byte byte count, so u"ab" is 04 00 followed by
// four bytes.
void Row(Writer& w, const std::vector<Cell>& cells) {
    w.U8(token::kRow);
    for (const Cell& cell : cells) {
        if (const auto* i = std::get_if<std::int32_t>(&cell)) {
            w.U32(std::uint32_t(*i));
        } else if (const auto* n = std::get_if<std::optional<std::int32_t>>(&cell)) {
            w.U8(*n ? 4 : 0);
            if (*n)
                w.U32(std::uint32_t(**n));
        } else {
            const auto& s = std::get<std::u16string>(cell);
            w.U16(std::uint16_t(s.size() * 2));
            w.Ucs2(s);
        }
    }
}

std::uint16_t Le16(const std::vector<std::uint8_t>& p, std::size_t off) {
    // The low byte comes first. Nothing is checked here, so off + 1 must lie inside p.
    return std::uint16_t(p[off] | (p[off + 1] << 8));
}

std::uint32_t Le32(const std::vector<std::uint8_t>& p, std::size_t off) {
    // This is built from two 16-bit reads, the low half at off and the high half at off + 2, so
    // off + 3 must lie inside p.
    return std::uint32_t(Le16(p, off)) | (std::uint32_t(Le16(p, off + 2)) << 16);
}

// Reads chars UTF-16 units, which is 2 * chars bytes starting at off, low byte first. Surrogate
// pairs pass through as two units, unchanged.
std::u16string ReadUcs2(const std::vector<std::uint8_t>& p, std::size_t off, std::size_t chars) {
    std::u16string s;
    for (std::size_t i = 0; i < chars; ++i) {
        s += char16_t(p[off + 2 * i] | (p[off + 2 * i + 1] << 8));
    }
    return s;
}

}  // namespace tdsserver
