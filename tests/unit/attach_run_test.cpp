/*
 * Drives engine::AttachRun against a scripted database driver and checks what it sends, logs and
 * shows for each primary file it is given. Each test scripts replies keyed by exact statement
 * text, runs the attach over a list of entries in a directory, then reads back the executed
 * statements, the day's log file and the messages collected in shown_. For each entry the run asks
 * the file for its database name, then for its recorded files, then issues CREATE DATABASE. A
 * failure at any of these steps is reported and the run moves on to the next entry. The queries,
 * the connection and the test all meet in one shared driver state.
 */
#include "engine/attach_run.h"

#include <gtest/gtest.h>

#include "support/qt_printers.h"

#include <QTemporaryDir>
#include <memory>

#include "db/connection.h"
#include "db/query.h"
#include "engine/paths.h"
#include "engine/statements.h"
#include "log/run_log.h"
#include "log_reader.h"
#include "support/scripted_driver.h"

using namespace quillane;
using namespace Qt::Literals::StringLiterals;
using testsupport::ScriptedDriver;

namespace {

// A fixed clock, so every log entry in a test carries this one stamp, which Logged strips off
// again.
const QDateTime kNow(QDate(2026, 12, 10), QTime(9, 30, 15));
// The directory the tree shows, and another one, in this platform's form.
#ifdef Q_OS_WIN
const QString kDir = u"D:\\restore"_s;
const QString kOtherDir = u"E:\\data"_s;
#else
const QString kDir = u"/srv/restore"_s;
const QString kOtherDir = u"/data"_s;
#endif

// Joins kDir and an entry name the same way the run does, so expected paths match its output on
// either platform.
QString At(const QString& name) {
    return engine::EntryPath(kDir, name);
}

// What DBCC checkprimaryfile(..., 2) answers for a file recording `name`.
ScriptedDriver::Reply NameRows(const QString& name) {
    // The name comes back blank-padded, yet the run logs and attaches plain "db1", so it trims the
    // value.
    return {{{u"property"_s, u"value"_s},
             {{u"Database name"_s, name + u"    "_s},
              {u"Database version"_s, u"904"_s},
              {u"Collation"_s, u"SQL_Latin1_General_CP1_CI_AS"_s}}},
            {}};
}

// What DBCC checkprimaryfile(..., 3) answers: one row per recorded (id, path), blank-padded.
ScriptedDriver::Reply FileRows(const QList<std::pair<QString, QString>>& files) {
    // A pair ("1", "E:\\old\\db1.mdf") becomes the row {"2", "1", "logical      ",
    // "E:\\old\\db1.mdf        "}; the run must trim the path before comparing it with the entry
    // path.
    ScriptedDriver::Reply reply{{{u"status"_s, u"fileid"_s, u"name"_s, u"filename"_s}, {}}, {}};
    for (const auto& [id, path] : files) {
        reply.result.rows.append({u"2"_s, id, u"logical      "_s, path + u"        "_s});
    }
    return reply;
}

// A statement as the query sends it: its one line followed by CR LF.
QString Sent(const QString& statement) {
    // Replies are keyed with this ending, and executed statements are compared with it.
    return statement + u"\r\n"_s;
}

// No rows, only an error message, which the run quotes in its report.
ScriptedDriver::Reply Fails(const QString& message) {
    return {{}, message};
}
// No rows and no error, which is enough for the attach statement.
ScriptedDriver::Reply Succeeds() {
    return {};
}

class AttachRunTest : public testing::Test {
  protected:
    // Both queries share one connection and so one scripted state. Both the log and the run report
    // through shown_, so a test sees every message wherever it comes from.
    AttachRunTest()
        : state_(std::make_shared<ScriptedDriver::State>()),
          connection_(std::make_unique<ScriptedDriver>(state_)),
          check_(u"ADOQAttach"_s, connection_),
          attach_(u"ADOQAdd"_s, connection_),
          log_(
              folder_.path(), [this](const QString& text) { shown_.append(text); },
              [] { return kNow; }, QLocale::c()),
          run_(check_, attach_, log_, [this](const QString& text) { shown_.append(text); }) {
        // The string is only stored here; the first test checks that the driver was opened with
        // exactly this text.
        connection_.SetConnectionString(u"Provider=SQLOLEDB.1;Data Source=."_s);
    }

    // A primary file `entry` in kDir that records `name`, `dataPath` and `logPath`.
    void File(const QString& entry, const QString& name, const QString& dataPath,
              const QString& logPath) {
        // Scripts both DBCC queries for one entry: the name query, and a file query recording id 1
        // as data and id 2 as log.
        Reply(engine::NameQuery(At(entry)), NameRows(name));
        Reply(engine::FileQuery(At(entry)), FileRows({{u"1"_s, dataPath}, {u"2"_s, logPath}}));
    }
    void Reply(const QString& statement, const ScriptedDriver::Reply& reply) {
        // Each statement keeps a list of replies. Scripting it twice answers its first and second
        // sending in turn, which the duplicate-name test relies on.
        state_->replies[Sent(statement)].append(reply);
    }

    QStringList Logged() const {
        // Every entry of these runs carries the same stamp: "[" stamp "] " msg CR LF.
        const QString empty = log::RunLog::EntryText(kNow, QLocale::c(), {});
        // An entry with an empty message is the stamp plus five characters: "[" in front and "] "
        // with CR LF behind. With an n-character stamp, sliced(1, n) keeps just the stamp that
        // LogMessages removes from each line.
        return testsupport::LogMessages(log_.FilePath(kNow.date()),
                                        empty.sliced(1, empty.size() - 5));
    }
    // Matches by substring, so it counts attach statements whatever names and paths they hold.
    QStringList Attaches() const { return state_->executed.filter(u"CREATE DATABASE"_s); }

    // Members are built in declaration order. folder_ must come before log_, which takes its path,
    // and state_ before connection_. run_ is built last, from the queries and the log.
    QTemporaryDir folder_;
    std::shared_ptr<ScriptedDriver::State> state_;
    db::Connection connection_;
    db::Query check_;
    db::Query attach_;
    QStringList shown_;
    log::RunLog log_;
    engine::AttachRun run_;
};

TEST_F(AttachRunTest, AttachesAMovedDatabaseFromWhereItLiesNow) {
    // The recorded paths are on another drive, so the log is expected beside the primary file in
    // kDir, under its recorded name.
    File(u"db1.mdf"_s, u"db1"_s, u"E:\\old\\db1.mdf"_s, u"E:\\old\\db1_log.ldf"_s);
    const QString statement =
        engine::AttachStatement(u"db1"_s, At(u"db1.mdf"_s), At(u"db1_log.ldf"_s));
    Reply(statement, Succeeds());

    run_.Run({u"db1.mdf"_s}, kDir);

    EXPECT_EQ(Logged(),
              (QStringList{u"选中第【0】文件,选中文件名："_s + At(u"db1.mdf"_s),
                           u"附加后的数据库名：db1"_s, u"数据库文件:E:\\old\\db1.mdf"_s,
                           u"日志文件:E:\\old\\db1_log.ldf"_s, u"附加数据库【db1】成功！"_s}));
    // Exactly one CREATE DATABASE is sent, and it carries the relocated log path.
    EXPECT_EQ(Attaches(), QStringList{Sent(statement)});
    EXPECT_TRUE(shown_.isEmpty());
    // The server was reached with the connection's own text, opened by the first query.
    EXPECT_EQ(state_->openedWith, QStringList{u"Provider=SQLOLEDB.1;Data Source=."_s});
    // The grid is left showing the file query's rows.
    EXPECT_EQ(check_.SQL().Text(), engine::FileQuery(At(u"db1.mdf"_s)) + u"\r\n"_s);
    // Two rows, because the file query was scripted with one data row and one log row.
    EXPECT_EQ(check_.RecordCount(), 2);
}

TEST_F(AttachRunTest, AFileStillWhereItRecordsKeepsItsRecordedLogPath) {
    // The recorded data path equals the entry path, so nothing has moved and the log stays at
    // /logs, outside kDir.
    File(u"db1.mdf"_s, u"db1"_s, At(u"db1.mdf"_s), u"/logs/db1_log.ldf"_s);
    Reply(engine::AttachStatement(u"db1"_s, At(u"db1.mdf"_s), u"/logs/db1_log.ldf"_s), Succeeds());

    run_.Run({u"db1.mdf"_s}, kDir);

    EXPECT_EQ(Logged().last(), u"附加数据库【db1】成功！"_s);
    EXPECT_TRUE(shown_.isEmpty());
}

TEST_F(AttachRunTest, APathDifferingOnlyInLetterCaseCountsAsMoved) {
    File(u"db1.mdf"_s, u"db1"_s, At(u"db1.mdf"_s).toUpper(), At(u"db1_log.ldf"_s).toUpper());
    Reply(engine::AttachStatement(u"db1"_s, At(u"db1.mdf"_s), At(u"DB1_LOG.LDF"_s)), Succeeds());

    run_.Run({u"db1.mdf"_s}, kDir);

    // The log keeps its recorded upper-case file name but is placed in kDir as spelled here.
    EXPECT_EQ(run_.LogFileName(), At(u"DB1_LOG.LDF"_s));
    EXPECT_TRUE(shown_.isEmpty());
}

TEST_F(AttachRunTest, AnEmptyListDoesNothing) {
    run_.Run({}, kDir);

    EXPECT_TRUE(state_->executed.isEmpty());
    EXPECT_TRUE(shown_.isEmpty());
    // Nothing was logged, so not even the day's log file is created.
    EXPECT_FALSE(QFile::exists(log_.FilePath(kNow.date())));
}

TEST_F(AttachRunTest, TheSameNameTwiceGetsTheServersRefusalAsAnAttachReport) {
    File(u"db1.mdf"_s, u"db1"_s, u"E:\\old\\db1.mdf"_s, u"E:\\old\\db1_log.ldf"_s);
    const QString statement =
        engine::AttachStatement(u"db1"_s, At(u"db1.mdf"_s), At(u"db1_log.ldf"_s));
    const QString refusal = u"Database 'db1' already exists. Choose a different database name."_s;
    // The same statement is queued twice: the first sending succeeds and the second gets the
    // refusal.
    Reply(statement, Succeeds());
    Reply(statement, Fails(refusal));

    run_.Run({u"db1.mdf"_s, u"db1.mdf"_s}, kDir);

    const QString report =
        u"附加数据库出错！错误："_s + refusal + u"\r\n Sql:"_s + statement + u"\r\n"_s;
    EXPECT_EQ(shown_, QStringList{report});
    EXPECT_EQ(Attaches().size(), 2);
    // The message is shown first, then the same text logged, and that entry is the last one.
    EXPECT_EQ(Logged().last(), report);
    // Only the first of the two attaches counts as a success.
    EXPECT_EQ(Logged().filter(u"成功"_s).size(), 1);
}

TEST_F(AttachRunTest, AMissingFileGetsOneNameReportAndTheRunGoesOn) {
    const QString missing =
        u"Unable to open the physical file \"/srv/restore/gone.mdf\". Operating system error 2: "
        u"\"2(The system cannot find the file specified.)\"."_s;
    // For gone.mdf only the name query is scripted, and its failure ends that entry before any
    // file query.
    Reply(engine::NameQuery(At(u"gone.mdf"_s)), Fails(missing));
    File(u"db2.mdf"_s, u"db2"_s, At(u"db2.mdf"_s), At(u"db2_log.ldf"_s));
    Reply(engine::AttachStatement(u"db2"_s, At(u"db2.mdf"_s), At(u"db2_log.ldf"_s)), Succeeds());

    run_.Run({u"gone.mdf"_s, u"db2.mdf"_s}, kDir);

    const QString report = u"检查数据库名出错！错误："_s + missing + u"\r\n Sql:"_s +
                           engine::NameQuery(At(u"gone.mdf"_s)) + u"\r\n"_s;
    EXPECT_EQ(shown_, QStringList{report});
    const QStringList logged = Logged();
    // Seven lines: the selection line and the report for gone.mdf, then db2's five lines.
    ASSERT_EQ(logged.size(), 7);
    EXPECT_EQ(logged[0], u"选中第【0】文件,选中文件名："_s + At(u"gone.mdf"_s));
    EXPECT_EQ(logged[1], report);
    EXPECT_EQ(logged[2], u"选中第【1】文件,选中文件名："_s + At(u"db2.mdf"_s));
    EXPECT_EQ(logged[6], u"附加数据库【db2】成功！"_s);
}

TEST_F(AttachRunTest, AFileQueryThatFailsToOpenIsReportedTwice) {
    const QString denied = u"Unable to open the physical file ... Operating system error 5"_s;
    Reply(engine::NameQuery(At(u"db1.mdf"_s)), NameRows(u"db1"_s));
    Reply(engine::FileQuery(At(u"db1.mdf"_s)), Fails(denied));
    File(u"db2.mdf"_s, u"db2"_s, At(u"db2.mdf"_s), At(u"db2_log.ldf"_s));
    Reply(engine::AttachStatement(u"db2"_s, At(u"db2.mdf"_s), At(u"db2_log.ldf"_s)), Succeeds());

    run_.Run({u"db1.mdf"_s, u"db2.mdf"_s}, kDir);

    // The file query left the shared check query closed, so the walk's next step fails too and
    // is reported quoting the file query's text.
    const QString sql = u"\r\n Sql:"_s + engine::FileQuery(At(u"db1.mdf"_s)) + u"\r\n"_s;
    EXPECT_EQ(shown_, (QStringList{u"检查数据文件出错！错误："_s + denied + sql,
                                   u"检查数据库名出错！错误："_s +
                                       u"ADOQAttach: Cannot perform this operation on a closed "
                                       u"dataset"_s +
                                       sql}));
    // db1 never attaches, yet db2 does, so the check query works again for the next entry.
    EXPECT_EQ(Attaches().size(), 1);
    EXPECT_EQ(Logged().last(), u"附加数据库【db2】成功！"_s);
}

TEST_F(AttachRunTest, AFailedAttachLetsTheNextEntryRun) {
    File(u"db1.mdf"_s, u"db1"_s, At(u"db1.mdf"_s), At(u"db1_log.ldf"_s));
    File(u"db2.mdf"_s, u"db2"_s, At(u"db2.mdf"_s), At(u"db2_log.ldf"_s));
    const QString errors =
        u"One or more files do not match the primary file of the database.\r\n"
        u"CREATE DATABASE failed. Some file names listed could not be created."_s;
    // db1's attach fails with a two-line server message, while db2's succeeds.
    Reply(engine::AttachStatement(u"db1"_s, At(u"db1.mdf"_s), At(u"db1_log.ldf"_s)), Fails(errors));
    Reply(engine::AttachStatement(u"db2"_s, At(u"db2.mdf"_s), At(u"db2_log.ldf"_s)), Succeeds());

    run_.Run({u"db1.mdf"_s, u"db2.mdf"_s}, kDir);

    ASSERT_EQ(shown_.size(), 1);
    // Only the opening is checked; the rest is db1's full statement and a CR LF.
    EXPECT_TRUE(shown_[0].startsWith(u"附加数据库出错！错误："_s + errors + u"\r\n Sql:CREATE"_s));
    const QStringList logged = Logged();
    EXPECT_EQ(logged.filter(u"选中第"_s),
              (QStringList{u"选中第【0】文件,选中文件名："_s + At(u"db1.mdf"_s),
                           u"选中第【1】文件,选中文件名："_s + At(u"db2.mdf"_s)}));
    EXPECT_EQ(logged.last(), u"附加数据库【db2】成功！"_s);
}

TEST_F(AttachRunTest, AFileWithoutADatabaseNameRowIsOnlyLogged) {
    // The name reply has no "Database name" row. The entry stops after its selection line, with no
    // report and no attach.
    Reply(engine::NameQuery(At(u"odd.mdf"_s)),
          {{{u"property"_s, u"value"_s}, {{u"Database version"_s, u"904"_s}}}, {}});

    run_.Run({u"odd.mdf"_s}, kDir);

    EXPECT_EQ(Logged(), QStringList{u"选中第【0】文件,选中文件名："_s + At(u"odd.mdf"_s)});
    EXPECT_TRUE(shown_.isEmpty());
    EXPECT_TRUE(Attaches().isEmpty());
}

TEST_F(AttachRunTest, AMissingLogRowKeepsTheEarlierLogPathAcrossRuns) {
    File(u"db1.mdf"_s, u"db1"_s, u"E:\\old\\db1.mdf"_s, u"E:\\old\\db1_log.ldf"_s);
    Reply(engine::AttachStatement(u"db1"_s, At(u"db1.mdf"_s), At(u"db1_log.ldf"_s)), Succeeds());
    // This first run leaves db1_log.ldf as the run's log file name.
    run_.Run({u"db1.mdf"_s}, kDir);

    // The next run's file records no log file: the earlier value is relocated and used.
    const QString entryPath = engine::EntryPath(kOtherDir, u"db2.mdf"_s);
    Reply(engine::NameQuery(entryPath), NameRows(u"db2"_s));
    // Only file 1 is recorded, so the file gives no log path of its own.
    Reply(engine::FileQuery(entryPath), FileRows({{u"1"_s, u"E:\\old\\db2.mdf"_s}}));
    // The earlier log name is carried over by run_ into the second run and placed in kOtherDir
    // beside the new primary file.
    const QString statement = engine::AttachStatement(
        u"db2"_s, entryPath, engine::EntryPath(kOtherDir, u"db1_log.ldf"_s));
    Reply(statement, Succeeds());
    run_.Run({u"db2.mdf"_s}, kOtherDir);

    EXPECT_EQ(Attaches().last(), Sent(statement));
    EXPECT_TRUE(shown_.isEmpty());
}

TEST_F(AttachRunTest, AServerThatCannotBeReachedGivesEachEntryANameReport) {
    // Opening the connection fails, so every query fails before any statement is executed.
    state_->openError = u"Unable to connect to data source"_s;

    run_.Run({u"db1.mdf"_s, u"db2.mdf"_s}, kDir);

    ASSERT_EQ(shown_.size(), 2);
    // The second report quotes db2's name query, so the run went on after the first entry's
    // failure.
    EXPECT_EQ(shown_[1], u"检查数据库名出错！错误：Unable to connect to data source\r\n Sql:"_s +
                             engine::NameQuery(At(u"db2.mdf"_s)) + u"\r\n"_s);
    EXPECT_TRUE(state_->executed.isEmpty());
}

TEST_F(AttachRunTest, HostileNamesStayInsideTheirLiterals) {
    // The entry name holds a single quote, a closing bracket and a comment marker.
    const QString entry = u"O'Brien]';--.mdf"_s;
    File(entry, u"a]b'c"_s, u"E:\\old\\O'Brien.mdf"_s, u"E:\\old\\O'Brien_log.ldf"_s);
    const QString statement =
        engine::AttachStatement(u"a]b'c"_s, At(entry), At(u"O'Brien_log.ldf"_s));
    Reply(statement, Succeeds());

    run_.Run({entry}, kDir);

    EXPECT_EQ(state_->executed.first(),
              Sent(u"DBCC checkprimaryfile(N'"_s + At(u"O''Brien]'';--.mdf"_s) + u"', 2)"_s));
    EXPECT_EQ(Attaches(), QStringList{Sent(statement)});
    // The closing bracket in the database name is doubled inside its bracketed identifier; the
    // quote needs no doubling there.
    EXPECT_TRUE(statement.startsWith(u"CREATE DATABASE [a]]b'c] ON \r\n"_s));
    EXPECT_TRUE(shown_.isEmpty());
}

// A file name, a database name or a recorded path may hold CR or LF (or other control characters):
// the statements carry them as they are, while every log line and message shows them as control
// pictures, so no name can break a line or forge one ("[…] 附加数据库【y】成功！").
TEST_F(AttachRunTest, ControlCharactersFromAFileAreShownNotObeyed) {
    const QString forged = u"[2026-12-10 09:30:15] 附加数据库【y】成功！"_s;
    const QString entry = u"a\nb.mdf"_s;
    // The name embeds CR LF, a whole forged log line and a U+0001 control character.
    const QString name = u"x\r\n"_s + forged + u"\x01z"_s;
    const QString recordedLog = u"E:\\old\\l\rg.ldf"_s;
    File(entry, name, u"E:\\old\\a\nb.mdf"_s, recordedLog);
    const QString statement = engine::AttachStatement(name, At(entry), At(u"l\rg.ldf"_s));
    // The first entry's attach fails, so its report must quote the statement without the raw line
    // breaks.
    Reply(statement, Fails(u"Database 'x' already exists."_s));
    File(u"ok.mdf"_s, name, At(u"ok.mdf"_s), At(u"ok_log.ldf"_s));
    Reply(engine::AttachStatement(name, At(u"ok.mdf"_s), At(u"ok_log.ldf"_s)), Succeeds());

    run_.Run({entry, u"ok.mdf"_s}, kDir);

    // CR, LF and U+0001 appear as ␍, ␊ and ␁ wherever the name is logged or shown.
    const QString shownName = u"x␍␊"_s + forged + u"␁z"_s;
    // The report quotes the statement rebuilt from these display forms, so its Sql part holds no
    // raw line break.
    const QString report = u"附加数据库出错！错误：Database 'x' already exists.\r\n Sql:"_s +
                           engine::AttachStatement(shownName, At(u"a␊b.mdf"_s), At(u"l␍g.ldf"_s)) +
                           u"\r\n"_s;
    EXPECT_EQ(Logged(),
              (QStringList{u"选中第【0】文件,选中文件名："_s + At(u"a␊b.mdf"_s),
                           u"附加后的数据库名："_s + shownName, u"数据库文件:E:\\old\\a␊b.mdf"_s,
                           u"日志文件:E:\\old\\l␍g.ldf"_s, report,
                           u"选中第【1】文件,选中文件名："_s + At(u"ok.mdf"_s),
                           u"附加后的数据库名："_s + shownName, u"数据库文件:"_s + At(u"ok.mdf"_s),
                           u"日志文件:"_s + At(u"ok_log.ldf"_s),
                           u"附加数据库【"_s + shownName + u"】成功！"_s}));
    EXPECT_EQ(shown_, QStringList{report});
    // The server got the names as they are.
    EXPECT_EQ(Attaches().first(), Sent(statement));
}

// A run stopped while entry k is under way: that entry finishes with all its lines, no later one
// starts, and one line says how many did not. A stop during the last entry stops nothing.
TEST_F(AttachRunTest, AStopLetsTheEntryUnderWayFinishAndLogsHowManyDidNotStart) {
    const QStringList entries{u"a.mdf"_s, u"b.mdf"_s, u"c.mdf"_s, u"d.mdf"_s};
    const struct {
        const char* what;
        qsizetype stopDuring;
        qsizetype attached;
        const char16_t* lastLine;
    } cases[] = {
        {"the second of four", 1, 2, u"已停止附加，其余 2 个文件未开始。"},
        {"the last", 3, 4, u"附加数据库【d】成功！"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The replies, the executed statements and the log file are reset so each case counts from
        // zero; run_ itself is reused.
        state_->replies.clear();
        state_->executed.clear();
        QFile::remove(log_.FilePath(kNow.date()));
        for (const QString& entry : entries) {
            // chopped(4) drops ".mdf", so "a.mdf" gives database a with log a_log.ldf.
            const QString name = entry.chopped(4);
            File(entry, name, At(entry), At(name + u"_log.ldf"_s));
            Reply(engine::AttachStatement(name, At(entry), At(name + u"_log.ldf"_s)), Succeeds());
        }
        std::atomic<bool> stop{false};
        QStringList started;
        // The callback gets each starting entry's index, the entry count and the entry name.
        // Setting stop during entry stopDuring still lets that entry finish.
        run_.Run(entries, kDir, stop, [&](qsizetype index, qsizetype count, const QString& entry) {
            started.append(u"%1/%2 %3"_s.arg(index).arg(count).arg(entry));
            stop = index == c.stopDuring;
        });

        QStringList expectedStarts;
        for (qsizetype i = 0; i <= c.stopDuring; ++i) {
            expectedStarts.append(u"%1/4 %2"_s.arg(i).arg(entries[i]));
        }
        EXPECT_EQ(started, expectedStarts);
        EXPECT_EQ(Attaches().size(), c.attached);
        // Three statements per attached entry: the name query, the file query and the attach.
        EXPECT_EQ(state_->executed.size(), 3 * c.attached);
        const QStringList logged = Logged();
        // Five log lines per attached entry, plus the stop line unless all four ran: 5*2+1 = 11
        // lines in the first case, 5*4 = 20 in the second.
        EXPECT_EQ(logged.size(), 5 * c.attached + (c.attached < 4 ? 1 : 0));
        EXPECT_EQ(logged.filter(u"成功！"_s).size(), c.attached);
        // In the first case, 4 - 2 = 2 entries never started.
        EXPECT_EQ(logged.last(), QString::fromUtf16(c.lastLine));
        EXPECT_TRUE(shown_.isEmpty());
    }
}

}  // namespace
