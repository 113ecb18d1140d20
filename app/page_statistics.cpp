/*
 * Writes the page figures into three labels whose captions are the only storage, so a reset must
 * set the file size before an update measures against it.
 */
#include "app/page_statistics.h"

#include "engine/compaction.h"

#include <QLabel>

namespace veltrano {

void ResetPageStatistics(const PageStatistics& labels, qint64 fileSize)
{
    labels.fileSize->setText(QString::number(fileSize));
    labels.compressedSize->setText(QStringLiteral("0"));
    labels.improvement->setText(QStringLiteral("0%"));
}

void UpdatePageStatistics(const PageStatistics& labels, std::size_t compactedLength)
{
    labels.compressedSize->setText(QString::number(compactedLength));
    const double compacted = labels.compressedSize->text().toDouble();
    const double before = labels.fileSize->text().toDouble();
    if (const auto text = ImprovementText(compacted, before))
        labels.improvement->setText(QString::fromStdString(*text));
}

}  // namespace veltrano
