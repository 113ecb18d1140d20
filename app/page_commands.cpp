#include "app/page_commands.h"

#include "engine/compaction.h"
#include "platform/page_editor.h"
#include "platform/page_files.h"
#include "platform/window_services.h"
#include "windows/program_texts.h"

#include <QDir>
#include <QFileDialog>
#include <QWidget>

#include <optional>

namespace veltrano {

namespace {

const QString PageFilter = QStringLiteral("Arquivos HTML (*.htm*)");
const QString PagePattern = QStringLiteral("*.htm*");

// Qt's own dialog, so that it speaks Portuguese and tests can answer it. Gives
// the chosen file's full path, or nothing when the user cancels.
std::optional<QString> AskForPageFile(QWidget* parent, const QString& title, QFileDialog::AcceptMode mode)
{
    QFileDialog dialog(parent, title, QDir::currentPath(), PageFilter);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    dialog.setAcceptMode(mode);
    // Open also takes a name that does not exist yet.
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.selectFile(PagePattern);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().constFirst();
}

}  // namespace

PageCommands::PageCommands(QWidget* window, platform::PageEditor* editor, PageStatistics statistics)
    : window_(window), editor_(editor), statistics_(statistics)
{
}

void PageCommands::newPage()
{
    ResetPageStatistics(statistics_, 0);
    editor_->setPageBytes({});
    fileLoaded_ = false;
    window_->setWindowTitle(AppTitle);
}

void PageCommands::open()
{
    const auto chosen = AskForPageFile(window_, QStringLiteral("Abrir"), QFileDialog::AcceptOpen);
    if (!chosen)
        return;

    // The whole file is read, or refused, before anything in the window changes.
    platform::ReadResult read = platform::ReadPageFile(*chosen, platform::MaxPageFileSize);
    switch (read.error) {
    case platform::FileError::None:
        break;
    case platform::FileError::NotFound:
        // A new name: an empty page that the first Salvar creates.
        read.bytes.clear();
        break;
    case platform::FileError::TooLarge:
        platform::MessageBox(window_,
                             QStringLiteral("Este arquivo é maior que 64 kb, não pode ser aberto pelo programa."),
                             ShortTitle, platform::MessageOkExclamation);
        return;
    default:
        // Taking the name without its content would let Salvar overwrite a file never read.
        platform::MessageBox(window_, QStringLiteral("Não foi possível abrir este arquivo."), ShortTitle,
                             platform::MessageOkExclamation);
        return;
    }

    window_->setWindowTitle(AppTitle + QStringLiteral("- ") + chosen->toLower());
    fileLoaded_ = true;
    currentFile_ = *chosen;
    ResetPageStatistics(statistics_, static_cast<qint64>(read.bytes.size()));
    editor_->setPageBytes(read.bytes);
}

void PageCommands::save()
{
    if (!fileLoaded_) {
        saveAs();
        return;
    }
    savePage();
}

void PageCommands::saveAs()
{
    const auto chosen = AskForPageFile(window_, QStringLiteral("Salvar Como"), QFileDialog::AcceptSave);
    if (!chosen)
        return;
    currentFile_ = *chosen;
    savePage();
}

void PageCommands::savePage()
{
    const platform::FileResult written =
        platform::ReplacePageFile(currentFile_, editor_->pageBytes() + std::string(LineBreak));
    if (!written.ok())
        platform::MessageBox(window_, QStringLiteral("Erro ao salvar arquivo"), AppTitle,
                             platform::MessageOkExclamation);
}

}  // namespace veltrano
