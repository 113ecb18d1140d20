#include "compaction.h"

#include "rules.h"
#include "scanner.h"

namespace veltrano {
namespace {

using detail::ByteFinder;
using rules::JoinRole;

// One pass over a page: the scanner moves through the markup, and at every
// line break the pass settles the trailing blanks, the break itself and the
// start of the next line.
class Pass {
public:
    Pass(std::string_view page, const CompactionOptions& options, std::string& out)
        : p_(page.data()),
          n_(page.size()),
          keepLineBreaks_(options.keepLineBreaks),
          output_(page, out),
          scanner_(page, !options.keepLineBreaks && options.removeQuotes, output_)
    {
    }

    void Run()
    {
        for (std::size_t start = 0;; ) {
            StartLine(start);
            const std::size_t end = scanner_.ScanLine(start);
            const bool last = end >= n_;
            EndLine(end, last);
            if (last)
                return;
            start = end + LineBreak.size();
        }
    }

private:
    void StartLine(std::size_t start)
    {
        lineStart_ = start;
        if (!scanner_.StartsInside(start) && NeedsBlank(start)) {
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
        const JoinRole before = lastTag_ == ByteFinder::None ? JoinRole::Inline : rules::JoinRoleAt(p_, lastTag_, n_);
        return rules::JoinKeepsGap(before, rules::JoinRoleAt(p_, start, n_));
    }

    // `end` is the CR of the line break, or the end of the page.
    void EndLine(std::size_t end, bool last)
    {
        // The trailing blanks were left pending: they go unless the line ends
        // inside content that is written as it stands.
        const bool inside = scanner_.EndsInside();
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
                output_.Put(LineBreak);
            }
            return;  // otherwise the line break stays pending
        }

        breakKept_ = inside && !last;
        if (breakKept_)
            return;
        output_.CopyUpTo(body);
        output_.SkipTo(last ? n_ : end + LineBreak.size());
        // What the next join looks at: how this line ends in the result. Only a
        // line reduced to its own blank ends with one.
        endsWithBlank_ = body == lineStart_;
        endsWithTag_ = body > lineStart_ && p_[body - 1] == '>';
        const std::size_t lt = scanner_.LastLtBefore(end);
        lastTag_ = lt != ByteFinder::None && lt >= lineStart_ ? lt : ByteFinder::None;
    }

    const char* p_;
    std::size_t n_;
    const bool keepLineBreaks_;
    detail::Output output_;
    detail::Scanner scanner_;

    std::size_t lineStart_ = 0;
    bool firstLine_ = true;
    bool breakKept_ = false;      // joined form: the line before kept its line break
    bool endsWithBlank_ = false;  // the line before ends with a blank in the result
    bool endsWithTag_ = false;    // the line before ends with ">"
    std::size_t lastTag_ = ByteFinder::None;  // the last "<" of the line before
};

}  // namespace

CompactionOptions DeriveCompactionOptions(const PageDeclarations& declarations)
{
    return {declarations.scripts, !(declarations.imageMaps || declarations.fontOptions)};
}

std::string CompactPage(std::string_view page, const CompactionOptions& options)
{
    std::string out;
    out.reserve(page.size() + 64);
    Pass(page, options, out).Run();
    return out;
}

}  // namespace veltrano
