#pragma once

// The attach run without a window, for the command line: the window's statements, log lines and
// reports, but every entry judged first from its own primary file (engine/judge.h): nothing
// carries over from one entry to the next, every recorded file is named, paths are sent as the
// server knows them, a log is rebuilt when asked and allowed, and nothing is sent for a file the
// judge refuses. Several server sessions at once. The same run, without a server, is the dry run
// and `inspect`. Reports go to a sink where the window shows message boxes.

#include <QList>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

#include "engine/judge.h"
#include "engine/server_connection.h"
#include "log/message_sink.h"
#include "log/run_log.h"

namespace quillane::db {
class Driver;
}

namespace quillane::engine {

enum class RunMode {
    Attach,   // judge, then send and log
    DryRun,   // judge and say what would be sent; no server, no log
    Inspect,  // judge and say what each file records; no server, no log
};

struct HeadlessOptions {
    QString server = QStringLiteral(".");  // the window's server box
    QString user = QStringLiteral("sa");   // the window's user box, or a SQL login
    ConnectionSecurity security;           // a SQL login, and how sessions are encrypted
    PlanRules rules;
    // Not empty: after each attach, ALTER AUTHORIZATION gives the database to this login.
    QString owner;
    int jobs = 1;  // server sessions at once, each entry on one of them
    RunMode mode = RunMode::Attach;
};

enum class EntryStatus {
    Attached,
    AttachedWithoutOwner,  // attached, but the owner asked for was not set
    Failed,
    Skipped,
    Planned,  // a dry run's or inspect's entry that the judge finds ready
    Unknown,  // the session ended during the attach statement and no later one could tell
};

enum class SkipReason {
    None,
    NoDatabaseName,  // the name query has no "Database name" row
    NotStarted,      // the run was stopped before this entry began
    Stopped,         // the run was stopped after the entry began, before its attach statement
};

// What became of one entry.
struct EntryOutcome {
    qsizetype index = 0;   // in the run, from 0
    QString file;          // the primary file, as a path here
    QString serverFile;    // the same file as the server is told it
    QString databaseName;  // as attached (--as, --name-suffix), else as the primary file records it
    EntryStatus status = EntryStatus::Skipped;
    SkipReason skipReason = SkipReason::None;
    Judgement judgement;      // the judge's view of the file, before anything was sent
    QStringList statements;   // every statement sent (in a dry run, that would be sent), as sent
    QString statement;        // the one this outcome is about: the attach, or the one that failed
    QStringList missingLogs;  // not empty: attached with a new log (FOR ATTACH_REBUILD_LOG)
    int serverError = 0;      // the server's number of the failure (or the judge's), 0 for none
    QString error;            // the failure's message; empty when none
    bool connectionLost = false;  // the session ended during the attach statement
    // With an owner asked for: whether ALTER AUTHORIZATION took, and if not, why.
    bool ownerSet = false;
    int ownerServerError = 0;
    QString ownerError;
};

struct RunTotals {
    int attached = 0;
    int failed = 0;
    int skipped = 0;  // not-started and stopped entries included
    int planned = 0;
    int unknown = 0;
    int ownerNotSet = 0;  // attached without the owner asked for
    int notStarted = 0;
    qint64 elapsedMs = 0;
};

struct HeadlessSinks {
    // A report or a notice, whole, as the window would show it in a message box.
    MessageSink report;
    // One entry is done: called after its log lines are written and its reports made.
    std::function<void(const EntryOutcome&)> entryDone;
};

using DriverFactory = std::function<std::unique_ptr<db::Driver>()>;

class HeadlessRun {
  public:
    // `log` must outlive the run. The sinks are called one at a time, from the threads that run
    // the entries, never while another entry's output is being made.
    HeadlessRun(HeadlessOptions options, DriverFactory makeDriver, log::RunLog& log,
                HeadlessSinks sinks);
    ~HeadlessRun();
    HeadlessRun(const HeadlessRun&) = delete;
    HeadlessRun& operator=(const HeadlessRun&) = delete;

    // Opens the first session with the connection text the window's connect button composes from
    // the server and user (and the security options). On failure the report sink gets
    // "数据库连接失败！" and the message, as the window shows it, and the result is false. The
    // server's product version says which release the judge judges for. Not needed without a
    // server.
    bool Connect();

    // Judges (and, attaching, attaches) the database of every file (local paths), in order,
    // `jobs` at a time. Once `stop` is set no further entry begins and an entry under way sends
    // no further statement but the one on the wire; the rest are skipped as not started.
    RunTotals Run(const QStringList& files, const std::atomic<bool>& stop);

  private:
    struct Session;
    std::unique_ptr<Session> NewSession() const;
    // The outcome of list entry `index` before anything is done: its file here and the server's.
    EntryOutcome OutcomeOf(qsizetype index, const QString& file) const;
    // Takes entries until none is left; `session` is null without a server.
    void Work(Session* session, const QStringList& files, const std::atomic<bool>& stop);
    void Finish(const EntryOutcome& outcome, const QList<log::RunLog::Line>& lines,
                const QStringList& reports);

    HeadlessOptions options_;
    DriverFactory makeDriver_;
    log::RunLog& log_;
    HeadlessSinks sinks_;
    std::unique_ptr<Session> first_;
    std::atomic<qsizetype> next_{0};
    std::mutex finishing_;  // one entry's output at a time
    RunTotals totals_;
};

// The release behind a product version such as "15.00.2000"; null when it names none known.
const mdf::Release* ReleaseOfVersionText(const QString& productVersion);

}  // namespace quillane::engine
