#include "app/main_window.h"

#include "platform/page_editor.h"
#include "platform/window_services.h"
#include "resources/resources.h"
#include "windows/about_window.h"
#include "windows/options_dialog.h"
#include "windows/option_flags.h"
#include "windows/program_texts.h"
#include "windows/system_menu.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QIcon>
#include <QLabel>
#include <QMenuBar>
#include <QPainter>

#include <exception>
#include <optional>

namespace veltrano {

namespace {

using platform::TwipsToPixels;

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

QLabel* AddLabel(QWidget* area, const char* name, const QString& text, int left, int top, int width, int height,
                 Qt::Alignment horizontal = Qt::AlignLeft)
{
    auto* label = new QLabel(text, area);
    label->setObjectName(QLatin1String(name));
    label->setAlignment(horizontal | Qt::AlignTop);
    // Transparent: the strip's button-face colour shows behind the text.
    label->setAutoFillBackground(false);
    label->setTextFormat(Qt::PlainText);
    platform::PlaceTwips(label, left, top, width, height);
    // The places were designed for a smaller system font: a caption that would
    // be cut off grows to the right, where its neighbour's text is right-aligned.
    if (horizontal == Qt::AlignLeft)
        platform::GrowToFitText(label);
    return label;
}

}  // namespace

MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                              | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("MainWindow"));
    setWindowTitle(StartCaption);
    setWindowIcon(QIcon(resources::IconPath));
    setCentralWidget(createPageArea());
    createActions();
    createMenus();
    platform::SetClientSizeTwips(this, 8310, 5445);
    pageCommands_ = std::make_unique<PageCommands>(this, pageTextBox_, statistics_);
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
    createStatusStrip(area);
    return area;
}

void MainWindow::createStatusStrip(QWidget* area)
{
    AddLabel(area, "OriginalLabel", QStringLiteral("Original:"), 120, 5100, 855, 255);
    statistics_.fileSize = AddLabel(area, "FileSizeLabel", QStringLiteral("0"), 720, 5100, 735, 255, Qt::AlignRight);
    AddLabel(area, "FileSizeUnitLabel", QStringLiteral("bytes"), 1485, 5100, 735, 255);
    AddLabel(area, "CompressedLabel", QStringLiteral("Comprimido:"), 2280, 5100, 1095, 255);
    statistics_.compressedSize =
        AddLabel(area, "CompressedSizeLabel", QStringLiteral("0"), 3360, 5100, 615, 255, Qt::AlignRight);
    AddLabel(area, "CompressedSizeUnitLabel", QStringLiteral("bytes"), 4020, 5100, 735, 300);
    AddLabel(area, "ImprovementCaptionLabel", QStringLiteral("Melhora:"), 6840, 5100, 855, 255);
    statistics_.improvement =
        AddLabel(area, "ImprovementLabel", QStringLiteral("0%"), 7320, 5100, 735, 255, Qt::AlignRight);
}

void MainWindow::createActions()
{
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
    RemoveSystemMenuItem(this, QStringLiteral("size"));
    platform::CentreOnScreen(this);
    ProgramOptions = OptionFlags{};
    lineBreak_ = std::string(LineBreak);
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
    hide();
    ExitRequested = true;
    AboutWindow::ShowFarewell(this);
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
    if (!ExitRequested && isEnabled())
        quit();
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == qApp && event->type() == QEvent::Quit)
        applicationQuitting_ = true;
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::compactCurrentPage()
{
    try {
        const CompactionOptions options = ProgramOptions.compaction();
        const std::string page = pageTextBox_->pageBytes();
        std::optional<platform::WaitPointer> wait;
        if (page.size() > WaitCursorThreshold)
            wait.emplace();
        const std::string compacted = CompactPage(page, options);
        if (compacted.size() < page.size()) {
            pageTextBox_->replacePageBytes(compacted);
            if (pageCommands_->fileLoaded())
                UpdatePageStatistics(statistics_, compacted.size());
        }
    } catch (const std::exception&) {
        // A pass that fails leaves the page as it was and says nothing.
    }
    platform::SetDefaultPointer();
}

void MainWindow::compactDirectory()
{
    CompactDirectory(this, {ProgramOptions.pageHasScripts, ProgramOptions.pageHasImageMaps,
                            ProgramOptions.pageHasFontOptions});
}

void MainWindow::showOptions()
{
    ShowOptionsDialog(this);
}

void MainWindow::showHelpContents()
{
    platform::WinHelp(this, platform::HelpFilePath(platform::ExecutableDirectory()), platform::HELP_CONTENTS, 0);
}

void MainWindow::showAbout()
{
    AboutWindow::ShowAboutBox(this);
}

}  // namespace veltrano
