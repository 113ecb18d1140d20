// DirectoryChooser: the modal window that asks for the directory of a batch run.
#pragma once

#include <QByteArray>
#include <QDialog>
#include <QString>
#include <QStringList>

#include <optional>

class QComboBox;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QPushButton;

namespace veltrano {

class DirectoryChooser final : public QDialog {
    Q_OBJECT

public:
    // Built anew for every showing over the main window, opened on the process's
    // current directory.
    explicit DirectoryChooser(QWidget* mainWindow);

    // Shows a chooser modally and returns the directory open in it, ending in "/",
    // when the user pressed Ok; every other way of closing gives no directory.
    // The path is the file system's bytes, whether or not they are UTF-8.
    static std::optional<QByteArray> Choose(QWidget* mainWindow);

    // The directory that is open in DirectoryList (not the highlighted entry).
    QByteArray openDirectoryBytes() const { return openDirectory_; }
    // The same as the user reads it.
    QString openDirectory() const;

    // Opens a directory in DirectoryList and makes it the process's current
    // directory; false, with nothing changed, when it cannot be opened.
    bool openDirectoryPath(const QByteArray& path);
    bool openDirectoryPath(const QString& path);

    // The drives a user would pick on this machine: "/" first, then the home
    // directory, then removable and other mounted volumes.
    static QStringList AvailableDrives();

protected:
    // Return or Enter on a highlighted directory opens it, as a double click does.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void createControls();
    void fillDriveList();
    void showDriveOf(const QString& directory);
    bool enterDirectory(const QByteArray& path);
    void fillDirectoryList();
    void openItem(QListWidgetItem* item);
    void pickDrive(int index);

    QLabel* driveLabel_ = nullptr;
    QComboBox* driveList_ = nullptr;
    QListWidget* directoryList_ = nullptr;
    QLabel* directoryLabel_ = nullptr;
    QPushButton* okButton_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
    QByteArray openDirectory_;
};

}  // namespace veltrano
