// The bytes of a page classified 64 at a time into bit masks. The window pass
// works out a whole window's tags and values from them; the scan a stop at a
// time finds each stop as the lowest bit of the masks its mode asks for.
#pragma once

#include <cstddef>
#include <cstdint>

namespace veltrano::detail {

// One bit a byte of a 64-byte window, for each byte value the scan stops at,
// and for the "<"s the window pass must look at more closely.
struct ByteMasks {
    std::uint64_t lt = 0;         // <
    std::uint64_t gt = 0;         // >
    std::uint64_t dquote = 0;     // "
    std::uint64_t squote = 0;     // '
    std::uint64_t lf = 0;         // LF: every one ends a line, with the CR before it when there is one
    std::uint64_t tagOpen = 0;    // "<" followed by an ASCII letter: a start tag in running text
    // "<" whose next bytes may spell, letters in any case, a start or end tag
    // the rules name (strong, em, pre, listing, script, style, textarea, title,
    // xmp), a comment, or code ("<?", "<%"). A filter: it holds every such "<"
    // and a few more, which the rules then look at whole; the "<"s of the last
    // three bytes are always in it.
    std::uint64_t notable = 0;
    // The LFs of line breaks where the line-preserving form may have something
    // to do: a blank before the break (before its CR, when it has one), or a next
    // line that does not begin with "<". A filter: an LF whose break or blank may
    // begin in the window before (bits 0 and 1), and one at the last byte, are
    // always in it, and a classification that does not look at blanks gives every LF.
    std::uint64_t busyBreak = 0;
};

// How many bytes from the start of a window a classification reads: the
// window and the letters after its last "<".
inline constexpr std::size_t ClassifyReach = 72;

enum Stop : unsigned { StopLt = 1, StopGt = 2, StopDquote = 4, StopSquote = 8, StopLf = 16 };

// Reads ClassifyReach bytes from `window`.
using ClassifyFunction = ByteMasks (*)(const char* window);

// The implementations of a classification this processor can run, the
// byte-by-byte one first and the widest last, so that a test can hold each
// against the first.
template <typename Function>
struct Implementations {
    Function functions[3];
    unsigned count;
};

using Classifications = Implementations<ClassifyFunction>;
// `blanks`: classifications that look at blanks for `busyBreak`, which only the
// line-preserving form reads; the others spare the joined forms that question.
Classifications AvailableClassifications(bool blanks);
// The widest: SSE2, or AVX2 where present.
ClassifyFunction SelectClassify(bool blanks);

// One bit a byte of the window: a byte an attribute value written without
// quotes cannot hold. Reads ClassifyReach bytes.
using UnsafeFunction = std::uint64_t (*)(const char* window);
using UnsafeClassifications = Implementations<UnsafeFunction>;
UnsafeClassifications AvailableUnsafeClassifications();
UnsafeFunction SelectUnsafe();

// Bit k set when an odd number of the bits 0 to k of `x` are.
constexpr std::uint64_t PrefixXor(std::uint64_t x)
{
    x ^= x << 1;
    x ^= x << 2;
    x ^= x << 4;
    x ^= x << 8;
    x ^= x << 16;
    x ^= x << 32;
    return x;
}

// The first byte at or after `from` that an attribute value written without
// quotes cannot hold, or `n`: values are long (addresses), so 16 bytes at a time.
std::size_t FindUnsafeUnquoted(const char* p, std::size_t from, std::size_t n);

// The first byte at or after `from` that the CSS of style content reacts to
// (a quote, a backslash, "/", "<", a line break or a form feed), or `n`; 16
// bytes at a time.
std::size_t FindStyleByte(const char* p, std::size_t from, std::size_t n);

// Whether p[from, to) holds a byte that may begin template syntax ("{", "$",
// "%"), so that rules::HoldsTemplateSyntax needs a look; 16 bytes at a time,
// reading no further than `n`.
bool HoldsTemplateByte(const char* p, std::size_t from, std::size_t to, std::size_t n);

class ByteFinder {
public:
    static constexpr std::size_t None = ~std::size_t(0);

    ByteFinder(const char* page, std::size_t size, bool blanks)
        : p_(page), n_(size), classify_(SelectClassify(blanks)), unsafe_(SelectUnsafe())
    {
    }

    // The first position at or after `from` of a byte in `Stops`, or the page size.
    template <unsigned Stops>
    std::size_t Next(std::size_t from)
    {
        for (;;) {
            const std::size_t offset = from - base_;
            if (offset >= 64) {
                if (from >= n_)
                    return n_;
                Load(from);
                continue;
            }
            if (const std::uint64_t hits = Select<Stops>() >> offset)
                return from + static_cast<unsigned>(__builtin_ctzll(hits));
            from = base_ + 64;
            if (from >= n_)
                return n_;
        }
    }

    // The ">" that ends a start tag whose attributes begin at `from`, when it
    // lies within 64 bytes with only double-quoted values (and no line break)
    // on the way; None otherwise, and the scan takes the tag a stop at a time.
    std::size_t TagEnd(std::size_t from)
    {
        if (from - base_ >= 64) {
            if (from >= n_)
                return None;
            Load(from);
        }
        std::size_t end = TagEndInWindow(from);
        // A tag that runs past the window gets a window of its own: one more
        // classification costs less than taking the tag a stop at a time.
        if (end == Cut && from != base_ && base_ + 64 < n_) {
            Load(from);
            end = TagEndInWindow(from);
        }
        return end == Cut ? None : end;
    }

    // Calls `visit` with the position of every opening double quote in
    // [from, to), both in the window TagEnd just read and `to` outside any value.
    template <typename Visit>
    void ForEachOpeningQuote(std::size_t from, std::size_t to, Visit visit) const
    {
        const std::uint64_t ahead = ~std::uint64_t(0) << (from - base_);
        std::uint64_t quotes = masks_.dquote & ahead & ~(~std::uint64_t(0) << (to - base_));
        // The quotes pair up: every other one, from the first, opens a value.
        while (quotes) {
            visit(base_ + static_cast<unsigned>(__builtin_ctzll(quotes)));
            quotes &= quotes - 1;
            quotes &= quotes - 1;
        }
    }

    // The masks of the 64 bytes from `base`, for the window pass; bytes past the
    // end of the page count as bytes the scan never stops at.
    ByteMasks WindowAt(std::size_t base) const
    {
        return n_ - base >= ClassifyReach ? classify_(p_ + base) : ClassifyEnd(base);
    }
    // The bytes from `base` that a value without quotes cannot hold.
    std::uint64_t UnsafeAt(std::size_t base) const
    {
        return n_ - base >= ClassifyReach ? unsafe_(p_ + base) : UnsafeEnd(base);
    }

private:
    static constexpr std::size_t Cut = None - 1;

    // TagEnd within the window: the ">", None, or Cut when the window ends first.
    std::size_t TagEndInWindow(std::size_t from) const
    {
        const std::uint64_t ahead = ~std::uint64_t(0) << (from - base_);
        // Bits inside a quoted value, its opening quote included.
        const std::uint64_t inside = PrefixXor(masks_.dquote & ahead);
        const std::uint64_t ends = masks_.gt & ahead & ~inside;
        if (!ends)
            return (masks_.squote | masks_.lf) & ahead ? None : Cut;
        const unsigned k = static_cast<unsigned>(__builtin_ctzll(ends));
        const std::uint64_t upTo = ahead & (~std::uint64_t(0) >> (63 - k));
        if ((masks_.squote | masks_.lf) & upTo)
            return None;
        return base_ + k;
    }

    template <unsigned Stops>
    std::uint64_t Select() const
    {
        std::uint64_t m = 0;
        if (Stops & StopLt)
            m |= masks_.lt;
        if (Stops & StopGt)
            m |= masks_.gt;
        if (Stops & StopDquote)
            m |= masks_.dquote;
        if (Stops & StopSquote)
            m |= masks_.squote;
        if (Stops & StopLf)
            m |= masks_.lf;
        return m;
    }

    void Load(std::size_t at)
    {
        base_ = at;
        masks_ = WindowAt(at);
    }
    ByteMasks ClassifyEnd(std::size_t at) const;
    std::uint64_t UnsafeEnd(std::size_t at) const;

    const char* p_;
    std::size_t n_;
    ClassifyFunction classify_;
    UnsafeFunction unsafe_;
    std::size_t base_ = None / 2;  // so that the first Next loads
    ByteMasks masks_;
};

}  // namespace veltrano::detail
