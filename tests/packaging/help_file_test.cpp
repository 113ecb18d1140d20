// Where the program looks for its help file: in the installed data folder, or
// beside the executable in the build tree.
#include "platform/help_viewer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace veltrano::platform;

namespace {

// A file that cannot be opened gives the same empty array as an empty one.
QByteArray Contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

// Both layouts are tried first in temporary trees, then against the real build folder and a real
// install. Qt Test runs a slot once for each row of the slot with the same name and _data.
class HelpFileTest : public QObject {
    Q_OBJECT

private slots:
    // Paths in the columns are relative to a temporary root. The entries in folders are created
    // empty, and those in files are written along with their parent folders.
    void foundWhereItLies_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QStringList>("folders");
        QTest::addColumn<QString>("executableFolder");
        QTest::addColumn<QString>("expected");
        QTest::newRow("installed: the data folder beside bin")
            << QStringList{"share/veltrano/tavo.hlp"} << QStringList{"bin"} << "bin" << "share/veltrano/tavo.hlp";
        QTest::newRow("built: beside the executable")
            << QStringList{"app/tavo.hlp"} << QStringList{} << "app" << "app/tavo.hlp";
        QTest::newRow("both: the installed copy wins")
            << QStringList{"share/veltrano/tavo.hlp", "bin/tavo.hlp"} << QStringList{} << "bin"
            << "share/veltrano/tavo.hlp";
        // With no help file anywhere, the existence of share/veltrano decides which path is
        // returned. The next row lacks that folder and so gets the place beside the executable.
        QTest::newRow("installed file gone: its installed place is named")
            << QStringList{} << QStringList{"bin", "share/veltrano"} << "bin" << "share/veltrano/tavo.hlp";
        QTest::newRow("nothing anywhere: the place beside the executable is named")
            << QStringList{} << QStringList{"app"} << "app" << "app/tavo.hlp";
        // The trailing slash must not count as a level of its own: going up from bin/ has to reach
        // the root, not bin.
        QTest::newRow("a folder given with its slash: installed")
            << QStringList{"share/veltrano/tavo.hlp"} << QStringList{"bin"} << "bin/" << "share/veltrano/tavo.hlp";
        QTest::newRow("a folder given with its slash: beside, one slash")
            << QStringList{"app/tavo.hlp"} << QStringList{} << "app/" << "app/tavo.hlp";
    }
    void foundWhereItLies()
    {
        QFETCH(QStringList, files);
        QFETCH(QStringList, folders);
        QFETCH(QString, executableFolder);
        QFETCH(QString, expected);
        QTemporaryDir root;
        QVERIFY(root.isValid());
        for (const QString& folder : folders)
            QVERIFY(QDir(root.path()).mkpath(folder));
        for (const QString& file : files) {
            // Opening a QFile for writing does not create folders, so the parent has to exist
            // first.
            QVERIFY(QDir(root.path()).mkpath(QFileInfo(file).path()));
            QFile help(root.filePath(file));
            QVERIFY(help.open(QIODevice::WriteOnly));
            help.write("<h1>Ajuda</h1>");
        }
        // The folder is joined by hand so that a slash at its end reaches the lookup. The results
        // are compared as strings, so app//tavo.hlp would fail.
        QCOMPARE(HelpFilePath(root.path() + QLatin1Char('/') + executableFolder), root.filePath(expected));
    }

    void aProgramInTheRootHasOneSlash()
    {
        // This case looks at the machine's real root folder, where a temporary tree cannot stand
        // in.
        if (QFileInfo::exists(QStringLiteral("/share/veltrano")) || QFileInfo::exists(QStringLiteral("/tavo.hlp")))
            QSKIP("this machine has a help file or a data folder at the root");
        // Simply adding "/tavo.hlp" to "/" would give "//tavo.hlp".
        QCOMPARE(HelpFilePath(QStringLiteral("/")), QStringLiteral("/tavo.hlp"));
    }

    void theBuiltProgramFindsTheBuildsCopy()
    {
        const QString found = HelpFilePath(QStringLiteral(VELTRANO_PROGRAM_FOLDER));
        QCOMPARE(found, QStringLiteral(VELTRANO_PROGRAM_FOLDER "/tavo.hlp"));
        QCOMPARE(Contents(found), Contents(QStringLiteral(VELTRANO_HELP_SOURCE)));
    }

    // The install rules and the lookup agree: what `cmake --install` lays out,
    // the installed program finds.
    void theInstalledProgramFindsTheInstalledCopy()
    {
        QTemporaryDir prefix;
        QVERIFY(prefix.isValid());
        QProcess install;
        // Errors are merged into the output, so the failure message below shows them too.
        install.setProcessChannelMode(QProcess::MergedChannels);
        install.start(QStringLiteral(VELTRANO_CMAKE),
                      {"--install", VELTRANO_BUILD_DIR, "--prefix", prefix.path()});
        QVERIFY(install.waitForFinished(60000));
        QVERIFY2(install.exitCode() == 0, install.readAll().constData());
        const QString bin = prefix.filePath(QStringLiteral(VELTRANO_BINDIR));
        QVERIFY(QFileInfo(bin + QStringLiteral("/veltrano")).isExecutable());
        // With no copy beside the program, the lookup has to succeed through the data folder.
        QVERIFY(!QFileInfo::exists(bin + QStringLiteral("/tavo.hlp")));
        const QString found = HelpFilePath(bin);
        // Canonical paths make two spellings of one file equal, such as one that goes through a
        // symbolic link.
        QCOMPARE(QFileInfo(found).canonicalFilePath(),
                 QFileInfo(prefix.filePath(QStringLiteral(VELTRANO_HELP_DIR "/tavo.hlp"))).canonicalFilePath());
        QCOMPARE(Contents(found), Contents(QStringLiteral(VELTRANO_HELP_SOURCE)));
    }
};

QTEST_GUILESS_MAIN(HelpFileTest)
#include "help_file_test.moc"
