// What the directory-run tests share: recorded message boxes, a chooser answered
// from a timer, and files that are really locked against writing.
#pragma once

#include "batch/directory_chooser.h"
#include "batch/progress_window.h"
#include "platform/window_services.h"

#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QListWidget>
#include <QMessageBox>
#include <QPointer>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QProcess>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <memory>
#include <unistd.h>
#include <vector>

namespace batch_test {

struct ShownMessage {
    QString text;
    QString title;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    bool waitPointer = false;  // whether the hourglass was up while the box was shown
    QString informative;       // the smaller text beneath the main one

    // The exclamation icon with an OK button, or with Sim and Não.
    bool isNotice() const { return icon == QMessageBox::Warning && buttons == QMessageBox::Ok; }
    bool isQuestion() const { return icon == QMessageBox::Warning && buttons == (QMessageBox::Yes | QMessageBox::No); }
};

inline bool WaitPointerShown()
{
    const QCursor* cursor = QGuiApplication::overrideCursor();
    return cursor && cursor->shape() == Qt::WaitCursor;
}

// Answers every message box the program shows, from a timer that runs inside
// the box's own modal loop, and keeps what was shown. Questions take their
// answers from `answers` in order, then Sim.
class MessageRecorder : public QObject {
public:
    MessageRecorder()
    {
        poll_.setInterval(0);
        connect(&poll_, &QTimer::timeout, this, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || box == answered_)
                return;
            answered_ = box;
            shown.push_back({box->text(), box->windowTitle(), box->icon(), box->standardButtons(), WaitPointerShown(),
                             box->informativeText()});
            if (onShown)
                onShown(shown.back());
            QMessageBox::StandardButton answer = QMessageBox::Ok;
            if (box->standardButtons() != QMessageBox::Ok) {
                answer = answers.empty() ? QMessageBox::Yes : answers.front();
                if (!answers.empty())
                    answers.erase(answers.begin());
            }
            QMetaObject::invokeMethod(box->button(answer), &QAbstractButton::click, Qt::QueuedConnection);
        });
        poll_.start();
    }

    QStringList texts() const
    {
        QStringList result;
        for (const ShownMessage& message : shown)
            result.append(message.text);
        return result;
    }

    std::vector<ShownMessage> shown;
    std::vector<QMessageBox::StandardButton> answers;
    // Called while each box is up, before it is answered.
    std::function<void(const ShownMessage&)> onShown;

private:
    QTimer poll_;
    QPointer<QMessageBox> answered_;
};

// Acts on the directory chooser as soon as it is open and modal; a chooser that
// is still open after the timeout is rejected so that a broken test cannot hang.
class ChooserDriver : public QObject {
public:
    explicit ChooserDriver(std::function<void(veltrano::DirectoryChooser&)> act) : act_(std::move(act))
    {
        poll_.setInterval(0);
        connect(&poll_, &QTimer::timeout, this, [this] {
            auto* chooser = qobject_cast<veltrano::DirectoryChooser*>(QApplication::activeModalWidget());
            if (!chooser)
                return;
            poll_.stop();
            acted = true;
            act_(*chooser);
            if (chooser->isVisible())
                QTimer::singleShot(5000, chooser, [chooser] {
                    qWarning("the directory chooser was left open; rejecting it");
                    chooser->reject();
                });
        });
        poll_.start();
    }

    bool acted = false;

private:
    std::function<void(veltrano::DirectoryChooser&)> act_;
    QTimer poll_;
};

template <typename T>
T* Child(QWidget* window, const char* name)
{
    T* child = window ? window->findChild<T*>(QString::fromLatin1(name)) : nullptr;
    if (!child)
        qWarning("no child %s", name);
    return child;
}

inline void ClickOk(veltrano::DirectoryChooser& chooser)
{
    QTest::mouseClick(Child<QPushButton>(&chooser, "OkButton"), Qt::LeftButton);
}

// The open progress window, or nullptr.
inline veltrano::ProgressWindow* OpenProgressWindow()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* window = qobject_cast<veltrano::ProgressWindow*>(widget); window && window->isVisible())
            return window;
    }
    return nullptr;
}

inline bool AnyProgressWindow()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (qobject_cast<veltrano::ProgressWindow*>(widget))
            return true;
    }
    return false;
}

// Runs the deletions that closing windows asked for.
inline void FlushDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

// A window-manager close request, as the frame's close command delivers it.
inline void RequestClose(QWidget* window)
{
    QCloseEvent event;
    QCoreApplication::sendEvent(window->windowHandle(), &event);
}

inline QStringList Entries(QWidget* progress)
{
    QStringList entries;
    auto* list = Child<QListWidget>(progress, "ResultList");
    for (int i = 0; list && i < list->count(); ++i)
        entries.append(list->item(i)->text());
    return entries;
}

// The texts a widget paints, in the order it paints them: what the user reads.
class PaintedTexts final : public QPaintDevice {
public:
    explicit PaintedTexts(QWidget* widget) : size_(widget->size()) { widget->render(this); }

    QStringList texts() const { return engine_.texts; }
    QPaintEngine* paintEngine() const override { return &engine_; }

protected:
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth: return size_.width();
        case PdmHeight: return size_.height();
        case PdmDepth: return 32;
        case PdmDpiX: case PdmDpiY: case PdmPhysicalDpiX: case PdmPhysicalDpiY: return 96;
        case PdmDevicePixelRatio: return 1;
        case PdmDevicePixelRatioScaled: return int(devicePixelRatioFScale());
        default: return 1;
        }
    }

private:
    class Engine final : public QPaintEngine {
    public:
        bool begin(QPaintDevice*) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState&) override {}
        void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
        void drawPath(const QPainterPath&) override {}
        void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
        void drawImage(const QRectF&, const QImage&, const QRectF&, Qt::ImageConversionFlags) override {}
        void drawTextItem(const QPointF&, const QTextItem& item) override { texts.append(item.text()); }
        Type type() const override { return User; }
        QStringList texts;
    };

    QSize size_;
    mutable Engine engine_;
};

inline QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return "<unreadable>";
    return file.readAll();
}

inline bool WriteAll(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// Puts the process's current directory back when a test ends.
class CurrentDirectoryGuard {
public:
    CurrentDirectoryGuard() : saved_(QDir::currentPath()) {}
    ~CurrentDirectoryGuard() { QDir::setCurrent(saved_); }

private:
    QString saved_;
};

}  // namespace batch_test
