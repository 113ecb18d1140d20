/*
 * Classifies markup in place, from a pointer, a position and a length: which special element is
 * named there, whether a tag counts as block, item or inline, and whether a value holds template
 * syntax. Tag roles come from a hash table built by the compiler: the name list gives the keys, a
 * search finds a multiplier under which none clash, and a lookup then needs a single probe. The
 * run-time name reader must pack names just as the table builder does, in lower case with the
 * first byte lowest. Nothing here keeps state between calls, and a name no table knows yields
 * Inline or None.
 */
#include "rules.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace veltrano::rules {
namespace {

struct BlockName {
    // Must be lower case: the name read from the page is lowered before its key is compared, so a
    // capital here would never match.
    std::string_view name;
    JoinRole role;
};

// The block-level names.
constexpr BlockName BlockNames[] = {
    {"address", JoinRole::Block},  {"article", JoinRole::Block},  {"aside", JoinRole::Block},
    {"base", JoinRole::Block},     {"blockquote", JoinRole::Block}, {"body", JoinRole::Block},
    {"br", JoinRole::Block},       {"caption", JoinRole::Block},  {"center", JoinRole::Block},
    {"col", JoinRole::Block},      {"colgroup", JoinRole::Block}, {"dd", JoinRole::Item},
    {"details", JoinRole::Block},  {"dialog", JoinRole::Block},   {"dir", JoinRole::Block},
    {"div", JoinRole::Block},      {"dl", JoinRole::Block},       {"dt", JoinRole::Item},
    {"fieldset", JoinRole::Block}, {"figcaption", JoinRole::Block}, {"figure", JoinRole::Block},
    {"footer", JoinRole::Block},   {"form", JoinRole::Block},     {"frame", JoinRole::Block},
    {"frameset", JoinRole::Block}, {"h1", JoinRole::Block},       {"h2", JoinRole::Block},
    {"h3", JoinRole::Block},       {"h4", JoinRole::Block},       {"h5", JoinRole::Block},
    {"h6", JoinRole::Block},       {"head", JoinRole::Block},     {"header", JoinRole::Block},
    {"hr", JoinRole::Block},       {"html", JoinRole::Block},     {"li", JoinRole::Item},
    {"link", JoinRole::Block},     {"main", JoinRole::Block},     {"menu", JoinRole::Block},
    {"meta", JoinRole::Block},     {"nav", JoinRole::Block},      {"noframes", JoinRole::Block},
    {"ol", JoinRole::Block},       {"optgroup", JoinRole::Block}, {"option", JoinRole::Block},
    {"p", JoinRole::Block},        {"param", JoinRole::Block},    {"pre", JoinRole::Block},
    {"script", JoinRole::Block},   {"section", JoinRole::Block},  {"source", JoinRole::Block},
    {"style", JoinRole::Block},    {"summary", JoinRole::Block},  {"table", JoinRole::Block},
    {"tbody", JoinRole::Block},    {"td", JoinRole::Item},        {"tfoot", JoinRole::Block},
    {"th", JoinRole::Item},        {"thead", JoinRole::Block},    {"title", JoinRole::Block},
    {"tr", JoinRole::Block},       {"track", JoinRole::Block},    {"ul", JoinRole::Block},
};

// Now 10, from "blockquote" and "figcaption". Longer names are turned away before any lookup.
constexpr std::size_t LongestBlockName = [] {
    std::size_t longest = 0;
    for (const BlockName& b : BlockNames)
        longest = std::max(longest, b.name.size());
    return longest;
}();

// The first eight bytes of a lower-case name, for a lookup by number.
constexpr std::uint64_t Key(std::string_view name)
{
    // The first byte goes lowest, as a little-endian load of the same text would place it: "li"
    // gives 0x696C. Shorter names leave the upper bytes zero.
    std::uint64_t key = 0;
    for (std::size_t k = 0; k < name.size() && k < 8; ++k)
        key |= std::uint64_t(static_cast<unsigned char>(name[k])) << (8 * k);
    return key;
}

// A table of 512 slots with every block name in a slot of its own, found by a
// multiplier chosen when the program is built.
constexpr unsigned SlotBits = 9;
// The top nine bits of the product, which depend on the whole key, give a slot from 0 to 511.
constexpr unsigned Slot(std::uint64_t key, std::uint64_t multiplier) { return unsigned((key * multiplier) >> (64 - SlotBits)); }

// Tries candidates until every key has its own slot. Two names with the same first eight bytes
// would clash under each candidate, so the search would never succeed and the build would fail; a
// new block name must differ from the others within those bytes.
constexpr std::uint64_t FindMultiplier()
{
    std::uint64_t keys[std::size(BlockNames)] = {};
    for (std::size_t k = 0; k < std::size(BlockNames); ++k)
        keys[k] = Key(BlockNames[k].name);
    for (std::uint64_t candidate = 0x9E3779B97F4A7C15ull;; candidate += 0x2545F4914F6CDD1Eull) {
        bool used[1u << SlotBits] = {};
        bool clash = false;
        for (std::uint64_t key : keys) {
            const unsigned slot = Slot(key, candidate);
            clash = clash || used[slot];
            used[slot] = true;
        }
        if (!clash)
            return candidate;
    }
}
constexpr std::uint64_t Multiplier = FindMultiplier();

struct BlockKey {
    std::uint64_t key[2];
    std::uint32_t length;
    JoinRole role;
};

// Every block name in its slot; the empty slots match no name.
constexpr auto BlockSlots = [] {
    std::array<BlockKey, 1u << SlotBits> slots{};
    // No name that is read can have this length, so an empty slot fails the comparison even for a
    // key of zero.
    for (BlockKey& slot : slots)
        slot = {{0, 0}, ~std::uint32_t(0), JoinRole::Inline};
    for (const BlockName& block : BlockNames) {
        const std::string_view name = block.name;
        // The start of substr is held to the name's size, because a start past the end throws;
        // names of up to eight bytes get a second key of zero.
        slots[Slot(Key(name), Multiplier)] = {{Key(name), Key(name.substr(std::min<std::size_t>(8, name.size())))},
                                              std::uint32_t(name.size()), block.role};
    }
    return slots;
}();
// The two keys hold sixteen bytes between them; a longer name would lose its end in the table.
static_assert(LongestBlockName <= 16);

}  // namespace

// Needs at < n, since p[at] is read before any length is checked. The first letter picks the few
// names worth comparing.
Element ElementNamedAt(const char* p, std::size_t at, std::size_t n)
{
    // The name must end where the element's name does: "<preview>" is no pre.
    auto named = [&](Element e) {
        const std::string_view name = RuleOf(e).name;
        return HasNameAt(p, at, n, name)
               && (at + name.size() == n || !IsNameByte(static_cast<unsigned char>(p[at + name.size()])));
    };
    switch (ToLower(p[at])) {
    case 's':
        return named(Element::Script) ? Element::Script : named(Element::Style) ? Element::Style : Element::None;
    case 't':
        return named(Element::Textarea) ? Element::Textarea : named(Element::Title) ? Element::Title : Element::None;
    case 'x':
        return named(Element::Xmp) ? Element::Xmp : Element::None;
    case 'p':
        return named(Element::Pre) ? Element::Pre : Element::None;
    case 'l':
        return named(Element::Listing) ? Element::Listing : Element::None;
    default:
        return Element::None;
    }
}

namespace {

// The lower-cased name that begins at p[at], as the table keeps it, eight
// bytes a number; false when it is longer than every block name.
bool NameKey(const char* p, std::size_t at, std::size_t n, std::uint64_t key[2], std::size_t& length)
{
#if defined(__SSE2__)
    // Sixteen bytes at once: the name's length is the run of name bytes from the start.
    char padded[16] = {};
    const char* from = p + at;
    // Near the end of the text a full load would read past n. The zero padding holds no name
    // bytes, so it also ends the name.
    if (n - at < 16) {
        std::memcpy(padded, from, n - at);
        from = padded;
    }
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
    auto within = [&](char low, char high) {
        // SSE2 has no unsigned byte comparison, so the range is moved to start at 0: bytes below
        // low wrap round to large values, and only offsets up to high - low equal their own
        // minimum.
        const __m128i offset = _mm_sub_epi8(v, _mm_set1_epi8(low));
        return _mm_cmpeq_epi8(_mm_min_epu8(offset, _mm_set1_epi8(char(high - low))), offset);
    };
    const __m128i upper = within('A', 'Z');
    const __m128i name = _mm_or_si128(_mm_or_si128(upper, within('a', 'z')),
                                      _mm_or_si128(within('0', ':'), _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('-')),
                                                                                  _mm_cmpeq_epi8(v, _mm_set1_epi8('_')))));
    // Bit 16 is always set here, so the count of trailing zeros is defined even when all sixteen
    // bytes belong to the name; the length is then 16 and the name is refused.
    const unsigned outside = ~static_cast<unsigned>(_mm_movemask_epi8(name)) & 0x1FFFF;
    length = static_cast<unsigned>(__builtin_ctz(outside));
    if (length > LongestBlockName)
        return false;
    // Only capitals get the 0x20 bit; set on every byte it would turn "_" into another character.
    const __m128i lower = _mm_or_si128(v, _mm_and_si128(upper, _mm_set1_epi8(0x20)));
    alignas(16) std::uint64_t words[2];
    _mm_store_si128(reinterpret_cast<__m128i*>(words), lower);
    // Only the name's own bytes count.
    const std::size_t bits = 8 * length;
    // Shifting a 64-bit number by 64 is undefined, hence the separate cases. For "blockquote",
    // bits is 80: the first word is kept whole and the second keeps its low 16 bits.
    key[0] = bits >= 64 ? words[0] : words[0] & ((std::uint64_t(1) << bits) - 1);
    key[1] = bits <= 64 ? 0 : words[1] & ((std::uint64_t(1) << (bits - 64)) - 1);
    return true;
#else
    key[0] = key[1] = 0;
    length = 0;
    for (std::size_t k = at; k < n && IsNameByte(static_cast<unsigned char>(p[k])); ++k) {
        // Tested before the byte is added, so a name of exactly the longest length still passes.
        if (length == LongestBlockName)
            return false;
        key[length / 8] |= std::uint64_t(static_cast<unsigned char>(ToLower(p[k]))) << (8 * (length % 8));
        ++length;
    }
    return true;
#endif
}

}  // namespace

// Looks only at what follows p[at], which the caller must have found to be the "<". Start and end
// tags of a name get the same role.
JoinRole JoinRoleAt(const char* p, std::size_t at, std::size_t n)
{
    if (at + 1 >= n)
        return JoinRole::Inline;
    const char next = p[at + 1];
    // A comment, the end of a conditional one ("<![endif]") and server code,
    // which may write text, are no blocks; a declaration is.
    if (next == '!') {
        // Each look ahead is bounded by n, so a "<!-" cut off by the end of the text counts as a
        // declaration, and thus as a block.
        const bool comment = (at + 3 < n && p[at + 2] == '-' && p[at + 3] == '-') || (at + 2 < n && p[at + 2] == '[');
        return comment ? JoinRole::Inline : JoinRole::Block;
    }
    if (next == '?')
        return JoinRole::Inline;
    std::uint64_t key[2];
    std::size_t length;
    // With "</" at the very end the name is empty: its length of 0 equals that of no slot, and the
    // answer is Inline.
    if (!NameKey(p, at + 1 + (next == '/' ? 1 : 0), n, key, length))
        return JoinRole::Inline;
    const BlockKey& want = BlockSlots[Slot(key[0], Multiplier)];
    // The slot depends on the first eight bytes alone, and other names can land in it too.
    // "blockquox" reaches the slot of "blockquote" and is told apart by its length and second key.
    const bool same = (want.length == length) & (want.key[0] == key[0]) & (want.key[1] == key[1]);
    return same ? want.role : JoinRole::Inline;
}

namespace {

constexpr bool IsHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Whether a name begins after the "%" at value[at] and a "%" ends it.
bool PercentNameAt(std::string_view value, std::size_t at)
{
    std::size_t k = at + 1;
    if (k >= value.size() || !(IsAsciiLetter(static_cast<unsigned char>(value[k])) || value[k] == '_'))
        return false;
    while (k < value.size() && (IsNameByte(static_cast<unsigned char>(value[k])) || value[k] == '.'))
        ++k;
    if (k >= value.size() || value[k] != '%')
        return false;
    const std::size_t length = k - at - 1;
    // Two hex digits between percent signs are taken for URL escapes: "%ab%20" is no template
    // name, while "%abc%" is one.
    return !(length == 2 && IsHexDigit(value[at + 1]) && IsHexDigit(value[at + 2]));
}

}  // namespace

// Looks for "{{", "{%", "${", "<%", "<?" and a name between percent signs; the opening alone is
// enough, except for the last, which must be closed.
bool HoldsTemplateSyntax(std::string_view value)
{
    for (std::size_t k = 0; k < value.size(); ++k) {
#if defined(__SSE2__)
        // Only "{", "$", "<" and "%" open template syntax: 16 bytes without
        // one of them are passed at once.
        while (k + 16 <= value.size()) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(value.data() + k));
            const __m128i opens = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('{')), _mm_cmpeq_epi8(v, _mm_set1_epi8('$'))),
                                               _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('<')), _mm_cmpeq_epi8(v, _mm_set1_epi8('%'))));
            const unsigned bits = unsigned(_mm_movemask_epi8(opens));
            if (bits) {
                // Lands on the first candidate, which the test below judges. If it opens nothing,
                // as in "{ ", the scan resumes at the next byte.
                k += unsigned(__builtin_ctz(bits));
                break;
            }
            k += 16;
        }
        // The jumps of 16 can end exactly at the end of the value, where value[k] must not be
        // read.
        if (k >= value.size())
            break;
#endif
        const char c = value[k];
        // A zero byte stands in after the last character and completes no pair, so a trailing "{"
        // or "$" does not count.
        const char next = k + 1 < value.size() ? value[k + 1] : '\0';
        if ((c == '{' && (next == '{' || next == '%')) || (c == '$' && next == '{')
            || (c == '<' && (next == '%' || next == '?')) || (c == '%' && PercentNameAt(value, k)))
            return true;
    }
    return false;
}

}  // namespace veltrano::rules
