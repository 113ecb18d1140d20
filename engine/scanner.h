// Where the pass stands in the markup, carried through the whole page, and the
// rewriting that depends on it: the tag substitutions and the quote removal.
#pragma once

#include "finder.h"
#include "rules.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace veltrano::detail {

// The result, built from spans of the page: bytes from `From()` on are pending
// and are copied only when something in front of them changes.
class Output {
public:
    Output(std::string_view page, std::string& out) : p_(page.data()), n_(page.size()), out_(out) {}

    // Copies the pending bytes up to `at`; they stop pending there.
    void CopyUpTo(std::size_t at)
    {
        if (at > from_)
            out_.append(p_ + from_, at - from_);
        from_ = at;
    }
    // Drops the pending bytes up to `at`.
    void SkipTo(std::size_t at) { from_ = at; }
    void Put(std::string_view text) { out_.append(text); }
    void Put(char c) { out_.push_back(c); }
    // Before a byte is added: makes room for the rest of the page with every
    // line of it grown by one, so that the result grows at most once or twice.
    void ReserveForRest()
    {
        const std::size_t rest = n_ - from_;
        if (out_.capacity() - out_.size() < rest + 4)
            out_.reserve(out_.size() + rest + rest / 2 + 8);
    }

private:
    const char* p_;
    std::size_t n_;
    std::string& out_;
    std::size_t from_ = 0;
};

// One window of 64 bytes as the window pass sees it: where its tags, their
// quoted values and its line breaks lie, and the bytes where something may change.
struct Window {
    std::size_t base = 0;
    std::uint64_t lineBreaks = 0;  // the LFs of line breaks that may need work (ByteMasks::busyBreak)
    std::uint64_t inTag = 0;       // inside a start tag: after its "<", up to its ">"
    std::uint64_t quoted = 0;      // inside a double-quoted value, from its opening quote
    std::uint64_t tagEnds = 0;     // the ">" that ends each start tag
    std::uint64_t dquote = 0;      // "
    std::uint64_t unsafe = 0;      // bytes a value without quotes cannot hold (when quotes may go)
    std::uint64_t edits = 0;       // "<"s of markup the rules name, and opening quotes that may go
};

class Scanner {
public:
    // `blanks`: the classification looks at blanks, so that Window::lineBreaks
    // leaves out the line breaks the line-preserving form has nothing to do at.
    Scanner(std::string_view page, bool removeQuotes, bool blanks, Output& out)
        : p_(page.data()),
          n_(page.size()),
          removeQuotes_(removeQuotes),
          out_(out),
          finder_(p_, n_, blanks)
    {
    }

    // Scans from `at` to the LF of the next line break, or to the end of the
    // page, and returns that position. Once past `resume` it stops earlier,
    // where the window pass can take over, and returns where; LineEnded tells which.
    std::size_t ScanLine(std::size_t at, std::size_t resume = ~std::size_t(0));
    bool LineEnded() const { return lineEnded_; }

    // Whether a line that starts at `at` starts inside preformatted content or
    // a quoted value: content ends where the end tag of its element begins.
    bool StartsInside(std::size_t at) const
    {
        if (mode_ == Mode::Text && pre_ == rules::Element::None)
            return false;
        if (mode_ == Mode::Quoted || mode_ == Mode::Code || heldBreak_)
            return true;
        if (mode_ == Mode::Text && rules::EndTagAt(p_, at, n_, pre_))
            return false;
        if (mode_ == Mode::Raw && rules::RuleOf(raw_).preformatted && rules::EndTagAt(p_, at, n_, raw_))
            return pre_ != rules::Element::None;
        return InPreformatted();
    }
    // Whether the position the last ScanLine stopped at lies inside
    // preformatted content or a quoted value.
    bool EndsInside() const { return mode_ == Mode::Quoted || heldBreak_ || InPreformatted(); }

    // ---- The window pass: running text and start tags with double-quoted
    // values, 64 bytes at a time; everything else goes a stop at a time.

    // Whether the window pass can take over where the scan stands.
    bool WindowMayRun() const
    {
        return mode_ == Mode::Text
               || ((mode_ == Mode::Tag || (mode_ == Mode::Quoted && quote_ == '"')) && tag_ == rules::Element::None);
    }
    // Plans the window from `base`, where the scan stands. False when the window
    // holds what only the scan a stop at a time takes: a comment, a raw element,
    // a single-quoted value, a "<" inside a tag.
    bool PlanWindow(std::size_t base, Window& w);
    // Makes the change the byte at `at`, a bit of `w.edits` or a ">" it added to
    // `events`, asks for; returns the first byte after what it took.
    std::size_t EditAt(std::size_t at, const Window& w, std::uint64_t& events);
    // The scan stands at the end of the window.
    void LeaveWindow() { mode_ = windowEnd_; quote_ = '"'; tag_ = rules::Element::None; }
    // For the line break at bit k of the window: whether its line ends inside
    // preformatted content or a quoted value, and whether the next line, from
    // `start`, begins inside.
    bool EndsInside(const Window& w, unsigned k) const { return ((w.quoted >> k) & 1) || InPreformatted(); }
    bool StartsInside(std::size_t start, const Window& w, unsigned k) const
    {
        if ((w.quoted >> k) & 1)
            return true;
        // Inside pre, a line that begins with its end tag begins outside it.
        return pre_ != rules::Element::None && (((w.inTag >> k) & 1) || !rules::EndTagAt(p_, start, n_, pre_));
    }

private:
    enum class Mode : unsigned char {
        Text,     // running text, perhaps inside pre or listing
        Tag,      // inside a start tag, up to its ">"
        Quoted,   // inside a quoted value of a start tag
        Comment,  // from "<!--" to "-->"
        Raw,      // the content of script, style, textarea, title or xmp
        Code,     // server code or a conditional comment, written as it stands up to its end
    };
    enum class Step : unsigned char { ModeChanged, LineEnds };

    // Whether the notable "<"s of markup in `look` leave the window to the window pass.
    bool NotablesAllowWindow(std::size_t base, std::uint64_t look, std::uint64_t tagEnds) const;

    bool InPreformatted() const
    {
        return pre_ != rules::Element::None || mode_ == Mode::Code
               || (mode_ == Mode::Raw && rules::RuleOf(raw_).preformatted);
    }

    // One function a mode: each scans from i_ until the mode changes or the line ends.
    Step Text();
    Step Tag();
    Step TagByStops();  // a tag TagEnd cannot take at once
    Step Quoted();
    Step Comment();
    Step Raw();
    Step Style();  // the content of style, whose strings keep their line breaks
    Step Code();
    // Whether a backslash stands before `end`, perhaps with blanks between.
    bool BackslashBefore(std::size_t end) const;

    // Enters the code that begins at the "<" of p[at] and ends with `end`.
    void EnterCode(std::size_t at, std::string_view end);
    // The next of `Stops` on this line; LineEnd once the line (or the page) has
    // ended, with i_ standing at its LF (or the end).
    static constexpr std::size_t LineEnd = static_cast<std::size_t>(-1);
    template <unsigned Stops>
    std::size_t NextOnLine()
    {
        const std::size_t j = finder_.Next<Stops | StopLf>(i_);
        if (j >= n_) {
            i_ = n_;
            return LineEnd;
        }
        if (p_[j] != '\n')
            return j;
        i_ = j;
        return LineEnd;
    }
    // Applies the tag substitution that begins at the "<" of p[at], if any, and
    // returns the first byte after it (or after the "<").
    std::size_t SubstituteAt(std::size_t at);
    // The ">" of a start tag: its content begins.
    void CloseTag();
    // The quote at p[at] opens a value: drops the pair when the value is safe without it.
    bool DropQuotesAt(std::size_t at);
    // The same where the value's closing quote lies at p[close].
    bool DropQuotesAt(std::size_t at, std::size_t close, bool safe);

    const char* p_;
    std::size_t n_;
    const bool removeQuotes_;
    Output& out_;
    ByteFinder finder_;

    std::size_t i_ = 0;
    std::size_t resume_ = 0;  // where ScanLine may hand over to the window pass
    bool lineEnded_ = false;
    Mode mode_ = Mode::Text;
    char quote_ = 0;                              // the quote that ends a Quoted value
    rules::Element tag_ = rules::Element::None;   // the start tag being read
    rules::Element raw_ = rules::Element::None;   // the raw element whose content we are in
    rules::Element pre_ = rules::Element::None;   // the pre or listing element whose content we are in
    std::size_t commentBody_ = 0;                 // where the comment's text begins
    std::string_view codeEnd_;                    // what ends the code we are in
    char cssQuote_ = 0;                           // the quote of the style string we are in
    bool cssComment_ = false;                     // inside a style comment
    bool heldBreak_ = false;                      // the line ended inside a style string or after a backslash
    Mode windowEnd_ = Mode::Text;                 // the mode at the end of the planned window
    rules::Element opening_ = rules::Element::None;  // the pre or listing whose start tag's ">" is ahead
};

// Inline in the window loop at every optimisation level: a call costs each window
// its registers and a stack frame.
[[gnu::always_inline]] inline bool Scanner::PlanWindow(std::size_t base, Window& w)
{
    const ByteMasks m = finder_.WindowAt(base);
    // Each tag runs from its "<" to the first ">" after it; a window that begins
    // inside a tag has one from its first byte. Adding the starts to the bytes
    // that are not ">" carries each start up to its ">", so the sum differs from
    // them exactly over the tags.
    const std::uint64_t carried = mode_ == Mode::Text ? 0 : 1;
    const std::uint64_t starts = m.tagOpen & ~carried;  // inside a tag a "<" is an ordinary byte
    const std::uint64_t notGt = ~m.gt;
    std::uint64_t sum;
    const bool runsOn = __builtin_add_overflow(notGt, starts | carried, &sum);
    const std::uint64_t tags = sum ^ notGt;
    // That holds when no start lies inside another tag: then the bodies (a tag
    // without its ">") begin exactly at the starts.
    const std::uint64_t bodies = tags & notGt;
    if ((bodies & ~(bodies << 1)) != (starts | (carried & notGt)))
        return false;
    const std::uint64_t inTag = tags & ~starts;
    const std::uint64_t quoted = PrefixXor(m.dquote & inTag) ^ (mode_ == Mode::Quoted ? ~std::uint64_t(0) : 0);
    // A ">" inside a value does not end its tag, and a single quote opens a
    // value of its own: the scan takes such a window.
    if ((m.gt & inTag & quoted) | (m.squote & inTag & ~quoted))
        return false;

    // The "<"s of running text the rules name: a comment or a raw element goes
    // to the scan, and so does a pre whose start tag ends past the window.
    const std::uint64_t markup = m.lt & ~inTag;
    const std::uint64_t tagEnds = tags & m.gt;
    if (const std::uint64_t look = m.notable & markup; look && !NotablesAllowWindow(base, look, tagEnds))
        return false;

    w.base = base;
    w.lineBreaks = m.busyBreak;
    w.inTag = inTag;
    w.quoted = quoted;
    w.tagEnds = tagEnds;
    w.edits = m.notable & markup;
    w.dquote = m.dquote;
    if (removeQuotes_) {
        const std::uint64_t opening = m.dquote & inTag & quoted;
        w.edits |= opening;
        if (opening)
            w.unsafe = finder_.UnsafeAt(base);
    }
    windowEnd_ = !runsOn ? Mode::Text : (quoted >> 63) ? Mode::Quoted : Mode::Tag;
    return true;
}

}  // namespace veltrano::detail
