/*
 * Reads a primary database file, works out where every file it records lies for the server and
 * here, and predicts the first error the server would give for the attach statement built from
 * them. Judge reads the primary file, maps its recorded paths, checks each other file's header
 * against the primary file's binding id, picks the clause (FOR ATTACH or FOR ATTACH_REBUILD_LOG),
 * orders the named files, and then hands the result to FirstError. FirstError walks the files in
 * the order the server opens them and stops at the first that fails. Verdict turns the failure
 * into the server's and the system's error numbers, and Statement composes the attach text from
 * the named files.
 */
#include "engine/judge.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "engine/file_names.h"
#include "engine/run_texts.h"

namespace quillane::engine {
namespace {

QString FromUtf16(const std::u16string& text) {
    return QString::fromStdU16String(text);
}

// Copies a failed read's problem, page, number, expected value and detail, so that a JudgedFile
// and a Verdict carry the same detail.
template <typename T, typename R>
void TakeProblem(T& into, const mdf::ReadResult<R>& read) {
    into.problem = read.problem;
    into.page = read.page;
    into.number = read.number;
    into.expected = read.expected;
    into.detail = QString::fromStdString(read.detail);
}

// What lies at a FILESTREAM container's path here: a folder is wanted. Only its type is looked
// at; nothing in it is opened.
void CheckContainer(JudgedFile& file) {
    std::error_code error;
    const auto status = std::filesystem::status(ToFsPath(file.localPath), error);
    if (status.type() == std::filesystem::file_type::directory) {
        file.check = FileCheck::Folder;
    } else if (status.type() != std::filesystem::file_type::not_found) {
        file.check = error ? FileCheck::Unreadable : FileCheck::NotAFolder;
    } else {
        // Nothing is there: whether the parent folder exists tells a missing container (NotFound)
        // from a missing path (PathNotFound). An error on the parent counts as no parent.
        std::error_code parentError;
        const bool parent =
            std::filesystem::is_directory(ToFsPath(file.localPath).parent_path(), parentError);
        file.check = parent ? FileCheck::Missing : FileCheck::PathMissing;
    }
}

// What lies at a recorded file's path here.
void Check(JudgedFile& file, const mdf::BindingId& bindingId) {
    // No local path is known for the file, so nothing here can be said about it.
    if (file.localPath.isEmpty()) {
        file.check = FileCheck::NotSeen;
        return;
    }
    // FILESTREAM entries name folders, so no header is read for them.
    if (file.type == mdf::FileType::Filestream) {
        CheckContainer(file);
        return;
    }
    // The header's binding id, compared with the primary file's, tells a file of this database
    // from one of another database.
    const auto header = mdf::ReadFileHeader(ToFsPath(file.localPath));
    file.read = header.status;
    TakeProblem(file, header);
    switch (header.status) {
        case mdf::ReadStatus::Ok:
            file.check =
                header.value.bindingId == bindingId ? FileCheck::Found : FileCheck::OtherDatabase;
            break;
        case mdf::ReadStatus::NotFound:
            file.check = FileCheck::Missing;
            break;
        case mdf::ReadStatus::PathNotFound:
            file.check = FileCheck::PathMissing;
            break;
        case mdf::ReadStatus::AccessDenied:
            file.check = FileCheck::Unreadable;
            break;
        case mdf::ReadStatus::NotRegular:
            file.check = FileCheck::NotAFile;
            break;
        // A non-primary, badly headed or damaged file all count as Damaged, which keeps the read
        // detail.
        case mdf::ReadStatus::NotPrimary:
        case mdf::ReadStatus::BadHeader:
        case mdf::ReadStatus::Damaged:
            file.check = FileCheck::Damaged;
            break;
    }
}

// A verdict with only a failure and a path; page, number and detail stay empty.
Verdict Fails(Failure failure, const QString& path) {
    Verdict v;
    v.failure = failure;
    v.path = path;
    return v;
}

// The path to report: the local one when known, else the server's.
QString Where(const JudgedFile& file) {
    return file.localPath.isEmpty() ? file.serverPath : file.localPath;
}

// The verdict for a file the server cannot open as it should; None when it can.
Verdict OpenVerdict(const JudgedFile& file) {
    Verdict v;
    v.path = Where(file);
    v.problem = file.problem;
    // Unreadable and NotAFile both give AccessDenied; only Damaged carries the page and number
    // detail.
    switch (file.check) {
        case FileCheck::Missing:
            v.failure = Failure::NotFound;
            break;
        case FileCheck::PathMissing:
            v.failure = Failure::PathNotFound;
            break;
        case FileCheck::Unreadable:
        case FileCheck::NotAFile:
            v.failure = Failure::AccessDenied;
            break;
        case FileCheck::Damaged:
            v.failure = Failure::Damaged;
            v.page = file.page;
            v.number = file.number;
            v.expected = file.expected;
            v.detail = file.detail;
            break;
        case FileCheck::NamedTwice:
            v.failure = Failure::InUse;
            break;
        case FileCheck::NotAFolder:
            v.failure = Failure::NotAFolder;
            break;
        // These raise no open error. OtherDatabase is left for FirstError, which reports a
        // mismatch only after every file has opened.
        case FileCheck::Folder:
        case FileCheck::Primary:
        case FileCheck::Found:
        case FileCheck::OtherDatabase:
        case FileCheck::NotSeen:
        case FileCheck::Rebuilt:
            return {};
    }
    return v;
}

// A missing file and a missing folder both count as missing, for the logs.
bool Missing(const JudgedFile& file) {
    return file.check == FileCheck::Missing || file.check == FileCheck::PathMissing;
}

Verdict ReadVerdict(const Judgement& j, const mdf::ReadResult<mdf::PrimaryFile>& read) {
    Verdict v;
    v.path = j.file;
    // An unreadable primary file fails as the server would when opening it; NotRegular counts as
    // AccessDenied, as in OpenVerdict.
    switch (read.status) {
        case mdf::ReadStatus::Ok:
            return {};
        case mdf::ReadStatus::NotFound:
            v.failure = Failure::NotFound;
            break;
        case mdf::ReadStatus::PathNotFound:
            v.failure = Failure::PathNotFound;
            break;
        case mdf::ReadStatus::AccessDenied:
        case mdf::ReadStatus::NotRegular:
            v.failure = Failure::AccessDenied;
            break;
        case mdf::ReadStatus::NotPrimary:
            v.failure = Failure::NotPrimary;
            break;
        case mdf::ReadStatus::BadHeader:
        case mdf::ReadStatus::Damaged:
            v.failure = Failure::Damaged;
            break;
    }
    TakeProblem(v, read);
    return v;
}

// The first error the server meets, in its order (see Judge); None when the files will do.
Verdict FirstError(Judgement& j, const PlanRules& rules, const QList<int>& order) {
    // The file's version is judged first against the release judged for (the server's, or the
    // newest known).
    switch (mdf::CanAttach(*j.release, j.version)) {
        case mdf::Attachable::Yes:
            break;
        case mdf::Attachable::TooNew:
            return Fails(Failure::TooNew, j.file);
        case mdf::Attachable::TooOld:
            return Fails(Failure::TooOld, j.file);
    }
    // How the server compares paths, which decides whether two named paths are the same file.
    const PathStyle style = ServerStyleFor(rules.map, j.file);
    // The files the statement names, in its order: each is opened as it comes.
    QList<const JudgedFile*> opened;
    // The primary file is taken as opened without a check, since Judge has already read it.
    for (const int i : order) {
        JudgedFile& file = j.files[i];
        if (file.fileId == 1) {
            opened.append(&file);
            continue;
        }
        // A file whose server path matches one opened before it is marked NamedTwice, whatever its
        // check was, and fails as InUse.
        for (const JudgedFile* earlier : opened) {
            if (SamePath(earlier->serverPath, file.serverPath, style)) {
                file.check = FileCheck::NamedTwice;
            }
        }
        // The first file that fails ends the walk, so a later file's problem is never reported.
        if (const Verdict v = OpenVerdict(file); !v.Ready()) {
            return v;
        }
        opened.append(&file);
    }
    // Then the FILESTREAM containers it names: folders, never opened as files.
    for (const JudgedFile& file : j.files) {
        if (file.named && file.type == mdf::FileType::Filestream) {
            if (const Verdict v = OpenVerdict(file); !v.Ready()) {
                return v;
            }
        }
    }
    // Then every file it leaves where the primary file records it: data files, then logs.
    QList<const JudgedFile*> unnamedMissingLogs;
    // Two passes, data files before logs. Named files, logs to be rebuilt and containers have
    // already been dealt with.
    for (const bool log : {false, true}) {
        for (const JudgedFile& file : j.files) {
            if (file.named || file.log != log || file.check == FileCheck::Rebuilt ||
                file.type == mdf::FileType::Filestream) {
                continue;
            }
            // A missing log left unnamed fails nothing yet; it may be one the server makes anew.
            if (log && Missing(file)) {
                unnamedMissingLogs.append(&file);
                continue;
            }
            if (const Verdict v = OpenVerdict(file); !v.Ready()) {
                return v;
            }
            opened.append(&file);
        }
    }
    // Only once all are open, whether they belong to this database.
    for (const JudgedFile* file : opened) {
        if (file->check == FileCheck::OtherDatabase) {
            return Fails(Failure::Mismatch, Where(*file));
        }
    }
    // Last, the logs that are not there: made anew only for a database shut down cleanly and not
    // read-only; without ATTACH_REBUILD_LOG only when it has a single log.
    QList<const JudgedFile*> toRebuild = unnamedMissingLogs;
    const auto logs =
        std::count_if(j.files.begin(), j.files.end(), [](const JudgedFile& f) { return f.log; });
    for (const JudgedFile& file : j.files) {
        if (file.check == FileCheck::Rebuilt) {
            toRebuild.append(&file);
        }
    }
    if (toRebuild.isEmpty()) {
        return {};
    }
    // The count covers named logs too. For example, with one named log present and one unnamed log
    // missing, the count is 2 and the missing one fails as NotFound. front() exists because
    // toRebuild is not empty and holds only unnamed logs under this clause.
    if (j.clause == AttachClause::Attach && logs > 1) {
        return OpenVerdict(*unnamedMissingLogs.front());
    }
    // Status bits of the primary file: a database not shut down cleanly, or one marked read-only,
    // gets RebuildRefused (1813) at the first log to be made.
    const bool clean = (j.status & mdf::kStatusCleanlyShutDown) != 0;
    const bool readOnly = (j.status & mdf::kStatusReadOnly) != 0;
    if (!clean || readOnly) {
        return Fails(Failure::RebuildRefused, Where(*toRebuild.front()));
    }
    return {};
}

}  // namespace

// Failures judged only here (no primary record, no log record, unknown type) have no server number
// and give 0. NotAFolder and the open failures share 5120, and OsError tells them apart.
int Verdict::ServerError() const {
    switch (failure) {
        case Failure::None:
        case Failure::NoPrimaryRecord:
        case Failure::NoLogRecord:
        case Failure::UnknownFileType:
            return 0;
        case Failure::NotAFolder:
            return 5120;
        case Failure::NotFound:
        case Failure::PathNotFound:
        case Failure::AccessDenied:
        case Failure::InUse:
            return 5120;
        case Failure::NotPrimary:
            return 5171;
        case Failure::Damaged:
            return 5172;
        case Failure::TooNew:
            return 948;
        case Failure::TooOld:
            return 950;
        case Failure::Mismatch:
            return 5173;
        case Failure::RebuildRefused:
            return 1813;
    }
    return 0;
}

// The system error number for an open failure; every other failure gives 0.
int Verdict::OsError() const {
    switch (failure) {
        case Failure::NotFound:
            return 2;
        case Failure::PathNotFound:
            return 3;
        case Failure::AccessDenied:
            return 5;
        case Failure::InUse:
            return 32;
        case Failure::NotAFolder:
            return 267;
        default:
            return 0;
    }
}

QString Judgement::Statement() const {
    // Judge fills the named list only at its end, so a judgement that stopped early has no
    // statement.
    if (named.isEmpty()) {
        return {};
    }
    return AttachStatement(AttachName(), named, clause, containers, broker);
}

Judgement Judge(const QString& localPrimary, const PlanRules& rules) {
    Judgement j;
    // Without a release given, the judge judges for the newest release known.
    j.release = rules.release ? rules.release : &mdf::NewestRelease();
    j.file = localPrimary;
    j.serverFile = ToServerPath(rules.map, localPrimary);
    const auto read = mdf::ReadPrimaryFile(ToFsPath(localPrimary));
    j.read = read.status;
    // An unreadable primary file stops the judgement: no name, no files, only the read verdict.
    if (!read) {
        j.readDetail = QString::fromStdString(read.detail);
        j.verdict = ReadVerdict(j, read);
        return j;
    }
    const mdf::PrimaryFile& primary = read.value;
    j.databaseName = FromUtf16(primary.databaseName);
    // --as replaces the recorded name, and the suffix is always appended. For example, "Sales"
    // with suffix "_old" gives "Sales_old".
    j.attachName = (rules.attachAs.isEmpty() ? j.databaseName : rules.attachAs) + rules.nameSuffix;
    j.version = primary.version;
    j.createVersion = primary.createVersion;
    j.collationId = primary.collationId;
    j.status = primary.status;
    j.bindingId = primary.bindingId;

    QList<RecordedFile> recorded;
    for (const mdf::FileEntry& entry : primary.files) {
        recorded.append({entry.fileId, FromUtf16(entry.physicalName), mdf::IsLogFile(entry)});
    }
    // planned[i] is taken as the plan for primary.files[i] and recorded[i], index for index.
    const QList<PlannedFile> planned = PlanFiles(localPrimary, recorded, rules.map);
    for (qsizetype i = 0; i < planned.size(); ++i) {
        const mdf::FileEntry& entry = primary.files[static_cast<std::size_t>(i)];
        JudgedFile file;
        file.fileId = entry.fileId;
        file.log = mdf::IsLogFile(entry);
        file.type = mdf::TypeOf(entry);
        file.status = entry.status;
        file.logicalName = FromUtf16(entry.logicalName);
        file.recordedPath = Trim(recorded[i].path);
        file.serverPath = planned[i].serverPath;
        file.localPath = planned[i].localPath;
        // Only the primary file (id 1) and file id 2 are named, unless every file is asked for.
        file.named = rules.everyFile || entry.fileId == 1 || entry.fileId == 2;
        if (entry.fileId == 1) {
            file.check = FileCheck::Primary;
        } else {
            Check(file, primary.bindingId);
        }
        j.files.append(file);
    }
    // A file the window's statement leaves out is opened by the server where it was recorded.
    for (qsizetype i = 0; i < j.files.size(); ++i) {
        JudgedFile& file = j.files[i];
        if (!file.named && file.serverPath != file.recordedPath) {
            file.serverPath = file.recordedPath;
            file.localPath = ToLocalPath(rules.map, file.serverPath).value_or(QString());
            Check(file, primary.bindingId);
        }
    }

    const auto has = [&](auto predicate) {
        return std::any_of(j.files.begin(), j.files.end(), predicate);
    };
    if (!has([](const JudgedFile& f) { return f.fileId == 1; })) {
        j.verdict = Fails(Failure::NoPrimaryRecord, j.file);
        return j;
    }
    // This is judged before a rebuild unnames the logs, so it asks whether the window's statement
    // would name a log at all.
    if (!has([&](const JudgedFile& f) { return f.log && f.named; })) {
        j.verdict = Fails(Failure::NoLogRecord, j.file);
        return j;
    }
    // A file of a type not known here might be anything the server needs: no statement is made
    // rather than one that leaves it out.
    for (const JudgedFile& file : j.files) {
        if (file.type == mdf::FileType::Unknown) {
            j.verdict = Fails(Failure::UnknownFileType, file.recordedPath);
            // The verdict's number carries the entry's status for the file of unknown type.
            j.verdict.number = file.status;
            return j;
        }
    }

    // The logs: with --rebuild-log a new one is made only when none of them is found, so that no
    // log that is there is left out.
    for (const JudgedFile& file : j.files) {
        if (file.log) {
            (Missing(file) ? j.missingLogs : j.presentLogs) << Where(file);
        }
    }
    // With --rebuild-log, a log is made anew only when every log is missing; all logs then leave
    // the statement and are marked Rebuilt. If some are present, the clause stays FOR ATTACH and a
    // note says which ones are kept.
    if (rules.rebuildLog && !j.missingLogs.isEmpty()) {
        if (!j.presentLogs.isEmpty()) {
            j.notes << PresentLogsKeptLine(j.presentLogs, j.missingLogs);
        } else {
            j.clause = AttachClause::AttachRebuildLog;
            for (JudgedFile& file : j.files) {
                if (file.log) {
                    file.named = false;
                    file.check = FileCheck::Rebuilt;
                }
            }
        }
    }
    // The present logs are reported only for a --rebuild-log run.
    if (!rules.rebuildLog) {
        j.presentLogs.clear();
    }

    // The statement: the primary file first (the server takes the first file named as the
    // primary file), then the others in record order.
    QList<int> order;
    for (qsizetype i = 0; i < j.files.size(); ++i) {
        const JudgedFile& file = j.files[i];
        if (file.named && file.type == mdf::FileType::Filestream) {
            j.containers.append({file.logicalName, file.serverPath});
        } else if (file.named && file.fileId == 1) {
            order.prepend(static_cast<int>(i));
        } else if (file.named) {
            order.append(static_cast<int>(i));
        }
    }
    for (const int i : order) {
        j.named << j.files[i].serverPath;
    }
    // SQL Server takes a Service Broker option after FOR ATTACH alone.
    j.broker = j.clause == AttachClause::Attach ? rules.broker : BrokerOption::None;

    j.verdict = FirstError(j, rules, order);
    // Notes follow the verdict: under the rebuild clause, success lists the logs to be made, a
    // missing data file says the rebuild needs the data files, and a refusal gives the status.
    if (j.clause == AttachClause::AttachRebuildLog) {
        switch (j.verdict.failure) {
            case Failure::None:
                j.notes << RebuildLogLine(j.missingLogs);
                break;
            case Failure::NotFound:
            case Failure::PathNotFound:
                j.notes << RebuildNeedsDataFilesLine(j.verdict.path);
                break;
            case Failure::RebuildRefused:
                j.notes << RebuildRefusedLine(j.status);
                break;
            default:
                break;
        }
    } else if (j.verdict.failure == Failure::RebuildRefused) {
        j.notes << RebuildRefusedLine(j.status);
    }
    return j;
}

}  // namespace quillane::engine
