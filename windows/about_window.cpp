/*
 * Shows one picture in a fixed-size window in two ways. The about box lives on the stack and
 * blocks its caller in a local event loop, while the farewell lives on the heap, returns at once
 * and frees itself. Both end in closeEvent, whose signal stops that loop or tells whoever holds
 * the farewell.
 */
#include "windows/about_window.h"

#include "platform/window_services.h"
#include "resources/resources.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QKeyEvent>
#include <QPainter>

namespace veltrano {

AboutWindow::AboutWindow(QWidget* mainWindow, Role role)
    : QWidget(nullptr, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                           | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      role_(role), picture_(resources::AboutPicturePath)
{
    setObjectName(QStringLiteral("AboutWindow"));
    setWindowTitle(QStringLiteral("Sobre"));
    setWindowIcon(mainWindow ? mainWindow->windowIcon() : QApplication::windowIcon());
    setBackgroundRole(QPalette::Base);
    setAutoFillBackground(true);
    platform::SetClientSizeTwips(this, 4980, 3420);
    platform::CentreOnScreen(this);
}

void AboutWindow::ShowAboutBox(QWidget* mainWindow)
{
    AboutWindow about(mainWindow, Role::AboutBox);
    about.setWindowModality(Qt::ApplicationModal);
    QEventLoop loop;
    // Connected before show(), so that no close can go by without ending the loop.
    connect(&about, &AboutWindow::closed, &loop, &QEventLoop::quit);
    about.show();
    loop.exec();
}

AboutWindow* AboutWindow::ShowFarewell(QWidget* mainWindow)
{
    auto* about = new AboutWindow(mainWindow, Role::Farewell);
    // Qt deletes the window after its close, so the returned pointer must not be used past that
    // point.
    about->setAttribute(Qt::WA_DeleteOnClose);
    about->show();
    return about;
}

void AboutWindow::paintEvent(QPaintEvent*)
{
    // Unscaled from the top-left corner: what the client area does not cover is cut off.
    QPainter(this).drawPixmap(0, 0, picture_);
}

void AboutWindow::closeEvent(QCloseEvent* event)
{
    event->accept();
    emit closed();
}

void AboutWindow::keyPressEvent(QKeyEvent* event)
{
    // Escape with a modifier, such as Shift+Escape, goes to the base class instead.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

}  // namespace veltrano
