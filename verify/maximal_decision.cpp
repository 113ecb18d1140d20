#include "verify/maximal_decision.h"

#include "engine/compaction.h"
#include "engine/maximal.h"
#include "verify/verify.h"

namespace veltrano {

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
