// A second, deliberately slow reading of the compaction rules, written apart
// from the engine and sharing none of its code: every rule is applied one
// character at a time, the way the rules are worded, so that a disagreement
// with the engine points at one of the two readings.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace naive {

// Rebuilds the text after every replacement and searches again from the start.
// Only for a non-empty find text and a shorter replacement.
std::string ReplaceAll(const std::string& text, const std::string& find, const std::string& replacement);
std::string RemoveAll(const std::string& text, const std::string& find);

// The page split at every CR LF; the empty page is one empty line.
std::vector<std::string> SplitLines(const std::string& page);

// A line that opens with the end tag of preformatted content ("</pre>   ")
// starts where that content has ended, so it loses its trailing blanks.
std::string CompactPage(const std::string& page, bool keepLineBreaks, bool removeQuotes);

// The five double operations in their fixed order, truncated toward zero.
std::optional<long long> ImprovementPercent(double compacted, double before);

}  // namespace naive
