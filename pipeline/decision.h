// What happens to one page: its bytes and the settings in, what to write and why out.
// The directory run, a single file, the filter and the window's Ctrl+M all ask here.
//
//   PageSettings settings{.options = {.keepLineBreaks = false}, .verify = true};
//   PageDecision decision = DecidePage(bytes, settings);
//   if (decision.status == PageStatus::Rewritten)
//       write(decision.bytes);  // the compacted page and its line end
#pragma once

#include "engine/compaction.h"
#include "files/page_file.h"
#include "pipeline/page_result.h"

#include <QString>

#include <cstddef>
#include <span>
#include <cstdint>
#include <string>
#include <string_view>

namespace veltrano::pipeline {

// The largest page that is compacted: the largest that the editor opens.
inline constexpr std::int64_t MaxPageSize = files::MaxPageFileSize;

struct PageSettings {
    CompactionOptions options;  // the form, as the options dialog derives it
    bool sizeLimit = true;      // a page of more than MaxPageSize bytes is left as it was
    bool refuseBinary = true;   // a page with a NUL byte or in gzip format is left as it was
    bool appendLineEnd = true;  // what is written ends with a line end (a file); the editor's text does not
    bool verify = false;        // the bytes to be written must be the same page for a browser (the
                                // maximum form always verifies)

    // The window's Ctrl+M: the editor holds the page as it is, and Salvar adds the line end.
    static PageSettings ForEditor(const CompactionOptions& options)
    {
        return {.options = options, .sizeLimit = false, .refuseBinary = false, .appendLineEnd = false};
    }
};

struct PageDecision {
    // Rewritten: write `bytes`. NotShorter, TooLarge, NotAPage, NotVerified: leave the page.
    // Failed: the compaction itself failed; the page stays too.
    PageStatus status = PageStatus::NotShorter;
    std::string bytes;             // with Rewritten: exactly what replaces the page
    std::size_t lengthAfter = 0;   // the compacted length without the line end, once compacted
    QString detail;                // why, in Portuguese, when the page stays; with Rewritten in the
                                   // maximum form, why it was written in the joined form instead
};

// A page of more than MaxPageSize bytes may come cut after MaxPageSize + 1 of them:
// its size alone decides. `stylesheets`: the text of the local stylesheets the
// page links, which the maximum form reads (ReadLinkedStylesheets).
PageDecision DecidePage(std::string_view page, const PageSettings& settings,
                        std::span<const std::string_view> stylesheets = {});

// The line end that a save or a run writes after a page.
std::string_view LineEndAfter(std::string_view page);

}  // namespace veltrano::pipeline
