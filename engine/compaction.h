// The compaction of one HTML page: pure C++, no Qt, no files.
//
//   veltrano::CompactionOptions options{.keepLineBreaks = false, .removeQuotes = true};
//   std::string smaller = veltrano::CompactPage(page, options);
//
// A page is bytes. A line ends at LF, and CR LF is one line break of two bytes;
// a lone CR is an ordinary character of its line. Every byte value passes
// through untouched unless a rule below changes it, and a line break that stays
// is written as it was. There is no size limit here: the 64000-byte rule
// belongs to the commands that read files.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace veltrano {

// The two flags that steer a pass, as the options dialog derives them.
struct CompactionOptions {
    bool keepLineBreaks = true;  // line-preserving form: every line ends with its line break
    bool removeQuotes = false;   // joined form only: drop the quotes of safe attribute values
    bool maximal = false;        // the maximum form: the two flags above do not apply
};

// The declarations of the options dialog, with its defaults.
struct PageDeclarations {
    bool scripts = true;      // the pages use VBScript or JavaScript
    bool imageMaps = true;    // the pages use image maps
    bool fontOptions = false; // the pages use multiple font options
    bool maximal = false;     // "Compactação máxima": the three above do not steer it
};

// Scripts keep the line breaks; image maps or font lists keep the quotes; the
// maximum form is chosen on its own.
CompactionOptions DeriveCompactionOptions(const PageDeclarations& declarations);

// The line end of a page that has no line break, and of a new page.
inline constexpr std::string_view LineBreak = "\r\n";

// The page's line end: its first line break (LF, or CR LF), or LineBreak when
// it has none. The line-preserving form ends its last line with it, and a save
// or a directory run writes it after the page.
std::string_view PageLineEnd(std::string_view page);

// 3 when the page begins with a UTF-8 byte-order mark, which stays at byte 0
// and is no text of the first line; 0 otherwise.
std::size_t ByteOrderMarkSize(std::string_view page);

// The whole page compacted in the form `options` selects. Every line loses its
// trailing blanks, the four tags are shortened where they stand in markup, and
// a line that does not begin with "<" gets a blank in front; the joined form
// then drops the line breaks, keeping a blank where a browser shows a gap.
// Preformatted content (pre, listing, textarea, xmp, script), quoted attribute
// values, server code ("<?" to "?>", "<%" to "%>"), conditional comments and
// the strings of style content come out byte for byte, line breaks included.
std::string CompactPage(std::string_view page, const CompactionOptions& options);
// The same, with the text of the local stylesheets the page links, which the
// maximum form reads for white-space and for selectors naming strong or em.
std::string CompactPage(std::string_view page, const CompactionOptions& options,
                        std::span<const std::string_view> linkedStylesheets);

// How much larger the size before (O) is than the compacted size (C), in percent,
// computed in double precision in the program's fixed order and truncated.
// Empty when either size is 0.
std::optional<long long> ImprovementPercent(double compacted, double before);
// ImprovementPercent followed by "%", as the status strip and the result list show it.
std::optional<std::string> ImprovementText(double compacted, double before);

}  // namespace veltrano
