// Reading SQL Server primary data files without a server: what a primary file records (the
// database's name, versions and collation, and every file of the database with the path it had at
// detach time) and the file header of any database file. Reads only pages 0, 9 and 32 (and the
// file list's IAM when the list spills); anything that does not add up is a status, never a guess.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mdf {

inline constexpr std::size_t kPageSize = 8192;

using BindingId = std::array<std::uint8_t, 16>;

struct FileEntry {
    std::int32_t status = 0;      // 0x40 marks a log file (IsLogFile)
    std::int16_t fileId = 0;      // 1 = primary data file, 2 = first log file
    std::u16string logicalName;   // trailing blanks removed
    std::u16string physicalName;  // trailing blanks removed
};

// Whether the entry is a log file. Only the status says so: a second log file takes whatever id
// is free when it is added, so ids above 2 are data and log files alike.
inline bool IsLogFile(const FileEntry& entry) {
    return (entry.status & 0x40) != 0;
}

// What a file list row is. sys.database_files and sys.master_files document the types a database's
// files have (0 ROWS, 1 LOG, 2 FILESTREAM, which memory-optimised containers share), but the row
// here carries only a status, whose documented bits (sys.sysfiles) are 0x2 "disk file" and 0x40
// "log device". No public source says how, or whether, this list records a FILESTREAM container:
// kFileStatusFilestream is the mark this tree's fixtures write and the reader takes for one, and
// a row that is neither a disk file, a log nor so marked is Unknown, shown with its raw status.
enum class FileType { Data, Log, Filestream, Unknown };
inline constexpr std::int32_t kFileStatusDisk = 0x2;
inline constexpr std::int32_t kFileStatusLog = 0x40;
inline constexpr std::int32_t kFileStatusFilestream = 0x200;

inline FileType TypeOf(const FileEntry& entry) {
    if (IsLogFile(entry)) {
        return FileType::Log;
    }
    if ((entry.status & kFileStatusDisk) != 0) {
        return FileType::Data;
    }
    return (entry.status & kFileStatusFilestream) != 0 ? FileType::Filestream : FileType::Unknown;
}

// Bits of the boot page's database status (dbi_status, page offset 132), the same bits that
// sys.sysdatabases.status documents: 1024 read only, 1073741824 cleanly shut down. A detach leaves
// the database cleanly shut down (every real sample has the bit); a file copied from under a
// running server, or after a crash, does not.
inline constexpr std::uint32_t kStatusReadOnly = 0x400;
inline constexpr std::uint32_t kStatusCleanlyShutDown = 0x40000000;

// What a primary data file records about its database.
struct PrimaryFile {
    std::u16string databaseName;
    std::int16_t version = 0;        // database version, e.g. 655 (2008) or 904 (2019)
    std::int16_t createVersion = 0;  // version the database was created at
    std::int16_t databaseId = 0;
    std::uint32_t status = 0;  // dbi_status (kStatus…)
    std::uint32_t collationId = 0;
    BindingId bindingId{};         // shared by every file of one database (page 0)
    std::vector<FileEntry> files;  // in record order
};

// What page 0 of any database file (data or log) records. The binding id is the first
// variable-length column of page 0's record (slot 0, followed through the slot array): record
// offset 106 at version 611, 110 at 655, 111 from 706 on, so it is found via the record's
// column-offset array rather than at a fixed offset.
struct FileHeader {
    std::int16_t fileId = 0;
    BindingId bindingId{};
};

inline bool CleanlyShutDown(const PrimaryFile& file) {
    return (file.status & kStatusCleanlyShutDown) != 0;
}
inline bool ReadOnly(const PrimaryFile& file) {
    return (file.status & kStatusReadOnly) != 0;
}

enum class ReadStatus {
    Ok,
    NotFound,      // the file does not exist (the server's operating system error 2)
    PathNotFound,  // a directory on the way does not exist (operating system error 3)
    AccessDenied,  // exists but may not be opened for reading (error 5)
    NotRegular,  // a directory, FIFO, socket or device: never opened, so never waited on (error 5)
    NotPrimary,  // readable, but page 9 is not a boot page (5171)
    BadHeader,   // page 0 is not a file header or is cut short (5172)
    Damaged,     // boot page or file list is inconsistent (torn records, bad lengths, ...)
};

// What exactly was wrong, for a caller that words it in its own language (`detail` says the same
// in English). `page`, `number` and `expected` carry the figures the problem names.
enum class Problem : std::uint8_t {
    None,
    // Opening.
    Missing,
    DirectoryMissing,
    Denied,
    Directory,  // these four: what lies there instead of a regular file
    Fifo,
    Socket,
    Device,
    OpenFailed,  // any other refusal of the operating system
    // Content.
    ShorterThanPage,    // number: the file's size in bytes
    PageMissing,        // page; number: whole pages the file has
    ReadFailed,         // page
    WrongPageType,      // page; number: the type found; expected: the type wanted
    ChecksumMismatch,   // page
    BadRecord,          // page: its record (slot 0, or a file list row) does not add up
    BadNameLength,      // number: the database name's length in bytes
    BadVersion,         // number: the database version
    FileListElsewhere,  // number: the file id the list continues in
    NoFiles,            // the file list names no file
};

template <typename T>
struct ReadResult {
    ReadStatus status = ReadStatus::Ok;
    std::string detail;  // what was wrong, in English, for the server's log and the JSON
    Problem problem = Problem::None;
    std::uint32_t page = 0;
    std::int64_t number = 0;
    std::int64_t expected = 0;
    T value{};
    explicit operator bool() const { return status == ReadStatus::Ok; }
};

// Where the reader takes its pages from: a file on disk (the path overloads below), or anything
// else that knows its size and hands out whole pages, such as bytes in memory for a fuzzer.
class PageSource {
  public:
    virtual ~PageSource() = default;
    virtual std::uint64_t Bytes() const = 0;
    // Copies page `pageId` (kPageSize bytes) into `page`; on failure says why.
    virtual std::optional<std::string> Read(std::uint32_t pageId, std::uint8_t* page) const = 0;
};

// Opens `path` only when it is a regular file (checked before opening, and opened without
// waiting, so that a FIFO or device in its place is a status at once, never a hang).
ReadResult<PrimaryFile> ReadPrimaryFile(const std::filesystem::path& path);
ReadResult<FileHeader> ReadFileHeader(const std::filesystem::path& path);
ReadResult<PrimaryFile> ReadPrimaryFile(const PageSource& source);
ReadResult<FileHeader> ReadFileHeader(const PageSource& source);

// The binding id as 32 hex digits in on-disk byte order (what mdfmake's --binding takes), and
// back (exactly 32 hex digits, false on anything else; the dashed display form below is
// byte-swapped and deliberately not accepted, to keep the two from being confused).
std::string BindingIdHex(const BindingId& id);
bool ParseBindingId(std::string_view text, BindingId& out);
// The binding id as SQL Server displays it (DBCC FILEHEADER): first three groups little-endian.
std::string BindingIdGuid(const BindingId& id);

const char* ToString(ReadStatus status);

// UTF-8 and back for names and paths. A lone surrogate has no UTF-8 form: by default it becomes
// U+FFFD, as every file name and message gets it. `Surrogates::Kept` writes it as the 3-byte
// generalized form instead (and FromUtf8 reads that form back), for a record that must give back
// exactly the UTF-16 it was made from.
enum class Surrogates { Replaced, Kept };
std::string ToUtf8(std::u16string_view text, Surrogates surrogates = Surrogates::Replaced);
// Invalid sequences become U+FFFD.
std::u16string FromUtf8(std::string_view text, Surrogates surrogates = Surrogates::Replaced);

}  // namespace mdf
