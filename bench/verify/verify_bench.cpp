// What the check of a compacted page costs, in pages per second, beside the
// compaction itself: on the generated page mix, or on a directory of real pages
// (--pages DIR, every *.htm and *.html in it, up to 64000 bytes each). The
// maximum form has its check and its whole decision (compaction, proof and
// fallback), without linked stylesheets.
#include "engine/compaction.h"
#include "bench/page_generator.h"
#include "verify/maximal_decision.h"
#include "verify/verify.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::vector<std::string> g_pages;

std::vector<std::string> ReadPages(const char* directory)
{
    std::vector<std::string> pages;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        const std::string extension = entry.path().extension().string();
        if (!entry.is_regular_file() || (extension != ".htm" && extension != ".html") || entry.file_size() > 64000)
            continue;
        std::ifstream file(entry.path(), std::ios::binary);
        pages.emplace_back(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
    return pages;
}

const veltrano::CompactionOptions Forms[] = {
    {.keepLineBreaks = true, .removeQuotes = false},
    {.keepLineBreaks = false, .removeQuotes = false},
    {.keepLineBreaks = false, .removeQuotes = true},
};
constexpr const char* FormNames[] = {"line-preserving", "joined", "joined, quotes removed"};

void Report(benchmark::State& state, std::int64_t bytes, const char* label)
{
    state.SetItemsProcessed(std::int64_t(g_pages.size()) * std::int64_t(state.iterations()));
    state.SetBytesProcessed(bytes * std::int64_t(state.iterations()));
    state.SetLabel(label);
}

std::int64_t TotalBytes()
{
    std::int64_t total = 0;
    for (const std::string& page : g_pages)
        total += std::int64_t(page.size());
    return total;
}

// items_per_second is pages checked per second; "differ" counts pages the check refused.
void Check(benchmark::State& state)
{
    const auto form = std::size_t(state.range(0));
    std::vector<std::string> compacted;
    for (const std::string& page : g_pages)
        compacted.push_back(veltrano::CompactPage(page, Forms[form]));
    std::int64_t differ = 0;
    for (auto _ : state) {
        differ = 0;
        for (std::size_t k = 0; k < g_pages.size(); ++k)
            differ += veltrano::FindFirstDifference(g_pages[k], compacted[k]) ? 1 : 0;
    }
    state.counters["differ"] = double(differ);
    Report(state, TotalBytes(), FormNames[form]);
}

void CheckMaximal(benchmark::State& state)
{
    std::vector<std::string> compacted;
    for (const std::string& page : g_pages)
        compacted.push_back(veltrano::CompactPage(page, {.maximal = true}));
    std::int64_t differ = 0;
    for (auto _ : state) {
        differ = 0;
        for (std::size_t k = 0; k < g_pages.size(); ++k)
            differ += veltrano::FindFirstDifferenceMaximal(g_pages[k], compacted[k], {}) ? 1 : 0;
    }
    state.counters["differ"] = double(differ);
    Report(state, TotalBytes(), "maximum");
}

// "fell back" counts pages that did not keep the maximum form.
void DecideMaximal(benchmark::State& state)
{
    std::int64_t fellBack = 0;
    for (auto _ : state) {
        fellBack = 0;
        for (const std::string& page : g_pages)
            fellBack += veltrano::DecideMaximal(page, {}).form != veltrano::MaximalForm::Maximal ? 1 : 0;
    }
    state.counters["fell back"] = double(fellBack);
    Report(state, TotalBytes(), "maximum, verification and fallback included");
}

void Compact(benchmark::State& state)
{
    const auto form = std::size_t(state.range(0));
    for (auto _ : state)
        for (const std::string& page : g_pages) {
            std::string result = veltrano::CompactPage(page, Forms[form]);
            benchmark::DoNotOptimize(result.data());
        }
    Report(state, TotalBytes(), FormNames[form]);
}

}  // namespace

int main(int argc, char** argv)
{
    // --pages DIR is ours; the rest goes to Google Benchmark.
    std::vector<char*> rest{argv[0]};
    const char* directory = nullptr;
    for (int k = 1; k < argc; ++k) {
        if (std::strcmp(argv[k], "--pages") == 0 && k + 1 < argc)
            directory = argv[++k];
        else
            rest.push_back(argv[k]);
    }
    // Without a directory: 24 generated pages of 30 to 60 KB, about 1 MB in all.
    g_pages = directory ? ReadPages(directory) : bench::GeneratePages(24, 30000, 57000, 1998);
    if (g_pages.empty()) {
        std::fprintf(stderr, "no pages in %s\n", directory);
        return 1;
    }
    for (long form = 0; form < 3; ++form) {
        benchmark::RegisterBenchmark("Check", Check)->Arg(form)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("Compact", Compact)->Arg(form)->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark("CheckMaximal", CheckMaximal)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("DecideMaximal", DecideMaximal)->Unit(benchmark::kMillisecond);
    int count = int(rest.size());
    benchmark::Initialize(&count, rest.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
