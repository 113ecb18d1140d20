// A directory run through the pipeline alone, for the tests that kill a run half-way
// and for the benchmark while veltrano-compact has its own loop.
//
//   pipeline_runner [--no-scripts] [--verify] [--max] [--jobs N] [--batch N] [--flush syncfs|ranges]
//                   [-r] [-o OUTPUT] [--dry-run] [--no-size-limit] [--quiet] DIRECTORY
//
// One result line a page on standard output, flushed at once; none with --quiet, which
// the benchmark uses, since a write per page on the committing thread is no part of a run.
#include "pipeline/result_texts.h"
#include "pipeline/scheduler.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

using namespace veltrano::pipeline;

int main(int argc, char** argv)
{
    RunSettings settings;
    QByteArray directory;
    bool quiet = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        const auto value = [&] { return i + 1 < argc ? argv[++i] : ""; };
        if (argument == "--no-scripts")
            settings.page.options.keepLineBreaks = false;
        else if (argument == "--jobs")
            settings.jobs = std::atoi(value());
        else if (argument == "--batch")
            settings.batchPages = std::size_t(std::atoi(value()));
        else if (argument == "--flush")
            settings.flush = std::string_view(value()) == "syncfs" ? FlushMethod::SyncFs : FlushMethod::FileRanges;
        else if (argument == "-r")
            settings.recursive = true;
        else if (argument == "-o")
            settings.output = value();
        else if (argument == "--verify")
            settings.page.verify = true;
        else if (argument == "--max")
            settings.page.options.maximal = true;
        else if (argument == "--dry-run")
            settings.dryRun = true;
        else if (argument == "--no-size-limit")
            settings.page.sizeLimit = false;
        else if (argument == "--quiet")
            quiet = true;
        else
            directory = argv[i];
    }
    const Summary summary = RunDirectory(directory, settings, [quiet](const PageResult& result) {
        if (quiet)
            return true;
        QByteArray line = ResultLine(result);
        if (!result.detail.isEmpty())
            line += " (" + result.detail.toUtf8() + ")";
        line += '\n';
        std::fwrite(line.constData(), 1, std::size_t(line.size()), stdout);
        std::fflush(stdout);
        return true;
    });
    if (!summary.listing.ok()) {
        std::fprintf(stderr, "%s\n", summary.listing.detail.toUtf8().constData());
        return 1;
    }
    return summary.anyFailed() ? 1 : 0;
}
