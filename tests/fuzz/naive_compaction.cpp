#include "naive_compaction.h"

#include <string_view>

namespace naive {
namespace {

// Byte by byte rather than through compare(): the fuzzer traces every memcmp,
// and the reference is not what it should steer by.
bool At(const std::string& s, std::size_t i, std::string_view what)
{
    if (i > s.size() || s.size() - i < what.size())
        return false;
    for (std::size_t k = 0; k < what.size(); ++k)
        if (s[i + k] != what[k])
            return false;
    return true;
}

char Lower(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

// `lowerWhat` is written in lower case.
bool AtIgnoringCase(const std::string& s, std::size_t i, std::string_view lowerWhat)
{
    if (i > s.size() || s.size() - i < lowerWhat.size())
        return false;
    for (std::size_t k = 0; k < lowerWhat.size(); ++k)
        if (Lower(s[i + k]) != lowerWhat[k])
            return false;
    return true;
}

bool IsAsciiLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool IsNameChar(char c)
{
    return IsAsciiLetter(c) || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == ':';
}

// The tag name that starts at i, in lower case; empty when none does.
std::string NameAt(const std::string& s, std::size_t i)
{
    std::string name;
    while (i < s.size() && IsNameChar(s[i]))
        name += Lower(s[i++]);
    return name;
}

bool OneOf(const std::string& name, const std::vector<std::string>& names)
{
    for (const std::string& n : names)
        if (n.size() == name.size() && At(name, 0, n))
            return true;
    return false;
}

bool IsCharIn(char c, std::string_view set)
{
    for (char s : set)
        if (s == c)
            return true;
    return false;
}

const std::vector<std::string> RawTextNames = {"script", "style", "textarea", "title", "xmp"};
const std::vector<std::string> PreformattedNames = {"pre", "listing", "textarea", "xmp", "script"};
const std::vector<std::string> GapNames = {"li", "dt", "dd", "td", "th"};
const std::vector<std::string> BlockNames = {
    "address", "article", "aside", "base", "blockquote", "body", "br", "caption", "center", "col",
    "colgroup", "dd", "details", "dialog", "dir", "div", "dl", "dt", "fieldset", "figcaption",
    "figure", "footer", "form", "frame", "frameset", "h1", "h2", "h3", "h4", "h5",
    "h6", "head", "header", "hr", "html", "li", "link", "main", "menu", "meta",
    "nav", "noframes", "ol", "optgroup", "option", "p", "param", "pre", "script", "section",
    "source", "style", "summary", "table", "tbody", "td", "tfoot", "th", "thead", "title",
    "tr", "track", "ul"};

enum class Where : unsigned char { Text, Tag, Quoted, Comment, RawText, Code };

// What the walk over the page knows about each position. A position is the
// place just before the character of that index (index n: the end of the page).
struct Marks {
    std::vector<Where> where;                  // what the character at i is read as
    std::vector<unsigned char> preformatted;   // n + 1: i lies inside preformatted content
    std::vector<unsigned char> quoted;         // n + 1: i lies inside a quoted value
    std::vector<unsigned char> droppableQuote; // a double quote of a value safe without quotes
    std::vector<unsigned char> heldBreak;      // n: a line break at i inside a style string, or after a backslash
};

bool ClosingQuoteFollowerOk(const std::string& page, std::size_t j)
{
    return j == page.size() || At(page, j, "\r\n") || page[j] == '\n' || page[j] == ' ' || page[j] == '\t'
           || page[j] == '>';
}

bool IsHex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// "{{", "{%", "${", "<%", "<?", or "%" name "%" that is not a two-digit escape.
bool HoldsTemplate(const std::string& page, std::size_t from, std::size_t to)
{
    const std::string v = page.substr(from, to - from);
    for (const char* opener : {"{{", "{%", "${", "<%", "<?"})
        if (v.find(opener) != std::string::npos)
            return true;
    for (std::size_t a = 0; a < v.size(); ++a) {
        if (v[a] != '%')
            continue;
        std::size_t b = a + 1;
        if (b >= v.size() || !(IsAsciiLetter(v[b]) || v[b] == '_'))
            continue;
        while (b < v.size() && (IsNameChar(v[b]) || v[b] == '.'))
            ++b;
        if (b < v.size() && v[b] == '%' && !(b - a == 3 && IsHex(v[a + 1]) && IsHex(v[a + 2])))
            return true;
    }
    return false;
}

bool IsLineBreakAt(const std::string& page, std::size_t i)
{
    return page[i] == '\n' || At(page, i, "\r\n");
}

// The strings, comments and escapes of the style content [from, to): marks
// every line break that lies inside a string or follows a backslash (perhaps
// with blanks between), and the end of the page when it ends so.
void MarkStyle(const std::string& page, std::size_t from, std::size_t to, Marks& marks)
{
    auto afterBackslash = [&](std::size_t end) {
        std::size_t k = end;
        while (k > from && page[k - 1] == ' ')
            --k;
        return k > from && page[k - 1] == '\\';
    };
    char quote = 0;
    bool comment = false;
    std::size_t i = from;
    while (i < to) {
        const char c = page[i];
        if (IsLineBreakAt(page, i)) {
            marks.heldBreak[i] = quote != 0 || afterBackslash(i);
            quote = 0;  // a line break that no backslash escapes ends a string
            i += c == '\r' ? 2 : 1;
        } else if (comment) {
            if (At(page, i, "*/")) {
                comment = false;
                i += 2;
            } else {
                ++i;
            }
        } else if (c == '\\') {
            // An escape takes the character after it; an escaped line break continues a string.
            if (i + 1 < to && IsLineBreakAt(page, i + 1)) {
                marks.heldBreak[i + 1] = true;
                i += page[i + 1] == '\r' ? 3 : 2;
            } else {
                i += 2;
            }
        } else if (c == '/' && quote == 0 && At(page, i, "/*")) {
            comment = true;
            i += 2;
        } else {
            if (c == '"' || c == '\'')
                quote = quote == 0 ? c : quote == c ? 0 : quote;
            else if (c == '\r' || c == '\f')
                quote = 0;
            ++i;
        }
    }
    if (to == page.size())
        marks.heldBreak[to] = quote != 0 || afterBackslash(to);
}

bool SafeUnquoted(const std::string& page, std::size_t from, std::size_t to)
{
    if (to <= from)
        return false;
    for (std::size_t k = from; k < to; ++k)
        if (IsCharIn(page[k], " \t\r\n\f\"'=<>`"))
            return false;
    return true;
}

Marks MarkPage(const std::string& page)
{
    const std::size_t n = page.size();
    Marks marks{std::vector<Where>(n, Where::Text), std::vector<unsigned char>(n + 1, 0),
                std::vector<unsigned char>(n + 1, 0), std::vector<unsigned char>(n, 0),
                std::vector<unsigned char>(n + 1, 0)};
    Where where = Where::Text;
    std::string preName;  // the element whose preformatted content we are in; empty outside
    std::string tagName;
    std::string rawName;
    char quote = 0;
    std::size_t quoteOpen = 0;
    std::size_t commentBody = 0;
    std::string codeEnd;        // what ends the code we are in
    std::size_t codeBody = 0;   // where that end may begin
    std::size_t rawStart = 0;
    std::vector<std::pair<std::size_t, std::size_t>> styles;

    for (std::size_t i = 0; i < n; ++i) {
        // Content ends where its end tag begins, so these come before the marks.
        if (where == Where::RawText && At(page, i, "</") && AtIgnoringCase(page, i + 2, rawName)) {
            where = Where::Text;
            if (rawName == "style")
                styles.emplace_back(rawStart, i);
        }
        if (where == Where::Text && !preName.empty() && At(page, i, "</") && AtIgnoringCase(page, i + 2, preName))
            preName.clear();
        marks.preformatted[i] = !preName.empty() || where == Where::Code;
        marks.quoted[i] = where == Where::Quoted;
        marks.where[i] = where;

        const char c = page[i];
        switch (where) {
        case Where::Text:
            if (At(page, i, "<!--") && AtIgnoringCase(page, i + 4, "[if")) {
                where = Where::Code;
                codeEnd = "<![endif]-->";
                codeBody = i + 4;
            } else if (At(page, i, "<?") || At(page, i, "<%")) {
                where = Where::Code;
                codeEnd = page[i + 1] == '?' ? "?>" : "%>";
                codeBody = i + 1;
            } else if (At(page, i, "<!--")) {
                where = Where::Comment;
                commentBody = i + 4;
            } else if (c == '<' && i + 1 < n && IsAsciiLetter(page[i + 1])) {
                where = Where::Tag;
                tagName = NameAt(page, i + 1);
            }
            break;
        case Where::Tag:
            if (c == '>') {
                where = Where::Text;
                if (OneOf(tagName, RawTextNames)) {
                    where = Where::RawText;
                    rawName = tagName;
                    rawStart = i + 1;
                }
                if (preName.empty() && OneOf(tagName, PreformattedNames))
                    preName = tagName;
            } else if (c == '"' || c == '\'') {
                where = Where::Quoted;
                quote = c;
                quoteOpen = i;
            }
            break;
        case Where::Quoted:
            if (c == quote) {
                if (c == '"' && page[quoteOpen - 1] == '=' && SafeUnquoted(page, quoteOpen + 1, i)
                    && ClosingQuoteFollowerOk(page, i + 1) && !HoldsTemplate(page, quoteOpen + 1, i)) {
                    marks.droppableQuote[quoteOpen] = true;
                    marks.droppableQuote[i] = true;
                }
                where = Where::Tag;
            }
            break;
        case Where::Comment:
            // "-->" ends it, but not with dashes of the "<!--" itself.
            if (c == '>' && i >= commentBody + 2 && page[i - 1] == '-' && page[i - 2] == '-')
                where = Where::Text;
            break;
        case Where::RawText:
            break;
        case Where::Code:
            if (c == '>' && i + 1 >= codeBody + codeEnd.size() && At(page, i + 1 - codeEnd.size(), codeEnd))
                where = Where::Text;
            break;
        }
    }
    if (where == Where::RawText && rawName == "style")
        styles.emplace_back(rawStart, n);
    for (const auto& [from, to] : styles)
        MarkStyle(page, from, to, marks);
    marks.preformatted[n] = !preName.empty() || where == Where::Code;
    marks.quoted[n] = where == Where::Quoted;
    return marks;
}

bool IsTagBoundary(char c)
{
    return IsCharIn(c, " \t\r\n\f/>");
}

// Which tag substitution, if any, begins at i: the find text must end at a tag
// boundary or at the end of the line.
const char* const Finds[] = {"<strong", "</strong", "<em", "</em"};
const char* const Replacements[] = {"<b", "</b", "<i", "</i"};

int SubstitutionAt(const std::string& page, std::size_t i, std::size_t lineEnd)
{
    for (int k = 0; k < 4; ++k) {
        const std::string_view find = Finds[k];
        if (i + find.size() <= lineEnd && At(page, i, find)) {
            const std::size_t after = i + find.size();
            if (after == lineEnd || IsTagBoundary(page[after]))
                return k;
        }
    }
    return -1;
}

enum class Role { Inline, Block, Gap };

// The role at a join of the tag whose "<" is s[lt].
Role RoleOfTagAt(const std::string& s, std::size_t lt)
{
    if (At(s, lt, "<!--") || At(s, lt, "<![") || At(s, lt, "<?"))
        return Role::Inline;
    if (At(s, lt, "<!"))
        return Role::Block;
    std::size_t p = lt + 1;
    if (p < s.size() && s[p] == '/')
        ++p;
    const std::string name = NameAt(s, p);
    if (OneOf(name, GapNames))
        return Role::Gap;
    return OneOf(name, BlockNames) ? Role::Block : Role::Inline;
}

Role RoleOfLastTag(const std::string& s)
{
    for (std::size_t k = s.size(); k-- > 0;)
        if (s[k] == '<')
            return RoleOfTagAt(s, k);
    return Role::Inline;
}

}  // namespace

std::vector<std::string> SplitLines(const std::string& page)
{
    std::vector<std::string> lines;
    std::string current;
    for (std::size_t i = 0; i < page.size();) {
        if (At(page, i, "\r\n") || page[i] == '\n') {
            lines.push_back(current);
            current.clear();
            i += page[i] == '\r' ? 2 : 1;
        } else {
            current += page[i++];
        }
    }
    lines.push_back(current);
    return lines;
}

std::string LineEndOf(const std::string& page)
{
    for (std::size_t i = 0; i < page.size(); ++i) {
        if (At(page, i, "\r\n"))
            return "\r\n";
        if (page[i] == '\n')
            return "\n";
    }
    return "\r\n";
}

std::string CompactPage(const std::string& page, bool keepLineBreaks, bool removeQuotes)
{
    const Marks marks = MarkPage(page);

    // A byte-order mark goes first, before the first line.
    const std::size_t mark = At(page, 0, "\xEF\xBB\xBF") ? 3 : 0;
    std::vector<std::size_t> starts{mark};
    std::vector<std::size_t> ends;
    for (std::size_t i = mark; i < page.size(); ++i) {
        if (IsLineBreakAt(page, i)) {
            const std::size_t size = page[i] == '\r' ? 2 : 1;
            ends.push_back(i);
            starts.push_back(i + size);
            i += size - 1;
        }
    }
    ends.push_back(page.size());

    std::string out = page.substr(0, mark);
    out.reserve(page.size() + 3 * starts.size());
    std::string text;
    std::string previous;           // the result of the line before
    bool previousBreakKept = false; // joined form: the line before kept its CR LF
    for (std::size_t index = 0; index < starts.size(); ++index) {
        const std::size_t start = starts[index];
        const std::size_t end = ends[index];
        const bool startsInside =
            marks.preformatted[start] || marks.quoted[start] || (index > 0 && marks.heldBreak[ends[index - 1]]);
        const bool endsInside = marks.preformatted[end] || marks.quoted[end] || marks.heldBreak[end];

        // Trailing blanks go unless the end of the line lies inside.
        std::size_t bodyEnd = end;
        if (!endsInside)
            while (bodyEnd > start && page[bodyEnd - 1] == ' ')
                --bodyEnd;

        text.clear();
        for (std::size_t k = start; k < bodyEnd;) {
            const bool inMarkup = marks.where[k] == Where::Text || marks.where[k] == Where::Comment;
            const int sub = page[k] == '<' && inMarkup ? SubstitutionAt(page, k, bodyEnd) : -1;
            if (sub >= 0) {
                text += Replacements[sub];
                k += std::string_view(Finds[sub]).size();
            } else if (!keepLineBreaks && removeQuotes && marks.droppableQuote[k]) {
                ++k;
            } else {
                text += page[k++];
            }
        }

        bool blank = false;
        if (!startsInside) {
            if (text.empty() || text[0] != '<') {
                blank = true;
            } else if (!keepLineBreaks && index > 0 && !previousBreakKept) {
                // An empty line before began inside (it got no blank) after a kept
                // line break, which is gap enough.
                if (previous.empty() || previous.back() == ' ') {
                    blank = false;
                } else if (!previous.empty() && previous.back() == '>') {
                    const Role before = RoleOfLastTag(previous);
                    const Role after = RoleOfTagAt(text, 0);
                    if (before == Role::Gap || after == Role::Gap)
                        blank = true;
                    else
                        blank = before != Role::Block && after != Role::Block;
                } else {
                    blank = true;
                }
            }
        }
        previous.clear();
        if (blank)
            previous += ' ';
        previous += text;
        out += previous;
        const bool last = index + 1 == starts.size();
        previousBreakKept = endsInside && !last;
        // A line break that stays is written as it was; the last line's is the page's own.
        if (last && keepLineBreaks)
            out += LineEndOf(page);
        else if (keepLineBreaks || previousBreakKept)
            out += page.substr(end, starts[index + 1] - end);
    }
    return out;
}

std::optional<long long> ImprovementPercent(double compacted, double before)
{
    if (compacted == 0 || before == 0)
        return std::nullopt;
    const double a = compacted * 100;
    const double b = a / before;
    const double c = 100 / b;
    const double d = c * 100;
    const double e = d - 100;
    return static_cast<long long>(e);
}

}  // namespace naive
