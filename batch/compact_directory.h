// CompactDirectory: the command Compactar > Diretório.
#pragma once

#include "engine/compaction.h"

class QWidget;

namespace veltrano {

// Asks for a directory and compacts every page in it in place, on worker
// threads, while the progress window shows the results as they come; returns
// when the run has ended or stopped. The main window stays disabled until the
// progress window's Ok.
void CompactDirectory(QWidget* mainWindow, const PageDeclarations& declarations);

}  // namespace veltrano
