// ProgressWindow: shows a directory run and stays open with its results until Ok.
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

class QLabel;
class QListWidget;
class QPushButton;

namespace veltrano {

class ProgressWindow final : public QWidget {
    Q_OBJECT

public:
    // A top-level window of its own: disabling the main window for the run must
    // not disable it too. It deletes itself when closed.
    explicit ProgressWindow(QWidget* mainWindow);
    ~ProgressWindow() override;

    void SetCount(const QString& text);
    // Shows the caption and paints it at once: the run handles no events until the file is done.
    void SetCurrentFile(const QString& text);
    void AddResult(const QString& entry);
    void SetOkEnabled(bool enabled);
    void SetCancelEnabled(bool enabled);
    // While the run goes on a close request acts as Cancelar; afterwards as Ok.
    void SetRunning(bool running);

public slots:
    void cancel();
    void ok();

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void enableMainWindow();

    QPointer<QWidget> mainWindow_;
    QLabel* currentFileLabel_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
    QListWidget* resultList_ = nullptr;
    QPushButton* okButton_ = nullptr;
    QLabel* countLabel_ = nullptr;
    bool running_ = false;
};

}  // namespace veltrano
