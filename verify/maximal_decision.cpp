#include "verify/maximal_decision.h"

#include "engine/compaction.h"
#include "engine/maximal.h"
#include "verify/verify.h"

namespace veltrano {

namespace {

// Whether a "<strong" or "<em" tag, start or end, in any case, stands anywhere
// in the page: more than the joined form renames, which is the safe side.
bool HoldsStrongOrEm(std::string_view page)
{
    for (std::size_t at = page.find('<'); at != std::string_view::npos; at = page.find('<', at + 1)) {
        std::size_t k = at + 1;
        if (k < page.size() && page[k] == '/')
            ++k;
        for (std::string_view name : {std::string_view("strong"), std::string_view("em")}) {
            if (page.size() - k <= name.size())
                continue;
            bool same = true;
            for (std::size_t c = 0; c < name.size() && same; ++c)
                same = (page[k + c] | 0x20) == name[c];
            const char after = page[k + name.size()];
            if (same && (after == '>' || after == '/' || after == ' ' || after == '\t' || after == '\n'
                         || after == '\r' || after == '\f'))
                return true;
        }
    }
    return false;
}

}  // namespace

MaximalDecision DecideMaximal(std::string_view page, std::span<const std::string_view> linkedStylesheets,
                              std::string_view lineEnd)
{
    MaximalDecision decision;
    // The engine and the comparison read the same facts of the page.
    const PageFacts facts = ReadPageFacts(page, linkedStylesheets);
    std::string maximal = detail::CompactMaximal(page, facts);
    maximal += lineEnd;
    std::string why;
    if (maximal.size() >= page.size()) {
        why = "a compactação máxima não reduz a página";
    } else if (std::optional<std::string> difference = FindFirstDifferenceWithFacts(page, maximal, facts)) {
        why = "a compactação máxima mudaria a página: " + *difference;
    } else {
        decision.form = MaximalForm::Maximal;
        decision.page = std::move(maximal);
        decision.shorter = true;
        return decision;
    }
    decision.shorter = maximal.size() < page.size();

    // The joined form makes every strong a b and every em an i: where the
    // page's CSS names them, that would lose their style, which this form
    // promises to keep. A page already in this form ends here too, instead
    // of losing it on a second run.
    if (facts.namesStrongOrEm && HoldsStrongOrEm(page)) {
        decision.reason = why + "; a forma unida trocaria <strong> e <em>, que o CSS da página nomeia";
        return decision;
    }

    std::string joined = CompactPage(page, {.keepLineBreaks = false, .removeQuotes = true});
    joined += lineEnd;
    if (joined.size() >= page.size()) {
        decision.reason = why + "; a forma unida não reduz a página";
    } else if (std::optional<std::string> difference = FindFirstDifference(page, joined)) {
        decision.reason = why + "; a forma unida mudaria a página: " + *difference;
        decision.shorter = true;
    } else {
        decision.shorter = true;
        decision.form = MaximalForm::Joined;
        decision.page = std::move(joined);
        decision.reason = std::move(why);
    }
    return decision;
}

std::string DescribeMaximalDecision(const MaximalDecision& decision)
{
    switch (decision.form) {
    case MaximalForm::Maximal:
        return "compactação máxima";
    case MaximalForm::Joined:
        return "forma unida sem aspas (" + decision.reason + ")";
    case MaximalForm::Original:
        return "página mantida como estava (" + decision.reason + ")";
    }
    return {};
}

}  // namespace veltrano
