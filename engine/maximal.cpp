#include "maximal.h"

#include "rules.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace veltrano {
namespace {

// ---- Bytes and names

constexpr char Lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; }
constexpr bool IsLetter(unsigned char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }
constexpr bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }

// What a byte is to the tokenizer inside a tag, one bit a role.
enum : std::uint8_t {
    TagSpace = 1, EndsName = 2, EndsAttributeName = 4, EndsUnquoted = 8, UnsafeUnquoted = 16, OpensTemplate = 32,
};

constexpr std::array<std::uint8_t, 256> ByteRoles = [] {
    std::array<std::uint8_t, 256> t{};
    for (unsigned char c : std::string_view(" \t\n\f\r"))
        t[c] |= TagSpace | EndsName | EndsAttributeName | EndsUnquoted;
    for (unsigned char c : std::string_view("/>"))
        t[c] |= EndsName | EndsAttributeName;
    t['='] |= EndsAttributeName;
    t['>'] |= EndsUnquoted;
    for (unsigned char c : std::string_view(" \t\r\n\f\"'=<>`"))
        t[c] |= UnsafeUnquoted;
    for (unsigned char c : std::string_view("{$%"))
        t[c] |= OpensTemplate;
    return t;
}();

inline bool Is(char c, std::uint8_t role) { return ByteRoles[static_cast<unsigned char>(c)] & role; }

// White space between words. A lone CR is an ordinary byte of its line; only
// CR LF is a break.
inline bool IsSpaceAt(const char* p, std::size_t i, std::size_t n)
{
    const char c = p[i];
    return c == ' ' || c == '\n' || c == '\t' || c == '\f' || (c == '\r' && i + 1 < n && p[i + 1] == '\n');
}

bool EqualsIgnoringCase(std::string_view a, std::string_view lower)
{
    if (a.size() != lower.size())
        return false;
    for (std::size_t k = 0; k < a.size(); ++k)
        if (Lower(a[k]) != lower[k])
            return false;
    return true;
}

bool StartsWithIgnoringCase(std::string_view a, std::string_view lower)
{
    return a.size() >= lower.size() && EqualsIgnoringCase(a.substr(0, lower.size()), lower);
}

// The first occurrence of `lower` in p[from, n) in any case, or n.
std::size_t FindIgnoringCase(const char* p, std::size_t from, std::size_t n, std::string_view lower)
{
    const char first = lower[0];
    const char upper = char(first >= 'a' && first <= 'z' ? first - 32 : first);
    // The next lower-case and upper-case first letter, each looked for again
    // only once passed, so that a letter that never comes is looked for once.
    const char* nextLower = nullptr;
    const char* nextUpper = nullptr;
    bool lowerDone = false, upperDone = upper == first;
    for (std::size_t i = from; i + lower.size() <= n;) {
        if (!lowerDone && (!nextLower || nextLower < p + i)) {
            nextLower = static_cast<const char*>(std::memchr(p + i, first, n - i));
            lowerDone = !nextLower;
        }
        if (!upperDone && (!nextUpper || nextUpper < p + i)) {
            nextUpper = static_cast<const char*>(std::memchr(p + i, upper, n - i));
            upperDone = !nextUpper;
        }
        const char* hit = lowerDone ? nullptr : nextLower;
        if (!upperDone && (!hit || nextUpper < hit))
            hit = nextUpper;
        if (!hit)
            return n;
        const std::size_t at = std::size_t(hit - p);
        if (at + lower.size() <= n && EqualsIgnoringCase(std::string_view(p + at, lower.size()), lower))
            return at;
        i = at + 1;
    }
    return n;
}

std::size_t Find(const char* p, std::size_t from, std::size_t n, std::string_view what)
{
    if (from >= n)
        return n;
    const void* hit = memmem(p + from, n - from, what.data(), what.size());
    return hit ? std::size_t(static_cast<const char*>(hit) - p) : n;
}

// ---- Scanning several bytes at a time

#if defined(__SSE2__)
inline __m128i Load16(const char* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); }
inline __m128i Eq16(__m128i v, char c) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(c)); }
inline unsigned Bits16(__m128i m) { return unsigned(_mm_movemask_epi8(m)); }
#endif

// The first byte of p[from, to) that `marks` flags, or `to`; `from` is at
// most `to`, and `to` at most the page's end `n`. `marks` takes 16 bytes and
// gives a bit a byte; `is` tells the same of one byte, for the bytes too near
// `n` to load 16 at a time. Most runs are short: the first load usually
// settles it, without the call a memchr costs. `Bounded` false says that
// `to` is `n`, which spares the masking of the bytes beyond it.
template <bool Bounded = true, typename Marks, typename IsByte>
[[gnu::always_inline]] inline std::size_t ScanTo(const char* p, std::size_t from, std::size_t to, std::size_t n,
                                                 [[maybe_unused]] Marks marks, IsByte is)
{
    std::size_t i = from;
#if defined(__SSE2__)
    for (; (!Bounded || i < to) && i + 16 <= n; i += 16) {
        unsigned bits = marks(Load16(p + i));
        if (Bounded && to - i < 16)
            bits &= (1u << (to - i)) - 1;
        if (bits)
            return i + unsigned(__builtin_ctz(bits));
    }
    if (Bounded && i > to)
        return to;
#endif
    while (i < to && !is(p[i]))
        ++i;
    return i;
}

// The first `c` in p[from, to), or `to`.
template <bool Bounded = true>
[[gnu::always_inline]] inline std::size_t ScanToByte(const char* p, std::size_t from, std::size_t to, std::size_t n, char c)
{
#if defined(__SSE2__)
    const __m128i wanted = _mm_set1_epi8(c);
    return ScanTo<Bounded>(p, from, to, n, [&](__m128i v) { return Bits16(_mm_cmpeq_epi8(v, wanted)); },
                           [c](char b) { return b == c; });
#else
    return ScanTo<Bounded>(p, from, to, n, 0, [c](char b) { return b == c; });
#endif
}

// The first `c` in p[from, n), or n.
[[gnu::always_inline]] inline std::size_t ScanToByte(const char* p, std::size_t from, std::size_t n, char c)
{
    return ScanToByte<false>(p, from, n, n, c);
}

#if defined(__SSE2__)
// The blanks, tabs, line feeds, form feeds and carriage returns of 16 bytes.
inline __m128i TagSpaces16(__m128i v)
{
    return _mm_or_si128(_mm_or_si128(Eq16(v, ' '), Eq16(v, '\n')),
                        _mm_or_si128(_mm_or_si128(Eq16(v, '\t'), Eq16(v, '\r')), Eq16(v, '\f')));
}
#endif

#if defined(__SSE2__)
// The bytes of 16 that are unsafe in an unquoted attribute value.
inline unsigned UnsafeUnquoted16(__m128i v)
{
    return Bits16(_mm_or_si128(
        _mm_or_si128(TagSpaces16(v), _mm_or_si128(Eq16(v, '"'), Eq16(v, '\''))),
        _mm_or_si128(_mm_or_si128(Eq16(v, '='), Eq16(v, '<')), _mm_or_si128(Eq16(v, '>'), Eq16(v, '`')))));
}

// The bytes of 16 that may open template syntax.
inline unsigned OpensTemplate16(__m128i v)
{
    return Bits16(_mm_or_si128(Eq16(v, '{'), _mm_or_si128(Eq16(v, '$'), Eq16(v, '%'))));
}
#endif

// Whether any byte of s[0, size) is unsafe in an unquoted attribute value
// (`unsafe`), and whether any may open template syntax (`opensTemplate`);
// `loadable` bytes from s may be read.
inline void ValueRoles(const char* s, std::size_t size, std::size_t loadable, bool& unsafe, bool& opensTemplate)
{
    std::size_t i = 0;
    unsafe = opensTemplate = false;
#if defined(__SSE2__)
    for (; i < size && i + 16 <= loadable; i += 16) {
        const __m128i v = Load16(s + i);
        unsigned bad = UnsafeUnquoted16(v);
        unsigned open = OpensTemplate16(v);
        if (size - i < 16) {
            const unsigned inside = (1u << (size - i)) - 1;
            bad &= inside;
            open &= inside;
        }
        unsafe = unsafe || bad;
        opensTemplate = opensTemplate || open;
    }
#endif
    for (; i < size; ++i) {
        unsafe = unsafe || Is(s[i], UnsafeUnquoted);
        opensTemplate = opensTemplate || Is(s[i], OpensTemplate);
    }
}

// ---- Elements

enum class Kind : std::uint8_t {
    Inline,  // white space next to it is a word gap
    Block,   // white space next to it is not shown, as the verifier sees blocks
    Item,    // li, dt, dd, td, th: seen through when only white space lies between it and a block
    Hidden,  // makes no box: white space on either side of it meets as if it were not there
};

enum class Raw : std::uint8_t { None, Script, Style, Textarea, Title, Verbatim, Plaintext };

enum class Name : std::uint8_t {
    Other, Html, Head, Body, P, Li, Dt, Dd, Td, Th, Tr, Thead, Tbody, Tfoot, Option, Optgroup,
    Ul, Ol, Menu, Dl, Table, Select, Datalist, Svg, Math, Strong, Em, Pre, Listing, Caption, Col, Colgroup,
};

struct ElementInfo {
    std::string_view name;
    Name id = Name::Other;
    Kind kind = Kind::Inline;
    Raw raw = Raw::None;
    bool isVoid = false;
    bool closesP = false;     // its start tag lets the end tag of a p before it go
    bool endsPParent = false; // its end tag may end the parent of a p, so the p's end tag may go
    bool goesToHead = false;  // right after the head, the parser puts it back into the head
    // A formatting element: the parser opens it again in every block that
    // follows until it is closed, so while one is open the end tags stay.
    bool formatting = false;
    unsigned item = 0;  // its ItemBit, 0 for all but li, dt, dd, td and th
};

constexpr unsigned ItemBitOfName(std::string_view name)
{
    if (name.size() != 2)
        return 0;
    const char a = Lower(name[0]), b = Lower(name[1]);
    if (a == 'l' && b == 'i')
        return LiItem;
    if (a == 'd')
        return b == 't' ? unsigned(DtItem) : b == 'd' ? unsigned(DdItem) : 0u;
    if (a == 't')
        return b == 'd' ? unsigned(TdItem) : b == 'h' ? unsigned(ThItem) : 0u;
    return 0;
}

constexpr ElementInfo ElementRows[] = {
    {"a", Name::Other},
    {"address", Name::Other, Kind::Block, Raw::None, false, true},
    {"area", Name::Other, Kind::Inline, Raw::None, true},
    {"article", Name::Other, Kind::Block, Raw::None, false, true, true},
    {"aside", Name::Other, Kind::Block, Raw::None, false, true, true},
    {"base", Name::Other, Kind::Hidden, Raw::None, true, false, false, true},
    {"basefont", Name::Other, Kind::Inline, Raw::None, true, false, false, true},
    {"bgsound", Name::Other, Kind::Inline, Raw::None, true, false, false, true},
    {"blockquote", Name::Other, Kind::Block, Raw::None, false, true, true},
    {"body", Name::Body, Kind::Block, Raw::None, false, false, true},
    {"br", Name::Other, Kind::Block, Raw::None, true},
    {"caption", Name::Caption, Kind::Block, Raw::None, false, false, true},
    {"center", Name::Other, Kind::Block},
    {"col", Name::Col, Kind::Block, Raw::None, true},
    {"colgroup", Name::Colgroup, Kind::Block},
    {"dd", Name::Dd, Kind::Item, Raw::None, false, false, true},
    {"details", Name::Other, Kind::Block, Raw::None, false, true, true},
    {"dialog", Name::Other, Kind::Block, Raw::None, false, true, true},
    {"dir", Name::Other, Kind::Block},
    {"div", Name::Other, Kind::Block, Raw::None, false, true, true},
    {"dl", Name::Dl, Kind::Block, Raw::None, false, true},
    {"dt", Name::Dt, Kind::Item, Raw::None, false, false, true},
    {"em", Name::Em},
    {"embed", Name::Other, Kind::Inline, Raw::None, true},
    {"fieldset", Name::Other, Kind::Block, Raw::None, false, true, true},
    {"figcaption", Name::Other, Kind::Block, Raw::None, false, true, true},
    {"figure", Name::Other, Kind::Block, Raw::None, false, true, true},
    {"footer", Name::Other, Kind::Block, Raw::None, false, true, true},
    {"form", Name::Other, Kind::Block, Raw::None, false, true, true},
    {"frame", Name::Other, Kind::Block, Raw::None, true},
    {"frameset", Name::Other, Kind::Block},
    {"h1", Name::Other, Kind::Block, Raw::None, false, true},
    {"h2", Name::Other, Kind::Block, Raw::None, false, true},
    {"h3", Name::Other, Kind::Block, Raw::None, false, true},
    {"h4", Name::Other, Kind::Block, Raw::None, false, true},
    {"h5", Name::Other, Kind::Block, Raw::None, false, true},
    {"h6", Name::Other, Kind::Block, Raw::None, false, true},
    {"head", Name::Head, Kind::Block},
    {"header", Name::Other, Kind::Block, Raw::None, false, true, true},
    {"hgroup", Name::Other, Kind::Block, Raw::None, false, true},
    {"hr", Name::Other, Kind::Block, Raw::None, true, true},
    {"html", Name::Html, Kind::Block, Raw::None, false, false, true},
    {"iframe", Name::Other, Kind::Inline, Raw::Verbatim},
    {"img", Name::Other, Kind::Inline, Raw::None, true},
    {"input", Name::Other, Kind::Inline, Raw::None, true},
    {"keygen", Name::Other, Kind::Inline, Raw::None, true},
    {"legend", Name::Other, Kind::Block},
    {"li", Name::Li, Kind::Item, Raw::None, false, false, true},
    {"link", Name::Other, Kind::Hidden, Raw::None, true, false, false, true},
    {"listing", Name::Listing, Kind::Block},
    {"main", Name::Other, Kind::Block, Raw::None, false, true, true},
    {"math", Name::Math},
    {"menu", Name::Menu, Kind::Block, Raw::None, false, true},
    {"meta", Name::Other, Kind::Hidden, Raw::None, true, false, false, true},
    {"nav", Name::Other, Kind::Block, Raw::None, false, true, true},
    {"noembed", Name::Other, Kind::Inline, Raw::Verbatim},
    {"noframes", Name::Other, Kind::Block, Raw::Verbatim, false, false, false, true},
    {"noscript", Name::Other, Kind::Inline, Raw::Verbatim},
    {"ol", Name::Ol, Kind::Block, Raw::None, false, true},
    {"optgroup", Name::Optgroup, Kind::Block},
    {"option", Name::Option, Kind::Block},
    {"p", Name::P, Kind::Block, Raw::None, false, true},
    {"param", Name::Other, Kind::Hidden, Raw::None, true},
    {"plaintext", Name::Other, Kind::Block, Raw::Plaintext},
    {"pre", Name::Pre, Kind::Block, Raw::None, false, true},
    {"script", Name::Other, Kind::Hidden, Raw::Script, false, false, false, true},
    {"section", Name::Other, Kind::Block, Raw::None, false, true, true},
    {"select", Name::Select},
    {"datalist", Name::Datalist},
    {"source", Name::Other, Kind::Hidden, Raw::None, true},
    {"strong", Name::Strong},
    {"style", Name::Other, Kind::Hidden, Raw::Style, false, false, false, true},
    {"summary", Name::Other, Kind::Block},
    {"svg", Name::Svg},
    {"table", Name::Table, Kind::Block},
    {"tbody", Name::Tbody, Kind::Block},
    {"td", Name::Td, Kind::Item, Raw::None, false, false, true},
    {"template", Name::Other, Kind::Hidden, Raw::None, false, false, false, true},
    {"textarea", Name::Other, Kind::Inline, Raw::Textarea},
    {"tfoot", Name::Tfoot, Kind::Block},
    {"th", Name::Th, Kind::Item, Raw::None, false, false, true},
    {"thead", Name::Thead, Kind::Block},
    {"title", Name::Other, Kind::Hidden, Raw::Title, false, false, false, true},
    {"tr", Name::Tr, Kind::Block},
    {"track", Name::Other, Kind::Hidden, Raw::None, true},
    {"ul", Name::Ul, Kind::Block, Raw::None, false, true},
    {"wbr", Name::Other, Kind::Inline, Raw::None, true},
    {"xmp", Name::Other, Kind::Block, Raw::Verbatim},
    {"b", Name::Other}, {"big", Name::Other}, {"code", Name::Other}, {"font", Name::Other}, {"i", Name::Other},
    {"nobr", Name::Other}, {"s", Name::Other}, {"small", Name::Other}, {"strike", Name::Other},
    {"tt", Name::Other}, {"u", Name::Other},
};

constexpr auto Elements = [] {
    std::array<ElementInfo, std::size(ElementRows)> elements{};
    constexpr std::string_view Formatting[] = {"a", "b", "big", "code", "em", "font", "i", "nobr", "s", "small",
                                               "strike", "strong", "tt", "u"};
    for (std::size_t k = 0; k < elements.size(); ++k) {
        elements[k] = ElementRows[k];
        for (std::string_view name : Formatting)
            elements[k].formatting = elements[k].formatting || elements[k].name == name;
        elements[k].item = ItemBitOfName(elements[k].name);
    }
    return elements;
}();

// The elements by first letter, so that a lookup compares a few names only.
// A name of up to 16 bytes as two numbers, lower-case, for a lookup by
// comparing numbers instead of letters.
struct NameKey {
    std::uint64_t low = 0, high = 0;
    constexpr bool operator==(const NameKey&) const = default;
};

constexpr NameKey KeyOf(std::string_view name)
{
    NameKey key;
    for (std::size_t k = 0; k < name.size() && k < 16; ++k) {
        const std::uint64_t byte = static_cast<unsigned char>(Lower(name[k]));
        (k < 8 ? key.low : key.high) |= byte << (8 * (k % 8));
    }
    return key;
}

// The elements by first letter and length, so that a lookup compares a key
// or two.
constexpr std::size_t LongestName = 10;  // no element of the table is longer
struct ElementIndex {
    std::array<std::uint8_t, 26 * LongestName + 1> begin{};
    std::array<std::uint8_t, std::size(Elements)> order{};
    std::array<NameKey, std::size(Elements)> keys{};  // in the order of `order`
};

constexpr ElementIndex MakeIndex()
{
    ElementIndex index;
    std::size_t k = 0;
    for (std::size_t slot = 0; slot < 26 * LongestName; ++slot) {
        index.begin[slot] = std::uint8_t(k);
        const char letter = char('a' + slot / LongestName);
        const std::size_t size = slot % LongestName + 1;
        for (std::size_t e = 0; e < std::size(Elements); ++e)
            if (Elements[e].name[0] == letter && Elements[e].name.size() == size) {
                index.keys[k] = KeyOf(Elements[e].name);
                index.order[k++] = std::uint8_t(e);
            }
    }
    index.begin[26 * LongestName] = std::uint8_t(k);
    return index;
}
constexpr ElementIndex Index = MakeIndex();
static_assert(Index.begin[26 * LongestName] == std::size(Elements), "every element fits the index");
constexpr ElementInfo Unknown{};

// The element whose name has `size` bytes, starts with the letter `first`
// and has `key`.
[[gnu::always_inline]] inline const ElementInfo& Lookup(char first, std::size_t size, NameKey key)
{
    const std::size_t slot = std::size_t(Lower(first) - 'a') * LongestName + size - 1;
    for (std::size_t k = Index.begin[slot]; k < Index.begin[slot + 1]; ++k)
        if (Index.keys[k] == key)
            return Elements[Index.order[k]];
    return Unknown;
}

// The element named `name`, in any case.
inline const ElementInfo& Lookup(std::string_view name)
{
    if (name.empty() || name.size() > LongestName || !IsLetter(static_cast<unsigned char>(name[0])))
        return Unknown;
    return Lookup(name[0], name.size(), KeyOf(name));
}

#if defined(__SSE2__)
// The element named by the first `size` of 16 bytes `v`, which hold the name.
[[gnu::always_inline]] inline const ElementInfo& Lookup(__m128i v, std::size_t size)
{
    const char first = char(_mm_cvtsi128_si32(v));
    if (size == 0 || size > LongestName || !IsLetter(static_cast<unsigned char>(first)))
        return Unknown;
    // 16 bytes kept, then 16 dropped: loaded from 16 - size, it keeps the name's.
    alignas(16) static constexpr std::int8_t Keep[32] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    const __m128i upper = _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8('A' - 1)), _mm_cmplt_epi8(v, _mm_set1_epi8('Z' + 1)));
    const __m128i lower = _mm_and_si128(_mm_add_epi8(v, _mm_and_si128(upper, _mm_set1_epi8(0x20))),
                                        _mm_loadu_si128(reinterpret_cast<const __m128i*>(Keep + 16 - size)));
    return Lookup(first, size,
                  {std::uint64_t(_mm_cvtsi128_si64(lower)), std::uint64_t(_mm_cvtsi128_si64(_mm_unpackhi_epi64(lower, lower)))});
}
#endif

// Whether `id` is one of `names`, in one test of a bit.
template <Name... names>
constexpr bool In(Name id)
{
    constexpr std::uint64_t set = ((std::uint64_t(1) << unsigned(names)) | ...);
    return (set >> unsigned(id)) & 1;
}

// Whether the parser counts the element among its special ones, which end
// tags of other elements do not close and list items do not pass.
bool IsSpecial(const ElementInfo& info)
{
    return info.kind != Kind::Inline || info.raw != Raw::None || info.id == Name::Select;
}

// ---- CSS: what it says of the page, and its white space

bool IsCssNameByte(unsigned char c) { return IsLetter(c) || IsDigit(c) || c == '-' || c == '_' || c >= 0x80 || c == '\\'; }

// The end of the string whose quote is css[at].
std::size_t SkipCssString(std::string_view css, std::size_t at)
{
    const char quote = css[at];
    std::size_t k = at + 1;
    while (k < css.size() && css[k] != quote && css[k] != '\n') {
        if (css[k] == '\\' && k + 1 < css.size())
            k += css.compare(k + 1, 2, "\r\n") == 0 ? 2 : 1;  // a line break after a backslash continues the string
        ++k;
    }
    return k < css.size() && css[k] == quote ? k + 1 : k;
}

std::size_t SkipCssComment(std::string_view css, std::size_t at)
{
    const std::size_t end = css.find("*/", at + 2);
    return end == std::string_view::npos ? css.size() : end + 2;
}

// From `at` to the first of `stops` outside strings, comments and brackets.
std::size_t SkipToCss(std::string_view css, std::size_t at, std::string_view stops)
{
    int depth = 0;
    for (std::size_t k = at; k < css.size();) {
        const char c = css[k];
        if (c == '"' || c == '\'') {
            k = SkipCssString(css, k);
            continue;
        }
        if (c == '/' && k + 1 < css.size() && css[k + 1] == '*') {
            k = SkipCssComment(css, k);
            continue;
        }
        if (c == '\\') {
            k += 2;
            continue;
        }
        if (depth == 0 && stops.find(c) != std::string_view::npos)
            return k;
        if (c == '(' || c == '[' || (c == '{' && stops.find('{') == std::string_view::npos))
            ++depth;
        else if ((c == ')' || c == ']' || c == '}') && depth > 0)
            --depth;
        ++k;
    }
    return css.size();
}

// Whether declarations set white-space (or white-space-collapse) to a value
// that keeps white space.
bool SetsWhiteSpaceShown(std::string_view block)
{
    for (std::size_t at = 0; (at = block.find("hite-space", at)) != std::string_view::npos; at += 10) {
        if (at == 0 || Lower(block[at - 1]) != 'w')
            continue;
        std::size_t k = at + 10;
        if (block.substr(k, 9) == "-collapse")
            k += 9;
        while (k < block.size() && (block[k] == ' ' || block[k] == '\t' || block[k] == '\n' || block[k] == '\r'))
            ++k;
        if (k >= block.size() || block[k] != ':')
            continue;
        const std::size_t end = std::min(block.find_first_of(";}", k), block.size());
        std::string value;
        for (std::size_t v = k + 1; v < end; ++v)
            value.push_back(Lower(block[v]));
        if (value.find("pre") != std::string::npos || value.find("break-spaces") != std::string::npos)
            return true;
    }
    return false;
}

// Calls `each` with the element name of the last part of every selector of
// `selectors`, lower-case, that part and the whole selector as written: "li" for "ul.menu > li.active:hover", empty where
// that part names no element ("*", a class, an id, an attribute, a namespace
// or an escape), so that it may match any.
template <typename Each>
void ForEachLastType(std::string_view selectors, Each each)
{
    std::size_t start = 0;
    while (start <= selectors.size()) {
        const std::size_t comma = std::min(SkipToCss(selectors, start, ","), selectors.size());
        std::string_view one = selectors.substr(start, comma - start);
        while (!one.empty() && std::strchr(" \t\r\n\f", one.back()))
            one.remove_suffix(1);
        std::size_t last = one.size();
        while (last > 0 && !std::strchr(" \t\r\n\f>+~", one[last - 1]))
            --last;
        std::string_view compound = one.substr(last);
        std::size_t nameEnd = 0;
        while (nameEnd < compound.size() && IsCssNameByte(static_cast<unsigned char>(compound[nameEnd])))
            ++nameEnd;
        std::string type;
        if (compound.substr(0, nameEnd).find('\\') == std::string_view::npos
            && (nameEnd >= compound.size() || compound[nameEnd] != '|'))
            for (char c : compound.substr(0, nameEnd))
                type.push_back(Lower(c));
        each(std::string_view(type), compound, one);
        start = comma + 1;
    }
}

bool ShowsWhiteSpaceAnyway(std::string_view type)
{
    return type == "pre" || type == "textarea" || type == "listing" || type == "xmp" || type == "plaintext";
}

// The value of the declaration of `property` in `block`, lower-case and
// without "!important", or nothing. The last one counts.
std::optional<std::string> DeclaredValue(std::string_view block, std::string_view property)
{
    std::optional<std::string> found;
    for (std::size_t at = 0; (at = FindIgnoringCase(block.data(), at, block.size(), property)) < block.size();
         at += property.size()) {
        if (at > 0 && IsCssNameByte(static_cast<unsigned char>(block[at - 1])))
            continue;
        std::size_t k = at + property.size();
        while (k < block.size() && std::strchr(" \t\r\n\f", block[k]))
            ++k;
        if (k >= block.size() || block[k] != ':')
            continue;
        const std::size_t end = std::min(SkipToCss(block, k + 1, ";}"), block.size());
        std::string value;
        for (std::size_t v = k + 1; v < end; ++v)
            value.push_back(Lower(block[v]));
        if (const std::size_t bang = value.find('!'); bang != std::string::npos)
            value.resize(bang);
        found = std::move(value);
    }
    return found;
}

// Whether declarations may give an element other than a block-level box of
// its own: an inline display, "contents", a keyword that resets display to
// inline, or anything this reading does not know (var(), a new value).
bool MayDisplayInline(std::string_view block)
{
    if (std::optional<std::string> all = DeclaredValue(block, "all"))
        if (all->find_first_not_of(" \t\r\n\f") != std::string::npos)
            return true;
    const std::optional<std::string> display = DeclaredValue(block, "display");
    if (!display)
        return false;
    constexpr std::string_view BlockLevel[] = {
        "block", "list-item", "flex", "grid", "flow", "flow-root", "none", "table", "table-row-group",
        "table-header-group", "table-footer-group", "table-row", "table-cell", "table-column-group",
        "table-column", "table-caption", "-webkit-box", "-webkit-flex", "-moz-box", "-ms-flexbox", "-ms-grid",
    };
    std::size_t words = 0;
    for (std::size_t k = 0; k < display->size();) {
        const std::size_t from = display->find_first_not_of(" \t\r\n\f", k);
        if (from == std::string::npos)
            break;
        const std::size_t to = std::min(display->find_first_of(" \t\r\n\f", from), display->size());
        const std::string_view word = std::string_view(*display).substr(from, to - from);
        if (std::find(std::begin(BlockLevel), std::end(BlockLevel), word) == std::end(BlockLevel))
            return true;
        ++words;
        k = to;
    }
    return words == 0;
}

// Whether a selector names strong or em as an element (not a class, an id, a
// pseudo-class or an attribute value).
bool NamesStrongOrEm(std::string_view selectors)
{
    for (std::size_t k = 0; k < selectors.size();) {
        const unsigned char c = static_cast<unsigned char>(selectors[k]);
        if (c == '"' || c == '\'') {
            k = SkipCssString(selectors, k);
            continue;
        }
        if (!IsCssNameByte(c)) {
            ++k;
            continue;
        }
        std::size_t end = k;
        while (end < selectors.size() && IsCssNameByte(static_cast<unsigned char>(selectors[end])))
            ++end;
        const char before = k > 0 ? selectors[k - 1] : ' ';
        const std::string_view word = selectors.substr(k, end - k);
        if ((EqualsIgnoringCase(word, "strong") || EqualsIgnoringCase(word, "em")) && !std::strchr(".#:[=@|", before)
            && (end >= selectors.size() || selectors[end] != '('))
            return true;
        k = end;
    }
    return false;
}

// Calls `each` with every class ('.') and id ('#') that a compound requires
// before its first attribute or pseudo-class; false when one cannot be read
// (an escape).
template <typename Each>
bool ForEachRequiredName(std::string_view compound, Each each)
{
    for (std::size_t k = 0; k < compound.size(); ++k) {
        if (compound[k] == '[' || compound[k] == ':')
            break;
        if (compound[k] != '.' && compound[k] != '#')
            continue;
        std::size_t end = k + 1;
        while (end < compound.size() && IsCssNameByte(static_cast<unsigned char>(compound[end])))
            ++end;
        const std::string_view name = compound.substr(k + 1, end - k - 1);
        if (name.empty() || name.find('\\') != std::string_view::npos)
            return false;
        each(name, compound[k]);
        k = end - 1;
    }
    return true;
}

// The first class or id a compound requires, with its kind ('.' or '#'), or
// its element name ('t'), or nothing when it requires neither.
std::pair<std::string, char> FirstRequiredName(std::string_view compound)
{
    std::pair<std::string, char> first;
    if (!ForEachRequiredName(compound, [&](std::string_view name, char kind) {
            if (first.first.empty())
                first = {std::string(name), kind};
        }))
        return {};
    if (!first.first.empty())
        return first;
    std::size_t end = 0;
    while (end < compound.size() && IsCssNameByte(static_cast<unsigned char>(compound[end])))
        ++end;
    const std::string_view type = compound.substr(0, end);
    if (type.empty() || type.find('\\') != std::string_view::npos || (end < compound.size() && compound[end] == '|'))
        return {};
    std::string lower;
    for (char c : type)
        lower.push_back(Lower(c));
    return {lower, 't'};
}

// Strips the combinator at the end of `part`: whether it was a child one.
bool StripCombinator(std::string_view& part)
{
    bool child = false;
    while (!part.empty() && std::strchr(" \t\r\n\f>", part.back())) {
        child = child || part.back() == '>';
        part.remove_suffix(1);
    }
    return child;
}

// The element name a compound requires, lower-case, or empty where it may
// match any element.
std::string TypeName(std::string_view compound)
{
    std::size_t end = 0;
    while (end < compound.size() && IsCssNameByte(static_cast<unsigned char>(compound[end])))
        ++end;
    std::string lower;
    if (compound.substr(0, end).find('\\') != std::string_view::npos || (end < compound.size() && compound[end] == '|'))
        return lower;
    for (char c : compound.substr(0, end))
        lower.push_back(Lower(c));
    return lower;
}

// What a rule that may display its elements inline says of list items and
// cells: by name, by the classes and ids its last part requires, or by the
// element they must be inside. A rule on a pseudo-element displays no element.
void NoteInlineDisplay(std::string_view selector, std::string_view type, std::string_view compound, PageFacts& facts)
{
    std::string lower;
    for (char c : compound)
        lower.push_back(Lower(c));
    for (std::string_view pseudo : {"::", ":before", ":after", ":first-line", ":first-letter", ":marker"})
        if (lower.find(pseudo) != std::string::npos)
            return;
    if (!type.empty()) {
        const unsigned item = ItemBitOf(type);
        if (!item)
            return;
        // The nearest part before it that requires a class, an id or a name,
        // when only descendant and child combinators lead there.
        std::string_view before = selector.substr(0, selector.size() - compound.size());
        bool children = StripCombinator(before);
        if (!before.empty() && selector.find_first_of("+~") == std::string_view::npos) {
            // A class or an id narrows more than a tag name: the nearest of
            // those, else the nearest name. The parts passed on the way are
            // what lies between, innermost first.
            std::pair<std::string, char> zone;
            bool zoneChildren = false;
            std::vector<std::string> zoneBetween, between;
            while (!before.empty() && zone.second != '.' && zone.second != '#') {
                std::size_t from = before.size();
                while (from > 0 && !std::strchr(" \t\r\n\f>", before[from - 1]))
                    --from;
                const std::string_view part = before.substr(from);
                auto required = FirstRequiredName(part);
                if (!required.first.empty() && (zone.first.empty() || required.second != 't')) {
                    zone = std::move(required);
                    zoneChildren = children;
                    zoneBetween = between;
                }
                between.push_back(TypeName(part));
                before = before.substr(0, from);
                const bool child = StripCombinator(before);
                children = children && child;
            }
            // Every item lies inside html and body, present in the tree even
            // where the page leaves their tags out.
            const bool everywhere = zone.second == 't' && (zone.first == "html" || zone.first == "body");
            if (!zone.first.empty() && !everywhere) {
                std::reverse(zoneBetween.begin(), zoneBetween.end());
                if (!zoneChildren)
                    zoneBetween.clear();
                for (PageFacts::Zone& known : facts.inlineZones)
                    if (known.kind == zone.second && known.name == zone.first && known.childrenOnly == zoneChildren
                        && known.between == zoneBetween) {
                        known.items |= item;
                        return;
                    }
                facts.inlineZones.push_back({std::move(zone.first), zone.second, item, zoneChildren, std::move(zoneBetween)});
                return;
            }
        }
        facts.inlineItems |= item;
        return;
    }
    bool named = false;
    const bool readable = ForEachRequiredName(compound, [&](std::string_view name, char kind) {
        if (std::none_of(facts.inlineNames.begin(), facts.inlineNames.end(),
                         [&](const PageFacts::Zone& z) { return z.kind == kind && z.name == name; }))
            facts.inlineNames.push_back({std::string(name), kind, AllItems, false, {}});
        named = true;
    });
    if (!readable) {
        facts.inlineItems = AllItems;
        return;
    }
    if (!named)
        facts.inlineItems = AllItems;
}

// Reads a style sheet's rules, descending into the at-rules that hold rules.
void ReadCss(std::string_view css, PageFacts& facts, int depth = 0)
{
    for (std::size_t k = 0; k < css.size();) {
        const std::size_t stop = SkipToCss(css, k, "{;}");
        if (stop >= css.size())
            return;
        if (css[stop] != '{') {
            k = stop + 1;
            continue;
        }
        std::string_view prelude = css.substr(k, stop - k);
        while (!prelude.empty() && std::strchr(" \t\r\n\f", prelude.front()))
            prelude.remove_prefix(1);
        const std::size_t close = std::min(SkipToCss(css, stop + 1, "}"), css.size());
        const std::string_view block = css.substr(stop + 1, close - stop - 1);
        if (!prelude.empty() && prelude.front() == '@') {
            if (depth < 8 && !StartsWithIgnoringCase(prelude, "@font-face") && !StartsWithIgnoringCase(prelude, "@page")
                && !StartsWithIgnoringCase(prelude, "@keyframes") && !StartsWithIgnoringCase(prelude, "@-"))
                ReadCss(block, facts, depth + 1);
        } else if (!prelude.starts_with("<!--") || prelude.size() > 4) {
            if (NamesStrongOrEm(prelude))
                facts.namesStrongOrEm = true;
            const bool whiteSpace = SetsWhiteSpaceShown(block);
            const bool inlineDisplay = MayDisplayInline(block);
            if (whiteSpace || inlineDisplay)
                ForEachLastType(prelude, [&](std::string_view type, std::string_view compound, std::string_view selector) {
                    if (whiteSpace && type.empty())
                        facts.whiteSpaceShown = true;
                    else if (whiteSpace && !ShowsWhiteSpaceAnyway(type)
                             && std::find(facts.whiteSpaceElements.begin(), facts.whiteSpaceElements.end(), type)
                                    == facts.whiteSpaceElements.end())
                        facts.whiteSpaceElements.emplace_back(type);
                    if (inlineDisplay)
                        NoteInlineDisplay(selector, type, compound, facts);
                });
        }
        k = close + 1;
    }
}

// The name of the tag whose "<" is the last one before `at`, when `at` lies
// inside that tag.
std::string_view EnclosingTagName(std::string_view page, std::size_t at)
{
    const std::size_t lt = page.rfind('<', at);
    if (lt == std::string_view::npos || page.find('>', lt) < at)
        return {};
    std::size_t end = lt + 1;
    while (end < page.size() && IsLetter(static_cast<unsigned char>(page[end])))
        ++end;
    return page.substr(lt + 1, end - lt - 1);
}

// The characters a CSS white-space run may go next to, in any context.
bool IsCssSeparator(char c) { return c == '{' || c == '}' || c == ';' || c == ','; }

bool IsCssMergeSafe(char c) { return c && std::strchr("{}();:,>~!\"'[]", c); }

// The output of one pass, written through a pointer: the maximum form never
// writes more bytes than it reads.
class Out {
public:
    explicit Out(std::size_t capacity)
    {
        text_.resize(capacity + 64);
        o_ = text_.data();
        end_ = o_ + text_.size();
    }
    [[gnu::always_inline]] void Put(char c)
    {
        if (o_ == end_) [[unlikely]]
            Grow(1);
        *o_++ = c;
    }
    [[gnu::always_inline]] void Put(const char* p, std::size_t n)
    {
        if (std::size_t(end_ - o_) < n) [[unlikely]]
            Grow(n);
        std::memcpy(o_, p, n);
        o_ += n;
    }
    void Put(std::string_view s) { Put(s.data(), s.size()); }
    // The same, where 16 bytes from `p` may be read (`loadable`): a short
    // piece then goes in one move, without a call.
    [[gnu::always_inline]] void Put(const char* p, std::size_t n, bool loadable)
    {
#if defined(__SSE2__)
        if (n <= 16 && loadable) {
            if (end_ - o_ < 16) [[unlikely]]
                Grow(16);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o_), _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
            o_ += n;
            return;
        }
#endif
        Put(p, n);
    }
    // Room for `n` bytes, to be written through the pointer and then kept with Advance.
    [[gnu::always_inline]] char* Room(std::size_t n)
    {
        if (std::size_t(end_ - o_) < n) [[unlikely]]
            Grow(n);
        return o_;
    }
    void Advance(std::size_t n) { o_ += n; }
    std::size_t Size() const { return std::size_t(o_ - text_.data()); }
    void Truncate(std::size_t size) { o_ = text_.data() + size; }
    std::string Finish()
    {
        text_.resize(Size());
        return std::move(text_);
    }

private:
    [[gnu::noinline, gnu::cold]] void Grow(std::size_t n)
    {
        const std::size_t size = Size();
        text_.resize(std::max(text_.size() * 2, size + n + 64));
        o_ = text_.data() + size;
        end_ = text_.data() + text_.size();
    }

    std::string text_;
    char* o_;
    char* end_;
};

void CompactCssInto(std::string_view css, bool declarations, Out& out)
{
    const char* p = css.data();
    const std::size_t n = css.size();
    int brace = declarations ? 1 : 0;
    int paren = 0;
    bool atPrelude = false;  // between an at-keyword and its block or semicolon
    const std::size_t start = out.Size();
    // What the last byte written was, where it matters: a separator, or a
    // CDO/CDC marker ('M'), or anything else ('a'); '\0' at the start.
    char last = '\0';
    auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; };
    auto nextSignificant = [&](std::size_t k) {
        for (;;) {
            while (k < n && isSpace(p[k]))
                ++k;
            if (k + 1 < n && p[k] == '/' && p[k + 1] == '*') {
                k = SkipCssComment(css, k);
                continue;
            }
            return k;
        }
    };
    for (std::size_t i = 0; i < n;) {
        const char c = p[i];
        if (isSpace(c) || (c == '/' && i + 1 < n && p[i + 1] == '*')) {
            const std::size_t j = nextSignificant(i);
            bool hadSpace = false;
            for (std::size_t k = i; k < j && !hadSpace;) {
                if (p[k] == '/' && k + 1 < j && p[k + 1] == '*') {
                    k = SkipCssComment(css, k);
                    continue;
                }
                hadSpace = isSpace(p[k]);
                ++k;
            }
            const char next = j < n ? p[j] : '\0';
            if (!hadSpace) {
                // Only comments: they go unless the bytes on either side would join.
                if (last && next && !IsCssMergeSafe(last) && last != 'M' && !IsCssMergeSafe(next))
                    out.Put("/**/");
                i = j;
                continue;
            }
            bool drop = last == '\0' || next == '\0' || IsCssSeparator(last) || IsCssSeparator(next) || last == '('
                        || next == ')' || last == 'M' || (next == '<' && css.substr(j, 4) == "<!--")
                        || (next == '-' && css.substr(j, 3) == "-->");
            if (brace > 0 && paren == 0 && (last == ':' || next == '!'))
                drop = true;
            if (atPrelude && paren > 0 && last == ':')
                drop = true;
            if (brace == 0 && paren == 0
                && (last == '>' || last == '+' || last == '~' || next == '>' || next == '+' || next == '~'))
                drop = true;
            if (!drop) {
                out.Put(' ');
                last = ' ';
            }
            i = j;
            continue;
        }
        if (c == '"' || c == '\'') {
            const std::size_t end = SkipCssString(css, i);
            out.Put(p + i, end - i);
            last = 'a';
            i = end;
            continue;
        }
        if (c == '\\') {
            const std::size_t end = std::min(css.compare(i + 1, 2, "\r\n") == 0 ? i + 3 : i + 2, n);
            out.Put(p + i, end - i);
            last = 'a';
            i = end;
            continue;
        }
        if ((c == 'u' || c == 'U') && i + 4 <= n && (i == 0 || !IsCssNameByte(static_cast<unsigned char>(p[i - 1])))
            && EqualsIgnoringCase(css.substr(i, 4), "url(")) {
            std::size_t k = i + 4;
            while (k < n && isSpace(p[k]))
                ++k;
            if (k < n && p[k] != '"' && p[k] != '\'') {
                // An unquoted url is one token, its blanks included.
                while (k < n && p[k] != ')') {
                    if (p[k] == '\\')
                        ++k;
                    ++k;
                }
                k = std::min(k + 1, n);
                out.Put(p + i, k - i);
                last = 'a';
                i = k;
                continue;
            }
        }
        if (c == '<' && css.substr(i, 4) == "<!--") {
            out.Put("<!--");
            last = 'M';
            i += 4;
            continue;
        }
        if (c == '-' && css.substr(i, 3) == "-->" && (last == '\0' || last == ' ' || last == 'M' || IsCssSeparator(last))) {
            out.Put("-->");
            last = 'M';
            i += 3;
            continue;
        }
        if (c == '@')
            atPrelude = true;
        else if (c == '{' || c == ';')
            atPrelude = false;
        if (c == '{')
            ++brace;
        else if (c == '}' && brace > 0)
            --brace;
        else if (c == '(')
            ++paren;
        else if (c == ')' && paren > 0)
            --paren;
        out.Put(c);
        last = (c == '{' || c == '}' || c == ';' || c == ',' || c == '(' || c == ')' || c == ':' || c == '!' || c == '>'
                || c == '+' || c == '~')
                   ? c
                   : 'a';
        ++i;
    }
    // A blank written before the end goes too.
    if (out.Size() > start && last == ' ')
        out.Truncate(out.Size() - 1);
}

// ---- Character references in text

// Named references the maximum form writes as their character, with the code
// point each stands for. The verifier compares the decoded text, so a wrong
// row here could only make a page fall back.
struct NamedReference {
    std::string_view name;
    char32_t code;
};

constexpr NamedReference NamedReferences[] = {
    {"AElig", 0xC6}, {"Aacute", 0xC1}, {"Acirc", 0xC2}, {"Agrave", 0xC0}, {"Aring", 0xC5}, {"Atilde", 0xC3},
    {"Auml", 0xC4}, {"Ccedil", 0xC7}, {"Dagger", 0x2021}, {"ETH", 0xD0}, {"Eacute", 0xC9}, {"Ecirc", 0xCA},
    {"Egrave", 0xC8}, {"Euml", 0xCB}, {"GT", '>'}, {"Iacute", 0xCD}, {"Icirc", 0xCE}, {"Igrave", 0xCC},
    {"Iuml", 0xCF}, {"Ntilde", 0xD1}, {"Oacute", 0xD3}, {"Ocirc", 0xD4}, {"Ograve", 0xD2}, {"Oslash", 0xD8},
    {"Otilde", 0xD5}, {"Ouml", 0xD6}, {"Prime", 0x2033}, {"QUOT", '"'}, {"THORN", 0xDE}, {"Uacute", 0xDA},
    {"Ucirc", 0xDB}, {"Ugrave", 0xD9}, {"Uuml", 0xDC}, {"Yacute", 0xDD}, {"aacute", 0xE1}, {"acirc", 0xE2},
    {"acute", 0xB4}, {"aelig", 0xE6}, {"agrave", 0xE0}, {"apos", '\''}, {"aring", 0xE5}, {"atilde", 0xE3},
    {"auml", 0xE4}, {"bdquo", 0x201E}, {"brvbar", 0xA6}, {"bull", 0x2022}, {"ccedil", 0xE7}, {"cedil", 0xB8},
    {"cent", 0xA2}, {"copy", 0xA9}, {"curren", 0xA4}, {"dArr", 0x21D3}, {"dagger", 0x2020}, {"darr", 0x2193},
    {"deg", 0xB0}, {"divide", 0xF7}, {"eacute", 0xE9}, {"ecirc", 0xEA}, {"egrave", 0xE8}, {"emsp", 0x2003},
    {"ensp", 0x2002}, {"eth", 0xF0}, {"euml", 0xEB}, {"euro", 0x20AC}, {"frac12", 0xBD}, {"frac14", 0xBC},
    {"frac34", 0xBE}, {"ge", 0x2265}, {"gt", '>'}, {"hArr", 0x21D4}, {"harr", 0x2194}, {"hearts", 0x2665},
    {"hellip", 0x2026}, {"iacute", 0xED}, {"icirc", 0xEE}, {"iexcl", 0xA1}, {"igrave", 0xEC}, {"infin", 0x221E},
    {"iquest", 0xBF}, {"iuml", 0xEF}, {"lArr", 0x21D0}, {"laquo", 0xAB}, {"larr", 0x2190}, {"ldquo", 0x201C},
    {"le", 0x2264}, {"lrm", 0x200E}, {"lsaquo", 0x2039}, {"lsquo", 0x2018}, {"macr", 0xAF}, {"mdash", 0x2014},
    {"micro", 0xB5}, {"middot", 0xB7}, {"minus", 0x2212}, {"nbsp", 0xA0}, {"ndash", 0x2013}, {"ne", 0x2260},
    {"not", 0xAC}, {"ntilde", 0xF1}, {"oacute", 0xF3}, {"ocirc", 0xF4}, {"ograve", 0xF2}, {"ordf", 0xAA},
    {"ordm", 0xBA}, {"oslash", 0xF8}, {"otilde", 0xF5}, {"ouml", 0xF6}, {"para", 0xB6}, {"permil", 0x2030},
    {"plusmn", 0xB1}, {"pound", 0xA3}, {"prime", 0x2032}, {"quot", '"'}, {"rArr", 0x21D2}, {"raquo", 0xBB},
    {"rarr", 0x2192}, {"rdquo", 0x201D}, {"reg", 0xAE}, {"rlm", 0x200F}, {"rsaquo", 0x203A}, {"rsquo", 0x2019},
    {"sbquo", 0x201A}, {"sect", 0xA7}, {"shy", 0xAD}, {"sup1", 0xB9}, {"sup2", 0xB2}, {"sup3", 0xB3},
    {"szlig", 0xDF}, {"thinsp", 0x2009}, {"thorn", 0xFE}, {"times", 0xD7}, {"trade", 0x2122}, {"uArr", 0x21D1},
    {"uacute", 0xFA}, {"uarr", 0x2191}, {"ucirc", 0xFB}, {"ugrave", 0xF9}, {"uml", 0xA8}, {"uuml", 0xFC},
    {"yacute", 0xFD}, {"yen", 0xA5}, {"yuml", 0xFF}, {"zwj", 0x200D}, {"zwnj", 0x200C},
    // Written "&amp;" and "&lt;" where the bare character could start a reference or a tag.
    {"AMP", '&'}, {"LT", '<'}, {"amp", '&'}, {"lt", '<'},
};

// The same, by name, for a binary search.
constexpr auto NamedReferencesByName = [] {
    std::array<NamedReference, std::size(NamedReferences)> sorted{};
    std::copy(std::begin(NamedReferences), std::end(NamedReferences), sorted.begin());
    std::sort(sorted.begin(), sorted.end(), [](const NamedReference& a, const NamedReference& b) { return a.name < b.name; });
    return sorted;
}();
static_assert(std::adjacent_find(NamedReferencesByName.begin(), NamedReferencesByName.end(),
                                 [](const NamedReference& a, const NamedReference& b) { return a.name == b.name; })
                  == NamedReferencesByName.end(),
              "every name once");

// The names the parser reads as references without their ";".
constexpr std::string_view LegacyReferences[] = {
    "AElig", "AMP", "Aacute", "Acirc", "Agrave", "Aring", "Atilde", "Auml", "COPY", "Ccedil", "ETH", "Eacute",
    "Ecirc", "Egrave", "Euml", "GT", "Iacute", "Icirc", "Igrave", "Iuml", "LT", "Ntilde", "Oacute", "Ocirc",
    "Ograve", "Oslash", "Otilde", "Ouml", "QUOT", "REG", "THORN", "Uacute", "Ucirc", "Ugrave", "Uuml", "Yacute",
    "aacute", "acirc", "acute", "aelig", "agrave", "amp", "aring", "atilde", "auml", "brvbar", "ccedil", "cedil",
    "cent", "copy", "curren", "deg", "divide", "eacute", "ecirc", "egrave", "eth", "euml", "frac12", "frac14",
    "frac34", "gt", "iacute", "icirc", "iexcl", "igrave", "iquest", "iuml", "laquo", "lt", "macr", "micro",
    "middot", "nbsp", "not", "ntilde", "oacute", "ocirc", "ograve", "ordf", "ordm", "oslash", "otilde", "ouml",
    "para", "plusmn", "pound", "quot", "raquo", "reg", "sect", "shy", "sup1", "sup2", "sup3", "szlig", "thorn",
    "times", "uacute", "ucirc", "ugrave", "uml", "uuml", "yacute", "yen", "yuml",
};

// ASCII characters that mean the same written bare in text, whatever surrounds
// them: not "<" or "&", not letters, digits, "#", ";", "/", "!" or "?", which
// could join a bare "&" or "<" before them into a reference or a tag, not
// white space, which the parser and CSS treat apart, and not the characters
// of template syntax.
constexpr bool IsBareInText(char32_t c)
{
    return c < 0x80 && c != 0 && std::string_view(">\"'@.()*+,-:=[]^_|~`").find(char(c)) != std::string_view::npos;
}

// Whether the page declares UTF-8 in a meta tag among its first 1024 bytes.
bool DeclaresUtf8(std::string_view page)
{
    const std::string_view head = page.substr(0, 1024);
    for (std::size_t at = 0; (at = FindIgnoringCase(head.data(), at, head.size(), "charset")) < head.size(); at += 7) {
        std::size_t k = at + 7;
        while (k < head.size() && std::strchr(" \t\r\n\f", head[k]))
            ++k;
        if (k >= head.size() || head[k] != '=')
            continue;
        ++k;
        while (k < head.size() && std::strchr(" \t\r\n\f\"'", head[k]))
            ++k;
        const std::string_view value = head.substr(k, 5);
        if (!EqualsIgnoringCase(value, "utf-8") && !EqualsIgnoringCase(value.substr(0, 4), "utf8"))
            continue;
        const std::size_t lt = head.rfind('<', at);
        if (lt != std::string_view::npos && head.find('>', lt) > at && EqualsIgnoringCase(head.substr(lt + 1, 4), "meta"))
            return true;
    }
    return false;
}

// Whether a byte of `page` lies beyond ASCII; 16 bytes at a time, whose high
// bits are the answer.
bool HoldsBeyondAscii(std::string_view page)
{
    std::size_t i = 0;
#if defined(__SSE2__)
    for (; i + 16 <= page.size(); i += 16)
        if (Bits16(Load16(page.data() + i)))
            return true;
#endif
    return std::any_of(page.begin() + std::ptrdiff_t(i), page.end(),
                       [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

// Whether other characters may be written bare: the page starts with a
// byte-order mark, or it declares UTF-8 the way a browser looks for it (a
// charset in a meta tag among the first 1024 bytes) and already holds a byte
// beyond ASCII. A page in ASCII alone reads the same in any charset a server
// may announce; it stays so.
bool WritesUtf8(std::string_view page)
{
    if (page.starts_with("\xEF\xBB\xBF"))
        return true;
    return DeclaresUtf8(page) && HoldsBeyondAscii(page);
}

void PutUtf8(char32_t c, Out& out)
{
    if (c < 0x800) {
        out.Put(char(0xC0 | (c >> 6)));
    } else if (c < 0x10000) {
        out.Put(char(0xE0 | (c >> 12)));
        out.Put(char(0x80 | ((c >> 6) & 0x3F)));
    } else {
        out.Put(char(0xF0 | (c >> 18)));
        out.Put(char(0x80 | ((c >> 12) & 0x3F)));
        out.Put(char(0x80 | ((c >> 6) & 0x3F)));
    }
    out.Put(char(0x80 | (c & 0x3F)));
}

std::size_t Utf8Size(char32_t c) { return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4; }

// ---- The pass

enum class Token : std::uint8_t { Text, Start, End, Comment, Eof };

struct Next {
    Token token;
    const ElementInfo* element = nullptr;
};

class MaximalPass {
public:
    MaximalPass(std::string_view page, const PageFacts& facts)
        : p_(page.data()), n_(page.size()), facts_(facts), out_(page.size()), zones_(!facts.inlineZones.empty()),
          inlineNames_(!facts.inlineNames.empty()), whiteSpaceElements_(!facts.whiteSpaceElements.empty()),
          renames_(!facts.namesStrongOrEm), utf8_(WritesUtf8(page))
    {
    }

    std::string Run()
    {
        std::size_t i = 0;
        // A byte-order mark stays at byte 0.
        if (n_ >= 3 && std::memcmp(p_, "\xEF\xBB\xBF", 3) == 0) {
            out_.Put(p_, 3);
            i = 3;
        }
        while (i < n_) {
            bool ampersand = false;
            const std::size_t at = NextLt(i, ampersand);
            if (at > i)
                Text(i, at, ampersand);
            if (at >= n_)
                break;
            i = Markup(at);
        }
        Before({Token::Eof});
        return out_.Finish();
    }

private:
    bool TextVerbatim() const { return preDepth_ > 0 || facts_.whiteSpaceShown; }

    // A list item or cell is a block unless the page's CSS may lay it out
    // inline. Once text or an element of the body has closed the head, the
    // parser ignores the head's end tag and a body tag: they are nothing.
    Kind KindOf(const ElementInfo& element, Token next) const
    {
        if (In<Name::Head, Name::Body>(element.id) && bodyOpen_ && (next == Token::End) == (element.id == Name::Head))
            return Kind::Hidden;
        if (element.kind != Kind::Item)
            return element.kind;
        const unsigned item = element.item;
        if (startInline_ && next == Token::Start)
            return Kind::Item;
        return (facts_.inlineItems | zoneItems_ | inlineAfter_) & item ? Kind::Item : Kind::Block;
    }

    // The elements open, as far as this pass can follow the parser, while the
    // page's CSS lays out items inline inside some elements: what the zones
    // make of the items inside each.
    struct OpenElement {
        std::string name;  // lower-case
        Name id = Name::Other;
        unsigned inside = 0;  // the items inline anywhere inside it
        unsigned asItem = 0;  // the items inline where it stands
        // The zones of children only that reach it: the zone, and how many of
        // the elements between it has come through.
        std::vector<std::pair<std::size_t, std::size_t>> reach;
    };

    // The items inline as children of the element open last.
    unsigned ChildItems() const
    {
        if (open_.empty())
            return 0;
        unsigned items = open_.back().inside;
        for (const auto& [zone, passed] : open_.back().reach)
            if (passed == facts_.inlineZones[zone].between.size())
                items |= facts_.inlineZones[zone].items;
        return items;
    }

    void Push(std::string lower, Name id, std::string_view classes, std::string_view idValue)
    {
        OpenElement e{std::move(lower), id, 0, ChildItems(), {}};
        if (!open_.empty()) {
            e.inside = open_.back().inside;
            for (const auto& [zone, passed] : open_.back().reach) {
                const std::vector<std::string>& between = facts_.inlineZones[zone].between;
                if (passed < between.size() && (between[passed].empty() || between[passed] == e.name))
                    e.reach.emplace_back(zone, passed + 1);
            }
        }
        for (std::size_t z = 0; z < facts_.inlineZones.size(); ++z) {
            const PageFacts::Zone& zone = facts_.inlineZones[z];
            if (!OpensZone(zone, e.name, classes, idValue))
                continue;
            if (zone.childrenOnly)
                e.reach.emplace_back(z, 0);
            else
                e.inside |= zone.items;
        }
        open_.push_back(std::move(e));
    }

    // The innermost open element named `lower` above any of `bounds`, or npos.
    std::size_t FindOpen(std::string_view lower, std::initializer_list<Name> bounds) const
    {
        for (std::size_t k = open_.size(); k-- > 0;) {
            if (open_[k].name == lower)
                return k;
            if (std::find(bounds.begin(), bounds.end(), open_[k].id) != bounds.end())
                return std::string_view::npos;
        }
        return std::string_view::npos;
    }

    void PopThrough(std::size_t k)
    {
        if (k < open_.size())
            open_.resize(k);
    }

    // The innermost open element of `names`, or npos.
    std::size_t Nearest(std::initializer_list<Name> names) const
    {
        for (std::size_t k = open_.size(); k-- > 0;)
            if (std::find(names.begin(), names.end(), open_[k].id) != names.end())
                return k;
        return std::string_view::npos;
    }

    // What an end tag closes: the innermost open element of its name, unless
    // an element the parser would not pass lies above it. A formatting element
    // with blocks inside leaves them open, under its parent.
    void ClosedBy(std::string_view lower, const ElementInfo& element)
    {
        if (element.id == Name::Html || element.id == Name::Body || element.id == Name::Head)
            return;
        const bool special = IsSpecial(element);
        bool passedSpecial = false;
        for (std::size_t k = open_.size(); k-- > 0;) {
            const OpenElement& e = open_[k];
            if (e.name == lower) {
                if (passedSpecial)
                    open_.erase(open_.begin() + std::ptrdiff_t(k));
                else
                    open_.resize(k);
                return;
            }
            const bool bound = special ? e.id == Name::Table || e.id == Name::Td || e.id == Name::Th
                                       : IsSpecial(Lookup(e.name));
            if (bound && !element.formatting)
                return;
            passedSpecial = passedSpecial || bound;
        }
    }

    // The items inline where the element an end tag closes stands.
    unsigned ItemsClosedBy(std::string_view lower) const
    {
        for (std::size_t k = open_.size(); k-- > 0;)
            if (open_[k].name == lower)
                return open_[k].asItem;
        return ChildItems();
    }

    // The elements a start tag closes, and the table parts it opens, as the
    // parser does on ordinary pages; where this differs, the comparison says so.
    // False where the parser drops the tag.
    bool OpenedBy(const ElementInfo& element, std::string_view lower)
    {
        auto closeItem = [&](std::initializer_list<Name> names) {
            for (std::size_t k = open_.size(); k-- > 0;) {
                const OpenElement& e = open_[k];
                if (std::find(names.begin(), names.end(), e.id) != names.end()) {
                    open_.resize(k);
                    return;
                }
                if (IsSpecial(Lookup(e.name)) && e.name != "address" && e.name != "div" && e.id != Name::P)
                    return;
            }
        };
        switch (element.id) {
        case Name::Li:
            closeItem({Name::Li});
            break;
        case Name::Dt:
        case Name::Dd:
            closeItem({Name::Dt, Name::Dd});
            break;
        case Name::Td:
        case Name::Th:
        case Name::Tr:
        case Name::Tbody:
        case Name::Thead:
        case Name::Tfoot: {
            // A cell closes the cell open in its row, a row the row, a part
            // the part; what is missing between the table and the new element
            // the parser makes up. Outside a table the tag is nothing.
            const int level = element.id == Name::Td || element.id == Name::Th ? 3 : element.id == Name::Tr ? 2 : 1;
            for (;;) {
                const std::size_t k = Nearest({Name::Td, Name::Th, Name::Tr, Name::Tbody, Name::Thead, Name::Tfoot, Name::Table});
                if (k == std::string_view::npos)
                    return false;
                const Name found = open_[k].id;
                const int at = found == Name::Table ? 0 : found == Name::Tr ? 2 : found == Name::Td || found == Name::Th ? 3 : 1;
                if (at >= level) {
                    open_.resize(k);
                    continue;
                }
                open_.resize(k + 1);
                if (at < 1 && level > 1)
                    Push("tbody", Name::Tbody, {}, {});
                if (at < 2 && level > 2)
                    Push("tr", Name::Tr, {}, {});
                break;
            }
            break;
        }
        case Name::Option:
            if (!open_.empty() && open_.back().id == Name::Option)
                open_.pop_back();
            break;
        case Name::Optgroup:
            if (!open_.empty() && open_.back().id == Name::Option)
                open_.pop_back();
            if (!open_.empty() && open_.back().id == Name::Optgroup)
                open_.pop_back();
            break;
        default:
            break;
        }
        if (element.closesP || element.id == Name::Li || element.id == Name::Dt || element.id == Name::Dd)
            PopThrough(FindOpen("p", {Name::Table, Name::Td, Name::Th, Name::Html}));
        const bool heading = lower.size() == 2 && lower[0] == 'h' && lower[1] >= '1' && lower[1] <= '6';
        if (heading && !open_.empty() && open_.back().name.size() == 2 && open_.back().name[0] == 'h'
            && open_.back().name[1] >= '1' && open_.back().name[1] <= '6')
            open_.pop_back();
        return true;
    }

    // Whether the CSS keeps the white space inside elements named `name`.
    bool KeepsWhiteSpace(std::string_view name) const
    {
        for (const std::string& kept : facts_.whiteSpaceElements)
            if (EqualsIgnoringCase(name, kept))
                return true;
        return false;
    }

    // Settles what stands between the last token and the next one: the
    // pending white space, and an optional tag left waiting for what follows.
    [[gnu::always_inline]] void Before(Next next)
    {
        const bool tag = next.token == Token::Start || next.token == Token::End;
        const Kind kind = tag ? KindOf(*next.element, next.token) : Kind::Inline;
        const bool hidden = next.token == Token::Comment || (tag && kind == Kind::Hidden);
        bool blank = false;
        if (pendingSpace_ && !hidden) {
            if (formattingOpen_ > 0)
                blank = true;  // even white space opens the formatting elements again: it stays, as one blank
            else if (foreignDepth_ > 0)
                blank = next.token != Token::Eof;
            else if (next.token == Token::Eof || blockEdge_)
                blank = false;
            else if (tag && kind == Kind::Block)
                blank = false;
            else
                blank = true;
        }
        if (omittable_ && !blank && MayOmit(next)) {
            out_.Truncate(omitAt_);
            // Past a table part whose end tag went, a row belongs to that part.
            if (!omitStart_ && (omitName_ == Name::Thead || omitName_ == Name::Tbody || omitName_ == Name::Tfoot))
                tableMode_ = false;
        }
        omittable_ = false;
        if (!tag)
            tableMode_ = false;
        if (blank)
            out_.Put(' ');
        if (!hidden) {
            pendingSpace_ = false;
            if (next.token == Token::Text)
                blockEdge_ = false;
            else if (tag) {
                if (kind == Kind::Block)
                    blockEdge_ = true;
                else if (kind == Kind::Inline)
                    blockEdge_ = false;
                else if (blank)
                    blockEdge_ = false;
            }
        }
    }

    // Whether the tag left waiting may go, given what follows it in the result.
    bool MayOmit(const Next& next) const
    {
        const bool start = next.token == Token::Start, end = next.token == Token::End, eof = next.token == Token::Eof;
        const Name n = next.element ? next.element->id : Name::Other;
        static_assert(unsigned(Name::Colgroup) < 64, "every name has a bit");
        auto in = [n](std::initializer_list<Name> names) {
            std::uint64_t set = 0;
            for (Name name : names)
                set |= std::uint64_t(1) << unsigned(name);
            return (set >> unsigned(n)) & 1;
        };
        auto startOf = [&](std::initializer_list<Name> names) { return start && in(names); };
        auto endOf = [&](std::initializer_list<Name> names) { return end && in(names); };
        if (omitStart_) {
            switch (omitName_) {
            case Name::Html:
                return next.token != Token::Comment;
            case Name::Head:
                return start || endOf({Name::Head});
            case Name::Body:
                return next.token != Token::Comment && !(start && next.element->goesToHead);
            case Name::Tbody:
                return startOf({Name::Tr});
            default:
                return false;
            }
        }
        switch (omitName_) {
        case Name::Li:
            return startOf({Name::Li}) || endOf({Name::Ul, Name::Ol, Name::Menu}) || eof;
        case Name::Dt:
            return startOf({Name::Dt, Name::Dd});
        case Name::Dd:
            return startOf({Name::Dt, Name::Dd}) || endOf({Name::Dl}) || eof;
        case Name::P:
            return (start && next.element->closesP) || (end && next.element->endsPParent) || eof;
        case Name::Td:
        case Name::Th:
            return startOf({Name::Td, Name::Th}) || endOf({Name::Tr, Name::Tbody, Name::Thead, Name::Tfoot, Name::Table})
                   || eof;
        case Name::Tr:
            return startOf({Name::Tr}) || endOf({Name::Tbody, Name::Thead, Name::Tfoot, Name::Table}) || eof;
        case Name::Thead:
            return startOf({Name::Tbody, Name::Tfoot});
        case Name::Tbody:
            return startOf({Name::Tbody, Name::Tfoot}) || endOf({Name::Table}) || eof;
        case Name::Tfoot:
            return endOf({Name::Table}) || eof;
        case Name::Colgroup:
            // A col or a template after it would go into it.
            return next.token != Token::Comment && next.token != Token::Text && !startOf({Name::Col})
                   && !(start && EqualsIgnoringCase(next.element->name, "template"));
        case Name::Option:
            return startOf({Name::Option, Name::Optgroup}) || endOf({Name::Select, Name::Datalist, Name::Optgroup}) || eof;
        case Name::Optgroup:
            return startOf({Name::Optgroup}) || endOf({Name::Select}) || eof;
        case Name::Head:
        case Name::Body:
        case Name::Html:
            return next.token != Token::Comment && next.token != Token::Text;
        default:
            return false;
        }
    }

    // Text p[from, to), which holds a "&" when `ampersand` says so.
    void Text(std::size_t from, std::size_t to, bool ampersand)
    {
        // Character references are written short in text without template syntax.
        decode_ = ampersand && !rules::HoldsTemplateSyntax(std::string_view(p_ + from, to - from));
        std::size_t i = from;
        while (i < to && IsSpaceAt(p_, i, n_))
            ++i;
        if (TextVerbatim()) {
            Before({Token::Text});
            PutText(from, to, to);
            bodyOpen_ = bodyOpen_ || i < to;
            return;
        }
        if (i > from)
            pendingSpace_ = true;
        if (i >= to)
            return;
        Before({Token::Text});
        bodyOpen_ = true;
        // Inside one stretch of text every run of white space is one blank;
        // single blanks between words are copied with the words.
        std::size_t copyFrom = i;
        for (;;) {
            const std::size_t w = RunFrom(i, to);
            if (w >= to) {
                PutText(copyFrom, to, to);
                return;
            }
            PutText(copyFrom, w, to);
            std::size_t s = w;
            while (s < to && IsSpaceAt(p_, s, n_))
                ++s;
            if (s >= to) {
                pendingSpace_ = true;
                return;
            }
            out_.Put(' ');
            i = copyFrom = s;
        }
    }

    // The page's bytes p[from, from + size).
    [[gnu::always_inline]] void PutPage(std::size_t from, std::size_t size)
    {
        out_.Put(p_ + from, size, from + 16 <= n_);
    }

    // An element or attribute name, lower-case outside foreign content as the
    // parser reads it: the same name, and more alike for gzip.
    [[gnu::always_inline]] void PutName(std::string_view name, bool foreign)
    {
        if (foreign) {
            PutPage(std::size_t(name.data() - p_), name.size());
            return;
        }
        const std::size_t from = std::size_t(name.data() - p_);
        // A short name is written 16 bytes at once: room for all of them.
        char* o = out_.Room(std::max<std::size_t>(name.size(), 16));
#if defined(__SSE2__)
        if (name.size() <= 16 && from + 16 <= n_) {
            const __m128i v = Load16(name.data());
            const __m128i upper = _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8('A' - 1)), _mm_cmplt_epi8(v, _mm_set1_epi8('Z' + 1)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_add_epi8(v, _mm_and_si128(upper, _mm_set1_epi8(0x20))));
            out_.Advance(name.size());
            return;
        }
#endif
        for (std::size_t k = 0; k < name.size(); ++k)
            o[k] = Lower(name[k]);
        out_.Advance(name.size());
    }

    // Text p[from, end), in a run of text that ends at `runEnd`, with its
    // character references written short when `decode_` says so.
    void PutText(std::size_t from, std::size_t end, std::size_t runEnd)
    {
        std::size_t i = from;
        while (decode_) {
            const void* amp = std::memchr(p_ + i, '&', end - i);
            if (!amp)
                break;
            const std::size_t at = std::size_t(static_cast<const char*>(amp) - p_);
            PutPage(i, at - i);
            i = ShortReference(at, end, runEnd);
        }
        PutPage(i, end - i);
    }

    // Writes the reference at p[at] (a "&") short, or as it stands, to `out`;
    // returns where it ends. In an attribute value (`attribute`), which ends
    // at `end`, a "<" is an ordinary character and a bare "&" follows the
    // attribute's own rule.
    std::size_t ShortReference(std::size_t at, std::size_t end, std::size_t runEnd, bool attribute = false)
    {
        return ShortReference(at, end, runEnd, attribute, out_);
    }

    std::size_t ShortReference(std::size_t at, std::size_t end, std::size_t runEnd, bool attribute, Out& out)
    {
        std::size_t k = at + 1;
        char32_t code = 0;
        bool known = false;
        if (k < end && p_[k] == '#') {
            ++k;
            const bool hex = k < end && (p_[k] == 'x' || p_[k] == 'X');
            if (hex)
                ++k;
            const std::size_t digits = k;
            while (k < end && k - digits < 8
                   && (IsDigit(static_cast<unsigned char>(p_[k]))
                       || (hex && (Lower(p_[k]) >= 'a' && Lower(p_[k]) <= 'f')))) {
                const char d = Lower(p_[k]);
                code = code * (hex ? 16 : 10) + char32_t(d <= '9' ? d - '0' : d - 'a' + 10);
                ++k;
            }
            known = k > digits && k < end && p_[k] == ';';
        } else {
            while (k < end && k - at <= 8 && (IsLetter(static_cast<unsigned char>(p_[k])) || IsDigit(static_cast<unsigned char>(p_[k]))))
                ++k;
            if (k < end && p_[k] == ';') {
                const std::string_view name(p_ + at + 1, k - at - 1);
                const auto r = std::lower_bound(NamedReferencesByName.begin(), NamedReferencesByName.end(), name,
                                                [](const NamedReference& a, std::string_view b) { return a.name < b; });
                if (r != NamedReferencesByName.end() && r->name == name) {
                    code = r->code;
                    known = true;
                }
            }
        }
        if (!known) {
            out.Put('&');
            return at + 1;
        }
        const std::size_t after = k + 1;  // past the ";"
        const std::size_t size = after - at;
        bool bare = false;
        std::string_view instead;
        if (code == '&') {
            bare = MayAmpersandBeBare(after, runEnd, attribute);
            instead = "&amp;";
        } else if (code == '<') {
            // A "<" starts a tag before a letter, "/", "!" or "?". A reference
            // after it never comes out as one of those (see IsBareInText), so
            // a "&" after it is as safe as the character it stands for.
            const char next = after < runEnd ? p_[after] : '\0';
            bare = attribute || (after < runEnd && !IsLetter(static_cast<unsigned char>(next)) && !std::strchr("/!?", next));
            instead = "&lt;";
        } else if (IsBareInText(code)) {
            bare = true;
        } else if (code >= 0xA0 && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF)
                   && !(code >= 0xFDD0 && code <= 0xFDEF) && (code & 0xFFFE) != 0xFFFE && utf8_
                   && Utf8Size(code) < size) {
            PutUtf8(code, out);
            return after;
        }
        if (bare)
            out.Put(char(code));
        else if (!instead.empty() && instead.size() < size)
            out.Put(instead);
        else
            out.Put(p_ + at, size);
        return after;
    }

    // Whether a bare "&" before p[from, end) reads as itself: no "#" follows,
    // and the letters and digits that follow can form no reference. Only the
    // old names the parser reads without ";" can: in text wherever one starts
    // them, in an attribute value only where one is all of them and no "="
    // follows. Text that ends where a comment goes could meet more letters.
    bool MayAmpersandBeBare(std::size_t from, std::size_t end, bool attribute) const
    {
        const bool closed = attribute || TagFollows(end);
        if (from >= end)
            return closed;
        if (p_[from] == '#')
            return false;
        std::size_t k = from;
        while (k < end && (IsLetter(static_cast<unsigned char>(p_[k])) || IsDigit(static_cast<unsigned char>(p_[k]))))
            ++k;
        if (k == from)
            return true;
        if ((k >= end && !closed) || (k < end && p_[k] == ';'))
            return false;
        const std::string_view word(p_ + from, k - from);
        for (std::string_view name : LegacyReferences)
            if (attribute ? word == name && (k >= end || p_[k] != '=') : word.starts_with(name))
                return false;
        return true;
    }

    // Whether p[at] starts a tag that is always written: any start or end
    // tag but those of html, head and body, which may go.
    bool TagFollows(std::size_t at) const
    {
        if (at + 1 >= n_ || p_[at] != '<')
            return false;
        std::size_t k = at + 1 + (p_[at + 1] == '/');
        const std::size_t name = k;
        while (k < n_ && (IsLetter(static_cast<unsigned char>(p_[k])) || IsDigit(static_cast<unsigned char>(p_[k]))))
            ++k;
        if (k == name || !IsLetter(static_cast<unsigned char>(p_[name])))
            return false;
        const ElementInfo& element = Lookup(std::string_view(p_ + name, k - name));
        return element.id != Name::Html && element.id != Name::Head && element.id != Name::Body;
    }

    // The attribute value p[from, end) with its character references short.
    std::string ShortValue(std::size_t from, std::size_t end)
    {
        Out value(end - from);
        for (std::size_t v = from; v < end;) {
            const void* amp = std::memchr(p_ + v, '&', end - v);
            const std::size_t at = amp ? std::size_t(static_cast<const char*>(amp) - p_) : end;
            value.Put(p_ + v, at - v);
            if (at >= end)
                break;
            v = ShortReference(at, end, end, true, value);
        }
        return value.Finish();
    }

    // The quote that `value` holds fewer of, the double one when even.
    static char QuoteFor(std::string_view value)
    {
        const auto doubles = std::count(value.begin(), value.end(), '"');
        const auto singles = std::count(value.begin(), value.end(), '\'');
        return singles < doubles ? '\'' : '"';
    }

    // A value in `quote`, the quote inside as a reference.
    void PutQuoted(std::string_view value, char quote)
    {
        out_.Put(quote);
        for (std::size_t v = 0; v < value.size();) {
            const std::size_t q = std::min(value.find(quote, v), value.size());
            out_.Put(value.substr(v, q - v));
            if (q >= value.size())
                break;
            out_.Put(quote == '"' ? "&#34;" : "&#39;");
            v = q + 1;
        }
        out_.Put(quote);
    }

    // The first "<" from `from`, or the end of the page; `ampersand` becomes
    // true when a "&" lies before it, which the same look finds.
    std::size_t NextLt(std::size_t from, bool& ampersand) const
    {
        // Nearly half of the tags follow another right away.
        if (p_[from] == '<')
            return from;
#if defined(__SSE2__)
        const std::size_t at = ScanTo<false>(
            p_, from, n_, n_, [](__m128i v) { return Bits16(_mm_or_si128(Eq16(v, '<'), Eq16(v, '&'))); },
            [](char c) { return c == '<' || c == '&'; });
        if (at >= n_ || p_[at] == '<')
            return at;
        ampersand = true;
        return ScanToByte(p_, at + 1, n_, '<');
#else
        const void* lt = std::memchr(p_ + from, '<', n_ - from);
        const std::size_t at = lt ? std::size_t(static_cast<const char*>(lt) - p_) : n_;
        ampersand = std::memchr(p_ + from, '&', at - from);
        return at;
#endif
    }

    // Whether white space at p[at] is more than a single blank between words
    // of a run of text that ends at `to`.
    bool StartsRun(std::size_t at, std::size_t to) const
    {
        return IsSpaceAt(p_, at, n_) && !(p_[at] == ' ' && at + 1 < to && !IsSpaceAt(p_, at + 1, n_));
    }

    // The first white space in p[from, to) that is more than a single blank
    // between words, or `to`.
    std::size_t RunFrom(std::size_t from, std::size_t to) const
    {
        std::size_t i = from;
#if defined(__SSE2__)
        const __m128i top = _mm_set1_epi8(0x20);
        // A blank whose next byte is beyond 0x20 is a single one: the bytes
        // from i + 1 say which, so that a run of words is passed 16 bytes at
        // a time. The bytes up to 0x20 left are read one by one.
        while (i < to && i + 17 <= n_) {
            const __m128i x = Load16(p_ + i), next = Load16(p_ + i + 1);
            unsigned bits = Bits16(_mm_cmpeq_epi8(_mm_min_epu8(x, top), x));
            unsigned single = Bits16(Eq16(x, ' ')) & ~Bits16(_mm_cmpeq_epi8(_mm_min_epu8(next, top), next));
            if (to - i < 17)
                single &= (1u << (to - i - 1)) - 1;
            bits &= ~single;
            if (to - i < 16)
                bits &= (1u << (to - i)) - 1;
            for (; bits; bits &= bits - 1) {
                const std::size_t w = i + unsigned(__builtin_ctz(bits));
                if (StartsRun(w, to))
                    return w;
            }
            i += 16;
        }
#endif
        for (; i < to; ++i)
            if (StartsRun(i, to))
                return i;
        return to;
    }

    // The markup that begins with the "<" at p[at]; returns where it ends.
    std::size_t Markup(std::size_t at)
    {
        const char c = at + 1 < n_ ? p_[at + 1] : '\0';
        if (IsLetter(static_cast<unsigned char>(c)))
            return StartTag(at);
        if (c == '/') {
            if (at + 2 < n_ && IsLetter(static_cast<unsigned char>(p_[at + 2])))
                return EndTag(at);
            if (at + 2 < n_ && p_[at + 2] == '>') {
                // "</>" is nothing to the parser.
                return at + 3;
            }
            return Verbatim(Token::Comment, at, Find(p_, at, n_, ">"), 1);
        }
        if (c == '!') {
            if (at + 3 < n_ && p_[at + 2] == '-' && p_[at + 3] == '-')
                return Comment(at);
            if (foreignDepth_ > 0 && n_ - at >= 9 && std::memcmp(p_ + at, "<![CDATA[", 9) == 0)
                return Verbatim(Token::Text, at, Find(p_, at, n_, "]]>"), 3);
            return Verbatim(Token::Comment, at, Find(p_, at, n_, ">"), 1);
        }
        if (c == '?')
            return Verbatim(Token::Comment, at, Find(p_, at, n_, "?>"), 2);
        if (c == '%')
            return Verbatim(Token::Text, at, Find(p_, at, n_, "%>"), 2);
        // A "<" that starts no tag is text.
        Before({Token::Text});
        bodyOpen_ = true;
        out_.Put('<');
        return at + 1;
    }

    // p[at, end + closer) as it stands, or to the end of the page.
    std::size_t Verbatim(Token token, std::size_t at, std::size_t end, std::size_t closer)
    {
        end = end >= n_ ? n_ : std::min(n_, end + closer);
        Before({token});
        bodyOpen_ = bodyOpen_ || token == Token::Text;
        PutPage(at, end - at);
        return end;
    }

    std::size_t Comment(std::size_t at)
    {
        const std::size_t textStart = at + 4;
        std::size_t end, textEnd;
        if (textStart < n_ && p_[textStart] == '>') {
            textEnd = textStart;
            end = textStart + 1;
        } else if (textStart + 1 < n_ && p_[textStart] == '-' && p_[textStart + 1] == '>') {
            textEnd = textStart;
            end = textStart + 2;
        } else {
            textEnd = Find(p_, textStart, n_, "-->");
            const std::size_t bang = Find(p_, textStart, textEnd, "--!>");
            if (bang < textEnd) {
                textEnd = bang;
                end = bang + 4;
            } else {
                end = std::min(n_, textEnd + 3);
            }
        }
        const std::string_view text(p_ + textStart, std::min(textEnd, n_) - textStart);
        if (!facts_.walksComments && !IsKeptComment(text))
            return end;
        if (text.starts_with("[if")) {
            // A conditional comment, as written, to its own end.
            const std::size_t endif = Find(p_, textStart, n_, "<![endif]-->");
            if (endif < n_)
                end = std::max(end, endif + 12);
        }
        Before({Token::Comment});
        out_.Put(p_ + at, end - at);
        return end;
    }

    // The end of a tag's name from `from`: white space, "/" or ">".
    std::size_t NameEnd(std::size_t from) const
    {
        std::size_t k = from;
        while (k < n_ && !Is(p_[k], EndsName))
            ++k;
        return k;
    }

    // The end of the tag's name that starts at p[from], and the element it
    // names: a name shorter than 16 bytes from one load, which gives its key too.
    [[gnu::always_inline]] std::size_t ReadName(std::size_t from, const ElementInfo*& element) const
    {
#if defined(__SSE2__)
        if (from + 16 <= n_) {
            const __m128i v = Load16(p_ + from);
            const unsigned ends = Bits16(_mm_or_si128(TagSpaces16(v), _mm_or_si128(Eq16(v, '/'), Eq16(v, '>'))));
            if (ends) {
                const std::size_t size = unsigned(__builtin_ctz(ends));
                element = &Lookup(v, size);
                return from + size;
            }
        }
#endif
        const std::size_t end = NameEnd(from);
        element = &Lookup(std::string_view(p_ + from, end - from));
        return end;
    }

    // The end of an attribute's name from `from`: white space, "/", ">" or "=".
    std::size_t AttributeNameEnd(std::size_t from) const
    {
        std::size_t e = from;
        while (e < n_ && !Is(p_[e], EndsAttributeName))
            ++e;
        return e;
    }

    // The quote that ends a value from `from`, or the page's end; on the same
    // look, whether the value holds a "&", and its ValueRoles.
    std::size_t QuotedValueEnd(std::size_t from, char quote, bool& reference, bool& unsafe, bool& opensTemplate) const
    {
        std::size_t i = from;
        unsigned amp = 0, bad = 0, open = 0;
#if defined(__SSE2__)
        const __m128i quotes = _mm_set1_epi8(quote);
        for (; i + 16 <= n_; i += 16) {
            const __m128i v = Load16(p_ + i);
            const unsigned closing = Bits16(_mm_cmpeq_epi8(v, quotes));
            // The bytes before the first quote.
            const unsigned inside = closing ? (closing & (0u - closing)) - 1 : 0xFFFFu;
            amp |= Bits16(Eq16(v, '&')) & inside;
            bad |= UnsafeUnquoted16(v) & inside;
            open |= OpensTemplate16(v) & inside;
            if (closing) {
                i += unsigned(__builtin_ctz(closing));
                break;
            }
        }
        if (i + 16 > n_)
#endif
            for (; i < n_ && p_[i] != quote; ++i) {
                amp |= p_[i] == '&';
                bad |= Is(p_[i], UnsafeUnquoted);
                open |= Is(p_[i], OpensTemplate);
            }
        reference = amp;
        unsafe = bad;
        opensTemplate = open;
        return i;
    }

    struct Attribute {
        std::size_t name, nameEnd, value, valueEnd;
        char quote;  // '"', '\'', 0 unquoted, 1 no value
        // Of a quoted value: whether it holds a "&", and its ValueRoles.
        bool reference, unsafe, opensTemplate;
    };

    // An attribute's value that holds references or is a style: decoded and
    // compacted, apart from the tags, where most values need neither.
    [[gnu::noinline]] void PutChangedValue(const Attribute& attribute, bool hasReference, bool& lastUnquoted, bool& lastQuoted)
    {
        std::string_view value(p_ + attribute.value, attribute.valueEnd - attribute.value);
        std::string decoded;
        if (hasReference && !rules::HoldsTemplateSyntax(value)) {
            decoded = ShortValue(attribute.value, attribute.valueEnd);
            if (decoded != value)
                value = decoded;
            else
                decoded.clear();
        }
        std::string css;
        if (EqualsIgnoringCase(std::string_view(p_ + attribute.name, attribute.nameEnd - attribute.name), "style")
            && (attribute.quote || !decoded.empty()) && value.find('&') == std::string_view::npos) {
            css = detail::CompactCss(value, true);
            value = css;
        }
        PutValue(attribute, value, !decoded.empty() || !css.empty(), lastUnquoted, lastQuoted);
    }

    // "=" and an attribute's value: `value` is the page's own bytes unless
    // `changed` says that it was decoded or compacted.
    [[gnu::always_inline]] void PutValue(const Attribute& attribute, std::string_view value, bool changed, bool& lastUnquoted,
                                         bool& lastQuoted)
    {
        const bool loadable = !changed && attribute.value + 16 <= n_;
        out_.Put('=');
        if (attribute.quote == 0 && !changed) {
            out_.Put(value.data(), value.size(), loadable);
            lastUnquoted = true;
            return;
        }
        if (value.empty()) {
            out_.Truncate(out_.Size() - 1);
            return;
        }
        // A value from the page here is a quoted one, whose roles its end's look found.
        bool unsafe = attribute.unsafe, mayHoldTemplate = attribute.opensTemplate;
        if (changed)
            ValueRoles(value.data(), value.size(), value.size(), unsafe, mayHoldTemplate);
        bool safe = !unsafe;
        if (safe && mayHoldTemplate)
            safe = !rules::HoldsTemplateSyntax(value);
        if (safe) {
            out_.Put(value.data(), value.size(), loadable);
            lastUnquoted = true;
            return;
        }
        // A value as written keeps its double quotes, and its single ones
        // where it holds template syntax.
        const bool asWritten = !changed;
        const bool keepQuote = asWritten && (attribute.quote == '"' || rules::HoldsTemplateSyntax(value));
        const char quote = keepQuote ? attribute.quote : QuoteFor(value);
        // Short references can make quotes needed where the page had none
        // (`a=&#38;'"`): a value that would come out longer than it stands
        // is written as it stands, which the parser reads the same.
        if (asWritten && quote == attribute.quote) {
            // The value ends at the first of its quotes: it holds none.
            PutPage(attribute.value - 1, value.size() + 2);
            lastQuoted = true;
            return;
        }
        const std::size_t stands = attribute.valueEnd - attribute.value + (attribute.quote ? 2 : 0);
        if (!asWritten && value.size() + 2 + 4 * std::size_t(std::count(value.begin(), value.end(), quote)) > stands) {
            if (attribute.quote)
                out_.Put(attribute.quote);
            out_.Put(std::string_view(p_ + attribute.value, attribute.valueEnd - attribute.value));
            if (attribute.quote)
                out_.Put(attribute.quote);
            (attribute.quote ? lastQuoted : lastUnquoted) = true;
            return;
        }
        PutQuoted(value, quote);
        lastQuoted = true;
    }

    std::size_t StartTag(std::size_t at)
    {
        const ElementInfo* named;
        const std::size_t nameEnd = ReadName(at + 1, named);
        const std::string_view name(p_ + at + 1, nameEnd - at - 1);
        const ElementInfo& element = *named;
        const bool foreign = foreignDepth_ > 0;

        // Read the attributes first, in place: the tag is written in one go
        // below. One row more than the pass holds takes the one that does not fit.
        constexpr std::size_t MostAttributes = 32;
        Attribute attributes[MostAttributes + 1];
        std::size_t count = 0;
        bool selfClosing = false;
        bool complete = false;
        std::size_t k = nameEnd;
        while (k < n_) {
            while (k < n_ && (Is(p_[k], TagSpace) || (p_[k] == '/' && k + 1 < n_ && p_[k + 1] != '>')))
                ++k;
            if (k >= n_)
                break;
            if (p_[k] == '>') {
                complete = true;
                ++k;
                break;
            }
            if (p_[k] == '/') {
                if (k + 1 >= n_)
                    break;  // a "/" that ends the page ends no tag
                selfClosing = true;
                complete = true;
                k += 2;
                break;
            }
            Attribute& a = attributes[count];
            a = {k, k, 0, 0, 1, false, false, false};
            std::size_t e = AttributeNameEnd(k + 1);
            a.nameEnd = e;
            std::size_t v = e;
            while (v < n_ && Is(p_[v], TagSpace))
                ++v;
            if (v < n_ && p_[v] == '=') {
                ++v;
                while (v < n_ && Is(p_[v], TagSpace))
                    ++v;
                if (v < n_ && (p_[v] == '"' || p_[v] == '\'')) {
                    a.quote = p_[v];
                    a.value = v + 1;
                    a.valueEnd = QuotedValueEnd(v + 1, a.quote, a.reference, a.unsafe, a.opensTemplate);
                    if (a.valueEnd >= n_)
                        break;  // a value open to the end of the page
                    e = a.valueEnd + 1;
                } else {
                    a.quote = 0;
                    a.value = v;
                    e = v;
                    while (e < n_ && !Is(p_[e], EndsUnquoted))
                        ++e;
                    a.valueEnd = e;
                }
            }
            if (count == MostAttributes)
                break;
            ++count;
            k = e;
        }
        if (!complete) {
            // A tag that the page leaves open to its end, or one with more
            // attributes than we hold: as written.
            const std::size_t end = std::min(n_, Find(p_, at, n_, ">") + 1);
            Before({Token::Start, &element});
            tableMode_ = false;
            out_.Put(p_ + at, end - at);
            return end;
        }

        // A body tag after the head has closed adds only its attributes.
        if (!foreign && element.id == Name::Body && bodyOpen_ && count == 0)
            return k;

        std::string_view classes, id;
        const unsigned item = foreign ? 0 : element.item;
        if (!foreign && (zones_ || (item && inlineNames_))) {
            for (std::size_t a = 0; a < count; ++a) {
                const std::string_view attribute(p_ + attributes[a].name, attributes[a].nameEnd - attributes[a].name);
                const std::string_view value(p_ + attributes[a].value, attributes[a].valueEnd - attributes[a].value);
                if (EqualsIgnoringCase(attribute, "class"))
                    classes = value;
                else if (EqualsIgnoringCase(attribute, "id"))
                    id = value;
            }
        }
        // An item a class or id makes inline, and the next tag of its kind
        // after it, keep the white space beside them.
        startInline_ = false;
        if (item && inlineNames_)
            for (const PageFacts::Zone& zone : facts_.inlineNames)
                startInline_ = startInline_ || OpensZone(zone, name, classes, id);
        // The element's place among the open ones, for the zones.
        const bool zones = !foreign && zones_;
        bool opened = false;
        if (zones) {
            std::string& lower = lower_;
            lower.clear();
            for (char c : name)
                lower.push_back(Lower(c));
            opened = OpenedBy(element, lower) && !element.isVoid && element.id != Name::Svg && element.id != Name::Math;
            zoneItems_ = ChildItems();
        }
        Before({Token::Start, &element});
        // A tbody start tag right where a row would open the same tbody may go.
        const bool rowOpensTbody = tableMode_;
        tableMode_ = !foreign
                     && In<Name::Table, Name::Col, Name::Colgroup>(element.id);
        // noscript may stay in the head.
        if (!bodyOpen_ && !foreign && element.id != Name::Html && element.id != Name::Head && !element.goesToHead
            && !EqualsIgnoringCase(name, "noscript"))
            bodyOpen_ = true;
        if (item) {
            inlineAfter_ = startInline_ ? inlineAfter_ | item : inlineAfter_ & ~item;
            startInline_ = false;
        }
        if (!foreign) {
            if (element.closesP || In<Name::Li, Name::Dt, Name::Dd>(element.id))
                pOpen_ = false;
            if (element.id == Name::P)
                pOpen_ = true;
            if (element.formatting)
                ++formattingOpen_;
        }
        const std::size_t tagAt = out_.Size();
        out_.Put('<');
        if (In<Name::Strong, Name::Em>(element.id) && renames_)
            out_.Put(element.id == Name::Strong ? 'b' : 'i');
        else
            PutName(name, foreign);
        bool lastUnquoted = false, lastQuoted = false;
        for (std::size_t a = 0; a < count; ++a) {
            const Attribute& attribute = attributes[a];
            if (!lastQuoted)
                out_.Put(' ');
            PutName(std::string_view(p_ + attribute.name, attribute.nameEnd - attribute.name),
                    foreign || In<Name::Svg, Name::Math>(element.id));
            lastUnquoted = lastQuoted = false;
            if (attribute.quote == 1)
                continue;
            // Template syntax stays as written, quotes and all.
            const bool hasReference = attribute.quote ? attribute.reference
                                                      : ScanToByte(p_, attribute.value, attribute.valueEnd, n_, '&') < attribute.valueEnd;
            if (hasReference || EqualsIgnoringCase(std::string_view(p_ + attribute.name, attribute.nameEnd - attribute.name), "style"))
                PutChangedValue(attribute, hasReference, lastUnquoted, lastQuoted);
            else
                PutValue(attribute, std::string_view(p_ + attribute.value, attribute.valueEnd - attribute.value), false,
                         lastUnquoted, lastQuoted);
        }
        // The parser ignores the slash of an HTML element: it only closes
        // foreign ones, svg and math among them.
        if (selfClosing && (foreign || In<Name::Svg, Name::Math>(element.id))) {
            if (lastUnquoted)
                out_.Put(' ');
            out_.Put('/');
        }
        out_.Put('>');

        if (opened)
            Push(lower_, element.id, classes, id);
        if (In<Name::Svg, Name::Math>(element.id)) {
            if (!selfClosing)
                ++foreignDepth_;
        } else if (!foreign && In<Name::Pre, Name::Listing>(element.id)) {
            ++preDepth_;
        } else if (!foreign && !element.isVoid && element.raw == Raw::None && whiteSpaceElements_
                   && KeepsWhiteSpace(name)) {
            ++preDepth_;
            ++cssPreDepth_;
        } else if ((In<Name::Html, Name::Head, Name::Body>(element.id) || (element.id == Name::Tbody && rowOpensTbody))
                   && count == 0 && !foreign) {
            omittable_ = true;
            omitStart_ = true;
            omitName_ = element.id;
            omitAt_ = tagAt;
        }
        if (foreign)
            return k;
        switch (element.raw) {
        case Raw::None:
            return k;
        case Raw::Plaintext:
            out_.Put(p_ + k, n_ - k);
            return n_;
        default:
            return RawText(k, element);
        }
    }

    // The content of a raw text element from `from`, to its end tag.
    std::size_t RawText(std::size_t from, const ElementInfo& element)
    {
        std::size_t end = from;
        for (;;) {
            end = Find(p_, end, n_, "</");
            if (end >= n_ || (EqualsIgnoringCase(std::string_view(p_ + end + 2, std::min(n_ - end - 2, element.name.size())),
                                                 element.name)
                              && (end + 2 + element.name.size() >= n_
                                  || Is(p_[end + 2 + element.name.size()], EndsName))))
                break;
            end += 2;
        }
        const std::string_view content(p_ + from, end - from);
        if (element.raw == Raw::Style) {
            CompactCssInto(content, false, out_);
        } else if (element.raw == Raw::Title) {
            // The parser reads references in a title as in text, and a "<" that
            // stays a reference before a letter or "/" cannot end it.
            decode_ = content.find('&') != std::string_view::npos && !rules::HoldsTemplateSyntax(content);
            bool space = false, wrote = false;
            for (std::size_t k = 0; k < content.size();) {
                if (IsSpaceAt(content.data(), k, content.size())) {
                    space = true;
                    ++k;
                    continue;
                }
                if (space && wrote)
                    out_.Put(' ');
                space = false;
                wrote = true;
                if (content[k] == '&' && decode_) {
                    k = ShortReference(from + k, end, end) - from;
                    continue;
                }
                out_.Put(content[k]);
                ++k;
            }
        } else {
            out_.Put(content);
        }
        return end;
    }

    std::size_t EndTag(std::size_t at)
    {
        const ElementInfo* named;
        const std::size_t nameEnd = ReadName(at + 2, named);
        const std::string_view name(p_ + at + 2, nameEnd - at - 2);
        const ElementInfo& element = *named;
        // Most end tags end right after their name.
        const bool closesAtName = nameEnd < n_ && p_[nameEnd] == '>';
        const std::size_t close = closesAtName ? nameEnd : ScanToByte(p_, nameEnd, n_, '>');
        bool plain = close < n_;
        for (std::size_t k = nameEnd; !closesAtName && plain && k < close; ++k)
            plain = Is(p_[k], TagSpace);
        const std::size_t end = std::min(n_, close + 1);
        const bool foreign = foreignDepth_ > 0;
        if (!foreign && element.id == Name::Head && bodyOpen_)
            return end;  // the parser ignores it
        const bool zones = !foreign && zones_;
        std::string& lower = lower_;
        if (zones) {
            lower.clear();
            for (char c : name)
                lower.push_back(Lower(c));
            zoneItems_ = ItemsClosedBy(lower);
        }
        Before({Token::End, &element});
        tableMode_ = !foreign && plain
                     && In<Name::Caption, Name::Colgroup, Name::Thead, Name::Tbody, Name::Tfoot>(element.id);
        if (zones)
            ClosedBy(lower, element);
        const std::size_t tagAt = out_.Size();
        if (!plain) {
            out_.Put(p_ + at, end - at);
            return end;
        }
        out_.Put("</");
        if (In<Name::Strong, Name::Em>(element.id) && renames_)
            out_.Put(element.id == Name::Strong ? 'b' : 'i');
        else
            PutName(name, foreign);
        out_.Put('>');
        if (In<Name::Svg, Name::Math>(element.id) && foreignDepth_ > 0)
            --foreignDepth_;
        else if (In<Name::Pre, Name::Listing>(element.id) && preDepth_ > 0)
            --preDepth_;
        else if (!foreign && cssPreDepth_ > 0 && preDepth_ > 0 && KeepsWhiteSpace(name)) {
            --preDepth_;
            --cssPreDepth_;
        }
        // A "</p>" with no p open makes an empty p: it stays.
        if (!foreign && formattingOpen_ > 0 && element.formatting)
            --formattingOpen_;
        const bool strayP = element.id == Name::P && !pOpen_;
        // An end tag that closes its element closes a p open inside it too, so
        // that a "</p>" after it is a stray one: the end tags of blocks and
        // items, and of the few inline elements the parser closes the same way.
        // Where such an end tag closes nothing, a "</p>" after it is kept
        // though it could go, which costs four bytes and no tree.
        if (pOpen_
            && (element.id == Name::P || element.endsPParent || element.kind == Kind::Block || element.kind == Kind::Item
                || EqualsIgnoringCase(name, "button") || EqualsIgnoringCase(name, "object")
                || EqualsIgnoringCase(name, "applet") || EqualsIgnoringCase(name, "marquee")
                || EqualsIgnoringCase(name, "template")))
            pOpen_ = false;
        switch (strayP ? Name::Other : element.id) {
        case Name::Li: case Name::Dt: case Name::Dd: case Name::P: case Name::Td: case Name::Th: case Name::Tr:
        case Name::Thead: case Name::Tbody: case Name::Tfoot: case Name::Option: case Name::Optgroup:
        case Name::Colgroup: case Name::Head: case Name::Body: case Name::Html:
            if (!foreign && preDepth_ == 0) {
                omittable_ = true;
                omitStart_ = false;
                omitName_ = element.id;
                omitAt_ = tagAt;
            }
            break;
        default:
            break;
        }
        return end;
    }

    const char* p_;
    std::size_t n_;
    const PageFacts& facts_;
    Out out_;

    // What the facts say that every tag asks, read once.
    const bool zones_;               // the page has zones
    const bool inlineNames_;         // classes or ids make items inline
    const bool whiteSpaceElements_;  // the CSS keeps the white space of some elements
    const bool renames_;             // strong and em may become b and i

    bool pendingSpace_ = false;  // white space read and not yet written
    bool blockEdge_ = true;      // nothing visible since the start of the page or a block's edge
    std::vector<OpenElement> open_;  // kept only while the page has zones
    std::string lower_;          // the name of the tag being read, lower-case, while the page has zones
    unsigned zoneItems_ = 0;     // the items the zones make inline where the tag being settled stands
    unsigned inlineAfter_ = 0;   // the items whose last start tag was made inline by a class or id
    bool startInline_ = false;   // the start tag being settled is such an item
    bool bodyOpen_ = false;      // text or an element of the body came: the head is closed
    bool tableMode_ = false;     // right after the last token a row would open a tbody of its own
    bool utf8_ = false;          // the page is in UTF-8 already: other characters may be written bare
    bool decode_ = false;        // the text being written may have its references shortened
    int preDepth_ = 0;
    int cssPreDepth_ = 0;        // of preDepth_, the elements whose white space the page's CSS keeps
    int foreignDepth_ = 0;
    int formattingOpen_ = 0;     // formatting elements opened and not yet closed
    bool pOpen_ = false;         // a p is open, as far as this pass can tell
    bool omittable_ = false;     // the last tag written may go, depending on what follows
    bool omitStart_ = false;
    Name omitName_ = Name::Other;
    std::size_t omitAt_ = 0;
};

}  // namespace

bool IsKeptComment(std::string_view text)
{
    while (!text.empty() && std::strchr(" \t\r\n\f", text.front()))
        text.remove_prefix(1);
    if (text.empty())
        return true;  // an empty comment is an anchor for several frameworks
    // Conditional comments and their downlevel-revealed halves, CDATA, processing
    // instructions and server code, directives, Vue's and Svelte's fragments,
    // React's Suspense markers. A comment that only holds markup ("<h3>") is
    // none of those.
    if (std::strchr("[]?%#$", text.front()) || (text.size() > 1 && text[0] == '<' && std::string_view("!?%").find(text[1]) != std::string_view::npos))
        return true;
    constexpr std::string_view Prefixes[] = {
        "/$", "/ko", "ko ", "/lit-part", "lit-part", "?lit$", "lit-node", "/qv", "qv ", "v-if", "astro:",
        "googleoff:", "googleon:", "noindex", "/noindex", "esi", "instancebegin", "instanceend", "instanceparam",
        "html_tag_start", "html_tag_end", "ngh", "container", "ng-container", "bindings=", "m#", "m/", "m^", "m*",
    };
    for (std::string_view prefix : Prefixes)
        if (StartsWithIgnoringCase(text, prefix))
            return true;
    return text == "/" || EqualsIgnoringCase(text, "ko");
}

namespace {

// The words the facts are read from: the first two as scripts spell them,
// the others in any case.
constexpr std::string_view FactWords[] = {"COMMENT", "nodeType", "<style", "white-space", "display"};
enum FactWord { Comment, NodeType, StyleTag, WhiteSpace, Display };
constexpr std::size_t ExactWords = 2;

constexpr std::size_t LongestFactWord = 11;

#if defined(__SSE2__)
// The candidates of FindFactWords 32 bytes at a time, for `check` in the order
// of the page; returns where the rest begins.
template <typename Check>
__attribute__((target("avx2"))) std::size_t FactWordCandidatesAvx2(const char* p, std::size_t n, Check& check)
{
    std::size_t i = 0;
    const __m256i fold = _mm256_set1_epi8(0x20);
    // The bytes looked for, made once: left in the loop, the compiler makes
    // each again at every step.
    constexpr std::size_t Words = std::size(FactWords);
    __m256i firsts[Words], seconds[Words], lasts[Words];
    for (std::size_t w = 0; w < Words; ++w) {
        firsts[w] = _mm256_set1_epi8(FactWords[w][0]);
        seconds[w] = _mm256_set1_epi8(FactWords[w][1]);
        lasts[w] = _mm256_set1_epi8(FactWords[w].back());
    }
    // The masks of a stretch of blocks first, and then `check`: a call inside
    // the loop would take the constants out of their registers.
    constexpr std::size_t Stretch = 64;
    std::uint32_t masks[Stretch];
    while (i + 32 + LongestFactWord <= n) {
        const std::size_t start = i;
        std::size_t blocks = 0;
        for (; blocks < Stretch && i + 32 + LongestFactWord <= n; ++blocks, i += 32) {
            const __m256i first = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
            const __m256i second = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i + 1));
            const __m256i firstFolded = _mm256_or_si256(first, fold), secondFolded = _mm256_or_si256(second, fold);
            __m256i any = _mm256_setzero_si256();
            for (std::size_t w = 0; w < Words; ++w) {
                const bool exact = w < ExactWords;
                __m256i last = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i + FactWords[w].size() - 1));
                if (!exact)
                    last = _mm256_or_si256(last, fold);
                const __m256i both = _mm256_and_si256(_mm256_cmpeq_epi8(exact ? first : firstFolded, firsts[w]),
                                                      _mm256_cmpeq_epi8(exact ? second : secondFolded, seconds[w]));
                any = _mm256_or_si256(any, _mm256_and_si256(both, _mm256_cmpeq_epi8(last, lasts[w])));
            }
            masks[blocks] = std::uint32_t(_mm256_movemask_epi8(any));
        }
        for (std::size_t b = 0; b < blocks; ++b)
            for (std::uint32_t mask = masks[b]; mask; mask &= mask - 1)
                check(start + 32 * b + unsigned(__builtin_ctz(mask)));
    }
    return i;
}

// The same 64 bytes at a time, each word's three bytes compared into one mask.
template <typename Check>
__attribute__((target("avx512f,avx512bw"))) std::size_t FactWordCandidatesAvx512(const char* p, std::size_t n, Check& check)
{
    std::size_t i = 0;
    const __m512i fold = _mm512_set1_epi8(0x20);
    constexpr std::size_t Words = std::size(FactWords);
    __m512i firsts[Words], seconds[Words], lasts[Words];
    for (std::size_t w = 0; w < Words; ++w) {
        firsts[w] = _mm512_set1_epi8(FactWords[w][0]);
        seconds[w] = _mm512_set1_epi8(FactWords[w][1]);
        lasts[w] = _mm512_set1_epi8(FactWords[w].back());
    }
    constexpr std::size_t Stretch = 32;
    std::uint64_t masks[Stretch];
    while (i + 64 + LongestFactWord <= n) {
        const std::size_t start = i;
        std::size_t blocks = 0;
        for (; blocks < Stretch && i + 64 + LongestFactWord <= n; ++blocks, i += 64) {
            const __m512i first = _mm512_loadu_si512(p + i);
            const __m512i second = _mm512_loadu_si512(p + i + 1);
            const __m512i firstFolded = _mm512_or_si512(first, fold), secondFolded = _mm512_or_si512(second, fold);
            __mmask64 any = 0;
            for (std::size_t w = 0; w < Words; ++w) {
                const bool exact = w < ExactWords;
                __m512i last = _mm512_loadu_si512(p + i + FactWords[w].size() - 1);
                if (!exact)
                    last = _mm512_or_si512(last, fold);
                __mmask64 word = _mm512_cmpeq_epi8_mask(exact ? first : firstFolded, firsts[w]);
                word = _mm512_mask_cmpeq_epi8_mask(word, exact ? second : secondFolded, seconds[w]);
                any |= _mm512_mask_cmpeq_epi8_mask(word, last, lasts[w]);
            }
            masks[blocks] = any;
        }
        for (std::size_t b = 0; b < blocks; ++b)
            for (std::uint64_t mask = masks[b]; mask; mask &= mask - 1)
                check(start + 64 * b + unsigned(__builtin_ctzll(mask)));
    }
    return i;
}
#endif

// Where each of the fact words stands, in one pass over the page: 16 bytes at
// a time (32 with AVX2, 64 with AVX-512), a word is a candidate where its first two and last
// bytes stand.
std::vector<std::pair<std::size_t, std::size_t>> FindFactWords(std::string_view page)
{
    std::vector<std::pair<std::size_t, std::size_t>> hits;
    const char* p = page.data();
    const std::size_t n = page.size();
    auto check = [&](std::size_t at) {
        for (std::size_t w = 0; w < std::size(FactWords); ++w)
            if (w < ExactWords ? page.compare(at, FactWords[w].size(), FactWords[w]) == 0
                               : EqualsIgnoringCase(page.substr(at, FactWords[w].size()), FactWords[w]))
                hits.emplace_back(w, at);
    };
    std::size_t i = 0;
#if defined(__SSE2__)
    static const bool avx512 = __builtin_cpu_supports("avx512bw");
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx512)
        i = FactWordCandidatesAvx512(p, n, check);
    else if (avx2)
        i = FactWordCandidatesAvx2(p, n, check);
    constexpr std::size_t Longest = LongestFactWord;
    // Every byte with 0x20 set: letters in lower case, "<" and "-" as they are.
    const __m128i fold = _mm_set1_epi8(0x20);
    for (; i + 16 + Longest <= n; i += 16) {
        const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 1));
        const __m128i firstFolded = _mm_or_si128(first, fold), secondFolded = _mm_or_si128(second, fold);
        unsigned mask = 0;
        for (std::size_t w = 0; w < std::size(FactWords); ++w) {
            const std::string_view word = FactWords[w];
            const bool exact = w < ExactWords;
            __m128i last = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + word.size() - 1));
            if (!exact)
                last = _mm_or_si128(last, fold);
            const __m128i both = _mm_and_si128(_mm_cmpeq_epi8(exact ? first : firstFolded, _mm_set1_epi8(word[0])),
                                               _mm_cmpeq_epi8(exact ? second : secondFolded, _mm_set1_epi8(word[1])));
            mask |= unsigned(_mm_movemask_epi8(_mm_and_si128(both, _mm_cmpeq_epi8(last, _mm_set1_epi8(word.back())))));
        }
        while (mask) {
            check(i + unsigned(__builtin_ctz(mask)));
            mask &= mask - 1;
        }
    }
#endif
    for (; i < n; ++i)
        check(i);
    return hits;
}

}  // namespace

unsigned ItemBitOf(std::string_view name)
{
    return ItemBitOfName(name);
}

bool OpensZone(const PageFacts::Zone& zone, std::string_view name, std::string_view classes, std::string_view id)
{
    auto same = [](std::string_view a, std::string_view b) {
        if (a.size() != b.size())
            return false;
        for (std::size_t k = 0; k < a.size(); ++k)
            if (Lower(a[k]) != Lower(b[k]))
                return false;
        return true;
    };
    switch (zone.kind) {
    case 't':
        return same(name, zone.name);
    case '#':
        return same(id, zone.name);
    default:
        for (std::size_t k = 0; k < classes.size();) {
            const std::size_t from = classes.find_first_not_of(" \t\r\n\f", k);
            if (from == std::string_view::npos)
                break;
            const std::size_t to = std::min(classes.find_first_of(" \t\r\n\f", from), classes.size());
            if (same(classes.substr(from, to - from), zone.name))
                return true;
            k = to;
        }
        return false;
    }
}

PageFacts ReadPageFacts(std::string_view page, std::span<const std::string_view> stylesheets)
{
    PageFacts facts;
    const char* p = page.data();
    const std::size_t n = page.size();
    std::size_t styleEnd = 0;
    for (const auto& [word, at] : FindFactWords(page)) {
        if (word == Comment) {
            if (page.substr(at, 12) == "COMMENT_NODE" || (at >= 5 && page.substr(at - 5, 12) == "SHOW_COMMENT"))
                facts.walksComments = true;
        } else if (word == NodeType) {
            std::size_t k = at + 8;
            while (k < n && (p[k] == ' ' || p[k] == '\t'))
                ++k;
            std::size_t eq = k;
            while (eq < n && (p[eq] == '=' || p[eq] == '!'))
                ++eq;
            if (eq - k < 2)
                continue;
            while (eq < n && (p[eq] == ' ' || p[eq] == '\t'))
                ++eq;
            if (eq < n && p[eq] == '8')
                facts.walksComments = true;
        } else if (word == StyleTag) {
            if (at < styleEnd)
                continue;
            const std::size_t open = Find(p, at, n, ">");
            const std::size_t close = FindIgnoringCase(p, open, n, "</style");
            if (open < n)
                ReadCss(page.substr(open + 1, close - open - 1), facts);
            styleEnd = close;
        } else {
            // In a style attribute, of the element whose tag it stands in.
            const std::string_view tag = EnclosingTagName(page, at);
            if (tag.empty())
                continue;
            std::string name;
            for (char c : tag)
                name.push_back(Lower(c));
            const std::size_t end = std::min(n, page.find_first_of("\"'>", at));
            const std::string_view declarations = page.substr(at, end - at);
            if (word == Display) {
                if (MayDisplayInline(declarations))
                    facts.inlineItems |= ItemBitOf(name);
            } else if (!ShowsWhiteSpaceAnyway(name) && SetsWhiteSpaceShown(declarations)
                       && std::find(facts.whiteSpaceElements.begin(), facts.whiteSpaceElements.end(), name)
                              == facts.whiteSpaceElements.end()) {
                facts.whiteSpaceElements.push_back(std::move(name));
            }
        }
    }
    for (std::string_view sheet : stylesheets)
        ReadCss(sheet, facts);
    // Every start tag is matched against the names and zones: past a few
    // dozen, every item counts as inline instead.
    constexpr std::size_t MostNames = 64;
    if (facts.inlineNames.size() + facts.inlineZones.size() > MostNames) {
        facts.inlineItems = AllItems;
        facts.inlineNames.clear();
        facts.inlineZones.clear();
    }
    return facts;
}

std::vector<std::string> LinkedStylesheetHrefs(std::string_view page)
{
    // Each link tag is read as the parser reads its attributes: an unquoted
    // value ends only at white space or ">", so "href=../a.css" is all of
    // the path, and a quoted one may hold a ">". The first of two attributes
    // of one name is the one that counts.
    constexpr std::string_view blanks = " \t\n\f\r";
    std::vector<std::string> hrefs;
    const std::size_t n = page.size();
    for (std::size_t at = 0; (at = FindIgnoringCase(page.data(), at, n, "<link")) < n;) {
        std::size_t k = at + 5;
        at = k;
        if (k < n && blanks.find(page[k]) == std::string_view::npos && page[k] != '/' && page[k] != '>')
            continue;  // another element, "<linkx"
        std::optional<std::string_view> rel, href;
        while (k < n) {
            while (k < n && (blanks.find(page[k]) != std::string_view::npos || page[k] == '/'))
                ++k;
            if (k >= n || page[k] == '>')
                break;
            const std::size_t name = k++;
            while (k < n && blanks.find(page[k]) == std::string_view::npos && page[k] != '/' && page[k] != '>'
                   && page[k] != '=')
                ++k;
            const std::string_view attribute = page.substr(name, k - name);
            while (k < n && blanks.find(page[k]) != std::string_view::npos)
                ++k;
            std::string_view value;
            if (k < n && page[k] == '=') {
                ++k;
                while (k < n && blanks.find(page[k]) != std::string_view::npos)
                    ++k;
                if (k < n && (page[k] == '"' || page[k] == '\'')) {
                    const std::size_t close = page.find(page[k], k + 1);
                    const std::size_t to = close == std::string_view::npos ? n : close;
                    value = page.substr(k + 1, to - k - 1);
                    k = to + 1;
                } else {
                    const std::size_t from = k;
                    while (k < n && blanks.find(page[k]) == std::string_view::npos && page[k] != '>')
                        ++k;
                    value = page.substr(from, k - from);
                }
            }
            if (!rel && EqualsIgnoringCase(attribute, "rel"))
                rel = value;
            else if (!href && EqualsIgnoringCase(attribute, "href"))
                href = value;
        }
        at = std::max(at, std::min(k, n));
        // "alternate stylesheet" too: the reader may choose it.
        if (rel && href && FindIgnoringCase(rel->data(), 0, rel->size(), "stylesheet") < rel->size())
            hrefs.emplace_back(*href);
    }
    return hrefs;
}

namespace detail {

std::string CompactCss(std::string_view css, bool declarations)
{
    Out out(css.size());
    CompactCssInto(css, declarations, out);
    return out.Finish();
}

std::string CompactMaximal(std::string_view page, std::span<const std::string_view> stylesheets)
{
    return CompactMaximal(page, ReadPageFacts(page, stylesheets));
}

std::string CompactMaximal(std::string_view page, const PageFacts& facts)
{
    return MaximalPass(page, facts).Run();
}

}  // namespace detail
}  // namespace veltrano
