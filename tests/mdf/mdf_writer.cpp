// The fixture maker: primary data files and log files laid out as SQL Server lays them out, as
// far as pages 0, 9, 12 and 32 go. Other pages are left zero; nothing here reads them.

#include <algorithm>
#include <fstream>
#include <stdexcept>

#include "mdf/page.h"
#include "mdf_fixture.h"

namespace mdf {
namespace {

using detail::kHeaderSize;
using detail::Page;
using detail::Put;

// Builds test fixture files as whole pages in memory and writes them out in one pass.
// WritePrimaryFile checks a FixtureSpec, starts from an all-zero page vector, puts a file header
// on page 0, a boot record on page 9, an IAM on page 12 and file-list pages from page 32 on, seals
// each of those with Protect, and hands the vector to WritePages. WriteLogFile does the same for
// an eight-page log that carries only a file header, and WriteMatchingLogFile takes its binding id
// from an existing primary file. PatchPage edits one page of a written file in place and then
// redoes the torn bits or the checksum so they match the new bytes.
constexpr std::int32_t kObjFileHeader = 99;  // what the samples carry on pages 0 and 9
// WritePrimaryFile rounds the file count up by this, so 10 files need one list page and 11 need
// two.
constexpr std::uint32_t kListRecordsPerPage = 10;
constexpr std::size_t kListRecordStride = 792;  // 789-byte rows, 8-byte aligned as on disk
// IamPage writes one 6-byte slot per list page from record offset 46, so eight slots end at offset
// 94, the record length it declares.
constexpr std::uint32_t kMaxListPages = 8;      // the IAM's single-page slots

// Used for I/O and read failures; spec errors go through Check as std::invalid_argument instead,
// so callers can tell the two apart.
[[noreturn]] void Fail(const std::string& what) {
    throw std::runtime_error(what);
}

// Wipes the whole page first, so it must come before any other write to the page, and every byte
// not set later stays zero.
void InitHeader(Page& p, std::uint8_t type, std::uint32_t pageId, std::uint16_t fileId,
                std::int32_t objId) {
    p.fill(0);
    p[0] = 1;
    p[detail::kOffType] = type;
    Put<std::int32_t>(p.data(), detail::kOffObjId, objId);
    Put<std::uint32_t>(p.data(), detail::kOffPageId, pageId);
    Put<std::uint16_t>(p.data(), detail::kOffFileId, fileId);
}

// Places records in slot order from offset 96 and fills in the header's slot and free counts.
void AddRecord(Page& p, std::size_t offset, std::size_t length) {
    // Slot n's offset is stored two bytes at a time counting down from the page end, so slot 0
    // occupies the last two bytes.
    const auto slots = detail::Get<std::uint16_t>(p.data(), detail::kOffSlotCnt);
    Put<std::uint16_t>(p.data(), kPageSize - 2 - 2 * std::size_t{slots},
                       static_cast<std::uint16_t>(offset));
    Put<std::uint16_t>(p.data(), detail::kOffSlotCnt, static_cast<std::uint16_t>(slots + 1));
    // The free-data pointer is this record's end, so records must be added in ascending offset
    // order; one 96-byte record at 96 gives free data 192 and a free count of kPageSize - 194.
    const std::size_t freeData = offset + length;
    Put<std::uint16_t>(p.data(), detail::kOffFreeData, static_cast<std::uint16_t>(freeData));
    Put<std::uint16_t>(p.data(), detail::kOffFreeCnt,
                       static_cast<std::uint16_t>(kPageSize - freeData - 2 * (slots + 1)));
}

// Seals a finished page the way the database's page-verify option would.
void Protect(Page& p, bool torn) {
    // Must run after all content is written, since it seals the page as it stands. Only the chosen
    // mode's flag bit is ORed into the flags already there.
    if (torn) {
        Put<std::uint16_t>(p.data(), detail::kOffFlagBits,
                           detail::FlagBits(p) | detail::kFlagTornBits);
        detail::ApplyTornBits(p, 1);
    } else {
        Put<std::uint16_t>(p.data(), detail::kOffFlagBits,
                           detail::FlagBits(p) | detail::kFlagChecksum);
        // The checksum goes into the same header field torn mode uses, and it is computed after
        // the flag is set, so it sees the final flag word.
        Put<std::uint32_t>(p.data(), detail::kOffTornBits, detail::PageChecksum(p));
    }
}

// Writes two bytes per code unit with no terminator; the caller reserves the room.
void PutUtf16(std::uint8_t* dst, const std::u16string& s) {
    std::memcpy(dst, s.data(), 2 * s.size());
}

// Page 0's record in the layout of versions 706 and later: 49 columns, 46 of them variable,
// every property a variable-length column. Lengths as in the samples; the binding id is the
// first variable column and the logical name the 27th.
Page FileHeaderPage(const BindingId& binding, std::int16_t fileId, std::uint32_t pages,
                    const std::u16string& logicalName) {
    // Each length is the difference from the previous end, the first measured from kDataStart: 127
    // - 111 = 16 for the binding id, 0 for column 1, then 2, 2, 4, 4 and 4 bytes for the five
    // values written below at offsets 127, 129, 131, 135 and 139.
    static constexpr std::uint16_t kSampleEnds[46] = {
        127, 127, 129, 131, 135, 139, 143, 147, 157, 167, 177, 177, 181, 185, 189, 193,
        203, 231, 241, 251, 261, 277, 287, 303, 307, 317, 317, 335, 351, 351, 351, 351,
        351, 351, 351, 367, 367, 367, 377, 387, 415, 425, 441, 469, 477, 1077};
    constexpr std::size_t kLogicalNameColumn = 26;
    // The 7 bitmap bytes give one bit to each of the 49 columns.
    constexpr std::size_t kDataStart = 111;  // 8 fixed + 2 + 7 null bitmap + 2 + 46 * 2

    std::size_t lengths[46];
    std::uint16_t previous = kDataStart;
    for (std::size_t i = 0; i < 46; ++i) {
        lengths[i] = kSampleEnds[i] - previous;
        previous = kSampleEnds[i];
    }
    // The sample gives this column no bytes (317 to 317), so a 6-unit name adds 12 bytes and
    // pushes every later end up by 12, the last from 1077 to 1089.
    lengths[kLogicalNameColumn] = 2 * logicalName.size();

    Page p;
    InitHeader(p, detail::kTypeFileHeader, 0, static_cast<std::uint16_t>(fileId), kObjFileHeader);
    std::uint8_t* r = p.data() + kHeaderSize;
    r[0] = 0x30;  // primary record, null bitmap, variable columns
    Put<std::uint16_t>(r, 2, 8);
    Put<std::uint16_t>(r, 8, 49);
    // The null bitmap bytes at offsets 10 to 16 keep the zeros InitHeader left, marking no column
    // null.
    Put<std::uint16_t>(r, 17, 46);
    std::size_t end = kDataStart;
    for (std::size_t i = 0; i < 46; ++i) {
        end += lengths[i];
        // Ends are relative to the record start; with an empty name they equal kSampleEnds
        // exactly.
        Put<std::uint16_t>(r, 19 + 2 * i, static_cast<std::uint16_t>(end));
    }
    std::memcpy(r + kDataStart, binding.data(), 16);
    std::size_t at = kDataStart + 16;  // column 1 is empty
    Put<std::int16_t>(r, at, fileId);
    Put<std::int16_t>(r, at + 2, fileId == 2 ? 0 : 1);  // file group: none for a log
    Put<std::uint32_t>(r, at + 4, pages);               // size in pages
    Put<std::int32_t>(r, at + 8, -1);                   // max size: unlimited
    Put<std::int32_t>(r, at + 12, 128);                 // growth
    // Adds up the lengths of the columns before the name to find where it starts, 317 with the
    // sample lengths.
    at = kDataStart;
    for (std::size_t i = 0; i < kLogicalNameColumn; ++i) {
        at += lengths[i];
    }
    PutUtf16(r + at, logicalName);
    // The last end offset is the record's full length, so the free-data pointer lands just past
    // the last column.
    AddRecord(p, kHeaderSize, end);
    return p;
}

Page BootPage(const FixtureSpec& fixture) {
    // Both the record's own length field and the free-space counts use this, and fields not
    // written below stay zero.
    constexpr std::size_t kBootRecordLength = 1768;  // as the 2014 sample's
    Page p;
    InitHeader(p, detail::kTypeBoot, 9, 1, kObjFileHeader);
    std::uint8_t* r = p.data() + kHeaderSize;
    Put<std::uint16_t>(r, 2, kBootRecordLength);
    Put<std::int16_t>(r, 4, fixture.version);
    // A zero create version means the file is recorded as created at its current version.
    Put<std::int16_t>(r, 6, fixture.createVersion != 0 ? fixture.createVersion : fixture.version);
    Put<std::uint32_t>(r, 36, fixture.status);
    // Detached files pad the name with 0x20 bytes, i.e. U+2020 once read as UTF-16.
    std::memset(r + 52, 0x20, 256);
    // At most 128 code units, which WritePrimaryFile enforces, fill the 256 padded bytes exactly.
    PutUtf16(r + 52, fixture.databaseName);
    // The length is stored in bytes, not code units.
    Put<std::uint16_t>(r, 308, static_cast<std::uint16_t>(2 * fixture.databaseName.size()));
    Put<std::int16_t>(r, 312, fixture.databaseId);
    Put<std::uint32_t>(r, 392, fixture.collationId);
    AddRecord(p, kHeaderSize, kBootRecordLength);
    return p;
}

// Always writes exactly chars units, padding with spaces rather than zeros, so the fixed columns
// keep their full width.
void PutBlankPadded(std::uint8_t* dst, const std::u16string& s, std::size_t chars) {
    for (std::size_t i = 0; i < chars; ++i) {
        Put<char16_t>(dst, 2 * i, i < s.size() ? s[i] : u' ');
    }
}

Page FileListPage(std::uint32_t pageId, const std::vector<FileEntry>& files, std::size_t first,
                  std::size_t count) {
    Page p;
    InitHeader(p, detail::kTypeData, pageId, 1, 8);
    Put<std::uint16_t>(p.data(), detail::kOffPminlen, 786);
    for (std::size_t i = 0; i < count; ++i) {
        const FileEntry& e = files[first + i];
        const std::size_t off = kHeaderSize + i * kListRecordStride;
        std::uint8_t* r = p.data() + off;
        r[0] = 0x10;  // primary record with a null bitmap
        Put<std::uint16_t>(r, 2, 786);
        Put<std::int32_t>(r, 4, e.status);
        Put<std::int16_t>(r, 8, e.fileId);
        // 128 units span bytes 10 to 265 and the 260-unit physical name spans 266 to 785, which
        // puts the column count at 786, the fixed length set in pminlen.
        PutBlankPadded(r + 10, e.logicalName, 128);
        PutBlankPadded(r + 266, e.physicalName, 260);
        Put<std::uint16_t>(r, 786, 4);  // four columns, none null
        // Each slot declares the full 792-byte stride, so after four records the free-data pointer
        // is 96 + 4 * 792 = 3264.
        AddRecord(p, off, kListRecordStride);
    }
    return p;
}

// The IAM of the file list heap: its pages go into the single-page slots.
Page IamPage(std::uint32_t listPages) {
    Page p;
    InitHeader(p, detail::kTypeIam, 12, 1, 8);
    Put<std::uint16_t>(p.data(), detail::kOffPminlen, 90);
    std::uint8_t* r = p.data() + kHeaderSize;
    Put<std::uint16_t>(r, 2, 94);
    Put<std::uint16_t>(r, 44, 1);  // the GAM interval starts at (1:0)
    for (std::uint32_t i = 0; i < listPages; ++i) {
        // Slot i holds page id 32 + i in four bytes followed by file id 1 in two, naming list page
        // i as (1:32+i).
        Put<std::uint32_t>(r, 46 + 6 * i, i == 0 ? 32 : 32 + i);
        Put<std::uint16_t>(r, 50 + 6 * i, 1);
    }
    // The header record is given 96 bytes so that it ends at offset 192, where the bitmap record
    // begins.
    AddRecord(p, kHeaderSize, 96);
    std::uint8_t* bitmap = p.data() + 192;
    // The bitmap record stays zero apart from its length, ending at 192 + 7992 = 8184.
    Put<std::uint16_t>(bitmap, 2, 7992);
    AddRecord(p, 192, 7992);
    return p;
}

void WritePages(const std::filesystem::path& path, const std::vector<Page>& pages) {
    // Truncates, so rewriting an existing fixture replaces it entirely.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) {
        Fail("cannot create " + path.string());
    }
    for (const Page& p : pages) {
        out.write(reinterpret_cast<const char*>(p.data()), static_cast<std::streamsize>(p.size()));
    }
    out.close();
    // Checked after close so that failures while flushing buffered writes are reported too.
    if (!out) {
        Fail("cannot write " + path.string());
    }
}

BindingId DeriveBindingId(const std::u16string& name) {
    // Two FNV-1a passes with different offsets: stable per name, distinct across names.
    BindingId id{};
    for (int half = 0; half < 2; ++half) {
        std::uint64_t h = half == 0 ? 0xcbf29ce484222325ull : 0x84222325cbf29ce4ull;
        for (const char16_t c : name) {
            // Each code unit feeds its low byte then its high byte, so the hashed bytes are the
            // name's UTF-16LE encoding.
            h = (h ^ (c & 0xff)) * 0x100000001b3ull;
            h = (h ^ (c >> 8)) * 0x100000001b3ull;
        }
        // The first pass fills bytes 0 to 7 and the second bytes 8 to 15, in host byte order.
        std::memcpy(id.data() + 8 * half, &h, 8);
    }
    // In the GUID byte layout, byte 7's high nibble holds the version and byte 8's top two bits
    // the variant.
    id[7] = static_cast<std::uint8_t>((id[7] & 0x0f) | 0x40);  // a version-4 style GUID
    id[8] = static_cast<std::uint8_t>((id[8] & 0x3f) | 0x80);
    return id;
}

void Check(bool ok, const std::string& what) {
    if (!ok) {
        throw std::invalid_argument(what);
    }
}

}  // namespace

void WritePrimaryFile(const std::filesystem::path& path, const FixtureSpec& fixture) {
    // These limits match the writers below: 128 units fill the boot page's 256-byte name area, and
    // the file list pads names to 128 and 260 units.
    Check(!fixture.databaseName.empty() && fixture.databaseName.size() <= 128,
          "database name must be 1..128 UTF-16 code units");
    Check(!fixture.files.empty(), "a primary file lists at least itself");
    for (const FileEntry& e : fixture.files) {
        Check(e.logicalName.size() <= 128, "logical file name longer than 128");
        Check(e.physicalName.size() <= 260, "physical file name longer than 260");
    }
    // Ceiling division: 23 files need 3 list pages.
    const std::uint32_t listPages = static_cast<std::uint32_t>(
        (fixture.files.size() + kListRecordsPerPage - 1) / kListRecordsPerPage);
    Check(listPages <= kMaxListPages, "more files than eight list pages hold");

    // When every byte of the spec's binding id is zero, one is derived from the database name, so
    // the same name always gives the same id.
    const BindingId binding = std::all_of(fixture.bindingId.begin(), fixture.bindingId.end(),
                                          [](std::uint8_t b) { return b == 0; })
                                  ? DeriveBindingId(fixture.databaseName)
                                  : fixture.bindingId;
    // List page i is page 32 + i, so the file ends right after the last list page.
    const std::uint32_t pageCount = 32 + listPages;
    std::u16string logicalName;
    // The header takes the name of the last entry with file id 1, and gets an empty name if there
    // is none.
    for (const FileEntry& e : fixture.files) {
        if (e.fileId == 1) {
            logicalName = e.logicalName;
        }
    }

    std::vector<Page> pages(pageCount);
    for (std::uint32_t i = 0; i < pageCount; ++i) {
        pages[i].fill(0);
    }
    // Page 0 records the file's own size in pages, pageCount.
    pages[0] = FileHeaderPage(binding, 1, pageCount, logicalName);
    pages[9] = BootPage(fixture);
    pages[12] = IamPage(listPages);
    for (std::uint32_t i = 0; i < listPages; ++i) {
        const std::size_t first = std::size_t{i} * kListRecordsPerPage;
        // The last page takes the remainder: 23 files split as 10, 10 and 3.
        const std::size_t count =
            std::min<std::size_t>(kListRecordsPerPage, fixture.files.size() - first);
        pages[32 + i] = FileListPage(32 + i, fixture.files, first, count);
    }
    // Protection runs only after every page is built; pages left zero are not sealed.
    for (const std::uint32_t id : {0u, 9u, 12u}) {
        Protect(pages[id], fixture.tornPageProtection);
    }
    for (std::uint32_t i = 0; i < listPages; ++i) {
        Protect(pages[32 + i], fixture.tornPageProtection);
    }
    WritePages(path, pages);
}

void WriteLogFile(const std::filesystem::path& path, const BindingId& bindingId,
                  std::int16_t fileId) {
    constexpr std::uint32_t kLogPages = 8;
    std::vector<Page> pages(kLogPages);
    for (Page& p : pages) {
        p.fill(0);
    }
    // A log always gets checksum protection and an empty logical name, whose column then takes no
    // bytes.
    pages[0] = FileHeaderPage(bindingId, fileId, kLogPages, u"");
    Protect(pages[0], false);
    WritePages(path, pages);
}

void WriteMatchingLogFile(const std::filesystem::path& primaryPath,
                          const std::filesystem::path& logPath, std::int16_t fileId) {
    const auto header = ReadFileHeader(primaryPath);
    if (!header) {
        // The message carries the reader's status and detail text so a failing fixture shows why
        // it was refused.
        Fail(primaryPath.string() + ": " + ToString(header.status) + " " + header.detail);
    }
    WriteLogFile(logPath, header.value.bindingId, fileId);
}

void PatchPage(const std::filesystem::path& path, std::uint32_t pageId, std::size_t offset,
               const void* data, std::size_t size) {
    // Comparing size with kPageSize - offset, after offset itself is bounded, keeps the sum from
    // wrapping; offset 10 with size kPageSize - 9 is rejected.
    if (offset > kPageSize || size > kPageSize - offset) {
        Fail("patch runs past the page");
    }
    std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
    // The product is taken in streamoff so large page ids do not overflow a 32-bit type.
    const auto at = static_cast<std::streamoff>(pageId) * static_cast<std::streamoff>(kPageSize);
    Page p;
    f.seekg(at);
    f.read(reinterpret_cast<char*>(p.data()), static_cast<std::streamsize>(p.size()));
    if (!f) {
        Fail("cannot read page " + std::to_string(pageId) + " of " + path.string());
    }
    const std::uint16_t flags = detail::FlagBits(p);
    // A page counts as torn-protected only when it has the torn flag and not the checksum flag.
    const bool torn = (flags & detail::kFlagTornBits) && !(flags & detail::kFlagChecksum);
    // The pattern is saved before the bits are undone so the patched page is sealed again with the
    // same pattern.
    const std::uint32_t pattern = detail::Get<std::uint32_t>(p.data(), detail::kOffTornBits) & 3u;
    if (torn) {
        // Puts back the bytes the torn bits displaced, so the patch edits real content.
        detail::UndoTornBits(p);
    }
    std::memcpy(p.data() + offset, data, size);
    // Flags are read again because the patch may itself change the flag word, which then decides
    // whether torn bits are reapplied or a checksum is computed.
    const std::uint16_t newFlags = detail::FlagBits(p);
    if (torn && (newFlags & detail::kFlagTornBits)) {
        detail::ApplyTornBits(p, pattern);
    } else if (newFlags & detail::kFlagChecksum) {
        // A patch that overwrote the checksum itself is left as the caller wrote it.
        if (offset + size <= detail::kOffTornBits || offset >= detail::kOffTornBits + 4) {
            Put<std::uint32_t>(p.data(), detail::kOffTornBits, detail::PageChecksum(p));
        }
    }
    f.seekp(at);
    f.write(reinterpret_cast<const char*>(p.data()), static_cast<std::streamsize>(p.size()));
    // Flushed before the check so that write errors show up here rather than at destruction.
    f.flush();
    if (!f) {
        Fail("cannot write page " + std::to_string(pageId) + " of " + path.string());
    }
}

}  // namespace mdf
