// The page-file commands of the "&Arquivo" menu: Novo, Abrir, Salvar, Salvar Como.
// They own the page's file state; the main window only wires them to its menu.
#pragma once

#include <QString>

class QWidget;

namespace veltrano {

class StatusStrip;

namespace platform {
class PageEditor;
}

class PageCommands {
public:
    // `window` gets the caption and parents the dialogs and messages.
    PageCommands(QWidget* window, platform::PageEditor* editor, StatusStrip* statusStrip);

    void newPage();  // Novo
    void open();     // Abrir
    // Salvar and Salvar Como; true once the page is written.
    bool save();
    bool saveAs();

    // Before the page is dropped: when it has changes nobody saved, asks whether
    // to save them. True when the page may go (saved, or the user let it go).
    bool mayDropPage();

    // True while the page comes from a file that Abrir read.
    bool fileLoaded() const { return fileLoaded_; }
    // The file that Salvar writes, as the dialog returned it; empty for a page Novo started.
    const QString& currentFile() const { return currentFile_; }

private:
    bool savePage();  // SavePage: the page and one CR LF, replacing the file atomically

    QWidget* window_;
    platform::PageEditor* editor_;
    StatusStrip* statusStrip_;
    bool fileLoaded_ = false;
    QString currentFile_;
};

// The unsaved-page question about the page Salvar would write.
QString UnsavedChangesQuestion(const QString& pageName);
// The question before Salvar Como replaces an existing file.
QString ReplaceFileQuestion(const QString& fileName);
// The name the unsaved question gives a page that no file holds yet.
extern const QString UntitledPageName;

}  // namespace veltrano
