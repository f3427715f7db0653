// libFuzzer target for the reader of primary files: the reader reads files anyone can drop into a
// folder, so no input may crash it, read out of bounds or overflow.
//
// An input is the pages the reader looks at, 8 KiB each, in this order: pages 0, 9, 12, 32, 33,
// 34 … 39 of a file (a last, partial chunk is the file's end inside that page); every other page of
// the file reads as zeros. So mutations land on the bytes that matter, and a short input is a short
// file.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#include "mdf/mdf.h"

namespace {

constexpr std::array<std::uint32_t, 11> kPages = {0, 9, 12, 32, 33, 34, 35, 36, 37, 38, 39};

class FuzzPages final : public mdf::PageSource {
  public:
    FuzzPages(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {
        const std::size_t chunks =
            std::min<std::size_t>((size + mdf::kPageSize - 1) / mdf::kPageSize, kPages.size());
        if (chunks == 0) {
            bytes_ = 0;
            return;
        }
        const std::size_t last = chunks - 1;
        const std::size_t inLast = std::min(size - last * mdf::kPageSize, mdf::kPageSize);
        bytes_ = std::uint64_t{kPages[last]} * mdf::kPageSize + inLast;
    }

    std::uint64_t Bytes() const override { return bytes_; }

    std::optional<std::string> Read(std::uint32_t pageId, std::uint8_t* page) const override {
        if ((std::uint64_t{pageId} + 1) * mdf::kPageSize > bytes_) {
            return std::string("end of file");
        }
        std::memset(page, 0, mdf::kPageSize);
        for (std::size_t i = 0; i < kPages.size(); ++i) {
            if (kPages[i] == pageId) {
                const std::size_t at = i * mdf::kPageSize;
                if (at < size_) {
                    std::memcpy(page, data_ + at, std::min(mdf::kPageSize, size_ - at));
                }
            }
        }
        return std::nullopt;
    }

  private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::uint64_t bytes_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const FuzzPages pages(data, size);
    const auto primary = mdf::ReadPrimaryFile(pages);
    if (primary) {
        // What the engine does with a file's names: they must convert whatever they hold.
        (void)mdf::ToUtf8(primary.value.databaseName);
        for (const mdf::FileEntry& file : primary.value.files) {
            (void)mdf::ToUtf8(file.physicalName);
        }
    }
    (void)mdf::ReadFileHeader(pages);
    return 0;
}
