/*
 * Checks what is decided for a page held in memory: its status, the bytes to write and the detail
 * text, and which path in the run a stylesheet link leads to. Each test is a pair: the _data
 * function fills a table, and Qt Test runs the slot of the same name once for each row, which
 * fetches the columns by name and type. Many expected bytes come from CompactPage itself, so those
 * rows test the choices made around the compaction rather than the compaction. Rows share nothing
 * and can be added or moved freely.
 */
#include "pipeline/decision.h"
#include "pipeline/stylesheets.h"

#include <QTest>

using namespace veltrano::pipeline;

// addColumn and QFETCH reach a column's type through Qt's meta-type system, which these
// declarations make possible. They have to stand outside any namespace.
Q_DECLARE_METATYPE(veltrano::pipeline::PageStatus)
Q_DECLARE_METATYPE(veltrano::pipeline::PageSettings)

namespace {

// The result without a line end; rows that expect one add it themselves.
QByteArray Compacted(const QByteArray& page, bool keepLineBreaks)
{
    return QByteArray::fromStdString(veltrano::CompactPage(page.toStdString(), {.keepLineBreaks = keepLineBreaks}));
}

PageSettings Joined() { return {.options = {.keepLineBreaks = false}}; }

// The settings come by value, so a row gets a changed copy. The flag is a pointer to member, which
// lets a row name the one switch it turns.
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
    void maximalFormIsProvenAndFallsBack_data();
    void maximalFormIsProvenAndFallsBack();
    void stylesheetPaths_data();
    void stylesheetPaths();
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
    // The fourth byte is a NUL, so the length must be given: built from the bare literal, the
    // array would end after three bytes.
    const QByteArray gzip("\x1f\x8b\x08\x00   \r\n   \r\n", 14);
    // The padding is worked out from the page's own size: loose has 62 bytes, so 63938 letters
    // bring it to exactly 64000.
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
    // The page has ten bytes and compacts to the eight of <p>x</p>. CR LF brings that back to ten,
    // and equal length does not count as shorter. In the next row nothing is added, so eight stand
    // against ten.
    QTest::newRow("shorter alone, as long with the line end: a file stays")
        << QByteArray("<p>x</p>  ") << Joined() << PageStatus::NotShorter << QByteArray();
    QTest::newRow("the same in the editor, which adds no line end, is compacted")
        << QByteArray("<p>x</p>  ") << editor << PageStatus::Rewritten << QByteArray("<p>x</p>");

    // The limit is inclusive: 64000 bytes still pass and one more does not.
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
    // The bytes proven must be those that get written, line end included: compacted alone, the
    // page keeps its meaning, but a CR LF after abc becomes part of the textarea's value.
    QTest::newRow("verify: the line end would enter an open textarea")
        << openTextarea << With(Joined(), &PageSettings::verify, true) << PageStatus::NotVerified << QByteArray();
    QTest::newRow("verify: the line end would enter an open pre")
        << openPre << With(Joined(), &PageSettings::verify, true) << PageStatus::NotVerified << QByteArray();
    QTest::newRow("without verify the open textarea gets the line end")
        << openTextarea << Joined() << PageStatus::Rewritten << QByteArray("<p>x</p><textarea>abc\r\n");
    // The line end follows the page's own breaks. The space before the last LF belongs to the
    // compacted text, so 20 bytes become 17 and the LF makes 18.
    QTest::newRow("an LF page is written with LF after it") << QByteArray("<p>a</p>  \n<p>b</p>\n") << Joined()
                                                             << PageStatus::Rewritten << QByteArray("<p>a</p><p>b</p> \n");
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
        // lengthAfter leaves the line end out while bytes holds it, so it is added back before
        // comparing; with the editor's settings there is none to add.
        const std::size_t lineEnd = settings.appendLineEnd ? veltrano::PageLineEnd(page.toStdString()).size() : 0;
        QCOMPARE(decision.lengthAfter + lineEnd, std::size_t(written.size()));
        QVERIFY(decision.bytes.size() < std::size_t(page.size()));
        QVERIFY(decision.detail.isEmpty());
    } else {
        // A page that is not rewritten hands back no bytes, so a caller cannot write them by
        // mistake. The refusals explain themselves in detail; a page that is merely not shorter
        // has nothing to explain.
        QVERIFY(decision.bytes.empty());
        QCOMPARE(decision.detail.isEmpty(), status == PageStatus::NotShorter);
    }
}

// The maximum form: every page proven, the joined form without quotes when
// that fails, then the page as it was; the stylesheet is one the page links.
void DecisionTest::maximalFormIsProvenAndFallsBack_data()
{
    QTest::addColumn<QByteArray>("page");
    QTest::addColumn<QByteArray>("stylesheet");
    QTest::addColumn<PageStatus>("status");
    QTest::addColumn<QByteArray>("written");  // with Rewritten; otherwise empty
    QTest::addColumn<bool>("fellBack");

    // X stands directly inside the table, and an HTML parser moves such text out in front of the
    // table, next to the span. What is near it in the source is then not what is near it in the
    // tree.
    const QByteArray table = "<span>a</span><table>\r\nX\r\n<tr><td>b</td></tr></table>\r\n";
    const QByteArray styled = "<link rel=stylesheet href=s.css>\r\n<p><strong>x</strong>  \r\n";
    // The end tag of li can go because the end of the list closes the item anyway.
    QTest::newRow("a plain page, with its line end")
        << QByteArray("<ul>\r\n  <li>a</li>\r\n</ul>\r\n") << QByteArray() << PageStatus::Rewritten
        << QByteArray("<ul><li>a</ul>\r\n") << false;
    QTest::newRow("an LF page, with LF after it") << QByteArray("<ul>\n  <li>a</li>\n</ul>\n") << QByteArray()
                                                  << PageStatus::Rewritten << QByteArray("<ul><li>a</ul>\n") << false;
    QTest::newRow("text moved out of a table falls back to the joined form, proven")
        << table << QByteArray() << PageStatus::Rewritten
        << QByteArray::fromStdString(veltrano::CompactPage(table.toStdString(), {.keepLineBreaks = false, .removeQuotes = true}))
               + "\r\n"
        << true;
    QTest::newRow("a page no form shortens stays") << QByteArray("<p>a") << QByteArray() << PageStatus::NotShorter
                                                   << QByteArray() << false;
    QTest::newRow("strong renamed where no sheet styles it")
        << styled << QByteArray("p{margin:0}") << PageStatus::Rewritten
        << QByteArray("<link rel=stylesheet href=s.css><p><b>x</b>\r\n") << false;
    // A rule that selects strong would stop matching once the element were called b, so here the
    // longer name has to stay.
    QTest::newRow("strong kept where the linked sheet styles it")
        << styled << QByteArray("strong { color: red }") << PageStatus::Rewritten
        << QByteArray("<link rel=stylesheet href=s.css><p><strong>x</strong>\r\n") << false;
}

void DecisionTest::maximalFormIsProvenAndFallsBack()
{
    QFETCH(QByteArray, page);
    QFETCH(QByteArray, stylesheet);
    QFETCH(PageStatus, status);
    QFETCH(QByteArray, written);
    QFETCH(bool, fellBack);
    PageSettings settings;
    // The three declarations do not steer this form.
    settings.options = veltrano::DeriveCompactionOptions({.scripts = true, .imageMaps = true, .maximal = true});
    // The vector holds views into this string, which therefore has to live until the decision is
    // made. A row with an empty column passes one empty sheet, not an empty list.
    const std::string sheet = stylesheet.toStdString();
    const std::vector<std::string_view> sheets{sheet};
    const PageDecision decision = DecidePage(page.toStdString(), settings, sheets);
    QCOMPARE(decision.status, status);
    // Compared for each status, since a page left alone must come back with no bytes.
    QCOMPARE(QByteArray::fromStdString(decision.bytes), written);
    if (status == PageStatus::Rewritten)
        QCOMPARE(decision.lengthAfter + veltrano::PageLineEnd(page.toStdString()).size(), std::size_t(written.size()));
    // In this form a rewritten page may carry a detail: it says that the first choice failed its
    // proof and the joined form was taken.
    QCOMPARE(!decision.detail.isEmpty(), fellBack);
}

void DecisionTest::stylesheetPaths_data()
{
    QTest::addColumn<QByteArray>("pageDirectory");
    QTest::addColumn<QByteArray>("href");
    QTest::addColumn<QByteArray>("path");  // empty: not a sheet of the run

    QTest::newRow("beside the page") << QByteArray() << QByteArray("a.css") << QByteArray("a.css");
    // The part from the question mark on is dropped first. The two steps up then take off api and
    // docs, the single dot adds nothing, and css/a.css remains.
    QTest::newRow("up and down again, query and fragment dropped")
        << QByteArray("docs/api") << QByteArray("../../css/./a.css?v=2#x") << QByteArray("css/a.css");
    // One directory deep, the second step up would leave the run's directory, so there is no path
    // at all.
    QTest::newRow("above the run's directory") << QByteArray("docs") << QByteArray("../../a.css") << QByteArray();
    QTest::newRow("an absolute path") << QByteArray("docs") << QByteArray("/css/a.css") << QByteArray();
    QTest::newRow("another site") << QByteArray() << QByteArray("https://example.com/a.css") << QByteArray();
    QTest::newRow("another site without a scheme") << QByteArray() << QByteArray("//cdn/a.css") << QByteArray();
    // The name is refused as it stands rather than decoded.
    QTest::newRow("an escaped name") << QByteArray() << QByteArray("a%20b.css") << QByteArray();
    QTest::newRow("a drive letter") << QByteArray() << QByteArray("c:a.css") << QByteArray();
    QTest::newRow("nothing but a query") << QByteArray() << QByteArray("?v=1") << QByteArray();
}

void DecisionTest::stylesheetPaths()
{
    QFETCH(QByteArray, pageDirectory);
    QFETCH(QByteArray, href);
    QFETCH(QByteArray, path);
    const std::optional<QByteArray> found = StylesheetPath(pageDirectory, href.toStdString());
    // No path and an empty path look alike here, which is why the table writes an empty string for
    // a refused link.
    QCOMPARE(found.value_or(QByteArray()), path);
}

// This main needs no display. The .moc file has to be included after it because a class with
// Q_OBJECT is declared in a source file, not in a header.
QTEST_GUILESS_MAIN(DecisionTest)
#include "decision_test.moc"
