// The main window's commands end to end: the options dialog and the directory
// run started from the menu, and what they leave of the open page.
#include "app/main_window.h"
#include "platform/page_editor.h"
#include "platform/window_services.h"
#include "tests/batch/batch_fixture.h"
#include "tests/support/modal_answers.h"
#include "windows/about_window.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace veltrano;
using namespace batch_test;

namespace {

// Goes through QByteArray because QCOMPARE wants the same type on both sides, and the expected
// pages are written as byte literals.
QByteArray Text(const platform::PageEditor* editor) { return QByteArray::fromStdString(editor->pageBytes()); }

// Runs `step` once the modal window the command opens is up.
void WhenModal(QObject* context, std::function<void(QWidget*)> step)
{
    // The command blocks inside the dialog's own event loop, so a zero timer set beforehand is
    // what gets to run there. If it fires before the dialog is up, it sets itself again. It has to
    // be armed before the action is triggered.
    QTimer::singleShot(0, context, [context, step] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal) {
            WhenModal(context, step);
            return;
        }
        step(modal);
    });
}

// Top-level widgets are listed whether visible or not, so a farewell that exists but is hidden
// counts too. cleanup() deletes these windows, or the next test would find this one's.
bool Farewell()
{
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* about = qobject_cast<AboutWindow*>(top); about && about->role() == AboutWindow::Role::Farewell)
            return true;
    return false;
}

}  // namespace

class MainWindowCommandsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<MainWindow> window_;
    // Gives null for a name no action has, and the callers use the result unchecked, so the names
    // here must follow the actions' object names exactly.
    QAction* action(const char* name) { return window_->findChild<QAction*>(QLatin1String(name)); }

private slots:
    void init()
    {
        window_ = std::make_unique<MainWindow>();
        window_->show();
        window_->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window_.get()));
    }

    void cleanup()
    {
        // The loop walks a list made before the first delete, so removing a window does not
        // disturb it.
        for (QWidget* top : QApplication::topLevelWidgets())
            if (qobject_cast<AboutWindow*>(top))
                delete top;
        window_.reset();
        // Override pointers form a stack; popping until none is left keeps a pointer that one test
        // left set out of the next.
        while (QGuiApplication::overrideCursor())
            QGuiApplication::restoreOverrideCursor();
        FlushDeletes();
    }

    void optionsChangeWhatTheNextCompactionDoes()
    {
        window_->pageTextBox()->setPageBytes("<a href=\"a.htm\">Um</a>   \r\n<p>dois</p>");

        // Clear all three declarations: the joined form with safe quotes removed.
        WhenModal(this, [](QWidget* dialog) {
            for (const char* name : {"ScriptsBox", "ImageMapsBox", "FontOptionsBox"})
                Child<QCheckBox>(dialog, name)->setChecked(false);
            dialog->close();
        });
        // trigger() returns only once the step has closed the dialog, so the declarations can be
        // read straight after it.
        action("actionOpcoes")->trigger();
        QVERIFY(!window_->declarations().scripts);
        QVERIFY(!window_->declarations().imageMaps);
        QVERIFY(!window_->declarations().fontOptions);

        action("actionCompactarArquivo")->trigger();
        // The quotes round a.htm, the three blanks and the CR LF are gone, and no line end is
        // added after the last tag.
        QCOMPARE(Text(window_->pageTextBox()), QByteArray("<a href=a.htm>Um</a><p>dois</p>"));

        // The next opening shows the boxes as they were left.
        bool shownCleared = false;
        WhenModal(this, [&shownCleared](QWidget* dialog) {
            shownCleared = !Child<QCheckBox>(dialog, "ScriptsBox")->isChecked()
                           && !Child<QCheckBox>(dialog, "ImageMapsBox")->isChecked()
                           && !Child<QCheckBox>(dialog, "FontOptionsBox")->isChecked();
            dialog->close();
        });
        action("actionOpcoes")->trigger();
        QVERIFY(shownCleared);
    }

    // The fourth box gives Ctrl+M the maximum form, proven, which reads the
    // stylesheet the page links beside its file: strong stays where it is styled.
    void maximalBoxGivesTheMaximumForm()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(WriteAll(dir.filePath("estilo.css"), "strong { color: red }"));
        // The href is relative, so the page finds its stylesheet only because both files lie in
        // the same directory.
        const QByteArray linked = "<link rel=\"stylesheet\" href=\"estilo.css\">\n<ul>\n  <li><strong>a</strong></li>\n</ul>\n";
        QVERIFY(WriteAll(dir.filePath("ligada.htm"), linked));

        WhenModal(this, [](QWidget* dialog) {
            Child<QCheckBox>(dialog, "MaximalBox")->setChecked(true);
            dialog->close();
        });
        action("actionOpcoes")->trigger();
        QVERIFY(window_->declarations().maximal);

        // A page without a file: comments, indentation and the optional end tag go, and strong is renamed.
        window_->pageTextBox()->setPageBytes("<ul>\r\n  <!-- menu -->\r\n  <li><strong>a</strong></li>\r\n</ul>\r\n");
        action("actionCompactarArquivo")->trigger();
        QCOMPARE(Text(window_->pageTextBox()), QByteArray("<ul><li><b>a</b></ul>"));

        // The answers are queued in the order the command asks for them: first whether to save the
        // changed page, then which file to open.
        ModalAnswers answers;
        answers.answer(QMessageBox::No);  // the compacted page without a file is not saved
        answers.choose(dir.filePath("ligada.htm"));
        action("actionAbrir")->trigger();
        QVERIFY(answers.allAnswered());
        action("actionCompactarArquivo")->trigger();
        QCOMPARE(Text(window_->pageTextBox()),
                 QByteArray("<link rel=stylesheet href=estilo.css><ul><li><strong>a</strong></ul>"));
    }

    void directoryRunLeavesTheOpenPageAlone()
    {
        // Separate directories keep the opened page's file out of the run's reach.
        QTemporaryDir pages;
        QTemporaryDir run;
        const QString opened = pages.filePath(QStringLiteral("aberta.htm"));
        const QByteArray openedBytes = "<strong>minha</strong>   \r\n<p>p\xC3\xA1gina</p>";
        QVERIFY(WriteAll(opened, openedBytes));
        const QByteArray runPage = "<em>um</em>     \r\n<p>dois</p>   ";
        QVERIFY(WriteAll(run.filePath(QStringLiteral("a.htm")), runPage));
        QVERIFY(WriteAll(run.filePath(QStringLiteral("b.html")), runPage));

        {
            // Gone before the run: it would take the chooser for a stray dialog.
            ModalAnswers dialogs;
            dialogs.choose(opened);
            action("actionAbrir")->trigger();
            QTRY_VERIFY(dialogs.allAnswered());
        }
        action("actionCompactarArquivo")->trigger();
        // Taken after a compaction, so the comparison at the end covers a changed page with its
        // figures, not one fresh from disk.
        const QByteArray page = Text(window_->pageTextBox());
        const QString caption = window_->windowTitle();
        const PageFigures figures = window_->statusStrip().figures();
        // The size counts the file's bytes: 22 for the strong element, 3 blanks, 2 for CR LF and
        // 14 for the paragraph, whose accented letter takes two, make 41.
        QCOMPARE(figures.originalSize, openedBytes.size());

        MessageRecorder messages;
        ChooserDriver chooser([&run](DirectoryChooser& c) {
            c.openDirectoryPath(run.path());
            ClickOk(c);
        });
        action("actionCompactarDiretorio")->trigger();
        QVERIFY(chooser.acted);
        QCOMPARE(messages.texts(), QStringList{QStringLiteral("Arquivos comprimidos com sucesso!")});

        ProgressWindow* progress = OpenProgressWindow();
        QVERIFY(progress);
        // The main window stays disabled until OK is clicked in the progress window, even though
        // the success message has already been shown.
        QVERIFY(!window_->isEnabled());
        QCOMPARE(Entries(progress).size(), 2);
        QTest::mouseClick(Child<QPushButton>(progress, "OkButton"), Qt::LeftButton);
        FlushDeletes();
        QVERIFY(window_->isEnabled());
        QVERIFY(!OpenProgressWindow());

        // The expected file comes from the same compaction with the window's own declarations,
        // plus the CR LF that ends a written file. Both inputs are equal, so one value serves for
        // both.
        const QByteArray compacted =
            QByteArray::fromStdString(
                CompactPage(runPage.toStdString(), DeriveCompactionOptions(window_->declarations())))
            + "\r\n";
        QCOMPARE(ReadAll(run.filePath(QStringLiteral("a.htm"))), compacted);
        QCOMPARE(ReadAll(run.filePath(QStringLiteral("b.html"))), compacted);

        // The page, its caption, its figures and its file are the opened page's own.
        QCOMPARE(Text(window_->pageTextBox()), page);
        QCOMPARE(window_->windowTitle(), caption);
        QVERIFY(window_->statusStrip().figures() == figures);
        QCOMPARE(window_->pageCommands().currentFile(), opened);
        // No answer is queued, so a dialog opened by the save would show up in seen() or
        // unexpected().
        ModalAnswers noDialog;
        action("actionSalvar")->trigger();
        QCOMPARE(ReadAll(opened), page + "\r\n");
        QVERIFY(noDialog.seen().isEmpty());
        QCOMPARE(noDialog.unexpected(), 0);
    }

    void closeIsRefusedWhileARunHoldsTheWindow()
    {
        // Disabling the window by hand puts it in the state a directory run holds it in, without
        // needing a run. The refused close must leave it visible with no farewell; once it is
        // enabled again, the same call hides it and shows one.
        window_->setEnabled(false);
        window_->close();
        QVERIFY(window_->isVisible());
        QVERIFY(!Farewell());
        window_->setEnabled(true);
        window_->close();
        QVERIFY(!window_->isVisible());
        QVERIFY(Farewell());
    }
};

QTEST_MAIN(MainWindowCommandsTest)
#include "main_window_commands_test.moc"
