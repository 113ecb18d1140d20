/*
 * Compacts pages on worker threads and puts each new page in place by renaming a finished
 * temporary file. ListPages turns a directory into a Listing; workers read, compact and write
 * temporary files, while the thread that called Execute takes batches in listing order, flushes
 * them, renames them and passes the results to the callback. The flush must come before the
 * renames, and the directories are synced after them. The threads share their counters, flags and
 * the queue of files to close under one mutex. RunFile sends a single page down the same path, and
 * DirectoryRunWorker turns the callback into signals and can wait there for the user's answer.
 */
#include "batch/pipeline.h"

#include <QStringDecoder>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>
#include <exception>
#include <map>
#include <set>
#include <thread>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace veltrano::pipeline {

namespace {

using platform::FileError;
using platform::FileHandle;
using platform::FileResult;
using platform::TemporaryFile;

// Each page of a batch in flight holds up to three descriptors (its directory, its
// replacement, the old page), and two batches are in flight: well under the usual 1024.
constexpr std::size_t DefaultBatchPages = 64;

// The view borrows the array's memory, so the array must outlive it.
std::string_view View(const QByteArray& bytes) { return {bytes.constData(), std::size_t(bytes.size())}; }

QByteArray Join(const QByteArray& directory, const QByteArray& name)
{
    // An empty directory stands for the root of the run. Joining it with a slash would turn
    // "a.htm" into the absolute "/a.htm".
    if (directory.isEmpty())
        return name;
    return directory + '/' + name;
}

// The directory part and the last name of a relative path.
std::pair<QByteArray, QByteArray> Split(const QByteArray& path)
{
    // "a/b.htm" gives "a" and "b.htm". Both "b.htm" and "/b.htm" give an empty directory, so a
    // caller that may get absolute paths has to look at the leading slash itself, as RunFile does.
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0)
        return {QByteArray(), path};
    return {path.left(slash), path.mid(slash + 1)};
}

// Names in case-insensitive order, as the old file list showed them; names that
// differ only in case follow their bytes, so the order never depends on the directory.
struct SortKey {
    QString folded;
    QByteArray bytes;
    bool operator<(const SortKey& other) const
    {
        const int byFolded = folded.compare(other.folded);
        return byFolded != 0 ? byFolded < 0 : bytes < other.bytes;
    }
};
// Bytes that are not UTF-8 turn into replacement characters, so two different names can fold to
// the same text; the raw bytes then decide.
SortKey KeyOf(const QByteArray& name) { return {QString::fromUtf8(name).toCaseFolded(), name}; }

// Device and inode together name a file or directory whatever path led to it; an inode number
// alone can repeat on another file system. The ordering lets it serve as a key in sets and maps.
struct Identity {
    dev_t device;
    ino_t inode;
    auto operator<=>(const Identity&) const = default;
};

// Walk must finish before ResolveLinks starts: a link is judged against all regular files of the
// run, including those listed after it.
class Lister {
public:
    Lister(const QByteArray& root, bool recursive, Listing* out) : recursive_(recursive), out_(out)
    {
        root_ = root.isEmpty() ? QByteArray(".") : root;
    }

    void Run()
    {
        int error = 0;
        FileHandle rootFd(::open(root_.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!rootFd.valid()) {
            error = errno;
            out_->osError = error;
            if (error == ENOENT) {
                out_->error = FileError::NotFound;
                out_->detail = QStringLiteral("diretório não encontrado");
            } else if (error == ENOTDIR) {
                out_->error = FileError::NotAFile;
                out_->detail = QStringLiteral("não é um diretório");
            } else {
                out_->error = FileError::ReadFailed;
                out_->detail = QStringLiteral("não foi possível ler o diretório: ") + platform::DescribeError(error);
            }
            return;
        }
        if (!Walk(rootFd.get(), QByteArray()))
            return;
        ResolveLinks();
        // Summed after the links are resolved, because a followed link gets its size only then. A
        // negative size counts as zero.
        for (const ListedPage& page : out_->pages)
            out_->totalBytes += std::uint64_t(std::max<std::int64_t>(page.size, 0));
    }

private:
    struct Entry {
        // Folded once per entry, so the sort does not fold names again at every comparison.
        SortKey key;
        QByteArray name;
        unsigned char type;
    };

    bool Walk(int directory, const QByteArray& relative)
    {
        out_->directories.push_back(relative);
        // fdopendir takes over the descriptor it is given and closedir closes it. A second one is
        // opened for it, so that `directory` stays usable for the fstatat and openat calls below.
        const int listed = ::openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        DIR* stream = listed >= 0 ? ::fdopendir(listed) : nullptr;
        if (!stream) {
            // Saved at once, since close may change errno.
            const int error = errno;
            if (listed >= 0)
                ::close(listed);
            if (relative.isEmpty()) {
                out_->error = FileError::ReadFailed;
                out_->osError = error;
                out_->detail = QStringLiteral("não foi possível ler o diretório: ") + platform::DescribeError(error);
                return false;
            }
            return true;  // a subdirectory that cannot be read holds no page we can reach
        }
        std::vector<Entry> files;
        std::vector<Entry> subdirectories;
        while (const dirent* entry = ::readdir(stream)) {
            const QByteArray name(entry->d_name);
            if (name.startsWith('.'))
                continue;  // hidden, and "." and ".."
            unsigned char type = entry->d_type;
            // Some file systems leave the type out of the directory entry, and it must then be
            // asked for. The link itself is examined, not its target. Whatever is neither
            // directory, link nor regular file is marked DT_FIFO, and the check of the mode
            // further down rejects it.
            if (type == DT_UNKNOWN) {
                struct stat info {};
                if (::fstatat(directory, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0)
                    continue;
                type = S_ISDIR(info.st_mode) ? DT_DIR : S_ISLNK(info.st_mode) ? DT_LNK : S_ISREG(info.st_mode) ? DT_REG : DT_FIFO;
            }
            // A link to a directory has type DT_LNK and is not descended into, so links cannot
            // make the walk run in circles. A directory with a page's name is walked as a
            // directory, not listed as a page.
            if (type == DT_DIR)
                subdirectories.push_back({KeyOf(name), name, type});
            else if (platform::IsPageName(View(name)))
                files.push_back({KeyOf(name), name, type});
        }
        ::closedir(stream);
        std::sort(files.begin(), files.end(), [](const Entry& a, const Entry& b) { return a.key < b.key; });
        std::sort(subdirectories.begin(), subdirectories.end(), [](const Entry& a, const Entry& b) { return a.key < b.key; });

        for (const Entry& file : files) {
            ListedPage page;
            page.relativePath = Join(relative, file.name);
            struct stat info {};
            const bool known = ::fstatat(directory, file.name.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0;
            if (known && S_ISREG(info.st_mode)) {
                page.size = info.st_size;
                page.targetPath = page.relativePath;
                // The identity is noted for ResolveLinks, which must not accept a link to a file
                // that is listed in its own right.
                regular_.insert({info.st_dev, info.st_ino});
            } else if (known && S_ISLNK(info.st_mode)) {
                // An index and not a pointer, because the vector still grows and may move its
                // elements.
                links_.push_back(out_->pages.size());
            } else if (known) {
                page.verdict = PageStatus::NotAPage;
                page.detail = QStringLiteral("não é um arquivo comum");
            } else {
                page.targetPath = page.relativePath;  // gone already: the run says so
            }
            out_->pages.push_back(std::move(page));
        }
        for (const Entry& sub : subdirectories) {
            const QByteArray path = Join(relative, sub.name);
            if (!recursive_) {
                // Without recursion the subdirectories are only named in the listing, and their
                // pages are not looked for.
                out_->subdirectories.push_back(path);
                continue;
            }
            // O_NOFOLLOW refuses an entry that has been replaced by a link since it was read. A
            // subdirectory that cannot be opened is passed over, and the walk goes on with the
            // next.
            FileHandle fd(::openat(directory, sub.name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (fd.valid() && !Walk(fd.get(), path))
                return false;
        }
        return true;
    }

    // A link is followed only to a regular file inside the root that no other entry
    // of this run already stands for.
    void ResolveLinks()
    {
        if (links_.empty())
            return;
        // The root may itself be reached through a link. Both it and the targets are made
        // canonical, since otherwise comparing their beginnings would say nothing.
        char* canonical = ::realpath(root_.constData(), nullptr);
        const QByteArray canonicalRoot = canonical ? QByteArray(canonical) : QByteArray();
        std::free(canonical);
        // Starts with the regular files and grows with each accepted link, so of two links to the
        // same file the first in listing order stands for it.
        std::set<Identity> taken = regular_;
        for (const std::size_t index : links_) {
            ListedPage& page = out_->pages[index];
            // The link counts as skipped until it has passed every test below; only then is the
            // verdict taken away again.
            page.verdict = PageStatus::LinkSkipped;
            const QByteArray full = root_ + '/' + page.relativePath;
            char* resolved = ::realpath(full.constData(), nullptr);
            if (!resolved || canonicalRoot.isEmpty()) {
                page.detail = QStringLiteral("link quebrado");
                std::free(resolved);
                continue;
            }
            const QByteArray target(resolved);
            std::free(resolved);
            // The closing slash keeps "/site2/a.htm" from passing as inside "/site". The root "/"
            // already ends in one.
            const QByteArray prefix = canonicalRoot.endsWith('/') ? canonicalRoot : canonicalRoot + '/';
            if (!target.startsWith(prefix)) {
                page.detail = QStringLiteral("link que sai do diretório");
                continue;
            }
            struct stat info {};
            if (::stat(target.constData(), &info) != 0 || !S_ISREG(info.st_mode)) {
                page.detail = QStringLiteral("link que não leva a um arquivo comum");
                continue;
            }
            if (!taken.insert({info.st_dev, info.st_ino}).second) {
                page.detail = QStringLiteral("link para uma página já tratada nesta execução");
                continue;
            }
            page.verdict.reset();
            // With the prefix "/site/" the target "/site/x/a.htm" becomes "x/a.htm". The rewrite
            // replaces that file and leaves the link alone, while results go on using the link's
            // own name.
            page.targetPath = target.mid(prefix.size());
            page.size = info.st_size;
        }
    }

    QByteArray root_;
    bool recursive_;
    Listing* out_;
    std::set<Identity> regular_;
    // Places in out_->pages that wait for ResolveLinks.
    std::vector<std::size_t> links_;
};

// `why` is written only when the answer is true. An empty page is not binary.
bool LooksBinary(const std::string& bytes, QString* why)
{
    if (bytes.size() >= 2 && std::uint8_t(bytes[0]) == 0x1f && std::uint8_t(bytes[1]) == 0x8b) {
        *why = QStringLiteral("é um arquivo gzip");
        return true;
    }
    if (std::memchr(bytes.data(), 0, bytes.size())) {
        *why = QStringLiteral("contém um byte nulo");
        return true;
    }
    return false;
}

void Fail(PageResult& result, const FileResult& why)
{
    result.status = PageStatus::Failed;
    // A failure that brings no kind of its own is recorded as a failed write, so a Failed result
    // does not carry FileError::None.
    result.error = why.error == FileError::None ? FileError::WriteFailed : why.error;
    result.detail = why.detail;
}

// Creates the missing directories of `relative` under `base` (without following links);
// `created` receives the parents whose entries changed.
FileHandle MakeDirectoriesBeneath(int base, const QByteArray& relative, int* error,
                                  std::vector<std::pair<FileHandle, Identity>>* changedParents)
{
    // Begins with a fresh descriptor for the base, so that replacing `current` on the way down
    // does not close the caller's. An empty path returns this descriptor as it is.
    FileHandle current(::openat(base, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    for (const QByteArray& step : relative.split('/')) {
        if (step.isEmpty())
            continue;
        FileHandle next(::openat(current.get(), step.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next.valid() && errno == ENOENT) {
            // Several workers may need the same directory at once. The one that loses the race
            // gets EEXIST, which is no failure, and opens what the other has made.
            if (::mkdirat(current.get(), step.constData(), 0777) == 0) {
                struct stat info {};
                ::fstat(current.get(), &info);
                // A new directory is an entry in its parent, so the parent is what must be synced.
                // For "a/b" with only "a" present, "a" is noted. It is duplicated because
                // `current` moves on.
                changedParents->emplace_back(FileHandle(::dup(current.get())), Identity{info.st_dev, info.st_ino});
            } else if (errno != EEXIST) {
                *error = errno;
                return {};
            }
            next.reset(::openat(current.get(), step.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        }
        if (!next.valid()) {
            *error = errno;
            return {};
        }
        current = std::move(next);
    }
    return current;
}

// Runs fn(0) .. fn(count - 1) on up to `threads` threads; the calling thread takes part.
void ParallelFor(std::size_t count, std::size_t threads, const std::function<void(std::size_t)>& fn)
{
    // The counter gives each index to one thread only. With five items and three threads, two
    // helpers start beside the caller, and a thread leaves when it draws an index of 5 or more.
    // The call returns after all items are done, so fn must bear being run at the same time for
    // different items.
    std::atomic<std::size_t> next{0};
    const auto drain = [&] {
        for (std::size_t i = next++; i < count; i = next++)
            fn(i);
    };
    std::vector<std::thread> helpers;
    for (std::size_t k = 1; k < std::min(threads, count); ++k)
        helpers.emplace_back(drain);
    drain();
    for (std::thread& helper : helpers)
        helper.join();
}

// A page on its way: what the worker found and prepared, waiting for its batch's flush.
struct Task {
    PageResult result;
    FileHandle directory;         // where the replacement lands
    Identity directoryId{};
    QByteArray finalName;
    std::optional<TemporaryFile> temporary;
    std::vector<std::pair<FileHandle, Identity>> createdIn;  // output directories made for it
    // Set under the mutex once Prepare has returned. Until then the task belongs to its worker,
    // and afterwards to the committing thread.
    bool ready = false;
    bool renamed = false;
    FileHandle replaced;  // the old page, open until its replacement is in place
};

// Holds references to the listing, the settings and the callback, so these must outlive Execute.
// An object serves for one run, since its counters and flags are not set back.
class Run {
public:
    Run(const Listing& listing, const RunSettings& settings, const ResultCallback& onResult,
        const std::atomic<bool>* cancelled)
        : listing_(listing), settings_(settings), onResult_(onResult), cancelled_(cancelled)
    {
    }

    // RunFile names its output file itself.
    QByteArray outputName;

    Summary Execute()
    {
        summary_.pages = listing_.pages.size();
        summary_.listing = listing_;
        // A listing that failed goes back in the summary with its error, and no thread is started.
        if (!listing_.ok() || listing_.pages.empty())
            return summary_;
        const QByteArray root = listing_.root.isEmpty() ? QByteArray(".") : listing_.root;
        root_.reset(::open(root.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!root_.valid()) {
            summary_.listing = platform::WriteFailure(errno, QStringLiteral("não foi possível abrir o diretório"));
            summary_.listing.error = FileError::ReadFailed;
            return summary_;
        }
        if (!settings_.output.isEmpty() && !OpenOutput())
            return summary_;
        // Done before any worker starts, so the clearing cannot meet temporary files of this run.
        if (!settings_.dryRun)
            RemoveLeftovers();

        // syncfs also waits for every other program's dirty data on the same disk: on a busy
        // machine it was up to 6x slower than waiting for our own files, and never faster.
        method_ = settings_.flush == FlushMethod::Default ? FlushMethod::FileRanges : settings_.flush;
        batch_ = settings_.batchPages > 0 ? settings_.batchPages : DefaultBatchPages;
        const std::size_t n = listing_.pages.size();
        // Sized once before the threads start and not resized while they run, so a worker may keep
        // a reference to its task without holding the mutex.
        tasks_.resize(n);
        // hardware_concurrency may return 0 when the number is unknown; at least one worker is
        // needed or the loop below would wait without end.
        std::size_t jobs = settings_.jobs > 0 ? std::size_t(settings_.jobs)
                                              : std::max<std::size_t>(1, std::thread::hardware_concurrency());
        // More workers than pages would have nothing to do: three pages on eight cores get three.
        jobs = std::min(jobs, n);
        jobs_ = jobs;
        std::vector<std::thread> workers;
        workers.reserve(jobs);
        for (std::size_t k = 0; k < jobs; ++k)
            workers.emplace_back([this] { Work(); });

        std::size_t begin = 0;
        // With 150 pages and batches of 64 the ranges are 0 to 64, 64 to 128 and 128 to 150, the
        // end not included.
        while (begin < n) {
            std::size_t end = std::min(begin + batch_, n);
            {
                std::unique_lock lock(mutex_);
                for (;;) {
                    if (!stopping_ && cancelled_ && cancelled_->load()) {
                        stopping_ = true;
                        summary_.cancelled = true;
                        moreWork_.notify_all();
                    }
                    // After a stop no further page is started, so waiting for a full batch would
                    // not end. If the batch is 64 to 128 and next_ stands at 70, only the pages 64
                    // to 69 are awaited and committed.
                    if (stopping_)
                        end = std::min(end, next_);
                    // Counts only an unbroken run of prepared pages: page 5 does not move it while
                    // page 4 is still in work. This keeps the results in listing order.
                    while (readyPrefix_ < next_ && tasks_[readyPrefix_].ready)
                        ++readyPrefix_;
                    if (readyPrefix_ >= end)
                        break;
                    // The wait is limited because whoever sets `cancelled_` does not notify this
                    // condition; the flag is looked at again at least about every 20 milliseconds.
                    pageReady_.wait_for(lock, std::chrono::milliseconds(20));
                }
            }
            // The stop came before any page of this batch was started.
            if (end <= begin)
                break;
            // Runs without the mutex: the tasks in this range are all ready, and no worker touches
            // them any more.
            Commit(begin, end);
            bool stop = false;
            for (std::size_t i = begin; i < end; ++i) {
                Deliver(tasks_[i]);
                // After a stop the rest of the batch is still reported: it is on disk.
                if (onResult_ && !onResult_(tasks_[i].result) && !summary_.stopped) {
                    summary_.stopped = true;
                    stop = true;
                }
                // Frees what the task still holds. Its index lies before committed_ and
                // readyPrefix_, so the task is not looked at again.
                tasks_[i] = Task();
            }
            {
                std::lock_guard lock(mutex_);
                // Moves the window in Work forward, which lets the workers start the pages of a
                // further batch.
                committed_ = end;
                if (stop)
                    stopping_ = true;
            }
            moreWork_.notify_all();
            begin = end;
            if (stopping_)
                break;
        }
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            finished_ = true;
        }
        moreWork_.notify_all();
        for (std::thread& worker : workers)
            worker.join();
        // Pages started after the stop are dropped: their temporary files go, the pages stay old.
        tasks_.clear();
        return summary_;
    }

private:
    bool OpenOutput()
    {
        int error = 0;
        std::vector<std::pair<FileHandle, Identity>> created;
        const QByteArray path = settings_.output;
        FileHandle base(::open(path.startsWith('/') ? "/" : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (settings_.dryRun) {
            output_.reset(::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            if (!output_.valid())
                output_ = std::move(base);  // nothing is written: only the names matter
            return true;
        }
        // The output may lie anywhere the user said, links and all; below it, nothing is followed.
        output_.reset(::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        // Only a missing directory is created. Other errors, such as lacking rights, go straight
        // to the failure below.
        if (!output_.valid() && errno == ENOENT) {
            QByteArray made;
            // For "/out/a" the steps are "", "out" and "a", and mkdir is tried on "/out" and then
            // on "/out/a". It fails on those that exist, which is ignored here; the open after the
            // loop decides whether the path can be used.
            for (const QByteArray& step : path.split('/')) {
                made += step;
                if (!step.isEmpty() && ::mkdir(made.constData(), 0777) == 0) {
                    // For "/out/a" the parent is "/out/"; for a plain "out" it is empty and means
                    // the current directory.
                    const QByteArray parent = made.left(made.size() - step.size());
                    created.emplace_back(FileHandle(::open(parent.isEmpty() ? "." : parent.constData(),
                                                           O_RDONLY | O_DIRECTORY | O_CLOEXEC)),
                                         Identity{});
                }
                made += '/';
            }
            output_.reset(::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        }
        if (!output_.valid()) {
            error = errno;
            summary_.listing = platform::WriteFailure(error, QStringLiteral("não foi possível usar o diretório de saída"));
            return false;
        }
        // The parents are synced before any page is written, so the new directories are on their
        // way to disk before their contents.
        for (auto& [fd, id] : created)
            if (fd.valid())
                platform::SyncDirectory(fd.get());
        return true;
    }

    void RemoveLeftovers()
    {
        std::set<QByteArray> directories(listing_.directories.begin(), listing_.directories.end());
        // A link may lead into a directory that the walk did not enter, such as a hidden one. For
        // RunFile, whose listing names no directories, this is what supplies the page's own.
        for (const ListedPage& page : listing_.pages)
            if (!page.targetPath.isEmpty())
                directories.insert(Split(page.targetPath).first);
        for (const QByteArray& directory : directories) {
            int error = 0;
            // With an output directory the temporary files are created there, so the same relative
            // directories are looked up below it.
            const int base = settings_.output.isEmpty() ? root_.get() : output_.get();
            FileHandle fd = platform::OpenDirectoryBeneath(base, directory, &error);
            if (fd.valid())
                platform::RemoveOurLeftovers(fd.get());
        }
    }

    void Work()
    {
        for (;;) {
            std::size_t index = 0;
            FileHandle toClose;
            {
                std::unique_lock lock(mutex_);
                // The predicate runs with the mutex held, so it may record a cancellation itself.
                // The last condition keeps the workers at most two batches ahead: with batches of
                // 64 and nothing committed, pages up to index 127 may start. This bounds the open
                // descriptors and the work lost on a stop.
                moreWork_.wait(lock, [this] {
                    if (!stopping_ && cancelled_ && cancelled_->load())
                        stopping_ = summary_.cancelled = true;
                    return stopping_ || finished_ || !closing_.empty()
                        || (next_ < tasks_.size() && next_ < committed_ + 2 * batch_);
                });
                // Asked before the stop flags, so files already queued for closing are still
                // closed by the workers when the run ends.
                if (!closing_.empty()) {
                    toClose = std::move(closing_.back());
                    closing_.pop_back();
                } else if (stopping_ || finished_ || next_ >= tasks_.size()) {
                    return;
                } else {
                    // Taken under the mutex, so a page has one worker and pages start in listing
                    // order. Execute relies on this when it cuts a batch at next_.
                    index = next_++;
                }
            }
            if (toClose.valid()) {
                // Closed outside the mutex, because freeing the blocks of a large file can take
                // time and would hold up the other threads.
                toClose.reset();
                continue;
            }
            Prepare(index, tasks_[index]);
            {
                std::lock_guard lock(mutex_);
                tasks_[index].ready = true;
            }
            // Only the thread in Execute waits on this condition, so waking one is enough.
            pageReady_.notify_one();
        }
    }

    // Everything up to the flush: read, compact, decide, and write the temporary file.
    void Prepare(std::size_t index, Task& task)
    {
        const ListedPage& page = listing_.pages[index];
        PageResult& result = task.result;
        result.index = index;
        result.relativePath = page.relativePath;
        // The listed size serves for pages that fail before they are opened. It gives way to the
        // size of the open file and at last to the number of bytes read, as the page may have
        // changed since the listing.
        result.lengthBefore = std::size_t(std::max<std::int64_t>(page.size, 0));
        // The listing has already decided about this entry, so it is not opened.
        if (page.verdict) {
            result.status = *page.verdict;
            result.detail = page.detail;
            return;
        }
        const auto [directoryPath, name] = Split(page.targetPath);
        int error = 0;
        // The path is walked again from the root's descriptor, because a directory may have become
        // a link since the listing; ELOOP and EXDEV report such a case.
        FileHandle directory = platform::OpenDirectoryBeneath(root_.get(), directoryPath, &error);
        if (!directory.valid()) {
            result.status = PageStatus::Failed;
            result.error = FileError::ReadFailed;
            result.detail = error == ELOOP || error == EXDEV ? QStringLiteral("link que sai do diretório")
                                                             : platform::DescribeError(error);
            return;
        }
        platform::OpenedFile opened = platform::OpenRegularFileAt(directory.get(), name.constData());
        if (!opened.ok()) {
            if (opened.osError == ELOOP) {
                result.status = PageStatus::LinkSkipped;  // it became a link since the listing
                result.detail = QStringLiteral("tornou-se um link simbólico");
            } else if (opened.error == FileError::NotAFile) {
                result.status = PageStatus::NotAPage;
                result.detail = opened.detail;
            } else {
                Fail(result, opened);
            }
            return;
        }
        result.lengthBefore = std::size_t(opened.info.st_size);
        const std::int64_t limit = settings_.sizeLimit ? platform::MaxPageFileSize : INT64_MAX;
        platform::ReadResult read = platform::ReadOpenedFile(opened.fd.get(), opened.info.st_size, limit);
        if (read.error == FileError::TooLarge) {
            result.status = PageStatus::TooLarge;
            result.detail = read.detail;
            // A page over the limit still goes to the output as it was. Its bytes are not in
            // memory, so the file is copied from its descriptor, which must be set back to the
            // start after the reading.
            if (!settings_.output.isEmpty()) {
                ::lseek(opened.fd.get(), 0, SEEK_SET);
                PrepareOutput(task, opened, {}, false);
            }
            return;
        }
        if (!read.ok()) {
            Fail(result, read);
            return;
        }
        result.lengthBefore = read.bytes.size();
        // Decided before compacting, since such bytes are not page text. Unlike a page over the
        // limit, this one is not put in the output directory.
        if (QString why; LooksBinary(read.bytes, &why)) {
            result.status = PageStatus::NotAPage;
            result.detail = why;
            return;
        }

        std::string compacted;
        // An exception that left a worker thread would end the whole program, so it becomes the
        // failure of this one page.
        try {
            compacted = CompactPage(read.bytes, settings_.options);
        } catch (const std::exception&) {
            result.status = PageStatus::Failed;
            result.error = FileError::ReadFailed;
            result.detail = QStringLiteral("a compactação falhou");
            return;
        }
        result.lengthAfter = compacted.size();
        // What would be written is the result and the page's line end: only that, strictly shorter, counts.
        const std::string_view lineEnd = PageLineEnd(read.bytes);
        result.lineEndLength = lineEnd.size();
        // A page of 1000 bytes with a two-byte line end that compacts to 998 would be written with
        // 1000 and is left alone; with 997 it would be 999 and goes on. An empty page ends here
        // too. With an output directory the unchanged text is copied there.
        if (compacted.size() + lineEnd.size() >= read.bytes.size()) {
            result.status = PageStatus::NotShorter;
            if (!settings_.output.isEmpty())
                PrepareOutput(task, opened, read.bytes, true);
            return;
        }
        if (settings_.verify) {
            // An answer from verify describes a difference between the two texts, and the
            // compacted one is then discarded; no answer means that they agree.
            if (std::optional<std::string> difference = settings_.verify(read.bytes, compacted)) {
                result.status = PageStatus::NotVerified;
                result.detail = QString::fromStdString(*difference);
                if (!settings_.output.isEmpty())
                    PrepareOutput(task, opened, read.bytes, true);
                return;
            }
        }
        // Set before anything is written because PrepareOutput reads it to tell a compacted page
        // from a copy. The checks below replace it when they refuse the page.
        result.status = PageStatus::Rewritten;
        result.writeAttempted = true;
        // The line end is a view and may point into the original text, so it is appended before
        // that text is let go.
        compacted += lineEnd;
        read.bytes = std::string();
        // The source is only read in this case, so the checks on hard links and write permission
        // below do not concern it.
        if (!settings_.output.isEmpty()) {
            PrepareOutput(task, opened, compacted, true);
            return;
        }
        // A rewrite gives the page a new inode, and its other names would keep the old page.
        if (opened.info.st_nlink > 1) {
            result.status = PageStatus::Failed;
            result.error = FileError::NotKept;
            result.detail = QStringLiteral("mais de um vínculo (hard link)");
            return;
        }
        // A rename needs no right on the page itself: a file its owner made read-only, or
        // an immutable one, is refused here as a write would refuse it.
        if (::faccessat(directory.get(), name.constData(), W_OK, AT_EACCESS) != 0) {
            const int error = errno;
            result.status = PageStatus::Failed;
            result.error = FileError::NotWritable;
            result.detail = error == EROFS ? platform::DescribeError(EROFS)
                                           : QStringLiteral("arquivo protegido contra gravação");
            return;
        }
        // A dry run stops after the checks, so it reports the same refusals for links and
        // protected files as a real run.
        if (settings_.dryRun)
            return;
        // Created in the page's own directory, because a rename cannot cross file systems. Each
        // later step runs only if the one before succeeded, and the page itself is untouched until
        // Commit.
        TemporaryFile temporary;
        FileResult step = TemporaryFile::Create(directory.get(), &temporary);
        if (step.ok())
            step = temporary.Write(compacted, method_ == FlushMethod::FileRanges);
        if (step.ok())
            step = temporary.KeepAttributesOf(opened.fd.get(), opened.info);
        if (!step.ok()) {
            Fail(result, step);
            return;
        }
        Hold(task, std::move(directory), name, std::move(temporary));
        // Kept open past the rename: the old page's blocks are then freed when it is
        // closed, by a worker, instead of inside the rename on the committing thread.
        task.replaced = std::move(opened.fd);
    }

    // With an output directory: the page goes there under its listed name, compacted or as it was.
    void PrepareOutput(Task& task, const platform::OpenedFile& opened, std::string_view bytes, bool haveBytes)
    {
        PageResult& result = task.result;
        const bool compacted = result.status == PageStatus::Rewritten;
        result.writeAttempted = true;
        if (settings_.dryRun) {
            result.copied = !compacted;
            return;
        }
        // The listed name is used and not the target, so a page reached through a link lands under
        // the link's name. RunFile gives a name of its own, which goes directly into the output
        // directory.
        const auto [directoryPath, name] =
            outputName.isEmpty() ? Split(result.relativePath) : std::pair<QByteArray, QByteArray>({}, outputName);
        int error = 0;
        FileHandle directory = MakeDirectoriesBeneath(output_.get(), directoryPath, &error, &task.createdIn);
        if (!directory.valid()) {
            Fail(result, platform::WriteFailure(error, QStringLiteral("não foi possível criar o diretório de saída")));
            return;
        }
        TemporaryFile temporary;
        FileResult step = TemporaryFile::Create(directory.get(), &temporary);
        const bool writeback = method_ == FlushMethod::FileRanges;
        if (step.ok())
            step = haveBytes ? temporary.Write(bytes, writeback) : temporary.CopyFrom(opened.fd.get(), writeback);
        // Only the permission bits are carried over: a mode of 0100644 gives 0644, and set-user-ID
        // and the like are dropped.
        if (step.ok())
            step = temporary.SetMode(opened.info.st_mode & 0777);
        if (!step.ok()) {
            Fail(result, step);
            return;
        }
        // Set only after all steps succeeded. A page that was not shorter keeps its status and is
        // marked as copied beside it.
        result.copied = !compacted;
        Hold(task, std::move(directory), name, std::move(temporary));
    }

    void Hold(Task& task, FileHandle directory, const QByteArray& name, TemporaryFile temporary)
    {
        struct stat info {};
        ::fstat(directory.get(), &info);
        // FileRanges keeps the file open for its DataSync in Commit. With SyncFs the flush goes
        // through the directory's descriptor, so this one can be given back while the batch waits.
        if (method_ != FlushMethod::FileRanges)
            temporary.Close();
        task.directory = std::move(directory);
        task.directoryId = {info.st_dev, info.st_ino};
        task.finalName = name;
        // The presence of a temporary file tells Commit that this task has something to put in
        // place; a task without one is only delivered.
        task.temporary.emplace(std::move(temporary));
    }

    // Dropping the temporary file makes the rename loop pass over this task, so the old page
    // stays. The threads of ParallelFor call this too, each on a task of its own.
    void FailHeld(Task& task, const FileResult& why)
    {
        Fail(task.result, why);
        task.result.copied = false;
        task.temporary.reset();
    }

    // One flush for the whole batch, then the renames, then each changed directory once.
    void Commit(std::size_t begin, std::size_t end)
    {
        if (method_ == FlushMethod::SyncFs) {
            std::map<dev_t, FileResult> flushed;
            for (std::size_t i = begin; i < end; ++i) {
                Task& task = tasks_[i];
                if (!task.temporary)
                    continue;
                // The first task on a device does the flush and the others on it share the
                // outcome, so one failure fails them all.
                auto [at, fresh] = flushed.try_emplace(task.directoryId.device);
                if (fresh)
                    at->second = platform::SyncFileSystem(task.directory.get());
                if (!at->second.ok())
                    FailHeld(task, at->second);
            }
        } else {
            // ParallelFor returns only when all files of the batch are synced or have failed, so
            // no rename can overtake the data it depends on.
            ParallelFor(end - begin, jobs_, [&](std::size_t k) {
                Task& task = tasks_[begin + k];
                if (!task.temporary)
                    return;
                if (FileResult synced = task.temporary->DataSync(); !synced.ok())
                    FailHeld(task, synced);
            });
        }
        // Renamed only now because a crash between a rename and its flush could leave the page's
        // name on a file whose contents never reached the disk. One failed rename does not hold
        // back the others.
        for (std::size_t i = begin; i < end; ++i) {
            Task& task = tasks_[i];
            if (!task.temporary)
                continue;
            if (FileResult renamed = task.temporary->RenameOver(task.finalName.constData()); !renamed.ok()) {
                FailHeld(task, renamed);
                continue;
            }
            task.temporary.reset();
            task.renamed = true;
        }
        // Many pages often share a directory; keyed by identity, it is synced once. The
        // descriptors still belong to the tasks, so the tasks must not close them before the loop
        // over `changed` is through.
        std::map<Identity, int> changed;
        for (std::size_t i = begin; i < end; ++i) {
            Task& task = tasks_[i];
            // Parents of new directories are synced even if the page itself failed later, because
            // the directories exist all the same.
            for (auto& [fd, id] : task.createdIn)
                changed.try_emplace(id, fd.get());
            if (task.renamed)
                changed.try_emplace(task.directoryId, task.directory.get());
        }
        // A page renamed is new whatever happens next; a directory that would not sync only
        // leaves its rename unconfirmed, which its result says.
        for (const auto& [id, fd] : changed) {
            const FileResult synced = platform::SyncDirectory(fd);
            if (synced.ok())
                continue;
            // The status stays as it was and only the text changes, for the pages that were
            // renamed into this directory.
            for (std::size_t i = begin; i < end; ++i)
                if (tasks_[i].renamed && tasks_[i].directoryId == id)
                    tasks_[i].result.detail = QStringLiteral("gravado, mas sem confirmação do disco: ") + synced.detail;
        }
        {
            std::lock_guard lock(mutex_);
            for (std::size_t i = begin; i < end; ++i)
                if (tasks_[i].replaced.valid())
                    closing_.push_back(std::move(tasks_[i].replaced));
        }
        moreWork_.notify_all();
        // Closed before delivery, because the callback may wait a long time for the user's answer
        // and the descriptors would stay in use meanwhile.
        for (std::size_t i = begin; i < end; ++i) {
            tasks_[i].directory.reset();
            tasks_[i].createdIn.clear();
        }
    }

    // Only delivered pages are counted, so after a stop or a cancellation results() can be smaller
    // than the number of pages in the listing.
    void Deliver(const Task& task)
    {
        const PageResult& result = task.result;
        ++summary_.byStatus[int(result.status)];
        summary_.bytesBefore += result.lengthBefore;
        summary_.bytesAfter += result.lengthNow();
    }

    const Listing& listing_;
    const RunSettings& settings_;
    const ResultCallback& onResult_;
    const std::atomic<bool>* cancelled_;
    Summary summary_;
    FileHandle root_;
    FileHandle output_;
    FlushMethod method_ = FlushMethod::SyncFs;
    std::size_t batch_ = DefaultBatchPages;
    std::size_t jobs_ = 1;

    std::vector<Task> tasks_;
    std::vector<FileHandle> closing_;  // old pages whose last name is gone: closing them frees their blocks
    // Guards the counters, both flags, closing_ and the ready marks. The other contents of a task
    // need no lock, since one side at a time owns it.
    std::mutex mutex_;
    std::condition_variable moreWork_;
    std::condition_variable pageReady_;
    std::size_t next_ = 0;         // the next page to start
    std::size_t readyPrefix_ = 0;  // every page before it is prepared
    std::size_t committed_ = 0;    // every page before it is delivered
    // Once set, no new page is started, but those already started are still finished by their
    // workers. finished_ says that no further batch will be committed.
    bool stopping_ = false;
    bool finished_ = false;
};

}  // namespace

std::size_t Summary::results() const
{
    std::size_t total = 0;
    for (std::size_t n : byStatus)
        total += n;
    return total;
}

Listing ListPages(const QByteArray& root, bool recursive)
{
    Listing listing;
    listing.root = root;
    Lister(root, recursive, &listing).Run();
    return listing;
}

// Blocks until all workers have ended, so the arguments need to live only as long as the call.
// `cancelled` may be null when nobody can cancel.
Summary RunListing(const Listing& listing, const RunSettings& settings, const ResultCallback& onResult,
                   const std::atomic<bool>* cancelled)
{
    return Run(listing, settings, onResult, cancelled).Execute();
}

Summary RunDirectory(const QByteArray& root, const RunSettings& settings, const ResultCallback& onResult,
                     const std::atomic<bool>* cancelled)
{
    // The temporary listing lives until the call has returned, which is long enough for the
    // reference that Run keeps.
    return RunListing(ListPages(root, settings.recursive), settings, onResult, cancelled);
}

PageResult RunFile(const QByteArray& path, const RunSettings& settings)
{
    PageResult result;
    result.relativePath = path;
    const auto [directory, name] = Split(path);
    // The name as given is tested, so for a link it is the link's name that counts and not its
    // target's.
    if (!IsPageName(View(name))) {
        result.status = PageStatus::NotAPage;
        result.detail = QStringLiteral("o nome não é de uma página (a extensão deve começar com .ht)");
        return result;
    }
    // A link named by the user is followed wherever it leads: the file it names is what the user chose.
    Listing listing;
    ListedPage page;
    page.relativePath = path;
    struct stat info {};
    // lstat looks at the link itself; stat would already describe the file behind it.
    if (::lstat(path.constData(), &info) == 0 && S_ISLNK(info.st_mode)) {
        char* resolved = ::realpath(path.constData(), nullptr);
        if (!resolved) {
            result.status = PageStatus::LinkSkipped;
            result.detail = QStringLiteral("link quebrado");
            return result;
        }
        const auto [targetDirectory, targetName] = Split(QByteArray(resolved));
        std::free(resolved);
        // The resolved path is absolute, so an empty directory part can only mean a file directly
        // in "/".
        listing.root = targetDirectory.isEmpty() ? QByteArray("/") : targetDirectory;
        page.targetPath = targetName;
    } else {
        // "a.htm" gives "." and "x/a.htm" gives "x". "/a.htm" has an empty directory part too, and
        // the next test turns that into "/".
        listing.root = directory.isEmpty() && !path.startsWith('/') ? QByteArray(".") : directory;
        if (listing.root.isEmpty())
            listing.root = "/";
        page.targetPath = name;
    }
    // Follows a link to the size of its target. If it fails, the size stays at its default and
    // opening the page later reports the reason.
    if (::stat(path.constData(), &info) == 0)
        page.size = info.st_size;
    listing.pages.push_back(page);

    // Here settings.output names a file, while Run expects a directory. "out/b.htm" is split into
    // the directory "out" and the name "b.htm"; a bare "b.htm" goes to "." and "/b.htm" to "/".
    RunSettings single = settings;
    QByteArray outputName;
    if (!settings.output.isEmpty()) {
        const auto [outputDirectory, outputFile] = Split(settings.output);
        single.output = outputDirectory.isEmpty() ? (settings.output.startsWith('/') ? QByteArray("/") : QByteArray("."))
                                                  : outputDirectory;
        outputName = outputFile;
    }
    single.jobs = 1;
    // The listing holds one page, so the callback runs at most once, and Run hands it over before
    // Execute returns.
    const ResultCallback keep = [&result](const PageResult& done) {
        result = done;
        return true;
    };
    Run run(listing, single, keep, nullptr);
    run.outputName = outputName;
    const Summary summary = run.Execute();
    // When the root or the output directory cannot be opened the callback is not called, and the
    // reason is found only in the summary.
    if (!summary.listing.ok()) {
        result.status = PageStatus::Failed;
        result.error = summary.listing.error;
        result.detail = summary.listing.detail;
    }
    result.relativePath = path;
    result.index = 0;
    return result;
}

bool IsPageName(std::string_view name) { return platform::IsPageName(name); }

// Only a rewritten page gets a calculated figure, from its lengths before and after. If
// ImprovementText gives none, or the page was skipped or copied, the figure is "0%".
QString ResultFigure(const PageResult& result)
{
    if (result.status == PageStatus::Failed)
        return NotWrittenFigure;
    if (result.status == PageStatus::Rewritten) {
        if (std::optional<std::string> figure = ImprovementText(double(result.lengthAfter), double(result.lengthBefore)))
            return QString::fromStdString(*figure);
    }
    return QStringLiteral("0%");
}

QByteArray ResultLine(const PageResult& result)
{
    return result.relativePath + '\t' + ResultFigure(result).toUtf8();
}

QString ResultText(const PageResult& result)
{
    return DisplayName(result.relativePath) + QLatin1Char('\t') + ResultFigure(result);
}

QString DisplayName(const QByteArray& name)
{
    // Stateless makes a sequence cut off at the end of the name count as an error. A name ending
    // in the lone byte E9 is not UTF-8, so the whole of it is read as Latin-1, where each byte is
    // one character, and shows as "é".
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder(name);
    if (!decoder.hasError())
        return text;
    return QString::fromLatin1(name);
}

// Given a root, start() makes the listing itself on the thread it runs on; given a listing, it
// uses that one as it is.
DirectoryRunWorker::DirectoryRunWorker(QByteArray root, RunSettings settings, QObject* parent)
    : QObject(parent), root_(std::move(root)), settings_(std::move(settings))
{
}

DirectoryRunWorker::DirectoryRunWorker(Listing listing, RunSettings settings, QObject* parent)
    : QObject(parent), listing_(std::move(listing)), settings_(std::move(settings))
{
}

void DirectoryRunWorker::cancel()
{
    // The flag is set first and the mutex taken before notifying. Otherwise the wake-up could fall
    // between the test in wait() and its going to sleep, and be lost.
    cancelled_ = true;
    std::lock_guard lock(mutex_);
    answered_.notify_all();
}

// Must be called directly from another thread: the thread of start() is blocked in wait() and
// handles no queued calls. An answer that comes before wait() is kept and used at once.
void DirectoryRunWorker::answer(bool keepGoing)
{
    std::lock_guard lock(mutex_);
    answer_ = keepGoing;
    answered_.notify_all();
}

bool DirectoryRunWorker::wait()
{
    std::unique_lock lock(mutex_);
    answered_.wait(lock, [this] { return answer_.has_value() || cancelled_.load(); });
    // A cancellation outweighs a yes that came at the same time. The answer is then cleared, so
    // the next failed write asks afresh.
    const bool keepGoing = answer_.value_or(false) && !cancelled_.load();
    answer_.reset();
    return keepGoing;
}

void DirectoryRunWorker::start()
{
    if (!listing_)
        listing_ = ListPages(root_, settings_.recursive);
    emit listed(int(listing_->pages.size()));
    bool declined = false;
    const ResultCallback deliver = [this, &declined](const PageResult& result) {
        emit pageDone(result);
        // After a no, Run still delivers the rest of the batch; those results are shown but the
        // user is not asked again.
        if (declined)
            return false;
        // Only a failed write asks the user. A page that could not be read is reported and the run
        // goes on.
        if (result.status == PageStatus::Failed && result.writeAttempted) {
            emit askToContinue(result);
            // Holds the committing thread, so no further batch is put in place before the answer.
            // The workers may go on preparing pages up to the limit of their window.
            declined = !wait();
            return !declined;
        }
        return !cancelled_.load();
    };
    const Summary summary = RunListing(*listing_, settings_, deliver, &cancelled_);
    // Emitted on every outcome, also after a cancellation or a listing that failed; the summary
    // tells which it was.
    emit finished(summary);
}

}  // namespace veltrano::pipeline
