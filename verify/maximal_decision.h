// What becomes of one page in the maximum form: the page in that form when it
// verifies, else the joined form with quote removal when that verifies and
// renames no strong or em that the page's CSS names, else the page as it was;
// with which won, and why the others lost.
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
    std::string page;      // what to write, `lineEnd` included: empty for Original
    std::string reason;    // for -v, in Portuguese: why a form lost; empty for Maximal
    bool shorter = false;  // some form was shorter: with Original, none of those verified
};

// `linkedStylesheets`: the text of the local stylesheets the page links, read
// by the caller (the engine reads no files). `lineEnd` follows each form, and
// "shorter" and the comparison are about those bytes, as they would be written.
MaximalDecision DecideMaximal(std::string_view page, std::span<const std::string_view> linkedStylesheets,
                              std::string_view lineEnd = {});

// The form's name and the reason, as -v shows them.
std::string DescribeMaximalDecision(const MaximalDecision& decision);

}  // namespace veltrano
