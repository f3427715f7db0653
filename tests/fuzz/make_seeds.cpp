// Writes the fuzz target's starting corpus from the fixture writer: primary files of several
// shapes (one log, many files spilling the file list over the IAM, torn-page protection, long and
// non-Latin names, old and new versions) and a log file, each cut into the pages the target
// reads (reader_fuzz.cpp says how).
//
//   quillane-fuzz-seeds OUTDIR
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "mdf_fixture.h"

namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kPages[] = {0, 9, 12, 32, 33, 34, 35, 36, 37, 38, 39};

// The file's pages in the target's order, up to the last page the file has.
void Seed(const fs::path& file, const fs::path& out) {
    std::ifstream in(file, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::ofstream seed(out, std::ios::binary);
    for (const std::uint32_t page : kPages) {
        const std::size_t at = std::size_t{page} * mdf::kPageSize;
        if (at >= bytes.size()) {
            break;
        }
        seed.write(bytes.data() + at,
                   static_cast<std::streamsize>(std::min(mdf::kPageSize, bytes.size() - at)));
    }
}

mdf::FixtureSpec Shape(std::u16string name, int files, bool torn, std::int16_t version) {
    mdf::FixtureSpec fixture;
    fixture.databaseName = std::move(name);
    fixture.tornPageProtection = torn;
    fixture.version = version;
    fixture.files = {{2, 1, u"data", u"E:\\old\\db.mdf"},
                     {0x100042, 2, u"log", u"E:\\old\\db_log.ldf"}};
    for (int i = 3; i <= files; ++i) {
        const std::u16string n = mdf::FromUtf8(std::to_string(i));
        fixture.files.push_back({i % 2 ? 2 : 0x100042, static_cast<std::int16_t>(i), u"f" + n,
                                 u"F:\\more\\f" + n + u".ndf"});
    }
    return fixture;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: quillane-fuzz-seeds OUTDIR\n";
        return 2;
    }
    const fs::path out = argv[1];
    fs::create_directories(out);
    const fs::path scratch = out / "scratch.mdf";
    const struct {
        const char* name;
        mdf::FixtureSpec fixture;
    } shapes[] = {
        {"two_files", Shape(u"Sales", 2, false, 904)},
        {"torn", Shape(u"Torn", 4, true, 655)},
        {"spilling_file_list", Shape(u"Many", 40, false, 869)},
        {"long_cjk_name", Shape(std::u16string(128, u'库'), 3, false, 957)},
        {"old", Shape(u"Old", 2, true, 611)},
    };
    for (const auto& shape : shapes) {
        mdf::WritePrimaryFile(scratch, shape.fixture);
        Seed(scratch, out / (std::string(shape.name) + ".seed"));
    }
    mdf::WriteLogFile(scratch, mdf::BindingId{}, 2);
    Seed(scratch, out / "log.seed");
    fs::remove(scratch);
    return 0;
}
