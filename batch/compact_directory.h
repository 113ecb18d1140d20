// CompactDirectory: the command Compactar > Diretório.
#pragma once

#include "engine/compaction.h"

#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

namespace veltrano {

// HtmlFileList: the directory run's file lister with the fixed pattern "*.ht*".
class HtmlFileList {
public:
    // Re-reads the directory it points at.
    void Refresh();
    // Points it at a directory and lists it; false when the directory cannot be listed.
    bool SetPath(const QString& directory);
    int ListCount() const { return int(names_.size()); }
    QString List(int index) const { return names_.value(index); }

private:
    QString path_;
    QStringList names_;
    bool listed_ = false;
};

// Asks for a directory and compacts every page file in it in place, with the
// progress window and the flags `declarations` give, read for each file;
// returns when the run has ended or stopped. `mainWindow` is disabled for the
// run and enabled again by the progress window's Ok.
void CompactDirectory(QWidget* mainWindow, const PageDeclarations& declarations);

// Called with a file's index and name once its caption is shown and before the
// file is touched: tests act "while a file is worked on" through it. Empty in the program.
using BatchFileHook = std::function<void(int index, const QString& name)>;
void SetBatchFileHook(BatchFileHook hook);

}  // namespace veltrano
