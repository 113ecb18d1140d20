// The whole directory command on the offscreen platform: the real chooser, the
// progress window, the page-file services and the engine, over pages of about 30 KB.
#include "batch/compact_directory.h"
#include "batch/directory_chooser.h"
#include "batch/progress_window.h"
#include "platform/window_services.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>

namespace {

// A page as editors write them: indented markup, trailing blanks, the long tags.
QByteArray SamplePage(unsigned seed, int targetSize)
{
    std::mt19937 random(seed);
    static const char* const words[] = {"compacta", "página", "diretório", "arquivo", "texto", "menor",
                                        "rápido", "tabela", "imagem", "ligação", "título", "lista"};
    const auto word = [&] { return QByteArray(words[random() % std::size(words)]); };
    QByteArray page = "<html>\r\n<head>\r\n  <title>Página " + QByteArray::number(seed) + "</title>\r\n</head>\r\n<body>\r\n";
    while (page.size() < targetSize) {
        QByteArray line(int(random() % 8), ' ');
        switch (random() % 4) {
        case 0: line += "<p class=\"texto\">"; break;
        case 1: line += "<li>"; break;
        case 2: line += "<td align=\"left\">"; break;
        default: break;
        }
        for (int i = 0, n = 4 + int(random() % 10); i < n; ++i) {
            const QByteArray w = word();
            switch (random() % 6) {
            case 0: line += "<strong>" + w + "</strong> "; break;
            case 1: line += "<em>" + w + "</em> "; break;
            default: line += w + ' '; break;
            }
        }
        line += QByteArray(int(random() % 6), ' ');
        page += line + "\r\n";
    }
    return page + "</body>\r\n</html>";
}

void WritePages(const QString& directory, const std::vector<QByteArray>& samples, int count)
{
    for (int i = 0; i < count; ++i) {
        QFile file(QStringLiteral("%1/pagina%2.htm").arg(directory).arg(i, 5, 10, QLatin1Char('0')));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            std::abort();
        file.write(samples[std::size_t(i) % samples.size()]);
    }
}

void DirectoryRun(benchmark::State& state)
{
    const int count = int(state.range(0));
    QTemporaryDir directory;
    if (!directory.isValid()) {
        state.SkipWithError("no temporary directory");
        return;
    }
    std::vector<QByteArray> samples;
    for (unsigned seed = 1; seed <= 16; ++seed)
        samples.push_back(SamplePage(seed, 30 * 1024));
    qint64 bytesPerRun = 0;
    for (int i = 0; i < count; ++i)
        bytesPerRun += samples[std::size_t(i) % samples.size()].size();

    // Every message box is answered at once: Sim to a question, OK to the rest.
    QTimer answerer;
    QObject::connect(&answerer, &QTimer::timeout, [] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
            box->done(box->button(QMessageBox::Yes) ? QMessageBox::Yes : QMessageBox::Ok);
    });
    answerer.start(1);
    QWidget mainWindow;
    mainWindow.show();

    for (auto _ : state) {
        state.PauseTiming();
        // The run rewrites the pages, so every iteration starts from fresh ones.
        WritePages(directory.path(), samples, count);
        QDir::setCurrent(directory.path());
        QTimer chooserOk;
        QObject::connect(&chooserOk, &QTimer::timeout, [&chooserOk] {
            if (auto* chooser = qobject_cast<veltrano::DirectoryChooser*>(QApplication::activeModalWidget())) {
                chooserOk.stop();
                chooser->accept();
            }
        });
        chooserOk.start(0);
        state.ResumeTiming();

        veltrano::CompactDirectory(&mainWindow, veltrano::PageDeclarations{});

        state.PauseTiming();
        veltrano::ProgressWindow* progress = nullptr;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* window = qobject_cast<veltrano::ProgressWindow*>(widget); window && window->isVisible())
                progress = window;
        }
        auto* results = progress ? progress->findChild<QListWidget*>(QStringLiteral("ResultList")) : nullptr;
        if (!results || results->count() != count) {
            state.SkipWithError("the run did not list every page");
            break;
        }
        progress->ok();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * count);
    state.SetBytesProcessed(state.iterations() * bytesPerRun);
}

BENCHMARK(DirectoryRun)->Arg(2000)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
