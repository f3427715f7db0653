/*
 * Turns judgements, run events and errors into the Chinese lines the run shows and logs. Paths,
 * database names and logins go through ControlsShown before they are put into a line, so a control
 * character in them shows as a visible symbol instead of breaking the line. The message arguments
 * of the owner, outcome and report lines are appended as the caller gives them. VerdictText reads
 * a Judgement's Verdict: first a prefix with the server and operating system errors, then one
 * reason per Failure, with ProblemText adding the reader's detail for damaged and some unreadable
 * files.
 */
#include "engine/run_texts.h"

#include "db/db_error.h"
#include "engine/judge.h"
#include "mdf/versions.h"

namespace quillane::engine {

namespace {

// Wraps one path in Chinese quotation marks after making its control characters visible.
QString Quoted(const QString& path) {
    return QStringLiteral("“") + ControlsShown(path) + QStringLiteral("”");
}

// Each path is cleaned, then the paths are joined so that the marks close and reopen between
// items: [a, b] gives “a”、“b”, and an empty list gives just the two marks.
QString QuotedList(const QStringList& paths) {
    QStringList shown;
    for (const QString& path : paths) {
        shown << ControlsShown(path);
    }
    return QStringLiteral("“") + shown.join(QStringLiteral("”、“")) + QStringLiteral("”");
}

// The name is taken with its explicit size, so it needs no terminator. `release` must not be null;
// only the TooNew and TooOld reasons call this.
QString ReleaseName(const mdf::Release* release) {
    return QString::fromUtf8(release->name.data(), static_cast<qsizetype>(release->name.size()));
}

}  // namespace

// Code units below 0x20 move into the Control Pictures block by adding 0x2400, so a tab (0x09)
// becomes U+2409 and a line feed (0x0A) becomes U+240A; DEL becomes U+2421. The length stays the
// same, as each replacement is a single code unit.
QString ControlsShown(const QString& text) {
    QString shown = text;
    for (QChar& c : shown) {
        if (c.unicode() < 0x20) {
            c = QChar(static_cast<char16_t>(0x2400 + c.unicode()));
        } else if (c.unicode() == 0x7F) {
            c = QChar(u'\u2421');
        }
    }
    return shown;
}

// Each message that db::MessagesOf yields for the error is cleaned on its own and then joined with
// CRLF, so the only line breaks left are the ones between messages.
QString FailureText(const std::exception& error) {
    QStringList shown;
    for (const QString& message : db::MessagesOf(error)) {
        shown << ControlsShown(message);
    }
    return shown.join(QStringLiteral("\r\n"));
}

// The index is shown as given; any counting from 1 is left to the caller.
QString SelectionLine(qsizetype index, const QString& entryPath) {
    return QStringLiteral("选中第【") + QString::number(index) +
           QStringLiteral("】文件,选中文件名：") + ControlsShown(entryPath);
}

QString DatabaseNameLine(const QString& databaseName) {
    return QStringLiteral("附加后的数据库名：") + ControlsShown(databaseName);
}

QString DataFileLine(const QString& path) {
    return QStringLiteral("数据库文件:") + ControlsShown(path);
}

QString LogFileLine(const QString& path) {
    return QStringLiteral("日志文件:") + ControlsShown(path);
}

QString OwnerSetLine(const QString& databaseName, const QString& login) {
    return QStringLiteral("数据库【") + ControlsShown(databaseName) +
           QStringLiteral("】的所有者已设为【") + ControlsShown(login) + QStringLiteral("】。");
}

// `message` is appended unchanged, unlike the name and the login.
QString OwnerNotSetLine(const QString& databaseName, const QString& login, const QString& message) {
    return QStringLiteral("数据库【") + ControlsShown(databaseName) +
           QStringLiteral("】已附加，所有者未设置为【") + ControlsShown(login) +
           QStringLiteral("】：") + message;
}

// Fixed texts for when ALTER AUTHORIZATION was not sent, because the session dropped or the run
// stopped.
QString OwnerSessionLostText() {
    return QStringLiteral("附加时会话中断，没有发送 ALTER AUTHORIZATION。");
}

QString OwnerStoppedText() {
    return QStringLiteral("附加已停止，没有发送 ALTER AUTHORIZATION。");
}

QString AttachedLine(const QString& databaseName) {
    return QStringLiteral("附加数据库【") + ControlsShown(databaseName) +
           QStringLiteral("】成功！");
}

// Names every missing log and warns that the rebuilt log starts a new chain that earlier log
// backups cannot join, then asks for a full backup right away.
QString RebuildLogLine(const QStringList& missingLogs) {
    return QStringLiteral("找不到日志文件") + QuotedList(missingLogs) +
           QStringLiteral(
               "，附加时重建日志（FOR ATTACH_REBUILD_LOG）。重建的日志开始一条新的日志链，"
               "之前的日志备份接不上它：附加后请立即做一次完整备份。");
}

// Said when some logs are found and others are not: no rebuild happens, and the logs that were
// found stay in the statement.
QString PresentLogsKeptLine(const QStringList& presentLogs, const QStringList& missingLogs) {
    return QStringLiteral("找到日志文件") + QuotedList(presentLogs) + QStringLiteral("，找不到") +
           QuotedList(missingLogs) +
           QStringLiteral(
               "。只有数据库的日志文件一个也找不到时才重建日志，所以不重建，"
               "找到的日志文件照常写进附加语句。");
}

// Names the one missing data file that keeps the log from being rebuilt.
QString RebuildNeedsDataFilesLine(const QString& missingDataFile) {
    return QStringLiteral("不能重建日志：找不到数据文件") + Quoted(missingDataFile) +
           QStringLiteral("。SQL Server 重建日志时要求数据库的每个数据文件都在。");
}

// Picks the reason from two status bits of the primary file. For example, a status with
// kStatusCleanlyShutDown set and kStatusReadOnly clear matches neither lack, so the last branch
// says the server judged otherwise.
QString RebuildRefusedLine(std::uint32_t status) {
    const bool clean = (status & mdf::kStatusCleanlyShutDown) != 0;
    const bool readOnly = (status & mdf::kStatusReadOnly) != 0;
    QString lacks;
    if (!clean && readOnly) {
        lacks = QStringLiteral("而这个数据库既没有干净地关闭，又是只读的");
    } else if (!clean) {
        lacks = QStringLiteral(
            "而这个数据库没有干净地关闭（分离或关闭时还有打开的事务或连接，或是从运行中"
            "的服务器上复制出来的）");
    } else if (readOnly) {
        lacks = QStringLiteral("而这个数据库是只读的");
    } else {
        // The primary file read here says it was shut down cleanly and is read-write: the server
        // has seen otherwise, and its word stands.
        lacks = QStringLiteral("服务器认为这个数据库不满足这些条件");
    }
    return QStringLiteral("SQL Server 只为干净地关闭（正常分离）且可读写的数据库重建日志，") +
           lacks + QStringLiteral("。请找回它原来的日志文件，与数据文件一起附加。");
}

// `page` and `number` are formatted once, up front. What `number` means depends on the problem: a
// byte count for ShorterThanPage, a count of whole pages for PageMissing, a page type (against
// `expected`) for WrongPageType, a name length, a version, or a file id for FileListElsewhere.
QString ProblemText(const Verdict& v) {
    const QString page = QString::number(v.page);
    const QString number = QString::number(v.number);
    switch (v.problem) {
        case mdf::Problem::None:
            return {};
        case mdf::Problem::Missing:
            return QStringLiteral("文件不存在");
        case mdf::Problem::DirectoryMissing:
            return QStringLiteral("它所在的目录不存在");
        case mdf::Problem::Denied:
            return QStringLiteral("没有读取它的权限");
        case mdf::Problem::Directory:
            return QStringLiteral("它是一个目录");
        case mdf::Problem::Fifo:
            return QStringLiteral("它是一个命名管道（FIFO），不是普通文件");
        case mdf::Problem::Socket:
            return QStringLiteral("它是一个套接字，不是普通文件");
        case mdf::Problem::Device:
            return QStringLiteral("它是一个设备，不是普通文件");
        case mdf::Problem::OpenFailed:
            return QStringLiteral("操作系统不让打开它");
        case mdf::Problem::ShorterThanPage:
            return QStringLiteral("文件只有 ") + number +
                   QStringLiteral(" 字节，不到一页（8192 字节）");
        case mdf::Problem::PageMissing:
            return QStringLiteral("文件只有 ") + number + QStringLiteral(" 个整页，没有第 ") +
                   page + QStringLiteral(" 页");
        case mdf::Problem::ReadFailed:
            return QStringLiteral("读取第 ") + page + QStringLiteral(" 页失败");
        case mdf::Problem::WrongPageType:
            return QStringLiteral("第 ") + page + QStringLiteral(" 页的类型是 ") + number +
                   QStringLiteral("，应为 ") + QString::number(v.expected);
        case mdf::Problem::ChecksumMismatch:
            return QStringLiteral("第 ") + page + QStringLiteral(" 页的校验和不符");
        case mdf::Problem::BadRecord:
            return QStringLiteral("第 ") + page + QStringLiteral(" 页的记录不完整或前后矛盾");
        case mdf::Problem::BadNameLength:
            return QStringLiteral("记录的数据库名长度（") + number +
                   QStringLiteral(" 字节）不可能");
        case mdf::Problem::BadVersion:
            return QStringLiteral("记录的数据库版本（") + number + QStringLiteral("）不可能");
        case mdf::Problem::FileListElsewhere:
            return QStringLiteral("文件列表接续到文件 ") + number +
                   QStringLiteral(" 里，不在本文件中");
        case mdf::Problem::NoFiles:
            return QStringLiteral("文件列表是空的");
    }
    // Reached only for a value outside the enumerators, which then gives no text.
    return {};
}

// A ready verdict returns at once, with no full stop added. Otherwise, for NotFound where
// ServerError gives 5120 and OsError gives 2, the text reads 不能附加：服务器将报错 5120（操作系统错误
// 2）：找不到“D:\a.mdf”。
QString VerdictText(const Judgement& j) {
    const Verdict& v = j.verdict;
    if (v.Ready()) {
        return QStringLiteral("可以附加。");
    }
    QString text = QStringLiteral("不能附加：");
    // A failure with no server error number skips this prefix, so its reason follows the colon of
    // 不能附加 directly.
    if (v.ServerError() != 0) {
        text += QStringLiteral("服务器将报错 ") + QString::number(v.ServerError());
        if (v.OsError() != 0) {
            text += QStringLiteral("（操作系统错误 ") + QString::number(v.OsError()) + u'）';
        }
        text += u'：';
    }
    switch (v.failure) {
        case Failure::None:
            break;
        case Failure::NotFound:
            text += QStringLiteral("找不到") + Quoted(v.path);
            break;
        case Failure::PathNotFound:
            text += Quoted(v.path) + QStringLiteral("所在的目录不存在");
            break;
        case Failure::AccessDenied:
            text += QStringLiteral("无法读取") + Quoted(v.path);
            // A plain permission problem would only repeat 无法读取, so just the other causes, such as
            // a directory or a FIFO, are added after a comma.
            if (v.problem != mdf::Problem::None && v.problem != mdf::Problem::Denied) {
                text += QStringLiteral("，") + ProblemText(v);
            }
            break;
        case Failure::InUse:
            text += Quoted(v.path) +
                    QStringLiteral("在附加语句里出现了两次：两个记录的文件要从同一个位置附加");
            break;
        case Failure::NotPrimary:
            text += Quoted(v.path) + QStringLiteral("不是主数据文件");
            break;
        case Failure::Damaged:
            text += Quoted(v.path) + QStringLiteral("已损坏：") + ProblemText(v);
            break;
        // TooNew and TooOld quote the file's version from the judgement and the release's newest
        // or oldest version, so j.release must be set for them.
        case Failure::TooNew:
            text += QStringLiteral("数据库版本 ") + QString::number(j.version) +
                    QStringLiteral(" 比 ") + ReleaseName(j.release) +
                    QStringLiteral(" 能打开的最新版本 ") +
                    QString::number(j.release->newestVersion) + QStringLiteral(" 还新");
            break;
        case Failure::TooOld:
            text += ReleaseName(j.release) + QStringLiteral(" 不再附加版本 ") +
                    QString::number(j.version) + QStringLiteral(" 的数据库（它最旧只附加版本 ") +
                    QString::number(j.release->oldestVersion) + u'）';
            break;
        case Failure::Mismatch:
            text += Quoted(v.path) + QStringLiteral("属于另一个数据库");
            break;
        case Failure::RebuildRefused:
            text += QStringLiteral("找不到日志文件") + Quoted(v.path) +
                    QStringLiteral("，而 SQL Server 不会为这个数据库重建日志");
            break;
        case Failure::NoPrimaryRecord:
            text += QStringLiteral(
                "主数据文件的文件列表里没有主数据文件（文件编号 1），写不出附加语句");
            break;
        case Failure::NoLogRecord:
            text += QStringLiteral("主数据文件的文件列表里没有日志文件，写不出附加语句");
            break;
        case Failure::NotAFolder:
            text += QStringLiteral("文件流容器") + Quoted(v.path) +
                    QStringLiteral("不是文件夹：文件流容器必须是文件夹");
            break;
        case Failure::UnknownFileType:
            // The raw status kept in `number` is shown in hexadecimal; for example, 300 appears as
            // 0x12c.
            text += QStringLiteral("文件列表里有未知类型的文件") + Quoted(v.path) +
                    QStringLiteral("（状态值 0x") + QString::number(v.number, 16) +
                    QStringLiteral("），不知道附加语句该怎样写它，也不能把它漏掉");
            break;
    }
    return text + u'。';
}

// Puts the primary file's name and the note that nothing was sent to the server in front of the
// verdict.
QString RefusedLine(const QString& file, const Judgement& judgement) {
    return QStringLiteral("主数据文件") + Quoted(file) +
           QStringLiteral("没有附加，也没有向服务器发送任何语句：") + VerdictText(judgement);
}

QString OutcomeUnknownLine(const QString& databaseName, const QString& message) {
    return QStringLiteral("附加数据库【") + ControlsShown(databaseName) +
           QStringLiteral("】时与服务器的连接中断，结果未知：") + message;
}

// Reports the result of the DB_ID check made after reconnecting; `attached` picks which ending is
// said.
QString CheckedLine(const QString& databaseName, bool attached) {
    return QStringLiteral("重新连接后用 DB_ID(N'") + ControlsShown(databaseName) +
           QStringLiteral("') 查得：数据库【") + ControlsShown(databaseName) +
           (attached ? QStringLiteral("】已附加。") : QStringLiteral("】没有附加。"));
}

QString CheckFailedLine(const QString& databaseName, const QString& message) {
    return QStringLiteral("重新连接后仍查不出数据库【") + ControlsShown(databaseName) +
           QStringLiteral("】是否已附加，结果未知：") + message;
}

QString ServerDisagreesLine(const QString& file) {
    return QStringLiteral("服务器读到的主数据文件") + Quoted(file) +
           QStringLiteral(
               "与本机读到的不同（数据库名或文件列表不一致），服务器看到的可能是另一个文件，"
               "所以没有附加。请检查 --map。");
}

// `notStarted` is the number of files left untouched when the run stopped.
QString StoppedLine(qsizetype notStarted) {
    return QStringLiteral("已停止附加，其余 ") + QString::number(notStarted) +
           QStringLiteral(" 个文件未开始。");
}

// `kind` picks the heading; `message` and `shownStatement` are appended unchanged, after CRLF and
// " Sql:". A kind outside the three leaves the heading empty.
QString ReportText(ReportKind kind, const QString& message, const QString& shownStatement) {
    QString what;
    switch (kind) {
        case ReportKind::Name:
            what = QStringLiteral("检查数据库名出错！错误：");
            break;
        case ReportKind::File:
            what = QStringLiteral("检查数据文件出错！错误：");
            break;
        case ReportKind::Attach:
            what = QStringLiteral("附加数据库出错！错误：");
            break;
    }
    return what + message + QStringLiteral("\r\n Sql:") + shownStatement;
}

// Ends each statement with CRLF, the same break FailureText puts between messages.
QString QueryText(const QString& statement) {
    return statement + QStringLiteral("\r\n");
}

}  // namespace quillane::engine
