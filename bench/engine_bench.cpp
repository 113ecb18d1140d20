// The engine's throughput in each form beside a memcpy of the same pages in the
// same run; at the end, the ratio of the two times for each form.
#include "engine/compaction.h"
#include "page_generator.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

enum Form { LinePreserving, Joined, JoinedWithoutQuotes };
enum Mix { Mixed, MarkupOnly, TextOnly };

constexpr const char* FormNames[] = {"line-preserving", "joined", "joined, quotes removed"};
constexpr const char* MixNames[] = {"mixed", "markup", "text"};
constexpr double Targets[] = {4, 4, 8};

const std::vector<std::string>& Pages(Mix mix)
{
    // 24 pages of 30 to 60 KB, the two kinds alternating: about 1 MB in all.
    static const std::vector<std::string> all = bench::GeneratePages(24, 30000, 57000, 1998);
    static const std::vector<std::string> markup = [] {
        std::vector<std::string> v;
        for (std::size_t k = 0; k < all.size(); k += 2)
            v.push_back(all[k]);
        return v;
    }();
    static const std::vector<std::string> text = [] {
        std::vector<std::string> v;
        for (std::size_t k = 1; k < all.size(); k += 2)
            v.push_back(all[k]);
        return v;
    }();
    return mix == Mixed ? all : mix == MarkupOnly ? markup : text;
}

std::int64_t TotalBytes(const std::vector<std::string>& pages)
{
    std::int64_t total = 0;
    for (const std::string& page : pages)
        total += std::int64_t(page.size());
    return total;
}

void Compact(benchmark::State& state)
{
    const Form form = Form(state.range(0));
    const std::vector<std::string>& pages = Pages(Mix(state.range(1)));
    const veltrano::CompactionOptions options{.keepLineBreaks = form == LinePreserving,
                                              .removeQuotes = form == JoinedWithoutQuotes};
    std::int64_t produced = 0;
    for (auto _ : state) {
        for (const std::string& page : pages) {
            std::string result = veltrano::CompactPage(page, options);
            produced += std::int64_t(result.size());
            benchmark::DoNotOptimize(result.data());
        }
    }
    const std::int64_t bytes = TotalBytes(pages);
    state.SetBytesProcessed(bytes * std::int64_t(state.iterations()));
    state.counters["size_after_%"] = 100.0 * double(produced) / double(bytes * std::int64_t(state.iterations()));
    state.SetLabel(std::string(FormNames[form]) + ", " + MixNames[state.range(1)]);
}

void Memcpy(benchmark::State& state)
{
    const std::vector<std::string>& pages = Pages(Mix(state.range(0)));
    std::vector<std::string> copies;
    for (const std::string& page : pages)
        copies.emplace_back(page.size(), '\0');
    for (auto _ : state) {
        for (std::size_t k = 0; k < pages.size(); ++k) {
            std::memcpy(copies[k].data(), pages[k].data(), pages[k].size());
            benchmark::DoNotOptimize(copies[k].data());
        }
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(TotalBytes(pages) * std::int64_t(state.iterations()));
    state.SetLabel(std::string("memcpy, ") + MixNames[state.range(0)]);
}

BENCHMARK(Memcpy)->ArgName("mix")->DenseRange(Mixed, TextOnly);
BENCHMARK(Compact)->ArgNames({"form", "mix"})->ArgsProduct({{LinePreserving, Joined, JoinedWithoutQuotes},
                                                             {Mixed, MarkupOnly, TextOnly}});

// Keeps the time per iteration of every run, to print the ratios after the
// table; with repetitions, the median of each benchmark.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.error_occurred)
                continue;
            const std::string name = run.run_name.str();
            const double seconds = run.real_accumulated_time / double(run.iterations);
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
                seconds_[name] = seconds;
                medians_.insert(name);
            } else if (run.run_type == Run::RT_Iteration && !medians_.count(name)) {
                seconds_[name] = seconds;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void PrintRatios() const
    {
        std::printf("\nengine time / memcpy time over the same pages\n");
        for (int mix = Mixed; mix <= TextOnly; ++mix) {
            const auto copy = seconds_.find("Memcpy/mix:" + std::to_string(mix));
            if (copy == seconds_.end())
                continue;
            for (int form = LinePreserving; form <= JoinedWithoutQuotes; ++form) {
                const auto engine =
                    seconds_.find("Compact/form:" + std::to_string(form) + "/mix:" + std::to_string(mix));
                if (engine == seconds_.end())
                    continue;
                const double ratio = engine->second / copy->second;
                std::printf("  %-24s %-7s %7.1fx  (target %gx: %s)\n", FormNames[form], MixNames[mix], ratio,
                            Targets[form], ratio <= Targets[form] ? "met" : "missed");
            }
        }
    }

private:
    std::map<std::string, double> seconds_;
    std::set<std::string> medians_;
};

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    benchmark::Shutdown();
    return 0;
}
