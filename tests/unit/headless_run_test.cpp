// The command line's run against the scripted double: every entry judged from its own primary
// file first (fixture files on disk), then what it sends, logs and reports on one session.
#include "engine/headless_run.h"

#include <gtest/gtest.h>

#include "support/qt_printers.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <memory>

#include "engine/statements.h"
#include "log/run_log.h"
#include "log_reader.h"
#include "mdf_fixture.h"
#include "support/scripted_driver.h"

using namespace quillane;
using namespace Qt::Literals::StringLiterals;
using testsupport::ScriptedDriver;

namespace {

// A fixed clock for the run log: every entry is stamped with this moment and lands in the file for
// its date, so Logged can find that file and strip the same stamp from every line.
const QDateTime kNow(QDate(2026, 12, 10), QTime(9, 30, 15));

// The scripted double keys its replies by the exact text it executes, and records that text in
// executed. Statements the run sends end in "\r\n", so keys and expectations for them are built
// with this ending.
QString Sent(const QString& statement) {
    return statement + u"\r\n"_s;
}

// Goes through QFile::encodeName so a fixture written with std::filesystem lands at the same
// bytes-on-disk path that Qt code later opens from the QString.
std::filesystem::path Fs(const QString& path) {
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

// One fixture per test. folder_ holds the run log and files_ the database files. state_ is shared
// with every ScriptedDriver the run creates, so replies queued before a run, and statements
// recorded during it, span all of its sessions.
class HeadlessRunTest : public testing::Test {
  protected:
    // Members are initialised in declaration order, so both temporary directories exist before
    // log_ and dir_ use their paths. The log's report callback appends to reports_, the same list
    // the run reports into. dir_ is the canonical path, so paths built with At compare equal to
    // canonical paths the run logs and sends.
    HeadlessRunTest()
        : state_(std::make_shared<ScriptedDriver::State>()),
          log_(
              folder_.path(), [this](const QString& text) { reports_.append(text); },
              [] { return kNow; }, QLocale::c()),
          dir_(QDir(files_.path()).canonicalPath()) {}

    // Builds expected local paths with '/', the form the run reports and names in its statements.
    QString At(const QString& name) const { return dir_ + u'/' + name; }

    // A primary file `name`.mdf here recording `database` and the files (id, status, path), with
    // a file of the same database written here for each recorded path of `present`; and the
    // server's answers to its name and file queries, as the server reads the same file.
    void Database(const QString& stem, const QString& database,
                  const QList<std::tuple<int, int, QString>>& files,
                  const QStringList& present = {}) {
        // Each recorded file gets the logical name "n". status 2 marks a data file and 0x100042 a
        // log.
        mdf::FixtureSpec fixture;
        fixture.databaseName = database.toStdU16String();
        for (const auto& [id, status, recorded] : files) {
            fixture.files.push_back(
                {status, static_cast<std::int16_t>(id), u"n", recorded.toStdU16String()});
        }
        const QString primary = At(stem + u".mdf"_s);
        // Database makes no directory itself, so each path in present must sit in a directory that
        // already exists.
        mdf::WritePrimaryFile(Fs(primary), fixture);
        for (const QString& path : present) {
            // Every present file, data or log, is written as a matching file of this primary's
            // database, so the judge finds it belongs.
            mdf::WriteMatchingLogFile(Fs(primary), Fs(path));
        }
        // Replies are queued with append, one per execution. Tests that need a different answer
        // replace the whole queue with '='. The trailing spaces after the name must not reach the
        // log, where the first test expects "附加后的数据库名：a".
        state_->replies[Sent(engine::NameQuery(primary))].append(
            {{{u"property"_s, u"value"_s},
              {{u"Database version"_s, u"904"_s}, {u"Database name"_s, database + u"  "_s}}},
             {}});
        // The column names mirror the server's file query. The four trailing spaces on each path
        // are likewise absent from the logged "数据库文件:" lines.
        ScriptedDriver::Reply rows{{{u"status"_s, u"fileid"_s, u"name"_s, u"filename"_s}, {}}, {}};
        for (const auto& [id, status, recorded] : files) {
            rows.result.rows.append(
                {QString::number(status), QString::number(id), u"n"_s, recorded + u"    "_s});
        }
        state_->replies[Sent(engine::FileQuery(primary))].append(rows);
    }

    // Each call makes a new HeadlessRun whose driver factory returns a fresh ScriptedDriver on the
    // shared state. Connect is asserted only in Attach mode. The stop flag stays false, so every
    // entry is allowed to begin.
    engine::RunTotals Run(const QStringList& files, engine::HeadlessOptions options = {}) {
        engine::HeadlessRun run(
            options, [this] { return std::make_unique<ScriptedDriver>(state_); }, log_,
            {[this](const QString& text) { reports_.append(text); },
             [this](const engine::EntryOutcome& outcome) { outcomes_.append(outcome); }});
        if (options.mode == engine::RunMode::Attach) {
            EXPECT_TRUE(run.Connect());
        }
        const std::atomic<bool> stop{false};
        return run.Run(files, stop);
    }

    // An entry with empty text gives the part every entry at kNow shares. That slice is handed to
    // LogMessages so only the messages come back, in written order.
    QStringList Logged() const {
        const QString empty = log::RunLog::EntryText(kNow, QLocale::c(), {});
        return testsupport::LogMessages(log_.FilePath(kNow.date()),
                                        empty.sliced(1, empty.size() - 5));
    }

    QTemporaryDir folder_;
    QTemporaryDir files_;
    std::shared_ptr<ScriptedDriver::State> state_;
    log::RunLog log_;
    QString dir_;
    QStringList reports_;
    // Filled by the outcome callback, one element per entry in the order the entries were run.
    QList<engine::EntryOutcome> outcomes_;
};

// The second entry's primary file records no log: the judge refuses it and nothing of it is sent,
// and no statement is made from what the first entry's files were.
TEST_F(HeadlessRunTest, EachEntryIsJudgedFromItsOwnFileAndARefusalSendsNothing) {
    // The files are recorded under E:\old, while the log and the third file exist here beside
    // a.mdf. The attach therefore names the local paths, but the log still prints the recorded
    // ones.
    Database(u"a"_s, u"a"_s,
             {{1, 2, u"E:\\old\\a.mdf"_s},
              {2, 0x100042, u"E:\\old\\a_log.ldf"_s},
              {3, 2, u"E:\\old\\a_2.ndf"_s}},
             {At(u"a_log.ldf"_s), At(u"a_2.ndf"_s)});
    // b records only its primary file and no log. No reply is queued for it, because the judge
    // refuses it before any query.
    Database(u"b"_s, u"b"_s, {{1, 2, u"E:\\old\\b.mdf"_s}});
    const QString attachA =
        engine::AttachStatement(u"a"_s, {At(u"a.mdf"_s), At(u"a_log.ldf"_s), At(u"a_2.ndf"_s)});
    // An empty Reply is a success with no rows.
    state_->replies[Sent(attachA)].append(ScriptedDriver::Reply{});

    const engine::RunTotals totals = Run({At(u"a.mdf"_s), At(u"b.mdf"_s)});

    const QString refused =
        u"主数据文件“"_s + At(u"b.mdf"_s) +
        u"”没有附加，也没有向服务器发送任何语句：不能附加：主数据文件的文件列表里没有"
        u"日志文件，写不出附加语句。"_s;
    // The selection lines count entries from 0. The file lines show the recorded paths with the
    // padding trimmed, and the log file gets its own label.
    EXPECT_EQ(Logged(), (QStringList{u"选中第【0】文件,选中文件名："_s + At(u"a.mdf"_s),
                                     u"附加后的数据库名：a"_s, u"数据库文件:E:\\old\\a.mdf"_s,
                                     u"日志文件:E:\\old\\a_log.ldf"_s,
                                     u"数据库文件:E:\\old\\a_2.ndf"_s, u"附加数据库【a】成功！"_s,
                                     u"选中第【1】文件,选中文件名："_s + At(u"b.mdf"_s), refused}));
    EXPECT_EQ(reports_, QStringList{refused});
    // Nothing of b is executed, not even its name query: the judgement from the file on disk comes
    // before any statement.
    EXPECT_EQ(state_->executed,
              (QStringList{Sent(engine::NameQuery(At(u"a.mdf"_s))),
                           Sent(engine::FileQuery(At(u"a.mdf"_s))), Sent(attachA)}));
    EXPECT_EQ(totals.attached, 1);
    EXPECT_EQ(totals.failed, 1);
    ASSERT_EQ(outcomes_.size(), 2);
    EXPECT_EQ(outcomes_[1].status, engine::EntryStatus::Failed);
    EXPECT_TRUE(outcomes_[1].statements.isEmpty());
    EXPECT_EQ(outcomes_[1].judgement.verdict.failure, engine::Failure::NoLogRecord);
}

// With the window's statement the log shows files 1 and 2 only, as the window's does; the file it
// leaves out is looked at where it was recorded.
TEST_F(HeadlessRunTest, TheWindowsStatementNamesFilesOneAndTwo) {
    // The log and the third file are recorded inside logs/, so the directory must exist before
    // Database writes them.
    QDir().mkpath(At(u"logs"_s));
    Database(u"a"_s, u"a"_s,
             {{1, 2, At(u"a.mdf"_s)},
              {2, 0x100042, At(u"logs/a_log.ldf"_s)},
              {3, 2, At(u"logs/a_2.ndf"_s)}},
             {At(u"logs/a_log.ldf"_s), At(u"logs/a_2.ndf"_s)});
    // The two-path statement names only the primary and the log. File 3 is left to its recorded
    // path, which here exists.
    const QString attach = engine::AttachStatement(u"a"_s, At(u"a.mdf"_s), At(u"logs/a_log.ldf"_s));
    state_->replies[Sent(attach)].append(ScriptedDriver::Reply{});
    engine::HeadlessOptions options;
    // everyFile = false selects the window's statement rather than naming every file.
    options.rules.everyFile = false;

    EXPECT_EQ(Run({At(u"a.mdf"_s)}, options).attached, 1);

    EXPECT_EQ(Logged(),
              (QStringList{u"选中第【0】文件,选中文件名："_s + At(u"a.mdf"_s),
                           u"附加后的数据库名：a"_s, u"数据库文件:"_s + At(u"a.mdf"_s),
                           u"日志文件:"_s + At(u"logs/a_log.ldf"_s), u"附加数据库【a】成功！"_s}));
    EXPECT_EQ(state_->executed.last(), Sent(attach));
}

// Three entries fail in three ways: no name row, a failed name query, and a failed attach. Each
// failure is reported and logged, and the run goes on to the next entry.
TEST_F(HeadlessRunTest, ServerFailuresAreReportedAndTheRunGoesOn) {
    const auto two = [](const QString& stem) {
        return QList<std::tuple<int, int, QString>>{
            {1, 2, u"E:\\old\\"_s + stem + u".mdf"_s},
            {2, 0x100042, u"E:\\old\\"_s + stem + u"_log.ldf"_s}};
    };
    Database(u"odd"_s, u"odd"_s, two(u"odd"_s), {At(u"odd_log.ldf"_s)});
    // No "Database name" row: skipped, with nothing but its selection line, as in the window.
    state_->replies[Sent(engine::NameQuery(At(u"odd.mdf"_s)))] = {
        {{{u"property"_s, u"value"_s}, {{u"Database version"_s, u"904"_s}}}, {}}};
    Database(u"gone"_s, u"gone"_s, two(u"gone"_s), {At(u"gone_log.ldf"_s)});
    // Replacing the queue makes the name query answer with server error 5120 and no rows.
    state_->replies[Sent(engine::NameQuery(At(u"gone.mdf"_s)))] = {
        {{}, u"Unable to open the physical file \"gone\"."_s, 5120}};
    // The database name holds a ']'. The expected statement comes from AttachStatement with that
    // same name, so it matches whatever form the run sends.
    Database(u"a"_s, u"a]"_s, two(u"a"_s), {At(u"a_log.ldf"_s)});
    const QString attach = engine::AttachStatement(u"a]"_s, At(u"a.mdf"_s), At(u"a_log.ldf"_s));
    state_->replies[Sent(attach)].append({{}, u"Database 'a]' already exists."_s, 1801});

    const engine::RunTotals totals = Run({At(u"odd.mdf"_s), At(u"gone.mdf"_s), At(u"a.mdf"_s)});

    // The report quotes the failing SQL, which shows NameQuery's text for the primary with its
    // "\r\n" ending.
    const QString nameReport =
        u"检查数据库名出错！错误：Unable to open the physical file "
        u"\"gone\".\r\n Sql:DBCC checkprimaryfile(N'"_s +
        At(u"gone.mdf"_s) + u"', 2)\r\n"_s;
    const QString attachReport =
        u"附加数据库出错！错误：Database 'a]' already exists.\r\n Sql:"_s + Sent(attach);
    EXPECT_EQ(reports_, (QStringList{nameReport, attachReport}));
    // odd leaves only its selection line, and gone has no name or file lines: both stopped before
    // the file query.
    EXPECT_EQ(Logged(), (QStringList{u"选中第【0】文件,选中文件名："_s + At(u"odd.mdf"_s),
                                     u"选中第【1】文件,选中文件名："_s + At(u"gone.mdf"_s),
                                     nameReport, u"选中第【2】文件,选中文件名："_s + At(u"a.mdf"_s),
                                     u"附加后的数据库名：a]"_s, u"数据库文件:E:\\old\\a.mdf"_s,
                                     u"日志文件:E:\\old\\a_log.ldf"_s, attachReport}));
    EXPECT_EQ(totals.skipped, 1);
    EXPECT_EQ(totals.failed, 2);
    ASSERT_EQ(outcomes_.size(), 3);
    EXPECT_EQ(outcomes_[0].skipReason, engine::SkipReason::NoDatabaseName);
    EXPECT_EQ(outcomes_[1].serverError, 5120);
    EXPECT_EQ(outcomes_[2].error, u"Database 'a]' already exists."_s);
    EXPECT_EQ(outcomes_[2].serverError, 1801);
    EXPECT_EQ(outcomes_[2].statement, Sent(attach));
}

// The session dies while the attach statement runs: nobody knows whether the database was
// attached. A fresh session asks DB_ID, and the entry ends attached, failed, or unknown when
// even that cannot be asked; the log says which.
TEST_F(HeadlessRunTest, AnAttachWhoseSessionDiedIsSettledByTheNextSession) {
    // The files are recorded as x.mdf and x_log.ldf, but the primary is written as db.mdf. Only
    // the log exists here under its recorded name.
    const QList<std::tuple<int, int, QString>> two{{1, 2, u"E:\\old\\x.mdf"_s},
                                                   {2, 0x100042, u"E:\\old\\x_log.ldf"_s}};
    const struct {
        const char* what;
        std::optional<ScriptedDriver::Reply> check;  // nullopt: the check fails too
        engine::EntryStatus status;
        QString line;
    } cases[] = {
        {"attached", ScriptedDriver::Reply{{{u""_s}, {{u"5"_s}}}, {}},
         engine::EntryStatus::Attached, u"重新连接后用 DB_ID(N'db') 查得：数据库【db】已附加。"_s},
        {"not_attached", ScriptedDriver::Reply{{{u""_s}, {{QString()}}}, {}},
         engine::EntryStatus::Failed, u"重新连接后用 DB_ID(N'db') 查得：数据库【db】没有附加。"_s},
        {"still_unknown", std::nullopt, engine::EntryStatus::Unknown,
         u"重新连接后仍查不出数据库【db】是否已附加，结果未知：Communication link failure"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a fresh state and fresh lists, so earlier queues and recorded
        // statements do not leak into it. log_ is not cleared.
        state_ = std::make_shared<ScriptedDriver::State>();
        reports_.clear();
        outcomes_.clear();
        Database(u"db"_s, u"db"_s, two, {At(u"x_log.ldf"_s)});
        const QString attach =
            engine::AttachStatement(u"db"_s, At(u"db.mdf"_s), At(u"x_log.ldf"_s));
        // An error with code 0 and this text is what makes the run treat the session as lost; the
        // test then expects connectionLost.
        state_->replies[Sent(attach)].append({{}, u"Communication link failure"_s, 0});
        // The DB_ID check is keyed without the "\r\n" that Sent adds, so it is sent without it.
        state_->replies[u"SELECT DB_ID(N'db')"_s].append(
            c.check.value_or(ScriptedDriver::Reply{{}, u"Communication link failure"_s, 0}));

        const engine::RunTotals totals = Run({At(u"db.mdf"_s)});

        ASSERT_EQ(outcomes_.size(), 1);
        EXPECT_EQ(outcomes_[0].status, c.status);
        EXPECT_TRUE(outcomes_[0].connectionLost);
        // The check runs after the attach, on a new driver that shares the same state.
        EXPECT_EQ(state_->executed.last(), u"SELECT DB_ID(N'db')"_s);
        EXPECT_EQ(reports_.value(0),
                  u"附加数据库【db】时与服务器的连接中断，结果未知：Communication link failure"_s);
        EXPECT_EQ(reports_.value(1), c.line);
        // contains, not equality, because log_ keeps the lines of earlier cases.
        EXPECT_TRUE(Logged().contains(c.line));
        EXPECT_EQ(totals.unknown, c.status == engine::EntryStatus::Unknown ? 1 : 0);
        EXPECT_EQ(totals.attached, c.status == engine::EntryStatus::Attached ? 1 : 0);
    }
}

// A server that refuses to make the new log (1813 after FOR ATTACH_REBUILD_LOG) gets its
// requirements said in Chinese beside its own words.
TEST_F(HeadlessRunTest, ARefusedRebuildIsExplainedInChinese) {
    // No file is present here besides the primary, so with rebuildLog set the statement names only
    // the primary.
    Database(u"r"_s, u"r"_s, {{1, 2, u"E:\\old\\r.mdf"_s}, {2, 0x100042, u"E:\\old\\r_log.ldf"_s}});
    const QString attach =
        engine::AttachStatement(u"r"_s, {At(u"r.mdf"_s)}, engine::AttachClause::AttachRebuildLog);
    // The double answers 1813, the code the explanation is keyed to.
    state_->replies[Sent(attach)].append(
        {{}, u"Could not open new database 'r'. CREATE DATABASE is aborted."_s, 1813});
    engine::HeadlessOptions options;
    options.rules.rebuildLog = true;

    EXPECT_EQ(Run({At(u"r.mdf"_s)}, options).failed, 1);

    ASSERT_FALSE(reports_.isEmpty());
    EXPECT_TRUE(reports_.last().startsWith(
        u"SQL Server 只为干净地关闭（正常分离）且可读写的数据库重建日志"_s))
        << reports_.last().toStdString();
    // The explanation is written to the log as well as reported.
    EXPECT_EQ(Logged().last(), reports_.last());
}

// The server reads another file at that path than the one read here: nothing is attached.
TEST_F(HeadlessRunTest, AServerThatReadsAnotherFileIsNotGivenTheStatement) {
    Database(u"a"_s, u"a"_s, {{1, 2, u"E:\\old\\a.mdf"_s}, {2, 0x100042, u"E:\\old\\a_log.ldf"_s}},
             {At(u"a_log.ldf"_s)});
    // The server's file list puts the primary at E:\other, while the file read here records
    // E:\old.
    state_->replies[Sent(engine::FileQuery(At(u"a.mdf"_s)))] = {
        {{{u"status"_s, u"fileid"_s, u"name"_s, u"filename"_s},
          {{u"2"_s, u"1"_s, u"n"_s, u"E:\\other\\a.mdf"_s}}},
         {}}};

    EXPECT_EQ(Run({At(u"a.mdf"_s)}).failed, 1);

    // Only the name and file queries were executed; the attach was withheld.
    EXPECT_EQ(state_->executed.size(), 2);
    EXPECT_TRUE(reports_.value(0).startsWith(u"服务器读到的主数据文件“"_s))
        << reports_.value(0).toStdString();
}

// The server says which release it is, and the judge judges for that one: a SQL Server 2005 file
// goes to a 2014 server and is refused, unsent, for a 2019 one.
TEST_F(HeadlessRunTest, TheServersReleaseDecidesWhichVersionsItTakes) {
    // The fixture is written directly, with no replies queued, because the first run must send
    // nothing.
    mdf::FixtureSpec fixture;
    fixture.databaseName = u"old";
    fixture.version = 611;
    fixture.files = {{2, 1, u"old", u"E:\\old\\old.mdf"},
                     {0x100042, 2, u"l", u"E:\\old\\old_log.ldf"}};
    mdf::WritePrimaryFile(Fs(At(u"old.mdf"_s)), fixture);
    mdf::WriteMatchingLogFile(Fs(At(u"old.mdf"_s)), Fs(At(u"old_log.ldf"_s)));

    Run({At(u"old.mdf"_s)});
    ASSERT_EQ(outcomes_.size(), 1);
    // 950 comes from the judge for the double's default server release, before any query is made.
    EXPECT_EQ(outcomes_[0].serverError, 950);
    EXPECT_TRUE(state_->executed.isEmpty());

    // Only outcomes_ is cleared. state_ keeps its empty executed list, so the second check sees
    // only the second run's statements.
    outcomes_.clear();
    // The release now comes from the double's version string, and the same file is judged with no
    // failure.
    state_->serverVersion = u"12.00.6024"_s;
    Run({At(u"old.mdf"_s)});
    ASSERT_EQ(outcomes_.size(), 1);
    EXPECT_EQ(outcomes_[0].judgement.verdict.failure, engine::Failure::None);
    EXPECT_FALSE(state_->executed.isEmpty());
}

TEST_F(HeadlessRunTest, AServerThatCannotBeReachedIsSaidAsTheWindowSaysIt) {
    // Makes the driver's open fail with this text.
    state_->openError = u"Unable to connect to data source"_s;
    // Only a report sink is given; the outcome callback is left empty.
    engine::HeadlessRun run({}, [this] { return std::make_unique<ScriptedDriver>(state_); }, log_,
                            {[this](const QString& text) { reports_.append(text); }, {}});
    EXPECT_FALSE(run.Connect());
    EXPECT_EQ(reports_, QStringList{u"数据库连接失败！Unable to connect to data source"_s});
}

// Once asked to stop, no entry begins; the rest are accounted for as not started.
TEST_F(HeadlessRunTest, AStoppedRunBeginsNothingMore) {
    engine::HeadlessRun run(
        {}, [this] { return std::make_unique<ScriptedDriver>(state_); }, log_,
        {[this](const QString& text) { reports_.append(text); },
         [this](const engine::EntryOutcome& outcome) { outcomes_.append(outcome); }});
    // Set before Run starts, so the stop is seen before the first entry. The listed files need not
    // exist.
    const std::atomic<bool> stop{true};
    const engine::RunTotals totals = run.Run({At(u"a.mdf"_s), At(u"b.mdf"_s)}, stop);
    EXPECT_TRUE(state_->executed.isEmpty());
    EXPECT_EQ(totals.skipped, 2);
    EXPECT_EQ(totals.notStarted, 2);
    ASSERT_EQ(outcomes_.size(), 2);
    // Every entry still yields an outcome, marked as not started.
    EXPECT_EQ(outcomes_[1].skipReason, engine::SkipReason::NotStarted);
}

}  // namespace
