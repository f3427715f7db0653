// quillane-attach as a DBA runs it over SSH: the real program, through the real client stack
// (unixODBC, the FreeTDS driver, a Kerberos ticket from the test KDC), against the loopback test
// server. Each run is checked where a DBA and a script would look: the statements the server
// received (byte for byte, spelt out here rather than taken from the engine), the day's log beside
// the program, the databases the server attached, standard error, the JSON and the exit status.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <filesystem>
#include <map>
#include <set>

#include "kdc_env.h"
#include "mdf_fixture.h"
#include "program_result.h"
#include "support/expected_statements.h"
#include "support/qt_printers.h"
#include "test_server.h"

namespace {

using namespace Qt::Literals::StringLiterals;
namespace fs = std::filesystem;

// ---------------------------------------------------------------------------------------------
// The statements as the server must receive them: N'…' with apostrophes doubled, […] with "]"
// doubled, one file a line, and the CR LF a query's text ends with.

using testsupport::AttachSql;
using testsupport::FileSql;
using testsupport::Literal;
using testsupport::NameSql;

const QString kNotFound =
    u"Operating system error 2: \"2(The system cannot find the file "
    u"specified.)\"."_s;
const QString kNewChain =
    u"重建的日志开始一条新的日志链，之前的日志备份接不上它：附加后请立即做一次完整备份。"_s;
const QString k1802 =
    u"CREATE DATABASE failed. Some file names listed could not be created. Check related errors."_s;

fs::path FsPath(const QString& path) {
    return fs::path(path.toStdU16String());
}

// ---------------------------------------------------------------------------------------------
// Fixture databases: a primary file detached from E:\old\ (or wherever `recordedDir` says) with
// the files it records, written beside it unless left out.

struct DbFile {
    int id;
    bool log;
    QString name;    // file name; recorded under recordedDir
    int status = 0;  // the file list's status; 0: a data file's or a log's
};

// The primary file, its log, two secondary data files and a second log.
const QList<DbFile> kFiveFiles{{1, false, u"$.mdf"_s},
                               {2, true, u"$_log.ldf"_s},
                               {3, false, u"$_2.ndf"_s},
                               {4, false, u"$_3.ndf"_s},
                               {5, true, u"$_log2.ldf"_s}};
const QList<DbFile> kTwoFiles{{1, false, u"$.mdf"_s}, {2, true, u"$_log.ldf"_s}};

struct Db {
    QString dir;
    QString stem;
    QString name;
    QList<DbFile> files;
    QString recordedDir = u"E:\\old\\"_s;

    QString FileName(const DbFile& f) const { return QString(f.name).replace(u'$', stem); }
    QString Primary() const { return dir + u'/' + stem + u".mdf"_s; }
    QString Here(const DbFile& f) const { return dir + u'/' + FileName(f); }
    QString Recorded(const DbFile& f) const { return recordedDir + FileName(f); }
    // Every file beside the primary file, the primary file first, as the attach names them.
    QStringList Beside(const QString& at, bool logs = true) const {
        QStringList paths;
        for (const DbFile& f : files) {
            if (logs || !f.log) {
                paths << at + u'/' + FileName(f);
            }
        }
        return paths;
    }
    // What the run logs of the file query: every file as recorded.
    QStringList FileLines() const {
        QStringList lines;
        for (const DbFile& f : files) {
            lines << (f.log ? u"日志文件:"_s : u"数据库文件:"_s) + Recorded(f);
        }
        return lines;
    }
};

// Writes the primary file and every file of `db` except those whose ids are in `leaveOut`.
void Write(const Db& db, const std::set<int>& leaveOut = {}) {
    mdf::FixtureSpec fixture;
    fixture.databaseName = db.name.toStdU16String();
    for (const DbFile& f : db.files) {
        fixture.files.push_back({f.status != 0 ? f.status
                                 : f.log       ? 0x100042
                                               : 2,
                                 static_cast<std::int16_t>(f.id), db.FileName(f).toStdU16String(),
                                 db.Recorded(f).toStdU16String()});
    }
    fs::create_directories(FsPath(db.dir));
    mdf::WritePrimaryFile(FsPath(db.Primary()), fixture);
    for (const DbFile& f : db.files) {
        if (f.status == mdf::kFileStatusFilestream) {
            if (!leaveOut.count(f.id)) {
                fs::create_directories(FsPath(db.Here(f)));  // a container is a folder
            }
        } else if (f.id != 1 && !leaveOut.count(f.id)) {
            mdf::WriteMatchingLogFile(FsPath(db.Primary()), FsPath(db.Here(f)),
                                      static_cast<std::int16_t>(f.id));
        }
    }
}

// ---------------------------------------------------------------------------------------------
// The program and what it leaves.

// The log entries of a day's log, each without its "[stamp] " and final CR LF.
QStringList LogEntries(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    const QByteArray bytes = file.readAll();
    const QString text =
        QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData()), bytes.size() / 2);
    static const QRegularExpression stamp(u"(?:^|\r\n)\\[[^\\]\r\n]*\\] "_s);
    QStringList entries;
    qsizetype last = -1;
    for (auto it = stamp.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        if (last >= 0) {
            entries << text.sliced(last, m.capturedStart() - last);
        }
        last = m.capturedEnd();
    }
    if (last >= 0) {
        entries << text.sliced(last).chopped(2);
    }
    return entries;
}

class AttachCli : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(testkdc::Ready()) << "the test KDC is not running: run through ctest, which "
                                         "starts the kdc fixture";
        testkdc::UseTicket();
        ASSERT_TRUE(temp_.isValid());
        base_ = QDir(temp_.path()).canonicalPath();
        // A copy of the program of its own, so that its day's log (beside it) is this test's.
        bin_ = base_ + u"/bin"_s;
        ASSERT_TRUE(QDir().mkpath(bin_));
        ASSERT_TRUE(QFile::copy(QStringLiteral(QUILLANE_ATTACH_PATH), Program()));
        QFile(Program()).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    QString Program() const { return bin_ + u"/quillane-attach"_s; }

    // Every entry the program logged, over as many days' files as the run took.
    QStringList Logged() const {
        QStringList entries;
        const QDir logs(bin_ + u"/Logs"_s);
        for (const QString& day : logs.entryList({u"*.log"_s}, QDir::Files, QDir::Name)) {
            entries << LogEntries(logs.filePath(day));
        }
        return entries;
    }

    Result Run(const QStringList& arguments) const {
        QProcess process;
        process.start(Program(), arguments);
        EXPECT_TRUE(process.waitForFinished(120000)) << "quillane-attach did not finish";
        Result r;
        r.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        r.out = QString::fromUtf8(process.readAllStandardOutput());
        r.err = QString::fromUtf8(process.readAllStandardError());
        return r;
    }

    static QStringList Server(const testsrv::TestServer& server) {
        return {u"--server"_s, u"127.0.0.1,"_s + QString::number(server.Port())};
    }

    // The batches the server received since `from`.
    static QStringList Sent(const testsrv::TestServer& server, qsizetype from = 0) {
        QStringList sent;
        const std::vector<testsrv::Batch> batches = server.Transcript();
        for (std::size_t i = static_cast<std::size_t>(from); i < batches.size(); ++i) {
            sent << QString::fromStdU16String(batches[i].text);
        }
        return sent;
    }

    // A database as the server's databases file lists it.
    static std::vector<std::u16string> Held(const QString& name, const QStringList& files) {
        std::vector<std::u16string> row{name.toStdU16String()};
        for (const QString& f : files) {
            row.push_back(f.toStdU16String());
        }
        return row;
    }

    QTemporaryDir temp_;
    QString base_;
    QString bin_;
};

// ---------------------------------------------------------------------------------------------
// The table: each row a directory set up as a DBA finds it, one run of the program over it, and
// everything that run must leave behind.

struct Expected {
    int status = 0;
    QStringList sent;      // the batches, in order
    QStringList log;       // the log entries, in order
    QStringList err;       // contained in standard error, in order
    QString jsonStatus;    // of the one entry
    int jsonError = 0;     // its error number (0: none)
    QStringList attached;  // the database's files on the server; empty when not attached
    QString databaseName;
};

struct Row {
    std::string label;
    std::function<QStringList(const QString& dir)> setUp;  // writes files; gives the arguments
    std::function<Expected(const QString& dir, const QString& logDir)> expected;
};

Db Database(const QString& dir, const QString& stem, const QString& name,
            const QList<DbFile>& files = kTwoFiles, const QString& recordedDir = u"E:\\old\\"_s) {
    return Db{dir, stem, name, files, recordedDir};
}

// Detached from a server on Linux, where ":" and "\" are characters of a file name.
const QString kLinuxData = u"/var/opt/mssql/data/"_s;

QString Selected(const QString& path) {
    return u"选中第【0】文件,选中文件名："_s + path;
}

std::vector<Row> Table() {
    return {
        // Moved with two secondary data files and a second log: every file named, each beside
        // the primary file under the name it records.
        {"moved_with_every_file",
         [](const QString& dir) {
             Write(Database(dir, u"sales"_s, u"Sales"_s, kFiveFiles));
             return QStringList{dir};
         },
         [](const QString& dir, const QString&) {
             const Db db = Database(dir, u"sales"_s, u"Sales"_s, kFiveFiles);
             const QString attach = AttachSql(u"Sales"_s, db.Beside(dir));
             Expected e;
             e.sent = {NameSql(db.Primary()), FileSql(db.Primary()), attach};
             e.log = QStringList{Selected(db.Primary()), u"附加后的数据库名：Sales"_s} +
                     db.FileLines() + QStringList{u"附加数据库【Sales】成功！"_s};
             e.err = {u"[1/1] Sales … 成功\n"_s,
                      u"共 1 个主数据文件：附加 1 个，失败 0 个，跳过 0 个，用时 "_s};
             e.jsonStatus = u"attached"_s;
             e.attached = db.Beside(dir);
             e.databaseName = u"Sales"_s;
             return e;
         }},
        // The log is lost and nobody asked for a new one: the judge knows the server's answer, and
        // nothing is sent for it.
        {"log_missing",
         [](const QString& dir) {
             Write(Database(dir, u"nolog"_s, u"NoLog"_s), {2});
             return QStringList{dir + u"/nolog.mdf"_s};
         },
         [](const QString& dir, const QString&) {
             const Db db = Database(dir, u"nolog"_s, u"NoLog"_s);
             const QString refused =
                 u"主数据文件“"_s + db.Primary() +
                 u"”没有附加，也没有向服务器发送任何语句：不能附加：服务器将报错 "
                 u"5120（操作系统错误 2）：找不到“"_s +
                 dir + u"/nolog_log.ldf”。"_s;
             Expected e;
             e.status = 1;
             e.log = QStringList{Selected(db.Primary()), refused};
             e.err = {refused + u'\n', u"[1/1] NoLog … 失败（错误 5120）\n"_s};
             e.jsonStatus = u"failed"_s;
             e.jsonError = 5120;
             return e;
         }},
        // --rebuild-log: the log is found missing here, the data files alone are named and the
        // server makes a new log.
        {"log_missing_rebuilt",
         [](const QString& dir) {
             Write(Database(dir, u"nolog"_s, u"NoLog"_s, kFiveFiles), {2, 5});
             return QStringList{u"--rebuild-log"_s, dir + u"/nolog.mdf"_s};
         },
         [](const QString& dir, const QString& logDir) {
             const Db db = Database(dir, u"nolog"_s, u"NoLog"_s, kFiveFiles);
             const QString rebuild =
                 u"找不到日志文件“"_s + dir + u"/nolog_log.ldf”、“"_s + dir +
                 u"/nolog_log2.ldf”，附加时重建日志（FOR ATTACH_REBUILD_LOG）。"_s + kNewChain;
             Expected e;
             e.sent = {NameSql(db.Primary()), FileSql(db.Primary()),
                       AttachSql(u"NoLog"_s, db.Beside(dir, false), true)};
             e.log = QStringList{Selected(db.Primary()), rebuild, u"附加后的数据库名：NoLog"_s} +
                     db.FileLines() + QStringList{u"附加数据库【NoLog】成功！"_s};
             e.err = {rebuild + u'\n', u"[1/1] NoLog … 成功（日志已重建）\n"_s};
             e.jsonStatus = u"attached"_s;
             e.attached = db.Beside(dir, false) << logDir + u"/NoLog_log.ldf"_s;
             e.databaseName = u"NoLog"_s;
             return e;
         }},
        // The server sees the host's directory under another prefix, as a container sees its
        // volume: every path sent is the server's, and the missing log is found missing here.
        {"mapped_paths",
         [](const QString& dir) {
             Write(Database(dir + u"/host"_s, u"vol"_s, u"Vol"_s, kFiveFiles), {2, 5});
             fs::create_directory_symlink(FsPath(dir + u"/host"_s), FsPath(dir + u"/container"_s));
             return QStringList{u"--map"_s, dir + u"/host="_s + dir + u"/container"_s,
                                u"--rebuild-log"_s, dir + u"/host"_s};
         },
         [](const QString& dir, const QString& logDir) {
             const Db db = Database(dir + u"/host"_s, u"vol"_s, u"Vol"_s, kFiveFiles);
             const QString server = dir + u"/container/vol.mdf"_s;
             const QString rebuild =
                 u"找不到日志文件“"_s + dir + u"/host/vol_log.ldf”、“"_s + dir +
                 u"/host/vol_log2.ldf”，附加时重建日志（FOR ATTACH_REBUILD_LOG）。"_s + kNewChain;
             const QStringList data = db.Beside(dir + u"/container"_s, false);
             Expected e;
             e.sent = {NameSql(server), FileSql(server), AttachSql(u"Vol"_s, data, true)};
             e.log = QStringList{Selected(db.Primary()), rebuild, u"附加后的数据库名：Vol"_s} +
                     db.FileLines() + QStringList{u"附加数据库【Vol】成功！"_s};
             e.err = {rebuild, u"[1/1] Vol … 成功（日志已重建）\n"_s};
             e.jsonStatus = u"attached"_s;
             e.attached = QStringList(data) << logDir + u"/Vol_log.ldf"_s;
             e.databaseName = u"Vol"_s;
             return e;
         }},
        // A primary file that records no log: no statement can be made, and nothing is sent.
        {"file_query_without_a_log_row",
         [](const QString& dir) {
             Write(Database(dir, u"alone"_s, u"Alone"_s, {{1, false, u"$.mdf"_s}}));
             return QStringList{dir};
         },
         [](const QString& dir, const QString&) {
             const Db db = Database(dir, u"alone"_s, u"Alone"_s, {{1, false, u"$.mdf"_s}});
             const QString refused = u"主数据文件“"_s + db.Primary() +
                                     u"”没有附加，也没有向服务器发送任何语句：不能附加：主数据文件"
                                     u"的文件列表里没有日志文件，"
                                     u"写不出附加语句。"_s;
             Expected e;
             e.status = 1;
             e.log = QStringList{Selected(db.Primary()), refused};
             e.err = {
                 refused,
                 u"[1/1] Alone … 失败：不能附加：主数据文件的文件列表里没有日志文件，写不出附加语句。\n"_s};
             e.jsonStatus = u"failed"_s;
             return e;
         }},
        // Names and paths that would break a statement or a line if they were not quoted.
        {"hostile_names",
         [](const QString& dir) {
             Write(Database(dir + u"/O'Brien ]';--库存:x"_s, u"it's]';--:库"_s,
                            u"库]';--:存 O'Brien"_s, kTwoFiles, kLinuxData));
             return QStringList{dir + u"/O'Brien ]';--库存:x"_s};
         },
         [](const QString& dir, const QString&) {
             const QString at = dir + u"/O'Brien ]';--库存:x"_s;
             const Db db =
                 Database(at, u"it's]';--:库"_s, u"库]';--:存 O'Brien"_s, kTwoFiles, kLinuxData);
             Expected e;
             e.sent = {NameSql(db.Primary()), FileSql(db.Primary()),
                       AttachSql(u"库]';--:存 O'Brien"_s, db.Beside(at))};
             e.log =
                 QStringList{Selected(db.Primary()), u"附加后的数据库名：库]';--:存 O'Brien"_s} +
                 db.FileLines() + QStringList{u"附加数据库【库]';--:存 O'Brien】成功！"_s};
             e.err = {u"[1/1] 库]';--:存 O'Brien … 成功\n"_s};
             e.jsonStatus = u"attached"_s;
             e.attached = db.Beside(at);
             e.databaseName = u"库]';--:存 O'Brien"_s;
             return e;
         }},
        // The window's statement: the primary file and file 2; the others are left where they
        // were recorded, which is not here, and the judge says so before anything is sent.
        {"only_primary_and_log",
         [](const QString& dir) {
             Write(Database(dir, u"two"_s, u"Two"_s, kFiveFiles), {3, 4, 5});
             return QStringList{u"--only-primary-and-log"_s, dir};
         },
         [](const QString& dir, const QString&) {
             const Db db = Database(dir, u"two"_s, u"Two"_s, kFiveFiles);
             const QString refused =
                 u"主数据文件“"_s + db.Primary() +
                 u"”没有附加，也没有向服务器发送任何语句：不能附加：服务器将报错 "
                 u"5120（操作系统错误 2）：找不到“E:\\old\\two_2.ndf”。"_s;
             Expected e;
             e.status = 1;
             e.log = {Selected(db.Primary()), refused};
             e.err = {u"[1/1] Two … 失败（错误 5120）\n"_s};
             e.jsonStatus = u"failed"_s;
             e.jsonError = 5120;
             return e;
         }},
    };
}

TEST_F(AttachCli, EveryRowAsTheServerSeesIt) {
    testsrv::TestServer server;
    std::vector<std::vector<std::u16string>> attached;
    qsizetype logged = 0;
    for (const Row& row : Table()) {
        SCOPED_TRACE(row.label);
        const QString dir = base_ + u'/' + QString::fromStdString(row.label);
        const QStringList arguments = row.setUp(dir);
        const qsizetype sentBefore = static_cast<qsizetype>(server.Transcript().size());

        const Result r = Run(Server(server) + QStringList{u"--json"_s} + arguments);
        const Expected e = row.expected(dir, QString::fromStdString(server.LogDir().string()));

        EXPECT_EQ(r.status, e.status) << r.err.toStdString();
        EXPECT_EQ(Sent(server, sentBefore), e.sent);
        const QStringList log = Logged();
        EXPECT_EQ(log.mid(logged), e.log);
        logged = log.size();
        qsizetype at = 0;
        for (const QString& part : e.err) {
            const qsizetype found = r.err.indexOf(part, at);
            EXPECT_GE(found, 0) << "standard error lacks, in order: " << part.toStdString() << "\n"
                                << r.err.toStdString();
            at = std::max(at, found);
        }
        const QList<QJsonObject> objects = r.Objects();
        ASSERT_EQ(objects.size(), 1) << r.out.toStdString();
        const QJsonObject& o = objects.front();
        EXPECT_EQ(o[u"status"_s].toString(), e.jsonStatus);
        EXPECT_EQ(o[u"statement"_s].toString(), e.sent.value(e.sent.size() - 1));
        EXPECT_EQ(o[u"sent"_s].toBool(), !e.sent.isEmpty());
        EXPECT_EQ(o[u"statements"_s].toArray().size(), e.sent.size());
        EXPECT_EQ(o[u"error"_s].isNull(), e.jsonStatus == u"attached"_s);
        EXPECT_EQ(o[u"error"_s][u"number"_s].toInt(), e.jsonError);
        if (!e.attached.isEmpty()) {
            EXPECT_EQ(o[u"database"_s].toString(), e.databaseName);
            attached.push_back(Held(e.databaseName, e.attached));
        }
        EXPECT_EQ(server.Databases(), attached);
    }
}

// ---------------------------------------------------------------------------------------------

// Fifty databases over four sessions, with every session dropped by the server after a number of
// batches: every entry is attached or reported, each entry's log lines stay together and in
// order, and the summary counts what happened.
TEST_F(AttachCli, FourSessionsWithDroppedOnesLoseNothing) {
    constexpr int kCount = 50;
    const QString dir = base_ + u"/many"_s;
    for (int i = 0; i < kCount; ++i) {
        Write(Database(dir, u"db%1"_s.arg(i, 2, 10, QChar(u'0')), u"库%1"_s.arg(i)));
    }
    // Every 20th batch of a session goes unanswered and the connection with it: sometimes a name
    // query, sometimes an attach that the server never ran.
    testsrv::TestServer server({.closeAfter = 20});

    const Result r = Run(Server(server) + QStringList{u"--jobs"_s, u"4"_s, u"--json"_s, dir});
    EXPECT_EQ(r.status, 1) << r.err.toStdString();

    std::map<qint64, QJsonObject> byIndex;
    for (const QJsonObject& o : r.Objects()) {
        byIndex[o[u"index"_s].toInteger()] = o;
    }
    ASSERT_EQ(byIndex.size(), std::size_t(kCount));
    std::set<QString> attachedNames;
    int failed = 0;
    for (const auto& [index, o] : byIndex) {
        const QString status = o[u"status"_s].toString();
        EXPECT_TRUE(status == u"attached"_s || status == u"failed"_s) << status.toStdString();
        if (status == u"attached"_s) {
            attachedNames.insert(o[u"database"_s].toString());
        } else {
            ++failed;
            EXPECT_FALSE(o[u"error"_s][u"text"_s].toString().isEmpty());
        }
    }
    EXPECT_GT(failed, 0) << "no session was dropped";
    EXPECT_GT(attachedNames.size(), std::size_t(kCount / 2))
        << "dropped sessions were not reopened";
    std::set<QString> onServer;
    for (const auto& db : server.Databases()) {
        onServer.insert(QString::fromStdU16String(db.front()));
    }
    EXPECT_EQ(onServer, attachedNames);

    // The log: one block per entry, each starting with its selection line and ending with its
    // outcome, nothing of another entry in between.
    const QStringList log = Logged();
    std::set<int> seen;
    for (qsizetype i = 0; i < log.size();) {
        static const QRegularExpression selection(u"^选中第【(\\d+)】文件,选中文件名：(.*)$"_s);
        const QRegularExpressionMatch m = selection.match(log[i]);
        ASSERT_TRUE(m.hasMatch()) << "not the start of an entry: " << log[i].toStdString();
        const int index = m.captured(1).toInt();
        EXPECT_TRUE(seen.insert(index).second) << "entry " << index << " logged twice";
        const QString stem = u"db%1"_s.arg(index, 2, 10, QChar(u'0'));
        EXPECT_EQ(m.captured(2), dir + u'/' + stem + u".mdf"_s);
        const QString name = u"库%1"_s.arg(index);
        const bool ok = byIndex[index][u"status"_s].toString() == u"attached"_s;
        // The selection line, the name and the two files as far as the entry got, then its end.
        QStringList expected{log[i]};
        qsizetype next = i + 1;
        if (next < log.size() && log[next] == u"附加后的数据库名："_s + name) {
            expected << log[next++];
            if (next < log.size() && log[next].startsWith(u"数据库文件:"_s)) {
                expected << u"数据库文件:E:\\old\\"_s + stem + u".mdf"_s
                         << u"日志文件:E:\\old\\"_s + stem + u"_log.ldf"_s;
                next += 2;
            }
        }
        ASSERT_LT(next, log.size());
        EXPECT_EQ(log.mid(i, expected.size()), expected);
        const QString last = log[next];
        if (ok) {
            EXPECT_EQ(last, u"附加数据库【"_s + name + u"】成功！"_s);
        } else {
            EXPECT_TRUE(last.startsWith(u"检查数据库名出错！错误："_s) ||
                        last.startsWith(u"检查数据文件出错！错误："_s) ||
                        last.startsWith(u"附加数据库出错！错误："_s))
                << last.toStdString();
            EXPECT_TRUE(last.contains(u" Sql:DBCC checkprimaryfile(N'"_s + dir + u'/' + stem) ||
                        last.contains(u" Sql:CREATE DATABASE ["_s + name + u']'))
                << "the report is about another entry: " << last.toStdString();
        }
        i = next + 1;
    }
    EXPECT_EQ(seen.size(), std::size_t(kCount));

    EXPECT_TRUE(r.err.contains(u"共 50 个主数据文件：附加 "_s +
                               QString::number(attachedNames.size()) + u" 个，失败 "_s +
                               QString::number(failed) + u" 个，跳过 0 个，用时 "_s))
        << r.err.toStdString();
    // One progress line per entry, none broken by another.
    static const QRegularExpression progress(u"^\\[(\\d+)/50\\] 库\\d+ … (成功|失败.*)$"_s);
    int lines = 0;
    for (const QString& line : r.err.split(u'\n')) {
        lines += progress.match(line).hasMatch() ? 1 : 0;
    }
    EXPECT_EQ(lines, kCount);
}

// A dry run reads the files here and prints each entry's verdict and the statements that would be
// sent; the server hears nothing and the log gets nothing. It exits as the real run would: 1 when
// an entry would fail, and then it prints no statement for that entry.
TEST_F(AttachCli, ADryRunSendsNothingAndExitsAsTheRunWould) {
    const QString dir = base_ + u"/dry"_s;
    const Db db = Database(dir, u"sales"_s, u"Sales"_s, kFiveFiles);
    Write(db, {2, 5});
    testsrv::TestServer server;

    Result r = Run(Server(server) + QStringList{u"--dry-run"_s, u"--rebuild-log"_s, dir});

    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_TRUE(server.Transcript().empty());
    EXPECT_FALSE(QFileInfo::exists(bin_ + u"/Logs"_s));
    const auto script = [](const QString& statement) {
        return QString(statement).replace(u"\r\n"_s, u"\n"_s) + u"GO\n"_s;
    };
    EXPECT_EQ(r.out, u"-- "_s + db.Primary() + u"\n-- 可以附加。\n"_s +
                         script(NameSql(db.Primary())) + script(FileSql(db.Primary())) +
                         script(AttachSql(u"Sales"_s, db.Beside(dir, false), true)) + u'\n');
    EXPECT_TRUE(r.err.contains(u"找不到日志文件“"_s + dir + u"/sales_log.ldf”、“"_s + dir +
                               u"/sales_log2.ldf”"_s))
        << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(u"[1/1] Sales … 可以附加（将重建日志）\n"_s)) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(u"共 1 个主数据文件：1 个可以附加，0 个不能附加，用时 "_s))
        << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(u"这是试运行，没有向服务器发送任何内容。"_s)) << r.err.toStdString();

    // Without --rebuild-log the missing logs are the server's 5120, said and not scripted.
    r = Run(Server(server) + QStringList{u"--dry-run"_s, dir});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, u"-- "_s + db.Primary() +
                         u"\n-- 不能附加：服务器将报错 5120（操作系统错误 2）：找不到“"_s + dir +
                         u"/sales_log.ldf”。\n\n"_s);
    EXPECT_TRUE(r.err.contains(u"[1/1] Sales … 不能附加（错误 5120）\n"_s)) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(u"共 1 个主数据文件：0 个可以附加，1 个不能附加，用时 "_s))
        << r.err.toStdString();
    EXPECT_TRUE(server.Transcript().empty());
}

// The session ends while the attach statement runs: the entry's outcome is unknown until the next
// session asks DB_ID, and the log says what it found. The server here carries the attach out and
// never answers; another one never even runs it.
TEST_F(AttachCli, AnAttachWhoseSessionDiedIsSettledAndLogged) {
    const QString dir = base_ + u"/lost"_s;
    Write(Database(dir, u"lost"_s, u"Lost"_s));
    {
        testsrv::TestServer server({.dropAfterAttach = true});
        const Result r = Run(Server(server) + QStringList{u"--json"_s, dir});
        EXPECT_EQ(r.status, 0) << r.err.toStdString();
        const QJsonObject o = r.Objects().value(0);
        EXPECT_EQ(o[u"status"_s].toString(), u"attached"_s);
        EXPECT_TRUE(o[u"connectionLost"_s].toBool());
        EXPECT_EQ(Sent(server).last(), u"SELECT DB_ID(N'Lost')"_s);
        EXPECT_EQ(server.Databases().size(), 1u);
        const QStringList log = Logged();
        EXPECT_TRUE(log.filter(u"时与服务器的连接中断，结果未知："_s).size() == 1)
            << log.join(u'\n').toStdString();
        EXPECT_TRUE(log.contains(u"重新连接后用 DB_ID(N'Lost') 查得：数据库【Lost】已附加。"_s));
        EXPECT_EQ(log.last(), u"附加数据库【Lost】成功！"_s);
        EXPECT_TRUE(r.err.contains(u"[1/1] Lost … 成功\n"_s)) << r.err.toStdString();
    }
    {
        // The third batch of a session (the attach) is dropped before it runs.
        testsrv::TestServer server({.closeAfter = 3});
        const Result r = Run(Server(server) + QStringList{u"--json"_s, dir});
        EXPECT_EQ(r.status, 1);
        const QJsonObject o = r.Objects().value(0);
        EXPECT_EQ(o[u"status"_s].toString(), u"failed"_s);
        EXPECT_TRUE(o[u"connectionLost"_s].toBool());
        EXPECT_TRUE(server.Databases().empty());
        EXPECT_TRUE(
            Logged().contains(u"重新连接后用 DB_ID(N'Lost') 查得：数据库【Lost】没有附加。"_s));
    }
}

// SIGTERM (or Ctrl+C) during a long run: no further statement is sent but the one on the wire,
// the run ends at once with what it did logged and counted, and a FIFO among the files stalls
// nothing. Twenty databases on a server taking 300 ms over every statement would take 18 s: a run
// that went on after the signal could not end within the wait below.
TEST_F(AttachCli, ASignalEndsTheRunPromptly) {
    const QString dir = base_ + u"/slow"_s;
    for (int i = 0; i < 20; ++i) {
        Write(Database(dir, u"s%1"_s.arg(i, 2, 10, QChar(u'0')), u"S%1"_s.arg(i)));
    }
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir + u"/a_pipe.mdf"_s).constData(), 0644), 0);
    testsrv::TestServer server({.statementDelayMs = 300});

    QProcess process;
    process.setReadChannel(QProcess::StandardError);
    process.start(Program(), Server(server) + QStringList{dir});
    QByteArray err;
    while (!err.contains("[2/") && process.waitForReadyRead(30000)) {
        err += process.readAllStandardError();
    }
    ASSERT_TRUE(err.contains("[2/")) << err.toStdString();
    ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
    ASSERT_TRUE(process.waitForFinished(10000));
    err += process.readAllStandardError();
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 1);
    EXPECT_TRUE(QString::fromUtf8(err).contains(u"个未开始）"_s)) << err.toStdString();
    EXPECT_LT(server.Databases().size(), 20u);
    EXPECT_TRUE(QString::fromUtf8(err).contains(u"a_pipe.mdf … 失败（错误 5120）"_s))
        << err.toStdString();
}

// Exit status 2 when no session can be had before the first entry, with the window's words for
// it; nothing is logged, as the window logs no failed connect.
TEST_F(AttachCli, NoServerBeforeTheFirstEntryIsStatusTwo) {
    const QString dir = base_ + u"/x"_s;
    Write(Database(dir, u"a"_s, u"A"_s));
    // A port the system gave and nobody listens on any more.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof addr;
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length), 0);
    const int port = ntohs(addr.sin_port);
    ::close(fd);

    Result r = Run({u"-S"_s, u"127.0.0.1,"_s + QString::number(port), dir});
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(r.err.startsWith(u"数据库连接失败！Unable to connect"_s)) << r.err.toStdString();

    testsrv::TestServer refusing({.refuseLogins = true});
    r = Run(Server(refusing) + QStringList{dir});
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(r.err.startsWith(u"数据库连接失败！Login failed for user '"_s))
        << r.err.toStdString();
    EXPECT_TRUE(refusing.Transcript().empty());
    EXPECT_FALSE(QFileInfo::exists(bin_ + u"/Logs"_s));

    r = Run({u"--jobs"_s, u"0"_s, dir});
    EXPECT_EQ(r.status, 2);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// What SSMS and dbatools let a DBA set on attach: another name, a suffix, the owner, Service
// Broker, FILESTREAM containers. Each row is one run against one server that knows two logins
// besides the one that attaches; names with "]" and "'" go into every new place.

const QString kOwner = u"own]er'x"_s;

struct OptionsExpected {
    int status = 0;
    QStringList sent;                                  // every batch, in order
    QStringList err;                                   // contained in standard error, in order
    QStringList jsonStatuses;                          // one per entry
    std::vector<std::vector<std::u16string>> options;  // name, owner ("" = whoever), broker
    int ownerError = 0;                                // the one entry's owner.error.number
};

struct OptionsRow {
    std::string label;
    std::function<QStringList(const QString& dir)> setUp;
    std::function<OptionsExpected(const QString& dir)> expected;
};

QString OwnerSql(const QString& name, const QString& login) {
    return u"ALTER AUTHORIZATION ON DATABASE::"_s + testsupport::Bracketed(name) + u" TO "_s +
           testsupport::Bracketed(login) + u"\r\n"_s;
}

// The attach statement with what a plain one lacks: the containers' filegroups, the broker option.
QString AttachSqlWith(const QString& name, const QStringList& files, const QStringList& containers,
                      const QString& broker) {
    QStringList specs;
    for (const QString& file : files) {
        specs << u"( FILENAME = "_s + Literal(file) + u" )"_s;
    }
    for (const QString& c : containers) {
        const QString logical = testsupport::Bracketed(c.section(u'/', -1));
        specs << u"FILEGROUP "_s + logical + u" CONTAINS FILESTREAM ( NAME = "_s + logical +
                     u", FILENAME = "_s + Literal(c) + u" )"_s;
    }
    return u"CREATE DATABASE "_s + testsupport::Bracketed(name) + u" ON \r\n"_s +
           specs.join(u",\r\n"_s) + u"\r\n FOR ATTACH "_s +
           (broker.isEmpty() ? QString() : u"WITH "_s + broker + u' ') + u"\r\n"_s;
}

const QList<DbFile> kWithContainer{{1, false, u"$.mdf"_s},
                                   {2, true, u"$_log.ldf"_s},
                                   {3, false, u"Docs'1]"_s, mdf::kFileStatusFilestream}};

std::vector<OptionsRow> OptionsTable() {
    const auto plain = [](const QString& dir, const QString& name, const QString& as,
                          const QString& broker = {}) {
        const Db db = Database(dir, u"db"_s, name);
        OptionsExpected e;
        e.sent = {NameSql(db.Primary()), FileSql(db.Primary()),
                  AttachSqlWith(as, db.Beside(dir), {}, broker)};
        e.jsonStatuses = {u"attached"_s};
        e.options = {{as.toStdU16String(), u"", broker.toStdU16String()}};
        return e;
    };
    std::vector<OptionsRow> rows{
        {"as_one_file",
         [](const QString& dir) {
             Write(Database(dir, u"db"_s, u"Sales"_s));
             return QStringList{u"--as"_s, u"Sales]'Copy"_s, dir + u"/db.mdf"_s};
         },
         [=](const QString& dir) { return plain(dir, u"Sales"_s, u"Sales]'Copy"_s); }},
        {"as_refused_with_two",
         [](const QString& dir) {
             Write(Database(dir, u"a"_s, u"A"_s));
             Write(Database(dir, u"b"_s, u"B"_s));
             return QStringList{u"--as"_s, u"X"_s, dir};
         },
         [](const QString&) {
             OptionsExpected e;
             e.status = 2;
             e.err = {u"--as 只能用于一个主数据文件，而这里有 2 个。"_s};
             return e;
         }},
        {"name_suffix_over_a_directory",
         [](const QString& dir) {
             Write(Database(dir, u"a"_s, u"A"_s));
             Write(Database(dir, u"b"_s, u"B"_s));
             return QStringList{u"--name-suffix"_s, u"_copy]'"_s, dir};
         },
         [](const QString& dir) {
             const Db a = Database(dir, u"a"_s, u"A"_s);
             const Db b = Database(dir, u"b"_s, u"B"_s);
             OptionsExpected e;
             e.sent = {NameSql(a.Primary()),
                       FileSql(a.Primary()),
                       AttachSql(u"A_copy]'"_s, a.Beside(dir)),
                       NameSql(b.Primary()),
                       FileSql(b.Primary()),
                       AttachSql(u"B_copy]'"_s, b.Beside(dir))};
             e.jsonStatuses = {u"attached"_s, u"attached"_s};
             e.options = {{u"A_copy]'", u"", u""}, {u"B_copy]'", u"", u""}};
             return e;
         }},
        {"owner_known",
         [](const QString& dir) {
             Write(Database(dir, u"db"_s, u"O]'k"_s));
             return QStringList{u"--owner"_s, kOwner, dir};
         },
         [=](const QString& dir) {
             OptionsExpected e = plain(dir, u"O]'k"_s, u"O]'k"_s);
             e.sent << OwnerSql(u"O]'k"_s, kOwner);
             e.options = {{u"O]'k", kOwner.toStdU16String(), u""}};
             return e;
         }},
        {"owner_unknown",
         [](const QString& dir) {
             Write(Database(dir, u"db"_s, u"Orphan"_s));
             return QStringList{u"--owner"_s, u"nobody"_s, dir};
         },
         [=](const QString& dir) {
             OptionsExpected e = plain(dir, u"Orphan"_s, u"Orphan"_s);
             e.status = 1;
             e.sent << OwnerSql(u"Orphan"_s, u"nobody"_s);
             e.err = {
                 u"数据库【Orphan】已附加，所有者未设置为【nobody】：Cannot find the "
                 u"principal 'nobody', because it does not exist or you do not have "
                 u"permission."_s,
                 u"[1/1] Orphan … 已附加，所有者未设置（错误 15151）"_s,
                 u"附加 0 个，已附加但所有者未设置 1 个，失败 0 个"_s};
             e.jsonStatuses = {u"attachedWithoutOwner"_s};
             e.ownerError = 15151;
             return e;
         }},
        {"broker_with_rebuild_log_refused",
         [](const QString& dir) {
             Write(Database(dir, u"db"_s, u"B"_s));
             return QStringList{u"--broker"_s, u"new"_s, u"--rebuild-log"_s, dir};
         },
         [](const QString&) {
             OptionsExpected e;
             e.status = 2;
             e.err = {u"--broker 不能与 --rebuild-log 同用"_s};
             return e;
         }},
        // Moved with its container: the folder beside the primary file is named in its filegroup.
        {"filestream_moved_with_its_container",
         [](const QString& dir) {
             Write(Database(dir, u"fs"_s, u"F]'s"_s, kWithContainer));
             return QStringList{dir};
         },
         [](const QString& dir) {
             const Db db = Database(dir, u"fs"_s, u"F]'s"_s, kWithContainer);
             OptionsExpected e;
             e.sent = {NameSql(db.Primary()), FileSql(db.Primary()),
                       AttachSqlWith(u"F]'s"_s, {db.Primary(), dir + u"/fs_log.ldf"_s},
                                     {dir + u"/Docs'1]"_s}, {})};
             e.jsonStatuses = {u"attached"_s};
             e.options = {{u"F]'s", u"", u""}};
             return e;
         }},
        // The container is not there: the judge knows SQL Server's answer and sends nothing.
        {"filestream_container_missing",
         [](const QString& dir) {
             Write(Database(dir, u"fs"_s, u"Gone"_s, kWithContainer), {3});
             return QStringList{dir};
         },
         [](const QString& dir) {
             OptionsExpected e;
             e.status = 1;
             e.err = {u"不能附加：服务器将报错 5120（操作系统错误 2）：找不到“"_s + dir +
                      u"/Docs'1]”"_s};
             e.jsonStatuses = {u"failed"_s};
             return e;
         }},
        // Left to its recorded path (the window's two-file statement), where there is no folder:
        // the server refuses it, as SQL Server does.
        {"filestream_container_missing_on_the_server",
         [](const QString& dir) {
             Write(Database(dir, u"fs"_s, u"Away"_s, kWithContainer));
             return QStringList{u"--only-primary-and-log"_s, dir};
         },
         [](const QString& dir) {
             const Db db = Database(dir, u"fs"_s, u"Away"_s, kWithContainer);
             OptionsExpected e;
             e.status = 1;
             e.sent = {NameSql(db.Primary()), FileSql(db.Primary()),
                       AttachSql(u"Away"_s, {db.Primary(), dir + u"/fs_log.ldf"_s})};
             e.err = {
                 u"Unable to open the physical file \"E:\\old\\Docs'1]\". Operating system "
                 u"error 3"_s,
                 u"[1/1] Away … 失败（错误 5120）"_s};
             e.jsonStatuses = {u"failed"_s};
             return e;
         }},
        // A file list row of a type not known here: no statement rather than one without it.
        {"unknown_file_type_never_left_out",
         [](const QString& dir) {
             Write(Database(dir, u"odd"_s, u"Odd"_s,
                            {{1, false, u"$.mdf"_s},
                             {2, true, u"$_log.ldf"_s},
                             {3, false, u"thing"_s, 0x1000}}));
             return QStringList{dir};
         },
         [](const QString&) {
             OptionsExpected e;
             e.status = 1;
             e.err = {u"文件列表里有未知类型的文件“E:\\old\\thing”（状态值 0x1000）"_s};
             e.jsonStatuses = {u"failed"_s};
             return e;
         }},
    };
    for (const auto& [value, keyword] : std::vector<std::pair<QString, QString>>{
             {u"enable"_s, u"ENABLE_BROKER"_s},
             {u"new"_s, u"NEW_BROKER"_s},
             {u"error-conversations"_s, u"ERROR_BROKER_CONVERSATIONS"_s}}) {
        const QString name = u"Br]'"_s + keyword;
        rows.push_back({"broker_" + value.toStdString(),
                        [=](const QString& dir) {
                            Write(Database(dir, u"db"_s, name));
                            return QStringList{u"--broker"_s, value, dir};
                        },
                        [=](const QString& dir) { return plain(dir, name, name, keyword); }});
    }
    return rows;
}

TEST_F(AttachCli, WhatADbaSetsOnAttach) {
    testsrv::TestServer server({.serverLogins = {kOwner.toStdString()}});
    std::vector<std::vector<std::u16string>> options;
    for (const OptionsRow& row : OptionsTable()) {
        SCOPED_TRACE(row.label);
        const QString dir = base_ + u'/' + QString::fromStdString(row.label);
        const QStringList arguments = row.setUp(dir);
        const qsizetype sentBefore = static_cast<qsizetype>(server.Transcript().size());

        const Result r = Run(Server(server) + QStringList{u"--json"_s} + arguments);
        const OptionsExpected e = row.expected(dir);

        EXPECT_EQ(r.status, e.status) << r.err.toStdString();
        EXPECT_EQ(Sent(server, sentBefore), e.sent);
        qsizetype at = 0;
        for (const QString& part : e.err) {
            const qsizetype found = r.err.indexOf(part, at);
            EXPECT_GE(found, 0) << "standard error lacks, in order: " << part.toStdString() << "\n"
                                << r.err.toStdString();
            at = std::max(at, found);
        }
        const QList<QJsonObject> objects = r.Objects();
        ASSERT_EQ(objects.size(), e.jsonStatuses.size()) << r.out.toStdString();
        for (qsizetype i = 0; i < objects.size(); ++i) {
            EXPECT_EQ(objects[i][u"status"_s].toString(), e.jsonStatuses[i]);
        }
        if (e.ownerError != 0) {
            EXPECT_EQ(objects.front()[u"owner"_s][u"error"_s][u"number"_s].toInt(), e.ownerError);
            EXPECT_FALSE(objects.front()[u"owner"_s][u"set"_s].toBool());
        }
        // The databases as the server keeps them: the name given, the owner asked for (or the
        // attaching login's), the broker option.
        for (std::vector<std::u16string> expected : e.options) {
            const auto held = server.DatabaseOptions();
            const auto found = std::find_if(held.begin(), held.end(), [&](const auto& h) {
                return !h.empty() && h[0] == expected[0];
            });
            ASSERT_NE(found, held.end()) << mdf::ToUtf8(expected[0]);
            if (expected[1].empty()) {
                expected[1] = found->at(1);
            }
            expected.resize(3);
            std::vector<std::u16string> got = *found;
            got.resize(3);
            EXPECT_EQ(got, expected);
        }
    }
}
