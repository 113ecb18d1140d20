// The tables the compaction reads and the questions it asks of them. Every
// name, tag and character the rules mention is written here, once.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace veltrano::rules {

constexpr char Blank = ' ';

// ---- The four tag substitutions

struct TagSubstitution {
    std::string_view find;
    std::string_view replacement;
};

inline constexpr std::array<TagSubstitution, 4> TagSubstitutions{{
    {"<strong", "<b"},
    {"</strong", "</b"},
    {"<em", "<i"},
    {"</em", "</i"},
}};

// Whether the "<" at p[at] may begin one of the find texts: a quick test
// before SubstitutionAt.
inline bool MayBeginSubstitution(const char* p, std::size_t at, std::size_t n)
{
    const std::size_t k = at + 1 + (at + 1 < n && p[at + 1] == '/' ? 1 : 0);
    return k < n && (p[k] == 's' || p[k] == 'e');
}

// The substitution whose find text begins at the "<" of p[at], when the byte
// after it ends the tag name (so "<strongest>" and "<embed>" keep theirs).
const TagSubstitution* SubstitutionAt(const char* p, std::size_t at, std::size_t n);

// ---- Elements whose content the scan must know about

enum class Element : std::uint8_t { None, Script, Style, Textarea, Title, Xmp, Pre, Listing };

struct ElementRule {
    std::string_view name;
    bool raw;           // its content holds no tags, up to "</" and its name
    bool preformatted;  // its white space and line breaks are the page's content
};

inline constexpr std::array<ElementRule, 8> ElementRules{{
    {"", false, false},
    {"script", true, true},  // joining its lines would end a // comment or a statement
    {"style", true, false},  // CSS does not mind its lines joined
    {"textarea", true, true},
    {"title", true, false},
    {"xmp", true, true},
    {"pre", false, true},
    {"listing", false, true},
}};

constexpr const ElementRule& RuleOf(Element e) { return ElementRules[static_cast<std::size_t>(e)]; }

constexpr unsigned LetterPair(char first, char second)
{
    return unsigned(static_cast<unsigned char>(first | 0x20)) << 8 | static_cast<unsigned char>(second | 0x20);
}

// Whether the start-tag name at p[at] may name one of these, by its first two
// letters: a quick test before ElementNamedAt.
constexpr bool MayNameElement(const char* p, std::size_t at, std::size_t n)
{
    if (n - at < 3)
        return false;
    const unsigned pair = LetterPair(p[at], p[at + 1]);
    for (const ElementRule& rule : ElementRules)
        if (!rule.name.empty() && pair == LetterPair(rule.name[0], rule.name[1]))
            return true;
    return false;
}

// The element named by the start-tag name that begins at p[at].
Element ElementNamedAt(const char* p, std::size_t at, std::size_t n);

// Whether p[at] begins with `lowerName` in any case (a prefix: "</prefix" ends a pre).
bool HasNameAt(const char* p, std::size_t at, std::size_t n, std::string_view lowerName);

// Whether "</" and the element's name begin at p[at].
bool EndTagAt(const char* p, std::size_t at, std::size_t n, Element e);

// ---- What a tag means where two lines of the joined form meet

enum class JoinRole : std::uint8_t {
    Inline,  // a line break next to it is a word gap in a browser
    Block,   // a line break next to it shows nothing
    Item,    // block-level, but pages style it inline (a navigation bar), so the gap stays
};

// The role of the tag whose "<" is p[at]: a declaration ("<!" other than a
// comment, or "<?") is a block; a start or end tag takes the role of its name.
JoinRole JoinRoleAt(const char* p, std::size_t at, std::size_t n);

// Whether a join between a line ending with `before` and one beginning with
// `after` keeps a blank.
constexpr bool JoinKeepsGap(JoinRole before, JoinRole after)
{
    if (before == JoinRole::Item || after == JoinRole::Item)
        return true;
    return before != JoinRole::Block && after != JoinRole::Block;
}

// ---- Quote removal

// Whether a byte may stand in an attribute value written without quotes.
bool IsSafeUnquotedByte(unsigned char c);

// Whether the byte at p[at], just after a closing quote, lets the quotes go:
// the end of the line, a blank, a tab or ">".
bool EndsUnquotedValue(const char* p, std::size_t at, std::size_t n);

// ---- Characters

constexpr bool IsAsciiLetter(unsigned char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }

}  // namespace veltrano::rules
