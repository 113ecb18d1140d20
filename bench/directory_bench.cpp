// The directory run without its windows, through the pipeline the window and the
// command-line tool use: 2000 pages of about 30 KB in a temporary directory, each
// form with each way of flushing a batch, and the dry run (no write) beside them.
#include "pipeline/scheduler.h"
#include "engine/compaction.h"
#include "page_generator.h"

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

constexpr std::size_t PageCount = 2000;

// 40 distinct pages, copied round the directory: the run's cost does not depend on their order.
const std::vector<std::string>& Originals()
{
    static const std::vector<std::string> pages = bench::GeneratePages(40, 29000, 31000, 2024);
    return pages;
}

QString PagePath(const QDir& dir, std::size_t k)
{
    return dir.filePath(QStringLiteral("pagina-%1.htm").arg(k, 4, 10, QLatin1Char('0')));
}

void WriteOriginals(const QDir& dir)
{
    for (std::size_t k = 0; k < PageCount; ++k) {
        const std::string& page = Originals()[k % Originals().size()];
        QFile file(PagePath(dir, k));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
            || file.write(page.data(), qint64(page.size())) != qint64(page.size())) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(file.fileName()));
            std::exit(1);
        }
    }
}

void DirectoryRun(benchmark::State& state)
{
    using veltrano::pipeline::FlushMethod;
    veltrano::pipeline::RunSettings settings;
    settings.page.options = {.keepLineBreaks = state.range(0) == 0, .removeQuotes = state.range(0) == 2};
    settings.flush = state.range(1) == 0 ? FlushMethod::FileRanges : FlushMethod::SyncFs;
    settings.dryRun = state.range(1) == 2;
    // On the disk of the working directory, not a tmpfs: the syncs must be real.
    QTemporaryDir temporary(QDir::currentPath() + QStringLiteral("/directory-bench-XXXXXX"));
    if (!temporary.isValid()) {
        state.SkipWithError("no temporary directory");
        return;
    }
    const QDir dir(temporary.path());
    std::int64_t files = 0;
    std::int64_t bytes = 0;
    std::int64_t replaced = 0;
    for (auto _ : state) {
        state.PauseTiming();
        WriteOriginals(dir);
        ::sync();
        state.ResumeTiming();

        const veltrano::pipeline::Summary summary =
            veltrano::pipeline::RunDirectory(QFile::encodeName(dir.path()), settings, {});
        if (summary.results() != PageCount || summary.anyFailed()) {
            state.SkipWithError("the run failed");
            return;
        }
        files += std::int64_t(summary.results());
        bytes += std::int64_t(summary.bytesBefore);
        replaced += std::int64_t(summary.count(veltrano::pipeline::PageStatus::Rewritten));
    }
    state.SetItemsProcessed(files);
    state.SetBytesProcessed(bytes);
    state.counters["replaced_%"] = files ? 100.0 * double(replaced) / double(files) : 0;
    const char* form = state.range(0) == 0 ? "line-preserving" : state.range(0) == 1 ? "joined" : "joined, no quotes";
    const char* flush = state.range(1) == 0 ? "file ranges" : state.range(1) == 1 ? "syncfs" : "dry run";
    state.SetLabel(std::string(form) + ", " + flush);
}

// Few iterations: each one writes, reads and replaces 60 MB.
BENCHMARK(DirectoryRun)
    ->ArgNames({"form", "flush"})
    ->ArgsProduct({{0, 1, 2}, {0, 1, 2}})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
