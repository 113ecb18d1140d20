/*
 * Starts Qt, puts the translation and icon in place before the main window exists, then runs the
 * event loop.
 */
#include "app/main_window.h"
#include "platform/window_services.h"
#include "resources/resources.h"

#include <QApplication>
#include <QIcon>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    veltrano::platform::InstallPortugueseTranslation();
    app.setWindowIcon(QIcon(veltrano::resources::IconPath));

    veltrano::MainWindow window;
    window.show();
    return app.exec();
}
