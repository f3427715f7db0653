#include "cli/verbs.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>

#include <QCoreApplication>
#include <atomic>
#include <csignal>
#include <mutex>

#include "cli/attach_verb.h"
#include "cli/file_paths.h"
#include "cli/inspect_verb.h"
#include "cli/login_options.h"
#include "cli/options.h"
#include "cli/output.h"
#include "cli/standard_streams.h"
#include "db/odbc/odbc_driver.h"
#include "db/secret.h"
#include "log/log_folder.h"
#include "log/run_log.h"

namespace quillane::cli {

using namespace Qt::Literals::StringLiterals;

QString Command(const Verb* verb) {
    const QString program = QString::fromUtf16(kProgram);
    return verb && !verb->name.isEmpty() ? program + u' ' + verb->name : program;
}

namespace {

// The attaching verb's name, which a command line may leave out.
constexpr char16_t kAttachVerbName[] = u"attach";

QString OptionNames(const QCommandLineOption& option) {
    QStringList names;
    for (const QString& name : option.names()) {
        names << (name.size() == 1 ? u"-"_s : u"--"_s) + name;
    }
    QString text = names.join(u", "_s);
    if (!option.valueName().isEmpty()) {
        text += u" <"_s + option.valueName() + u'>';
    }
    return text;
}

// A paragraph of help after the one before it, or nothing.
QString WithBlankLine(const QString& paragraph) {
    return paragraph.isEmpty() ? paragraph : u'\n' + paragraph;
}

// Two columns: names and what they mean.
QString Listing(const QList<std::pair<QString, QString>>& rows) {
    int width = 0;
    for (const auto& row : rows) {
        width = std::max(width, DisplayWidth(row.first));
    }
    QString text;
    for (const auto& row : rows) {
        text += u"  "_s + PadToWidth(row.first, width + 2) + row.second + u'\n';
    }
    return text;
}

}  // namespace

const QList<Verb>& Verbs() {
    static const QList<Verb> verbs = {
        {QString(), u"[attach] [选项] 文件|目录..."_s,
         u"附加主数据文件及其记录的全部文件，可多个会话同时进行"_s, AttachExec},
        {u"inspect"_s, u"inspect [选项] 文件|目录..."_s,
         u"查看主数据文件记录的内容、附加时要用的每个文件和附加能否成功，不需要服务器"_s,
         InspectExec},
    };
    return verbs;
}

QString GeneralHelp() {
    QList<std::pair<QString, QString>> verbs;
    for (const Verb& verb : Verbs()) {
        const QString attach = QString::fromUtf16(kAttachVerbName);
        verbs.append(verb.name.isEmpty()
                         ? std::pair{attach, verb.summary + u"（"_s + attach + u" 可省略）"_s}
                         : std::pair{verb.name, verb.summary});
    }
    return u"用法："_s + Command(nullptr) + u" [attach] [选项] 文件|目录...\n      "_s +
           Command(nullptr) + u" <命令> [选项] [参数...]\n\n"_s +
           u"批量附加 SQL Server 主数据文件（*.mdf）。\n\n"_s + u"命令：\n"_s + Listing(verbs) +
           u"\n选项：\n"_s +
           Listing({{u"-h, --help"_s, u"显示此帮助"_s}, {u"-v, --version"_s, u"显示版本"_s}}) +
           u"\n用“"_s + Command(nullptr) + u" --help”查看附加的全部选项，用“"_s + Command(nullptr) +
           u" <命令> --help”查看命令的用法。\n"_s + WithBlankLine(OutputEncodingHelp());
}

namespace {

// What follows the attaching verb's own help under --help: the other verbs.
QString OtherVerbsHelp() {
    QList<std::pair<QString, QString>> verbs;
    for (const Verb& verb : Verbs()) {
        if (!verb.name.isEmpty()) {
            verbs.append({verb.name, verb.summary});
        }
    }
    return u"\n其他命令：\n"_s + Listing(verbs) + u"\n用“"_s + Command(nullptr) +
           u" <命令> --help”查看命令的用法；用“"_s + Command(nullptr) +
           u" --version”显示版本。\n"_s + WithBlankLine(OutputEncodingHelp());
}

// A word a verb could be: ASCII letters first, then letters, digits, "-" or "_"; no path
// separator and no extension, which every primary file name has.
bool LooksLikeAVerb(const QString& argument) {
    static const QRegularExpression word(u"\\A[A-Za-z][A-Za-z0-9_-]*\\z"_s);
    return word.match(argument).hasMatch();
}

QString UnknownVerbMessage(const QString& word) {
    QStringList names{QString::fromUtf16(kAttachVerbName)};
    for (const Verb& verb : Verbs()) {
        if (!verb.name.isEmpty()) {
            names << verb.name;
        }
    }
    return u"未知命令“%1”。命令有：%2；名为“%1”的文件或目录请写在 -- 之后。"_s.arg(
        word, names.join(u"、"_s));
}

const Verb* DefaultVerb() {
    for (const Verb& verb : Verbs()) {
        if (verb.name.isEmpty()) {
            return &verb;
        }
    }
    return nullptr;
}

}  // namespace

QString VerbHelp(const Verb& verb, const QString& description,
                 const QList<std::pair<QString, QString>>& arguments,
                 const QList<QCommandLineOption>& options, const QString& exitStatuses) {
    QList<std::pair<QString, QString>> optionRows;
    for (const QCommandLineOption& option : options) {
        optionRows.append({OptionNames(option), option.description()});
    }
    return u"用法："_s + Command(nullptr) + u' ' + verb.usage + u"\n\n"_s + description +
           u"\n\n参数：\n"_s + Listing(arguments) + u"\n选项：\n"_s + Listing(optionRows) + u'\n' +
           exitStatuses + u'\n';
}

int Run(const QStringList& arguments, Io& io) {
    const QStringList rest = arguments.mid(1);
    Output output(io);
    if (rest.isEmpty()) {
        output.Report(GeneralHelp().chopped(1));
        return kExitUsage;
    }
    const QString& first = rest.front();
    if (first == u"-h"_s || first == u"--help"_s || first == u"-?"_s) {
        if (const Verb* verb = DefaultVerb()) {
            verb->exec(*verb, {u"--help"_s}, io);
            output.Text(OtherVerbsHelp());
        } else {
            output.Text(GeneralHelp());
        }
        return kExitReady;
    }
    if (first == u"-v"_s || first == u"--version"_s) {
        output.Text(Command(nullptr) + u' ' + QStringLiteral(QUILLANE_VERSION) + u'\n');
        return kExitReady;
    }
    for (const Verb& verb : Verbs()) {
        if (!verb.name.isEmpty() && verb.name == first) {
            return verb.exec(verb, rest.mid(1), io);
        }
    }
    const Verb* attach = DefaultVerb();
    // "attach" names the attaching verb too: people who know `inspect` type it. A file or
    // directory called like a verb goes after "--" (or as ./attach), as for every verb.
    if (attach && first == kAttachVerbName) {
        return attach->exec(*attach, rest.mid(1), io);
    }
    // A mistyped verb must not become a file name sent to a server (`inspct dir` would connect,
    // log in and fail on a file that never was). Nothing of the kind exists here, so it is said
    // before anything else happens.
    if (LooksLikeAVerb(first) && !QFileInfo::exists(first)) {
        output.UsageError(Command(nullptr), UnknownVerbMessage(first));
        return kExitUsage;
    }
    if (attach) {
        return attach->exec(*attach, rest, io);
    }
    output.UsageError(Command(nullptr), (first.startsWith(u'-') ? u"未知选项“"_s : u"未知命令“"_s) +
                                            first + u"”。"_s);
    return kExitUsage;
}

namespace {

// Where the day's log goes: the window's rule (beside the executable, or the user's state
// directory when installed), so that both programs write the same day's file.
QString LogFolder() {
    return log::RunLogFolderAtStartUp(QCoreApplication::applicationDirPath());
}

// Set by Ctrl+C (or a polite kill): the run begins no further entry and sends no further
// statement but the one on the wire, so that every database attached is also logged. A second
// Ctrl+C ends the program at once.
std::atomic<bool> g_stop{false};
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void StopSoon(int signal) {
    g_stop.store(true);
    std::signal(signal, SIG_DFL);
}

class StopOnSignals {
  public:
    StopOnSignals() {
        g_stop.store(false);
        interrupt_ = std::signal(SIGINT, StopSoon);
        terminate_ = std::signal(SIGTERM, StopSoon);
    }
    ~StopOnSignals() {
        std::signal(SIGINT, interrupt_);
        std::signal(SIGTERM, terminate_);
    }
    StopOnSignals(const StopOnSignals&) = delete;
    StopOnSignals& operator=(const StopOnSignals&) = delete;

  private:
    void (*interrupt_)(int) = SIG_DFL;
    void (*terminate_)(int) = SIG_DFL;
};

// Before the first session: what the sessions will not check or not encrypt, and a SQL login's
// password (null for an integrated login). False when there is no password to be had; the reason
// is then in `error`.
bool ReadyToConnect(const Invocation& invocation, Output& output,
                    std::shared_ptr<db::Secret>& password, QString& error) {
    const engine::HeadlessOptions& options = invocation.run;
    for (const QString& notice : SecurityNotices(options.security, options.server)) {
        output.Notice(notice);
    }
    if (!options.security.sqlLogin) {
        return true;
    }
    password = ReadPassword(options.user, invocation.passwordFile, output, error);
    return password != nullptr;
}

// Whether the run did everything it was asked.
bool Complete(const engine::RunTotals& totals, engine::RunMode mode, qsizetype files) {
    return mode == engine::RunMode::Attach ? totals.attached == files : totals.planned == files;
}

}  // namespace

int Execute(const Verb& verb, const Invocation& invocation, const QString& help, Io& io) {
    Output output(io);
    switch (invocation.kind) {
        case Invocation::Kind::Usage:
            output.UsageError(Command(&verb), invocation.usage);
            return kExitUsage;
        case Invocation::Kind::Help:
            output.Text(help);
            return kExitReady;
        case Invocation::Kind::Run:
            break;
    }
    QStringList problems;
    const QStringList files = PrimaryFilesOf(invocation.targets, problems);
    for (const QString& problem : problems) {
        output.Notice(problem);
    }
    const engine::HeadlessOptions& options = invocation.run;
    if (files.isEmpty()) {
        return kExitNotReady;
    }
    // One name cannot be given to two databases: a directory that holds more than one primary
    // file is refused before anything is read or sent.
    if (!options.rules.attachAs.isEmpty() && files.size() > 1) {
        output.UsageError(Command(&verb),
                          u"--as 只能用于一个主数据文件，而这里有 %1 个。"_s.arg(files.size()));
        return kExitUsage;
    }

    // A dry run and inspect open no session, so they never ask for a password.
    std::shared_ptr<db::Secret> password;
    if (QString error; options.mode == engine::RunMode::Attach &&
                       !ReadyToConnect(invocation, output, password, error)) {
        output.UsageError(Command(&verb), error);
        return kExitUsage;
    }
    output.BeginRun(options.mode, invocation.json, files.size(), options.owner);
    log::RunLog log(LogFolder(), [&](const QString& text) { output.Report(text); });
    QStringList judgedLocals;
    std::mutex judgedMutex;
    // Every session, the ones --jobs opens later and the ones reopened after the server dropped
    // them, logs in with the same password; it is wiped once the run is over.
    engine::HeadlessRun run(
        options, [password] { return std::make_unique<db::odbc::OdbcDriver>(password); }, log,
        {[&](const QString& text) { output.Report(text); },
         [&](const engine::EntryOutcome& outcome) {
             {
                 const std::lock_guard lock(judgedMutex);
                 judgedLocals << outcome.file;
                 for (const engine::JudgedFile& file : outcome.judgement.files) {
                     if (!file.localPath.isEmpty()) {
                         judgedLocals << file.localPath;
                     }
                 }
             }
             output.Entry(outcome);
         }});
    if (options.mode == engine::RunMode::Attach && !run.Connect()) {
        return kExitUsage;
    }
    engine::RunTotals totals;
    {
        const StopOnSignals stopOnSignals;
        totals = run.Run(files, g_stop);
    }
    if (password) {
        password->Clear();
    }
    // A mapping that held no file is most likely mistyped: every path sent went unmapped.
    for (const engine::PathMapping& unused :
         engine::UnusedMappings(options.rules.map, judgedLocals)) {
        output.Notice(u"--map “"_s + unused.local + u'=' + unused.server +
                      u"”没有对应任何文件：本机路径“"_s + unused.local +
                      u"”之下没有要附加的文件，这个映射没有起作用。"_s);
    }
    output.Summary(totals);
    return Complete(totals, options.mode, files.size()) && problems.isEmpty() ? kExitReady
                                                                              : kExitNotReady;
}

}  // namespace quillane::cli
