// RemoveSystemMenuItem: the one routine the program's windows share.
#pragma once

#include <QString>

class QWidget;

namespace veltrano {

// Deletes "size", "move" or "close" (matched lower-cased, as the whole text) from
// the window's system menu; any other name removes nothing. Reports nothing.
void RemoveSystemMenuItem(QWidget* window, const QString& itemName);

}  // namespace veltrano
