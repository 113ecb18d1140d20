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
#include <string>
#include <string_view>
#include <vector>

namespace veltrano {

// The two flags that steer a pass, as the options dialog derives them.
struct CompactionOptions {
    bool keepLineBreaks = true;  // line-preserving form: every line ends with CR LF
    bool removeQuotes = false;   // joined form only: drop the quotes of safe attribute values
};

// The declarations of the options dialog, with its defaults.
struct PageDeclarations {
    bool scripts = true;      // the pages use VBScript or JavaScript
    bool imageMaps = true;    // the pages use image maps
    bool fontOptions = false; // the pages use multiple font options
};

// Scripts keep the line breaks; image maps or font lists keep the quotes.
CompactionOptions DeriveCompactionOptions(const PageDeclarations& declarations);

inline constexpr std::string_view LineBreak = "\r\n";
inline constexpr std::size_t WaitCursorThreshold = 5000;

// Replaces the leftmost occurrence of `find` again and again, searching from the
// start each time, exactly as if the text were rebuilt after every replacement.
// Runs in one pass with a push-back stack. Outside the preconditions (an empty
// find text, or a replacement that is not shorter) it does not loop: an empty
// find text returns the text unchanged, a longer replacement is applied in one
// left-to-right scan of non-overlapping occurrences.
std::string ReplaceAll(std::string_view text, std::string_view find, std::string_view replacement);
// ReplaceAll with an empty replacement.
std::string RemoveAll(std::string_view text, std::string_view find);

// The text of a multi-line edit box, seen through the edit control's line protocol.
class TextHolder {
public:
    virtual ~TextHolder() = default;
    // At least 1: the empty text is one empty line.
    virtual std::size_t LineCount() const = 0;
    // The whole line, without its CR LF, however long. Valid until the holder changes.
    virtual std::string_view Line(std::size_t index) const = 0;
    // The length of the whole text, each CR LF counted as two.
    virtual std::size_t Length() const = 0;
};

// A text holder over a plain byte string: the batch, the command-line tool and the tests use it.
class StringTextHolder final : public TextHolder {
public:
    StringTextHolder() { SetText({}); }
    explicit StringTextHolder(std::string text) { SetText(std::move(text)); }

    void SetText(std::string text);
    const std::string& Text() const { return text_; }

    std::size_t LineCount() const override { return lineStarts_.size(); }
    std::string_view Line(std::size_t index) const override;
    std::size_t Length() const override { return text_.size(); }

private:
    std::string text_;
    std::vector<std::size_t> lineStarts_;
};

// The lines of the holder in order, each whole.
std::vector<std::string_view> FetchEditLines(const TextHolder& holder);

// The result of one pass over a text holder.
struct CompactionOutcome {
    std::string text;              // the compacted text
    std::size_t lengthBefore = 0;  // the length of the holder's text before the pass
    bool succeeded = false;        // false when any step of the pass failed
};

// One line compacted on its own, as the first line of a page: trailing blanks
// stripped, the four tags shortened, safe quotes removed when asked, and a blank
// in front when it does not begin with "<".
std::string CompactLine(std::string_view line, bool removeQuotes);

// The lines of a page in order, compacted in the form `options` selects.
std::string CompactLines(const std::vector<std::string_view>& lines, const CompactionOptions& options);

// The whole page, split at each CR LF and compacted: the same as CompactLines.
std::string CompactPage(std::string_view page, const CompactionOptions& options);

// Runs the pass over the holder's lines; the holder itself is not changed.
CompactionOutcome RunCompaction(const TextHolder& holder, const CompactionOptions& options);

// How much larger the size before (O) is than the compacted size (C), in percent,
// computed in double precision in the program's fixed order and truncated.
// Empty when either size is 0.
std::optional<long long> ImprovementPercent(double compacted, double before);
// ImprovementPercent followed by "%", as the status strip and the result list show it.
std::optional<std::string> ImprovementText(double compacted, double before);

// One line of the directory run's result list: the name, a tab, and the figure
// ("0%" for a file left as it was).
std::string BatchResultEntry(std::string_view fileName, bool compacted, std::size_t compactedLength = 0,
                             std::size_t lengthBefore = 0);

}  // namespace veltrano
