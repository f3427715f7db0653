#pragma once

// Everything quillane-attach tells its caller goes through one Output: help and usage errors,
// notices, the run's reports and progress, each entry (inspect's facts, the dry run's script, the
// run's outcome) as text for people or one JSON object per line for scripts, and the summary.
// Text and JSON are made from the same values; a new encoding of the streams (a Windows console)
// is a matter of the two streams alone.

#include <QJsonObject>
#include <QString>
#include <QStringView>
#include <QTextStream>
#include <mutex>

#include "engine/headless_run.h"

namespace quillane::cli {

struct Io {
    QTextStream& out;            // what was asked for: results, help, the version
    QTextStream& err;            // what went wrong, and how far a long run has come
    bool errIsTerminal = false;  // progress may be redrawn in place on `err`
};

class Output {
  public:
    explicit Output(Io& io) : io_(io) {}

    // What was asked for, whole (help, the version).
    void Text(const QString& text);
    // A usage error of `command` ("quillane-attach inspect"), with where help is.
    void UsageError(const QString& command, const QString& message);
    // A sentence on standard error that is about the command line or the arguments (a directory
    // with nothing to do, a mapping that matched no file, a session that will not be checked).
    void Notice(const QString& text);
    // A question on standard error, left open: what is typed next answers it (a password).
    void Prompt(const QString& text);

    // How a run's entries are written; set before the first entry.
    // `owner`: the login each attached database is given, if any (the JSON says whether it took).
    void BeginRun(engine::RunMode mode, bool json, qsizetype total, const QString& owner = {});
    // A report or notice of the run, whole, on standard error.
    void Report(const QString& text);
    // One entry is done.
    void Entry(const engine::EntryOutcome& outcome);
    // The closing count, for people (nothing in JSON, where every line is an entry).
    void Summary(const engine::RunTotals& totals);

  private:
    void ClearProgress();

    Io& io_;
    engine::RunMode mode_ = engine::RunMode::Attach;
    QString owner_;
    bool json_ = false;
    qsizetype total_ = 0;
    qsizetype done_ = 0;
    QString progress_;  // the progress line standing on the terminal, if any
    std::mutex mutex_;  // entries of several sessions come from several threads
};

// One primary file as inspect shows it: what it records, every file with where the attach looks
// for it and what lies there, and the verdict.
QString InspectionText(const engine::Judgement& judgement);
QJsonObject InspectionJson(const engine::Judgement& judgement);
// "[12/100] 库存 … 成功": the count done so far, what the entry is (its database name, or its file
// name before the name was known) and how it ended.
QString ProgressLine(qsizetype done, qsizetype total, const engine::EntryOutcome& outcome,
                     engine::RunMode mode = engine::RunMode::Attach);
QJsonObject OutcomeJson(const engine::EntryOutcome& outcome, const QString& owner = {});
// A dry run's entry as a script: a comment naming the file and the verdict, then each statement
// followed by GO.
QString DryRunText(const engine::EntryOutcome& outcome);
QString SummaryText(const engine::RunTotals& totals, engine::RunMode mode);
// `text` cut to `columns` terminal columns, with "…" where it was cut.
QString FitToWidth(const QString& text, int columns);

// Columns a terminal gives `text`: CJK and other wide characters take two, combining marks none.
int DisplayWidth(QStringView text);
// `text` padded with blanks to `width` columns.
QString PadToWidth(const QString& text, int width);
// `text` with control characters (C0, DEL and C1) written as \xNN: names and paths come from the
// files, and none of them may move the cursor or recolour the terminal.
QString Printable(const QString& text);

}  // namespace quillane::cli
