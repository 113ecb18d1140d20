// The status strip under the page: "Original:", "Comprimido:" and "Melhora:"
// with their figures, on the page area that paints the strip's sunken frame.
#pragma once

#include "app/page_figures.h"

#include <QList>

class QLabel;
class QWidget;

namespace veltrano {

class StatusStrip {
public:
    // Creates the labels on `area`, showing the figures of an empty page.
    explicit StatusStrip(QWidget* area);

    // The one way the figures reach the screen.
    void show(const PageFigures& figures);
    const PageFigures& figures() const { return figures_; }

    // Every label of the strip, left to right.
    const QList<QLabel*>& labels() const { return labels_; }

private:
    QLabel* addLabel(const char* name, const QString& text, Qt::Alignment horizontal);

    QWidget* area_;
    QList<QLabel*> labels_;
    QLabel* fileSize_ = nullptr;
    QLabel* compressedSize_ = nullptr;
    QLabel* improvement_ = nullptr;
    PageFigures figures_;
};

}  // namespace veltrano
