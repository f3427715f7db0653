// Opening primary files and telling why one cannot be used.
#include "files.h"

#include <sys/fsuid.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <system_error>

#include "catalog.h"
#include "config.h"
#include "messages.h"

namespace tdsserver {
namespace {

namespace fs = std::filesystem;

bool SameLetters(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// `dir`/`name`, or the entry of `dir` that matches `name` without regard to ASCII letter case
// when there is no exact one (as NTFS matches names; Wine's drives do the same).
fs::path Child(const fs::path& dir, const std::string& name) {
    fs::path exact = dir / name;
    std::error_code ec;
    if (name == "." || name == ".." ||
        fs::symlink_status(exact, ec).type() != fs::file_type::not_found) {
        return exact;
    }
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        if (SameLetters(it->path().filename().string(), name)) {
            return it->path();
        }
    }
    return exact;
}

// The thread's file-system identity switched to the service account for as long as it lives.
// setfsuid and setfsgid act on the calling thread alone, and leaving uid 0 drops the capabilities
// that let root read any file; the supplementary groups are set with the raw system call, which
// also acts on this thread alone (glibc's setgroups would change every thread).
class AsServiceAccount {
  public:
    AsServiceAccount() {
        if (Options().serviceUid < 0) {
            return;
        }
        active_ = true;
        const gid_t gid = static_cast<gid_t>(Options().serviceGid);
        ::syscall(SYS_setgroups, 1, &gid);
        ::setfsgid(static_cast<gid_t>(Options().serviceGid));
        ::setfsuid(static_cast<uid_t>(Options().serviceUid));
    }
    ~AsServiceAccount() {
        if (active_) {
            ::setfsuid(::geteuid());
            ::setfsgid(::getegid());
            ::syscall(SYS_setgroups, 0, nullptr);
        }
    }
    AsServiceAccount(const AsServiceAccount&) = delete;
    AsServiceAccount& operator=(const AsServiceAccount&) = delete;

  private:
    bool active_ = false;
};

}  // namespace

fs::path ToPath(const std::u16string& path) {
    std::string text = mdf::ToUtf8(path);
    // "X:\…" or "X:/…" on a mapped drive: the drive's directory, "\" read as "/", each name
    // found as Windows finds it.
    if (text.size() >= 3 && text[1] == ':' && (text[2] == '\\' || text[2] == '/')) {
        const auto drive = Options().drives.find(
            static_cast<char>(std::toupper(static_cast<unsigned char>(text[0]))));
        if (drive != Options().drives.end()) {
            std::string rest = text.substr(3);
            std::replace(rest.begin(), rest.end(), '\\', '/');
            fs::path resolved = drive->second.empty() ? fs::path("/") : fs::path(drive->second);
            std::size_t start = 0;
            while (start <= rest.size()) {
                const std::size_t slash = std::min(rest.find('/', start), rest.size());
                const std::string name = rest.substr(start, slash - start);
                if (!name.empty()) {
                    resolved = Child(resolved, name);
                }
                start = slash + 1;
            }
            return resolved;
        }
    }
    // Under a volume's directory (the directory itself, or a path going on with "/").
    for (const auto& [server, local] : Options().volumes) {
        if (text.compare(0, server.size(), server) == 0 &&
            (text.size() == server.size() || text[server.size()] == '/' || server == "/")) {
            text = local + text.substr(server == "/" ? 0 : server.size());
            break;
        }
    }
    return fs::path(text);
}

fs::path Canonical(const std::u16string& path) {
    std::error_code ec;
    fs::path c = fs::weakly_canonical(ToPath(path), ec);
    return ec ? ToPath(path) : c;
}

int OsError(mdf::ReadStatus status) {
    switch (status) {
        case mdf::ReadStatus::NotFound:
            return 2;
        case mdf::ReadStatus::PathNotFound:
            return 3;
        case mdf::ReadStatus::AccessDenied:
        case mdf::ReadStatus::NotRegular:
            return 5;
        default:
            return 0;
    }
}

mdf::ReadResult<mdf::PrimaryFile> ReadPrimary(const std::u16string& path) {
    const AsServiceAccount as;
    return mdf::ReadPrimaryFile(ToPath(path));
}

mdf::ReadResult<mdf::FileHeader> ReadHeader(const std::u16string& path) {
    const AsServiceAccount as;
    return mdf::ReadFileHeader(ToPath(path));
}

bool CanActAsServiceAccount() {
    if (Options().serviceUid < 0) {
        return true;
    }
    const AsServiceAccount as;
    // setfsuid answers the identity it replaced: asking for an impossible one reads it back.
    if (::setfsuid(static_cast<uid_t>(-1)) != static_cast<int>(Options().serviceUid)) {
        Log("--service-account needs root: the server cannot take another user's rights");
        return false;
    }
    return true;
}

std::optional<mdf::PrimaryFile> OpenPrimary(Writer& w, const std::u16string& path,
                                            std::int32_t line) {
    if (IsHeld(Canonical(path))) {
        Put(w, UnableToOpen(path, 32), line);
        return std::nullopt;
    }
    auto r = ReadPrimary(path);
    switch (r.status) {
        case mdf::ReadStatus::Ok:
            return r.value;
        case mdf::ReadStatus::NotFound:
        case mdf::ReadStatus::PathNotFound:
        case mdf::ReadStatus::AccessDenied:
        case mdf::ReadStatus::NotRegular:
            Put(w, UnableToOpen(path, OsError(r.status)), line);
            break;
        case mdf::ReadStatus::NotPrimary:
            Put(w, NotPrimaryFile(path), line);
            break;
        case mdf::ReadStatus::BadHeader:
        case mdf::ReadStatus::Damaged: {
            Log("file " + mdf::ToUtf8(path) + ": " + r.detail);
            std::error_code ec;
            const auto size = fs::file_size(ToPath(path), ec);
            const bool sizeWrong = !ec && (size < mdf::kPageSize * 10 || size % mdf::kPageSize);
            Put(w, BadFileHeader(path, sizeWrong ? u"FILE SIZE" : u"PageAudit"), line);
            break;
        }
    }
    return std::nullopt;
}

}  // namespace tdsserver
