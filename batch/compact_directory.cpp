#include "batch/compact_directory.h"

#include "batch/directory_chooser.h"
#include "batch/progress_window.h"
#include "pipeline/listing.h"
#include "pipeline/result_texts.h"
#include "pipeline/run_worker.h"
#include "platform/window_services.h"
#include "windows/program_texts.h"

#include <QEventLoop>
#include <QPointer>
#include <QThread>
#include <QWidget>

#include <memory>
#include <optional>
#include <utility>

namespace veltrano {

namespace {

const QString NoPagesText = QStringLiteral("Este diretório não possui nenhum arquivo HTML.");
const QString ErrorText = QStringLiteral("Ocorreu um erro.");
const QString InterruptedText = QStringLiteral("Compactação Interrompida.");
const QString SuccessText = QStringLiteral("Arquivos comprimidos com sucesso!");
// The last message of a run in which some page could not be written.
const QString SomeFilesFailedText = QStringLiteral("Alguns arquivos não foram gravados.");
const QString SaveQuestionText = QStringLiteral("Erro ao salvar arquivo, deseja continuar assim mesmo?");

void Tell(QWidget* parent, const QString& text)
{
    platform::Tell(parent, AppTitle, text);
}

// A blank where the sign of a non-negative number stands, the 1-based number, " - ", the name.
QString CurrentFileCaption(std::size_t index, const QString& name)
{
    return QLatin1Char(' ') + QString::number(quint64(index) + 1) + QStringLiteral(" - ") + name;
}

// One directory run: the progress window on this thread, the pipeline's worker on
// another, and the worker's results coming back as queued signals.
class DirectoryRun {
public:
    DirectoryRun(QWidget* mainWindow, pipeline::Listing listing, const pipeline::RunSettings& settings)
        : mainWindow_(mainWindow), listing_(std::move(listing))
    {
        worker_ = std::make_unique<pipeline::DirectoryRunWorker>(listing_, settings);
        worker_->moveToThread(&thread_);
    }

    ~DirectoryRun()
    {
        worker_->cancel();
        worker_->answer(false);
        thread_.quit();
        thread_.wait();
    }

    DirectoryRun(const DirectoryRun&) = delete;
    DirectoryRun& operator=(const DirectoryRun&) = delete;

    // Opens the progress window, runs the pages, and returns once the worker has
    // ended and the window has been told how the run went.
    void exec()
    {
        wait_.emplace();
        if (mainWindow_)
            mainWindow_->setEnabled(false);
        progress_ = new ProgressWindow(mainWindow_);
        progress_->setCount(QString::number(listing_.pages.size()));
        progress_->setRunning(true);
        // The main window comes back only once the batch under way is on disk.
        progress_->holdMainWindow(true);
        showCurrent(0);
        progress_->refresh();
        progress_->show();

        QObject::connect(progress_, &ProgressWindow::cancelRequested, &context_, [this] {
            cancelRequested_ = true;
            worker_->cancel();
        });
        // Ok after Cancelar closes the window while the run goes on: it ends quietly.
        QObject::connect(progress_, &QObject::destroyed, &context_, [this] {
            worker_->cancel();
            worker_->answer(false);
        });
        QObject::connect(&thread_, &QThread::started, worker_.get(), &pipeline::DirectoryRunWorker::start);
        QObject::connect(worker_.get(), &pipeline::DirectoryRunWorker::pageDone, &context_,
                         [this](const pipeline::PageResult& result) { pageDone(result); });
        QObject::connect(worker_.get(), &pipeline::DirectoryRunWorker::askToContinue, &context_,
                         [this](const pipeline::PageResult& result) { askToContinue(result); });
        QObject::connect(worker_.get(), &pipeline::DirectoryRunWorker::finished, &context_,
                         [this](const pipeline::Summary& summary) { finished(summary); });
        QObject::connect(&thread_, &QThread::finished, &loop_, &QEventLoop::quit);

        thread_.start();
        loop_.exec();
        if (progress_)
            progress_->holdMainWindow(false);
        else if (mainWindow_)
            mainWindow_->setEnabled(true);
    }

private:
    QString fullPath(const QByteArray& relativePath) const
    {
        QByteArray path = listing_.root;
        if (!path.endsWith('/'))
            path += '/';
        return pipeline::DisplayName(path + relativePath);
    }

    void showCurrent(std::size_t index)
    {
        if (progress_ && index < listing_.pages.size()) {
            const QByteArray& name = listing_.pages[index].relativePath;
            progress_->setCurrentFile(CurrentFileCaption(index, pipeline::DisplayName(name)), fullPath(name));
        }
    }

    void pageDone(const pipeline::PageResult& result)
    {
        // After Não the pages of the batch under way still arrive: they are on disk, so they are listed.
        if (!progress_)
            return;
        QString tip = fullPath(result.relativePath);
        if (!result.detail.isEmpty())
            tip += QLatin1Char('\n') + result.detail;
        progress_->addResult(pipeline::ResultText(result), tip);
        showCurrent(result.index + 1);
    }

    void askToContinue(const pipeline::PageResult& failed)
    {
        // After Cancelar the run stops anyway: there is nothing left to ask.
        if (!progress_ || stopped_ || cancelRequested_) {
            worker_->answer(false);
            return;
        }
        // The failed page's entry is in the list before the question.
        progress_->refresh();
        // The question keeps its words; which page, and why, go beneath it.
        QString why = pipeline::DisplayName(failed.relativePath);
        if (!failed.detail.isEmpty())
            why += QStringLiteral(": ") + failed.detail;
        if (platform::AskToContinue(progress_, AppTitle, SaveQuestionText, why)) {
            worker_->answer(true);
            return;
        }
        // Não: the run ends at once; the window stays as it is, and Cancelar then Ok close it.
        stopped_ = true;
        worker_->answer(false);
        wait_.reset();
        if (progress_)
            progress_->setRunning(false);
    }

    void finished(const pipeline::Summary& summary)
    {
        thread_.quit();
        if (!progress_)
            return;
        progress_->refresh();
        if (stopped_)
            return;
        if (cancelRequested_ && summary.results() < listing_.pages.size()) {
            Tell(progress_, InterruptedText);
            if (progress_)
                progress_->setCancelEnabled(false);
        } else {
            Tell(progress_, summary.anyFailed() ? SomeFilesFailedText : SuccessText);
        }
        wait_.reset();
        if (progress_) {
            progress_->setRunning(false);
            progress_->setOkEnabled(true);
            progress_->setCancelEnabled(false);
        }
    }

    QWidget* mainWindow_;
    // The pages in the order their results come; the worker runs a copy of it.
    const pipeline::Listing listing_;
    QThread thread_;
    std::unique_ptr<pipeline::DirectoryRunWorker> worker_;
    QPointer<ProgressWindow> progress_;
    std::optional<platform::WaitPointer> wait_;
    QEventLoop loop_;
    QObject context_;
    bool cancelRequested_ = false;
    bool stopped_ = false;
};

}  // namespace

void CompactDirectory(QWidget* mainWindow, const PageDeclarations& declarations)
{
    const std::optional<QByteArray> chosen = DirectoryChooser::Choose(mainWindow);
    if (!chosen)
        return;

    pipeline::Listing listing = pipeline::ListPages(*chosen, false);
    if (!listing.ok()) {
        // The directory went away (or became unreadable) after it was chosen.
        Tell(mainWindow, ErrorText);
        return;
    }
    if (listing.pages.empty()) {
        Tell(mainWindow, NoPagesText);
        return;
    }

    pipeline::RunSettings settings;
    settings.page.options = DeriveCompactionOptions(declarations);
    DirectoryRun run(mainWindow, std::move(listing), settings);
    run.exec();
}

}  // namespace veltrano
