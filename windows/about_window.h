// AboutWindow: the program's artwork, shown as the about box and as the
// farewell screen whose closing ends the program.
#pragma once

#include <QPixmap>
#include <QWidget>

namespace veltrano {

class AboutWindow : public QWidget {
    Q_OBJECT
public:
    enum class Role {
        AboutBox,  // "Sobre": closing it returns to the main window
        Farewell,  // after a quit request: the main window ends the program when it closes
    };

    // `mainWindow` gives the icon; it is not the Qt parent, so that the farewell
    // shows while it is hidden. Escape closes the window like its frame does.
    AboutWindow(QWidget* mainWindow, Role role);

    Role role() const { return role_; }

    // "Sobre": modal, returns when the window has closed.
    static void ShowAboutBox(QWidget* mainWindow);
    // The quit request: shown without modality, returns at once.
    static AboutWindow* ShowFarewell(QWidget* mainWindow);

signals:
    // The window was closed, by its frame or by Escape.
    void closed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    Role role_;
    QPixmap picture_;
};

}  // namespace veltrano
