// The three figures of the status strip, as one value.
#pragma once

#include <QString>
#include <QtGlobal>

#include <cstddef>

namespace veltrano {

struct PageFigures {
    qint64 originalSize = 0;     // the opened file's size in bytes, after "Original:"
    qint64 compactedLength = 0;  // the length of the last applied compaction, after "Comprimido:"
    QString improvement = QStringLiteral("0%");  // after "Melhora:"

    // A page just opened, with its file's size, or just cleared, with 0.
    static PageFigures ofOpenedPage(qint64 fileSize) { return {fileSize, 0, QStringLiteral("0%")}; }

    // After a compaction of the opened page to `length`: the improvement is
    // against the file's size at opening, and keeps its text when it cannot be
    // computed (an empty file).
    PageFigures compactedTo(std::size_t length) const;

    bool operator==(const PageFigures&) const = default;
};

}  // namespace veltrano
