/*
 * Exercises the platform helpers through real Qt widgets and compares what ends up on screen:
 * pixel sizes, window positions, the wait cursor, message boxes, label rows and the help viewer. A
 * call that opens a modal box does not return until the box closes, so its answer is scheduled
 * first and runs inside the box's own event loop, leaving a record for the test to compare
 * afterwards. The override cursor and the open help viewer belong to the whole application, so
 * both are reset after each test to keep one failure from spoiling the next.
 */
#include "platform/help_viewer.h"
#include "platform/window_services.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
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
    Qt::TextFormat textFormat = Qt::AutoText;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QStringList buttonTexts;
    // Stays false until a box was found. Until then the other fields hold their defaults and say
    // nothing about a box.
    bool seen = false;
};

// Must be called before the code that opens the box, because the timers fire only once an event
// loop runs. `answer` is copied into the timer, but `seen` is kept as a plain pointer and has to
// outlive it. Destroying `context` cancels timers that have not fired, so a context local to the
// test takes them away with it.
void AnswerNextBox(QObject* context, MessageBoxAnswer* seen, std::function<void(QMessageBox*)> answer)
{
    QTimer::singleShot(0, context, [=] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) {
            // No box is up yet, so the search is queued again for a later turn of the event loop
            // instead of blocking here.
            AnswerNextBox(context, seen, answer);
            return;
        }
        // The box is recorded before it is answered, since answering it closes it.
        seen->seen = true;
        seen->title = box->windowTitle();
        seen->text = box->text();
        seen->textFormat = box->textFormat();
        seen->icon = box->icon();
        for (QAbstractButton* button : box->buttons())
            seen->buttonTexts << button->text();
        // Sorting makes the comparison independent of the order in which the box lists its
        // buttons. '&' sorts before 'C', hence the order &Não, &Sim, Cancelar in the expected
        // lists.
        seen->buttonTexts.sort();
        answer(box);
    });
    QTimer::singleShot(5000, context, [] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
            box->done(-1);
    });
}

}  // namespace

// Qt Test runs the private slots as tests, apart from some reserved names: initTestCase runs once
// at the start, cleanup runs after each test and each data row, and a slot ending in _data fills
// the table for the test of the same name.
class WindowServicesTest : public QObject {
    Q_OBJECT

private slots:
    // The message box tests compare Portuguese button texts, so the translation has to be in place
    // before the first of them.
    void initTestCase() { InstallPortugueseTranslation(); }
    void cleanup()
    {
        // Override cursors form a stack and one call removes one level. A test that failed half
        // way may leave several behind.
        while (QGuiApplication::overrideCursor())
            QGuiApplication::restoreOverrideCursor();
        CloseHelp();
        // Gives events queued by the close a turn before the next test starts.
        QTest::qWait(0);
    }

    // The rows follow 15 twips to a pixel: 8310 / 15 = 554 and 5445 / 15 = 363. Fractions go to
    // the nearest pixel, so 14 / 15 = 0.93 becomes 1 while 7 / 15 = 0.47 becomes 0.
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
        // 4980 / 15 = 332 and 3420 / 15 = 228. Equal minimum and maximum sizes are what keeps the
        // user from resizing the window.
        SetClientSizeTwips(&window, 4980, 3420);
        QCOMPARE(window.size(), QSize(332, 228));
        QCOMPARE(window.minimumSize(), window.maximumSize());
        auto* child = new QWidget(&window);
        // The arguments are left, top, width and height, so dividing by 15 gives 8, 340, 57 and
        // 17.
        PlaceTwips(child, 120, 5100, 855, 255);
        QCOMPARE(child->geometry(), QRect(8, 340, 57, 17));
    }

    void centresByOuterSize()
    {
        QWidget window;
        // Odd sizes bring the rounding into play: on a screen 1920 pixels wide, a frame of 301
        // would start at (1920 - 301) / 2 = 809, the half pixel being dropped.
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

    // A window larger than the screen keeps its centre and hangs over both edges. With a 1920
    // pixel screen at x = 0 the left edge is (1920 - 5001) / 2 = -1540, as integer division drops
    // the fraction toward zero. The last check needs a screen narrower than 5001 pixels. The
    // window is not shown, so no window manager can move it.
    void centringDoesNotClamp()
    {
        QWidget window;
        window.setFixedSize(5001, 100);
        CentreOnScreen(&window);
        const QRect screen = window.screen()->geometry();
        QCOMPARE(window.pos(), QPoint(screen.x() + (screen.width() - 5001) / 2, screen.y() + (screen.height() - 100) / 2));
        QVERIFY(window.x() < screen.x());
    }

    void waitPointerIsResetOnEveryWayOut()
    {
        {
            WaitPointer wait;
            QVERIFY(QGuiApplication::overrideCursor());
            QCOMPARE(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
        }
        QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
        // Leaving by an exception still runs the guard's destructor during unwinding, so the
        // pointer must be gone by the time the handler is done.
        try {
            WaitPointer wait;
            throw std::runtime_error("pass failed");
        } catch (const std::runtime_error&) {
        }
        QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
    }

    void waitPointersNest()
    {
        // A cursor set from outside lies at the bottom of the stack. It shows that the guards
        // remove only what they added: cross, wait, wait shrinks to cross, wait and then to cross.
        QGuiApplication::setOverrideCursor(Qt::CrossCursor);
        {
            WaitPointer outer;
            {
                WaitPointer inner;
            }
            // The inner guard took back its own pointer only: the outer one still shows.
            QVERIFY(QGuiApplication::overrideCursor());
            QCOMPARE(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
        }
        QCOMPARE(QGuiApplication::overrideCursor()->shape(), Qt::CrossCursor);
        QGuiApplication::restoreOverrideCursor();
        QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
    }

    void messagesAreRealBoxes_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("press");  // a button's text, "Escape", or empty: close the box
        QTest::addColumn<QStringList>("buttons");
        QTest::addColumn<int>("answer");  // Tell: 0; AskToContinue: 1 for true; AskAboutUnsavedChanges: the choice
        const QStringList ok{QStringLiteral("OK")};
        const QStringList yesNo{QStringLiteral("&Não"), QStringLiteral("&Sim")};
        const QStringList yesNoCancel{QStringLiteral("&Não"), QStringLiteral("&Sim"), QStringLiteral("Cancelar")};
        QTest::newRow("Tell has only OK") << "tell" << "OK" << ok << 0;
        QTest::newRow("Tell closed") << "tell" << "" << ok << 0;
        QTest::newRow("continue: Sim") << "continue" << "&Sim" << yesNo << 1;
        QTest::newRow("continue: Não") << "continue" << "&Não" << yesNo << 0;
        // Yes and No leave no obvious cancel button, so these rows fix that dismissing the
        // question counts as No and can never be taken for consent.
        QTest::newRow("continue: Escape is Não") << "continue" << "Escape" << yesNo << 0;
        QTest::newRow("continue: closed is Não") << "continue" << "" << yesNo << 0;
        QTest::newRow("unsaved: Sim saves") << "unsaved" << "&Sim" << yesNoCancel << int(UnsavedChoice::Save);
        QTest::newRow("unsaved: Não drops") << "unsaved" << "&Não" << yesNoCancel << int(UnsavedChoice::Discard);
        QTest::newRow("unsaved: Cancelar stays") << "unsaved" << "Cancelar" << yesNoCancel << int(UnsavedChoice::Stay);
        // Dismissing this question must neither save nor discard: Escape and closing the box give
        // the same result as Cancelar.
        QTest::newRow("unsaved: Escape stays") << "unsaved" << "Escape" << yesNoCancel << int(UnsavedChoice::Stay);
        QTest::newRow("unsaved: closed stays") << "unsaved" << "" << yesNoCancel << int(UnsavedChoice::Stay);
    }
    void messagesAreRealBoxes()
    {
        QFETCH(QString, kind);
        QFETCH(QString, press);
        QFETCH(QStringList, buttons);
        QFETCH(int, answer);
        // Owns the pending timers. It dies when the test returns, so the five second fallback
        // cannot fire into a later test.
        QObject context;
        MessageBoxAnswer seen;
        AnswerNextBox(&context, &seen, [press](QMessageBox* box) {
            if (press.isEmpty()) {
                box->close();
                return;
            }
            if (press == QLatin1String("Escape")) {
                QTest::keyClick(box, Qt::Key_Escape);
                return;
            }
            for (QAbstractButton* button : box->buttons())
                if (button->text() == press)
                    button->click();
        });
        // File names may look like markup: the text is shown as it stands.
        const QString text = QStringLiteral("O arquivo <b>x.htm</b> é maior que 64000 bytes.");
        const QString title = QStringLiteral("Veltrano 1.2 ");
        int given = -1;
        if (kind == "tell") {
            Tell(nullptr, title, text);
            // Tell has no result to compare, so 0 stands in to match the table.
            given = 0;
        } else if (kind == "continue") {
            given = AskToContinue(nullptr, title, text) ? 1 : 0;
        } else {
            given = int(AskAboutUnsavedChanges(nullptr, title, text));
        }
        // Checked first, because the recorded fields mean nothing if no box was found.
        QVERIFY(seen.seen);
        QCOMPARE(given, answer);
        QCOMPARE(seen.title, title);
        QCOMPARE(seen.text, text);
        QCOMPARE(seen.textFormat, Qt::PlainText);
        QCOMPARE(seen.icon, QMessageBox::Warning);
        QCOMPARE(seen.buttonTexts, buttons);
        QCOMPARE(QApplication::activeModalWidget(), nullptr);
    }

    // The three rows cover a row that fits, a caption that pushes its neighbours to the right, and
    // a figure that outgrows its own place.
    void rowPlacesLabelsWithoutOverlap_data()
    {
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("figure");
        QTest::newRow("caption fits its place") << "Ab:" << "1";
        QTest::newRow("caption wider than the design") << "Comprimido muito longo:" << "64000";
        QTest::newRow("figure wider than the design") << "Ab:" << "1234567890123";
    }
    void rowPlacesLabelsWithoutOverlap()
    {
        QFETCH(QString, caption);
        QFETCH(QString, figure);
        QWidget window;
        auto* first = new QLabel(caption, &window);
        auto* second = new QLabel(figure, &window);
        second->setAlignment(Qt::AlignRight);
        auto* third = new QLabel(QStringLiteral("bytes"), &window);
        // As in the status strip: the figure's designed place starts inside the caption's.
        const QRect designed[] = {QRect(8, 10, 57, 17), QRect(48, 10, 49, 17), QRect(99, 10, 49, 20)};
        // The caption's place covers x 8 to 64 while the figure's begins at 48, so using the
        // designed rectangles unchanged would overlap. The final 4 is the smallest gap between
        // neighbours. Labels may move right or widen, but keep their designed top and height.
        PlaceRow({{first, designed[0], {}}, {second, designed[1], QStringLiteral("64000")}, {third, designed[2], {}}}, 4);
        const QLabel* labels[] = {first, second, third};
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(labels[i]->y(), designed[i].y());
            QCOMPARE(labels[i]->height(), designed[i].height());
            QVERIFY(labels[i]->x() >= designed[i].x());
            QVERIFY(labels[i]->width() >= labels[i]->sizeHint().width());
        }
        QCOMPARE(first->x(), 8);
        // QRect::right() is the last pixel inside the rectangle, so adding 1 gives the first free
        // pixel and adding 4 gives the gap.
        QVERIFY(second->x() >= first->geometry().right() + 1 + 4);
        QVERIFY(third->x() >= second->geometry().right() + 1 + 4);
        // A right-aligned figure that fits ends where it was designed to end.
        if (figure.size() < 5 && caption.size() < 5)
            QCOMPARE(second->geometry().right(), designed[1].right());
    }

    // Exactly one slash must separate folder and file name. The root is the case where blindly
    // adding one would give "//tavo.hlp".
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
        // Ties the folder to a file known to be in it, which holds as long as the test program
        // keeps this name.
        QVERIFY(QFile::exists(ExecutableDirectory() + "/window_services_test"));
    }

    void helpContentsShowsTheFileFromItsStart()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QFile file(dir.filePath("tavo.hlp"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QByteArray html = "<html><head><meta charset=\"utf-8\"></head><body><h1>Conteúdo</h1>";
        // Enough paragraphs to make the page taller than the viewer. Otherwise the scroll bar
        // could not leave 0 and the return to the start would prove nothing.
        for (int i = 0; i < 300; ++i)
            html += "<p>Linha " + QByteArray::number(i) + "</p>";
        html += "<h2 id=\"fim\">Fim</h2></body></html>";
        file.write(html);
        // Closing flushes the buffered text to disk before the viewer reads it.
        file.close();

        HelpViewer* viewer = ShowHelpContents(file.fileName());
        QVERIFY(viewer);
        QVERIFY(viewer->showsHelpFile());
        QCOMPARE(OpenHelpViewer(), viewer);
        QVERIFY(viewer->isVisible());
        QVERIFY(viewer->isWindow());
        QCOMPARE(viewer->windowTitle(), QStringLiteral("Ajuda do Veltrano"));
        QVERIFY(QTest::qWaitForWindowExposed(viewer));
        QVERIFY(viewer->browser()->toPlainText().startsWith(QStringLiteral("Conteúdo")));
        QCOMPARE(viewer->browser()->verticalScrollBar()->value(), 0);

        // Asked again after the reader scrolled away, the same viewer shows the start again.
        viewer->browser()->scrollToAnchor("fim");
        QVERIFY(viewer->browser()->verticalScrollBar()->value() > 0);
        QCOMPARE(ShowHelpContents(file.fileName()), viewer);
        QCOMPARE(viewer->browser()->verticalScrollBar()->value(), 0);

        // The pointer clears itself when the viewer is destroyed, which shows that closing deletes
        // the viewer and does not just hide it. The deletion may come later, so the check is
        // retried.
        QPointer<QWidget> watch(viewer);
        CloseHelp();
        QTRY_VERIFY(!watch);
        QCOMPARE(OpenHelpViewer(), nullptr);
        // Closing when no viewer is open is harmless.
        CloseHelp();
    }

    void escapeClosesTheHelp()
    {
        QTemporaryDir dir;
        // The folder is empty, so the viewer opens with its error text; Escape has to work there
        // too. The key goes to the browser inside, so the viewer must react to keys its child
        // receives.
        QPointer<HelpViewer> viewer = ShowHelpContents(HelpFilePath(dir.path()));
        QVERIFY(viewer);
        QTest::keyClick(viewer->browser(), Qt::Key_Escape);
        QTRY_VERIFY(!viewer);
        QCOMPARE(OpenHelpViewer(), nullptr);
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
        // The temporary folder starts empty, which is the missing file case. The other row creates
        // a folder under the help file's own name.
        const QString path = HelpFilePath(dir.path());
        if (makeDirectory)
            QVERIFY(QDir().mkdir(path));
        HelpViewer* viewer = ShowHelpContents(path);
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
        // A queued call is only posted, even within the same thread, so the flag stays false until
        // events are processed.
        QMetaObject::invokeMethod(this, [&] { queued = true; }, Qt::QueuedConnection);
        ProcessPendingEvents();
        QVERIFY(queued);
    }
};

// Supplies a main() that creates the QApplication and runs the slots. The class is declared in a
// .cpp file, so its generated meta-object code has to be included here as well.
QTEST_MAIN(WindowServicesTest)
#include "window_services_test.moc"
