/*
 * Turns layout tables written in twips into pixel geometry, centres windows, and wraps Qt's
 * message boxes, wait pointer and file dialog so that they speak Portuguese. Geometry goes through
 * one rounding function, and labels are then widened where the running font needs more room than
 * the table gave. Centring happens in two stages, because the frame's size may be known only after
 * the window is shown: a first move, then a watcher owned by the window that may move it once
 * more. Sizes and dates in the file list are formatted with the default locale, so the translation
 * has to be installed before a file dialog is prepared.
 */
#include "platform/window_services.h"

#include <QCoreApplication>
#include <QCursor>
#include <QDateTime>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QLabel>
#include <QLayout>
#include <QLibraryInfo>
#include <QLocale>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeDatabase>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QTranslator>
#include <QTreeView>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <climits>
#include <cmath>

namespace veltrano::platform {

// Rounds to the nearest pixel instead of truncating: 100 twips are 6.67 pixels and give 7, and -8
// twips give -1.
int TwipsToPixels(int twips)
{
    return int(std::lround(double(twips) / TwipsPerPixel));
}

// Position and size are rounded separately, so a right edge may differ by a pixel from the rounded
// sum. Left 20 and width 20 give 1 + 1 = 2, while 40 twips alone give 3.
QRect TwipsRect(int left, int top, int width, int height)
{
    return QRect(TwipsToPixels(left), TwipsToPixels(top), TwipsToPixels(width), TwipsToPixels(height));
}

void PlaceTwips(QWidget* control, int left, int top, int width, int height)
{
    control->setGeometry(TwipsRect(left, top, width, height));
}

// The width a label needs to show `text` whole on one line.
static int WidthForText(const QLabel* label, const QString& text)
{
    const QFontMetrics metrics(label->font());
    // The advance and the bounding box can differ, for instance when a slanted glyph leans past
    // its advance, so the larger one counts. The rectangle is just ample room to lay the line out
    // in.
    const int textWidth = std::max(metrics.horizontalAdvance(text),
                                   metrics.boundingRect(QRect(0, 0, 10000, 1000), Qt::TextSingleLine, text).width());
    const QMargins margins = label->contentsMargins();
    return textWidth + margins.left() + margins.right() + 2 * label->margin();
}

void PlaceRow(const QList<RowLabel>& row, int gap)
{
    // Half of INT_MIN lets the first label start at its designed left, while adding the gap still
    // cannot overflow.
    int reached = INT_MIN / 2;  // the right edge of the label before, exclusive
    for (const RowLabel& item : row) {
        QLabel* label = item.label;
        int needed = std::max(WidthForText(label, label->text()), label->sizeHint().width());
        if (!item.widestText.isEmpty())
            needed = std::max(needed, WidthForText(label, item.widestText));
        // With a gap of 4, a label at 10 that needs 50 pixels reaches 60, so a neighbour designed
        // at 40 starts at 64, and one designed at 80 stays at 80.
        const int left = std::max(item.designed.left(), reached + gap);
        int right = left + needed;  // exclusive
        // The designed edge is left plus width because QRect::right() is one pixel less. A label
        // pushed to the right gets narrower here, down to the width its text needs, before its
        // right edge moves.
        if (label->alignment() & Qt::AlignRight)
            right = std::max(right, item.designed.left() + item.designed.width());
        label->setGeometry(left, item.designed.top(), right - left, item.designed.height());
        reached = right;
    }
}

QLabel* PlaceCaption(QWidget* parent, const char* objectName, const QString& text, int left, int top, int width,
                     int height)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(objectName));
    PlaceTwips(label, left, top, width, height);
    // Has to follow the placing, since the growth is measured against the width just set.
    GrowToFitText(label);
    return label;
}

// Only ever widens: the left edge and the height stay, and a label with room to spare keeps its
// width.
void GrowToFitText(QLabel* label)
{
    if (label->sizeHint().width() > label->width())
        label->resize(label->sizeHint().width(), label->height());
}

// The height a menu bar takes above the client area, when the window has one.
static int MenuBarHeight(QWidget* window, int width)
{
    const QLayout* layout = window->layout();
    QWidget* bar = layout ? layout->menuBar() : nullptr;
    // isHidden() and not !isVisible(): before the window is shown the bar is not visible yet, but
    // its height must already count.
    if (!bar || bar->isHidden())
        return 0;
    // A bar may wrap its menus onto more lines in a narrow window, so its height is asked for at
    // the final width. The size hint serves when no such height is given.
    const int forWidth = bar->hasHeightForWidth() ? bar->heightForWidth(width) : -1;
    return forWidth > 0 ? forWidth : bar->sizeHint().height();
}

// The menu bar must already be in the window's layout, or its height is left out and the client
// area ends up short by that much.
void SetClientSizeTwips(QWidget* window, int width, int height)
{
    const int w = TwipsToPixels(width);
    window->setFixedSize(w, TwipsToPixels(height) + MenuBarHeight(window, w));
}

static QScreen* ScreenOf(const QWidget* window)
{
    QScreen* screen = window->screen();
    return screen ? screen : QGuiApplication::primaryScreen();
}

// The outer size, frame included; before the frame is known, the size plus the
// margins Qt reports (none yet on most platforms).
static QSize OuterSize(const QWidget* window, QMargins* marginsUsed)
{
    // There is no window handle until the native window has been created; the margins then count
    // as zero.
    const QWindow* handle = window->windowHandle();
    const QMargins margins = handle ? handle->frameMargins() : QMargins();
    if (marginsUsed)
        *marginsUsed = margins;
    return window->size().grownBy(margins);
}

// Without a screen the window stays where it is and marginsUsed is left untouched.
static void MoveToCentre(QWidget* window, QMargins* marginsUsed)
{
    const QScreen* screen = ScreenOf(window);
    if (!screen)
        return;
    // The whole screen, panels included. On a screen 1920 wide starting at 0, an outer width of
    // 500 gives x = 710; on one 800 wide, an outer width of 1000 gives -100.
    const QRect area = screen->geometry();
    const QSize outer = OuterSize(window, marginsUsed);
    // move() places a top-level window's frame, not its client area.
    window->move(area.x() + (area.width() - outer.width()) / 2, area.y() + (area.height() - outer.height()) / 2);
}

namespace {

// A window manager tells the frame's size only after the window is shown; the
// first time it turns out different from what the centring assumed, centre again.
class RecentreWhenFramed final : public QObject {
public:
    // The window is the parent, so the watcher goes with it and window_ cannot dangle. The object
    // name is how CentreOnScreen finds an earlier watcher.
    RecentreWhenFramed(QWidget* window, QMargins assumed) : QObject(window), window_(window), assumed_(assumed)
    {
        setObjectName(QStringLiteral("veltrano_recentre"));
        window->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != window_)
            return false;
        switch (event->type()) {
        case QEvent::Show:
            // Past this, a change of frame is the user's or the window manager's doing.
            QTimer::singleShot(3000, this, &QObject::deleteLater);
            // The frame may already be known when the window is shown, so Show makes the same
            // comparison as the events after it.
            [[fallthrough]];
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::WindowStateChange: {
            const QWindow* handle = window_->windowHandle();
            if (handle && handle->frameMargins() != assumed_) {
                // Taken off before moving, because the move itself sends events to the window that
                // would come back into this filter.
                window_->removeEventFilter(this);
                MoveToCentre(window_, nullptr);
                // Deferred, since the object is still running its own event filter.
                deleteLater();
            }
            break;
        }
        default:
            break;
        }
        // The events are only observed; the window still receives them.
        return false;
    }

private:
    QWidget* window_;
    QMargins assumed_;
};

}  // namespace

void CentreOnScreen(QWidget* window)
{
    QMargins assumed;
    MoveToCentre(window, &assumed);
    // Centring again replaces a watcher still waiting, so two never compete with different assumed
    // margins. Deleting a null result does nothing.
    delete window->findChild<RecentreWhenFramed*>(QStringLiteral("veltrano_recentre"), Qt::FindDirectChildrenOnly);
    // A window already on screen has had its margins read in the move above, so it needs no
    // watcher.
    const QWindow* handle = window->windowHandle();
    if (!handle || !handle->isVisible())
        new RecentreWhenFramed(window, assumed);
}

// Qt keeps override cursors on a stack: one push here, one pop in the destructor.
WaitPointer::WaitPointer()
{
    QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
}

WaitPointer::~WaitPointer()
{
    QGuiApplication::restoreOverrideCursor();
}

// Every message of the program: the exclamation icon, the text as it stands
// (file names may look like markup), and the answer the user gave.
static QMessageBox::StandardButton AskWith(QWidget* parent, const QString& title, const QString& text,
                                           QMessageBox::StandardButtons buttons,
                                           QMessageBox::StandardButton defaultButton,
                                           QMessageBox::StandardButton escapeButton,
                                           const QString& informative = {})
{
    QMessageBox box(QMessageBox::Warning, title, text, buttons, parent);
    box.setTextFormat(Qt::PlainText);
    box.setInformativeText(informative);
    box.setDefaultButton(defaultButton);
    // The escape button also answers for closing the box, so exec() returns one of the buttons
    // offered.
    box.setEscapeButton(escapeButton);
    return QMessageBox::StandardButton(box.exec());
}

void Tell(QWidget* parent, const QString& title, const QString& text)
{
    AskWith(parent, title, text, QMessageBox::Ok, QMessageBox::Ok, QMessageBox::Ok);
}

bool AskToContinue(QWidget* parent, const QString& title, const QString& text, const QString& informative)
{
    // Enter goes on and Escape does not, as the default and escape buttons differ.
    return AskWith(parent, title, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes, QMessageBox::No,
                   informative)
        == QMessageBox::Yes;
}

UnsavedChoice AskAboutUnsavedChanges(QWidget* parent, const QString& title, const QString& text)
{
    switch (AskWith(parent, title, text, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Yes,
                    QMessageBox::Cancel)) {
    case QMessageBox::Yes: return UnsavedChoice::Save;
    case QMessageBox::No: return UnsavedChoice::Discard;
    default: return UnsavedChoice::Stay;
    }
}

// User input is handled too, so slots and event handlers may run before this returns; the caller
// must be in a state that tolerates that.
void ProcessPendingEvents()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void InstallPortugueseTranslation()
{
    QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
    // The application owns the translator, and the QPointer turns null when it is destroyed, so a
    // later application in the same process gets a new one. The application must exist before this
    // call.
    static QPointer<QTranslator> translator;
    if (translator)
        return;
    translator = new QTranslator(QCoreApplication::instance());
    // When no translation file loads, Qt's own texts stay untranslated, but the default locale set
    // above still holds. Later calls do not try again.
    if (translator->load(QLocale(QLocale::Portuguese, QLocale::Brazil), QStringLiteral("qtbase"),
                         QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(translator);
}

namespace {

// The columns of Qt's file list, said in Portuguese whatever the system's
// locale and whatever Qt's own translation leaves in English.
class PortugueseFileColumns final : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    static QString sizeText(qint64 bytes)
    {
        return QLocale().formattedDataSize(bytes, 1, QLocale::DataSizeTraditionalFormat);
    }

    static QString typeText(const QFileInfo& info)
    {
        if (info.isDir())
            return QStringLiteral("Pasta");
        // Judged by the name alone, so listing a directory does not open its files.
        const QMimeType type = QMimeDatabase().mimeTypeForFile(info, QMimeDatabase::MatchExtension);
        // Asked before HTML, so that a type counting as both gets the more specific name.
        if (type.inherits(QStringLiteral("application/xhtml+xml")))
            return QStringLiteral("Documento XHTML");
        if (type.inherits(QStringLiteral("text/html")))
            return QStringLiteral("Documento HTML");
        // The part after the last dot: "a.tar.gz" becomes "Arquivo GZ".
        const QString suffix = info.suffix().toUpper();
        return suffix.isEmpty() ? QStringLiteral("Arquivo") : QStringLiteral("Arquivo %1").arg(suffix);
    }

    static QString dateText(const QDateTime& when) { return QLocale().toString(when, QLocale::ShortFormat); }

    QVariant data(const QModelIndex& index, int role) const override
    {
        const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
        // Only the displayed text of size, type and date is replaced; names, icons, alignment and
        // other roles come from Qt's model.
        if (role != Qt::DisplayRole || !files || index.column() < 1 || index.column() > 3)
            return QIdentityProxyModel::data(index, role);
        // The index belongs to this proxy, and the file model accepts only its own, hence the
        // mapping.
        const QFileInfo info = files->fileInfo(mapToSource(index));
        switch (index.column()) {
        case 1: return info.isDir() ? QString() : sizeText(info.size());
        case 2: return typeText(info);
        default: return dateText(info.lastModified());
        }
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section > 3)
            return QIdentityProxyModel::headerData(section, orientation, role);
        static const char* const titles[] = {"Nome", "Tamanho", "Tipo", "Modificado em"};
        return QString::fromUtf8(titles[section]);
    }
};

}  // namespace

void SpeakPortuguese(QFileDialog* dialog)
{
    auto* columns = new PortugueseFileColumns(dialog);
    dialog->setProxyModel(columns);
    dialog->setViewMode(QFileDialog::Detail);

    // The name Qt gives the detail list inside its own dialog. If it is not found, the column
    // texts are still replaced and just the sizing is skipped.
    auto* view = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
    if (!view)
        return;
    QHeaderView* header = view->header();
    // Cells and headings may have different fonts, so each is measured in its own.
    const QFontMetrics text(view->font());
    const QFontMetrics heading(header->font());
    // The widest entries each column shows, and room for the sort mark and padding.
    const QString widest[] = {
        {},
        PortugueseFileColumns::sizeText(qint64(999.9 * 1024)),
        QStringLiteral("Documento XHTML"),
        PortugueseFileColumns::dateText(QDateTime(QDate(2026, 12, 28), QTime(23, 59))),
    };
    const int padding = 2 * view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 24;
    int columnsWidth = 0;
    for (int section = 1; section <= 3; ++section) {
        const QString title = columns->headerData(section, Qt::Horizontal, Qt::DisplayRole).toString();
        const int width = std::max(text.horizontalAdvance(widest[section]), heading.horizontalAdvance(title)) + padding;
        // Set before resizing, because a section that stretches or fits its contents does not keep
        // a width given to it.
        header->setSectionResizeMode(section, QHeaderView::Interactive);
        header->resizeSection(section, width);
        columnsWidth += width;
    }
    // Otherwise the date column would take the spare width that is meant for the names.
    header->setStretchLastSection(false);
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    // Room for a readable name beside the three columns and the places on the left.
    const int nameWidth = text.horizontalAdvance(QLatin1Char('x')) * 28;
    // Only enlarges the dialog. With columns of 300 pixels and an "x" of 7, the width becomes at
    // least 300 + 196 + 200 = 696.
    dialog->resize(std::max(dialog->width(), columnsWidth + nameWidth + 200), std::max(dialog->height(), 420));
}

}  // namespace veltrano::platform
