// The program's own titles, shared by every window and message.
#pragma once

#include <QString>

namespace veltrano {

// The caption after Novo, the start of the caption after Abrir, and the title of
// the save-error message and of the directory run's messages. It ends in a blank.
inline const QString AppTitle = QStringLiteral("Veltrano 1.2 ");
// The caption at start, without the blank.
inline const QString StartCaption = QStringLiteral("Veltrano 1.2");
// The bare title of the too-large-file message and of the chooser's drive message.
inline const QString ShortTitle = QStringLiteral("Veltrano");

}  // namespace veltrano
