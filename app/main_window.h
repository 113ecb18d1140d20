// MainWindow: the page's editor, the status strip under it and the menu bar
// from which every command starts.
#pragma once

#include "app/page_commands.h"
#include "app/status_strip.h"
#include "batch/compact_directory.h"
#include "engine/compaction.h"

#include <QMainWindow>

#include <memory>
#include <string>

class QAction;
class QLabel;

namespace veltrano {

namespace platform {
class PageEditor;
}

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    platform::PageEditor* pageTextBox() const { return pageTextBox_; }
    StatusStrip& statusStrip() { return *statusStrip_; }
    PageCommands& pageCommands() { return *pageCommands_; }
    // What the pages contain, as "Opções" last left it; every compaction derives its flags from it.
    const PageDeclarations& declarations() const { return declarations_; }

public slots:
    void newPage();
    void open();
    void save();
    void saveAs();
    void quit();
    void compactCurrentPage();
    void compactDirectory();
    void showOptions();
    void showHelpContents();
    void showAbout();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* createPageArea();
    void createActions();
    void createMenus();
    void load();
    // The farewell window closed: the help goes, and so does the program.
    void endProgram();

    platform::PageEditor* pageTextBox_ = nullptr;
    std::unique_ptr<StatusStrip> statusStrip_;
    std::unique_ptr<PageCommands> pageCommands_;
    PageDeclarations declarations_;
    // Set by the quit request: the window is hidden for good and the farewell shows.
    bool farewellShown_ = false;
    // Set once the application itself is quitting (a session that ends): then
    // a close request is let through instead of starting the farewell.
    bool applicationQuitting_ = false;

    QAction* newAction_ = nullptr;
    QAction* openAction_ = nullptr;
    QAction* saveAction_ = nullptr;
    QAction* saveAsAction_ = nullptr;
    QAction* exitAction_ = nullptr;
    QAction* compactPageAction_ = nullptr;
    QAction* compactDirectoryAction_ = nullptr;
    QAction* optionsAction_ = nullptr;
    QAction* helpContentsAction_ = nullptr;
    QAction* aboutAction_ = nullptr;
};

}  // namespace veltrano
