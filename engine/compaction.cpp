#include "compaction.h"

#include "maximal.h"

#include "rules.h"
#include "scanner.h"
#include "walkers.h"

#include <cstring>

namespace veltrano {
namespace {

using detail::ByteFinder;
using rules::JoinRole;

// One pass over a page: the scanner moves through the markup, and at every
// line break the pass settles the trailing blanks, the break itself and the
// start of the next line.
class Pass {
public:
    Pass(std::string_view page, const CompactionOptions& options, detail::Walkers walkers, std::string& out)
        : p_(page.data()),
          n_(page.size()),
          keepLineBreaks_(options.keepLineBreaks),
          windows_(walkers == detail::Walkers::Both),
          output_(page, out),
          scanner_(page, !options.keepLineBreaks && options.removeQuotes, options.keepLineBreaks, output_)
    {
    }

    void Run()
    {
        // A byte-order mark is no text of the first line, which begins after it.
        const std::size_t first = ByteOrderMarkSize(std::string_view(p_, n_));
        StartLine(first, false);
        for (std::size_t at = first;;) {
            // Windows of 64 bytes as far as they go.
            if (windows_ && scanner_.WindowMayRun())
                at = Windows(at);
            std::size_t end = n_;
            if (at < n_) {
                // A stop at a time over the window the window pass left, and on
                // to where it can take over again or the line ends.
                end = scanner_.ScanLine(at, at + 64);
                if (!scanner_.LineEnded()) {
                    at = end;
                    continue;
                }
            }
            const bool last = end >= n_;
            EndLine(last ? n_ : BreakStart(end), end, last, scanner_.EndsInside());
            if (last)
                return;
            at = end + 1;
            StartLine(at, scanner_.StartsInside(at));
        }
    }

private:
    // The window pass from `at`: returns the end of the page, or the start of
    // the window that the scan must take a stop at a time.
    std::size_t Windows(std::size_t at)
    {
        std::size_t next = at;  // the first byte no line break or edit has taken yet
        for (std::size_t base = at; base < n_; base += 64) {
            detail::Window w;
            if (!scanner_.PlanWindow(base, w))
                return base;
            // In the line-preserving form a line break with no blank before it
            // and a "<" after it changes nothing, inside preformatted content or
            // not: the window's line breaks leave it out.
            std::uint64_t events = w.lineBreaks | w.edits;
            if (next > base)
                events &= next - base < 64 ? ~std::uint64_t(0) << (next - base) : 0;
            while (events) {
                const unsigned k = static_cast<unsigned>(__builtin_ctzll(events));
                events &= events - 1;
                const std::size_t here = base + k;
                if ((w.lineBreaks >> k) & 1) {
                    BreakInWindow(here, w, k);
                    next = here + 1;
                } else {
                    next = scanner_.EditAt(here, w, events);
                }
            }
            scanner_.LeaveWindow();
        }
        return n_;
    }

    // The line break whose LF is at `lf`, bit k of the window.
    void BreakInWindow(std::size_t lf, const detail::Window& w, unsigned k)
    {
        EndLine(BreakStart(lf), lf, false, scanner_.EndsInside(w, k));
        const std::size_t start = lf + 1;
        StartLine(start, scanner_.StartsInside(start, w, k));
    }

    // Where the line break whose LF is at `lf` begins: at its CR, when it has one.
    std::size_t BreakStart(std::size_t lf) const { return lf > 0 && p_[lf - 1] == '\r' ? lf - 1 : lf; }

    // `inside`: the line starts inside preformatted content or a quoted value.
    void StartLine(std::size_t start, bool inside)
    {
        lineStart_ = start;
        if (!inside && NeedsBlank(start)) {
            output_.CopyUpTo(start);
            output_.ReserveForRest();
            output_.Put(rules::Blank);
        }
        firstLine_ = false;
    }

    // A line that does not begin with "<" gets a blank; in the joined form one
    // that does gets it too where the break it replaces is a gap in a browser.
    bool NeedsBlank(std::size_t start) const
    {
        if (start >= n_ || p_[start] != '<')
            return true;
        if (keepLineBreaks_ || firstLine_ || breakKept_ || endsWithBlank_)
            return false;
        if (!endsWithTag_)
            return true;
        // An item after the join keeps the gap whatever comes before it.
        const JoinRole after = rules::JoinRoleAt(p_, start, n_);
        if (after == JoinRole::Item)
            return true;
        const std::size_t lastTag = LastLtIn(lineBefore_, lineBeforeEnd_);
        const JoinRole before = lastTag == ByteFinder::None ? JoinRole::Inline : rules::JoinRoleAt(p_, lastTag, n_);
        return rules::JoinKeepsGap(before, after);
    }

    // The last "<" in [from, to), or None.
    std::size_t LastLtIn(std::size_t from, std::size_t to) const
    {
        const void* lt = memrchr(p_ + from, '<', to - from);
        return lt ? std::size_t(static_cast<const char*>(lt) - p_) : ByteFinder::None;
    }

    // `end` is where the line break begins (its CR, or its LF alone), or the
    // end of the page; `lf` is its LF. `inside`: it lies inside preformatted
    // content, a quoted value or a style string.
    void EndLine(std::size_t end, std::size_t lf, bool last, bool inside)
    {
        // The trailing blanks were left pending: they go unless the line ends
        // inside content that is written as it stands.
        std::size_t body = end;
        if (!inside)
            while (body > lineStart_ && p_[body - 1] == rules::Blank)
                --body;

        if (keepLineBreaks_) {
            if (body != end) {
                output_.CopyUpTo(body);
                output_.SkipTo(end);
            }
            if (last) {
                output_.CopyUpTo(n_);
                output_.Put(PageLineEnd(std::string_view(p_, n_)));
            }
            return;  // otherwise the line break stays pending
        }

        breakKept_ = inside && !last;
        if (breakKept_)
            return;
        output_.CopyUpTo(body);
        output_.SkipTo(last ? n_ : lf + 1);
        // What the next join looks at: how this line ends in the result. Only a
        // line reduced to its own blank ends with one.
        endsWithBlank_ = body == lineStart_;
        endsWithTag_ = body > lineStart_ && p_[body - 1] == '>';
        lineBefore_ = lineStart_;
        lineBeforeEnd_ = end;
    }

    const char* p_;
    std::size_t n_;
    const bool keepLineBreaks_;
    const bool windows_;  // the window pass takes what it can; otherwise the scan takes everything
    detail::Output output_;
    detail::Scanner scanner_;

    std::size_t lineStart_ = 0;
    bool firstLine_ = true;
    bool breakKept_ = false;      // joined form: the line before kept its line break
    bool endsWithBlank_ = false;  // the line before ends with a blank in the result
    bool endsWithTag_ = false;    // the line before ends with ">"
    std::size_t lineBefore_ = 0;     // where the line before begins
    std::size_t lineBeforeEnd_ = 0;  // and where it ends, its trailing blanks included
};

}  // namespace

CompactionOptions DeriveCompactionOptions(const PageDeclarations& declarations)
{
    return {declarations.scripts, !(declarations.imageMaps || declarations.fontOptions), declarations.maximal};
}

std::string_view PageLineEnd(std::string_view page)
{
    const std::size_t lf = page.find('\n');
    if (lf == std::string_view::npos || (lf > 0 && page[lf - 1] == '\r'))
        return LineBreak;
    return "\n";
}

std::size_t ByteOrderMarkSize(std::string_view page)
{
    return page.starts_with("\xEF\xBB\xBF") ? 3 : 0;
}

namespace detail {

std::string CompactPageWith(std::string_view page, const CompactionOptions& options, Walkers walkers)
{
    std::string out;
    // Most pages come out a little longer in the line-preserving form, where a
    // line that does not begin with "<" gains a blank: room for that from the
    // start spares them a second buffer and a copy.
    out.reserve(page.size() + (options.keepLineBreaks ? page.size() / 32 : 0) + 64);
    Pass(page, options, walkers, out).Run();
    return out;
}

}  // namespace detail

std::string CompactPage(std::string_view page, const CompactionOptions& options,
                        std::span<const std::string_view> linkedStylesheets)
{
    if (options.maximal)
        return detail::CompactMaximal(page, linkedStylesheets);
    return detail::CompactPageWith(page, options, detail::Walkers::Both);
}

std::string CompactPage(std::string_view page, const CompactionOptions& options)
{
    return CompactPage(page, options, {});
}

}  // namespace veltrano
