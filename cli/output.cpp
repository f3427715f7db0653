/*
 * Renders what a run produces for a terminal or a script. Judgements become inspection tables and
 * JSON objects; entry outcomes become JSON lines, dry-run scripts and one-line progress; a summary
 * closes the run. Output serialises writes behind mutex_. Results go to io_.out, while progress,
 * notices, prompts and the attach or dry-run summary go to io_.err. BeginRun must come before
 * Entry and Summary, since it sets the mode, the JSON choice and the total and resets the count.
 * On a terminal the current progress line is kept in progress_, so Report and Prompt can erase it
 * before writing, and Report draws it again below its text.
 */
#include "cli/output.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QStringList>
#include <algorithm>
#include <array>
#include <optional>
#include <string_view>
#include <vector>

#include "engine/run_texts.h"
#include "mdf/collation.h"
#include "mdf/versions.h"

namespace quillane::cli {

using namespace Qt::Literals::StringLiterals;
using engine::EntryOutcome;
using engine::EntryStatus;
using engine::Failure;
using engine::FileCheck;
using engine::Judgement;
using engine::RunMode;
using engine::SkipReason;

namespace {

// Terminals wider than this are common, narrower ones rare: a progress line that wrapped could no
// longer be redrawn in place.
constexpr int kProgressColumns = 79;

QString FromView(std::string_view text) {
    // The length is passed explicitly, so a view that is not NUL-terminated is converted whole.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QJsonValue OrNull(const std::optional<std::string_view>& text) {
    // A missing text becomes JSON null rather than an empty string.
    return text ? QJsonValue(FromView(*text)) : QJsonValue(QJsonValue::Null);
}

QJsonValue NameOrNull(const mdf::Release* release) {
    return release ? QJsonValue(FromView(release->name)) : QJsonValue(QJsonValue::Null);
}

// Reports are made with CR LF line breaks (as the log keeps them); a terminal wants LF.
QString WithLf(QString text) {
    // Only CR LF pairs change; a lone CR stays.
    text.replace(u"\r\n"_s, u"\n"_s);
    // Every report ends its own line, so a progress line drawn after it starts at the left margin.
    if (!text.endsWith(u'\n')) {
        text += u'\n';
    }
    return text;
}

// A file marked log is called a log file whatever its recorded type. An unknown type shows the raw
// status in lowercase hex: status 255 gives 0xff.
QString TypeText(const engine::JudgedFile& file) {
    if (file.log) {
        return u"日志文件"_s;
    }
    switch (file.type) {
        case mdf::FileType::Data:
            return u"数据文件"_s;
        case mdf::FileType::Log:
            return u"日志文件"_s;
        case mdf::FileType::Filestream:
            return u"文件流容器"_s;
        case mdf::FileType::Unknown:
            break;
    }
    return u"未知类型的文件（状态值 0x"_s + QString::number(file.status, 16) + u"）"_s;
}

// Makes the same choices as TypeText, as stable JSON keys. An unknown type's status is added to
// the object separately.
QString TypeKey(const engine::JudgedFile& file) {
    if (file.log) {
        return u"log"_s;
    }
    switch (file.type) {
        case mdf::FileType::Data:
            return u"data"_s;
        case mdf::FileType::Log:
            return u"log"_s;
        case mdf::FileType::Filestream:
            return u"filestream"_s;
        case mdf::FileType::Unknown:
            break;
    }
    return u"unknown"_s;
}

QString CheckText(FileCheck check) {
    // A value outside the enumeration falls out of the switch and gives an empty string, as in the
    // other key and text functions here.
    switch (check) {
        case FileCheck::Primary:
            return u"主数据文件"_s;
        case FileCheck::Found:
            return u"找到"_s;
        case FileCheck::Missing:
            return u"缺失"_s;
        case FileCheck::PathMissing:
            return u"目录不存在"_s;
        case FileCheck::Unreadable:
            return u"无法读取"_s;
        case FileCheck::NotAFile:
            return u"不是普通文件"_s;
        case FileCheck::OtherDatabase:
            return u"属于其他数据库"_s;
        case FileCheck::Damaged:
            return u"已损坏"_s;
        case FileCheck::NamedTwice:
            return u"重复"_s;
        case FileCheck::NotSeen:
            return u"本机看不到"_s;
        case FileCheck::Rebuilt:
            return u"将重建"_s;
        case FileCheck::Folder:
            return u"找到文件夹"_s;
        case FileCheck::NotAFolder:
            return u"不是文件夹"_s;
    }
    return {};
}

QString CheckKey(FileCheck check) {
    switch (check) {
        case FileCheck::Primary:
            return u"primary"_s;
        case FileCheck::Found:
            return u"found"_s;
        case FileCheck::Missing:
            return u"missing"_s;
        case FileCheck::PathMissing:
            return u"pathMissing"_s;
        case FileCheck::Unreadable:
            return u"unreadable"_s;
        case FileCheck::NotAFile:
            return u"notAFile"_s;
        case FileCheck::OtherDatabase:
            return u"otherDatabase"_s;
        case FileCheck::Damaged:
            return u"damaged"_s;
        case FileCheck::NamedTwice:
            return u"namedTwice"_s;
        case FileCheck::NotSeen:
            return u"notSeen"_s;
        case FileCheck::Rebuilt:
            return u"rebuilt"_s;
        case FileCheck::Folder:
            return u"folder"_s;
        case FileCheck::NotAFolder:
            return u"notAFolder"_s;
    }
    return {};
}

QString ReadKey(mdf::ReadStatus status) {
    switch (status) {
        case mdf::ReadStatus::Ok:
            return u"ok"_s;
        case mdf::ReadStatus::NotFound:
            return u"notFound"_s;
        case mdf::ReadStatus::PathNotFound:
            return u"pathNotFound"_s;
        case mdf::ReadStatus::AccessDenied:
            return u"accessDenied"_s;
        case mdf::ReadStatus::NotRegular:
            return u"notRegular"_s;
        case mdf::ReadStatus::NotPrimary:
            return u"notPrimary"_s;
        case mdf::ReadStatus::BadHeader:
            return u"badHeader"_s;
        case mdf::ReadStatus::Damaged:
            return u"damaged"_s;
    }
    return {};
}

QString FailureKey(Failure failure) {
    // None gives an empty string. InspectionJson calls this only for a verdict that is not ready.
    switch (failure) {
        case Failure::None:
            return {};
        case Failure::NotFound:
            return u"notFound"_s;
        case Failure::PathNotFound:
            return u"pathNotFound"_s;
        case Failure::AccessDenied:
            return u"accessDenied"_s;
        case Failure::InUse:
            return u"inUse"_s;
        case Failure::NotPrimary:
            return u"notPrimary"_s;
        case Failure::Damaged:
            return u"damaged"_s;
        case Failure::TooNew:
            return u"tooNew"_s;
        case Failure::TooOld:
            return u"tooOld"_s;
        case Failure::Mismatch:
            return u"mismatch"_s;
        case Failure::RebuildRefused:
            return u"rebuildRefused"_s;
        case Failure::NoPrimaryRecord:
            return u"noPrimaryRecord"_s;
        case Failure::NoLogRecord:
            return u"noLogRecord"_s;
        case Failure::NotAFolder:
            return u"notAFolder"_s;
        case Failure::UnknownFileType:
            return u"unknownFileType"_s;
    }
    return {};
}

// "904（SQL Server 2019 写入，SQL Server 2016 到 SQL Server 2022 可附加）"
QString VersionText(int version) {
    // With no span, a version above kNewestKnownVersion is called too new and any other too old.
    // The writer is named only when ReleaseWriting knows it, and a span of one release reads as
    // only that release can attach.
    const QString number = QString::number(version);
    const auto span = mdf::ReleasesAttaching(version);
    if (!span) {
        return version > mdf::kNewestKnownVersion
                   ? number + u"（比已知的最新版本 "_s + QString::number(mdf::kNewestKnownVersion) +
                         u" 还新，已知的发行版都不能附加）"_s
                   : number + u"（太旧，已知的发行版都不能附加）"_s;
    }
    QString text = number + u"（"_s;
    if (const auto writer = mdf::ReleaseWriting(version)) {
        text += FromView(*writer) + u" 写入，"_s;
    }
    if (span->oldest == span->newest) {
        return text + u"只有 "_s + FromView(span->oldest->name) + u" 可附加）"_s;
    }
    return text + FromView(span->oldest->name) + u" 到 "_s + FromView(span->newest->name) +
           u" 可附加）"_s;
}

QString CreateVersionText(int version) {
    // The number, with the writing release in brackets only when one is known.
    const auto writer = mdf::ReleaseWriting(version);
    return QString::number(version) + (writer ? u"（"_s + FromView(*writer) + u"）"_s : QString());
}

QString CollationText(std::uint32_t id) {
    // The collation name converted from UTF-16, or the bare id when none is known.
    if (const auto name = mdf::CollationName(id)) {
        return QString::fromStdU16String(std::u16string(*name));
    }
    return QString::number(id);
}

QString StateText(std::uint32_t status) {
    // Only the clean-shutdown and read-only bits are read; other bits leave the text unchanged.
    const bool clean = (status & mdf::kStatusCleanlyShutDown) != 0;
    const bool readOnly = (status & mdf::kStatusReadOnly) != 0;
    return (clean ? u"干净关闭"_s : u"没有干净关闭"_s) + (readOnly ? u"，只读"_s : u"，可读写"_s);
}

// Rows of cells laid out in columns two blanks apart, by the width a terminal gives them. Each
// cell's width is reckoned once, and the blanks come from one string made once.
QString Columns(const QList<QStringList>& rows, const QString& indent) {
    // Padding is cut from this string in slices of at most 256, so wide columns take a few
    // appends, not one per blank.
    static const QString kBlanks(256, u' ');
    // At most eight columns; cells past the eighth are neither measured nor printed.
    std::array<int, 8> widths{};
    std::vector<int> cellWidths;
    cellWidths.reserve(static_cast<std::size_t>(rows.size()) * 8);
    qsizetype length = 0;
    // First pass: record each cell's width in reading order and each column's widest. length
    // leaves out the padding, which the reserve below allows 64 per row for.
    for (const QStringList& row : rows) {
        for (qsizetype i = 0; i < row.size() && i < qsizetype(widths.size()); ++i) {
            const int w = DisplayWidth(row[i]);
            cellWidths.push_back(w);
            widths[static_cast<std::size_t>(i)] = std::max(widths[static_cast<std::size_t>(i)], w);
            length += row[i].size() + 2;
        }
        length += indent.size() + 1;
    }
    QString text;
    text.reserve(length + rows.size() * 64);
    // cell walks cellWidths in the order the first pass filled it, so each cell meets its own
    // width.
    std::size_t cell = 0;
    for (const QStringList& row : rows) {
        text += indent;
        for (qsizetype i = 0; i < row.size() && i < qsizetype(widths.size()); ++i, ++cell) {
            text += row[i];
            // The last cell of a row gets no padding, so lines carry no trailing blanks. A column
            // 10 wide and a cell of width 4 get 10 + 2 - 4 = 8 blanks. A cell of three CJK
            // characters has width 6.
            if (i + 1 < row.size()) {
                qsizetype pad = widths[static_cast<std::size_t>(i)] + 2 - cellWidths[cell];
                for (; pad > 0; pad -= kBlanks.size()) {
                    text += QStringView(kBlanks).first(std::min(pad, kBlanks.size()));
                }
            }
        }
        text += u'\n';
    }
    return text;
}

QString StatusKey(const EntryOutcome& outcome) {
    switch (outcome.status) {
        case EntryStatus::Attached:
            return u"attached"_s;
        case EntryStatus::AttachedWithoutOwner:
            return u"attachedWithoutOwner"_s;
        case EntryStatus::Failed:
            return u"failed"_s;
        case EntryStatus::Skipped:
            return u"skipped"_s;
        case EntryStatus::Planned:
            return u"planned"_s;
        case EntryStatus::Unknown:
            return u"unknown"_s;
    }
    return {};
}

QString SkipKey(SkipReason reason) {
    // None falls through to noDatabaseName as well. OutcomeJson calls this only when the reason is
    // not None.
    switch (reason) {
        case SkipReason::NotStarted:
            return u"notStarted"_s;
        case SkipReason::Stopped:
            return u"stopped"_s;
        case SkipReason::NoDatabaseName:
        case SkipReason::None:
            break;
    }
    return u"noDatabaseName"_s;
}

QString OutcomeWords(const EntryOutcome& outcome, RunMode mode) {
    // Outside an attach run a failure reads as cannot attach, with the number only when
    // serverError is set. In an attach run a failure without a server error shows the error's
    // first CR LF line, controls escaped.
    if (mode != RunMode::Attach && outcome.status == EntryStatus::Failed) {
        return u"不能附加"_s + (outcome.serverError != 0
                                    ? u"（错误 "_s + QString::number(outcome.serverError) + u"）"_s
                                    : QString());
    }
    switch (outcome.status) {
        case EntryStatus::Attached:
            // A non-empty missingLogs means the statement rebuilt the log.
            return outcome.missingLogs.isEmpty() ? u"成功"_s : u"成功（日志已重建）"_s;
        case EntryStatus::AttachedWithoutOwner:
            return u"已附加，所有者未设置"_s +
                   (outcome.ownerServerError != 0
                        ? u"（错误 "_s + QString::number(outcome.ownerServerError) + u"）"_s
                        : QString());
        case EntryStatus::Failed:
            if (outcome.serverError != 0) {
                return u"失败（错误 "_s + QString::number(outcome.serverError) + u"）"_s;
            }
            return u"失败："_s + Printable(outcome.error.section(u"\r\n"_s, 0, 0));
        case EntryStatus::Skipped:
            switch (outcome.skipReason) {
                case SkipReason::NotStarted:
                    return u"跳过（未开始）"_s;
                case SkipReason::Stopped:
                    return u"跳过（已中断）"_s;
                default:
                    return u"跳过（没有数据库名）"_s;
            }
        case EntryStatus::Planned:
            return outcome.missingLogs.isEmpty() ? u"可以附加"_s : u"可以附加（将重建日志）"_s;
        case EntryStatus::Unknown:
            return u"结果未知"_s;
    }
    return {};
}

}  // namespace

// The facts table comes first. The database fields appear only when the read succeeded, while the
// file and verdict lines always do. A file table follows only when files are listed, indented two
// blanks under its header row. Its path column shows the local path, or the server path when the
// local one is empty.
QString InspectionText(const Judgement& j) {
    QList<QStringList> facts{{u"主数据文件"_s, Printable(j.file)}};
    if (j.read == mdf::ReadStatus::Ok) {
        facts.append({u"数据库名"_s, Printable(j.databaseName)});
        facts.append({u"数据库版本"_s, VersionText(j.version)});
        facts.append({u"创建时版本"_s, CreateVersionText(j.createVersion)});
        facts.append({u"排序规则"_s, CollationText(j.collationId)});
        facts.append({u"状态"_s, StateText(j.status)});
    }
    facts.append({u"结论"_s, Printable(engine::VerdictText(j))});
    for (const QString& note : j.notes) {
        facts.append({u"说明"_s, Printable(note)});
    }
    QString text = Columns(facts, {});
    if (j.files.isEmpty()) {
        return text;
    }
    QList<QStringList> files{
        {u"编号"_s, u"类型"_s, u"逻辑名"_s, u"记录的路径"_s, u"附加路径"_s, u"检查"_s}};
    files.reserve(j.files.size() + 1);
    for (const engine::JudgedFile& file : j.files) {
        files.append({QString::number(file.fileId), TypeText(file), Printable(file.logicalName),
                      Printable(file.recordedPath),
                      Printable(file.localPath.isEmpty() ? file.serverPath : file.localPath),
                      CheckText(file.check)});
    }
    return text + Columns(files, u"  "_s);
}

// The judgement must carry a release, since its name is read without a null check. A failed read
// adds only detail to the five base keys; otherwise the header fields, every file and the notes
// follow. error is null when the verdict is ready. Otherwise it holds the server number or null,
// the failure key, the path and the verdict text, plus osError only when non-zero.
QJsonObject InspectionJson(const Judgement& j) {
    const engine::Verdict& verdict = j.verdict;
    QJsonObject object{{u"file"_s, j.file},
                       {u"serverFile"_s, j.serverFile},
                       {u"read"_s, ReadKey(j.read)},
                       {u"ready"_s, verdict.Ready()},
                       {u"release"_s, FromView(j.release->name)}};
    if (j.read != mdf::ReadStatus::Ok) {
        object.insert(u"detail"_s, j.readDetail);
    } else {
        const auto collation = mdf::CollationName(j.collationId);
        const auto span = mdf::ReleasesAttaching(j.version);
        object.insert(u"databaseName"_s, j.databaseName);
        object.insert(u"version"_s, j.version);
        object.insert(u"writtenBy"_s, OrNull(mdf::ReleaseWriting(j.version)));
        object.insert(u"oldestReleaseToAttach"_s, NameOrNull(span ? span->oldest : nullptr));
        object.insert(u"newestReleaseToAttach"_s, NameOrNull(span ? span->newest : nullptr));
        object.insert(u"createVersion"_s, j.createVersion);
        object.insert(u"createdBy"_s, OrNull(mdf::ReleaseWriting(j.createVersion)));
        object.insert(u"collationId"_s, static_cast<qint64>(j.collationId));
        object.insert(u"collation"_s,
                      collation ? QJsonValue(QString::fromStdU16String(std::u16string(*collation)))
                                : QJsonValue(QJsonValue::Null));
        object.insert(u"cleanlyShutDown"_s, (j.status & mdf::kStatusCleanlyShutDown) != 0);
        object.insert(u"readOnly"_s, (j.status & mdf::kStatusReadOnly) != 0);
        object.insert(u"bindingId"_s, QString::fromStdString(mdf::BindingIdGuid(j.bindingId)));
        QJsonArray files;
        for (const engine::JudgedFile& file : j.files) {
            QJsonObject f{{u"fileId"_s, file.fileId},
                          {u"type"_s, TypeKey(file)},
                          {u"logicalName"_s, file.logicalName},
                          {u"recordedPath"_s, file.recordedPath},
                          {u"attachPath"_s, file.localPath},
                          {u"serverPath"_s, file.serverPath},
                          {u"named"_s, file.named},
                          {u"check"_s, CheckKey(file.check)}};
            if (!file.detail.isEmpty()) {
                f.insert(u"detail"_s, file.detail);
            }
            // status is kept only for unknown types, where TypeKey says no more than unknown.
            if (file.type == mdf::FileType::Unknown) {
                f.insert(u"status"_s, static_cast<qint64>(file.status));
            }
            files.append(f);
        }
        object.insert(u"files"_s, files);
        // A statement is built only when some file is named for it.
        if (!j.named.isEmpty()) {
            object.insert(u"statement"_s, engine::QueryText(j.Statement()));
        }
        object.insert(u"notes"_s, QJsonArray::fromStringList(j.notes));
    }
    if (verdict.Ready()) {
        object.insert(u"error"_s, QJsonValue(QJsonValue::Null));
    } else {
        QJsonObject error{
            {u"number"_s, verdict.ServerError() != 0 ? QJsonValue(verdict.ServerError())
                                                     : QJsonValue(QJsonValue::Null)},
            {u"reason"_s, FailureKey(verdict.failure)},
            {u"path"_s, verdict.path},
            {u"text"_s, engine::VerdictText(j)}};
        if (verdict.OsError() != 0) {
            error.insert(u"osError"_s, verdict.OsError());
        }
        object.insert(u"error"_s, error);
    }
    return object;
}

QString ProgressLine(qsizetype done, qsizetype total, const EntryOutcome& outcome, RunMode mode) {
    // For the third of ten entries, database Sales, attached, the line is "[3/10] Sales … 成功".
    // Without a database name, the file name without its directory is used.
    const QString what = outcome.databaseName.isEmpty() ? engine::WithoutDirectory(outcome.file)
                                                        : outcome.databaseName;
    return u'[' + QString::number(done) + u'/' + QString::number(total) + u"] "_s +
           Printable(what) + u" … "_s + OutcomeWords(outcome, mode);
}

QJsonObject OutcomeJson(const EntryOutcome& outcome, const QString& owner) {
    QJsonObject object{
        {u"index"_s, static_cast<qint64>(outcome.index)},
        {u"file"_s, outcome.file},
        {u"serverFile"_s, outcome.serverFile},
        {u"database"_s, outcome.databaseName.isEmpty() ? QJsonValue(QJsonValue::Null)
                                                       : QJsonValue(outcome.databaseName)},
        {u"status"_s, StatusKey(outcome)},
        {u"statement"_s, outcome.statement.isEmpty() ? QJsonValue(QJsonValue::Null)
                                                     : QJsonValue(outcome.statement)},
        {u"statements"_s, QJsonArray::fromStringList(outcome.statements)},
        {u"rebuildLog"_s, !outcome.missingLogs.isEmpty()},
        {u"sent"_s, !outcome.statements.isEmpty() && outcome.status != EntryStatus::Planned},
    };
    if (outcome.skipReason != SkipReason::None) {
        object.insert(u"reason"_s, SkipKey(outcome.skipReason));
    }
    if (!outcome.missingLogs.isEmpty()) {
        object.insert(u"missingLogs"_s, QJsonArray::fromStringList(outcome.missingLogs));
    }
    if (outcome.connectionLost) {
        object.insert(u"connectionLost"_s, true);
    }
    // recordedName appears only when the name read from the file is known and differs from the
    // name the entry used.
    if (!outcome.judgement.databaseName.isEmpty() &&
        outcome.judgement.databaseName != outcome.databaseName) {
        object.insert(u"recordedName"_s, outcome.judgement.databaseName);
    }
    // An empty owner means no --owner was given, and then the object is left out.
    if (!owner.isEmpty()) {
        QJsonObject o{{u"login"_s, owner}, {u"set"_s, outcome.ownerSet}};
        if (!outcome.ownerError.isEmpty()) {
            o.insert(u"error"_s,
                     QJsonObject{{u"number"_s, outcome.ownerServerError != 0
                                                   ? QJsonValue(outcome.ownerServerError)
                                                   : QJsonValue(QJsonValue::Null)},
                                 {u"text"_s, outcome.ownerError}});
        }
        object.insert(u"owner"_s, o);
    }
    // An entry never begun gets no verdict. Any other entry reuses the error part of the
    // inspection object, which is null when the verdict was ready.
    if (outcome.skipReason != SkipReason::NotStarted) {
        object.insert(u"verdict"_s, InspectionJson(outcome.judgement)[u"error"_s]);
    }
    if (outcome.error.isEmpty()) {
        object.insert(u"error"_s, QJsonValue(QJsonValue::Null));
    } else {
        object.insert(u"error"_s, QJsonObject{{u"number"_s, outcome.serverError != 0
                                                                ? QJsonValue(outcome.serverError)
                                                                : QJsonValue(QJsonValue::Null)},
                                              {u"text"_s, outcome.error}});
    }
    return object;
}

// Each entry is a block of SQL comment lines giving the file and the verdict, then, for a planned
// entry, its statements each closed by GO, then a blank line. An entry never begun gets one more
// comment line and no verdict.
QString DryRunText(const EntryOutcome& outcome) {
    QString text = u"-- "_s + Printable(outcome.file) + u'\n';
    if (outcome.skipReason == SkipReason::NotStarted) {
        return text + u"-- "_s + OutcomeWords(outcome, RunMode::DryRun) + u"\n\n"_s;
    }
    text += u"-- "_s + Printable(engine::VerdictText(outcome.judgement)) + u'\n';
    if (outcome.status != EntryStatus::Planned) {
        return text + u'\n';
    }
    for (const QString& statement : outcome.statements) {
        // As sent, but with the control characters of names and paths shown: a name must not be
        // able to move the cursor of whoever reads the script.
        QStringList lines = statement.chopped(2).split(u"\r\n"_s);
        for (QString& line : lines) {
            line = engine::ControlsShown(line);
        }
        text += lines.join(u'\n') + u"\nGO\n"_s;
    }
    return text + u'\n';
}

QString SummaryText(const engine::RunTotals& totals, RunMode mode) {
    // total sums the six status counts. notStarted is shown as a part of them and is not added. In
    // dry and inspect runs, failed and skipped together count as cannot attach.
    const int total = totals.attached + totals.ownerNotSet + totals.failed + totals.skipped +
                      totals.planned + totals.unknown;
    QString text = u"共 "_s + QString::number(total) + u" 个主数据文件："_s;
    if (mode != RunMode::Attach) {
        text += QString::number(totals.planned) + u" 个可以附加，"_s +
                QString::number(totals.failed + totals.skipped) + u" 个不能附加"_s;
        if (totals.notStarted > 0) {
            text += u"（已中断，其中 "_s + QString::number(totals.notStarted) + u" 个没有判断）"_s;
        }
        if (mode == RunMode::Inspect) {
            return text + u"。"_s;
        }
    } else {
        text += u"附加 "_s + QString::number(totals.attached) + u" 个，"_s;
        if (totals.ownerNotSet > 0) {
            text += u"已附加但所有者未设置 "_s + QString::number(totals.ownerNotSet) + u" 个，"_s;
        }
        text += u"失败 "_s + QString::number(totals.failed) + u" 个"_s;
        if (totals.unknown > 0) {
            text += u"，结果未知 "_s + QString::number(totals.unknown) + u" 个"_s;
        }
        text += u"，跳过 "_s + QString::number(totals.skipped) + u" 个"_s;
        if (totals.notStarted > 0) {
            text += u"（已中断，"_s + QString::number(totals.notStarted) + u" 个未开始）"_s;
        }
    }
    // Seconds to one decimal: 1234 ms shows as 1.2. Inspect returned before this.
    text += u"，用时 "_s + QString::number(static_cast<double>(totals.elapsedMs) / 1000.0, 'f', 1) +
            u" 秒。"_s;
    if (mode == RunMode::DryRun) {
        text += u"这是试运行，没有向服务器发送任何内容。"_s;
    }
    return text;
}

QString FitToWidth(const QString& text, int columns) {
    // Whole code points come from toUcs4, so a surrogate pair is never split. The kept text stays
    // within columns - 1 so the one-column ellipsis fits: 80 ASCII characters in 79 columns keep
    // 78 plus the ellipsis. A wide character that would cross the limit is dropped whole.
    if (DisplayWidth(text) <= columns) {
        return text;
    }
    QString kept;
    int width = 0;
    for (const char32_t c : text.toUcs4()) {
        const QString piece = QString::fromUcs4(&c, 1);
        const int w = DisplayWidth(piece);
        if (width + w > columns - 1) {
            break;
        }
        kept += piece;
        width += w;
    }
    return kept + u"…"_s;
}

void Output::Text(const QString& text) {
    // Written and flushed under the lock, so a result never interleaves with another thread's
    // output.
    const std::lock_guard lock(mutex_);
    io_.out << text;
    io_.out.flush();
}

void Output::UsageError(const QString& command, const QString& message) {
    const std::lock_guard lock(mutex_);
    // Two lines on standard error: the command and the message, then a pointer to the command's
    // --help.
    io_.err << command << u"："_s << message << u'\n' << u"用“"_s << command
            << u" --help”查看用法。\n"_s;
    io_.err.flush();
}

void Output::Notice(const QString& text) {
    Report(text);
}

void Output::Prompt(const QString& text) {
    const std::lock_guard lock(mutex_);
    // The progress line is erased and not drawn again, so the prompt stands alone. progress_ stays
    // empty until the next Entry draws a fresh line.
    ClearProgress();
    io_.err << text;
    io_.err.flush();
}

void Output::BeginRun(RunMode mode, bool json, qsizetype total, const QString& owner) {
    // Takes no lock. Resetting done_ makes the progress count start afresh for each run.
    owner_ = owner;
    mode_ = mode;
    json_ = json;
    total_ = total;
    done_ = 0;
}

void Output::ClearProgress() {
    // Callers hold mutex_. progress_ is set only on the terminal path in Entry, so the carriage
    // return and erase-to-end-of-line escape never reach a file or pipe.
    if (!progress_.isEmpty()) {
        io_.err << u"\r\x1b[K"_s;
        progress_.clear();
    }
}

void Output::Report(const QString& text) {
    const std::lock_guard lock(mutex_);
    // The line is kept, erased, the text written, and the same line drawn again below it, so a
    // notice never lands in the middle of the progress line.
    const QString shown = progress_;
    ClearProgress();
    io_.err << WithLf(text);
    if (!shown.isEmpty()) {
        io_.err << shown;
        progress_ = shown;
    }
    io_.err.flush();
}

void Output::Entry(const EntryOutcome& outcome) {
    const std::lock_guard lock(mutex_);
    ++done_;
    // Inspect prints each outcome whole to standard output, as a JSON line or as a text block with
    // a blank line between blocks, and shows no progress.
    if (mode_ == RunMode::Inspect) {
        if (json_) {
            io_.out << QString::fromUtf8(QJsonDocument(InspectionJson(outcome.judgement))
                                             .toJson(QJsonDocument::Compact))
                    << u'\n';
        } else {
            if (done_ > 1) {
                io_.out << u'\n';
            }
            io_.out << InspectionText(outcome.judgement);
        }
        io_.out.flush();
        return;
    }
    // Otherwise JSON, or a dry run's script, goes to standard output. An attach run in text mode
    // writes only the progress.
    if (json_) {
        io_.out << QString::fromUtf8(
                       QJsonDocument(OutcomeJson(outcome, owner_)).toJson(QJsonDocument::Compact))
                << u'\n';
    } else if (mode_ == RunMode::DryRun) {
        io_.out << DryRunText(outcome);
    }
    io_.out.flush();
    // Entries never begun would fill a screen with one line each; the summary counts them.
    if (outcome.skipReason != SkipReason::NotStarted) {
        const QString line = ProgressLine(done_, total_, outcome, mode_);
        // On a terminal the line overwrites the last one, cut to 79 columns so it cannot wrap.
        // Elsewhere each line is kept, one per entry.
        if (io_.errIsTerminal) {
            ClearProgress();
            progress_ = FitToWidth(line, kProgressColumns);
            io_.err << progress_;
        } else {
            io_.err << line << u'\n';
        }
    }
    io_.err.flush();
}

void Output::Summary(const engine::RunTotals& totals) {
    const std::lock_guard lock(mutex_);
    // Inspect puts its summary on standard output after the blocks, and none at all in JSON mode,
    // so that stream holds only objects.
    if (mode_ == RunMode::Inspect) {
        if (!json_) {
            io_.out << (done_ > 0 ? u"\n"_s : QString()) << SummaryText(totals, mode_) << u'\n';
            io_.out.flush();
        }
        return;
    }
    // The last progress line is ended with a newline so it stays visible above the summary.
    if (!progress_.isEmpty()) {
        io_.err << u'\n';
        progress_.clear();
    }
    io_.err << SummaryText(totals, mode_) << u'\n';
    io_.err.flush();
}

// Walks UTF-16 units and joins a valid surrogate pair into one code point. Wide ranges, checked
// one by one, count two columns; non-spacing and enclosing marks and format characters count none;
// everything else counts one. "数据库" is 6, "e" followed by a combining acute is 1, and a soft
// hyphen is 0.
int DisplayWidth(QStringView text) {
    // East Asian Wide and Fullwidth ranges that names and paths meet: CJK, kana, Hangul, fullwidth
    // forms, and the emoji blocks terminals draw two columns wide.
    static constexpr struct {
        char32_t first, last;
    } kWide[] = {
        {0x1100, 0x115F},   {0x2E80, 0x303E},   {0x3041, 0x33FF},   {0x3400, 0x4DBF},
        {0x4E00, 0x9FFF},   {0xA000, 0xA4CF},   {0xA960, 0xA97F},   {0xAC00, 0xD7A3},
        {0xF900, 0xFAFF},   {0xFE10, 0xFE19},   {0xFE30, 0xFE6F},   {0xFF00, 0xFF60},
        {0xFFE0, 0xFFE6},   {0x1F300, 0x1F64F}, {0x1F900, 0x1F9FF}, {0x20000, 0x2FFFD},
        {0x30000, 0x3FFFD},
    };
    int width = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text[i].unicode();
        // Below the combining marks every character but the soft hyphen takes one column: paths
        // are mostly this.
        if (c < 0x300 && c != 0xAD) {
            ++width;
            continue;
        }
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(static_cast<char16_t>(c), text[i + 1].unicode());
            ++i;
        }
        // Wide characters are letters and signs, never marks: they need no category.
        if (std::any_of(std::begin(kWide), std::end(kWide),
                        [c](const auto& r) { return c >= r.first && c <= r.last; })) {
            width += 2;
            continue;
        }
        switch (QChar::category(c)) {
            case QChar::Mark_NonSpacing:
            case QChar::Mark_Enclosing:
            case QChar::Other_Format:
                continue;
            default:
                break;
        }
        ++width;
    }
    return width;
}

QString PadToWidth(const QString& text, int width) {
    // Pads by display width and never cuts: a text already wider than width comes back unchanged.
    return text + QString(std::max(0, width - DisplayWidth(text)), u' ');
}

QString Printable(const QString& text) {
    // C0 controls and DEL through the C1 range are escaped, one UTF-16 unit at a time, as \x and
    // two upper-case hex digits. A tab becomes \x09 and U+009B becomes \x9B. Text without them is
    // returned unchanged.
    const auto bad = [](char16_t u) { return u < 0x20 || (u >= 0x7F && u <= 0x9F); };
    if (std::none_of(text.begin(), text.end(), [&](QChar c) { return bad(c.unicode()); })) {
        return text;
    }
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (bad(u)) {
            out += u"\\x"_s + QString::number(u, 16).toUpper().rightJustified(2, u'0');
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace quillane::cli
