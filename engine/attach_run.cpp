/*
 * Runs the attach button's batch over a list of entries, one after another on the caller's thread.
 * For each entry, CheckEntry runs the name query on check_. On the "Database name" row it calls
 * GetFileName, which reruns check_ with the file query and fills the data and log paths kept in
 * the object. Attach then runs the attach statement on attach_. Each failure goes through Report,
 * and the run moves on to the next entry.
 */
#include "engine/attach_run.h"

#include "db/db_error.h"
#include "db/query.h"
#include "engine/paths.h"
#include "engine/run_texts.h"
#include "engine/statements.h"
#include "log/run_log.h"

namespace quillane::engine {

AttachRun::AttachRun(db::Query& check, db::Query& attach, log::RunLog& log, MessageSink showMessage)
    : check_(check), attach_(attach), log_(log), showMessage_(std::move(showMessage)) {}

void AttachRun::Run(const QStringList& entries, const QString& directory) {
    // A flag that is never set, so every entry is started; it lives on this frame for the whole
    // nested call.
    const std::atomic<bool> never{false};
    Run(entries, directory, never);
}

void AttachRun::Run(const QStringList& entries, const QString& directory,
                    const std::atomic<bool>& stop, const EntryStarting& entryStarting) {
    const qsizetype count = entries.size();
    for (qsizetype i = 0; i < count; ++i) {
        // Checked only between entries. count - i is how many entries, this one included, are left
        // unstarted: with 5 entries and the flag seen at i = 3, the line says 2.
        if (stop.load()) {
            log_.AddLog(StoppedLine(count - i));
            return;
        }
        if (entryStarting) {
            entryStarting(i, count, entries[i]);
        }
        CheckEntry(i, entries[i], directory);
    }
}

void AttachRun::CheckEntry(qsizetype index, const QString& entry, const QString& directory) {
    const QString entryPath = EntryPath(directory, entry);
    log_.AddLog(SelectionLine(index, entryPath));
    try {
        check_.SQL().Clear();
        check_.SQL().Add(NameQuery(entryPath));
        // Set before Open so that a failing Open is quoted. The catch below quotes whatever
        // statement check_ last held, which is the file query once GetFileName has run.
        checkQuoted_ = QueryText(NameQuery(ControlsShown(entryPath)));
        check_.Open();
        // The file query runs on this same query: once it has succeeded the walk stands past its
        // last row and ends, so each entry is attached at most once.
        while (!check_.Eof()) {
            if (check_.Fields(0).AsString() == u"Database name") {
                const QString databaseName = Trim(check_.Fields(1).AsString());
                log_.AddLog(DatabaseNameLine(databaseName));
                if (GetFileName(entryPath)) {
                    Attach(databaseName, entryPath);
                }
            }
            check_.Next();
        }
    } catch (const std::exception& error) {
        Report(ReportKind::Name, error, checkQuoted_);
    }
}

bool AttachRun::GetFileName(const QString& DbName) {
    try {
        check_.SQL().Clear();
        check_.SQL().Add(FileQuery(DbName));
        checkQuoted_ = QueryText(FileQuery(ControlsShown(DbName)));
        check_.Open();
        while (!check_.Eof()) {
            // Rows whose id is neither 1 nor 2 are passed over. A query with no such rows still
            // returns true and leaves both paths as an earlier entry set them.
            if (check_.Fields(1).AsString() == u"1") {
                G_dbFileName = Trim(check_.Fields(3).AsString());
                log_.AddLog(DataFileLine(G_dbFileName));
            }
            if (check_.Fields(1).AsString() == u"2") {
                G_LogFileName = Trim(check_.Fields(3).AsString());
                log_.AddLog(LogFileLine(G_LogFileName));
            }
            check_.Next();
        }
        return true;
    } catch (const std::exception& error) {
        Report(ReportKind::File, error, checkQuoted_);
        return false;
    }
}

void AttachRun::Attach(const QString& databaseName, const QString& entryPath) {
    // A primary file that no longer lies where it records is attached from where it lies now,
    // with its log file expected beside it.
    if (Trim(entryPath) != Trim(G_dbFileName)) {
        // The comparison is an exact string match after trimming, so a path that differs only in
        // letter case also counts as moved.
        G_dbFileName = Trim(entryPath);
        G_LogFileName = GetFilePath(entryPath, G_LogFileName);
    }
    try {
        attach_.SQL().Clear();
        attach_.SQL().Add(AttachStatement(databaseName, G_dbFileName, G_LogFileName));
        // Set before ExecSQL, so a failing statement is quoted in its report.
        attachQuoted_ =
            QueryText(AttachStatement(ControlsShown(databaseName), ControlsShown(G_dbFileName),
                                      ControlsShown(G_LogFileName)));
        attach_.ExecSQL();
        log_.AddLog(AttachedLine(databaseName));
    } catch (const std::exception& error) {
        Report(ReportKind::Attach, error, attachQuoted_);
    }
}

void AttachRun::Report(ReportKind kind, const std::exception& error, const QString& sqlText) {
    // One text serves both the message and the log line, so the two always read alike.
    const QString text = ReportText(kind, FailureText(error), sqlText);
    showMessage_(text);
    log_.AddLog(text);
}

}  // namespace quillane::engine
