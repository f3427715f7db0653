/*
 * Turns a verb's arguments into an Invocation. Each verb has one option list, which Parse hands to
 * QCommandLineParser. The shared checks (help, unknown options, targets, --map, --release) run in
 * Parse before ParseAttach or ParseInspect read the rest. Options are built once, as
 * function-local statics or namespace constants, so the objects added to the parser are the same
 * ones later passed to isSet and value. Every check stops at the first problem and returns a Usage
 * invocation with one sentence; only a Run invocation carries filled options.
 */
#include "cli/options.h"

#include <QCommandLineParser>
#include <algorithm>
#include <utility>

#include "cli/file_paths.h"
#include "cli/login_options.h"

namespace quillane::cli {

using namespace Qt::Literals::StringLiterals;

namespace {

// The options both verbs share, by name.
const QCommandLineOption& Help() {
    // Built on the first call and returned by reference, so both verbs' lists and the isSet test
    // after parsing use this one object.
    static const QCommandLineOption option({u"h"_s, u"help"_s}, u"显示此帮助"_s);
    return option;
}

const QCommandLineOption& Map() {
    // Qt only collects each occurrence, in the order given, for parser.values. The text is split
    // and checked later in Parse, not by Qt.
    static const QCommandLineOption option(
        u"map"_s,
        u"服务器看到的路径前缀与本机不同时（如容器的卷），把本机的前缀换成服务器的前缀；可重复。"
        u"在最后一个“=”处分开，所以本机路径可以含“=”，服务器路径不能；服务器路径须是绝对路径。"_s,
        u"本机=服务器"_s);
    return option;
}

const QCommandLineOption& Release() {
    // The name is looked up by mdf::ReleaseNamed in Parse, and ParseAttach then refuses it unless
    // --dry-run is also given.
    static const QCommandLineOption option(
        u"release"_s,
        u"服务器的发行版（如 2019、2008R2），据此判断能附加哪些版本的数据库；"
        u"默认为已知最新的 SQL Server 2022。真正附加时以服务器自己报告的版本为准"_s,
        u"发行版"_s);
    return option;
}

const QCommandLineOption& OnlyPrimaryAndLog() {
    static const QCommandLineOption option(
        u"only-primary-and-log"_s, u"附加语句只写主数据文件和文件 2（日志），与窗口的语句相同"_s);
    return option;
}

// Read by both parsers into rules.rebuildLog. ParseAttach also refuses it together with --broker.
const QCommandLineOption& RebuildLog() {
    static const QCommandLineOption option(
        u"rebuild-log"_s,
        u"数据库的日志文件一个也找不到时，只写数据文件并重建日志（FOR ATTACH_REBUILD_LOG）；"
        u"找到的日志照常写进语句。SQL Server 只为干净关闭、可读写且数据文件齐全的数据库重建日志。"
        u"重建的日志开始新的日志链：附加后请立即做一次完整备份"_s);
    return option;
}

const QCommandLineOption& Json(const QString& what) {
    // Both options are named json and differ only in their help text. The parser matches by name,
    // so either one answers isSet once the verb's own one was added. Any `what` other than inspect
    // gets the attach text.
    static const QCommandLineOption attach(u"json"_s,
                                           u"为脚本输出：每个条目一行 JSON 对象，写到标准输出"_s);
    static const QCommandLineOption inspect(u"json"_s,
                                            u"为脚本输出：每个主数据文件一行 JSON 对象"_s);
    return what == u"inspect"_s ? inspect : attach;
}

// Checked in ParseAttach, where a blank value or more than one target as given is a usage error. A
// single directory counts as one target there.
const QCommandLineOption kAs(u"as"_s, u"以另一个数据库名附加（只能给一个主数据文件）"_s,
                             u"数据库名"_s);
const QCommandLineOption kNameSuffix(u"name-suffix"_s,
                                     u"在每个数据库名后加上这段文字，在原库旁边附加副本"_s,
                                     u"文字"_s);
const QCommandLineOption kOwner(u"owner"_s,
                                u"附加成功后把数据库的所有者设为这个登录名（ALTER AUTHORIZATION）；"
                                u"只有这一步失败时，条目是“已附加，所有者未设置”"_s,
                                u"登录名"_s);
// ParseAttach accepts only the three exact words in its table. With the option absent,
// rules.broker keeps whatever HeadlessOptions holds.
const QCommandLineOption kBroker(
    u"broker"_s,
    u"附加时的 Service Broker 选项：enable（WITH ENABLE_BROKER）、new（WITH NEW_BROKER）或 "
    u"error-conversations（WITH ERROR_BROKER_CONVERSATIONS）；"
    u"不写则不发送这些选项，附加后的数据库通常停用 Service Broker。"
    u"SQL Server 的 FOR ATTACH_REBUILD_LOG 不接受这些选项，所以不能与 --rebuild-log 同用"_s,
    u"选项"_s);

// Carries the default ".", so parser.value returns it even when -S is absent.
const QCommandLineOption kServer({u"S"_s, u"server"_s},
                                 u"服务器（默认 .，即本机）：主机、主机,端口 或 主机\\实例"_s,
                                 u"服务器"_s, u"."_s);
// The default is text. ParseAttach converts it and checks the range, so -j 0, -j 65 and -j x all
// get the same usage sentence.
const QCommandLineOption kJobs({u"j"_s, u"jobs"_s}, u"同时使用的服务器会话数（默认 1，最多 64）"_s,
                               u"N"_s, u"1"_s);
const QCommandLineOption kDryRun(
    {u"n"_s, u"dry-run"_s},
    u"只在本机读文件，给出每个条目的结论和将发送的语句；不连接服务器，不写日志"_s);

// -U and the password's sources, and how the sessions are encrypted.
const LoginOptions& Logins() {
    static const LoginOptions options;
    return options;
}

// Every other field keeps its default, so nothing set before the error reaches the caller.
Invocation Usage(const QString& message) {
    Invocation invocation;
    invocation.kind = Invocation::Kind::Usage;
    invocation.usage = message;
    return invocation;
}

// Parses `arguments` with `options`; a usage error, a help request, or a Run with the targets.
Invocation Parse(QCommandLineParser& parser, const QList<QCommandLineOption>& options,
                 const QStringList& arguments) {
    // In this mode -nj reads as -n -j. A single-dash long name such as -help is split into letters
    // and is not taken as --help.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsCompactedShortOptions);
    parser.addOptions(options);
    // QCommandLineParser takes the first element as the program name, so one is put in front of
    // the verb's own arguments.
    if (!parser.parse(QStringList{u"quillane-attach"_s} + arguments)) {
        // Qt gives unknown names without dashes. A one-letter name is shown back with one dash and
        // a longer one with two: x becomes -x, foo becomes --foo.
        const QStringList unknown = parser.unknownOptionNames();
        // Qt words the other mistakes (a value where an option takes none, or none where it
        // takes one) in English only; they are kept, inside our own sentence.
        return Usage(unknown.isEmpty()
                         ? u"命令行有误（"_s + parser.errorText() + u"）。"_s
                         : u"未知选项“"_s + (unknown.front().size() == 1 ? u"-"_s : u"--"_s) +
                               unknown.front() + u"”。"_s);
    }
    // Help comes before every later check, so --help with no targets still shows help. Only the
    // parse errors above come first.
    if (parser.isSet(Help())) {
        Invocation help;
        help.kind = Invocation::Kind::Help;
        return help;
    }
    Invocation run;
    run.targets = parser.positionalArguments();
    if (run.targets.isEmpty()) {
        return Usage(u"缺少文件或目录。"_s);
    }
    // An empty argument, as "" gives, is refused here.
    if (run.targets.contains(QString())) {
        return Usage(u"文件或目录不能为空。"_s);
    }
    // Each --map is checked in the order given, and the first bad one ends the parse. Only the
    // local side goes through AbsolutePath; the server side is kept as written, having been
    // required absolute.
    for (const QString& text : parser.values(Map())) {
        engine::PathMapping mapping;
        switch (engine::ParsePathMapping(text, mapping)) {
            case engine::MappingError::None:
                break;
            case engine::MappingError::NoEquals:
            case engine::MappingError::EmptySide:
                return Usage(u"--map 须写成“本机路径=服务器路径”（收到“"_s + text + u"”）。"_s);
            case engine::MappingError::RelativeServer:
                return Usage(
                    u"--map 的服务器路径须是绝对路径，如 /var/opt/mssql/data 或 D:\\Data"
                    u"（收到“"_s +
                    text + u"”）。"_s);
        }
        mapping.local = AbsolutePath(mapping.local);
        run.run.rules.map.append(mapping);
    }
    if (parser.isSet(Release())) {
        // A null result means ReleaseNamed does not know the name.
        run.run.rules.release = mdf::ReleaseNamed(parser.value(Release()).toStdString());
        if (run.run.rules.release == nullptr) {
            return Usage(u"--release 须是 SQL Server 的发行版，如 2019 或 2008R2（收到“"_s +
                         parser.value(Release()) + u"”）。"_s);
        }
    }
    return run;
}

}  // namespace

QList<QCommandLineOption> AttachOptions() {
    // The server, then how to log in to it, then what to attach and how.
    QList<QCommandLineOption> options{kServer};
    options << Logins().All();
    options << kAs << kNameSuffix << kOwner << kBroker << OnlyPrimaryAndLog() << RebuildLog()
            << Map() << Release() << kJobs << kDryRun << Json(u"attach"_s) << Help();
    return options;
}

QList<QCommandLineOption> InspectOptions() {
    return {Map(), Release(), RebuildLog(), OnlyPrimaryAndLog(), Json(u"inspect"_s), Help()};
}

// Reads the attach-only options after the shared parse. The checks run in this order: login,
// --jobs, --release without --dry-run, --as, --owner, --broker. The first failure is the one
// reported.
Invocation ParseAttach(const QStringList& arguments) {
    QCommandLineParser parser;
    Invocation invocation = Parse(parser, AttachOptions(), arguments);
    if (invocation.kind != Invocation::Kind::Run) {
        return invocation;
    }
    engine::HeadlessOptions& run = invocation.run;
    run.server = parser.value(kServer);
    Login login;
    // Logins() is the same static object that AttachOptions added, so ReadLoginOptions queries
    // options the parser knows.
    if (QString error; !ReadLoginOptions(parser, Logins(), login, error)) {
        return Usage(error);
    }
    run.user = login.user;
    run.security = login.security;
    invocation.passwordFile = login.passwordFile;
    // By default every file goes into the statement; the switch narrows it.
    run.rules.everyFile = !parser.isSet(OnlyPrimaryAndLog());
    run.rules.rebuildLog = parser.isSet(RebuildLog());
    run.mode = parser.isSet(kDryRun) ? engine::RunMode::DryRun : engine::RunMode::Attach;
    bool isNumber = false;
    // "8" gives 8 and passes. "0" and "65" fail the range, and "8x" leaves isNumber false.
    run.jobs = parser.value(kJobs).toInt(&isNumber);
    if (!isNumber || run.jobs < 1 || run.jobs > kMaxJobs) {
        return Usage(u"--jobs 须为 1 到 %1 之间的整数（收到“%2”）。"_s.arg(kMaxJobs).arg(
            parser.value(kJobs)));
    }
    // Checked once the mode is known. ParseInspect has no such check, so inspect keeps --release.
    if (parser.isSet(Release()) && run.mode == engine::RunMode::Attach) {
        return Usage(
            u"--release 只用于试运行（--dry-run）：真正附加时以服务器自己报告的版本为准。"_s);
    }
    invocation.json = parser.isSet(Json(u"attach"_s));
    if (parser.isSet(kAs)) {
        run.rules.attachAs = parser.value(kAs);
        // A name made only of blanks is refused, but a name with blanks around it is kept as
        // typed.
        if (run.rules.attachAs.trimmed().isEmpty()) {
            return Usage(u"--as 须是一个数据库名（收到空名字）。"_s);
        }
        if (invocation.targets.size() > 1) {
            return Usage(u"--as 只能用于一个主数据文件（收到 %1 个文件或目录）。"_s.arg(
                invocation.targets.size()));
        }
    }
    run.rules.nameSuffix = parser.value(kNameSuffix);
    if (parser.isSet(kOwner)) {
        run.owner = parser.value(kOwner);
        if (run.owner.trimmed().isEmpty()) {
            return Usage(u"--owner 须是一个登录名（收到空名字）。"_s);
        }
    }
    // The match is exact, so Enable or NEW fail. The conflict with --rebuild-log is checked only
    // after a valid value, so a misspelt value is reported first.
    if (parser.isSet(kBroker)) {
        static const QList<std::pair<QString, engine::BrokerOption>> kBrokers{
            {u"enable"_s, engine::BrokerOption::Enable},
            {u"new"_s, engine::BrokerOption::New},
            {u"error-conversations"_s, engine::BrokerOption::ErrorConversations}};
        const QString value = parser.value(kBroker);
        const auto found = std::find_if(kBrokers.begin(), kBrokers.end(),
                                        [&](const auto& b) { return b.first == value; });
        if (found == kBrokers.end()) {
            return Usage(u"--broker 须是 enable、new 或 error-conversations（收到“"_s + value +
                         u"”）。"_s);
        }
        if (run.rules.rebuildLog) {
            return Usage(
                u"--broker 不能与 --rebuild-log 同用：SQL Server 的 FOR ATTACH_REBUILD_LOG "
                u"不接受 Service Broker 选项。"_s);
        }
        run.rules.broker = found->second;
    }
    return invocation;
}

// Inspect reads no server, login, jobs or naming options. Its mode is always Inspect, and
// --release passes through Parse's check alone.
Invocation ParseInspect(const QStringList& arguments) {
    QCommandLineParser parser;
    Invocation invocation = Parse(parser, InspectOptions(), arguments);
    if (invocation.kind != Invocation::Kind::Run) {
        return invocation;
    }
    invocation.run.mode = engine::RunMode::Inspect;
    invocation.run.rules.everyFile = !parser.isSet(OnlyPrimaryAndLog());
    invocation.run.rules.rebuildLog = parser.isSet(RebuildLog());
    invocation.json = parser.isSet(Json(u"inspect"_s));
    return invocation;
}

}  // namespace quillane::cli
