// The three figures of the status strip. They live only as label captions, and
// every calculation reads a caption back as a number.
#pragma once

#include <QtGlobal>

#include <cstddef>

class QLabel;

namespace veltrano {

struct PageStatistics {
    QLabel* fileSize = nullptr;        // FileSizeLabel, after "Original:"
    QLabel* compressedSize = nullptr;  // CompressedSizeLabel, after "Comprimido:"
    QLabel* improvement = nullptr;     // ImprovementLabel, after "Melhora:"
};

// A page just opened (with its file's size) or just cleared (with 0): size, "0", "0%".
void ResetPageStatistics(const PageStatistics& labels, qint64 fileSize);

// After an applied compaction of an opened page: the result's length and the
// improvement against the file's size at opening; the improvement keeps its
// text when it cannot be computed (an empty file).
void UpdatePageStatistics(const PageStatistics& labels, std::size_t compactedLength);

}  // namespace veltrano
