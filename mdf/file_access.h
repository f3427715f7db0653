// The one place the reader touches the operating system: opening a file for reading and reading
// whole pages from it. Everything above it is portable C++: file_access.cpp holds the POSIX calls,
// file_access_win.cpp the Windows ones.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "mdf/mdf.h"
#include "mdf/page.h"

namespace mdf::detail {

struct OpenError {
    ReadStatus status;  // NotFound, PathNotFound, AccessDenied or NotRegular
    Problem problem;
    std::string detail;
};

class PageFile final : public PageSource {
  public:
    PageFile() = default;
    ~PageFile() override;
    PageFile(const PageFile&) = delete;
    PageFile& operator=(const PageFile&) = delete;

    // Opens `path` for reading, and only when it is a regular file: what lies there is looked at
    // first, and the file is opened without waiting, so that a FIFO (whose open waits for a
    // writer) or a device is refused at once. NotFound when the file does not exist, PathNotFound
    // when a directory on the way does not; AccessDenied for permissions; NotRegular for a
    // directory, FIFO, socket or device in its place (Windows refuses those with error 5 too).
    std::optional<OpenError> Open(const std::filesystem::path& path);

    std::uint64_t Bytes() const override { return bytes_; }
    std::optional<std::string> Read(std::uint32_t pageId, std::uint8_t* page) const override;

  private:
#ifdef _WIN32
    void* handle_ = nullptr;  // a HANDLE; null while closed
#else
    int fd_ = -1;
#endif
    std::uint64_t bytes_ = 0;
};

}  // namespace mdf::detail
