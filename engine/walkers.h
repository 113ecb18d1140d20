// The two walkers of a pass, for the engine's own tests: every rule must give
// the same bytes through the window pass and through the scan a stop at a time.
#pragma once

#include "compaction.h"

#include <string>
#include <string_view>

namespace veltrano::detail {

enum class Walkers {
    Both,      // the window pass takes what it can, as CompactPage does
    ScanOnly,  // the scan a stop at a time takes the whole page
};

std::string CompactPageWith(std::string_view page, const CompactionOptions& options, Walkers walkers);

}  // namespace veltrano::detail
