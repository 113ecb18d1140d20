// Pages that look like the ones the program is made for: hand-written and
// exported HTML with CR LF line breaks, Portuguese text in UTF-8, tables,
// quoted attributes, scripts, styles and preformatted listings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace bench {

enum class PageKind {
    Markup,  // tables, forms, nested blocks, many attributes
    Text,    // long paragraphs, lists, quotations, code listings
    Documentation,  // a navigation list, short lines, a tag every 20-40 bytes,
                    // inline scripts with // comments, pre blocks, values across lines
};

// One page of about `targetBytes` (it stops at the first block past it), the
// same for the same seed.
std::string GeneratePage(PageKind kind, std::size_t targetBytes, std::uint32_t seed);

// `count` pages taking the three kinds in turn, each between minBytes and maxBytes.
std::vector<std::string> GeneratePages(std::size_t count, std::size_t minBytes, std::size_t maxBytes,
                                       std::uint32_t seed);

}  // namespace bench
