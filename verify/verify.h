// Whether a compacted page is still the same page for a browser.
//
//   if (auto difference = veltrano::FindFirstDifference(original, compacted))
//       std::cerr << *difference << '\n';  // keep the original
//
// Both pages are parsed as HTML5 and their trees compared. They count as the same
// apart from what compaction is meant to change: the element names strong and em
// may become b and i; in ordinary text a run of white space may become another
// run, or vanish where it meets the start or end of a block (li, dt, dd, td and
// th are not blocks here: pages lay them out inline); comments may change their
// white space and shorten the same four tags, except code the parser takes for
// a comment ("<?php ... ?>", a conditional comment), which must stay byte for
// byte. Everything else must match:
// elements and nesting, attributes and their values, text, whether two words
// are apart (also across element edges, scripts and comments), and the whole
// content of pre, listing, plaintext, textarea, xmp and script. The text inside
// iframe, noembed and noframes, which no browser shows, is not compared.
//
// A UTF-8 byte-order mark at byte 0 is the page's signature, not its text: both
// pages must begin with one, or neither.
//
// Pages that are not valid UTF-8 are read byte for byte as Latin-1 on both sides,
// so that a changed byte cannot hide behind a replacement character.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace veltrano {

struct PageFacts;  // engine/maximal.h

// Empty when `compacted` is the same page as `original`; otherwise the first
// difference found, in Portuguese, naming where (a short element path, and the
// line of the original) and what.
std::optional<std::string> FindFirstDifference(std::string_view original, std::string_view compacted);

// The same for a page in the maximum form, which also accepts exactly what that
// form changes: comments gone, except the kinds it keeps (every comment, when
// the page's scripts look at comment nodes); CSS in style elements and style
// attributes the same as tokens, comments aside and white space where it
// cannot matter. The kept comments compare byte for byte, and strong and em
// must keep their names where the page's CSS names them. `linkedStylesheets`:
// the text of the local stylesheets the page links.
std::optional<std::string> FindFirstDifferenceMaximal(std::string_view original, std::string_view compacted,
                                                      std::span<const std::string_view> linkedStylesheets);
// The same with the original's facts already read (ReadPageFacts).
std::optional<std::string> FindFirstDifferenceWithFacts(std::string_view original, std::string_view compacted,
                                                        const PageFacts& facts);

// Each thread that checks pages keeps its buffers for the next page, and parks
// them when it ends. Frees the parked ones: for a run to call once its threads
// have ended, when no other thread is ending at the same time.
void ReleaseParkedScratch();

}  // namespace veltrano
