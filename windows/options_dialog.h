// OptionsDialog: the three declarations about the pages, from which every
// compaction takes its two flags, and the box of the maximum form.
#pragma once

#include "engine/compaction.h"

#include <QDialog>

class QCheckBox;
class QLabel;

namespace veltrano {

class OptionsDialog : public QDialog {
    Q_OBJECT
public:
    // Takes the main window's icon and shows the boxes as `declarations` hold them.
    OptionsDialog(QWidget* mainWindow, const PageDeclarations& declarations);

    // The declarations as the boxes stand.
    PageDeclarations declarations() const;

    // "Opções": modal. However the dialog is closed, the boxes as they stood
    // then are the answer: there is no way out without applying.
    static PageDeclarations Edit(QWidget* mainWindow, const PageDeclarations& current);

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QCheckBox* addBox(const char* name, const QString& caption, int top, int width, bool checked);
    QLabel* addNote(const QString& text, int top, int width, int height);

    QCheckBox* scriptsBox_ = nullptr;
    QCheckBox* imageMapsBox_ = nullptr;
    QCheckBox* fontOptionsBox_ = nullptr;
    QCheckBox* maximalBox_ = nullptr;
};

}  // namespace veltrano
