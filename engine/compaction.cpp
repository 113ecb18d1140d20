#include "engine/compaction.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <new>
#include <stdexcept>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace veltrano {
namespace {

// ---- Finding the next character that matters

// The position of the first of `chars` in p[from, n), or n. Sixteen bytes at a
// time where the processor allows it: most of a page is text the scan only skips.
template <std::size_t Count>
std::size_t FindAny(const char* p, std::size_t from, std::size_t n, const std::array<char, Count>& chars)
{
    std::size_t i = from;
#if defined(__SSE2__)
    __m128i wanted[Count];
    for (std::size_t k = 0; k < Count; ++k)
        wanted[k] = _mm_set1_epi8(chars[k]);
    for (; i + 16 <= n; i += 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        __m128i hits = _mm_cmpeq_epi8(block, wanted[0]);
        for (std::size_t k = 1; k < Count; ++k)
            hits = _mm_or_si128(hits, _mm_cmpeq_epi8(block, wanted[k]));
        if (const int mask = _mm_movemask_epi8(hits))
            return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
    }
#endif
    for (; i < n; ++i)
        for (char c : chars)
            if (p[i] == c)
                return i;
    return n;
}

// ---- Characters

constexpr bool IsAsciiLetter(unsigned char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }

constexpr bool IsNameChar(unsigned char c)
{
    return IsAsciiLetter(c) || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == ':';
}

constexpr char ToLower(char c) { return (c >= 'A' && c <= 'Z') ? char(c + ('a' - 'A')) : c; }

// Whether `text` holds `lowerName` at `pos`, in any case.
bool HasNameAt(std::string_view text, std::size_t pos, std::string_view lowerName)
{
    if (pos > text.size() || text.size() - pos < lowerName.size())
        return false;
    for (std::size_t k = 0; k < lowerName.size(); ++k)
        if (ToLower(text[pos + k]) != lowerName[k])
            return false;
    return true;
}

// The tag name that starts at `pos` (ASCII letters, digits, "-", "_", ":").
std::string_view NameAt(std::string_view text, std::size_t pos)
{
    std::size_t end = pos;
    while (end < text.size() && IsNameChar(static_cast<unsigned char>(text[end])))
        ++end;
    return text.substr(pos, end - pos);
}

bool EqualsLower(std::string_view name, std::string_view lowerName)
{
    return name.size() == lowerName.size() && HasNameAt(name, 0, lowerName);
}

// ---- Tag substitutions: each applies only where the tag name ends, so that
// <strongest> and <embed> keep their names.

struct TagSubstitution {
    std::string_view find;
    std::string_view replacement;
};

constexpr std::array<TagSubstitution, 4> TagSubstitutions{{
    {"<strong", "<b"},
    {"</strong", "</b"},
    {"<em", "<i"},
    {"</em", "</i"},
}};

constexpr bool IsTagBoundary(unsigned char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '/' || c == '>';
}

// The substitution whose find text stands at `pos` (a "<") followed by a boundary, if any.
const TagSubstitution* SubstitutionAt(std::string_view line, std::size_t pos)
{
    const char* p = line.data();
    const std::size_t n = line.size();
    const bool end = pos + 1 < n && p[pos + 1] == '/';
    const std::size_t name = pos + 1 + (end ? 1 : 0);
    std::size_t after;
    const TagSubstitution* sub;
    if (name + 6 <= n && p[name] == 's' && p[name + 1] == 't' && p[name + 2] == 'r' && p[name + 3] == 'o'
        && p[name + 4] == 'n' && p[name + 5] == 'g') {
        after = name + 6;
        sub = &TagSubstitutions[end ? 1 : 0];
    } else if (name + 2 <= n && p[name] == 'e' && p[name + 1] == 'm') {
        after = name + 2;
        sub = &TagSubstitutions[end ? 3 : 2];
    } else {
        return nullptr;
    }
    return after == n || IsTagBoundary(static_cast<unsigned char>(p[after])) ? sub : nullptr;
}

// ---- Elements whose content the scan must know about

enum class Element : unsigned char { None, Script, Style, Textarea, Title, Xmp, Pre, Listing };

struct ElementInfo {
    std::string_view name;
    bool raw;           // its content holds no tags, up to "</" and its name
    bool preformatted;  // its white space is the page's content
};

constexpr std::array<ElementInfo, 8> Elements{{
    {"", false, false},
    {"script", true, false},
    {"style", true, false},
    {"textarea", true, true},
    {"title", true, false},
    {"xmp", true, true},
    {"pre", false, true},
    {"listing", false, true},
}};

const ElementInfo& Info(Element e) { return Elements[static_cast<std::size_t>(e)]; }

Element ClassifyElement(std::string_view name)
{
    if (name.size() < 3 || name.size() > 8)
        return Element::None;
    for (std::size_t k = 1; k < Elements.size(); ++k)
        if (EqualsLower(name, Elements[k].name))
            return static_cast<Element>(k);
    return Element::None;
}

// ---- Block-level tags: a line break next to one of these is no word gap in a browser.

constexpr std::string_view BlockNames[] = {
    "address", "article", "aside", "base", "blockquote", "body", "br", "caption", "center", "col",
    "colgroup", "dd", "details", "dialog", "dir", "div", "dl", "dt", "fieldset", "figcaption",
    "figure", "footer", "form", "frame", "frameset", "h1", "h2", "h3", "h4", "h5",
    "h6", "head", "header", "hr", "html", "li", "link", "main", "menu", "meta",
    "nav", "noframes", "ol", "optgroup", "option", "p", "param", "pre", "script", "section",
    "source", "style", "summary", "table", "tbody", "td", "tfoot", "th", "thead", "title",
    "tr", "track", "ul",
};

// A lower-case name of up to 8 letters packed into one number, for a quick lookup.
constexpr std::uint64_t PackName(std::string_view name)
{
    std::uint64_t key = 0;
    for (std::size_t k = 0; k < name.size(); ++k)
        key |= std::uint64_t(static_cast<unsigned char>(name[k])) << (8 * k);
    return key;
}

constexpr std::size_t CountShortBlockNames()
{
    std::size_t count = 0;
    for (std::string_view name : BlockNames)
        count += name.size() <= 8 ? 1 : 0;
    return count;
}

constexpr auto ShortBlockKeys = [] {
    std::array<std::uint64_t, CountShortBlockNames()> keys{};
    std::size_t k = 0;
    for (std::string_view name : BlockNames)
        if (name.size() <= 8)
            keys[k++] = PackName(name);
    std::sort(keys.begin(), keys.end());
    return keys;
}();

// Whether the tag whose "<" stands at `pos` is block-level: a declaration ("<!"
// other than a comment, or "<?"), or a start or end tag with a block name.
bool IsBlockTagAt(std::string_view text, std::size_t pos)
{
    if (pos + 1 >= text.size())
        return false;
    const char next = text[pos + 1];
    if (next == '!')
        return text.compare(pos + 1, 3, "!--") != 0;
    if (next == '?')
        return true;
    const std::string_view name = NameAt(text, pos + (next == '/' ? 2 : 1));
    if (name.empty())
        return false;
    if (name.size() <= 8) {
        std::uint64_t key = 0;
        for (std::size_t k = 0; k < name.size(); ++k)
            key |= std::uint64_t(static_cast<unsigned char>(ToLower(name[k]))) << (8 * k);
        return std::binary_search(ShortBlockKeys.begin(), ShortBlockKeys.end(), key);
    }
    for (std::string_view block : BlockNames)
        if (block.size() > 8 && EqualsLower(name, block))
            return true;
    return false;
}

// ---- Quote removal: only the pair around a value that is safe without quotes.

constexpr std::array<bool, 256> MakeUnsafeValueTable()
{
    std::array<bool, 256> t{};
    for (unsigned char c : std::string_view(" \t\r\n\f\"'=<>`"))
        t[c] = true;
    return t;
}
constexpr std::array<bool, 256> UnsafeValueChar = MakeUnsafeValueTable();

bool IsSafeUnquotedValue(std::string_view value)
{
    if (value.empty())
        return false;
    for (unsigned char c : value)
        if (UnsafeValueChar[c])
            return false;
    return true;
}


// ---- Where the scan stands, carried from line to line through the page.

enum class Mode : unsigned char {
    Text,     // running text (possibly inside a pre or listing element)
    Tag,      // inside a start tag, up to its ">"
    Quoted,   // inside a quoted value of a start tag
    Comment,  // "<!--" up to "-->"
    Raw,      // the content of script, style, textarea, title or xmp
};

struct ScanState {
    Mode mode = Mode::Text;
    char quote = 0;              // the quote that ends a Quoted value
    Element tag = Element::None; // the start tag being read
    Element raw = Element::None; // the raw element whose content we are in
    Element pre = Element::None; // the pre or listing element whose content we are in

    bool InPreformatted() const { return pre != Element::None || (mode == Mode::Raw && Info(raw).preformatted); }

    // Whether the character at `pos` belongs to preformatted content: the content
    // ends where the end tag of its element begins.
    bool PreformattedAt(std::string_view text, std::size_t pos) const
    {
        if (!InPreformatted())
            return false;
        const bool endTag = text.compare(pos, 2, "</") == 0;
        if (mode == Mode::Raw && Info(raw).preformatted && endTag && HasNameAt(text, pos + 2, Info(raw).name))
            return pre != Element::None;
        if (mode == Mode::Text && pre != Element::None && endTag && HasNameAt(text, pos + 2, Info(pre).name))
            return false;
        return true;
    }
};

// One pass over a page, fed line by line.
class PageCompactor {
public:
    PageCompactor(const CompactionOptions& options, std::string& out)
        : keepLineBreaks_(options.keepLineBreaks),
          removeQuotes_(!options.keepLineBreaks && options.removeQuotes),
          out_(out)
    {
    }

    void Feed(std::string_view line, bool isLast)
    {
        // A line that starts inside preformatted content is written as it stands.
        const bool startsInPre = state_.PreformattedAt(line, 0);
        std::size_t length = line.size();
        if (!startsInPre)
            while (length > 0 && line[length - 1] == ' ')
                --length;
        const std::string_view body = line.substr(0, length);

        const std::size_t lineStart = out_.size();
        if (!startsInPre && NeedsLeadingBlank(body))
            out_.push_back(' ');
        Scan(body);
        if (!keepLineBreaks_)
            Remember(std::string_view(out_).substr(lineStart));

        if (keepLineBreaks_) {
            out_.append(LineBreak);
        } else {
            // Inside preformatted content the line break is part of the page.
            breakKept_ = !isLast && state_.InPreformatted();
            if (breakKept_)
                out_.append(LineBreak);
        }
        firstLine_ = false;
    }

private:
    bool NeedsLeadingBlank(std::string_view body) const
    {
        if (body.empty() || body[0] != '<')
            return true;
        // In the joined form a line break between two inline pieces is a word gap
        // in a browser: it stays one as a blank, unless a block-level tag meets the join.
        if (keepLineBreaks_ || firstLine_ || breakKept_ || previousEndsWithBlank_)
            return false;
        if (previousEndsWithTag_ && (previousTagIsBlock_ || IsBlockTagAt(body, 0)))
            return false;
        return true;
    }

    // What the next line's join looks at: how this line stands in the result.
    void Remember(std::string_view produced)
    {
        previousEndsWithBlank_ = !produced.empty() && produced.back() == ' ';
        previousEndsWithTag_ = !produced.empty() && produced.back() == '>';
        previousTagIsBlock_ = false;
        if (previousEndsWithTag_) {
            const std::size_t lt = produced.rfind('<');
            previousTagIsBlock_ = lt != std::string_view::npos && IsBlockTagAt(produced, lt);
        }
    }

    void Scan(std::string_view s);

    const bool keepLineBreaks_;
    const bool removeQuotes_;
    std::string& out_;
    ScanState state_;
    bool firstLine_ = true;
    bool breakKept_ = false;
    bool previousEndsWithBlank_ = false;
    bool previousEndsWithTag_ = false;
    bool previousTagIsBlock_ = false;
};

// Copies the line to the output with the tag substitutions and the quote
// removal applied, and moves the scan state along it.
void PageCompactor::Scan(std::string_view s)
{
    const char* p = s.data();
    const std::size_t n = s.size();
    std::size_t i = 0;     // next character to look at
    std::size_t from = 0;  // first character not yet copied

    auto copyUpTo = [&](std::size_t j) {
        out_.append(p + from, j - from);
        from = j;
    };
    // Every "<" may start one of the four tags, in whatever state the scan is.
    auto substituteAt = [&](std::size_t j) {
        if (const TagSubstitution* sub = SubstitutionAt(s, j)) {
            copyUpTo(j);
            out_.append(sub->replacement);
            from = j + sub->find.size();
        }
    };
    auto findLt = [&](std::size_t start) { return FindAny<1>(p, start, n, {'<'}); };

    while (i < n) {
        switch (state_.mode) {
        case Mode::Text: {
            const std::size_t j = findLt(i);
            if (j == n) {
                i = n;
                break;
            }
            substituteAt(j);
            if (j + 1 < n && IsAsciiLetter(static_cast<unsigned char>(p[j + 1]))) {
                const std::string_view name = NameAt(s, j + 1);
                state_.mode = Mode::Tag;
                state_.tag = ClassifyElement(name);
                i = j + 1 + name.size();
            } else if (j + 1 < n && p[j + 1] == '!' && s.compare(j, 4, "<!--") == 0) {
                state_.mode = Mode::Comment;
                i = j + 4;
            } else if (state_.pre != Element::None && j + 1 < n && p[j + 1] == '/'
                       && HasNameAt(s, j + 2, Info(state_.pre).name)) {
                state_.pre = Element::None;
                i = j + 2;
            } else {
                i = j + 1;
            }
            break;
        }
        case Mode::Tag: {
            const std::size_t j = FindAny<4>(p, i, n, {'<', '>', '"', '\''});
            if (j == n) {
                i = n;
                break;
            }
            const char c = p[j];
            if (c == '<') {
                substituteAt(j);
                i = j + 1;
            } else if (c == '>') {
                const Element e = state_.tag;
                state_.tag = Element::None;
                state_.mode = Mode::Text;
                if (Info(e).raw) {
                    state_.mode = Mode::Raw;
                    state_.raw = e;
                } else if (Info(e).preformatted && state_.pre == Element::None) {
                    state_.pre = e;
                }
                i = j + 1;
            } else {
                if (c == '"' && removeQuotes_ && j > 0 && p[j - 1] == '=') {
                    const void* hit = std::memchr(p + j + 1, '"', n - j - 1);
                    if (hit) {
                        const std::size_t k = static_cast<std::size_t>(static_cast<const char*>(hit) - p);
                        const bool endsWell = k + 1 == n || p[k + 1] == ' ' || p[k + 1] == '\t' || p[k + 1] == '>';
                        if (endsWell && IsSafeUnquotedValue(s.substr(j + 1, k - j - 1))) {
                            // A safe value holds no "<", so nothing in it is substituted.
                            copyUpTo(j);
                            from = j + 1;
                            copyUpTo(k);
                            from = k + 1;
                            i = k + 1;
                            break;
                        }
                    }
                }
                state_.mode = Mode::Quoted;
                state_.quote = c;
                i = j + 1;
            }
            break;
        }
        case Mode::Quoted: {
            const std::size_t j = FindAny<2>(p, i, n, {'<', state_.quote});
            if (j == n) {
                i = n;
            } else if (p[j] == '<') {
                substituteAt(j);
                i = j + 1;
            } else {
                state_.mode = Mode::Tag;
                i = j + 1;
            }
            break;
        }
        case Mode::Comment: {
            const std::size_t j = FindAny<2>(p, i, n, {'<', '-'});
            if (j == n) {
                i = n;
            } else if (p[j] == '<') {
                substituteAt(j);
                i = j + 1;
            } else if (s.compare(j, 3, "-->") == 0) {
                state_.mode = Mode::Text;
                i = j + 3;
            } else {
                i = j + 1;
            }
            break;
        }
        case Mode::Raw: {
            const std::size_t j = findLt(i);
            if (j == n) {
                i = n;
                break;
            }
            substituteAt(j);
            if (j + 1 < n && p[j + 1] == '/' && HasNameAt(s, j + 2, Info(state_.raw).name)) {
                state_.mode = Mode::Text;
                state_.raw = Element::None;
                i = j + 2;
            } else {
                i = j + 1;
            }
            break;
        }
        }
        // A substituted tag name holds nothing the scan reacts to: skip past it.
        i = std::max(i, from);
    }
    copyUpTo(n);
}

// Calls `feed(line, isLast)` for each line of the page, split at every CR LF.
template <typename Feed>
void ForEachLine(std::string_view page, Feed&& feed)
{
    const char* p = page.data();
    const std::size_t n = page.size();
    std::size_t start = 0;
    std::size_t search = 0;
    while (true) {
        const void* hit = search < n ? std::memchr(p + search, '\r', n - search) : nullptr;
        if (!hit) {
            feed(page.substr(start), true);
            return;
        }
        const std::size_t cr = static_cast<std::size_t>(static_cast<const char*>(hit) - p);
        if (cr + 1 < n && p[cr + 1] == '\n') {
            feed(page.substr(start, cr - start), false);
            start = search = cr + 2;
        } else {
            search = cr + 1;  // a lone CR belongs to its line
        }
    }
}

std::size_t ReserveFor(std::size_t length) { return length + length / 8 + 16; }

// The replacement applied once to each occurrence, left to right, for arguments
// the repeated definition cannot handle without looping.
std::string ReplaceInOneScan(std::string_view text, std::string_view find, std::string_view replacement)
{
    std::string out;
    std::size_t start = 0;
    for (std::size_t hit; (hit = text.find(find, start)) != std::string_view::npos; start = hit + find.size()) {
        out.append(text.substr(start, hit - start));
        out.append(replacement);
    }
    out.append(text.substr(start));
    return out;
}

}  // namespace

CompactionOptions DeriveCompactionOptions(const PageDeclarations& declarations)
{
    return {declarations.scripts, !(declarations.imageMaps || declarations.fontOptions)};
}

std::string ReplaceAll(std::string_view text, std::string_view find, std::string_view replacement)
{
    if (find.empty())
        return std::string(text);
    if (replacement.size() >= find.size())
        return ReplaceInOneScan(text, find, replacement);
    if (text.find(find) == std::string_view::npos)
        return std::string(text);

    // Replacing the leftmost occurrence and searching again from the start is the
    // same as this: push the characters one by one; the pushed text never holds an
    // occurrence, so one can only end at the top. When it does, replace it and
    // push the replacement again, since it may complete an occurrence of its own.
    std::string out;
    out.reserve(text.size());
    std::string pushedBack;  // characters still to push before the rest of the text, last first
    std::size_t next = 0;
    const char last = find.back();
    while (!pushedBack.empty() || next < text.size()) {
        char c;
        if (!pushedBack.empty()) {
            c = pushedBack.back();
            pushedBack.pop_back();
        } else {
            c = text[next++];
        }
        out.push_back(c);
        if (c == last && out.size() >= find.size()
            && std::string_view(out).substr(out.size() - find.size()) == find) {
            out.resize(out.size() - find.size());
            pushedBack.append(replacement.rbegin(), replacement.rend());
        }
    }
    return out;
}

std::string RemoveAll(std::string_view text, std::string_view find) { return ReplaceAll(text, find, {}); }

void StringTextHolder::SetText(std::string text)
{
    text_ = std::move(text);
    lineStarts_.assign(1, 0);
    for (std::size_t pos = 0; (pos = text_.find(LineBreak, pos)) != std::string::npos; pos += LineBreak.size())
        lineStarts_.push_back(pos + LineBreak.size());
}

std::string_view StringTextHolder::Line(std::size_t index) const
{
    if (index >= lineStarts_.size())
        return {};
    const std::size_t start = lineStarts_[index];
    const std::size_t end = index + 1 < lineStarts_.size() ? lineStarts_[index + 1] - LineBreak.size() : text_.size();
    return std::string_view(text_).substr(start, end - start);
}

std::vector<std::string_view> FetchEditLines(const TextHolder& holder)
{
    std::vector<std::string_view> lines;
    const std::size_t count = holder.LineCount();
    lines.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        lines.push_back(holder.Line(i));
    return lines;
}

std::string CompactLine(std::string_view line, bool removeQuotes)
{
    std::string out;
    PageCompactor compactor({.keepLineBreaks = false, .removeQuotes = removeQuotes}, out);
    compactor.Feed(line, true);
    return out;
}

std::string CompactLines(const std::vector<std::string_view>& lines, const CompactionOptions& options)
{
    std::size_t total = 0;
    for (std::string_view line : lines)
        total += line.size() + LineBreak.size();
    std::string out;
    out.reserve(ReserveFor(total));
    PageCompactor compactor(options, out);
    for (std::size_t i = 0; i < lines.size(); ++i)
        compactor.Feed(lines[i], i + 1 == lines.size());
    return out;
}

std::string CompactPage(std::string_view page, const CompactionOptions& options)
{
    std::string out;
    out.reserve(ReserveFor(page.size()));
    PageCompactor compactor(options, out);
    ForEachLine(page, [&](std::string_view line, bool isLast) { compactor.Feed(line, isLast); });
    return out;
}

CompactionOutcome RunCompaction(const TextHolder& holder, const CompactionOptions& options)
{
    CompactionOutcome outcome;
    outcome.lengthBefore = holder.Length();
    try {
        // Lines are fetched and appended one at a time into one growing result.
        outcome.text.reserve(ReserveFor(outcome.lengthBefore));
        PageCompactor compactor(options, outcome.text);
        const std::size_t count = holder.LineCount();
        for (std::size_t i = 0; i < count; ++i)
            compactor.Feed(holder.Line(i), i + 1 == count);
        outcome.succeeded = true;
    } catch (const std::bad_alloc&) {
        outcome.text.clear();
    } catch (const std::length_error&) {
        outcome.text.clear();
    }
    return outcome;
}

}  // namespace veltrano
