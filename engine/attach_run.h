#pragma once

#include <QString>
#include <QStringList>
#include <atomic>
#include <exception>
#include <functional>

#include "engine/run_texts.h"
#include "log/message_sink.h"

namespace quillane::db {
class Query;
}
namespace quillane::log {
class RunLog;
}

namespace quillane::engine {

// The batch attach run behind the attach button. For every entry it asks the server what the
// primary file records, relocates the paths of a moved file, and attaches the database; each
// step is logged, each failure shown, logged, and the run goes on.
class AttachRun {
  public:
    // `check` runs both DBCC queries (and is what the grid shows); `attach` runs the attach
    // statement. All four must outlive the run.
    AttachRun(db::Query& check, db::Query& attach, log::RunLog& log, MessageSink showMessage);

    // Told as each entry begins: its number (from 0), how many entries the run has, and the
    // entry's text.
    using EntryStarting =
        std::function<void(qsizetype index, qsizetype count, const QString& entry)>;

    // Attaches the database of every entry, in order, from `directory`.
    void Run(const QStringList& entries, const QString& directory);
    // The same, for a run that can be stopped: `stop` is read before each entry. Once it is set
    // no further entry starts, and one log line says how many were not started; the entry under
    // way has finished by then, its statements and its log lines complete.
    void Run(const QStringList& entries, const QString& directory, const std::atomic<bool>& stop,
             const EntryStarting& entryStarting = {});

    // Runs the file query for the primary file at `DbName` and takes the recorded data (id 1) and
    // log (id 2) paths from its rows. False after a reported failure.
    bool GetFileName(const QString& DbName);

    // The log path the next attach statement names. It carries over from entry to entry and from
    // run to run: a file query without a row for it leaves the earlier value in place.
    const QString& LogFileName() const { return G_LogFileName; }

  private:
    void CheckEntry(qsizetype index, const QString& entry, const QString& directory);
    void Attach(const QString& databaseName, const QString& entryPath);
    void Report(ReportKind kind, const std::exception& error, const QString& sqlText);

    db::Query& check_;
    db::Query& attach_;
    log::RunLog& log_;
    MessageSink showMessage_;
    QString G_dbFileName;
    QString G_LogFileName;
    // What the reports quote for the statement each query holds: its text as sent, but with the
    // control characters of names and paths shown (ControlsShown), so that a name holding a
    // line break cannot forge a line in the log.
    QString checkQuoted_;
    QString attachQuoted_;
};

}  // namespace quillane::engine
