#include "batch/progress_window.h"

#include "platform/window_services.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QWindow>

#include <algorithm>

namespace veltrano {

namespace {

// The blank between an entry's name and its figure.
constexpr int FigureGapPixels = 8;
// The margin the value labels keep from the window's right edge, as the lists keep from the left.
constexpr int RightMarginTwips = 120;

// Shows "name<Tab>figure" as a name on the left and the figure at the right
// edge; the name gets the rest of the row, elided in the middle only when it
// does not fit. The entry's text keeps its tab.
class ResultEntryDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyleOptionViewItem opt(option);
        initStyleOption(&opt, index);
        const QString text = opt.text;
        opt.text.clear();
        const QWidget* widget = opt.widget;
        const QStyle* style = widget ? widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);

        const QRect area = style->subElementRect(QStyle::SE_ItemViewItemText, &opt, widget);
        // A file name may itself hold a tab; the figure never does.
        const qsizetype tab = text.lastIndexOf(QLatin1Char('\t'));
        const QString name = tab < 0 ? text : text.left(tab);
        const QString figure = tab < 0 ? QString() : text.mid(tab + 1);
        const int figureWidth = figure.isEmpty() ? 0 : opt.fontMetrics.horizontalAdvance(figure);
        const int nameWidth = std::max(0, area.width() - (figure.isEmpty() ? 0 : figureWidth + FigureGapPixels));

        const QPalette::ColorGroup group = !(opt.state & QStyle::State_Enabled) ? QPalette::Disabled
            : (opt.state & QStyle::State_Active)                                ? QPalette::Active
                                                                                : QPalette::Inactive;
        painter->save();
        painter->setFont(opt.font);
        painter->setPen(opt.palette.color(
            group, (opt.state & QStyle::State_Selected) ? QPalette::HighlightedText : QPalette::Text));
        const QRect nameArea(area.left(), area.top(), nameWidth, area.height());
        painter->drawText(nameArea, Qt::AlignLeft | Qt::AlignVCenter,
                          opt.fontMetrics.elidedText(name, Qt::ElideMiddle, nameArea.width()));
        if (!figure.isEmpty())
            painter->drawText(area, Qt::AlignRight | Qt::AlignVCenter, figure);
        painter->restore();
    }

    // No width of its own: a row is as wide as the list, and a long name is elided instead of scrolled to.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        return {1, QStyledItemDelegate::sizeHint(option, index).height()};
    }
};

// Moves a value label to the right of its caption's text and `gap`, keeping its
// right edge, and keeps the caption from reaching under the value.
void PlaceAfterCaption(QLabel* caption, QLabel* value, const QString& gap)
{
    const int textEnd = caption->x() + caption->fontMetrics().horizontalAdvance(caption->text() + gap);
    if (value->x() < textEnd) {
        const int right = value->geometry().right();
        value->setGeometry(textEnd, value->y(), std::max(right - textEnd + 1, 0), value->height());
    }
    const int room = value->x() - caption->x();
    if (caption->width() > room)
        caption->resize(std::max(room, caption->sizeHint().width()), caption->height());
}

}  // namespace

ProgressWindow::ProgressWindow(QWidget* mainWindow)
    : QWidget(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), mainWindow_(mainWindow)
{
    setObjectName(QStringLiteral("ProgressWindow"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Compactando Diretório"));
    QPalette face = palette();
    face.setColor(QPalette::Window, face.color(QPalette::Button));
    setPalette(face);
    setAutoFillBackground(true);

    // Created in tab order, so the focus chain follows the layout's design.
    QLabel* fileNameCaption =
        platform::PlaceCaption(this, "FileNameLabel", QStringLiteral("Nome do Arquivo:"), 120, 360, 1575, 255);

    currentFileLabel_ = new QLabel(this);
    currentFileLabel_->setObjectName(QStringLiteral("CurrentFileLabel"));
    currentFileLabel_->setTextFormat(Qt::PlainText);
    platform::PlaceTwips(currentFileLabel_, 1800, 360, 2655, 255);

    cancelButton_ = new QPushButton(QStringLiteral("Cancelar"), this);
    cancelButton_->setObjectName(QStringLiteral("CancelButton"));
    cancelButton_->setAutoDefault(false);
    platform::PlaceTwips(cancelButton_, 2760, 1200, 1575, 375);
    connect(cancelButton_, &QPushButton::clicked, this, &ProgressWindow::cancel);

    resultList_ = new QListWidget(this);
    resultList_->setObjectName(QStringLiteral("ResultList"));
    resultList_->setItemDelegate(new ResultEntryDelegate(resultList_));
    resultList_->setUniformItemSizes(true);
    resultList_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    platform::PlaceTwips(resultList_, 120, 720, 2535, 1395);
    // The list follows its newest entry until the user scrolls it, and again once they scroll back to the end.
    QScrollBar* bar = resultList_->verticalScrollBar();
    connect(bar, &QAbstractSlider::actionTriggered, this,
            [this, bar] { followEnd_ = bar->sliderPosition() == bar->maximum(); });

    okButton_ = new QPushButton(QStringLiteral("Ok"), this);
    okButton_->setObjectName(QStringLiteral("OkButton"));
    // Return presses Ok once it has the focus, as Space does.
    okButton_->setAutoDefault(true);
    platform::PlaceTwips(okButton_, 2760, 720, 1575, 375);
    connect(okButton_, &QPushButton::clicked, this, &ProgressWindow::ok);

    QLabel* countCaption =
        platform::PlaceCaption(this, "FileCountLabel", QStringLiteral("Número de Arquivos:"), 120, 90, 2055, 255);

    countLabel_ = new QLabel(this);
    countLabel_->setObjectName(QStringLiteral("CountLabel"));
    platform::PlaceTwips(countLabel_, 2040, 120, 855, 255);

    setTabOrder(cancelButton_, resultList_);
    setTabOrder(resultList_, okButton_);

    platform::SetClientSizeTwips(this, 4425, 2295);
    // The current file's place runs past the client area's right edge; it stops short of it.
    const int right = width() - platform::TwipsToPixels(RightMarginTwips);
    if (currentFileLabel_->geometry().right() >= right)
        currentFileLabel_->resize(right - currentFileLabel_->x(), currentFileLabel_->height());
    // The current-file caption brings its own blank in front of the number.
    PlaceAfterCaption(fileNameCaption, currentFileLabel_, QString());
    PlaceAfterCaption(countCaption, countLabel_, QStringLiteral(" "));

    refreshTimer_.setSingleShot(true);
    refreshTimer_.setInterval(RefreshMilliseconds);
    connect(&refreshTimer_, &QTimer::timeout, this, &ProgressWindow::refresh);
    if (mainWindow)
        setWindowIcon(mainWindow->window()->windowIcon());
    platform::CentreOnScreen(this);
    okButton_->setEnabled(false);
    cancelButton_->setFocus();
}

ProgressWindow::~ProgressWindow()
{
    // However the window goes, the main window the run disabled comes back.
    enableMainWindow();
}

void ProgressWindow::setCount(const QString& text)
{
    countLabel_->setText(text);
}

void ProgressWindow::setCurrentFile(const QString& caption, const QString& fullPath)
{
    currentCaption_ = caption;
    currentPath_ = fullPath;
    currentChanged_ = true;
    scheduleRefresh();
}

void ProgressWindow::addResult(const QString& entry, const QString& fullPath)
{
    pendingEntries_.append(entry);
    pendingPaths_.append(fullPath);
    scheduleRefresh();
}

void ProgressWindow::scheduleRefresh()
{
    if (!refreshTimer_.isActive())
        refreshTimer_.start();
}

void ProgressWindow::refresh()
{
    refreshTimer_.stop();
    if (currentChanged_)
        showCurrentFile();
    if (pendingEntries_.isEmpty())
        return;
    const int first = resultList_->count();
    resultList_->addItems(pendingEntries_);
    for (int i = 0; i < pendingPaths_.size(); ++i)
        resultList_->item(first + i)->setToolTip(pendingPaths_[i]);
    pendingEntries_.clear();
    pendingPaths_.clear();
    if (followEnd_)
        resultList_->scrollToBottom();
}

void ProgressWindow::showCurrentFile()
{
    currentChanged_ = false;
    const int room = currentFileLabel_->contentsRect().width();
    currentFileLabel_->setText(currentFileLabel_->fontMetrics().elidedText(currentCaption_, Qt::ElideMiddle, room));
    currentFileLabel_->setToolTip(currentPath_);
}

void ProgressWindow::setOkEnabled(bool enabled)
{
    okButton_->setEnabled(enabled);
    // Cancelar may be disabled next: Space and Return then act on Ok.
    if (enabled)
        okButton_->setFocus();
}

void ProgressWindow::setCancelEnabled(bool enabled)
{
    cancelButton_->setEnabled(enabled);
}

void ProgressWindow::setRunning(bool running)
{
    running_ = running;
}

void ProgressWindow::cancel()
{
    setOkEnabled(true);
    emit cancelRequested();
}

void ProgressWindow::ok()
{
    // Ok is only enabled during a run after Cancelar; the run then sees its window gone and stops.
    running_ = false;
    enableMainWindow();
    close();
}

void ProgressWindow::closeEvent(QCloseEvent* event)
{
    if (running_) {
        event->ignore();
        cancel();
        return;
    }
    enableMainWindow();
    event->accept();
}

void ProgressWindow::showEvent(QShowEvent* event)
{
    // Keeps the window above the main window under a window manager.
    QWidget* main = mainWindow_ ? mainWindow_->window() : nullptr;
    if (main && main->windowHandle() && windowHandle())
        windowHandle()->setTransientParent(main->windowHandle());
    QWidget::showEvent(event);
}

void ProgressWindow::enableMainWindow()
{
    if (mainWindow_ && !holdMainWindow_)
        mainWindow_->setEnabled(true);
}

}  // namespace veltrano
