// What becomes of one page in the maximum form: the page in that form when it
// verifies, else the joined form with quote removal when that verifies, else
// the page as it was; with which won, and why the others lost.
//
//   const veltrano::MaximalDecision d = veltrano::DecideMaximal(page, stylesheets);
//   if (d.form != veltrano::MaximalForm::Original) write(d.page);
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace veltrano {

enum class MaximalForm {
    Maximal,  // the maximum form, verified
    Joined,   // the maximum form failed; the joined form with quote removal verified
    Original, // neither verified, or neither is shorter
};

struct MaximalDecision {
    MaximalForm form = MaximalForm::Original;
    std::string page;    // what to write: empty for Original
    std::string reason;  // for -v, in Portuguese: why a form lost; empty for Maximal
};

// `linkedStylesheets`: the text of the local stylesheets the page links, read
// by the caller (the engine reads no files).
MaximalDecision DecideMaximal(std::string_view page, std::span<const std::string_view> linkedStylesheets);

// The form's name and the reason, as -v shows them.
std::string DescribeMaximalDecision(const MaximalDecision& decision);

}  // namespace veltrano
