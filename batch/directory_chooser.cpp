/*
 * Runs a modal window in which the user walks the directory tree. A move goes through
 * enterDirectory, which checks the target, makes it the process's current directory and records it
 * in openDirectory_; fillDirectoryList then rebuilds the list from that field. The constructor and
 * drive picks do both steps at once through openDirectoryPath, while a double click or Return
 * enters first and leaves the rebuilding to the event loop. List entries carry their paths as
 * bytes, and text is made from them only for showing and comparing. Choose hands back
 * openDirectory_, whatever row is highlighted.
 */
#include "batch/directory_chooser.h"

#include "pipeline/result_texts.h"
#include "platform/window_services.h"
#include "windows/program_texts.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSet>
#include <QStorageInfo>
#include <QStyle>
#include <QStyledItemDelegate>

#include <algorithm>
#include <cerrno>
#include <utility>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace veltrano {

namespace {

// Each row of the directory list carries both roles: its absolute path as bytes, which openItem
// enters, and its level, which IndentDelegate turns into an offset.
constexpr int PathRole = Qt::UserRole;
constexpr int DepthRole = Qt::UserRole + 1;
constexpr int IndentPixels = 10;

// Draws each directory entry shifted right by its depth, so the open directory
// stands under its ancestors and its subdirectories under it.
class IndentDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // The option is const, so a copy is shifted. Only the left edge moves and the right edge
        // stays, so an entry at depth 3 starts 30 pixels further in and has 30 pixels less to draw
        // in.
        QStyleOptionViewItem shifted(option);
        shifted.rect.setLeft(shifted.rect.left() + index.data(DepthRole).toInt() * IndentPixels);
        QStyledItemDelegate::paint(painter, shifted, index);
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // The width grows by the offset that paint uses, so the view reckons with the shifted text
        // when it decides how far it must scroll sideways.
        const QSize size = QStyledItemDelegate::sizeHint(option, index);
        return {size.width() + index.data(DepthRole).toInt() * IndentPixels, size.height()};
    }
};

// File systems that only the kernel and services use; nobody picks them as a drive.
bool IsPseudoFileSystem(const QByteArray& type)
{
    static const QSet<QByteArray> pseudo{
        "autofs", "binfmt_misc", "bpf", "cgroup", "cgroup2", "configfs", "debugfs", "devpts",
        "devtmpfs", "efivarfs", "fusectl", "hugetlbfs", "mqueue", "nsfs", "overlay", "proc",
        "pstore", "ramfs", "rpc_pipefs", "securityfs", "selinuxfs", "squashfs", "sysfs",
        "tmpfs", "tracefs", "fuse.gvfsd-fuse", "fuse.portal",
    };
    return pseudo.contains(type);
}

bool IsUnder(const QString& path, const QString& directory)
{
    // The slash added to the directory keeps "/media/usb2" from counting as under "/media/usb".
    // The root is tested apart, because "/" with another slash would match no ordinary path.
    return directory == QLatin1String("/") || path == directory || path.startsWith(directory + QLatin1Char('/'));
}

// Mounted volumes are offered where desktops mount them, and elsewhere only when
// they hold a disk and sit outside the system's own folders.
bool IsUserVolume(const QStorageInfo& volume)
{
    const QString root = volume.rootPath();
    for (const char* place : {"/media", "/mnt", "/run/media"}) {
        // Anything below these places is accepted whatever its device, so a network share on
        // "/mnt/share" is offered. "/mnt" itself lacks the slash and has to pass the tests further
        // down.
        if (root.startsWith(QLatin1String(place) + QLatin1Char('/')))
            return true;
    }
    // Elsewhere the source must be a device node, which leaves out mounts such as network shares.
    if (!volume.device().startsWith("/dev/"))
        return false;
    for (const char* system : {"/boot", "/dev", "/efi", "/etc", "/opt", "/proc", "/run", "/snap", "/sys",
                               "/tmp", "/usr", "/var"}) {
        if (IsUnder(root, QLatin1String(system)))
            return false;
    }
    return true;
}

QByteArray WithTrailingSlash(const QByteArray& directory)
{
    // The root already ends in a slash and stays "/", while "/home" becomes "/home/"; a name can
    // then be appended without giving "//name".
    return directory.endsWith('/') ? directory : directory + '/';
}

// The process's current directory as the file system spells it.
QByteArray CurrentDirectoryBytes()
{
    std::vector<char> buffer(4096);
    // ERANGE means that the path did not fit, so the buffer doubles from 4096 to 8192 and so on.
    // Any other error, such as a current directory that has been removed, gives an empty array,
    // which the constructor answers by opening "/".
    while (!::getcwd(buffer.data(), buffer.size())) {
        if (errno != ERANGE)
            return {};
        buffer.resize(buffer.size() * 2);
    }
    return QByteArray(buffer.data());
}

// An absolute path without ".", ".." or doubled slashes, on bytes: QDir::cleanPath
// would need the name as text, which a name that is not UTF-8 cannot be.
QByteArray CleanAbsolute(const QByteArray& path)
{
    // A relative path is taken from the current directory: "docs/../img" in "/srv" becomes
    // "/srv/img".
    const QByteArray absolute = path.startsWith('/') ? path : CurrentDirectoryBytes() + '/' + path;
    QList<QByteArray> parts;
    for (const QByteArray& part : absolute.split('/')) {
        if (part.isEmpty() || part == ".")
            continue;
        // The name before ".." is dropped without asking the file system, so ".." after a link
        // leads to the directory that holds the link. At the root there is nothing to drop and the
        // path stays at "/".
        if (part == "..") {
            if (!parts.isEmpty())
                parts.removeLast();
            continue;
        }
        parts.append(part);
    }
    return '/' + parts.join('/');
}

// The bytes build the path to enter; the text is for the eye and for sorting, and may not lead
// back to the same bytes.
struct Subdirectory {
    QByteArray name;
    QString shown;
};

// The visible subdirectories (links to directories included), in the order a
// reader expects: by name, without regard to case.
std::vector<Subdirectory> Subdirectories(const QByteArray& directory)
{
    std::vector<Subdirectory> found;
    DIR* stream = ::opendir(directory.constData());
    // A directory that cannot be read looks like one without subdirectories.
    if (!stream)
        return found;
    while (const dirent* entry = ::readdir(stream)) {
        const QByteArray name(entry->d_name);
        if (name.startsWith('.'))
            continue;
        struct stat info {};
        // stat follows links, so a link to a directory passes S_ISDIR, and a broken link fails and
        // is left out.
        if (::stat(WithTrailingSlash(directory).append(name).constData(), &info) == 0 && S_ISDIR(info.st_mode))
            found.push_back({name, pipeline::DisplayName(name)});
    }
    ::closedir(stream);
    std::sort(found.begin(), found.end(), [](const Subdirectory& a, const Subdirectory& b) {
        const int order = QString::localeAwareCompare(a.shown.toCaseFolded(), b.shown.toCaseFolded());
        // Names that compare equal once folded are ordered by their bytes, so "Docs" comes before
        // "docs" on every showing.
        return order != 0 ? order < 0 : a.name < b.name;
    });
    return found;
}

}  // namespace

DirectoryChooser::DirectoryChooser(QWidget* mainWindow)
    : QDialog(mainWindow, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setObjectName(QStringLiteral("DirectoryChooser"));
    setWindowTitle(QStringLiteral("Escolha o Diretório"));
    QPalette face = palette();
    face.setColor(QPalette::Window, face.color(QPalette::Button));
    setPalette(face);
    setAutoFillBackground(true);
    // The widgets must exist before the drive list is filled and a directory opened, since both
    // write into them.
    createControls();
    platform::SetClientSizeTwips(this, 4080, 3135);

    if (mainWindow)
        setWindowIcon(mainWindow->window()->windowIcon());
    platform::CentreOnScreen(this);

    fillDriveList();
    const QByteArray current = CurrentDirectoryBytes();
    // The current directory may be gone or unreadable; the root then takes its place, so that the
    // list does not start out empty.
    if (current.isEmpty() || !openDirectoryPath(current))
        openDirectoryPath(QByteArray("/"));
    driveList_->setFocus();
}

void DirectoryChooser::createControls()
{
    // Created in tab order, so the focus chain follows the layout's design.
    driveLabel_ = platform::PlaceCaption(this, "DriveLabel", QStringLiteral("Drive:"), 120, 2520, 2055, 255);

    driveList_ = new QComboBox(this);
    driveList_->setObjectName(QStringLiteral("DriveList"));
    platform::PlaceTwips(driveList_, 120, 2760, 2295, 315);
    // activated, not currentIndexChanged: only the user's pick opens a drive.
    connect(driveList_, &QComboBox::activated, this, &DirectoryChooser::pickDrive);

    directoryList_ = new QListWidget(this);
    directoryList_->setObjectName(QStringLiteral("DirectoryList"));
    // The view does not take ownership of a delegate, so the list is also made its parent and
    // deletes it.
    directoryList_->setItemDelegate(new IndentDelegate(directoryList_));
    directoryList_->setSelectionMode(QAbstractItemView::SingleSelection);
    platform::PlaceTwips(directoryList_, 120, 360, 2295, 2055);
    connect(directoryList_, &QListWidget::itemDoubleClicked, this, &DirectoryChooser::openItem);
    directoryList_->installEventFilter(this);

    directoryLabel_ = platform::PlaceCaption(this, "DirectoryLabel", QStringLiteral("Diretório:"), 120, 120, 2055, 255);

    okButton_ = new QPushButton(QStringLiteral("Ok"), this);
    okButton_->setObjectName(QStringLiteral("OkButton"));
    // Without autoDefault neither button becomes the dialog's default, so Return does not close
    // the window while the user is moving through the lists.
    okButton_->setAutoDefault(false);
    platform::PlaceTwips(okButton_, 2520, 360, 1455, 375);
    connect(okButton_, &QPushButton::clicked, this, &QDialog::accept);

    cancelButton_ = new QPushButton(QStringLiteral("Cancelar"), this);
    cancelButton_->setObjectName(QStringLiteral("CancelButton"));
    cancelButton_->setAutoDefault(false);
    platform::PlaceTwips(cancelButton_, 2520, 840, 1455, 375);
    connect(cancelButton_, &QPushButton::clicked, this, &QDialog::reject);

    setTabOrder(driveList_, directoryList_);
    setTabOrder(directoryList_, okButton_);
    setTabOrder(okButton_, cancelButton_);
}

QStringList DirectoryChooser::AvailableDrives()
{
    // The root must stay the first entry: showDriveOf and pickDrive fall back to index 0 and take
    // it to be "/".
    QStringList drives{QStringLiteral("/")};
    const auto add = [&drives](const QString& path) {
        const QString clean = QDir::cleanPath(path);
        // Paths are cleaned before they are compared, so a home directory that is itself a mounted
        // volume is listed once, in its earlier place.
        if (!clean.isEmpty() && QFileInfo(clean).isDir() && !drives.contains(clean))
            drives.append(clean);
    };
    add(QDir::homePath());
    QStringList volumes;
    for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) {
        if (volume.isValid() && volume.isReady() && !IsPseudoFileSystem(volume.fileSystemType())
            && volume.rootPath() != QLatin1String("/") && IsUserVolume(volume))
            volumes.append(volume.rootPath());
    }
    // Sorted, so the order does not depend on the order of mounting.
    volumes.sort();
    for (const QString& volume : std::as_const(volumes))
        add(volume);
    return drives;
}

void DirectoryChooser::fillDriveList()
{
    driveList_->clear();
    for (const QString& drive : AvailableDrives())
        driveList_->addItem(drive, drive);
}

void DirectoryChooser::showDriveOf(const QString& directory)
{
    // The drive of a directory is the deepest drive that holds it; "/" holds all.
    int best = 0;
    int bestLength = -1;
    for (int i = 0; i < driveList_->count(); ++i) {
        const QString drive = driveList_->itemData(i).toString();
        // The longest match wins. With the drives "/", "/home/x" and "/home/x/disk", the directory
        // "/home/x/disk/a" matches lengths 1, 7 and 12, and the third is chosen.
        if (IsUnder(directory, drive) && drive.size() > bestLength) {
            best = i;
            bestLength = int(drive.size());
        }
    }
    // Setting the index from code does not emit activated, so this does not come back through
    // pickDrive.
    driveList_->setCurrentIndex(best);
}

QString DirectoryChooser::openDirectory() const
{
    return pipeline::DisplayName(openDirectory_);
}

bool DirectoryChooser::openDirectoryPath(const QByteArray& path)
{
    if (!enterDirectory(path))
        return false;
    fillDirectoryList();
    return true;
}

bool DirectoryChooser::openDirectoryPath(const QString& path)
{
    return openDirectoryPath(QFile::encodeName(path));
}

bool DirectoryChooser::enterDirectory(const QByteArray& path)
{
    const QByteArray clean = CleanAbsolute(path);
    struct stat info {};
    // The tests run from the harmless to the lasting one: chdir changes the state of the whole
    // process and comes last, and openDirectory_ is set only after it succeeds. Reading is needed
    // to list the directory and execute permission to enter it.
    if (::stat(clean.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || ::access(clean.constData(), R_OK | X_OK) != 0
        || ::chdir(clean.constData()) != 0)
        return false;
    openDirectory_ = clean;
    showDriveOf(QFile::decodeName(openDirectory_));
    return true;
}

void DirectoryChooser::fillDirectoryList()
{
    directoryList_->clear();
    const QIcon openIcon = style()->standardIcon(QStyle::SP_DirOpenIcon);
    const QIcon closedIcon = style()->standardIcon(QStyle::SP_DirClosedIcon);

    // For "/home/x" the ancestors become "/", "/home" and "/home/x" at depths 0, 1 and 2, and the
    // subdirectories stand at depth 3. For "/" the split gives only empty parts, so the root is
    // the single ancestor.
    QList<QByteArray> ancestors{QByteArray("/")};
    const QList<QByteArray> parts = openDirectory_.split('/');
    QByteArray path;
    QStringList shown{QStringLiteral("/")};
    for (const QByteArray& part : parts) {
        if (part.isEmpty())
            continue;
        path += '/' + part;
        ancestors.append(path);
        shown.append(pipeline::DisplayName(part));
    }
    for (int depth = 0; depth < ancestors.size(); ++depth) {
        auto* item = new QListWidgetItem(openIcon, shown[depth], directoryList_);
        item->setData(PathRole, ancestors[depth]);
        item->setData(DepthRole, depth);
    }
    // Taken before the subdirectories are added, while the last row is still the open directory.
    QListWidgetItem* open = directoryList_->item(directoryList_->count() - 1);

    for (const Subdirectory& subdirectory : Subdirectories(openDirectory_)) {
        auto* item = new QListWidgetItem(closedIcon, subdirectory.shown, directoryList_);
        item->setData(PathRole, WithTrailingSlash(openDirectory_) + subdirectory.name);
        item->setData(DepthRole, int(ancestors.size()));
    }
    directoryList_->setCurrentItem(open);
}

void DirectoryChooser::openItem(QListWidgetItem* item)
{
    // The directory becomes current at once; the list is rebuilt once the
    // double click has been handled, since other receivers still hold the item.
    if (item)
        enterDirectory(item->data(PathRole).toByteArray());
    // Queued even when the directory could not be entered; openDirectory_ is then unchanged and
    // the same list is drawn again.
    QMetaObject::invokeMethod(this, &DirectoryChooser::fillDirectoryList, Qt::QueuedConnection);
}

void DirectoryChooser::pickDrive(int index)
{
    if (openDirectoryPath(driveList_->itemData(index).toString()))
        return;
    platform::Tell(this, ShortTitle, QStringLiteral("Drive não disponível no momento."));
    // After the message the chooser goes to the root, not back to the directory that was open
    // before the pick.
    driveList_->setCurrentIndex(0);
    openDirectoryPath(QByteArray("/"));
}

bool DirectoryChooser::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == directoryList_ && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && directoryList_->currentItem()) {
            openItem(directoryList_->currentItem());
            // The key is used up here, so neither the list nor the dialog acts on it as well.
            // Without a current item it passes on as usual.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

std::optional<QByteArray> DirectoryChooser::Choose(QWidget* mainWindow)
{
    DirectoryChooser chooser(mainWindow);
    if (chooser.exec() != QDialog::Accepted)
        return std::nullopt;
    return WithTrailingSlash(chooser.openDirectory_);
}

}  // namespace veltrano
