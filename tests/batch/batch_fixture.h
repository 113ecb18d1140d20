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
    int flags = 0;
    bool waitPointer = false;  // whether the hourglass was up while the box was shown
};

inline bool WaitPointerShown()
{
    const QCursor* cursor = QGuiApplication::overrideCursor();
    return cursor && cursor->shape() == Qt::WaitCursor;
}

// The answers of a Yes/No box, and the flags that name a box's kind: 48 the
// exclamation icon with OK, 52 the exclamation icon with Yes and No.
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

// Answers every message box of the program, a real QMessageBox, and keeps what
// was shown. Yes/No boxes take their answers from `yesNoAnswers` in order, then IDYES.
class MessageRecorder {
public:
    MessageRecorder()
    {
        poll_.setInterval(20);
        QObject::connect(&poll_, &QTimer::timeout, [this] { look(); });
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
    std::vector<int> yesNoAnswers;

private:
    void look()
    {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || box == answered_)
            return;
        answered_ = box;
        const bool yesNo = box->standardButtons() == (QMessageBox::Yes | QMessageBox::No);
        const int kind = box->icon() == QMessageBox::Warning ? 48 : 0;
        shown.push_back({box->text(), box->windowTitle(), kind | (yesNo ? 4 : 0), WaitPointerShown()});
        QAbstractButton* press = box->button(QMessageBox::Ok);
        if (yesNo) {
            int answer = IDYES;
            if (!yesNoAnswers.empty()) {
                answer = yesNoAnswers.front();
                yesNoAnswers.erase(yesNoAnswers.begin());
            }
            press = box->button(answer == IDYES ? QMessageBox::Yes : QMessageBox::No);
        }
        if (!press)
            press = box->escapeButton();
        QMetaObject::invokeMethod(press, &QAbstractButton::click, Qt::QueuedConnection);
    }

    QTimer poll_;
    // A box lives on the stack of the call that shows it: the next one may have its address.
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
