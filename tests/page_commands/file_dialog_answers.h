// Answers the file dialogs a command shows, in order, from a timer that runs
// inside their modal loops; a dialog nobody expected is recorded and rejected,
// so a test never hangs on a dialog left open.
#pragma once

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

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

class FileDialogAnswers : public QObject {
public:
    FileDialogAnswers()
    {
        poll_.setInterval(20);
        QObject::connect(&poll_, &QTimer::timeout, this, [this] { look(); });
        poll_.start();
    }

    // The next file dialog gets this name typed into its name box and accepted.
    void choose(const QString& name) { pending_.push_back(name); }
    // The next file dialog is cancelled.
    void cancel() { pending_.push_back(std::nullopt); }

    bool allAnswered() const { return pending_.empty(); }
    int unexpected() const { return unexpected_; }
    const QList<FileDialogSeen>& seen() const { return seen_; }
    void clear()
    {
        pending_.clear();
        seen_.clear();
        unexpected_ = 0;
    }

private:
    void look()
    {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal)
            return;
        if (modal == answered_) {
            // Answered and still open: the dialog refused the answer.
            if (sinceAnswer_.elapsed() > 5000) {
                ++unexpected_;
                static_cast<QDialog*>(modal)->reject();
            }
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
        answered_ = dialog;
        QObject::connect(dialog, &QDialog::finished, this, [this] { answered_ = nullptr; });
        sinceAnswer_.start();
        auto* buttons = dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
        if (!answer) {
            press(buttons->button(QDialogButtonBox::Cancel));
            return;
        }
        dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(*answer);
        const auto accept = dialog->acceptMode() == QFileDialog::AcceptOpen ? QDialogButtonBox::Open
                                                                              : QDialogButtonBox::Save;
        press(buttons->button(accept));
    }

    // Clicked from the event loop, so that a question the button opens finds
    // this timer free to answer it.
    static void press(QPushButton* button) { QMetaObject::invokeMethod(button, &QPushButton::click, Qt::QueuedConnection); }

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
    QList<FileDialogSeen> seen_;
    QWidget* answered_ = nullptr;
    QElapsedTimer sinceAnswer_;
    int unexpected_ = 0;
};
