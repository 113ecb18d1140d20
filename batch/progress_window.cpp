#include "batch/progress_window.h"

#include "batch/batch_state.h"
#include "platform/window_services.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QWindow>

namespace veltrano {

namespace {

// Where the figure after an entry's tab starts, from the left of the entry's text.
constexpr int FigureColumnTwips = 1500;

// Shows "name<Tab>figure" as two columns; the entry's text keeps its tab.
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
        const int column = area.left() + platform::TwipsToPixels(FigureColumnTwips);
        const int nameRight = tab < 0 ? area.right() : column - 4;

        const QPalette::ColorGroup group = !(opt.state & QStyle::State_Enabled) ? QPalette::Disabled
            : (opt.state & QStyle::State_Active)                                ? QPalette::Active
                                                                                : QPalette::Inactive;
        painter->save();
        painter->setFont(opt.font);
        painter->setPen(opt.palette.color(
            group, (opt.state & QStyle::State_Selected) ? QPalette::HighlightedText : QPalette::Text));
        const QRect nameArea(QPoint(area.left(), area.top()), QPoint(nameRight, area.bottom()));
        painter->drawText(nameArea, Qt::AlignLeft | Qt::AlignVCenter,
                          opt.fontMetrics.elidedText(name, Qt::ElideRight, nameArea.width()));
        if (tab >= 0) {
            const QRect figureArea(QPoint(column, area.top()), area.bottomRight());
            painter->drawText(figureArea, Qt::AlignLeft | Qt::AlignVCenter, text.mid(tab + 1));
        }
        painter->restore();
    }
};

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
    // Laid out a batch at a time: a full layout at every file's event pass would
    // make a run of many thousand files quadratic.
    resultList_->setLayoutMode(QListView::Batched);
    platform::PlaceTwips(resultList_, 120, 720, 2535, 1395);

    okButton_ = new QPushButton(QStringLiteral("Ok"), this);
    okButton_->setObjectName(QStringLiteral("OkButton"));
    okButton_->setAutoDefault(false);
    platform::PlaceTwips(okButton_, 2760, 720, 1575, 375);
    connect(okButton_, &QPushButton::clicked, this, &ProgressWindow::ok);

    platform::PlaceCaption(this, "FileCountLabel", QStringLiteral("Número de Arquivos:"), 120, 90, 2055, 255);

    countLabel_ = new QLabel(this);
    countLabel_->setObjectName(QStringLiteral("CountLabel"));
    platform::PlaceTwips(countLabel_, 2040, 120, 855, 255);

    setTabOrder(cancelButton_, resultList_);
    setTabOrder(resultList_, okButton_);

    platform::SetClientSizeTwips(this, 4425, 2295);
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

void ProgressWindow::SetCount(const QString& text)
{
    countLabel_->setText(text);
}

void ProgressWindow::SetCurrentFile(const QString& text)
{
    currentFileLabel_->setText(text);
    currentFileLabel_->repaint();
}

void ProgressWindow::AddResult(const QString& entry)
{
    resultList_->addItem(entry);
}

void ProgressWindow::SetOkEnabled(bool enabled)
{
    okButton_->setEnabled(enabled);
}

void ProgressWindow::SetCancelEnabled(bool enabled)
{
    cancelButton_->setEnabled(enabled);
}

void ProgressWindow::SetRunning(bool running)
{
    running_ = running;
}

void ProgressWindow::cancel()
{
    BatchCancelled = true;
    okButton_->setEnabled(true);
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
    if (mainWindow_)
        mainWindow_->setEnabled(true);
}

}  // namespace veltrano
