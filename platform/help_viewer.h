// The program's own help application: a window that shows the help file, an
// HTML document, from its start. Escape closes it.
#pragma once

#include <QString>
#include <QWidget>

class QTextBrowser;

namespace veltrano::platform {

class HelpViewer : public QWidget {
    Q_OBJECT
public:
    explicit HelpViewer(QWidget* parent = nullptr);

    // Shows the file's contents from the top; a file that cannot be read is
    // reported in the viewer itself.
    void showContents(const QString& helpFile);

    QTextBrowser* browser() const { return browser_; }
    // False while the viewer shows the report of a file it could not read.
    bool showsHelpFile() const { return showsHelpFile_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QTextBrowser* browser_;
    bool showsHelpFile_ = false;
};

// The text shown in place of a help file that cannot be read.
QString HelpFileUnreadableText(const QString& helpFile, const QString& reason);

// The folder that holds the running executable, as the platform reports it.
QString ExecutableDirectory();
// The help file of a program whose executable lies in `executableDirectory`:
// where the package installs it (../share/veltrano/tavo.hlp), else beside the
// executable, where the build puts it. When neither exists, the path a user
// should look for: the installed one if its folder is there.
QString HelpFilePath(const QString& executableDirectory);

// Opens the help viewer on the file's contents, or brings the open one forward
// and shows them again from the top. The viewer has no owner: it stays open
// while the main window hides for the farewell.
HelpViewer* ShowHelpContents(const QString& helpFile);
// Closes the help viewer if one is open: the program no longer needs it.
void CloseHelp();
// The open help viewer, or nullptr.
HelpViewer* OpenHelpViewer();

}  // namespace veltrano::platform
