// The engine's throughput in each form beside a memcpy of the same pages in the
// same run; at the end, the ratio of the two times for each form.
//
//   veltrano-engine-bench                 generated pages in four mixes
//   veltrano-engine-bench --pages DIR     every file of DIR as it is, and the same
//                                         pages with every line break made CR LF
//
// The memcpy writes the pages one after another into one buffer larger than
// the processor's caches, so that it measures what copying a site costs.
//
// Three more rows show what the engine pays before any rule: the classification
// of every 64-byte window alone, the whole engine over pages of the same
// sizes that hold nothing but letters, where no window has anything to do, and
// the least that any pass which reads each tag's name and writes the page pays.
#include "engine/compaction.h"
#include "engine/finder.h"
#include "page_generator.h"

#include <benchmark/benchmark.h>

#include <emmintrin.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

enum Form { LinePreserving, Joined, JoinedWithoutQuotes, Maximal };
constexpr const char* FormNames[] = {"line-preserving", "joined", "joined, quotes removed", "maximum"};
// The time of each form against a memcpy of the same pages that it aims at.
constexpr double Targets[] = {4, 4, 4, 8};

struct Mix {
    std::string name;
    std::vector<std::string> pages;
};

std::vector<Mix>& Mixes()
{
    static std::vector<Mix> mixes;
    return mixes;
}

std::int64_t TotalBytes(const std::vector<std::string>& pages)
{
    std::int64_t total = 0;
    for (const std::string& page : pages)
        total += std::int64_t(page.size());
    return total;
}

void GeneratedMixes()
{
    // 36 pages of 30 to 60 KB, the three kinds in turn: about 1.6 MB in all.
    const std::vector<std::string> all = bench::GeneratePages(36, 30000, 57000, 1998);
    std::vector<Mix>& mixes = Mixes();
    mixes.push_back({"mixed", all});
    const char* kinds[] = {"markup", "text", "documentation"};
    for (std::size_t kind = 0; kind < 3; ++kind) {
        Mix mix{kinds[kind], {}};
        for (std::size_t k = kind; k < all.size(); k += 3)
            mix.pages.push_back(all[k]);
        mixes.push_back(mix);
    }
}

bool PagesFrom(const std::string& dir)
{
    Mix mix{"pages", {}};
    std::error_code error;
    std::vector<std::filesystem::path> paths;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir, error))
        if (entry.is_regular_file())
            paths.push_back(entry.path());
    if (error) {
        std::fprintf(stderr, "não foi possível ler %s: %s\n", dir.c_str(), error.message().c_str());
        return false;
    }
    std::sort(paths.begin(), paths.end());
    for (const auto& path : paths) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        mix.pages.push_back(std::move(bytes).str());
    }
    if (mix.pages.empty()) {
        std::fprintf(stderr, "nenhuma página em %s\n", dir.c_str());
        return false;
    }
    std::fprintf(stderr, "%zu pages, %lld bytes from %s\n", mix.pages.size(), (long long)TotalBytes(mix.pages),
                 dir.c_str());
    // Most pages on Linux end their lines with LF alone: the same pages with CR
    // LF show whether the kind of line end costs anything.
    Mix crLf{"pages-crlf", {}};
    for (const std::string& page : mix.pages) {
        std::string converted;
        converted.reserve(page.size() + page.size() / 16);
        for (std::size_t k = 0; k < page.size(); ++k) {
            if (page[k] == '\n' && (k == 0 || page[k - 1] != '\r'))
                converted.push_back('\r');
            converted.push_back(page[k]);
        }
        crLf.pages.push_back(std::move(converted));
    }
    Mixes().push_back(std::move(mix));
    Mixes().push_back(std::move(crLf));
    return true;
}

std::size_t LargerThanTheCaches(std::size_t atLeast)
{
    long cache = 0;
#ifdef _SC_LEVEL3_CACHE_SIZE
    cache = std::max(cache, sysconf(_SC_LEVEL3_CACHE_SIZE));
#endif
#ifdef _SC_LEVEL2_CACHE_SIZE
    cache = std::max(cache, sysconf(_SC_LEVEL2_CACHE_SIZE));
#endif
    const std::size_t fourCaches = 4 * std::size_t(std::max(cache, 32L << 20));
    return std::max(fourCaches, atLeast);
}

void Compact(benchmark::State& state)
{
    const Form form = Form(state.range(0));
    const Mix& mix = Mixes()[std::size_t(state.range(1))];
    const veltrano::CompactionOptions options{.keepLineBreaks = form == LinePreserving,
                                              .removeQuotes = form == JoinedWithoutQuotes,
                                              .maximal = form == Maximal};
    std::int64_t produced = 0;
    for (auto _ : state) {
        for (const std::string& page : mix.pages) {
            std::string result = veltrano::CompactPage(page, options);
            produced += std::int64_t(result.size());
            benchmark::DoNotOptimize(result.data());
        }
    }
    const std::int64_t bytes = TotalBytes(mix.pages) * std::int64_t(state.iterations());
    state.SetBytesProcessed(bytes);
    state.counters["size_after_%"] = 100.0 * double(produced) / double(bytes);
    state.SetLabel(std::string(FormNames[form]) + ", " + mix.name);
}

void Classify(benchmark::State& state)
{
    const Mix& mix = Mixes()[std::size_t(state.range(0))];
    // The line-preserving form's, which asks the most of each byte.
    const veltrano::detail::ClassifyFunction classify = veltrano::detail::SelectClassify(true);
    for (auto _ : state) {
        for (const std::string& page : mix.pages) {
            std::uint64_t seen = 0;
            for (std::size_t base = 0; base + veltrano::detail::ClassifyReach <= page.size(); base += 64) {
                const veltrano::detail::ByteMasks m = classify(page.data() + base);
                seen ^= m.lt ^ m.gt ^ m.dquote ^ m.squote ^ m.lf ^ m.tagOpen ^ m.notable;
            }
            benchmark::DoNotOptimize(seen);
        }
    }
    state.SetBytesProcessed(TotalBytes(mix.pages) * std::int64_t(state.iterations()));
    state.SetLabel("classification alone, " + mix.name);
}

// The least that any pass which knows its tags pays: every "<" and ">" found
// through a 64-byte mask, the name after each "<" read and lowered, and every
// byte copied through, 16 at a time, with no rule at all.
std::size_t TagsAlone(const std::string& page, std::string& out)
{
    const char* p = page.data();
    const std::size_t n = page.size();
    out.resize(n + 64);
    char* o = out.data();
    std::size_t from = 0, names = 0, i = 0;
    const auto copyTo = [&](std::size_t to) {
        for (std::size_t k = from; k < to; k += 16)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o + (k - from)),
                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k)));
        o += to - from;
        from = to;
    };
    for (; i + 64 + 16 <= n; i += 64) {
        std::uint64_t mask = 0;
        for (int part = 0; part < 4; ++part) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 16 * part));
            const __m128i hits = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('<')), _mm_cmpeq_epi8(v, _mm_set1_epi8('>')));
            mask |= std::uint64_t(unsigned(_mm_movemask_epi8(hits))) << (16 * part);
        }
        for (; mask; mask &= mask - 1) {
            const std::size_t at = i + unsigned(__builtin_ctzll(mask));
            if (p[at] == '<') {
                std::size_t k = at + 1;
                while (k < n && ((p[k] | 0x20) >= 'a' && (p[k] | 0x20) <= 'z'))
                    names = names * 31 + unsigned(p[k++] | 0x20);
            }
            if (at >= from)
                copyTo(at + 1);
        }
    }
    std::memcpy(o, p + from, n - from);
    o += n - from;
    out.resize(std::size_t(o - out.data()));
    return names;
}

void Tags(benchmark::State& state)
{
    const Mix& mix = Mixes()[std::size_t(state.range(0))];
    std::string out;
    for (auto _ : state) {
        for (const std::string& page : mix.pages) {
            benchmark::DoNotOptimize(TagsAlone(page, out));
            benchmark::DoNotOptimize(out.data());
        }
    }
    state.SetBytesProcessed(TotalBytes(mix.pages) * std::int64_t(state.iterations()));
    state.SetLabel("tags alone, " + mix.name);
}

void Letters(benchmark::State& state)
{
    const Mix& mix = Mixes()[std::size_t(state.range(0))];
    std::vector<std::string> pages;
    for (const std::string& page : mix.pages)
        pages.emplace_back(page.size(), 'a');
    for (auto _ : state) {
        for (const std::string& page : pages) {
            std::string result = veltrano::CompactPage(page, {.keepLineBreaks = true, .removeQuotes = false});
            benchmark::DoNotOptimize(result.data());
        }
    }
    state.SetBytesProcessed(TotalBytes(pages) * std::int64_t(state.iterations()));
    state.SetLabel("letters only, " + mix.name);
}

void Memcpy(benchmark::State& state)
{
    const Mix& mix = Mixes()[std::size_t(state.range(0))];
    const std::size_t total = std::size_t(TotalBytes(mix.pages));
    std::vector<char> buffer(LargerThanTheCaches(total));
    std::memset(buffer.data(), 1, buffer.size());  // every page of the buffer mapped before timing
    std::size_t at = 0;
    for (auto _ : state) {
        for (const std::string& page : mix.pages) {
            if (at + page.size() > buffer.size())
                at = 0;
            std::memcpy(buffer.data() + at, page.data(), page.size());
            at += page.size();
        }
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(std::int64_t(total) * std::int64_t(state.iterations()));
    state.SetLabel("memcpy, " + mix.name);
}

void Register()
{
    for (std::size_t m = 0; m < Mixes().size(); ++m) {
        benchmark::RegisterBenchmark(("Memcpy/" + Mixes()[m].name).c_str(), Memcpy)->Arg(std::int64_t(m));
        benchmark::RegisterBenchmark(("Classify/" + Mixes()[m].name).c_str(), Classify)->Arg(std::int64_t(m));
        benchmark::RegisterBenchmark(("Letters/" + Mixes()[m].name).c_str(), Letters)->Arg(std::int64_t(m));
        benchmark::RegisterBenchmark(("Tags/" + Mixes()[m].name).c_str(), Tags)->Arg(std::int64_t(m));
        for (int form = LinePreserving; form <= Maximal; ++form)
            benchmark::RegisterBenchmark(("Compact/" + std::to_string(form) + "/" + Mixes()[m].name).c_str(), Compact)
                ->Args({form, std::int64_t(m)});
    }
}

// Keeps the time per iteration of every run, to print the ratios after the
// table; with repetitions, the median of each benchmark.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.error_occurred)
                continue;
            const std::string name = run.run_name.function_name;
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
        std::printf("\nper form: MB/s, and engine time / memcpy time over the same pages\n");
        for (const Mix& mix : Mixes()) {
            const auto copy = seconds_.find("Memcpy/" + mix.name);
            if (copy == seconds_.end())
                continue;
            const double megabytes = double(TotalBytes(mix.pages)) / 1e6;
            std::printf("  %-24s %-14s %8.0f MB/s\n", "memcpy", mix.name.c_str(), megabytes / copy->second);
            // What every window costs before any rule: part of each form's time.
            for (const auto& [row, label] : {std::pair{"Classify/", "classification alone"}, {"Letters/", "letters only"},
                                             {"Tags/", "tags alone"}}) {
                const auto floor = seconds_.find(row + mix.name);
                if (floor != seconds_.end())
                    std::printf("  %-24s %-14s %8.0f MB/s %6.2fx\n", label, mix.name.c_str(), megabytes / floor->second,
                                floor->second / copy->second);
            }
            for (int form = LinePreserving; form <= Maximal; ++form) {
                const auto engine = seconds_.find("Compact/" + std::to_string(form) + "/" + mix.name);
                if (engine == seconds_.end())
                    continue;
                const double ratio = engine->second / copy->second;
                std::printf("  %-24s %-14s %8.0f MB/s %6.2fx  (target %gx: %s)\n", FormNames[form],
                            mix.name.c_str(), megabytes / engine->second, ratio, Targets[form],
                            ratio <= Targets[form] ? "met" : "missed");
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
    // --pages DIR is ours; everything else goes to Google Benchmark.
    std::vector<char*> rest;
    std::string dir;
    for (int k = 0; k < argc; ++k) {
        const std::string arg = argv[k];
        if (arg == "--pages" && k + 1 < argc)
            dir = argv[++k];
        else if (arg.rfind("--pages=", 0) == 0)
            dir = arg.substr(8);
        else
            rest.push_back(argv[k]);
    }
    if (dir.empty())
        GeneratedMixes();
    else if (!PagesFrom(dir))
        return 1;
    int restCount = int(rest.size());
    benchmark::Initialize(&restCount, rest.data());
    if (benchmark::ReportUnrecognizedArguments(restCount, rest.data()))
        return 1;
    Register();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    benchmark::Shutdown();
    return 0;
}
