// POSIX files: stat(2), open(2) without blocking, fstat(2) and pread(2).

#include "mdf/file_access.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace mdf::detail {
namespace {

std::optional<OpenError> NotRegular(const std::filesystem::path& path, mode_t mode) {
    const char* what = S_ISDIR(mode)                    ? "a directory"
                       : S_ISFIFO(mode)                 ? "a FIFO"
                       : S_ISSOCK(mode)                 ? "a socket"
                       : S_ISCHR(mode) || S_ISBLK(mode) ? "a device"
                                                        : "not a regular file";
    const Problem problem = S_ISDIR(mode)    ? Problem::Directory
                            : S_ISFIFO(mode) ? Problem::Fifo
                            : S_ISSOCK(mode) ? Problem::Socket
                                             : Problem::Device;
    return OpenError{ReadStatus::NotRegular, problem, path.string() + ": " + what};
}

// A path that does not exist: the file alone (error 2), or a directory on the way (error 3), as
// Windows tells them apart.
std::optional<OpenError> Missing(const std::filesystem::path& path, int err) {
    const std::string what = path.string() + ": " + std::strerror(err);
    if (err == ENOENT) {
        struct stat parent {};
        const std::filesystem::path dir = path.parent_path().empty() ? "." : path.parent_path();
        if (::stat(dir.c_str(), &parent) == 0 && S_ISDIR(parent.st_mode)) {
            return OpenError{ReadStatus::NotFound, Problem::Missing, what};
        }
    }
    return OpenError{ReadStatus::PathNotFound, Problem::DirectoryMissing, what};
}

}  // namespace

PageFile::~PageFile() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

std::optional<OpenError> PageFile::Open(const std::filesystem::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        const int err = errno;
        if (err == ENOENT || err == ENOTDIR || err == ENAMETOOLONG || err == ELOOP) {
            return Missing(path, err);
        }
        return OpenError{ReadStatus::AccessDenied, Problem::Denied,
                         path.string() + ": " + std::strerror(err)};
    }
    if (!S_ISREG(st.st_mode)) {
        return NotRegular(path, st.st_mode);
    }
    // Something else may take the file's place between the look and the open: O_NONBLOCK keeps a
    // FIFO put there from stalling the open, and the second look below refuses it.
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd_ < 0) {
        const int err = errno;
        if (err == ENOENT || err == ENOTDIR) {
            return Missing(path, err);
        }
        return OpenError{ReadStatus::AccessDenied,
                         err == EACCES || err == EPERM ? Problem::Denied : Problem::OpenFailed,
                         path.string() + ": " + std::strerror(err)};
    }
    if (::fstat(fd_, &st) != 0) {
        return OpenError{ReadStatus::AccessDenied, Problem::OpenFailed,
                         path.string() + ": " + std::strerror(errno)};
    }
    if (!S_ISREG(st.st_mode)) {
        return NotRegular(path, st.st_mode);
    }
    bytes_ = static_cast<std::uint64_t>(st.st_size);
    return std::nullopt;
}

std::optional<std::string> PageFile::Read(std::uint32_t pageId, std::uint8_t* page) const {
    std::size_t done = 0;
    const off_t base = static_cast<off_t>(pageId) * static_cast<off_t>(kPageSize);
    while (done < kPageSize) {
        const ssize_t n =
            ::pread(fd_, page + done, kPageSize - done, base + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return std::string(std::strerror(errno));
        }
        if (n == 0) {
            return std::string("end of file");
        }
        done += static_cast<std::size_t>(n);
    }
    return std::nullopt;
}

}  // namespace mdf::detail
