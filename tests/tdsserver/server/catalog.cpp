// The attached databases, guarded by one mutex, and the databases file written after each change.
#include "catalog.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#include <QString>

#include "config.h"
#include "transcript.h"

namespace tdsserver {
namespace {

std::mutex g_mutex;  // guards g_attached and the databases file
std::vector<AttachedDatabase> g_attached;

// A name with what the collation ignores taken out: width (fullwidth forms and the ideographic
// blank are their narrow selves) and kana type (hiragana are katakana). Case is left to the
// comparison, which folds it in every script.
QString Folded(const std::u16string& name) {
    QString out = QString::fromStdU16String(name);
    for (QChar& c : out) {
        const char16_t u = c.unicode();
        if (u >= 0xFF01 && u <= 0xFF5E) {
            c = QChar(static_cast<char16_t>(u - 0xFF01 + 0x21));
        } else if (u == 0x3000) {
            c = QChar(u' ');
        } else if (u >= 0x3041 && u <= 0x3096) {
            c = QChar(static_cast<char16_t>(u + 0x60));
        }
    }
    return out;
}

bool HeldLocked(const std::filesystem::path& canonical) {
    for (const auto& db : g_attached) {
        for (const auto& c : db.canonical) {
            if (c == canonical)
                return true;
        }
    }
    return false;
}

void WriteWhole(const std::string& path, const std::string& text);

// Written whole to a temporary file and renamed, so a reader never sees half a file.
void WriteDatabasesFileLocked() {
    const std::string& path = Options().databasesPath;
    if (path.empty())
        return;
    std::vector<std::vector<std::u16string>> rows;
    for (const auto& db : g_attached) {
        std::vector<std::u16string> row{db.name};
        row.insert(row.end(), db.files.begin(), db.files.end());
        rows.push_back(std::move(row));
    }
    WriteWhole(path, tdsfiles::FormatDatabases(rows));
    // Beside it, what a database was attached with and who owns it: name, owner, broker option.
    std::vector<std::vector<std::u16string>> options;
    for (const auto& db : g_attached) {
        options.push_back({db.name, db.owner, db.broker});
    }
    WriteWhole(path + ".options", tdsfiles::FormatDatabases(options));
}

void WriteWhole(const std::string& path, const std::string& text) {
    const std::string tmp = path + ".tmp";
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        Log("cannot write " + tmp + ": " + std::strerror(errno));
        return;
    }
    (void)!::write(fd, text.data(), text.size());
    ::close(fd);
    std::rename(tmp.c_str(), path.c_str());
}

}  // namespace

bool SameName(const std::u16string& a, const std::u16string& b) {
    return QString::compare(Folded(a), Folded(b), Qt::CaseInsensitive) == 0;
}

std::optional<int> DatabaseId(const std::u16string& name) {
    const auto& system = SystemDatabases();
    for (std::size_t i = 0; i < system.size(); ++i) {
        if (SameName(system[i], name))
            return static_cast<int>(i) + 1;
    }
    std::lock_guard lock(g_mutex);
    for (std::size_t i = 0; i < g_attached.size(); ++i) {
        if (SameName(g_attached[i].name, name))
            return static_cast<int>(system.size() + i) + 1;
    }
    return std::nullopt;
}

const std::vector<std::u16string>& SystemDatabases() {
    static const std::vector<std::u16string> names{u"master", u"tempdb", u"model", u"msdb"};
    return names;
}

std::optional<std::u16string> FindDatabase(const std::u16string& name) {
    std::optional<std::u16string> found;
    for (const auto& s : SystemDatabases()) {
        if (SameName(s, name))
            found = s;
    }
    std::lock_guard lock(g_mutex);
    for (const auto& a : g_attached) {
        if (SameName(a.name, name))
            found = a.name;
    }
    return found;
}

std::vector<std::u16string> DatabaseNames() {
    std::vector<std::u16string> names = SystemDatabases();
    std::lock_guard lock(g_mutex);
    for (const auto& db : g_attached)
        names.push_back(db.name);
    return names;
}

bool SetOwner(const std::u16string& database, const std::u16string& login) {
    std::lock_guard lock(g_mutex);
    for (auto& db : g_attached) {
        if (SameName(db.name, database)) {
            db.owner = login;
            WriteDatabasesFileLocked();
            return true;
        }
    }
    return false;
}

bool IsHeld(const std::filesystem::path& canonical) {
    std::lock_guard lock(g_mutex);
    return HeldLocked(canonical);
}

Added AddDatabase(AttachedDatabase db) {
    std::lock_guard lock(g_mutex);
    for (const auto& s : SystemDatabases()) {
        if (SameName(s, db.name))
            return {AddResult::NameTaken};
    }
    for (const auto& a : g_attached) {
        if (SameName(a.name, db.name))
            return {AddResult::NameTaken};
    }
    for (std::size_t i = 0; i < db.canonical.size(); ++i) {
        if (HeldLocked(db.canonical[i]))
            return {AddResult::FileHeld, i};
    }
    g_attached.push_back(std::move(db));
    WriteDatabasesFileLocked();
    return {};
}

}  // namespace tdsserver
