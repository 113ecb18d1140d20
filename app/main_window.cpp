/*
 * Builds the editor window and turns its menu commands into work on one page. The constructor
 * creates the widgets, the actions, the menus and then the page commands, and the later steps rely
 * on pointers the earlier ones set. File commands go to PageCommands, which holds the page's file
 * state; compaction takes the editor's bytes through the pipeline and puts a rewritten page back
 * with matching figures in the status strip. A close request normally becomes quit, which hides
 * the window, shows a farewell and ends the event loop once that closes.
 */
#include "app/main_window.h"

#include "pipeline/decision.h"
#include "pipeline/stylesheets.h"
#include "platform/help_viewer.h"
#include "platform/page_editor.h"
#include "platform/window_services.h"
#include "resources/resources.h"
#include "windows/about_window.h"
#include "windows/options_dialog.h"
#include "windows/program_texts.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QIcon>
#include <QMenuBar>
#include <QPainter>

#include <exception>
#include <optional>

namespace veltrano {

namespace {

using platform::TwipsToPixels;

// A page longer than this shows the wait pointer while it is compacted.
constexpr std::size_t WaitCursorThreshold = 5000;

// The client area under the menu bar; it paints the sunken frame of the status strip.
class PageArea final : public QWidget {
public:
    explicit PageArea(QWidget* parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("PageArea"));
        setBackgroundRole(QPalette::Button);
        setAutoFillBackground(true);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        // The frame starts 45 twips below the editor, which ends at 4935, and stops 30 short of
        // the client area's right edge at 8310 and 45 short of its bottom at 5445.
        const QPoint topLeft(TwipsToPixels(30), TwipsToPixels(4980));
        const QPoint bottomRight(TwipsToPixels(8280), TwipsToPixels(5400));
        const QPoint topRight(bottomRight.x(), topLeft.y());
        const QPoint bottomLeft(topLeft.x(), bottomRight.y());
        QPainter painter(this);
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawLine(topLeft, topRight);
        painter.setPen(Qt::black);
        painter.drawLine(topLeft, bottomLeft);
        painter.setPen(Qt::white);
        painter.drawLine(topRight, bottomRight);
        painter.drawLine(bottomLeft, bottomRight);
    }
};

}  // namespace

MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                              | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("MainWindow"));
    setWindowTitle(StartCaption);
    setWindowIcon(QIcon(resources::IconPath));
    // Must come before the PageCommands below: it sets pageTextBox_ and statusStrip_, whose raw
    // pointers they keep.
    setCentralWidget(createPageArea());
    createActions();
    createMenus();
    platform::SetClientSizeTwips(this, 8310, 5445);
    pageCommands_ = std::make_unique<PageCommands>(this, pageTextBox_, statusStrip_.get());
    // A session that ends quits the application, which closes every window.
    qApp->installEventFilter(this);
    load();
}

MainWindow::~MainWindow()
{
    qApp->removeEventFilter(this);
}

QWidget* MainWindow::createPageArea()
{
    auto* area = new PageArea(this);
    pageTextBox_ = new platform::PageEditor(area);
    pageTextBox_->setObjectName(QStringLiteral("PageTextBox"));
    platform::PlaceTwips(pageTextBox_, 0, 0, 8295, 4935);
    // The strip is no widget: the window owns it through the unique_ptr, while its labels are
    // children of the area and are deleted with it.
    statusStrip_ = std::make_unique<StatusStrip>(area);
    return area;
}

void MainWindow::createActions()
{
    // Each action belongs to the window through its parent, and an empty key sequence leaves it
    // without a shortcut. The slots take no argument, so the checked flag of triggered is dropped.
    auto make = [this](const char* name, const QString& text, const QKeySequence& shortcut, auto slot) {
        auto* action = new QAction(text, this);
        action->setObjectName(QLatin1String(name));
        action->setShortcut(shortcut);
        connect(action, &QAction::triggered, this, slot);
        return action;
    };
    newAction_ = make("actionNovo", QStringLiteral("Novo"), {}, &MainWindow::newPage);
    openAction_ = make("actionAbrir", QStringLiteral("Abrir"), QKeySequence(Qt::CTRL | Qt::Key_A), &MainWindow::open);
    saveAction_ = make("actionSalvar", QStringLiteral("Salvar "), QKeySequence(Qt::CTRL | Qt::Key_S), &MainWindow::save);
    saveAsAction_ = make("actionSalvarComo", QStringLiteral("Salvar Como"), {}, &MainWindow::saveAs);
    exitAction_ = make("actionSair", QStringLiteral("Sair"), {}, &MainWindow::quit);
    compactPageAction_ = make("actionCompactarArquivo", QStringLiteral("Arquivo"), QKeySequence(Qt::CTRL | Qt::Key_M),
                              &MainWindow::compactCurrentPage);
    compactDirectoryAction_ =
        make("actionCompactarDiretorio", QStringLiteral("Diretório"), {}, &MainWindow::compactDirectory);
    optionsAction_ = make("actionOpcoes", QStringLiteral("Opções"), {}, &MainWindow::showOptions);
    helpContentsAction_ =
        make("actionConteudo", QStringLiteral("Conteúdo"), QKeySequence(Qt::Key_F1), &MainWindow::showHelpContents);
    aboutAction_ = make("actionSobre", QStringLiteral("Sobre"), {}, &MainWindow::showAbout);
}

void MainWindow::createMenus()
{
    QMenu* file = menuBar()->addMenu(QStringLiteral("&Arquivo"));
    file->setObjectName(QStringLiteral("menuArquivo"));
    file->addActions({newAction_, openAction_, saveAction_, saveAsAction_});
    file->addSeparator();
    file->addAction(exitAction_);

    QMenu* compact = menuBar()->addMenu(QStringLiteral("&Compactar"));
    compact->setObjectName(QStringLiteral("menuCompactar"));
    compact->addActions({compactPageAction_, compactDirectoryAction_});
    compact->addSeparator();
    compact->addAction(optionsAction_);

    QMenu* help = menuBar()->addMenu(QStringLiteral("Aj&uda"));
    help->setObjectName(QStringLiteral("menuAjuda"));
    help->addActions({helpContentsAction_, aboutAction_});
}

void MainWindow::load()
{
    // The frame has no Maximize button, and the size is fixed: the controls keep their designed places.
    platform::CentreOnScreen(this);
    declarations_ = PageDeclarations{};
    pageTextBox_->setFocus();
}

void MainWindow::newPage()
{
    pageCommands_->newPage();
}

void MainWindow::open()
{
    pageCommands_->open();
}

void MainWindow::save()
{
    pageCommands_->save();
}

void MainWindow::saveAs()
{
    pageCommands_->saveAs();
}

void MainWindow::quit()
{
    // The flag is tested first, so a second request asks nothing. mayDropPage returns false when
    // the user stays, or when a save fails or is cancelled; the window then remains open with its
    // page.
    if (farewellShown_ || !pageCommands_->mayDropPage())
        return;
    hide();
    farewellShown_ = true;
    connect(AboutWindow::ShowFarewell(this), &AboutWindow::closed, this, &MainWindow::endProgram);
}

void MainWindow::endProgram()
{
    platform::CloseHelp();
    // Ends the event loop without closing the hidden main window again.
    QCoreApplication::exit(0);
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    if (applicationQuitting_) {
        event->accept();
        return;
    }
    // The window outlives every close request: it keeps its page while the farewell shows.
    event->ignore();
    // While a directory run holds it disabled the window takes no input, a close request included.
    if (isEnabled())
        quit();
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    // An application filter sees Quit before QApplication handles it, so the flag is set by the
    // time the windows are asked to close. Without it closeEvent would ignore that request and
    // hold up the quit.
    if (watched == qApp && event->type() == QEvent::Quit)
        applicationQuitting_ = true;
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::compactCurrentPage()
{
    try {
        const CompactionOptions options = DeriveCompactionOptions(declarations_);
        const std::string page = pageTextBox_->pageBytes();
        // Empty for a short page: 5000 bytes show no wait pointer, 5001 do. Being a local, it is
        // released on every way out of the block, an exception included.
        std::optional<platform::WaitPointer> wait;
        if (page.size() > WaitCursorThreshold)
            wait.emplace();
        // The maximum form reads the stylesheets the page links beside its file.
        const std::vector<std::string> sheets = options.maximal && pageCommands_->fileLoaded()
                                                    ? pipeline::ReadLinkedStylesheets(pageCommands_->currentFile(), page)
                                                    : std::vector<std::string>();
        // The views point into sheets, so that vector must outlive the DecidePage call.
        const std::vector<std::string_view> sheetViews(sheets.begin(), sheets.end());
        const pipeline::PageDecision decision =
            pipeline::DecidePage(page, pipeline::PageSettings::ForEditor(options), sheetViews);
        if (decision.status == pipeline::PageStatus::Rewritten) {
            const std::string& compacted = decision.bytes;
            // A page without a file has no original size to measure against, so its figures stay
            // untouched.
            if (!pageCommands_->fileLoaded()) {
                pageTextBox_->replacePageBytes(compacted);
            } else {
                // The figures go back and forth with the edit: Ctrl+Z shows the restored page's figures.
                const PageFigures before = statusStrip_->figures();
                // The original size carries over, so repeated compactions are all measured against
                // the opened file. Opened at 10000 bytes, compacted to 8000 and then 7500, the
                // page shows 7500 against 10000, and undoing the second step shows 8000 again.
                const PageFigures after = before.compactedTo(compacted.size());
                StatusStrip* strip = statusStrip_.get();
                // Both sets of figures are captured by value, since the strip's own may have moved
                // on by the time of an undo; the strip itself is a plain pointer, valid while the
                // window owns it.
                pageTextBox_->replacePageBytes(
                    compacted, [strip, before, after](bool redone) { strip->show(redone ? after : before); });
                strip->show(after);
            }
        }
    } catch (const std::exception&) {
        // A pass that fails leaves the page as it was and says nothing.
    }
}

void MainWindow::compactDirectory()
{
    // Blocks until the run is over. The run spins its own event loop with this window disabled,
    // which is why closeEvent checks isEnabled.
    CompactDirectory(this, declarations_);
}

void MainWindow::showOptions()
{
    // Takes effect at the next compaction, since both kinds derive their options from
    // declarations_ when they start.
    declarations_ = OptionsDialog::Edit(this, declarations_);
}

void MainWindow::showHelpContents()
{
    platform::ShowHelpContents(platform::HelpFilePath(platform::ExecutableDirectory()));
}

void MainWindow::showAbout()
{
    AboutWindow::ShowAboutBox(this);
}

}  // namespace veltrano
