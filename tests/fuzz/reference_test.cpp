// The worked examples of the compaction rules, run through both the engine and
// the naive reference that the fuzz target trusts, so that a reading of a rule
// on which the two disagree shows up even where the fuzz target cannot be built.
#include "engine/compaction.h"
#include "naive_compaction.h"

#include <QTest>

#include <optional>
#include <string>

namespace {

// Passing the size keeps a NUL byte inside the data; a string built from the bare pointer would
// end there.
std::string Bytes(const QByteArray& data)
{
    return std::string(data.constData(), std::size_t(data.size()));
}

// Makes control bytes readable in failure messages. Hex is padded to two digits, so a form feed
// (12) shows as \x0c. Bytes from 128 up pass through as they are, which leaves UTF-8 text legible.
QByteArray Shown(const std::string& text)
{
    QByteArray out;
    // The loop variable is unsigned because a plain char may be signed; bytes from 0x80 up would
    // then be negative and fall into the c < 32 branch.
    for (unsigned char c : text) {
        if (c == '\r')
            out += "\\r";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\t')
            out += "\\t";
        else if (c < 32 || c == 127)
            out += "\\x" + QByteArray::number(c, 16).rightJustified(2, '0');
        else
            out += char(c);
    }
    return out;
}

// A macro rather than a function: on failure QCOMPARE returns from the function it stands in and
// reports that line, so it has to expand inside the test slot itself.
#define COMPARE_TEXT(actual, expected) QCOMPARE(Shown(actual), Shown(expected))

}  // namespace

// Qt Test runs each private slot as a test, and a slot with the same name plus _data fills the
// table that its partner is run over, once per row. Q_OBJECT in a .cpp file is why the moc output
// is included at the end.
class ReferenceTest : public QObject {
    Q_OBJECT

private slots:
    void compactPage_data();
    void compactPage();
    void longLinesStayWhole();
    void everyPlaceInAWindow_data();
    void everyPlaceInAWindow();
    void improvementPercent_data();
    void improvementPercent();
};

// Each row streams its values in the order of the addColumn calls, and their types must match
// exactly: hence the QByteArray wrappers around the literals.
void ReferenceTest::compactPage_data()
{
    QTest::addColumn<QByteArray>("page");
    QTest::addColumn<bool>("keepLineBreaks");
    QTest::addColumn<bool>("removeQuotes");
    QTest::addColumn<QByteArray>("expected");

    // Readable names for the keepLineBreaks column: false joins the lines, true leaves every line
    // break in place.
    const bool joined = false;
    const bool lines = true;

    // An empty page still counts as one empty line, and a line that does not begin with "<" gets a
    // blank in front.
    QTest::newRow("empty page joined is a blank") << QByteArray() << joined << false << QByteArray(" ");
    // The line-preserving form also ends the last line. With no line break in the page to copy, CR
    // LF is the default.
    QTest::newRow("empty page kept is a blank and CR LF") << QByteArray() << lines << false << QByteArray(" \r\n");
    QTest::newRow("one tagged line gives itself back")
        << QByteArray("<p>Hello</p>") << joined << false << QByteArray("<p>Hello</p>");
    QTest::newRow("strong shortened and next word kept apart")
        << QByteArray("<strong>Hi</strong>\r\nthere") << joined << false << QByteArray("<b>Hi</b> there");
    // The final CR LF opens a second, empty line. Line one gives " a", line two gives " ", joined
    // " a ".
    QTest::newRow("final CR LF gives a trailing blank") << QByteArray("a\r\n") << joined << false << QByteArray(" a ");
    // The two blanks of indentation mean the line begins with a blank, not "<", so one more is
    // added and three come out.
    QTest::newRow("indentation kept and one blank added")
        << QByteArray("  <li>item") << joined << false << QByteArray("   <li>item");
    QTest::newRow("trailing blanks vanish") << QByteArray("text   ") << joined << false << QByteArray(" text");
    QTest::newRow("trailing tab stays") << QByteArray("text\t") << joined << false << QByteArray(" text\t");
    // Substitution matches lower case only, unlike the search for the end of preformatted content,
    // which ignores case.
    QTest::newRow("upper-case tags untouched") << QByteArray("<EM>x</EM>") << joined << false
                                               << QByteArray("<EM>x</EM>");
    // The added end of the last line copies the page's first real line break. The lone CR is
    // passed over in that search, so LF is used.
    QTest::newRow("a lone CR is ordinary, an LF ends the line")
        << QByteArray("<p>a\rb\nc</p>") << lines << false << QByteArray("<p>a\rb\n c</p>\n");
    QTest::newRow("LF lines lose their trailing blanks")
        << QByteArray("<p>a  \n<b>x</b>  \ntext") << joined << false << QByteArray("<p>a <b>x</b> text");
    // Each break is written as it stood, and the added last one follows the first break of the
    // page, CR LF, although the nearest one is LF. The blank after "b" survives because that line
    // ends inside pre.
    QTest::newRow("mixed breaks stay as they were")
        << QByteArray("a \r\n<pre>b \n</pre>") << lines << false << QByteArray(" a\r\n<pre>b \n</pre>\r\n");
    QTest::newRow("a byte-order mark stays first")
        << QByteArray("\xEF\xBB\xBFtext\n<p>") << joined << false << QByteArray("\xEF\xBB\xBF text <p>");
    // Inside server code neither blanks, breaks nor tags change. The last line is outside it: its
    // em is shortened, and since both neighbours count as inline the dropped break becomes a
    // blank.
    QTest::newRow("server code stays as written")
        << QByteArray("<?php // a  \n echo '<em>'; ?>\n<em>") << joined << false
        << QByteArray("<?php // a  \n echo '<em>'; ?> <i>");
    // A template may expand to text with blanks, so a value holding one keeps its quotes while the
    // plain id beside it loses them.
    QTest::newRow("placeholders keep their quotes")
        << QByteArray("<p class=\"{{c}}\" id=\"a\">") << joined << true << QByteArray("<p class=\"{{c}}\" id=a>");

    // Tag boundaries.
    QTest::newRow("strongest stays") << QByteArray("<strongest>") << joined << false << QByteArray("<strongest>");
    // The letter after "<em" is no tag boundary, so the match is refused; a bare prefix test would
    // turn this into "<ibed".
    QTest::newRow("embed stays") << QByteArray("<embed src=a.wav>") << joined << false
                                 << QByteArray("<embed src=a.wav>");
    QTest::newRow("em before a blank") << QByteArray("<em class=x>a</em >") << joined << false
                                       << QByteArray("<i class=x>a</i >");
    QTest::newRow("em before a slash") << QByteArray("<em/>") << joined << false << QByteArray("<i/>");
    // Once the trailing blanks are gone the name is the last thing on the line, which counts as a
    // boundary. The blank put before "class" would keep the attribute apart from the name if the
    // lines were joined.
    QTest::newRow("strong at the end of a line")
        << QByteArray("<p><strong   \r\nclass=x>") << lines << false << QByteArray("<p><b\r\n class=x>\r\n");
    QTest::newRow("em before a tab and a form feed")
        << QByteArray("<em\tx><em\fy>") << joined << false << QByteArray("<i\tx><i\fy>");

    // Safe quote removal, the option off and on.
    QTest::newRow("href quotes kept without the option")
        << QByteArray("<a href=\"a.htm\">") << joined << false << QByteArray("<a href=\"a.htm\">");
    QTest::newRow("href quotes removed with the option")
        << QByteArray("<a href=\"a.htm\">") << joined << true << QByteArray("<a href=a.htm>");
    // The line-preserving form ignores removeQuotes.
    QTest::newRow("href quotes kept in the line-preserving form")
        << QByteArray("<a href=\"a.htm\">") << lines << true << QByteArray("<a href=\"a.htm\">\r\n");
    QTest::newRow("value with a blank keeps its quotes")
        << QByteArray("<img alt=\"two words\" src=\"x.gif\">") << joined << true
        << QByteArray("<img alt=\"two words\" src=x.gif>");
    // Without the quotes, the slash would be read as part of the value: class=a/ instead of
    // class=a.
    QTest::newRow("quote before a slash stays") << QByteArray("<br class=\"a\"/>") << joined << true
                                                << QByteArray("<br class=\"a\"/>");
    QTest::newRow("quotes in running text stay")
        << QByteArray("Ele disse \"ol\xc3\xa1\"") << joined << true << QByteArray(" Ele disse \"ol\xc3\xa1\"");
    QTest::newRow("leading quote stays and the line gets a blank")
        << QByteArray("\"<b>") << joined << true << QByteArray(" \"<b>");
    QTest::newRow("quotes in a comment stay")
        << QByteArray("<!-- <a href=\"x\"> -->") << joined << true << QByteArray("<!-- <a href=\"x\"> -->");
    QTest::newRow("quotes in a script stay")
        << QByteArray("<script>\r\nx = '<a href=\"y\">';\r\n</script>") << joined << true
        << QByteArray("<script>\r\nx = '<a href=\"y\">';\r\n</script>");
    // A line break inside a quoted value is content, so it stays even in the joined form and the
    // next line gets no blank. The title is unsafe without quotes; "z" is not.
    QTest::newRow("quoted value across lines keeps the tag open")
        << QByteArray("<a title=\"x\r\ny\" href=\"z\">") << joined << true << QByteArray("<a title=\"x\r\ny\" href=z>");

    // Words stay apart where a browser shows a gap.
    QTest::newRow("text then a link") << QByteArray("Click\r\n<a href=x>here</a>") << joined << false
                                      << QByteArray(" Click <a href=x>here</a>");
    QTest::newRow("two inline links") << QByteArray("<a href=a>A-I</a>\r\n<a href=b>J-R</a>") << joined << false
                                      << QByteArray("<a href=a>A-I</a> <a href=b>J-R</a>");
    QTest::newRow("two inline phrases") << QByteArray("<b>x</b>\r\n<i>y</i>") << joined << false
                                        << QByteArray("<b>x</b> <i>y</i>");
    QTest::newRow("paragraphs joined") << QByteArray("<p>x</p>\r\n<p>y</p>") << joined << false
                                       << QByteArray("<p>x</p><p>y</p>");
    // A gap element on either side asks for a blank, and this is decided before the block-level
    // rule that would join the lines without one.
    QTest::newRow("table cells keep the gap") << QByteArray("<td>1</td>\r\n<td>2</td>") << joined << false
                                              << QByteArray("<td>1</td> <td>2</td>");
    QTest::newRow("html and body joined") << QByteArray("<html>\r\n<body>") << joined << false
                                          << QByteArray("<html><body>");
    QTest::newRow("html and body kept on their lines")
        << QByteArray("<html>\r\n<body>") << lines << false << QByteArray("<html>\r\n<body>\r\n");
    QTest::newRow("doctype counts as block-level")
        << QByteArray("<!DOCTYPE html>\r\n<span>") << joined << false << QByteArray("<!DOCTYPE html><span>");
    QTest::newRow("comment counts as inline")
        << QByteArray("<!-- x -->\r\n<span>") << joined << false << QByteArray("<!-- x --> <span>");
    // The empty line has already become a blank, so the line after it adds none; otherwise two
    // would stand between the phrases.
    QTest::newRow("blank line already gives the gap")
        << QByteArray("<b>x</b>\r\n\r\n<i>y</i>") << joined << false << QByteArray("<b>x</b> <i>y</i>");

    // Preformatted text stays as written.
    QTest::newRow("pre block joined keeps its lines")
        << QByteArray("<p>x</p>\r\n<pre>\r\na  b  \r\n  c\r\n</pre>\r\n<p>y</p>") << joined << false
        << QByteArray("<p>x</p><pre>\r\na  b  \r\n  c\r\n</pre><p>y</p>");
    QTest::newRow("pre block kept keeps its blanks")
        << QByteArray("<p>x</p>\r\n<pre>\r\na  b  \r\n  c\r\n</pre>\r\n<p>y</p>") << lines << false
        << QByteArray("<p>x</p>\r\n<pre>\r\na  b  \r\n  c\r\n</pre>\r\n<p>y</p>\r\n");
    QTest::newRow("tags still shortened inside pre")
        << QByteArray("<pre>\r\n<strong>x</strong>\r\n</pre>") << joined << false
        << QByteArray("<pre>\r\n<b>x</b>\r\n</pre>");
    QTest::newRow("end tag in upper case ends pre")
        << QByteArray("<PRE>\r\n a\r\n</Pre>\r\nb") << joined << false << QByteArray("<PRE>\r\n a\r\n</Pre> b");
    QTest::newRow("blanks after the pre end tag go, lines kept")
        << QByteArray("<pre>\r\n a\r\n</pre>   \r\n<p>") << lines << false
        << QByteArray("<pre>\r\n a\r\n</pre>\r\n<p>\r\n");
    QTest::newRow("blanks after the pre end tag go, joined")
        << QByteArray("<pre>\r\n a\r\n</pre>   \r\n<p>") << joined << false << QByteArray("<pre>\r\n a\r\n</pre><p>");
    // Within the script "</pre" is raw text and ends nothing, so the page is still inside pre at
    // its end. The empty second line therefore gets no blank, only the added CR LF.
    QTest::newRow("pre end inside a script is text")
        << QByteArray("<pre><script></pre\r\n") << lines << false << QByteArray("<pre><script></pre\r\n\r\n");

    // Scripts, values across lines, list items and raw text, as the rules state them.
    QTest::newRow("script lines joined")
        << QByteArray("<script>\r\n// c\r\nf()  \r\n</script>\r\n<p>x") << joined << false
        << QByteArray("<script>\r\n// c\r\nf()  \r\n</script><p>x");
    QTest::newRow("script lines kept")
        << QByteArray("<script>\r\n// c\r\nf()  \r\n</script>\r\n<p>x") << lines << false
        << QByteArray("<script>\r\n// c\r\nf()  \r\n</script>\r\n<p>x\r\n");
    QTest::newRow("value across lines and list items")
        << QByteArray("<a title=\"a  \r\nb\">x</a>\r\n<li>a</li>\r\n<li>b</li>") << joined << false
        << QByteArray("<a title=\"a  \r\nb\">x</a> <li>a</li> <li>b</li>");
    QTest::newRow("a line opening pre keeps its blanks")
        << QByteArray("<pre>T() { \r\nfoo  \r\n</pre>  \r\ntext  ") << joined << false
        << QByteArray("<pre>T() { \r\nfoo  \r\n</pre> text");
    QTest::newRow("an empty line before pre") << QByteArray("\r\n<pre>") << joined << false << QByteArray(" <pre>");
    QTest::newRow("tags in a title are text")
        << QByteArray("<title>Use <em> here</title>\r\n<p><strong class=\"x\">a</strong></p>") << joined << true
        << QByteArray("<title>Use <em> here</title><p><b class=x>a</b></p>");
    QTest::newRow("tags in a value are text")
        << QByteArray("<a title=\"<em>\">") << joined << false << QByteArray("<a title=\"<em>\">");
    // A comment hides the end tag, so the blanks before "x" and both line breaks are still
    // preformatted.
    QTest::newRow("pre end inside a comment does not count")
        << QByteArray("<pre><!-- </pre> -->\r\n  x\r\n</pre>") << joined << false
        << QByteArray("<pre><!-- </pre> -->\r\n  x\r\n</pre>");
}

// The reference is checked first, and a failed comparison leaves the slot, so a failure at the
// second line means that the reference agreed with the expected text and the engine did not.
void ReferenceTest::compactPage()
{
    QFETCH(QByteArray, page);
    QFETCH(bool, keepLineBreaks);
    QFETCH(bool, removeQuotes);
    QFETCH(QByteArray, expected);

    COMPARE_TEXT(naive::CompactPage(Bytes(page), keepLineBreaks, removeQuotes), Bytes(expected));
    const veltrano::CompactionOptions options{.keepLineBreaks = keepLineBreaks, .removeQuotes = removeQuotes};
    COMPARE_TEXT(veltrano::CompactPage(Bytes(page), options), Bytes(expected));
}

// A line of 1507 bytes must come through unsplit. All the tags at the joins are block-level, so no
// blanks appear either.
void ReferenceTest::longLinesStayWhole()
{
    const std::string longLine = "<p>" + std::string(1500, 'x') + "</p>";
    const std::string page = "<html>\r\n" + longLine + "\r\n</html>";

    QCOMPARE(naive::SplitLines(page).size(), std::size_t(3));
    const veltrano::CompactionOptions options{.keepLineBreaks = false, .removeQuotes = false};
    const std::string expected = "<html>" + longLine + "</html>";
    COMPARE_TEXT(veltrano::CompactPage(page, options), expected);
    COMPARE_TEXT(naive::CompactPage(page, false, false), expected);
}

void ReferenceTest::everyPlaceInAWindow_data()
{
    // The engine reads the page 64 bytes at a time: each snippet is moved over
    // every place of two windows, so that its tags, values, line breaks and
    // names straddle a window's edge somewhere.
    QTest::addColumn<QByteArray>("snippet");
    QTest::newRow("tag and line break") << QByteArray("<a href=\"x y\" class=\"c\">t</a>  \r\n<li>b</li>\r\ntext\r\n");
    QTest::newRow("value across lines") << QByteArray("<a title=\"a  \r\nb\">x</a>\r\n<p>y");
    QTest::newRow("pre") << QByteArray("<pre class=\"p\">T() {  \r\n  <em>x</em>  \r\n</pre>  \r\ntext  \r\n");
    // The inner listing does not take over: only the end tag of the outermost preformatted
    // element, here in upper case, ends the content.
    QTest::newRow("listing in pre") << QByteArray("<pre>a\r\n<listing>b  \r\n</listing>c  \r\n</PRE>d  \r\n");
    QTest::newRow("script") << QByteArray("<script>\r\n// c <em>\r\nf()  \r\n</script>\r\n<p>x");
    // "-- >" with a blank in it does not close the comment; the "-->" after it does.
    QTest::newRow("comment") << QByteArray("a<!-- <strong> -->b\r\n<!-- x\r\n-- > -->\r\n<p>");
    QTest::newRow("substitutions") << QByteArray("<strong class=\"a\">x</strong><em>y</em><strongest><embed>\r\n");
    QTest::newRow("single quotes") << QByteArray("<a title='x\" y'>it's</a>\r\n<b class=\"it's\">\r\n");
    QTest::newRow("lt inside tags") << QByteArray("<a title=\"<em>\" b<c>\r\n<a <b>\r\n<p title=\"a>b\">");
    QTest::newRow("raw elements") << QByteArray("<title>Use <em> here</title>\r\n<textarea>\r\n<pre>  \r\n</textarea>\r\n");
    // In "b \r\r\n" the first CR is ordinary text, so the blank before it is not trailing and must
    // stay.
    QTest::newRow("lone CRs and blanks") << QByteArray("a \r b \r\r\n   \r\n\r\n<br>  \r\n");
    QTest::newRow("lines that begin with tags")
        << QByteArray("<ul>\r\n<li>a</li> \r\n<li>b</li>\r\n\r\n<p>c  \r\n<pre>\r\n<b>d </b>  \r\n</pre>\r\n<i>");
    // The snippet is placed twice, so the quote left open by the first copy is closed by the href
    // quote of the second, and the page ends inside a tag but outside a value.
    QTest::newRow("page end inside a tag") << QByteArray("<p>x</p>\r\n<a href=\"q");
    QTest::newRow("LF lines") << QByteArray("<ul>\n  <li>a</li> \n<li>b</li>\n\ntext  \n<pre>\n x \n</pre>\n<i>");
    QTest::newRow("mixed and lone CRs") << QByteArray("a \r\nb \n \r\r\n<a title=\"x \ny\">\r\n\r");
    QTest::newRow("code and conditional comments")
        << QByteArray("<?php if ($a > 1) { ?>  \n<em>x</em>\n<?php } ?>\n<!--[if IE]>\n<b> \n<![endif]-->  \n<%= x %>\n");
    // Three cases: a backslash carries a string over the break, an apostrophe in a comment opens
    // no string, and an unclosed string ends at its line break, which is still kept.
    QTest::newRow("css strings")
        << QByteArray("<style>\na{content:\"a \\\nb\"}  \n/* it's */\nb{c:'d\n}\n</style>\n<p>");
}

void ReferenceTest::everyPlaceInAWindow()
{
    QFETCH(QByteArray, snippet);
    // 140 starting places cover two windows of 64 bytes with 12 to spare.
    for (std::size_t before = 0; before < 140; ++before) {
        // The leads vary what comes before: text, blanks, tags, or open preformatted content,
        // which changes how every later line is treated.
        for (const char* lead : {"x", " ", "<p>", "<pre>"}) {
            std::string page;
            while (page.size() < before)
                page += lead;
            // The cut may fall inside a lead: with before = 4, "<p><p>" becomes "<p><", so the
            // snippet also follows unfinished markup.
            page.resize(before);
            // The second copy starts in whatever state the first leaves behind, such as an open
            // pre or value.
            page += Bytes(snippet) + Bytes(snippet);
            for (const bool keep : {true, false}) {
                for (const bool quotes : {false, true}) {
                    const veltrano::CompactionOptions options{.keepLineBreaks = keep, .removeQuotes = quotes};
                    const std::string engine = veltrano::CompactPage(page, options);
                    const std::string reference = naive::CompactPage(page, keep, quotes);
                    // No expected text exists for these pages; agreement is the test. The message
                    // names the offset and options because the row name alone would not locate the
                    // failure, and the first mismatch ends the row.
                    if (engine != reference)
                        QFAIL(qPrintable("at " + QString::number(before) + ", keep " + QString::number(keep) + ", quotes "
                                         + QString::number(quotes) + ": " + Shown(page) + "\n engine:    "
                                         + Shown(engine) + "\n reference: " + Shown(reference)));
                }
            }
        }
    }
}

void ReferenceTest::improvementPercent_data()
{
    QTest::addColumn<double>("compacted");
    QTest::addColumn<double>("before");
    QTest::addColumn<bool>("defined");
    QTest::addColumn<qlonglong>("expected");

    QTest::newRow("1000 to 800 is 25") << 800.0 << 1000.0 << true << 25LL;
    // 700 * 100 / 1000 is 70, 100 / 70 is 1.42857, times 100 less 100 is 42.857, cut to 42. The
    // gain is measured against the compacted size, not the original.
    QTest::newRow("1000 to 700 is 42") << 700.0 << 1000.0 << true << 42LL;
    QTest::newRow("1000 to 500 is 100") << 500.0 << 1000.0 << true << 100LL;
    QTest::newRow("1000 to 999 is 0") << 999.0 << 1000.0 << true << 0LL;
    // Exact arithmetic gives 15, but the rounding of the double steps lands just below it and
    // truncation yields 14. Reordering or merging the operations can change this result.
    QTest::newRow("23 to 20 rounds down to 14") << 20.0 << 23.0 << true << 14LL;
    // When defined is false the expected column is ignored; its 0 only fills the row.
    QTest::newRow("empty file has no figure") << 5.0 << 0.0 << false << 0LL;
    QTest::newRow("empty result has no figure") << 0.0 << 5.0 << false << 0LL;
}

void ReferenceTest::improvementPercent()
{
    QFETCH(double, compacted);
    QFETCH(double, before);
    QFETCH(bool, defined);
    QFETCH(qlonglong, expected);

    // Comparing optionals tells "no figure" apart from a figure of 0, which 1000 to 999 really
    // gives.
    const std::optional<long long> want = defined ? std::optional<long long>(expected) : std::nullopt;
    QCOMPARE(naive::ImprovementPercent(compacted, before), want);
    QCOMPARE(veltrano::ImprovementPercent(compacted, before), want);
}

// The tests need no window, so they run with a core application and without a display.
QTEST_GUILESS_MAIN(ReferenceTest)
#include "reference_test.moc"
