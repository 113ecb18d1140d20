// The tables the compaction reads and the questions it asks of them. Every
// name, tag and character the rules mention is written here, once.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace veltrano::rules {

constexpr char Blank = ' ';

// ---- Characters

constexpr bool IsAsciiLetter(unsigned char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }
constexpr char ToLower(char c) { return (c >= 'A' && c <= 'Z') ? char(c + ('a' - 'A')) : c; }
constexpr bool IsNameByte(unsigned char c)
{
    return IsAsciiLetter(c) || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == ':';
}
constexpr bool IsTagBoundary(unsigned char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '/' || c == '>';
}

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
    return k + 1 < n && ((p[k] == 's' && p[k + 1] == 't') || (p[k] == 'e' && p[k + 1] == 'm'));
}

// The substitution whose find text begins at the "<" of p[at], when the byte
// after it ends the tag name (so "<strongest>" and "<embed>" keep theirs).
inline const TagSubstitution* SubstitutionAt(const char* p, std::size_t at, std::size_t n)
{
    std::size_t k = at + 1;
    const bool end = k < n && p[k] == '/';
    k += end ? 1 : 0;
    std::size_t after;
    const TagSubstitution* sub;
    if (k < n && p[k] == 's') {
        if (n - k < 6 || p[k + 1] != 't' || p[k + 2] != 'r' || p[k + 3] != 'o' || p[k + 4] != 'n' || p[k + 5] != 'g')
            return nullptr;
        after = k + 6;
        sub = &TagSubstitutions[end ? 1 : 0];
    } else if (k + 1 < n && p[k] == 'e' && p[k + 1] == 'm') {
        after = k + 2;
        sub = &TagSubstitutions[end ? 3 : 2];
    } else {
        return nullptr;
    }
    // A line break (CR) or the end of the page ends the name as well.
    return after == n || IsTagBoundary(static_cast<unsigned char>(p[after])) ? sub : nullptr;
}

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
inline bool HasNameAt(const char* p, std::size_t at, std::size_t n, std::string_view lowerName)
{
    if (at > n || n - at < lowerName.size())
        return false;
    for (std::size_t k = 0; k < lowerName.size(); ++k)
        if (ToLower(p[at + k]) != lowerName[k])
            return false;
    return true;
}

// What begins and ends content the parser takes for a comment but that is code:
// a conditional comment, and server code. A "<?" ends its code at "?>", a "<%" at "%>".
inline constexpr std::string_view ConditionalCommentStart = "[if";
inline constexpr std::string_view ConditionalCommentEnd = "<![endif]-->";
inline constexpr std::string_view ProcessingEnd = "?>";
inline constexpr std::string_view ServerCodeEnd = "%>";

// Whether "</" and the element's name begin at p[at].
inline bool EndTagAt(const char* p, std::size_t at, std::size_t n, Element e)
{
    return at + 1 < n && p[at] == '<' && p[at + 1] == '/' && HasNameAt(p, at + 2, n, RuleOf(e).name);
}

// ---- What a tag means where two lines of the joined form meet

enum class JoinRole : std::uint8_t {
    Inline,  // a line break next to it is a word gap in a browser
    Block,   // a line break next to it shows nothing
    Item,    // block-level, but pages style it inline (a navigation bar), so the gap stays
};

// The role of the tag whose "<" is p[at]: a declaration ("<!" other than a
// comment) is a block, server code is inline; a start or end tag takes the
// role of its name.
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

// The bytes an attribute value written without quotes cannot hold.
inline constexpr std::string_view UnsafeUnquotedBytes = " \t\r\n\f\"'=<>`";
constexpr std::array<bool, 256> UnsafeUnquoted = [] {
    std::array<bool, 256> t{};
    for (unsigned char c : UnsafeUnquotedBytes)
        t[c] = true;
    return t;
}();
// Whether a byte may stand in an attribute value written without quotes.
inline bool IsSafeUnquotedByte(unsigned char c) { return !UnsafeUnquoted[c]; }

// Whether the byte at p[at], just after a closing quote, lets the quotes go:
// the end of the line, a blank, a tab or ">".
inline bool EndsUnquotedValue(const char* p, std::size_t at, std::size_t n)
{
    if (at >= n)
        return true;
    const char c = p[at];
    return c == ' ' || c == '\t' || c == '>' || c == '\n' || (c == '\r' && at + 1 < n && p[at + 1] == '\n');
}

// Whether an attribute value holds what a template fills in later, perhaps
// with blanks, so that it keeps its quotes: "{{", "{%", "${", "<%", "<?", or a
// name between two "%" ("%CLASSES%"; not a percent escape such as "%E2%").
bool HoldsTemplateSyntax(std::string_view value);

}  // namespace veltrano::rules
