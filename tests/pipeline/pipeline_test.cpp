/*
 * Runs the whole pipeline on real files in temporary directories and compares the contents,
 * inodes, modes and directory entries left behind with the results it reported. Tests that can
 * work inside this process go mostly through RunAll, which collects the results in the order they
 * arrive. Those that need another user, a kill or an altered system call start the separate runner
 * program under setpriv or strace. Each test builds its own directory, so none depends on another
 * having run. Where root, a mount, the ACL tools or tracing is not available, the tests that need
 * it skip instead of failing.
 */
#include "files/page_file.h"
#include "files/temporary_file.h"
#include "pipeline/listing.h"
#include "pipeline/result_texts.h"
#include "pipeline/run_worker.h"
#include "pipeline/scheduler.h"
#include "tests/support/files.h"
#include "tests/support/write_block.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <fcntl.h>
#include <memory>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace veltrano::pipeline;
using test_support::Contents;
using test_support::Write;

Q_DECLARE_METATYPE(veltrano::pipeline::PageStatus)

namespace {

// A page the joined form shortens, and what that form makes of it.
const QByteArray Loose = "<html>   \r\n<strong>texto</strong>   \r\n<em>mais</em>\r\n</html>\r\n";
// What the joined form writes for it, result and CR LF.
const QByteArray Joined = QByteArray::fromStdString(veltrano::CompactPage(Loose.toStdString(), {false, false})) + "\r\n";

// The joined form with all other settings at their defaults, the base most tests start from and
// then change.
RunSettings Joining()
{
    RunSettings settings;
    settings.page.options.keepLineBreaks = false;
    return settings;
}

// Keeps the results in the order of delivery, so a test can check that order as well as look up
// one page.
struct Collected {
    std::vector<PageResult> results;
    Summary summary;
    // A name that was not reported gives a default-made result instead of a crash, so a wrong name
    // shows up in the comparison that follows.
    PageResult at(const QByteArray& name) const
    {
        for (const PageResult& result : results)
            if (result.relativePath == name)
                return result;
        return {};
    }
};

Collected RunAll(const QString& root, const RunSettings& settings = Joining())
{
    Collected collected;
    collected.summary = RunDirectory(QFile::encodeName(root), settings, [&](const PageResult& result) {
        collected.results.push_back(result);
        return true;
    });
    return collected;
}

QList<QByteArray> Names(const Collected& collected)
{
    QList<QByteArray> names;
    for (const PageResult& result : collected.results)
        names.append(result.relativePath);
    return names;
}

// Hidden and system entries are included so that a leftover temporary file, a FIFO or a broken
// link shows up in the comparison; the default filter would leave them out.
QStringList Entries(const QString& directory)
{
    return QDir(directory).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// Uses lstat, so a symbolic link is described itself and not its target. If the call fails, the
// fields stay zero.
struct stat Stat(const QString& path)
{
    struct stat info {};
    ::lstat(QFile::encodeName(path).constData(), &info);
    return info;
}

// Waits up to a minute. The error output is put after the standard output, not mixed in as it
// came. A program ended by a signal gives -1, which no normal exit can return.
QByteArray Run(const QString& program, const QStringList& arguments, int* exitCode = nullptr)
{
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(60000);
    if (exitCode)
        *exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return process.readAllStandardOutput() + process.readAllStandardError();
}

bool Have(const char* tool) { return !QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty(); }

// strace present and allowed to trace here (a container may forbid ptrace).
bool StraceWorks()
{
    int code = -1;
    // The comma runs the trace first, so code is filled in before it is compared. Without strace
    // nothing is started and the answer is no.
    return Have("strace") && (Run("strace", {"-o", "/dev/null", "true"}, &code), code == 0);
}

// A small file system of its own, so that it can be filled or made read-only.
class SmallDisk {
public:
    // MNT_DETACH takes the file system out of the tree even if something in it is still open. It
    // has to go before the directory it covers is removed, so a SmallDisk must be declared after
    // its QTemporaryDir.
    ~SmallDisk()
    {
        if (mounted_)
            ::umount2(QFile::encodeName(path_).constData(), MNT_DETACH);
    }
    // Fails without the right to mount, which callers turn into a skip. The flag is set from the
    // outcome, so the destructor does not unmount something this object did not mount.
    bool Mount(const QString& path, const char* size)
    {
        path_ = path;
        mounted_ = ::mount("tmpfs", QFile::encodeName(path).constData(), "tmpfs", 0, size) == 0;
        return mounted_;
    }
    // A remount changes the flags and keeps the files, so pages written before stay there to be
    // read.
    bool ReadOnly()
    {
        return ::mount(nullptr, QFile::encodeName(path_).constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }

private:
    QString path_;
    bool mounted_ = false;
};

}  // namespace

class PipelineTest : public QObject {
    Q_OBJECT

private slots:
    void whichNamesArePages_data();
    void whichNamesArePages();
    void recursionAndOrder();
    void listsFortyThousandPages();
    void decisions_data();
    void decisions();
    void secondRunChangesNothing();
    void resultsComeInListingOrder();
    void symbolicLinks();
    void entriesThatAreNoFiles();
    void keepsOwnerModeAndAttributes();
    void ownerThatCannotBeKept();
    void hardLinkedPageIsLeftAsItWas();
    void writeFailuresNameTheirCause_data();
    void writeFailuresNameTheirCause();
    void nonUtf8Names();
    void outputDirectoryMirrorsTheTree();
    void dryRunWritesNothing();
    void verifyChecksTheBytesWritten();
    void singleFile();
    void oneFlushPerBatch_data();
    void oneFlushPerBatch();
    void killedRunLeavesEveryPageOldOrNew();
    void pageSavedMeanwhileIsLeftAsSaved_data();
    void pageSavedMeanwhileIsLeftAsSaved();
    void aFileSystemThatCannotExchangeNamesGetsARename();
    void cancelStopsWithinABatch();
    void workerSignalsAndTheContinueQuestion();
    void resultLines_data();
    void resultLines();
};

void PipelineTest::whichNamesArePages_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<bool>("listed");
    QTest::newRow("htm") << QByteArray("a.htm") << true;
    QTest::newRow("HTML in capitals") << QByteArray("B.HTML") << true;
    QTest::newRow("bare ht") << QByteArray("c.ht") << true;
    QTest::newRow("htx") << QByteArray("d.htx") << true;
    QTest::newRow("compressed copy") << QByteArray("a.html.gz") << false;
    QTest::newRow("backup copy") << QByteArray("a.html.bak") << false;
    QTest::newRow("editor backup") << QByteArray("a.htm~") << false;
    QTest::newRow("hidden page") << QByteArray(".oculta.htm") << false;
    QTest::newRow("text file") << QByteArray("notas.txt") << false;
    QTest::newRow("our temporary file") << QByteArray(".veltrano-1-0123456789abcdef-01234567.tmp") << false;
    QTest::newRow("mixed case") << QByteArray("Page.hTmL") << true;
    QTest::newRow("ht with a digit") << QByteArray("a.ht5") << true;
    QTest::newRow("ht without a dot") << QByteArray("html") << false;
    QTest::newRow(".h alone") << QByteArray("header.h") << false;
}

// One file per directory makes the listing's size the answer, 1 or 0. The name is also put to
// IsPageName directly, so the listing and the bare name test cannot drift apart.
void PipelineTest::whichNamesArePages()
{
    QFETCH(QByteArray, name);
    QFETCH(bool, listed);
    QTemporaryDir dir;
    Write(dir.filePath(QFile::decodeName(name)), "<p>x</p>");
    const Listing listing = ListPages(QFile::encodeName(dir.path()), false);
    QVERIFY(listing.ok());
    QCOMPARE(listing.pages.size(), listed ? 1u : 0u);
    QCOMPARE(IsPageName(std::string_view(name.constData(), std::size_t(name.size()))), listed);
}

void PipelineTest::recursionAndOrder()
{
    QTemporaryDir dir;
    const QDir root(dir.path());
    for (const char* sub : {"docs/api", "Blog", ".git", "vazio"})
        QVERIFY(root.mkpath(sub));
    for (const char* page : {"index.htm", "Zeta.htm", "beta.html", "docs/api/index.htm", "docs/guia.htm",
                             "Blog/post.htm", ".git/x.htm"})
        Write(root.filePath(page), Loose);
    // A link to a directory: its pages must not be listed a second time under this name, and a run
    // must not walk into it.
    QVERIFY(QFile::link(root.filePath("docs"), root.filePath("atalho")));

    const Listing flat = ListPages(QFile::encodeName(dir.path()), false);
    QList<QByteArray> names;
    for (const ListedPage& page : flat.pages)
        names.append(page.relativePath);
    // The order ignores case: by byte values, the capital Z would come before beta.html.
    QCOMPARE(names, (QList<QByteArray>{"beta.html", "index.htm", "Zeta.htm"}));
    // Direct subdirectories are named even in a flat listing, and even when empty, as vazio is.
    // The hidden .git and the link atalho are missing, and docs/api lies a level too deep.
    QCOMPARE(QList<QByteArray>(flat.subdirectories.begin(), flat.subdirectories.end()),
             (QList<QByteArray>{"Blog", "docs", "vazio"}));

    // Hidden directories stay out and the link to a directory is not followed.
    const Collected deep = RunAll(dir.path(), [] {
        RunSettings settings = Joining();
        settings.recursive = true;
        return settings;
    }());
    // The order goes level by level: the root's own pages, then those of Blog and docs, then
    // docs/api. That is why docs/guia.htm comes before docs/api/index.htm, although api sorts
    // before guia.
    QCOMPARE(Names(deep), (QList<QByteArray>{"beta.html", "index.htm", "Zeta.htm", "Blog/post.htm", "docs/guia.htm",
                                             "docs/api/index.htm"}));
    QCOMPARE(Contents(root.filePath("docs/api/index.htm")), Joined);
    QCOMPARE(Contents(root.filePath(".git/x.htm")), Loose);
}

void PipelineTest::listsFortyThousandPages()
{
    // More names than a 16-bit count holds, in order.
    QTemporaryDir dir;
    const int count = 40000;
    // Created from the last to the first, so that the order of creation cannot pass for a sorted
    // listing. Five digits with leading zeros make the order of names the order of numbers.
    for (int i = count - 1; i >= 0; --i) {
        QFile file(dir.filePath(QStringLiteral("p%1.htm").arg(i, 5, 10, QLatin1Char('0'))));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    Write(dir.filePath("outro.txt"), "x");
    const Listing listing = ListPages(QFile::encodeName(dir.path()), false);
    QVERIFY(listing.ok());
    QCOMPARE(listing.pages.size(), std::size_t(count));
    QCOMPARE(listing.pages.front().relativePath, QByteArray("p00000.htm"));
    // Index 32768 is one past the largest signed 16-bit value, where a narrow counter would turn
    // negative.
    QCOMPARE(listing.pages.at(32768).relativePath, QByteArray("p32768.htm"));
    QCOMPARE(listing.pages.back().relativePath, QByteArray("p39999.htm"));
}

// The column after holds what the file must contain once the run is over; for a page that is not
// rewritten, that is its old content.
void PipelineTest::decisions_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("sizeLimit");
    QTest::addColumn<PageStatus>("status");
    QTest::addColumn<QByteArray>("after");
    const QByteArray big = QByteArray(64001 - Loose.size(), 'x') + Loose;
    QTest::newRow("shorter page is rewritten with CR LF") << Loose << true << PageStatus::Rewritten << Joined;
    QTest::newRow("own output is not shorter") << Joined << true << PageStatus::NotShorter << Joined;
    // Ten bytes compact to eight, and CR LF makes ten again: no gain, so the file keeps its
    // trailing spaces.
    QTest::newRow("result plus CR LF as long as the file")
        << QByteArray("<p>a</p>  ") << true << PageStatus::NotShorter << QByteArray("<p>a</p>  ");
    QTest::newRow("NUL byte: not a page") << QByteArray("<p>\0</p>   \r\n   \r\n", 16) << true << PageStatus::NotAPage
                                          << QByteArray("<p>\0</p>   \r\n   \r\n", 16);
    // Unlike the row above, these bytes hold no NUL, so the signature alone has to give the file
    // away.
    QTest::newRow("gzip signature: not a page") << QByteArray("\x1f\x8b\x08   \r\n   \r\n") << true
                                                << PageStatus::NotAPage << QByteArray("\x1f\x8b\x08   \r\n   \r\n");
    QTest::newRow("LF page is rewritten with LF") << QByteArray("<p>a</p>  \n<p>b</p>\n") << true << PageStatus::Rewritten
                                                  << QByteArray("<p>a</p><p>b</p> \n");
    // Here the compacted text keeps one space, which makes nine bytes, and the LF makes ten, as
    // many as the file has.
    QTest::newRow("result plus LF as long as the file")
        << QByteArray("<p>a</p> \n") << true << PageStatus::NotShorter << QByteArray("<p>a</p> \n");
    // The first break is an LF, so an LF ends the page although its last break was CR LF. The CR
    // LF inside pre is content and stays.
    QTest::newRow("mixed page ends with its first break")
        << QByteArray("<p>a</p>  \n<pre>b \r\n</pre>\r\n") << true << PageStatus::Rewritten
        << QByteArray("<p>a</p><pre>b \r\n</pre> \n");
    QTest::newRow("64001 bytes left alone") << big << true << PageStatus::TooLarge << big;
    QTest::newRow("64001 bytes without the limit")
        << big << false << PageStatus::Rewritten
        << QByteArray::fromStdString(veltrano::CompactPage(big.toStdString(), {false, false})) + "\r\n";
}

void PipelineTest::decisions()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, sizeLimit);
    QFETCH(PageStatus, status);
    QFETCH(QByteArray, after);
    QTemporaryDir dir;
    Write(dir.filePath("p.htm"), content);
    RunSettings settings = Joining();
    settings.page.sizeLimit = sizeLimit;
    const Collected run = RunAll(dir.path(), settings);
    QCOMPARE(run.results.size(), 1u);
    QCOMPARE(run.results[0].status, status);
    QCOMPARE(Contents(dir.filePath("p.htm")), after);
    // bytesAfter counts what is on disk after the run, line end included, and for an untouched
    // page its full old size.
    QCOMPARE(run.summary.bytesAfter, std::uint64_t(after.size()));
    // Nothing but the page may remain, which shows that the temporary file was renamed or removed.
    QCOMPARE(Entries(dir.path()), QStringList{"p.htm"});
}

void PipelineTest::secondRunChangesNothing()
{
    QTemporaryDir dir;
    for (int k = 0; k < 20; ++k)
        Write(dir.filePath(QStringLiteral("p%1.htm").arg(k)), Loose + QByteArray(k, ' '));
    // For each form the first run may change files and the second may not. The state to compare
    // with is taken between the two, so the second round may start from pages the first one
    // already joined.
    for (const bool keepLineBreaks : {false, true}) {
        RunSettings settings;
        settings.page.options.keepLineBreaks = keepLineBreaks;
        RunAll(dir.path(), settings);
        const struct stat before = Stat(dir.filePath("p7.htm"));
        const QByteArray content = Contents(dir.filePath("p7.htm"));
        const Collected again = RunAll(dir.path(), settings);
        QCOMPARE(again.summary.count(PageStatus::NotShorter), 20u);
        for (const PageResult& result : again.results)
            QCOMPARE(ResultLine(result), result.relativePath + "\t0%");
        // A replaced page gets a new inode, so an equal number shows that the file was not even
        // rewritten with the same bytes.
        QCOMPARE(Stat(dir.filePath("p7.htm")).st_ino, before.st_ino);
        QCOMPARE(Contents(dir.filePath("p7.htm")), content);
    }
}

void PipelineTest::resultsComeInListingOrder()
{
    QTemporaryDir dir;
    QList<QByteArray> expected;
    for (int k = 0; k < 300; ++k) {
        const QByteArray name = QByteArray::number(k).rightJustified(3, '0') + ".htm";
        Write(dir.filePath(QString::fromLatin1(name)), Loose + QByteArray(k % 7, ' '));
        expected.append(name);
    }
    RunSettings settings = Joining();
    // Eight jobs finish pages out of order, and the 300 pages make 18 full batches and one of 12.
    // The results must still arrive in the order of the listing, with index equal to position.
    settings.jobs = 8;
    settings.batchPages = 16;
    const Collected run = RunAll(dir.path(), settings);
    QCOMPARE(Names(run), expected);
    for (std::size_t i = 0; i < run.results.size(); ++i)
        QCOMPARE(run.results[i].index, i);
    QCOMPARE(run.summary.count(PageStatus::Rewritten), 300u);
}

// Of all the links, one is followed: modelo.htm, whose target is a page inside the directory that
// this flat run would not list by itself. The others lead to a page already listed, to a file that
// is no page, out of the directory, to a directory or nowhere.
void PipelineTest::symbolicLinks()
{
    QTemporaryDir dir;
    QTemporaryDir outsideDir;
    const QDir root(dir.path());
    QVERIFY(root.mkpath("dados"));
    Write(root.filePath("a.htm"), Loose);
    Write(root.filePath("dados/modelo.htm"), Loose);
    Write(root.filePath("dados/notas.txt"), Loose);
    Write(outsideDir.filePath("notas.txt"), Loose);
    // An unusual mode, so that the check at the end would notice if the file outside had been
    // replaced or its mode changed.
    QCOMPARE(::chmod(QFile::encodeName(outsideDir.filePath("notas.txt")).constData(), 0600), 0);
    QVERIFY(QFile::link("a.htm", root.filePath("b-para-a.htm")));
    QVERIFY(QFile::link("dados/modelo.htm", root.filePath("modelo.htm")));
    QVERIFY(QFile::link("dados/notas.txt", root.filePath("notas.htm")));
    // A link to a link: it ends at dados/modelo.htm, which modelo.htm already stands for, so
    // following it as well would handle one page twice.
    QVERIFY(QFile::link("modelo.htm", root.filePath("outro-modelo.htm")));
    QVERIFY(QFile::link(outsideDir.filePath("notas.txt"), root.filePath("evil.htm")));
    // Both temporary directories share a parent, so one step up and the other's name lead outside
    // although the link text is relative.
    QVERIFY(QFile::link("../" + QFileInfo(outsideDir.path()).fileName() + "/notas.txt", root.filePath("relativo.htm")));
    QVERIFY(QFile::link("dados", root.filePath("pasta.htm")));
    QVERIFY(QFile::link("sumiu.htm", root.filePath("quebrado.htm")));

    const Collected run = RunAll(dir.path());
    QCOMPARE(run.at("a.htm").status, PageStatus::Rewritten);
    QCOMPARE(run.at("b-para-a.htm").status, PageStatus::LinkSkipped);
    QCOMPARE(run.at("modelo.htm").status, PageStatus::Rewritten);
    QCOMPARE(run.at("outro-modelo.htm").status, PageStatus::LinkSkipped);
    QCOMPARE(run.at("notas.htm").status, PageStatus::LinkSkipped);
    QCOMPARE(run.at("notas.htm").detail, QStringLiteral("leva a um arquivo que não é página"));
    QCOMPARE(run.at("evil.htm").status, PageStatus::LinkSkipped);
    QCOMPARE(run.at("evil.htm").detail, QStringLiteral("link que sai do diretório"));
    QCOMPARE(run.at("relativo.htm").status, PageStatus::LinkSkipped);
    QCOMPARE(run.at("pasta.htm").status, PageStatus::LinkSkipped);
    QCOMPARE(run.at("quebrado.htm").status, PageStatus::LinkSkipped);

    // The followed link stays a link, and its target is replaced in its own directory.
    QCOMPARE(QFileInfo(root.filePath("modelo.htm")).symLinkTarget(), root.filePath("dados/modelo.htm"));
    QCOMPARE(Contents(root.filePath("dados/modelo.htm")), Joined);
    QCOMPARE(Contents(root.filePath("dados/notas.txt")), Loose);
    // The replacement was made beside the target, in dados, and must have left no temporary file
    // there.
    QCOMPARE(Entries(root.filePath("dados")), (QStringList{"modelo.htm", "notas.txt"}));
    QCOMPARE(Contents(outsideDir.filePath("notas.txt")), Loose);
    QCOMPARE(Stat(outsideDir.filePath("notas.txt")).st_mode & 07777, mode_t(0600));
    QCOMPARE(Contents(root.filePath("a.htm")), Joined);
}

void PipelineTest::entriesThatAreNoFiles()
{
    // A FIFO under a page's name must neither hang the run nor be written; a page that
    // vanishes between the listing and the run is a failure that names its cause.
    QTemporaryDir dir;
    // Opening a FIFO for reading normally waits for a writer, and there is none here: the type has
    // to be known before a blocking open.
    QCOMPARE(::mkfifo(QFile::encodeName(dir.filePath("fila.htm")).constData(), 0644), 0);
    Write(dir.filePath("sumira.htm"), Loose);
    Write(dir.filePath("z.htm"), Loose);
    // Listing and running are separate calls here, which gives the test a moment to remove a page
    // that is already listed.
    const Listing listing = ListPages(QFile::encodeName(dir.path()), false);
    QCOMPARE(listing.pages.size(), 3u);
    QVERIFY(QFile::remove(dir.filePath("sumira.htm")));
    Collected run;
    run.summary = RunListing(listing, Joining(), [&](const PageResult& result) {
        run.results.push_back(result);
        return true;
    });
    QCOMPARE(run.at("fila.htm").status, PageStatus::NotAPage);
    QCOMPARE(run.at("fila.htm").detail, QStringLiteral("não é um arquivo comum"));
    QCOMPARE(run.at("sumira.htm").status, PageStatus::Failed);
    QCOMPARE(run.at("sumira.htm").detail, QStringLiteral("arquivo não encontrado"));
    QCOMPARE(run.at("z.htm").status, PageStatus::Rewritten);
    // The vanished page must not come back: a failed read may not create a file under its name.
    QCOMPARE(Entries(dir.path()), (QStringList{"fila.htm", "z.htm"}));
}

void PipelineTest::keepsOwnerModeAndAttributes()
{
    if (::geteuid() != 0)
        QSKIP("giving a page another owner needs root");
    if (!Have("setfacl") || !Have("getfacl") || !Have("setfattr") || !Have("getfattr"))
        QSKIP("setfacl/getfacl (acl) and setfattr/getfattr (attr) are needed");
    QTemporaryDir dir;
    const QString page = dir.filePath("p.htm");
    const QString plain = dir.filePath("simples.htm");
    Write(page, Loose);
    // Numeric ids that need no account on the machine; the kernel takes them as they are.
    QCOMPARE(::chown(QFile::encodeName(page).constData(), 1234, 5678), 0);
    QCOMPARE(::chmod(QFile::encodeName(page).constData(), 0640), 0);
    int code = 0;
    Run("setfacl", {"-m", "u:nobody:rw-", page}, &code);
    QCOMPARE(code, 0);
    // The mask grants rw- to the group class, while the mode says the group reads only... until
    // setfacl widened it: put it back so that a copy of the bits would widen it again.
    Run("setfacl", {"-m", "m::r--", page}, &code);
    QCOMPARE(code, 0);
    Run("setfattr", {"-n", "user.origem", "-v", "cliente", page}, &code);
    if (code != 0)
        QSKIP("this file system takes no user extended attributes");
    // A page without ACL in a directory whose default ACL would give new files one.
    Write(plain, Loose);
    // Set once both pages exist, since a default ACL goes to files made after it. The pages stay
    // as they are, but each new file made in this directory starts with an entry for nobody, which
    // must not end up on the plain page.
    Run("setfacl", {"-d", "-m", "u:nobody:rwx", dir.path()}, &code);
    QCOMPARE(code, 0);

    const struct stat before = Stat(page);
    const QByteArray aclBefore = Run("getfacl", {"-c", page});
    const QByteArray xattrsBefore = Run("getfattr", {"-d", "-m", "-", "--absolute-names", page});
    const QByteArray plainAcl = Run("getfacl", {"-c", plain});

    const Collected run = RunAll(dir.path());
    QCOMPARE(run.at("p.htm").status, PageStatus::Rewritten);
    QCOMPARE(Contents(page), Joined);
    const struct stat after = Stat(page);
    // A new inode proves that the page was really replaced. Had it been written in place, owner,
    // mode and ACL would have stayed by themselves and the checks below would show nothing.
    QVERIFY(after.st_ino != before.st_ino);
    QCOMPARE(after.st_uid, uid_t(1234));
    QCOMPARE(after.st_gid, gid_t(5678));
    QCOMPARE(after.st_mode & 07777, before.st_mode & 07777);
    QCOMPARE(Run("getfacl", {"-c", page}), aclBefore);
    QCOMPARE(Run("getfattr", {"-d", "-m", "-", "--absolute-names", page}), xattrsBefore);
    QCOMPARE(Run("getfacl", {"-c", plain}), plainAcl);

    // The single-page save keeps them the same way.
    QVERIFY(veltrano::files::ReplacePageFile(page, "<p>salvo</p>\r\n").ok());
    QCOMPARE(Stat(page).st_uid, uid_t(1234));
    QCOMPARE(Run("getfacl", {"-c", page}), aclBefore);
    QCOMPARE(Run("getfattr", {"-d", "-m", "-", "--absolute-names", page}), xattrsBefore);
}

void PipelineTest::ownerThatCannotBeKept()
{
    // A user who may write another user's page may not give the new file that owner:
    // the page is left as it was, and the result says why.
    if (::geteuid() != 0 || !Have("setpriv"))
        QSKIP("running the pipeline as another user needs root and setpriv");
    QTemporaryDir dir;
    // QTemporaryDir makes its directory for the owner alone. Opened to all, it lets the other user
    // create and rename files in it, so the owner is the one thing that cannot be carried over.
    QCOMPARE(::chmod(QFile::encodeName(dir.path()).constData(), 0777), 0);
    const QString page = dir.filePath("alheia.htm");
    Write(page, Loose);
    QCOMPARE(::chmod(QFile::encodeName(page).constData(), 0666), 0);
    int code = 0;
    const QByteArray output = Run("setpriv", {"--reuid=nobody", "--regid=nogroup", "--clear-groups",
                                              QStringLiteral(PIPELINE_RUNNER), "--no-scripts", dir.path()}, &code);
    // A page that could not be written makes the runner exit with 1, though the run itself went
    // through.
    QCOMPARE(code, 1);
    QVERIFY2(output.contains("alheia.htm\tnão gravado"), output.constData());
    QVERIFY2(output.contains("não foi possível manter o dono"), output.constData());
    QCOMPARE(Contents(page), Loose);
    QCOMPARE(Stat(page).st_uid, uid_t(0));
    QCOMPARE(Entries(dir.path()), QStringList{"alheia.htm"});
}

// A replacement puts a new file under one name, and the second name would keep the old content:
// the two would silently part. Such a page is therefore refused, and neither name may change.
void PipelineTest::hardLinkedPageIsLeftAsItWas()
{
    QTemporaryDir dir;
    const QString page = dir.filePath("p.htm");
    Write(page, Loose);
    Write(dir.filePath("q.htm"), Joined);
    // The second name ends in .txt, so it is not listed and each page turns up once in the
    // results.
    QCOMPARE(::link(QFile::encodeName(page).constData(), QFile::encodeName(dir.filePath("copia.txt")).constData()), 0);
    QCOMPARE(::link(QFile::encodeName(dir.filePath("q.htm")).constData(),
                    QFile::encodeName(dir.filePath("q2.txt")).constData()), 0);
    const ino_t inode = Stat(page).st_ino;
    const Collected run = RunAll(dir.path());
    const PageResult result = run.at("p.htm");
    QCOMPARE(result.status, PageStatus::Failed);
    QCOMPARE(result.error, veltrano::files::FileError::NotKept);
    QVERIFY(result.detail.contains(QStringLiteral("mais de um vínculo")));
    QVERIFY(!result.written());
    QCOMPARE(ResultLine(result), QByteArray("p.htm\tnão gravado"));
    QCOMPARE(Stat(page).st_ino, inode);
    QCOMPARE(Contents(dir.filePath("copia.txt")), Loose);
    // A hard-linked page that would not shrink is no failure.
    QCOMPARE(run.at("q.htm").status, PageStatus::NotShorter);
    // Salvar refuses to split it as well.
    QCOMPARE(veltrano::files::ReplacePageFile(page, "x").error, veltrano::files::FileError::NotKept);
    QCOMPARE(Contents(page), Loose);
}

void PipelineTest::writeFailuresNameTheirCause_data()
{
    QTest::addColumn<QString>("situation");
    QTest::addColumn<QString>("cause");
    QTest::newRow("full disk") << "full" << "disco cheio";
    QTest::newRow("read-only file system") << "read-only" << "sistema de arquivos somente leitura";
    QTest::newRow("write-protected page") << "protected" << "arquivo protegido contra gravação";
}

void PipelineTest::writeFailuresNameTheirCause()
{
    QFETCH(QString, situation);
    QFETCH(QString, cause);
    QTemporaryDir dir;
    // Declared after dir, so it is unmounted before the directory is removed.
    SmallDisk disk;
    test_support::WriteBlock block;
    // The protected case works on the ordinary file system and does not try the mount at all.
    if (situation != "protected" && !disk.Mount(dir.path(), "size=256k"))
        QSKIP("mounting a small tmpfs needs root");
    QList<QByteArray> pages;
    for (int k = 0; k < 4; ++k) {
        // Each page has about 30 KB, so the four fit in 256 KB with room left for the filler. The
        // number at the end makes them differ, so swapped contents would be noticed.
        const QByteArray page = QByteArray(30000, 'x') + Loose + QByteArray::number(k);
        Write(dir.filePath(QStringLiteral("p%1.htm").arg(k)), page);
        pages.append(page);
    }
    if (situation == "full") {
        QFile filler(dir.filePath("enche"));
        QVERIFY(filler.open(QIODevice::WriteOnly));
        // Writes blocks of 4096 bytes until one does not fit. The flush belongs in the condition
        // because QFile buffers: write alone could report success for bytes the disk then refuses.
        while (filler.write(QByteArray(4096, 'f')) == 4096 && filler.flush()) {
        }
    } else if (situation == "read-only") {
        // Made read-only after the pages were written; before that, the setup itself would fail.
        QVERIFY(disk.ReadOnly());
    } else if (const QString why = block.Apply(dir.filePath("p2.htm")); !why.isEmpty()) {
        QSKIP(qPrintable(why));
    }
    const Collected run = RunAll(dir.path());
    QCOMPARE(run.results.size(), 4u);
    for (int k = 0; k < 4; ++k) {
        const PageResult& result = run.results[std::size_t(k)];
        // With one page of the batch protected, the other three are still rewritten: a failure
        // stays with its own page.
        if (situation == "protected" && k != 2) {
            QCOMPARE(result.status, PageStatus::Rewritten);
            continue;
        }
        QCOMPARE(result.status, PageStatus::Failed);
        QVERIFY2(result.detail.contains(cause), qPrintable(result.detail));
        QVERIFY(result.writeAttempted);
        QVERIFY(ResultLine(result).endsWith("\tnão gravado"));
        // Whatever the cause, the old bytes must still be there in full: a failed write may not
        // leave a shortened page.
        QCOMPARE(Contents(dir.filePath(QStringLiteral("p%1.htm").arg(k))), pages[k]);
    }
    QVERIFY(run.summary.anyFailed());
    // The filler is expected to remain, so this looks for temporary files by their prefix instead
    // of comparing the whole directory.
    const QStringList left = Entries(dir.path()).filter(QStringLiteral(".veltrano-"));
    QCOMPARE(left, QStringList());
}

void PipelineTest::nonUtf8Names()
{
    QTemporaryDir dir;
    // The byte e9 is é in Latin-1 and no valid UTF-8 before a dot, so a trip through QString would
    // change the name.
    const QByteArray name("lat\xe9.htm");
    const QByteArray path = QFile::encodeName(dir.path()) + '/' + name;
    // QTemporaryDir cannot remove a name that QString cannot hold.
    const std::unique_ptr<const char, void (*)(const char*)> removal(path.constData(), [](const char* p) {
        ::unlink(p);
    });
    {
        // Opened with fopen on the raw bytes, since QFile takes a QString and would look for
        // another name.
        FILE* raw = std::fopen(path.constData(), "wb");
        QVERIFY(raw);
        std::fwrite(Loose.constData(), 1, std::size_t(Loose.size()), raw);
        std::fclose(raw);
    }
    const Collected run = RunAll(dir.path());
    QCOMPARE(run.results.size(), 1u);
    QCOMPARE(run.results[0].relativePath, name);
    QCOMPARE(run.results[0].status, PageStatus::Rewritten);
    QCOMPARE(ResultLine(run.results[0]).left(name.size()), name);
    // Bytes that are not UTF-8 are shown as Latin-1, while a valid UTF-8 name, as in the next
    // check, keeps its letters. This is for display; the result carries the bytes as they are on
    // disk.
    QCOMPARE(DisplayName(name), QStringLiteral("laté.htm"));
    QCOMPARE(DisplayName(QByteArray("ação.htm")), QStringLiteral("ação.htm"));
    FILE* raw = std::fopen(path.constData(), "rb");
    QVERIFY(raw);
    // Loose has 62 bytes and the joined form is shorter, so the buffer holds the whole file.
    char buffer[256];
    const std::size_t got = std::fread(buffer, 1, sizeof buffer, raw);
    std::fclose(raw);
    QCOMPARE(QByteArray(buffer, qsizetype(got)), Joined);
}

void PipelineTest::outputDirectoryMirrorsTheTree()
{
    QTemporaryDir in;
    QTemporaryDir outParent;
    const QDir root(in.path());
    QVERIFY(root.mkpath("docs/api"));
    Write(root.filePath("index.htm"), Loose);
    Write(root.filePath("pronta.htm"), Joined);
    Write(root.filePath("docs/api/ref.html"), Loose);
    // 70062 bytes, over the limit: the page is not compacted but must still reach the output as it
    // is.
    Write(root.filePath("docs/grande.htm"), QByteArray(70000, 'g') + Loose);
    Write(root.filePath("docs/notas.txt"), "texto");
    Write(root.filePath("docs/pagina.html.gz"), "\x1f\x8b");
    // Neither saida nor site exists yet, so the run has to create the whole path, as it does for
    // docs/api inside it.
    const QString out = outParent.filePath("saida/site");
    RunSettings settings = Joining();
    settings.recursive = true;
    settings.output = QFile::encodeName(out);

    QMap<QString, QByteArray> before;
    for (const char* f : {"index.htm", "pronta.htm", "docs/api/ref.html", "docs/grande.htm", "docs/notas.txt"})
        before[f] = Contents(root.filePath(f));
    // The second pass finds the output already filled and must give the same results, judging the
    // source pages and not what it wrote before.
    for (int pass = 0; pass < 2; ++pass) {
        const Collected run = RunAll(in.path(), settings);
        QCOMPARE(run.summary.count(PageStatus::Failed), 0u);
        QCOMPARE(run.at("index.htm").status, PageStatus::Rewritten);
        QCOMPARE(run.at("pronta.htm").status, PageStatus::NotShorter);
        // A page that gains nothing is copied, or the mirror would have a gap where the source has
        // a page.
        QVERIFY(run.at("pronta.htm").copied);
        QCOMPARE(run.at("docs/grande.htm").status, PageStatus::TooLarge);
        QVERIFY(run.at("docs/grande.htm").copied);
        const QDir mirror(out);
        QCOMPARE(Contents(mirror.filePath("index.htm")), Joined);
        QCOMPARE(Contents(mirror.filePath("pronta.htm")), Joined);
        QCOMPARE(Contents(mirror.filePath("docs/api/ref.html")), Joined);
        QCOMPARE(Contents(mirror.filePath("docs/grande.htm")), before["docs/grande.htm"]);
        // Files that are not pages do not belong in the mirror, so it does not stand in for a full
        // copy of the directory.
        QVERIFY(!QFileInfo::exists(mirror.filePath("docs/notas.txt")));
        QVERIFY(!QFileInfo::exists(mirror.filePath("docs/pagina.html.gz")));
        QCOMPARE(Entries(mirror.filePath("docs")), (QStringList{"api", "grande.htm"}));
        // With an output directory the sources are read and nothing more, in both passes.
        for (auto it = before.begin(); it != before.end(); ++it)
            QCOMPARE(Contents(root.filePath(it.key())), it.value());
    }
}

// A dry run reports what a real one would, including the new length, and leaves the disk alone.
void PipelineTest::dryRunWritesNothing()
{
    QTemporaryDir dir;
    Write(dir.filePath("p.htm"), Loose);
    const ino_t inode = Stat(dir.filePath("p.htm")).st_ino;
    RunSettings settings = Joining();
    settings.dryRun = true;
    const Collected run = RunAll(dir.path(), settings);
    QCOMPARE(run.results[0].status, PageStatus::Rewritten);
    // lengthAfter leaves out the line end, which is two bytes for this CR LF page.
    QCOMPARE(run.results[0].lengthAfter + 2, std::size_t(Joined.size()));
    QCOMPARE(Contents(dir.filePath("p.htm")), Loose);
    QCOMPARE(Stat(dir.filePath("p.htm")).st_ino, inode);
    // An output directory given together with a dry run must not even be created, or saida would
    // appear in the entries below.
    settings.output = QFile::encodeName(dir.filePath("saida"));
    RunAll(dir.path(), settings);
    QCOMPARE(Entries(dir.path()), QStringList{"p.htm"});
}

void PipelineTest::verifyChecksTheBytesWritten()
{
    // The line end written after the page would land inside the open textarea.
    const QByteArray openTextarea = "<p>x</p>   \r\n<textarea>abc";
    QTemporaryDir dir;
    Write(dir.filePath("a.htm"), Loose);
    Write(dir.filePath("b.htm"), openTextarea);
    RunSettings settings = Joining();
    settings.page.verify = true;
    const Collected run = RunAll(dir.path(), settings);
    QCOMPARE(run.at("a.htm").status, PageStatus::Rewritten);
    QCOMPARE(Contents(dir.filePath("a.htm")), Joined);
    // The page stays whole and the result gives a reason, while its neighbour in the same run is
    // written as usual.
    QCOMPARE(run.at("b.htm").status, PageStatus::NotVerified);
    QVERIFY(!run.at("b.htm").detail.isEmpty());
    QCOMPARE(Contents(dir.filePath("b.htm")), openTextarea);
}

// RunFile takes a path instead of a directory. The name is tested here too: the script has
// trailing spaces to remove but must stay as it is. The three steps build on one another, so the
// run in place comes last, once the source is no longer needed loose.
void PipelineTest::singleFile()
{
    QTemporaryDir dir;
    Write(dir.filePath("script.py"), "print(1)   \r\nprint(2)\r\n");
    Write(dir.filePath("p.htm"), Loose);
    const QByteArray script = QFile::encodeName(dir.filePath("script.py"));
    const PageResult refused = RunFile(script, Joining());
    QCOMPARE(refused.status, PageStatus::NotAPage);
    // For a single file the path is reported as it was given, since there is no directory to make
    // it relative to.
    QCOMPARE(refused.relativePath, script);
    QCOMPARE(Contents(dir.filePath("script.py")), QByteArray("print(1)   \r\nprint(2)\r\n"));

    RunSettings toFile = Joining();
    // For a single file the output names the new file itself, not a directory to put it in.
    toFile.output = QFile::encodeName(dir.filePath("fora.htm"));
    QCOMPARE(RunFile(QFile::encodeName(dir.filePath("p.htm")), toFile).status, PageStatus::Rewritten);
    QCOMPARE(Contents(dir.filePath("fora.htm")), Joined);
    QCOMPARE(Contents(dir.filePath("p.htm")), Loose);

    const PageResult inPlace = RunFile(QFile::encodeName(dir.filePath("p.htm")), Joining());
    QCOMPARE(inPlace.status, PageStatus::Rewritten);
    QCOMPARE(Contents(dir.filePath("p.htm")), Joined);
    QCOMPARE(Entries(dir.path()), (QStringList{"fora.htm", "p.htm", "script.py"}));
}

void PipelineTest::oneFlushPerBatch_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<int>("syncfs");
    QTest::addColumn<int>("fdatasync");
    // Three of the 40 pages are already in the joined form and are not written, which leaves 37 to
    // flush.
    QTest::newRow("default: each page's data once, no file system flush") << "" << 0 << 37;
    // 40 pages in batches of 16 make 16, 16 and 8, so three flushes of the file system and none
    // for single files.
    QTest::newRow("syncfs: once a batch") << "syncfs" << 3 << 0;
}

void PipelineTest::oneFlushPerBatch()
{
    // Counts the syncs of a run of 40 pages (37 of them shrink) in batches of 16: one
    // directory fsync a batch, and no page synced twice; and the threads: the pool of
    // four jobs starts three for the whole run, the calling thread being the fourth.
    QFETCH(QString, method);
    QFETCH(int, syncfs);
    QFETCH(int, fdatasync);
    if (!StraceWorks())
        QSKIP("strace is not installed or may not trace here");
    QTemporaryDir dir;
    for (int k = 0; k < 40; ++k)
        Write(dir.filePath(QStringLiteral("p%1.htm").arg(k, 2, 10, QLatin1Char('0'))), k < 3 ? Joined : Loose);
    // The log goes beside the directory and not into it, where it would be one more entry next to
    // the pages.
    const QString log = dir.filePath("../chamadas-" + QFileInfo(dir.path()).fileName());
    // -f follows the threads too, since the flushes may come from any of them, and puts the
    // process number before each call in the log.
    QStringList arguments{"-f", "-qq", "-o", log, "-e", "trace=fsync,fdatasync,syncfs,sync,msync,clone,clone3",
                          QStringLiteral(PIPELINE_RUNNER), "--no-scripts", "--batch", "16", "--jobs", "4"};
    if (!method.isEmpty())
        arguments << "--flush" << method;
    int code = 0;
    Run("strace", arguments << dir.path(), &code);
    QCOMPARE(code, 0);
    const QByteArray calls = Contents(log);
    QFile::remove(log);
    QCOMPARE(calls.count("syncfs("), syncfs);
    QCOMPARE(calls.count(" fsync("), 3);
    QCOMPARE(calls.count("fdatasync("), fdatasync);
    // The leading space matters: without it this would also count fsync and fdatasync, whose names
    // end the same way.
    QCOMPARE(calls.count(" sync("), 0);
    // The C library may start a thread with either call, so the two are added up. A call that
    // strace splits over two lines counts once, as its resumed half has no opening parenthesis.
    QCOMPARE(calls.count("clone(") + calls.count("clone3("), 3);
    QCOMPARE(Contents(dir.filePath("p39.htm")), Joined);
}

// A kill at a rename may lose the run but not a page: each file must hold its old bytes or its new
// ones in full. The run after it has to finish the work and clean up.
void PipelineTest::killedRunLeavesEveryPageOldOrNew()
{
    if (!StraceWorks())
        QSKIP("strace is not installed or may not trace here");
    QTemporaryDir dir;
    QMap<QString, QByteArray> old;
    for (int k = 0; k < 30; ++k) {
        const QString name = QStringLiteral("p%1.htm").arg(k, 2, 10, QLatin1Char('0'));
        // A different number of spaces at the end makes each old content unique, so a page that
        // got another's bytes would be noticed.
        old[name] = Loose + QByteArray(k, ' ');
        Write(dir.filePath(name), old[name]);
    }
    // Not ours: the wrong check, and a right one whose process still runs (this one).
    const QString foreign = dir.filePath(".veltrano-1-0123456789abcdef-00000000.tmp");
    Write(foreign, "alheio");
    veltrano::files::TemporaryFile live;
    {
        const int fd = ::open(QFile::encodeName(dir.path()).constData(), O_RDONLY | O_DIRECTORY);
        QVERIFY(veltrano::files::TemporaryFile::Create(fd, &live).ok());
        // The descriptor stays open for `live`, which removes itself at the end.
    }
    const QString liveName = QString::fromLatin1(live.name());

    // strace sends the signal at the first, the twelfth or the twenty-third rename, so the kill
    // falls at different depths of a run with batches of ten.
    for (const int killAt : {1, 12, 23}) {
        int code = 0;
        Run("strace", {"-f", "-qq", "-o", "/dev/null", "-e", "trace=renameat,renameat2",
                       "-e", QStringLiteral("inject=renameat,renameat2:signal=SIGKILL:when=%1").arg(killAt),
                       QStringLiteral(PIPELINE_RUNNER), "--no-scripts", "--batch", "10", "--jobs", "3", dir.path()},
            &code);
        // strace ends the way its program did, so a killed run gives -1 here. A zero would mean
        // that the signal never came and the checks below prove nothing.
        QVERIFY2(code != 0, "the run was not killed");
        int newer = 0;
        for (auto it = old.begin(); it != old.end(); ++it) {
            const QByteArray now = Contents(dir.filePath(it.key()));
            // Nothing in between is accepted, such as an empty, shortened or missing file.
            QVERIFY2(now == it.value() || now == Joined, qPrintable(it.key()));
            newer += now == Joined;
        }
        QVERIFY(newer < 30);
        QVERIFY(!Entries(dir.path()).filter(QRegularExpression("^\\.veltrano-[0-9]+-")).isEmpty());

        // The next run removes what the killed one left, and nothing else.
        const QByteArray output = Run(QStringLiteral(PIPELINE_RUNNER), {"--no-scripts", dir.path()}, &code);
        QCOMPARE(code, 0);
        for (auto it = old.begin(); it != old.end(); ++it)
            QCOMPARE(Contents(dir.filePath(it.key())), Joined);
        // The thirty pages, the file with the wrong check and the one of this living process: what
        // the killed run left must be gone, and these two must not be.
        QStringList expected = old.keys();
        expected << QFileInfo(foreign).fileName() << liveName;
        expected.sort();
        QCOMPARE(Entries(dir.path()), expected);
        // Puts the loose pages back, or the next round would find nothing to rename and never
        // reach its kill.
        for (auto it = old.begin(); it != old.end(); ++it)
            Write(dir.filePath(it.key()), it.value());
    }
}

void PipelineTest::pageSavedMeanwhileIsLeftAsSaved_data()
{
    QTest::addColumn<QString>("how");
    // Where strace holds the run: at the flush, before its last look at the page, or
    // at the exchange that puts the replacement in place, after that look.
    QTest::addColumn<QString>("heldAt");
    QTest::newRow("saved in place, same size") << "in place" << "fdatasync";
    QTest::newRow("saved by writing a new file and renaming it over the page") << "renamed" << "fdatasync";
    QTest::newRow("only its mode changed") << "mode" << "fdatasync";
    QTest::newRow("saved in place after the last look") << "in place" << "renameat2";
    QTest::newRow("saved by renaming after the last look") << "renamed" << "renameat2";
    QTest::newRow("only its mode changed after the last look") << "mode" << "renameat2";
}

void PipelineTest::pageSavedMeanwhileIsLeftAsSaved()
{
    // strace holds the run at its flush, after the page was read and its replacement
    // written: another program changes the page then, and the run must leave it be.
    QFETCH(QString, how);
    QFETCH(QString, heldAt);
    if (!StraceWorks())
        QSKIP("strace is not installed or may not trace here");
    QTemporaryDir dir;
    const QString page = dir.filePath("p.htm");
    Write(page, Loose);
    Write(dir.filePath("q.htm"), Loose);
    QProcess run;
    // The delay is given in microseconds and comes on entering the call, so the run stands still
    // for half a second before the kernel acts. One job keeps the pages from overtaking each
    // other.
    run.start("strace", {"-f", "-qq", "-o", "/dev/null", "-e", QStringLiteral("inject=%1:delay_enter=500000").arg(heldAt),
                         QStringLiteral(PIPELINE_RUNNER), "--no-scripts", "--jobs", "1", dir.path()});
    QVERIFY(run.waitForStarted());
    // The replacement is written before the flush: once it is there, the run waits in
    // fdatasync. Held at the exchange, it is there a moment later.
    QElapsedTimer clock;
    clock.start();
    // Two temporary files, one for each page, show that both replacements are there. The limit of
    // 20 seconds keeps a failed start from hanging the test.
    while (QDir(dir.path()).entryList({".veltrano-*"}, QDir::Files | QDir::Hidden).size() != 2 && clock.elapsed() < 20000)
        QTest::qWait(5);
    QCOMPARE(QDir(dir.path()).entryList({".veltrano-*"}, QDir::Files | QDir::Hidden).size(), 2);
    // The files exist before the flush, so a short wait lets the run take its last look and enter
    // the held exchange. 200 ms lies well inside the half second of the delay.
    if (heldAt == "renameat2")
        QTest::qWait(200);
    // The same length on purpose: a change of size would give the edit away too easily. The copy
    // is needed because replace works on the array itself.
    const QByteArray saved = QByteArray(Loose).replace("texto", "salvo");
    QCOMPARE(saved.size(), Loose.size());
    // Writing in place keeps the inode, so the edit has to be recognised by something else. The
    // file is closed at the end of the block, which hands the bytes to the kernel while the run is
    // still held.
    if (how == "in place") {
        QFile file(page);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QCOMPARE(file.write(saved), saved.size());
    } else if (how == "renamed") {
        // A save by renaming gives the page a new inode, and the run's own view of the old file no
        // longer tells anything about the page.
        Write(dir.filePath("novo"), saved);
        QCOMPARE(::rename(QFile::encodeName(dir.filePath("novo")).constData(), QFile::encodeName(page).constData()), 0);
    } else {
        // The content stays the same and the mode alone changes: a replacement carrying the old
        // mode would undo the change.
        QCOMPARE(::chmod(QFile::encodeName(page).constData(), 0640), 0);
    }
    // waitForFinished returns false for a process that has already ended, so the state is asked
    // first.
    QVERIFY(run.state() == QProcess::NotRunning || run.waitForFinished(60000));
    QCOMPARE(run.exitCode(), 1);
    const QByteArray out = run.readAllStandardOutput();
    QVERIFY2(out.contains("p.htm\tnão gravado (a página mudou durante a compactação)"), out.constData());
    // The other program's save wins in each case, even when it came after the last look and the
    // exchange had to be taken back.
    QCOMPARE(Contents(page), how == "mode" ? Loose : saved);
    if (how == "mode")
        QCOMPARE(Stat(page).st_mode & 07777, mode_t(0640));
    // The other page of the batch is replaced as usual, and nothing is left behind.
    QCOMPARE(Contents(dir.filePath("q.htm")), Joined);
    QCOMPARE(Entries(dir.path()), (QStringList{"p.htm", "q.htm"}));
}

void PipelineTest::aFileSystemThatCannotExchangeNamesGetsARename()
{
    // strace makes every exchange fail as a file system without it does.
    if (!StraceWorks())
        QSKIP("strace is not installed or may not trace here");
    QTemporaryDir dir;
    for (const char* name : {"p.htm", "q.htm"})
        Write(dir.filePath(name), Loose);
    int code = 0;
    // Each renameat2 fails, whatever its flags, so the replacement has to reach the page by
    // another call. Exit code 0 shows that this way counts as a success and not as a failed page.
    Run("strace", {"-f", "-qq", "-o", "/dev/null", "-e", "inject=renameat2:error=EINVAL", QStringLiteral(PIPELINE_RUNNER),
                   "--no-scripts", dir.path()},
        &code);
    QCOMPARE(code, 0);
    for (const char* name : {"p.htm", "q.htm"})
        QCOMPARE(Contents(dir.filePath(name)), Joined);
    QCOMPARE(Entries(dir.path()), (QStringList{"p.htm", "q.htm"}));
}

void PipelineTest::cancelStopsWithinABatch()
{
    QTemporaryDir dir;
    for (int k = 0; k < 100; ++k)
        Write(dir.filePath(QStringLiteral("p%1.htm").arg(k, 3, 10, QLatin1Char('0'))), Loose);
    RunSettings settings = Joining();
    settings.batchPages = 8;
    settings.jobs = 4;
    std::atomic<bool> cancelled{false};
    std::size_t delivered = 0;
    std::size_t rewritten = 0;
    const Summary summary = RunDirectory(QFile::encodeName(dir.path()), settings, [&](const PageResult& result) {
        ++delivered;
        rewritten += result.status == PageStatus::Rewritten;
        // Cancelled from the first result on. Pages of a batch that is already being written are
        // still delivered, so the count goes on after this.
        cancelled = true;
        return true;
    }, &cancelled);
    // Cancelling may cut the run short but not produce odd results: what is delivered was really
    // rewritten.
    QCOMPARE(rewritten, delivered);
    QVERIFY(summary.cancelled);
    // At least the batch of eight that was under way, and at most three batches, for those that
    // had been started ahead.
    QVERIFY(delivered >= 8 && delivered <= 24);
    int newer = 0;
    for (int k = 0; k < 100; ++k) {
        const QByteArray now = Contents(dir.filePath(QStringLiteral("p%1.htm").arg(k, 3, 10, QLatin1Char('0'))));
        QVERIFY(now == Loose || now == Joined);
        newer += now == Joined;
    }
    // As many files changed as results arrived: no page is rewritten without being reported, nor
    // reported without being written.
    QCOMPARE(std::size_t(newer), delivered);
    QCOMPARE(Entries(dir.path()).size(), 100);
}

// The worker runs in a thread of its own, and after a failed page it asks whether to go on. Both
// answers are tried on the same six pages, two of which cannot be replaced.
void PipelineTest::workerSignalsAndTheContinueQuestion()
{
    QTemporaryDir dir;
    for (int k = 0; k < 6; ++k)
        Write(dir.filePath(QStringLiteral("p%1.htm").arg(k)), Loose);
    // Two pages that cannot be written: each has a second name.
    for (const int k : {1, 3})
        QCOMPARE(::link(QFile::encodeName(dir.filePath(QStringLiteral("p%1.htm").arg(k))).constData(),
                        QFile::encodeName(dir.filePath(QStringLiteral("v%1.txt").arg(k))).constData()), 0);
    for (const bool keepGoing : {true, false}) {
        QThread thread;
        RunSettings settings = Joining();
        // One batch for the whole run: a "no" comes when every page is already written.
        settings.batchPages = 6;
        // Made without a parent, since an object that has one cannot be moved to another thread.
        // It is deleted by hand further down.
        auto* worker = new DirectoryRunWorker(QFile::encodeName(dir.path()), settings);
        worker->moveToThread(&thread);
        connect(&thread, &QThread::started, worker, &DirectoryRunWorker::start);
        QSignalSpy listed(worker, &DirectoryRunWorker::listed);
        QSignalSpy done(worker, &DirectoryRunWorker::pageDone);
        QSignalSpy finished(worker, &DirectoryRunWorker::finished);
        QList<QByteArray> asked;
        // With this as the context, the question is handled in the test's thread while the worker
        // waits in its own; answer is thus called from outside the worker's thread.
        connect(worker, &DirectoryRunWorker::askToContinue, this, [&, worker](const PageResult& failed) {
            asked.append(failed.relativePath);
            worker->answer(keepGoing);
        });
        thread.start();
        // This wait keeps the event loop going, and the loop is what brings the question here. A
        // plain blocking wait would leave the worker without an answer.
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 20000);
        // The thread must have ended before the worker is deleted, or the object could vanish
        // while its own code still runs.
        thread.quit();
        thread.wait();
        QCOMPARE(listed.size(), 1);
        // The second names end in .txt, so six pages are listed and not eight.
        QCOMPARE(listed[0][0].toInt(), 6);
        QList<QByteArray> names;
        for (const QList<QVariant>& signal : done)
            names.append(signal[0].value<PageResult>().relativePath);
        const Summary summary = finished[0][0].value<Summary>();
        if (keepGoing) {
            QCOMPARE(asked, (QList<QByteArray>{"p1.htm", "p3.htm"}));
            QCOMPARE(names, (QList<QByteArray>{"p0.htm", "p1.htm", "p2.htm", "p3.htm", "p4.htm", "p5.htm"}));
        } else {
            // The batch is on disk when the question comes: its results are all reported,
            // and the second failure is not asked about again.
            QCOMPARE(asked, (QList<QByteArray>{"p1.htm"}));
            QCOMPARE(names, (QList<QByteArray>{"p0.htm", "p1.htm", "p2.htm", "p3.htm", "p4.htm", "p5.htm"}));
            QVERIFY(summary.stopped);
        }
        delete worker;
        // Makes the four rewritten pages loose again for the second round. p1 and p3 were refused
        // and still have their old content.
        for (int k = 0; k < 6; ++k)
            if (k != 1 && k != 3)
                Write(dir.filePath(QStringLiteral("p%1.htm").arg(k)), Loose);
    }
}

void PipelineTest::resultLines_data()
{
    QTest::addColumn<PageStatus>("status");
    QTest::addColumn<QByteArray>("line");
    // The gain is taken against the shorter length: from 100 to 80 saves 20, and 20 of 80 is 25%.
    QTest::newRow("written: the gain") << PageStatus::Rewritten << QByteArray("a.htm\t25%");
    QTest::newRow("not shorter: 0%") << PageStatus::NotShorter << QByteArray("a.htm\t0%");
    QTest::newRow("too large: 0%") << PageStatus::TooLarge << QByteArray("a.htm\t0%");
    QTest::newRow("not a page: 0%") << PageStatus::NotAPage << QByteArray("a.htm\t0%");
    QTest::newRow("failed: not written, never a gain") << PageStatus::Failed << QByteArray("a.htm\tnão gravado");
}

void PipelineTest::resultLines()
{
    QFETCH(PageStatus, status);
    QFETCH(QByteArray, line);
    PageResult result;
    result.relativePath = "a.htm";
    result.status = status;
    // The lengths are the same in each row, so it is the status that decides: a page that was not
    // written must not show the 25% these numbers would give.
    result.lengthBefore = 100;
    result.lengthAfter = 80;
    QCOMPARE(ResultLine(result), line);
    // The text for the window and the line for the terminal say the same; the line is UTF-8.
    QCOMPARE(ResultText(result), QString::fromUtf8(line));
}

// The runner processes, the worker's signals and the timed waits need a Qt application object with
// an event loop, but no display.
QTEST_GUILESS_MAIN(PipelineTest)
#include "pipeline_test.moc"
