// OptionsDialog: the three declarations about the pages, from which every
// compaction takes its two flags.
#pragma once

#include <QDialog>

class QCheckBox;
class QLabel;

namespace veltrano {

class OptionsDialog : public QDialog {
    Q_OBJECT
public:
    // Takes the main window's icon and shows the boxes as ProgramOptions holds them.
    explicit OptionsDialog(QWidget* mainWindow);

    // Every close, however it comes, writes all five flags.
    void done(int result) override;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QCheckBox* addBox(const char* name, const QString& caption, int top, int width, bool checked);
    QLabel* addNote(const QString& text, int top, int width, int height);

    QCheckBox* scriptsBox_ = nullptr;
    QCheckBox* imageMapsBox_ = nullptr;
    QCheckBox* fontOptionsBox_ = nullptr;
};

// "Opções": modal; returns once the dialog has closed, written the flags and gone.
void ShowOptionsDialog(QWidget* mainWindow);

}  // namespace veltrano
