#include "app/main_window.h"
#include "platform/window_services.h"
#include "resources/resources.h"

#include <QAction>
#include <QApplication>
#include <QIcon>
#include <QTimer>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    veltrano::platform::InstallPortugueseTranslation();
    app.setWindowIcon(QIcon(veltrano::resources::IconPath));

    veltrano::MainWindow window;
    window.show();

    // Test hook, read nowhere else: VELTRANO_TEST_FAREWELL=1 chooses Sair once the
    // window is up and then closes the farewell screen, so that a test can watch
    // the program end through its real path and check the exit status.
    if (qEnvironmentVariableIntValue("VELTRANO_TEST_FAREWELL") == 1) {
        QTimer::singleShot(0, &window, [&window] {
            window.findChild<QAction*>(QStringLiteral("actionSair"))->trigger();
            QTimer::singleShot(0, [] {
                for (QWidget* top : QApplication::topLevelWidgets())
                    if (top->objectName() == QLatin1String("AboutWindow") && top->isVisible())
                        top->close();
            });
        });
    }
    return app.exec();
}
