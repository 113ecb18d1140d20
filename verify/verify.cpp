#include "verify/verify.h"

#include "engine/maximal.h"

#include <gumbo.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace veltrano {
namespace {

// ---- Reading the bytes

// The first byte from `i` on that is not ASCII, or `n`. Most of a page is
// ASCII: it is passed 32 bytes at a time, then 8.
std::size_t SkipAscii(const unsigned char* p, std::size_t i, std::size_t n)
{
#if defined(__SSE2__)
    for (; i + 32 <= n; i += 32) {
        const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 16));
        if (const unsigned beyond = unsigned(_mm_movemask_epi8(low)) | unsigned(_mm_movemask_epi8(high)) << 16)
            return i + unsigned(__builtin_ctz(beyond));
    }
#endif
    for (; i + 8 <= n; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, p + i, 8);
        if (word & 0x8080808080808080ULL)
            break;
    }
    while (i < n && p[i] < 0x80)
        ++i;
    return i;
}

bool IsValidUtf8(std::string_view s)
{
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const std::size_t n = s.size();
    for (std::size_t i = SkipAscii(p, 0, n); i < n; i = SkipAscii(p, i, n)) {
        // Accented Latin letters, two bytes each, often come together.
        while (i + 1 < n && p[i] >= 0xC2 && p[i] <= 0xDF && (p[i + 1] & 0xC0) == 0x80)
            i += 2;
        if (i >= n)
            break;
        if (p[i] < 0x80)
            continue;
        const unsigned char c = p[i];
        std::size_t length;
        unsigned char low = 0x80, high = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            if (c == 0xE0)
                low = 0xA0;
            if (c == 0xED)
                high = 0x9F;  // no surrogates
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            if (c == 0xF0)
                low = 0x90;
            if (c == 0xF4)
                high = 0x8F;
        } else {
            return false;
        }
        if (n - i < length)
            return false;
        if (p[i + 1] < low || p[i + 1] > high)
            return false;
        for (std::size_t k = 2; k < length; ++k)
            if (p[i + k] < 0x80 || p[i + k] > 0xBF)
                return false;
        i += length;
    }
    return true;
}

// Every byte as the character of the same number, so that each byte stays distinct.
std::string Latin1ToUtf8(std::string_view s)
{
    std::string out;
    out.reserve(s.size() + s.size() / 8);
    for (unsigned char c : s) {
        if (c < 0x80) {
            out.push_back(char(c));
        } else {
            out.push_back(char(0xC0 | (c >> 6)));
            out.push_back(char(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

// ---- What a comparison accepts

struct Rules {
    bool maximal = false;          // the maximum form's changes are accepted too
    bool renames = true;           // strong and em may become b and i
    bool commentsMayGo = false;    // comments that are not of a kept kind may vanish
    // List items and cells (ItemBit) that may be laid out inline; the others are blocks.
    unsigned inlineItems = AllItems;
    // Elements, lower-case, whose content the page's CSS shows with its white space.
    const std::vector<std::string>* whiteSpaceElements = nullptr;
    // Elements inside which CSS may lay some items out inline.
    const std::vector<PageFacts::Zone>* inlineZones = nullptr;
    // Classes and ids that may make an item inline itself.
    const std::vector<PageFacts::Zone>* inlineNames = nullptr;
};

// ---- CSS as tokens (CSS Syntax Level 3), for the maximum form: two texts are
// the same when their tokens are, comments aside, with white space only where
// it can matter.

enum class CssToken : std::uint8_t { Space, Ident, Function, AtKeyword, Hash, String, Url, Number, Delim, Punct, Cdo, Cdc };

struct CssPiece {
    CssToken type;
    std::string_view text;
};

bool IsCssSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
bool IsCssNameStart(unsigned char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z' ? true : c == '_' || c >= 0x80; }
bool IsCssName(unsigned char c) { return IsCssNameStart(c) || (c >= '0' && c <= '9') || c == '-'; }
bool IsCssDigit(char c) { return c >= '0' && c <= '9'; }

bool ValidEscape(std::string_view s, std::size_t k) { return k + 1 < s.size() && s[k] == '\\' && s[k + 1] != '\n'; }

bool StartsIdent(std::string_view s, std::size_t k)
{
    if (k >= s.size())
        return false;
    if (s[k] == '-')
        return (k + 1 < s.size() && (IsCssNameStart(static_cast<unsigned char>(s[k + 1])) || s[k + 1] == '-'))
               || ValidEscape(s, k + 1);
    return IsCssNameStart(static_cast<unsigned char>(s[k])) || ValidEscape(s, k);
}

bool StartsNumber(std::string_view s, std::size_t k)
{
    if (k < s.size() && (s[k] == '+' || s[k] == '-'))
        ++k;
    if (k < s.size() && IsCssDigit(s[k]))
        return true;
    return k + 1 < s.size() && s[k] == '.' && IsCssDigit(s[k + 1]);
}

std::size_t ConsumeName(std::string_view s, std::size_t k)
{
    while (k < s.size()) {
        if (ValidEscape(s, k)) {
            k += 2;
            continue;
        }
        if (!IsCssName(static_cast<unsigned char>(s[k])))
            break;
        ++k;
    }
    return k;
}

std::vector<CssPiece> TokenizeCss(std::string_view s)
{
    std::vector<CssPiece> tokens;
    std::size_t k = 0;
    auto push = [&](CssToken type, std::size_t from) { tokens.push_back({type, s.substr(from, k - from)}); };
    while (k < s.size()) {
        const std::size_t from = k;
        const char c = s[k];
        if (c == '/' && k + 1 < s.size() && s[k + 1] == '*') {
            const std::size_t end = s.find("*/", k + 2);
            k = end == std::string_view::npos ? s.size() : end + 2;
            continue;  // comments are no tokens
        }
        if (IsCssSpace(c)) {
            while (k < s.size() && IsCssSpace(s[k]))
                ++k;
            push(CssToken::Space, from);
        } else if (c == '"' || c == '\'') {
            ++k;
            while (k < s.size() && s[k] != c && s[k] != '\n') {
                if (s[k] == '\\' && k + 1 < s.size())
                    ++k;
                ++k;
            }
            if (k < s.size() && s[k] == c)
                ++k;
            push(CssToken::String, from);
        } else if (StartsNumber(s, k)) {
            if (s[k] == '+' || s[k] == '-')
                ++k;
            while (k < s.size() && IsCssDigit(s[k]))
                ++k;
            if (k + 1 < s.size() && s[k] == '.' && IsCssDigit(s[k + 1])) {
                ++k;
                while (k < s.size() && IsCssDigit(s[k]))
                    ++k;
            }
            if (k + 1 < s.size() && (s[k] == 'e' || s[k] == 'E')
                && (IsCssDigit(s[k + 1]) || (k + 2 < s.size() && (s[k + 1] == '+' || s[k + 1] == '-') && IsCssDigit(s[k + 2])))) {
                k += 2;
                while (k < s.size() && IsCssDigit(s[k]))
                    ++k;
            }
            if (StartsIdent(s, k))
                k = ConsumeName(s, k);
            else if (k < s.size() && s[k] == '%')
                ++k;
            push(CssToken::Number, from);
        } else if (s.compare(k, 4, "<!--") == 0) {
            k += 4;
            push(CssToken::Cdo, from);
        } else if (s.compare(k, 3, "-->") == 0) {
            k += 3;
            push(CssToken::Cdc, from);
        } else if (StartsIdent(s, k)) {
            k = ConsumeName(s, k);
            const std::string_view name = s.substr(from, k - from);
            if (k < s.size() && s[k] == '(') {
                ++k;
                if (name.size() == 3 && (name[0] | 0x20) == 'u' && (name[1] | 0x20) == 'r' && (name[2] | 0x20) == 'l') {
                    std::size_t q = k;
                    while (q < s.size() && IsCssSpace(s[q]))
                        ++q;
                    if (q >= s.size() || (s[q] != '"' && s[q] != '\'')) {
                        while (k < s.size() && s[k] != ')') {
                            if (s[k] == '\\')
                                ++k;
                            ++k;
                        }
                        k = std::min(k + 1, s.size());
                        push(CssToken::Url, from);
                        continue;
                    }
                }
                push(CssToken::Function, from);
            } else {
                push(CssToken::Ident, from);
            }
        } else if (c == '@' && StartsIdent(s, k + 1)) {
            k = ConsumeName(s, k + 1);
            push(CssToken::AtKeyword, from);
        } else if (c == '#' && k + 1 < s.size() && (IsCssName(static_cast<unsigned char>(s[k + 1])) || ValidEscape(s, k + 1))) {
            k = ConsumeName(s, k + 1);
            push(CssToken::Hash, from);
        } else if (std::strchr("(){}[],:;", c)) {
            ++k;
            push(CssToken::Punct, from);
        } else {
            ++k;
            push(CssToken::Delim, from);
        }
    }
    return tokens;
}

bool IsPunct(const CssPiece* t, char c) { return t && t->type == CssToken::Punct && t->text[0] == c; }
bool IsDelim(const CssPiece* t, char c) { return t && t->type == CssToken::Delim && t->text[0] == c; }

// The tokens of `css` as one string, white space kept only where the maximum
// form keeps it: not next to { } ; , or the markers <!-- -->, not after ( or
// before ), not after : or before ! inside a declaration block, not around
// > + ~ in selectors, not after : in the brackets of an at-rule's prelude, not
// at either end.
std::string CssKey(std::string_view css, bool declarations)
{
    const std::vector<CssPiece> tokens = TokenizeCss(css);
    std::string key;
    int brace = declarations ? 1 : 0, paren = 0;
    bool atPrelude = false;
    const CssPiece* last = nullptr;
    for (std::size_t k = 0; k < tokens.size(); ++k) {
        const CssPiece& t = tokens[k];
        if (t.type == CssToken::Space) {
            const CssPiece* next = k + 1 < tokens.size() ? &tokens[k + 1] : nullptr;
            bool drop = !last || !next || IsPunct(last, '{') || IsPunct(last, '}') || IsPunct(last, ';') || IsPunct(last, ',')
                        || IsPunct(next, '{') || IsPunct(next, '}') || IsPunct(next, ';') || IsPunct(next, ',')
                        || IsPunct(last, '(') || last->type == CssToken::Function || IsPunct(next, ')')
                        || last->type == CssToken::Cdo || last->type == CssToken::Cdc || next->type == CssToken::Cdo
                        || next->type == CssToken::Cdc;
            if (brace > 0 && paren == 0 && (IsPunct(last, ':') || IsDelim(next, '!')))
                drop = true;
            if (atPrelude && paren > 0 && IsPunct(last, ':'))
                drop = true;
            if (brace == 0 && paren == 0
                && (IsDelim(last, '>') || IsDelim(last, '+') || IsDelim(last, '~') || IsDelim(next, '>')
                    || IsDelim(next, '+') || IsDelim(next, '~')))
                drop = true;
            if (!drop)
                key += " \x01";
            continue;
        }
        if (t.type == CssToken::AtKeyword)
            atPrelude = true;
        else if (IsPunct(&t, '{') || IsPunct(&t, ';'))
            atPrelude = false;
        if (IsPunct(&t, '{'))
            ++brace;
        else if (IsPunct(&t, '}') && brace > 0)
            --brace;
        else if ((IsPunct(&t, '(') || t.type == CssToken::Function))
            ++paren;
        else if (IsPunct(&t, ')') && paren > 0)
            --paren;
        key += char('A' + int(t.type));
        key.append(t.text);
        key += '\x01';
        last = &t;
    }
    return key;
}

// ---- Parsing: gumbo allocates many small pieces and frees them one by one; an
// arena dropped whole saves about a tenth of the parse.

// What a thread keeps from one check to the next (the arena's blocks, the two
// flattened pages, Flatten's stack) is parked when the thread ends, not freed:
// a run's threads end together, and each one unmapping memory while the others
// still ran held them all up; a verifying run took 4.5 ms to end its threads
// instead of 0.6. A thread started later takes a parked set, and
// ReleaseParkedScratch frees them once the threads that used them are gone.
template <typename T>
class Parked {
public:
    static T* Take()
    {
        std::lock_guard lock(Mutex());
        if (List().empty())
            return new T;
        T* object = List().back();
        List().pop_back();
        return object;
    }

    static void Park(T* object)
    {
        std::lock_guard lock(Mutex());
        try {
            List().push_back(object);
        } catch (const std::bad_alloc&) {
            delete object;
        }
    }

    static void ReleaseAll()
    {
        std::vector<T*> parked;
        {
            std::lock_guard lock(Mutex());
            parked.swap(List());
        }
        for (T* object : parked)
            delete object;
    }

private:
    static std::mutex& Mutex()
    {
        static std::mutex mutex;
        return mutex;
    }
    // Never destroyed: threads may still park into it while the program ends.
    static std::vector<T*>& List()
    {
        static auto* list = new std::vector<T*>;
        return *list;
    }
};

// This thread's T, from the parked ones or new; parked again when the thread ends.
template <typename T>
T& ThreadScratch()
{
    struct Holder {
        T* object = Parked<T>::Take();
        ~Holder() { Parked<T>::Park(object); }
    };
    thread_local Holder holder;
    return *holder.object;
}

// Under malloc's threshold for a fresh mapping, so that a block the pool lets go
// goes back to the heap.
constexpr std::size_t ArenaBlockSize = 64 * 1024;

// The arena blocks a thread keeps between parses: the next parse writes into
// memory that is mapped and warm, where fresh blocks from malloc cost page
// faults each time the heap was trimmed. Enough for the two parses of a check
// of a 64000-byte page.
class BlockPool {
public:
    ~BlockPool()
    {
        for (std::size_t k = 0; k < count_; ++k)
            std::free(blocks_[k]);
    }

    void* Take() { return count_ > 0 ? blocks_[--count_] : std::malloc(ArenaBlockSize); }

    void Give(void* block)
    {
        if (count_ < blocks_.size())
            blocks_[count_++] = block;
        else
            std::free(block);
    }

private:
    std::array<void*, 32> blocks_;
    std::size_t count_ = 0;
};


class Arena {
public:
    ~Arena()
    {
        for (void* block : blocks_)
            ThreadScratch<BlockPool>().Give(block);
        for (void* block : large_)
            std::free(block);
    }

    void* Allocate(std::size_t size)
    {
        // Gumbo keeps pointers and sizes in what it allocates, nothing wider.
        size = (size + 7) & ~std::size_t(7);
        const std::uintptr_t result = next_;
        if (result + size > end_)
            return AllocateAnew(size);
        next_ = result + size;
        return reinterpret_cast<void*>(result);
    }

    static void* Allocate(void* arena, std::size_t size) { return static_cast<Arena*>(arena)->Allocate(size); }
    static void Free(void*, void*) {}

private:
    // Out of line, so that the common case above stays a few instructions.
    [[gnu::noinline]] void* AllocateAnew(std::size_t size)
    {
        // Room first, so that a block once taken is always given back.
        if (size > ArenaBlockSize / 4) {
            large_.push_back(nullptr);
            void* block = std::malloc(size);
            if (!block) {
                large_.pop_back();
                throw std::bad_alloc();
            }
            large_.back() = block;
            return block;
        }
        blocks_.push_back(nullptr);
        void* block = ThreadScratch<BlockPool>().Take();
        if (!block) {
            blocks_.pop_back();
            throw std::bad_alloc();
        }
        blocks_.back() = block;
        next_ = reinterpret_cast<std::uintptr_t>(block) + size;
        end_ = reinterpret_cast<std::uintptr_t>(block) + ArenaBlockSize;
        return block;
    }

    std::vector<void*> blocks_;  // ArenaBlockSize each, for the pool
    std::vector<void*> large_;   // a piece of its own each
    // Addresses, so that the test for room cannot point past the block.
    std::uintptr_t next_ = 0;
    std::uintptr_t end_ = 0;
};

struct ParsedPage {
    std::string converted;  // the page read as Latin-1, when it is not UTF-8
    Arena arena;
    GumboOutput* output = nullptr;

    // With `utf8`, gumbo reads `bytes` in place and its nodes point into them:
    // they must outlive the page.
    ParsedPage(std::string_view bytes, bool utf8)
    {
        if (!utf8) {
            converted = Latin1ToUtf8(bytes);
            bytes = converted;
        }
        GumboOptions options = kGumboDefaultOptions;
        options.allocator = &Arena::Allocate;
        options.deallocator = &Arena::Free;
        options.userdata = &arena;
        options.max_errors = 0;
        output = gumbo_parse_with_options(&options, bytes.data(), bytes.size());
    }
    ParsedPage(const ParsedPage&) = delete;
    ParsedPage& operator=(const ParsedPage&) = delete;
};

// ---- Element names and what they mean for white space

std::string_view TagName(const GumboNode* node)
{
    const GumboElement& e = node->v.element;
    if (e.tag != GUMBO_TAG_UNKNOWN)
        return gumbo_normalized_tagname(e.tag);
    GumboStringPiece piece = e.original_tag;
    gumbo_tag_from_original_text(&piece);
    return {piece.data, piece.length};
}

bool SameNameIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t k = 0; k < a.size(); ++k) {
        char x = a[k], y = b[k];
        if (x >= 'A' && x <= 'Z')
            x = char(x + 32);
        if (y >= 'A' && y <= 'Z')
            y = char(y + 32);
        if (x != y)
            return false;
    }
    return true;
}

// Elements whose whole content is what the reader gets, white space included:
// by their kind, or by the page's CSS.
bool IsPreformatted(const GumboNode* node, const Rules& rules)
{
    if (rules.whiteSpaceElements && node->v.element.tag_namespace == GUMBO_NAMESPACE_HTML) {
        const std::string_view name = TagName(node);
        for (const std::string& kept : *rules.whiteSpaceElements)
            if (SameNameIgnoringCase(name, kept))
                return true;
    }
    switch (node->v.element.tag) {
    case GUMBO_TAG_PRE:
    case GUMBO_TAG_LISTING:
    case GUMBO_TAG_PLAINTEXT:
    case GUMBO_TAG_TEXTAREA:
    case GUMBO_TAG_XMP:
    case GUMBO_TAG_SCRIPT:
        return true;
    default:
        return false;
    }
}

// Elements that make no box: white space on either side of one meets as if it
// were not there, and white space inside one is never shown as it stands.
bool IsHidden(const GumboNode* node)
{
    if (node->v.element.tag_namespace == GUMBO_NAMESPACE_SVG)
        return node->v.element.tag == GUMBO_TAG_STYLE || node->v.element.tag == GUMBO_TAG_SCRIPT;
    if (node->v.element.tag_namespace != GUMBO_NAMESPACE_HTML)
        return false;
    switch (node->v.element.tag) {
    case GUMBO_TAG_SCRIPT:
    case GUMBO_TAG_STYLE:
    case GUMBO_TAG_TITLE:
    case GUMBO_TAG_META:
    case GUMBO_TAG_LINK:
    case GUMBO_TAG_BASE:
    case GUMBO_TAG_TEMPLATE:
    case GUMBO_TAG_PARAM:
    case GUMBO_TAG_SOURCE:
    case GUMBO_TAG_TRACK:
        return true;
    default:
        return false;
    }
}

// Elements whose content the parser reads as text that no browser shows.
bool HasUnshownContent(const GumboNode* node)
{
    switch (node->v.element.tag) {
    case GUMBO_TAG_IFRAME:
    case GUMBO_TAG_NOEMBED:
    case GUMBO_TAG_NOFRAMES:
        return node->v.element.tag_namespace == GUMBO_NAMESPACE_HTML;
    default:
        return false;
    }
}

// List items and table cells: blocks by default, but pages style them inline (a
// navigation bar), and then the white space between two of them is a word gap.
// Its bit of ItemBit, or 0 for any other element.
unsigned ItemBitOfNode(const GumboNode* node)
{
    return node->v.element.tag_namespace == GUMBO_NAMESPACE_HTML ? ItemBitOf(TagName(node)) : 0;
}

// In SVG only text elements show text, and in MathML only token elements.
bool IsForeignBoundary(const GumboNode* node)
{
    const GumboElement& e = node->v.element;
    if (e.tag_namespace == GUMBO_NAMESPACE_MATHML)
        return e.tag != GUMBO_TAG_MI && e.tag != GUMBO_TAG_MO && e.tag != GUMBO_TAG_MN && e.tag != GUMBO_TAG_MS
               && e.tag != GUMBO_TAG_MTEXT;
    const std::string_view name = TagName(node);
    return !SameNameIgnoringCase(name, "text") && !SameNameIgnoringCase(name, "tspan")
           && !SameNameIgnoringCase(name, "textpath") && !SameNameIgnoringCase(name, "a");
}

// Elements a browser lays out as blocks (or table parts, or a line break): white
// space next to their start or end is not shown.
bool IsBlockBoundary(const GumboNode* node)
{
    if (node->v.element.tag_namespace != GUMBO_NAMESPACE_HTML)
        return IsForeignBoundary(node);
    switch (node->v.element.tag) {
    case GUMBO_TAG_ADDRESS:
    case GUMBO_TAG_ARTICLE:
    case GUMBO_TAG_ASIDE:
    case GUMBO_TAG_BLOCKQUOTE:
    case GUMBO_TAG_BODY:
    case GUMBO_TAG_BR:
    case GUMBO_TAG_CAPTION:
    case GUMBO_TAG_CENTER:
    case GUMBO_TAG_COL:
    case GUMBO_TAG_COLGROUP:
    case GUMBO_TAG_DETAILS:
    case GUMBO_TAG_DIR:
    case GUMBO_TAG_DIV:
    case GUMBO_TAG_DL:
    case GUMBO_TAG_FIELDSET:
    case GUMBO_TAG_FIGCAPTION:
    case GUMBO_TAG_FIGURE:
    case GUMBO_TAG_FOOTER:
    case GUMBO_TAG_FORM:
    case GUMBO_TAG_FRAME:
    case GUMBO_TAG_FRAMESET:
    case GUMBO_TAG_H1:
    case GUMBO_TAG_H2:
    case GUMBO_TAG_H3:
    case GUMBO_TAG_H4:
    case GUMBO_TAG_H5:
    case GUMBO_TAG_H6:
    case GUMBO_TAG_HEAD:
    case GUMBO_TAG_HEADER:
    case GUMBO_TAG_HGROUP:
    case GUMBO_TAG_HR:
    case GUMBO_TAG_HTML:
    case GUMBO_TAG_LEGEND:
    case GUMBO_TAG_LISTING:
    case GUMBO_TAG_MAIN:
    case GUMBO_TAG_MENU:
    case GUMBO_TAG_NAV:
    case GUMBO_TAG_NOFRAMES:
    case GUMBO_TAG_OL:
    case GUMBO_TAG_OPTGROUP:
    case GUMBO_TAG_OPTION:
    case GUMBO_TAG_P:
    case GUMBO_TAG_PLAINTEXT:
    case GUMBO_TAG_PRE:
    case GUMBO_TAG_SECTION:
    case GUMBO_TAG_SUMMARY:
    case GUMBO_TAG_TABLE:
    case GUMBO_TAG_TBODY:
    case GUMBO_TAG_TFOOT:
    case GUMBO_TAG_THEAD:
    case GUMBO_TAG_TR:
    case GUMBO_TAG_UL:
    case GUMBO_TAG_XMP:
        return true;
    case GUMBO_TAG_UNKNOWN:
        // Newer than the parser's own list.
        return SameNameIgnoringCase(TagName(node), "dialog") || SameNameIgnoringCase(TagName(node), "search");
    default:
        return false;
    }
}

// What an element means for white space, as bits: the first three pass on to
// the elements inside it.
enum ElementFlag : std::uint8_t {
    HiddenFlag = 1,        // it makes no box (IsHidden)
    UnshownFlag = 2,       // its text no browser shows (HasUnshownContent)
    PreformattedFlag = 4,  // its content is shown as it stands (IsPreformatted)
    BlockFlag = 8,         // it is a block (IsBlockBoundary)
    InheritedFlags = HiddenFlag | UnshownFlag | PreformattedFlag,
};

struct ElementTraits {
    std::uint8_t flags = 0;
    std::uint8_t item = 0;  // of a list item or cell: its ItemBit
};

ElementTraits ReadTraits(const GumboNode* node, const Rules& rules)
{
    return {std::uint8_t((IsHidden(node) ? HiddenFlag : 0) | (HasUnshownContent(node) ? UnshownFlag : 0)
                         | (IsPreformatted(node, rules) ? PreformattedFlag : 0) | (IsBlockBoundary(node) ? BlockFlag : 0)),
            std::uint8_t(ItemBitOfNode(node))};
}

// The traits of each HTML element of a known kind, without the page's CSS.
const std::array<ElementTraits, GUMBO_TAG_UNKNOWN> kHtmlTraits = [] {
    std::array<ElementTraits, GUMBO_TAG_UNKNOWN> table{};
    GumboNode node{};
    node.type = GUMBO_NODE_ELEMENT;
    node.v.element.tag_namespace = GUMBO_NAMESPACE_HTML;
    for (int k = 0; k < GUMBO_TAG_UNKNOWN; ++k) {
        node.v.element.tag = GumboTag(k);
        table[k] = ReadTraits(&node, Rules{});
    }
    return table;
}();

ElementTraits TraitsOf(const GumboNode* node, const Rules& rules)
{
    const GumboElement& e = node->v.element;
    if (e.tag_namespace == GUMBO_NAMESPACE_HTML && e.tag < GUMBO_TAG_UNKNOWN) {
        ElementTraits traits = kHtmlTraits[e.tag];
        if (rules.whiteSpaceElements && !(traits.flags & PreformattedFlag) && IsPreformatted(node, rules))
            traits.flags |= PreformattedFlag;
        return traits;
    }
    return ReadTraits(node, rules);
}

// ---- A page as a flat sequence: start tags, end tags and comments, with the
// text between two of them gathered into one gap. Gap i stands before event i;
// the last gap stands after the last event.

enum class EventKind : std::uint8_t { Start, End, Comment };

// How the text of a gap compares, by the elements around it.
enum class GapMode : std::uint8_t {
    Unshown,       // inside an element whose text no browser shows: not compared
    Css,           // the content of a style element, in the maximum form
    Preformatted,  // inside a preformatted element: byte for byte
    Hidden,        // inside an element that makes no box: on its own
    Ordinary,      // part of a run of ordinary text
};

// Gap i and event i, which follows it; the last gap has no event after it.
struct Entry {
    // The gap.
    std::uint32_t begin, end;  // in FlatPage::text
    unsigned line;             // the line its first text starts on, 0 when empty
    GapMode mode;
    // The event.
    EventKind kind;
    bool visible;         // the start or end of an element that makes a box
    bool block;           // of an element that is a block (IsBlockBoundary)
    std::uint8_t item;    // of a list item or cell: its ItemBit
    std::uint32_t match;  // for Start and End, the index of the other one
    const GumboNode* node;
};

struct FlatPage {
    const GumboNode* document = nullptr;
    std::vector<Entry> entries;  // one more than the events
    // The text of all gaps, the first `length` bytes; the rest is room kept for the next page.
    std::string text;
    std::size_t length = 0;

    std::size_t EventCount() const { return entries.size() - 1; }
    std::string_view GapText(std::size_t i) const { return {text.data() + entries[i].begin, entries[i].end - entries[i].begin}; }

    // The element (or the document) that gap i is in, for a message: the one
    // the event before it starts, or the one around that event.
    const GumboNode* ContainerOf(std::size_t i) const
    {
        if (i == 0)
            return document;
        const Entry& e = entries[i - 1];
        return e.kind == EventKind::Start ? e.node : e.node->parent;
    }

    void AppendText(const char* s)
    {
        const std::size_t n = std::strlen(s);
        if (n > text.size() - length)
            text.resize(std::max(2 * text.size(), length + n + 4096));
        std::memcpy(text.data() + length, s, n);
        length += n;
    }
};

struct FlatPages {
    FlatPage original, compacted;
};

// The innermost preformatted element around the text of `container`, for a message.
const GumboNode* PreformattedAround(const GumboNode* container, const Rules& rules)
{
    for (const GumboNode* node = container; node && (node->type == GUMBO_NODE_ELEMENT || node->type == GUMBO_NODE_TEMPLATE);
         node = node->parent)
        if (IsPreformatted(node, rules))
            return node;
    return nullptr;
}

bool IsTextNode(const GumboNode* node)
{
    return node->type == GUMBO_NODE_TEXT || node->type == GUMBO_NODE_WHITESPACE || node->type == GUMBO_NODE_CDATA;
}

bool IsStyleElement(const GumboNode* node)
{
    return node->type == GUMBO_NODE_ELEMENT && node->v.element.tag == GUMBO_TAG_STYLE
           && node->v.element.tag_namespace == GUMBO_NAMESPACE_HTML;
}

struct FlattenFrame {
    const GumboVector* children;
    std::uint32_t next;   // next child to visit
    std::uint32_t start;  // index of its Start event
    GapMode mode;         // of the gaps inside it
    std::uint8_t flags;   // the InheritedFlags of it and the elements around it
};

// How the gaps inside an element compare, by its InheritedFlags.
constexpr std::array<GapMode, 8> kGapModes = [] {
    std::array<GapMode, 8> modes{};
    for (unsigned flags = 0; flags < 8; ++flags)
        modes[flags] = flags & UnshownFlag        ? GapMode::Unshown
                       : flags & PreformattedFlag ? GapMode::Preformatted
                       : flags & HiddenFlag       ? GapMode::Hidden
                                                  : GapMode::Ordinary;
    return modes;
}();

// Fills `page`, whose buffers are kept from the thread's previous page: a fresh
// set for every page cost a page fault for each 4 KB they grew into.
void Flatten(const GumboNode* document, const Rules& rules, FlatPage& page)
{
    page.document = document;
    page.entries.clear();
    page.length = 0;

    std::vector<FlattenFrame>& stack = ThreadScratch<std::vector<FlattenFrame>>();
    stack.clear();
    stack.push_back({&document->v.document.children, 0, 0, GapMode::Ordinary, 0});
    auto openGap = [&](GapMode mode) {
        const auto at = std::uint32_t(page.length);
        page.entries.push_back({at, at, 0, mode, EventKind::Comment, false, false, 0, 0, nullptr});
    };
    openGap(GapMode::Ordinary);

    for (;;) {
        FlattenFrame& frame = stack.back();
        if (frame.next == frame.children->length) {
            if (stack.size() == 1)
                break;
            const std::uint32_t start = frame.start;
            stack.pop_back();
            const auto end = std::uint32_t(page.entries.size() - 1);
            Entry& opened = page.entries[start];
            opened.match = end;
            Entry& closing = page.entries.back();
            closing.kind = EventKind::End;
            closing.visible = opened.visible;
            closing.block = opened.block;
            closing.item = opened.item;
            closing.match = start;
            closing.node = opened.node;
            openGap(stack.back().mode);
            continue;
        }
        const auto* child = static_cast<const GumboNode*>(frame.children->data[frame.next++]);
        switch (child->type) {
        case GUMBO_NODE_TEXT:
        case GUMBO_NODE_WHITESPACE:
        case GUMBO_NODE_CDATA: {
            Entry& gap = page.entries.back();
            if (gap.begin == gap.end)
                gap.line = child->v.text.start_pos.line;
            page.AppendText(child->v.text.text);
            gap.end = std::uint32_t(page.length);
            break;
        }
        case GUMBO_NODE_COMMENT: {
            if (rules.commentsMayGo && !IsKeptComment(child->v.text.text))
                break;  // as if it were not there: the text on either side meets
            Entry& comment = page.entries.back();
            comment.kind = EventKind::Comment;
            comment.node = child;
            openGap(frame.mode);
            break;
        }
        case GUMBO_NODE_ELEMENT:
        case GUMBO_NODE_TEMPLATE: {
            const ElementTraits traits = TraitsOf(child, rules);
            const auto start = std::uint32_t(page.entries.size() - 1);
            Entry& opening = page.entries.back();
            opening.kind = EventKind::Start;
            const auto flags = std::uint8_t(frame.flags | (traits.flags & InheritedFlags));
            opening.visible = !(flags & HiddenFlag);
            opening.block = traits.flags & BlockFlag;
            opening.item = traits.item;
            opening.node = child;
            GapMode mode = kGapModes[flags];
            if (rules.maximal && !(flags & UnshownFlag) && IsStyleElement(child))
                mode = GapMode::Css;
            stack.push_back({&child->v.element.children, 0, start, mode, flags});
            openGap(mode);
            break;
        }
        default:
            break;
        }
    }
}

// ---- Where white space may vanish

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

bool IsAllSpace(std::string_view s) { return std::all_of(s.begin(), s.end(), IsSpace); }

// Whether white space at the edge of a run may come and go: the visible event
// at that edge starts or ends a block, or the page. A list item or cell is seen
// through, since white space between one and a block is not shown either way.
// Whether the page's CSS may lay out this list item or cell inline: for its
// kind, or inside an element it names.
bool MayBeInline(const GumboNode* node, unsigned item, const Rules& rules)
{
    if (rules.inlineItems & item)
        return true;
    if (!rules.inlineZones)
        return false;
    const GumboAttribute* ownClasses = gumbo_get_attribute(&node->v.element.attributes, "class");
    const GumboAttribute* ownId = gumbo_get_attribute(&node->v.element.attributes, "id");
    for (const PageFacts::Zone& zone : *rules.inlineNames)
        if (OpensZone(zone, TagName(node), ownClasses ? ownClasses->value : "", ownId ? ownId->value : ""))
            return true;
    auto opens = [](const PageFacts::Zone& zone, const GumboNode* up) {
        const GumboAttribute* classes = gumbo_get_attribute(&up->v.element.attributes, "class");
        const GumboAttribute* id = gumbo_get_attribute(&up->v.element.attributes, "id");
        return OpensZone(zone, TagName(up), classes ? classes->value : "", id ? id->value : "");
    };
    auto isElement = [](const GumboNode* up) {
        return up && (up->type == GUMBO_NODE_ELEMENT || up->type == GUMBO_NODE_TEMPLATE);
    };
    for (const PageFacts::Zone& zone : *rules.inlineZones) {
        if (!(zone.items & item))
            continue;
        if (!zone.childrenOnly) {
            for (const GumboNode* up = node->parent; isElement(up); up = up->parent)
                if (opens(zone, up))
                    return true;
            continue;
        }
        // The rule reaches the item only through these parents.
        const GumboNode* up = node->parent;
        bool reaches = true;
        for (std::size_t k = zone.between.size(); reaches && k-- > 0;) {
            reaches = isElement(up) && (zone.between[k].empty() || SameNameIgnoringCase(TagName(up), zone.between[k]));
            if (reaches)
                up = up->parent;
        }
        if (reaches && isElement(up) && opens(zone, up))
            return true;
    }
    return false;
}

bool EdgeIsBoundary(const FlatPage& page, std::size_t event, bool runOnTheLeft, const Rules& rules)
{
    constexpr int MaxSteps = 64;
    for (int step = 0; step < MaxSteps; ++step) {
        if (event >= page.EventCount())
            return true;
        const Entry& e = page.entries[event];
        if (e.visible) {
            if (e.block)
                return true;
            const unsigned item = e.item;
            if (item && !MayBeInline(e.node, item, rules))
                return true;  // the page's CSS leaves it a block
            if (!item)
                return false;
        } else if (e.kind != EventKind::Comment && (e.kind == EventKind::Start) == runOnTheLeft) {
            event = e.match;  // past the whole hidden element
        }
        std::size_t gap;
        if (runOnTheLeft) {
            gap = event + 1;
            ++event;
        } else {
            if (event == 0)
                return true;
            gap = event;
            --event;
        }
        if (!IsAllSpace(page.GapText(gap)))
            return false;
    }
    return false;
}

// Every run of white space as one blank.
std::string CollapseSpace(std::string_view s)
{
    std::string out;
    out.reserve(s.size());
    bool inRun = false;
    for (char c : s) {
        if (IsSpace(c)) {
            if (!inRun)
                out.push_back(' ');
            inRun = true;
        } else {
            out.push_back(c);
            inRun = false;
        }
    }
    return out;
}

// ---- Telling the reader what differs

// A piece of text as the reader should see it: line ends and tabs written out.
std::string Shown(std::string_view s)
{
    std::string out;
    out.reserve(s.size() + 8);
    for (char c : s) {
        if (c == '\n')
            out += "\\n";
        else if (c == '\t')
            out += "\\t";
        else if (c == '\r')
            out += "\\r";
        else if (c == '\f')
            out += "\\f";
        else
            out.push_back(c);
    }
    return "«" + out + "»";
}

bool IsContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Up to `before` bytes before `pos` and `after` bytes from it, not cutting a character.
std::string_view Excerpt(std::string_view s, std::size_t pos, std::size_t before, std::size_t after)
{
    pos = std::min(pos, s.size());
    std::size_t from = pos > before ? pos - before : 0;
    while (from > 0 && IsContinuationByte(s[from]))
        --from;
    std::size_t to = std::min(s.size(), pos + after);
    while (to < s.size() && IsContinuationByte(s[to]))
        ++to;
    return s.substr(from, to - from);
}

std::size_t FirstDifference(std::string_view a, std::string_view b)
{
    const std::size_t n = std::min(a.size(), b.size());
    std::size_t i = 0;
    while (i < n && a[i] == b[i])
        ++i;
    // Point at the start of the character that differs.
    while (i > 0 && i < a.size() && IsContinuationByte(a[i]))
        --i;
    return i;
}

std::string ElementPath(const GumboNode* node)
{
    std::vector<std::string> parts;
    for (; node && node->type != GUMBO_NODE_DOCUMENT; node = node->parent) {
        if (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_TEMPLATE)
            continue;
        const std::string_view name = TagName(node);
        std::string part(name);
        if (const GumboNode* parent = node->parent) {
            const GumboVector& siblings = parent->type == GUMBO_NODE_DOCUMENT ? parent->v.document.children
                                                                             : parent->v.element.children;
            std::size_t index = 0, count = 0;
            for (unsigned k = 0; k < siblings.length; ++k) {
                const auto* sibling = static_cast<const GumboNode*>(siblings.data[k]);
                if ((sibling->type == GUMBO_NODE_ELEMENT || sibling->type == GUMBO_NODE_TEMPLATE)
                    && SameNameIgnoringCase(TagName(sibling), name)) {
                    ++count;
                    if (sibling == node)
                        index = count;
                }
            }
            if (count > 1) {
                part += '[';
                part += std::to_string(index);
                part += ']';
            }
        }
        parts.push_back(std::move(part));
    }
    if (parts.size() > 1 && parts.back() == "html")
        parts.pop_back();  // every path starts there
    if (parts.empty())
        return "início da página";
    constexpr std::size_t MaxParts = 6;
    std::string path;
    if (parts.size() > MaxParts) {
        path = "… > ";
        parts.resize(MaxParts);
    }
    for (std::size_t k = parts.size(); k-- > 0;) {
        path += parts[k];
        if (k > 0)
            path += " > ";
    }
    return path;
}

std::string Where(const GumboNode* node, unsigned line)
{
    std::string where = "Em " + ElementPath(node);
    if (line > 0)
        where += " (linha " + std::to_string(line) + " do original)";
    return where + ": ";
}

unsigned SourceLine(const GumboNode* node)
{
    if (node->type == GUMBO_NODE_COMMENT || IsTextNode(node))
        return node->v.text.start_pos.line;
    if (node->type == GUMBO_NODE_ELEMENT || node->type == GUMBO_NODE_TEMPLATE)
        return node->v.element.original_tag.length > 0 ? node->v.element.start_pos.line : 0;
    return 0;
}

std::string Describe(const FlatPage& page, std::size_t index)
{
    if (index >= page.EventCount())
        return "o fim da página";
    const Entry& e = page.entries[index];
    switch (e.kind) {
    case EventKind::Start:
        return "o elemento <" + std::string(TagName(e.node)) + ">";
    case EventKind::End:
        return "o fim de <" + std::string(TagName(e.node)) + ">";
    case EventKind::Comment:
        return "um comentário";
    }
    return {};
}

// ---- The comparison

// The last word before `pos` and the first from it, for a message about word gaps.
std::string WordBefore(std::string_view s, std::size_t pos)
{
    std::size_t end = pos;
    while (end > 0 && s[end - 1] == ' ')
        --end;
    std::size_t begin = end;
    while (begin > 0 && s[begin - 1] != ' ' && (end - begin < 30 || IsContinuationByte(s[begin])))
        --begin;
    return std::string(s.substr(begin, end - begin));
}

std::string WordFrom(std::string_view s, std::size_t pos)
{
    while (pos < s.size() && s[pos] == ' ')
        ++pos;
    std::size_t end = pos;
    while (end < s.size() && s[end] != ' ' && (end - pos < 30 || IsContinuationByte(s[end])))
        ++end;
    return std::string(s.substr(pos, end - pos));
}

// The words around a word gap; where the gap stands at an element's edge, they
// come from the text of the original before and after it.
std::string WordGapMessage(const FlatPage& page, std::size_t gap, std::string_view withSpace, std::size_t pos,
                           bool vanished)
{
    std::string before = WordBefore(withSpace, pos);
    std::string after = WordFrom(withSpace, pos);
    for (std::size_t i = gap; before.empty() && i-- > 0;) {
        const std::string collapsed = CollapseSpace(page.GapText(i));
        before = WordBefore(collapsed, collapsed.size());
    }
    for (std::size_t i = gap + 1; after.empty() && i < page.entries.size(); ++i)
        after = WordFrom(CollapseSpace(page.GapText(i)), 0);
    const std::string what = vanished ? "sumiu o espaço " : "surgiu um espaço ";
    if (!before.empty() && !after.empty())
        return what + "entre " + Shown(before) + " e " + Shown(after);
    if (!after.empty())
        return what + "antes de " + Shown(after);
    if (!before.empty())
        return what + "depois de " + Shown(before);
    return what + "entre duas palavras";
}

// The next character of `s` from `pos` as ordinary text shows it: a run of white
// space as one blank, none at the end when that is a boundary; -1 at the end.
int NextShown(std::string_view s, std::size_t& pos, bool rightBoundary)
{
    if (pos == s.size())
        return -1;
    if (!IsSpace(s[pos]))
        return static_cast<unsigned char>(s[pos++]);
    while (pos < s.size() && IsSpace(s[pos]))
        ++pos;
    return pos == s.size() && rightBoundary ? -1 : ' ';
}

// How many bytes the two texts have in common from their starts, of at most `n`.
std::size_t CommonLength(const char* a, const char* b, std::size_t n)
{
    std::size_t k = 0;
#if defined(__SSE2__)
    for (; k + 16 <= n; k += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + k));
        const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + k));
        const unsigned differ = ~unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(x, y))) & 0xFFFFu;
        if (differ)
            return k + unsigned(__builtin_ctz(differ));
    }
#endif
    while (k < n && a[k] == b[k])
        ++k;
    return k;
}

// What CompareOrdinaryText accepts, read off both texts as they stand, without
// building their collapsed copies. The bytes both have in common are passed
// over 16 at a time; only where they part is the text read as it shows.
bool SameOrdinaryText(std::string_view a, std::string_view b, bool leftBoundary, bool rightBoundary)
{
    std::size_t i = 0, j = 0;
    if (leftBoundary) {
        while (i < a.size() && IsSpace(a[i]))
            ++i;
        while (j < b.size() && IsSpace(b[j]))
            ++j;
    }
    for (;;) {
        const std::size_t common = CommonLength(a.data() + i, b.data() + j, std::min(a.size() - i, b.size() - j));
        if (common > 0) {
            i += common;
            j += common;
            // A run of white space that the common bytes end in may go on
            // further on either side: it is still the one blank.
            if (IsSpace(a[i - 1])) {
                while (i < a.size() && IsSpace(a[i]))
                    ++i;
                while (j < b.size() && IsSpace(b[j]))
                    ++j;
            }
        }
        const int x = NextShown(a, i, rightBoundary);
        if (x != NextShown(b, j, rightBoundary))
            return false;
        if (x < 0)
            return true;
    }
}

// Ordinary text: runs of white space compare as one blank, and at a boundary a
// run may come or go.
std::optional<std::string> CompareOrdinaryText(const FlatPage& page, std::size_t gap, std::string_view a,
                                               std::string_view b, bool leftBoundary, bool rightBoundary)
{
    if (SameOrdinaryText(a, b, leftBoundary, rightBoundary))
        return std::nullopt;
    std::string na = CollapseSpace(a);
    std::string nb = CollapseSpace(b);
    if (na == nb)
        return std::nullopt;
    std::string_view va = na, vb = nb;
    if (leftBoundary) {
        if (!va.empty() && va.front() == ' ')
            va.remove_prefix(1);
        if (!vb.empty() && vb.front() == ' ')
            vb.remove_prefix(1);
    }
    if (rightBoundary) {
        if (!va.empty() && va.back() == ' ')
            va.remove_suffix(1);
        if (!vb.empty() && vb.back() == ' ')
            vb.remove_suffix(1);
    }
    if (va == vb)
        return std::nullopt;
    const std::size_t pos = FirstDifference(va, vb);
    const bool spaceInA = pos < va.size() && va[pos] == ' ';
    const bool spaceInB = pos < vb.size() && vb[pos] == ' ';
    if (spaceInA && !spaceInB && va.substr(pos + 1) == vb.substr(pos))
        return WordGapMessage(page, gap, va, pos, true);
    if (spaceInB && !spaceInA && vb.substr(pos + 1) == va.substr(pos))
        return WordGapMessage(page, gap, vb, pos, false);
    return "o texto mudou: " + Shown(Excerpt(va, pos, 25, 25)) + " virou " + Shown(Excerpt(vb, pos, 25, 25));
}

std::optional<std::string> ComparePreformatted(std::string_view a, std::string_view b, const GumboNode* element)
{
    if (a == b)
        return std::nullopt;
    const std::size_t pos = FirstDifference(a, b);
    return "o conteúdo de <" + std::string(TagName(element)) + "> mudou: " + Shown(Excerpt(a, pos, 20, 20))
           + " virou " + Shown(Excerpt(b, pos, 20, 20));
}

// Comment text with its white space gone and the four tags shortened, as
// compaction may do inside comments.
std::string CommentKey(std::string_view s)
{
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        if (IsSpace(s[i])) {
            ++i;
            continue;
        }
        if (s[i] == '<') {
            const std::size_t name = i + 1 + (s.compare(i + 1, 1, "/") == 0 ? 1 : 0);
            if (s.compare(name, 6, "strong") == 0) {
                out.append(s.substr(i, name - i)).push_back('b');
                i = name + 6;
                continue;
            }
            if (s.compare(name, 2, "em") == 0) {
                out.append(s.substr(i, name - i)).push_back('i');
                i = name + 2;
                continue;
            }
        }
        out.push_back(s[i++]);
    }
    return out;
}

// Whether a comment's text is code the parser takes for a comment: server
// code or a processing instruction ("<?"), or a conditional comment, whose
// line breaks and blanks are its own.
bool IsCode(std::string_view comment)
{
    return comment.starts_with('?') || (comment.size() >= 3 && comment[0] == '[' && (comment[1] | 0x20) == 'i'
                                         && (comment[2] | 0x20) == 'f');
}

bool SameElementName(const GumboNode* original, const GumboNode* compacted, const Rules& rules)
{
    const GumboElement& a = original->v.element;
    const GumboElement& b = compacted->v.element;
    if (a.tag_namespace != b.tag_namespace)
        return false;
    if (a.tag != GUMBO_TAG_UNKNOWN || b.tag != GUMBO_TAG_UNKNOWN) {
        if (a.tag == b.tag)
            return true;
        return a.tag_namespace == GUMBO_NAMESPACE_HTML && rules.renames
               && ((a.tag == GUMBO_TAG_STRONG && b.tag == GUMBO_TAG_B) || (a.tag == GUMBO_TAG_EM && b.tag == GUMBO_TAG_I));
    }
    return SameNameIgnoringCase(TagName(original), TagName(compacted));
}

std::optional<std::string> CompareAttributes(const GumboNode* original, const GumboNode* compacted, const Rules& rules)
{
    const GumboVector& a = original->v.element.attributes;
    const GumboVector& b = compacted->v.element.attributes;
    for (unsigned k = 0; k < std::max(a.length, b.length); ++k) {
        if (k >= b.length) {
            const auto* x = static_cast<const GumboAttribute*>(a.data[k]);
            return "sumiu o atributo " + Shown(x->name);
        }
        const auto* y = static_cast<const GumboAttribute*>(b.data[k]);
        if (k >= a.length)
            return "surgiu o atributo " + Shown(y->name);
        const auto* x = static_cast<const GumboAttribute*>(a.data[k]);
        if (std::strcmp(x->name, y->name) != 0 || x->attr_namespace != y->attr_namespace)
            return "o atributo " + Shown(x->name) + " virou " + Shown(y->name);
        if (std::strcmp(x->value, y->value) != 0) {
            if (rules.maximal && std::strcmp(x->name, "style") == 0 && x->attr_namespace == GUMBO_ATTR_NAMESPACE_NONE
                && CssKey(x->value, true) == CssKey(y->value, true))
                continue;
            const std::string_view va = x->value, vb = y->value;
            const std::size_t pos = FirstDifference(va, vb);
            return "o valor do atributo " + Shown(x->name) + " mudou: " + Shown(Excerpt(va, pos, 25, 25)) + " virou "
                   + Shown(Excerpt(vb, pos, 25, 25));
        }
    }
    return std::nullopt;
}

std::optional<std::string> CompareDoctype(const GumboDocument& a, const GumboDocument& b)
{
    auto same = [](const char* x, const char* y) { return std::strcmp(x ? x : "", y ? y : "") == 0; };
    if (a.has_doctype != b.has_doctype || !same(a.name, b.name) || !same(a.public_identifier, b.public_identifier)
        || !same(a.system_identifier, b.system_identifier))
        return "Na declaração <!DOCTYPE>: " + Shown(a.has_doctype ? a.name : "(nenhuma)") + " virou "
               + Shown(b.has_doctype ? b.name : "(nenhuma)");
    return std::nullopt;
}

// Whether two texts are the same, the size first: written out, since the
// comparison of string_view was not always inlined in the step below.
inline bool SameBytes(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size()) == 0);
}

// The text of a run on one side: a stretch of the page's text while the run's
// gaps follow one another there, copied only once a gap left out breaks it.
class RunText {
public:
    void Add(const FlatPage& page, std::size_t gap)
    {
        const Entry& g = page.entries[gap];
        if (g.begin == g.end)
            return;
        if (copy_.empty()) {
            if (begin_ == end_)
                begin_ = g.begin;
            if (begin_ == g.begin || end_ == g.begin) {
                end_ = g.end;
                return;
            }
            copy_.assign(page.text, begin_, end_ - begin_);
        }
        copy_.append(page.text, g.begin, g.end - g.begin);
    }

    std::string_view View(const FlatPage& page) const
    {
        return copy_.empty() ? std::string_view(page.text.data() + begin_, end_ - begin_) : std::string_view(copy_);
    }

    void Clear()
    {
        if (!copy_.empty())
            copy_.clear();
        begin_ = end_ = 0;
    }

private:
    std::uint32_t begin_ = 0, end_ = 0;
    std::string copy_;
};

// The text of both pages, gap after gap. Preformatted content and the content
// of hidden elements compare gap by gap; ordinary text compares as the runs a
// browser lays out, from one visible event to the next, past comments and
// hidden elements.
class TextComparison {
public:
    TextComparison(const FlatPage& a, const FlatPage& b, const Rules& rules) : a_(a), b_(b), rules_(rules) {}

    // The gap before event i, and the event itself when it closes a run.
    [[gnu::always_inline]] std::optional<std::string> Step(std::size_t i)
    {
        const GapMode mode = a_.entries[i].mode;
        if (mode == GapMode::Ordinary) {
            if (!open_) {
                open_ = true;
                runStart_ = i;
            }
            runA_.Add(a_, i);
            runB_.Add(b_, i);
        } else if (mode != GapMode::Unshown && !SameBytes(a_.GapText(i), b_.GapText(i))) {
            if (std::optional<std::string> d = CompareApart(i))
                return d;
        }
        if (i < a_.EventCount() && !a_.entries[i].visible)
            return std::nullopt;
        // Event i ends the run.
        if (open_ && !SameBytes(runA_.View(a_), runB_.View(b_)))
            return CompareRun(i);
        open_ = false;
        runA_.Clear();
        runB_.Clear();
        leftEvent_ = i;
        return std::nullopt;
    }

private:
    // Gap i, which is not part of a run, where its text differs on the two sides.
    [[gnu::noinline]] std::optional<std::string> CompareApart(std::size_t i) const
    {
        const std::string_view ta = a_.GapText(i), tb = b_.GapText(i);
        const GumboNode* container = a_.ContainerOf(i);
        if (a_.entries[i].mode == GapMode::Css) {
            if (CssKey(ta, false) == CssKey(tb, false))
                return std::nullopt;
            const std::size_t pos = FirstDifference(ta, tb);
            return Where(container, LineOf(i)) + "o CSS mudou: " + Shown(Excerpt(ta, pos, 20, 20)) + " virou "
                   + Shown(Excerpt(tb, pos, 20, 20));
        }
        std::optional<std::string> d = a_.entries[i].mode == GapMode::Preformatted
                                           ? ComparePreformatted(ta, tb, PreformattedAround(container, rules_))
                                           : CompareOrdinaryText(a_, i, ta, tb, true, true);
        if (d)
            return Where(container, LineOf(i)) + *d;
        return std::nullopt;
    }

    // The run that event i ends, where its text differs on the two sides; then
    // the next run begins.
    [[gnu::noinline]] std::optional<std::string> CompareRun(std::size_t i)
    {
        std::optional<std::string> d;
        // What is the same without boundaries is the same with them: the
        // edges are looked at only when the text alone does not settle it.
        if (!SameOrdinaryText(runA_.View(a_), runB_.View(b_), false, false)) {
            const bool left = leftEvent_ == NoEvent || EdgeIsBoundary(a_, leftEvent_, false, rules_);
            d = CompareOrdinaryText(a_, runStart_, runA_.View(a_), runB_.View(b_), left, EdgeIsBoundary(a_, i, true, rules_));
            if (d)
                d = Where(a_.ContainerOf(runStart_), LineOf(runStart_)) + *d;
        }
        open_ = false;
        runA_.Clear();
        runB_.Clear();
        leftEvent_ = i;
        return d;
    }

    unsigned LineOf(std::size_t i) const
    {
        const Entry& gap = a_.entries[i];
        return gap.line ? gap.line : i < a_.EventCount() ? SourceLine(a_.entries[i].node) : 0;
    }

    const FlatPage& a_;
    const FlatPage& b_;
    const Rules& rules_;
    RunText runA_, runB_;
    bool open_ = false;
    std::size_t runStart_ = 0;
    static constexpr std::size_t NoEvent = std::size_t(-1);
    std::size_t leftEvent_ = NoEvent;  // the visible event before the run; none at the start of the page
};

std::optional<std::string> ComparePages(const ParsedPage& original, const ParsedPage& compacted, const Rules& rules)
{
    if (auto d = CompareDoctype(original.output->document->v.document, compacted.output->document->v.document))
        return d;

    FlatPages& pages = ThreadScratch<FlatPages>();
    FlatPage& a = pages.original;
    FlatPage& b = pages.compacted;
    Flatten(original.output->document, rules, a);
    Flatten(compacted.output->document, rules, b);
    TextComparison text(a, b, rules);

    // The first place where the two sequences part. Text that differs before it
    // is the clearer message; text right at it differs only as a consequence.
    const std::size_t count = std::min(a.EventCount(), b.EventCount());
    std::size_t parting = count;
    for (std::size_t i = 0; i < count; ++i) {
        const Entry& x = a.entries[i];
        const Entry& y = b.entries[i];
        if (x.kind != y.kind || (x.kind != EventKind::Comment && !SameElementName(x.node, y.node, rules))) {
            parting = i;
            break;
        }
    }
    if (parting < count || a.EventCount() != b.EventCount()) {
        for (std::size_t i = 0; i < parting; ++i)
            if (auto d = text.Step(i))
                return d;
        const FlatPage& reported = parting < a.EventCount() ? a : b;
        const Entry& e = reported.entries[parting];
        const GumboNode* where = e.kind == EventKind::End ? e.node : e.node->parent;
        return Where(where, &reported == &a ? SourceLine(e.node) : 0) + "no original vem " + Describe(a, parting)
               + ", no resultado " + Describe(b, parting);
    }

    for (std::size_t i = 0; i <= count; ++i) {
        if (auto d = text.Step(i))
            return d;
        if (i == count)
            break;
        const Entry& x = a.entries[i];
        const Entry& y = b.entries[i];
        if (x.kind == EventKind::Start) {
            if ((x.node->v.element.attributes.length | y.node->v.element.attributes.length) == 0)
                continue;
            if (auto d = CompareAttributes(x.node, y.node, rules))
                return Where(x.node, SourceLine(x.node)) + *d;
        } else if (x.kind == EventKind::Comment) {
            const std::string_view ca = x.node->v.text.text, cb = y.node->v.text.text;
            if (ca != cb && IsCode(ca))
                return Where(x.node->parent, SourceLine(x.node)) + "o código mudou: " + Shown(Excerpt(ca, FirstDifference(ca, cb), 20, 20))
                       + " virou " + Shown(Excerpt(cb, FirstDifference(ca, cb), 20, 20));
            if (ca != cb && (rules.maximal || CommentKey(ca) != CommentKey(cb)))
                return Where(x.node->parent, SourceLine(x.node)) + "o comentário mudou: " + Shown(Excerpt(ca, 0, 0, 50))
                       + " virou " + Shown(Excerpt(cb, 0, 0, 50));
        }
    }
    return std::nullopt;
}

std::optional<std::string> Compare(std::string_view original, std::string_view compacted, const Rules& rules)
{
    if (original == compacted)
        return std::nullopt;
    // A byte-order mark at byte 0 is no text to a browser but the page's
    // signature: the parser never sees it, and a page that lost or moved it is
    // read in another encoding, or drops into quirks mode.
    constexpr std::string_view Mark = "\xEF\xBB\xBF";
    const bool markBefore = original.starts_with(Mark);
    if (markBefore != compacted.starts_with(Mark))
        return std::string(markBefore ? "a marca de ordem de bytes (BOM) deixou de abrir a página"
                                      : "a página passou a abrir com uma marca de ordem de bytes (BOM)");
    if (markBefore) {
        original.remove_prefix(Mark.size());
        compacted.remove_prefix(Mark.size());
    }
    const bool utf8 = IsValidUtf8(original) && IsValidUtf8(compacted);
    const ParsedPage a(original, utf8);
    const ParsedPage b(compacted, utf8);
    return ComparePages(a, b, rules);
}

}  // namespace

void ReleaseParkedScratch()
{
    Parked<BlockPool>::ReleaseAll();
    Parked<std::vector<FlattenFrame>>::ReleaseAll();
    Parked<FlatPages>::ReleaseAll();
}

std::optional<std::string> FindFirstDifference(std::string_view original, std::string_view compacted)
{
    return Compare(original, compacted, Rules{});
}

std::optional<std::string> FindFirstDifferenceMaximal(std::string_view original, std::string_view compacted,
                                                      std::span<const std::string_view> linkedStylesheets)
{
    return FindFirstDifferenceWithFacts(original, compacted, ReadPageFacts(original, linkedStylesheets));
}

std::optional<std::string> FindFirstDifferenceWithFacts(std::string_view original, std::string_view compacted,
                                                        const PageFacts& facts)
{
    return Compare(original, compacted,
                   Rules{true, !facts.namesStrongOrEm, !facts.walksComments, facts.inlineItems, &facts.whiteSpaceElements,
                         &facts.inlineZones, &facts.inlineNames});
}

}  // namespace veltrano
