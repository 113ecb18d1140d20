#include "batch/pipeline.h"

namespace veltrano::pipeline {

std::size_t Summary::results() const
{
    std::size_t total = 0;
    for (std::size_t n : byStatus)
        total += n;
    return total;
}

Listing ListPages(const QByteArray& root, bool)
{
    Listing listing;
    listing.root = root;
    return listing;
}

Summary RunListing(const Listing& listing, const RunSettings&, const ResultCallback&, const std::atomic<bool>*)
{
    Summary summary;
    summary.pages = listing.pages.size();
    return summary;
}

Summary RunDirectory(const QByteArray& root, const RunSettings& settings, const ResultCallback& onResult,
                     const std::atomic<bool>* cancelled)
{
    return RunListing(ListPages(root, settings.recursive), settings, onResult, cancelled);
}

PageResult RunFile(const QByteArray& path, const RunSettings&)
{
    PageResult result;
    result.relativePath = path;
    return result;
}

bool IsPageName(std::string_view) { return false; }
QByteArray ResultLine(const PageResult& result) { return result.relativePath; }
QString ResultText(const PageResult& result) { return DisplayName(result.relativePath); }
QString DisplayName(const QByteArray& name) { return QString::fromLatin1(name); }
QString ResultFigure(const PageResult&) { return {}; }

DirectoryRunWorker::DirectoryRunWorker(QByteArray root, RunSettings settings, QObject* parent)
    : QObject(parent), root_(std::move(root)), settings_(std::move(settings))
{
}

DirectoryRunWorker::DirectoryRunWorker(Listing listing, RunSettings settings, QObject* parent)
    : QObject(parent), listing_(std::move(listing)), settings_(std::move(settings))
{
}

void DirectoryRunWorker::cancel() { cancelled_ = true; }
void DirectoryRunWorker::answer(bool) {}
bool DirectoryRunWorker::wait() { return false; }
void DirectoryRunWorker::start() {}

}  // namespace veltrano::pipeline
