// The core of a directory run without its windows: list the page files, read
// each, compact it and replace it when it got shorter, through the same file
// services the program uses. 2000 pages of about 30 KB in a temporary directory.
#include "engine/compaction.h"
#include "page_generator.h"
#include "platform/page_files.h"

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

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
    const veltrano::CompactionOptions options{.keepLineBreaks = state.range(0) == 0,
                                              .removeQuotes = state.range(0) == 2};
    QTemporaryDir temporary;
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
        state.ResumeTiming();

        const veltrano::platform::ListResult list = veltrano::platform::ListPageFiles(dir.path());
        if (!list.ok() || std::size_t(list.names.size()) != PageCount) {
            state.SkipWithError("listing the pages failed");
            return;
        }
        for (const QString& name : list.names) {
            const QString path = dir.filePath(name);
            const veltrano::platform::ReadResult read = veltrano::platform::ReadPageFile(path);
            if (!read.ok()) {
                state.SkipWithError("reading a page failed");
                return;
            }
            std::string result = veltrano::CompactPage(read.bytes, options);
            if (result.size() < read.bytes.size()) {
                result.append(veltrano::LineBreak);
                if (!veltrano::platform::ReplacePageFile(path, result).ok()) {
                    state.SkipWithError("replacing a page failed");
                    return;
                }
                ++replaced;
            }
            ++files;
            bytes += std::int64_t(read.bytes.size());
        }
    }
    state.SetItemsProcessed(files);
    state.SetBytesProcessed(bytes);
    state.counters["replaced_%"] = files ? 100.0 * double(replaced) / double(files) : 0;
    state.SetLabel(state.range(0) == 0 ? "line-preserving" : state.range(0) == 1 ? "joined" : "joined, quotes removed");
}

// Few iterations: each one writes, reads and replaces 60 MB.
BENCHMARK(DirectoryRun)->ArgName("form")->DenseRange(0, 2)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
