// The maximum form: everything the joined form with quote removal does, and
// also white space in text, comments, optional tags, blanks inside tags and
// the white space of CSS. It is reached through CompactPage with
// `CompactionOptions::maximal`; what is here besides are the questions the
// form asks of a page, which the verifier asks in the same words.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace veltrano {

// What a page's CSS and scripts say about it that the maximum form respects.
struct PageFacts {
    // Some CSS sets white-space to a pre value on an element other than pre,
    // textarea, listing, xmp or plaintext: the text keeps its white space.
    bool whiteSpaceShown = false;
    // A selector names strong or em: renaming them would lose their style.
    bool namesStrongOrEm = false;
    // The page's scripts look at comment nodes: every comment stays.
    bool walksComments = false;
};

// The facts of `page`, its style elements and style attributes and the text
// of the local stylesheets it links (`stylesheets`, read by the caller).
PageFacts ReadPageFacts(std::string_view page, std::span<const std::string_view> stylesheets);

// Whether a comment whose text (between "<!--" and "-->", or of a bogus
// comment such as "<?php ?>") is `text` stays in the maximum form: conditional
// comments, directives and the markers of script frameworks.
bool IsKeptComment(std::string_view text);

// The href of every <link rel=stylesheet> of the page, as written, for the
// caller to read the local ones.
std::vector<std::string> LinkedStylesheetHrefs(std::string_view page);

namespace detail {
std::string CompactMaximal(std::string_view page, std::span<const std::string_view> stylesheets);
// The CSS of a style element (`declarations` false) or attribute (true)
// without comments and the white space its tokens do not need.
std::string CompactCss(std::string_view css, bool declarations);
}  // namespace detail

}  // namespace veltrano
