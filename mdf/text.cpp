// Text helpers: UTF-8 <-> UTF-16 for names and paths, and binding ids as text.

#include <cstdio>

#include "mdf/mdf.h"

namespace mdf {

// Encodes UTF-16 as UTF-8. A high surrogate followed by a low one becomes one four-byte code
// point. A lone surrogate becomes U+FFFD under Replaced; otherwise it keeps its own value and gets
// a three-byte form.
std::string ToUtf8(std::u16string_view text, Surrogates surrogates) {
    std::string out;
    // Each UTF-16 unit yields at least one byte, so the input size is a lower bound for the
    // output.
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            // Worked example: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The ++i
            // then skips the low half already used.
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF && surrogates == Surrogates::Replaced) {
            c = 0xFFFD;  // a lone surrogate has no UTF-8 form
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Decodes UTF-8 to UTF-16. A bad sequence yields one U+FFFD and advances a single byte, so its
// continuation bytes (length 0) each yield their own U+FFFD.
std::u16string FromUtf8(std::string_view text, Surrogates surrogates) {
    std::u16string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto b = static_cast<unsigned char>(text[i]);
        // The lead byte gives the length: 110xxxxx is 2, 1110xxxx is 3, 11110xxx is 4.
        // Continuation bytes and F8 to FF give 0.
        std::size_t len = b < 0x80         ? 1
                          : (b >> 5) == 6  ? 2
                          : (b >> 4) == 14 ? 3
                          : (b >> 3) == 30 ? 4
                                           : 0;
        char32_t c = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
        // The length is checked against the input before any continuation byte is read, so a
        // sequence cut off at the end fails.
        bool ok = len != 0 && i + len <= text.size();
        for (std::size_t k = 1; ok && k < len; ++k) {
            const auto cont = static_cast<unsigned char>(text[i + k]);
            ok = (cont & 0xC0) == 0x80;
            c = (c << 6) | (cont & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
        static constexpr char32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
        const bool surrogate = c >= 0xD800 && c <= 0xDFFF;
        // The minimum is indexed by length, so C0 80 decodes to 0, which is below 0x80 and is
        // refused. In the other surrogate mode, ED A0 80 passes through as a lone 0xD800.
        if (ok &&
            (c < kMin[len] || c > 0x10FFFF || (surrogate && surrogates == Surrogates::Replaced))) {
            ok = false;
        }
        if (!ok) {
            out += u'\uFFFD';
            ++i;
            continue;
        }
        // Splits a value above the BMP into a surrogate pair, the inverse of the join in ToUtf8.
        if (c >= 0x10000) {
            c -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (c >> 10));
            out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
        i += len;
    }
    return out;
}

// Writes two lowercase hex digits per byte, in stored order. The buffer holds two digits and the
// terminator.
std::string BindingIdHex(const BindingId& id) {
    std::string out;
    char buf[3];
    for (const std::uint8_t b : id) {
        std::snprintf(buf, sizeof buf, "%02x", b);
        out += buf;
    }
    return out;
}

// Takes exactly 32 hex digits in either case, with no separators. Each pair fills a byte, high
// nibble first, so "0a…" makes byte 0 equal 0x0A. On failure `out` is left unchanged.
bool ParseBindingId(std::string_view text, BindingId& out) {
    BindingId id{};
    std::size_t digits = 0;
    for (const char ch : text) {
        int v = ch >= '0' && ch <= '9'   ? ch - '0'
                : ch >= 'a' && ch <= 'f' ? ch - 'a' + 10
                : ch >= 'A' && ch <= 'F' ? ch - 'A' + 10
                                         : -1;
        // Stopping at a 33rd digit keeps the write below from going past byte 15.
        if (v < 0 || digits == 32) {
            return false;
        }
        id[digits / 2] = static_cast<std::uint8_t>(id[digits / 2] << 4 | v);
        ++digits;
    }
    if (digits != 32) {
        return false;
    }
    out = id;
    return true;
}

std::string BindingIdGuid(const BindingId& id) {
    // Reverses bytes 0–3, 4–5 and 6–7 and keeps the rest in stored order. Bytes 00 01 … 0F print
    // as 03020100-0504-0706-0809-0A0B0C0D0E0F.
    static constexpr int kOrder[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
    std::string out;
    char buf[3];
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) {
            out += '-';
        }
        std::snprintf(buf, sizeof buf, "%02X", id[static_cast<std::size_t>(kOrder[i])]);
        out += buf;
    }
    return out;
}

}  // namespace mdf
