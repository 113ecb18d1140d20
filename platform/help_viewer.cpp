/*
 * Shows an HTML help document in one top-level window, which the free functions share through a
 * static guarded pointer. ShowHelpContents makes the window when there is none and otherwise
 * reuses it, loading the file again either way. Closing the window leads to its deletion, which
 * turns the pointer null, so a later call makes a new one. The path functions at the end are
 * independent of the window.
 */
#include "platform/help_viewer.h"

#include "platform/window_services.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QPointer>
#include <QScrollBar>
#include <QTextBrowser>
#include <QTextCursor>
#include <QVBoxLayout>

namespace veltrano::platform {

// Qt::Window keeps this a separate window even when a parent is given.
HelpViewer::HelpViewer(QWidget* parent)
    : QWidget(parent, Qt::Window), browser_(new QTextBrowser(this))
{
    setWindowTitle(QStringLiteral("Ajuda do Veltrano"));
    setObjectName(QStringLiteral("HelpViewer"));
    browser_->setObjectName(QStringLiteral("HelpBrowser"));
    // Links to other sites open nowhere: the help is read here, offline.
    browser_->setOpenExternalLinks(false);
    browser_->setOpenLinks(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(browser_);
    resize(640, 520);
}

QString HelpFileUnreadableText(const QString& helpFile, const QString& reason)
{
    // Both values are escaped because the browser parses this text as HTML: a folder named "a<b"
    // would otherwise start a tag.
    return QStringLiteral("<h2>A ajuda não está disponível</h2>"
                          "<p>Não foi possível abrir o arquivo de ajuda:</p>"
                          "<p><tt>%1</tt></p><p>%2</p>")
        .arg(QDir::toNativeSeparators(helpFile).toHtmlEscaped(), reason.toHtmlEscaped());
}

// Looks at the path after the read has failed, so the reason describes its state at that moment.
// Existence is tested first, since isDir() is also false for a missing path.
static QString UnreadableReason(const QString& helpFile)
{
    const QFileInfo info(helpFile);
    if (!info.exists())
        return QStringLiteral("O arquivo não existe.");
    if (info.isDir())
        return QStringLiteral("No lugar do arquivo há uma pasta.");
    return QStringLiteral("O arquivo não pôde ser lido.");
}

void HelpViewer::showContents(const QString& helpFile)
{
    QFile file(helpFile);
    QByteArray bytes;
    bool read = file.open(QIODevice::ReadOnly);
    if (read) {
        bytes = file.readAll();
        // readAll() has no failure result of its own, so the error state tells a failed read from
        // an empty file, which counts as read.
        read = file.error() == QFileDevice::NoError;
    }
    browser_->clearHistory();
    if (read) {
        // Pictures and links in the help file are found beside it.
        browser_->setSearchPaths({QFileInfo(helpFile).absolutePath()});
        browser_->setHtml(QString::fromUtf8(bytes));
    } else {
        browser_->setHtml(HelpFileUnreadableText(helpFile, UnreadableReason(helpFile)));
    }
    showsHelpFile_ = read;
    browser_->moveCursor(QTextCursor::Start);
    browser_->verticalScrollBar()->setValue(0);
    browser_->horizontalScrollBar()->setValue(0);
}

void HelpViewer::keyPressEvent(QKeyEvent* event)
{
    // Only a bare Escape closes; with a modifier held it goes to the base class.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

static QPointer<HelpViewer>& TheViewer()
{
    // The pointer doesn't own the window; it turns null by itself when the window is destroyed.
    static QPointer<HelpViewer> viewer;
    return viewer;
}

HelpViewer* ShowHelpContents(const QString& helpFile)
{
    QPointer<HelpViewer>& viewer = TheViewer();
    if (!viewer) {
        viewer = new HelpViewer;
        // With no parent to delete it, the window is freed by this attribute.
        viewer->setAttribute(Qt::WA_DeleteOnClose);
        // Done only on creation, so a window the user has moved stays where it is when help is
        // asked for again.
        CentreOnScreen(viewer);
    }
    viewer->showContents(helpFile);
    viewer->show();
    viewer->raise();
    viewer->activateWindow();
    return viewer;
}

void CloseHelp()
{
    if (HelpViewer* viewer = TheViewer())
        viewer->close();
}

HelpViewer* OpenHelpViewer()
{
    return TheViewer();
}

QString ExecutableDirectory()
{
    return QCoreApplication::applicationDirPath();
}

// `folder` + "/" + `name`, with a single "/" also when `folder` is the root.
static QString InFolder(const QString& folder, const QString& name)
{
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

QString HelpFilePath(const QString& executableDirectory)
{
    const QString name = QStringLiteral("tavo.hlp");
    // cleanPath works on the text alone, so the folder need not exist: "/usr/bin" with
    // "../share/veltrano" gives "/usr/share/veltrano".
    const QString installedFolder =
        QDir::cleanPath(InFolder(executableDirectory, QStringLiteral(VELTRANO_HELP_FROM_BINDIR)));
    const QString installed = InFolder(installedFolder, name);
    const QString beside = InFolder(executableDirectory, name);
    if (QFileInfo::exists(installed))
        return installed;
    if (QFileInfo::exists(beside))
        return beside;
    return QFileInfo(installedFolder).isDir() ? installed : beside;
}

}  // namespace veltrano::platform
