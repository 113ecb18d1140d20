/*
 * Runs the compaction tool as a separate process and checks its exit code, its two output streams
 * and the files it leaves behind. Expected pages are mostly computed rather than written out:
 * Compacted calls the engine inside the test process, and the files on disk must equal that result
 * plus a line end. The usual path is to write pages into a temporary directory, take a Snapshot,
 * call Run, then compare lines, summary and files. SummaryOf turns the Portuguese summary on
 * standard error into Figures and rejects one that is badly laid out. Tests share only constant
 * data and each builds its own pages, so they can run singly.
 */
#include "engine/compaction.h"
#include "tests/support/files.h"
#include "verify/verify.h"
#include "tests/support/write_block.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

#include <sys/stat.h>
#include <unistd.h>

// Qt Test stores the values of a data table as meta types, and verifyAcceptsEveryStructurePage has
// a column of PageDeclarations. The macro must stand outside any namespace, before the first use
// of the type in addColumn or QFETCH.
Q_DECLARE_METATYPE(veltrano::PageDeclarations)

namespace {

// The -1 is what remains when the process did not start, ran out of time or crashed. No test
// expects that code, so comparing the exit code also catches these cases.
struct Outcome {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Runs the tool as a process, feeding `input` to its standard input; standard error is a pipe, not a terminal.
Outcome Run(const QStringList& arguments, const QByteArray& input = {}, const QString& workingDirectory = {})
{
    // The destructor of QProcess kills a child that is still running, so the early return after a
    // timeout leaves no process behind.
    QProcess process;
    process.setProgram(QStringLiteral(VELTRANO_COMPACT));
    process.setArguments(arguments);
    // Without a directory the child inherits the one of the test program. Tests that pass relative
    // paths therefore have to give their temporary directory.
    if (!workingDirectory.isEmpty())
        process.setWorkingDirectory(workingDirectory);
    process.start();
    if (!process.waitForStarted())
        return {};
    // The input is only queued here. It goes out while waitForFinished runs, which also collects
    // both outputs, so an input of 3 MB cannot block against a full output pipe.
    process.write(input);
    // The tool sees end of file once the queued input is written. Without this a run that reads
    // standard input would wait until the timeout.
    process.closeWriteChannel();
    // Two minutes is the limit for one run. After a crash the exit code means nothing, so the
    // default Outcome is returned in its place.
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit)
        return {};
    return {process.exitCode(), process.readAllStandardOutput(), process.readAllStandardError()};
}

// Makes one word that a POSIX shell passes on unchanged, blanks and special characters included.
QString ShellQuoted(const QString& word)
{
    QString quoted = word;
    // Nothing can be escaped between single quotes, so each quote closes the string, adds an
    // escaped quote and opens the string again: a'b becomes 'a'\''b'.
    quoted.replace(QLatin1Char('\''), QLatin1String("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

// Runs the tool on a pseudo-terminal through script(1): what the user sees, stdout and stderr together.
Outcome RunOnTerminal(const QStringList& arguments, const QString& workingDirectory)
{
    // script takes the whole command as one string and hands it to a shell, so each word is quoted
    // before the words are joined with blanks.
    QStringList words{ShellQuoted(QStringLiteral(VELTRANO_COMPACT))};
    for (const QString& argument : arguments)
        words << ShellQuoted(argument);
    QProcess process;
    process.setWorkingDirectory(workingDirectory);
    // -q drops script's own start and end messages, -e passes on the exit code of the tool, and
    // /dev/null takes the recording, so that the output left to read is what the terminal showed.
    process.start(QStringLiteral("script"), {"-q", "-e", "-c", words.join(' '), "/dev/null"});
    if (!process.waitForStarted())
        return {};
    process.closeWriteChannel();
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit)
        return {};
    return {process.exitCode(), process.readAllStandardOutput(), process.readAllStandardError()};
}

using test_support::Contents;
using test_support::Write;

// Gives the engine's result for the declarations, without the line end that the tool appends when
// it writes. Tests that compare a whole file therefore add "\r\n" themselves.
QByteArray Compacted(const QByteArray& page, veltrano::PageDeclarations declarations = {})
{
    // The view carries an explicit size, so a NUL byte inside the page does not cut it short.
    const std::string text = veltrano::CompactPage(std::string_view(page.constData(), std::size_t(page.size())),
                                                   veltrano::DeriveCompactionOptions(declarations));
    return QByteArray(text.data(), qsizetype(text.size()));
}

// Builds one result line: name, tab, improvement, newline. `compacted` is the engine's size
// without the appended line end, so the percentage is slightly better than the file sizes would
// give. The sizes must be ones for which ImprovementText has a text, as its result is dereferenced
// at once.
QByteArray Entry(const QByteArray& name, std::size_t compacted, std::size_t before)
{
    return name + '\t' + QByteArray::fromStdString(*veltrano::ImprovementText(double(compacted), double(before))) + '\n';
}

// The line is the same whatever kept the page as it was: not shorter, too large, not a page by its
// content, or not verified. Only standard error tells these apart.
QByteArray Unchanged(const QByteArray& name) { return name + "\t0%\n"; }

// The line a page that the default form shrinks gets.
QByteArray Shrunk(const QByteArray& name, const QByteArray& page)
{
    return Entry(name, Compacted(page).size(), page.size());
}

// A page that the default form shortens by its trailing blanks, exactly `size` bytes long.
QByteArray ShrinkablePage(int size)
{
    // Whole lines of 18 bytes are added while they fit, and blanks fill the rest. For 64000 bytes
    // that is 3555 lines, or 63990 bytes, and 10 blanks; for 64001 it is 11 blanks. The size tests
    // rely on hitting the limit to the byte.
    QByteArray page;
    const QByteArray line = "<p>texto</p>    \r\n";
    while (page.size() + line.size() <= size)
        page += line;
    page += QByteArray(size - page.size(), ' ');
    return page;
}

// The mark makes pages differ, so content written under the wrong name is noticed. The blanks
// before each line end give even the default form, which keeps the line breaks, something to
// remove.
QByteArray PageNamed(const QByteArray& mark) { return "<p>" + mark + "</p>     \r\n<p>fim</p>   \r\n"; }

// Every file and directory under `root` (hidden ones too, links not followed) with its bytes.
QMap<QString, QByteArray> Snapshot(const QString& root)
{
    // The map is sorted by name, so two snapshots compare equal whatever order the directory was
    // read in. Each file's bytes are followed by its modification time, which exposes a file
    // rewritten with the same content.
    QMap<QString, QByteArray> files;
    // System is needed to list named pipes and broken links, and Hidden to find temporary files
    // left behind. Subdirectories without FollowSymlinks keeps the walk from entering linked
    // directories.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        // Names relative to `root` have the same form as the keys of SiteFiles, so a test can look
        // up the original page by the name found here.
        const QString name = QDir(root).relativeFilePath(path);
        // Links must be tested first, because isDir and isFile answer for the target of a link.
        // Whatever is neither a directory nor a regular file is only marked: reading a named pipe
        // would wait for a writer that does not exist.
        if (info.isSymLink())
            files[name] = "-> " + QFile::encodeName(info.symLinkTarget());
        else if (info.isDir())
            files[name] = "<dir>";
        else if (!info.isFile())
            files[name] = "<other>";
        else
            files[name] = Contents(path) + " @" + QByteArray::number(info.lastModified().toMSecsSinceEpoch());
    }
    return files;
}

// The figures of the summary, thousands separators gone; a count the summary leaves out is zero.
struct Figures {
    // The counts hang together: seen is compacted plus left, and left is the sum of notShorter,
    // tooLarge, notAPage, links, notVerified and failed. Refused files stand outside seen.
    // SummaryOf sets each field, so the defaults do not show in its result.
    qint64 seen = -1, compacted = -1, left = -1, notShorter = -1, tooLarge = -1, notAPage = -1, links = 0,
           notVerified = -1, failed = -1, bytesBefore = -1, bytesAfter = -1, refused = 0;
};

// Returns nothing when no line starts a summary, when a line of it is longer than 80 columns, or
// when the closing line with the bytes is missing. Tests that only ask whether there is a value
// are thus checking the layout too.
std::optional<Figures> SummaryOf(const QByteArray& err)
{
    const QString text = QString::fromUtf8(err);
    // Group 1 leaves out the newline before the count, so that the summary begins with its first
    // digit. The optional letters accept both "1 página vista" and "2 páginas vistas".
    static const QRegularExpression start(QStringLiteral("(?:^|\n)([\\d.]+ páginas? vistas?)"));
    // The last match wins, so a similar text in an earlier message is not taken for the summary.
    qsizetype from = -1;
    for (QRegularExpressionMatchIterator it = start.globalMatch(text); it.hasNext();)
        from = it.next().capturedStart(1);
    if (from < 0)
        return std::nullopt;
    const QString summary = text.mid(from);
    // Every line of the summary fits 80 columns.
    for (const QString& line : summary.split(QLatin1Char('\n')))
        if (line.size() > 80)
            return std::nullopt;
    // The pattern is tied to the end of the text, so further text after the bytes and the seconds
    // makes the summary invalid. Dots are thousands separators here and commas are decimal signs.
    static const QRegularExpression bytes(QStringLiteral(
        "\\n([\\d.]+) bytes antes, ([\\d.]+) depois, economia de [\\d,]+%; [\\d,]+ s\\n$"));
    const QRegularExpressionMatch last = bytes.match(summary);
    if (!last.hasMatch())
        return std::nullopt;
    // Turns "1.234.567" into 1234567.
    auto number = [](const QString& digits) { return QString(digits).remove(QLatin1Char('.')).toLongLong(); };
    // `words` is a piece of a regular expression, often with the singular and the plural as
    // alternatives. The sign required after it ends the part: in "2 páginas vistas, 1 compactada,
    // 1 como estava:" the counts are 2, 1 and 1. A part that does not appear gives 0, the same as
    // one shown with a zero.
    auto count = [&](const char* words) -> qint64 {
        const QRegularExpression part(QStringLiteral("([\\d.]+) (?:%1)[,:\\n]").arg(QString::fromUtf8(words)));
        const QRegularExpressionMatch match = part.match(summary);
        return match.hasMatch() ? number(match.captured(1)) : 0;
    };
    Figures f;
    f.seen = count("páginas? vistas?");
    f.compacted = count("compactadas?");
    f.left = count("como estavam?");
    f.notShorter = count("não ficaria menor|não ficariam menores");
    f.tooLarge = count("com mais de 64000 bytes");
    f.notAPage = count("não é página|não são páginas");
    f.links = count("ligação não seguida|ligações não seguidas");
    f.notVerified = count("não verificadas?");
    f.failed = count("com erro");
    f.refused = count("arquivos? recusados? por não (?:ser|serem) páginas?");
    f.bytesBefore = number(last.captured(1));
    f.bytesAfter = number(last.captured(2));
    return f;
}

// How many lines stand before the summary.
qsizetype LinesBeforeSummary(const QByteArray& err)
{
    // Unlike the pattern in SummaryOf, a match here begins at the newline before the count, which
    // the return statement takes into account.
    static const QRegularExpression start(QStringLiteral("(?:^|\n)[\\d.]+ páginas? vistas?"));
    const QString text = QString::fromUtf8(err);
    // With no summary in the text, all its lines are counted.
    qsizetype from = text.size();
    for (QRegularExpressionMatchIterator it = start.globalMatch(text); it.hasNext();)
        from = it.next().capturedStart();
    // The newline at `from` ends the last line before the summary, so it has to be kept to count
    // that line. For "erro\n2 páginas vistas" the match starts at 4, five characters are kept and
    // the result is 1. A summary at the very start gives 0.
    return text.left(from + (from < text.size() && text[from] == QLatin1Char('\n') ? 1 : 0)).count(QLatin1Char('\n'));
}

// Writes `pages` into `root`, creating the directories on the way.
void WriteTree(const QString& root, const QMap<QString, QByteArray>& pages)
{
    // Keys are paths relative to `root`, with slashes between their parts.
    for (auto it = pages.begin(); it != pages.end(); ++it) {
        const QString path = root + '/' + it.key();
        // A failed QVERIFY leaves only this function. The calling test is marked as failed but
        // goes on with an incomplete tree.
        QVERIFY(QDir().mkpath(QFileInfo(path).path()));
        Write(path, it.value());
    }
}

// A small site: pages at three depths, with what a listing must leave out beside them.
const QMap<QString, QByteArray> SiteFiles = {
    {"site/index.htm", PageNamed("raiz")},
    {"site/docs/guia.HTML", PageNamed("guia")},
    {"site/docs/api/index.htm", PageNamed("api")},
    {"site/docs/api/igual.htm", "<p>x</p>"},
    {"site/docs/api/copia.html.gz", PageNamed("gz")},
    {"site/docs/notas.txt", PageNamed("txt")},
    {"site/.oculto/x.htm", PageNamed("oculto")},
    {"site/img/logo.gif", "GIF89a"},
    {"outro/index.htm", PageNamed("outro")},
};

// Adds to the pages a link beside docs that leads back to it. A run that followed it would report
// the pages of docs twice, under site/atalho as well.
void WriteSite(const QString& root)
{
    WriteTree(root, SiteFiles);
    QVERIFY(QFile::link("docs", root + "/site/atalho"));
}

// The lines expected from a recursive run over the site. The order is part of the check: the pages
// of a directory come before those of its subdirectories, and within one directory they go by
// name. igual.htm holds only "<p>x</p>", which cannot get shorter.
QByteArray SiteLines(const QByteArray& prefix)
{
    return Shrunk(prefix + "index.htm", PageNamed("raiz")) + Shrunk(prefix + "docs/guia.HTML", PageNamed("guia")) +
           Unchanged(prefix + "docs/api/igual.htm") + Shrunk(prefix + "docs/api/index.htm", PageNamed("api"));
}

}  // namespace

// Qt Test finds the private slots through the meta object and runs them in the order declared. A
// slot whose name ends in _data is no test: it fills the table, and the slot without the ending
// then runs once for each row. A new test has to be declared here to be run.
class CliTest : public QObject {
    Q_OBJECT

private slots:
    void standardInput_data();
    void standardInput();
    void filterDecidesLikeARun_data();
    void filterDecidesLikeARun();
    void noSaveIsLost();
    void maximalFormReadsOnlyTheRunsOwnStylesheets();
    void runsUnderALimit_data();
    void runsUnderALimit();
    void options_data();
    void options();
    void directoryRewritesOnlyShorterPages();
    void recursionAndNames_data();
    void recursionAndNames();
    void namesArePrintedAsTheirBytes();
    void resultsKeepTheirOrderWhateverTheJobs();
    void outputMirrorsTheTreeAndLeavesTheInput();
    void outputOfOneFileIsAFile();
    void outputUsageErrors_data();
    void outputUsageErrors();
    void namedFilesThatAreNotPagesAreRefused_data();
    void namedFilesThatAreNotPagesAreRefused();
    void summaryAddsUpAndVerboseGivesReasons();
    void summaryGivesWhatIsNotZero_data();
    void summaryGivesWhatIsNotZero();
    void quietSaysOnlyErrors();
    void progressOnlyOnATerminal();
    void interruptFinishesTheBatchAndSumsUp();
    void verifyAcceptsEveryStructurePage_data();
    void verifyAcceptsEveryStructurePage();
    void verifyKeepsWhatCompactionWouldBreak();
    void sizeLimit_data();
    void sizeLimit();
    void dryRunWritesNothing();
    void exitCodes_data();
    void exitCodes();
    void helpManPageAndCompletionAgree();
    void writeProtectedFileIsReportedAndKept();
    void hardLinkedPageIsNotSplit();
    void unreadablePathIsReportedAndTheRunGoesOn();
    void failedWritesAreErrors_data();
    void failedWritesAreErrors();
    void linksThatAreNotFollowed();
    void pageReachesTheDiskBeforeTheRename();
};

void CliTest::standardInput_data()
{
    // The names and types of the columns must be those that QFETCH uses in the test. A mismatch is
    // found only when the test runs, not by the compiler.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("output");
    // The input has 25 bytes. The result has 20, and 22 with its CR LF, which is still shorter, so
    // it is written.
    QTest::newRow("shorter result followed by CR LF")
        << QStringList{"--no-scripts", "-"} << QByteArray("<p>um</p>   \r\n<p>dois</p>")
        << QByteArray("<p>um</p><p>dois</p>\r\n");
    QTest::newRow("page that does not shrink comes back byte for byte")
        << QStringList{"-"} << QByteArray("<p>x</p>") << QByteArray("<p>x</p>");
    // Eight bytes remain without the blanks, and CR LF brings them back to the 10 of the input.
    // Equal length is no gain, so the input is given back.
    QTest::newRow("result of equal length: input comes back unchanged")
        << QStringList{"-"} << QByteArray("<p>x</p>  ") << QByteArray("<p>x</p>  ");
    // The input has 9 bytes. The result of 8 would have 10 with its CR LF, so the comparison must
    // include the line end.
    QTest::newRow("result one byte shorter but longer with its CR LF: input unchanged")
        << QStringList{"--no-scripts", "-"} << QByteArray("<p>x</p> ") << QByteArray("<p>x</p> ");
    // The lone CR does not make this a page with CR LF line ends: its only line end is the LF, so
    // a single LF is appended.
    QTest::newRow("lone CR, Ctrl-Z and high bytes pass through; the LF ends a line")
        << QStringList{"--no-scripts", "-"} << QByteArray("<strong>\r\x1a\n\xff\xe9</strong>")
        << QByteArray("<b>\r\x1a \xff\xe9</b>\n");
    // With LF only one byte is added: 11 bytes become 9, and 10 with the line end. Counting two
    // bytes for the end would leave this page as it was.
    QTest::newRow("an LF page ends with LF") << QStringList{"--no-scripts", "-"} << QByteArray("<p>a  \n<p>b")
                                             << QByteArray("<p>a <p>b\n");
    // The first LF of the blank tail belongs to the compacted page and the last one is appended:
    // 14 bytes become 12, and 13 with the end.
    QTest::newRow("an LF page kept line by line")
        << QStringList{"-"} << QByteArray("<p>a  \n<p>b  \n") << QByteArray("<p>a\n<p>b\n \n\n");
    QTest::newRow("empty input stays empty") << QStringList{"-"} << QByteArray() << QByteArray();
    // The page has no line end of its own, and CR LF is what gets appended: 12 bytes become 8,
    // then 10.
    QTest::newRow("after -- a lone dash is still standard input")
        << QStringList{"--no-scripts", "--", "-"} << QByteArray("<em>x</em>  ") << QByteArray("<i>x</i>\r\n");
    QTest::newRow("over 64000 bytes passes through") << QStringList{"-"} << ShrinkablePage(200000)
                                                      << ShrinkablePage(200000);
    // The input is far larger than a pipe holds, so it reaches the tool in pieces. A tool that
    // took the first read for the whole page would give a short result.
    QTest::newRow("--no-size-limit compacts it, read in several blocks")
        << QStringList{"--no-size-limit", "-"} << ShrinkablePage(3000000) << Compacted(ShrinkablePage(3000000)) + "\r\n";
}

void CliTest::standardInput()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, output);
    const Outcome run = Run(arguments, input);
    QCOMPARE(run.exitCode, 0);
    // As a filter the tool gives neither a result line nor a summary. Standard output holds the
    // page and nothing else, so it can be sent on to a file.
    QCOMPARE(run.err, QByteArray());
    QCOMPARE(run.out, output);
}

void CliTest::filterDecidesLikeARun_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<int>("exitCode");
    // A part that standard error must hold, or empty when standard error has to stay empty.
    QTest::addColumn<QByteArray>("said");
    // The length has to be given, as the constructor would otherwise stop at the NUL byte.
    const QByteArray nul("<p>\0</p>   \r\n<p>x</p>   \r\n", 25);
    // The start of a real gzip stream of a page.
    const QByteArray gzip("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03\xb3)\xb0\xab\xb0\xd1\x07\x92\x00   \r\n   \r\n", 30);
    // The page ends inside the textarea, so a line end appended to it becomes part of the field's
    // content. The size does not prevent the rewrite: 26 bytes would become 23.
    const QByteArray openTextarea = "<p>x</p>   \r\n<textarea>abc";
    QTest::newRow("NUL byte: passes through, the reason with -v")
        << QStringList{"-v", "--no-scripts", "-"} << nul << nul << 0 << QByteArray("-: não é uma página (contém um byte nulo)");
    // These bytes hold NUL bytes too, yet the reason expected is gzip, so the tool has to look for
    // gzip before it reports a NUL byte.
    QTest::newRow("gzip data: passes through, the reason with -v")
        << QStringList{"-v", "--no-scripts", "-"} << gzip << gzip << 0 << QByteArray("-: não é uma página (é um arquivo gzip)");
    QTest::newRow("NUL byte without -v: passes through quietly")
        << QStringList{"--no-scripts", "-"} << nul << nul << 0 << QByteArray();
    QTest::newRow("--verify -: a page that verifies is compacted")
        << QStringList{"--verify", "--no-scripts", "-"} << QByteArray("<p>um</p>   \r\n<p>dois</p>")
        << QByteArray("<p>um</p><p>dois</p>\r\n") << 0 << QByteArray();
    // Exit code 3 means that nothing failed but a page did not pass the verification. The input
    // still comes out whole, so a pipeline loses nothing.
    QTest::newRow("--verify -: the line end would enter an open textarea, so the page stays")
        << QStringList{"--verify", "--no-scripts", "-"} << openTextarea << openTextarea << 3
        << QByteArray("-: não passou na verificação e ficou como estava");
    QTest::newRow("without --verify the same page is compacted")
        << QStringList{"--no-scripts", "-"} << openTextarea << QByteArray("<p>x</p><textarea>abc\r\n") << 0
        << QByteArray();
}

void CliTest::filterDecidesLikeARun()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, output);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, said);
    const Outcome run = Run(arguments, input);
    QCOMPARE(run.out, output);
    QCOMPARE(run.exitCode, exitCode);
    // An empty `said` needs a check of its own, because every text contains the empty string and
    // the other branch would accept any message.
    if (said.isEmpty())
        QCOMPARE(run.err, QByteArray());
    else
        QVERIFY2(run.err.contains(said), run.err.constData());
}

void CliTest::noSaveIsLost()
{
    // This process saves pages while the tool compacts them: half in place, half by
    // writing a new file and renaming it over the page, as editors do.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // So many pages keep the tool busy long enough for the saves below to fall before, during and
    // after the handling of a page.
    const int count = 3000;
    const QByteArray original = ShrinkablePage(20000);
    for (int i = 0; i < count; ++i)
        Write(dir.filePath(QStringLiteral("p%1.htm").arg(i)), original);

    QProcess tool;
    // With -q only errors reach standard error, so its lines can be counted below and compared
    // with the pages reported as changed.
    tool.start(QStringLiteral(VELTRANO_COMPACT), {"-q", dir.path()});
    QVERIFY(tool.waitForStarted());
    // Holds the newest save for each page number. A later save of the same page replaces the
    // earlier one, which is allowed to be gone.
    QMap<int, QByteArray> lastSaved;
    // A fixed seed gives the same sequence of pages in each run of the test. Only the timing
    // against the tool varies.
    quint32 seed = 18;
    for (int n = 0; tool.state() != QProcess::NotRunning; ++n) {
        // A linear congruential generator that relies on the wrap of unsigned 32-bit arithmetic.
        // From 18 the first value is 2683417571.
        seed = seed * 1103515245u + 12345u;
        // The low bits of such a generator repeat after few steps, so they are dropped. The first
        // value gives 10482099 after the shift and 99 modulo 3000, so p99.htm is saved first.
        const int i = int((seed >> 8) % count);
        const QString path = dir.filePath(QStringLiteral("p%1.htm").arg(i));
        // The number makes each save unique. If an older save came back over a newer one, the
        // comparison at the end would show it.
        const QByteArray saved = "<p>salvo " + QByteArray::number(n) + "</p>   \r\n" + original;
        // Even saves truncate and rewrite the same file, so the tool may meet it half written. Odd
        // saves put a different file under the name. The tool has to notice both kinds of change
        // before it replaces the page.
        if (n % 2 == 0) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            QCOMPARE(file.write(saved), saved.size());
        } else {
            // The leading dot and the missing page extension keep the tool from taking this file
            // for a page.
            const QString temporary = dir.filePath(QStringLiteral(".salvando-%1").arg(n));
            Write(temporary, saved);
            // The POSIX call replaces the existing page in one step. QFile::rename would refuse,
            // since the target exists.
            QCOMPARE(::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(path).constData()), 0);
        }
        // Recorded after the file is closed or renamed, so the map holds only completed saves.
        lastSaved[i] = saved;
        ::usleep(500);
        // No event loop runs here, so this call is what lets QProcess notice the end of the tool.
        // Without it state() would stay at Running and the loop would not end.
        tool.waitForFinished(0);
    }
    QCOMPARE(tool.exitStatus(), QProcess::NormalExit);
    const QByteArray err = tool.readAllStandardError();
    // Guards against an empty success: if the tool ended almost at once, there would be few saves
    // and the check for losses would prove little.
    QVERIFY(lastSaved.size() > 100);

    int lost = 0;
    for (auto it = lastSaved.begin(); it != lastSaved.end(); ++it) {
        const QByteArray now = Contents(dir.filePath(QStringLiteral("p%1.htm").arg(it.key())));
        // Either the save stands, or the run read it and compacted it.
        if (now != it.value() && now != Compacted(it.value()) + "\r\n")
            ++lost;
    }
    QCOMPARE(lost, 0);
    // A page that changed under the tool is skipped with one message, and that is an error of the
    // run. The number of such pages depends on timing, so the exit code is derived from it.
    const int changed = int(err.count("a página mudou durante a compactação"));
    QCOMPARE(tool.exitCode(), changed > 0 ? 1 : 0);
    // There are as many lines as changed pages, so no other error was reported.
    QCOMPARE(int(err.count('\n')), changed);
}

void CliTest::runsUnderALimit_data()
{
    QTest::addColumn<QString>("limit");
    // Threads reserve address space for their stacks: the run goes on with the threads it could start.
    QTest::newRow("600 MB of address space leave room for a few threads") << QStringLiteral("ulimit -v 600000");
    // Each page in flight holds descriptors, and the run makes room for them before it starts.
    QTest::newRow("24 descriptors leave room for one page a batch") << QStringLiteral("ulimit -n 24");
}

void CliTest::runsUnderALimit()
{
    // Under either limit the run compacts every page and says nothing about the limit.
    QFETCH(QString, limit);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray page = ShrinkablePage(3000);
    for (int i = 0; i < 400; ++i)
        Write(dir.filePath(QStringLiteral("p%1.htm").arg(i)), page);
    // The shell sets the limit and exec then replaces it with the tool, so the limit holds for the
    // tool and the exit code is the tool's own. If ulimit fails, && stops there and the test sees
    // a code other than 0. The 64 jobs ask for more than the limits are meant to allow.
    QProcess shell;
    shell.start(QStringLiteral("sh"), {"-c", QStringLiteral("%1 && exec %2 -q --jobs 64 %3")
                                                 .arg(limit, ShellQuoted(QStringLiteral(VELTRANO_COMPACT)), ShellQuoted(dir.path()))});
    QVERIFY(shell.waitForFinished(120000));
    QCOMPARE(shell.exitStatus(), QProcess::NormalExit);
    QCOMPARE(shell.readAllStandardError(), QByteArray());
    QCOMPARE(shell.exitCode(), 0);
    for (int i = 0; i < 400; ++i)
        QCOMPARE(Contents(dir.filePath(QStringLiteral("p%1.htm").arg(i))), Compacted(page) + "\r\n");
}

void CliTest::options_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QByteArray>("output");
    // The last empty line comes from two line ends in a row: the one that ends the compacted page
    // and the one the tool appends. The joined forms have only the appended one.
    const QByteArray kept = "<a href=\"a.htm\">A</a>\r\n<a href=\"b.htm\">B</a>\r\n\r\n";
    const QByteArray joined = "<a href=\"a.htm\">A</a> <a href=\"b.htm\">B</a>\r\n";
    const QByteArray unquoted = "<a href=a.htm>A</a> <a href=b.htm>B</a>\r\n";
    QTest::newRow("defaults keep the line breaks") << QStringList{} << kept;
    // With scripts assumed, line breaks and quotes both stay. The rows below take away one
    // assumption at a time: scripts hold the line breaks, while scripts, image maps and font
    // options each hold the quotes.
    QTest::newRow("scripts keep the quotes even with nothing else declared")
        << QStringList{"--scripts", "--no-image-maps", "--no-font-options"} << kept;
    QTest::newRow("no scripts join the lines, image maps keep the quotes") << QStringList{"--no-scripts"} << joined;
    QTest::newRow("no scripts and no image maps remove quotes")
        << QStringList{"--no-scripts", "--no-image-maps"} << unquoted;
    QTest::newRow("font options keep the quotes")
        << QStringList{"--no-scripts", "--no-image-maps", "--font-options"} << joined;
    QTest::newRow("--no-font-options undoes --font-options")
        << QStringList{"--font-options", "--no-scripts", "--no-image-maps", "--no-font-options"} << unquoted;
    // Options are read from left to right, and the later one replaces the earlier. The result is
    // that of --scripts alone.
    QTest::newRow("the last of two contrary options holds") << QStringList{"--no-scripts", "--scripts"} << kept;
    QTest::newRow("--image-maps undoes --no-image-maps")
        << QStringList{"--no-scripts", "--no-image-maps", "--image-maps"} << joined;
}

void CliTest::options()
{
    QFETCH(QStringList, options);
    QFETCH(QByteArray, output);
    // The six blanks give the longest form room to be written: the input has 50 bytes and `kept`
    // has 48. With fewer than three blanks that form would not be shorter, and the input would
    // come back.
    const Outcome run = Run(options << "-", "<a href=\"a.htm\">A</a>      \r\n<a href=\"b.htm\">B</a>");
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.out, output);
}

// The maximum form keeps strong where a stylesheet inside the run styles it,
// and cannot see one outside the run's directory, nor one reached through a link.
void CliTest::maximalFormReadsOnlyTheRunsOwnStylesheets()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir(dir.path()).mkpath("site/docs"));
    // The same page with a different stylesheet address each time, so that any difference in the
    // treatment of strong comes from whether the stylesheet could be read.
    const QByteArray styledBy = "<link rel=\"stylesheet\" href=\"%1\">\n<p><strong>x</strong>  \n";
    Write(dir.filePath("fora.css"), "strong{color:red}");
    Write(dir.filePath("site/dentro.css"), "strong { color: red }");
    // The link lies inside the run's directory but its target does not, so checking only the path
    // of the link would let the outer file in.
    QVERIFY(QFile::link(dir.filePath("fora.css"), dir.filePath("site/ligacao.css")));
    Write(dir.filePath("site/docs/dentro.htm"), QString::fromLatin1(styledBy).arg("../dentro.css").toLatin1());
    Write(dir.filePath("site/docs/fora.htm"), QString::fromLatin1(styledBy).arg("../../fora.css").toLatin1());
    Write(dir.filePath("site/docs/ligacao.htm"), QString::fromLatin1(styledBy).arg("../ligacao.css").toLatin1());
    // The address has a query after the file name. It has to be cut off to find dentro.css on the
    // disk, while the page written keeps it.
    Write(dir.filePath("site/docs/consulta.htm"), QString::fromLatin1(styledBy).arg("../dentro.css?v=2").toLatin1());

    // The directory of the run is site, not the working directory. From site/docs, "../dentro.css"
    // therefore stays inside and "../../fora.css" leaves it.
    const Outcome run = Run({"--max", "-r", "site"}, {}, dir.path());
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(Contents(dir.filePath("site/docs/dentro.htm")),
             QByteArray("<link rel=stylesheet href=../dentro.css><p><strong>x</strong>\n"));
    QCOMPARE(Contents(dir.filePath("site/docs/consulta.htm")),
             QByteArray("<link rel=stylesheet href=\"../dentro.css?v=2\"><p><strong>x</strong>\n"));
    // The outer stylesheet does style strong, but the run does not read it, so strong becomes b as
    // if no rule existed.
    QCOMPARE(Contents(dir.filePath("site/docs/fora.htm")),
             QByteArray("<link rel=stylesheet href=../../fora.css><p><b>x</b>\n"));
    QCOMPARE(Contents(dir.filePath("site/docs/ligacao.htm")),
             QByteArray("<link rel=stylesheet href=../ligacao.css><p><b>x</b>\n"));
}

void CliTest::directoryRewritesOnlyShorterPages()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Goes into a file with the extension .HTML, so the test also shows that upper case counts as
    // a page extension.
    const QByteArray shrinks = "<html>   \r\n<body>\r\n<strong>Olá</strong>\r\n</body>\r\n</html>";
    const QByteArray same = "<p>x</p>";
    const QByteArray notAPage = "<p>x</p>     \r\n";
    QVERIFY(QDir(dir.path()).mkdir("site"));
    Write(dir.filePath("site/b-encolhe.HTML"), shrinks);
    Write(dir.filePath("site/a-igual.htm"), same);
    Write(dir.filePath("site/notas.txt"), notAPage);
    Write(dir.filePath("site/.oculta.htm"), notAPage);
    // Taken before the run, because a page that is not shorter must not even be rewritten with its
    // own bytes.
    const QDateTime untouched = QFileInfo(dir.filePath("site/a-igual.htm")).lastModified();

    const Outcome run = Run({"site"}, {}, dir.path());
    QCOMPARE(run.exitCode, 0);
    const QByteArray result = Compacted(shrinks);
    // Lines are sorted by name: a-igual.htm comes first although it was written second.
    QCOMPARE(run.out, Unchanged("site/a-igual.htm") + Entry("site/b-encolhe.HTML", result.size(), shrinks.size()));
    QCOMPARE(LinesBeforeSummary(run.err), 0);
    // The result followed by CR LF: C + 2 bytes.
    QCOMPARE(Contents(dir.filePath("site/b-encolhe.HTML")), result + "\r\n");
    QCOMPARE(Contents(dir.filePath("site/a-igual.htm")), same);
    QCOMPARE(QFileInfo(dir.filePath("site/a-igual.htm")).lastModified(), untouched);
    QCOMPARE(Contents(dir.filePath("site/notas.txt")), notAPage);
    QCOMPARE(Contents(dir.filePath("site/.oculta.htm")), notAPage);
    // The four files written above are still the only ones, so no temporary file was left behind,
    // hidden or not.
    QCOMPARE(QDir(dir.filePath("site")).entryList(QDir::Files | QDir::Hidden).size(), 4);
}

void CliTest::recursionAndNames_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("lines");
    // Whether standard error must say that there are subdirectories the run did not enter.
    QTest::addColumn<bool>("notice");
    QTest::addColumn<QStringList>("rewritten");
    // The subdirectories of site hold pages, so their absence from the result must not pass in
    // silence.
    QTest::newRow("without -r only the top, and a word about the rest")
        << QStringList{"site"} << Shrunk("site/index.htm", PageNamed("raiz")) << true << QStringList{"site/index.htm"};
    QTest::newRow("-r enters every visible directory, not links nor hidden ones")
        << QStringList{"-r", "site"} << SiteLines("site/") << false
        << QStringList{"site/index.htm", "site/docs/guia.HTML", "site/docs/api/index.htm"};
    QTest::newRow("a trailing slash makes no double slash") << QStringList{"--recursive", "site/"} << SiteLines("site/")
                                                            << false << QStringList{"site/index.htm", "site/docs/guia.HTML", "site/docs/api/index.htm"};
    QTest::newRow("two directories tell their pages apart")
        << QStringList{"-r", "site/docs/api", "outro"}
        << Unchanged("site/docs/api/igual.htm") + Shrunk("site/docs/api/index.htm", PageNamed("api")) +
               Shrunk("outro/index.htm", PageNamed("outro"))
        << false << QStringList{"site/docs/api/index.htm", "outro/index.htm"};
    // The leading "./" stays in the result line, since names are printed as the user gave them.
    QTest::newRow("a single file is named as given, with -r too")
        << QStringList{"-r", "./site/docs/guia.HTML"} << Shrunk("./site/docs/guia.HTML", PageNamed("guia")) << false
        << QStringList{"site/docs/guia.HTML"};
}

void CliTest::recursionAndNames()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, lines);
    QFETCH(bool, notice);
    QFETCH(QStringList, rewritten);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    WriteSite(dir.path());
    const QMap<QString, QByteArray> before = Snapshot(dir.path());

    const Outcome run = Run(arguments, {}, dir.path());
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.out, lines);
    QCOMPARE(run.err.contains("não foram percorridos (use -r para entrar neles)"), notice);
    // Counts the stem of the word, so a second notice in other words would also be found. One
    // notice covers all the directories left out.
    QCOMPARE(run.err.count("percorrido"), notice ? 1 : 0);
    // Only the pages reported as compacted changed, each into its compacted form.
    const QMap<QString, QByteArray> after = Snapshot(dir.path());
    // Equal keys mean that the run created and removed nothing.
    QCOMPARE(after.keys(), before.keys());
    // A rewritten page has a new time as well, so it is compared by its bytes alone. Each other
    // entry must match the snapshot, time included.
    for (const QString& name : before.keys()) {
        const QByteArray page = Contents(dir.filePath(name));
        if (rewritten.contains(name))
            QVERIFY2(page == Compacted(SiteFiles[name]) + "\r\n", qPrintable(name));
        else
            QVERIFY2(after[name] == before[name], qPrintable(name));
    }
}

void CliTest::namesArePrintedAsTheirBytes()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The path is put together as bytes from the start. \xe9 on its own is not valid UTF-8, so
    // this name would not survive a trip through QString.
    const QByteArray latin1Name = QFile::encodeName(dir.path()) + "/lat\xe9.htm";
    {
        // Open by bytes: the name is not UTF-8, so QString could not carry it.
        FILE* raw = std::fopen(latin1Name.constData(), "wb");
        QVERIFY(raw);
        const QByteArray page = PageNamed("latim");
        QCOMPARE(std::fwrite(page.constData(), 1, page.size(), raw), std::size_t(page.size()));
        std::fclose(raw);
    }
    const Outcome run = Run({"."}, {}, dir.path());
    // The buffer is larger than the page, which has 34 bytes before compaction, so one read takes
    // the whole file. The resize below cuts it to the bytes actually read.
    QByteArray written(200, '\0');
    FILE* raw = std::fopen(latin1Name.constData(), "rb");
    QVERIFY(raw);
    written.resize(qsizetype(std::fread(written.data(), 1, std::size_t(written.size()), raw)));
    std::fclose(raw);
    // QTemporaryDir removes by QString names, which cannot carry this one.
    ::unlink(latin1Name.constData());
    // The checks come after the unlink on purpose: a failed one leaves the function at once, and
    // the file would then keep the temporary directory from being removed.
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.out, Shrunk("./lat\xe9.htm", PageNamed("latim")));
    QCOMPARE(written, Compacted(PageNamed("latim")) + "\r\n");
}

void CliTest::resultsKeepTheirOrderWhateverTheJobs()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QMap<QString, QByteArray> pages;
    // The pages are spread over seven directories and each third one, "<p/>", cannot get shorter.
    // Quick and slower pages are mixed, so workers may finish out of order.
    for (int i = 0; i < 300; ++i)
        pages[QStringLiteral("site/d%1/p%2.htm").arg(i % 7).arg(i)] = i % 3 ? PageNamed(QByteArray::number(i)) : "<p/>";
    WriteTree(dir.path(), pages);
    // A dry run leaves the files alone, so the second run meets exactly the same pages as the
    // first. A real run would find them already compacted.
    const Outcome one = Run({"--dry-run", "-r", "--jobs", "1", "site"}, {}, dir.path());
    const Outcome many = Run({"--dry-run", "-r", "--jobs=16", "site"}, {}, dir.path());
    QCOMPARE(one.exitCode, 0);
    QCOMPARE(many.exitCode, 0);
    QCOMPARE(one.out.count('\n'), 300);
    QCOMPARE(many.out, one.out);
}

void CliTest::outputMirrorsTheTreeAndLeavesTheInput()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    WriteSite(dir.path());
    const QMap<QString, QByteArray> input = Snapshot(dir.filePath("site"));

    // The directory publicar does not exist yet, so the tool has to create it together with site
    // inside it.
    const Outcome run = Run({"-r", "-o", "publicar/site", "site"}, {}, dir.path());
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.out, SiteLines("site/"));
    // The snapshot includes the times, so the input was not rewritten even with equal bytes.
    QCOMPARE(Snapshot(dir.filePath("site")), input);
    // Every page is there, compacted or as it was; nothing else is.
    const QString out = dir.filePath("publicar/site");
    QCOMPARE(Contents(out + "/index.htm"), Compacted(PageNamed("raiz")) + "\r\n");
    QCOMPARE(Contents(out + "/docs/guia.HTML"), Compacted(PageNamed("guia")) + "\r\n");
    QCOMPARE(Contents(out + "/docs/api/index.htm"), Compacted(PageNamed("api")) + "\r\n");
    // With -o a page that does not shrink is still copied, unchanged and without an added line
    // end. The output would otherwise lack a page of the site.
    QCOMPARE(Contents(out + "/docs/api/igual.htm"), QByteArray("<p>x</p>"));
    QDirIterator files(out, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    QStringList written;
    while (files.hasNext())
        written << QDir(out).relativeFilePath(files.next());
    // QDirIterator promises no order, so the names are sorted before they are compared.
    written.sort();
    QCOMPARE(written, (QStringList{"docs/api/igual.htm", "docs/api/index.htm", "docs/guia.HTML", "index.htm"}));

    // A second run into the same directory finds it in place and writes the same.
    const Outcome again = Run({"-r", "--output=publicar/site", "site"}, {}, dir.path());
    QCOMPARE(again.exitCode, 0);
    QCOMPARE(again.out, run.out);
    QCOMPARE(Contents(out + "/index.htm"), Compacted(PageNamed("raiz")) + "\r\n");
    QCOMPARE(Snapshot(dir.filePath("site")), input);
}

void CliTest::outputOfOneFileIsAFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    WriteSite(dir.path());
    const QMap<QString, QByteArray> input = Snapshot(dir.filePath("site"));
    // When the input is a file, the value of -o names the new file itself and not a directory to
    // put it in.
    const Outcome run = Run({"-o", "menor.htm", "site/docs/guia.HTML"}, {}, dir.path());
    QCOMPARE(run.exitCode, 0);
    // The result line names the input, not menor.htm.
    QCOMPARE(run.out, Shrunk("site/docs/guia.HTML", PageNamed("guia")));
    QCOMPARE(Contents(dir.filePath("menor.htm")), Compacted(PageNamed("guia")) + "\r\n");
    QCOMPARE(Snapshot(dir.filePath("site")), input);
}

void CliTest::outputUsageErrors_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("message");
    QTest::newRow("output inside the input tree")
        << QStringList{"-r", "-o", "site/docs/min", "site"} << QByteArray("fica dentro da entrada 'site'");
    // The path goes out of site and back in, and its last part does not exist yet. Comparing the
    // text of the two paths would not find that it lies inside the input.
    QTest::newRow("output inside the input, spelled through ..")
        << QStringList{"-o", "outro/../site/novo", "site"} << QByteArray("fica dentro da entrada");
    QTest::newRow("output is the input directory") << QStringList{"-o", "./site/", "site"}
                                                   << QByteArray("fica dentro da entrada");
    // The test makes ligacao a link to site/docs, so this output would really be site/docs/novo.
    QTest::newRow("output reaches the input through a link")
        << QStringList{"-o", "ligacao/novo", "site"} << QByteArray("fica dentro da entrada");
    QTest::newRow("an existing file as the output of a directory")
        << QStringList{"-o", "outro/index.htm", "site"} << QByteArray("já existe e não é um diretório");
    QTest::newRow("an existing directory as the output of a file")
        << QStringList{"-o", "outro", "site/index.htm"} << QByteArray("é um diretório");
    // Both spellings lead to the same file, so they have to be compared after the path is
    // resolved.
    QTest::newRow("the input file as its own output")
        << QStringList{"-o", "site/../site/index.htm", "site/index.htm"} << QByteArray("é o próprio arquivo de entrada");
    QTest::newRow("two inputs for one output") << QStringList{"-o", "novo", "site", "outro"}
                                               << QByteArray("-o aceita um só caminho de entrada");
    QTest::newRow("standard input with an output") << QStringList{"-o", "novo.htm", "-"}
                                                   << QByteArray("não pode ser combinado com -o");
    QTest::newRow("output without a value") << QStringList{"site", "-o"}
                                            << QByteArray("a opção '--output' precisa de um valor");
}

void CliTest::outputUsageErrors()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, message);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    WriteSite(dir.path());
    QVERIFY(QFile::link("site/docs", dir.filePath("ligacao")));
    const QMap<QString, QByteArray> before = Snapshot(dir.path());
    const Outcome run = Run(arguments, {}, dir.path());
    // Code 2 stands for a wrong command line. It is found before any page is handled, which the
    // equal snapshots below confirm.
    QCOMPARE(run.exitCode, 2);
    QVERIFY2(run.err.contains(message), run.err.constData());
    QVERIFY(run.err.endsWith("Tente 'veltrano-compact --help' para mais informações.\n"));
    QCOMPARE(run.out, QByteArray());
    QCOMPARE(Snapshot(dir.path()), before);
}

void CliTest::namedFilesThatAreNotPagesAreRefused_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("a text file") << "leia.txt";
    QTest::newRow("a gzip copy") << "pagina.html.gz";
    QTest::newRow("a backup") << "pagina.html.bak";
    QTest::newRow("an editor's backup") << "pagina.htm~";
    // A check for names that merely contain ".ht" would accept this file, and a rewrite would
    // damage a server's configuration.
    QTest::newRow("a hidden file whose extension begins with ht") << ".htaccess";
    // The name is right but the file is not a regular one. Opening it to read would block the
    // tool, as nobody writes to the pipe.
    QTest::newRow("a named pipe with a page's name") << "cano.htm";
}

void CliTest::namedFilesThatAreNotPagesAreRefused()
{
    QFETCH(QString, name);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray page = "<p>x</p>     \r\nprint('ok')\r\n";
    if (name == "cano.htm")
        QVERIFY(::mkfifo(QFile::encodeName(dir.filePath(name)).constData(), 0644) == 0);
    else
        Write(dir.filePath(name), page);
    Write(dir.filePath("boa.htm"), page);
    // The pipe appears in the snapshot only as a mark and is never opened by the test.
    const QMap<QString, QByteArray> before = Snapshot(dir.path());

    // Named next to a good page: the whole run is refused before anything is written.
    const Outcome run = Run({"boa.htm", name}, {}, dir.path());
    // A refused file gives code 1, not the 2 of a wrong command line.
    QCOMPARE(run.exitCode, 1);
    QCOMPARE(run.out, QByteArray());
    QVERIFY2(run.err.startsWith("veltrano-compact: " + QFile::encodeName(name) + ": não é"), run.err.constData());
    QVERIFY(run.err.contains("nada foi gravado"));
    QCOMPARE(Snapshot(dir.path()), before);
    // The refused file is no page seen, and the good page was never started.
    const std::optional<Figures> figures = SummaryOf(run.err);
    QVERIFY2(figures, run.err.constData());
    QCOMPARE(figures->seen, 0);
    QCOMPARE(figures->refused, 1);
}

void CliTest::summaryAddsUpAndVerboseGivesReasons()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // One page for each outcome the summary counts, among them one that is a single byte over the
    // limit of 64000.
    WriteTree(dir.path(), {
                              {"site/a.htm", PageNamed("a")},
                              {"site/b/c.htm", PageNamed("c")},
                              {"site/b/igual.htm", "<p>x</p>"},
                              {"site/b/grande.htm", ShrinkablePage(64001)},
                              {"site/nul.htm", QByteArray("<p>\0</p>    \r\n", 14)},
                              {"site/gzip.html", "\x1f\x8b\x08\0\0\0\0\0    \r\n"},
                              {"site/protegida.htm", PageNamed("protegida")},
                              {"site/nao-pagina.txt", PageNamed("txt")},
                          });
    // nao-pagina.txt is missing here because its name already rules it out. nul.htm and gzip.html
    // have the names of pages, so they are seen and then counted as not being pages by their
    // content.
    const QStringList pagesSeen{"a.htm", "b/c.htm", "b/igual.htm", "b/grande.htm", "nul.htm", "gzip.html", "protegida.htm"};
    test_support::WriteBlock block;
    // Apply returns an empty text when the block works and the reason when it does not. Without a
    // block the test goes on, and the page counts as compacted instead of failed.
    const bool blocked = block.Apply(dir.filePath("site/protegida.htm")).isEmpty();
    qint64 sizesBefore = 0;
    for (const QString& name : pagesSeen)
        sizesBefore += QFileInfo(dir.filePath("site/" + name)).size();

    const Outcome run = Run({"-r", "-v", "site"}, {}, dir.path());
    // Lifted before the first check of the run, since a failed check would leave the function
    // here.
    block.Lift();
    QCOMPARE(run.exitCode, blocked ? 1 : 0);
    const std::optional<Figures> figures = SummaryOf(run.err);
    QVERIFY2(figures, run.err.constData());
    QCOMPARE(figures->seen, 7);
    // Of the 7 pages seen, a.htm and c.htm are compacted in any case and protegida.htm only
    // without the block. The page left for its length, the one over the limit and the two that are
    // not pages make 4, and the failed one makes 5.
    QCOMPARE(figures->compacted, blocked ? 2 : 3);
    QCOMPARE(figures->notShorter, 1);
    QCOMPARE(figures->tooLarge, 1);
    QCOMPARE(figures->notAPage, 2);
    QCOMPARE(figures->notVerified, 0);
    QCOMPARE(figures->failed, blocked ? 1 : 0);
    QCOMPARE(figures->left, figures->notShorter + figures->tooLarge + figures->notAPage + figures->links +
                                figures->notVerified + figures->failed);
    QCOMPARE(figures->seen, figures->compacted + figures->left);
    // The bytes are those on the disk before and after.
    QCOMPARE(figures->bytesBefore, sizesBefore);
    qint64 sizesAfter = 0;
    for (const QString& name : pagesSeen)
        sizesAfter += QFileInfo(dir.filePath("site/" + name)).size();
    QCOMPARE(figures->bytesAfter, sizesAfter);

    // One reason for each page left as it was, on standard error, none in the figures.
    QVERIFY(run.err.contains("site/b/igual.htm: não ficaria menor"));
    QVERIFY(run.err.contains("site/b/grande.htm: tem mais de 64000 bytes"));
    QVERIFY(run.err.contains("site/nul.htm: não é uma página"));
    QVERIFY(run.err.contains("site/gzip.html: não é uma página"));
    if (blocked)
        QVERIFY(run.err.contains("veltrano-compact: site/protegida.htm: Erro ao salvar arquivo"));
    QVERIFY(!run.err.contains("site/a.htm"));
    QVERIFY(run.out.contains("site/b/grande.htm\t0%\n"));
    QVERIFY(run.out.contains("site/nul.htm\t0%\n"));

    // Without -v the reasons stay away.
    const Outcome plain = Run({"-r", "site"}, {}, dir.path());
    // The block is gone, so protegida.htm can now be written and the run succeeds.
    QCOMPARE(plain.exitCode, 0);
    QVERIFY(!plain.err.contains("não ficaria menor"));
    QCOMPARE(LinesBeforeSummary(plain.err), 0);
}

void CliTest::quietSaysOnlyErrors()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    WriteSite(dir.path());
    // Run without -r on a site with subdirectories: -q has to silence the notice about them as
    // well as the result lines and the summary.
    const Outcome clean = Run({"-q", "site"}, {}, dir.path());
    QCOMPARE(clean.exitCode, 0);
    QCOMPARE(clean.out, QByteArray());
    QCOMPARE(clean.err, QByteArray());
    QCOMPARE(Contents(dir.filePath("site/index.htm")), Compacted(PageNamed("raiz")) + "\r\n");

    const Outcome failing = Run({"-rq", "site", "sumiu"}, {}, dir.path());
    QCOMPARE(failing.exitCode, 1);
    QCOMPARE(failing.out, QByteArray());
    QVERIFY2(failing.err.startsWith("veltrano-compact: sumiu: "), failing.err.constData());
    // Exactly one line: the error is there, the summary is not.
    QCOMPARE(failing.err.count('\n'), 1);
}

void CliTest::summaryGivesWhatIsNotZero_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("shown");   // parts the summary holds
    QTest::addColumn<QStringList>("absent");  // parts it leaves out
    // A refused file gets a line of its own. It must not also turn up as a page seen or among the
    // pages left as they were.
    QTest::newRow("a named file refused is no page seen")
        << QStringList{"notas.txt"} << QStringList{"0 páginas vistas\n", "1 arquivo recusado por não ser página\n"}
        << QStringList{"1 página vista", "não é página"};
    // Checks the singular forms as well: "1 compactada" and "1 não ficaria menor".
    QTest::newRow("zero counts left out") << QStringList{"site"}
                                          << QStringList{"2 páginas vistas, 1 compactada, 1 como estava:\n",
                                                         "\n  1 não ficaria menor\n"}
                                          << QStringList{"0 com mais de 64000 bytes", "com erro"};
    QTest::newRow("-v gives every count") << QStringList{"-v", "site"}
                                          << QStringList{"0 com mais de 64000 bytes", "0 com erro"} << QStringList{};
}

void CliTest::summaryGivesWhatIsNotZero()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, shown);
    QFETCH(QStringList, absent);
    QTemporaryDir dir;
    WriteTree(dir.path(), {{"site/a.htm", PageNamed("a")}, {"site/igual.htm", "<p>x</p>"}, {"notas.txt", "x"}});
    const Outcome run = Run(arguments, {}, dir.path());
    const std::optional<Figures> figures = SummaryOf(run.err);
    QVERIFY2(figures, run.err.constData());  // every line within 80 columns
    // Goes from the first " vista" back to the newline before it and starts just after, which
    // drops the messages that -v prints above. When the summary is at the very start, lastIndexOf
    // gives -1 and the cut begins at 0.
    const QString summary = QString::fromUtf8(run.err.mid(run.err.lastIndexOf('\n', run.err.indexOf(" vista")) + 1));
    for (const QString& part : shown)
        QVERIFY2(summary.contains(part), qPrintable(summary));
    for (const QString& part : absent)
        QVERIFY2(!summary.contains(part), qPrintable(summary));
}

void CliTest::progressOnlyOnATerminal()
{
    // The progress line needs a real terminal. The pipes of Run cannot provide one, so without
    // script there is nothing to test.
    if (QStandardPaths::findExecutable(QStringLiteral("script")).isEmpty())
        QSKIP("script(1) is not installed");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QMap<QString, QByteArray> pages;
    // These 400 pages hold 8 MB together, enough work for the progress line to be drawn at least
    // once.
    for (int i = 0; i < 400; ++i)
        pages[QStringLiteral("site/d%1/p%2.htm").arg(i % 9).arg(i, 3, 10, QLatin1Char('0'))] = ShrinkablePage(20000);
    WriteTree(dir.path(), pages);

    QElapsedTimer clock;
    clock.start();
    const Outcome terminal = RunOnTerminal({"-r", "--dry-run", "site"}, dir.path());
    // Covers the start of script as well, so it is never less than the time the tool itself ran.
    // The limit on the draws below can only be too generous.
    const qint64 elapsed = clock.elapsed();
    QCOMPARE(terminal.exitCode, 0);
    const QByteArray screen = terminal.out;
    // Two blanks follow the word in the progress line. The summary has "páginas vistas" with one,
    // so it is not counted as a draw.
    const qsizetype draws = screen.count("páginas  ");
    QVERIFY2(draws >= 1, screen.right(400).constData());
    QVERIFY(screen.contains("/400 páginas  "));
    // At most ten redraws a second, and every result line still reaches the screen whole.
    QVERIFY2(draws <= 2 + elapsed / 100, qPrintable(QString::number(draws)));
    // Progress and result lines share the screen. The count shows that redrawing the one did not
    // swallow any of the other.
    QCOMPARE(screen.count(".htm\t"), 400);
    QVERIFY(screen.contains("400 páginas vistas"));
    // Before two seconds the pace is not known: no guess of the time left.
    if (elapsed < 2000)
        QVERIFY2(!screen.contains("faltam"), screen.right(400).constData());

    const Outcome piped = Run({"-r", "--dry-run", "site"}, {}, dir.path());
    QCOMPARE(piped.exitCode, 0);
    // A carriage return or an escape sequence would be a trace of the progress line, which must
    // not end up in a log file.
    QVERIFY(!piped.err.contains('\r'));
    QVERIFY(!piped.err.contains("\x1b["));
    QVERIFY(SummaryOf(piped.err));
    QCOMPARE(piped.out.count('\n'), 400);

    // Quiet on a terminal: nothing at all.
    const Outcome quiet = RunOnTerminal({"-r", "-q", "--dry-run", "site"}, dir.path());
    QCOMPARE(quiet.exitCode, 0);
    QCOMPARE(quiet.out, QByteArray());
}

void CliTest::interruptFinishesTheBatchAndSumsUp()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QMap<QString, QByteArray> pages;
    for (int i = 0; i < 3000; ++i)
        pages[QStringLiteral("site/d%1/p%2.htm").arg(i % 10).arg(i, 4, 10, QLatin1Char('0'))] =
            PageNamed(QByteArray::number(i));
    WriteTree(dir.path(), pages);

    QProcess process;
    process.setWorkingDirectory(dir.path());
    // A single worker makes the run last longer, so that the signal has a chance to arrive before
    // the last page.
    process.start(QStringLiteral(VELTRANO_COMPACT), {"-r", "--jobs", "1", "site"});
    QVERIFY(process.waitForStarted());
    // The first block of result lines shows that pages are being written.
    QVERIFY(process.waitForReadyRead(60000));
    ::kill(pid_t(process.processId()), SIGINT);
    QVERIFY(process.waitForFinished(60000));
    const QByteArray out = process.readAllStandardOutput();
    const QByteArray err = process.readAllStandardError();
    // The run may be over before the signal comes. That says nothing about interrupts, so the test
    // is skipped rather than failed.
    if (process.exitCode() == 0)
        QSKIP("the run ended before the interrupt reached it");
    // The shell convention for a process ended by a signal: 128 plus 2, the number of SIGINT.
    QCOMPARE(process.exitCode(), 130);
    QVERIFY2(err.startsWith("veltrano-compact: Compactação Interrompida.\n"), err.constData());
    // The message about the interrupt is cut off first, so what is parsed starts at the next line.
    const std::optional<Figures> figures = SummaryOf(err.mid(err.indexOf('\n') + 1));
    QVERIFY2(figures, err.constData());
    // Pages the run did not get to are not counted as seen: there is one result line for each page
    // in the figure.
    QCOMPARE(figures->seen, out.count('\n'));
    QVERIFY(figures->seen < 3000);

    // Each page reported is new, each other one old, and nothing else was left behind.
    for (auto it = pages.begin(); it != pages.end(); ++it) {
        // The tab ends the name. The numbers have a fixed width of four digits, so no name can be
        // found inside another.
        const bool reported = out.contains(it.key().toUtf8() + "\t");
        QCOMPARE(Contents(dir.filePath(it.key())), reported ? Compacted(it.value()) + "\r\n" : it.value());
    }
    QDirIterator files(dir.filePath("site"), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    int count = 0;
    for (; files.hasNext(); files.next())
        ++count;
    // The same number of files as at the start, so the interrupt left no temporary file behind.
    QCOMPARE(count, 3000);
}

void CliTest::verifyAcceptsEveryStructurePage_data()
{
    // The options go to the tool and the declarations to the engine in this process. Both columns
    // of a row must say the same, or the expected pages would come from another form.
    QTest::addColumn<QStringList>("form");
    QTest::addColumn<veltrano::PageDeclarations>("declarations");
    QTest::newRow("line-preserving") << QStringList{} << veltrano::PageDeclarations{};
    QTest::newRow("joined") << QStringList{"--no-scripts"} << veltrano::PageDeclarations{.scripts = false};
    QTest::newRow("joined, quotes removed") << QStringList{"--no-scripts", "--no-image-maps"}
                                           << veltrano::PageDeclarations{.scripts = false, .imageMaps = false};
}

void CliTest::verifyAcceptsEveryStructurePage()
{
    QFETCH(QStringList, form);
    QFETCH(veltrano::PageDeclarations, declarations);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The pages are read from the source tree and copied, so the tool never works on the
    // originals.
    const QDir pages(QStringLiteral(VELTRANO_SOURCE_DIR "/tests/structure/pages"));
    const QStringList names = pages.entryList({"*.htm"}, QDir::Files, QDir::Name);
    QVERIFY(!names.isEmpty());
    for (const QString& name : names)
        Write(dir.filePath(name), Contents(pages.filePath(name)));

    // The page that ends inside an open pre would get the line end written after it in its
    // content: in the joined forms, where its last line loses that break, it stays as it was.
    const QString endsInsidePre = form.isEmpty() ? QString() : QStringLiteral("termina-em-pre.htm");
    const Outcome run = Run(QStringList{"--verify", "-v"} << form << ".", {}, dir.path());
    // Only the joined forms keep one page back, and that page alone turns the exit code from 0
    // into 3.
    QCOMPARE(run.exitCode, endsInsidePre.isEmpty() ? 0 : 3);
    const std::optional<Figures> figures = SummaryOf(run.err);
    QVERIFY2(figures, run.err.constData());
    QCOMPARE(figures->notVerified, endsInsidePre.isEmpty() ? 0 : 1);
    QCOMPARE(figures->seen, names.size());
    qint64 shorter = 0;
    for (const QString& name : names) {
        const QByteArray original = Contents(pages.filePath(name));
        // The rule for a rewrite, worked out a second time: the result with its line end must be
        // shorter than the original. The page kept back by the verification is excluded by name.
        const QByteArray result = Compacted(original, declarations) + "\r\n";
        const bool written = result.size() < original.size() && name != endsInsidePre;
        shorter += written;
        QCOMPARE(Contents(dir.filePath(name)), written ? result : original);
    }
    // If no page got shorter, the loop would only have compared copies with themselves.
    QVERIFY(shorter > 0);
    QCOMPARE(figures->compacted, shorter);
    // Each page is compacted, not verified or not shorter, so this is what must remain of the
    // total.
    QCOMPARE(figures->notShorter, names.size() - shorter - figures->notVerified);
}

void CliTest::verifyKeepsWhatCompactionWouldBreak()
{
    // Raw text that the engine reads as markup: whichever of these it still changes, --verify must keep.
    const QMap<QString, QByteArray> candidates = {
        {"iframe.htm", "<p>antes</p>\r\n<iframe><em>x</em>   \r\n</iframe>\r\n"},
        {"noembed.htm", "<p>antes</p>\r\n<noembed><strong>x</strong>   \r\n</noembed>\r\n"},
        {"plaintext.htm", "<p>antes</p>\r\n<plaintext>\r\nlinha   \r\n<em>x</em>  \r\n"},
    };
    const veltrano::PageDeclarations joined{.scripts = false};
    QStringList broken;
    // Asks the same engine and the same comparison that the tool uses which pages really change
    // their meaning. The expectations below follow that answer and need no edit when the engine
    // learns to handle one of them.
    for (auto it = candidates.begin(); it != candidates.end(); ++it) {
        const QByteArray result = Compacted(it.value(), joined);
        if (veltrano::FindFirstDifference(it.value().toStdString(), result.toStdString()))
            broken << it.key();
    }
    if (broken.isEmpty())
        QSKIP("the engine breaks none of these pages any more; the verify library's own table covers the check");

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QMap<QString, QByteArray> site;
    for (const QString& name : broken)
        site["site/raw/" + name] = candidates[name];
    // One page that verifies, so the test also shows that the others do not keep it from being
    // compacted.
    site["site/boa.htm"] = PageNamed("boa");
    WriteTree(dir.path(), site);
    const QMap<QString, QByteArray> before = Snapshot(dir.filePath("site"));

    // Writes to another directory, so the input is still as it was for the two runs that follow.
    const Outcome checked = Run({"-r", "-q", "--verify", "--no-scripts", "-o", "publicar", "site"}, {}, dir.path());
    QCOMPARE(checked.exitCode, 3);
    QCOMPARE(Snapshot(dir.filePath("site")), before);
    // The difference in the other pages does not stop the run, and the good page is written as
    // usual.
    QCOMPARE(Contents(dir.filePath("publicar/boa.htm")), Compacted(PageNamed("boa"), joined) + "\r\n");
    for (const QString& name : broken) {
        // Kept as it was, reported with the first difference, even when quiet.
        QCOMPARE(Contents(dir.filePath("publicar/raw/" + name)), candidates[name]);
        QVERIFY2(checked.err.contains("veltrano-compact: site/raw/" + name.toUtf8() +
                                      ": não passou na verificação e ficou como estava: Em "),
                 checked.err.constData());
    }
    QCOMPARE(checked.err.count('\n'), broken.size());

    // The verification takes place in a dry run too, and the exit code is the same as in a real
    // one.
    const Outcome counted = Run({"-r", "--verify", "--no-scripts", "--dry-run", "site"}, {}, dir.path());
    QCOMPARE(counted.exitCode, 3);
    const std::optional<Figures> figures = SummaryOf(counted.err);
    QVERIFY2(figures, counted.err.constData());
    QCOMPARE(figures->notVerified, broken.size());
    QCOMPARE(figures->compacted, 1);
    for (const QString& name : broken)
        QVERIFY(counted.out.contains("site/raw/" + name.toUtf8() + "\t0%\n"));

    // Without --verify the same pages are rewritten: the switch is what keeps them.
    const Outcome unchecked = Run({"-r", "--no-scripts", "site"}, {}, dir.path());
    QCOMPARE(unchecked.exitCode, 0);
    for (const QString& name : broken)
        QCOMPARE(Contents(dir.filePath("site/raw/" + name)), Compacted(candidates[name], joined) + "\r\n");
}

void CliTest::sizeLimit_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<QStringList>("options");
    // Whether the directory or the page itself is named on the command line. The limit must hold
    // both ways.
    QTest::addColumn<bool>("giveDirectory");
    QTest::addColumn<bool>("compacted");
    // 64000 bytes is the largest page still compacted, and one byte more is left alone. Rows on
    // both sides of the limit catch a comparison that is off by one.
    QTest::newRow("64000 bytes compacted in a directory") << 64000 << QStringList{} << true << true;
    QTest::newRow("64001 bytes left alone in a directory") << 64001 << QStringList{} << true << false;
    QTest::newRow("64000 bytes compacted as a file") << 64000 << QStringList{} << false << true;
    QTest::newRow("64001 bytes left alone as a file") << 64001 << QStringList{} << false << false;
    QTest::newRow("--no-size-limit compacts 64001 bytes") << 64001 << QStringList{"--no-size-limit"} << true << true;
    QTest::newRow("--no-size-limit compacts 1 MB") << 1000000 << QStringList{"--no-size-limit"} << false << true;
}

void CliTest::sizeLimit()
{
    QFETCH(int, size);
    QFETCH(QStringList, options);
    QFETCH(bool, giveDirectory);
    QFETCH(bool, compacted);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("pagina.htm");
    const QByteArray page = ShrinkablePage(size);
    // The limit is tested to the byte, so the page made above is checked before it is used.
    QCOMPARE(page.size(), size);
    Write(path, page);

    const Outcome run = Run(options << (giveDirectory ? "." : "pagina.htm"), {}, dir.path());
    QCOMPARE(run.exitCode, 0);
    const QByteArray name = giveDirectory ? "./pagina.htm" : "pagina.htm";
    if (compacted) {
        const QByteArray result = Compacted(page);
        // Makes sure that a page listed as compacted really had something to gain.
        QVERIFY(result.size() < page.size());
        QCOMPARE(run.out, Entry(name, result.size(), page.size()));
        QCOMPARE(Contents(path), result + "\r\n");
    } else {
        QCOMPARE(run.out, Unchanged(name));
        QCOMPARE(Contents(path), page);
    }
}

void CliTest::dryRunWritesNothing()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray first = "<p>um</p>     \r\n";
    const QByteArray second = "<em>dois</em>\r\n<em>tres</em>";
    Write(dir.filePath("1.htm"), first);
    Write(dir.filePath("2.htm"), second);

    const Outcome dry = Run({"--dry-run", "--no-scripts", "."}, {}, dir.path());
    QCOMPARE(dry.exitCode, 0);
    QCOMPARE(Contents(dir.filePath("1.htm")), first);
    QCOMPARE(Contents(dir.filePath("2.htm")), second);
    // The two pages are still the only files, so not even a temporary one was left.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);

    // It reports what the real run then does.
    const Outcome real = Run({"--no-scripts", "."}, {}, dir.path());
    QCOMPARE(real.exitCode, 0);
    // Only the files tell the two runs apart. The result lines are the same to the byte, so a dry
    // run can be trusted as a forecast.
    QCOMPARE(dry.out, real.out);
    const veltrano::PageDeclarations noScripts{.scripts = false};
    QCOMPARE(real.out, Entry("./1.htm", Compacted(first, noScripts).size(), first.size()) +
                           Entry("./2.htm", Compacted(second, noScripts).size(), second.size()));
    QCOMPARE(Contents(dir.filePath("2.htm")), Compacted(second, noScripts) + "\r\n");
}

void CliTest::exitCodes_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("outStarts");
    // A part of standard error. An empty value accepts any text there, because the summary of a
    // good run is written to it as well.
    QTest::addColumn<QByteArray>("errHolds");
    const QByteArray hint = "Tente 'veltrano-compact --help' para mais informações.";
    const QByteArray usage = "Uso: veltrano-compact [OPÇÃO]... CAMINHO...\n";
    QTest::newRow("--version") << QStringList{"--version"} << 0 << QByteArray("veltrano-compact 1.2\n")
                               << QByteArray();
    QTest::newRow("--help in Portuguese") << QStringList{"--help"} << 0 << usage << QByteArray();
    QTest::newRow("-h is --help") << QStringList{"-h"} << 0 << usage << QByteArray();
    // A bundle is taken apart letter by letter, so -h counts even after -r.
    QTest::newRow("-h inside a bundle") << QStringList{"-rh"} << 0 << usage << QByteArray();
    QTest::newRow("--help wins over the paths") << QStringList{"pagina.htm", "--help"} << 0 << QByteArray("Uso:")
                                                << QByteArray();
    QTest::newRow("unknown option") << QStringList{"--rapido", "pagina.htm"} << 2 << QByteArray()
                                    << "opção desconhecida: '--rapido'\n" + hint;
    // The message names the option without the value that was joined to it.
    QTest::newRow("unknown option with a value") << QStringList{"--rapido=sim", "pagina.htm"} << 2 << QByteArray()
                                                 << "opção desconhecida: '--rapido'\n" + hint;
    // The wrong option stands after a good path. The whole command line therefore has to be read
    // before the first page is opened.
    QTest::newRow("unknown option after a path touches nothing")
        << QStringList{"pagina.htm", "-x"} << 2 << QByteArray() << "opção desconhecida: '-x'\n" + hint;
    QTest::newRow("unknown letter in a bundle") << QStringList{"-rx", "pagina.htm"} << 2 << QByteArray()
                                                << "opção desconhecida: '-x'\n" + hint;
    QTest::newRow("a value for an option that takes none") << QStringList{"--verify=sim", "pagina.htm"} << 2
                                                           << QByteArray() << QByteArray("não aceita valor");
    QTest::newRow("--jobs needs a number") << QStringList{"--jobs", "muitos", "pagina.htm"} << 2 << QByteArray()
                                           << QByteArray("--jobs espera um número inteiro positivo, não 'muitos'");
    QTest::newRow("--jobs 0 is no number of workers") << QStringList{"--jobs=0", "pagina.htm"} << 2 << QByteArray()
                                                      << QByteArray("--jobs espera um número inteiro positivo");
    QTest::newRow("--jobs at the end lacks its value") << QStringList{"pagina.htm", "--jobs"} << 2 << QByteArray()
                                                       << QByteArray("a opção '--jobs' precisa de um valor");
    QTest::newRow("no path") << QStringList{"--no-scripts"} << 2 << QByteArray() << "nenhum caminho informado\n" + hint;
    QTest::newRow("dash among other paths")
        << QStringList{"-", "pagina.htm"} << 2 << QByteArray() << "'-' não pode ser combinado com outros caminhos\n" + hint;
    QTest::newRow("all went well") << QStringList{"pagina.htm"} << 0 << QByteArray("pagina.htm\t") << QByteArray();
    // The rest of the bundle is the value of -o, here nova.htm. The result line still names the
    // input.
    QTest::newRow("-o value glued to the letter") << QStringList{"-onova.htm", "pagina.htm"} << 0
                                                  << QByteArray("pagina.htm\t") << QByteArray();
    QTest::newRow("missing file") << QStringList{"sumiu.htm"} << 1 << QByteArray()
                                  << QByteArray("veltrano-compact: sumiu.htm: Erro ao ler arquivo");
    // The slash at the end stays in the message, as the name is repeated the way it was given.
    QTest::newRow("missing directory") << QStringList{"sumiu/"} << 1 << QByteArray()
                                       << QByteArray("veltrano-compact: sumiu/: Erro ao ler arquivo");
}

void CliTest::exitCodes()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, outStarts);
    QFETCH(QByteArray, errHolds);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray page = PageNamed("x");
    Write(dir.filePath("pagina.htm"), page);
    const Outcome run = Run(arguments, {}, dir.path());
    QCOMPARE(run.exitCode, exitCode);
    QVERIFY2(run.out.startsWith(outStarts), run.out.constData());
    QVERIFY2(run.err.contains(errHolds), run.err.constData());
    // A wrong command line must have no effect at all: no result lines, the page unchanged and no
    // second file beside it.
    if (exitCode == 2) {
        QCOMPARE(run.out, QByteArray());
        QCOMPARE(Contents(dir.filePath("pagina.htm")), page);
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(), 1);
    }
    // Rows that ask for the help or the version stop before any page, so they have no summary.
    // They are told apart by the output expected of them.
    if (exitCode == 0 && !outStarts.startsWith("Uso:") && !outStarts.startsWith("veltrano"))
        QVERIFY2(SummaryOf(run.err), run.err.constData());
}

void CliTest::helpManPageAndCompletionAgree()
{
    const Outcome help = Run({"--help"});
    QCOMPARE(help.exitCode, 0);
    const QString text = QString::fromUtf8(help.out);
    for (const QString& line : text.split('\n'))
        QVERIFY2(line.size() <= 80, qPrintable(line));
    QVERIFY(text.contains("arquivos\nque não são páginas não são copiados") || text.contains("não são copiados"));
    QVERIFY(text.contains("    3  nada falhou, mas com --verify"));

    // Every option of the help is in the manual and in the completion, and the completion offers no other.
    static const QRegularExpression option(QStringLiteral("(?:^|[ ,])(--?[a-z][a-z-]*)"));
    QStringList options;
    for (const QString& line : text.split('\n')) {
        if (!line.trimmed().startsWith('-'))
            continue;
        // Two blanks separate the names from the description. From a line such as "-r, --recursive
        // texto" only the first part is searched, so options mentioned in a description are not
        // collected here.
        const QString head = line.trimmed().section(QStringLiteral("  "), 0, 0);
        for (auto it = option.globalMatch(head); it.hasNext();)
            options << it.next().captured(1);
    }
    options.removeDuplicates();
    // Guards the loops below: if the layout of the help changed and no names were found, they
    // would pass without checking anything.
    QVERIFY2(options.size() >= 20, qPrintable(options.join(' ')));
    // The manual source writes hyphens as "\-". Without the backslashes its names match those of
    // the help.
    const QString man = QString::fromUtf8(Contents(QStringLiteral(VELTRANO_SOURCE_DIR "/cli/veltrano-compact.1")))
                            .remove(QStringLiteral("\\"));
    const QString completion =
        QString::fromUtf8(Contents(QStringLiteral(VELTRANO_SOURCE_DIR "/cli/veltrano-compact.bash-completion")));
    for (const QString& name : options) {
        QVERIFY2(man.contains(name), qPrintable(name));
        // The name must stand alone between quotes, blanks or line ends. A plain search for -r
        // would already be satisfied by --recursive.
        QVERIFY2(completion.contains(QRegularExpression("[' \\n]" + QRegularExpression::escape(name) + "[' \\n]")),
                 qPrintable(name));
    }
    // Takes the text between the quotes of the options list in the script. This is the other
    // direction of the check: nothing offered there may be missing from the help.
    const QString offered = completion.section(QStringLiteral("local options='"), 1).section('\'', 0, 0);
    for (const QString& name : offered.split(QRegularExpression("\\s+"), Qt::SkipEmptyParts))
        QVERIFY2(options.contains(name) || name == "--", qPrintable(name));

    // The completion offers directories and pages, not the other files.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    WriteSite(dir.path());
    QProcess bash;
    bash.setWorkingDirectory(dir.path());
    // The script's path follows the command string and so becomes $0 in bash. The COMP variables
    // are set by hand as bash does when the user presses Tab, and sort fixes the order of the
    // answers.
    bash.start(QStringLiteral("bash"),
               {"-c", "source \"$0\"; COMP_WORDS=(veltrano-compact site/docs/); COMP_CWORD=1; _veltrano_compact; "
                      "printf '%s\\n' \"${COMPREPLY[@]}\" | sort",
                QStringLiteral(VELTRANO_SOURCE_DIR "/cli/veltrano-compact.bash-completion")});
    QVERIFY(bash.waitForFinished(30000));
    // notas.txt lies in the same directory and must not be offered.
    QCOMPARE(bash.readAllStandardOutput(), QByteArray("site/docs/api\nsite/docs/guia.HTML\n"));
}

void CliTest::writeProtectedFileIsReportedAndKept()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray page = "<p>x</p>     \r\n<p>y</p>";
    Write(dir.filePath("a-protegida.htm"), page);
    Write(dir.filePath("b-livre.htm"), page);
    test_support::WriteBlock block;
    // Where writing cannot be blocked, the text returned is the reason for skipping the test.
    if (const QString why = block.Apply(dir.filePath("a-protegida.htm")); !why.isEmpty())
        QSKIP(qPrintable(why));

    // The path is absolute, so the names in the messages and the result lines are absolute too.
    const Outcome run = Run({dir.path()});
    block.Lift();
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.startsWith("veltrano-compact: " + QFile::encodeName(dir.filePath("a-protegida.htm")) +
                                ": Erro ao salvar arquivo"),
             run.err.constData());
    QCOMPARE(LinesBeforeSummary(run.err), 1);  // the error
    QCOMPARE(Contents(dir.filePath("a-protegida.htm")), page);
    // The run goes on with the next file.
    const QByteArray result = Compacted(page);
    QCOMPARE(run.out, Entry(QFile::encodeName(dir.filePath("b-livre.htm")), result.size(), page.size()));
    QCOMPARE(Contents(dir.filePath("b-livre.htm")), result + "\r\n");
    // The failed save must not leave a temporary file beside the protected page.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);
}

void CliTest::hardLinkedPageIsNotSplit()
{
    // A rewrite would give one name the new page and leave the other with the old.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray page = "<p>x</p>     \r\n<p>y</p>";
    Write(dir.filePath("pagina.htm"), page);
    // The POSIX call makes a second name for the same file. QFile::link would make a symbolic
    // link, which is another case.
    QCOMPARE(::link(QFile::encodeName(dir.filePath("pagina.htm")).constData(),
                    QFile::encodeName(dir.filePath("copia.htm")).constData()),
             0);

    const Outcome run = Run({dir.filePath("pagina.htm")});
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.startsWith("veltrano-compact: " + QFile::encodeName(dir.filePath("pagina.htm")) +
                                ": Erro ao salvar arquivo (mais de um vínculo (hard link))"),
             run.err.constData());
    // A page that could not be saved gets no result line, only the error.
    QCOMPARE(run.out, QByteArray());
    QCOMPARE(Contents(dir.filePath("pagina.htm")), page);
    struct stat info {};
    QCOMPARE(::stat(QFile::encodeName(dir.filePath("copia.htm")).constData(), &info), 0);
    // Two names still share the file. Had the page been replaced by a rename, copia.htm would be
    // the only name left for the old one and the count would be 1.
    QCOMPARE(info.st_nlink, nlink_t(2));
}

void CliTest::unreadablePathIsReportedAndTheRunGoesOn()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray page = PageNamed("x");
    Write(dir.filePath("boa.htm"), page);
    // The good page stands between two missing ones, so the test sees that an error neither stops
    // the run nor hides a later error.
    const Outcome run = Run({"sumiu.htm", "boa.htm", "tambem-sumiu.htm"}, {}, dir.path());
    QCOMPARE(run.exitCode, 1);
    QCOMPARE(LinesBeforeSummary(run.err), 2);
    QVERIFY(run.err.contains("veltrano-compact: sumiu.htm: Erro ao ler arquivo"));
    QVERIFY(run.err.contains("veltrano-compact: tambem-sumiu.htm: Erro ao ler arquivo"));
    // Missing paths get no result line, and the good page gets its usual one.
    QCOMPARE(run.out, Entry("boa.htm", Compacted(page).size(), page.size()));
}

void CliTest::failedWritesAreErrors_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("toStandardError");  // else standard output goes to the full device
    QTest::addColumn<QByteArray>("input");
    QTest::newRow("the filter's page") << QStringList{"--no-scripts", "-"} << false
                                       << QByteArray("<p>um</p>   \r\n<p>dois</p>");
    QTest::newRow("the help") << QStringList{"-h"} << false << QByteArray();
    QTest::newRow("the version") << QStringList{"--version"} << false << QByteArray();
    QTest::newRow("the result lines") << QStringList{"pagina.htm"} << false << QByteArray();
    QTest::newRow("the summary") << QStringList{"pagina.htm"} << true << QByteArray();
}

void CliTest::failedWritesAreErrors()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, toStandardError);
    QFETCH(QByteArray, input);
    // Each write to this device fails as if the disk were full, which a pipe cannot imitate.
    if (!QFileInfo::exists("/dev/full"))
        QSKIP("no /dev/full on this machine");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    Write(dir.filePath("pagina.htm"), PageNamed("marca"));
    QProcess process;
    process.setWorkingDirectory(dir.path());
    process.setProgram(QStringLiteral(VELTRANO_COMPACT));
    process.setArguments(arguments);
    if (toStandardError)
        process.setStandardErrorFile("/dev/full");
    else
        process.setStandardOutputFile("/dev/full");
    process.start();
    QVERIFY(process.waitForStarted());
    process.write(input);
    process.closeWriteChannel();
    QVERIFY(process.waitForFinished(60000));
    // The pages may be done, but a run whose output was lost must not report success.
    QCOMPARE(process.exitCode(), 1);
    // When standard error is the full device there is nowhere to put a message, and only the exit
    // code is left to tell.
    if (!toStandardError)
        QVERIFY(process.readAllStandardError().contains("erro ao escrever na saída padrão"));
}

void CliTest::linksThatAreNotFollowed()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QDir root(dir.path());
    Write(root.filePath("notas.txt"), PageNamed("texto"));
    // The link has the name of a page but leads to a text file, so the name of the target has to
    // be looked at too.
    QVERIFY(QFile::link("notas.txt", root.filePath("notas.htm")));
    // Named on the command line, a link to a text file is left alone, and says why.
    const Outcome named = Run({"-v", "notas.htm"}, {}, dir.path());
    // A link that is not followed is no error, unlike a text file named directly, which is
    // refused.
    QCOMPARE(named.exitCode, 0);
    QVERIFY2(named.err.contains("notas.htm: ligação simbólica não seguida (leva a um arquivo que não é página)"),
             named.err.constData());
    QCOMPARE(Contents(root.filePath("notas.txt")), PageNamed("texto"));

    // A link where the output needs a directory is named as a link, and nothing goes through it.
    QTemporaryDir elsewhere;
    QVERIFY(root.mkpath("site/sub") && root.mkpath("saida"));
    Write(root.filePath("site/sub/a.htm"), PageNamed("a"));
    // saida/sub leads out of the output directory. Creating site/sub there by following it would
    // write a.htm into a directory the user did not name.
    QVERIFY(QFile::link(elsewhere.path(), root.filePath("saida/sub")));
    const Outcome output = Run({"-r", "-o", "saida", "site"}, {}, dir.path());
    QCOMPARE(output.exitCode, 1);
    QVERIFY2(output.err.contains("site/sub/a.htm: Erro ao salvar arquivo (não foi possível criar o diretório de "
                                 "saída: sub é um link simbólico, não um diretório)"),
             output.err.constData());
    QCOMPARE(QDir(elsewhere.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
    QCOMPARE(Contents(root.filePath("site/sub/a.htm")), PageNamed("a"));
}

void CliTest::pageReachesTheDiskBeforeTheRename()
{
    // Watches the system calls: the new page is written to another file, flushed, and only
    // then renamed over the old one, which is never opened for writing.
    const QString strace = QStandardPaths::findExecutable(QStringLiteral("strace"));
    if (strace.isEmpty())
        QSKIP("strace is not installed");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString page = dir.filePath("pagina.htm");
    Write(page, PageNamed("marca"));
    const QString log = dir.filePath("chamadas.log");
    QProcess process;
    // -f follows threads and child processes, so writes made by workers are recorded. The list
    // names the variants of each call, since which one is used depends on the library and the
    // system.
    process.start(strace, {"-f", "-o", log, "-e",
                           "trace=openat,write,pwrite64,fsync,fdatasync,syncfs,rename,renameat,renameat2",
                           QStringLiteral(VELTRANO_COMPACT), page});
    QVERIFY(process.waitForFinished(60000));
    // Some systems forbid tracing, for example in containers. strace then ends with an error that
    // says nothing about the tool.
    if (process.exitCode() != 0)
        QSKIP(qPrintable("strace cannot trace here: " + process.readAllStandardError()));

    const QList<QByteArray> calls = Contents(log).split('\n');
    // Positions in the log, with -1 for a call not found. Only their order matters.
    qsizetype written = -1, synced = -1, renamed = -1;
    for (qsizetype i = 0; i < calls.size(); ++i) {
        const QByteArray& call = calls[i];
        // strace prints paths in quotes. The closing quote makes the whole name match, so a
        // temporary file whose name merely begins like the page's is not mistaken for it.
        if (call.contains("openat(") && call.contains(QFile::encodeName(page) + "\"") &&
            (call.contains("O_WRONLY") || call.contains("O_RDWR")))
            QFAIL(call.constData());
        // The mark is near the start of the page because strace shows only the first bytes of a
        // buffer. Matching "write" covers pwrite64 too.
        if (call.contains("write") && call.contains("<p>marca</p>"))
            written = i;
        else if ((call.contains("fsync(") || call.contains("fdatasync(") || call.contains("syncfs(")) &&
                 call.contains("= 0") && written >= 0)
            synced = synced < 0 ? i : synced;
        else if (call.contains("rename") && call.contains("pagina.htm\"") && call.contains("= 0"))
            renamed = i;
    }
    // All three calls must be there and in this order. If the rename came before the flush, a
    // power failure could leave the name on a page whose bytes never reached the disk.
    QVERIFY2(written >= 0 && synced > written && renamed > synced, Contents(log).constData());
    QCOMPARE(Contents(page), Compacted(PageNamed("marca")) + "\r\n");
}

// The application is made without a graphical interface, so the tests need no display. The moc
// file is included after it because the class with Q_OBJECT is declared in this source file and
// not in a header.
QTEST_GUILESS_MAIN(CliTest)
#include "cli_test.moc"
