#include "mdf/versions.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>

namespace mdf {
namespace {

struct Written {
    int version;
    std::string_view release;
};

// In version order; where one release writes two versions (a service pack or cumulative update
// changed the format), both are listed.
constexpr std::array kWritten = {
    Written{539, "SQL Server 2000"},    Written{611, "SQL Server 2005"},
    Written{612, "SQL Server 2005"},    Written{655, "SQL Server 2008"},
    Written{660, "SQL Server 2008 R2"}, Written{661, "SQL Server 2008 R2"},
    Written{706, "SQL Server 2012"},    Written{782, "SQL Server 2014"},
    Written{852, "SQL Server 2016"},    Written{868, "SQL Server 2017"},
    Written{869, "SQL Server 2017"},    Written{904, "SQL Server 2019"},
    Written{957, "SQL Server 2022"},
};
static_assert(kWritten.back().version == kNewestKnownVersion);

constexpr std::array kReleases = {
    // Attaches 7.0's 515: Microsoft KB 285165, "Attaching or Restoring a SQL Server 7.0 Database
    // To SQL Server 2000".
    Release{"SQL Server 2000", 8, 0, 539, 515},
    // Attaches 7.0 and 2000 databases: learn.microsoft.com, "How to: Upgrade a Database Using
    // Detach and Attach (Transact-SQL)" for SQL Server 2005 (ms189625, v=sql.90).
    Release{"SQL Server 2005", 9, 0, 612, 515},
    // Attaches 539 to 661: Dan Guzman, "Internal SQL Server Database Version Numbers"
    // (weblogs.sqlteam.com/dang, 2011-07-17), its table of allowed upgrade paths.
    Release{"SQL Server 2008", 10, 0, 655, 539},
    Release{"SQL Server 2008 R2", 10, 50, 661, 539},
    // No longer 539: "Got error when attach a SQL Server 2000 sample database into a SQL Server
    // 2012 instance" (mysitepanel.net knowledge base a302), error 950 quoting version 539, and
    // the advice to go through 2005, 2008 or 2008 R2.
    Release{"SQL Server 2012", 11, 0, 706, 611},
    Release{"SQL Server 2014", 12, 0, 782, 611},
    // No longer 611/612: SQL Server 2016 upgrades from 2008 on (learn.microsoft.com, "Supported
    // Version and Edition Upgrades" for SQL Server 2016), and so every later release.
    Release{"SQL Server 2016", 13, 0, 852, 655},
    Release{"SQL Server 2017", 14, 0, 869, 655},
    Release{"SQL Server 2019", 15, 0, 904, 655},
    Release{"SQL Server 2022", 16, 0, 957, 655},
};

std::string Folded(std::string_view text) {
    std::string out;
    for (const char c : text) {
        if (c != ' ') {
            out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
    }
    return out;
}

}  // namespace

std::span<const Release> Releases() {
    return kReleases;
}

const Release& NewestRelease() {
    return kReleases.back();
}

std::optional<std::string_view> ReleaseWriting(int version) {
    for (const Written& w : kWritten) {
        if (w.version == version) {
            return w.release;
        }
    }
    return std::nullopt;
}

Attachable CanAttach(const Release& release, int version) {
    if (version > release.newestVersion) {
        return Attachable::TooNew;
    }
    return version < release.oldestVersion ? Attachable::TooOld : Attachable::Yes;
}

std::optional<ReleaseSpan> ReleasesAttaching(int version) {
    ReleaseSpan span;
    for (const Release& r : kReleases) {
        if (CanAttach(r, version) == Attachable::Yes) {
            span.oldest = span.oldest ? span.oldest : &r;
            span.newest = &r;
        }
    }
    return span.oldest ? std::optional(span) : std::nullopt;
}

const Release* ReleaseOfProduct(int major, int minor) {
    const Release* found = nullptr;
    for (const Release& r : kReleases) {
        if (r.major == major && r.minor <= minor) {
            found = &r;  // 10.50 is 2008 R2, 10.0 to 10.49 2008
        }
    }
    return found;
}

const Release* ReleaseNamed(std::string_view name) {
    const std::string wanted = Folded(name);
    for (const Release& r : kReleases) {
        const std::string full = Folded(r.name);
        if (wanted == full || wanted == full.substr(std::string_view("sqlserver").size())) {
            return &r;
        }
    }
    return nullptr;
}

}  // namespace mdf
