#include "pipeline/scheduler.h"

#include "files/descriptors.h"
#include "files/temporary_file.h"
#include "pipeline/stylesheets.h"
#include "verify/verify.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <exception>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace veltrano::pipeline {

namespace {

using files::FileError;
using files::FileHandle;
using files::FileIdentity;
using files::FileResult;
using files::TemporaryFile;

const QString ChangedMeanwhile = QStringLiteral("a página mudou durante a compactação");

struct DirectoryId {
    dev_t device = 0;
    ino_t inode = 0;
    auto operator<=>(const DirectoryId&) const = default;
};

DirectoryId IdOf(int fd)
{
    struct stat info {};
    ::fstat(fd, &info);
    return {info.st_dev, info.st_ino};
}

// The directory part and the last name of a relative path.
std::pair<QByteArray, QByteArray> Split(const QByteArray& path)
{
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0)
        return {QByteArray(), path};
    return {path.left(slash), path.mid(slash + 1)};
}

void Fail(PageResult& result, const FileResult& why)
{
    result.status = PageStatus::Failed;
    result.error = why.error == FileError::None ? FileError::WriteFailed : why.error;
    result.detail = why.detail;
}

// Each page in flight holds up to three descriptors (its directory, its replacement,
// the old page) and two batches are in flight: a batch may be no larger than the
// descriptor limit allows, which is raised to its ceiling first.
std::size_t BatchThatFits(std::size_t wanted)
{
    rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return std::min<std::size_t>(wanted, 64);
    if (limit.rlim_cur < limit.rlim_max) {
        rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max == RLIM_INFINITY ? std::max<rlim_t>(limit.rlim_cur, 65536) : limit.rlim_max;
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0)
            limit = raised;
    }
    const rlim_t spare = limit.rlim_cur > 128 ? limit.rlim_cur - 128 : 0;
    return std::clamp<std::size_t>(std::size_t(spare / 6), 1, wanted);
}

int DefaultJobs(const RunSettings& settings)
{
    const int cores = std::max(1, int(std::thread::hardware_concurrency()));
    const bool verifies = settings.page.verify || settings.page.options.maximal;
    return verifies ? cores : std::min(cores, MostDefaultJobs);
}

// A page on its way: what the pool found and prepared, waiting for its batch's flush.
struct Task {
    PageResult result;
    FileHandle directory;         // where the replacement lands
    DirectoryId directoryId{};
    QByteArray finalName;
    std::optional<TemporaryFile> temporary;
    std::optional<FileIdentity> read;        // in place: the page as it was read
    std::vector<FileHandle> createdIn;       // output directories that got a new entry for it
    bool ready = false;
    bool renamed = false;
    FileHandle replaced;  // the old page, open until its replacement is in place
};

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
        if (!listing_.ok() || listing_.pages.empty())
            return summary_;
        const QByteArray root = listing_.root.isEmpty() ? QByteArray(".") : listing_.root;
        root_.reset(::open(root.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!root_.valid()) {
            summary_.listing = files::WriteFailure(errno, QStringLiteral("não foi possível abrir o diretório"));
            summary_.listing.error = FileError::ReadFailed;
            return summary_;
        }
        if (!settings_.output.isEmpty() && !OpenOutput())
            return summary_;
        if (!settings_.dryRun)
            RemoveLeftovers();

        // syncfs also waits for every other program's dirty data on the same disk: on a busy
        // machine it was up to 6x slower than waiting for our own files, and otherwise within 10%.
        method_ = settings_.flush == FlushMethod::Default ? FlushMethod::FileRanges : settings_.flush;
        batch_ = BatchThatFits(settings_.batchPages > 0 ? settings_.batchPages : DefaultBatchPages);
        const std::size_t n = listing_.pages.size();
        tasks_.resize(n);
        // The calling thread is one of the jobs: it commits, and helps whenever it waits.
        const std::size_t wanted = std::min<std::size_t>(settings_.jobs > 0 ? settings_.jobs : DefaultJobs(settings_), n) - 1;
        // Two batches in flight, three descriptors a page, and a few for stylesheets and output directories.
        files::ReserveDescriptors(6 * std::min(batch_, n) + 64);
        std::vector<std::thread> pool;
        pool.reserve(wanted);
        {
            // The threads wait for the lock until all are started: each start maps a stack,
            // which waits for the page faults of the threads already at work.
            std::lock_guard startLock(mutex_);
            for (std::size_t k = 0; k < wanted; ++k) {
                // Address space or a thread limit may run out: the run goes on with the threads it
                // has, down to the calling thread alone, which takes part in the work anyway.
                try {
                    pool.emplace_back([this] { Work(); });
                } catch (const std::exception&) {
                    break;
                }
            }
        }

        std::size_t begin = 0;
        while (begin < n) {
            std::size_t end = std::min(begin + batch_, n);
            {
                std::unique_lock lock(mutex_);
                for (;;) {
                    NoticeCancel();
                    if (stopping_)
                        end = std::min(end, next_);
                    while (readyPrefix_ < next_ && tasks_[readyPrefix_].ready)
                        ++readyPrefix_;
                    if (readyPrefix_ >= end)
                        break;
                    if (!HelpOnce(lock))
                        done_.wait_for(lock, std::chrono::milliseconds(20));
                }
            }
            if (end <= begin)
                break;
            Commit(begin, end);
            bool stop = false;
            for (std::size_t i = begin; i < end; ++i) {
                Deliver(tasks_[i]);
                // After a stop the rest of the batch is still reported: it is on disk.
                if (onResult_ && !onResult_(tasks_[i].result) && !summary_.stopped) {
                    summary_.stopped = true;
                    stop = true;
                }
                tasks_[i] = Task();
            }
            {
                std::lock_guard lock(mutex_);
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
            std::unique_lock lock(mutex_);
            stopping_ = true;
            finished_ = true;
            moreWork_.notify_all();
            // The old pages still open are closed here when the pool is the calling thread alone.
            while (HelpOnce(lock)) {
            }
        }
        for (std::thread& thread : pool)
            thread.join();
        if (settings_.freeCheckBuffers)
            ReleaseParkedScratch();
        // Pages started after the stop are dropped: their temporary files go, the pages stay old.
        tasks_.clear();
        return summary_;
    }

private:
    bool OpenOutput()
    {
        int error = 0;
        std::vector<FileHandle> created;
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
        if (!output_.valid() && errno == ENOENT) {
            QByteArray made;
            for (const QByteArray& step : path.split('/')) {
                made += step;
                if (!step.isEmpty() && ::mkdir(made.constData(), 0777) == 0) {
                    const QByteArray parent = made.left(made.size() - step.size());
                    created.emplace_back(::open(parent.isEmpty() ? "." : parent.constData(),
                                                O_RDONLY | O_DIRECTORY | O_CLOEXEC));
                }
                made += '/';
            }
            output_.reset(::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        }
        if (!output_.valid()) {
            error = errno;
            summary_.listing = files::WriteFailure(error, QStringLiteral("não foi possível usar o diretório de saída"));
            return false;
        }
        for (const FileHandle& fd : created)
            if (fd.valid())
                files::SyncDirectory(fd.get());
        return true;
    }

    void RemoveLeftovers()
    {
        std::set<QByteArray> directories(listing_.directories.begin(), listing_.directories.end());
        for (const ListedPage& page : listing_.pages)
            if (!page.targetPath.isEmpty())
                directories.insert(Split(page.targetPath).first);
        for (const QByteArray& directory : directories) {
            int error = 0;
            const int base = settings_.output.isEmpty() ? root_.get() : output_.get();
            FileHandle fd = files::OpenDirectoryBeneath(base, directory, &error);
            if (fd.valid())
                files::RemoveOurLeftovers(fd.get());
        }
    }

    // What the pool does, most urgent first: the flush of the batch being committed,
    // the closing of old pages (which frees their blocks), the next pages to prepare.
    struct Job {
        enum { None, Sync, Close, Prepare } kind = None;
        std::size_t index = 0;
        FileHandle fd;
    };

    void NoticeCancel()
    {
        if (!stopping_ && cancelled_ && cancelled_->load()) {
            stopping_ = true;
            summary_.cancelled = true;
            moreWork_.notify_all();
        }
    }

    // Under the lock: the next job, if there is one that `syncsOnly` allows.
    Job Take(bool syncsOnly)
    {
        Job job;
        if (!syncs_.empty()) {
            job.kind = Job::Sync;
            job.index = syncs_.front();
            syncs_.pop_front();
        } else if (syncsOnly) {
        } else if (!closing_.empty()) {
            job.kind = Job::Close;
            job.fd = std::move(closing_.back());
            closing_.pop_back();
        } else if (NoticeCancel(), !stopping_ && next_ < tasks_.size() && next_ < committed_ + 2 * batch_) {
            job.kind = Job::Prepare;
            job.index = next_++;
        }
        return job;
    }

    // Runs `job` outside the lock.
    void Do(Job& job, std::unique_lock<std::mutex>& lock)
    {
        lock.unlock();
        if (job.kind == Job::Sync) {
            Task& task = tasks_[job.index];
            if (FileResult synced = task.temporary->DataSync(); !synced.ok())
                FailHeld(task, synced);
        } else if (job.kind == Job::Close) {
            job.fd.reset();
        } else if (job.kind == Job::Prepare) {
            Prepare(job.index, tasks_[job.index]);
        }
        lock.lock();
        if (job.kind == Job::Sync)
            --syncsPending_;
        else if (job.kind == Job::Prepare)
            tasks_[job.index].ready = true;
        done_.notify_all();
    }

    // The calling thread takes part: one job, if there is one.
    bool HelpOnce(std::unique_lock<std::mutex>& lock, bool syncsOnly = false)
    {
        Job job = Take(syncsOnly);
        if (job.kind == Job::None)
            return false;
        Do(job, lock);
        return true;
    }

    void Work()
    {
        std::unique_lock lock(mutex_);
        for (;;) {
            Job job = Take(false);
            if (job.kind != Job::None) {
                Do(job, lock);
                continue;
            }
            if (finished_)
                return;
            moreWork_.wait(lock);
        }
    }

    // Everything up to the flush: read, decide, and write the temporary file.
    void Prepare(std::size_t index, Task& task)
    {
        const ListedPage& page = listing_.pages[index];
        PageResult& result = task.result;
        result.index = index;
        result.relativePath = page.relativePath;
        result.lengthBefore = std::size_t(std::max<std::int64_t>(page.size, 0));
        if (page.verdict) {
            result.status = *page.verdict;
            result.detail = page.detail;
            return;
        }
        const auto [directoryPath, name] = Split(page.targetPath);
        int error = 0;
        FileHandle directory = files::OpenDirectoryBeneath(root_.get(), directoryPath, &error);
        if (!directory.valid()) {
            result.status = PageStatus::Failed;
            result.error = FileError::ReadFailed;
            result.detail = error == ELOOP || error == EXDEV ? QStringLiteral("link que sai do diretório")
                                                             : files::DescribeError(error);
            // A directory of the listing that became a link since.
            if (const QByteArray link = LinkOnTheWay(root_.get(), directoryPath); !link.isEmpty())
                result.detail = LinkInsteadOfDirectory(link);
            return;
        }
        files::OpenedFile opened = files::OpenRegularFileAt(directory.get(), name.constData());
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
        // One byte past the limit is enough for the decision to see that a page is too large.
        const std::int64_t cap = settings_.page.sizeLimit ? MaxPageSize + 1 : INT64_MAX;
        files::ReadResult read = files::ReadAtMost(opened.fd.get(), opened.info.st_size, cap);
        if (!read.ok()) {
            Fail(result, read);
            return;
        }
        // A page written while it was read is not what was read.
        struct stat afterRead {};
        if (::fstat(opened.fd.get(), &afterRead) != 0 || !(FileIdentity::Of(afterRead) == FileIdentity::Of(opened.info))) {
            Changed(result);
            return;
        }

        PageSettings pageSettings = settings_.page;
        pageSettings.appendLineEnd = true;
        std::vector<std::string> sheets;
        if (pageSettings.options.maximal)
            sheets = ReadLinkedStylesheets(root_.get(), Split(page.relativePath).first, read.bytes);
        const std::vector<std::string_view> sheetViews(sheets.begin(), sheets.end());
        PageDecision decision = DecidePage(read.bytes, pageSettings, sheetViews);
        result.status = decision.status;
        result.detail = decision.detail;
        result.lengthAfter = decision.lengthAfter;
        if (decision.status != PageStatus::TooLarge)
            result.lengthBefore = read.bytes.size();
        switch (decision.status) {
        case PageStatus::Rewritten:
            break;
        case PageStatus::Failed:
            result.error = FileError::ReadFailed;
            return;
        case PageStatus::TooLarge:
            if (!settings_.output.isEmpty()) {
                ::lseek(opened.fd.get(), 0, SEEK_SET);
                PrepareOutput(task, opened, {}, false);
            }
            return;
        case PageStatus::NotShorter:
        case PageStatus::NotVerified:
            if (!settings_.output.isEmpty())
                PrepareOutput(task, opened, read.bytes, true);
            return;
        default:
            return;
        }
        result.writeAttempted = true;
        result.lengthWritten = decision.bytes.size();
        read.bytes = std::string();
        if (!settings_.output.isEmpty()) {
            PrepareOutput(task, opened, decision.bytes, true);
            return;
        }
        if (FileResult refused = files::RefuseMultipleLinks(opened.info); !refused.ok()) {
            Fail(result, refused);
            return;
        }
        if (FileResult refused = files::RefuseWriteProtected(directory.get(), name.constData()); !refused.ok()) {
            Fail(result, refused);
            return;
        }
        if (settings_.dryRun)
            return;
        TemporaryFile temporary;
        FileResult step = TemporaryFile::Create(directory.get(), &temporary);
        if (step.ok())
            step = temporary.Write(decision.bytes, method_ == FlushMethod::FileRanges);
        if (step.ok())
            step = temporary.KeepAttributesOf(opened.fd.get(), opened.info);
        if (!step.ok()) {
            Fail(result, step);
            return;
        }
        Hold(task, std::move(directory), name, std::move(temporary));
        task.read = FileIdentity::Of(afterRead);
        // Kept open past the rename: the old page's blocks are then freed when it is
        // closed, by the pool, instead of inside the rename on the committing thread.
        task.replaced = std::move(opened.fd);
    }

    static void Changed(PageResult& result)
    {
        result.status = PageStatus::Failed;
        result.error = FileError::WriteFailed;
        result.writeAttempted = true;
        result.detail = ChangedMeanwhile;
    }

    // With an output directory: the page goes there under its listed name, compacted or as it was.
    void PrepareOutput(Task& task, const files::OpenedFile& opened, std::string_view bytes, bool haveBytes)
    {
        PageResult& result = task.result;
        const bool compacted = result.status == PageStatus::Rewritten;
        result.writeAttempted = true;
        if (settings_.dryRun) {
            result.copied = !compacted;
            return;
        }
        const auto [directoryPath, name] =
            outputName.isEmpty() ? Split(result.relativePath) : std::pair<QByteArray, QByteArray>({}, outputName);
        int error = 0;
        FileHandle directory = files::MakeDirectoriesBeneath(output_.get(), directoryPath, &error, &task.createdIn);
        if (!directory.valid()) {
            Fail(result, files::WriteFailure(error, QStringLiteral("não foi possível criar o diretório de saída")));
            // O_NOFOLLOW refuses a link where a directory is needed, and the error alone says "not a directory".
            if (const QByteArray link = LinkOnTheWay(output_.get(), directoryPath); !link.isEmpty())
                result.detail = QStringLiteral("não foi possível criar o diretório de saída: ") + LinkInsteadOfDirectory(link);
            return;
        }
        TemporaryFile temporary;
        FileResult step = TemporaryFile::Create(directory.get(), &temporary);
        const bool writeback = method_ == FlushMethod::FileRanges;
        if (step.ok())
            step = haveBytes ? temporary.Write(bytes, writeback) : temporary.CopyFrom(opened.fd.get(), writeback);
        if (step.ok())
            step = temporary.SetMode(opened.info.st_mode & 0777);
        if (!step.ok()) {
            Fail(result, step);
            return;
        }
        result.copied = !compacted;
        Hold(task, std::move(directory), name, std::move(temporary));
    }

    static QString LinkInsteadOfDirectory(const QByteArray& link)
    {
        return QStringLiteral("%1 é um link simbólico, não um diretório").arg(QString::fromUtf8(link));
    }

    // The first step of `relative` below `base` that is a symbolic link, or nothing.
    static QByteArray LinkOnTheWay(int base, const QByteArray& relative)
    {
        QByteArray walked;
        for (const QByteArray& step : relative.split('/')) {
            if (step.isEmpty())
                continue;
            walked = walked.isEmpty() ? step : walked + '/' + step;
            struct stat info {};
            if (::fstatat(base, walked.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0)
                return {};
            if (S_ISLNK(info.st_mode))
                return walked;
        }
        return {};
    }

    void Hold(Task& task, FileHandle directory, const QByteArray& name, TemporaryFile temporary)
    {
        if (method_ != FlushMethod::FileRanges)
            temporary.Close();
        task.directoryId = IdOf(directory.get());
        task.directory = std::move(directory);
        task.finalName = name;
        task.temporary.emplace(std::move(temporary));
    }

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
                auto [at, fresh] = flushed.try_emplace(task.directoryId.device);
                if (fresh)
                    at->second = files::SyncFileSystem(task.directory.get());
                if (!at->second.ok())
                    FailHeld(task, at->second);
            }
        } else {
            // The pool waits for the temporary files' data, the calling thread with it.
            std::unique_lock lock(mutex_);
            for (std::size_t i = begin; i < end; ++i) {
                if (tasks_[i].temporary) {
                    syncs_.push_back(i);
                    ++syncsPending_;
                }
            }
            moreWork_.notify_all();
            while (syncsPending_ > 0) {
                if (!HelpOnce(lock, true))
                    done_.wait(lock);
            }
        }
        for (std::size_t i = begin; i < end; ++i) {
            Task& task = tasks_[i];
            if (!task.temporary)
                continue;
            // A page that another program saved since it was read, even at the last moment, is
            // left as that program wrote it.
            bool changedMeanwhile = false;
            const FileResult replaced =
                task.read ? task.temporary->ReplaceIfUnchanged(task.finalName.constData(), *task.read, &changedMeanwhile)
                          : task.temporary->RenameOver(task.finalName.constData());
            if (!replaced.ok() || changedMeanwhile) {
                FailHeld(task, replaced.ok() ? FileResult{FileError::WriteFailed, ChangedMeanwhile, 0} : replaced);
                continue;
            }
            task.temporary.reset();
            task.renamed = true;
        }
        std::map<DirectoryId, int> changed;
        for (std::size_t i = begin; i < end; ++i) {
            Task& task = tasks_[i];
            for (const FileHandle& fd : task.createdIn)
                changed.try_emplace(IdOf(fd.get()), fd.get());
            if (task.renamed)
                changed.try_emplace(task.directoryId, task.directory.get());
        }
        // A page renamed is new whatever happens next; a directory that would not sync only
        // leaves its rename unconfirmed, which its result says.
        for (const auto& [id, fd] : changed) {
            const FileResult synced = files::SyncDirectory(fd);
            if (synced.ok())
                continue;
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
        for (std::size_t i = begin; i < end; ++i) {
            tasks_[i].directory.reset();
            tasks_[i].createdIn.clear();
        }
    }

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

    std::vector<Task> tasks_;
    std::mutex mutex_;
    std::condition_variable moreWork_;  // the pool: a job came
    std::condition_variable done_;      // the calling thread: a job ended
    std::deque<std::size_t> syncs_;     // tasks whose temporary file waits for its data to reach the disk
    std::size_t syncsPending_ = 0;      // those, and the ones being synced
    std::vector<FileHandle> closing_;   // old pages whose last name is gone: closing them frees their blocks
    std::size_t next_ = 0;              // the next page to start
    std::size_t readyPrefix_ = 0;       // every page before it is prepared
    std::size_t committed_ = 0;         // every page before it is delivered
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

Summary RunListing(const Listing& listing, const RunSettings& settings, const ResultCallback& onResult,
                   const std::atomic<bool>* cancelled)
{
    return Run(listing, settings, onResult, cancelled).Execute();
}

Summary RunDirectory(const QByteArray& root, const RunSettings& settings, const ResultCallback& onResult,
                     const std::atomic<bool>* cancelled)
{
    return RunListing(ListPages(root, settings.recursive), settings, onResult, cancelled);
}

PageResult RunFile(const QByteArray& path, const RunSettings& settings)
{
    PageResult result;
    result.relativePath = path;
    const auto [directory, name] = Split(path);
    if (!IsPageName(std::string_view(name.constData(), std::size_t(name.size())))) {
        result.status = PageStatus::NotAPage;
        result.detail = QStringLiteral("o nome não é de uma página (a extensão deve começar com .ht)");
        return result;
    }
    // A link named by the user is followed wherever it leads, as long as it leads to a page.
    Listing listing;
    ListedPage page;
    page.relativePath = path;
    struct stat info {};
    if (::lstat(path.constData(), &info) == 0 && S_ISLNK(info.st_mode)) {
        const LinkTarget target = FollowNamedLink(path);
        if (target.verdict) {
            result.status = *target.verdict;
            result.detail = target.detail;
            return result;
        }
        listing.root = target.directory;
        page.targetPath = target.name;
    } else {
        listing.root = directory.isEmpty() && !path.startsWith('/') ? QByteArray(".") : directory;
        if (listing.root.isEmpty())
            listing.root = "/";
        page.targetPath = name;
    }
    if (::stat(path.constData(), &info) == 0)
        page.size = info.st_size;
    listing.pages.push_back(page);

    RunSettings single = settings;
    QByteArray outputName;
    if (!settings.output.isEmpty()) {
        const auto [outputDirectory, outputFile] = Split(settings.output);
        single.output = outputDirectory.isEmpty() ? (settings.output.startsWith('/') ? QByteArray("/") : QByteArray("."))
                                                  : outputDirectory;
        outputName = outputFile;
    }
    const ResultCallback keep = [&result](const PageResult& done) {
        result = done;
        return true;
    };
    Run run(listing, single, keep, nullptr);
    run.outputName = outputName;
    const Summary summary = run.Execute();
    if (!summary.listing.ok()) {
        result.status = PageStatus::Failed;
        result.error = summary.listing.error;
        result.detail = summary.listing.detail;
    }
    result.relativePath = path;
    result.index = 0;
    return result;
}

}  // namespace veltrano::pipeline
