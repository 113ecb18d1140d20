// A second, deliberately plain reading of the compaction rules, written apart
// from the engine and sharing none of its code: one walk over the page marks
// what every position is (text, tag, quoted value, comment, raw text, inside
// preformatted content), and each line is then rebuilt from those marks the way
// the rules are worded, so that a disagreement with the engine points at one
// of the two readings. Linear in the page, so that the fuzzer stays fast.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace naive {

// The page split at every LF and CR LF; the empty page is one empty line.
std::vector<std::string> SplitLines(const std::string& page);

std::string CompactPage(const std::string& page, bool keepLineBreaks, bool removeQuotes);

// The five double operations in their fixed order, truncated toward zero.
std::optional<long long> ImprovementPercent(double compacted, double before);

}  // namespace naive
