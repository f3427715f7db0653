// What `quillane-attach inspect` costs per file with the files in the page cache: ten thousand
// primary files, each with its log, judged by the engine and laid out as inspect's text, beside a
// minimal reader that opens the same files and reads the same pages (0, 9, 12 and 32 of the
// primary file, page 0 of the log) and does nothing else.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <QTextStream>
#include <array>
#include <atomic>
#include <filesystem>
#include <vector>

#include "cli/output.h"
#include "engine/headless_run.h"
#include "log/run_log.h"
#include "mdf_fixture.h"
#include "side_by_side.h"

using namespace quillane;
using namespace Qt::Literals::StringLiterals;

namespace {

constexpr int kFiles = 10000;
constexpr std::size_t kPage = mdf::kPageSize;

std::vector<std::uint8_t> PageOf(const std::string& path, std::uint32_t page) {
    std::vector<std::uint8_t> bytes(kPage);
    const int fd = ::open(path.c_str(), O_RDONLY);
    (void)!::pread(fd, bytes.data(), kPage, static_cast<off_t>(page) * kPage);
    ::close(fd);
    return bytes;
}

// A file of `pages` pages holding `written` (page number and bytes) and holes elsewhere: ten
// thousand databases take a few hundred megabytes, not gigabytes.
void WriteSparse(const std::string& path, std::uint32_t pages,
                 const std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>>& written) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    (void)!::ftruncate(fd, static_cast<off_t>(pages) * kPage);
    for (const auto& [page, bytes] : written) {
        (void)!::pwrite(fd, bytes.data(), kPage, static_cast<off_t>(page) * kPage);
    }
    ::close(fd);
}

struct Files {
    QTemporaryDir dir;
    QStringList primaries;
    std::vector<std::string> primaryPaths;
    std::vector<std::string> logPaths;
};

// Ten thousand moved databases, each with its log beside it, made from one fixture.
const Files& TheFiles() {
    static Files* files = [] {
        auto* f = new Files;
        const QString base = QDir(f->dir.path()).canonicalPath();
        const std::string model = (base + u"/model.mdf"_s).toStdString();
        const std::string modelLog = (base + u"/model_log.ldf"_s).toStdString();
        mdf::FixtureSpec fixture;
        fixture.databaseName = u"库存";
        fixture.files = {{2, 1, u"db", u"E:\\old\\db.mdf"},
                         {0x100042, 2, u"db_log", u"E:\\old\\db_log.ldf"}};
        mdf::WritePrimaryFile(model, fixture);
        mdf::WriteMatchingLogFile(model, modelLog);
        std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>> primary;
        for (const std::uint32_t page : {0u, 9u, 12u, 32u}) {
            primary.emplace_back(page, PageOf(model, page));
        }
        const std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>> log{
            {0u, PageOf(modelLog, 0)}};
        QDir().mkpath(base + u"/files"_s);
        for (int i = 0; i < kFiles; ++i) {
            const QString dir = base + u"/files/"_s + QString::number(i);
            QDir().mkpath(dir);
            f->primaries << dir + u"/db.mdf"_s;
            f->primaryPaths.push_back((dir + u"/db.mdf"_s).toStdString());
            f->logPaths.push_back((dir + u"/db_log.ldf"_s).toStdString());
            WriteSparse(f->primaryPaths.back(), 33, primary);
            WriteSparse(f->logPaths.back(), 8, log);
        }
        return f;
    }();
    return *files;
}

// inspect over the files: every one judged by the engine's run and written as inspect's text.
void BM_Inspect(benchmark::State& state) {
    const Files& files = TheFiles();
    QTemporaryDir logs;
    for (auto _ : state) {
        QString out;
        QString err;
        QTextStream outStream(&out);
        QTextStream errStream(&err);
        cli::Io io{outStream, errStream};
        cli::Output output(io);
        log::RunLog log(logs.path(), [](const QString&) {});
        engine::HeadlessOptions options;
        options.mode = engine::RunMode::Inspect;
        output.BeginRun(options.mode, false, files.primaries.size());
        engine::HeadlessRun run(options, {}, log,
                                {[&](const QString& text) { output.Report(text); },
                                 [&](const engine::EntryOutcome& o) { output.Entry(o); }});
        const std::atomic<bool> stop{false};
        const engine::RunTotals totals = run.Run(files.primaries, stop);
        output.Summary(totals);
        if (totals.planned != kFiles) {
            state.SkipWithError("inspect did not find every file ready");
            break;
        }
        benchmark::DoNotOptimize(out.size());
    }
    state.SetItemsProcessed(state.iterations() * kFiles);
}
BENCHMARK(BM_Inspect)->Unit(benchmark::kMillisecond);

// Where the time goes: the reader alone (the product's checks of type, pages and checksums), and
// the judge alone (the reader, the plan and the verdict, no text).
void BM_Reader(benchmark::State& state) {
    const Files& files = TheFiles();
    for (auto _ : state) {
        std::size_t ok = 0;
        for (std::size_t i = 0; i < files.primaryPaths.size(); ++i) {
            ok += mdf::ReadPrimaryFile(files.primaryPaths[i]) ? 1 : 0;
            ok += mdf::ReadFileHeader(files.logPaths[i]) ? 1 : 0;
        }
        benchmark::DoNotOptimize(ok);
    }
    state.SetItemsProcessed(state.iterations() * kFiles);
}
BENCHMARK(BM_Reader)->Unit(benchmark::kMillisecond);

void BM_Judge(benchmark::State& state) {
    const Files& files = TheFiles();
    for (auto _ : state) {
        std::size_t ready = 0;
        for (const QString& file : files.primaries) {
            ready += engine::Judge(file, {}).verdict.Ready() ? 1 : 0;
        }
        benchmark::DoNotOptimize(ready);
    }
    state.SetItemsProcessed(state.iterations() * kFiles);
}
BENCHMARK(BM_Judge)->Unit(benchmark::kMillisecond);

// The baseline: open, read the same pages, close; nothing judged, nothing written.
void BM_MinimalReader(benchmark::State& state) {
    const Files& files = TheFiles();
    std::array<std::uint8_t, kPage> page{};
    for (auto _ : state) {
        std::size_t read = 0;
        for (std::size_t i = 0; i < files.primaryPaths.size(); ++i) {
            const int fd = ::open(files.primaryPaths[i].c_str(), O_RDONLY | O_CLOEXEC);
            for (const off_t p : {0, 9, 12, 32}) {
                read += static_cast<std::size_t>(::pread(fd, page.data(), kPage, p * kPage));
            }
            ::close(fd);
            const int log = ::open(files.logPaths[i].c_str(), O_RDONLY | O_CLOEXEC);
            read += static_cast<std::size_t>(::pread(log, page.data(), kPage, 0));
            ::close(log);
        }
        benchmark::DoNotOptimize(read);
    }
    state.SetItemsProcessed(state.iterations() * kFiles);
}
BENCHMARK(BM_MinimalReader)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    quillane::bench::Compare({.figure = "inspect of 10,000 primary files, warm cache",
                              .ours = {"BM_Inspect", kFiles, "file"},
                              .baseline = "a minimal reader of the same pages",
                              .theirs = {"BM_MinimalReader", kFiles, "file"},
                              .atMostRatio = 1.3});
    return quillane::bench::Main(argc, argv);
}
