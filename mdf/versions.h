// Which SQL Server release writes which database version (boot page offset 100), and which
// releases can attach a file of a given version: a release upgrades the older versions it still
// knows as it attaches them, refuses newer ones with error 948 and versions it no longer upgrades
// with error 950.
//
// The versions are the ones each release writes once it has opened a database, as listed by
// "Microsoft SQL Server Internal Database Versions and Compatibility Levels"
// (sqlserverbuilds.blogspot.com/2014/01/sql-server-internal-database-versions.html: 539 2000,
// 611/612 2005, 655 2008, 660/661 2008 R2, 706 2012, 782 2014, 852 2016, 868/869 2017, 904 2019,
// 957 2022) and by Aaron Bertrand, "The importance of SQL Server's internal database version"
// (MSSQLTips tip 7261, 2022), which lists the same numbers; error 948's own text is Microsoft's
// (learn.microsoft.com, MSSQLSERVER_948), 950's is in Microsoft's list of database engine errors
// (learn.microsoft.com, "Database engine events and errors (0 to 999)"). The real samples agree:
// 611, 655, 706 and 904. The oldest version each release attaches has its source beside its row in
// versions.cpp.
#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace mdf {

struct Release {
    std::string_view name;  // "SQL Server 2019"
    int major = 0;          // the product version the server reports: 15.0 for 2019
    int minor = 0;          // 50 for 2008 R2 (10.50), 0 otherwise
    int newestVersion = 0;  // the newest database version it opens: the one it writes
    int oldestVersion = 0;  // the oldest database version it still upgrades as it attaches
};

// Every release this table knows, oldest first.
std::span<const Release> Releases();
// The newest release this table knows (SQL Server 2022).
const Release& NewestRelease();

// The newest version any release writes (SQL Server 2022). A newer file is refused by every
// release this table knows, with error 948.
inline constexpr int kNewestKnownVersion = 957;

// The release that writes `version`, e.g. "SQL Server 2019" for 904; nothing for versions that
// only pre-release builds wrote.
std::optional<std::string_view> ReleaseWriting(int version);

// The oldest and the newest release that can attach a file of `version`. Nothing when no release
// this table knows can: newer than kNewestKnownVersion, or older than every release upgrades.
struct ReleaseSpan {
    const Release* oldest = nullptr;
    const Release* newest = nullptr;
};
std::optional<ReleaseSpan> ReleasesAttaching(int version);

enum class Attachable { Yes, TooNew /* 948 */, TooOld /* 950 */ };
Attachable CanAttach(const Release& release, int version);

// The release behind a server's product version (SQL_DBMS_VER, @@VERSION): 15.0 is 2019, 10.50
// is 2008 R2. Nothing for a version this table does not know.
const Release* ReleaseOfProduct(int major, int minor);
// The release a person names: its year, with "R2" where there is one ("2019", "2008R2",
// "2008 R2", "SQL Server 2019"), letter case aside. Nothing for any other name.
const Release* ReleaseNamed(std::string_view name);

}  // namespace mdf
