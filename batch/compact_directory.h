// CompactDirectory: the command Compactar > Diretório.
#pragma once

#include "engine/compaction.h"

#include <QString>

class QWidget;

namespace veltrano {

// Asks for a directory and compacts every page in it in place, on worker
// threads, while the progress window shows the results as they come; returns
// when the run has ended or stopped. The main window stays disabled until the
// progress window's Ok.
void CompactDirectory(QWidget* mainWindow, const PageDeclarations& declarations);

// The run's last message when some page could not be written.
inline const QString SomeFilesFailedText = QStringLiteral("Alguns arquivos não foram gravados.");

}  // namespace veltrano
