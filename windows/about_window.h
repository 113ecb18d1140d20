// AboutWindow: the program's artwork, shown as the about box and as the
// farewell screen through which the program ends.
#pragma once

#include <QPixmap>
#include <QPointer>
#include <QWidget>

namespace veltrano {

class AboutWindow : public QWidget {
    Q_OBJECT
public:
    // `mainWindow` gives the icon and owns the help the close step lets go; it
    // is not the Qt parent, so that the farewell shows while it is hidden.
    explicit AboutWindow(QWidget* mainWindow);

    // "Sobre": modal, returns when the window has closed.
    static void ShowAboutBox(QWidget* mainWindow);
    // The quit request: shown without modality, returns at once.
    static AboutWindow* ShowFarewell(QWidget* mainWindow);

signals:
    void closed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    QPointer<QWidget> mainWindow_;
    QPixmap picture_;
};

}  // namespace veltrano
