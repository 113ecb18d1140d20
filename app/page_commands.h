// The page-file commands of the "&Arquivo" menu: Novo, Abrir, Salvar, Salvar Como.
// They own the page's file state; the main window only wires them to its menu.
#pragma once

#include "app/page_statistics.h"

#include <QString>

class QWidget;

namespace veltrano {

namespace platform {
class PageEditor;
}

class PageCommands {
public:
    // `window` gets the caption and parents the dialogs and messages.
    PageCommands(QWidget* window, platform::PageEditor* editor, PageStatistics statistics);

    void newPage();  // Novo
    void open();     // Abrir
    void save();     // Salvar
    void saveAs();   // Salvar Como

    // True while the page comes from a file that Abrir read.
    bool fileLoaded() const { return fileLoaded_; }
    // The file that Salvar writes, as the dialog returned it.
    const QString& currentFile() const { return currentFile_; }

private:
    void savePage();  // SavePage: the page and one CR LF, replacing the file atomically

    QWidget* window_;
    platform::PageEditor* editor_;
    PageStatistics statistics_;
    bool fileLoaded_ = false;
    QString currentFile_;
};

}  // namespace veltrano
