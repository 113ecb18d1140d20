// The directory run without its windows: list the pages, read each one, compact
// it, decide, and replace it durably. The progress window and veltrano-compact
// both drive it.
//
//   veltrano::pipeline::RunSettings settings;
//   settings.options = {.keepLineBreaks = false};
//   Summary summary = RunDirectory("/var/www/site", settings, [](const PageResult& r) {
//       std::puts(ResultLine(r).constData());
//       return true;
//   });
//
// Every name is raw bytes, as the file system holds it: a name that is not valid
// UTF-8 is listed, opened and reported like any other.
#pragma once

#include "engine/compaction.h"
#include "platform/page_files.h"

#include <QByteArray>
#include <QMetaType>
#include <QObject>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veltrano::pipeline {

// Why a page ended as it did.
enum class PageStatus {
    Rewritten,    // replaced by its compacted form (with an output directory: written there compacted)
    NotShorter,   // the compacted form, CR LF included, is not shorter than the file
    TooLarge,     // more than 64000 bytes, with the size limit on
    NotAPage,     // holds a NUL byte, starts with the gzip signature, or is no regular file
    LinkSkipped,  // a symbolic link that leaves the directory, leads to no regular file, or to a page done already
    NotVerified,  // the verify check refused the compacted form
    Failed,       // reading or writing failed, or the file could not be kept as it was around the page
};
inline constexpr int PageStatusCount = 7;

struct PageResult {
    std::size_t index = 0;          // position in the listing; results arrive in this order
    QByteArray relativePath;        // the name relative to the run's root, raw bytes ("docs/a.htm")
    PageStatus status = PageStatus::Failed;
    std::size_t lengthBefore = 0;   // bytes of the file as read (its size when it was not read)
    std::size_t lengthAfter = 0;    // compacted length without the page's line end, when compacted
    std::size_t lineEndLength = 2;  // the page's line end written after it: CR LF, or LF
    bool copied = false;            // with an output directory: the page was written there as it was
    bool writeAttempted = false;    // the page was to be written: a failure is a failed write (the window asks)
    platform::FileError error = platform::FileError::None;
    QString detail;                 // why, in Portuguese: "disco cheio", "mais de um vínculo", ...

    // True only when the compacted bytes reached the disk (in a dry run: would have).
    bool written() const { return status == PageStatus::Rewritten; }
    // The length of the file after the run: the written bytes (line end included) or the old length.
    std::size_t lengthNow() const { return written() ? lengthAfter + lineEndLength : lengthBefore; }
};

// How a batch's temporary files reach the disk before the renames.
enum class FlushMethod {
    Default,      // FileRanges, the faster of the two on the disks measured
    SyncFs,       // one syncfs per file system at the end of a batch
    FileRanges,   // sync_file_range when each file is written, fdatasync of each at the end
};

// Called before a compacted page is written: nothing when the result is acceptable,
// otherwise the first difference found. Called from several worker threads at once.
using VerifyHook = std::function<std::optional<std::string>(std::string_view original, std::string_view compacted)>;

struct RunSettings {
    CompactionOptions options;
    bool recursive = false;  // descend into subdirectories (not hidden ones; links to directories are not followed)
    bool dryRun = false;     // decide everything, write nothing
    bool sizeLimit = true;   // pages of more than 64000 bytes are left as they were
    int jobs = 0;            // worker threads; 0: one per core
    // Empty: in place. Otherwise RunDirectory mirrors the tree into this directory
    // (every page goes there, compacted when that is shorter, as it was otherwise)
    // and RunFile writes this file; the input is never touched.
    QByteArray output;
    VerifyHook verify;       // optional
    FlushMethod flush = FlushMethod::Default;
    std::size_t batchPages = 0;  // pages per flush; 0: the default
};

// One entry of a listing.
struct ListedPage {
    QByteArray relativePath;     // the name as listed, relative to the root
    std::int64_t size = 0;       // bytes, as the listing saw them (of the link's target for a link)
    // The file that is read and replaced, relative to the root: the page itself, or
    // the target of a link that stays inside the root. Empty when `verdict` is set.
    QByteArray targetPath;
    std::optional<PageStatus> verdict;  // decided at listing: a link left alone, a non-regular file
    QString detail;                     // why, with `verdict`
};

struct Listing : platform::FileResult {
    QByteArray root;                          // as given
    std::vector<ListedPage> pages;            // in the order results will come
    std::uint64_t totalBytes = 0;             // sum of the pages' sizes
    std::vector<QByteArray> subdirectories;   // without recursion: the subdirectories not entered
    std::vector<QByteArray> directories;      // every directory listed, relative ("" for the root)
};

// The pages of `root`: entries whose last extension begins with "ht" in any case
// ("a.htm", "b.HTML", "c.ht"; not "a.html.gz", "a.htm~"), hidden ones left out,
// symbolic links included (the run decides about them). A directory's pages come
// in case-insensitive order of name, before those of its subdirectories.
Listing ListPages(const QByteArray& root, bool recursive);

struct Summary {
    std::size_t pages = 0;                       // pages listed
    std::size_t byStatus[PageStatusCount] = {};  // results by PageStatus
    std::uint64_t bytesBefore = 0;               // lengthBefore of every result
    std::uint64_t bytesAfter = 0;                // lengthNow of every result
    bool cancelled = false;                      // `cancelled` was seen: later pages were not started
    bool stopped = false;                        // onResult asked to stop
    platform::FileResult listing;                // why the directory could not be listed, if it could not

    std::size_t count(PageStatus status) const { return byStatus[int(status)]; }
    std::size_t results() const;                 // pages that got a result
    bool anyFailed() const { return count(PageStatus::Failed) > 0 || !listing.ok(); }
};

// Called on the calling thread with each result in listing order; false stops the
// run after the current batch, whose remaining results are still delivered, since
// they are on disk; pages of later batches are not written.
using ResultCallback = std::function<bool(const PageResult&)>;

// Lists `root` and runs every page, on a pool of workers, in batches that each
// end with one flush. `cancelled` is looked at before each page is started: once
// it is set, no more pages start, the batch under way is finished, and every page
// is either its old bytes or its new bytes.
Summary RunDirectory(const QByteArray& root, const RunSettings& settings, const ResultCallback& onResult,
                     const std::atomic<bool>* cancelled = nullptr);
// The same over a listing made before (the window shows the count first).
Summary RunListing(const Listing& listing, const RunSettings& settings, const ResultCallback& onResult,
                   const std::atomic<bool>* cancelled = nullptr);

// One file named on the command line. A name that is not a page's is refused with
// status NotAPage and nothing is written; relativePath is the path as given.
PageResult RunFile(const QByteArray& path, const RunSettings& settings);

// Whether a name (without directory) is a page's: its last extension begins with
// "ht", in any case, and it is not hidden.
bool IsPageName(std::string_view name);

// The result list's line: the name, a tab, and the figure: the gain for a page
// written, "não gravado" for a page that failed, "0%" for one left as it was.
QByteArray ResultLine(const PageResult& result);
// The same for the window, with the name in a readable form.
QString ResultText(const PageResult& result);
// A readable form of a raw name: UTF-8 when it is valid, each other byte as its Latin-1 character.
QString DisplayName(const QByteArray& name);
// The figure alone.
QString ResultFigure(const PageResult& result);
inline const QString NotWrittenFigure = QStringLiteral("não gravado");

// The window's side: RunDirectory on a worker thread, its results as queued signals.
//
//   auto* worker = new DirectoryRunWorker(root, settings);
//   worker->moveToThread(thread);
//   connect(thread, &QThread::started, worker, &DirectoryRunWorker::start);
//   connect(worker, &DirectoryRunWorker::pageDone, window, ...);   // queued
class DirectoryRunWorker : public QObject {
    Q_OBJECT
public:
    DirectoryRunWorker(QByteArray root, RunSettings settings, QObject* parent = nullptr);
    // Also lets the run use a listing the window made already.
    DirectoryRunWorker(Listing listing, RunSettings settings, QObject* parent = nullptr);

    // Thread-safe: no page starts after this; the batch under way is finished.
    void cancel();
    // Thread-safe: the answer to askToContinue; the worker waits for it.
    void answer(bool keepGoing);

public slots:
    void start();

signals:
    void listed(int pageCount);
    void pageDone(veltrano::pipeline::PageResult result);
    // A page could not be written: the run waits for answer() (or cancel(), which counts as no).
    void askToContinue(veltrano::pipeline::PageResult failed);
    void finished(veltrano::pipeline::Summary summary);

private:
    bool wait();

    std::optional<Listing> listing_;
    QByteArray root_;
    RunSettings settings_;
    std::atomic<bool> cancelled_{false};
    std::mutex mutex_;
    std::condition_variable answered_;
    std::optional<bool> answer_;
};

}  // namespace veltrano::pipeline

Q_DECLARE_METATYPE(veltrano::pipeline::PageResult)
Q_DECLARE_METATYPE(veltrano::pipeline::Summary)
