#include "scanner.h"

#include <cstring>

namespace veltrano::detail {

using rules::Element;
using rules::RuleOf;

std::size_t Scanner::ScanLine(std::size_t at, std::size_t resume)
{
    i_ = at;
    resume_ = resume;
    heldBreak_ = false;
    for (;;) {
        Step step = Step::ModeChanged;
        switch (mode_) {
        case Mode::Text: step = Text(); break;
        case Mode::Tag: step = Tag(); break;
        case Mode::Quoted: step = Quoted(); break;
        case Mode::Comment: step = Comment(); break;
        case Mode::Raw: step = raw_ == Element::Style ? Style() : Raw(); break;
        case Mode::Code: step = Code(); break;
        }
        lineEnded_ = step == Step::LineEnds;
        if (lineEnded_ || (i_ >= resume_ && WindowMayRun()))
            return i_;
    }
}

std::size_t Scanner::SubstituteAt(std::size_t at)
{
    if (const rules::TagSubstitution* sub = rules::SubstitutionAt(p_, at, n_)) {
        out_.CopyUpTo(at);
        out_.Put(sub->replacement);
        out_.SkipTo(at + sub->find.size());
        // The substituted name holds nothing the scan stops at.
        i_ = at + sub->find.size();
        return i_;
    }
    return at + 1;
}

namespace {

std::uint64_t FromBit(unsigned k) { return ~std::uint64_t(0) << k; }

}  // namespace

bool Scanner::NotablesAllowWindow(std::size_t base, std::uint64_t look, std::uint64_t tagEnds) const
{
    for (; look; look &= look - 1) {
        const unsigned k = static_cast<unsigned>(__builtin_ctzll(look));
        const std::size_t at = base + k;
        const unsigned char next = at + 1 < n_ ? static_cast<unsigned char>(p_[at + 1]) : 0;
        if (next == '!') {
            if (at + 3 < n_ && p_[at + 2] == '-' && p_[at + 3] == '-')
                return false;
        } else if (next == '?' || next == '%') {
            return false;
        } else if (rules::IsAsciiLetter(next) && rules::MayNameElement(p_, at + 1, n_)) {
            const rules::ElementRule& rule = RuleOf(rules::ElementNamedAt(p_, at + 1, n_));
            if (rule.raw || (rule.preformatted && !(tagEnds & FromBit(k))))
                return false;
        }
    }
    return true;
}

std::size_t Scanner::EditAt(std::size_t at, const Window& w, std::uint64_t& events)
{
    const char c = p_[at];
    if (c == '"') {
        // An opening quote: its value is safe without quotes when no byte up
        // to the closing one needs them. A value that ends past the window is
        // looked at byte by byte.
        const unsigned k = static_cast<unsigned>(at - w.base);
        const std::uint64_t closing = k < 63 ? w.dquote & FromBit(k + 1) : 0;
        if (!closing)
            return DropQuotesAt(at) ? i_ : at + 1;
        const unsigned close = static_cast<unsigned>(__builtin_ctzll(closing));
        const bool safe = !(w.unsafe & FromBit(k + 1) & ~FromBit(close));
        return DropQuotesAt(at, w.base + close, safe) ? i_ : at + 1;
    }
    if (c == '>') {
        // The end of a pre or listing start tag: its content begins.
        if (pre_ == Element::None)
            pre_ = opening_;
        return at + 1;
    }
    // A "<" of markup.
    const unsigned char next = at + 1 < n_ ? static_cast<unsigned char>(p_[at + 1]) : 0;
    std::size_t after = rules::MayBeginSubstitution(p_, at, n_) ? SubstituteAt(at) : at + 1;
    if (next == '/') {
        if (pre_ != Element::None && rules::EndTagAt(p_, at, n_, pre_)) {
            pre_ = Element::None;
            after = at + 2;
        }
    } else if (rules::IsAsciiLetter(next) && rules::MayNameElement(p_, at + 1, n_)) {
        const Element e = rules::ElementNamedAt(p_, at + 1, n_);
        if (RuleOf(e).preformatted && pre_ == Element::None) {
            // PlanWindow made sure that the ">" lies in this window.
            const std::uint64_t end = w.tagEnds & FromBit(static_cast<unsigned>(at - w.base));
            opening_ = e;
            events |= end & (0 - end);
        }
    }
    return after;
}

inline Scanner::Step Scanner::Tag()
{
    // Most tags end in the window at hand with plain double-quoted values;
    // their quotes pair up, and only the opening ones need a look.
    if (const std::size_t end = finder_.TagEnd(i_); end != ByteFinder::None) {
        if (removeQuotes_)
            finder_.ForEachOpeningQuote(i_, end, [this](std::size_t at) { DropQuotesAt(at); });
        i_ = end + 1;
        CloseTag();
        return Step::ModeChanged;
    }
    return TagByStops();
}

Scanner::Step Scanner::TagByStops()
{
    for (;;) {
        const std::size_t j = NextOnLine<StopGt | StopDquote | StopSquote>();
        if (j == LineEnd)
            return Step::LineEnds;
        const char c = p_[j];
        i_ = j + 1;
        if (c == '>') {
            CloseTag();
            return Step::ModeChanged;
        }
        if (c == '"' && removeQuotes_ && DropQuotesAt(j))
            continue;
        mode_ = Mode::Quoted;
        quote_ = c;
        if (Quoted() == Step::LineEnds)
            return Step::LineEnds;
    }
}

Scanner::Step Scanner::Text()
{
    for (;;) {
        if (i_ >= resume_)
            return Step::ModeChanged;  // ScanLine hands over
        const std::size_t j = NextOnLine<StopLt>();
        if (j == LineEnd)
            return Step::LineEnds;
        i_ = j + 1;
        const unsigned char next = j + 1 < n_ ? static_cast<unsigned char>(p_[j + 1]) : 0;
        if (rules::IsAsciiLetter(next)) {
            if (rules::MayBeginSubstitution(p_, j, n_))
                SubstituteAt(j);
            tag_ = rules::MayNameElement(p_, j + 1, n_) ? rules::ElementNamedAt(p_, j + 1, n_) : Element::None;
            mode_ = Mode::Tag;
            // Most tags end on their line: read them here rather than through ScanLine.
            if (Tag() == Step::LineEnds)
                return Step::LineEnds;
            if (mode_ != Mode::Text)
                return Step::ModeChanged;
            continue;
        }
        if (next == '!' && j + 3 < n_ && p_[j + 2] == '-' && p_[j + 3] == '-') {
            // A conditional comment holds markup or script for some browsers:
            // it is written as it stands, up to its end.
            if (rules::HasNameAt(p_, j + 4, n_, rules::ConditionalCommentStart)) {
                EnterCode(j + 4, rules::ConditionalCommentEnd);
                return Step::ModeChanged;
            }
            mode_ = Mode::Comment;
            commentBody_ = i_ = j + 4;
            return Step::ModeChanged;
        }
        if (next == '?' || next == '%') {
            // Server code ("<?php", "<%"): the "?" or "%" may already begin its end.
            EnterCode(j + 1, next == '?' ? rules::ProcessingEnd : rules::ServerCodeEnd);
            return Step::ModeChanged;
        }
        if (next == '/') {
            if (rules::MayBeginSubstitution(p_, j, n_))
                SubstituteAt(j);
            if (pre_ != Element::None && rules::EndTagAt(p_, j, n_, pre_)) {
                pre_ = Element::None;
                i_ = j + 2;
            }
        }
    }
}

void Scanner::CloseTag()
{
    const Element e = tag_;
    if (RuleOf(e).raw) {
        mode_ = Mode::Raw;
        raw_ = e;
    } else {
        mode_ = Mode::Text;
        if (RuleOf(e).preformatted && pre_ == Element::None)
            pre_ = e;
    }
}

bool Scanner::DropQuotesAt(std::size_t at)
{
    if (at == 0 || p_[at - 1] != '=')
        return false;
    const std::size_t k = FindUnsafeUnquoted(p_, at + 1, n_);
    return k < n_ && p_[k] == '"' && DropQuotesAt(at, k, true);
}

bool Scanner::DropQuotesAt(std::size_t at, std::size_t k, bool safe)
{
    // The value must hold a byte, and the byte after it must end it.
    if (!safe || at == 0 || p_[at - 1] != '=' || k == at + 1 || !rules::EndsUnquotedValue(p_, k + 1, n_)
        || (HoldsTemplateByte(p_, at + 1, k, n_) && rules::HoldsTemplateSyntax({p_ + at + 1, k - at - 1})))
        return false;
    out_.CopyUpTo(at);
    out_.SkipTo(at + 1);
    out_.CopyUpTo(k);
    out_.SkipTo(k + 1);
    i_ = k + 1;
    return true;
}

Scanner::Step Scanner::Quoted()
{
    const std::size_t j = quote_ == '"' ? NextOnLine<StopDquote>() : NextOnLine<StopSquote>();
    if (j == LineEnd)
        return Step::LineEnds;
    mode_ = Mode::Tag;
    i_ = j + 1;
    return Step::ModeChanged;
}

Scanner::Step Scanner::Comment()
{
    for (;;) {
        const std::size_t j = NextOnLine<StopLt | StopGt>();
        if (j == LineEnd)
            return Step::LineEnds;
        const char c = p_[j];
        i_ = j + 1;
        if (c == '<') {
            if (rules::MayBeginSubstitution(p_, j, n_))
                SubstituteAt(j);
        } else if (j >= commentBody_ + 2 && p_[j - 1] == '-' && p_[j - 2] == '-') {
            mode_ = Mode::Text;
            return Step::ModeChanged;
        }
    }
}

void Scanner::EnterCode(std::size_t body, std::string_view end)
{
    mode_ = Mode::Code;
    codeEnd_ = end;
    commentBody_ = body;
    i_ = body;
}

Scanner::Step Scanner::Code()
{
    // Every end text ends with ">".
    for (;;) {
        const std::size_t j = NextOnLine<StopGt>();
        if (j == LineEnd)
            return Step::LineEnds;
        i_ = j + 1;
        const std::size_t size = codeEnd_.size();
        if (i_ >= commentBody_ + size && std::memcmp(p_ + i_ - size, codeEnd_.data(), size) == 0) {
            mode_ = Mode::Text;
            return Step::ModeChanged;
        }
    }
}

bool Scanner::BackslashBefore(std::size_t end) const
{
    // Trailing blanks count too: they go, and would leave the backslash before the break.
    std::size_t k = end;
    while (k > 0 && p_[k - 1] == rules::Blank)
        --k;
    return k > 0 && p_[k - 1] == '\\';
}

Scanner::Step Scanner::Style()
{
    // CSS strings, comments and escapes: a line break inside a string, or
    // right after a backslash, stays as it is, and so does the line around it.
    bool escaped = false;
    for (std::size_t j = i_; j < n_; ++j) {
        // The bytes that change nothing here are passed over; an escaped byte is taken whatever it is.
        if (!escaped && (j = FindStyleByte(p_, j, n_)) >= n_)
            break;
        const char c = p_[j];
        if (c == '<' && rules::EndTagAt(p_, j, n_, raw_)) {
            mode_ = Mode::Text;
            raw_ = Element::None;
            cssQuote_ = 0;
            cssComment_ = false;
            i_ = j + 2;
            return Step::ModeChanged;
        }
        if (c == '\n' || (c == '\r' && j + 1 < n_ && p_[j + 1] == '\n')) {
            i_ = c == '\n' ? j : j + 1;
            heldBreak_ = cssQuote_ != 0 || BackslashBefore(j);
            // A line break ends a string it does not continue.
            if (!escaped)
                cssQuote_ = 0;
            return Step::LineEnds;
        }
        if (escaped) {
            escaped = false;
            continue;
        }
        if (cssComment_) {
            if (c == '/' && j >= commentBody_ + 1 && p_[j - 1] == '*')
                cssComment_ = false;
            continue;
        }
        switch (c) {
        case '\\':
            escaped = true;
            break;
        case '"':
        case '\'':
            if (!cssQuote_)
                cssQuote_ = c;
            else if (cssQuote_ == c)
                cssQuote_ = 0;
            break;
        case '\r':
        case '\f':
            cssQuote_ = 0;  // a newline to CSS, which ends a string
            break;
        case '/':
            if (!cssQuote_ && j + 1 < n_ && p_[j + 1] == '*') {
                cssComment_ = true;
                commentBody_ = j + 2;
                ++j;
            }
            break;
        default:
            break;
        }
    }
    i_ = n_;
    heldBreak_ = cssQuote_ != 0 || BackslashBefore(n_);
    return Step::LineEnds;
}

Scanner::Step Scanner::Raw()
{
    for (;;) {
        const std::size_t j = NextOnLine<StopLt>();
        if (j == LineEnd)
            return Step::LineEnds;
        i_ = j + 1;
        if (rules::EndTagAt(p_, j, n_, raw_)) {
            mode_ = Mode::Text;
            raw_ = Element::None;
            i_ = j + 2;
            return Step::ModeChanged;
        }
    }
}

}  // namespace veltrano::detail
