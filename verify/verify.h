// Whether a compacted page is still the same page for a browser.
//
//   if (auto difference = veltrano::FindFirstDifference(original, compacted))
//       std::cerr << *difference << '\n';  // keep the original
//
// Both pages are parsed as HTML5 and their trees compared. They count as the same
// apart from what compaction is meant to change: the element names strong and em
// may become b and i, a run of white space in ordinary text may become another
// run (or vanish next to a block-level boundary), and the white space of comments
// may change. Everything else must match: elements and nesting, attributes and
// their values, text, whether two words are apart, and the whole content of pre,
// listing, plaintext, textarea, xmp and script.
//
// Pages that are not valid UTF-8 are read byte for byte as Latin-1 on both sides,
// so that a changed byte cannot hide behind a replacement character.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace veltrano {

// Empty when `compacted` is the same page as `original`; otherwise the first
// difference found, in Portuguese, naming where (a short element path, and the
// line of the original) and what.
std::optional<std::string> FindFirstDifference(std::string_view original, std::string_view compacted);

}  // namespace veltrano
