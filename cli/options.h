#pragma once

// What a verb's command line asks for: a pure parse of its options into the run's options, or
// the usage error, or a request for help. Each verb's options are one list, which its parser
// takes and its help shows.

#include <QCommandLineOption>
#include <QList>
#include <QString>
#include <QStringList>

#include "engine/headless_run.h"

namespace quillane::cli {

struct Invocation {
    enum class Kind { Run, Help, Usage };
    Kind kind = Kind::Run;
    QString usage;                // Usage: what is wrong, in a sentence
    engine::HeadlessOptions run;  // Run: what to do
    QStringList targets;          // Run: the files and directories, as given
    bool json = false;            // Run: one JSON object per file on standard output
    // Run, a SQL login: the file whose first line is the password (--password-file); empty: the
    // password comes from SQLCMDPASSWORD or a prompt. The password itself is read only when a
    // session is to be opened, never by the parse.
    QString passwordFile;
};

QList<QCommandLineOption> AttachOptions();
QList<QCommandLineOption> InspectOptions();

// `quillane-attach [OPTIONS] FILE|DIRECTORY...`: attach, or with --dry-run say what would be.
Invocation ParseAttach(const QStringList& arguments);
// `quillane-attach inspect [OPTIONS] FILE|DIRECTORY...`.
Invocation ParseInspect(const QStringList& arguments);

inline constexpr int kMaxJobs = 64;

}  // namespace quillane::cli
