// Where the program's pictures are compiled in.
#pragma once

#include <QString>

namespace veltrano::resources {

// The 32 x 32 icon every window carries.
inline const QString IconPath = QStringLiteral(":/veltrano/veltrano.png");
// The 331 x 228 picture of the about window.
inline const QString AboutPicturePath = QStringLiteral(":/veltrano/about.bmp");

// True when the pictures are linked into the program and load.
bool PicturesAvailable();

}  // namespace veltrano::resources
