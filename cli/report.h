// What veltrano-compact tells its user while it runs: the result lines on standard
// output, and on standard error the reasons, the errors, a progress line while
// stderr is a terminal, and the summary at the end.
#pragma once

#include "cli/command_line.h"
#include "pipeline/page_result.h"
#include "pipeline/result_texts.h"

#include <QByteArray>

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace veltrano::cli {

class Report {
public:
    explicit Report(Verbosity verbosity);
    ~Report();
    Report(const Report&) = delete;
    Report& operator=(const Report&) = delete;

    // A directory's listing is known: its pages join the progress line's total.
    void listed(std::size_t pages, std::uint64_t bytes);
    // One page's result, under `name`, the name its result line shows.
    void page(const QByteArray& name, const pipeline::PageResult& result);
    // The filter's page: its reason or error, without a result line, since standard
    // output holds the page itself; it counts in no summary.
    void filtered(const pipeline::PageResult& result);
    // A named file refused before anything was read.
    void refused(const QByteArray& name, std::string_view why);
    // An error that belongs to no page; shown even when quiet.
    void error(const QByteArray& path, std::string_view what, std::string_view detail = {});
    // A word about the whole run; shown even when quiet.
    void say(std::string_view what);
    // A remark for the user that quiet leaves out.
    void notice(const QByteArray& path, std::string_view what);
    // The summary; also takes the progress line away.
    void finish();

    bool anyFailed() const { return failed_; }
    bool anyNotVerified() const { return count(pipeline::PageStatus::NotVerified) > 0; }

private:
    using Clock = std::chrono::steady_clock;

    std::size_t count(pipeline::PageStatus status) const { return byStatus_[int(status)]; }
    void writeError(std::string_view line);
    // Says why a page ended as it did; false when it gets no result line.
    bool explain(const std::string& shown, const pipeline::PageResult& result);
    void reason(const QByteArray& name, std::string_view reason, const QString& detail);
    void maybeDraw();
    void draw();
    void erase();
    std::string progressText() const;
    std::string summaryText() const;

    const Verbosity verbosity_;
    const bool progress_;       // stderr is a terminal and the run is not quiet
    const bool holdLines_;      // stdout is that terminal too: lines wait for the next redraw
    const Clock::time_point start_ = Clock::now();
    Clock::time_point lastDraw_{};
    bool drawn_ = false;        // the progress line is on the screen
    std::string heldLines_;

    std::size_t total_ = 0;
    std::uint64_t totalBytes_ = 0;
    std::size_t done_ = 0;
    std::uint64_t bytesBefore_ = 0;
    std::uint64_t bytesAfter_ = 0;
    std::size_t byStatus_[pipeline::PageStatusCount] = {};
    std::size_t refused_ = 0;   // named files refused as not pages
    bool failed_ = false;
};

}  // namespace veltrano::cli
