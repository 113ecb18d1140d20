#include "platform/help_viewer.h"
#include "platform/window_services.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>

#include <stdexcept>

using namespace veltrano::platform;

namespace {

// Answers the next modal message box through `answer`, and rejects it if the
// answer never comes, so that a box that is not found cannot hang the run.
struct MessageBoxAnswer {
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QStringList buttonTexts;
    bool seen = false;
};

void AnswerNextBox(QObject* context, MessageBoxAnswer* seen, std::function<void(QMessageBox*)> answer)
{
    QTimer::singleShot(0, context, [=] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) {
            AnswerNextBox(context, seen, answer);
            return;
        }
        seen->seen = true;
        seen->title = box->windowTitle();
        seen->text = box->text();
        seen->icon = box->icon();
        for (QAbstractButton* button : box->buttons())
            seen->buttonTexts << button->text();
        seen->buttonTexts.sort();
        answer(box);
    });
    QTimer::singleShot(5000, context, [] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
            box->done(-1);
    });
}

}  // namespace

class WindowServicesTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { InstallPortugueseTranslation(); }
    void cleanup()
    {
        SetMessageBoxHandler({});
        SetDefaultPointer();
        WinHelp(nullptr, {}, HELP_QUIT, 0);
        QTest::qWait(0);
    }

    void twipsBecomePixels_data()
    {
        QTest::addColumn<int>("twips");
        QTest::addColumn<int>("pixels");
        QTest::newRow("main window width") << 8310 << 554;
        QTest::newRow("main window height") << 5445 << 363;
        QTest::newRow("status frame left edge") << 30 << 2;
        QTest::newRow("zero") << 0 << 0;
        QTest::newRow("one pixel less a twip rounds up") << 14 << 1;
        QTest::newRow("half a pixel less rounds down") << 7 << 0;
    }
    void twipsBecomePixels()
    {
        QFETCH(int, twips);
        QFETCH(int, pixels);
        QCOMPARE(TwipsToPixels(twips), pixels);
    }

    void placeAndClientSizeAreInPixels()
    {
        QWidget window;
        SetClientSizeTwips(&window, 4980, 3420);
        QCOMPARE(window.size(), QSize(332, 228));
        QCOMPARE(window.minimumSize(), window.maximumSize());
        auto* child = new QWidget(&window);
        PlaceTwips(child, 120, 5100, 855, 255);
        QCOMPARE(child->geometry(), QRect(8, 340, 57, 17));
    }

    void centresByOuterSize()
    {
        QWidget window;
        window.setFixedSize(301, 201);
        CentreOnScreen(&window);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Once shown, the frame Qt reports is part of the size that is centred.
        const QRect screen = window.screen()->geometry();
        const QRect frame = window.frameGeometry();
        QCOMPARE(frame.x(), screen.x() + (screen.width() - frame.width()) / 2);
        QCOMPARE(frame.y(), screen.y() + (screen.height() - frame.height()) / 2);
    }

    void centringDoesNotClamp()
    {
        QWidget window;
        window.setFixedSize(5001, 100);
        CentreOnScreen(&window);
        const QRect screen = window.screen()->geometry();
        QCOMPARE(window.pos(), QPoint(screen.x() + (screen.width() - 5001) / 2, screen.y() + (screen.height() - 100) / 2));
        QVERIFY(window.x() < screen.x());
    }

    void defaultPointerClearsEveryOverride()
    {
        SetWaitPointer();
        SetWaitPointer();
        QGuiApplication::setOverrideCursor(Qt::CrossCursor);
        SetDefaultPointer();
        QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
    }

    void waitPointerIsResetOnEveryWayOut()
    {
        {
            WaitPointer wait;
            QVERIFY(QGuiApplication::overrideCursor());
            QCOMPARE(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
        }
        QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
        try {
            WaitPointer wait;
            throw std::runtime_error("pass failed");
        } catch (const std::runtime_error&) {
        }
        QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
    }

    void realMessageBoxes_data()
    {
        QTest::addColumn<int>("flags");
        QTest::addColumn<QString>("press");  // the button text to click; empty: close the box
        QTest::addColumn<QStringList>("buttons");
        QTest::addColumn<int>("answer");
        const QStringList ok{QStringLiteral("OK")};
        const QStringList yesNo{QStringLiteral("&Não"), QStringLiteral("&Sim")};
        QTest::newRow("48 has only OK") << MessageOkExclamation << QStringLiteral("OK") << ok << IDOK;
        QTest::newRow("52 Sim answers 6") << MessageYesNoExclamation << QStringLiteral("&Sim") << yesNo << IDYES;
        QTest::newRow("52 Não answers 7") << MessageYesNoExclamation << QStringLiteral("&Não") << yesNo << IDNO;
        QTest::newRow("52 closed answers 7") << MessageYesNoExclamation << QString() << yesNo << IDNO;
    }
    void realMessageBoxes()
    {
        QFETCH(int, flags);
        QFETCH(QString, press);
        QFETCH(QStringList, buttons);
        QFETCH(int, answer);
        QObject context;
        MessageBoxAnswer seen;
        AnswerNextBox(&context, &seen, [press](QMessageBox* box) {
            if (press.isEmpty()) {
                box->close();
                return;
            }
            for (QAbstractButton* button : box->buttons())
                if (button->text() == press)
                    button->click();
        });
        const QString text = QStringLiteral("O arquivo <b>x.htm</b> é maior que 64000 bytes.");
        QCOMPARE(MessageBox(nullptr, text, QStringLiteral("Veltrano 1.2 "), flags), answer);
        QVERIFY(seen.seen);
        QCOMPARE(seen.title, QStringLiteral("Veltrano 1.2 "));
        QCOMPARE(seen.text, text);
        QCOMPARE(seen.icon, QMessageBox::Warning);
        QCOMPARE(seen.buttonTexts, buttons);
    }

    void messageBoxHandlerReplacesTheBox()
    {
        QString seenText, seenTitle;
        int seenFlags = -1;
        SetMessageBoxHandler([&](const QString& text, const QString& title, int flags) {
            seenText = text;
            seenTitle = title;
            seenFlags = flags;
            return IDNO;
        });
        QCOMPARE(MessageBox(nullptr, QStringLiteral("Continuar?"), QStringLiteral("Veltrano"), 52), IDNO);
        QCOMPARE(seenText, QStringLiteral("Continuar?"));
        QCOMPARE(seenTitle, QStringLiteral("Veltrano"));
        QCOMPARE(seenFlags, 52);
        QCOMPARE(QApplication::activeModalWidget(), nullptr);
    }

    void systemMenuFollowsTheFrame()
    {
        QWidget window;
        window.resize(300, 200);
        for (unsigned command : {SC_RESTORE, SC_MOVE, SC_SIZE, SC_MINIMIZE, SC_MAXIMIZE, SC_CLOSE})
            QVERIFY2(SystemMenuHas(&window, command), qPrintable(QString::number(command, 16)));
        SystemMenu* menu = GetSystemMenu(&window, false);
        QCOMPARE(GetSystemMenu(&window, false), menu);

        QVERIFY(DeleteMenu(menu, SC_SIZE, MF_BYCOMMAND));
        QCOMPARE(window.minimumSize(), QSize(300, 200));
        QCOMPARE(window.maximumSize(), QSize(300, 200));
        QVERIFY(!SystemMenuHas(&window, SC_SIZE));
        for (unsigned command : {SC_RESTORE, SC_MOVE, SC_MINIMIZE, SC_MAXIMIZE, SC_CLOSE})
            QVERIFY(SystemMenuHas(&window, command));
        QVERIFY(!DeleteMenu(menu, SC_SIZE, MF_BYCOMMAND));

        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(DeleteMenu(menu, SC_MAXIMIZE, MF_BYCOMMAND));
        QVERIFY(!window.windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
        QVERIFY(window.windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
        QVERIFY(window.isVisible());
        QVERIFY(DeleteMenu(menu, SC_CLOSE, MF_BYCOMMAND));
        QVERIFY(!window.windowFlags().testFlag(Qt::WindowCloseButtonHint));
        QVERIFY(window.isVisible());
    }

    void deleteMenuRefusesWhatItCannotFind_data()
    {
        QTest::addColumn<unsigned>("command");
        QTest::addColumn<unsigned>("flags");
        QTest::newRow("unknown command") << 0xF100u << MF_BYCOMMAND;
        QTest::newRow("by position") << unsigned(SC_SIZE) << 0x0400u;
    }
    void deleteMenuRefusesWhatItCannotFind()
    {
        QFETCH(unsigned, command);
        QFETCH(unsigned, flags);
        QWidget window;
        window.resize(300, 200);
        const Qt::WindowFlags before = window.windowFlags();
        QVERIFY(!DeleteMenu(GetSystemMenu(&window, false), command, flags));
        QVERIFY(SystemMenuHas(&window, SC_SIZE));
        QCOMPARE(window.windowFlags(), before);
        QVERIFY(window.minimumSize() != window.maximumSize());
        QVERIFY(!DeleteMenu(nullptr, SC_SIZE, MF_BYCOMMAND));
    }

    void fixedDialogFrameHasNoSize()
    {
        QWidget dialog(nullptr, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint
                                    | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
        QVERIFY(SystemMenuHas(&dialog, SC_MOVE));
        QVERIFY(SystemMenuHas(&dialog, SC_CLOSE));
        for (unsigned command : {SC_SIZE, SC_MINIMIZE, SC_MAXIMIZE, SC_RESTORE})
            QVERIFY(!SystemMenuHas(&dialog, command));
    }

    void helpPath_data()
    {
        QTest::addColumn<QString>("directory");
        QTest::addColumn<QString>("path");
        QTest::newRow("root holds one slash") << "/" << "/tavo.hlp";
        QTest::newRow("folder gets a slash") << "/opt/veltrano/bin" << "/opt/veltrano/bin/tavo.hlp";
        QTest::newRow("trailing slash kept single") << "/opt/veltrano/" << "/opt/veltrano/tavo.hlp";
    }
    void helpPath()
    {
        QFETCH(QString, directory);
        QFETCH(QString, path);
        QCOMPARE(HelpFilePath(directory), path);
    }

    void executableDirectoryIsTheProgramsFolder()
    {
        QCOMPARE(ExecutableDirectory(), QCoreApplication::applicationDirPath());
        QVERIFY(QFile::exists(ExecutableDirectory() + "/window_services_test"));
    }

    void helpContentsShowsTheFileFromItsStart()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QFile file(dir.filePath("tavo.hlp"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QByteArray html = "<html><head><meta charset=\"utf-8\"></head><body><h1>Conteúdo</h1>";
        for (int i = 0; i < 300; ++i)
            html += "<p>Linha " + QByteArray::number(i) + "</p>";
        html += "<h2 id=\"fim\">Fim</h2></body></html>";
        file.write(html);
        file.close();

        QVERIFY(WinHelp(nullptr, file.fileName(), HELP_CONTENTS, 0));
        auto* viewer = qobject_cast<HelpViewer*>(HelpViewerWindow());
        QVERIFY(viewer);
        QVERIFY(viewer->isVisible());
        QVERIFY(viewer->isWindow());
        QCOMPARE(viewer->windowTitle(), QStringLiteral("Ajuda do Veltrano"));
        QVERIFY(QTest::qWaitForWindowExposed(viewer));
        QVERIFY(viewer->browser()->toPlainText().startsWith(QStringLiteral("Conteúdo")));
        QCOMPARE(viewer->browser()->verticalScrollBar()->value(), 0);

        // Asked again after the reader scrolled away, the same viewer shows the start again.
        viewer->browser()->scrollToAnchor("fim");
        QVERIFY(viewer->browser()->verticalScrollBar()->value() > 0);
        QVERIFY(WinHelp(nullptr, file.fileName(), HELP_CONTENTS, 0));
        QCOMPARE(HelpViewerWindow(), viewer);
        QCOMPARE(viewer->browser()->verticalScrollBar()->value(), 0);

        QPointer<QWidget> watch(viewer);
        QVERIFY(WinHelp(nullptr, file.fileName(), HELP_QUIT, 0));
        QTRY_VERIFY(!watch);
        QCOMPARE(HelpViewerWindow(), nullptr);
        // Quitting when no viewer is open is harmless.
        QVERIFY(WinHelp(nullptr, file.fileName(), HELP_QUIT, 0));
    }

    void unreadableHelpIsReportedInTheViewer_data()
    {
        QTest::addColumn<bool>("makeDirectory");
        QTest::addColumn<QString>("reason");
        QTest::newRow("missing file") << false << QStringLiteral("O arquivo não existe.");
        QTest::newRow("folder in its place") << true << QStringLiteral("No lugar do arquivo há uma pasta.");
    }
    void unreadableHelpIsReportedInTheViewer()
    {
        QFETCH(bool, makeDirectory);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        const QString path = HelpFilePath(dir.path());
        if (makeDirectory)
            QVERIFY(QDir().mkdir(path));
        QVERIFY(!WinHelp(nullptr, path, HELP_CONTENTS, 0));
        auto* viewer = qobject_cast<HelpViewer*>(HelpViewerWindow());
        QVERIFY(viewer);
        QVERIFY(viewer->isVisible());
        QVERIFY(!viewer->showsHelpFile());
        const QString shown = viewer->browser()->toPlainText();
        QVERIFY2(shown.contains(QStringLiteral("Não foi possível abrir o arquivo de ajuda")), qPrintable(shown));
        QVERIFY(shown.contains(path));
        QVERIFY(shown.contains(reason));
    }

    void pendingEventsRunOnce()
    {
        bool queued = false;
        QMetaObject::invokeMethod(this, [&] { queued = true; }, Qt::QueuedConnection);
        ProcessPendingEvents();
        QVERIFY(queued);
    }
};

QTEST_MAIN(WindowServicesTest)
#include "window_services_test.moc"
