#include "app/status_strip.h"

#include "platform/window_services.h"

#include <QLabel>

#include <array>

namespace veltrano {

namespace {

struct StripLabel {
    const char* name;
    const char* text;
    int left, top, width, height;  // twips
    bool figure;                   // right-aligned, sized for the widest figure
};

constexpr std::array<StripLabel, 8> Layout{{
    {"OriginalLabel", "Original:", 120, 5100, 855, 255, false},
    {"FileSizeLabel", "0", 720, 5100, 735, 255, true},
    {"FileSizeUnitLabel", "bytes", 1485, 5100, 735, 255, false},
    {"CompressedLabel", "Comprimido:", 2280, 5100, 1095, 255, false},
    {"CompressedSizeLabel", "0", 3360, 5100, 615, 255, true},
    {"CompressedSizeUnitLabel", "bytes", 4020, 5100, 735, 300, false},
    {"ImprovementCaptionLabel", "Melhora:", 6840, 5100, 855, 255, false},
    {"ImprovementLabel", "0%", 7320, 5100, 735, 255, true},
}};

// The widest figures a page file of at most 64000 bytes gives in the usual case;
// a wider one is measured when it comes.
const QString WidestSize = QStringLiteral("64000");
const QString WidestImprovement = QStringLiteral("999%");

// Room between a caption and its figure, so that they never touch.
constexpr int Gap = 4;

}  // namespace

StatusStrip::StatusStrip(QWidget* area) : area_(area)
{
    for (const StripLabel& item : Layout) {
        QLabel* label = addLabel(item.name, QString::fromUtf8(item.text), item.figure ? Qt::AlignRight : Qt::AlignLeft);
        label->setGeometry(platform::TwipsRect(item.left, item.top, item.width, item.height));
    }
    fileSize_ = labels_[1];
    compressedSize_ = labels_[4];
    improvement_ = labels_[7];
    show(PageFigures{});
}

QLabel* StatusStrip::addLabel(const char* name, const QString& text, Qt::Alignment horizontal)
{
    auto* label = new QLabel(text, area_);
    label->setObjectName(QLatin1String(name));
    label->setAlignment(horizontal | Qt::AlignTop);
    // Transparent: the strip's button-face colour shows behind the text.
    label->setAutoFillBackground(false);
    label->setTextFormat(Qt::PlainText);
    labels_.append(label);
    return label;
}

void StatusStrip::show(const PageFigures& figures)
{
    figures_ = figures;
    fileSize_->setText(QString::number(figures.originalSize));
    compressedSize_->setText(QString::number(figures.compactedLength));
    improvement_->setText(figures.improvement);

    QList<platform::RowLabel> row;
    for (qsizetype i = 0; i < labels_.size(); ++i) {
        const StripLabel& item = Layout[std::size_t(i)];
        const QLabel* label = labels_[i];
        QString widest;
        if (label == fileSize_ || label == compressedSize_)
            widest = WidestSize;
        else if (label == improvement_)
            widest = WidestImprovement;
        row.append({labels_[i], platform::TwipsRect(item.left, item.top, item.width, item.height), widest});
    }
    platform::PlaceRow(row, Gap);
}

}  // namespace veltrano
