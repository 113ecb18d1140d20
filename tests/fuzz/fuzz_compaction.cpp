// libFuzzer target: the engine against the naive reference on arbitrary bytes,
// plus the properties that hold whatever the rules say in detail.
#include "engine/compaction.h"
#include "naive_compaction.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

namespace {

std::string Shown(const std::string& text)
{
    std::string out;
    for (unsigned char c : text) {
        if (c == '\r') {
            out += "\\r";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\\') {
            out += "\\\\";
        } else if (c < 32 || c >= 127) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        } else {
            out += char(c);
        }
    }
    return out;
}

[[noreturn]] void Fail(const char* what, const std::string& input, const std::string& engine, const std::string& reference)
{
    std::fprintf(stderr, "\n%s\n  input:     \"%s\"\n  engine:    \"%s\"\n  reference: \"%s\"\n", what,
                 Shown(input).c_str(), Shown(engine).c_str(), Shown(reference).c_str());
    std::abort();
}

std::size_t CountCrLf(const std::string& text)
{
    std::size_t count = 0;
    for (std::size_t i = 0; i + 1 < text.size(); ++i)
        if (text[i] == '\r' && text[i + 1] == '\n')
            ++count;
    return count;
}

void CheckForm(const std::string& page, bool keepLineBreaks, bool removeQuotes)
{
    const char* form = keepLineBreaks ? "line-preserving" : removeQuotes ? "joined, quotes removed" : "joined";
    const veltrano::CompactionOptions options{.keepLineBreaks = keepLineBreaks, .removeQuotes = removeQuotes};

    const std::string engine = veltrano::CompactPage(page, options);
    const std::string reference = naive::CompactPage(page, keepLineBreaks, removeQuotes);
    if (engine != reference)
        Fail((std::string("CompactPage differs from the reference, ") + form).c_str(), page, engine, reference);

    const veltrano::StringTextHolder holder(page);
    const veltrano::CompactionOutcome outcome = veltrano::RunCompaction(holder, options);
    if (!outcome.succeeded || outcome.lengthBefore != page.size() || outcome.text != engine || holder.Text() != page)
        Fail((std::string("RunCompaction differs from CompactPage, ") + form).c_str(), page, outcome.text, engine);

    if (keepLineBreaks && CountCrLf(engine) != naive::SplitLines(page).size())
        Fail("line-preserving output does not end every input line with CR LF", page, engine, reference);

    bool allowed[256] = {};
    for (unsigned char c : page)
        allowed[c] = true;
    for (unsigned char c : {' ', '\r', '\n', 'b', 'i'})
        allowed[c] = true;
    for (unsigned char c : engine)
        if (!allowed[c])
            Fail((std::string("output holds a byte the input did not have, ") + form).c_str(), page, engine,
                 std::string(1, char(c)));
}

void CheckLines(const std::string& page)
{
    const veltrano::StringTextHolder holder(page);
    const std::vector<std::string_view> fetched = veltrano::FetchEditLines(holder);
    const std::vector<std::string> split = naive::SplitLines(page);
    std::string engine, reference;
    for (std::string_view line : fetched)
        engine += "[" + std::string(line) + "]";
    for (const std::string& line : split)
        reference += "[" + line + "]";
    if (engine != reference || holder.LineCount() != split.size() || holder.Length() != page.size())
        Fail("FetchEditLines differs from splitting at CR LF", page, engine, reference);

    // A page without CR LF is one line, and CompactLine treats its line as a first line.
    if (split.size() == 1) {
        for (bool removeQuotes : {false, true}) {
            const std::string line = veltrano::CompactLine(page, removeQuotes);
            const std::string reference = naive::CompactPage(page, false, removeQuotes);
            if (line != reference)
                Fail("CompactLine differs from the joined form of a one-line page", page, line, reference);
        }
    }
}

void CheckReplace(const std::string& text, const std::string& find, const std::string& replacement)
{
    const std::string engine = veltrano::ReplaceAll(text, find, replacement);
    const std::string reference = naive::ReplaceAll(text, find, replacement);
    if (engine != reference)
        Fail(("ReplaceAll differs, find \"" + Shown(find) + "\" replacement \"" + Shown(replacement) + "\"").c_str(),
             text, engine, reference);
    if (replacement.empty()) {
        const std::string removed = veltrano::RemoveAll(text, find);
        if (removed != reference)
            Fail(("RemoveAll differs, find \"" + Shown(find) + "\"").c_str(), text, removed, reference);
    }
}

// Find and replacement pairs taken from the input in three ways: as given, as a
// piece of the text itself (so that it occurs), and over a two-letter alphabet
// (so that replacements keep creating new occurrences). The text is kept short
// because the reference rebuilds it after every replacement.
void CheckSubstitutions(const std::uint8_t* data, std::size_t size)
{
    if (size < 3)
        return;
    const std::size_t findLength = 1 + data[0] % 6;
    const std::size_t replacementLength = data[1] % findLength;
    const std::string rest(reinterpret_cast<const char*>(data + 2), std::min<std::size_t>(size - 2, 512));
    if (rest.size() < findLength + replacementLength)
        return;

    const std::string find = rest.substr(0, findLength);
    const std::string replacement = rest.substr(findLength, replacementLength);
    const std::string text = rest.substr(findLength + replacementLength);
    CheckReplace(text, find, replacement);

    if (text.size() >= findLength) {
        const std::size_t at = data[0] * 7u % (text.size() - findLength + 1);
        CheckReplace(text, text.substr(at, findLength), replacement);
    }

    auto twoLetters = [](std::string s) {
        for (char& c : s)
            c = (static_cast<unsigned char>(c) & 1) ? 'b' : 'a';
        return s;
    };
    CheckReplace(twoLetters(text), twoLetters(find), twoLetters(replacement));
}

void CheckImprovement(const std::uint8_t* data, std::size_t size)
{
    if (size < 6)
        return;
    std::uint32_t c = 0, o = 0;
    std::memcpy(&c, data, 3);
    std::memcpy(&o, data + 3, 3);
    const std::optional<long long> engine = veltrano::ImprovementPercent(c, o);
    const std::optional<long long> reference = naive::ImprovementPercent(c, o);
    // For a negative figure dropping the fraction may go either way.
    const bool same = engine == reference
                      || (engine && reference && *reference < 0 && *engine == *reference - 1);
    const std::optional<std::string> text = veltrano::ImprovementText(c, o);
    const bool textSame = engine ? (text && *text == std::to_string(*engine) + "%") : !text;
    if (!same || !textSame)
        Fail("ImprovementPercent differs", std::to_string(c) + " of " + std::to_string(o),
             engine ? (text ? *text : "(no text)") : "(none)", reference ? std::to_string(*reference) : "(none)");
}

// The pieces of markup the rules react to. Bytes from 0xC0 up stand for one of
// them in a second page built from the same input, so that mutations combine
// whole tags, quotes and line breaks instead of waiting to spell them out.
constexpr const char* Pieces[] = {
    "<em", "</em", "<strong", "</strong", "<pre>", "</pre>", "<PRE>", "</Pre", "<listing>", "</listing>",
    "<xmp>", "</xmp>", "<textarea>", "</textarea>", "<script>", "</script>", "<style>", "</style>", "<title>",
    "</title>", "<!--", "-->", "<!DOCTYPE html>", "<?xml?>", "\r\n", "\r", "\n", " ", "   ", "\t", "\f", "=\"",
    "\"", "'", "=", ">", "/>", "<", "</", "<p>", "</p>", "<td>", "</td>", "<div class=a>", "<br>", "<a href=",
    "</a>", "<b>", "<i>", "<span>", "</span>", "text", "ol\xc3\xa1", "`", "<img alt=\"a b\" src=\"x.gif\">",
    "<a href=\"a.htm\">", "<!", "<?", "<h1>", "<table>", "-", "--", "<em>", "</strong>"};
static_assert(std::size(Pieces) == 64);

std::string PageFromPieces(const std::string& input)
{
    std::string page;
    for (unsigned char c : input)
        page += c >= 0xC0 ? std::string(Pieces[c - 0xC0]) : std::string(1, char(c));
    return page;
}

void CheckPage(const std::string& page)
{
    CheckForm(page, true, false);
    CheckForm(page, false, false);
    CheckForm(page, false, true);
    CheckLines(page);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string page(reinterpret_cast<const char*>(data), size);
    CheckPage(page);
    const std::string built = PageFromPieces(page);
    if (built != page)
        CheckPage(built);
    CheckSubstitutions(data, size);
    CheckImprovement(data, size);
    return 0;
}
