#include "engine/compaction.h"
#include "tests/support/files.h"
#include "tests/support/write_block.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {

struct Outcome {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Runs the tool as a process, feeding `input` to its standard input.
Outcome Run(const QStringList& arguments, const QByteArray& input = {}, const QString& workingDirectory = {})
{
    QProcess process;
    process.setProgram(QStringLiteral(VELTRANO_COMPACT));
    process.setArguments(arguments);
    if (!workingDirectory.isEmpty())
        process.setWorkingDirectory(workingDirectory);
    process.start();
    if (!process.waitForStarted())
        return {};
    process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit)
        return {};
    return {process.exitCode(), process.readAllStandardOutput(), process.readAllStandardError()};
}

using test_support::Contents;
using test_support::Write;

QByteArray Compacted(const QByteArray& page, veltrano::PageDeclarations declarations = {})
{
    const std::string text = veltrano::CompactPage(std::string_view(page.constData(), std::size_t(page.size())),
                                                   veltrano::DeriveCompactionOptions(declarations));
    return QByteArray(text.data(), qsizetype(text.size()));
}

QByteArray Entry(const QString& name, std::size_t compacted, std::size_t before)
{
    return QByteArray::fromStdString(veltrano::BatchResultEntry(name.toStdString(), true, compacted, before)) + "\n";
}

QByteArray Unchanged(const QString& name) { return name.toUtf8() + "\t0%\n"; }

// A page that the default form shortens by its trailing blanks, exactly `size` bytes long.
QByteArray ShrinkablePage(int size)
{
    QByteArray page;
    const QByteArray line = "<p>texto</p>    \r\n";
    while (page.size() + line.size() <= size)
        page += line;
    page += QByteArray(size - page.size(), ' ');
    return page;
}

}  // namespace

class CliTest : public QObject {
    Q_OBJECT

private slots:
    void standardInput_data();
    void standardInput();
    void options_data();
    void options();
    void directoryRewritesOnlyShorterPages();
    void sizeLimit_data();
    void sizeLimit();
    void filePathsAreCompactedAlone();
    void dryRunWritesNothing();
    void exitCodes_data();
    void exitCodes();
    void writeProtectedFileIsReportedAndKept();
    void unreadablePathIsReportedAndTheRunGoesOn();
    void failedStandardOutputIsAnError();
    void pageReachesTheDiskBeforeTheRename();
};

void CliTest::standardInput_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("output");
    QTest::newRow("shorter result followed by CR LF")
        << QStringList{"--no-scripts", "-"} << QByteArray("<p>um</p>   \r\n<p>dois</p>")
        << QByteArray("<p>um</p><p>dois</p>\r\n");
    QTest::newRow("page that does not shrink comes back byte for byte")
        << QStringList{"-"} << QByteArray("<p>x</p>") << QByteArray("<p>x</p>");
    QTest::newRow("result of equal length: input comes back unchanged")
        << QStringList{"-"} << QByteArray("<p>x</p>  ") << QByteArray("<p>x</p>  ");
    QTest::newRow("NUL, lone CR and LF, Ctrl-Z and high bytes pass through")
        << QStringList{"--no-scripts", "-"} << QByteArray("<strong>\0\r\x1a\n\xff\xe9</strong>", 23)
        << QByteArray("<b>\0\r\x1a\n\xff\xe9</b>\r\n", 15);
    QTest::newRow("empty input stays empty") << QStringList{"-"} << QByteArray() << QByteArray();
    QTest::newRow("after -- a lone dash is still standard input")
        << QStringList{"--no-scripts", "--", "-"} << QByteArray("<em>x</em>") << QByteArray("<i>x</i>\r\n");
    QTest::newRow("over 64000 bytes passes through") << QStringList{"-"} << ShrinkablePage(200000)
                                                      << ShrinkablePage(200000);
    QTest::newRow("--no-size-limit compacts it")
        << QStringList{"--no-size-limit", "-"} << ShrinkablePage(200000) << Compacted(ShrinkablePage(200000)) + "\r\n";
}

void CliTest::standardInput()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, output);
    const Outcome run = Run(arguments, input);
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.err, QByteArray());
    QCOMPARE(run.out, output);
}

void CliTest::options_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QByteArray>("output");
    const QByteArray kept = "<a href=\"a.htm\">A</a>\r\n<a href=\"b.htm\">B</a>\r\n\r\n";
    const QByteArray joined = "<a href=\"a.htm\">A</a> <a href=\"b.htm\">B</a>\r\n";
    const QByteArray unquoted = "<a href=a.htm>A</a> <a href=b.htm>B</a>\r\n";
    QTest::newRow("defaults keep the line breaks") << QStringList{} << kept;
    QTest::newRow("scripts keep the quotes even with nothing else declared")
        << QStringList{"--scripts", "--no-image-maps", "--no-font-options"} << kept;
    QTest::newRow("no scripts join the lines, image maps keep the quotes") << QStringList{"--no-scripts"} << joined;
    QTest::newRow("no scripts and no image maps remove quotes")
        << QStringList{"--no-scripts", "--no-image-maps"} << unquoted;
    QTest::newRow("font options keep the quotes")
        << QStringList{"--no-scripts", "--no-image-maps", "--font-options"} << joined;
    QTest::newRow("--no-font-options undoes --font-options")
        << QStringList{"--font-options", "--no-scripts", "--no-image-maps", "--no-font-options"} << unquoted;
    QTest::newRow("the last of two contrary options holds") << QStringList{"--no-scripts", "--scripts"} << kept;
    QTest::newRow("--image-maps undoes --no-image-maps")
        << QStringList{"--no-scripts", "--no-image-maps", "--image-maps"} << joined;
}

void CliTest::options()
{
    QFETCH(QStringList, options);
    QFETCH(QByteArray, output);
    const Outcome run = Run(options << "-", "<a href=\"a.htm\">A</a>   \r\n<a href=\"b.htm\">B</a>");
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.out, output);
}

void CliTest::directoryRewritesOnlyShorterPages()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray shrinks = "<html>   \r\n<body>\r\n<strong>Olá</strong>\r\n</body>\r\n</html>";
    const QByteArray same = "<p>x</p>";
    const QByteArray notAPage = "<p>x</p>     \r\n";
    Write(dir.filePath("b-encolhe.HTML"), shrinks);
    Write(dir.filePath("a-igual.htm"), same);
    Write(dir.filePath("notas.txt"), notAPage);
    Write(dir.filePath(".oculta.htm"), notAPage);
    const QDateTime untouched = QFileInfo(dir.filePath("a-igual.htm")).lastModified();

    const Outcome run = Run({dir.path()});
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.err, QByteArray());
    const QByteArray result = Compacted(shrinks);
    QCOMPARE(run.out, Unchanged("a-igual.htm") + Entry("b-encolhe.HTML", result.size(), shrinks.size()));
    // The result followed by CR LF: C + 2 bytes.
    QCOMPARE(Contents(dir.filePath("b-encolhe.HTML")), result + "\r\n");
    QCOMPARE(QFileInfo(dir.filePath("b-encolhe.HTML")).size(), result.size() + 2);
    QCOMPARE(Contents(dir.filePath("a-igual.htm")), same);
    QCOMPARE(QFileInfo(dir.filePath("a-igual.htm")).lastModified(), untouched);
    QCOMPARE(Contents(dir.filePath("notas.txt")), notAPage);
    QCOMPARE(Contents(dir.filePath(".oculta.htm")), notAPage);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 4);
}

void CliTest::sizeLimit_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<bool>("giveDirectory");
    QTest::addColumn<bool>("compacted");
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
    QCOMPARE(page.size(), size);
    Write(path, page);

    const Outcome run = Run(options << (giveDirectory ? dir.path() : path));
    QCOMPARE(run.exitCode, 0);
    const QString name = giveDirectory ? QStringLiteral("pagina.htm") : path;
    if (compacted) {
        const QByteArray result = Compacted(page);
        QVERIFY(result.size() < page.size());
        QCOMPARE(run.out, Entry(name, result.size(), page.size()));
        QCOMPARE(Contents(path), result + "\r\n");
    } else {
        QCOMPARE(run.out, Unchanged(name));
        QCOMPARE(Contents(path), page);
    }
}

void CliTest::filePathsAreCompactedAlone()
{
    // A file named on the command line is compacted whatever its name; the line shows the path as given.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir(dir.path()).mkdir("site"));
    const QByteArray page = "<p>x</p>     \r\n<p>y</p>";
    Write(dir.filePath("site/leia.txt"), page);
    Write(dir.filePath("site/outra.htm"), page);
    const Outcome run = Run({"site/leia.txt"}, {}, dir.path());
    QCOMPARE(run.exitCode, 0);
    const QByteArray result = Compacted(page);
    QCOMPARE(run.out, Entry("site/leia.txt", result.size(), page.size()));
    QCOMPARE(Contents(dir.filePath("site/leia.txt")), result + "\r\n");
    QCOMPARE(Contents(dir.filePath("site/outra.htm")), page);
}

void CliTest::dryRunWritesNothing()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray first = "<p>um</p>     \r\n";
    const QByteArray second = "<em>dois</em>\r\n<em>tres</em>";
    Write(dir.filePath("1.htm"), first);
    Write(dir.filePath("2.htm"), second);

    const Outcome dry = Run({"--dry-run", "--no-scripts", dir.path()});
    QCOMPARE(dry.exitCode, 0);
    QCOMPARE(Contents(dir.filePath("1.htm")), first);
    QCOMPARE(Contents(dir.filePath("2.htm")), second);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);

    // It reports what the real run then does.
    const Outcome real = Run({"--no-scripts", dir.path()});
    QCOMPARE(real.exitCode, 0);
    QCOMPARE(dry.out, real.out);
    const veltrano::PageDeclarations noScripts{.scripts = false};
    QCOMPARE(real.out, Entry("1.htm", Compacted(first, noScripts).size(), first.size()) +
                           Entry("2.htm", Compacted(second, noScripts).size(), second.size()));
    QCOMPARE(Contents(dir.filePath("2.htm")), Compacted(second, noScripts) + "\r\n");
}

void CliTest::exitCodes_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("outStarts");
    QTest::addColumn<QByteArray>("errHolds");
    const QByteArray hint = "Tente 'veltrano-compact --help' para mais informações.";
    QTest::newRow("--version") << QStringList{"--version"} << 0 << QByteArray("veltrano-compact 1.2\n")
                               << QByteArray();
    QTest::newRow("--help in Portuguese")
        << QStringList{"--help"} << 0 << QByteArray("Uso: veltrano-compact [OPÇÃO]... CAMINHO...\n") << QByteArray();
    QTest::newRow("--help wins over the paths") << QStringList{"pagina.htm", "--help"} << 0 << QByteArray("Uso:")
                                                << QByteArray();
    QTest::newRow("unknown option") << QStringList{"--rapido", "pagina.htm"} << 2 << QByteArray()
                                    << "opção desconhecida: '--rapido'\n" + hint;
    QTest::newRow("unknown option after a path touches nothing")
        << QStringList{"pagina.htm", "-x"} << 2 << QByteArray() << "opção desconhecida: '-x'\n" + hint;
    QTest::newRow("no path") << QStringList{"--no-scripts"} << 2 << QByteArray() << "nenhum caminho informado\n" + hint;
    QTest::newRow("dash among other paths")
        << QStringList{"-", "pagina.htm"} << 2 << QByteArray() << "'-' não pode ser combinado com outros caminhos\n" + hint;
    QTest::newRow("all went well") << QStringList{"pagina.htm"} << 0 << QByteArray("pagina.htm\t") << QByteArray();
    QTest::newRow("missing file") << QStringList{"sumiu.htm"} << 1 << QByteArray()
                                  << QByteArray("veltrano-compact: sumiu.htm: Erro ao ler arquivo");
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
    const QByteArray page = "<p>x</p>     \r\n";
    Write(dir.filePath("pagina.htm"), page);
    const Outcome run = Run(arguments, {}, dir.path());
    QCOMPARE(run.exitCode, exitCode);
    QVERIFY2(run.out.startsWith(outStarts), run.out.constData());
    QVERIFY2(run.err.contains(errHolds), run.err.constData());
    if (exitCode == 2) {
        QCOMPARE(run.out, QByteArray());
        QCOMPARE(Contents(dir.filePath("pagina.htm")), page);
    }
    if (exitCode == 0)
        QCOMPARE(run.err, QByteArray());
}

void CliTest::writeProtectedFileIsReportedAndKept()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray page = "<p>x</p>     \r\n<p>y</p>";
    Write(dir.filePath("a-protegida.htm"), page);
    Write(dir.filePath("b-livre.htm"), page);
    test_support::WriteBlock block;
    if (const QString why = block.Apply(dir.filePath("a-protegida.htm")); !why.isEmpty())
        QSKIP(qPrintable(why));

    const Outcome run = Run({dir.path()});
    block.Lift();
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.startsWith("veltrano-compact: " + QFile::encodeName(dir.filePath("a-protegida.htm")) +
                                ": Erro ao salvar arquivo"),
             run.err.constData());
    QCOMPARE(run.err.count('\n'), 1);
    QCOMPARE(Contents(dir.filePath("a-protegida.htm")), page);
    // The run goes on with the next file.
    const QByteArray result = Compacted(page);
    QCOMPARE(run.out, Entry("b-livre.htm", result.size(), page.size()));
    QCOMPARE(Contents(dir.filePath("b-livre.htm")), result + "\r\n");
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);
}

void CliTest::unreadablePathIsReportedAndTheRunGoesOn()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray page = "<p>x</p>     \r\n";
    Write(dir.filePath("boa.htm"), page);
    QVERIFY(::mkfifo(QFile::encodeName(dir.filePath("cano.htm")).constData(), 0644) == 0);
    const Outcome run = Run({"cano.htm", "sumiu.htm", "boa.htm"}, {}, dir.path());
    QCOMPARE(run.exitCode, 1);
    QCOMPARE(run.err.count('\n'), 2);
    QVERIFY(run.err.contains("veltrano-compact: cano.htm: Erro ao ler arquivo"));
    QVERIFY(run.err.contains("veltrano-compact: sumiu.htm: Erro ao ler arquivo"));
    QCOMPARE(run.out, Entry("boa.htm", Compacted(page).size(), page.size()));
}

void CliTest::failedStandardOutputIsAnError()
{
    if (!QFileInfo::exists("/dev/full"))
        QSKIP("no /dev/full on this machine");
    QProcess process;
    process.setProgram(QStringLiteral(VELTRANO_COMPACT));
    process.setArguments({"--no-scripts", "-"});
    process.setStandardOutputFile("/dev/full");
    process.start();
    QVERIFY(process.waitForStarted());
    process.write("<p>um</p>   \r\n<p>dois</p>");
    process.closeWriteChannel();
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.exitCode(), 1);
    QVERIFY(process.readAllStandardError().contains("erro ao escrever na saída padrão"));
}

void CliTest::pageReachesTheDiskBeforeTheRename()
{
    // Watches the system calls: the new page is written to another file, synced, and only
    // then renamed over the old one, which is never opened for writing.
    const QString strace = QStandardPaths::findExecutable(QStringLiteral("strace"));
    if (strace.isEmpty())
        QSKIP("strace is not installed");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString page = dir.filePath("pagina.htm");
    Write(page, "<p>marca</p>     \r\n");
    const QString log = dir.filePath("chamadas.log");
    QProcess process;
    process.start(strace, {"-f", "-o", log, "-e", "trace=openat,write,fsync,fdatasync,rename,renameat,renameat2",
                           QStringLiteral(VELTRANO_COMPACT), page});
    QVERIFY(process.waitForFinished(60000));
    if (process.exitCode() != 0)
        QSKIP(qPrintable("strace cannot trace here: " + process.readAllStandardError()));

    const QList<QByteArray> calls = Contents(log).split('\n');
    qsizetype written = -1, synced = -1, renamed = -1;
    for (qsizetype i = 0; i < calls.size(); ++i) {
        const QByteArray& call = calls[i];
        if (call.contains("openat(") && call.contains(QFile::encodeName(page) + "\"") &&
            (call.contains("O_WRONLY") || call.contains("O_RDWR")))
            QFAIL(call.constData());
        if (call.contains("write(") && call.contains("<p>marca</p>"))
            written = i;
        else if ((call.contains(" fsync(") || call.contains(" fdatasync(")) && call.contains("= 0") && written >= 0)
            synced = synced < 0 ? i : synced;
        else if (call.contains("rename") && call.contains("pagina.htm\") = 0"))
            renamed = i;
    }
    QVERIFY2(written >= 0 && synced > written && renamed > synced, Contents(log).constData());
    QCOMPARE(Contents(page), Compacted("<p>marca</p>     \r\n") + "\r\n");
}

QTEST_GUILESS_MAIN(CliTest)
#include "cli_test.moc"
