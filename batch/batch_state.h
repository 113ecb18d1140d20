// The globals that a directory run shares with its two windows.
#pragma once

#include <QString>

namespace veltrano {

// The chooser's answer: a directory ending in "/", or empty when the user gave none.
inline QString ChosenDirectory;

// The progress window's cancel request, looked at before each file.
inline bool BatchCancelled = false;

}  // namespace veltrano
