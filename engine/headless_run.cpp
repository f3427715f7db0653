/*
 * Runs the attach batch without the window, over worker threads that each own a Session. Connect
 * opens the first session and learns the server's release; Run hands that session to the first
 * worker and opens one more for each extra worker. Workers take entries by bumping the shared
 * counter next_ and judge each file. By mode, they then attach it on the server, list the
 * statements a dry run would send, or only inspect it. An Entry gathers one entry's lines and
 * reports, and Finish, under the finishing_ lock, writes them out, adds to totals_ and passes the
 * outcome on. Entries never taken are finished as not started.
 */
#include "engine/headless_run.h"

#include <QElapsedTimer>
#include <algorithm>
#include <optional>
#include <thread>
#include <vector>

#include "db/connection.h"
#include "db/db_error.h"
#include "db/driver.h"
#include "db/query.h"
#include "engine/paths.h"
#include "engine/run_texts.h"
#include "engine/server_connection.h"
#include "engine/statements.h"

namespace quillane::engine {

// One server session: its connection and the two queries the window's run has on it.
struct HeadlessRun::Session {
    // Members are built in declared order, so the connection exists before both queries are handed
    // it, and the queries are destroyed before it.
    explicit Session(std::unique_ptr<db::Driver> driver)
        : connection(std::move(driver)),
          check(QStringLiteral("ADOQAttach"), connection),
          attach(QStringLiteral("ADOQAdd"), connection) {}
    db::Connection connection;
    db::Query check;
    db::Query attach;
};

namespace {

// One entry under way: its outcome and what it has to say, kept until the entry is done so that
// its log lines and reports come out together whatever other entries run beside it.
struct Entry {
    log::RunLog& log;
    EntryOutcome outcome;
    QList<log::RunLog::Line> lines;
    QStringList reports;
    bool clientFailure = false;  // a failure the server did not word: the session may be gone

    // Stamped with the time of the event, though written to the log only when Finish runs.
    void Log(const QString& msg) { lines.append({log.Now(), msg}); }

    // A note goes to the entry's lines and to its reports; Finish decides by mode which of the two
    // are used.
    void Note(const QString& text) {
        Log(text);
        reports << text;
    }

    // statement is kept in the outcome as sent; shownStatement, with control characters shown, is
    // what the report quotes.
    void Fail(ReportKind kind, const QString& message, int serverError, const QString& statement,
              const QString& shownStatement) {
        outcome.status = EntryStatus::Failed;
        outcome.statement = statement;
        outcome.error = message;
        outcome.serverError = serverError;
        Note(ReportText(kind, message, shownStatement));
    }

    void Fail(ReportKind kind, const std::exception& error, const QString& statement,
              const QString& shownStatement) {
        const int serverError = db::ServerErrorOf(error);
        clientFailure = serverError == 0;
        Fail(kind, FailureText(error), serverError, statement, shownStatement);
    }
};

// The attach statement as a report quotes it: its names and paths shown, CR LF at the end.
QString ShownStatement(const Judgement& j) {
    // The database name, every file path, and each container's logical name and path go through
    // ControlsShown; the clause and broker setting are passed as the judge chose them.
    QStringList files;
    for (const QString& file : j.named) {
        files << ControlsShown(file);
    }
    QList<ContainerSpec> containers;
    for (const ContainerSpec& c : j.containers) {
        containers.append({ControlsShown(c.logicalName), ControlsShown(c.path)});
    }
    return QueryText(
        AttachStatement(ControlsShown(j.AttachName()), files, j.clause, containers, j.broker));
}

// The entry as the judge sees it: a refusal ends it before anything is sent.
bool Judged(Entry& entry, const PlanRules& rules, RunMode mode) {
    EntryOutcome& o = entry.outcome;
    // Notes are gathered in every mode; they reach the log only in attach runs and the reports in
    // every mode but inspection, as Finish decides.
    o.judgement = Judge(o.file, rules);
    const Judgement& j = o.judgement;
    o.databaseName = j.AttachName();
    for (const QString& note : j.notes) {
        entry.Note(note);
    }
    // A refused entry is Failed, with the verdict's server error and words. The refused line is
    // noted only in attach runs.
    if (!j.verdict.Ready()) {
        o.status = EntryStatus::Failed;
        o.serverError = j.verdict.ServerError();
        o.error = VerdictText(j);
        if (mode == RunMode::Attach) {
            entry.Note(RefusedLine(o.file, j));
        }
        return false;
    }
    // Missing logs are carried into the outcome only for a plan that rebuilds the log.
    if (j.clause == AttachClause::AttachRebuildLog) {
        o.missingLogs = j.missingLogs;
    }
    return true;
}

// Whether the server's file query names the files the judge read here, in the same order.
bool SameFileList(const Judgement& j, const QList<std::pair<int, QString>>& server) {
    // Ids and paths must match pair by pair and exactly, letter case included. A server listing
    // file 1 then 2, where the judge read 2 then 1, gives false.
    if (server.size() != j.files.size()) {
        return false;
    }
    for (qsizetype i = 0; i < server.size(); ++i) {
        if (server[i].first != j.files[i].fileId || server[i].second != j.files[i].recordedPath) {
            return false;
        }
    }
    return true;
}

// The session ended while the attach statement ran. A fresh session asks the server whether the
// database is there now.
void SettleUnknown(Entry& entry, const std::function<std::unique_ptr<db::Driver>()>& makeDriver,
                   const QString& connectionText) {
    EntryOutcome& o = entry.outcome;
    o.connectionLost = true;
    o.status = EntryStatus::Unknown;
    entry.Note(OutcomeUnknownLine(o.databaseName, o.error));
    try {
        // A connection of its own, closed when the try block ends; the run's session was closed
        // before this call.
        db::Connection connection(makeDriver());
        connection.SetConnectionString(connectionText);
        // DB_ID gives NULL for a database the server does not have. Here any first value that
        // trims to something non-empty counts as attached.
        const QString check = QStringLiteral("SELECT DB_ID(") + NLiteral(o.databaseName) + u')';
        o.statements << QueryText(check);
        const db::ResultSet answer = connection.Execute(check);
        const bool attached = !answer.rows.isEmpty() && !answer.rows.front().isEmpty() &&
                              !Trim(answer.rows.front().front()).isEmpty();
        entry.Note(CheckedLine(o.databaseName, attached));
        if (attached) {
            o.status = EntryStatus::Attached;
            o.error.clear();
            entry.Log(AttachedLine(o.databaseName));
        } else {
            // Nothing there: the attach did not happen, and AttachOnServer then reports it as a
            // failed attach.
            o.status = EntryStatus::Failed;
        }
    } catch (const std::exception& error) {
        // If the check itself fails, the status stays Unknown and the attach's error is kept.
        entry.Note(CheckFailedLine(o.databaseName, FailureText(error)));
    }
}

// After an attach: the owner asked for, on the same session. A failure leaves the database attached
// and says so; it is never taken for a failed attach.
void SetOwner(db::Query& attach, Entry& entry, const QString& owner,
              const std::atomic<bool>& stop) {
    EntryOutcome& o = entry.outcome;
    const auto notSet = [&](const QString& message, int serverError) {
        o.status = EntryStatus::AttachedWithoutOwner;
        o.ownerError = message;
        o.ownerServerError = serverError;
        entry.Note(OwnerNotSetLine(o.databaseName, owner, message));
    };
    // connectionLost is set only by SettleUnknown. An entry reaching here with it was found
    // attached through a fresh session after the run's session was closed.
    if (o.connectionLost) {
        notSet(OwnerSessionLostText(), 0);
        return;
    }
    // Checked once, before the statement; the attach stands either way.
    if (stop.load()) {
        notSet(OwnerStoppedText(), 0);
        return;
    }
    const QString statement = OwnerStatement(o.databaseName, owner);
    try {
        attach.SQL().Clear();
        attach.SQL().Add(statement);
        o.statements << QueryText(statement);
        attach.ExecSQL();
        o.ownerSet = true;
        entry.Log(OwnerSetLine(o.databaseName, owner));
    } catch (const std::exception& error) {
        const int serverError = db::ServerErrorOf(error);
        // Keeps a client failure noted earlier for this entry; one here also gets the session
        // closed after the entry.
        entry.clientFailure = entry.clientFailure || serverError == 0;
        notSet(FailureText(error), serverError);
    }
}

// The entry on the server: the name query, the file query and the attach the judge planned, each
// on the session's queries as the window runs them.
void AttachOnServer(db::Query& check, db::Query& attach, Entry& entry, bool everyFile,
                    const std::atomic<bool>& stop, const std::function<void()>& settle) {
    EntryOutcome& o = entry.outcome;
    const Judgement& j = o.judgement;
    // Checked before each of the three statements. A stop leaves the entry Skipped, with nothing
    // sent after the last finished step.
    const auto stopped = [&] {
        if (!stop.load()) {
            return false;
        }
        o.status = EntryStatus::Skipped;
        o.skipReason = SkipReason::Stopped;
        return true;
    };
    if (stopped()) {
        return;
    }
    const QString nameQuery = NameQuery(o.serverFile);
    QString serverName;
    try {
        check.SQL().Clear();
        check.SQL().Add(nameQuery);
        o.statements << QueryText(nameQuery);
        check.Open();
        bool named = false;
        // Only the first Database name row counts; the walk stops there.
        for (; !named && !check.Eof(); check.Next()) {
            if (check.Fields(0).AsString() == u"Database name") {
                serverName = Trim(check.Fields(1).AsString());
                named = true;
            }
        }
        // No such row: the entry is skipped rather than failed, with the name query as its
        // statement.
        if (!named) {
            o.status = EntryStatus::Skipped;
            o.skipReason = SkipReason::NoDatabaseName;
            o.statement = QueryText(nameQuery);
            return;
        }
        entry.Log(DatabaseNameLine(serverName));
    } catch (const std::exception& error) {
        entry.Fail(ReportKind::Name, error, QueryText(nameQuery),
                   QueryText(NameQuery(ControlsShown(o.serverFile))));
        return;
    }
    if (stopped()) {
        return;
    }

    const QString fileQuery = FileQuery(o.serverFile);
    QList<std::pair<int, QString>> serverFiles;
    try {
        check.SQL().Clear();
        check.SQL().Add(fileQuery);
        o.statements << QueryText(fileQuery);
        check.Open();
        for (; !check.Eof(); check.Next()) {
            bool isId = false;
            // Rows whose id column does not read as a number are passed over. Bit 0x40 of the
            // status column marks a log file.
            const int id = Trim(check.Fields(1).AsString()).toInt(&isId);
            if (!isId) {
                continue;
            }
            const bool log = (Trim(check.Fields(0).AsString()).toInt() & 0x40) != 0;
            const QString path = Trim(check.Fields(3).AsString());
            serverFiles.append({id, path});
            // Every file, or as the window logs them: file 1 as the data file, file 2 as the log.
            if (everyFile) {
                entry.Log(log ? LogFileLine(path) : DataFileLine(path));
            } else if (id == 1) {
                entry.Log(DataFileLine(path));
            } else if (id == 2) {
                entry.Log(LogFileLine(path));
            }
        }
    } catch (const std::exception& error) {
        entry.Fail(ReportKind::File, error, QueryText(fileQuery),
                   QueryText(FileQuery(ControlsShown(o.serverFile))));
        return;
    }
    // The attach goes ahead only when the server names the same database and lists the same files
    // as the judge read here. Otherwise the entry fails on the file query with nothing attached.
    if (serverName != j.databaseName || !SameFileList(j, serverFiles)) {
        o.status = EntryStatus::Failed;
        o.statement = QueryText(fileQuery);
        o.error = ServerDisagreesLine(o.file);
        entry.Note(o.error);
        return;
    }
    if (stopped()) {
        return;
    }

    const QString statement = j.Statement();
    // Set before sending, so a failing attach keeps the statement it failed on.
    o.statement = QueryText(statement);
    try {
        attach.SQL().Clear();
        attach.SQL().Add(statement);
        o.statements << QueryText(statement);
        attach.ExecSQL();
        o.status = EntryStatus::Attached;
        entry.Log(AttachedLine(o.databaseName));
    } catch (const std::exception& error) {
        const int serverError = db::ServerErrorOf(error);
        if (serverError == 0) {
            // No answer from the server: the statement may or may not have been carried out.
            entry.clientFailure = true;
            o.error = FailureText(error);
            // settle closes the session and asks afresh through SettleUnknown. Attached or Unknown
            // ends the entry here; only a database found missing is reported as a failed attach,
            // with no server error.
            settle();
            if (o.status != EntryStatus::Failed) {
                return;
            }
            o.serverError = 0;
            entry.Note(ReportText(ReportKind::Attach, o.error, ShownStatement(j)));
            return;
        }
        entry.Fail(ReportKind::Attach, error, o.statement, ShownStatement(j));
        if (j.clause == AttachClause::AttachRebuildLog && serverError == 1813) {
            // The server refused to make the new log: say in words what it wants.
            entry.Note(RebuildRefusedLine(j.status));
        }
    }
}

// A dry run's entry: the statements that would be sent, when the judge lets any be.
void Plan(Entry& entry, const QString& owner) {
    // Nothing is sent. The outcome lists, in order, the name query, the file query, the attach
    // and, when an owner is asked for, the owner statement.
    EntryOutcome& o = entry.outcome;
    const QString statement = o.judgement.Statement();
    o.statements << QueryText(NameQuery(o.serverFile)) << QueryText(FileQuery(o.serverFile))
                 << QueryText(statement);
    if (!owner.isEmpty()) {
        o.statements << QueryText(OwnerStatement(o.databaseName, owner));
    }
    o.statement = QueryText(statement);
    o.status = EntryStatus::Planned;
}

}  // namespace

const mdf::Release* ReleaseOfVersionText(const QString& productVersion) {
    const QStringList parts = productVersion.split(u'.');
    bool majorOk = false;
    bool minorOk = false;
    const int major = parts.value(0).toInt(&majorOk);
    const int minor = parts.value(1).toInt(&minorOk);
    return majorOk && minorOk ? mdf::ReleaseOfProduct(major, minor) : nullptr;
}

HeadlessRun::HeadlessRun(HeadlessOptions options, DriverFactory makeDriver, log::RunLog& log,
                         HeadlessSinks sinks)
    : options_(std::move(options)),
      makeDriver_(std::move(makeDriver)),
      log_(log),
      sinks_(std::move(sinks)) {}

// Defined here, where Session is a complete type, so that the unique_ptr members can destroy it.
HeadlessRun::~HeadlessRun() = default;

std::unique_ptr<HeadlessRun::Session> HeadlessRun::NewSession() const {
    // Each session gets its own driver from makeDriver_ and the same connection text as the first.
    auto session = std::make_unique<Session>(makeDriver_());
    session->connection.SetConnectionString(
        ComposeConnectionText(options_.user, options_.server, options_.security));
    return session;
}

EntryOutcome HeadlessRun::OutcomeOf(qsizetype index, const QString& file) const {
    EntryOutcome outcome;
    outcome.index = index;
    outcome.file = file;
    // serverFile is the path as the server sees it under the rules' path map.
    outcome.serverFile = ToServerPath(options_.rules.map, file);
    return outcome;
}

bool HeadlessRun::Connect() {
    first_ = std::make_unique<Session>(makeDriver_());
    engine::Connect(first_->connection,
                    ComposeConnectionText(options_.user, options_.server, options_.security),
                    sinks_.report);
    if (!first_->connection.Connected()) {
        return false;
    }
    // The server says which release it is; what it attaches follows from that, not from a guess.
    if (const mdf::Release* release = ReleaseOfVersionText(first_->connection.ServerVersion())) {
        // When the version text does not parse, the release already in the rules is kept.
        options_.rules.release = release;
    }
    return true;
}

void HeadlessRun::Work(Session* session, const QStringList& files, const std::atomic<bool>& stop) {
    const QString connectionText =
        ComposeConnectionText(options_.user, options_.server, options_.security);
    while (!stop.load()) {
        // fetch_add hands each index to exactly one worker. Workers bump the counter past the end
        // before leaving, which is why Run clamps next_ before finishing the rest.
        const qsizetype index = next_.fetch_add(1);
        if (index >= files.size()) {
            return;
        }
        Entry entry{log_, OutcomeOf(index, files[index]), {}, {}, false};
        if (options_.mode == RunMode::Attach) {
            entry.Log(SelectionLine(index, entry.outcome.file));
        }
        if (Judged(entry, options_.rules, options_.mode)) {
            switch (options_.mode) {
                case RunMode::Attach:
                    AttachOnServer(session->check, session->attach, entry, options_.rules.everyFile,
                                   stop, [&] {
                                       // Whatever broke took the session with it.
                                       session->connection.Close();
                                       SettleUnknown(entry, makeDriver_, connectionText);
                                   });
                    // The owner is set only on an Attached entry. That includes one found attached
                    // by SettleUnknown, for which SetOwner records the owner as not set.
                    if (!options_.owner.isEmpty() &&
                        entry.outcome.status == EntryStatus::Attached) {
                        SetOwner(session->attach, entry, options_.owner, stop);
                    }
                    break;
                case RunMode::DryRun:
                    Plan(entry, options_.owner);
                    break;
                case RunMode::Inspect:
                    // Inspection only judges: nothing is sent or planned beyond the verdict.
                    entry.outcome.status = EntryStatus::Planned;
                    break;
            }
        }
        // session is null outside attach runs, where no client failure is ever set.
        if (entry.clientFailure && session != nullptr) {
            // Whatever broke may have taken the session with it: the next entry starts afresh.
            session->connection.Close();
        }
        Finish(entry.outcome, entry.lines, entry.reports);
    }
}

void HeadlessRun::Finish(const EntryOutcome& outcome, const QList<log::RunLog::Line>& lines,
                         const QStringList& reports) {
    // One entry at a time: its lines stay together in the log and totals_ is updated without a
    // race. entryDone is called from one thread at a time, in the order entries finish rather than
    // by index.
    const std::lock_guard lock(finishing_);
    if (options_.mode == RunMode::Attach) {
        log_.AddLines(lines);
    }
    if (options_.mode != RunMode::Inspect) {
        for (const QString& report : reports) {
            sinks_.report(report);
        }
    }
    switch (outcome.status) {
        case EntryStatus::Attached:
            ++totals_.attached;
            break;
        case EntryStatus::AttachedWithoutOwner:
            ++totals_.ownerNotSet;
            break;
        case EntryStatus::Failed:
            ++totals_.failed;
            break;
        case EntryStatus::Skipped:
            ++totals_.skipped;
            // Not-started entries count as skipped too; notStarted tallies that part of skipped.
            totals_.notStarted += outcome.skipReason == SkipReason::NotStarted ? 1 : 0;
            break;
        case EntryStatus::Planned:
            ++totals_.planned;
            break;
        case EntryStatus::Unknown:
            ++totals_.unknown;
            break;
    }
    if (sinks_.entryDone) {
        sinks_.entryDone(outcome);
    }
}

RunTotals HeadlessRun::Run(const QStringList& files, const std::atomic<bool>& stop) {
    QElapsedTimer timer;
    timer.start();
    totals_ = {};
    next_ = 0;
    // Dry runs and inspections work through every file on the calling thread, with no session.
    if (options_.mode != RunMode::Attach) {
        Work(nullptr, files, stop);
    } else if (!files.isEmpty()) {
        // One worker per job, at least one and no more than there are files: jobs 8 with 3 files
        // gives 3, and jobs 0 gives 1.
        const qsizetype workers =
            std::clamp<qsizetype>(options_.jobs, 1, std::max<qsizetype>(files.size(), 1));
        std::vector<std::unique_ptr<Session>> sessions;
        // The session Connect made is moved out, so it serves one run only; without it a new
        // session is opened.
        sessions.push_back(first_ ? std::move(first_) : NewSession());
        for (qsizetype i = 1; i < workers; ++i) {
            sessions.push_back(NewSession());
        }
        // Every session is in place before any thread starts, so the vector is not resized while
        // threads read it. The calling thread works as worker 0.
        std::vector<std::thread> threads;
        for (qsizetype i = 1; i < workers; ++i) {
            threads.emplace_back([this, &sessions, &files, &stop, i] {
                Work(sessions[static_cast<std::size_t>(i)].get(), files, stop);
            });
        }
        Work(sessions.front().get(), files, stop);
        for (std::thread& thread : threads) {
            thread.join();
        }
    }
    // Every index from next_ on was never taken, because a stop ended the workers first. With 10
    // files and next_ at 4, entries 4 to 9 are finished as skipped, not started.
    for (qsizetype index = std::min(next_.load(), files.size()); index < files.size(); ++index) {
        EntryOutcome outcome = OutcomeOf(index, files[index]);
        outcome.status = EntryStatus::Skipped;
        outcome.skipReason = SkipReason::NotStarted;
        Finish(outcome, {}, {});
    }
    // The elapsed time covers the whole run, including the finishing of not-started entries.
    totals_.elapsedMs = timer.elapsed();
    return totals_;
}

}  // namespace quillane::engine
