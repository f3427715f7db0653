// Attaching a database from its files.
#include "attach.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "catalog.h"
#include "config.h"
#include "files.h"
#include "mdf/mdf.h"
#include "mdf_fixture.h"
#include "messages.h"

namespace tdsserver {
namespace {

namespace fs = std::filesystem;

constexpr Outcome kFailed{done::kError, 0, 0};

// The files the database will hold: as the statement named them, then those found or made.
struct Files {
    std::vector<std::u16string> paths;
    std::vector<fs::path> canonical;

    void Add(const std::u16string& path) {
        paths.push_back(path);
        canonical.push_back(Canonical(path));
    }
    bool Holds(const fs::path& file) const {
        return std::find(canonical.begin(), canonical.end(), file) != canonical.end();
    }
};

enum class Opened { Ok, Refused, Mismatch };

// Opens a file of the database other than the primary file. Reports what keeps it from being
// opened (in use, by another database or by an earlier name of this statement; missing; denied;
// no file header), each followed by 1802, as SQL Server does; a file of another database is only
// a mismatch here, for the caller to report once every file is open.
Opened OpenOtherFile(Writer& w, const std::u16string& path, const Files& opened,
                     const mdf::PrimaryFile& primary, std::int32_t line, std::int16_t& fileId) {
    const fs::path canonical = Canonical(path);
    if (IsHeld(canonical) || opened.Holds(canonical)) {
        Put(w, UnableToOpen(path, 32), line);
        Put(w, FilesNotCreated(), line);
        return Opened::Refused;
    }
    auto header = ReadHeader(path);
    if (const int os = OsError(header.status); os != 0) {
        Put(w, UnableToOpen(path, os), line);
        Put(w, FilesNotCreated(), line);
        return Opened::Refused;
    }
    if (header.status != mdf::ReadStatus::Ok) {
        Log("file " + mdf::ToUtf8(path) + ": " + header.detail);
        Put(w, BadFileHeader(path, u"PageAudit"), line);
        Put(w, FilesNotCreated(), line);
        return Opened::Refused;
    }
    fileId = header.value.fileId;
    return header.value.bindingId == primary.bindingId ? Opened::Ok : Opened::Mismatch;
}

bool IsContainer(const mdf::FileEntry& f) {
    return mdf::TypeOf(f) == mdf::FileType::Filestream;
}

// A FILESTREAM container must be a folder: 5120 with operating system error 2 (3 when the folder
// above it is missing too) for none, 267 for a file in its place, each followed by 1802, as for
// any file the attach cannot open. Nothing inside it is looked at.
bool ContainerThere(Writer& w, const std::u16string& path, std::int32_t line) {
    std::error_code ec;
    const fs::path here = ToPath(path);
    int os = 0;
    if (fs::is_directory(here, ec)) {
        return true;
    }
    if (fs::exists(here, ec)) {
        os = 267;
    } else {
        os = fs::is_directory(here.parent_path(), ec) ? 2 : 3;
    }
    Put(w, UnableToOpen(path, os), line);
    Put(w, FilesNotCreated(), line);
    return false;
}

// Logical names compare without regard to letter case, as the server's collation compares them.
bool SameLogicalName(const std::u16string& a, const std::u16string& b) {
    return SameName(a, b);
}

bool Missing(const std::u16string& path) {
    const mdf::ReadStatus status = ReadHeader(path).status;
    return status == mdf::ReadStatus::NotFound || status == mdf::ReadStatus::PathNotFound;
}

// Where a rebuilt log goes: the default log directory, named after the database.
fs::path RebuiltLogPath(const std::u16string& database) {
    const fs::path dir =
        Options().logDir.empty() ? fs::temp_directory_path() : fs::path(Options().logDir);
    return dir / (mdf::ToUtf8(database) + "_log.ldf");
}

// 5111 for each log not found where the primary file records it, then either the refusal (a
// database not shut down cleanly, or read-only: 5113 and 1813) or one new empty log of the
// database and 5182 for where it went. FOR ATTACH does this for a database with a single log;
// FOR ATTACH_REBUILD_LOG for any.
std::optional<std::u16string> RebuildLog(Writer& w, const tsql::CreateDatabaseForAttach& c,
                                         const std::vector<const mdf::FileEntry*>& missing,
                                         const mdf::PrimaryFile& primary, std::int32_t line) {
    for (const mdf::FileEntry* log : missing) {
        Put(w, FileActivationFailure(log->physicalName), line);
    }
    if (!mdf::CleanlyShutDown(primary) || mdf::ReadOnly(primary)) {
        Put(w, LogCannotBeRebuilt(), line);
        Put(w, CouldNotOpenNew(c.name), line);
        return std::nullopt;
    }
    const fs::path path = RebuiltLogPath(c.name);
    const std::u16string text = mdf::FromUtf8(path.string());
    std::error_code ec;
    if (fs::exists(path, ec)) {
        Put(w, FileAlreadyExists(text), line);
        Put(w, CouldNotOpenNew(c.name), line);
        return std::nullopt;
    }
    try {
        mdf::WriteLogFile(path, primary.bindingId, missing.front()->fileId);
    } catch (const std::exception& e) {
        Log("cannot make a new log: " + std::string(e.what()));
        Put(w, CreateFileFailed(text), line);
        Put(w, CouldNotOpenNew(c.name), line);
        return std::nullopt;
    }
    Put(w, NewLogFileCreated(text), line);
    return text;
}

}  // namespace

Outcome RunAttach(Writer& w, const tsql::CreateDatabaseForAttach& c, const std::u16string& login,
                  std::int32_t line) {
    if (FindDatabase(c.name)) {
        Put(w, AlreadyExists(c.name), line);
        return kFailed;
    }
    auto primary = OpenPrimary(w, c.files.front(), line);
    if (!primary) {
        Put(w, FilesNotCreated(), line);
        return kFailed;
    }
    // The versions SQL Server 2019 cannot open: newer ones, and older ones it no longer upgrades.
    if (primary->version > kServerDatabaseVersion || primary->version < kServerOldestVersion) {
        Put(w, CouldNotOpenNew(c.name), line);
        Put(w,
            primary->version > kServerDatabaseVersion ? TooNew(c.name, primary->version)
                                                      : TooOld(c.name, primary->version),
            line);
        return kFailed;
    }
    Files files;
    files.Add(c.files.front());
    std::vector<std::int16_t> namedIds{1};
    bool mismatch = false;
    // Every file the statement names, in its order.
    for (std::size_t i = 1; i < c.files.size(); ++i) {
        std::int16_t id = 0;
        const Opened opened = OpenOtherFile(w, c.files[i], files, *primary, line, id);
        if (opened == Opened::Refused)
            return kFailed;
        mismatch = mismatch || opened == Opened::Mismatch;
        namedIds.push_back(id);
        files.Add(c.files[i]);
    }
    // Then the FILESTREAM containers: those named where the statement says, the others where the
    // primary file records them.
    for (const tsql::FilestreamContainer& container : c.containers) {
        if (!ContainerThere(w, container.path, line))
            return kFailed;
    }
    for (const mdf::FileEntry& f : primary->files) {
        if (!IsContainer(f))
            continue;
        const bool namedHere = std::any_of(
            c.containers.begin(), c.containers.end(),
            [&](const auto& container) { return SameLogicalName(container.name, f.logicalName); });
        if (!namedHere && !ContainerThere(w, f.physicalName, line))
            return kFailed;
    }
    // Every file it does not name is where the primary file records it: the data files first,
    // then the logs, a log not there set aside.
    const auto named = [&](std::int16_t id) {
        return std::find(namedIds.begin(), namedIds.end(), id) != namedIds.end();
    };
    std::vector<const mdf::FileEntry*> foundLogs;
    std::vector<const mdf::FileEntry*> missingLogs;
    std::size_t logs = 0;
    for (const bool log : {false, true}) {
        for (const mdf::FileEntry& f : primary->files) {
            logs += log && mdf::IsLogFile(f) ? 1 : 0;
            if (mdf::IsLogFile(f) != log || named(f.fileId) || IsContainer(f))
                continue;
            if (log && Missing(f.physicalName)) {
                missingLogs.push_back(&f);
                continue;
            }
            std::int16_t id = 0;
            const Opened opened = OpenOtherFile(w, f.physicalName, files, *primary, line, id);
            if (opened == Opened::Refused)
                return kFailed;
            mismatch = mismatch || opened == Opened::Mismatch;
            if (log) {
                foundLogs.push_back(&f);
            } else {
                files.Add(f.physicalName);
            }
        }
    }
    // Only once every file is open: do they all belong to this database?
    if (mismatch) {
        Put(w, FilesDoNotMatch(), line);
        Put(w, CouldNotOpenNew(c.name), line);
        return kFailed;
    }
    std::optional<fs::path> rebuilt;
    if (!missingLogs.empty() && (c.rebuildLog || logs == 1)) {
        // The new log stands for all of them.
        const auto made = RebuildLog(w, c, missingLogs, *primary, line);
        if (!made)
            return kFailed;
        rebuilt = ToPath(*made);
        files.Add(*made);
    } else if (!missingLogs.empty()) {
        const std::u16string& path = missingLogs.front()->physicalName;
        Put(w, UnableToOpen(path, OsError(ReadHeader(path).status)), line);
        Put(w, FilesNotCreated(), line);
        return kFailed;
    } else {
        for (const mdf::FileEntry* log : foundLogs) {
            files.Add(log->physicalName);
        }
    }

    // Another client may have won the name or a file while the files were being read.
    const Added added = AddDatabase({c.name, files.paths, files.canonical, login, c.broker});
    if (added.result != AddResult::Added && rebuilt) {
        std::error_code ec;
        fs::remove(*rebuilt, ec);
    }
    if (added.result == AddResult::NameTaken) {
        Put(w, AlreadyExists(c.name), line);
        return kFailed;
    }
    if (added.result == AddResult::FileHeld) {
        Put(w, UnableToOpen(files.paths[added.heldFile], 32), line);
        Put(w, FilesNotCreated(), line);
        return kFailed;
    }
    Log("attached [" + mdf::ToUtf8(c.name) + "]" +
        (c.broker.empty() ? std::string() : " WITH " + mdf::ToUtf8(c.broker)));
    return Outcome{};
}

}  // namespace tdsserver
