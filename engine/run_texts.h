#pragma once

// The words of an attach run: the lines it writes to the day's log, the reports it makes of a
// failure, and the judge's verdicts and plans in Chinese. The window's run and the command line's
// run write the same lines, from here.
//
// Names and paths come from files and directories and may hold control characters; every value
// is shown with ControlsShown, so that a line break inside a name can neither break a line nor
// start one that passes for another entry.

#include <QString>
#include <QStringList>
#include <cstdint>
#include <exception>

namespace quillane::engine {

struct Judgement;
struct Verdict;

// `text` with every control character (U+0000 to U+001F and U+007F) replaced by its Unicode
// control picture (␀ to ␟, ␡). Names and paths read from a file or a directory may hold CR or LF;
// shown this way in a message or a log line they can neither break it nor start a line of their
// own that passes for another entry ("[…] 附加数据库【x】成功！"). Statements keep the real
// characters.
QString ControlsShown(const QString& text);

// A failure's message as a report quotes it: each of the server's messages on a line of its own
// (CR LF between them), its own control characters shown.
QString FailureText(const std::exception& error);

// "选中第【i】文件,选中文件名：<path>": the entry (counted from 0) and the path it is attached
// from.
QString SelectionLine(qsizetype index, const QString& entryPath);
// "附加后的数据库名：<name>": the name the primary file records.
QString DatabaseNameLine(const QString& databaseName);
// "数据库文件:<path>" and "日志文件:<path>": a data or log file as the primary file records it.
QString DataFileLine(const QString& path);
QString LogFileLine(const QString& path);
// "附加数据库【<name>】成功！"
QString AttachedLine(const QString& databaseName);

// After an attach with an owner asked for: "数据库【<name>】的所有者已设为【<login>】。", or that
// it was attached but the owner was not set, with why (the server's message, or one of the two
// texts below).
QString OwnerSetLine(const QString& databaseName, const QString& login);
QString OwnerNotSetLine(const QString& databaseName, const QString& login, const QString& message);
QString OwnerSessionLostText();
QString OwnerStoppedText();

// Said before a database is attached with a new log because none of its logs is where the attach
// expects it (local paths); a rebuilt log starts a new log chain.
QString RebuildLogLine(const QStringList& missingLogs);
// With --rebuild-log, when some logs are there and some are not: nothing is rebuilt.
QString PresentLogsKeptLine(const QStringList& presentLogs, const QStringList& missingLogs);
// With --rebuild-log, when a data file is missing: SQL Server rebuilds a log only with every data
// file there.
QString RebuildNeedsDataFilesLine(const QString& missingDataFile);
// What SQL Server requires of a database whose log it rebuilds, and what this one lacks
// (`status`: the boot page's database status).
QString RebuildRefusedLine(std::uint32_t status);

// An entry the judge refuses: nothing is sent for it.
QString RefusedLine(const QString& file, const Judgement& judgement);
// The judge's verdict in a whole sentence: "可以附加。" or "不能附加：服务器将报错 …：…。"
QString VerdictText(const Judgement& judgement);
// What the reader found wrong, in words.
QString ProblemText(const Verdict& verdict);

// The session ended while the attach statement ran: nobody knows yet whether it was attached.
QString OutcomeUnknownLine(const QString& databaseName, const QString& message);
// What the next session found with DB_ID(N'<name>').
QString CheckedLine(const QString& databaseName, bool attached);
QString CheckFailedLine(const QString& databaseName, const QString& message);
// The server read another file list than the one read here: it sees another file at that path.
QString ServerDisagreesLine(const QString& file);

// "已停止附加，其余 <n> 个文件未开始。": a run the user stopped, with `notStarted` entries left.
QString StoppedLine(qsizetype notStarted);

enum class ReportKind {
    Name,  // "检查数据库名出错！错误：" (the name query, or anything else before the file query)
    File,    // "检查数据文件出错！错误：" (the file query)
    Attach,  // "附加数据库出错！错误：" (the attach statement)
};

// A failure report: what failed, the failure's message, CR LF, " Sql:" and the statement as its
// query holds it (`shownStatement`, its values already shown with ControlsShown), which ends with
// CR LF.
QString ReportText(ReportKind kind, const QString& message, const QString& shownStatement);

// A statement as a query holds it (SQL.Text): its one line followed by CR LF.
QString QueryText(const QString& statement);

}  // namespace quillane::engine
