#include "engine/compaction.h"

#include <QTest>

#include <string>

Q_DECLARE_METATYPE(veltrano::CompactionOptions)

using namespace veltrano;

namespace {

const CompactionOptions Joined{.keepLineBreaks = false, .removeQuotes = false};
const CompactionOptions JoinedNoQuotes{.keepLineBreaks = false, .removeQuotes = true};
const CompactionOptions Kept{.keepLineBreaks = true, .removeQuotes = false};
const CompactionOptions KeptNoQuotes{.keepLineBreaks = true, .removeQuotes = true};

QByteArray Bytes(const std::string& s) { return QByteArray(s.data(), qsizetype(s.size())); }
std::string Str(const QByteArray& b) { return std::string(b.constData(), std::size_t(b.size())); }

// The replacement exactly as defined: rebuild after every replacement and search from the start.
std::string NaiveReplaceAll(std::string s, const std::string& find, const std::string& replacement)
{
    for (std::size_t p; (p = s.find(find)) != std::string::npos;)
        s = s.substr(0, p) + replacement + s.substr(p + find.size());
    return s;
}

}  // namespace

class EngineTest : public QObject {
    Q_OBJECT

private slots:
    void replaceAll_data();
    void replaceAll();
    void replaceAllOutsidePreconditionsEnds();
    void replaceAllMatchesTheRepeatedDefinition();

    void compactLine_data();
    void compactLine();

    void compactPage_data();
    void compactPage();

    void quoteRemovalOnlyInTheJoinedForm_data();
    void quoteRemovalOnlyInTheJoinedForm();

    void holderSplitsOnlyAtCrLf_data();
    void holderSplitsOnlyAtCrLf();
    void runCompactionAgreesWithCompactPage_data();
    void runCompactionAgreesWithCompactPage();
    void everyByteValuePassesThrough();
    void largeInputs();

    void improvementPercent_data();
    void improvementPercent();
    void batchResultEntry();
    void derivedOptions_data();
    void derivedOptions();
};

void EngineTest::replaceAll_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("find");
    QTest::addColumn<QByteArray>("replacement");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("empty text") << QByteArray() << QByteArray("<em") << QByteArray("<i") << QByteArray();
    QTest::newRow("no occurrence") << QByteArray("<p>") << QByteArray("<em") << QByteArray("<i") << QByteArray("<p>");
    QTest::newRow("two in a row") << QByteArray("<em><em>") << QByteArray("<em") << QByteArray("<i") << QByteArray("<i><i>");
    QTest::newRow("at the very end") << QByteArray("x<strong") << QByteArray("<strong") << QByteArray("<b") << QByteArray("x<b");
    QTest::newRow("at the very start") << QByteArray("<strong>") << QByteArray("<strong") << QByteArray("<b") << QByteArray("<b>");
    QTest::newRow("case counts") << QByteArray("<EM><Strong>") << QByteArray("<em") << QByteArray("<i") << QByteArray("<EM><Strong>");
    QTest::newRow("no new occurrence from the junction") << QByteArray("<<emem") << QByteArray("<em") << QByteArray("<i") << QByteArray("<<iem");
    QTest::newRow("prefix match is generic") << QByteArray("<embed>") << QByteArray("<em") << QByteArray("<i") << QByteArray("<ibed>");
    QTest::newRow("remove only quotes") << QByteArray(200, '"') << QByteArray("\"") << QByteArray() << QByteArray();
    QTest::newRow("replacement completes a new occurrence") << QByteArray("ababa") << QByteArray("aba") << QByteArray("a") << QByteArray("a");
    QTest::newRow("removal joins a new occurrence") << QByteArray("aabb") << QByteArray("ab") << QByteArray() << QByteArray();
    QTest::newRow("NUL bytes are characters") << QByteArray("a\0<em\0", 6) << QByteArray("<em") << QByteArray("<i") << QByteArray("a\0<i\0", 5);
}

void EngineTest::replaceAll()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, find);
    QFETCH(QByteArray, replacement);
    QFETCH(QByteArray, expected);
    QCOMPARE(Bytes(ReplaceAll(Str(text), Str(find), Str(replacement))), expected);
    if (replacement.isEmpty())
        QCOMPARE(Bytes(RemoveAll(Str(text), Str(find))), expected);
}

void EngineTest::replaceAllOutsidePreconditionsEnds()
{
    // An empty find text or a replacement that is not shorter would loop for ever
    // under the repeated definition: they get one left-to-right scan instead.
    QCOMPARE(ReplaceAll("abc", "", "x"), std::string("abc"));
    QCOMPARE(ReplaceAll("aaa", "a", "aa"), std::string("aaaaaa"));
    QCOMPARE(ReplaceAll("abab", "ab", "ab"), std::string("abab"));
    QCOMPARE(RemoveAll("abc", ""), std::string("abc"));
}

void EngineTest::replaceAllMatchesTheRepeatedDefinition()
{
    // Every text over a small alphabet, against finds that overlap themselves.
    const std::string finds[] = {"aa", "aba", "ab", "aab", "abb", "b"};
    const std::string replacements[] = {"", "a", "b", "ba"};
    for (int length = 0; length <= 9; ++length) {
        for (int bits = 0; bits < (1 << length); ++bits) {
            std::string text;
            for (int k = 0; k < length; ++k)
                text.push_back((bits >> k) & 1 ? 'b' : 'a');
            for (const std::string& find : finds)
                for (const std::string& replacement : replacements)
                    if (replacement.size() < find.size())
                        QCOMPARE(ReplaceAll(text, find, replacement), NaiveReplaceAll(text, find, replacement));
        }
    }
}

void EngineTest::compactLine_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<bool>("removeQuotes");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("empty line becomes a blank") << QByteArray() << false << QByteArray(" ");
    QTest::newRow("trailing blanks vanish") << QByteArray("text   ") << false << QByteArray(" text");
    QTest::newRow("trailing tab stays") << QByteArray("text\t") << false << QByteArray(" text\t");
    QTest::newRow("indentation kept, one blank more") << QByteArray("  <li>item") << false << QByteArray("   <li>item");
    QTest::newRow("tab at the start gets the blank") << QByteArray("\t<li>") << false << QByteArray(" \t<li>");
    QTest::newRow("upper-case tags untouched") << QByteArray("<EM>x</EM>") << false << QByteArray("<EM>x</EM>");
    QTest::newRow("strong at the end of the line") << QByteArray("x <strong") << false << QByteArray(" x <b");
    QTest::newRow("strong before trailing blanks") << QByteArray("<strong   ") << false << QByteArray("<b");
    QTest::newRow("quote then tag keeps its quote and gets the blank") << QByteArray("\"<b>") << true << QByteArray(" \"<b>");
    QTest::newRow("lone CR is an ordinary character") << QByteArray("a\rb ") << false << QByteArray(" a\rb");
}

void EngineTest::compactLine()
{
    QFETCH(QByteArray, line);
    QFETCH(bool, removeQuotes);
    QFETCH(QByteArray, expected);
    QCOMPARE(Bytes(CompactLine(Str(line), removeQuotes)), expected);
}

void EngineTest::compactPage_data()
{
    QTest::addColumn<QByteArray>("page");
    QTest::addColumn<bool>("keepLineBreaks");
    QTest::addColumn<bool>("removeQuotes");
    QTest::addColumn<QByteArray>("expected");

    auto row = [](const char* name, const QByteArray& page, const CompactionOptions& o, const QByteArray& expected) {
        QTest::newRow(name) << page << o.keepLineBreaks << o.removeQuotes << expected;
    };

    // The basic rules.
    row("empty text, joined", "", Joined, " ");
    row("empty text, kept", "", Kept, " \r\n");
    row("one line gives itself back", "<p>Hello</p>", Joined, "<p>Hello</p>");
    row("strong and a text line", "<strong>Hi</strong>\r\nthere", Joined, "<b>Hi</b> there");
    row("final CR LF is an empty line", "a\r\n", Joined, " a ");
    row("kept form ends every line", "<html>\r\n<body>", Kept, "<html>\r\n<body>\r\n");
    row("kept form strips and shortens", "<em>a</em>  \r\ntext ", Kept, "<i>a</i>\r\n text\r\n");
    row("lone LF and CR stay inside their line", "a\nb\rc\r\n<p>", Kept, " a\nb\rc\r\n<p>\r\n");

    // Tags are shortened only where their name ends.
    row("embed keeps its name", "<embed src=a.wav>", Joined, "<embed src=a.wav>");
    row("strongest keeps its name", "<strongest>", Joined, "<strongest>");
    row("em with attributes", "<em class=x>a</em >", Joined, "<i class=x>a</i >");
    row("self-closing em", "<em/>", Joined, "<i/>");
    row("em before a tab or form feed", "<em\tx><em\fy>", Joined, "<i\tx><i\fy>");
    row("em before a lone LF", "<em\n>", Joined, "<i\n>");
    row("emphasis inside a comment is shortened too", "<!-- <em> -->", Joined, "<!-- <i> -->");
    row("em before a colon or a dash stays", "<em:x><em-y>", Joined, "<em:x><em-y>");

    // Only the quotes of a safe attribute value go.
    row("href loses its quotes", "<a href=\"a.htm\">", JoinedNoQuotes, "<a href=a.htm>");
    row("value with a blank keeps them", "<img alt=\"two words\" src=\"x.gif\">", JoinedNoQuotes,
        "<img alt=\"two words\" src=x.gif>");
    row("value before a slash keeps them", "<br class=\"a\"/>", JoinedNoQuotes, "<br class=\"a\"/>");
    row("running text keeps them", "Ele disse \"ol\xC3\xA1\"", JoinedNoQuotes, " Ele disse \"ol\xC3\xA1\"");
    row("empty value keeps them", "<p title=\"\">", JoinedNoQuotes, "<p title=\"\">");
    row("blank before the quote keeps them", "<a href= \"x\">", JoinedNoQuotes, "<a href= \"x\">");
    row("unsafe characters keep them", "<a b=\"x=y\" c=\"x'y\" d=\"a`b\" e=\"<p>\">", JoinedNoQuotes,
        "<a b=\"x=y\" c=\"x'y\" d=\"a`b\" e=\"<p>\">");
    row("closing quote at the end of the line", "<a href=\"x\"\r\ntitle=y>", JoinedNoQuotes, "<a href=x title=y>");
    row("value spanning lines keeps them", "<a title=\"one\r\ntwo\" href=\"z\">", JoinedNoQuotes,
        "<a title=\"one two\" href=z>");
    row("single-quoted value hides double quotes", "<a title='say \"hi\"' href=\"q\">", JoinedNoQuotes,
        "<a title='say \"hi\"' href=q>");
    row("end tag keeps them", "</a href=\"x\">", JoinedNoQuotes, "</a href=\"x\">");
    row("doctype keeps them", "<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01//EN\">", JoinedNoQuotes,
        "<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01//EN\">");
    row("xml declaration keeps them", "<?xml version=\"1.0\"?>", JoinedNoQuotes, "<?xml version=\"1.0\"?>");
    row("comment keeps them", "<!-- <a href=\"x\"> -->", JoinedNoQuotes, "<!-- <a href=\"x\"> -->");
    row("script content keeps them", "<script>a=\"<a href=\"x\">\";</script><a href=\"y\">", JoinedNoQuotes,
        "<script>a=\"<a href=\"x\">\";</script><a href=y>");
    row("style, title, textarea and xmp content keep them",
        "<style>a[href=\"x\"]{}</style><title>t=\"a\"</title><textarea>v=\"b\"</textarea><xmp>w=\"c\"</xmp>",
        JoinedNoQuotes,
        "<style>a[href=\"x\"]{}</style><title>t=\"a\"</title><textarea>v=\"b\"</textarea><xmp>w=\"c\"</xmp>");
    row("raw content ends at its own name in any case", "<SCRIPT>x</Script><a href=\"y\">", JoinedNoQuotes,
        "<SCRIPT>x</Script><a href=y>");
    row("a quoted > does not end the tag", "<a title=\"a>b\" href=\"c\">", JoinedNoQuotes,
        "<a title=\"a>b\" href=c>");
    row("tag spanning lines", "<a\r\nhref=\"x\">", JoinedNoQuotes, "<a href=x>");
    row("comment spanning lines", "<!--\r\n<a href=\"x\">\r\n--><a href=\"y\">", JoinedNoQuotes,
        "<!-- <a href=\"x\"> --><a href=y>");

    // Words stay apart where the lines of a page meet.
    row("text then inline tag", "Click\r\n<a href=x>here</a>", Joined, " Click <a href=x>here</a>");
    row("inline tags on two lines", "<a href=a>A-I</a>\r\n<a href=b>J-R</a>", Joined,
        "<a href=a>A-I</a> <a href=b>J-R</a>");
    row("bold then italic", "<b>x</b>\r\n<i>y</i>", Joined, "<b>x</b> <i>y</i>");
    row("paragraphs join tightly", "<p>x</p>\r\n<p>y</p>", Joined, "<p>x</p><p>y</p>");
    row("cells join tightly", "<td>1</td>\r\n<td>2</td>", Joined, "<td>1</td><td>2</td>");
    row("html and body join tightly", "<html>\r\n<body>", Joined, "<html><body>");
    row("block tag on the new line only", "<b>x</b>\r\n<div>", Joined, "<b>x</b><div>");
    row("block tag ends the line before only", "<br>\r\n<b>x</b>", Joined, "<br><b>x</b>");
    row("block names in any case", "<B>x</B>\r\n<TABLE>", Joined, "<B>x</B><TABLE>");
    row("declaration is block-level", "<!DOCTYPE html>\r\n<a>", Joined, "<!DOCTYPE html><a>");
    row("processing instruction is block-level", "<?xml?>\r\n<a>", Joined, "<?xml?><a>");
    row("comment is not block-level", "<!-- x -->\r\n<a>", Joined, "<!-- x --> <a>");
    row("tag begun on an earlier line is not block-level", "<p\r\nclass=x>\r\n<a>", Joined, "<p class=x> <a>");
    row("line before ends with text", "x\r\n<p>", Joined, " x <p>");
    row("line before ends with a blank", "\r\n<a>", Joined, " <a>");
    row("first line gets no join blank", "<a>x</a>", Joined, "<a>x</a>");
    row("kept form adds no join blank", "<a>x</a>\r\n<a>y</a>", Kept, "<a>x</a>\r\n<a>y</a>\r\n");
    row("shortened tags join as inline", "<strong>a</strong>\r\n<em>b</em>", Joined, "<b>a</b> <i>b</i>");

    // Preformatted text stays as written.
    row("pre block, joined", "<p>x</p>\r\n<pre>\r\na  b  \r\n  c\r\n</pre>\r\n<p>y</p>", Joined,
        "<p>x</p><pre>\r\na  b  \r\n  c\r\n</pre><p>y</p>");
    row("pre block, kept", "<p>x</p>\r\n<pre>\r\na  b  \r\n  c\r\n</pre>\r\n<p>y</p>", Kept,
        "<p>x</p>\r\n<pre>\r\na  b  \r\n  c\r\n</pre>\r\n<p>y</p>\r\n");
    row("empty line inside pre stays empty", "<pre>a\r\n\r\nb</pre>", Joined, "<pre>a\r\n\r\nb</pre>");
    row("tags inside pre still shortened", "<pre>\r\n  <strong>x</strong>  \r\n</pre>", Joined,
        "<pre>\r\n  <b>x</b>  \r\n</pre>");
    row("pre ends at its name in any case", "<PRE>\r\n a \r\n</Pre>\r\n text ", Joined,
        "<PRE>\r\n a \r\n</Pre>  text");
    row("pre start tag spanning lines", "<pre\r\nclass=x>\r\n  a\r\n</pre>", Joined,
        "<pre class=x>\r\n  a\r\n</pre>");
    row("listing, textarea and xmp are preformatted",
        "<listing>\r\n a \r\n</listing>\r\n<textarea>\r\n b \r\n</textarea>\r\n<xmp>\r\n c \r\n</xmp>", Joined,
        "<listing>\r\n a \r\n</listing> <textarea>\r\n b \r\n</textarea> <xmp>\r\n c \r\n</xmp>");
    row("a comment inside pre does not end it", "<pre>\r\n<!-- </pre> -->\r\n x \r\n</pre>", Joined,
        "<pre>\r\n<!-- </pre> -->\r\n x \r\n</pre>");
    row("a quoted </pre> inside pre does not end it", "<pre><a title=\"</pre>\">\r\n x \r\n</pre>", Joined,
        "<pre><a title=\"</pre>\">\r\n x \r\n</pre>");
    row("a line opening with the end tag is outside pre, joined", "<pre>\r\n a \r\n</pre>   \r\n<p>", Joined,
        "<pre>\r\n a \r\n</pre><p>");
    row("a line opening with the end tag is outside pre, kept", "<pre>\r\n a \r\n</pre>   \r\n<p>", Kept,
        "<pre>\r\n a \r\n</pre>\r\n<p>\r\n");
    row("a textarea end tag inside pre stays inside pre", "<pre><textarea>\r\n</textarea>  \r\n</pre>", Joined,
        "<pre><textarea>\r\n</textarea>  \r\n</pre>");
    row("unclosed pre at the end of the page", "<pre>\r\n  a  ", Joined, "<pre>\r\n  a  ");
    row("pre keeps quotes of its text but not of safe values", "<pre>\"a\" <a href=\"x\">\r\n</pre>", JoinedNoQuotes,
        "<pre>\"a\" <a href=x>\r\n</pre>");
    row("script is not preformatted", "<script>\r\n  var a;  \r\n</script>", Joined,
        "<script>   var a; </script>");
}

void EngineTest::compactPage()
{
    QFETCH(QByteArray, page);
    QFETCH(bool, keepLineBreaks);
    QFETCH(bool, removeQuotes);
    QFETCH(QByteArray, expected);
    const CompactionOptions options{keepLineBreaks, removeQuotes};
    QCOMPARE(Bytes(CompactPage(Str(page), options)), expected);
}

void EngineTest::quoteRemovalOnlyInTheJoinedForm_data()
{
    QTest::addColumn<CompactionOptions>("options");
    QTest::addColumn<QByteArray>("expected");
    const QByteArray page = "<a href=\"a.htm\">x</a>";
    QTest::newRow("joined, quotes kept") << Joined << page;
    QTest::newRow("joined, quotes removed") << JoinedNoQuotes << QByteArray("<a href=a.htm>x</a>");
    QTest::newRow("kept, quotes kept") << Kept << page + "\r\n";
    QTest::newRow("kept ignores quote removal") << KeptNoQuotes << page + "\r\n";
}

void EngineTest::quoteRemovalOnlyInTheJoinedForm()
{
    QFETCH(CompactionOptions, options);
    QFETCH(QByteArray, expected);
    QCOMPARE(Bytes(CompactPage("<a href=\"a.htm\">x</a>", options)), expected);
}

void EngineTest::holderSplitsOnlyAtCrLf_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QList<QByteArray>>("lines");
    QTest::newRow("empty text is one empty line") << QByteArray() << QList<QByteArray>{""};
    QTest::newRow("final CR LF ends with an empty line") << QByteArray("a\r\n") << QList<QByteArray>{"a", ""};
    QTest::newRow("lone CR and LF stay in their line") << QByteArray("a\rb\nc\r\nd") << QList<QByteArray>{"a\rb\nc", "d"};
    QTest::newRow("LF CR is no break") << QByteArray("a\n\rb") << QList<QByteArray>{"a\n\rb"};
    QTest::newRow("CR CR LF") << QByteArray("a\r\r\nb") << QList<QByteArray>{"a\r", "b"};
    QTest::newRow("a 1024-character line whole") << QByteArray(1024, 'x') << QList<QByteArray>{QByteArray(1024, 'x')};
    QTest::newRow("a longer line is never cut") << QByteArray(5000, 'y') + "\r\nz"
                                                << QList<QByteArray>{QByteArray(5000, 'y'), "z"};
}

void EngineTest::holderSplitsOnlyAtCrLf()
{
    QFETCH(QByteArray, text);
    QFETCH(QList<QByteArray>, lines);
    StringTextHolder holder(Str(text));
    QCOMPARE(holder.Length(), std::size_t(text.size()));
    const std::vector<std::string_view> fetched = FetchEditLines(holder);
    QCOMPARE(fetched.size(), std::size_t(lines.size()));
    for (std::size_t i = 0; i < fetched.size(); ++i)
        QCOMPARE(QByteArray(fetched[i].data(), qsizetype(fetched[i].size())), lines[qsizetype(i)]);
    QCOMPARE(holder.Line(fetched.size()), std::string_view());
}

void EngineTest::runCompactionAgreesWithCompactPage_data()
{
    QTest::addColumn<QByteArray>("page");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("mixed page") << QByteArray("<html>\r\n<p>Ol\xE1  \r\n<pre>\r\n a \r\n</pre>\r\n<a href=\"x\">y</a>\r\n");
    QTest::newRow("lone breaks") << QByteArray("\r\r\n\n\r\n\r");
}

void EngineTest::runCompactionAgreesWithCompactPage()
{
    QFETCH(QByteArray, page);
    for (const CompactionOptions& options : {Joined, JoinedNoQuotes, Kept}) {
        StringTextHolder holder(Str(page));
        const CompactionOutcome outcome = RunCompaction(holder, options);
        QVERIFY(outcome.succeeded);
        QCOMPARE(outcome.lengthBefore, std::size_t(page.size()));
        QCOMPARE(outcome.text, CompactPage(Str(page), options));
        QCOMPARE(CompactLines(FetchEditLines(holder), options), outcome.text);
        QCOMPARE(holder.Text(), Str(page));  // the holder itself is not changed
    }
}

void EngineTest::everyByteValuePassesThrough()
{
    // Every byte but "<", blanks, CR and LF inside one line of running text: nothing may change.
    std::string line;
    for (int c = 0; c < 256; ++c)
        if (c != '<' && c != ' ' && c != '\r' && c != '\n')
            line.push_back(char(c));
    QCOMPARE(CompactPage(line, Joined), " " + line);
    QCOMPARE(CompactPage(line, JoinedNoQuotes), " " + line);
    QCOMPARE(CompactPage(line, Kept), " " + line + "\r\n");
}

void EngineTest::largeInputs()
{
    // No size limit and no quadratic work: these finish at once or time the test out.
    const std::string quotes(200000, '"');
    QCOMPARE(CompactPage("<a title=" + quotes + ">", JoinedNoQuotes), "<a title=" + quotes + ">");
    QCOMPARE(RemoveAll(quotes, "\""), std::string());

    std::string oneLine;
    while (oneLine.size() < 1000000)
        oneLine += "<p class=\"c\"><strong>texto</strong> ";
    const std::string joined = CompactPage(oneLine, JoinedNoQuotes);
    QVERIFY(joined.size() < oneLine.size());
    QVERIFY(joined.find("<strong") == std::string::npos);
    QVERIFY(joined.find("class=c") != std::string::npos);

    std::string breaks;
    for (int i = 0; i < 1000000; ++i)
        breaks += "\r\n";
    QCOMPARE(CompactPage(breaks, Kept).size(), std::size_t(1000001 * 3));
    QCOMPARE(CompactPage(breaks, Joined), std::string(1000001, ' '));
}

void EngineTest::improvementPercent_data()
{
    QTest::addColumn<double>("compacted");
    QTest::addColumn<double>("before");
    QTest::addColumn<QString>("expected");
    QTest::newRow("1000 to 800 is 25%") << 800.0 << 1000.0 << "25%";
    QTest::newRow("1000 to 700 is 42%") << 700.0 << 1000.0 << "42%";
    QTest::newRow("halving is 100%") << 500.0 << 1000.0 << "100%";
    QTest::newRow("1000 to 999 is 0%") << 999.0 << 1000.0 << "0%";
    QTest::newRow("23 to 20 rounds down to 14%") << 20.0 << 23.0 << "14%";
    QTest::newRow("longer than the file drops toward zero") << 130.0 << 100.0 << "-23%";
    QTest::newRow("empty file cannot be measured") << 5.0 << 0.0 << QString();
    QTest::newRow("empty result cannot be measured") << 0.0 << 5.0 << QString();
}

void EngineTest::improvementPercent()
{
    QFETCH(double, compacted);
    QFETCH(double, before);
    QFETCH(QString, expected);
    const std::optional<std::string> text = ImprovementText(compacted, before);
    QCOMPARE(text ? QString::fromStdString(*text) : QString(), expected);
}

void EngineTest::batchResultEntry()
{
    QCOMPARE(BatchResultEntry("index.htm", true, 800, 1000), std::string("index.htm\t25%"));
    QCOMPARE(BatchResultEntry("grande.htm", false), std::string("grande.htm\t0%"));
}

void EngineTest::derivedOptions_data()
{
    QTest::addColumn<bool>("scripts");
    QTest::addColumn<bool>("imageMaps");
    QTest::addColumn<bool>("fontOptions");
    QTest::addColumn<bool>("keepLineBreaks");
    QTest::addColumn<bool>("removeQuotes");
    QTest::newRow("defaults") << true << true << false << true << false;
    QTest::newRow("scripts only") << true << false << false << true << true;
    QTest::newRow("image maps keep quotes") << false << true << false << false << false;
    QTest::newRow("font lists keep quotes") << false << false << true << false << false;
    QTest::newRow("nothing declared") << false << false << false << false << true;
}

void EngineTest::derivedOptions()
{
    QFETCH(bool, scripts);
    QFETCH(bool, imageMaps);
    QFETCH(bool, fontOptions);
    QFETCH(bool, keepLineBreaks);
    QFETCH(bool, removeQuotes);
    const CompactionOptions o = DeriveCompactionOptions({scripts, imageMaps, fontOptions});
    QCOMPARE(o.keepLineBreaks, keepLineBreaks);
    QCOMPARE(o.removeQuotes, removeQuotes);
}

QTEST_GUILESS_MAIN(EngineTest)
#include "engine_test.moc"
