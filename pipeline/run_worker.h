// The progress window's worker: a directory run on a thread of its own.
#pragma once

#include "pipeline/listing.h"
#include "pipeline/scheduler.h"

#include <QObject>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>

namespace veltrano::pipeline {

// RunListing on a worker thread, its results as queued signals.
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
