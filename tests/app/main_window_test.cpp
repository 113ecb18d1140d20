/*
 * Drives a real main window through key presses, menu actions and close requests, then reads back
 * the page bytes, the status strip, the open windows and the files on disk. Each test builds its
 * own window with shownWindow(), and cleanup() removes the windows and pointers it leaves behind.
 * A command that opens a modal dialog blocks until the dialog closes, so its answer has to be
 * arranged before the command is triggered, by ModalAnswers, ModalCloser or FromTheModalLoop. The
 * help file beside the executable is shared by the whole run, so a test that removes it must put
 * it back.
 */
#include "app/main_window.h"
#include "platform/help_viewer.h"
#include "platform/page_editor.h"
#include "platform/window_services.h"
#include "resources/resources.h"
#include "tests/support/modal_answers.h"
#include "windows/about_window.h"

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

// Makes the two types known to the meta-type system, so that they can be columns of the data
// tables below and be read back with QFETCH.
Q_DECLARE_METATYPE(veltrano::PageFigures)
Q_DECLARE_METATYPE(QMessageBox::StandardButton)

namespace {

// Closes whatever modal dialog a command opens, so that a command that shows
// one cannot hang the run.
class ModalCloser : public QObject {
public:
    // Polls instead of waiting for one dialog: the timer also fires inside a dialog's own event
    // loop, and it keeps running, so several dialogs in a row are each rejected. A modal widget
    // that is not a QDialog is left alone.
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

// Collects about boxes and farewells alike, hidden ones included, since the application lists its
// top-level widgets whether they are visible or not. The result is a separate list, so a caller
// may delete the windows while walking it.
QList<AboutWindow*> AboutWindows()
{
    QList<AboutWindow*> found;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* about = qobject_cast<AboutWindow*>(top))
            found << about;
    return found;
}

// Runs `step` from the event loop that a modal command starts, once its modal
// widget is there; `step` closes it. No clock decides: a slow machine only waits.
void FromTheModalLoop(QObject* context, std::function<void()> step)
{
    // The wait is tied to the context object: once that is destroyed, the pending call is dropped.
    // Until then it queues itself again on each pass of the event loop that finds no modal widget.
    QTimer::singleShot(0, context, [context, step] {
        if (!QApplication::activeModalWidget()) {
            FromTheModalLoop(context, step);
            return;
        }
        step();
    });
}

// Flattens a menu into one string that a data row can hold: items are joined by a bar, a separator
// is a dash and a shortcut follows a tab, as in "Conteúdo, tab, Ctrl+F1" style rows. Ampersands
// and trailing blanks of the texts are kept, so they count in the comparison.
QString MenuText(const QMenu* menu)
{
    QStringList items;
    for (const QAction* action : menu->actions()) {
        if (action->isSeparator()) {
            items << QStringLiteral("-");
            continue;
        }
        // The portable form spells shortcuts the same way on every platform and in every language,
        // so the expected "Ctrl+S" does not depend on the installed translation.
        QString item = action->text();
        if (!action->shortcut().isEmpty())
            item += QLatin1Char('\t') + action->shortcut().toString(QKeySequence::PortableText);
        items << item;
    }
    return items.join(QLatin1Char('|'));
}

// The directory is that of the running executable, which here is the test itself, so the help file
// has to be copied there before a test can open it.
QString HelpBesideTheTest()
{
    return HelpFilePath(ExecutableDirectory());
}

// Returns the texts the user sees, in the order original size, compacted length, improvement. A
// difference between the labels and the stored value only warns, because a helper that returns a
// value cannot use QCOMPARE; the caller's own comparison still judges the displayed texts.
QStringList Figures(MainWindow* window)
{
    const PageFigures figures = window->statusStrip().figures();
    // The strip's labels run from left to right: caption, number and unit for each of the two
    // sizes, then the caption and value of the improvement. That puts the three figures at 1, 4
    // and 7.
    const QList<QLabel*>& labels = window->statusStrip().labels();
    // What the value holds is what the labels show.
    const QStringList shown{labels[1]->text(), labels[4]->text(), labels[7]->text()};
    const QStringList held{QString::number(figures.originalSize), QString::number(figures.compactedLength),
                           figures.improvement};
    if (shown != held)
        qWarning() << "the strip shows" << shown << "but holds" << held;
    return shown;
}

// Opened without text mode, so CR LF and lone LF reach the disk exactly as given. An existing file
// is replaced, and a short write counts as failure.
bool WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The marker for a failed read differs from the pages compared here, so a missing file is not
// mistaken for an empty one.
QByteArray ReadFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// Narrows the list to the windows shown on the way out; an about box opened from the menu has
// another role and is not counted.
QList<AboutWindow*> Farewells()
{
    QList<AboutWindow*> found;
    for (AboutWindow* about : AboutWindows())
        if (about->role() == AboutWindow::Role::Farewell)
            found << about;
    return found;
}

}  // namespace

class MainWindowTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<MainWindow> window_;

    // Activation matters because focus and shortcuts depend on it. A failure only warns, since
    // QVERIFY returns without a value and cannot be used in a function that has to return the
    // window. The fixture keeps ownership; the pointer is valid until cleanup().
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

    // Opens `path` through Ctrl+A and the real dialog.
    void openThroughTheDialog(const QString& path)
    {
        // The file is queued first because the key press does not return until the dialog has been
        // answered. The page must have no unsaved changes at this point, or the question about
        // them would come up as an unexpected dialog. The answers end with this method, leaving
        // later dialogs to the test.
        ModalAnswers answers;
        answers.choose(path);
        QTest::keyClick(window_->pageTextBox(), Qt::Key_A, Qt::ControlModifier);
        if (!answers.allAnswered() || answers.unexpected() != 0)
            qWarning("the Open dialog was not answered as planned");
    }

private slots:
    void initTestCase()
    {
        // Later tests compare translated button texts such as "&Sim", so the translation is in
        // place before the first window is built.
        InstallPortugueseTranslation();
        // QFile::copy does not overwrite, so a help file left by an earlier run would make the
        // copy fail.
        QFile::remove(HelpBesideTheTest());
        QVERIFY(QFile::copy(QStringLiteral(VELTRANO_HELP_SOURCE), HelpBesideTheTest()));
    }

    void cleanup()
    {
        qDeleteAll(AboutWindows());
        CloseHelp();
        window_.reset();
        while (QGuiApplication::overrideCursor())
            QGuiApplication::restoreOverrideCursor();
        // Gives events still queued by the deletions a chance to run here instead of during the
        // next test.
        QTest::qWait(0);
    }

    void startsAsItWasDesigned()
    {
        MainWindow* window = shownWindow();
        QCOMPARE(window->windowTitle(), QStringLiteral("Veltrano 1.2"));
        QVERIFY(!window->windowIcon().isNull());
        QVERIFY(resources::PicturesAvailable());
        // The editor has the focus from the start, so a user can type or paste without clicking
        // first.
        QCOMPARE(QApplication::focusWidget(), window->pageTextBox());
        QVERIFY(window->pageTextBox()->pageBytes().empty());
        QCOMPARE(Figures(window), (QStringList{"0", "0", "0%"}));
        QVERIFY(window->statusStrip().figures() == PageFigures{});
        QVERIFY(!window->pageCommands().fileLoaded());
        QVERIFY(!window->pageTextBox()->hasUnsavedChanges());
        QCOMPARE(AboutWindows().size(), 0);

        // The compactions in the tests below start from these defaults, since no test here changes
        // the options. That is why their expected pages keep line breaks and quotes.
        const PageDeclarations declared = window->declarations();
        QVERIFY(declared.scripts);
        QVERIFY(declared.imageMaps);
        QVERIFY(!declared.fontOptions);
    }

    void clientAreaAndCentring()
    {
        MainWindow* window = shownWindow();
        QWidget* area = window->centralWidget();
        QCOMPARE(area->size(), QSize(554, 363));
        // QRect::bottom() is the last row inside the rectangle, so the first row below the menu
        // bar is one further.
        QCOMPARE(area->y(), window->menuBar()->geometry().bottom() + 1);
        // Equal minimum and maximum sizes are what fix the window's size.
        QCOMPARE(window->minimumSize(), window->maximumSize());

        const QRect screen = window->screen()->geometry();
        const QRect frame = window->frameGeometry();
        // The frame is centred, title bar and borders included, on the full screen and not on the
        // area free of panels. With a screen 1920 wide and a frame 560 wide, x would be (1920 -
        // 560) / 2 = 680 from the screen's left edge.
        QCOMPARE(frame.x(), screen.x() + (screen.width() - frame.width()) / 2);
        QCOMPARE(frame.y(), screen.y() + (screen.height() - frame.height()) / 2);
    }

    void frameHasNoSizeAndNoMaximize()
    {
        MainWindow* window = shownWindow();
        QVERIFY(!window->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
        QVERIFY(window->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
        QVERIFY(window->windowFlags().testFlag(Qt::WindowCloseButtonHint));

        // Dragging the frame changes nothing: the window keeps its size.
        const QSize before = window->size();
        // The request is cut back to the fixed size, so neither the window nor the editor inside
        // it may move to the larger one.
        window->resize(before + QSize(100, 80));
        QCOMPARE(window->size(), before);
        QCOMPARE(window->pageTextBox()->geometry(), QRect(0, 0, 553, 329));
    }

    void statusStripLabelsNeverOverlap_data()
    {
        QTest::addColumn<PageFigures>("figures");
        QTest::newRow("at start") << PageFigures{};
        QTest::newRow("the largest page") << PageFigures{64000, 59079, QStringLiteral("8%")};
        // The improvement is measured against the compacted length and cut to a whole percent:
        // (64000 - 13) / 13 is about 4922.077, shown as 492207%. The row above follows the same
        // sum: 4921 / 59079 gives 8%.
        QTest::newRow("a page that shrank to almost nothing") << PageFigures{64000, 13, QStringLiteral("492207%")};
        QTest::newRow("a pasted page far past the limit") << PageFigures{64000, 1234567, QStringLiteral("0%")};
    }
    void statusStripLabelsNeverOverlap()
    {
        QFETCH(PageFigures, figures);
        MainWindow* window = shownWindow();
        // The figures are put straight into the strip, so extreme values can be tried without a
        // page that produces them.
        window->statusStrip().show(figures);
        const QList<QLabel*>& labels = window->statusStrip().labels();
        QStringList places;
        for (const QLabel* label : labels)
            places << QStringLiteral("%1:%2+%3").arg(label->text()).arg(label->x()).arg(label->width());
        // Logs the real places, which depend on the font of the machine. The text goes in as an
        // argument because it contains percent signs that would otherwise be read as format
        // characters.
        qInfo("%s", qPrintable(places.join(QLatin1Char(' '))));
        const QStringList texts{"Original:", QString::number(figures.originalSize), "bytes", "Comprimido:",
                                QString::number(figures.compactedLength), "bytes", "Melhora:", figures.improvement};
        // Designed places: left, top and height in pixels, and the height of the one taller label.
        const int designedLeft[] = {8, 48, 99, 152, 224, 268, 456, 488};
        for (qsizetype i = 0; i < labels.size(); ++i) {
            // Only the left edge's lower bound is tested, not its exact place: a wider font may
            // push a label to the right but never to the left of its design. The taller label, at
            // index 5, is the unit after the compacted length.
            QLabel* label = labels[i];
            QCOMPARE(label->text(), texts[i]);
            QCOMPARE(label->y(), 340);
            QCOMPARE(label->height(), i == 5 ? 20 : 17);
            QVERIFY2(label->x() >= designedLeft[i], qPrintable(label->objectName()));
            // Wide enough for its text in the running font: nothing is cut.
            QVERIFY2(label->width() >= label->sizeHint().width(), qPrintable(label->objectName()));
            QCOMPARE(bool(label->alignment() & Qt::AlignRight), i == 1 || i == 4 || i == 7);
            QVERIFY(!label->autoFillBackground());
            QCOMPARE(label->focusPolicy(), Qt::NoFocus);
            // Starting after i compares each pair once; eight labels make 28 pairs.
            for (qsizetype j = i + 1; j < labels.size(); ++j)
                QVERIFY2(!label->geometry().intersects(labels[j]->geometry()),
                         qPrintable(label->objectName() + " overlaps " + labels[j]->objectName()));
        }
        // The captions start where they were designed to.
        QCOMPARE(labels[0]->pos(), QPoint(8, 340));
        QCOMPARE(labels[3]->x(), 152);
        QCOMPARE(labels[6]->x(), 456);
        // The usual figures stay inside the sunken frame.
        if (figures.compactedLength <= 64000 && figures.improvement.size() <= 4)
            QVERIFY(labels.last()->geometry().right() < 552);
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
        // Comparing the two conditions catches both mistakes: another child that accepts the
        // focus, and an editor that refuses it.
        for (QWidget* child : children)
            QCOMPARE(child->focusPolicy() != Qt::NoFocus, child == editor);
    }

    void statusFramePaintsItsLines()
    {
        MainWindow* window = shownWindow();
        QWidget* area = window->centralWidget();
        // Colours no style would choose, so that every pixel says where it comes from.
        const QColor face(0, 200, 0), windowColour(200, 0, 200), text(0, 0, 200);
        // The Window colour is in the palette only as a trap: no pixel below may show it, so a
        // background filled from the wrong role is noticed.
        QPalette palette = area->palette();
        palette.setColor(QPalette::Button, face);
        palette.setColor(QPalette::Window, windowColour);
        palette.setColor(QPalette::WindowText, text);
        area->setPalette(palette);
        // Pixels are read in the grabbed image's own coordinates, which match the widget's only
        // when the device pixel ratio is 1.
        const QImage shot = area->grab().toImage();

        // The top line follows the palette's text colour, while the other three edges are fixed
        // black or white and must ignore the palette.
        QCOMPARE(shot.pixelColor(100, 332), text);             // top edge
        QCOMPARE(shot.pixelColor(2, 345), QColor(Qt::black));  // left edge
        QCOMPARE(shot.pixelColor(552, 345), QColor(Qt::white)); // right edge
        QCOMPARE(shot.pixelColor(100, 360), QColor(Qt::white)); // bottom edge
        QCOMPARE(shot.pixelColor(300, 336), face);             // inside the frame
        QCOMPARE(shot.pixelColor(300, 330), face);             // between the editor and the frame
        QCOMPARE(shot.pixelColor(300, 362), face);             // below the frame
        // The labels are transparent: the button face shows through them.
        QCOMPARE(shot.pixelColor(315, 358), face);  // CompressedSizeUnitLabel, under its text
        // The point lies inside the label, which starts at x 48 and covers rows 340 to 356. The
        // number is aligned to the right, so the left end is bare background.
        QCOMPARE(shot.pixelColor(50, 355), face);   // FileSizeLabel, left of its "0"
    }

    void menusAsDesigned_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("items");
        // The rows use the format of MenuText(). The blank after "Salvar" belongs to the menu's
        // own text and has to stay for the comparison to hold.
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
        // A text editor normally takes Ctrl+A as "select all". Sending the keys to the editor
        // shows that the menu's command wins there.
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
        // Has to exist before the key is sent: a command that opens a dialog would otherwise never
        // return from keyClick.
        ModalCloser closer;
        QAction* target = action(actionName.toLatin1().constData());
        QVERIFY(target);
        QSignalSpy triggered(target, &QAction::triggered);
        QTest::keyClick(window->pageTextBox(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        // Exactly one signal: the editor has not swallowed the key, and the shortcut has not fired
        // the command twice.
        QCOMPARE(triggered.count(), 1);
    }

    void compactsTheTypedPageWithTheDefaults()
    {
        MainWindow* window = shownWindow();
        PageEditor* editor = window->pageTextBox();
        QTest::keyClicks(editor, QStringLiteral("<p class=\"a\">Hi</p>   "));
        QTest::keyClick(editor, Qt::Key_Return);
        QTest::keyClicks(editor, QStringLiteral("<strong>x</strong>"));
        // The Return key became CR LF in the page's bytes, and the three blanks before it are
        // still there, so there is something for the compaction to remove.
        QCOMPARE(editor->pageBytes(), std::string("<p class=\"a\">Hi</p>   \r\n<strong>x</strong>"));

        QTest::keyClick(editor, Qt::Key_M, Qt::ControlModifier);
        // Line breaks and quotes kept; every line, the last too, ends with CR LF.
        QCOMPARE(editor->pageBytes(), std::string("<p class=\"a\">Hi</p>\r\n<b>x</b>\r\n"));
        // A typed page has no file: the figures stay.
        QCOMPARE(Figures(window), (QStringList{"0", "0", "0%"}));
    }

    void resultNotShorterIsDropped_data()
    {
        QTest::addColumn<QByteArray>("page");
        QTest::newRow("empty page") << QByteArray();
        // The page has 12 bytes and would have 14 with its line end, so the result is longer and
        // the page must stay as it is. The next row would grow from 14 to 16 in the same way.
        QTest::newRow("one line gains its CR LF") << QByteArray("<p>Hello</p>");
        QTest::newRow("two lines gain a break") << QByteArray("<html>\r\n<body>");
    }
    void resultNotShorterIsDropped()
    {
        QFETCH(QByteArray, page);
        MainWindow* window = shownWindow();
        PageEditor* editor = window->pageTextBox();
        editor->setPageBytes(page.toStdString());
        // The spy is created after the page is set, so that setting it is not counted as a change.
        QSignalSpy changed(editor, &QPlainTextEdit::textChanged);
        action("actionCompactarArquivo")->trigger();
        QCOMPARE(changed.count(), 0);
        QCOMPARE(editor->pageBytes(), page.toStdString());
        // A dropped result must not leave an undo step either, or Ctrl+Z would appear to do
        // nothing.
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
        // The opening tag and the blanks take 6 bytes, hence length - 6 letters. For 5000 that is
        // 3 + 4994 + 3, and the result is 4997 + 2 = 4999, just short enough to be accepted and
        // written to the editor.
        PageEditor* editor = window->pageTextBox();
        // One line that loses three trailing blanks and gains its CR LF: one byte shorter.
        const std::string page = "<p>" + std::string(std::size_t(length) - 6, 'x') + "   ";
        editor->setPageBytes(page);
        QCOMPARE(editor->pageBytes().size(), std::size_t(length));

        // The result goes into the editor while the pass still holds the pointer.
        QList<int> pointerDuringPass;
        // Records the pointer at each change of the text, with -1 standing for no override pointer
        // at all.
        connect(editor, &QPlainTextEdit::textChanged, this, [&] {
            const QCursor* cursor = QGuiApplication::overrideCursor();
            pointerDuringPass << (cursor ? int(cursor->shape()) : -1);
        });
        QTest::keyClick(editor, Qt::Key_M, Qt::ControlModifier);
        // The lambda refers to a local list, while the editor lives on until cleanup(), so the
        // connection must not outlast this method.
        disconnect(editor, &QPlainTextEdit::textChanged, this, nullptr);

        // Without a recorded change, first() on the empty list would be invalid, so this check has
        // to come before it.
        QVERIFY(!pointerDuringPass.isEmpty());
        QCOMPARE(pointerDuringPass.first(), wait ? int(Qt::WaitCursor) : -1);
        QCOMPARE(editor->pageBytes().size(), std::size_t(length - 1));
        QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
    }

    void compactionLeavesThePointerAsItFoundIt_data()
    {
        QTest::addColumn<int>("length");
        QTest::newRow("short page, no wait pointer") << 10;
        QTest::newRow("long page, wait pointer taken back") << 6000;
    }
    void compactionLeavesThePointerAsItFoundIt()
    {
        QFETCH(int, length);
        MainWindow* window = shownWindow();
        // The two blanks go and CR LF comes, so 10 letters give 12 bytes before and after. The
        // result is not shorter, and the pointer must be handed back on that path too.
        window->pageTextBox()->setPageBytes(std::string(std::size_t(length), 'a') + "  ");
        // A pointer someone else set stays theirs: the compaction takes back only its own.
        QGuiApplication::setOverrideCursor(Qt::CrossCursor);
        action("actionCompactarArquivo")->trigger();
        QVERIFY(QGuiApplication::overrideCursor());
        // Override pointers are stacked, so the cross must be on top again, and a single restore
        // must then empty the stack. A leftover from the compaction would show in one check or the
        // other.
        QCOMPARE(QGuiApplication::overrideCursor()->shape(), Qt::CrossCursor);
        QGuiApplication::restoreOverrideCursor();
        QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
    }

    void undoGivesThePageBackExactly()
    {
        MainWindow* window = shownWindow();
        PageEditor* editor = window->pageTextBox();
        // Mixes the cases a lossy undo would spoil: trailing blanks, a leading tab, a two-byte
        // no-break space and an empty last line.
        const std::string original = "<em>a</em>  \r\n\t<p>b\xc2\xa0</p>   \r\n<strong>c</strong>\r\n";
        editor->setPageBytes(original);
        QTest::keyClick(editor, Qt::Key_M, Qt::ControlModifier);
        // The page shrinks from 50 to 37 bytes even though the line with the tab gains a blank and
        // the empty last line becomes a blank with CR LF. The no-break space is not treated as a
        // blank to trim.
        QCOMPARE(editor->pageBytes(), std::string("<i>a</i>\r\n \t<p>b\xc2\xa0</p>\r\n<b>c</b>\r\n \r\n"));
        QTest::keyClick(editor, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(editor->pageBytes(), original);
    }

    void figuresFollowAnOpenedPageThroughUndoAndRedo()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("pagina.htm"));
        QVERIFY(WriteFile(path, "<strong>x</strong>   \r\n"));

        MainWindow* window = shownWindow();
        openThroughTheDialog(path);
        QVERIFY(window->pageCommands().fileLoaded());
        // Opening sets only the original size: 18 bytes of markup, 3 blanks and 2 for CR LF make
        // 23. The other two figures stay at zero until a compaction is applied.
        QCOMPARE(Figures(window), (QStringList{"23", "0", "0%"}));
        QVERIFY(!window->pageTextBox()->hasUnsavedChanges());

        PageEditor* editor = window->pageTextBox();
        action("actionCompactarArquivo")->trigger();
        // "<b>x</b>" CR LF, and the empty last line as a blank and CR LF.
        QCOMPARE(editor->pageBytes(), std::string("<b>x</b>\r\n \r\n"));
        // The improvement is (23 - 13) / 13, about 76.9%, cut to 76%.
        QCOMPARE(Figures(window), (QStringList{"23", "13", "76%"}));
        // A compaction is a change like any other.
        QVERIFY(editor->hasUnsavedChanges());

        QTest::keyClick(editor, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(editor->pageBytes(), std::string("<strong>x</strong>   \r\n"));
        QCOMPARE(Figures(window), (QStringList{"23", "0", "0%"}));
        // Undoing back to the page as it was opened also clears the unsaved mark, so leaving now
        // would ask nothing.
        QVERIFY(!editor->hasUnsavedChanges());

        QTest::keyClick(editor, Qt::Key_Y, Qt::ControlModifier);
        QCOMPARE(editor->pageBytes(), std::string("<b>x</b>\r\n \r\n"));
        QCOMPARE(Figures(window), (QStringList{"23", "13", "76%"}));
        // The platform's own undo and redo keys move the figures the same way.
        QTest::keySequence(editor, QKeySequence::Undo);
        QCOMPARE(Figures(window), (QStringList{"23", "0", "0%"}));
        QTest::keySequence(editor, QKeySequence::Redo);
        QCOMPARE(Figures(window), (QStringList{"23", "13", "76%"}));

        // A typed edit after the compaction is undone first, and leaves the figures alone.
        editor->moveCursor(QTextCursor::End);
        // The typed letter becomes an undo step of its own on top of the compaction. The first
        // Ctrl+Z takes only the letter, and the figures of the compacted page stay; the second
        // takes the compaction, and its figures go with it.
        QTest::keyClicks(editor, "y");
        QTest::keyClick(editor, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(Figures(window), (QStringList{"23", "13", "76%"}));
        QTest::keyClick(editor, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(Figures(window), (QStringList{"23", "0", "0%"}));
    }

    void pagesOfEveryLineEndOpenCompactAndSave_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<int>("lines");
        QTest::addColumn<QByteArray>("compacted");
        QTest::addColumn<QByteArray>("saved");

        // In each row the saved file is the compacted page plus one more line end: LF for the
        // pages that use LF, CR LF for the mixed one. A break at the end of the page opens an
        // empty last line, so this page with two breaks has 3 lines.
        QTest::newRow("LF page") << QByteArray("<em>a</em>  \n<p>b\n") << 3 << QByteArray("<i>a</i>\n<p>b\n \n")
                                 << QByteArray("<i>a</i>\n<p>b\n \n\n");
        QTest::newRow("mixed page") << QByteArray("<em>a</em> \r\n<p>b\n<p>c  \r\n") << 4
                                    << QByteArray("<i>a</i>\r\n<p>b\n<p>c\r\n \r\n")
                                    << QByteArray("<i>a</i>\r\n<p>b\n<p>c\r\n \r\n\r\n");
        // The UTF-8 byte order mark must come through at the very front, before the first tag. The
        // line that begins with plain text gains a leading blank, unlike those that begin with a
        // tag.
        QTest::newRow("marked LF page") << QByteArray("\xEF\xBB\xBF<em>a</em>\ntexto  \n") << 3
                                        << QByteArray("\xEF\xBB\xBF<i>a</i>\n texto\n \n")
                                        << QByteArray("\xEF\xBB\xBF<i>a</i>\n texto\n \n\n");
        // A CR that is not followed by LF is no line break: the page has 2 lines, and the CR stays
        // where it was inside the first.
        QTest::newRow("lone CR inside an LF line") << QByteArray("<em>a\rb</em>  \n") << 2
                                                   << QByteArray("<i>a\rb</i>\n \n")
                                                   << QByteArray("<i>a\rb</i>\n \n\n");
    }

    void pagesOfEveryLineEndOpenCompactAndSave()
    {
        QFETCH(QByteArray, file);
        QFETCH(int, lines);
        QFETCH(QByteArray, compacted);
        QFETCH(QByteArray, saved);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("pagina.htm"));
        QVERIFY(WriteFile(path, file));

        MainWindow* window = shownWindow();
        openThroughTheDialog(path);
        PageEditor* editor = window->pageTextBox();
        // Every line break is a line of the editor, whatever its kind.
        QCOMPARE(editor->document()->blockCount(), lines);
        QCOMPARE(QByteArray::fromStdString(editor->pageBytes()), file);

        action("actionCompactarArquivo")->trigger();
        QCOMPARE(QByteArray::fromStdString(editor->pageBytes()), compacted);
        // Only the two sizes are compared, since the improvement differs from row to row and has
        // tests of its own.
        QCOMPARE(Figures(window).mid(0, 2), (QStringList{QString::number(file.size()), QString::number(compacted.size())}));
        action("actionSalvar")->trigger();
        QCOMPARE(ReadFile(path), saved);

        // Undo gives the page back byte for byte, and so does its save.
        QTest::keyClick(editor, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(QByteArray::fromStdString(editor->pageBytes()), file);
    }

    void compactionCountsAsAChange()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("pagina.htm"));
        QVERIFY(WriteFile(path, "<em>x</em>   \r\n"));
        MainWindow* window = shownWindow();
        openThroughTheDialog(path);
        action("actionCompactarArquivo")->trigger();

        ModalAnswers answers;
        answers.answer(QMessageBox::Cancel);
        action("actionNovo")->trigger();
        QVERIFY(answers.allAnswered());
        QCOMPARE(answers.messageTexts(), QStringList{QStringLiteral("Salvar as alterações em pagina.htm?")});
        // Cancel stops the command, so the compacted page is still in the editor and not an empty
        // new one.
        QCOMPARE(window->pageTextBox()->pageBytes(), std::string("<i>x</i>\r\n \r\n"));
    }

    void unsavedPageIsAskedAboutOnTheWayOut_data()
    {
        QTest::addColumn<QString>("route");
        QTest::addColumn<QMessageBox::StandardButton>("answer");
        // Three routes with three answers give nine rows, so each way out is tried with each
        // answer.
        for (const char* route : {"Sair", "Alt+F4", "the window manager's close"}) {
            QTest::addRow("%s, Sim: saved, then the farewell", route) << QString::fromLatin1(route) << QMessageBox::Yes;
            QTest::addRow("%s, Não: the farewell, the file as it was", route)
                << QString::fromLatin1(route) << QMessageBox::No;
            QTest::addRow("%s, Cancelar: the window stays", route) << QString::fromLatin1(route) << QMessageBox::Cancel;
        }
    }
    void unsavedPageIsAskedAboutOnTheWayOut()
    {
        QFETCH(QString, route);
        QFETCH(QMessageBox::StandardButton, answer);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("pagina.htm"));
        QVERIFY(WriteFile(path, "<p>um</p>"));
        MainWindow* window = shownWindow();
        openThroughTheDialog(path);
        window->pageTextBox()->moveCursor(QTextCursor::End);
        // One typed character is enough to make the page differ from its file, which is what
        // brings up the question.
        QTest::keyClicks(window->pageTextBox(), "!");

        ModalAnswers answers;
        answers.answer(answer);
        if (route == "Sair") {
            action("actionSair")->trigger();
        } else if (route == "Alt+F4") {
            // Sent directly to the window so that the event can be examined afterwards. It is
            // refused whatever the answer, even Yes or No, because the window hides itself and
            // lets the farewell follow.
            QCloseEvent event;
            QApplication::sendEvent(window, &event);
            QVERIFY(!event.isAccepted());
        } else {
            window->windowHandle()->close();
        }
        QVERIFY(answers.allAnswered());
        QCOMPARE(answers.unexpected(), 0);
        // A single question: going on to the farewell must not ask a second time.
        QCOMPARE(answers.messages().size(), 1);
        const MessageSeen& question = answers.messages().constFirst();
        QCOMPARE(question.title, QStringLiteral("Veltrano 1.2 "));
        QCOMPARE(question.text, QStringLiteral("Salvar as alterações em pagina.htm?"));
        QCOMPARE(question.icon, QMessageBox::Warning);
        QCOMPARE(question.buttons, (QStringList{"&Sim", "&Não", "Cancelar"}));

        // Yes writes the edited page with a CR LF at its end; No and Cancel leave the file's bytes
        // untouched.
        QCOMPARE(ReadFile(path), answer == QMessageBox::Yes ? QByteArray("<p>um</p>!\r\n") : QByteArray("<p>um</p>"));
        if (answer == QMessageBox::Cancel) {
            QVERIFY(window->isVisible());
            QCOMPARE(AboutWindows().size(), 0);
            QCOMPARE(window->pageTextBox()->pageBytes(), std::string("<p>um</p>!"));
        } else {
            QVERIFY(!window->isVisible());
            QCOMPARE(Farewells().size(), 1);
        }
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
        // A page set this way does not count as changed, so no question comes up and each route
        // leads straight to the farewell. No answers are queued here, and a question would block
        // the test.
        window->pageTextBox()->setPageBytes("<p>não salva</p>");
        // Turns null if the window is deleted, which tells a window that is merely hidden from one
        // that is gone.
        QPointer<MainWindow> alive(window);

        if (route == "Sair") {
            action("actionSair")->trigger();
        } else if (route == "close()") {
            // close() reports false although the window disappears: the close event is refused,
            // and hiding is done separately.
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
        QCOMPARE(window->pageTextBox()->pageBytes(), std::string("<p>não salva</p>"));
        const QList<AboutWindow*> shown = Farewells();
        QCOMPARE(shown.size(), 1);
        AboutWindow* about = shown.first();
        QVERIFY(about->isVisible());
        // The farewell blocks nothing, so the command that showed it has already returned when
        // these checks run.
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
        bool seen = false;
        // Queued before the command, whose modal loop is where the step runs. The flag can be
        // captured by reference because the command returns only after the box is closed.
        FromTheModalLoop(this, [&seen] {
            auto* about = qobject_cast<AboutWindow*>(QApplication::activeModalWidget());
            if (!about)
                return;
            seen = about->windowTitle() == QStringLiteral("Sobre") && about->isModal();
            about->close();
        });
        action("actionSobre")->trigger();
        QVERIFY(seen);
        QVERIFY(window->isVisible());
        QCOMPARE(window->pageTextBox()->pageBytes(), std::string("<p>x</p>"));
        // The about box may be deleted a little after it closes, so the check runs the event loop
        // until it is gone.
        QTRY_COMPARE(AboutWindows().size(), 0);
    }

    void f1OpensTheHelpAtItsContents()
    {
        MainWindow* window = shownWindow();
        QTest::keyClick(window->pageTextBox(), Qt::Key_F1);
        // The pointer turns null when the viewer is deleted, which the check after Escape relies
        // on.
        QPointer<HelpViewer> viewer = OpenHelpViewer();
        QVERIFY(viewer);
        QVERIFY(viewer->isVisible());
        QVERIFY(viewer->showsHelpFile());
        QCOMPARE(viewer->windowTitle(), QStringLiteral("Ajuda do Veltrano"));
        QVERIFY(viewer->browser()->toPlainText().startsWith(QStringLiteral("Ajuda do Veltrano 1.2")));
        QCOMPARE(viewer->browser()->verticalScrollBar()->value(), 0);
        // The program carries on: the main window keeps working.
        QVERIFY(window->isVisible());

        // Escape closes the help window, and only it.
        QTest::keyClick(viewer->browser(), Qt::Key_Escape);
        QTRY_VERIFY(!viewer);
        QVERIFY(window->isVisible());
    }

    void f1ReportsAMissingHelpFile()
    {
        QVERIFY(QFile::remove(HelpBesideTheTest()));
        shownWindow();
        action("actionConteudo")->trigger();
        // The file is put back before any check: a failing check returns from the method at once,
        // and the tests that follow would find no help file.
        QVERIFY(QFile::copy(QStringLiteral(VELTRANO_HELP_SOURCE), HelpBesideTheTest()));
        HelpViewer* viewer = OpenHelpViewer();
        QVERIFY(viewer);
        QVERIFY(!viewer->showsHelpFile());
        const QString shown = viewer->browser()->toPlainText();
        QVERIFY2(shown.contains(QStringLiteral("Não foi possível abrir o arquivo de ajuda")), qPrintable(shown));
        // The problem is reported inside the viewer, with the full path that was tried, and not in
        // a message box.
        QVERIFY(shown.contains(HelpBesideTheTest()));
        QCOMPARE(QApplication::activeModalWidget(), nullptr);
    }

    void farewellEndsTheProgramAndItsHelp()
    {
        MainWindow* window = shownWindow();
        int closeEvents = 0;
        // Watches the events on their way to the main window; returning false lets each one
        // through, so counting does not change what the window does.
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
        QPointer<QWidget> viewer = OpenHelpViewer();
        QVERIFY(viewer && viewer->isVisible());

        // exec() blocks, so both steps are queued before it. The second comes later because it
        // needs the farewell already on screen: with an empty list it presses no key.
        QTimer::singleShot(0, this, [this] { action("actionSair")->trigger(); });
        QTimer::singleShot(50, this, [] {
            for (AboutWindow* about : Farewells())
                QTest::keyClick(about, Qt::Key_Escape);
        });
        // The loop ends only because Escape in the farewell ends the program.
        QCOMPARE(QApplication::exec(), 0);

        QVERIFY(!viewer || !viewer->isVisible());
        // Neither leaving through the menu nor the end of the program may send the main window a
        // close event, which is the route that shows a farewell.
        QCOMPARE(closeEvents, 0);
        window->removeEventFilter(&counter);
    }

    void endingSessionIsLetThrough()
    {
        shownWindow();
        // Posted from a timer so that it arrives while exec() is running. The event is allocated
        // on the heap because the event queue takes ownership of it.
        QTimer::singleShot(0, this, [] { QCoreApplication::postEvent(qApp, new QEvent(QEvent::Quit)); });
        QCOMPARE(QApplication::exec(), 0);
        // A quit request to the application itself ends the loop at once, without the farewell
        // that closing the window would bring up.
        QCOMPARE(AboutWindows().size(), 0);
    }
};

QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
