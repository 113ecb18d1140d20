#include "batch_fixture.h"

#include "batch/batch_state.h"
#include "batch/compact_directory.h"
#include "batch/progress_window.h"
#include "engine/compaction.h"
#include "platform/window_services.h"
#include "tests/support/write_block.h"
#include "windows/program_texts.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <map>

using namespace batch_test;
using veltrano::BatchCancelled;
using veltrano::ProgressWindow;

namespace {

const QString Success = QStringLiteral("Arquivos comprimidos com sucesso!");
const QString Interrupted = QStringLiteral("Compactação Interrompida.");
const QString Error = QStringLiteral("Ocorreu um erro.");
const QString SaveQuestion = QStringLiteral("Erro ao salvar arquivo, deseja continuar assim mesmo?");
const QString NoPages = QStringLiteral("Este diretório não possui nenhum arquivo HTML.");

// Ten lines of 100 bytes whose trailing blanks go: 1000 bytes compact to 800, "25%".
QByteArray ThousandBytePage()
{
    const QByteArray text = "<p>" + QByteArray(75, 'a');
    QByteArray page;
    for (int i = 0; i < 9; ++i)
        page += text + QByteArray(20, ' ') + "\r\n";
    return page + text + QByteArray(22, ' ');
}

// A page that shrinks, padded with trailing blanks to exactly `size` bytes.
QByteArray ShrinkingPage(int size)
{
    QByteArray page;
    const QByteArray line = "<strong>x</strong>    \r\n";
    while (page.size() + line.size() <= size - 1)
        page += line;
    return page + QByteArray(size - page.size() - 1, ' ') + "x";
}

QByteArray Compacted(const QByteArray& page)
{
    const std::string result =
        veltrano::CompactPage(page.toStdString(), veltrano::DeriveCompactionOptions(veltrano::PageDeclarations{}));
    return QByteArray::fromStdString(result) + "\r\n";
}

}  // namespace

class CompactDirectoryTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void pageFilesAreChosenByName();
    void eachFile_data();
    void eachFile();
    void optionFlags_data();
    void optionFlags();
    void optionFlagsAreReadForEachFile();
    void runWithoutProgressWindow_data();
    void runWithoutProgressWindow();
    void windowStatesDuringAndAfterTheRun();
    void cancel_data();
    void cancel();
    void okAfterCancelarEndsTheRunQuietly();
    void secondRunAfterAnInterruptedOneStartsClean();
    void closeAfterTheRunActsAsOk_data();
    void closeAfterTheRunActsAsOk();
    void writeProtectedPage_data();
    void writeProtectedPage();
    void pageRemovedBetweenListingAndReading();
    void fortyThousandPages();

private:
    QString path(const QString& name) const { return dir_->filePath(name); }
    void write(const QString& name, const QByteArray& bytes) { QVERIFY(WriteAll(path(name), bytes)); }
    // Chooses `directory` (the temporary one by default) with Ok in the real chooser and runs the command.
    void run(const QString& directory = {});
    void pressOk(ProgressWindow* progress);

    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<CurrentDirectoryGuard> cwd_;
    std::unique_ptr<QWidget> mainWindow_;
    // What the main window hands to the run.
    veltrano::PageDeclarations declarations_;
    std::unique_ptr<MessageRecorder> messages_;
};

void CompactDirectoryTest::init()
{
    cwd_ = std::make_unique<CurrentDirectoryGuard>();
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    mainWindow_ = std::make_unique<QWidget>();
    mainWindow_->setObjectName(QStringLiteral("MainWindow"));
    mainWindow_->show();
    messages_ = std::make_unique<MessageRecorder>();
    declarations_ = {};
    BatchCancelled = false;
}

void CompactDirectoryTest::cleanup()
{
    veltrano::SetBatchFileHook({});
    messages_.reset();
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (qobject_cast<ProgressWindow*>(widget))
            delete widget;
    }
    veltrano::platform::SetDefaultPointer();
    mainWindow_.reset();
    cwd_.reset();
    dir_.reset();
}

void CompactDirectoryTest::run(const QString& directory)
{
    QVERIFY(QDir::setCurrent(directory.isEmpty() ? dir_->path() : directory));
    ChooserDriver driver(ClickOk);
    veltrano::CompactDirectory(mainWindow_.get(), declarations_);
    QVERIFY(driver.acted);
}

void CompactDirectoryTest::pressOk(ProgressWindow* progress)
{
    QVERIFY(progress);
    auto* ok = Child<QPushButton>(progress, "OkButton");
    QVERIFY(ok->isEnabled());
    QTest::mouseClick(ok, Qt::LeftButton);
    FlushDeletes();
    QVERIFY(!AnyProgressWindow());
    QVERIFY(mainWindow_->isEnabled());
}

void CompactDirectoryTest::pageFilesAreChosenByName()
{
    const QByteArray page = ThousandBytePage();
    for (const char* name : {"a.htm", "b.html", "c.htx", "D.HTM", "e.txt", ".hidden.htm", "htm", "page.ht"})
        write(QString::fromLatin1(name), page);
    QVERIFY(QDir(dir_->path()).mkdir(QStringLiteral("folder.htm")));
    QStringList captions;
    veltrano::SetBatchFileHook([&](int, const QString&) {
        captions.append(Child<QLabel>(OpenProgressWindow(), "CurrentFileLabel")->text());
    });

    run();

    ProgressWindow* progress = OpenProgressWindow();
    QVERIFY(progress);
    QCOMPARE(Child<QLabel>(progress, "CountLabel")->text(), QStringLiteral("5"));
    const QStringList entries = Entries(progress);
    QCOMPARE(entries, (QStringList{"a.htm\t25%", "b.html\t25%", "c.htx\t25%", "D.HTM\t25%", "page.ht\t25%"}));
    QCOMPARE(captions, (QStringList{" 1 - a.htm", " 2 - b.html", " 3 - c.htx", " 4 - D.HTM", " 5 - page.ht"}));
    for (const char* name : {"a.htm", "b.html", "c.htx", "D.HTM", "page.ht"})
        QCOMPARE(ReadAll(path(QString::fromLatin1(name))).size(), 802);
    for (const char* name : {"e.txt", ".hidden.htm", "htm"})
        QCOMPARE(ReadAll(path(QString::fromLatin1(name))), page);
    QCOMPARE(messages_->texts(), QStringList{Success});
    pressOk(progress);
}

void CompactDirectoryTest::eachFile_data()
{
    QTest::addColumn<QByteArray>("page");
    QTest::addColumn<QString>("figure");  // empty: the figure the engine's result gives
    QTest::addColumn<bool>("rewritten");

    QTest::newRow("1000 bytes to 800 give 25% and an 802-byte file") << ThousandBytePage() << "25%" << true;
    QTest::newRow("a page of exactly 64000 bytes is compacted") << ShrinkingPage(64000) << "" << true;
    QTest::newRow("a page of 64001 bytes is left untouched") << ShrinkingPage(64001) << "0%" << false;
    QTest::newRow("a result of the same length is dropped") << QByteArray("<p>x</p>\r\n") << "0%" << false;
    QTest::newRow("a longer result is dropped") << QByteArray("<p>x</p>") << "0%" << false;
    QTest::newRow("an empty page is left as it is") << QByteArray() << "0%" << false;
    QTest::newRow("bytes above 127, NUL and a lone CR pass through")
        << QByteArray("<p>\xe9\xff") + '\0' + "\r   \r\n<em>x</em>" << "" << true;
}

void CompactDirectoryTest::eachFile()
{
    QFETCH(QByteArray, page);
    QFETCH(QString, figure);
    QFETCH(bool, rewritten);
    write(QStringLiteral("page.htm"), page);
    const QByteArray expected = Compacted(page);

    run();

    ProgressWindow* progress = OpenProgressWindow();
    QVERIFY(progress);
    const QByteArray now = ReadAll(path(QStringLiteral("page.htm")));
    if (rewritten) {
        const qsizetype compacted = expected.size() - 2;
        QCOMPARE(now, expected);
        QCOMPARE(now.size(), compacted + 2);
        if (figure.isEmpty())
            figure = QString::fromStdString(*veltrano::ImprovementText(double(compacted), double(page.size())));
    } else {
        QCOMPARE(now, page);
    }
    QCOMPARE(Entries(progress), QStringList{"page.htm\t" + figure});
    QCOMPARE(messages_->texts(), QStringList{Success});
    QCOMPARE(messages_->shown[0].title, veltrano::AppTitle);
    QCOMPARE(messages_->shown[0].flags, 48);
    pressOk(progress);
}

void CompactDirectoryTest::optionFlags_data()
{
    QTest::addColumn<bool>("keepLineBreaks");
    QTest::addColumn<bool>("removeQuotes");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("line breaks kept") << true << false << QByteArray("<a href=\"x\">y</a>\r\n<b>b</b>\r\n \r\n\r\n");
    QTest::newRow("lines joined, quotes kept") << false << false << QByteArray("<a href=\"x\">y</a> <b>b</b> \r\n");
    QTest::newRow("lines joined, quotes removed") << false << true << QByteArray("<a href=x>y</a> <b>b</b> \r\n");
}

void CompactDirectoryTest::optionFlags()
{
    QFETCH(bool, keepLineBreaks);
    QFETCH(bool, removeQuotes);
    QFETCH(QByteArray, expected);
    // Scripts keep the line breaks; no image maps and no font lists remove the quotes.
    declarations_ = {keepLineBreaks, !removeQuotes, false};
    write(QStringLiteral("page.htm"), "<a href=\"x\">y</a>  \r\n<strong>b</strong>\r\n");

    run();

    QCOMPARE(ReadAll(path(QStringLiteral("page.htm"))), expected);
    pressOk(OpenProgressWindow());
}

void CompactDirectoryTest::optionFlagsAreReadForEachFile()
{
    const QByteArray page = "<a href=\"x\">y</a>  \r\n<strong>b</strong>\r\n";
    write(QStringLiteral("a.htm"), page);
    write(QStringLiteral("b.htm"), page);
    veltrano::SetBatchFileHook([this](int index, const QString&) {
        if (index == 1)
            declarations_.scripts = false;
    });

    run();

    QCOMPARE(ReadAll(path(QStringLiteral("a.htm"))), QByteArray("<a href=\"x\">y</a>\r\n<b>b</b>\r\n \r\n\r\n"));
    QCOMPARE(ReadAll(path(QStringLiteral("b.htm"))), QByteArray("<a href=\"x\">y</a> <b>b</b> \r\n"));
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
    if (situation != "empty")
        QVERIFY(WriteAll(chosen + "/page.htm", "<p>x</p>   "));
    QVERIFY(QDir::setCurrent(chosen));
    veltrano::ChosenDirectory = QStringLiteral("/stale/");

    ChooserDriver driver([&](veltrano::DirectoryChooser& chooser) {
        if (situation == "cancel") {
            QTest::mouseClick(Child<QPushButton>(&chooser, "CancelButton"), Qt::LeftButton);
            return;
        }
        ClickOk(chooser);
        if (situation == "removed")
            QVERIFY(QDir(chosen).removeRecursively());
    });
    veltrano::CompactDirectory(mainWindow_.get(), declarations_);

    QVERIFY(driver.acted);
    QCOMPARE(messages_->texts(), expected);
    for (const ShownMessage& message : messages_->shown) {
        QCOMPARE(message.title, veltrano::AppTitle);
        QCOMPARE(message.flags, 48);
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
    bool checked = false;
    veltrano::SetBatchFileHook([&](int index, const QString&) {
        if (index != 0)
            return;
        ProgressWindow* progress = OpenProgressWindow();
        QVERIFY(progress);
        QCOMPARE(progress->windowTitle(), QStringLiteral("Compactando Diretório"));
        QVERIFY(!progress->windowFlags().testFlag(Qt::WindowSystemMenuHint));
        QVERIFY(!progress->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
        QVERIFY(!progress->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
        QCOMPARE(progress->size(), QSize(295, 153));
        QCOMPARE(progress->windowIcon().cacheKey(), mainWindow_->windowIcon().cacheKey());
        QCOMPARE(Child<QLabel>(progress, "FileNameLabel")->text(), QStringLiteral("Nome do Arquivo:"));
        QCOMPARE(Child<QLabel>(progress, "FileCountLabel")->text(), QStringLiteral("Número de Arquivos:"));
        QCOMPARE(Child<QLabel>(progress, "CountLabel")->text(), QStringLiteral("2"));
        QCOMPARE(Child<QLabel>(progress, "CurrentFileLabel")->text(), QStringLiteral(" 1 - a.htm"));
        // Captions are shown whole and stop short of the value beside them.
        for (const char* name : {"FileNameLabel", "FileCountLabel"}) {
            auto* caption = Child<QLabel>(progress, name);
            QVERIFY2(caption->width() >= caption->sizeHint().width(), name);
        }
        QVERIFY(Child<QLabel>(progress, "FileNameLabel")->fontMetrics().horizontalAdvance(QStringLiteral("Nome do Arquivo:"))
                < Child<QLabel>(progress, "CurrentFileLabel")->x() - Child<QLabel>(progress, "FileNameLabel")->x());
        QVERIFY(Entries(progress).isEmpty());
        auto* ok = Child<QPushButton>(progress, "OkButton");
        auto* cancel = Child<QPushButton>(progress, "CancelButton");
        QVERIFY(!ok->isEnabled());
        QVERIFY(cancel->isEnabled());
        QCOMPARE(progress->focusWidget(), cancel);
        QCOMPARE(cancel->nextInFocusChain(), Child<QWidget>(progress, "ResultList"));
        QVERIFY(!mainWindow_->isEnabled());
        QVERIFY(progress->isEnabled());
        QVERIFY(WaitPointerShown());
        checked = true;
    });

    run();

    QVERIFY(checked);
    ProgressWindow* progress = OpenProgressWindow();
    QVERIFY(progress);
    QCOMPARE(messages_->texts(), QStringList{Success});
    QVERIFY(messages_->shown[0].waitPointer);
    QVERIFY(!QGuiApplication::overrideCursor());
    QVERIFY(!mainWindow_->isEnabled());
    QVERIFY(Child<QPushButton>(progress, "OkButton")->isEnabled());
    QVERIFY(!Child<QPushButton>(progress, "CancelButton")->isEnabled());
    QCOMPARE(Entries(progress), (QStringList{"a.htm\t25%", "b.htm\t25%"}));
    // The entries stay until Ok, however long the window stays open.
    QTest::qWait(20);
    QCOMPARE(Entries(progress).size(), 2);
    pressOk(progress);
}

void CompactDirectoryTest::cancel_data()
{
    QTest::addColumn<int>("pressedDuring");  // 0-based index of the file
    QTest::addColumn<QString>("how");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<int>("written");

    QTest::newRow("Cancelar during a file other than the last") << 1 << "cancel" << QStringList{Interrupted} << 2;
    QTest::newRow("Cancelar during the last file") << 2 << "cancel" << QStringList{Success} << 3;
    QTest::newRow("window-manager close during the run acts as Cancelar")
        << 0 << "close" << QStringList{Interrupted} << 1;
}

void CompactDirectoryTest::cancel()
{
    QFETCH(int, pressedDuring);
    QFETCH(QString, how);
    QFETCH(QStringList, expected);
    QFETCH(int, written);
    const QStringList names{"a.htm", "b.htm", "c.htm"};
    for (const QString& name : names)
        write(name, ThousandBytePage());
    veltrano::SetBatchFileHook([&](int index, const QString&) {
        if (index != pressedDuring)
            return;
        ProgressWindow* progress = OpenProgressWindow();
        // Queued like a real click during the work: it is seen at the next event pass.
        if (how == "cancel")
            QMetaObject::invokeMethod(Child<QPushButton>(progress, "CancelButton"), &QAbstractButton::click,
                                      Qt::QueuedConnection);
        else
            QMetaObject::invokeMethod(progress, [progress] { RequestClose(progress); }, Qt::QueuedConnection);
    });

    run();
    QCoreApplication::processEvents();

    ProgressWindow* progress = OpenProgressWindow();
    QVERIFY(progress);
    QCOMPARE(messages_->texts(), expected);
    QVERIFY(messages_->shown[0].waitPointer);
    QCOMPARE(Entries(progress).size(), written);
    for (int i = 0; i < names.size(); ++i)
        QCOMPARE(ReadAll(path(names[i])).size(), i < written ? 802 : 1000);
    QVERIFY(Child<QPushButton>(progress, "OkButton")->isEnabled());
    QVERIFY(!Child<QPushButton>(progress, "CancelButton")->isEnabled());
    QVERIFY(!QGuiApplication::overrideCursor());
    QVERIFY(!mainWindow_->isEnabled());
    pressOk(progress);
}

void CompactDirectoryTest::okAfterCancelarEndsTheRunQuietly()
{
    for (const char* name : {"a.htm", "b.htm", "c.htm"})
        write(QString::fromLatin1(name), ThousandBytePage());
    veltrano::SetBatchFileHook([](int index, const QString&) {
        if (index != 0)
            return;
        ProgressWindow* progress = OpenProgressWindow();
        QMetaObject::invokeMethod(Child<QPushButton>(progress, "CancelButton"), &QAbstractButton::click,
                                  Qt::QueuedConnection);
        QMetaObject::invokeMethod(Child<QPushButton>(progress, "OkButton"), &QAbstractButton::click,
                                  Qt::QueuedConnection);
    });

    run();
    FlushDeletes();

    // The window is gone, so nothing more is reported and nothing is left disabled.
    QCOMPARE(messages_->texts(), QStringList());
    QVERIFY(!AnyProgressWindow());
    QVERIFY(mainWindow_->isEnabled());
    QVERIFY(!QGuiApplication::overrideCursor());
    QCOMPARE(ReadAll(path(QStringLiteral("a.htm"))).size(), 802);
    QCOMPARE(ReadAll(path(QStringLiteral("b.htm"))).size(), 1000);
}

void CompactDirectoryTest::secondRunAfterAnInterruptedOneStartsClean()
{
    write(QStringLiteral("a.htm"), ThousandBytePage());
    write(QStringLiteral("b.htm"), ThousandBytePage());
    veltrano::SetBatchFileHook([](int index, const QString&) {
        if (index != 0)
            return;
        ProgressWindow* progress = OpenProgressWindow();
        auto* cancel = Child<QPushButton>(progress, "CancelButton");
        QTest::mouseClick(cancel, Qt::LeftButton);
        // Cancelar only asks: Ok comes at once, Cancelar stays until the run has seen it.
        QVERIFY(BatchCancelled);
        QVERIFY(Child<QPushButton>(progress, "OkButton")->isEnabled());
        QVERIFY(cancel->isEnabled());
    });
    run();
    QCOMPARE(messages_->texts(), QStringList{Interrupted});
    pressOk(OpenProgressWindow());

    write(QStringLiteral("a.htm"), ThousandBytePage());
    messages_->shown.clear();
    bool checked = false;
    veltrano::SetBatchFileHook([&](int index, const QString&) {
        if (index != 0)
            return;
        ProgressWindow* progress = OpenProgressWindow();
        QVERIFY(!BatchCancelled);
        QVERIFY(Entries(progress).isEmpty());
        QVERIFY(!Child<QPushButton>(progress, "OkButton")->isEnabled());
        QVERIFY(Child<QPushButton>(progress, "CancelButton")->isEnabled());
        checked = true;
    });
    run();

    QVERIFY(checked);
    QCOMPARE(messages_->texts(), QStringList{Success});
    QCOMPARE(Entries(OpenProgressWindow()), (QStringList{"a.htm\t25%", "b.htm\t25%"}));
    pressOk(OpenProgressWindow());
}

void CompactDirectoryTest::closeAfterTheRunActsAsOk_data()
{
    QTest::addColumn<bool>("stopped");
    QTest::newRow("after a complete run") << false;
    QTest::newRow("after a run stopped on an error") << true;
}

void CompactDirectoryTest::closeAfterTheRunActsAsOk()
{
    QFETCH(bool, stopped);
    write(QStringLiteral("a.htm"), ThousandBytePage());
    if (stopped)
        veltrano::SetBatchFileHook([this](int, const QString&) { QFile::remove(path(QStringLiteral("a.htm"))); });

    run();

    ProgressWindow* progress = OpenProgressWindow();
    QVERIFY(progress);
    QVERIFY(!mainWindow_->isEnabled());
    RequestClose(progress);
    FlushDeletes();
    QVERIFY(!AnyProgressWindow());
    QVERIFY(mainWindow_->isEnabled());
}

void CompactDirectoryTest::writeProtectedPage_data()
{
    QTest::addColumn<int>("answer");
    QTest::newRow("Sim goes on with the next file") << IDYES;
    QTest::newRow("Não stops the run") << IDNO;
}

void CompactDirectoryTest::writeProtectedPage()
{
    QFETCH(int, answer);
    const QByteArray page = ThousandBytePage();
    for (const char* name : {"a.htm", "b.htm", "c.htm"})
        write(QString::fromLatin1(name), page);
    test_support::WriteBlock lock(path(QStringLiteral("b.htm")));
    if (!lock.Holds())
        QSKIP("neither chattr +i nor the permission bits make a write fail for this user here");
    messages_->yesNoAnswers = {answer};

    run();

    ProgressWindow* progress = OpenProgressWindow();
    QVERIFY(progress);
    QCOMPARE(ReadAll(path(QStringLiteral("a.htm"))).size(), 802);
    QCOMPARE(ReadAll(path(QStringLiteral("b.htm"))), page);
    QCOMPARE(messages_->shown.front().text, SaveQuestion);
    QCOMPARE(messages_->shown.front().title, veltrano::AppTitle);
    QCOMPARE(messages_->shown.front().flags, 52);
    // No leftovers of the refused write beside the pages.
    QCOMPARE(QDir(dir_->path()).entryList(QDir::Files | QDir::Hidden).size(), 3);
    auto* ok = Child<QPushButton>(progress, "OkButton");
    auto* cancel = Child<QPushButton>(progress, "CancelButton");
    QVERIFY(!QGuiApplication::overrideCursor());
    if (answer == IDYES) {
        QCOMPARE(messages_->texts(), (QStringList{SaveQuestion, Success}));
        QCOMPARE(Entries(progress), (QStringList{"a.htm\t25%", "b.htm\t25%", "c.htm\t25%"}));
        QCOMPARE(ReadAll(path(QStringLiteral("c.htm"))).size(), 802);
        pressOk(progress);
        return;
    }
    QCOMPARE(messages_->texts(), QStringList{SaveQuestion});
    QCOMPARE(Entries(progress), (QStringList{"a.htm\t25%", "b.htm\t25%"}));
    QCOMPARE(ReadAll(path(QStringLiteral("c.htm"))), page);
    QVERIFY(!mainWindow_->isEnabled());
    QVERIFY(!ok->isEnabled());
    QVERIFY(cancel->isEnabled());
    QTest::mouseClick(cancel, Qt::LeftButton);
    pressOk(progress);
}

void CompactDirectoryTest::pageRemovedBetweenListingAndReading()
{
    const QByteArray page = ThousandBytePage();
    for (const char* name : {"a.htm", "b.htm", "c.htm"})
        write(QString::fromLatin1(name), page);
    veltrano::SetBatchFileHook([this](int index, const QString& name) {
        if (index == 1)
            QVERIFY(QFile::remove(path(name)));
    });

    run();

    ProgressWindow* progress = OpenProgressWindow();
    QVERIFY(progress);
    QCOMPARE(messages_->texts(), QStringList{Error});
    QCOMPARE(messages_->shown[0].title, veltrano::AppTitle);
    QCOMPARE(messages_->shown[0].flags, 48);
    QVERIFY(!messages_->shown[0].waitPointer);
    QCOMPARE(Entries(progress), QStringList{"a.htm\t25%"});
    QCOMPARE(ReadAll(path(QStringLiteral("c.htm"))), page);
    // Stopped: the way out is Cancelar, which enables Ok, and then Ok.
    auto* ok = Child<QPushButton>(progress, "OkButton");
    auto* cancel = Child<QPushButton>(progress, "CancelButton");
    QVERIFY(!ok->isEnabled());
    QVERIFY(cancel->isEnabled());
    QVERIFY(!mainWindow_->isEnabled());
    QTest::mouseClick(cancel, Qt::LeftButton);
    QVERIFY(ok->isEnabled());
    pressOk(progress);
}

void CompactDirectoryTest::fortyThousandPages()
{
    // More pages than a 16-bit counter holds; none of them shrinks, so nothing is written.
    constexpr int count = 40000;
    for (int i = 1; i <= count; ++i)
        write(QStringLiteral("p%1.htm").arg(i, 5, 10, QLatin1Char('0')), "<p>x</p>");
    QString lastCaption;
    veltrano::SetBatchFileHook([&](int index, const QString&) {
        if (index == count - 1)
            lastCaption = Child<QLabel>(OpenProgressWindow(), "CurrentFileLabel")->text();
    });

    run();

    ProgressWindow* progress = OpenProgressWindow();
    QVERIFY(progress);
    QCOMPARE(Child<QLabel>(progress, "CountLabel")->text(), QStringLiteral("40000"));
    QCOMPARE(lastCaption, QStringLiteral(" 40000 - p40000.htm"));
    const QStringList entries = Entries(progress);
    QCOMPARE(entries.size(), count);
    QCOMPARE(entries.last(), QStringLiteral("p40000.htm\t0%"));
    QCOMPARE(messages_->texts(), QStringList{Success});
    pressOk(progress);
}

QTEST_MAIN(CompactDirectoryTest)
#include "compact_directory_test.moc"
