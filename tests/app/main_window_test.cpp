#include "app/main_window.h"
#include "platform/help_viewer.h"
#include "platform/page_editor.h"
#include "platform/window_services.h"
#include "resources/resources.h"
#include "windows/about_window.h"
#include "windows/option_flags.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <memory>

using namespace veltrano;
using namespace veltrano::platform;

namespace {

// Closes whatever modal dialog a command opens, so that a command that shows
// one cannot hang the run.
class ModalCloser : public QObject {
public:
    explicit ModalCloser(QObject* parent = nullptr) : QObject(parent)
    {
        timer_.callOnTimeout(this, [this] {
            if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                ++closed_;
                dialog->reject();
            }
        });
        timer_.start(20);
    }
    int closed() const { return closed_; }

private:
    QTimer timer_;
    int closed_ = 0;
};

QList<AboutWindow*> AboutWindows()
{
    QList<AboutWindow*> found;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* about = qobject_cast<AboutWindow*>(top))
            found << about;
    return found;
}

// Runs `step` from the event loop that a modal command starts, and closes a
// modal widget left open after five seconds.
void FromTheModalLoop(QObject* context, std::function<void()> step)
{
    QTimer::singleShot(0, context, [context, step] {
        if (!QApplication::activeModalWidget()) {
            FromTheModalLoop(context, step);
            return;
        }
        step();
    });
    QTimer::singleShot(5000, context, [] {
        if (QWidget* modal = QApplication::activeModalWidget())
            modal->close();
    });
}

QString MenuText(const QMenu* menu)
{
    QStringList items;
    for (const QAction* action : menu->actions()) {
        if (action->isSeparator()) {
            items << QStringLiteral("-");
            continue;
        }
        QString item = action->text();
        if (!action->shortcut().isEmpty())
            item += QLatin1Char('\t') + action->shortcut().toString(QKeySequence::PortableText);
        items << item;
    }
    return items.join(QLatin1Char('|'));
}

QString HelpBesideTheTest()
{
    return HelpFilePath(ExecutableDirectory());
}

}  // namespace

class MainWindowTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<MainWindow> window_;

    MainWindow* shownWindow()
    {
        window_ = std::make_unique<MainWindow>();
        window_->show();
        window_->activateWindow();
        if (!QTest::qWaitForWindowActive(window_.get()))
            qWarning("the main window did not become active");
        return window_.get();
    }
    QAction* action(const char* name) { return window_->findChild<QAction*>(QLatin1String(name)); }

private slots:
    void initTestCase()
    {
        InstallPortugueseTranslation();
        QFile::remove(HelpBesideTheTest());
        QVERIFY(QFile::copy(QStringLiteral(VELTRANO_HELP_SOURCE), HelpBesideTheTest()));
    }

    void cleanup()
    {
        qDeleteAll(AboutWindows());
        WinHelp(nullptr, {}, HELP_QUIT, 0);
        window_.reset();
        ExitRequested = false;
        SetDefaultPointer();
        QTest::qWait(0);
    }

    void startsAsItWasDesigned()
    {
        ProgramOptions = OptionFlags{false, false, true, false, true};
        MainWindow* window = shownWindow();
        QCOMPARE(window->windowTitle(), QStringLiteral("Veltrano 1.2"));
        QVERIFY(!window->windowIcon().isNull());
        QVERIFY(resources::PicturesAvailable());
        QCOMPARE(QApplication::focusWidget(), window->pageTextBox());
        QVERIFY(window->pageTextBox()->pageBytes().empty());
        QCOMPARE(window->statistics().fileSize->text(), QStringLiteral("0"));
        QCOMPARE(window->statistics().compressedSize->text(), QStringLiteral("0"));
        QCOMPARE(window->statistics().improvement->text(), QStringLiteral("0%"));
        QVERIFY(!window->pageCommands().fileLoaded());
        QCOMPARE(window->lineBreak(), std::string("\r\n"));
        QVERIFY(!ExitRequested);

        const OptionFlags defaults;
        QCOMPARE(ProgramOptions.pageHasScripts, defaults.pageHasScripts);
        QCOMPARE(ProgramOptions.pageHasImageMaps, defaults.pageHasImageMaps);
        QCOMPARE(ProgramOptions.pageHasFontOptions, defaults.pageHasFontOptions);
        QCOMPARE(ProgramOptions.keepLineBreaks, true);
        QCOMPARE(ProgramOptions.removeQuotes, false);
    }

    void clientAreaAndCentring()
    {
        MainWindow* window = shownWindow();
        QWidget* area = window->centralWidget();
        QCOMPARE(area->size(), QSize(554, 363));
        QCOMPARE(area->y(), window->menuBar()->geometry().bottom() + 1);
        QCOMPARE(window->minimumSize(), window->maximumSize());

        const QRect screen = window->screen()->geometry();
        const QRect frame = window->frameGeometry();
        QCOMPARE(frame.x(), screen.x() + (screen.width() - frame.width()) / 2);
        QCOMPARE(frame.y(), screen.y() + (screen.height() - frame.height()) / 2);
    }

    void frameHasNoSizeAndNoMaximize()
    {
        MainWindow* window = shownWindow();
        QVERIFY(!SystemMenuHas(window, SC_SIZE));
        QVERIFY(!SystemMenuHas(window, SC_MAXIMIZE));
        for (unsigned command : {SC_RESTORE, SC_MOVE, SC_MINIMIZE, SC_CLOSE})
            QVERIFY(SystemMenuHas(window, command));
        QVERIFY(!window->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
        QVERIFY(window->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
        QVERIFY(window->windowFlags().testFlag(Qt::WindowCloseButtonHint));

        // Dragging the frame changes nothing: the window keeps its size.
        const QSize before = window->size();
        window->resize(before + QSize(100, 80));
        QCOMPARE(window->size(), before);
        QCOMPARE(window->pageTextBox()->geometry(), QRect(0, 0, 553, 329));
    }

    void controlsAtTheirPlaces_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRect>("place");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("rightAligned");
        QTest::newRow("Original:") << "OriginalLabel" << QRect(8, 340, 57, 17) << "Original:" << false;
        QTest::newRow("FileSizeLabel") << "FileSizeLabel" << QRect(48, 340, 49, 17) << "0" << true;
        QTest::newRow("bytes after the size") << "FileSizeUnitLabel" << QRect(99, 340, 49, 17) << "bytes" << false;
        QTest::newRow("Comprimido:") << "CompressedLabel" << QRect(152, 340, 73, 17) << "Comprimido:" << false;
        QTest::newRow("CompressedSizeLabel") << "CompressedSizeLabel" << QRect(224, 340, 41, 17) << "0" << true;
        QTest::newRow("bytes after the compacted size, taller")
            << "CompressedSizeUnitLabel" << QRect(268, 340, 49, 20) << "bytes" << false;
        QTest::newRow("Melhora:") << "ImprovementCaptionLabel" << QRect(456, 340, 57, 17) << "Melhora:" << false;
        QTest::newRow("ImprovementLabel") << "ImprovementLabel" << QRect(488, 340, 49, 17) << "0%" << true;
    }
    void controlsAtTheirPlaces()
    {
        QFETCH(QString, name);
        QFETCH(QRect, place);
        QFETCH(QString, text);
        QFETCH(bool, rightAligned);
        MainWindow* window = shownWindow();
        auto* label = window->centralWidget()->findChild<QLabel*>(name);
        QVERIFY(label);
        QCOMPARE(label->pos(), place.topLeft());
        QCOMPARE(label->height(), place.height());
        // A caption wider than its designed place in the running font is widened, never cut.
        const int width = rightAligned ? place.width() : std::max(place.width(), label->sizeHint().width());
        QCOMPARE(label->width(), width);
        QCOMPARE(label->text(), text);
        QCOMPARE(bool(label->alignment() & Qt::AlignRight), rightAligned);
        QVERIFY(!label->autoFillBackground());
        QCOMPARE(label->focusPolicy(), Qt::NoFocus);
    }

    void pageTextBoxHoldsThePage()
    {
        MainWindow* window = shownWindow();
        PageEditor* editor = window->pageTextBox();
        QCOMPARE(editor->objectName(), QStringLiteral("PageTextBox"));
        QCOMPARE(editor->parentWidget(), window->centralWidget());
        QCOMPARE(editor->geometry(), QRect(0, 0, 553, 329));
        QCOMPARE(editor->lineWrapMode(), QPlainTextEdit::NoWrap);
        QCOMPARE(editor->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        QCOMPARE(editor->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        // The only control that takes the focus.
        const auto children = window->centralWidget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
        for (QWidget* child : children)
            QCOMPARE(child->focusPolicy() != Qt::NoFocus, child == editor);
    }

    void statusFramePaintsItsLines()
    {
        MainWindow* window = shownWindow();
        QWidget* area = window->centralWidget();
        // Colours no style would choose, so that every pixel says where it comes from.
        const QColor face(0, 200, 0), windowColour(200, 0, 200), text(0, 0, 200);
        QPalette palette = area->palette();
        palette.setColor(QPalette::Button, face);
        palette.setColor(QPalette::Window, windowColour);
        palette.setColor(QPalette::WindowText, text);
        area->setPalette(palette);
        const QImage shot = area->grab().toImage();

        QCOMPARE(shot.pixelColor(100, 332), text);             // top edge
        QCOMPARE(shot.pixelColor(2, 345), QColor(Qt::black));  // left edge
        QCOMPARE(shot.pixelColor(552, 345), QColor(Qt::white)); // right edge
        QCOMPARE(shot.pixelColor(100, 360), QColor(Qt::white)); // bottom edge
        QCOMPARE(shot.pixelColor(300, 336), face);             // inside the frame
        QCOMPARE(shot.pixelColor(300, 330), face);             // between the editor and the frame
        QCOMPARE(shot.pixelColor(300, 362), face);             // below the frame
        // The labels are transparent: the button face shows through them.
        QCOMPARE(shot.pixelColor(315, 358), face);  // CompressedSizeUnitLabel, under its text
        QCOMPARE(shot.pixelColor(50, 355), face);   // FileSizeLabel, left of its "0"
    }

    void menusAsDesigned_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("items");
        QTest::newRow("Arquivo") << 0 << "&Arquivo" << "Novo|Abrir\tCtrl+A|Salvar \tCtrl+S|Salvar Como|-|Sair";
        QTest::newRow("Compactar") << 1 << "&Compactar" << "Arquivo\tCtrl+M|Diretório|-|Opções";
        QTest::newRow("Ajuda") << 2 << "Aj&uda" << "Conteúdo\tF1|Sobre";
    }
    void menusAsDesigned()
    {
        QFETCH(int, index);
        QFETCH(QString, title);
        QFETCH(QString, items);
        MainWindow* window = shownWindow();
        const QList<QAction*> menus = window->menuBar()->actions();
        QCOMPARE(menus.size(), 3);
        QAction* menuAction = menus.at(index);
        QCOMPARE(menuAction->text(), title);
        QVERIFY(menuAction->menu());
        QCOMPARE(MenuText(menuAction->menu()), items);
        for (const QAction* item : menuAction->menu()->actions()) {
            QVERIFY(item->isEnabled());
            QVERIFY(item->isVisible());
            QVERIFY(!item->isCheckable());
        }
    }

    void shortcutsReachTheirCommands_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("actionName");
        QTest::newRow("Ctrl+A opens, even from the editor") << int(Qt::Key_A) << int(Qt::ControlModifier) << "actionAbrir";
        QTest::newRow("Ctrl+S saves") << int(Qt::Key_S) << int(Qt::ControlModifier) << "actionSalvar";
        QTest::newRow("Ctrl+M compacts") << int(Qt::Key_M) << int(Qt::ControlModifier) << "actionCompactarArquivo";
        QTest::newRow("F1 opens the help") << int(Qt::Key_F1) << int(Qt::NoModifier) << "actionConteudo";
    }
    void shortcutsReachTheirCommands()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QString, actionName);
        MainWindow* window = shownWindow();
        ModalCloser closer;
        QAction* target = action(actionName.toLatin1().constData());
        QVERIFY(target);
        QSignalSpy triggered(target, &QAction::triggered);
        QTest::keyClick(window->pageTextBox(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(triggered.count(), 1);
    }

    void compactsTheTypedPageWithTheDefaults()
    {
        MainWindow* window = shownWindow();
        PageEditor* editor = window->pageTextBox();
        QTest::keyClicks(editor, QStringLiteral("<p class=\"a\">Hi</p>   "));
        QTest::keyClick(editor, Qt::Key_Return);
        QTest::keyClicks(editor, QStringLiteral("<strong>x</strong>"));
        QCOMPARE(editor->pageBytes(), std::string("<p class=\"a\">Hi</p>   \r\n<strong>x</strong>"));

        QTest::keyClick(editor, Qt::Key_M, Qt::ControlModifier);
        // Line breaks and quotes kept; every line, the last too, ends with CR LF.
        QCOMPARE(editor->pageBytes(), std::string("<p class=\"a\">Hi</p>\r\n<b>x</b>\r\n"));
        // A typed page has no file: the figures stay.
        QCOMPARE(window->statistics().fileSize->text(), QStringLiteral("0"));
        QCOMPARE(window->statistics().compressedSize->text(), QStringLiteral("0"));
        QCOMPARE(window->statistics().improvement->text(), QStringLiteral("0%"));
    }

    void resultNotShorterIsDropped_data()
    {
        QTest::addColumn<QByteArray>("page");
        QTest::newRow("empty page") << QByteArray();
        QTest::newRow("one line gains its CR LF") << QByteArray("<p>Hello</p>");
        QTest::newRow("two lines gain a break") << QByteArray("<html>\r\n<body>");
    }
    void resultNotShorterIsDropped()
    {
        QFETCH(QByteArray, page);
        MainWindow* window = shownWindow();
        PageEditor* editor = window->pageTextBox();
        editor->setPageBytes(page.toStdString());
        QSignalSpy changed(editor, &QPlainTextEdit::textChanged);
        action("actionCompactarArquivo")->trigger();
        QCOMPARE(changed.count(), 0);
        QCOMPARE(editor->pageBytes(), page.toStdString());
        QVERIFY(!editor->document()->isUndoAvailable());
    }

    void waitPointerAbove5000Bytes_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<bool>("wait");
        QTest::newRow("5000 bytes: no wait pointer") << 5000 << false;
        QTest::newRow("5001 bytes: wait pointer") << 5001 << true;
    }
    void waitPointerAbove5000Bytes()
    {
        QFETCH(int, length);
        QFETCH(bool, wait);
        MainWindow* window = shownWindow();
        PageEditor* editor = window->pageTextBox();
        // One line that loses three trailing blanks and gains its CR LF: one byte shorter.
        const std::string page = "<p>" + std::string(std::size_t(length) - 6, 'x') + "   ";
        editor->setPageBytes(page);
        QCOMPARE(editor->pageBytes().size(), std::size_t(length));

        // The result goes into the editor while the pass still holds the pointer.
        QList<int> pointerDuringPass;
        connect(editor, &QPlainTextEdit::textChanged, this, [&] {
            const QCursor* cursor = QGuiApplication::overrideCursor();
            pointerDuringPass << (cursor ? int(cursor->shape()) : -1);
        });
        QTest::keyClick(editor, Qt::Key_M, Qt::ControlModifier);
        disconnect(editor, &QPlainTextEdit::textChanged, this, nullptr);

        QVERIFY(!pointerDuringPass.isEmpty());
        QCOMPARE(pointerDuringPass.first(), wait ? int(Qt::WaitCursor) : -1);
        QCOMPARE(editor->pageBytes().size(), std::size_t(length - 1));
        QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
    }

    void pointerIsDefaultAfterEveryCompaction()
    {
        MainWindow* window = shownWindow();
        window->pageTextBox()->setPageBytes("<p>a</p>");
        // Even a pointer someone else left set goes back to the default.
        SetWaitPointer();
        action("actionCompactarArquivo")->trigger();
        QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
    }

    void undoGivesThePageBackExactly()
    {
        MainWindow* window = shownWindow();
        PageEditor* editor = window->pageTextBox();
        const std::string original = "<em>a</em>  \r\n\t<p>b\xc2\xa0</p>   \r\n<strong>c</strong>\r\n";
        editor->setPageBytes(original);
        QTest::keyClick(editor, Qt::Key_M, Qt::ControlModifier);
        QCOMPARE(editor->pageBytes(), std::string("<i>a</i>\r\n \t<p>b\xc2\xa0</p>\r\n<b>c</b>\r\n \r\n"));
        QTest::keyClick(editor, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(editor->pageBytes(), original);
    }

    void figuresFollowAnOpenedPage()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("pagina.htm"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("<strong>x</strong>   \r\n");
        file.close();

        MainWindow* window = shownWindow();
        FromTheModalLoop(this, [path] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            dialog->selectFile(path);
            QMetaObject::invokeMethod(dialog, "accept");
        });
        QTest::keyClick(window->pageTextBox(), Qt::Key_A, Qt::ControlModifier);
        QVERIFY(window->pageCommands().fileLoaded());
        QCOMPARE(window->statistics().fileSize->text(), QStringLiteral("23"));

        action("actionCompactarArquivo")->trigger();
        // "<b>x</b>" CR LF, and the empty last line as a blank and CR LF.
        QCOMPARE(window->pageTextBox()->pageBytes(), std::string("<b>x</b>\r\n \r\n"));
        QCOMPARE(window->statistics().fileSize->text(), QStringLiteral("23"));
        QCOMPARE(window->statistics().compressedSize->text(), QStringLiteral("13"));
        QCOMPARE(window->statistics().improvement->text(), QStringLiteral("76%"));
    }

    void quitRequestFromEveryRoute_data()
    {
        QTest::addColumn<QString>("route");
        QTest::newRow("Sair") << "Sair";
        QTest::newRow("close()") << "close()";
        QTest::newRow("a close event") << "close event";
        QTest::newRow("the window manager's close") << "window close";
    }
    void quitRequestFromEveryRoute()
    {
        QFETCH(QString, route);
        MainWindow* window = shownWindow();
        window->pageTextBox()->setPageBytes("<p>não salva</p>");
        QPointer<MainWindow> alive(window);

        if (route == "Sair") {
            action("actionSair")->trigger();
        } else if (route == "close()") {
            QVERIFY(!window->close());
        } else if (route == "close event") {
            QCloseEvent event;
            QApplication::sendEvent(window, &event);
            QVERIFY(!event.isAccepted());
        } else {
            window->windowHandle()->close();
        }

        QVERIFY(alive);
        QVERIFY(!window->isVisible());
        QVERIFY(ExitRequested);
        QCOMPARE(window->pageTextBox()->pageBytes(), std::string("<p>não salva</p>"));
        const QList<AboutWindow*> shown = AboutWindows();
        QCOMPARE(shown.size(), 1);
        AboutWindow* about = shown.first();
        QVERIFY(about->isVisible());
        QCOMPARE(about->windowModality(), Qt::NonModal);
        QCOMPARE(QApplication::activeModalWidget(), nullptr);
        QVERIFY(QTest::qWaitForWindowExposed(about));
        const QRect screen = about->screen()->geometry();
        QCOMPARE(about->frameGeometry().x(), screen.x() + (screen.width() - about->frameGeometry().width()) / 2);

        // A further close of the hidden window neither ends it nor shows a second farewell.
        QVERIFY(!window->close());
        QVERIFY(alive);
        QCOMPARE(AboutWindows().size(), 1);
    }

    void aboutBoxThenClose()
    {
        MainWindow* window = shownWindow();
        window->pageTextBox()->setPageBytes("<p>x</p>");
        ProgramOptions.pageHasFontOptions = true;
        bool seen = false;
        FromTheModalLoop(this, [&seen] {
            auto* about = qobject_cast<AboutWindow*>(QApplication::activeModalWidget());
            if (!about)
                return;
            seen = about->windowTitle() == QStringLiteral("Sobre") && about->isModal();
            about->close();
        });
        action("actionSobre")->trigger();
        QVERIFY(seen);
        QVERIFY(!ExitRequested);
        QVERIFY(window->isVisible());
        QCOMPARE(window->pageTextBox()->pageBytes(), std::string("<p>x</p>"));
        QVERIFY(ProgramOptions.pageHasFontOptions);
        QTRY_COMPARE(AboutWindows().size(), 0);
    }

    void f1OpensTheHelpAtItsContents()
    {
        MainWindow* window = shownWindow();
        QTest::keyClick(window->pageTextBox(), Qt::Key_F1);
        auto* viewer = qobject_cast<HelpViewer*>(HelpViewerWindow());
        QVERIFY(viewer);
        QVERIFY(viewer->isVisible());
        QVERIFY(viewer->showsHelpFile());
        QCOMPARE(viewer->windowTitle(), QStringLiteral("Ajuda do Veltrano"));
        QVERIFY(viewer->browser()->toPlainText().startsWith(QStringLiteral("Ajuda do Veltrano 1.2")));
        QCOMPARE(viewer->browser()->verticalScrollBar()->value(), 0);
        // The program carries on: the main window keeps working.
        QVERIFY(window->isVisible());
    }

    void f1ReportsAMissingHelpFile()
    {
        QVERIFY(QFile::remove(HelpBesideTheTest()));
        shownWindow();
        action("actionConteudo")->trigger();
        QVERIFY(QFile::copy(QStringLiteral(VELTRANO_HELP_SOURCE), HelpBesideTheTest()));
        auto* viewer = qobject_cast<HelpViewer*>(HelpViewerWindow());
        QVERIFY(viewer);
        QVERIFY(!viewer->showsHelpFile());
        const QString shown = viewer->browser()->toPlainText();
        QVERIFY2(shown.contains(QStringLiteral("Não foi possível abrir o arquivo de ajuda")), qPrintable(shown));
        QVERIFY(shown.contains(HelpBesideTheTest()));
        QCOMPARE(QApplication::activeModalWidget(), nullptr);
    }

    void farewellEndsTheProgramAndItsHelp()
    {
        MainWindow* window = shownWindow();
        int closeEvents = 0;
        struct CloseCounter : QObject {
            int* count;
            explicit CloseCounter(int* c) : count(c) {}
            bool eventFilter(QObject*, QEvent* event) override
            {
                if (event->type() == QEvent::Close)
                    ++*count;
                return false;
            }
        } counter(&closeEvents);
        window->installEventFilter(&counter);

        action("actionConteudo")->trigger();
        QPointer<QWidget> viewer = HelpViewerWindow();
        QVERIFY(viewer && viewer->isVisible());

        QTimer::singleShot(0, this, [this] { action("actionSair")->trigger(); });
        QTimer::singleShot(50, this, [] {
            for (AboutWindow* about : AboutWindows())
                about->close();
        });
        QTimer::singleShot(5000, qApp, [] { QCoreApplication::exit(1); });
        QCOMPARE(QApplication::exec(), 0);

        QVERIFY(!viewer || !viewer->isVisible());
        QCOMPARE(closeEvents, 0);
        window->removeEventFilter(&counter);
    }

    void endingSessionIsLetThrough()
    {
        shownWindow();
        QTimer::singleShot(0, this, [] { QCoreApplication::postEvent(qApp, new QEvent(QEvent::Quit)); });
        QTimer::singleShot(5000, qApp, [] { QCoreApplication::exit(1); });
        QCOMPARE(QApplication::exec(), 0);
        QVERIFY(!ExitRequested);
        QCOMPARE(AboutWindows().size(), 0);
    }
};

QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
