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
    // Some CSS sets white-space to a pre value on elements it does not name
    // (a class, an id, "*"): all text keeps its white space.
    bool whiteSpaceShown = false;
    // The elements, by lower-case name, that some CSS sets white-space to a
    // pre value on (pre, textarea, listing, xmp and plaintext aside, whose
    // white space stays anyway): their content keeps its white space.
    std::vector<std::string> whiteSpaceElements;
    // List items, terms, descriptions and table cells (ItemBit) that some CSS
    // may lay out inline, or whose box it may take away: white space between
    // two of them may be a word gap. The others are blocks.
    unsigned inlineItems = 0;
    // A class ('.'), an id ('#') or a tag name ('t'), in any case, that some
    // rule requires, with the items (ItemBit) it makes inline.
    struct Zone {
        std::string name;
        char kind = 't';
        unsigned items = 0;
        // A rule whose parts from the zone to the item are joined by ">"
        // alone ("#nav > ul > li") reaches only the items at that place:
        // `between` names the elements from the zone's child to the item's
        // parent, outermost first (empty where any element will do).
        bool childrenOnly = false;
        std::vector<std::string> between;
    };
    // Classes and ids that CSS may lay out inline: a list item or cell that
    // bears one is inline.
    std::vector<Zone> inlineNames;
    // Rules that lay out items inline only inside some element ("div.related
    // li"): an item inside an element that matches one is inline if it is of
    // the zone's items and, for a zone of children only, stands where its
    // rule reaches.
    std::vector<Zone> inlineZones;
    // A selector names strong or em: renaming them would lose their style.
    bool namesStrongOrEm = false;
    // The page's scripts look at comment nodes: every comment stays.
    bool walksComments = false;
};

// li, dt, dd, td and th, as bits of PageFacts::inlineItems.
enum ItemBit : unsigned { LiItem = 1, DtItem = 2, DdItem = 4, TdItem = 8, ThItem = 16, AllItems = 31 };

// The bit of an element name among li, dt, dd, td and th (any case), else 0.
unsigned ItemBitOf(std::string_view name);

// Whether an element with these name, class and id attributes (empty when it
// has none) opens `zone`.
bool OpensZone(const PageFacts::Zone& zone, std::string_view name, std::string_view classes, std::string_view id);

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
// The same with the facts already read, for a caller that also verifies.
std::string CompactMaximal(std::string_view page, const PageFacts& facts);
// The CSS of a style element (`declarations` false) or attribute (true)
// without comments and the white space its tokens do not need.
std::string CompactCss(std::string_view css, bool declarations);
}  // namespace detail

}  // namespace veltrano
