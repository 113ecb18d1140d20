#include "app/page_commands.h"

#include "app/status_strip.h"
#include "engine/compaction.h"
#include "platform/page_editor.h"
#include "files/page_file.h"
#include "pipeline/decision.h"
#include "platform/window_services.h"
#include "windows/program_texts.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QWidget>

#include <optional>

namespace veltrano {

const QString UntitledPageName = QStringLiteral("Sem título");

QString UnsavedChangesQuestion(const QString& pageName)
{
    return QStringLiteral("Salvar as alterações em %1?").arg(pageName);
}

QString ReplaceFileQuestion(const QString& fileName)
{
    return QStringLiteral("%1 já existe. Deseja substituí-lo?").arg(fileName);
}

namespace {

const QString PageFilter = QStringLiteral("Arquivos HTML (*.htm*)");
const QString PagePattern = QStringLiteral("*.htm*");

// Qt's own dialog, so that it speaks Portuguese and tests can answer it. In
// Salvar Como, Não to the question about an existing file keeps the dialog open
// for another name.
class PageFileDialog final : public QFileDialog {
public:
    PageFileDialog(QWidget* parent, const QString& title, AcceptMode mode, const QString& directory)
        : QFileDialog(parent, title, directory, PageFilter)
    {
        setOption(DontUseNativeDialog);
        // Salvar Como asks about an existing file itself, in its own words.
        setOption(DontConfirmOverwrite);
        setAcceptMode(mode);
        // Open also takes a name that does not exist yet.
        setFileMode(AnyFile);
        platform::SpeakPortuguese(this);
    }

    void accept() override
    {
        const QStringList chosen = selectedFiles();
        if (acceptMode() == AcceptSave && chosen.size() == 1) {
            const QFileInfo target(chosen.constFirst());
            // A folder's name opens the folder, as the dialog does by itself.
            if (target.exists() && !target.isDir()
                && !platform::AskToContinue(this, AppTitle, ReplaceFileQuestion(target.fileName())))
                return;
        }
        QFileDialog::accept();
    }
};

// The chosen file's full path, or nothing when the user cancels.
std::optional<QString> AskForPageFile(QWidget* parent, const QString& title, QFileDialog::AcceptMode mode,
                                      const QString& directory, const QString& name)
{
    PageFileDialog dialog(parent, title, mode, directory);
    dialog.selectFile(name);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().constFirst();
}

}  // namespace

PageCommands::PageCommands(QWidget* window, platform::PageEditor* editor, StatusStrip* statusStrip)
    : window_(window), editor_(editor), statusStrip_(statusStrip)
{
}

bool PageCommands::mayDropPage()
{
    if (!editor_->hasUnsavedChanges())
        return true;
    const QString name = fileLoaded_ ? QFileInfo(currentFile_).fileName() : UntitledPageName;
    switch (platform::AskAboutUnsavedChanges(window_, AppTitle, UnsavedChangesQuestion(name))) {
    case platform::UnsavedChoice::Save: return save();
    case platform::UnsavedChoice::Discard: return true;
    case platform::UnsavedChoice::Stay: return false;
    }
    return false;
}

void PageCommands::newPage()
{
    if (!mayDropPage())
        return;
    statusStrip_->show(PageFigures::ofOpenedPage(0));
    editor_->setPageBytes({});
    fileLoaded_ = false;
    // The new page has no file of its own: Salvar Como offers it none.
    currentFile_.clear();
    window_->setWindowTitle(AppTitle);
}

void PageCommands::open()
{
    if (!mayDropPage())
        return;
    const auto chosen =
        AskForPageFile(window_, QStringLiteral("Abrir"), QFileDialog::AcceptOpen, QDir::currentPath(), PagePattern);
    if (!chosen)
        return;

    // The whole file is read, or refused, before anything in the window changes.
    files::ReadResult read = files::ReadPageFile(*chosen, files::MaxPageFileSize);
    switch (read.error) {
    case files::FileError::None:
        break;
    case files::FileError::NotFound:
        // A new name: an empty page that the first Salvar creates.
        read.bytes.clear();
        break;
    case files::FileError::TooLarge:
        platform::Tell(window_, ShortTitle,
                       QStringLiteral("Este arquivo é maior que 64 kb, não pode ser aberto pelo programa."));
        return;
    default:
        // Taking the name without its content would let Salvar overwrite a file never read.
        platform::Tell(window_, ShortTitle, QStringLiteral("Não foi possível abrir este arquivo."));
        return;
    }

    window_->setWindowTitle(AppTitle + QStringLiteral("- ") + chosen->toLower());
    fileLoaded_ = true;
    currentFile_ = *chosen;
    statusStrip_->show(PageFigures::ofOpenedPage(qint64(read.bytes.size())));
    editor_->setPageBytes(read.bytes);
}

bool PageCommands::save()
{
    if (!fileLoaded_)
        return saveAs();
    return savePage();
}

bool PageCommands::saveAs()
{
    // The dialog starts at the page's own file; a page no file holds yet gets its untitled name.
    const QFileInfo own(currentFile_);
    const auto chosen = currentFile_.isEmpty()
        ? AskForPageFile(window_, QStringLiteral("Salvar Como"), QFileDialog::AcceptSave, QDir::currentPath(),
                         UntitledPageName + QStringLiteral(".htm"))
        : AskForPageFile(window_, QStringLiteral("Salvar Como"), QFileDialog::AcceptSave, own.absolutePath(),
                         own.fileName());
    if (!chosen)
        return false;
    currentFile_ = *chosen;
    return savePage();
}

bool PageCommands::savePage()
{
    // The line end the page had when it was opened, which a joined result no longer shows.
    const files::FileResult written = files::ReplacePageFile(currentFile_, editor_->pageBytes() + editor_->lineEnd());
    if (!written.ok()) {
        platform::Tell(window_, AppTitle, QStringLiteral("Erro ao salvar arquivo"));
        return false;
    }
    editor_->markSaved();
    return true;
}

}  // namespace veltrano
