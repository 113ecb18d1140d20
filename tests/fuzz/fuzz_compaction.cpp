// libFuzzer target: the engine against the naive reference on arbitrary bytes,
// plus the properties that hold whatever the rules say in detail.
#include "engine/compaction.h"
#include "engine/walkers.h"
#include "naive_compaction.h"
#include "verify/maximal_decision.h"
#include "verify/verify.h"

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

// The checks over every byte carry no coverage tracing: the fuzzer should steer
// by the engine's branches, and tracing each byte here cost half of its time.
#define VELTRANO_UNTRACED __attribute__((no_sanitize("coverage")))

VELTRANO_UNTRACED std::size_t CountLineBreaks(const std::string& text)
{
    std::size_t count = 0;
    for (char c : text)
        count += c == '\n';
    return count;
}

// A byte of `output` that is neither in `input` nor one the rules may add, or -1.
VELTRANO_UNTRACED int ByteNotFrom(const std::string& output, const std::string& input)
{
    bool allowed[256] = {};
    for (unsigned char c : input)
        allowed[c] = true;
    for (unsigned char c : {' ', '\r', '\n', 'b', 'i'})
        allowed[c] = true;
    for (unsigned char c : output)
        if (!allowed[c])
            return c;
    return -1;
}

VELTRANO_UNTRACED bool Same(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t k = 0; k < a.size(); ++k)
        if (a[k] != b[k])
            return false;
    return true;
}

void CheckForm(const std::string& page, bool keepLineBreaks, bool removeQuotes)
{
    const char* form = keepLineBreaks ? "line-preserving" : removeQuotes ? "joined, quotes removed" : "joined";
    const veltrano::CompactionOptions options{.keepLineBreaks = keepLineBreaks, .removeQuotes = removeQuotes};

    const std::string engine = veltrano::CompactPage(page, options);
    const std::string reference = naive::CompactPage(page, keepLineBreaks, removeQuotes);
    if (!Same(engine, reference))
        Fail((std::string("CompactPage differs from the reference, ") + form).c_str(), page, engine, reference);
    // Every rule must reach both walkers.
    const std::string scan = veltrano::detail::CompactPageWith(page, options, veltrano::detail::Walkers::ScanOnly);
    if (!Same(scan, engine))
        Fail((std::string("the scan alone differs from the window pass, ") + form).c_str(), page, engine, scan);

    if (keepLineBreaks && CountLineBreaks(engine) != naive::SplitLines(page).size())
        Fail("line-preserving output does not end every input line with a line break", page, engine, reference);

    if (const int stranger = ByteNotFrom(engine, page); stranger >= 0)
        Fail((std::string("output holds a byte the input did not have, ") + form).c_str(), page, engine,
             std::string(1, char(stranger)));
}

// The maximum form: never longer than the page, no byte the page did not have
// but those its rules write (names in lower case, characters of references,
// the double quotes a value may take and the references to quotes inside),
// and what its decision writes is shorter than the page and passes the
// comparison of the form that won.
void CheckMaximal(const std::string& page)
{
    const std::string maximal = veltrano::CompactPage(page, {.maximal = true});
    if (maximal.size() > page.size())
        Fail("the maximum form is longer than the page", page, maximal, "");
    std::string sources = page + '"';
    for (char c : page)
        sources.push_back(c >= 'A' && c <= 'Z' ? char(c + 32) : c);
    if (page.find('&') != std::string::npos) {
        sources += "<>\"'@.()*+,-:=[]^_|~`&;lt#0123456789";
        for (int c = 0x80; c < 0x100; ++c)
            sources.push_back(char(c));
    }
    if (const int stranger = ByteNotFrom(maximal, sources); stranger >= 0 && stranger != '/' && stranger != '>')
        Fail("the maximum form holds a byte the input did not have", page, maximal, std::string(1, char(stranger)));

    const veltrano::MaximalDecision decision = veltrano::DecideMaximal(page, {});
    if (decision.form == veltrano::MaximalForm::Original)
        return;
    if (decision.page.size() >= page.size())
        Fail("the decision writes a page that is not shorter", page, decision.page, "");
    const std::optional<std::string> difference = decision.form == veltrano::MaximalForm::Maximal
                                                      ? veltrano::FindFirstDifferenceMaximal(page, decision.page, {})
                                                      : veltrano::FindFirstDifference(page, decision.page);
    if (difference)
        Fail("the decision writes a page that does not verify", page, decision.page, *difference);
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

// The pieces of markup the rules react to. Bytes from 0xB0 up stand for one of
// them in a second page built from the same input, so that mutations combine
// whole tags, quotes and line breaks instead of waiting to spell them out.
constexpr const char* Pieces[] = {
    "<em", "</em", "<strong", "</strong", "<pre>", "</pre>", "<PRE>", "</Pre", "<listing>", "</listing>",
    "<xmp>", "</xmp>", "<textarea>", "</textarea>", "<script>", "</script>", "<style>", "</style>", "<title>",
    "</title>", "<!--", "-->", "<!DOCTYPE html>", "<?xml?>", "\r\n", "\r", "\n", " ", "   ", "\t", "\f", "=\"",
    "\"", "'", "=", ">", "/>", "<", "</", "<p>", "</p>", "<td>", "</td>", "<div class=a>", "<br>", "<a href=",
    "</a>", "<b>", "<i>", "</li>", "</span>", "text", "<li>", "`", "<img alt=\"a b\" src=\"x.gif\">",
    "<a href=\"a.htm\">", "<!", "<?", "</SCRIPT>", "<table>", "-", "<dd>", "<em>", "</strong>",
    "<?php ", "?>", "<%", "%>", "<!--[if IE]>", "<![endif]-->", "\xEF\xBB\xBF", "{{", "}}", "%A%", "${", "\\",
    "<style>a{content:\"", "\"}", "/*", "*/"};
constexpr unsigned FirstPieceByte = 0xB0;
static_assert(std::size(Pieces) == 256 - FirstPieceByte);

// Pages are cut at 8 KB: longer ones add time, not ground.
constexpr std::size_t MaxBuiltPage = 8192;

VELTRANO_UNTRACED std::string PageFromPieces(const std::string& input)
{
    std::string page;
    for (unsigned char c : input) {
        if (page.size() >= MaxBuiltPage)
            break;
        if (c >= FirstPieceByte)
            page += Pieces[c - FirstPieceByte];
        else
            page += char(c);
    }
    return page;
}

void CheckPage(const std::string& page)
{
    CheckForm(page, true, false);
    CheckForm(page, false, false);
    CheckForm(page, false, true);
    CheckMaximal(page);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string page(reinterpret_cast<const char*>(data), size);
    CheckPage(page);
    const std::string built = PageFromPieces(page);
    if (!Same(built, page))
        CheckPage(built);
    CheckImprovement(data, size);
    return 0;
}
