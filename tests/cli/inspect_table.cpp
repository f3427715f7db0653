#include "inspect_table.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <QDir>
#include <QFile>
#include <algorithm>
#include <filesystem>
#include <stdexcept>

#include "mdf_fixture.h"

namespace inspecttable {
namespace {

using namespace Qt::Literals::StringLiterals;
namespace fs = std::filesystem;

fs::path ToPath(const QString& text) {
    return fs::path(QFile::encodeName(text).toStdString());
}

// A database as detached on Windows: files recorded under E:\old\ (further data files and a
// second log beside them when asked), so that inspecting it anywhere here means moved.
mdf::FixtureSpec Windows(const QString& name, const QString& stem, bool secondaries = false) {
    mdf::FixtureSpec fixture;
    fixture.databaseName = name.toStdU16String();
    const std::u16string dir = u"E:\\old\\";
    const std::u16string s = stem.toStdU16String();
    fixture.files = {{2, 1, s, dir + s + u".mdf"},
                     {0x100042, 2, s + u"_log", dir + s + u"_log.ldf"}};
    if (secondaries) {
        fixture.files.push_back({2, 3, s + u"_2", u"F:\\more\\" + s + u"_2.ndf"});
        fixture.files.push_back({0x100042, 4, s + u"_log2", u"G:\\logs\\" + s + u"_log2.ldf"});
    }
    return fixture;
}

class Maker {
  public:
    explicit Maker(const QString& base) : base_(base) {}

    QString Dir(const std::string& label) const {
        const QString dir = base_ + u'/' + QString::fromStdString(label);
        if (!QDir().mkpath(dir)) {
            throw std::runtime_error("cannot make " + dir.toStdString());
        }
        return dir;
    }

    // Writes the primary file and, for each recorded file but the first, a file of the same
    // database under its recorded name in `besideDir`, unless `skip` names it.
    static void Database(const QString& primary, const mdf::FixtureSpec& fixture,
                         const QString& besideDir, const QString& skip = {}) {
        mdf::WritePrimaryFile(ToPath(primary), fixture);
        const mdf::BindingId binding = mdf::ReadFileHeader(ToPath(primary)).value.bindingId;
        for (std::size_t i = 1; i < fixture.files.size(); ++i) {
            const QString recorded = QString::fromStdU16String(fixture.files[i].physicalName);
            const qsizetype cut = std::max(recorded.lastIndexOf(u'\\'), recorded.lastIndexOf(u'/'));
            const QString name = recorded.sliced(cut + 1);
            if (name != skip) {
                mdf::WriteLogFile(ToPath(besideDir + u'/' + name), binding,
                                  fixture.files[i].fileId);
            }
        }
    }

  private:
    QString base_;
};

Row Ready(std::string label, const QString& dir) {
    Row row;
    row.label = std::move(label);
    row.argument = dir;
    return row;
}

}  // namespace

Table MakeTable(const QString& base) {
    Maker m(base);
    Table table;
    std::vector<Row>& rows = table.rows;

    {  // Moved from Windows with its log: ready.
        const QString dir = m.Dir("moved");
        m.Database(dir + u"/Sales.mdf"_s, Windows(u"Sales"_s, u"Sales"_s), dir);
        rows.push_back(Ready("moved", dir));
    }
    {  // Never moved (detached on Linux), its log kept in another directory: the recorded paths
       // hold, and nothing is looked for beside the primary file.
        const QString dir = m.Dir("in_place");
        QDir().mkpath(dir + u"/logs"_s);
        mdf::FixtureSpec fixture;
        fixture.databaseName = u"InPlace";
        fixture.files = {
            {2, 1, u"InPlace", (dir + u"/InPlace.mdf"_s).toStdU16String()},
            {0x100042, 2, u"InPlace_log", (dir + u"/logs/InPlace_log.ldf"_s).toStdU16String()}};
        m.Database(dir + u"/InPlace.mdf"_s, fixture, dir + u"/logs"_s);
        rows.push_back(Ready("in_place", dir));
    }
    {  // Every file moved along: a secondary data file and a second log (id 4) too.
        const QString dir = m.Dir("every_file");
        m.Database(dir + u"/Orders.mdf"_s, Windows(u"Orders"_s, u"Orders"_s, true), dir);
        rows.push_back(Ready("every_file", dir));
    }
    {
        const QString dir = m.Dir("log_missing");
        m.Database(dir + u"/Stock.mdf"_s, Windows(u"Stock"_s, u"Stock"_s), dir, u"Stock_log.ldf"_s);
        rows.push_back({"log_missing", dir, 5120, 2, dir + u"/Stock_log.ldf"_s});
    }
    {  // The log beside it has the right name but belongs to another database.
        const QString dir = m.Dir("log_foreign");
        m.Database(dir + u"/Hr.mdf"_s, Windows(u"Hr"_s, u"Hr"_s), dir, u"Hr_log.ldf"_s);
        mdf::BindingId other{};
        other.fill(0x5A);
        mdf::WriteLogFile(ToPath(dir + u"/Hr_log.ldf"_s), other);
        rows.push_back({"log_foreign", dir, 5173, 0, dir + u"/Hr_log.ldf"_s});
    }
    {  // The secondary data file was not moved along; the log was.
        const QString dir = m.Dir("ndf_left_behind");
        m.Database(dir + u"/Crm.mdf"_s, Windows(u"Crm"_s, u"Crm"_s, true), dir, u"Crm_2.ndf"_s);
        rows.push_back({"ndf_left_behind", dir, 5120, 2, dir + u"/Crm_2.ndf"_s});
    }
    {
        const QString dir = m.Dir("too_new");
        mdf::FixtureSpec fixture = Windows(u"Future"_s, u"Future"_s);
        fixture.version = 958;
        m.Database(dir + u"/Future.mdf"_s, fixture, dir);
        rows.push_back({"too_new", dir, 948, 0, dir + u"/Future.mdf"_s});
    }
    {  // A log file renamed .mdf.
        const QString dir = m.Dir("ldf_as_mdf");
        mdf::BindingId binding{};
        binding.fill(0x33);
        mdf::WriteLogFile(ToPath(dir + u"/Audit.mdf"_s), binding);
        rows.push_back({"ldf_as_mdf", dir, 5171, 0, dir + u"/Audit.mdf"_s});
    }
    {
        const QString dir = m.Dir("empty");
        QFile(dir + u"/Empty.mdf"_s).open(QIODevice::WriteOnly);
        rows.push_back({"empty", dir, 5172, 0, dir + u"/Empty.mdf"_s});
    }
    {  // Cut off before the file list (page 32), as an interrupted copy leaves it.
        const QString dir = m.Dir("truncated");
        m.Database(dir + u"/Cut.mdf"_s, Windows(u"Cut"_s, u"Cut"_s), dir);
        fs::resize_file(ToPath(dir + u"/Cut.mdf"_s), 20 * mdf::kPageSize);
        rows.push_back({"truncated", dir, 5172, 0, dir + u"/Cut.mdf"_s});
    }
    {  // A directory whose name matches the mask: an attach naming it cannot open it.
        const QString dir = m.Dir("dir_named_mdf");
        QDir().mkpath(dir + u"/x.mdf"_s);
        rows.push_back({"dir_named_mdf", dir, 5120, 5, dir + u"/x.mdf"_s});
    }
    {
        const QString dir = m.Dir("unreadable");
        m.Database(dir + u"/Locked.mdf"_s, Windows(u"Locked"_s, u"Locked"_s), dir);
        ::chmod(ToPath(dir + u"/Locked.mdf"_s).c_str(), 0);
        rows.push_back({"unreadable", dir, 5120, 5, dir + u"/Locked.mdf"_s, true});
    }
    {  // Detached on Windows, then renamed here to a name only this side allows; the database
       // and its recorded files carry CJK and apostrophes.
        const QString dir = m.Dir("awkward_renamed");
        mdf::FixtureSpec fixture = Windows(u"销售'数据"_s, u"销售'数据"_s);
        m.Database(dir + u"/销售'数据:2024.mdf"_s, fixture, dir);
        rows.push_back(Ready("awkward_renamed", dir));
    }
    {  // Detached on Linux, where ":" is an ordinary character in a recorded name, and
       // renamed here: the log is looked for under its whole recorded name.
        const QString dir = m.Dir("awkward_linux");
        mdf::FixtureSpec fixture;
        fixture.databaseName = u"it's:销售";
        fixture.files = {{2, 1, u"data", u"/var/opt/mssql/data/it's:销售.mdf"},
                         {0x100042, 2, u"log", u"/var/opt/mssql/data/it's:销售_log.ldf"}};
        mdf::WritePrimaryFile(ToPath(dir + u"/Sales.mdf"_s), fixture);
        mdf::WriteMatchingLogFile(ToPath(dir + u"/Sales.mdf"_s),
                                  ToPath(dir + u"/it's:销售_log.ldf"_s));
        rows.push_back(Ready("awkward_linux", dir));
    }
    {  // Detached on a Windows server as D:\Data\Inv6.mdf with its log on E:\Logs; the files are
       // here under directories the server knows as d:\data and E:\Logs (its drives D: and E:).
       // A Windows server's paths compare without regard to letter case: nothing has moved.
        const QString dir = m.Dir("windows_letter_case");
        QDir().mkpath(dir + u"/d/Data"_s);
        QDir().mkpath(dir + u"/e/Logs"_s);
        mdf::FixtureSpec fixture;
        fixture.databaseName = u"Inv6";
        fixture.files = {{2, 1, u"Inv6", u"D:\\Data\\Inv6.mdf"},
                         {0x100042, 2, u"Inv6_log", u"E:\\Logs\\Inv6_log.ldf"}};
        mdf::WritePrimaryFile(ToPath(dir + u"/d/Data/Inv6.mdf"_s), fixture);
        mdf::WriteMatchingLogFile(ToPath(dir + u"/d/Data/Inv6.mdf"_s),
                                  ToPath(dir + u"/e/Logs/Inv6_log.ldf"_s));
        Row row = Ready("windows_letter_case", dir + u"/d/Data/Inv6.mdf"_s);
        row.options = {u"--map"_s, dir + u"/d/Data=d:\\data"_s, u"--map"_s,
                       dir + u"/e/Logs=E:\\Logs"_s};
        rows.push_back(row);
        table.drives = {"D=" + (dir + u"/d"_s).toStdString(), "E=" + (dir + u"/e"_s).toStdString()};
    }
    {  // The same kind of database asked to rebuild its log, mapped as D:\DATA: its log is there,
       // so it is named and kept, never dropped for a new one.
        mdf::FixtureSpec fixture;
        fixture.databaseName = u"Inv7";
        fixture.files = {{2, 1, u"Inv7", u"D:\\Data\\Inv7.mdf"},
                         {0x100042, 2, u"Inv7_log", u"E:\\Logs\\Inv7_log.ldf"}};
        const QString base = m.Dir("windows_letter_case");
        mdf::WritePrimaryFile(ToPath(base + u"/d/Data/Inv7.mdf"_s), fixture);
        mdf::WriteMatchingLogFile(ToPath(base + u"/d/Data/Inv7.mdf"_s),
                                  ToPath(base + u"/e/Logs/Inv7_log.ldf"_s));
        Row row = Ready("windows_letter_case_rebuild", base + u"/d/Data/Inv7.mdf"_s);
        row.options = {u"--rebuild-log"_s, u"--map"_s, base + u"/d/Data=D:\\DATA"_s, u"--map"_s,
                       base + u"/e/Logs=E:\\Logs"_s};
        rows.push_back(row);
    }
    {  // A FIFO named like a primary file: refused at once, never waited on.
        const QString dir = m.Dir("fifo");
        ::mkfifo(ToPath(dir + u"/Pipe.mdf"_s).c_str(), 0644);
        rows.push_back({"fifo", dir, 5120, 5, dir + u"/Pipe.mdf"_s});
    }
    {  // A FIFO where the log should be.
        const QString dir = m.Dir("fifo_log");
        m.Database(dir + u"/Piped.mdf"_s, Windows(u"Piped"_s, u"Piped"_s), dir, u"Piped_log.ldf"_s);
        ::mkfifo(ToPath(dir + u"/Piped_log.ldf"_s).c_str(), 0644);
        rows.push_back({"fifo_log", dir, 5120, 5, dir + u"/Piped_log.ldf"_s});
    }
    {  // A device: a link to /dev/zero named like a primary file.
        const QString dir = m.Dir("device");
        fs::create_symlink("/dev/zero", ToPath(dir + u"/Zero.mdf"_s));
        rows.push_back({"device", dir, 5120, 5, dir + u"/Zero.mdf"_s});
    }
    {  // Detached on Linux, its log recorded in a directory that is not there: error 3.
        const QString dir = m.Dir("log_directory_missing");
        mdf::FixtureSpec fixture;
        fixture.databaseName = u"NoDir";
        fixture.files = {
            {2, 1, u"NoDir", (dir + u"/NoDir.mdf"_s).toStdU16String()},
            {0x100042, 2, u"NoDir_log", (dir + u"/gone/NoDir_log.ldf"_s).toStdU16String()}};
        mdf::WritePrimaryFile(ToPath(dir + u"/NoDir.mdf"_s), fixture);
        rows.push_back({"log_directory_missing", dir, 5120, 3, dir + u"/gone/NoDir_log.ldf"_s});
    }
    {  // Two recorded files of one name from two directories: both land beside the primary file,
       // and the second naming finds the file in use.
        const QString dir = m.Dir("named_twice");
        mdf::FixtureSpec fixture = Windows(u"Twice"_s, u"Twice"_s);
        fixture.files.push_back({2, 3, u"a", u"F:\\x\\data.ndf"});
        fixture.files.push_back({2, 4, u"b", u"G:\\y\\data.ndf"});
        m.Database(dir + u"/Twice.mdf"_s, fixture, dir);
        rows.push_back({"named_twice", dir, 5120, 32, dir + u"/data.ndf"_s});
    }
    {  // SQL Server 2019 no longer upgrades a SQL Server 2005 file.
        const QString dir = m.Dir("too_old");
        mdf::FixtureSpec fixture = Windows(u"Old2005"_s, u"Old2005"_s);
        fixture.version = 611;
        m.Database(dir + u"/Old2005.mdf"_s, fixture, dir);
        rows.push_back({"too_old", dir, 950, 0, dir + u"/Old2005.mdf"_s});
    }
    {  // --rebuild-log with no log anywhere, every data file here, shut down cleanly.
        const QString dir = m.Dir("rebuild");
        m.Database(dir + u"/Rebuilt.mdf"_s, Windows(u"Rebuilt"_s, u"Rebuilt"_s, true), dir);
        QFile::remove(dir + u"/Rebuilt_log.ldf"_s);
        QFile::remove(dir + u"/Rebuilt_log2.ldf"_s);
        Row row = Ready("rebuild", dir);
        row.options = {u"--rebuild-log"_s};
        rows.push_back(row);
    }
    {  // One log here, the other not: nothing is rebuilt, and the missing one is what fails.
        const QString dir = m.Dir("rebuild_log_present");
        m.Database(dir + u"/Half.mdf"_s, Windows(u"Half"_s, u"Half"_s, true), dir,
                   u"Half_log2.ldf"_s);
        rows.push_back({"rebuild_log_present",
                        dir,
                        5120,
                        2,
                        dir + u"/Half_log2.ldf"_s,
                        false,
                        {u"--rebuild-log"_s}});
    }
    {  // No log, and a data file missing too: SQL Server rebuilds a log only with every data file.
        const QString dir = m.Dir("rebuild_data_missing");
        m.Database(dir + u"/NoData.mdf"_s, Windows(u"NoData"_s, u"NoData"_s, true), dir,
                   u"NoData_2.ndf"_s);
        QFile::remove(dir + u"/NoData_log.ldf"_s);
        QFile::remove(dir + u"/NoData_log2.ldf"_s);
        rows.push_back({"rebuild_data_missing",
                        dir,
                        5120,
                        2,
                        dir + u"/NoData_2.ndf"_s,
                        false,
                        {u"--rebuild-log"_s}});
    }
    {  // Not shut down cleanly (copied from under a running server): no log can be made for it.
        const QString dir = m.Dir("rebuild_not_clean");
        mdf::FixtureSpec fixture = Windows(u"Dirty"_s, u"Dirty"_s);
        fixture.status = 0;
        m.Database(dir + u"/Dirty.mdf"_s, fixture, dir, u"Dirty_log.ldf"_s);
        rows.push_back({"rebuild_not_clean",
                        dir,
                        1813,
                        0,
                        dir + u"/Dirty_log.ldf"_s,
                        false,
                        {u"--rebuild-log"_s}});
    }
    {  // Read-only: the primary file cannot be updated for a new log.
        const QString dir = m.Dir("rebuild_read_only");
        mdf::FixtureSpec fixture = Windows(u"Frozen"_s, u"Frozen"_s);
        fixture.status = mdf::kStatusCleanlyShutDown | mdf::kStatusReadOnly;
        m.Database(dir + u"/Frozen.mdf"_s, fixture, dir, u"Frozen_log.ldf"_s);
        rows.push_back({"rebuild_read_only",
                        dir,
                        1813,
                        0,
                        dir + u"/Frozen_log.ldf"_s,
                        false,
                        {u"--rebuild-log"_s}});
    }
    return table;
}

}  // namespace inspecttable
