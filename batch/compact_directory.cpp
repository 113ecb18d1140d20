#include "batch/compact_directory.h"

#include "batch/batch_state.h"
#include "batch/directory_chooser.h"
#include "batch/progress_window.h"
#include "platform/page_files.h"
#include "platform/window_services.h"
#include "windows/program_texts.h"

#include <QPointer>
#include <QWidget>

#include <optional>
#include <string>
#include <utility>

namespace veltrano {

namespace {

BatchFileHook& FileHook()
{
    static BatchFileHook hook;
    return hook;
}

// A blank where the sign of a non-negative number stands, the 1-based number, " - ", the name.
QString CurrentFileCaption(int index, const QString& name)
{
    return QLatin1Char(' ') + QString::number(qint64(index) + 1) + QStringLiteral(" - ") + name;
}

QString ResultEntry(const QString& name, bool compacted, std::size_t compactedLength = 0,
                    std::size_t lengthBefore = 0)
{
    return QString::fromStdString(BatchResultEntry(name.toStdString(), compacted, compactedLength, lengthBefore));
}

// On every way out of the run its window learns that the run is over, so that a
// close request then acts as Ok instead of Cancelar.
class RunningMark {
public:
    explicit RunningMark(ProgressWindow* window) : window_(window) { window_->SetRunning(true); }
    ~RunningMark()
    {
        if (window_)
            window_->SetRunning(false);
    }
    RunningMark(const RunningMark&) = delete;
    RunningMark& operator=(const RunningMark&) = delete;

private:
    QPointer<ProgressWindow> window_;
};

void Tell(QWidget* parent, const QString& text)
{
    platform::Tell(parent, AppTitle, text);
}

bool ListInto(const QString& directory, QStringList& names)
{
    platform::ListResult listing = platform::ListPageFiles(directory);
    names = listing.ok() ? std::move(listing.names) : QStringList();
    return listing.ok();
}

}  // namespace

void HtmlFileList::Refresh()
{
    if (!path_.isEmpty())
        listed_ = ListInto(path_, names_);
}

bool HtmlFileList::SetPath(const QString& directory)
{
    // Always listed afresh, so the names are those of this moment even when the
    // same directory was pointed at before.
    path_ = directory;
    listed_ = !directory.isEmpty() && ListInto(directory, names_);
    if (!listed_)
        names_.clear();
    return listed_;
}

void SetBatchFileHook(BatchFileHook hook)
{
    FileHook() = std::move(hook);
}

void CompactDirectory(QWidget* mainWindow, const PageDeclarations& declarations)
{
    DirectoryChooser::Choose(mainWindow);
    BatchCancelled = false;
    if (ChosenDirectory.isEmpty())
        return;
    const QString directory = ChosenDirectory;

    HtmlFileList fileList;
    if (!fileList.SetPath(directory)) {
        // The directory went away (or became unreadable) after it was chosen.
        Tell(mainWindow, QStringLiteral("Ocorreu um erro."));
        return;
    }
    const int count = fileList.ListCount();

    QPointer<ProgressWindow> progress = new ProgressWindow(mainWindow);
    progress->SetCount(QString::number(count));
    if (count == 0) {
        delete progress;
        Tell(mainWindow, QStringLiteral("Este diretório não possui nenhum arquivo HTML."));
        return;
    }

    std::optional<platform::WaitPointer> wait(std::in_place);
    if (mainWindow)
        mainWindow->setEnabled(false);
    RunningMark running(progress);
    progress->show();

    const auto stopWithError = [&] {
        wait.reset();
        Tell(progress, QStringLiteral("Ocorreu um erro."));
    };

    for (int i = 0; i < count; ++i) {
        platform::ProcessPendingEvents();
        // Ok after Cancelar closed the window: nothing is left to report into.
        if (!progress || !progress->isVisible())
            return;
        if (BatchCancelled) {
            Tell(progress, QStringLiteral("Compactação Interrompida."));
            if (!progress)
                return;
            progress->SetCancelEnabled(false);
            break;
        }

        const QString name = fileList.List(i);
        progress->SetCurrentFile(CurrentFileCaption(i, name));
        if (const BatchFileHook& hook = FileHook())
            hook(i, name);
        const QString path = directory + name;

        const platform::SizeResult size = platform::PageFileSize(path);
        if (!size.ok())
            return stopWithError();
        if (size.size > platform::MaxPageFileSize) {
            progress->AddResult(ResultEntry(name, false));
            continue;
        }
        platform::ReadResult read = platform::ReadPageFile(path, platform::MaxPageFileSize);
        if (read.error == platform::FileError::TooLarge) {
            // It grew past the limit since its size was taken: left alone like any large file.
            progress->AddResult(ResultEntry(name, false));
            continue;
        }
        if (!read.ok())
            return stopWithError();
        std::string result;
        try {
            result = CompactPage(read.bytes, DeriveCompactionOptions(declarations));
        } catch (const std::exception&) {
            return stopWithError();
        }
        const std::size_t compacted = result.size();
        const std::size_t before = read.bytes.size();
        if (compacted >= before) {
            progress->AddResult(ResultEntry(name, false));
            continue;
        }

        // The entry comes before the write, so it stays in the list if the write fails.
        progress->AddResult(ResultEntry(name, true, compacted, before));
        result += LineBreak;
        const platform::FileResult written = platform::ReplacePageFile(path, result);
        if (!written.ok()
            && !platform::AskToContinue(progress, AppTitle,
                                        QStringLiteral("Erro ao salvar arquivo, deseja continuar assim mesmo?")))
            return;  // the wait pointer goes with `wait`
        if (!progress)
            return;
    }

    if (!BatchCancelled)
        Tell(progress, QStringLiteral("Arquivos comprimidos com sucesso!"));
    wait.reset();
    if (progress) {
        progress->SetOkEnabled(true);
        progress->SetCancelEnabled(false);
    }
}

}  // namespace veltrano
