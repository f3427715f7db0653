// quillane-attach without the disk: the text and JSON forms of one judged file,
// the terminal widths behind the text's columns, and the command line's verbs and usage errors.
#include <gtest/gtest.h>

#include <ostream>

#include <QDir>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTextStream>

#include "cli/output.h"
#include "cli/verbs.h"
#include "engine/judge.h"
#include "mdf/versions.h"
#include "support/qt_printers.h"

namespace {

using namespace Qt::Literals::StringLiterals;
using namespace quillane::cli;
using quillane::engine::FileCheck;
using quillane::engine::Judgement;

// ---------------------------------------------------------------------------------------------
// Terminal widths and what may reach a terminal.

TEST(DisplayWidth, CountsWideCharactersTwiceAndMarksNever) {
    const struct {
        QString text;
        int width;
    } cases[] = {
        {u""_s, 0},           {u"pubs.mdf"_s, 8}, {u"销售.mdf"_s, 8}, {u"数据库文件"_s, 10},
        {u"Ян"_s, 2},          // Cyrillic is narrow
        {u"ｄｂ"_s, 4},        // fullwidth Latin
        {u"한국"_s, 4},        // Hangul
        {u"e\u0301"_s, 1},     // a combining accent takes no column
        {u"\U00020000"_s, 2},  // a CJK ideograph outside the BMP, one surrogate pair
        {u"\U0001F600"_s, 2},  // emoji
        {u"a\u200Db"_s, 2},    // zero-width joiner
    };
    // The text is streamed after each check so that a failure names the string that was measured
    // wrongly.
    for (const auto& c : cases) {
        EXPECT_EQ(DisplayWidth(c.text), c.width) << c.text.toStdString();
    }
    // Padding counts columns, not characters: "销售" is 4 columns wide, so padding it to 6 adds two
    // spaces, not four.
    EXPECT_EQ(PadToWidth(u"销售"_s, 6), u"销售  "_s);
    // A text already wider than the target comes back unchanged; it is never cut down to fit.
    EXPECT_EQ(PadToWidth(u"toolong"_s, 3), u"toolong"_s);
}

// Control characters come out as a backslash, "x" and two uppercase hex digits, so a name read
// from a file cannot move the cursor, clear the screen or break a line.
TEST(Printable, ControlCharactersCannotReachTheTerminal) {
    // Only the ESC character (0x1B) is escaped. The "[2J" after it stays as plain text, which is
    // harmless once the ESC that started the sequence is gone.
    EXPECT_EQ(Printable(u"db\x1b[2Jname"_s), u"db\\x1B[2Jname"_s);
    // Newline, tab and DEL (0x7F) are escaped as well, so one name can never split a row of the
    // file table.
    EXPECT_EQ(Printable(u"a\nb\tc\x7f"_s), u"a\\x0Ab\\x09c\\x7F"_s);
    // Control characters in the C1 range are escaped too, not only those below 0x20.
    EXPECT_EQ(Printable(u"\u009b31m"_s), u"\\x9B31m"_s);  // the one-character CSI
    // Printable text, including wide characters, quotes and brackets, passes through untouched.
    EXPECT_EQ(Printable(u"销售 'x' ]"_s), u"销售 'x' ]"_s);
}

// ---------------------------------------------------------------------------------------------
// One judged file as text and as JSON.

quillane::engine::JudgedFile File(int id, bool log, const QString& name, const QString& recorded,
                                  const QString& here, FileCheck check) {
    // File() sets serverPath and localPath to the same path, so these files need no mapping
    // between this machine and the server, and every file counts as named.
    quillane::engine::JudgedFile f;
    f.fileId = id;
    f.log = log;
    f.logicalName = name;
    f.recordedPath = recorded;
    f.serverPath = here;
    f.localPath = here;
    f.named = true;
    f.check = check;
    return f;
}

// Sample() builds one full judgement whose third file is missing, so the verdict is NotFound on
// that path. The text test and the JSON test both check the same object.
Judgement Sample() {
    Judgement j;
    // The JSON expectation names this release "SQL Server 2022", and the verdict text uses it as
    // the server's release.
    j.release = &mdf::NewestRelease();
    j.file = u"/srv/恢复/销售.mdf"_s;
    j.serverFile = j.file;
    j.databaseName = u"销售数据"_s;
    j.version = 904;
    j.createVersion = 782;
    // The expected text shows this id as SQL_Latin1_General_CP1_CI_AS, while an id with no known
    // name, such as 4242 below, is shown as a bare number.
    j.collationId = 872468488;
    j.status = mdf::kStatusCleanlyShutDown;
    // With the bytes 0..15, the JSON form is "03020100-0504-0706-0809-0A0B0C0D0E0F". The first
    // three groups have their bytes reversed and the last two keep file order, which is how a
    // GUID's mixed byte order shows.
    for (std::uint8_t b = 0; b < 16; ++b) {
        j.bindingId[b] = b;
    }
    j.files = {
        File(1, false, u"销售"_s, u"D:\\旧\\销售.mdf"_s, u"/srv/恢复/销售.mdf"_s,
             FileCheck::Primary),
        File(2, true, u"销售_log"_s, u"D:\\旧\\销售_log.ldf"_s, u"/srv/恢复/销售_log.ldf"_s,
             FileCheck::Found),
        File(3, false, u"more"_s, u"E:\\x\\more.ndf"_s, u"/srv/恢复/more.ndf"_s,
             FileCheck::Missing),
    };
    // Only the missing file carries a detail, and in the JSON only that file's entry has a
    // "detail" key.
    j.files[2].detail = u"/srv/恢复/more.ndf: No such file or directory"_s;
    // The attach statement in the JSON has one FILENAME clause for each of these paths, in this
    // order.
    j.named = {u"/srv/恢复/销售.mdf"_s, u"/srv/恢复/销售_log.ldf"_s, u"/srv/恢复/more.ndf"_s};
    j.verdict.failure = quillane::engine::Failure::NotFound;
    j.verdict.path = u"/srv/恢复/more.ndf"_s;
    return j;
}

// The label column is padded by display width, so every value starts at column 12. "主数据文件" is 10
// columns plus 2 spaces, "数据库名" is 8 plus 4, and "状态" is 4 plus 8. The file table works the same
// way: "销售_log" is 8 columns, so the logical-name column is 10 wide.
TEST(InspectionText, AlignsColumnsByTerminalWidth) {
    EXPECT_EQ(
        InspectionText(Sample()),
        u"主数据文件  /srv/恢复/销售.mdf\n"
        u"数据库名    销售数据\n"
        u"数据库版本  904（SQL Server 2019 写入，SQL Server 2019 到 SQL Server 2022 可附加）\n"
        u"创建时版本  782（SQL Server 2014）\n"
        u"排序规则    SQL_Latin1_General_CP1_CI_AS\n"
        u"状态        干净关闭，可读写\n"
        u"结论        不能附加：服务器将报错 5120（操作系统错误 2）：找不到“/srv/恢复/more.ndf”。\n"
        u"  编号  类型      逻辑名    记录的路径          附加路径                检查\n"
        u"  1     数据文件  销售      D:\\旧\\销售.mdf      /srv/恢复/销售.mdf      主数据文件\n"
        u"  2     日志文件  销售_log  D:\\旧\\销售_log.ldf  /srv/恢复/销售_log.ldf  找到\n"
        u"  3     数据文件  more      E:\\x\\more.ndf       /srv/恢复/more.ndf      缺失\n"_s);
}

// Each block changes a few fields of Sample() and checks only the lines those fields affect.
TEST(InspectionText, VersionsAndVerdictsInWords) {
    Judgement j = Sample();
    // 999 is past the newest known version (957), so the text says no known release can attach it.
    // The collation 4242 has no name, and the status becomes read-only and not cleanly shut down.
    j.version = 999;
    j.collationId = 4242;
    j.status = mdf::kStatusReadOnly;
    j.verdict.failure = quillane::engine::Failure::TooNew;
    QString text = InspectionText(j);
    EXPECT_TRUE(
        text.contains(u"数据库版本  999（比已知的最新版本 957 还新，已知的发行版都不能附加）\n"_s))
        << text.toStdString();
    EXPECT_TRUE(text.contains(u"排序规则    4242\n"_s)) << text.toStdString();
    EXPECT_TRUE(text.contains(u"状态        没有干净关闭，只读\n"_s)) << text.toStdString();
    EXPECT_TRUE(
        text.contains(u"结论        不能附加：服务器将报错 948：数据库版本 999 比 SQL Server "
                      u"2022 能打开的最新版本 957 还新。\n"_s))
        << text.toStdString();

    // Version 611 judged against 2019 is too old. The version line gives the attach range 2005 to
    // 2014, and the verdict gives 2019's oldest attachable version, 655.
    j.version = 611;
    j.release = mdf::ReleaseNamed("2019");
    j.verdict.failure = quillane::engine::Failure::TooOld;
    text = InspectionText(j);
    EXPECT_TRUE(
        text.contains(u"611（SQL Server 2005 写入，SQL Server 2005 到 SQL Server 2014 "
                      u"可附加）"_s))
        << text.toStdString();
    EXPECT_TRUE(
        text.contains(u"服务器将报错 950：SQL Server 2019 不再附加版本 611 的数据库（它最旧只附加"
                      u"版本 655）。"_s))
        << text.toStdString();

    // The release and the TooOld verdict are left over from the block above, so this check looks
    // only at the version line.
    j.version = 895;  // written only by a pre-release build
    EXPECT_TRUE(InspectionText(j).contains(
        u"数据库版本  895（SQL Server 2019 到 SQL Server 2022 可附加）\n"_s));

    // A damaged file: its path shown safely, what was wrong said in Chinese.
    Judgement damaged;
    // A damaged judgement sets only the path and the verdict. Its text is just two lines, with no
    // database name, version or file table.
    damaged.release = &mdf::NewestRelease();
    // The path holds an ESC and a BEL so that both renderings of an unsafe name are checked.
    damaged.file = u"/srv/a\x1b]0;x\x07.mdf"_s;
    damaged.read = mdf::ReadStatus::Damaged;
    damaged.verdict.failure = quillane::engine::Failure::Damaged;
    damaged.verdict.path = damaged.file;
    damaged.verdict.problem = mdf::Problem::WrongPageType;
    damaged.verdict.page = 0;
    damaged.verdict.number = 239;
    damaged.verdict.expected = 15;
    // The header line escapes control characters as hex, but inside the verdict sentence they
    // appear as the Unicode control pictures ␛ and ␇.
    EXPECT_EQ(InspectionText(damaged),
              u"主数据文件  /srv/a\\x1B]0;x\\x07.mdf\n"
              u"结论        不能附加：服务器将报错 5172：“/srv/a␛]0;x␇.mdf”已损坏：第 0 页的类型是 "
              u"239，应为 15。\n"_s);
}

// The JSON object is compared whole, so any extra, missing or renamed key fails the test.
TEST(InspectionJson, CarriesTheSameFacts) {
    const QJsonObject expected = QJsonDocument::fromJson(R"({
        "file": "/srv/恢复/销售.mdf", "serverFile": "/srv/恢复/销售.mdf", "read": "ok",
        "ready": false, "release": "SQL Server 2022",
        "databaseName": "销售数据",
        "version": 904, "writtenBy": "SQL Server 2019", "oldestReleaseToAttach": "SQL Server 2019",
        "newestReleaseToAttach": "SQL Server 2022",
        "createVersion": 782, "createdBy": "SQL Server 2014",
        "collationId": 872468488, "collation": "SQL_Latin1_General_CP1_CI_AS",
        "cleanlyShutDown": true, "readOnly": false,
        "bindingId": "03020100-0504-0706-0809-0A0B0C0D0E0F",
        "files": [
          {"fileId": 1, "type": "data", "logicalName": "销售", "recordedPath": "D:\\旧\\销售.mdf",
           "attachPath": "/srv/恢复/销售.mdf", "serverPath": "/srv/恢复/销售.mdf", "named": true,
           "check": "primary"},
          {"fileId": 2, "type": "log", "logicalName": "销售_log",
           "recordedPath": "D:\\旧\\销售_log.ldf", "attachPath": "/srv/恢复/销售_log.ldf",
           "serverPath": "/srv/恢复/销售_log.ldf", "named": true, "check": "found"},
          {"fileId": 3, "type": "data", "logicalName": "more", "recordedPath": "E:\\x\\more.ndf",
           "attachPath": "/srv/恢复/more.ndf", "serverPath": "/srv/恢复/more.ndf", "named": true,
           "check": "missing", "detail": "/srv/恢复/more.ndf: No such file or directory"}
        ],
        "statement": "CREATE DATABASE [销售数据] ON \r\n( FILENAME = N'/srv/恢复/销售.mdf' ),\r\n( FILENAME = N'/srv/恢复/销售_log.ldf' ),\r\n( FILENAME = N'/srv/恢复/more.ndf' )\r\n FOR ATTACH \r\n",
        "notes": [],
        "error": {"number": 5120, "osError": 2, "reason": "notFound",
                  "path": "/srv/恢复/more.ndf",
                  "text": "不能附加：服务器将报错 5120（操作系统错误 2）：找不到“/srv/恢复/more.ndf”。"}
    })")
                                     .object();
    // fromJson gives an empty object when the literal does not parse. Without this guard, a typo
    // in the expectation would turn into a confusing mismatch.
    ASSERT_FALSE(expected.isEmpty());
    // On failure the actual JSON is printed, so the difference can be read off directly.
    EXPECT_EQ(InspectionJson(Sample()), expected)
        << QJsonDocument(InspectionJson(Sample())).toJson().toStdString();

    // Once every file is found and the verdict is cleared, "error" becomes JSON null (not absent)
    // and "ready" becomes true.
    Judgement ready = Sample();
    ready.files[2].check = FileCheck::Found;
    ready.verdict = {};
    EXPECT_TRUE(InspectionJson(ready)[u"error"_s].isNull());
    EXPECT_TRUE(InspectionJson(ready)[u"ready"_s].toBool());

    // When the file is not a primary data file, the object stops after the release: there is no
    // database name, version, files, statement or notes. readDetail is emitted as "detail".
    Judgement notPrimary;
    notPrimary.release = &mdf::NewestRelease();
    notPrimary.file = u"/srv/db.mdf"_s;
    notPrimary.serverFile = notPrimary.file;
    notPrimary.read = mdf::ReadStatus::NotPrimary;
    notPrimary.readDetail = u"what was wrong"_s;
    notPrimary.verdict.failure = quillane::engine::Failure::NotPrimary;
    notPrimary.verdict.path = notPrimary.file;
    // Error 5171 carries no "osError" key, unlike the 5120 error above.
    EXPECT_EQ(InspectionJson(notPrimary), QJsonDocument::fromJson(R"({
        "file": "/srv/db.mdf", "serverFile": "/srv/db.mdf", "read": "notPrimary",
        "detail": "what was wrong", "ready": false, "release": "SQL Server 2022",
        "error": {"number": 5171, "reason": "notPrimary", "path": "/srv/db.mdf",
                  "text": "不能附加：服务器将报错 5171：“/srv/db.mdf”不是主数据文件。"}})")
                                              .object());
}

// ---------------------------------------------------------------------------------------------
// Verbs, help and usage errors.

struct RunCase {
    // The name is used both by PrintTo and as the generated test name, so it must stay a valid
    // test-name identifier: letters, digits and underscores.
    const char* what;
    QStringList arguments;
    int status;
    QString out;  // contained in standard output ("" for: nothing at all)
    QString err;  // contained in standard error ("" for: nothing at all)
};

// A case is named by what it shows.
void PrintTo(const RunCase& c, std::ostream* os) {
    *os << c.what;
}

// The fixture holds no state; each case gets all its input from GetParam().
class RunTest : public testing::TestWithParam<RunCase> {};

// "quillane-attach" is put in front of the arguments as the program name, and Run writes to
// string-backed streams instead of the real terminal.
TEST_P(RunTest, AnswersWithTheRightStatus) {
    const RunCase& c = GetParam();
    QString out;
    QString err;
    QTextStream outStream(&out);
    QTextStream errStream(&err);
    // Io binds the two streams that Run prints to.
    Io io{outStream, errStream};
    EXPECT_EQ(quillane::cli::Run(QStringList{u"quillane-attach"_s} + c.arguments, io), c.status);
    // QTextStream buffers its writes, so without these flushes the strings could still be empty
    // when they are checked.
    outStream.flush();
    errStream.flush();
    // An empty expectation is exact: the stream must have received nothing at all, not just
    // something without a given phrase.
    if (c.out.isEmpty()) {
        EXPECT_EQ(out, QString());
    } else {
        EXPECT_TRUE(out.contains(c.out)) << out.toStdString();
    }
    if (c.err.isEmpty()) {
        EXPECT_EQ(err, QString());
    } else {
        EXPECT_TRUE(err.contains(c.err)) << err.toStdString();
    }
}

// The exit statuses used here are 0 for help and version, 2 for command-line mistakes, and 1 where
// the run went through but a file could not be attached.
INSTANTIATE_TEST_SUITE_P(
    Cases, RunTest,
    testing::Values(
        RunCase{"nothing", {}, 2, {}, u"用法：quillane-attach [attach] [选项] 文件|目录...\n"_s},
        // The attaching verb by the name a command line may give it.
        RunCase{
            "nothing_names_the_attaching_verb",
            {},
            2,
            {},
            u"  attach   附加主数据文件及其记录的全部文件，可多个会话同时进行（attach 可省略）\n"_s},
        RunCase{"help", {u"--help"_s}, 0, u"  inspect  查看主数据文件"_s, {}},
        RunCase{"help_short", {u"-h"_s}, 0, u"用“quillane-attach <命令> --help”"_s, {}},
        RunCase{"version", {u"--version"_s}, 0, u"quillane-attach 1.0.0\n"_s, {}},
        RunCase{"version_short", {u"-v"_s}, 0, u"quillane-attach 1.0.0\n"_s, {}},
        RunCase{
            "help_shows_the_attaching_options", {u"--help"_s}, 0, u"  --map <本机=服务器>"_s, {}},
        // A word that names no verb, and nothing here, is a mistyped verb: said before any
        // connection is tried (a connection would end in "数据库连接失败！" instead).
        RunCase{"mistyped_verb",
                {u"inspct"_s, u"dir"_s},
                2,
                {},
                u"quillane-attach：未知命令“inspct”。命令有：attach、inspect；"
                u"名为“inspct”的文件或目录请写在 -- 之后。\n"
                u"用“quillane-attach --help”查看用法。\n"_s},
        RunCase{"word_with_a_hyphen_is_a_mistyped_verb",
                {u"attach-all"_s, u"--jobs"_s, u"0"_s},
                2,
                {},
                u"未知命令“attach-all”"_s},
        // Not a file called "attach" beside x.mdf: a dry run over the one file.
        RunCase{"attach_names_the_attaching_verb",
                {u"attach"_s, u"-n"_s, u"/nonexistent/x.mdf"_s},
                1,
                u"-- /nonexistent/x.mdf\n-- 不能附加：服务器将报错 5120（操作系统错误 3）："
                u"“/nonexistent/x.mdf”所在的目录不存在。\n\n"_s,
                u"共 1 个主数据文件"_s},
        // After "--" every word is a file, a mistyped verb's too (the empty one stops the
        // attach before it connects).
        RunCase{"file_named_like_a_verb_after_double_dash",
                {u"--"_s, u"inspct"_s, u""_s},
                2,
                {},
                u"quillane-attach：文件或目录不能为空。"_s},
        RunCase{"file_named_attach_after_double_dash",
                {u"attach"_s, u"--"_s, u"attach"_s, u""_s},
                2,
                {},
                u"quillane-attach：文件或目录不能为空。"_s},
        RunCase{"unknown_option", {u"--sever"_s}, 2, {}, u"quillane-attach：未知选项“--sever”。"_s},
        RunCase{
            "option_without_its_value", {u"--server"_s}, 2, {}, u"quillane-attach：命令行有误（"_s},
        RunCase{"attach_nothing", {u"-j"_s, u"2"_s}, 2, {}, u"quillane-attach：缺少文件或目录。"_s},
        RunCase{"jobs_not_a_number",
                {u"--jobs"_s, u"four"_s, u"x.mdf"_s},
                2,
                {},
                u"--jobs 须为 1 到 64 之间的整数（收到“four”）"_s},
        RunCase{"jobs_too_many",
                {u"-j"_s, u"65"_s, u"x.mdf"_s},
                2,
                {},
                u"--jobs 须为 1 到 64 之间的整数（收到“65”）"_s},
        RunCase{"map_without_equals",
                {u"--map"_s, u"/srv/data"_s, u"x.mdf"_s},
                2,
                {},
                u"--map 须写成“本机路径=服务器路径”（收到“/srv/data”）"_s},
        RunCase{"map_without_server_side",
                {u"--map"_s, u"/srv/data="_s, u"x.mdf"_s},
                2,
                {},
                u"--map 须写成“本机路径=服务器路径”"_s},
        RunCase{"map_to_a_relative_server_path",
                {u"--map"_s, u"/srv/data=data"_s, u"x.mdf"_s},
                2,
                {},
                u"--map 的服务器路径须是绝对路径"_s},
        // A mapping that holds none of the files is said after the run: every path went unmapped.
        RunCase{"map_that_holds_no_file",
                {u"inspect"_s, u"--map"_s, u"/nowhere=/srv"_s, u"/nowhere-else/x.mdf"_s},
                1,
                u"共 1 个主数据文件：0 个可以附加，1 个不能附加。"_s,
                u"--map “/nowhere=/srv”没有对应任何文件"_s},
        RunCase{"release_unknown",
                {u"--dry-run"_s, u"--release"_s, u"2018"_s, u"x.mdf"_s},
                2,
                {},
                u"--release 须是 SQL Server 的发行版，如 2019 或 2008R2（收到“2018”）。"_s},
        RunCase{"release_only_for_a_dry_run",
                {u"--release"_s, u"2019"_s, u"x.mdf"_s},
                2,
                {},
                u"--release 只用于试运行（--dry-run）"_s},
        RunCase{"help_says_a_rebuilt_log_needs_a_full_backup",
                {u"--help"_s},
                0,
                u"重建的日志开始新的日志链：附加后请立即做一次完整备份"_s,
                {}},
        RunCase{"attach_empty_argument", {u"x.mdf"_s, u""_s}, 2, {}, u"文件或目录不能为空"_s},
        RunCase{"help_shows_the_login_options", {u"--help"_s}, 0, u"  -U, --user <登录名>"_s, {}},
        RunCase{"sql_login_without_a_name",
                {u"-U"_s, u" "_s, u"x.mdf"_s},
                2,
                {},
                u"quillane-attach：-U 须给出 SQL 登录名。\n"_s},
        RunCase{"password_file_without_a_sql_login",
                {u"--password-file"_s, u"/dev/null"_s, u"x.mdf"_s},
                2,
                {},
                u"--password-file 只用于 -U 的 SQL 登录。"_s},
        RunCase{"no_encryption_and_encryption",
                {u"--no-encrypt"_s, u"--trust-server-certificate"_s, u"x.mdf"_s},
                2,
                {},
                u"--no-encrypt 不能与 --encrypt、--ca-file 或 --trust-server-certificate 同用。"_s},
        RunCase{"a_checked_and_an_unchecked_certificate",
                {u"--ca-file"_s, u"/dev/null"_s, u"--trust-server-certificate"_s, u"x.mdf"_s},
                2,
                {},
                u"二者只能选一"_s},
        RunCase{"a_ca_file_that_cannot_be_read",
                {u"--encrypt"_s, u"--ca-file"_s, u"/no/such/ca.pem"_s, u"x.mdf"_s},
                2,
                {},
                u"无法读取 CA 文件“/no/such/ca.pem”。"_s},
        RunCase{"inspect_nothing",
                {u"inspect"_s},
                2,
                {},
                u"quillane-attach inspect：缺少文件或目录。\n"
                u"用“quillane-attach inspect --help”查看用法。\n"_s},
        RunCase{"inspect_unknown_option",
                {u"inspect"_s, u"--jsn"_s, u"x.mdf"_s},
                2,
                {},
                u"quillane-attach inspect：未知选项“--jsn”。"_s},
        RunCase{"inspect_unknown_short_option",
                {u"inspect"_s, u"-x"_s, u"x.mdf"_s},
                2,
                {},
                u"未知选项“-x”"_s},
        RunCase{"inspect_value_where_none_is_taken",
                {u"inspect"_s, u"--json=yes"_s, u"x.mdf"_s},
                2,
                {},
                u"quillane-attach inspect：命令行有误（"_s},
        RunCase{"inspect_empty_argument", {u"inspect"_s, u""_s}, 2, {}, u"文件或目录不能为空"_s},
        RunCase{"inspect_help",
                {u"inspect"_s, u"--help"_s},
                0,
                u"用法：quillane-attach inspect [选项] 文件|目录...\n"_s,
                {}},
        RunCase{"inspect_help_lists_options",
                {u"inspect"_s, u"-h"_s},
                0,
                u"  --map <本机=服务器>"_s,
                {}}),
    [](const auto& info) { return std::string(info.param.what); });

// A word that names a directory here is that directory, whatever it looks like.
TEST(Verbs, AWordThatExistsHereIsAFileOrDirectory) {
    // QTemporaryDir removes the directory and its contents when it goes out of scope at the end of
    // the test.
    const QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The directory is named like a mistyped verb, so the word could be read either way.
    ASSERT_TRUE(QDir(dir.path()).mkdir(u"inspct"_s));
    const QString before = QDir::currentPath();
    // The current directory belongs to the whole process, and Run resolves the relative word
    // "inspct" against it.
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    QString out;
    QString err;
    QTextStream outStream(&out);
    QTextStream errStream(&err);
    Io io{outStream, errStream};
    const int status = quillane::cli::Run({u"quillane-attach"_s, u"inspct"_s}, io);
    // The old directory is restored before the checks, so later tests run where they expect and
    // the temporary directory is not the current one when it is removed.
    QDir::setCurrent(before);
    errStream.flush();
    // The word was taken as a directory rather than an unknown command: the run reaches the point
    // of finding no *.mdf files and ends with kExitNotReady instead of the usage status 2.
    EXPECT_EQ(status, kExitNotReady);
    EXPECT_EQ(err, u"目录“inspct”中没有 *.mdf 文件。\n"_s);
}

}  // namespace
