#include "pipeline/decision.h"

#include <QTest>

using namespace veltrano::pipeline;

Q_DECLARE_METATYPE(veltrano::pipeline::PageStatus)
Q_DECLARE_METATYPE(veltrano::pipeline::PageSettings)

namespace {

QByteArray Compacted(const QByteArray& page, bool keepLineBreaks)
{
    return QByteArray::fromStdString(veltrano::CompactPage(page.toStdString(), {.keepLineBreaks = keepLineBreaks}));
}

PageSettings Joined() { return {.options = {.keepLineBreaks = false}}; }

PageSettings With(PageSettings settings, bool PageSettings::*flag, bool value)
{
    settings.*flag = value;
    return settings;
}

}  // namespace

class DecisionTest : public QObject {
    Q_OBJECT

private slots:
    void decides_data();
    void decides();
};

void DecisionTest::decides_data()
{
    QTest::addColumn<QByteArray>("page");
    QTest::addColumn<PageSettings>("settings");
    QTest::addColumn<PageStatus>("status");
    QTest::addColumn<QByteArray>("written");

    const QByteArray loose = "<html>   \r\n<strong>texto</strong>   \r\n<em>mais</em>\r\n</html>\r\n";
    const QByteArray joined = Compacted(loose, false) + "\r\n";
    const QByteArray nul("<p>\0</p>   \r\n<p>x</p>   \r\n", 25);
    const QByteArray gzip("\x1f\x8b\x08\x00   \r\n   \r\n", 14);
    const QByteArray atLimit = QByteArray(64000 - loose.size(), 'x') + loose;
    const QByteArray overLimit = QByteArray(64001 - loose.size(), 'x') + loose;
    const QByteArray openTextarea = "<p>x</p>   \r\n<textarea>abc";
    const QByteArray openPre = "<p>x</p>   \r\n<pre>linha";
    const PageSettings editor = PageSettings::ForEditor({.keepLineBreaks = false});

    QTest::newRow("shorter page: compacted, with its line end") << loose << Joined() << PageStatus::Rewritten << joined;
    QTest::newRow("line-preserving form, with its line end")
        << loose << PageSettings{} << PageStatus::Rewritten << Compacted(loose, true) + "\r\n";
    QTest::newRow("its own output is not shorter") << joined << Joined() << PageStatus::NotShorter << QByteArray();
    QTest::newRow("empty page is not shorter") << QByteArray() << Joined() << PageStatus::NotShorter << QByteArray();
    QTest::newRow("shorter alone, as long with the line end: a file stays")
        << QByteArray("<p>x</p>  ") << Joined() << PageStatus::NotShorter << QByteArray();
    QTest::newRow("the same in the editor, which adds no line end, is compacted")
        << QByteArray("<p>x</p>  ") << editor << PageStatus::Rewritten << QByteArray("<p>x</p>");

    QTest::newRow("64000 bytes are compacted") << atLimit << Joined() << PageStatus::Rewritten
                                               << Compacted(atLimit, false) + "\r\n";
    QTest::newRow("64001 bytes are too large") << overLimit << Joined() << PageStatus::TooLarge << QByteArray();
    QTest::newRow("64001 bytes without the limit are compacted")
        << overLimit << With(Joined(), &PageSettings::sizeLimit, false) << PageStatus::Rewritten
        << Compacted(overLimit, false) + "\r\n";

    QTest::newRow("NUL byte: not a page") << nul << Joined() << PageStatus::NotAPage << QByteArray();
    QTest::newRow("NUL byte, binary allowed: compacted")
        << nul << With(Joined(), &PageSettings::refuseBinary, false) << PageStatus::Rewritten
        << Compacted(nul, false) + "\r\n";
    QTest::newRow("gzip signature: not a page") << gzip << Joined() << PageStatus::NotAPage << QByteArray();
    QTest::newRow("gzip signature, binary allowed: compacted")
        << gzip << With(Joined(), &PageSettings::refuseBinary, false) << PageStatus::Rewritten
        << Compacted(gzip, false) + "\r\n";

    QTest::newRow("verified page is compacted") << loose << With(Joined(), &PageSettings::verify, true)
                                                << PageStatus::Rewritten << joined;
    QTest::newRow("verify: the line end would enter an open textarea")
        << openTextarea << With(Joined(), &PageSettings::verify, true) << PageStatus::NotVerified << QByteArray();
    QTest::newRow("verify: the line end would enter an open pre")
        << openPre << With(Joined(), &PageSettings::verify, true) << PageStatus::NotVerified << QByteArray();
    QTest::newRow("without verify the open textarea gets the line end")
        << openTextarea << Joined() << PageStatus::Rewritten << QByteArray("<p>x</p><textarea>abc\r\n");
    QTest::newRow("verify in the editor, without a line end, accepts the open textarea")
        << openTextarea << With(editor, &PageSettings::verify, true) << PageStatus::Rewritten
        << QByteArray("<p>x</p><textarea>abc");
}

void DecisionTest::decides()
{
    QFETCH(QByteArray, page);
    QFETCH(PageSettings, settings);
    QFETCH(PageStatus, status);
    QFETCH(QByteArray, written);
    const PageDecision decision = DecidePage(std::string_view(page.constData(), std::size_t(page.size())), settings);
    QCOMPARE(decision.status, status);
    if (status == PageStatus::Rewritten) {
        QCOMPARE(QByteArray::fromStdString(decision.bytes), written);
        QCOMPARE(decision.lengthAfter + (settings.appendLineEnd ? 2u : 0u), std::size_t(written.size()));
        QVERIFY(decision.bytes.size() < std::size_t(page.size()));
        QVERIFY(decision.detail.isEmpty());
    } else {
        QVERIFY(decision.bytes.empty());
        QCOMPARE(decision.detail.isEmpty(), status == PageStatus::NotShorter);
    }
}

QTEST_GUILESS_MAIN(DecisionTest)
#include "decision_test.moc"
