/*
 * Runs the directory compaction command from start to finish on real files in a temporary
 * directory and compares the message boxes, the progress window and the bytes on disk with what is
 * expected. The command blocks until its run has ended, so whatever a test does meanwhile is set
 * up beforehand as a zero-interval timer or an event filter that acts from inside the command's
 * own event loops. A chooser driver picks the directory, a recorder answers the boxes, and a
 * watcher clicks or inspects the progress window. When the command returns, that window is usually
 * still open, and the test reads the results from it before closing it with Ok.
 */
#include "batch_fixture.h"

#include "batch/compact_directory.h"
#include "batch/progress_window.h"
#include "engine/compaction.h"
#include "platform/window_services.h"
#include "tests/support/write_block.h"
#include "windows/program_texts.h"

#include <QDir>
#include <QElapsedTimer>
#include <QMap>
#include <QPointer>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/mount.h>
#include <unistd.h>

// Lets the data tables hold declarations: addColumn and QFETCH store their values in a
// QVariant-like form that needs a registered type. It stands at global scope because the macro
// specializes a template there.
Q_DECLARE_METATYPE(veltrano::PageDeclarations)

using namespace batch_test;
using veltrano::PageDeclarations;
using veltrano::ProgressWindow;

namespace {

// The box texts are compared word for word. This one ends a run in which no page failed, even if
// no page became shorter.
const QString Success = QStringLiteral("Arquivos comprimidos com sucesso!");
// Ends a run that reached its last page with at least one page not written.
const QString SomeFailed = QStringLiteral("Alguns arquivos não foram gravados.");
// Ends a run stopped with Cancelar or by closing the window. A run stopped with Não shows no
// closing message.
const QString Interrupted = QStringLiteral("Compactação Interrompida.");
const QString Error = QStringLiteral("Ocorreu um erro.");
// The one text here that is a question. The recorder answers it from its list of answers, then
// with Sim.
const QString SaveQuestion = QStringLiteral("Erro ao salvar arquivo, deseja continuar assim mesmo?");
const QString NoPages = QStringLiteral("Este diretório não possui nenhum arquivo HTML.");

// Ten lines of 100 bytes whose trailing blanks go: 1000 bytes compact to 800, "25%".
QByteArray ThousandBytePage()
{
    // 3 + 75 = 78 bytes of content. The run of letters holds nothing to shorten, so the saving
    // comes from the blanks after it.
    const QByteArray text = "<p>" + QByteArray(75, 'a');
    QByteArray page;
    // Nine lines of 78 + 20 blanks + 2 for CR LF make 900 bytes.
    for (int i = 0; i < 9; ++i)
        page += text + QByteArray(20, ' ') + "\r\n";
    // The last line has no CR LF, so two more blanks bring it to 100 as well: 78 + 22.
    return page + text + QByteArray(22, ' ');
}

// The bytes a rewritten page should have, worked out with the program's own compaction. Tests that
// use it check which pages are written and that they are written whole; declarationsSteerTheRun
// checks the compaction itself against literal bytes.
QByteArray Compacted(const QByteArray& page, const PageDeclarations& declarations = {})
{
    // The CR LF added on saving is not part of the compacted result: 800 bytes from
    // ThousandBytePage become a file of 802, the size the tests look for.
    const std::string result = veltrano::CompactPage(page.toStdString(), DeriveCompactionOptions(declarations));
    return QByteArray::fromStdString(result) + "\r\n";
}

// Calls `act` each time the event loop turns while a progress window is open,
// until it returns true.
class WhileRunning : public QObject {
public:
    // Create it before starting the command and keep it alive until the command returns. The
    // command blocks, so this timer is the test's way in while pages are being processed.
    explicit WhileRunning(std::function<bool(ProgressWindow&)> act) : act_(std::move(act))
    {
        // A zero interval fires whenever the event loop has nothing else pending, so the action
        // runs between the steps of the run and not at fixed times.
        poll_.setInterval(0);
        connect(&poll_, &QTimer::timeout, this, [this] {
            // While no window is open `act_` is not called, so it can take a reference without a
            // check for null. Returning false means "not yet, ask again on the next turn".
            if (ProgressWindow* progress = OpenProgressWindow(); progress && act_(*progress)) {
                poll_.stop();
                // Tells the test afterwards that the action really took place. Without it a run
                // that finished too early could look like a passed test.
                done = true;
            }
        });
        poll_.start();
    }
    // Calls a check once, as soon as the window is open.
    static std::unique_ptr<WhileRunning> Once(std::function<void(ProgressWindow&)> check)
    {
        // QVERIFY and QCOMPARE leave a function with a bare return by default, which a lambda
        // returning bool cannot contain. Wrapping a void check here lets the check use them.
        return std::make_unique<WhileRunning>([check = std::move(check)](ProgressWindow& progress) {
            check(progress);
            return true;
        });
    }
    bool done = false;

private:
    std::function<bool(ProgressWindow&)> act_;
    QTimer poll_;
};

// Calls `seen` each time `watched` receives an event of `type`, for as long as it lives.
class EventSpy : public QObject {
public:
    EventSpy(QObject* watched, QEvent::Type type, std::function<void()> seen)
        : watched_(watched), type_(type), seen_(std::move(seen))
    {
        // A filter sees an event before the watched object handles it, and without any delay
        // through the event loop. That lets a test record the state at that very moment.
        watched_->installEventFilter(this);
    }
    ~EventSpy() override
    {
        // The QPointer turns null if the watched object is deleted first, and then there is no
        // filter left to remove.
        if (watched_)
            watched_->removeEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == type_)
            seen_();
        // False passes the event on, so watching does not change what the program does.
        return false;
    }

private:
    QPointer<QObject> watched_;
    QEvent::Type type_;
    std::function<void()> seen_;
};

// Every entry of a directory with its bytes.
QMap<QString, QByteArray> DirectoryContents(const QString& directory)
{
    QMap<QString, QByteArray> contents;
    const QDir dir(directory);
    // Hidden brings in names that start with a dot, so a temporary file left beside the pages
    // would show up as a difference. Subdirectories are not listed.
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System))
        contents.insert(name, ReadAll(dir.filePath(name)));
    return contents;
}

// A tiny tmpfs mounted over a directory for as long as it lives: a disk that fills up.
class TinyDisk {
public:
    // Mounting needs privileges. When it fails the directory stays an ordinary one, so a test must
    // ask mounted() before it relies on the size limit. Mount before writing the pages, since the
    // mount hides whatever the directory held.
    explicit TinyDisk(const QString& directory, const char* size) : path_(QFile::encodeName(directory))
    {
        const QByteArray options = QByteArray("size=") + size;
        mounted_ = ::mount("tmpfs", path_.constData(), "tmpfs", 0, options.constData()) == 0;
    }
    ~TinyDisk()
    {
        // run() has made this directory the current one, and a plain unmount would be refused
        // while it is in use. MNT_DETACH takes it out of the tree at once and frees it when the
        // last use ends. The files on it go with it, so the temporary directory beneath is empty
        // again.
        if (mounted_)
            ::umount2(path_.constData(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }

private:
    QByteArray path_;
    bool mounted_ = false;
};

}  // namespace

// Each data row gets a fresh directory, main window and message recorder from init(), and
// cleanup() takes them down even after a failed check. Slots ending in _data fill the table for
// the test of the same name.
class CompactDirectoryTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void pagesAreChosenByName();
    void eachFile_data();
    void eachFile();
    void declarationsSteerTheRun_data();
    void declarationsSteerTheRun();
    void runWithoutProgressWindow_data();
    void runWithoutProgressWindow();
    void windowStatesDuringAndAfterTheRun();
    void resultsAppearWhileTheRunGoesOn();
    void cancel_data();
    void cancel();
    void failedWriteAfterCancelarAsksNothing();
    void okAfterCancelarEndsTheRunQuietly();
    void secondRunAfterAnInterruptedOneStartsClean();
    void closeAfterTheRunActsAsOk_data();
    void closeAfterTheRunActsAsOk();
    void okHasTheFocusAfterTheRun_data();
    void okHasTheFocusAfterTheRun();
    void failedWrite_data();
    void failedWrite();
    void pageGoneBeforeItIsRead();
    void namesAreShownWholeOrElidedInTheMiddle_data();
    void namesAreShownWholeOrElidedInTheMiddle();
    void nameThatIsNotUtf8();
    void captionsHaveABlankAfterTheirColon();

private:
    QString path(const QString& name) const { return dir_->filePath(name); }
    // For names that QString can hold. nameThatIsNotUtf8 writes its page through the system calls
    // instead.
    void write(const QString& name, const QByteArray& bytes) { QVERIFY(WriteAll(path(name), bytes)); }
    // Writes `page` as p000.htm, p001.htm, ... (as many digits as `count` needs) and returns the names.
    QStringList writeNumberedPages(int count, const QByteArray& page)
    {
        // The width comes from the highest number: 400 pages end at 399 and get three digits, 3000
        // end at 2999 and get four. With the zeros in front, sorting by name gives the numeric
        // order, so names[i] and the i-th entry of the result list are the same page.
        const int digits = int(QString::number(count - 1).size());
        QStringList names;
        for (int i = 0; i < count; ++i) {
            names.append(QStringLiteral("p%1.htm").arg(i, digits, 10, QLatin1Char('0')));
            write(names.last(), page);
        }
        return names;
    }
    // Chooses `directory` (the temporary one by default) with Ok in the real chooser and runs the command.
    void run(const QString& directory = {}, const PageDeclarations& declarations = {});
    void pressOk(ProgressWindow* progress);

    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<CurrentDirectoryGuard> cwd_;
    std::unique_ptr<QWidget> mainWindow_;
    std::unique_ptr<MessageRecorder> messages_;
};

// The current directory is saved first because run() changes it. The recorder starts last and from
// then on answers every modal message box, so no box can block a test.
void CompactDirectoryTest::init()
{
    cwd_ = std::make_unique<CurrentDirectoryGuard>();
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    mainWindow_ = std::make_unique<QWidget>();
    mainWindow_->setObjectName(QStringLiteral("MainWindow"));
    mainWindow_->show();
    messages_ = std::make_unique<MessageRecorder>();
}

// Also clears up after a test that stopped halfway, so that a leftover window or hourglass does
// not fail the next one.
void CompactDirectoryTest::cleanup()
{
    messages_.reset();
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        // A failed test may not have reached pressOk. The windows go before the main window, which
        // can be their parent. A plain delete does not depend on an event loop running again.
        if (qobject_cast<ProgressWindow*>(widget))
            delete widget;
    }
    // Override cursors are a stack, so one call would not be enough if a run left several.
    while (QGuiApplication::overrideCursor())
        QGuiApplication::restoreOverrideCursor();
    mainWindow_.reset();
    // Leaves the temporary directory before the next line removes it, so the process does not
    // stand in a directory that is gone.
    cwd_.reset();
    dir_.reset();
}

// Returns when the command does. The progress window, if one was opened and not closed meanwhile,
// is still there for the test to look at.
void CompactDirectoryTest::run(const QString& directory, const PageDeclarations& declarations)
{
    // The chooser opens on the current directory, so setting that and pressing Ok chooses it.
    QVERIFY(QDir::setCurrent(directory.isEmpty() ? dir_->path() : directory));
    // It must exist before the next call: its timer finds the chooser from inside the chooser's
    // modal loop, while CompactDirectory waits for an answer.
    ChooserDriver driver(ClickOk);
    veltrano::CompactDirectory(mainWindow_.get(), declarations);
    // Without this a command that returned without showing a chooser would go unnoticed.
    QVERIFY(driver.acted);
}

// The usual end of a test: it checks that Ok is available, that it removes the window and that the
// main window can be used again.
void CompactDirectoryTest::pressOk(ProgressWindow* progress)
{
    QVERIFY(progress);
    auto* ok = Child<QPushButton>(progress, "OkButton");
    // Checked first because a click on a disabled button does nothing, and the failure would then
    // appear further down as a window that did not close.
    QVERIFY(ok->isEnabled());
    QTest::mouseClick(ok, Qt::LeftButton);
    // No event loop runs between the test's own lines, so a deletion requested by the click is
    // carried out here. The next check counts hidden windows too, so closing without deleting
    // would fail it.
    FlushDeletes();
    QVERIFY(!AnyProgressWindow());
    QVERIFY(mainWindow_->isEnabled());
}

void CompactDirectoryTest::pagesAreChosenByName()
{
    const QByteArray page = ThousandBytePage();
    // The first four names are pages: .htm, .html and .ht, in either case. The others have no such
    // ending, have another suffix after it, start with a dot or lack the dot before "htm".
    for (const char* name : {"a.htm", "b.html", "c.ht", "D.HTM", "e.txt", ".hidden.htm", "htm", "f.html.gz",
                             "g.html.bak", "h.htm~"})
        write(QString::fromLatin1(name), page);
    // A directory with a page's name must not be counted, so the count below stays at 4.
    QVERIFY(QDir(dir_->path()).mkdir(QStringLiteral("folder.htm")));

    run();

    ProgressWindow* progress = OpenProgressWindow();
    QVERIFY(progress);
    QCOMPARE(Child<QLabel>(progress, "CountLabel")->text(), QStringLiteral("4"));
    // D.HTM comes last, so the order ignores case; by byte value "D" would sort before "a". The
    // 25% is the 200 bytes saved measured against the 800 that remain, not against the original
    // 1000, which would give 20%.
    QCOMPARE(Entries(progress), (QStringList{"a.htm\t25%", "b.html\t25%", "c.ht\t25%", "D.HTM\t25%"}));
    QCOMPARE(progress->currentFileCaption(), QStringLiteral(" 4 - D.HTM"));
    for (const char* name : {"a.htm", "b.html", "c.ht", "D.HTM"})
        QCOMPARE(ReadAll(path(QString::fromLatin1(name))).size(), 802);
    for (const char* name : {"e.txt", ".hidden.htm", "htm", "f.html.gz", "g.html.bak", "h.htm~"})
        QCOMPARE(ReadAll(path(QString::fromLatin1(name))), page);
    QCOMPARE(messages_->texts(), QStringList{Success});
    pressOk(progress);
}

void CompactDirectoryTest::eachFile_data()
{
    QTest::addColumn<QByteArray>("page");
    QTest::addColumn<QString>("figure");
    QTest::addColumn<bool>("rewritten");

    // The one row in which the file changes. In the others the page keeps its bytes, is listed
    // with 0% and the run still counts as a success.
    QTest::newRow("1000 bytes to 800 give 25% and an 802-byte file") << ThousandBytePage() << "25%" << true;
    QTest::newRow("a page of 64001 bytes is left untouched")
        << ThousandBytePage().repeated(64) + QByteArray(1, ' ') << "0%" << false;
    // The page has 10 bytes. Even trimmed to the 8 of its markup it would be back at 10 with CR
    // LF, so nothing is gained.
    QTest::newRow("a result no shorter once its CR LF is added is dropped") << QByteArray("<p>x</p>  ") << "0%"
                                                                            << false;
    QTest::newRow("an empty page is left as it is") << QByteArray() << "0%" << false;
    // The length is given because a QByteArray made from a plain literal ends at the first NUL: 8
    // bytes of markup, 2 blanks, the NUL and 2 blanks make 13.
    QTest::newRow("a page holding a NUL is no page") << QByteArray("<p>x</p>  \0  ", 13) << "0%" << false;
}

void CompactDirectoryTest::eachFile()
{
    QFETCH(QByteArray, page);
    QFETCH(QString, figure);
    QFETCH(bool, rewritten);
    write(QStringLiteral("page.htm"), page);

    run();

    ProgressWindow* progress = OpenProgressWindow();
    QVERIFY(progress);
    QCOMPARE(ReadAll(path(QStringLiteral("page.htm"))), rewritten ? Compacted(page) : page);
    QCOMPARE(Entries(progress), QStringList{"page.htm\t" + figure});
    QCOMPARE(messages_->texts(), QStringList{Success});
    QCOMPARE(messages_->shown[0].title, veltrano::AppTitle);
    QVERIFY(messages_->shown[0].isNotice());
    pressOk(progress);
}

void CompactDirectoryTest::declarationsSteerTheRun_data()
{
    QTest::addColumn<PageDeclarations>("declarations");
    QTest::addColumn<QByteArray>("expected");

    // In all three rows strong becomes b and the final CR LF is the one added on saving. The
    // results have 34, 29 and 27 bytes against 41 in the page, so each is short enough to be
    // written.
    QTest::newRow("scripts: line breaks kept")
        << PageDeclarations{} << QByteArray("<a href=\"x\">y</a>\r\n<b>b</b>\r\n \r\n\r\n");
    QTest::newRow("no scripts, image maps: lines joined, quotes kept")
        << PageDeclarations{false, true, false} << QByteArray("<a href=\"x\">y</a> <b>b</b> \r\n");
    QTest::newRow("nothing declared: lines joined, quotes removed")
        << PageDeclarations{false, false, false} << QByteArray("<a href=x>y</a> <b>b</b> \r\n");
}

void CompactDirectoryTest::declarationsSteerTheRun()
{
    QFETCH(PageDeclarations, declarations);
    QFETCH(QByteArray, expected);
    const QByteArray page = "<a href=\"x\">y</a>  \r\n<strong>b</strong>\r\n";
    write(QStringLiteral("page.htm"), page);
    // Ties the helper to the literal bytes before the run. If this fails, the compaction has
    // changed; if only the check after the run fails, the declarations did not reach it.
    QCOMPARE(Compacted(page, declarations), expected);

    run({}, declarations);

    QCOMPARE(ReadAll(path(QStringLiteral("page.htm"))), expected);
    pressOk(OpenProgressWindow());
}

void CompactDirectoryTest::runWithoutProgressWindow_data()
{
    QTest::addColumn<QString>("situation");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("chooser cancelled: nothing at all") << "cancel" << QStringList();
    QTest::newRow("no page file: one message") << "empty" << QStringList{NoPages};
    QTest::newRow("directory removed after it was chosen") << "removed" << QStringList{Error};
}

void CompactDirectoryTest::runWithoutProgressWindow()
{
    QFETCH(QString, situation);
    QFETCH(QStringList, expected);
    const QString chosen = path(QStringLiteral("chosen"));
    QVERIFY(QDir().mkpath(chosen));
    QVERIFY(WriteAll(chosen + "/notes.txt", "<p>x</p>   "));
    // The cancelled and removed cases have a page to work on, so it is the cancel or the removal
    // that keeps the run from starting, not an empty directory.
    if (situation != "empty")
        QVERIFY(WriteAll(chosen + "/page.htm", "<p>x</p>   "));
    QVERIFY(QDir::setCurrent(chosen));

    // run() can only press Ok, so this test drives the chooser itself.
    ChooserDriver driver([&](veltrano::DirectoryChooser& chooser) {
        if (situation == "cancel") {
            QTest::mouseClick(Child<QPushButton>(&chooser, "CancelButton"), Qt::LeftButton);
            return;
        }
        ClickOk(chooser);
        // This still runs inside the chooser's loop. The choice is made, but CompactDirectory has
        // not got control back, so the directory is already gone when it goes to look for pages.
        if (situation == "removed")
            QVERIFY(QDir(chosen).removeRecursively());
    });
    veltrano::CompactDirectory(mainWindow_.get(), {});

    QVERIFY(driver.acted);
    QCOMPARE(messages_->texts(), expected);
    for (const ShownMessage& message : messages_->shown) {
        QCOMPARE(message.title, veltrano::AppTitle);
        QVERIFY(message.isNotice());
        // These boxes come up without the hourglass, unlike the closing message of a run, which is
        // shown under it.
        QVERIFY(!message.waitPointer);
    }
    QVERIFY(!AnyProgressWindow());
    QVERIFY(mainWindow_->isEnabled());
    QVERIFY(!QGuiApplication::overrideCursor());
    if (situation == "empty")
        QCOMPARE(ReadAll(chosen + "/notes.txt"), QByteArray("<p>x</p>   "));
}

void CompactDirectoryTest::windowStatesDuringAndAfterTheRun()
{
    write(QStringLiteral("a.htm"), ThousandBytePage());
    write(QStringLiteral("b.htm"), ThousandBytePage());
    QPixmap icon(16, 16);
    icon.fill(Qt::blue);
    mainWindow_->setWindowIcon(QIcon(icon));
    // Set as the last step of the lambda. A failed check leaves the lambda early and a window that
    // never opened does not call it, so true means that all the checks were made and passed.
    bool checked = false;
    const auto during = WhileRunning::Once([&](ProgressWindow& progress) {
        QCOMPARE(progress.windowTitle(), QStringLiteral("Compactando Diretório"));
        QVERIFY(!progress.windowFlags().testFlag(Qt::WindowSystemMenuHint));
        QVERIFY(!progress.windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
        QVERIFY(!progress.windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
        QCOMPARE(progress.size(), QSize(295, 153));
        // Equal cache keys mean that both windows share the same icon, not just one that looks
        // alike.
        QCOMPARE(progress.windowIcon().cacheKey(), mainWindow_->windowIcon().cacheKey());
        QCOMPARE(Child<QLabel>(&progress, "FileNameLabel")->text(), QStringLiteral("Nome do Arquivo:"));
        QCOMPARE(Child<QLabel>(&progress, "FileCountLabel")->text(), QStringLiteral("Número de Arquivos:"));
        QCOMPARE(Child<QLabel>(&progress, "CountLabel")->text(), QStringLiteral("2"));
        // The first page's caption is up as the window opens.
        QCOMPARE(Child<QLabel>(&progress, "CurrentFileLabel")->text(), QStringLiteral(" 1 - a.htm"));
        auto* ok = Child<QPushButton>(&progress, "OkButton");
        auto* cancel = Child<QPushButton>(&progress, "CancelButton");
        // During the run the buttons are the reverse of what they are afterwards: Cancelar can be
        // pressed and has the focus, Ok cannot.
        QVERIFY(!ok->isEnabled());
        QVERIFY(cancel->isEnabled());
        QCOMPARE(progress.focusWidget(), cancel);
        // Tab walks Cancelar, the list and Ok, as the layout orders them.
        QStringList chain;
        // The focus chain is a ring, so the walk ends when it is back at Cancelar. It also passes
        // labels and other widgets that Tab skips, which the next line leaves out.
        for (QWidget* w = cancel->nextInFocusChain(); w != cancel && chain.size() < 10; w = w->nextInFocusChain()) {
            if (w->focusPolicy() & Qt::TabFocus)
                chain.append(w->objectName());
        }
        QCOMPARE(chain, (QStringList{"ResultList", "OkButton"}));
        // The main window is locked while the progress window takes input, and it stays locked
        // after the run until Ok is pressed.
        QVERIFY(!mainWindow_->isEnabled());
        QVERIFY(progress.isEnabled());
        QVERIFY(WaitPointerShown());
        checked = true;
    });

    run();

    QVERIFY(checked);
    ProgressWindow* progress = OpenProgressWindow();
    QVERIFY(progress);
    QCOMPARE(messages_->texts(), QStringList{Success});
    // The hourglass stays up behind the closing message and is gone once the command has returned,
    // as the next line checks.
    QVERIFY(messages_->shown[0].waitPointer);
    QVERIFY(!QGuiApplication::overrideCursor());
    QVERIFY(!mainWindow_->isEnabled());
    QVERIFY(Child<QPushButton>(progress, "OkButton")->isEnabled());
    QVERIFY(!Child<QPushButton>(progress, "CancelButton")->isEnabled());
    QCOMPARE(Entries(progress), (QStringList{"a.htm\t25%", "b.htm\t25%"}));
    // The entries stay until Ok, however long the window stays open.
    QTest::qWait(2 * ProgressWindow::RefreshMilliseconds);
    QCOMPARE(Entries(progress).size(), 2);
    pressOk(progress);
}

void CompactDirectoryTest::resultsAppearWhileTheRunGoesOn()
{
    // Page 150 of 400 cannot be written: the run waits on the question, and by then
    // the window lists every page before it and that page, and nothing after it.
    constexpr int count = 400;
    // Counted from zero: p150.htm is the 151st page, so 151 entries are expected while the
    // question is up.
    constexpr int blocked = 150;
    const QByteArray page = ThousandBytePage();
    const QStringList names = writeNumberedPages(count, page);
    // The page stays locked until the end of the test, so the write fails whenever the run gets to
    // it.
    test_support::WriteBlock lock(path(names[blocked]));
    if (!lock.Holds())
        QSKIP("neither chattr +i nor the permission bits make a write fail for this user here");

    QStringList listedAtQuestion;
    QString captionAtQuestion;
    bool newestInView = false;
    // The recorder calls this before it answers the box, so the run is standing still and what is
    // read here is what the user would see beside the question.
    messages_->onShown = [&](const ShownMessage& message) {
        if (message.text != SaveQuestion)
            return;
        ProgressWindow* progress = OpenProgressWindow();
        listedAtQuestion = Entries(progress);
        captionAtQuestion = progress->currentFileCaption();
        // The list has followed its newest entry: the failed page is in view.
        auto* list = Child<QListWidget>(progress, "ResultList");
        newestInView = list->viewport()->rect().contains(list->visualItemRect(list->item(list->count() - 1)));
    };
    // Insertions into the list, counted while the run goes on.
    int insertions = 0;
    QElapsedTimer clock;
    WhileRunning watch([&](ProgressWindow& progress) {
        clock.start();
        // A refresh that adds a block of rows sends this signal once, so the count tells how often
        // the list grew and not how many pages there are.
        connect(Child<QListWidget>(&progress, "ResultList")->model(), &QAbstractItemModel::rowsInserted, &progress,
                [&insertions] { ++insertions; });
        return true;
    });

    run();
    // Read right after the run, before the checks below can add time to it and loosen the limit on
    // insertions.
    const qint64 elapsed = clock.elapsed();

    QCOMPARE(listedAtQuestion.size(), blocked + 1);
    QCOMPARE(listedAtQuestion.first(), QStringLiteral("p000.htm\t25%"));
    QCOMPARE(listedAtQuestion.last(), names[blocked] + QStringLiteral("\tnão gravado"));
    // For blocked = 150 this is " 152 - p151.htm": the caption numbers pages from one and is
    // already on the page after the failed one.
    QCOMPARE(captionAtQuestion, QStringLiteral(" %1 - %2").arg(blocked + 2).arg(names[blocked + 1]));
    QVERIFY(newestInView);
    QCOMPARE(messages_->texts(), (QStringList{SaveQuestion, SomeFailed}));
    ProgressWindow* progress = OpenProgressWindow();
    QCOMPARE(Entries(progress).size(), count);
    // The list grows at most at the refresh rate, plus the refreshes the messages call for.
    QVERIFY2(insertions <= elapsed / ProgressWindow::RefreshMilliseconds + 4,
             qPrintable(QStringLiteral("%1 insertions in %2 ms").arg(insertions).arg(elapsed)));
    // Fewer than 100 insertions for 400 pages, a limit that does not depend on the speed of the
    // machine. One insertion per page would fail it.
    QVERIFY(insertions < count / 4);
    pressOk(progress);
}

void CompactDirectoryTest::cancel_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("Cancelar") << "cancel";
    QTest::newRow("window-manager close during the run acts as Cancelar") << "close";
}

void CompactDirectoryTest::cancel()
{
    QFETCH(QString, how);
    // Enough pages that the run is still going when the first one is on disk.
    constexpr int count = 3000;
    const QByteArray page = ThousandBytePage();
    const QByteArray compacted = Compacted(page);
    const QStringList names = writeNumberedPages(count, page);
    bool okAtOnce = false;
    WhileRunning press([&](ProgressWindow& progress) {
        // The first page drops from 1000 to 802 bytes when its new content is in place. Waiting
        // for that makes sure that there is something to list when the run is stopped.
        if (QFileInfo(path(names.first())).size() != compacted.size())
            return false;
        if (how == "cancel") {
            auto* cancel = Child<QPushButton>(&progress, "CancelButton");
            QTest::mouseClick(cancel, Qt::LeftButton);
            // Cancelar only asks: Ok comes at once, Cancelar stays until the run has stopped.
            okAtOnce = Child<QPushButton>(&progress, "OkButton")->isEnabled() && cancel->isEnabled();
        } else {
            RequestClose(&progress);
            // A close request during the run must leave the window standing, because the
            // interrupted run still has its results to show in it.
            okAtOnce = progress.isVisible() && Child<QPushButton>(&progress, "OkButton")->isEnabled();
        }
        return true;
    });

    run();

    QVERIFY(press.done);
    QVERIFY(okAtOnce);
    ProgressWindow* progress = OpenProgressWindow();
    QVERIFY(progress);
    QCOMPARE(messages_->texts(), QStringList{Interrupted});
    QVERIFY(messages_->shown[0].waitPointer);
    const QStringList entries = Entries(progress);
    // No entry would mean that nothing had been done, all 3000 that the run had finished before it
    // could be stopped. Either way the test would prove nothing about stopping.
    QVERIFY2(entries.size() > 0 && entries.size() < count, qPrintable(QString::number(entries.size())));
    // Every page listed is its new bytes, every other page its old ones.
    for (int i = 0; i < count; ++i) {
        // The entries are the first pages in name order without gaps, so the list's length
        // separates new bytes from old. A page that was written but not listed fails here, and so
        // does the reverse.
        const QByteArray now = ReadAll(path(names[i]));
        if (i < entries.size()) {
            QCOMPARE(entries[i], names[i] + QStringLiteral("\t25%"));
            QCOMPARE(now, compacted);
        } else {
            QCOMPARE(now, page);
        }
    }
    // Exactly as many files as pages: the interrupted writes have left no temporary file, hidden
    // or not.
    QCOMPARE(QDir(dir_->path()).entryList(QDir::Files | QDir::Hidden).size(), count);
    QVERIFY(Child<QPushButton>(progress, "OkButton")->isEnabled());
    QVERIFY(!Child<QPushButton>(progress, "CancelButton")->isEnabled());
    QVERIFY(!QGuiApplication::overrideCursor());
    QVERIFY(!mainWindow_->isEnabled());
    pressOk(progress);
}

void CompactDirectoryTest::failedWriteAfterCancelarAsksNothing()
{
    // Cancelar while the first pages are under way (their temporary files are
    // there); the first of them cannot be written.
    constexpr int count = 3000;
    const QByteArray page = ThousandBytePage();
    const QStringList names = writeNumberedPages(count, page);
    test_support::WriteBlock lock(path(names.first()));
    if (!lock.Holds())
        QSKIP("neither chattr +i nor the permission bits make a write fail for this user here");
    WhileRunning press([&](ProgressWindow& progress) {
        // The directory starts with exactly 3000 files, so a higher number shows that a write has
        // begun and its temporary file is there.
        if (QDir(dir_->path()).entryList(QDir::Files | QDir::Hidden).size() <= count)
            return false;
        QTest::mouseClick(Child<QPushButton>(&progress, "CancelButton"), Qt::LeftButton);
        return true;
    });

    run();

    QVERIFY(press.done);
    ProgressWindow* progress = OpenProgressWindow();
    QVERIFY(progress);
    // The question about the locked page is left out because the user has already stopped the run;
    // the failure shows in the list alone.
    QCOMPARE(messages_->texts(), QStringList{Interrupted});
    const QStringList entries = Entries(progress);
    QVERIFY(entries.size() < count);
    // value(0) gives an empty string for an empty list, so a missing entry is reported as a failed
    // comparison and not as an access out of range.
    QCOMPARE(entries.value(0), names.first() + QStringLiteral("\tnão gravado"));
    QCOMPARE(ReadAll(path(names.first())), page);
    pressOk(progress);
}

void CompactDirectoryTest::okAfterCancelarEndsTheRunQuietly()
{
    constexpr int count = 3000;
    const QByteArray page = ThousandBytePage();
    const QByteArray compacted = Compacted(page);
    const QStringList names = writeNumberedPages(count, page);
    WhileRunning press([&](ProgressWindow& progress) {
        if (QFileInfo(path(names.first())).size() != compacted.size())
            return false;
        QTest::mouseClick(Child<QPushButton>(&progress, "CancelButton"), Qt::LeftButton);
        // Works in the same turn because Cancelar enables Ok at once, before the run has stopped.
        // The window is therefore closed while pages are still being written.
        QTest::mouseClick(Child<QPushButton>(&progress, "OkButton"), Qt::LeftButton);
        return true;
    });

    // The main window comes back only once the batch under way is on disk: from
    // that moment on nothing in the directory changes.
    std::optional<QMap<QString, QByteArray>> whenEnabled;
    // The disabling at the start of the run sends the same event, hence the test for isEnabled().
    // Only the first enabling is recorded.
    EventSpy enabled(mainWindow_.get(), QEvent::EnabledChange, [&] {
        if (mainWindow_->isEnabled() && !whenEnabled)
            whenEnabled = DirectoryContents(dir_->path());
    });

    run();
    // Lets deletions and other waiting events run before the comparison, so that a late write
    // would have had its chance to show.
    FlushDeletes();
    QVERIFY(whenEnabled);
    QCOMPARE(*whenEnabled, DirectoryContents(dir_->path()));

    // The window is gone, so nothing more is reported and nothing is left disabled.
    QVERIFY(press.done);
    QCOMPARE(messages_->texts(), QStringList());
    QVERIFY(!AnyProgressWindow());
    QVERIFY(mainWindow_->isEnabled());
    QVERIFY(!QGuiApplication::overrideCursor());
    int rewritten = 0;
    for (const QString& name : names) {
        const QByteArray now = ReadAll(path(name));
        // Each page is whole, either old or new; a half-written one would match neither.
        QVERIFY(now == page || now == compacted);
        // The comparison adds 1 or 0, so this counts the rewritten pages.
        rewritten += now == compacted;
    }
    // Shows that the run was really stopped partway, after the first page and before the last.
    QVERIFY(rewritten > 0 && rewritten < count);
}

void CompactDirectoryTest::secondRunAfterAnInterruptedOneStartsClean()
{
    constexpr int count = 3000;
    writeNumberedPages(count, ThousandBytePage());
    {
        // The inner block ends this watcher with the first run, so its click on Cancelar cannot
        // reach the second.
        WhileRunning press([](ProgressWindow& progress) {
            QTest::mouseClick(Child<QPushButton>(&progress, "CancelButton"), Qt::LeftButton);
            return true;
        });
        run();
    }
    QCOMPARE(messages_->texts(), QStringList{Interrupted});
    pressOk(OpenProgressWindow());

    // Drops the first run's message, so that the check below sees those of the second alone.
    messages_->shown.clear();
    bool checked = false;
    const auto opened = WhileRunning::Once([&](ProgressWindow& progress) {
        // Neither the entries nor the button states of the interrupted run may carry over into the
        // new window.
        QVERIFY(Entries(&progress).isEmpty());
        QVERIFY(!Child<QPushButton>(&progress, "OkButton")->isEnabled());
        QVERIFY(Child<QPushButton>(&progress, "CancelButton")->isEnabled());
        checked = true;
    });
    run();

    QVERIFY(checked);
    QCOMPARE(messages_->texts(), QStringList{Success});
    // Every page is listed again, including any the first run had already compacted.
    QCOMPARE(Entries(OpenProgressWindow()).size(), count);
    pressOk(OpenProgressWindow());
}

void CompactDirectoryTest::closeAfterTheRunActsAsOk_data()
{
    QTest::addColumn<bool>("stopped");
    QTest::newRow("after a complete run") << false;
    QTest::newRow("after a run stopped with Não") << true;
}

void CompactDirectoryTest::closeAfterTheRunActsAsOk()
{
    QFETCH(bool, stopped);
    write(QStringLiteral("a.htm"), ThousandBytePage());
    // Declared outside the condition so that the lock lasts through the run and not just through
    // the block that applies it.
    test_support::WriteBlock lock;
    if (stopped) {
        // Apply returns an empty text when the lock is in place.
        if (!lock.Apply(path(QStringLiteral("a.htm"))).isEmpty())
            QSKIP("neither chattr +i nor the permission bits make a write fail for this user here");
        messages_->answers = {QMessageBox::No};
    }

    run();

    ProgressWindow* progress = OpenProgressWindow();
    QVERIFY(progress);
    QVERIFY(!mainWindow_->isEnabled());
    // After Não, Ok is still disabled until Cancelar is pressed, as failedWrite shows. A close
    // request has to work from that state too and not leave the main window locked.
    RequestClose(progress);
    FlushDeletes();
    QVERIFY(!AnyProgressWindow());
    QVERIFY(mainWindow_->isEnabled());
}

void CompactDirectoryTest::okHasTheFocusAfterTheRun_data()
{
    QTest::addColumn<int>("key");
    QTest::newRow("Space presses Ok") << int(Qt::Key_Space);
    QTest::newRow("Return presses Ok") << int(Qt::Key_Return);
}

void CompactDirectoryTest::okHasTheFocusAfterTheRun()
{
    QFETCH(int, key);
    write(QStringLiteral("a.htm"), ThousandBytePage());

    run();

    ProgressWindow* progress = OpenProgressWindow();
    QVERIFY(progress);
    auto* ok = Child<QPushButton>(progress, "OkButton");
    QVERIFY(ok->isEnabled());
    QVERIFY(!Child<QPushButton>(progress, "CancelButton")->isEnabled());
    // Asks the window which child holds its focus. That also works when the window is not the
    // active one, as can happen on a test machine.
    QCOMPARE(progress->focusWidget(), ok);
    QTest::keyClick(ok, Qt::Key(key));
    FlushDeletes();
    QVERIFY(!AnyProgressWindow());
    QVERIFY(mainWindow_->isEnabled());
}

void CompactDirectoryTest::failedWrite_data()
{
    QTest::addColumn<QString>("how");  // "locked": b.htm cannot be replaced; "full": no room for any page
    QTest::addColumn<bool>("goOn");  // the answer to the question: Sim or Não

    QTest::newRow("locked page, Sim goes on with the next file") << "locked" << true;
    QTest::newRow("locked page, Não stops the run") << "locked" << false;
    QTest::newRow("full disk, Sim for every page") << "full" << true;
}

void CompactDirectoryTest::failedWrite()
{
    QFETCH(QString, how);
    QFETCH(bool, goOn);
    const QStringList names{"a.htm", "b.htm", "c.htm"};
    // Three pages of 20 KB that fill a 64 KB disk: no page has room for its new bytes.
    const QByteArray page = how == "full" ? ThousandBytePage().repeated(20) : ThousandBytePage();
    std::unique_ptr<TinyDisk> disk;
    if (how == "full") {
        // Mounted before the pages are written, so that they are on the small disk and use up its
        // room.
        disk = std::make_unique<TinyDisk>(dir_->path(), "64k");
        if (!disk->mounted())
            QSKIP("mounting a tmpfs needs root");
    }
    for (const QString& name : names)
        write(name, page);
    test_support::WriteBlock lock;
    if (how == "locked" && !lock.Apply(path(QStringLiteral("b.htm"))).isEmpty())
        QSKIP("neither chattr +i nor the permission bits make a write fail for this user here");
    if (how == "full") {
        // The disk is full for real: not even a small file fits beside the pages.
        QFile probe(path(QStringLiteral("probe")));
        QVERIFY(probe.open(QIODevice::WriteOnly));
        // A short write counts as full, and so does a failed flush, because QFile may take the
        // bytes into its buffer and meet the full disk only when it empties it.
        QVERIFY(probe.write(page.left(16 * 1024)) < 16 * 1024 || !probe.flush());
        probe.close();
        // Gives back what the probe took and keeps it out of the list of files compared below.
        probe.remove();
    }
    // One answer is enough: Não ends the questions, and after a Sim the recorder goes on answering
    // Sim, which covers the three questions of the full disk.
    messages_->answers = {goOn ? QMessageBox::Yes : QMessageBox::No};

    run();

    ProgressWindow* progress = OpenProgressWindow();
    QVERIFY(progress);
    const QStringList entries = Entries(progress);
    for (const ShownMessage& message : messages_->shown) {
        QCOMPARE(message.title, veltrano::AppTitle);
        QVERIFY(message.text == SaveQuestion ? message.isQuestion() : message.isNotice());
    }
    QVERIFY(!QGuiApplication::overrideCursor());
    // No leftovers of the refused writes beside the pages.
    QCOMPARE(QDir(dir_->path()).entryList(QDir::Files | QDir::Hidden), names);

    // The question keeps its words and names the page and the cause beneath them.
    QStringList causes;
    for (const ShownMessage& message : messages_->shown)
        if (message.text == SaveQuestion)
            causes << message.informative;
    if (how == "full") {
        // Each page that fails asks again; a Sim holds for that page and not for the rest of the
        // run.
        QCOMPARE(causes.size(), 3);
        for (int i = 0; i < 3; ++i)
            QVERIFY2(causes[i].startsWith(names[i] + QStringLiteral(": ")) && causes[i].contains(QStringLiteral("disco cheio")),
                     qPrintable(causes[i]));
    } else {
        QCOMPARE(causes, QStringList{QStringLiteral("b.htm: arquivo protegido contra gravação")});
    }
    if (how == "full") {
        QCOMPARE(messages_->texts(), (QStringList{SaveQuestion, SaveQuestion, SaveQuestion, SomeFailed}));
        QCOMPARE(entries, (QStringList{"a.htm\tnão gravado", "b.htm\tnão gravado", "c.htm\tnão gravado"}));
        // The new bytes are never written over the old ones before they are known to fit, so each
        // page survives its failed write.
        for (const QString& name : names)
            QCOMPARE(ReadAll(path(name)), page);
        // The cause is at hand in the entry's tooltip.
        QVERIFY(Child<QListWidget>(progress, "ResultList")->item(0)->toolTip().contains(QStringLiteral("disco cheio")));
        pressOk(progress);
        return;
    }

    QCOMPARE(ReadAll(path(QStringLiteral("a.htm"))).size(), 802);
    QCOMPARE(ReadAll(path(QStringLiteral("b.htm"))), page);
    QCOMPARE(entries.mid(0, 2), (QStringList{"a.htm\t25%", "b.htm\tnão gravado"}));
    auto* ok = Child<QPushButton>(progress, "OkButton");
    auto* cancel = Child<QPushButton>(progress, "CancelButton");
    if (goOn) {
        QCOMPARE(messages_->texts(), (QStringList{SaveQuestion, SomeFailed}));
        QCOMPARE(entries.size(), 3);
        QCOMPARE(entries[2], QStringLiteral("c.htm\t25%"));
        QCOMPARE(ReadAll(path(QStringLiteral("c.htm"))).size(), 802);
        pressOk(progress);
        return;
    }
    // Não: the run ends at once, stopped. A page of the batch under way may be
    // on disk already; then it is listed.
    QCOMPARE(messages_->texts(), QStringList{SaveQuestion});
    const QByteArray c = ReadAll(path(QStringLiteral("c.htm")));
    // What must agree is the list and the disk: with a third entry c.htm is compacted, without one
    // it is untouched.
    if (entries.size() == 3)
        QCOMPARE(c.size(), 802);
    else
        QCOMPARE(c, page);
    QVERIFY(!mainWindow_->isEnabled());
    QVERIFY(!ok->isEnabled());
    QVERIFY(cancel->isEnabled());
    // After Não the window waits in this state, with Ok still disabled. Pressing Cancelar enables
    // Ok, which pressOk then checks.
    QTest::mouseClick(cancel, Qt::LeftButton);
    pressOk(progress);
}

void CompactDirectoryTest::pageGoneBeforeItIsRead()
{
    // The first page cannot be written, and while the run waits on the question
    // the last one, far from the pages under way, is removed.
    constexpr int count = 600;
    const QByteArray page = ThousandBytePage();
    const QStringList names = writeNumberedPages(count, page);
    test_support::WriteBlock lock(path(names.first()));
    if (!lock.Holds())
        QSKIP("neither chattr +i nor the permission bits make a write fail for this user here");
    messages_->onShown = [&](const ShownMessage& message) {
        if (message.text == SaveQuestion)
            QVERIFY(QFile::remove(path(names.last())));
    };

    run();

    // Not written and listed so, without a question of its own: the run went on to its end.
    ProgressWindow* progress = OpenProgressWindow();
    QVERIFY(progress);
    const QStringList entries = Entries(progress);
    QCOMPARE(entries.size(), count);
    QCOMPARE(entries.first(), names.first() + QStringLiteral("\tnão gravado"));
    QCOMPARE(entries.last(), names.last() + QStringLiteral("\tnão gravado"));
    // 598 of the 600: all but the locked first page and the removed last one.
    QCOMPARE(entries.filter(QStringLiteral("\t25%")).size(), count - 2);
    // A single question, the one about the first page. The missing page shows only in the list and
    // in the closing message.
    QCOMPARE(messages_->texts(), (QStringList{SaveQuestion, SomeFailed}));
    QVERIFY(Child<QPushButton>(progress, "OkButton")->isEnabled());
    pressOk(progress);
}

void CompactDirectoryTest::namesAreShownWholeOrElidedInTheMiddle_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("fits");

    QTest::newRow("a short name is shown whole") << "index.htm" << true;
    // Exactly twenty characters, ending included, so the limit itself is tested.
    QTest::newRow("a name of twenty characters is shown whole") << "relatorio-anual7.htm" << true;
    QTest::newRow("a long name keeps its start and its end")
        << "relatorio-anual-da-diretoria-com-todas-as-tabelas-2024.htm" << false;
}

void CompactDirectoryTest::namesAreShownWholeOrElidedInTheMiddle()
{
    QFETCH(QString, name);
    QFETCH(bool, fits);
    write(name, ThousandBytePage());

    run();

    ProgressWindow* progress = OpenProgressWindow();
    QVERIFY(progress);
    auto* list = Child<QListWidget>(progress, "ResultList");
    // The entry's own text keeps the full name. Shortening happens when it is painted, which is
    // why the painted texts are examined separately below.
    QCOMPARE(Entries(progress), QStringList{name + QStringLiteral("\t25%")});
    QCOMPARE(list->item(0)->toolTip(), path(name));

    // What the list paints: the name, whole or with its middle elided, and the figure.
    const QStringList painted = PaintedTexts(list->viewport()).texts();
    // One text for the name and one for the figure, so the tab that separates them in the entry is
    // not painted.
    QCOMPARE(painted.size(), 2);
    QCOMPARE(painted[1], QStringLiteral("25%"));
    const QFontMetrics metrics(list->font());
    const int room = list->viewport()->width();
    QVERIFY(metrics.horizontalAdvance(painted[0]) + metrics.horizontalAdvance(painted[1]) < room);
    if (fits) {
        QCOMPARE(painted[0], name);
    } else {
        const qsizetype ellipsis = painted[0].indexOf(QChar(0x2026));
        // At least four characters of the start must be left. A name without an ellipsis gives -1
        // and fails here as well.
        QVERIFY2(ellipsis > 3, qPrintable(painted[0]));
        QVERIFY(name.startsWith(painted[0].left(ellipsis)));
        // Together with the line above: what stands before and after the ellipsis is the real
        // start and end of the name, with nothing altered.
        QVERIFY(name.endsWith(painted[0].mid(ellipsis + 1)));
        QVERIFY(painted[0].endsWith(QStringLiteral(".htm")));
    }

    // The current file's caption is elided the same way, with the path as its tooltip.
    auto* caption = Child<QLabel>(progress, "CurrentFileLabel");
    const QString whole = QStringLiteral(" 1 - ") + name;
    QCOMPARE(progress->currentFileCaption(), whole);
    QCOMPARE(caption->toolTip(), path(name));
    QVERIFY(caption->fontMetrics().horizontalAdvance(caption->text()) <= caption->contentsRect().width());
    QVERIFY(caption->geometry().right() < progress->width());
    if (fits) {
        QCOMPARE(caption->text(), whole);
    } else {
        const qsizetype ellipsis = caption->text().indexOf(QChar(0x2026));
        // The prefix " 1 - " takes up five characters, so a position beyond 5 means that at least
        // one character of the name itself is left.
        QVERIFY2(ellipsis > 5, qPrintable(caption->text()));
        QVERIFY(whole.startsWith(caption->text().left(ellipsis)));
        QVERIFY(whole.endsWith(caption->text().mid(ellipsis + 1)));
    }
    pressOk(progress);
}

void CompactDirectoryTest::nameThatIsNotUtf8()
{
    // "pasta\xe7/lat\xe9.htm": ç and é in Latin-1, not valid UTF-8. The chooser
    // opens on that directory, the run works on the bytes, and the window shows
    // a readable form of the names.
    const QByteArray folder = QFile::encodeName(dir_->path()) + "/pasta\xe7";
    const QByteArray raw = folder + "/lat\xe9.htm";
    // The names are handled as bytes through the system calls, because a QString would be encoded
    // as UTF-8 on its way to the disk and give a different name.
    QCOMPARE(::mkdir(folder.constData(), 0755), 0);
    // QTemporaryDir cannot remove names that are not UTF-8.
    struct Removal {
        QByteArray file, folder;
        // Runs however the test ends, also when a check leaves it early, and before cleanup()
        // removes the temporary directory. The file goes first because rmdir refuses a directory
        // that is not empty.
        ~Removal() { ::unlink(file.constData()), ::rmdir(folder.constData()); }
    } removal{raw, folder};
    const QByteArray page = ThousandBytePage();
    const int fd = ::open(raw.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    QVERIFY(fd >= 0);
    QCOMPARE(::write(fd, page.constData(), size_t(page.size())), ssize_t(page.size()));
    ::close(fd);
    // run() takes a QString and cannot express this directory, so the steps it would do are done
    // here by hand.
    QCOMPARE(::chdir(folder.constData()), 0);

    ChooserDriver driver(ClickOk);
    veltrano::CompactDirectory(mainWindow_.get(), {});
    QVERIFY(driver.acted);

    ProgressWindow* progress = OpenProgressWindow();
    QVERIFY(progress);
    // The byte e9 is shown as é, the character it stands for in Latin-1, and not as a replacement
    // mark.
    QCOMPARE(Entries(progress), QStringList{QStringLiteral("lat\u00e9.htm\t25%")});
    QCOMPARE(Child<QListWidget>(progress, "ResultList")->item(0)->toolTip(),
             dir_->path() + QStringLiteral("/pasta\u00e7/lat\u00e9.htm"));
    QCOMPARE(progress->currentFileCaption(), QStringLiteral(" 1 - lat\u00e9.htm"));
    QCOMPARE(messages_->texts(), QStringList{Success});
    struct stat info {};
    // Looks the file up under its original bytes: the compacted page has taken the place of that
    // file and not of one with the readable name.
    QCOMPARE(::stat(raw.constData(), &info), 0);
    QCOMPARE(qint64(info.st_size), qint64(802));
    pressOk(progress);
}

void CompactDirectoryTest::captionsHaveABlankAfterTheirColon()
{
    // The window is used on its own, without a run, and is destroyed before cleanup() deletes its
    // parent.
    ProgressWindow progress(mainWindow_.get());
    progress.setCount(QStringLiteral("2000"));
    progress.setCurrentFile(QStringLiteral(" 1 - a.htm"), path(QStringLiteral("a.htm")));
    progress.refresh();
    progress.show();

    const struct {
        const char* caption;
        const char* value;
        QString text;
    } pairs[] = {{"FileCountLabel", "CountLabel", QStringLiteral("2000")},
                 {"FileNameLabel", "CurrentFileLabel", QStringLiteral(" 1 - a.htm")}};
    for (const auto& pair : pairs) {
        auto* caption = Child<QLabel>(&progress, pair.caption);
        auto* value = Child<QLabel>(&progress, pair.value);
        QCOMPARE(value->text(), pair.text);
        const QFontMetrics metrics(caption->font());
        // One blank between the colon and the value's first character: the
        // current file's caption brings its own, the count gets it from its place.
        const int captionEnd = caption->x() + metrics.horizontalAdvance(caption->text());
        // The gap from the end of the caption's text to the start of the value, plus the blanks
        // the value begins with. " 1 - a.htm" has 10 characters and 9 when trimmed, so the width
        // of one blank is added; "2000" adds none.
        const int blanks = value->x() + value->contentsRect().left() - captionEnd
                           + metrics.horizontalAdvance(pair.text.left(pair.text.size() - pair.text.trimmed().size()));
        const int blank = metrics.horizontalAdvance(QLatin1Char(' '));
        // Less than one blank would let the two run together, three or more would look torn apart.
        // The range leaves room for differences between fonts.
        QVERIFY2(blanks >= blank && blanks < 3 * blank, qPrintable(QStringLiteral("%1: %2 px").arg(pair.value).arg(blanks)));
        // And the caption itself is not cut.
        QVERIFY2(caption->width() >= metrics.horizontalAdvance(caption->text()), pair.caption);
    }
    // Painting the whole window shows that the count really appears, which a label's text alone
    // does not prove.
    const QStringList painted = PaintedTexts(&progress).texts();
    QVERIFY2(painted.contains(QStringLiteral("2000")), qPrintable(painted.join(u'|')));
}

// Supplies a main() with a QApplication, which the widgets need. The include after it brings in
// the code moc generates, because the Q_OBJECT class is defined in this source and not in a
// header.
QTEST_MAIN(CompactDirectoryTest)
#include "compact_directory_test.moc"
