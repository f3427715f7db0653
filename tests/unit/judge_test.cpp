// The one judge of a primary file, on fixture files written for each case: what it plans, what
// it finds at each path and which error the server would answer first.
#include "engine/judge.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/qt_printers.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <functional>

#include "engine/run_texts.h"
#include "mdf_fixture.h"

using namespace quillane::engine;
using namespace Qt::Literals::StringLiterals;

namespace {

std::filesystem::path Fs(const QString& path) {
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

struct Recorded {
    int id;
    bool log;
    QString path;  // as the primary file records it
};

// A case: the files written under the case's directory `d`, the rules, and what the judge says.
struct JudgeCase {
    const char* what;
    // Writes the files; returns the primary file's local path.
    std::function<QString(const QString& d)> setUp;
    std::function<PlanRules(const QString& d)> rules;
    Failure failure;
    int serverError;
    int osError;
    std::function<QString(const QString& d)> path;  // the file the verdict is about ({}: none)
    AttachClause clause = AttachClause::Attach;
    std::function<QStringList(const QString& d)> named = {};  // the statement's files, when given
    QString note = {};                                        // contained in the notes, when given
};

void PrintTo(const JudgeCase& c, std::ostream* os) {
    *os << c.what;
}

// Writes a primary file at `primary` recording `files`, and a file of the same database at each
// local path of `present` (a log or data file: page 0 is all the server reads first).
QString Write(const QString& primary, const QList<Recorded>& files, const QStringList& present,
              std::uint32_t status = mdf::kStatusCleanlyShutDown, std::int16_t version = 904) {
    QDir().mkpath(QFileInfo(primary).path());
    mdf::FixtureSpec fixture;
    fixture.databaseName = u"db";
    fixture.version = version;
    fixture.status = status;
    for (const Recorded& f : files) {
        fixture.files.push_back(
            {f.log ? 0x100042 : 2, static_cast<std::int16_t>(f.id), u"n", f.path.toStdU16String()});
    }
    mdf::WritePrimaryFile(Fs(primary), fixture);
    for (const QString& path : present) {
        QDir().mkpath(QFileInfo(path).path());
        mdf::WriteMatchingLogFile(Fs(primary), Fs(path));
    }
    return primary;
}

// Moved from Windows: primary, log, a secondary data file and a second log.
const QList<Recorded> kFour{{1, false, u"E:\\old\\db.mdf"_s},
                            {2, true, u"E:\\old\\db_log.ldf"_s},
                            {3, false, u"F:\\more\\db_2.ndf"_s},
                            {4, true, u"G:\\logs\\db_log2.ldf"_s}};

QStringList Here(const QString& d, const QStringList& names) {
    QStringList paths;
    for (const QString& name : names) {
        paths << d + u'/' + name;
    }
    return paths;
}

const auto kEvery = [](const QString&) { return PlanRules{}; };
const auto kRebuild = [](const QString&) { return PlanRules{true, true, {}, nullptr}; };

class JudgeTest : public testing::TestWithParam<JudgeCase> {};

TEST_P(JudgeTest, PlansAndJudgesAsTheServerWould) {
    QTemporaryDir temp;
    const QString d = QDir(temp.path()).canonicalPath();
    const JudgeCase& c = GetParam();
    const QString primary = c.setUp(d);
    const Judgement j = Judge(primary, c.rules(d));
    EXPECT_EQ(j.verdict.failure, c.failure) << VerdictText(j).toStdString();
    EXPECT_EQ(j.verdict.ServerError(), c.serverError);
    EXPECT_EQ(j.verdict.OsError(), c.osError);
    EXPECT_EQ(j.verdict.path, c.path ? c.path(d) : QString());
    EXPECT_EQ(j.clause, c.clause);
    if (c.named) {
        EXPECT_EQ(j.named, c.named(d));
    }
    if (!c.note.isEmpty()) {
        EXPECT_TRUE(j.notes.join(u'\n').contains(c.note)) << j.notes.join(u'\n').toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, JudgeTest,
    testing::Values(
        JudgeCase{
            "moved_with_every_file",
            [](const QString& d) {
                return Write(d + u"/db.mdf"_s, kFour,
                             Here(d, {u"db_log.ldf"_s, u"db_2.ndf"_s, u"db_log2.ldf"_s}));
            },
            kEvery,
            Failure::None,
            0,
            0,
            {},
            AttachClause::Attach,
            [](const QString& d) {
                return Here(d, {u"db.mdf"_s, u"db_log.ldf"_s, u"db_2.ndf"_s, u"db_log2.ldf"_s});
            }},
        // Where it was detached on Linux, its log in another directory: the recorded paths hold.
        JudgeCase{"in_place",
                  [](const QString& d) {
                      return Write(
                          d + u"/db.mdf"_s,
                          {{1, false, d + u"/db.mdf"_s}, {2, true, d + u"/l/db_log.ldf"_s}},
                          {d + u"/l/db_log.ldf"_s});
                  },
                  kEvery,
                  Failure::None,
                  0,
                  0,
                  {},
                  AttachClause::Attach,
                  [](const QString& d) {
                      return Here(d, {u"db.mdf"_s, u"l/db_log.ldf"_s});
                  }},
        // A Windows server's paths compare without regard to case: D:\Data is d:\data, so the
        // database has not moved and its log is where it was recorded, on E:.
        JudgeCase{"windows_letter_case",
                  [](const QString& d) {
                      return Write(d + u"/d/Data/Inv6.mdf"_s,
                                   {{1, false, u"D:\\Data\\Inv6.mdf"_s},
                                    {2, true, u"E:\\Logs\\Inv6_log.ldf"_s}},
                                   {d + u"/e/Logs/Inv6_log.ldf"_s});
                  },
                  [](const QString& d) {
                      return PlanRules{
                          true,
                          false,
                          {{d + u"/d/Data"_s, u"d:\\data"_s}, {d + u"/e/Logs"_s, u"E:\\Logs"_s}},
                          nullptr};
                  },
                  Failure::None,
                  0,
                  0,
                  {},
                  AttachClause::Attach,
                  [](const QString&) {
                      return QStringList{u"D:\\Data\\Inv6.mdf"_s, u"E:\\Logs\\Inv6_log.ldf"_s};
                  }},
        // The same with --rebuild-log: the log that is there is named, never dropped.
        JudgeCase{"windows_letter_case_rebuild_keeps_the_log",
                  [](const QString& d) {
                      return Write(d + u"/d/Data/Inv6.mdf"_s,
                                   {{1, false, u"D:\\Data\\Inv6.mdf"_s},
                                    {2, true, u"E:\\Logs\\Inv6_log.ldf"_s}},
                                   {d + u"/e/Logs/Inv6_log.ldf"_s});
                  },
                  [](const QString& d) {
                      return PlanRules{
                          true,
                          true,
                          {{d + u"/d/Data"_s, u"D:\\DATA"_s}, {d + u"/e/Logs"_s, u"E:\\Logs"_s}},
                          nullptr};
                  },
                  Failure::None,
                  0,
                  0,
                  {},
                  AttachClause::Attach,
                  [](const QString&) {
                      return QStringList{u"D:\\Data\\Inv6.mdf"_s, u"E:\\Logs\\Inv6_log.ldf"_s};
                  }},
        // A Linux server's file may hold "\" in its name: it is one name, kept whole.
        JudgeCase{"linux_name_with_a_backslash",
                  [](const QString& d) {
                      return Write(d + u"/db.mdf"_s,
                                   {{1, false, u"/var/opt/mssql/data/a\\b.mdf"_s},
                                    {2, true, u"/var/opt/mssql/data/a\\b_log.ldf"_s}},
                                   {d + u"/a\\b_log.ldf"_s});
                  },
                  kEvery,
                  Failure::None,
                  0,
                  0,
                  {},
                  AttachClause::Attach,
                  [](const QString& d) {
                      return Here(d, {u"db.mdf"_s, u"a\\b_log.ldf"_s});
                  }},
        // Two recorded files of one name in two directories land on one path: the second naming
        // finds the file in use.
        JudgeCase{"two_files_land_on_one_path",
                  [](const QString& d) {
                      return Write(d + u"/db.mdf"_s,
                                   {{1, false, u"E:\\a\\db.mdf"_s},
                                    {2, true, u"E:\\a\\db_log.ldf"_s},
                                    {3, false, u"F:\\x\\data.ndf"_s},
                                    {4, false, u"G:\\y\\data.ndf"_s}},
                                   Here(d, {u"db_log.ldf"_s, u"data.ndf"_s}));
                  },
                  kEvery, Failure::InUse, 5120, 32,
                  [](const QString& d) { return d + u"/data.ndf"_s; }},
        JudgeCase{"log_is_a_fifo",
                  [](const QString& d) {
                      const QString p = Write(d + u"/db.mdf"_s, kFour,
                                              Here(d, {u"db_2.ndf"_s, u"db_log2.ldf"_s}));
                      ::mkfifo(Fs(d + u"/db_log.ldf"_s).c_str(), 0600);
                      return p;
                  },
                  kEvery, Failure::AccessDenied, 5120, 5,
                  [](const QString& d) { return d + u"/db_log.ldf"_s; }},
        JudgeCase{"primary_is_a_device", [](const QString&) { return u"/dev/zero"_s; }, kEvery,
                  Failure::AccessDenied, 5120, 5, [](const QString&) { return u"/dev/zero"_s; }},
        // Not moved, its log recorded in a directory that is not there: error 3.
        JudgeCase{"log_directory_missing",
                  [](const QString& d) {
                      return Write(
                          d + u"/db.mdf"_s,
                          {{1, false, d + u"/db.mdf"_s}, {2, true, d + u"/gone/db_log.ldf"_s}}, {});
                  },
                  kEvery, Failure::PathNotFound, 5120, 3,
                  [](const QString& d) { return d + u"/gone/db_log.ldf"_s; }},
        JudgeCase{
            "log_missing",
            [](const QString& d) {
                return Write(d + u"/db.mdf"_s, kFour, Here(d, {u"db_2.ndf"_s, u"db_log2.ldf"_s}));
            },
            kEvery, Failure::NotFound, 5120, 2,
            [](const QString& d) { return d + u"/db_log.ldf"_s; }},
        // --rebuild-log: no log there, every data file there, shut down cleanly: a new log.
        JudgeCase{"rebuild",
                  [](const QString& d) {
                      return Write(d + u"/db.mdf"_s, kFour, Here(d, {u"db_2.ndf"_s}));
                  },
                  kRebuild,
                  Failure::None,
                  0,
                  0,
                  {},
                  AttachClause::AttachRebuildLog,
                  [](const QString& d) {
                      return Here(d, {u"db.mdf"_s, u"db_2.ndf"_s});
                  },
                  u"附加后请立即做一次完整备份"_s},
        // One log there, one not: nothing is rebuilt and the one there is named.
        JudgeCase{
            "rebuild_with_a_log_present",
            [](const QString& d) {
                return Write(d + u"/db.mdf"_s, kFour, Here(d, {u"db_2.ndf"_s, u"db_log2.ldf"_s}));
            },
            kRebuild,
            Failure::NotFound,
            5120,
            2,
            [](const QString& d) { return d + u"/db_log.ldf"_s; },
            AttachClause::Attach,
            {},
            u"所以不重建"_s},
        JudgeCase{"rebuild_without_a_data_file",
                  [](const QString& d) { return Write(d + u"/db.mdf"_s, kFour, {}); },
                  kRebuild,
                  Failure::NotFound,
                  5120,
                  2,
                  [](const QString& d) { return d + u"/db_2.ndf"_s; },
                  AttachClause::AttachRebuildLog,
                  {},
                  u"不能重建日志：找不到数据文件“"_s},
        JudgeCase{"rebuild_not_cleanly_shut_down",
                  [](const QString& d) {
                      return Write(d + u"/db.mdf"_s, kFour, Here(d, {u"db_2.ndf"_s}), 0);
                  },
                  kRebuild,
                  Failure::RebuildRefused,
                  1813,
                  0,
                  [](const QString& d) { return d + u"/db_log.ldf"_s; },
                  AttachClause::AttachRebuildLog,
                  {},
                  u"没有干净地关闭"_s},
        JudgeCase{"rebuild_read_only",
                  [](const QString& d) {
                      return Write(d + u"/db.mdf"_s, kFour, Here(d, {u"db_2.ndf"_s}),
                                   mdf::kStatusCleanlyShutDown | mdf::kStatusReadOnly);
                  },
                  kRebuild,
                  Failure::RebuildRefused,
                  1813,
                  0,
                  [](const QString& d) { return d + u"/db_log.ldf"_s; },
                  AttachClause::AttachRebuildLog,
                  {},
                  u"是只读的"_s},
        // The window's statement leaves file 3 to its recorded path, which is not here.
        JudgeCase{"unnamed_file_missing_where_recorded",
                  [](const QString& d) {
                      return Write(d + u"/db.mdf"_s,
                                   {{1, false, d + u"/db.mdf"_s},
                                    {2, true, d + u"/db_log.ldf"_s},
                                    {3, false, d + u"/x/db_2.ndf"_s}},
                                   Here(d, {u"db_log.ldf"_s}));
                  },
                  [](const QString&) {
                      return PlanRules{false, false, {}, nullptr};
                  },
                  Failure::PathNotFound, 5120, 3,
                  [](const QString& d) { return d + u"/x/db_2.ndf"_s; }},
        // The release decides the versions: 2019 no longer upgrades 2005's, nor opens 2022's.
        JudgeCase{"too_old_for_2019",
                  [](const QString& d) {
                      return Write(d + u"/db.mdf"_s, kFour, {}, mdf::kStatusCleanlyShutDown, 611);
                  },
                  [](const QString&) {
                      return PlanRules{true, false, {}, mdf::ReleaseNamed("2019")};
                  },
                  Failure::TooOld, 950, 0, [](const QString& d) { return d + u"/db.mdf"_s; }},
        JudgeCase{"too_new_for_2019",
                  [](const QString& d) {
                      return Write(d + u"/db.mdf"_s, kFour, {}, mdf::kStatusCleanlyShutDown, 957);
                  },
                  [](const QString&) {
                      return PlanRules{true, false, {}, mdf::ReleaseNamed("2019")};
                  },
                  Failure::TooNew, 948, 0, [](const QString& d) { return d + u"/db.mdf"_s; }}),
    [](const auto& info) { return std::string(info.param.what); });

}  // namespace
