/*
 * Checks sizing, reading and replacing of page files against the real file system, using throwaway
 * directories, entries under /proc and small mounted disks. A test sets up a state on disk, makes
 * the call, then looks at both the returned error and what the directory holds afterwards, so a
 * stray temporary file counts as a failure just as wrong contents do. The later tests go below
 * ReplacePageFile and drive TemporaryFile directly through a directory descriptor, to reach
 * moments a single call would hide. Tests that need a mount, a write block or /proc skip
 * themselves where the machine does not offer it.
 */
#include "files/descriptors.h"
#include "files/page_file.h"
#include "files/temporary_file.h"
#include "tests/support/files.h"
#include "tests/support/write_block.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <string>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

// Lets FileError be a column of a test table: replaceRefusals_data stores it in a row and QFETCH
// takes it out again.
Q_DECLARE_METATYPE(veltrano::files::FileError)

using namespace veltrano::files;

namespace {

// The length is passed explicitly because the contents may hold NUL bytes, at which a plain C
// string conversion would stop.
QByteArray Bytes(const std::string& s) { return QByteArray(s.data(), qsizetype(s.size())); }

using test_support::Contents;
using test_support::Write;

QStringList Entries(const QString& directory)
{
    // Hidden matters most here: temporary names start with a dot, so without it a leftover would
    // go unnoticed. System adds dangling links and special files. Sorting by name lets callers
    // compare whole lists.
    return QDir(directory).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                     QDir::Name);
}

// Permission bits of the file a path leads to, links followed. A failed stat gives 0, which
// matches none of the modes the tests expect, so a missing file fails the comparison.
mode_t Mode(const QString& path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    // Drops the file type bits and keeps the set-id and sticky bits, so one of those turning up
    // unasked would also show.
    return st.st_mode & 07777;
}

// Builds 262 bytes: the values 0 to 255 in order, then CR LF, LF, CR, Ctrl-Z and NUL. Text-mode
// translation or a stop at Ctrl-Z or NUL would change them. The last NUL is added with an explicit
// length, since a literal appended as a C string ends before it.
QByteArray EveryByteValue()
{
    QByteArray bytes;
    for (int i = 0; i < 256; ++i)
        bytes.append(char(i));
    return bytes + "\r\n\n\r\x1a" + QByteArray(1, '\0');
}

// A tiny file system that fills up at once; it needs the right to mount.
class TinyDisk {
public:
    // Unmounts only what Mount really mounted. Declare the disk after its QTemporaryDir: locals
    // are destroyed in reverse order, so the mount is gone before the directory under it is
    // deleted.
    ~TinyDisk()
    {
        if (mounted_)
            ::umount(QFile::encodeName(path_).constData());
    }
    bool Mount(const QString& path)
    {
        path_ = path;
        // Covers the directory with an empty tmpfs of 65536 bytes. False usually means missing
        // privileges, and callers then skip.
        mounted_ = ::mount("tmpfs", QFile::encodeName(path).constData(), "tmpfs", 0, "size=64k") == 0;
        return mounted_;
    }

private:
    QString path_;
    bool mounted_ = false;
};

}  // namespace

// Qt Test runs the private slots in the order declared; a slot named with _data fills the table
// for the slot of the same name, which then runs once per row.
class PageFilesTest : public QObject {
    Q_OBJECT

private slots:

    void pageFileSize();
    void readPageFile_data();
    void readPageFile();
    void readTakesAFileWhoseSizeWasOnlyAHint();
    void readNeverTakesMoreThanTheLimitAndOne();
    void readRefusals();
    void fileVanishingBetweenSizeAndRead();

    void replaceWritesEveryByte();
    void replaceCreatesAMissingFile();
    void replaceKeepsPermissionBits_data();
    void replaceKeepsPermissionBits();
    void replaceThroughASymbolicLink();
    void replaceRefusals_data();
    void replaceRefusals();
    void replaceOnAFullDisk();
    void replaceOnAReadOnlyFileSystem();
    void temporaryNamesAreProvablyOurs();
    void leftoversOfADeadProcessAreRemoved();
    void aSaveMadeWhileThePageIsReplacedStands_data();
    void aSaveMadeWhileThePageIsReplacedStands();
};

void PageFilesTest::pageFileSize()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    Write(dir.filePath("a.htm"), QByteArray(1234, 'x'));
    QVERIFY(QFile::link(dir.filePath("a.htm"), dir.filePath("link.htm")));
    // The link itself exists, only its target does not, so the expected NotFound shows that the
    // size is asked of the target.
    QVERIFY(QFile::link(dir.filePath("none.htm"), dir.filePath("dangling.htm")));

    const SizeResult plain = PageFileSize(dir.filePath("a.htm"));
    QVERIFY(plain.ok());
    QCOMPARE(plain.size, 1234);
    const SizeResult linked = PageFileSize(dir.filePath("link.htm"));
    QVERIFY(linked.ok());
    // The size of the page, not the length of the path stored in the link.
    QCOMPARE(linked.size, 1234);

    QCOMPARE(PageFileSize(dir.filePath("none.htm")).error, FileError::NotFound);
    QCOMPARE(PageFileSize(dir.filePath("dangling.htm")).error, FileError::NotFound);
    QCOMPARE(PageFileSize(dir.path()).error, FileError::NotAFile);
}

void PageFilesTest::readPageFile_data()
{
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<qint64>("maxBytes");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("empty file") << QByteArray() << qint64(MaxPageFileSize) << true;
    QTest::newRow("every byte value, CR LF, lone CR and LF, Ctrl-Z and NUL untouched")
        << EveryByteValue() << qint64(MaxPageFileSize) << true;
    QTest::newRow("exactly 64000 bytes read") << QByteArray(64000, 'a') << qint64(MaxPageFileSize) << true;
    // Together with the row above this pins the default limit: it is inclusive, so 64000 bytes
    // pass and one more is refused.
    QTest::newRow("64001 bytes refused") << QByteArray(64001, 'a') << qint64(MaxPageFileSize) << false;
    QTest::newRow("a larger limit takes a larger file") << QByteArray(200000, 'b') << qint64(200000) << true;
    QTest::newRow("limit 0 takes only an empty file") << QByteArray("x") << qint64(0) << false;
}

void PageFilesTest::readPageFile()
{
    QFETCH(QByteArray, contents);
    QFETCH(qint64, maxBytes);
    QFETCH(bool, accepted);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    Write(dir.filePath("p.htm"), contents);
    const ReadResult result = ReadPageFile(dir.filePath("p.htm"), maxBytes);
    if (accepted) {
        QVERIFY2(result.ok(), qPrintable(result.detail));
        QCOMPARE(Bytes(result.bytes), contents);
    } else {
        QCOMPARE(result.error, FileError::TooLarge);
        QVERIFY(!result.detail.isEmpty());
        // A refused read hands back no partial contents that a caller could mistake for the page.
        QVERIFY(result.bytes.empty());
    }
}

void PageFilesTest::readTakesAFileWhoseSizeWasOnlyAHint()
{
    // Files under /proc report a size of 0 yet hold bytes: the read goes by what is there.
    if (!QFileInfo::exists("/proc/self/status"))
        QSKIP("no /proc on this machine");
    QCOMPARE(PageFileSize("/proc/self/status").size, 0);
    const ReadResult small = ReadPageFile("/proc/self/status");
    QVERIFY2(small.ok(), qPrintable(small.detail));
    QVERIFY(Bytes(small.bytes).startsWith("Name:"));

    // The reported size of 0 is below the limit of 10, so only counting the bytes that really
    // arrive can lead to this refusal.
    const ReadResult bounded = ReadPageFile("/proc/self/status", 10);
    QCOMPARE(bounded.error, FileError::TooLarge);
}

void PageFilesTest::readNeverTakesMoreThanTheLimitAndOne()
{
    // /proc/self/io counts the bytes this process has read; /proc/self/smaps looks empty
    // by its size but holds far more than any read-ahead buffer.
    auto bytesRead = [] {
        // The number starts 7 characters after the match, the length of the label with its space,
        // and runs to the end of that line. Without the label the result is -1, which the test
        // takes as a reason to skip.
        const QByteArray io = Contents("/proc/self/io");
        const qsizetype at = io.indexOf("rchar: ");
        return at < 0 ? -1 : io.mid(at + 7, io.indexOf('\n', at) - at - 7).toLongLong();
    };
    // How long smaps is depends on what the process has mapped (the locale alone moves it
    // by ten kilobytes), so pages with alternating protections add a few hundred entries.
    const long page = ::sysconf(_SC_PAGESIZE);
    const int pages = 400;
    void* const area = ::mmap(nullptr, size_t(page) * pages, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    QVERIFY(area != MAP_FAILED);
    // QVERIFY, QCOMPARE and QSKIP return from the function on the spot, so the guard is what
    // unmaps the area on those paths.
    const auto unmap = qScopeGuard([&] { ::munmap(area, size_t(page) * pages); });
    // Closes pages 0, 2, 4 up to 398 and leaves the odd ones readable. Neighbours with different
    // protection cannot share a mapping, so the one area splits into about 400, each with its own
    // entry in smaps.
    for (int i = 0; i < pages; i += 2)
        QCOMPARE(::mprotect(static_cast<char*>(area) + i * page, size_t(page), PROT_NONE), 0);
    if (bytesRead() < 0)
        QSKIP("needs /proc/self/io");
    // Confirms the premise: a read that ignored the limit would move the counter by over 100000.
    // It has to come before the first counter reading, or its own bytes would be counted too.
    QVERIFY(Contents("/proc/self/smaps").size() > 100000);
    const qint64 before = bytesRead();
    const ReadResult result = ReadPageFile("/proc/self/smaps", 100);
    const qint64 after = bytesRead();
    QCOMPARE(result.error, FileError::TooLarge);
    // The difference also holds the first read of /proc/self/io, a few hundred bytes.
    QVERIFY2(after - before <= 101 + 1024, qPrintable(QString::number(after - before)));
}

void PageFilesTest::readRefusals()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const ReadResult missing = ReadPageFile(dir.filePath("sumiu.htm"));
    QCOMPARE(missing.error, FileError::NotFound);
    QVERIFY(!missing.detail.isEmpty());
    QCOMPARE(ReadPageFile(dir.path()).error, FileError::NotAFile);
    // Opening a FIFO for reading normally blocks until a writer comes, and none does here, so a
    // careless open would hang the test rather than fail it.
    QVERIFY(::mkfifo(QFile::encodeName(dir.filePath("cano.htm")).constData(), 0644) == 0);
    QCOMPARE(ReadPageFile(dir.filePath("cano.htm")).error, FileError::NotAFile);
}

void PageFilesTest::fileVanishingBetweenSizeAndRead()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("fugaz.htm");
    Write(path, "<p>x</p>");
    const SizeResult size = PageFileSize(path);
    QVERIFY(size.ok());
    QVERIFY(QFile::remove(path));
    // The size just measured, 8 bytes, serves as the limit. The earlier success must not carry
    // over: the read reports the file as gone.
    const ReadResult read = ReadPageFile(path, size.size);
    QCOMPARE(read.error, FileError::NotFound);
    QVERIFY(!read.detail.isEmpty());
    QVERIFY(read.bytes.empty());
}

void PageFilesTest::replaceWritesEveryByte()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("p.htm");
    // The old page is longer than the new one, 5000 bytes against 262, so any tail of it surviving
    // the replacement would show.
    Write(path, QByteArray(5000, 'o'));
    const QByteArray bytes = EveryByteValue();
    // The view carries its length, since a NUL is already the first byte.
    const FileResult result = ReplacePageFile(path, std::string_view(bytes.constData(), std::size_t(bytes.size())));
    QVERIFY2(result.ok(), qPrintable(result.detail));
    QCOMPARE(Contents(path), bytes);
    QCOMPARE(Entries(dir.path()), QStringList{"p.htm"});
}

void PageFilesTest::replaceCreatesAMissingFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("nova.htm");
    const FileResult result = ReplacePageFile(path, "<p>nova</p>\r\n");
    QVERIFY2(result.ok(), qPrintable(result.detail));
    QCOMPARE(Contents(path), QByteArray("<p>nova</p>\r\n"));
    // The mask can only be learned by setting it, so it is set to 0 and put back at once. With a
    // mask of 022 a new page should get 0666 & ~022 = 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    QCOMPARE(Mode(path), mode_t(0666 & ~mask));
}

void PageFilesTest::replaceKeepsPermissionBits_data()
{
    QTest::addColumn<uint>("mode");
    QTest::newRow("owner only") << 0600u;
    QTest::newRow("group may read") << 0640u;
    QTest::newRow("executable") << 0755u;
    // Under a common mask of 022 a freshly created file could not get this mode by creation alone,
    // so the row shows the bits are carried over in spite of the mask.
    QTest::newRow("everyone writes") << 0666u;
}

void PageFilesTest::replaceKeepsPermissionBits()
{
    QFETCH(uint, mode);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("p.htm");
    Write(path, "velho");
    // Set after writing, because the mode a new file gets depends on the mask of whoever runs the
    // test.
    QCOMPARE(::chmod(QFile::encodeName(path).constData(), mode), 0);
    QVERIFY(ReplacePageFile(path, "novo").ok());
    QCOMPARE(Contents(path), QByteArray("novo"));
    QCOMPARE(uint(Mode(path)), mode);
}

void PageFilesTest::replaceThroughASymbolicLink()
{
    // The link lives in one directory and points into another, by a relative path.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir(dir.path()).mkpath("site"));
    QVERIFY(QDir(dir.path()).mkpath("links"));
    const QString target = dir.filePath("site/pagina.htm");
    const QString link = dir.filePath("links/atalho.htm");
    Write(target, "velho");
    QCOMPARE(::chmod(QFile::encodeName(target).constData(), 0640), 0);
    // A relative target counts from the directory holding the link, here links, and not from the
    // working directory of the process.
    QCOMPARE(::symlink("../site/pagina.htm", QFile::encodeName(link).constData()), 0);

    const FileResult result = ReplacePageFile(link, "novo");
    QVERIFY2(result.ok(), qPrintable(result.detail));
    // Renaming over the link's own path would leave a regular file here and the real page
    // unchanged.
    QVERIFY(QFileInfo(link).isSymLink());
    QCOMPARE(QFile::symLinkTarget(link), QFileInfo(target).absoluteFilePath());
    QCOMPARE(Contents(target), QByteArray("novo"));
    QCOMPARE(Mode(target), mode_t(0640));
    // Both directories are checked, as a temporary file could have been left beside the page or
    // beside the link.
    QCOMPARE(Entries(dir.filePath("site")), QStringList{"pagina.htm"});
    QCOMPARE(Entries(dir.filePath("links")), QStringList{"atalho.htm"});
}

void PageFilesTest::replaceRefusals_data()
{
    QTest::addColumn<QString>("situation");
    QTest::addColumn<FileError>("error");
    QTest::newRow("write-protected file") << "protected file" << FileError::NotWritable;
    QTest::newRow("write-protected file behind a link") << "protected link target" << FileError::NotWritable;
    QTest::newRow("directory that takes no new file") << "protected directory" << FileError::NotWritable;
    // A missing directory is a failed write, unlike a missing file in an existing directory, which
    // is simply created.
    QTest::newRow("directory removed") << "vanished directory" << FileError::WriteFailed;
    QTest::newRow("a directory where the file should be") << "directory in the way" << FileError::NotAFile;
}

void PageFilesTest::replaceRefusals()
{
    QFETCH(QString, situation);
    QFETCH(FileError, error);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir(dir.path()).mkpath("site"));
    const QString site = dir.filePath("site");
    QString path = dir.filePath("site/p.htm");
    const QByteArray old = "<p>conteudo antigo</p>\r\n";
    Write(path, old);

    test_support::WriteBlock block;
    if (situation == "protected file" || situation == "protected link target") {
        // Apply returns an empty string on success and otherwise the reason, which becomes the
        // skip message.
        if (const QString why = block.Apply(path); !why.isEmpty())
            QSKIP(qPrintable(why));
        if (situation == "protected link target") {
            QVERIFY(QFile::link(path, dir.filePath("link.htm")));
            // From here on path names the link, while the block sits on the target. The checks at
            // the end therefore spell out site/p.htm instead of using path.
            path = dir.filePath("link.htm");
        }
    } else if (situation == "protected directory") {
        if (const QString why = block.Apply(site); !why.isEmpty())
            QSKIP(qPrintable(why));
    } else if (situation == "vanished directory") {
        QVERIFY(QDir(site).removeRecursively());
    } else if (situation == "directory in the way") {
        QVERIFY(QFile::remove(path));
        QVERIFY(QDir(site).mkdir("p.htm"));
    }

    const FileResult result = ReplacePageFile(path, "<p>novo</p>\r\n");
    QCOMPARE(result.error, error);
    QVERIFY(!result.detail.isEmpty());
    // Lifted before the old page is read back and before the temporary directory has to delete its
    // contents.
    block.Lift();
    // Covers the file, link target and directory cases alike: the old page is intact and nothing
    // lies beside it.
    if (situation.startsWith("protected")) {
        QCOMPARE(Contents(dir.filePath("site/p.htm")), old);
        QCOMPARE(Entries(site), QStringList{"p.htm"});
    }
    // Replacing a page must not bring its removed directory back.
    if (situation == "vanished directory")
        QVERIFY(!QFileInfo::exists(site));
}

void PageFilesTest::replaceOnAFullDisk()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    TinyDisk disk;
    if (!disk.Mount(dir.path()))
        QSKIP("cannot mount a small tmpfs here (needs root), so no full disk to test with");
    const QString path = dir.filePath("grande.htm");
    const QByteArray old(40000, 'v');
    Write(path, old);
    // The old page and its replacement do not fit side by side on 64 KB.
    const std::string replacement(40000, 'n');
    const FileResult result = ReplacePageFile(path, replacement);
    QCOMPARE(result.error, FileError::WriteFailed);
    QVERIFY(!result.detail.isEmpty());
    QCOMPARE(Contents(path), old);
    // The half-written replacement is gone as well, not just kept out of the page's place.
    QCOMPARE(Entries(dir.path()), QStringList{"grande.htm"});

    // Once there is room again the same call succeeds.
    QVERIFY(ReplacePageFile(path, std::string(20000, 'n')).ok());
    QCOMPARE(Contents(path), QByteArray(20000, 'n'));
}

void PageFilesTest::replaceOnAReadOnlyFileSystem()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    TinyDisk disk;
    if (!disk.Mount(dir.path()))
        QSKIP("cannot mount a small tmpfs here (needs root)");
    const QString path = dir.filePath("p.htm");
    Write(path, "velho");
    // Written first, then made read-only, because the page could not be put there afterwards. A
    // remount changes only the flags, so no source or type is needed.
    QCOMPARE(::mount(nullptr, QFile::encodeName(dir.path()).constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
    const FileResult result = ReplacePageFile(path, "novo");
    QCOMPARE(result.error, FileError::NotWritable);
    // Compares the exact wording, so changing the message means changing this line too.
    QCOMPARE(result.detail, QStringLiteral("sistema de arquivos somente leitura"));
    QCOMPARE(Contents(path), QByteArray("velho"));
}

void PageFilesTest::temporaryNamesAreProvablyOurs()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const int fd = ::open(QFile::encodeName(dir.path()).constData(), O_RDONLY | O_DIRECTORY);
    QVERIFY(fd >= 0);
    {
        // The inner block ends the object's life while the directory is still open, so the listing
        // after it sees what the destructor left.
        TemporaryFile temporary;
        QVERIFY(TemporaryFile::Create(fd, &temporary).ok());
        const std::string name = temporary.name().toStdString();
        QVERIFY(IsOurTemporaryName(name));
        std::string forged = name;
        // Changes the last character before .tmp to a different digit, whatever it was. The shape
        // stays right, so recognition must depend on that character's value and not on the pattern
        // alone.
        forged[forged.size() - 5] = forged[forged.size() - 5] == '0' ? '1' : '0';
        QVERIFY(!IsOurTemporaryName(forged));
        // Same prefix and ending, but without the last group.
        QVERIFY(!IsOurTemporaryName(".veltrano-12-0123456789abcdef.tmp"));
        QCOMPARE(Entries(dir.path()).size(), 1);
    }
    // Not renamed: it goes away with its object.
    QCOMPARE(Entries(dir.path()), QStringList());
    ::close(fd);
}

void PageFilesTest::leftoversOfADeadProcessAreRemoved()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const int fd = ::open(QFile::encodeName(dir.path()).constData(), O_RDONLY | O_DIRECTORY);
    QVERIFY(fd >= 0);
    // A process that dies with its temporary file written, as a killed run does.
    const pid_t child = ::fork();
    if (child == 0) {
        auto* temporary = new TemporaryFile;
        TemporaryFile::Create(fd, temporary);
        // The child leaves through _exit, which runs no destructors or exit handlers, so the file
        // stays behind and the parent's test state is not torn down twice.
        temporary->Write("metade", false);
        ::_exit(0);
    }
    int status = 0;
    // Waits until the child has ended and been reaped; until then its process id would still be
    // taken.
    QCOMPARE(::waitpid(child, &status, 0), child);
    TemporaryFile mine;  // this process still runs: its file stays
    QVERIFY(TemporaryFile::Create(fd, &mine).ok());
    // Looks like one of our names but was not made by TemporaryFile, so the cleanup must leave it
    // alone.
    Write(dir.filePath(".veltrano-1-0123456789abcdef-00000000.tmp"), "alheio");
    Write(dir.filePath("p.htm"), "pagina");
    // The dead child's file, the live one, the foreign one and the page. This also proves that the
    // child did create its file.
    QCOMPARE(Entries(dir.path()).size(), 4);

    QCOMPARE(RemoveOurLeftovers(fd), 1);
    QStringList expected{".veltrano-1-0123456789abcdef-00000000.tmp", QString::fromLatin1(mine.name()), "p.htm"};
    // The place of the live file's name among the others is not known beforehand, so the list is
    // sorted to match Entries.
    expected.sort();
    QCOMPARE(Entries(dir.path()), expected);
    mine.Discard();
    ::close(fd);
}

// What another program may do to a page between the run's read and its rename,
// and where: before the run's last look, or after it, just before the exchange.
void PageFilesTest::aSaveMadeWhileThePageIsReplacedStands_data()
{
    QTest::addColumn<QString>("save");
    QTest::addColumn<bool>("afterTheLastLook");
    QTest::newRow("nothing: the page is replaced") << QString() << false;
    QTest::newRow("a save in place") << QStringLiteral("in place") << false;
    QTest::newRow("a save by rename") << QStringLiteral("rename") << false;
    QTest::newRow("the page removed") << QStringLiteral("remove") << false;
    QTest::newRow("a save in place after the last look") << QStringLiteral("in place") << true;
    QTest::newRow("a save by rename after the last look") << QStringLiteral("rename") << true;
}

// Plays both programs in one process: remembers the page's identity, prepares the replacement,
// lets the other program save, then tries to put the replacement in place. A page that is no
// longer the remembered one must win.
void PageFilesTest::aSaveMadeWhileThePageIsReplacedStands()
{
    QFETCH(QString, save);
    QFETCH(bool, afterTheLastLook);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("p.htm");
    Write(path, "<p>lida</p>   \r\n");
    ::chmod(QFile::encodeName(path).constData(), 0640);
    const int fd = ::open(QFile::encodeName(dir.path()).constData(), O_RDONLY | O_DIRECTORY);
    QVERIFY(fd >= 0);
    const auto closeDirectory = qScopeGuard([fd] { ::close(fd); });
    FileIdentity read;
    // Taken before the simulated save, as the run would have when it read the page; taken later it
    // would describe the saved page and no change could be noticed.
    QVERIFY(IdentityAt(fd, "p.htm", &read));

    TemporaryFile temporary;
    QVERIFY(TemporaryFile::Create(fd, &temporary, 0640).ok());
    QVERIFY(temporary.Write("<p>lida</p>", false).ok());
    ::usleep(2000);  // a save gets a modification time of its own
    const QByteArray saved = "<p>salva</p>\r\n";
    if (save == "in place") {
        // The file object ends with this branch, which flushes and closes it, so the save is
        // complete on disk before the replacement is tried.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(file.write(saved), saved.size());
    } else if (save == "rename") {
        // Puts a different file under the same name, whereas the branch above keeps the file and
        // changes its contents.
        Write(dir.filePath(".salvando"), saved);
        QCOMPARE(::rename(QFile::encodeName(dir.filePath(".salvando")).constData(), QFile::encodeName(path).constData()), 0);
    } else if (save == "remove") {
        QVERIFY(QFile::remove(path));
    }
    // Starts out true so that the row without a save proves the call sets it to false.
    bool changed = true;
    // Calling ExchangeIfStill directly places the save after the last look; ReplaceIfUnchanged
    // meets a save made before it.
    const FileResult result = afterTheLastLook ? temporary.ExchangeIfStill("p.htm", read, &changed)
                                               : temporary.ReplaceIfUnchanged("p.htm", read, &changed);
    // Finding the page changed is not an error: the call succeeds and tells of it through the
    // flag.
    QVERIFY2(result.ok(), qPrintable(result.detail));
    QCOMPARE(changed, !save.isEmpty());
    if (save.isEmpty())
        QCOMPARE(Contents(path), QByteArray("<p>lida</p>"));
    else if (save == "remove")
        QVERIFY(!QFile::exists(path));
    else
        QCOMPARE(Contents(path), saved);
    // Nothing of ours is left, under any name.
    QCOMPARE(Entries(dir.path()), save == "remove" ? QStringList() : QStringList{"p.htm"});
    // The mode is 0640 both for the replacement, created with it, and for a save in place, which
    // keeps the file. A page saved by rename brings its own mode, and a removed one has none.
    if (save != "remove" && save != "rename")
        QCOMPARE(Mode(path), mode_t(0640));
}

// Runs on a core application without a display. The include after it is needed because a Q_OBJECT
// class defined in a source file has its generated code compiled in there.
QTEST_GUILESS_MAIN(PageFilesTest)
#include "files_test.moc"
