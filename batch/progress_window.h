// ProgressWindow: shows a directory run and stays open with its results until Ok.
#pragma once

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>

class QLabel;
class QListWidget;
class QPushButton;

namespace veltrano {

class ProgressWindow final : public QWidget {
    Q_OBJECT

public:
    // How often at most the window shows what the run reported: a human rate,
    // however fast the pages come.
    static constexpr int RefreshMilliseconds = 50;

    // A top-level window of its own: disabling the main window for the run must
    // not disable it too. It deletes itself when closed.
    explicit ProgressWindow(QWidget* mainWindow);
    ~ProgressWindow() override;

    void setCount(const QString& text);
    // The caption of the page being worked on, shown at the next refresh, elided
    // in the middle when it does not fit, with the full path as its tooltip.
    void setCurrentFile(const QString& caption, const QString& fullPath);
    // One "name<Tab>figure" entry, added at the next refresh, with the page's full path as its tooltip.
    void addResult(const QString& entry, const QString& fullPath);
    // Shows at once what is waiting for the next refresh.
    void refresh();

    void setOkEnabled(bool enabled);
    void setCancelEnabled(bool enabled);
    // While the run goes on a close request acts as Cancelar; afterwards as Ok.
    void setRunning(bool running);
    // While held, neither Ok nor the window's end gives the main window back: the
    // run does, once nothing of it is still writing.
    void holdMainWindow(bool hold) { holdMainWindow_ = hold; }

    // The whole current-file caption, whatever part of it the label has room for.
    QString currentFileCaption() const { return currentCaption_; }

signals:
    // Cancelar was pressed (or the window asked to close while the run goes on).
    void cancelRequested();

public slots:
    void cancel();
    void ok();

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void enableMainWindow();
    void scheduleRefresh();
    void showCurrentFile();

    QPointer<QWidget> mainWindow_;
    QLabel* currentFileLabel_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
    QListWidget* resultList_ = nullptr;
    QPushButton* okButton_ = nullptr;
    QLabel* countLabel_ = nullptr;
    bool running_ = false;
    bool holdMainWindow_ = false;
    bool followEnd_ = true;

    QTimer refreshTimer_;
    QString currentCaption_;
    QString currentPath_;
    bool currentChanged_ = false;
    QStringList pendingEntries_;
    QStringList pendingPaths_;
};

}  // namespace veltrano
