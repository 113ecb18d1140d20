/*
 * Builds the figures of a compacted page from a copy of the old ones, so whatever is not
 * recomputed carries over.
 */
#include "app/page_figures.h"

#include "engine/compaction.h"

namespace veltrano {

PageFigures PageFigures::compactedTo(std::size_t length) const
{
    PageFigures after = *this;
    after.compactedLength = qint64(length);
    if (const auto text = ImprovementText(double(length), double(originalSize)))
        after.improvement = QString::fromStdString(*text);
    return after;
}

}  // namespace veltrano
