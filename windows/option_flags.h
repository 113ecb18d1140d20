// The program-wide flags. They live in memory only, start at their defaults, and
// only the options dialog changes them afterwards.
#pragma once

#include "engine/compaction.h"

namespace veltrano {

struct OptionFlags {
    bool pageHasScripts = true;      // the pages use VBScript or JavaScript
    bool pageHasImageMaps = true;    // the pages use image maps
    bool pageHasFontOptions = false; // the pages use multiple font options
    bool keepLineBreaks = true;      // always equal to pageHasScripts
    bool removeQuotes = false;       // always equal to !(pageHasImageMaps || pageHasFontOptions)

    CompactionOptions compaction() const { return {keepLineBreaks, removeQuotes}; }
};

// The five option flags, read by every compaction and written by the options dialog.
inline OptionFlags ProgramOptions;

// Set by the quit request; read by the about window, which then ends the program.
inline bool ExitRequested = false;

}  // namespace veltrano
