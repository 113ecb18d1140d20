#include "naive_compaction.h"

#include <stdexcept>
#include <string_view>

namespace naive {
namespace {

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
        if (n == name)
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
const std::vector<std::string> PreformattedNames = {"pre", "listing", "textarea", "xmp"};
const std::vector<std::string> BlockNames = {
    "address", "article", "aside", "base", "blockquote", "body", "br", "caption", "center", "col",
    "colgroup", "dd", "details", "dialog", "dir", "div", "dl", "dt", "fieldset", "figcaption",
    "figure", "footer", "form", "frame", "frameset", "h1", "h2", "h3", "h4", "h5",
    "h6", "head", "header", "hr", "html", "li", "link", "main", "menu", "meta",
    "nav", "noframes", "ol", "optgroup", "option", "p", "param", "pre", "script", "section",
    "source", "style", "summary", "table", "tbody", "td", "tfoot", "th", "thead", "title",
    "tr", "track", "ul"};

// What the page-wide scan knows about each position of the page.
struct Scan {
    std::vector<bool> preformatted;   // n + 1 entries: inside pre, listing, textarea or xmp content
    std::vector<bool> droppableQuote; // a double quote of a value that is safe without quotes
};

bool ClosingQuoteFollowerOk(const std::string& page, std::size_t j)
{
    return j == page.size() || At(page, j, "\r\n") || page[j] == ' ' || page[j] == '\t' || page[j] == '>';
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

Scan ScanPage(const std::string& page)
{
    const std::size_t n = page.size();
    Scan scan{std::vector<bool>(n + 1, false), std::vector<bool>(n, false)};
    enum class Where { Text, Tag, Quoted, Comment, RawText } where = Where::Text;
    std::string preName;  // empty outside preformatted content
    std::string tagName;
    std::string rawName;
    char quote = 0;
    std::size_t quoteOpen = 0;
    std::size_t commentBody = 0;

    std::size_t i = 0;
    while (i < n) {
        // Content ends where its end tag begins, so these come before the mark.
        if (where == Where::RawText && At(page, i, "</") && AtIgnoringCase(page, i + 2, rawName))
            where = Where::Text;
        if (where == Where::Text && !preName.empty() && At(page, i, "</") && AtIgnoringCase(page, i + 2, preName))
            preName.clear();
        scan.preformatted[i] = !preName.empty();

        const char c = page[i];
        switch (where) {
        case Where::Text:
            if (At(page, i, "<!--")) {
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
                    && ClosingQuoteFollowerOk(page, i + 1)) {
                    scan.droppableQuote[quoteOpen] = true;
                    scan.droppableQuote[i] = true;
                }
                where = Where::Tag;
            }
            break;
        case Where::Comment:
            if (i >= commentBody && At(page, i, "-->")) {
                scan.preformatted[i + 1] = scan.preformatted[i];
                scan.preformatted[i + 2] = scan.preformatted[i];
                i += 3;
                where = Where::Text;
                continue;
            }
            break;
        case Where::RawText:
            break;
        }
        ++i;
    }
    scan.preformatted[n] = !preName.empty();
    return scan;
}

// A character of a line and where it came from in the page (-1: put in by a substitution).
struct Char {
    char c;
    long origin;
};
using Line = std::vector<Char>;

bool IsTagBoundary(char c)
{
    return IsCharIn(c, " \t\r\n\f/>");
}

bool LineAt(const Line& line, std::size_t i, std::string_view what)
{
    if (line.size() - i < what.size())
        return false;
    for (std::size_t k = 0; k < what.size(); ++k)
        if (line[i + k].c != what[k])
            return false;
    return true;
}

// ReplaceAll's loop, counting only occurrences that end at a tag boundary.
void SubstituteTag(Line& line, const std::string& find, const std::string& replacement)
{
    for (;;) {
        bool found = false;
        std::size_t p = 0;
        for (std::size_t i = 0; i + find.size() <= line.size(); ++i) {
            const std::size_t after = i + find.size();
            if (LineAt(line, i, find) && (after == line.size() || IsTagBoundary(line[after].c))) {
                found = true;
                p = i;
                break;
            }
        }
        if (!found)
            return;
        Line rebuilt(line.begin(), line.begin() + long(p));
        for (char c : replacement)
            rebuilt.push_back({c, -1});
        rebuilt.insert(rebuilt.end(), line.begin() + long(p + find.size()), line.end());
        line = rebuilt;
    }
}

bool IsBlockLevelTagAt(const std::string& s, std::size_t lt)
{
    if (At(s, lt, "<!--"))
        return false;
    if (At(s, lt, "<!") || At(s, lt, "<?"))
        return true;
    std::size_t p = lt + 1;
    if (p < s.size() && s[p] == '/')
        ++p;
    return OneOf(NameAt(s, p), BlockNames);
}

bool LastTagIsBlockLevel(const std::string& s)
{
    for (std::size_t k = s.size(); k-- > 0;)
        if (s[k] == '<')
            return IsBlockLevelTagAt(s, k);
    return false;
}

}  // namespace

std::string ReplaceAll(const std::string& text, const std::string& find, const std::string& replacement)
{
    if (find.empty() || replacement.size() >= find.size())
        throw std::invalid_argument("naive::ReplaceAll outside its preconditions");
    std::string s = text;
    for (;;) {
        bool found = false;
        std::size_t p = 0;
        for (std::size_t i = 0; i + find.size() <= s.size(); ++i) {
            if (At(s, i, find)) {
                found = true;
                p = i;
                break;
            }
        }
        if (!found)
            return s;
        s = s.substr(0, p) + replacement + s.substr(p + find.size());
    }
}

std::string RemoveAll(const std::string& text, const std::string& find)
{
    return ReplaceAll(text, find, std::string());
}

std::vector<std::string> SplitLines(const std::string& page)
{
    std::vector<std::string> lines;
    std::string current;
    for (std::size_t i = 0; i < page.size();) {
        if (At(page, i, "\r\n")) {
            lines.push_back(current);
            current.clear();
            i += 2;
        } else {
            current += page[i++];
        }
    }
    lines.push_back(current);
    return lines;
}

std::string CompactPage(const std::string& page, bool keepLineBreaks, bool removeQuotes)
{
    const Scan scan = ScanPage(page);

    std::vector<std::size_t> starts{0};
    std::vector<std::size_t> ends;
    for (std::size_t i = 0; i < page.size();) {
        if (At(page, i, "\r\n")) {
            ends.push_back(i);
            starts.push_back(i + 2);
            i += 2;
        } else {
            ++i;
        }
    }
    ends.push_back(page.size());

    std::vector<std::string> results;
    std::vector<bool> breakKept;  // joined form: the CR LF after this line stays
    for (std::size_t index = 0; index < starts.size(); ++index) {
        const std::size_t start = starts[index];
        const std::size_t end = ends[index];
        const bool startsInside = scan.preformatted[start];
        const bool endsInside = scan.preformatted[end];

        Line line;
        for (std::size_t k = start; k < end; ++k)
            line.push_back({page[k], long(k)});

        if (!startsInside)
            while (!line.empty() && line.back().c == ' ')
                line.pop_back();

        SubstituteTag(line, "<strong", "<b");
        SubstituteTag(line, "</strong", "</b");
        SubstituteTag(line, "<em", "<i");
        SubstituteTag(line, "</em", "</i");

        if (!keepLineBreaks && removeQuotes) {
            Line kept;
            for (const Char& ch : line)
                if (!(ch.origin >= 0 && scan.droppableQuote[std::size_t(ch.origin)]))
                    kept.push_back(ch);
            line = kept;
        }

        std::string text;
        for (const Char& ch : line)
            text += ch.c;

        bool blank = false;
        if (!startsInside) {
            if (text.empty() || text[0] != '<') {
                blank = true;
            } else if (!keepLineBreaks && index > 0 && !breakKept[index - 1]) {
                const std::string& before = results[index - 1];
                const bool endsWithBlank = !before.empty() && before.back() == ' ';
                const bool blockJoin = !before.empty() && before.back() == '>'
                                       && (IsBlockLevelTagAt(text, 0) || LastTagIsBlockLevel(before));
                blank = !endsWithBlank && !blockJoin;
            }
        }
        results.push_back(blank ? " " + text : text);
        breakKept.push_back(endsInside);
    }

    std::string out;
    for (std::size_t index = 0; index < results.size(); ++index) {
        out += results[index];
        if (keepLineBreaks || (breakKept[index] && index + 1 < results.size()))
            out += "\r\n";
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
