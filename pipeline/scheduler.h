// The directory run without its windows: the listed pages are read, decided and
// replaced durably on one pool of threads, in batches that each end with one flush.
// The progress window and veltrano-compact both drive it.
//
//   veltrano::pipeline::RunSettings settings;
//   settings.page.options = {.keepLineBreaks = false};
//   Summary summary = RunDirectory("/var/www/site", settings, [](const PageResult& r) {
//       std::puts(ResultLine(r).constData());
//       return true;
//   });
//
// Every name is raw bytes, as the file system holds it: a name that is not valid
// UTF-8 is listed, opened and reported like any other.
#pragma once

#include "files/file_errors.h"
#include "pipeline/decision.h"
#include "pipeline/listing.h"
#include "pipeline/page_result.h"

#include <QByteArray>
#include <QMetaType>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>

namespace veltrano::pipeline {

// How a batch's temporary files reach the disk before the renames.
enum class FlushMethod {
    Default,      // FileRanges, the faster of the two on the disks measured
    SyncFs,       // one syncfs per file system at the end of a batch
    FileRanges,   // sync_file_range when each file is written, fdatasync of each at the end
};

// Measured with bench/peers.sh (SWEEP=1, 15 cores; 480 real pages of up to 64 KB and
// 2400 generated pages of 44 KB): on ext4, batches of 256 to 1024 pages ran fastest, and
// 32 to 64 up to 1.7x slower, a flush and a directory sync each; on tmpfs, every size from
// 128 up ran alike and 32 about 10% slower.
inline constexpr std::size_t DefaultBatchPages = 256;
// On a disk, 12 threads ran as fast as 15 and 30; in memory, faster than 30, and 15 no faster.
// A run that verifies is bound by the parse instead: it takes a thread a core (on ext4, 15
// threads ran --max and --verify 13% faster than 12).
inline constexpr int MostDefaultJobs = 12;

struct RunSettings {
    PageSettings page;       // what becomes of each page; its line end is always appended
    bool recursive = false;  // descend into subdirectories (not hidden ones; links to directories are not followed)
    bool dryRun = false;     // decide everything, write nothing
    int jobs = 0;            // threads that do the work, the calling one among them; 0: one a core, at most
                             // MostDefaultJobs unless the run verifies
    // Empty: in place. Otherwise RunDirectory mirrors the tree into this directory
    // (every page goes there, compacted when that is shorter, as it was otherwise)
    // and RunFile writes this file; the input is never touched.
    QByteArray output;
    FlushMethod flush = FlushMethod::Default;
    std::size_t batchPages = 0;  // pages per flush; 0: DefaultBatchPages
    // Free what the threads kept for checking pages once they have ended. A program
    // that exits right after the run leaves that to the kernel, which takes the
    // memory back at once instead of piece by piece.
    bool freeCheckBuffers = true;
};

struct Summary {
    std::size_t pages = 0;                       // pages listed
    std::size_t byStatus[PageStatusCount] = {};  // results by PageStatus
    std::uint64_t bytesBefore = 0;               // lengthBefore of every result
    std::uint64_t bytesAfter = 0;                // lengthNow of every result
    bool cancelled = false;                      // `cancelled` was seen: later pages were not started
    bool stopped = false;                        // onResult asked to stop
    files::FileResult listing;                   // why the directory could not be listed, if it could not

    std::size_t count(PageStatus status) const { return byStatus[int(status)]; }
    std::size_t results() const;                 // pages that got a result
    bool anyFailed() const { return count(PageStatus::Failed) > 0 || !listing.ok(); }
};

// Called on the calling thread with each result in listing order; false stops the
// run after the current batch, whose remaining results are still delivered, since
// they are on disk; pages of later batches are not written.
using ResultCallback = std::function<bool(const PageResult&)>;

// Lists `root` and runs every page. `cancelled` is looked at before each page is
// started: once it is set, no more pages start, the batch under way is finished,
// and every page is either its old bytes or its new bytes. A page that another
// program changed between its reading and its replacement is left as that program
// wrote it, and fails with "a página mudou durante a compactação".
Summary RunDirectory(const QByteArray& root, const RunSettings& settings, const ResultCallback& onResult,
                     const std::atomic<bool>* cancelled = nullptr);
// The same over a listing made before (the window shows the count first).
Summary RunListing(const Listing& listing, const RunSettings& settings, const ResultCallback& onResult,
                   const std::atomic<bool>* cancelled = nullptr);

// One file named on the command line. A name that is not a page's is refused with
// status NotAPage and nothing is written; relativePath is the path as given.
PageResult RunFile(const QByteArray& path, const RunSettings& settings);

}  // namespace veltrano::pipeline

Q_DECLARE_METATYPE(veltrano::pipeline::Summary)
