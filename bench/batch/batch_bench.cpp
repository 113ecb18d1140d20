// The window's directory run against the pipeline alone, on the same pages in
// the same run: the real chooser (answered at once), the progress window and the
// worker thread, then RunDirectory with no window. Each round writes the pages
// afresh, and the two take turns so that both meet the disk in the same mood.
//
//   veltrano-batch-bench [pages] [rounds] [directory]
#include "../page_generator.h"
#include "batch/compact_directory.h"
#include "batch/directory_chooser.h"
#include "pipeline/scheduler.h"
#include "batch/progress_window.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QListWidget>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Page k gets original k modulo the number of originals, so with 40 of them pagina-00041.htm holds
// original 1. `originals` must not be empty. Truncating lets a later call put the full pages back
// over files that a run has rewritten.
void WritePages(const QDir& dir, const std::vector<std::string>& originals, int count)
{
    for (int k = 0; k < count; ++k) {
        QFile file(dir.filePath(QStringLiteral("pagina-%1.htm").arg(k, 5, 10, QLatin1Char('0'))));
        const std::string& page = originals[std::size_t(k) % originals.size()];
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
            || file.write(page.data(), qint64(page.size())) != qint64(page.size())) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(file.fileName()));
            std::exit(1);
        }
    }
}

// Seconds for the whole command Compactar > Diretório, up to its last message.
double WindowRun(QWidget* mainWindow, const QDir& dir, int count)
{
    // The call below is not given `dir`; the directory reaches the command only as the process's
    // current one.
    QDir::setCurrent(dir.path());
    // CompactDirectory blocks until the run is over, so the chooser has to be answered from inside
    // its event loop. A zero-interval timer ticks whenever that loop is idle, does nothing until
    // the chooser is the active modal widget, and stops itself before accepting so that it answers
    // once.
    QTimer chooserOk;
    QObject::connect(&chooserOk, &QTimer::timeout, [&chooserOk] {
        if (auto* chooser = qobject_cast<veltrano::DirectoryChooser*>(QApplication::activeModalWidget())) {
            chooserOk.stop();
            chooser->accept();
        }
    });
    chooserOk.start(0);
    QElapsedTimer clock;
    clock.start();
    veltrano::CompactDirectory(mainWindow, {});
    const double seconds = double(clock.nsecsElapsed()) / 1e9;

    // The progress window stays open with its results after the run, so it can be found among the
    // visible top-level widgets and its list counted. This happens after the clock was read and
    // costs the measurement nothing.
    veltrano::ProgressWindow* progress = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* window = qobject_cast<veltrano::ProgressWindow*>(widget); window && window->isVisible())
            progress = window;
    }
    auto* results = progress ? progress->findChild<QListWidget*>(QStringLiteral("ResultList")) : nullptr;
    if (!results || results->count() != count) {
        std::fprintf(stderr, "the window's run listed %d of %d pages\n", results ? results->count() : -1, count);
        std::exit(1);
    }
    // Closing only posts the window's deletion, since it deletes itself on close. No event loop
    // runs between rounds, so the deferred delete is delivered by hand; `progress` and `results`
    // dangle from there on.
    progress->ok();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return seconds;
}

double PipelineRun(const QDir& dir, int count)
{
    veltrano::pipeline::RunSettings settings;
    settings.page.options = veltrano::DeriveCompactionOptions({});
    std::size_t results = 0;
    QElapsedTimer clock;
    clock.start();
    // The callback counts a result whatever its status, so the check below catches missing pages,
    // not failed ones.
    veltrano::pipeline::RunDirectory(QFile::encodeName(dir.path()), settings,
                                     [&results](const veltrano::pipeline::PageResult&) {
                                         ++results;
                                         return true;
                                     });
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    if (results != std::size_t(count)) {
        std::fprintf(stderr, "the pipeline gave %zu of %d results\n", results, count);
        std::exit(1);
    }
    return seconds;
}

// Takes a copy, so the caller's order survives the sort. An even count gives the upper middle
// value: of four, the third smallest. `values` must not be empty, which the check on `rounds` in
// main ensures.
double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv)
{
    // Qt picks its platform plugin when QApplication is constructed, so this must come first. A
    // value already set wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int count = argc > 1 ? std::atoi(argv[1]) : 2000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
    QTemporaryDir scratch(argc > 3 ? QString::fromLocal8Bit(argv[3]) + QStringLiteral("/batch-bench-XXXXXX")
                                   : QDir::tempPath() + QStringLiteral("/batch-bench-XXXXXX"));
    // atoi gives 0 for text that is not a number, so such arguments end here too.
    if (count <= 0 || rounds <= 0 || !scratch.isValid()) {
        std::fprintf(stderr, "usage: veltrano-batch-bench [pages] [rounds] [directory]\n");
        return 2;
    }
    const QDir dir(scratch.path());
    const std::vector<std::string> originals = bench::GeneratePages(40, 29000, 31000, 2024);

    // The run's last message is answered at once, like the chooser.
    QTimer messages;
    // Unlike the chooser's timer this one is never stopped, because each round's window run ends
    // with a message of its own.
    QObject::connect(&messages, &QTimer::timeout, [] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
            box->done(QMessageBox::Ok);
    });
    messages.start(0);
    QWidget mainWindow;
    mainWindow.show();

    std::vector<double> window;
    std::vector<double> pipeline;
    for (int round = 0; round < rounds; ++round) {
        WritePages(dir, originals, count);
        window.push_back(WindowRun(&mainWindow, dir, count));
        WritePages(dir, originals, count);
        pipeline.push_back(PipelineRun(dir, count));
        std::printf("round %d: window %.3f s, pipeline %.3f s\n", round + 1, window.back(), pipeline.back());
    }
    const double windowRate = count / Median(window);
    const double pipelineRate = count / Median(pipeline);
    std::printf("%d pages of about 30 KB, median of %d rounds, in %s\n", count, rounds, qPrintable(dir.path()));
    std::printf("window:   %8.0f pages/s\n", windowRate);
    std::printf("pipeline: %8.0f pages/s\n", pipelineRate);
    // A ratio of rates, so higher is better for the window: medians of 0.5 s and 0.4 s over 2000
    // pages give 4000 / 5000 = 0.80x. The target is only printed; missing it does not change the
    // exit status.
    std::printf("window / pipeline: %.2fx (target at least 0.80x)\n", windowRate / pipelineRate);
    return 0;
}
