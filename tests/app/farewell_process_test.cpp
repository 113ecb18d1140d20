/*
 * Starts the built executable as a child process and judges it from outside, by whether and how it
 * ends. Both cases use Qt's offscreen platform, so no display is needed. They differ in one
 * environment variable, which the first case adds to make the program end by itself.
 */
#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>

// The real program, run as its own process: it ends only through the farewell screen.
class FarewellProcessTest : public QObject {
    Q_OBJECT

private:
    static QProcessEnvironment offscreen()
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        return environment;
    }

private slots:
    void endsWithStatusZeroAfterTheFarewell()
    {
        QProcess program;
        QProcessEnvironment environment = offscreen();
        environment.insert(QStringLiteral("VELTRANO_TEST_FAREWELL"), QStringLiteral("1"));
        program.setProcessEnvironment(environment);
        program.start(QStringLiteral(VELTRANO_EXECUTABLE), {});
        QVERIFY(program.waitForStarted());
        QVERIFY2(program.waitForFinished(20000), "the program did not end after its farewell screen");
        // Checked first, since an exit code means nothing after a crash.
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
    }

    void keepsRunningUntilAskedToQuit()
    {
        QProcess program;
        program.setProcessEnvironment(offscreen());
        program.start(QStringLiteral(VELTRANO_EXECUTABLE), {});
        QVERIFY(program.waitForStarted());
        // Running out the 1.5 seconds is the success here; a program that ended sooner fails the
        // test.
        QVERIFY(!program.waitForFinished(1500));
        program.kill();
        // Collects the killed process before its QProcess is destroyed.
        program.waitForFinished();
    }
};

QTEST_GUILESS_MAIN(FarewellProcessTest)
#include "farewell_process_test.moc"
