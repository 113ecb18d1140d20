// The compaction of one HTML page: pure C++, no Qt, no files.
//
//   veltrano::CompactionOptions options{.keepLineBreaks = false, .removeQuotes = true};
//   std::string smaller = veltrano::CompactPage(page, options);
//
// A page is bytes. Only the pair CR LF breaks a line; a lone CR or LF is an
// ordinary character of its line, and every byte value passes through untouched
// unless a rule below changes it. There is no size limit here: the 64000-byte
// rule belongs to the commands that read files.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace veltrano {

// The two flags that steer a pass, as the options dialog derives them.
struct CompactionOptions {
    bool keepLineBreaks = true;  // line-preserving form: every line ends with CR LF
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

inline constexpr std::string_view LineBreak = "\r\n";

// The whole page compacted in the form `options` selects. Every line loses its
// trailing blanks, the four tags are shortened where they stand in markup, and
// a line that does not begin with "<" gets a blank in front; the joined form
// then drops the line breaks, keeping a blank where a browser shows a gap.
// Preformatted content (pre, listing, textarea, xmp, script) and quoted
// attribute values come out byte for byte, line breaks included.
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
