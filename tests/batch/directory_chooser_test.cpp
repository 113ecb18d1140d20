/*
 * Drives the DirectoryChooser dialog through real mouse and key events and checks what it lists,
 * which directory it opens, and which bytes it answers with. Each test starts in a fresh temporary
 * tree that is made the process's current directory, because the chooser opens on that directory
 * and moves it as the user navigates. Tests that need the final answer set up a ChooserDriver
 * first and then call Choose, which returns only once the chooser has been answered. The others
 * build a chooser on the stack and inspect it directly. The list is refilled after the event that
 * opened a directory, so events must be processed before the new entries are read.
 */
#include "batch_fixture.h"

#include "batch/directory_chooser.h"
#include "platform/window_services.h"
#include "windows/program_texts.h"

#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <sys/stat.h>
#include <unistd.h>

using namespace batch_test;
using veltrano::DirectoryChooser;

namespace {

// What a double click delivers: press, release, double click, release. The list
// is rebuilt after the event, as the directory list does it.
void DoubleClick(QListWidget* list, QListWidgetItem* item)
{
    // The position is taken before the first event and item is not touched afterwards, because
    // opening the directory refills the list and the pointer may then be stale.
    const QPoint centre = list->visualItemRect(item).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, centre);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, centre);
    QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, centre);
    // Lets the pending refill run, so that callers can read the new entries straight after this
    // function.
    QCoreApplication::processEvents();
}

// The chooser's answer for a directory named in UTF-8.
std::optional<QByteArray> Answer(const QString& directory)
{
    // Wrapped in an optional so that QCOMPARE can set it directly against what Choose returns; an
    // empty result then fails the comparison instead of being dereferenced.
    return QFile::encodeName(directory);
}

}  // namespace

// Qt Test runs the private slots in turn, with init before and cleanup after each test function
// and each data row. A slot ending in _data only fills the table for the slot of the same name,
// which then runs once per row.
class DirectoryChooserTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void opensOnTheCurrentDirectory();
    void answer_data();
    void answer();
    void singleClickHighlightsDoubleClickOpens();
    void returnOpensTheHighlightedDirectory_data();
    void returnOpensTheHighlightedDirectory();
    void directoryNameThatIsNotUtf8();
    void doubleClickOnAnAncestorGoesUp();
    void navigationOutlivesCancelar();
    void drivesAreWhatAUserWouldPick();
    void pickingADriveOpensIt();
    void unavailableDriveFallsBackToRoot();

private:
    QStringList listedNames(DirectoryChooser& chooser) const;

    // These three are made anew in init and dropped in cleanup, so directories and navigation from
    // one test do not leak into the next.
    std::unique_ptr<QTemporaryDir> temp_;
    std::unique_ptr<CurrentDirectoryGuard> cwd_;
    std::unique_ptr<QWidget> mainWindow_;
};

void DirectoryChooserTest::init()
{
    // The guard has to exist before setCurrent below changes the current directory, which belongs
    // to the whole process.
    cwd_ = std::make_unique<CurrentDirectoryGuard>();
    temp_ = std::make_unique<QTemporaryDir>();
    QVERIFY(temp_->isValid());
    const QDir dir(temp_->path());
    // "beta" is made before "Alpha" though the tests expect "Alpha" first, so creation order
    // cannot pass for sorting. ".hidden" and the page file made below are decoys that must not
    // appear in the list.
    for (const char* sub : {"beta", "Alpha", ".hidden", "beta/inner"})
        QVERIFY(dir.mkpath(QString::fromLatin1(sub)));
    QVERIFY(WriteAll(dir.filePath(QStringLiteral("page.htm")), "<p>x</p>"));
    QVERIFY(QDir::setCurrent(temp_->path()));
    mainWindow_ = std::make_unique<QWidget>();
    // Gives the main window an icon of its own, so that a test can tell whether the chooser shows
    // that same icon.
    QPixmap icon(16, 16);
    icon.fill(Qt::red);
    mainWindow_->setWindowIcon(QIcon(icon));
    mainWindow_->show();
}

void DirectoryChooserTest::cleanup()
{
    // Choosers that tests put on the stack are already destroyed when this runs, so none outlives
    // the window it was given.
    mainWindow_.reset();
    // The guard goes before temp_, because the directory about to be deleted is often still the
    // current one.
    cwd_.reset();
    temp_.reset();
}

QStringList DirectoryChooserTest::listedNames(DirectoryChooser& chooser) const
{
    QStringList names;
    auto* list = Child<QListWidget>(&chooser, "DirectoryList");
    for (int i = 0; i < list->count(); ++i)
        names.append(list->item(i)->text());
    return names;
}

void DirectoryChooserTest::opensOnTheCurrentDirectory()
{
    DirectoryChooser chooser(mainWindow_.get());
    chooser.show();

    QCOMPARE(chooser.windowTitle(), QStringLiteral("Escolha o Diretório"));
    const Qt::WindowFlags flags = chooser.windowFlags();
    QVERIFY(!flags.testFlag(Qt::WindowSystemMenuHint));
    QVERIFY(!flags.testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
    // Equal minimum and maximum sizes are what makes the window impossible to resize.
    QCOMPARE(chooser.minimumSize(), chooser.maximumSize());
    QCOMPARE(chooser.size(), QSize(272, 209));
    // Copies of a QIcon share its cache key, so this proves the icon was taken from the main
    // window, not merely drawn alike.
    QCOMPARE(chooser.windowIcon().cacheKey(), mainWindow_->windowIcon().cacheKey());
    QCOMPARE(Child<QLabel>(&chooser, "DriveLabel")->text(), QStringLiteral("Drive:"));
    QCOMPARE(Child<QLabel>(&chooser, "DirectoryLabel")->text(), QStringLiteral("Diretório:"));
    for (const char* name : {"DriveLabel", "DirectoryLabel"}) {
        auto* caption = Child<QLabel>(&chooser, name);
        // A label narrower than its size hint would cut off its text in the font in use.
        QVERIFY2(caption->width() >= caption->sizeHint().width(), name);
    }
    QCOMPARE(Child<QPushButton>(&chooser, "OkButton")->text(), QStringLiteral("Ok"));
    QCOMPARE(Child<QPushButton>(&chooser, "CancelButton")->text(), QStringLiteral("Cancelar"));
    QCOMPARE(Child<QPushButton>(&chooser, "OkButton")->geometry(), QRect(168, 24, 97, 25));

    // The drive list has the focus, and Tab walks the lists and then the buttons.
    QWidget* drives = Child<QWidget>(&chooser, "DriveList");
    QCOMPARE(chooser.focusWidget(), drives);
    QStringList chain;
    // The focus chain is a ring, so the walk ends when it comes back to the drive list. The limit
    // of ten collected names is a second way out.
    for (QWidget* w = drives->nextInFocusChain(); w != drives && chain.size() < 10; w = w->nextInFocusChain()) {
        if (w->focusPolicy() & Qt::TabFocus)
            chain.append(w->objectName());
    }
    QCOMPARE(chain, (QStringList{"DirectoryList", "OkButton", "CancelButton"}));

    // The open directory under its ancestors, its visible subdirectories under it, and nothing else.
    QStringList expected{"/"};
    // For a temporary path /tmp/x this gives "/", "tmp", "x", so openRow is 2, and "Alpha" and
    // "beta" follow in rows 3 and 4. "inner" is absent because only direct subdirectories are
    // listed.
    expected += temp_->path().split(u'/', Qt::SkipEmptyParts);
    const qsizetype openRow = expected.size() - 1;
    expected += QStringList{"Alpha", "beta"};
    QCOMPARE(listedNames(chooser), expected);
    QCOMPARE(Child<QListWidget>(&chooser, "DirectoryList")->currentRow(), openRow);
    QCOMPARE(chooser.openDirectory(), temp_->path());
}

void DirectoryChooserTest::answer_data()
{
    QTest::addColumn<QString>("directory");  // relative to the temporary directory, or "/"
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("expected");   // "" or "open" for the open directory plus "/"

    // Two places times four ways of leaving make eight rows. Root gets its own rows because its
    // path already ends in a slash.
    for (const char* where : {"/", "beta"}) {
        const QString place = QString::fromLatin1(where);
        const QString label = place == "/" ? QStringLiteral("root") : QStringLiteral("subdirectory");
        QTest::addRow("Ok on %s", qPrintable(label)) << place << "ok" << "open";
        QTest::addRow("Cancelar on %s", qPrintable(label)) << place << "cancel" << "";
        QTest::addRow("window-manager close on %s", qPrintable(label)) << place << "close" << "";
        QTest::addRow("Escape on %s", qPrintable(label)) << place << "escape" << "";
    }
}

void DirectoryChooserTest::answer()
{
    QFETCH(QString, directory);
    QFETCH(QString, how);
    QFETCH(QString, expected);

    const QString open = directory == "/" ? QStringLiteral("/") : temp_->filePath(directory);
    // The chooser takes its starting point from the current directory, so this must come before
    // Choose.
    QVERIFY(QDir::setCurrent(open));

    // The driver must exist before Choose is called, since nothing after that call runs until the
    // chooser is answered. A failed check in the lambda returns from the lambda only, not from the
    // test.
    ChooserDriver driver([&](DirectoryChooser& chooser) {
        QCOMPARE(chooser.openDirectory(), open);
        if (how == "ok")
            QTest::mouseClick(Child<QPushButton>(&chooser, "OkButton"), Qt::LeftButton);
        else if (how == "cancel")
            QTest::mouseClick(Child<QPushButton>(&chooser, "CancelButton"), Qt::LeftButton);
        else if (how == "close")
            RequestClose(&chooser);
        else
            QTest::keyClick(&chooser, Qt::Key_Escape);
    });
    const std::optional<QByteArray> chosen = DirectoryChooser::Choose(mainWindow_.get());

    // Without this, the rows expecting no answer would also pass if the lambda had never run.
    QVERIFY(driver.acted);
    // The answer ends in exactly one slash: "/" stays "/", while the subdirectory gives its path
    // plus "/".
    if (expected == "open")
        QCOMPARE(chosen, Answer(directory == "/" ? QStringLiteral("/") : open + "/"));
    else
        QVERIFY(!chosen);
}

void DirectoryChooserTest::singleClickHighlightsDoubleClickOpens()
{
    const QString beta = temp_->filePath(QStringLiteral("beta"));
    ChooserDriver driver([&](DirectoryChooser& chooser) {
        auto* list = Child<QListWidget>(&chooser, "DirectoryList");
        QListWidgetItem* item = list->findItems(QStringLiteral("beta"), Qt::MatchExactly).value(0);
        QVERIFY(item);
        const QPoint centre = list->visualItemRect(item).center();

        // One click may move the highlight only; both the open directory and the process's current
        // directory must stay where they were.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, centre);
        QCOMPARE(list->currentItem(), item);
        QCOMPARE(chooser.openDirectory(), temp_->path());
        QCOMPARE(QDir::currentPath(), temp_->path());

        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, centre);
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, centre);
        // Opened and made current by the double click itself, before any other event.
        QCOMPARE(chooser.openDirectory(), beta);
        // Checked before the release and before events are processed, so a chooser that postponed
        // the change along with the refill would fail here.
        QCOMPARE(QDir::currentPath(), beta);
        QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, centre);
        QCoreApplication::processEvents();
        // Everything from "beta" to the end must be "beta" and "inner", which also shows that the
        // former sibling "Alpha" is gone.
        QCOMPARE(listedNames(chooser).mid(listedNames(chooser).indexOf("beta")), (QStringList{"beta", "inner"}));

        // A single click on the subdirectory and Ok: the open directory is the answer.
        QListWidgetItem* inner = list->findItems(QStringLiteral("inner"), Qt::MatchExactly).value(0);
        // Looked up only after the refill, since entries found earlier belong to the old list.
        QVERIFY(inner);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(inner).center());
        ClickOk(chooser);
    });
    const std::optional<QByteArray> chosen = DirectoryChooser::Choose(mainWindow_.get());
    QVERIFY(driver.acted);
    QCOMPARE(chosen, Answer(beta + "/"));
}

void DirectoryChooserTest::returnOpensTheHighlightedDirectory_data()
{
    QTest::addColumn<QString>("start");      // relative to the temporary directory
    QTest::addColumn<QString>("highlight");  // the entry's text
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("opened");     // relative to the temporary directory

    QTest::newRow("Return on a subdirectory opens it") << "" << "beta" << int(Qt::Key_Return) << "beta";
    QTest::newRow("Enter on the keypad opens it too") << "" << "Alpha" << int(Qt::Key_Enter) << "Alpha";
    // Starts two levels down, so "beta" is listed as an ancestor above the open directory rather
    // than as a subdirectory.
    QTest::newRow("Return on an ancestor goes up") << "beta/inner" << "beta" << int(Qt::Key_Return) << "beta";
}

void DirectoryChooserTest::returnOpensTheHighlightedDirectory()
{
    QFETCH(QString, start);
    QFETCH(QString, highlight);
    QFETCH(int, key);
    QFETCH(QString, opened);
    // An empty start means the temporary directory itself.
    QVERIFY(QDir::setCurrent(temp_->filePath(start)));
    const QString target = temp_->filePath(opened);

    ChooserDriver driver([&](DirectoryChooser& chooser) {
        auto* list = Child<QListWidget>(&chooser, "DirectoryList");
        // From the drive list, which has the focus at opening, to the directory list.
        QVERIFY(QTest::qWaitForWindowActive(&chooser));
        QTest::keyClick(chooser.focusWidget(), Qt::Key_Tab);
        QCOMPARE(chooser.focusWidget(), list);
        // If no entry matches, value(0) is null and row() gives -1, which the next check catches.
        const int row = list->row(list->findItems(highlight, Qt::MatchExactly).value(0));
        QVERIFY(row >= 0);
        // Only one of the two loops runs. From the temporary directory, "beta" is two steps down,
        // past "Alpha"; from beta/inner it is one step up.
        while (list->currentRow() < row)
            QTest::keyClick(list, Qt::Key_Down);
        while (list->currentRow() > row)
            QTest::keyClick(list, Qt::Key_Up);
        // Moving the highlight with the arrow keys must not open anything. cleanPath drops a
        // trailing slash that an empty start could leave.
        QCOMPARE(chooser.openDirectory(), QDir::cleanPath(temp_->filePath(start)));

        QTest::keyClick(list, Qt::Key(key));
        QCOMPARE(chooser.openDirectory(), target);
        QCOMPARE(QDir::currentPath(), target);
        QCoreApplication::processEvents();
        // The list now shows the opened directory, highlighted, and the chooser is still open.
        QCOMPARE(list->currentItem()->text(), QFileInfo(target).fileName());
        QVERIFY(chooser.isVisible());
        ClickOk(chooser);
    });
    const std::optional<QByteArray> chosen = DirectoryChooser::Choose(mainWindow_.get());
    QVERIFY(driver.acted);
    QCOMPARE(chosen, Answer(target + "/"));
}

void DirectoryChooserTest::directoryNameThatIsNotUtf8()
{
    // "lat\xe9": é in Latin-1. Shown readably, opened and answered by its bytes.
    const QByteArray raw = QFile::encodeName(temp_->path()) + "/lat\xe9";
    const QByteArray inner = raw + "/sub\xe7";
    QCOMPARE(::mkdir(raw.constData(), 0755), 0);
    QCOMPARE(::mkdir(inner.constData(), 0755), 0);
    // QTemporaryDir cannot remove names that are not UTF-8.
    struct Removal {
        QByteArray inner, outer;
        // Runs on every way out of the test, including a failed check, and before cleanup deletes
        // the temporary directory. The inner directory goes first because rmdir removes only empty
        // ones.
        ~Removal() { ::rmdir(inner.constData()), ::rmdir(outer.constData()); }
    } removal{inner, raw};
    ChooserDriver driver([&](DirectoryChooser& chooser) {
        auto* list = Child<QListWidget>(&chooser, "DirectoryList");
        QListWidgetItem* item = list->findItems(QStringLiteral("lat\u00e9"), Qt::MatchExactly).value(0);
        QVERIFY2(item, qPrintable(listedNames(chooser).join(u'|')));
        list->setFocus();
        list->setCurrentItem(item);
        QTest::keyClick(list, Qt::Key_Return);
        QCOMPARE(chooser.openDirectoryBytes(), raw);
        char here[4096];
        // getcwd returns the bytes as the system holds them, whereas QDir::currentPath would pass
        // them through a QString and could alter them.
        QVERIFY(::getcwd(here, sizeof here));
        QCOMPARE(QByteArray(here), raw);
        QCoreApplication::processEvents();
        // The last two entries are the opened directory and its only subdirectory, both in
        // readable form.
        QCOMPARE(listedNames(chooser).mid(listedNames(chooser).size() - 2),
                 (QStringList{QStringLiteral("lat\u00e9"), QStringLiteral("sub\u00e7")}));
        ClickOk(chooser);
    });
    const std::optional<QByteArray> chosen = DirectoryChooser::Choose(mainWindow_.get());
    QVERIFY(driver.acted);
    // Compared with the raw bytes rather than through Answer, which would encode the é as two
    // bytes in UTF-8 and never match the single E9.
    QCOMPARE(chosen, std::optional<QByteArray>(raw + "/"));
}

void DirectoryChooserTest::doubleClickOnAnAncestorGoesUp()
{
    QVERIFY(QDir::setCurrent(temp_->filePath(QStringLiteral("beta/inner"))));
    DirectoryChooser chooser(mainWindow_.get());
    chooser.show();
    QVERIFY(QTest::qWaitForWindowActive(&chooser));
    auto* list = Child<QListWidget>(&chooser, "DirectoryList");
    QListWidgetItem* beta = list->findItems(QStringLiteral("beta"), Qt::MatchExactly).value(0);
    QVERIFY(beta);
    DoubleClick(list, beta);
    QCOMPARE(chooser.openDirectory(), temp_->filePath(QStringLiteral("beta")));
    QCOMPARE(listedNames(chooser).last(), QStringLiteral("inner"));

    // Row 0 is the root, fetched anew because the first double click refilled the list.
    DoubleClick(list, list->item(0));
    QCOMPARE(chooser.openDirectory(), QStringLiteral("/"));
    QCOMPARE(QDir::currentPath(), QStringLiteral("/"));
    // Going up to the root in the directory list must leave the drive list on "/", its first
    // entry.
    QCOMPARE(Child<QComboBox>(&chooser, "DriveList")->currentIndex(), 0);
}

void DirectoryChooserTest::navigationOutlivesCancelar()
{
    const QString beta = temp_->filePath(QStringLiteral("beta"));
    ChooserDriver navigate([&](DirectoryChooser& chooser) {
        QVERIFY(chooser.openDirectoryPath(beta));
        QTest::mouseClick(Child<QPushButton>(&chooser, "CancelButton"), Qt::LeftButton);
    });
    // Cancelling yields no answer, yet the checks below require the current directory to stay at
    // beta, and a second chooser to open there.
    QVERIFY(!DirectoryChooser::Choose(mainWindow_.get()));
    QVERIFY(navigate.acted);
    QCOMPARE(QDir::currentPath(), beta);

    ChooserDriver reopen([&](DirectoryChooser& chooser) {
        QCOMPARE(chooser.openDirectory(), beta);
        ClickOk(chooser);
    });
    const std::optional<QByteArray> chosen = DirectoryChooser::Choose(mainWindow_.get());
    QVERIFY(reopen.acted);
    QCOMPARE(chosen, Answer(beta + "/"));
}

void DirectoryChooserTest::drivesAreWhatAUserWouldPick()
{
    const QStringList drives = DirectoryChooser::AvailableDrives();
    QVERIFY(!drives.isEmpty());
    QCOMPARE(drives.first(), QStringLiteral("/"));
    // When the home directory is itself "/", the list would hold it twice, so no second entry is
    // demanded. value(1) gives an empty string if the entry is missing, so the comparison fails
    // without reading past the end.
    if (QDir::homePath() != "/")
        QCOMPARE(drives.value(1), QDir::cleanPath(QDir::homePath()));
    for (const QString& drive : drives) {
        for (const char* pseudo : {"/proc", "/sys", "/dev", "/run"}) {
            const QString place = QString::fromLatin1(pseudo);
            // The added slash limits the match to whole path components: "/dev/shm" is rejected
            // but "/devices" is not. Paths below /run/media/ are allowed although they lie under
            // /run.
            QVERIFY2((drive != place && !drive.startsWith(place + "/")) || drive.startsWith("/run/media/"),
                     qPrintable(drive));
        }
    }
    // removeDuplicates returns how many entries it removed, so 0 means all are distinct. It
    // changes the list, hence the copy.
    QCOMPARE(QStringList(drives).removeDuplicates(), 0);

    DirectoryChooser chooser(mainWindow_.get());
    auto* list = Child<QComboBox>(&chooser, "DriveList");
    QCOMPARE(list->count(), drives.size());
    QCOMPARE(list->itemText(0), QStringLiteral("/"));
}

void DirectoryChooserTest::pickingADriveOpensIt()
{
    // Starts at the root, so that ending in the temporary directory can only come from picking the
    // drive.
    QVERIFY(QDir::setCurrent(QStringLiteral("/")));
    DirectoryChooser chooser(mainWindow_.get());
    chooser.show();
    auto* drives = Child<QComboBox>(&chooser, "DriveList");
    // The temporary directory stands in for a mounted volume.
    drives->addItem(temp_->path(), temp_->path());
    MessageRecorder messages;

    drives->setFocus();
    // End selects the last entry of a closed combo box, which is the one just added, and so
    // changes the drive as a user would.
    QTest::keyClick(drives, Qt::Key_End);
    QCOMPARE(drives->currentIndex(), drives->count() - 1);
    QCOMPARE(chooser.openDirectory(), temp_->path());
    QCOMPARE(QDir::currentPath(), temp_->path());
    QCOMPARE(messages.texts(), QStringList());
}

void DirectoryChooserTest::unavailableDriveFallsBackToRoot()
{
    // This chooser starts in the temporary directory, so reaching "/" below proves a real move and
    // not just staying put.
    DirectoryChooser chooser(mainWindow_.get());
    chooser.show();
    auto* drives = Child<QComboBox>(&chooser, "DriveList");
    // A volume whose mount point is gone, like a drive without its medium.
    const QString gone = temp_->filePath(QStringLiteral("unmounted"));
    drives->addItem(gone, gone);
    MessageRecorder messages;

    drives->setFocus();
    QTest::keyClick(drives, Qt::Key_End);

    // Exactly one message: the fallback to the root must not raise a second one.
    QCOMPARE(messages.shown.size(), size_t(1));
    QCOMPARE(messages.shown[0].text, QStringLiteral("Drive não disponível no momento."));
    QCOMPARE(messages.shown[0].title, veltrano::ShortTitle);
    QVERIFY(messages.shown[0].isNotice());
    // The drive list, the open directory, the current directory and the directory list must all
    // agree on the root afterwards, and the chooser must stay open for another choice.
    QCOMPARE(drives->currentIndex(), 0);
    QCOMPARE(drives->currentText(), QStringLiteral("/"));
    QCOMPARE(chooser.openDirectory(), QStringLiteral("/"));
    QCOMPARE(QDir::currentPath(), QStringLiteral("/"));
    QCOMPARE(listedNames(chooser).first(), QStringLiteral("/"));
    QVERIFY(chooser.isVisible());
}

// Supplies main() and the application object. The moc output is included after it because a
// Q_OBJECT class defined in a .cpp needs its generated code in the same translation unit.
QTEST_MAIN(DirectoryChooserTest)
#include "directory_chooser_test.moc"
