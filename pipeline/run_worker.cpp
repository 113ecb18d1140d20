/*
 * Runs a page listing on the thread that calls start() and passes its results on as signals. After
 * a failed write that thread blocks in wait() until another thread calls answer() or cancel();
 * mutex_ guards the answer between them.
 */
#include "pipeline/run_worker.h"

#include <utility>

namespace veltrano::pipeline {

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
    cancelled_ = true;
    // Taken after the flag is set, so the wake-up cannot fall between the waiter's check and its
    // sleep and be lost.
    std::lock_guard lock(mutex_);
    answered_.notify_all();
}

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
    const bool keepGoing = answer_.value_or(false) && !cancelled_.load();
    // Cleared so that the next failed write needs its own answer.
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
        // A batch is reported to its end even after a no: if pages 3 and 5 fail, a no at 3 leaves
        // 5 shown but not asked about.
        if (declined)
            return false;
        if (result.status == PageStatus::Failed && result.writeAttempted) {
            emit askToContinue(result);
            declined = !wait();
            return !declined;
        }
        return !cancelled_.load();
    };
    const Summary summary = RunListing(*listing_, settings_, deliver, &cancelled_);
    emit finished(summary);
}

}  // namespace veltrano::pipeline

