/*
 * Drives the open, save, saveAs and newPage commands against a real editor, status strip and
 * temporary directory, and checks the page bytes, caption, strip figures, dialogs, messages and
 * files left on disk. Each test row gets a fresh fixture from init, with the temporary directory
 * as the current one, so bare file names resolve there. The commands block in modal dialogs, so a
 * test queues its replies on answers_ before it calls the command. Afterwards dialogsAsExpected
 * tells whether the queued replies and the dialogs shown matched, and the other checks rely on
 * that.
 */
#include "app/page_commands.h"
#include "app/status_strip.h"
#include "platform/page_editor.h"
#include "platform/window_services.h"
#include "engine/compaction.h"
#include "tests/support/modal_answers.h"
#include "tests/support/write_block.h"
#include "windows/program_texts.h"

#include <QFile>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QLabel>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QTreeView>

#include <sys/fsuid.h>
#include <unistd.h>

#include <memory>
#include <string>

using veltrano::AppTitle;
using veltrano::PageCommands;
using veltrano::ShortTitle;
using veltrano::platform::PageEditor;

// QtTest keeps the values of a data table in typed columns, so a type used with addColumn and
// QFETCH has to be known to Qt's meta-type system.
Q_DECLARE_METATYPE(std::string)
Q_DECLARE_METATYPE(QMessageBox::StandardButton)

namespace {

using Message = MessageSeen;

// Has to stay above the Message constants that copy it: globals of one source file are initialized
// in the order of their definitions, so a later position would give those constants an empty
// button list.
const QStringList OkButton{QStringLiteral("OK")};
const QStringList YesNo{QStringLiteral("&Sim"), QStringLiteral("&Não")};
const QStringList YesNoCancel{QStringLiteral("&Sim"), QStringLiteral("&Não"), QStringLiteral("Cancelar")};

// The trailing space in the title is part of the expected text. The two open refusals below use a
// title without the version, so the titles are not interchangeable.
const Message SaveFailed{QStringLiteral("Veltrano 1.2 "), QStringLiteral("Erro ao salvar arquivo"),
                         QMessageBox::Warning, OkButton};
const Message TooLarge{QStringLiteral("Veltrano"),
                       QStringLiteral("Este arquivo é maior que 64 kb, não pode ser aberto pelo programa."),
                       QMessageBox::Warning, OkButton};
const Message Unreadable{QStringLiteral("Veltrano"), QStringLiteral("Não foi possível abrir este arquivo."),
                         QMessageBox::Warning, OkButton};

// The name goes in as the dialog is expected to show it, without a folder: "aberta.htm" gives
// "Salvar as alterações em aberta.htm?". An untitled page is asked about as "Sem título", with no
// extension.
Message UnsavedQuestion(const QString& name)
{
    return {QStringLiteral("Veltrano 1.2 "), QStringLiteral("Salvar as alterações em %1?").arg(name),
            QMessageBox::Warning, YesNoCancel};
}

Message ReplaceQuestion(const QString& name)
{
    return {QStringLiteral("Veltrano 1.2 "), QStringLiteral("%1 já existe. Deseja substituí-lo?").arg(name),
            QMessageBox::Warning, YesNo};
}

// In C++20 a u8 literal consists of char8_t and no longer converts to std::string, hence the cast,
// which leaves the bytes as they are. The length is found by the terminating zero, so text with an
// embedded zero byte would be cut there.
std::string U8(const char8_t* text)
{
    return reinterpret_cast<const char*>(text);
}

// Returns the raw bytes without any line-end translation, so CR and LF can be compared exactly. A
// file that cannot be opened yields a marker text that matches no expected content here, so the
// comparison fails and shows why.
std::string ReadAll(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return "<unreadable>";
    const QByteArray bytes = file.readAll();
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// Opening with WriteOnly truncates, so an existing file is replaced as a whole. A short write
// counts as failure, just like a failed open.
bool WriteAll(const QString& path, const std::string& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes.data(), static_cast<qint64>(bytes.size()))
                                                  == static_cast<qint64>(bytes.size());
}

// Makes reading the file fail for real while it lives: the file loses its read
// bits and, for root, this thread's file-system identity becomes nobody's.
class ReadProtection {
public:
    // The permissions change first, while this thread still has the identity that owns the file.
    // Afterwards, as nobody, it could no longer change them.
    explicit ReadProtection(const QString& path) : path_(path)
    {
        QFile::setPermissions(path, QFile::WriteOwner);
        // Root ignores permission bits, so removing them is not enough in that case. On Linux
        // setfsuid and setfsgid change only the identity used for file access, and only for the
        // calling thread; the process otherwise stays root.
        if (geteuid() == 0) {
            setfsuid(65534);
            setfsgid(65534);
        }
    }
    ~ReadProtection()
    {
        // The identity comes back before the permissions do, since nobody may not change the mode
        // of a file owned by root. The effective user id was never altered, so geteuid gives the
        // same answer here as in the constructor.
        if (geteuid() == 0) {
            setfsuid(0);
            setfsgid(0);
        }
        QFile::setPermissions(path_, QFile::ReadOwner | QFile::WriteOwner);
    }
    // Tries the protection out instead of assuming it works, as some systems let the user read
    // regardless. The existence check keeps a missing file, or a folder this identity cannot
    // enter, from passing as a protected one.
    bool holds() const
    {
        QFile probe(path_);
        return QFileInfo::exists(path_) && !probe.open(QIODevice::ReadOnly);
    }

private:
    QString path_;
};

}  // namespace

// QtTest finds the tests through the private slots: it runs them in the order declared, calls init
// and cleanup around every data row, and pairs a slot with the table filled by the slot of the
// same name plus _data.
class PageCommandsTest : public QObject {
    Q_OBJECT

private slots:
    // Called once, ahead of the first init, so every fixture is built after the translation has
    // been installed.
    void initTestCase() { veltrano::platform::InstallPortugueseTranslation(); }
    void init();
    void cleanup();

    void dialogsAreSetUpAlike_data();
    void dialogsAreSetUpAlike();
    void fileDialogSpeaksPortuguese();

    void openShowsThePageAndSavesItBack_data();
    void openShowsThePageAndSavesItBack();
    void refusedFileChangesNothing_data();
    void refusedFileChangesNothing();
    void newNameOpensAnEmptyPageThatSalvarCreates();
    void cancelledDialogsChangeNothing();

    void novoClearsAnOpenedPageWithoutAsking();
    void unsavedPageIsAskedAbout_data();
    void unsavedPageIsAskedAbout();
    void untitledPageSavesThroughSalvarComo_data();
    void untitledPageSavesThroughSalvarComo();
    void salvarComoAsksBeforeReplacing_data();
    void salvarComoAsksBeforeReplacing();
    void salvarComoStartsAtThePagesOwnName_data();
    void salvarComoStartsAtThePagesOwnName();
    void abcSavesAsFiveBytes();
    void salvarAfterNovoAsksEachTime();
    void salvarComoAfterAbrirRedirectsSalvar();

    void writeProtectedFileGivesOneMessageAndStaysIntact();
    void vanishedDirectoryGivesOneMessage();
    void saveKeepsSymbolicLinkAndPermissions();

private:
    // Builds on the current directory, so the result is only meaningful between init and cleanup.
    // The absolute form is what currentFile is compared with.
    QString path(const QString& name) const { return QDir::currentPath() + u'/' + name; }
    // Returns the full path, so it cannot use QVERIFY, which returns without a value. A page that
    // cannot be written ends the whole run through qFatal, because the test would then check
    // nothing meaningful.
    QString writePage(const QString& name, const std::string& bytes)
    {
        const QString full = path(name);
        if (!WriteAll(full, bytes))
            qFatal("cannot write %s", qPrintable(full));
        return full;
    }
    // The figures as the strip's labels show them.
    QStringList figures() const
    {
        // The positions 1, 4 and 7 tie this to the order of the strip's labels; a label added or
        // moved there changes what is read here. The first figure is the page's size in bytes as
        // loaded, as the open test shows.
        const QList<QLabel*>& labels = strip_->labels();
        return {labels[1]->text(), labels[4]->text(), labels[7]->text()};
    }
    const QList<Message>& messages() const { return answers_->messages(); }
    QString shown() const
    {
        // toRawText separates paragraphs with U+2029, which is turned into a line feed for
        // comparison. Unlike toPlainText it keeps a no-break space as it is, and the Windows-1252
        // row depends on seeing U+00A0.
        QString text = editor_->document()->toRawText();
        text.replace(QChar(0x2029), QChar(u'\n'));
        return text;
    }
    // Opens a page through the real dialog.
    void openPage(const QString& name)
    {
        // The name is queued first because open does not return until its dialog has closed. When
        // the page has unsaved edits, the caller must also queue an answer to the question that
        // comes before the dialog.
        answers_->choose(name);
        commands_->open();
    }
    // Catches both kinds of mismatch: a queued reply that no dialog used, and a dialog that no
    // reply was queued for.
    bool dialogsAsExpected() const { return answers_->allAnswered() && answers_->unexpected() == 0; }

    std::unique_ptr<QTemporaryDir> directory_;
    QString previousDirectory_;
    std::unique_ptr<QWidget> window_;
    // Not owned here: the editor is created with window_ as its parent and goes away with it, so
    // the pointer must not be used once cleanup has reset window_.
    PageEditor* editor_ = nullptr;
    std::unique_ptr<veltrano::StatusStrip> strip_;
    std::unique_ptr<PageCommands> commands_;
    std::unique_ptr<ModalAnswers> answers_;
};

void PageCommandsTest::init()
{
    // A directory of its own for each row means that no file left by one test can trigger a
    // replace question or turn up in a listing of another.
    directory_ = std::make_unique<QTemporaryDir>();
    QVERIFY(directory_->isValid());
    previousDirectory_ = QDir::currentPath();
    QVERIFY(QDir::setCurrent(directory_->path()));

    window_ = std::make_unique<QWidget>();
    window_->setWindowTitle(veltrano::StartCaption);
    editor_ = new PageEditor(window_.get());
    strip_ = std::make_unique<veltrano::StatusStrip>(window_.get());
    // The commands get plain pointers to the window, the editor and the strip, so these three have
    // to exist first and outlive commands_.
    commands_ = std::make_unique<PageCommands>(window_.get(), editor_, strip_.get());
    answers_ = std::make_unique<ModalAnswers>();
}

void PageCommandsTest::cleanup()
{
    // Takes the fixture down in the reverse order of init, so the commands are gone before the
    // widgets they point to.
    answers_.reset();
    commands_.reset();
    strip_.reset();
    window_.reset();
    // Leaves the temporary directory before it is deleted. Otherwise the process would stand in a
    // directory that no longer exists, and the next init would remember that as the previous one.
    QDir::setCurrent(previousDirectory_);
    directory_.reset();
}

void PageCommandsTest::dialogsAreSetUpAlike_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QFileDialog::AcceptMode>("acceptMode");
    QTest::addColumn<QString>("nameBox");
    QTest::newRow("Abrir") << QStringLiteral("Abrir") << QFileDialog::AcceptOpen << QStringLiteral("*.htm*");
    QTest::newRow("Salvar Como") << QStringLiteral("Salvar Como") << QFileDialog::AcceptSave
                                 << QStringLiteral("Sem título.htm");
}

void PageCommandsTest::dialogsAreSetUpAlike()
{
    QFETCH(QString, command);
    QFETCH(QFileDialog::AcceptMode, acceptMode);
    QFETCH(QString, nameBox);

    // Cancelling is enough, since the dialog's settings are recorded before it is answered. It
    // also lets the test check that a cancelled command leaves the start caption alone.
    answers_->cancel();
    if (acceptMode == QFileDialog::AcceptOpen)
        commands_->open();
    else
        commands_->saveAs();
    QVERIFY(dialogsAsExpected());
    QCOMPARE(answers_->seen().size(), 1);

    const FileDialogSeen& seen = answers_->seen().constFirst();
    QCOMPARE(seen.title, command);
    QCOMPARE(seen.filters, QStringList{QStringLiteral("Arquivos HTML (*.htm*)")});
    QCOMPARE(seen.nameBox, nameBox);
    QCOMPARE(seen.directory, QDir::currentPath());
    QCOMPARE(seen.acceptMode, acceptMode);
    // AnyFile lets Abrir take a name that does not exist.
    QCOMPARE(seen.fileMode, QFileDialog::AnyFile);
    QVERIFY(seen.options.testFlag(QFileDialog::DontUseNativeDialog));
    // Qt's own overwrite question has to stay off, because the command asks its own;
    // salvarComoAsksBeforeReplacing expects exactly one question.
    QVERIFY(seen.options.testFlag(QFileDialog::DontConfirmOverwrite));
    QCOMPARE(window_->windowTitle(), veltrano::StartCaption);
    QVERIFY(messages().isEmpty());
}

void PageCommandsTest::fileDialogSpeaksPortuguese()
{
    QVERIFY(QDir::current().mkdir(QStringLiteral("pasta")));
    // 1536 bytes is 1.5 times 1024, so the size column has to show a fraction, "1,5 kB", which
    // makes the decimal comma visible.
    writePage(QStringLiteral("pagina.htm"), std::string(1536, 'x'));
    writePage(QStringLiteral("modelo.htmx"), "<p>x</p>");
    const QDateTime when(QDate(2026, 3, 9), QTime(14, 5));
    // setFileTime works on an open file, hence the open here. Nothing is written through it, so
    // closing does not replace the time just set.
    QFile page(path(QStringLiteral("pagina.htm")));
    QVERIFY(page.open(QIODevice::ReadWrite));
    QVERIFY(page.setFileTime(when, QFileDevice::FileModificationTime));
    page.close();

    answers_.reset();  // this test answers the dialog itself
    QMap<QString, QStringList> rows;
    QStringList headers;
    bool allReadable = true;
    // The rows are read once the dialog lists the three entries, or once its model says the
    // folder is loaded, whichever comes first: however slow the machine, no clock decides.
    QTimer poll;
    poll.setInterval(20);
    // Two triggers can reach readRows, the timer and the directoryLoaded signal, and the dialog
    // stays open a little after the rows are read. The flag keeps a second call from appending the
    // headers again and rejecting twice.
    bool read = false;
    auto readRows = [&](QFileDialog* dialog) {
        if (read)
            return;
        read = true;
        poll.stop();
        auto* view = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
        QAbstractItemModel* model = view->model();
        const QModelIndex root = view->rootIndex();
        for (int column = 0; column < 4; ++column)
            headers << model->headerData(column, Qt::Horizontal).toString();
        for (int row = 0; row < model->rowCount(root); ++row) {
            QStringList cells;
            for (int column = 0; column < 4; ++column) {
                const QString cell = model->index(row, column, root).data().toString();
                cells << cell;
                // Each column is wide enough for what it shows.
                if (column > 0 && view->fontMetrics().horizontalAdvance(cell) > view->columnWidth(column) - 8) {
                    qWarning("column %d too narrow for %s", column, qPrintable(cell));
                    allReadable = false;
                }
            }
            // insert takes its arguments by reference, so the stored list is the one left after
            // takeFirst. The name becomes the key and the rest move down by one: value 0 is the
            // size, 1 the type and 2 the modification time.
            rows.insert(cells.takeFirst(), cells);
        }
        // Queued because readRows may be running inside the model's directoryLoaded signal; the
        // dialog closes only after that call has returned to the event loop.
        QMetaObject::invokeMethod(dialog, &QDialog::reject, Qt::QueuedConnection);
    };
    QFileDialog* watched = nullptr;
    connect(&poll, &QTimer::timeout, this, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        // The timer ticks every 20 ms while the dialog is open, so the signal is connected only
        // when a dialog is first seen. Without this check each tick would add another connection.
        if (dialog != watched) {
            watched = dialog;
            if (auto* files = dialog->findChild<QFileSystemModel*>())
                connect(files, &QFileSystemModel::directoryLoaded, &poll, [&, dialog] { readRows(dialog); });
        }
        auto* view = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
        // The file system model fills in the background and may have few or no rows at first; the
        // next tick then looks again. If the folder finishes loading with fewer than three rows,
        // the signal reads them anyway and the comparisons below fail instead of waiting.
        if (view->model()->rowCount(view->rootIndex()) >= 3)
            readRows(dialog);
    });
    poll.start();
    commands_->open();

    QCOMPARE(headers, (QStringList{"Nome", "Tamanho", "Tipo", "Modificado em"}));
    // Only the type of the folder is compared, as its size and time are not set by this test.
    QCOMPARE(rows.value(QStringLiteral("pasta")).value(1), QStringLiteral("Pasta"));
    QCOMPARE(rows.value(QStringLiteral("pagina.htm")),
             (QStringList{QStringLiteral("1,5 kB"), QStringLiteral("Documento HTML"),
                          QStringLiteral("09/03/2026 14:05")}));
    QCOMPARE(rows.value(QStringLiteral("modelo.htmx")).value(1), QStringLiteral("Arquivo HTMX"));
    QVERIFY(allReadable);
}

void PageCommandsTest::openShowsThePageAndSavesItBack_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<std::string>("bytes");
    QTest::addColumn<QString>("shown");  // null: not compared

    // Each line is 14 bytes, so the loop stops after 4572 lines at 64008 bytes, and the resize
    // cuts the last 8. The page then ends in "<p>lin", without a line end, at exactly the largest
    // size that opens.
    std::string largest;
    while (largest.size() < 64000)
        largest += "<p>linha</p>\r\n";
    largest.resize(64000);

    QTest::newRow("exactly 64000 bytes open") << QStringLiteral("grande.htm") << largest << QString();
    QTest::newRow("empty file") << QStringLiteral("vazio.htm") << std::string() << QString();
    QTest::newRow("name in capitals") << QStringLiteral("PAGINA.HTM") << std::string("<B>x</B>\r\n")
                                      << QStringLiteral("<B>x</B>\n");
    // 0xE1 and 0xA0 are "á" and the no-break space in Windows-1252, and as they stand here they
    // are not valid UTF-8. The pageBytes check later proves that they are written back as the same
    // single bytes.
    QTest::newRow("Windows-1252 page") << QStringLiteral("antiga.html") << std::string("<p>P\xE1gina\xA0</p>\r\n")
                                       << QString::fromUtf8(u8"<p>Página\u00A0</p>\n");
    QTest::newRow("UTF-8 page") << QStringLiteral("nova.htm") << U8(u8"<p>Página ação 中</p>\r\n")
                                << QString::fromUtf8(u8"<p>Página ação 中</p>\n");
    QTest::newRow("LF page") << QStringLiteral("linux.htm") << std::string("<p>a</p>\n<p>b</p>\n")
                             << QStringLiteral("<p>a</p>\n<p>b</p>\n");
    // Here only LF breaks a line. The lone CR after "a" appears as U+240D within the line, and the
    // CR of each CR LF appears as the same symbol just before its break.
    QTest::newRow("mixed LF page shows the CR of a lone CR and of its CR LFs") << QStringLiteral("mista.htm")
        << std::string("a\rb\nc\r\n\r\n") << QString::fromUtf8(u8"a\u240Db\nc\u240D\n\u240D\n");
    // Here CR LF is the plain line break and shows nothing extra. The lone LF after "b" still
    // breaks the line but is marked with U+240A in front, so that saving can tell it from the
    // others.
    QTest::newRow("mixed CR LF page shows its lone LFs") << QStringLiteral("mista2.htm")
        << std::string("a\r\nb\nc\r\n") << QString::fromUtf8(u8"a\nb\u240A\nc\n");
}

void PageCommandsTest::openShowsThePageAndSavesItBack()
{
    QFETCH(QString, name);
    QFETCH(std::string, bytes);
    QFETCH(QString, shown);

    const QString file = writePage(name, bytes);
    openPage(name);
    QVERIFY(dialogsAsExpected());
    QVERIFY(messages().isEmpty());

    // The caption shows the path in lower case while currentFile keeps the case on disk. The row
    // "PAGINA.HTM" tells the two apart; on a case-sensitive file system only the second would find
    // the file.
    QCOMPARE(window_->windowTitle(), AppTitle + QStringLiteral("- ") + file.toLower());
    QCOMPARE(commands_->currentFile(), file);
    QVERIFY(commands_->fileLoaded());
    QCOMPARE(figures(), (QStringList{QString::number(bytes.size()), QStringLiteral("0"), QStringLiteral("0%")}));
    QCOMPARE(editor_->pageBytes(), bytes);
    if (!shown.isNull())
        QCOMPARE(this->shown(), shown);

    // Salvar after Abrir writes the opened file at once, the page and its line end.
    commands_->save();
    QVERIFY(dialogsAsExpected());
    QVERIFY(answers_->seen().size() == 1);
    QVERIFY(messages().isEmpty());
    // Saving adds one line end after the page, even when the page already ends in one, and the
    // kind follows the page's own bytes. The test above with "<p>a</p>\n<p>b</p>\n" therefore
    // expects one more line end than was read.
    QCOMPARE(ReadAll(file), bytes + std::string(veltrano::PageLineEnd(bytes)));
}

void PageCommandsTest::refusedFileChangesNothing_data()
{
    QTest::addColumn<std::string>("bytes");
    QTest::addColumn<bool>("unreadable");
    QTest::addColumn<Message>("message");

    // One byte over the limit: the 64000-byte row of the open test and this one pin the boundary
    // from both sides.
    QTest::newRow("64001 bytes") << std::string(64001, 'x') << false << TooLarge;
    QTest::newRow("far larger than 64 kb") << std::string(200000, 'x') << false << TooLarge;
    QTest::newRow("unreadable file") << std::string("<p>segredo</p>") << true << Unreadable;
}

void PageCommandsTest::refusedFileChangesNothing()
{
    QFETCH(std::string, bytes);
    QFETCH(bool, unreadable);
    QFETCH(Message, message);

    const QString opened = writePage(QStringLiteral("aberta.htm"), "<p>antes</p>");
    openPage(QStringLiteral("aberta.htm"));
    // The cursor starts at the beginning after a page is opened, so it is moved for the "!" to
    // follow the text. The edit makes the page unsaved, so the next open has to ask first.
    editor_->moveCursor(QTextCursor::End);
    QTest::keyClicks(editor_, "!");
    const QString caption = window_->windowTitle();
    const QStringList figuresBefore = figures();

    const QString refused = writePage(QStringLiteral("recusada.htm"), bytes);
    {
        std::unique_ptr<ReadProtection> protection;
        // QTemporaryDir creates its directory for the owner alone. 0x7755 in Qt's permission
        // flags, with one hex digit each for owner, user, group and others, is rwxr-xr-x, so the
        // other identity can list and enter it.
        if (unreadable) {
            // The dialog still watches the directory under the other identity.
            QFile::setPermissions(QDir::currentPath(), QFileDevice::Permissions(0x7755));
            protection = std::make_unique<ReadProtection>(refused);
            if (!protection->holds())
                QSKIP("nothing here can make reading a file fail for this user");
        }
        // The edit is let go, but the refusal then keeps the page as it was.
        answers_->answer(QMessageBox::No);
        openPage(QStringLiteral("recusada.htm"));
    }
    QVERIFY(dialogsAsExpected());
    // The order matters: the question about the edit comes before the dialog, and the refusal only
    // after a file was chosen. Answering No must not discard the edit until the new page has
    // really been read.
    QCOMPARE(messages(), (QList<Message>{UnsavedQuestion(QStringLiteral("aberta.htm")), message}));
    QCOMPARE(editor_->pageBytes(), std::string("<p>antes</p>!"));
    QCOMPARE(window_->windowTitle(), caption);
    QCOMPARE(figures(), figuresBefore);
    QVERIFY(commands_->fileLoaded());
    QCOMPARE(commands_->currentFile(), opened);

    // The refusal changed nothing, so Salvar writes the opened page's own file.
    commands_->save();
    QVERIFY(dialogsAsExpected());
    QCOMPARE(messages().size(), 2);
    QCOMPARE(ReadAll(opened), std::string("<p>antes</p>!\r\n"));
    // Readable again because the protection ended with the block above.
    QCOMPARE(ReadAll(refused), bytes);
}

void PageCommandsTest::newNameOpensAnEmptyPageThatSalvarCreates()
{
    commands_->newPage();
    QTest::keyClicks(editor_, "texto antigo");
    answers_->answer(QMessageBox::No);
    openPage(QStringLiteral("nova.htm"));
    QVERIFY(dialogsAsExpected());
    QCOMPARE(messages(), QList<Message>{UnsavedQuestion(veltrano::UntitledPageName)});

    const QString file = path(QStringLiteral("nova.htm"));
    QCOMPARE(editor_->pageBytes(), std::string());
    QCOMPARE(window_->windowTitle(), AppTitle + QStringLiteral("- ") + file.toLower());
    QVERIFY(commands_->fileLoaded());
    QCOMPARE(commands_->currentFile(), file);
    QCOMPARE(figures(), (QStringList{QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0%")}));
    // Opening a name that does not exist only ties the empty page to it; the file first appears
    // with the save below, which needs no dialog.
    QVERIFY(!QFileInfo::exists(file));

    QTest::keyClicks(editor_, "<p>");
    commands_->save();
    QVERIFY(dialogsAsExpected());
    QCOMPARE(answers_->seen().size(), 1);
    QCOMPARE(ReadAll(file), std::string("<p>\r\n"));
}

void PageCommandsTest::cancelledDialogsChangeNothing()
{
    const QString file = writePage(QStringLiteral("pagina.htm"), "<p>um</p>");
    openPage(QStringLiteral("pagina.htm"));
    QTest::keyClicks(editor_, "x");
    const QString caption = window_->windowTitle();
    const QStringList figuresBefore = figures();
    const std::string page = editor_->pageBytes();

    // open asks about the edit first and shows its dialog only after No, so it takes two replies.
    // saveAs asks nothing about the edit and takes one.
    answers_->answer(QMessageBox::No);
    answers_->cancel();
    commands_->open();
    answers_->cancel();
    commands_->saveAs();
    QVERIFY(dialogsAsExpected());
    // One dialog from opening the page and two cancelled ones.
    QCOMPARE(answers_->seen().size(), 3);
    QCOMPARE(messages(), QList<Message>{UnsavedQuestion(QStringLiteral("pagina.htm"))});
    QCOMPARE(editor_->pageBytes(), page);
    QCOMPARE(window_->windowTitle(), caption);
    QCOMPARE(figures(), figuresBefore);
    QVERIFY(commands_->fileLoaded());
    QCOMPARE(commands_->currentFile(), file);
    QCOMPARE(ReadAll(file), std::string("<p>um</p>"));

    // Salvar on a new page that the user then cancels writes nothing anywhere.
    answers_->answer(QMessageBox::No);
    commands_->newPage();
    answers_->cancel();
    commands_->save();
    QVERIFY(dialogsAsExpected());
    QCOMPARE(QDir::current().entryList(QDir::Files), QStringList{QStringLiteral("pagina.htm")});
}

void PageCommandsTest::novoClearsAnOpenedPageWithoutAsking()
{
    writePage(QStringLiteral("pagina.htm"), "<p>conteúdo</p>");
    openPage(QStringLiteral("pagina.htm"));
    commands_->newPage();
    QVERIFY(dialogsAsExpected());
    QCOMPARE(answers_->seen().size(), 1);
    QVERIFY(messages().isEmpty());
    QCOMPARE(editor_->pageBytes(), std::string());
    // Without a reset, a new page could inherit the encoding of the page that was open before.
    QCOMPARE(editor_->encoding(), veltrano::platform::PageEncoding::Utf8);
    QCOMPARE(window_->windowTitle(), AppTitle);
    QVERIFY(!commands_->fileLoaded());
    QCOMPARE(figures(), (QStringList{QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0%")}));

    // An edit taken back by undo leaves nothing unsaved either.
    openPage(QStringLiteral("pagina.htm"));
    QTest::keyClicks(editor_, "x");
    editor_->undo();
    commands_->newPage();
    QVERIFY(dialogsAsExpected());
    QVERIFY(messages().isEmpty());
}

void PageCommandsTest::unsavedPageIsAskedAbout_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QMessageBox::StandardButton>("answer");
    for (const QString& command : {QStringLiteral("Novo"), QStringLiteral("Abrir")}) {
        QTest::addRow("%s: Sim saves, then goes on", qPrintable(command)) << command << QMessageBox::Yes;
        QTest::addRow("%s: Não drops the edit", qPrintable(command)) << command << QMessageBox::No;
        QTest::addRow("%s: Cancelar stays", qPrintable(command)) << command << QMessageBox::Cancel;
    }
}

void PageCommandsTest::unsavedPageIsAskedAbout()
{
    QFETCH(QString, command);
    QFETCH(QMessageBox::StandardButton, answer);
    const QString file = writePage(QStringLiteral("Pagina.htm"), "<p>um</p>");
    const QString other = writePage(QStringLiteral("outra.htm"), "<p>outra</p>");
    openPage(QStringLiteral("Pagina.htm"));
    QTest::keyClicks(editor_, "x");
    const QString caption = window_->windowTitle();

    answers_->answer(answer);
    // The file dialog appears only when Abrir goes ahead. A name queued in the other cases would
    // stay unused and make dialogsAsExpected fail.
    if (answer != QMessageBox::Cancel && command == QStringLiteral("Abrir"))
        answers_->choose(other);
    if (command == QStringLiteral("Novo"))
        commands_->newPage();
    else
        commands_->open();
    QVERIFY(dialogsAsExpected());
    QCOMPARE(messages(), QList<Message>{UnsavedQuestion(QStringLiteral("Pagina.htm"))});

    // The "x" goes in front because the cursor is at the start of a freshly opened page. Only Yes
    // writes, and the written file gets the closing line end as well.
    QCOMPARE(ReadAll(file), answer == QMessageBox::Yes ? std::string("x<p>um</p>\r\n") : std::string("<p>um</p>"));
    if (answer == QMessageBox::Cancel) {
        QCOMPARE(answers_->seen().size(), 1);
        QCOMPARE(editor_->pageBytes(), std::string("x<p>um</p>"));
        QCOMPARE(window_->windowTitle(), caption);
        QCOMPARE(commands_->currentFile(), file);
        QVERIFY(editor_->hasUnsavedChanges());
        return;
    }
    const bool opened = command == QStringLiteral("Abrir");
    QCOMPARE(editor_->pageBytes(), opened ? std::string("<p>outra</p>") : std::string());
    QCOMPARE(commands_->fileLoaded(), opened);
    QVERIFY(!editor_->hasUnsavedChanges());
}

void PageCommandsTest::untitledPageSavesThroughSalvarComo_data()
{
    QTest::addColumn<bool>("chooseName");
    QTest::newRow("a name chosen: saved, then Novo") << true;
    QTest::newRow("Salvar Como cancelled: the page stays") << false;
}

void PageCommandsTest::untitledPageSavesThroughSalvarComo()
{
    QFETCH(bool, chooseName);
    commands_->newPage();
    QTest::keyClicks(editor_, "rascunho");
    // Yes on a page without a file leads into Salvar Como, so this question needs a second reply,
    // a name or a cancel. Cancelling there also stops the Novo that started it, and the draft
    // stays.
    answers_->answer(QMessageBox::Yes);
    if (chooseName)
        answers_->choose(QStringLiteral("rascunho.htm"));
    else
        answers_->cancel();
    commands_->newPage();
    QVERIFY(dialogsAsExpected());
    QCOMPARE(messages(), QList<Message>{UnsavedQuestion(QStringLiteral("Sem título"))});
    QCOMPARE(answers_->seen().size(), 1);
    QCOMPARE(answers_->seen().constFirst().title, QStringLiteral("Salvar Como"));
    if (chooseName) {
        QCOMPARE(ReadAll(path(QStringLiteral("rascunho.htm"))), std::string("rascunho\r\n"));
        QCOMPARE(editor_->pageBytes(), std::string());
    } else {
        QVERIFY(QDir::current().entryList(QDir::Files).isEmpty());
        QCOMPARE(editor_->pageBytes(), std::string("rascunho"));
        QVERIFY(editor_->hasUnsavedChanges());
    }
}

void PageCommandsTest::salvarComoAsksBeforeReplacing_data()
{
    QTest::addColumn<QMessageBox::StandardButton>("answer");
    QTest::newRow("Sim replaces the file") << QMessageBox::Yes;
    QTest::newRow("Não returns to the dialog for another name") << QMessageBox::No;
}

void PageCommandsTest::salvarComoAsksBeforeReplacing()
{
    QFETCH(QMessageBox::StandardButton, answer);
    writePage(QStringLiteral("aberta.htm"), "<p>aberta</p>");
    const QString existing = writePage(QStringLiteral("existente.htm"), "<p>guardada</p>");
    openPage(QStringLiteral("aberta.htm"));

    answers_->choose(QStringLiteral("existente.htm"));
    answers_->answer(answer);
    // No leads back to the dialog, which then waits for another reply; after Yes the command is
    // finished and a queued name would be left over.
    if (answer == QMessageBox::No)
        answers_->choose(QStringLiteral("outra.htm"));
    QVERIFY(commands_->saveAs());
    QVERIFY(dialogsAsExpected());
    QCOMPARE(messages(), QList<Message>{ReplaceQuestion(QStringLiteral("existente.htm"))});
    if (answer == QMessageBox::Yes) {
        QCOMPARE(answers_->seen().size(), 2);
        QCOMPARE(ReadAll(existing), std::string("<p>aberta</p>\r\n"));
        QCOMPARE(commands_->currentFile(), existing);
    } else {
        // The same dialog, still open, took the second name.
        QCOMPARE(answers_->seen().size(), 3);
        QCOMPARE(answers_->seen()[2].title, QStringLiteral("Salvar Como"));
        QCOMPARE(ReadAll(existing), std::string("<p>guardada</p>"));
        QCOMPARE(ReadAll(path(QStringLiteral("outra.htm"))), std::string("<p>aberta</p>\r\n"));
        QCOMPARE(commands_->currentFile(), path(QStringLiteral("outra.htm")));
    }

    // A new name is written without a question.
    answers_->choose(QStringLiteral("nova.htm"));
    QVERIFY(commands_->saveAs());
    QVERIFY(dialogsAsExpected());
    QCOMPARE(messages().size(), 1);
    QCOMPARE(ReadAll(path(QStringLiteral("nova.htm"))), std::string("<p>aberta</p>\r\n"));
}

void PageCommandsTest::salvarComoStartsAtThePagesOwnName_data()
{
    QTest::addColumn<QString>("before");  // what was done before Salvar Como
    QTest::addColumn<QString>("nameBox");
    QTest::addColumn<QString>("folder");  // under the current directory
    // QtTest turns plain string literals into QString when they are streamed into a row, so they
    // fit the QString columns. The "abrir" row matches neither branch of the test and goes
    // straight from opening to Salvar Como.
    QTest::newRow("a page Abrir read: its name in its folder") << "abrir" << "Capa.htm" << "site";
    QTest::newRow("a page Salvar Como named: that name") << "salvar" << "rascunho.htm" << "site";
    QTest::newRow("after Novo: untitled again") << "novo" << "Sem título.htm" << "";
}

void PageCommandsTest::salvarComoStartsAtThePagesOwnName()
{
    QFETCH(QString, before);
    QFETCH(QString, nameBox);
    QFETCH(QString, folder);
    QVERIFY(QDir::current().mkdir(QStringLiteral("site")));
    writePage(QStringLiteral("site/Capa.htm"), "<p>capa</p>");
    openPage(QStringLiteral("site/Capa.htm"));
    if (before == QStringLiteral("salvar")) {
        answers_->choose(path(QStringLiteral("site/rascunho.htm")));
        QVERIFY(commands_->saveAs());
    } else if (before == QStringLiteral("novo")) {
        commands_->newPage();
    }
    // Forgets the dialogs of the preparation, so the one checked below is the last Salvar Como
    // alone, whichever row is running.
    answers_->clear();

    answers_->cancel();
    QVERIFY(!commands_->saveAs());
    QVERIFY(dialogsAsExpected());
    QCOMPARE(answers_->seen().size(), 1);
    QCOMPARE(answers_->seen().constFirst().nameBox, nameBox);
    // A relative folder is resolved against the current directory, so "site" gives the folder
    // below it and an empty name gives the current directory itself.
    QCOMPARE(answers_->seen().constFirst().directory, QDir(folder).absolutePath());
}

void PageCommandsTest::abcSavesAsFiveBytes()
{
    commands_->newPage();
    QTest::keyClicks(editor_, "abc");
    answers_->choose(QStringLiteral("abc.htm"));
    commands_->save();
    QVERIFY(dialogsAsExpected());
    QCOMPARE(answers_->seen().constFirst().title, QStringLiteral("Salvar Como"));
    QCOMPARE(ReadAll(path(QStringLiteral("abc.htm"))), std::string("abc\r\n"));
    // Saving a page made by Novo does not tie it to the file: the caption stays bare and
    // fileLoaded stays false. Opening the file is what loads it.
    QCOMPARE(window_->windowTitle(), AppTitle);
    QVERIFY(!commands_->fileLoaded());

    openPage(QStringLiteral("abc.htm"));
    QVERIFY(dialogsAsExpected());
    QCOMPARE(shown(), QStringLiteral("abc\n"));
    // "abc" and the added CR LF make five bytes, and the text after the line end counts as a
    // second, empty block.
    QCOMPARE(editor_->blockCount(), 2);
    QCOMPARE(figures().constFirst(), QStringLiteral("5"));
}

void PageCommandsTest::salvarAfterNovoAsksEachTime()
{
    commands_->newPage();
    QTest::keyClicks(editor_, "um");
    answers_->choose(QStringLiteral("um.htm"));
    commands_->saveAs();
    QTest::keyClicks(editor_, " dois");
    answers_->choose(QStringLiteral("dois.htm"));
    commands_->save();
    QVERIFY(dialogsAsExpected());
    // The second save asks for a name again although the page was just saved as um.htm, since
    // fileLoaded is still false. That file therefore keeps "um" while dois.htm gets the longer
    // text.
    QCOMPARE(answers_->seen().size(), 2);
    QCOMPARE(answers_->seen()[1].title, QStringLiteral("Salvar Como"));
    QCOMPARE(window_->windowTitle(), AppTitle);
    QVERIFY(!commands_->fileLoaded());
    QCOMPARE(ReadAll(path(QStringLiteral("um.htm"))), std::string("um\r\n"));
    QCOMPARE(ReadAll(path(QStringLiteral("dois.htm"))), std::string("um dois\r\n"));
    QCOMPARE(figures(), (QStringList{QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0%")}));
}

void PageCommandsTest::salvarComoAfterAbrirRedirectsSalvar()
{
    const QString opened = writePage(QStringLiteral("Aberta.htm"), "<p>original</p>");
    // Longer than the page that replaces it, so a save that overwrote without truncating would
    // leave a tail of the old text and fail the comparison.
    const QString copy = writePage(QStringLiteral("copia.htm"), "old content that is longer than the page");
    openPage(QStringLiteral("Aberta.htm"));
    const QString caption = window_->windowTitle();

    answers_->choose(QStringLiteral("copia.htm"));
    answers_->answer(QMessageBox::Yes);
    commands_->saveAs();
    QTest::keyClicks(editor_, "+");
    commands_->save();
    QVERIFY(dialogsAsExpected());
    QCOMPARE(answers_->seen().size(), 2);
    QCOMPARE(messages(), QList<Message>{ReplaceQuestion(QStringLiteral("copia.htm"))});
    QCOMPARE(commands_->currentFile(), copy);
    // After Salvar Como the target of Salvar is the copy, but the caption still names the page
    // that was opened. The two are separate state and are checked separately.
    QCOMPARE(window_->windowTitle(), caption);
    QVERIFY(caption.endsWith(QStringLiteral("/aberta.htm")));
    QVERIFY(commands_->fileLoaded());
    QCOMPARE(ReadAll(copy), std::string("+<p>original</p>\r\n"));
    QCOMPARE(ReadAll(opened), std::string("<p>original</p>"));
}

void PageCommandsTest::writeProtectedFileGivesOneMessageAndStaysIntact()
{
    const QString file = writePage(QStringLiteral("protegida.htm"), "<p>guardada</p>\r\n");
    openPage(QStringLiteral("protegida.htm"));
    QTest::keyClicks(editor_, "novo ");
    const std::string page = editor_->pageBytes();
    const QString caption = window_->windowTitle();
    {
        test_support::WriteBlock protection(file);
        if (!protection.Holds())
            QSKIP("nothing here can make writing a file fail for this user");
        commands_->save();
        QVERIFY(dialogsAsExpected());
        QCOMPARE(messages(), QList<Message>{SaveFailed});
        QCOMPARE(ReadAll(file), std::string("<p>guardada</p>\r\n"));
        QCOMPARE(editor_->pageBytes(), page);
        QCOMPARE(window_->windowTitle(), caption);
        QVERIFY(commands_->fileLoaded());
        // Hidden files are listed too, so a temporary file left behind by the failed save would
        // show up here.
        QCOMPARE(QDir::current().entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("protegida.htm")});
    }
    // The page stayed and can be saved once the file may be written again.
    commands_->save();
    // Still the one message from the failed save, so the second attempt succeeded without a word.
    // The page already ended in CR LF and gets another one.
    QCOMPARE(messages().size(), 1);
    QCOMPARE(ReadAll(file), page + "\r\n");
}

void PageCommandsTest::vanishedDirectoryGivesOneMessage()
{
    QVERIFY(QDir::current().mkdir(QStringLiteral("sub")));
    const QString file = writePage(QStringLiteral("sub/pagina.htm"), "<p>x</p>");
    openPage(file);
    QVERIFY(dialogsAsExpected());
    QCOMPARE(commands_->currentFile(), file);
    QVERIFY(QDir(path(QStringLiteral("sub"))).removeRecursively());

    commands_->save();
    QCOMPARE(messages(), QList<Message>{SaveFailed});
    // A failed save must not bring the folder back by creating it, and the page stays in the
    // editor.
    QVERIFY(!QFileInfo::exists(path(QStringLiteral("sub"))));
    QCOMPARE(editor_->pageBytes(), std::string("<p>x</p>"));
}

void PageCommandsTest::saveKeepsSymbolicLinkAndPermissions()
{
    const QString target = writePage(QStringLiteral("alvo.htm"), "<p>alvo</p>");
    const auto permissions = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup;
    QVERIFY(QFile::setPermissions(target, permissions));
    // The link holds the bare name, relative to its own folder, while symLinkTarget reports an
    // absolute path, which is why it can be compared with target.
    QVERIFY(QFile::link(QStringLiteral("alvo.htm"), path(QStringLiteral("atalho.htm"))));

    openPage(QStringLiteral("atalho.htm"));
    QTest::keyClicks(editor_, "!");
    commands_->save();
    QVERIFY(dialogsAsExpected());
    QVERIFY(messages().isEmpty());

    const QFileInfo link(path(QStringLiteral("atalho.htm")));
    // A save that put a new file in place of the chosen name would turn the link into a plain file
    // and leave the old text in alvo.htm.
    QVERIFY(link.isSymLink());
    QCOMPARE(link.symLinkTarget(), target);
    QCOMPARE(ReadAll(target), std::string("!<p>alvo</p>\r\n"));
    // Leaves out the user digit, which Qt fills in for whoever runs the test. With rw-r-----, a
    // reported 0x6640 becomes 0x6040, the value that was set.
    const auto ownerGroupOther = QFileDevice::Permissions(0x7077);
    QCOMPARE(QFile::permissions(target) & ownerGroupOther, permissions);
}

// Creates the QApplication that widgets need and runs the tests. The class with Q_OBJECT is
// defined in a source file, so its generated moc code has to be included after it.
QTEST_MAIN(PageCommandsTest)
#include "page_commands_test.moc"
