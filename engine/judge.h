#pragma once

// The one judge of a primary file: what it records, read here; where an attach names every file
// it records, in this machine's terms and the server's; what lies at each of those paths; the
// statement that would attach it; and whether the server would take it, or which error it would
// answer with. `inspect`, the dry run and the attach run all ask this one function, so they
// cannot disagree; the attach run sends nothing for a file the judge refuses.

#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>

#include "engine/file_plan.h"
#include "engine/path_map.h"
#include "engine/statements.h"
#include "mdf/mdf.h"
#include "mdf/versions.h"

namespace quillane::engine {

// How the attach statement is made.
struct PlanRules {
    bool everyFile = true;    // false: the primary file and file 2 only, as the window names them
    bool rebuildLog = false;  // when no log of the database is found, FOR ATTACH_REBUILD_LOG
    PathMap map;              // how the server names the local paths
    // The release the server runs: which database versions it attaches (error 948 above, 950
    // below). Null: the newest release known.
    const mdf::Release* release = nullptr;
    // The name the database is attached under: `attachAs` (one primary file only) or the name the
    // file records, followed by `nameSuffix`.
    QString attachAs{};
    QString nameSuffix{};
    BrokerOption broker = BrokerOption::None;  // after FOR ATTACH; never with a rebuilt log
};

// What lies where the attach looks for a recorded file.
enum class FileCheck {
    Primary,        // the primary file itself
    Found,          // a file of this database: its page 0 carries the same binding id
    Missing,        // nothing there (operating system error 2)
    PathMissing,    // a directory on the way is not there (error 3)
    Unreadable,     // there, but may not be read (error 5)
    NotAFile,       // a directory, FIFO, socket or device (error 5; never opened)
    OtherDatabase,  // a database file, but of another database (5173)
    Damaged,        // a file whose header cannot be read (5172)
    NamedTwice,     // an earlier file of the statement is the same file (error 32, in use)
    NotSeen,        // the server's path lies under no mapping: nothing here to look at
    Rebuilt,        // a log left out of the statement: the server makes a new one
    Folder,         // a FILESTREAM container: a folder, as it should be
    NotAFolder,     // a FILESTREAM container's path holds something else (error 267)
};

struct JudgedFile {
    int fileId = 0;
    bool log = false;
    mdf::FileType type = mdf::FileType::Data;
    std::int32_t status = 0;  // the file list's raw status, shown for a file of unknown type
    QString logicalName;
    QString recordedPath;
    QString serverPath;  // what the statement names, or where the server looks unnamed
    QString localPath;   // the same file here; empty when no mapping says where that is
    bool named = false;  // in the attach statement
    FileCheck check = FileCheck::NotSeen;
    mdf::ReadStatus read = mdf::ReadStatus::Ok;  // what the reader said of it
    mdf::Problem problem = mdf::Problem::None;
    std::uint32_t page = 0;
    std::int64_t number = 0;
    std::int64_t expected = 0;
    QString detail;  // the reader's own words (English), for the JSON
};

// Why an attach would fail: the first error the server would give (or, for an incomplete file
// list, why no statement can be made).
enum class Failure {
    None,
    NotFound,         // 5120, operating system error 2
    PathNotFound,     // 5120, operating system error 3
    AccessDenied,     // 5120, operating system error 5 (a directory, FIFO or device too)
    InUse,            // 5120, operating system error 32: a file named twice
    NotPrimary,       // 5171
    Damaged,          // 5172
    TooNew,           // 948
    TooOld,           // 950
    Mismatch,         // 5173
    RebuildRefused,   // 1813 after 5113: not cleanly shut down, or read-only
    NoPrimaryRecord,  // the file list names no file 1: no statement can be made
    NoLogRecord,      // the file list names no log: no statement can be made
    NotAFolder,       // 5120, operating system error 267: a container's path is not a folder
    UnknownFileType,  // the file list holds a file of a type not known here: no statement is
                      // made rather than one that leaves it out (number: its raw status)
};

struct Verdict {
    Failure failure = Failure::None;
    QString path;  // the file the error is about
    // For Damaged: what was wrong, as the reader said it.
    mdf::Problem problem = mdf::Problem::None;
    std::uint32_t page = 0;
    std::int64_t number = 0;
    std::int64_t expected = 0;
    QString detail;  // the same in English

    bool Ready() const { return failure == Failure::None; }
    // The server's error number, 0 when ready or when the client makes no statement.
    int ServerError() const;
    // The operating system error that error 5120 quotes, 0 for the others.
    int OsError() const;
};

struct Judgement {
    const mdf::Release* release = nullptr;  // the release judged for
    QString file;                           // the primary file, as a path here
    QString serverFile;                     // the same as the server is told it
    mdf::ReadStatus read = mdf::ReadStatus::Ok;
    QString readDetail;  // the reader's words when `read` is not Ok
    // What the file records, when it could be read:
    QString databaseName;
    QString
        attachName;  // the name the statement gives it (--as, --name-suffix); empty: as recorded
    int version = 0;
    int createVersion = 0;
    std::uint32_t collationId = 0;
    std::uint32_t status = 0;  // dbi_status
    mdf::BindingId bindingId{};
    QList<JudgedFile> files;  // every recorded file, in record order
    // The statement, in the server's terms:
    QStringList named;                // the files it names, the primary file first
    QList<ContainerSpec> containers;  // the FILESTREAM containers it names, in record order
    BrokerOption broker = BrokerOption::None;
    AttachClause clause = AttachClause::Attach;
    QStringList presentLogs;  // with rebuildLog: logs found here (local paths)
    QStringList missingLogs;  // logs not found here (local paths); rebuilt with AttachRebuildLog
    // Sentences the run says and logs about the plan: a log rebuilt, or why one is not.
    QStringList notes;
    Verdict verdict;

    // The attach statement (one line per file, as the query is given it); empty when the file
    // list cannot make one.
    QString Statement() const;
    // The name the database is attached under.
    QString AttachName() const { return attachName.isEmpty() ? databaseName : attachName; }
};

// Reads the primary file at `localPrimary` (an absolute path here), plans every file, looks at
// what lies there and judges, in the order SQL Server checks: the primary file, its version, every
// file the statement names in its order (there, readable, a database file, not named twice), then
// the files it leaves to their recorded paths, then whether all belong to this database, and last
// what becomes of missing logs. Never waits on a special file.
Judgement Judge(const QString& localPrimary, const PlanRules& rules);

}  // namespace quillane::engine
