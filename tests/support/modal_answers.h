// Answers the file dialogs and message boxes a command shows, in order, from a
// timer that runs inside their modal loops. A box with only OK is pressed and
// recorded; a dialog or a question nobody expected is recorded and refused, so
// a test never hangs on a window left open.
#pragma once

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QCursor>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <deque>
#include <optional>

struct FileDialogSeen {
    QString title;
    QStringList filters;
    QString nameBox;  // the file-name box as the dialog opened
    QString directory;
    QFileDialog::AcceptMode acceptMode = QFileDialog::AcceptOpen;
    QFileDialog::FileMode fileMode = QFileDialog::AnyFile;
    QFileDialog::Options options;
};

struct MessageSeen {
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QStringList buttons;  // their texts, in the order the box holds them
    bool waitPointer = false;  // whether the hourglass was up while the box was shown
    bool operator==(const MessageSeen&) const = default;
};

// How QCOMPARE shows a message that differs.
inline char* toString(const MessageSeen& message)
{
    const QString shown = QStringLiteral("[%1] %2 (icon %3; %4)")
                              .arg(message.title, message.text)
                              .arg(int(message.icon))
                              .arg(message.buttons.join(QLatin1Char('|')));
    return qstrdup(shown.toUtf8().constData());
}

class ModalAnswers : public QObject {
public:
    ModalAnswers()
    {
        poll_.setInterval(20);
        QObject::connect(&poll_, &QTimer::timeout, this, [this] { look(); });
        poll_.start();
    }

    // The next file dialog gets this name typed into its name box and accepted.
    void choose(const QString& name) { pending_.push_back(name); }
    // The next file dialog is cancelled.
    void cancel() { pending_.push_back(std::nullopt); }
    // The next message box with more than an OK button is answered with `button`.
    void answer(QMessageBox::StandardButton button) { answers_.push_back(button); }

    bool allAnswered() const { return pending_.empty() && answers_.empty(); }
    int unexpected() const { return unexpected_; }
    const QList<FileDialogSeen>& seen() const { return seen_; }
    const QList<MessageSeen>& messages() const { return messages_; }
    QStringList messageTexts() const
    {
        QStringList texts;
        for (const MessageSeen& message : messages_)
            texts << message.text;
        return texts;
    }
    void clear()
    {
        pending_.clear();
        answers_.clear();
        seen_.clear();
        messages_.clear();
        unexpected_ = 0;
    }

private:
    void look()
    {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal)
            return;
        // Answered: the press is on its way, or a question it opened is being answered.
        if (modal == answered_)
            return;
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            answerBox(box);
            return;
        }
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        if (!dialog || pending_.empty()) {
            ++unexpected_;
            if (auto* other = qobject_cast<QDialog*>(modal))
                other->reject();
            else
                modal->close();
            return;
        }
        record(dialog);
        const std::optional<QString> answer = pending_.front();
        pending_.pop_front();
        auto* buttons = dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
        if (!answer) {
            press(dialog, buttons->button(QDialogButtonBox::Cancel));
            return;
        }
        // A name typed over the one the dialog offered replaces its selection in the list, as
        // Qt does for a user typing into the focused box.
        if (auto* list = dialog->findChild<QAbstractItemView*>(QStringLiteral("listView")))
            list->clearSelection();
        dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(*answer);
        const auto accept = dialog->acceptMode() == QFileDialog::AcceptOpen ? QDialogButtonBox::Open
                                                                              : QDialogButtonBox::Save;
        press(dialog, buttons->button(accept));
    }

    void answerBox(QMessageBox* box)
    {
        MessageSeen seen{box->windowTitle(), box->text(), box->icon(), {}, false};
        const QCursor* cursor = QGuiApplication::overrideCursor();
        seen.waitPointer = cursor && cursor->shape() == Qt::WaitCursor;
        QList<QAbstractButton*> buttons = box->buttons();
        // The order the box shows them in, left to right.
        std::sort(buttons.begin(), buttons.end(),
                  [](QAbstractButton* a, QAbstractButton* b) { return a->x() < b->x(); });
        for (QAbstractButton* button : buttons)
            seen.buttons << button->text();
        messages_.append(seen);
        if (box->standardButtons() == QMessageBox::Ok) {
            press(box, box->button(QMessageBox::Ok));
            return;
        }
        if (answers_.empty() || !box->button(answers_.front())) {
            ++unexpected_;
            press(box, box->escapeButton());
            return;
        }
        const QMessageBox::StandardButton answer = answers_.front();
        answers_.pop_front();
        press(box, box->button(answer));
    }

    // Clicked from the event loop, so that a question the button opens finds
    // this timer free to answer it. Once the click has returned, a dialog still
    // open refused the answer (Salvar Como after Não, a name it does not take)
    // and is answered again like a dialog just opened: however slow the machine,
    // nothing is decided by how long that took.
    void press(QDialog* dialog, QAbstractButton* button)
    {
        answered_ = dialog;
        QPointer<QDialog> pressed(dialog);
        QPointer<QAbstractButton> target(button);
        QMetaObject::invokeMethod(
            this,
            [this, pressed, target] {
                if (target)
                    target->click();
                else if (pressed)
                    pressed->reject();
                if (answered_ == pressed)
                    answered_ = nullptr;
            },
            Qt::QueuedConnection);
    }

    void record(QFileDialog* dialog)
    {
        FileDialogSeen seen;
        seen.title = dialog->windowTitle();
        seen.filters = dialog->nameFilters();
        seen.nameBox = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->text();
        seen.directory = dialog->directory().absolutePath();
        seen.acceptMode = dialog->acceptMode();
        seen.fileMode = dialog->fileMode();
        seen.options = dialog->options();
        seen_.append(seen);
    }

    QTimer poll_;
    std::deque<std::optional<QString>> pending_;
    std::deque<QMessageBox::StandardButton> answers_;
    QList<FileDialogSeen> seen_;
    QList<MessageSeen> messages_;
    QPointer<QDialog> answered_;
    int unexpected_ = 0;
};
