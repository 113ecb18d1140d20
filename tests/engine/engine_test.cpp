/*
 * Checks the page compaction engine with Qt Test, by comparing exact output bytes. Most cases sit
 * in data tables: a slot ending in _data fills rows of page, options and expected bytes, and the
 * slot it is named after fetches one row and runs it through Compact, which runs the page through
 * two walkers and reports any difference. The remaining tests call the engine directly: byte
 * classifications against a reference, very large pages, the percentage text and the choice of
 * options. The tests share no state beyond the four option constants, so each can run alone.
 */
#include "engine/compaction.h"
#include "engine/finder.h"
#include "engine/walkers.h"

#include <QTest>

#include <cctype>
#include <string>

// Makes the options struct usable as a test data column, since addColumn and QFETCH work through
// Qt's meta-type system. The macro has to stand at global scope, outside any namespace, with the
// type fully qualified.
Q_DECLARE_METATYPE(veltrano::CompactionOptions)

using namespace veltrano;

namespace {

// The joined form writes the lines of a page into one; the kept form leaves the line breaks in.
// Designated initializers must follow the order in which the struct declares its members.
const CompactionOptions Joined{.keepLineBreaks = false, .removeQuotes = false};
const CompactionOptions JoinedNoQuotes{.keepLineBreaks = false, .removeQuotes = true};
const CompactionOptions Kept{.keepLineBreaks = true, .removeQuotes = false};
const CompactionOptions KeptNoQuotes{.keepLineBreaks = true, .removeQuotes = true};

// Both conversions pass the size along with the pointer. Built from the pointer alone, the result
// would end at the first zero byte. Each returns a copy, so it may outlive its argument.
QByteArray Bytes(const std::string& s) { return QByteArray(s.data(), qsizetype(s.size())); }
std::string Str(const QByteArray& b) { return std::string(b.constData(), std::size_t(b.size())); }

// The page compacted by both walkers, which must give the same bytes: a rule
// that reaches only one of them fails here, wherever the table puts it.
QByteArray Compact(const QByteArray& page, const CompactionOptions& options)
{
    // The same page and options go through both entry points. The window result is the one
    // returned, so a row's expected bytes are compared with that one.
    const std::string windows = CompactPage(Str(page), options);
    const std::string scan = detail::CompactPageWith(Str(page), options, detail::Walkers::ScanOnly);
    // qFail is called as a function because the QFAIL macro contains a bare return, which does not
    // compile in a function that returns a value. It records the failure and comes back, so the
    // caller still goes on to its own comparison.
    if (scan != windows)
        QTest::qFail(("the scan alone gives \"" + scan + "\", the window pass \"" + windows + "\"").c_str(), __FILE__,
                     __LINE__);
    return Bytes(windows);
}

}  // namespace

// Qt Test calls the private slots as tests in the order of their declaration. A slot ending in
// _data is not a test: it runs before the slot with the same name minus the suffix, which is then
// called once for each row. A new test therefore needs nothing but a slot here and its definition.
class EngineTest : public QObject {
    Q_OBJECT

private slots:
    void compactPage_data();
    void compactPage();
    void joinAtEachBlockName_data();
    void joinAtEachBlockName();

    void quoteRemovalOnlyInTheJoinedForm_data();
    void quoteRemovalOnlyInTheJoinedForm();

    void everyByteValuePassesThrough();
    void everyClassificationFindsTheSameBytes();
    void largeInputs();

    void improvementPercent_data();
    void improvementPercent();
    void derivedOptions_data();
    void derivedOptions();
};

// The column names and types are matched at run time with the QFETCH lines in compactPage, so a
// renamed or retyped column must change in both places. Row names identify a failure in the output
// and should stay unique.
void EngineTest::compactPage_data()
{
    QTest::addColumn<QByteArray>("page");
    QTest::addColumn<bool>("keepLineBreaks");
    QTest::addColumn<bool>("removeQuotes");
    QTest::addColumn<QByteArray>("expected");

    // The QByteArray parameters matter: Qt Test stores a streamed string literal as a QString,
    // which would not match the QByteArray columns. The options are split into two plain bool
    // columns, so this table does not need the meta-type.
    auto row = [](const char* name, const QByteArray& page, const CompactionOptions& o, const QByteArray& expected) {
        QTest::newRow(name) << page << o.keepLineBreaks << o.removeQuotes << expected;
    };

    // The basic rules.
    row("empty text, joined", "", Joined, " ");
    // Even an empty page has one line. That line does not begin with "<", so it gets a blank in
    // front, and the kept form then adds a break.
    row("empty text, kept", "", Kept, " \r\n");
    row("one line gives itself back", "<p>Hello</p>", Joined, "<p>Hello</p>");
    row("strong and a text line", "<strong>Hi</strong>\r\nthere", Joined, "<b>Hi</b> there");
    // One break makes two lines. The first gives " a", the second is empty and gives only its
    // front blank, so the result is " a " with no further blank for the join.
    row("final CR LF is an empty line", "a\r\n", Joined, " a ");
    row("kept form ends every line", "<html>\r\n<body>", Kept, "<html>\r\n<body>\r\n");
    row("kept form strips and shortens", "<em>a</em>  \r\ntext ", Kept, "<i>a</i>\r\n text\r\n");
    row("a lone CR stays inside its line", "a\rb\r\n<p>", Kept, " a\rb\r\n<p>\r\n");
    row("trailing blanks vanish", "text   ", Joined, " text");
    row("trailing tab stays", "text\t", Joined, " text\t");
    // The front blank is added to the indentation, not swapped for it: two blanks before the tag
    // become three.
    row("indentation kept, one blank more", "  <li>item", Joined, "   <li>item");
    row("tab at the start gets the blank", "\t<li>", Joined, " \t<li>");
    // The first line is "a", CR and two blanks. The blanks are the last bytes, so they go, while
    // the lone CR is part of the text and stays. With the line's own CR LF after it, the output
    // has two CRs in a row.
    row("a lone CR before the blanks keeps them from the end", "a\r  \r\n<p>", Kept, " a\r\r\n<p>\r\n");
    // The blanks both end the tag name and vanish as trailing blanks. The name must still count as
    // ended once they are gone, or the tag would not be shortened.
    row("strong before trailing blanks", "<strong   ", Joined, "<b");
    row("quote then tag keeps its quote and gets the blank", "\"<b>", JoinedNoQuotes, " \"<b>");

    // A line ends at LF; CR LF is one break. A break that stays is written as
    // it was, and the line-preserving form ends the page with its first break.
    row("LF page, kept", "<p>a  \n<p>b\n", Kept, "<p>a\n<p>b\n \n");
    row("LF page, joined", "<p>a</p>\ntext  \n<b>x</b>", Joined, "<p>a</p> text <b>x</b>");
    row("LF page, joined without quotes", "<a href=\"x\"\ntitle=y>\n<p>", JoinedNoQuotes, "<a href=x title=y><p>");
    // Only blanks at the very end of a line go. The second line is "b", blank, tab, blank: the
    // last blank is dropped, but the one before the tab is held in place by it.
    row("blanks before each LF go", "a  \nb \t \n", Joined, " a b \t ");
    row("mixed page keeps each break, ends with its first", "<p>a \r\n<p>b \n<p>c", Kept, "<p>a\r\n<p>b\n<p>c\r\n");
    row("mixed page beginning with LF ends with LF", "<p>a\n<p>b\r\n<p>c", Kept, "<p>a\n<p>b\r\n<p>c\n");
    row("page without a break ends with CR LF", "<p>a", Kept, "<p>a\r\n");
    row("lone CR before an LF is text", "a\rb  \n<p>", Kept, " a\rb\n<p>\n");
    // Only the CR directly before the LF belongs to the break. The line is thus "a", blank, CR,
    // and its blank is not trailing. The empty line after it gives the final blank and CR LF.
    row("CR before CR LF stays on its line", "a \r\r\n", Kept, " a \r\r\n \r\n");
    row("pre keeps its LF lines", "<p>x</p>\n<pre>\na  \n</pre>\n<p>y", Joined, "<p>x</p><pre>\na  \n</pre><p>y");
    row("pre keeps mixed lines", "<pre>a \r\nb \n</pre>\n<p>", Joined, "<pre>a \r\nb \n</pre><p>");
    row("value across LF lines", "<a title=\"a  \nb\">x</a>", JoinedNoQuotes, "<a title=\"a  \nb\">x</a>");
    row("script keeps its LF lines", "<script>\n// x  \nf()\n</script>\n<p>", Joined,
        "<script>\n// x  \nf()\n</script><p>");
    // The three blanks before each item are two of indentation and one front blank. The blank
    // before the closing ul is the gap an item asks for, and the last one is the empty line after
    // the final LF.
    row("an LF page's items keep their gap", "<ul>\n  <li>a</li>\n  <li>b</li>\n</ul>\n", Joined,
        "<ul>   <li>a</li>   <li>b</li> </ul> ");

    // A byte-order mark stays at byte 0; the first line begins after it.
    row("mark before a doctype, joined", "\xEF\xBB\xBF<!DOCTYPE html>\n<html>", Joined,
        "\xEF\xBB\xBF<!DOCTYPE html><html>");
    row("mark before a doctype, kept", "\xEF\xBB\xBF<!DOCTYPE html>\r\n<html>", Kept,
        "\xEF\xBB\xBF<!DOCTYPE html>\r\n<html>\r\n");
    // The front blank goes between the mark and the text, because the line starts only at byte 3.
    // In these literals a hex escape swallows every hex digit that follows, so text after the mark
    // must not begin with 0 to 9 or a to f unless the literal is split.
    row("mark before text", "\xEF\xBB\xBFtexto  \n", Kept, "\xEF\xBB\xBF texto\n \n");
    row("mark alone", "\xEF\xBB\xBF", Joined, "\xEF\xBB\xBF ");
    row("mark before a tag, quotes removed", "\xEF\xBB\xBF<html lang=\"pt\">", JoinedNoQuotes,
        "\xEF\xBB\xBF<html lang=pt>");
    row("mark past byte 0 is text", "<p>\xEF\xBB\xBF", Joined, "<p>\xEF\xBB\xBF");
    // Two of the three bytes do not make a mark, so the line starts at byte 0 with something other
    // than "<" and gets its blank there.
    row("half a mark is text", "\xEF\xBB<p>", Joined, " \xEF\xBB<p>");

    // Code that a parser takes for a comment comes out byte for byte.
    row("server code, joined", "<p>a</p>\n<?php // nota  \n$x = \"<em>\";  \n?>\n<p>b", Joined,
        "<p>a</p><?php // nota  \n$x = \"<em>\";  \n?><p>b");
    row("server code, kept", "<?php echo 1; ?>  \n<?php\n  f();  \n?>", Kept,
        "<?php echo 1; ?>\n<?php\n  f();  \n?>\n");
    row("server code keeps its quotes and tags", "<?php $a = \"x\"; echo '<strong>'; ?><a href=\"y\">",
        JoinedNoQuotes, "<?php $a = \"x\"; echo '<strong>'; ?><a href=y>");
    row("asp code, joined", "<% if x then %>\n<em>a</em>\n<%\n' c  \n%>", Joined,
        "<% if x then %> <i>a</i> <%\n' c  \n%>");
    // Code opened with a question mark ends only with one. The ">" of the comparison and the
    // percent end that follows are passed over, and the break after the real end joins with the
    // front blank of x.
    row("code ends only at its own end", "<?php $a = 1 > 0; %> ?>\nx", Joined, "<?php $a = 1 > 0; %> ?> x");
    // The one question mark serves both the opening and the end. A comment is stricter, as the
    // later row about its two dashes shows.
    row("<?> ends at once", "<?>\nx", Joined, "<?> x");
    // The last line is empty but still lies inside the code, so it gets no front blank and the
    // page comes out unchanged.
    row("code without an end runs to the end of the page", "<?php\necho 1;  \n", Joined, "<?php\necho 1;  \n");
    row("code inside pre", "<pre>\n<?php\n?>\n</pre>", Joined, "<pre>\n<?php\n?>\n</pre>");
    row("conditional comment, joined", "<!--[if IE]>\n<script>\n// x  \n</script>\n<![endif]-->\n<p>", Joined,
        "<!--[if IE]>\n<script>\n// x  \n</script>\n<![endif]--><p>");
    // The blanks and CR LF inside the conditional comment stay, and so does its em. The blanks
    // after its end are trailing blanks as usual, and the em on the next line is shortened again.
    row("conditional comment keeps its tags", "<!--[if lt IE 9]><em>x</em>  \r\n<![endif]-->  \r\n<em>", Joined,
        "<!--[if lt IE 9]><em>x</em>  \r\n<![endif]--> <i>");
    row("conditional comment in upper case", "<!--[IF IE]>\n a \n<![endif]-->", Joined,
        "<!--[IF IE]>\n a \n<![endif]-->");
    // The blank between the dashes and the bracket makes this no conditional comment. Its text
    // follows the usual rules: "a" loses two trailing blanks and "b" gets one in front.
    row("an ordinary comment still joins", "<!-- [x] -->\n<!-- a  \nb -->", Joined, "<!-- [x] --> <!-- a b -->");

    // Quote removal keeps the quotes of what a template fills in later.
    row("template placeholders keep their quotes",
        "<div class=\"%CLASSES%\" data-aos=\"{{FadeEffectName}}\" x=\"{%a%}\" y=\"${b}\">", JoinedNoQuotes,
        "<div class=\"%CLASSES%\" data-aos=\"{{FadeEffectName}}\" x=\"{%a%}\" y=\"${b}\">");
    // The value of v has both E2 and 80 between percent signs and still loses its quotes, so two
    // percent signs with something between them are not enough to count as a placeholder.
    row("percent signs and braces alone are no template",
        "<p z=\"50%\" u=\"a%20b\" v=\"%E2%80%99\" w=\"{a}\" t=\"$a\">", JoinedNoQuotes,
        "<p z=50% u=a%20b v=%E2%80%99 w={a} t=$a>");
    // The placeholder starts 36 bytes into the value, so a check that looked only at the first 32
    // bytes would miss it and drop the quotes.
    row("a placeholder in a long value", "<a href=\"https://example.com/a/b/c/d/e/f/g/h/%PAGE_NAME%.html\">",
        JoinedNoQuotes, "<a href=\"https://example.com/a/b/c/d/e/f/g/h/%PAGE_NAME%.html\">");

    // A CSS string keeps its line breaks, and so does a break after a backslash.
    row("CSS string continued across lines", "<style>\na:after { content: \"um \\\n dois\" }  \n</style>", Joined,
        "<style> a:after { content: \"um \\\n dois\" } </style>");
    // The first break is kept and also ends the string. The quote after y therefore opens a new
    // string, which runs to the end of its line, and this is why the break before the style end
    // tag is kept as well.
    row("line break inside a CSS string", "<style>a { content: \"x  \ny\" }\n</style>", Joined,
        "<style>a { content: \"x  \ny\" }\n</style>");
    row("backslash at the end of a style line", "<style>a{b:c\\  \r\nd}</style>", Joined,
        "<style>a{b:c\\  \r\nd}</style>");
    row("single-quoted CSS string", "<style>a{content:'x \ny'}</style>", Joined, "<style>a{content:'x \ny'}</style>");
    row("an escaped quote does not end a CSS string", "<style>a{content:\"\\\"  \nb\"}</style>", Joined,
        "<style>a{content:\"\\\"  \nb\"}</style>");
    row("a quote in a CSS comment opens no string", "<style>/* don't */\na {}\n</style>", Joined,
        "<style>/* don't */ a {} </style>");
    // The break that cuts the string off is kept, but it also ends the string. The line with the
    // brace then begins outside any string, so the next break is replaced by the front blank of
    // "b".
    row("a CSS string ends at the line break", "<style>a{content:\"x\n}\nb{}</style>", Joined,
        "<style>a{content:\"x\n} b{}</style>");
    row("a CSS string's blanks stay in the line-preserving form", "<style>a{content:\"x  \n\"}</style>", Kept,
        "<style>a{content:\"x  \n\"}</style>\n");
    row("strings in other raw text are no CSS", "<title>\"a  \nb\"</title>", Joined, "<title>\"a b\"</title>");
    // The end tag of style also ends the open string. If the string state survived it, the break
    // before the p would be kept instead of joined.
    row("the style ends inside a CSS string", "<style>a{content:\"</style>\n<p>", Joined,
        "<style>a{content:\"</style><p>");

    // Tags are shortened only where their name ends, and only in markup.
    row("upper-case tags untouched", "<EM>x</EM>", Joined, "<EM>x</EM>");
    row("embed keeps its name", "<embed src=a.wav>", Joined, "<embed src=a.wav>");
    row("strongest keeps its name", "<strongest>", Joined, "<strongest>");
    row("em with attributes", "<em class=x>a</em >", Joined, "<i class=x>a</i >");
    row("self-closing em", "<em/>", Joined, "<i/>");
    row("em before a tab or form feed", "<em\tx><em\fy>", Joined, "<i\tx><i\fy>");
    // The end of a line ends the tag name. The next line holds only ">", which is not "<", so it
    // gets a front blank and the result has a blank inside the tag.
    row("em at the end of an LF line", "<em\n>", Joined, "<i >");
    row("strong at the end of a line", "x <strong\r\nclass=a>", Kept, " x <b\r\n class=a>\r\n");
    row("em before a colon or a dash stays", "<em:x><em-y>", Joined, "<em:x><em-y>");
    row("emphasis inside a comment is shortened too", "<!-- <em> -->", Joined, "<!-- <i> -->");
    row("emphasis inside pre is shortened", "<pre><em>a</em></pre>", Joined, "<pre><i>a</i></pre>");
    row("emphasis inside listing is shortened", "<listing><strong>a</strong></listing>", Joined,
        "<listing><b>a</b></listing>");
    row("title text keeps its em", "<title>Use <em> here</title>", Joined, "<title>Use <em> here</title>");
    row("textarea example keeps its tags", "<textarea><em>x</em></textarea>", Joined,
        "<textarea><em>x</em></textarea>");
    row("script building markup keeps it", "<script>s='<strong>'+t+'</strong>'</script>", Joined,
        "<script>s='<strong>'+t+'</strong>'</script>");
    row("style and xmp keep theirs", "<style>/*<em>*/</style><xmp><em></xmp>", Joined,
        "<style>/*<em>*/</style><xmp><em></xmp>");
    row("an attribute value keeps its em", "<a title=\"<em>\" alt='</strong>'>", Joined,
        "<a title=\"<em>\" alt='</strong>'>");
    // The first em lies inside the still open a tag and is no tag of its own. The ">" after it
    // closes the a, so the closing em comes in running text and is shortened.
    row("a < inside a tag is no tag", "<a <em>x</em>", Joined, "<a <em>x</i>");
    row("after the raw text ends, tags are shortened again", "<title><em></title><em>", Joined,
        "<title><em></title><i>");

    // Only the quotes of a safe attribute value go.
    row("href loses its quotes", "<a href=\"a.htm\">", JoinedNoQuotes, "<a href=a.htm>");
    row("value with a blank keeps them", "<img alt=\"two words\" src=\"x.gif\">", JoinedNoQuotes,
        "<img alt=\"two words\" src=x.gif>");
    // Without quotes the slash would become part of the value, giving "a/" instead of "a".
    row("value before a slash keeps them", "<br class=\"a\"/>", JoinedNoQuotes, "<br class=\"a\"/>");
    row("running text keeps them", "Ele disse \"ol\xC3\xA1\"", JoinedNoQuotes, " Ele disse \"ol\xC3\xA1\"");
    row("empty value keeps them", "<p title=\"\">", JoinedNoQuotes, "<p title=\"\">");
    row("blank before the quote keeps them", "<a href= \"x\">", JoinedNoQuotes, "<a href= \"x\">");
    // Each value holds one kind of character that HTML does not allow in an unquoted value: an
    // equals sign, an apostrophe, a backtick and angle brackets.
    row("unsafe characters keep them", "<a b=\"x=y\" c=\"x'y\" d=\"a`b\" e=\"<p>\">", JoinedNoQuotes,
        "<a b=\"x=y\" c=\"x'y\" d=\"a`b\" e=\"<p>\">");
    // A line end directly after the closing quote counts as the end of the value, because the join
    // leaves a blank there. The row with a lone CR differs: that CR is text, and the quotes stay.
    row("closing quote at the end of the line", "<a href=\"x\"\r\ntitle=y>", JoinedNoQuotes, "<a href=x title=y>");
    row("closing quote before trailing blanks", "<a href=\"x\"   \r\ntitle=y>", JoinedNoQuotes,
        "<a href=x title=y>");
    row("closing quote before a lone CR keeps them", "<a href=\"x\"\r>", JoinedNoQuotes, "<a href=\"x\"\r>");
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
    // The ">" inside the first value must not close the tag, otherwise href would count as running
    // text and keep its quotes.
    row("a quoted > does not end the tag", "<a title=\"a>b\" href=\"c\">", JoinedNoQuotes,
        "<a title=\"a>b\" href=c>");
    row("tag spanning lines", "<a\r\nhref=\"x\">", JoinedNoQuotes, "<a href=x>");
    row("comment spanning lines", "<!--\r\n<a href=\"x\">\r\n--><a href=\"y\">", JoinedNoQuotes,
        "<!-- <a href=\"x\"> --><a href=y>");
    // The dashes of the opening cannot double as the end, so the comment stays open across the
    // break and the href inside it keeps its quotes.
    row("a comment needs its own two dashes to end", "<!-->\r\n<a href=\"x\">-->", JoinedNoQuotes,
        "<!--> <a href=\"x\">-->");

    // An attribute value that spans a line break comes out byte for byte.
    row("value across lines, joined", "<a title=\"a  \r\nb\">x</a>\r\n<li>a</li>\r\n<li>b</li>", Joined,
        "<a title=\"a  \r\nb\">x</a> <li>a</li> <li>b</li>");
    row("value across lines, kept", "<a href=\"a  \r\n  b\">", Kept, "<a href=\"a  \r\n  b\">\r\n");
    row("value across lines keeps its quotes", "<a title=\"one\r\ntwo\" href=\"z\">", JoinedNoQuotes,
        "<a title=\"one\r\ntwo\" href=z>");
    row("single-quoted value across lines", "<a title='a \r\n b'>\r\nx", Joined, "<a title='a \r\n b'> x");
    row("line ending right after the opening quote", "<a title=\"\r\nx\">", Joined, "<a title=\"\r\nx\">");
    // One line end is inside the value and the other is not. The blanks after x and the break are
    // kept, while those after the closing ">" go and y brings its own front blank.
    row("value closing at the start of the next line", "<a title=\"x  \r\n\">  \r\ny", Joined,
        "<a title=\"x  \r\n\"> y");
    row("value across three lines", "<a title=\"1 \r\n\r\n 3\">", Joined, "<a title=\"1 \r\n\r\n 3\">");
    row("quotes in running text do not hold a line", "Ele disse \"a  \r\nb\"", Joined, " Ele disse \"a b\"");
    row("quotes in a comment do not hold a line", "<!-- \"a  \r\nb\" -->", Joined, "<!-- \"a b\" -->");
    row("quotes in an end tag do not hold a line", "</a title=\"a  \r\nb\">", Joined, "</a title=\"a b\">");

    // Words stay apart where the lines of a page meet.
    row("text then inline tag", "Click\r\n<a href=x>here</a>", Joined, " Click <a href=x>here</a>");
    row("inline tags on two lines", "<a href=a>A-I</a>\r\n<a href=b>J-R</a>", Joined,
        "<a href=a>A-I</a> <a href=b>J-R</a>");
    row("bold then italic", "<b>x</b>\r\n<i>y</i>", Joined, "<b>x</b> <i>y</i>");
    row("paragraphs join tightly", "<p>x</p>\r\n<p>y</p>", Joined, "<p>x</p><p>y</p>");
    row("html and body join tightly", "<html>\r\n<body>", Joined, "<html><body>");
    row("block tag on the new line only", "<b>x</b>\r\n<div>", Joined, "<b>x</b><div>");
    row("block tag ends the line before only", "<br>\r\n<b>x</b>", Joined, "<br><b>x</b>");
    row("block names in any case", "<B>x</B>\r\n<TABLE>", Joined, "<B>x</B><TABLE>");
    row("declaration is block-level", "<!DOCTYPE html>\r\n<a>", Joined, "<!DOCTYPE html><a>");
    row("server code may write text, so it keeps the gap", "<?xml?>\r\n<a>\r\n<?php?>", Joined, "<?xml?> <a> <?php?>");
    row("a declaration after server code joins tightly", "<?xml?>\r\n<!DOCTYPE html>", Joined, "<?xml?><!DOCTYPE html>");
    row("comment is not block-level", "<!-- x -->\r\n<a>", Joined, "<!-- x --> <a>");
    // The line before the last break is "class=x>" and holds no "<". The p was opened one line
    // earlier and is not looked up, so the gap stays.
    row("tag begun on an earlier line is not block-level", "<p\r\nclass=x>\r\n<a>", Joined, "<p class=x> <a>");
    row("the last < of the line decides", "<p><a href=x>\r\n<b>", Joined, "<p><a href=x> <b>");
    // The last "<" of the first line is the one inside the title value. The name read there is p,
    // hence the tight join between two b tags.
    row("a < inside a value counts as the last", "<b title=\"<p>\">\r\n<b>", Joined, "<b title=\"<p>\"><b>");
    row("line before ends with text", "x\r\n<p>", Joined, " x <p>");
    row("line before ends with a blank", "\r\n<a>", Joined, " <a>");
    row("first line gets no join blank", "<a>x</a>", Joined, "<a>x</a>");
    row("kept form adds no join blank", "<a>x</a>\r\n<a>y</a>", Kept, "<a>x</a>\r\n<a>y</a>\r\n");
    row("shortened tags join as inline", "<strong>a</strong>\r\n<em>b</em>", Joined, "<b>a</b> <i>b</i>");

    // List items and cells keep the gap, whatever meets them.
    row("items of an inline list stay apart", "<li>Home</li>\r\n<li>Download</li>", Joined,
        "<li>Home</li> <li>Download</li>");
    row("cells keep the gap", "<td>1</td>\r\n<td>2</td>", Joined, "<td>1</td> <td>2</td>");
    row("an item next to a block keeps it", "<ul>\r\n<li>a</li>\r\n</ul>", Joined, "<ul> <li>a</li> </ul>");
    row("an item next to a declaration keeps it", "<!DOCTYPE x>\r\n<dt>", Joined, "<!DOCTYPE x> <dt>");
    row("an item in upper case keeps it", "<P>\r\n<DD>", Joined, "<P> <DD>");
    row("a name that begins like an item is none", "<p>\r\n<lix>", Joined, "<p><lix>");
    // The empty line between the items comes out as one blank. The gap is left out because the
    // output already ends with a blank.
    row("an item after a blank line gets no second blank", "<li>a</li>\r\n\r\n<li>b</li>", Joined,
        "<li>a</li> <li>b</li>");
    row("an item after text ending with a blank", "a  \r\n<li>", Joined, " a <li>");

    // Preformatted text stays as written.
    row("pre block, joined", "<p>x</p>\r\n<pre>\r\na  b  \r\n  c\r\n</pre>\r\n<p>y</p>", Joined,
        "<p>x</p><pre>\r\na  b  \r\n  c\r\n</pre><p>y</p>");
    row("pre block, kept", "<p>x</p>\r\n<pre>\r\na  b  \r\n  c\r\n</pre>\r\n<p>y</p>", Kept,
        "<p>x</p>\r\n<pre>\r\na  b  \r\n  c\r\n</pre>\r\n<p>y</p>\r\n");
    row("empty line inside pre stays empty", "<pre>a\r\n\r\nb</pre>", Joined, "<pre>a\r\n\r\nb</pre>");
    row("tags inside pre still shortened", "<pre>\r\n  <strong>x</strong>  \r\n</pre>", Joined,
        "<pre>\r\n  <b>x</b>  \r\n</pre>");
    // The line after the closing tag is outside the preformatted text. Its own leading blank and
    // the added one make two, and its trailing blank goes.
    row("pre ends at its name in any case", "<PRE>\r\n a \r\n</Pre>\r\n text ", Joined,
        "<PRE>\r\n a \r\n</Pre>  text");
    row("pre start tag spanning lines", "<pre\r\nclass=x>\r\n  a\r\n</pre>", Joined,
        "<pre class=x>\r\n  a\r\n</pre>");
    row("listing, textarea and xmp are preformatted",
        "<listing>\r\n a \r\n</listing>\r\n<textarea>\r\n b \r\n</textarea>\r\n<xmp>\r\n c \r\n</xmp>", Joined,
        "<listing>\r\n a \r\n</listing> <textarea>\r\n b \r\n</textarea> <xmp>\r\n c \r\n</xmp>");
    // The end tag inside the comment is not seen as one, so the line with x is still preformatted
    // and keeps its blanks on both sides.
    row("a comment inside pre does not end it", "<pre>\r\n<!-- </pre> -->\r\n x \r\n</pre>", Joined,
        "<pre>\r\n<!-- </pre> -->\r\n x \r\n</pre>");
    row("a quoted </pre> inside pre does not end it", "<pre><a title=\"</pre>\">\r\n x \r\n</pre>", Joined,
        "<pre><a title=\"</pre>\">\r\n x \r\n</pre>");
    row("a textarea end tag inside pre stays inside pre", "<pre><textarea>\r\n</textarea>  \r\n</pre>", Joined,
        "<pre><textarea>\r\n</textarea>  \r\n</pre>");
    row("unclosed pre at the end of the page", "<pre>\r\n  a  ", Joined, "<pre>\r\n  a  ");
    row("unclosed pre at the end of the page, kept", "<pre>\r\n  a  ", Kept, "<pre>\r\n  a  \r\n");
    row("pre keeps quotes of its text but not of safe values", "<pre>\"a\" <a href=\"x\">\r\n</pre>", JoinedNoQuotes,
        "<pre>\"a\" <a href=x>\r\n</pre>");

    // The end of a line decides its trailing blanks; its start decides the blank in front.
    row("a line opening pre keeps its blanks", "<pre>T() { \r\nfoo  \r\n</pre>  \r\ntext  ", Joined,
        "<pre>T() { \r\nfoo  \r\n</pre> text");
    row("a line opening pre keeps its blanks, kept", "<pre>x   \r\n</pre>", Kept, "<pre>x   \r\n</pre>\r\n");
    row("a line opening with the end tag is outside pre, joined", "<pre>\r\n a \r\n</pre>   \r\n<p>", Joined,
        "<pre>\r\n a \r\n</pre><p>");
    row("a line opening with the end tag is outside pre, kept", "<pre>\r\n a \r\n</pre>   \r\n<p>", Kept,
        "<pre>\r\n a \r\n</pre>\r\n<p>\r\n");
    // The line begins inside pre, so its leading blank is its own and none is added. It ends
    // outside pre, so its trailing blanks go. The two ends of a line must be judged separately.
    row("a line closing pre loses its blanks but gets none in front", "<pre>\r\n a </pre>  \r\nb", Joined,
        "<pre>\r\n a </pre> b");
    row("a line closing pre loses its blanks, kept", "<pre>\r\n a </pre>  \r\nb", Kept,
        "<pre>\r\n a </pre>\r\n b\r\n");
    row("text, then pre to the end of the line", "x <pre>  \r\n y", Joined, " x <pre>  \r\n y");
    row("an empty line then pre", "\r\n<pre>", Joined, " <pre>");
    // Preformatted text starts only after the ">" of the start tag. The break here falls inside
    // the tag, so its blanks go and the lines join.
    row("blanks inside the pre start tag go", "<pre   \r\nclass=x>", Joined, "<pre class=x>");

    // Script content is preformatted; its start tag is not.
    row("script lines, joined", "<script>\r\n// c\r\nf()  \r\n</script>\r\n<p>x", Joined,
        "<script>\r\n// c\r\nf()  \r\n</script><p>x");
    row("script lines, kept", "<script>\r\n// c\r\nf()  \r\n</script>\r\n<p>x", Kept,
        "<script>\r\n// c\r\nf()  \r\n</script>\r\n<p>x\r\n");
    row("a template literal keeps its blanks", "<script>s = `a  \r\n  b`;\r\n</script>", Kept,
        "<script>s = `a  \r\n  b`;\r\n</script>\r\n");
    row("script start tag spanning lines", "<script  \r\ntype=x>  \r\n a\r\n</SCRIPT>", Joined,
        "<script type=x>  \r\n a\r\n</SCRIPT>");
    row("script end tag in any case", "<Script>\r\nx\r\n</sCrIpT>  \r\n<b>", Joined, "<Script>\r\nx\r\n</sCrIpT><b>");
    row("script quotes stay with the option on", "<script>\r\nx = '<a href=\"y\">';\r\n</script>",
        JoinedNoQuotes, "<script>\r\nx = '<a href=\"y\">';\r\n</script>");
    row("style is not preformatted", "<style>\r\n  a {}  \r\n</style>", Joined, "<style>   a {} </style>");
    row("title is not preformatted", "<title>\r\nx  \r\n</title>", Joined, "<title> x </title>");
    row("a page ending inside a script gets no line break", "<script>\r\nx  ", Joined, "<script>\r\nx  ");

    // An end tag of pre inside raw text is text.
    row("pre end inside a script inside pre", "<pre><script></pre\r\n", Kept, "<pre><script></pre\r\n\r\n");
    // The pre end tag within the title is plain text, so pre is still open once the title closes.
    // The trailing blanks and the indentation of the next line show this by staying.
    row("pre end inside a title inside pre", "<pre><title></pre></title>  \r\n  x", Joined,
        "<pre><title></pre></title>  \r\n  x");
    row("listing end inside a style inside listing", "<listing><style></listing></style>\r\n a ", Joined,
        "<listing><style></listing></style>\r\n a ");
    // The first pre end tag is text of the textarea and the second is real. Only the blanks after
    // the second one go.
    row("pre end inside textarea inside pre", "<pre><textarea></pre>\r\n</textarea>\r\n</pre>  ", Joined,
        "<pre><textarea></pre>\r\n</textarea>\r\n</pre>");
}

void EngineTest::joinAtEachBlockName_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<bool>("keepsGap");
    // Each name on its own row, so that a name missing from the engine's list shows.
    for (const char* name :
         {"address", "article", "aside", "base", "blockquote", "body", "br", "caption", "center", "col",
          "colgroup", "details", "dialog", "dir", "div", "dl", "fieldset", "figcaption", "figure", "footer",
          "form", "frame", "frameset", "h1", "h2", "h3", "h4", "h5", "h6", "head", "header", "hr", "html",
          "link", "main", "menu", "meta", "nav", "noframes", "ol", "optgroup", "option", "p", "param", "pre",
          "script", "section", "source", "style", "summary", "table", "tbody", "tfoot", "thead", "title", "tr",
          "track", "ul"})
        QTest::newRow(name) << QByteArray(name) << false;
    // List items and table cells belong to blocks but still keep the gap on both sides, so they
    // are expected to behave like inline names here.
    for (const char* name : {"li", "dt", "dd", "td", "th"})
        QTest::newRow(name) << QByteArray(name) << true;
    // Inline names, along with near misses of block names: h7 lies past h6, "d" is shorter than
    // any name in the first list, and divx and blockquotes continue one. A lookup by prefix would
    // fail on these. The names em and strong cannot be used in this table, because the page would
    // come out with them shortened.
    for (const char* name : {"span", "a", "b", "i", "font", "img", "code", "label", "small", "tt", "h7",
                             "divx", "d", "blockquotes"})
        QTest::newRow(name) << QByteArray(name) << true;
}

void EngineTest::joinAtEachBlockName()
{
    QFETCH(QByteArray, name);
    QFETCH(bool, keepsGap);
    // The name as a start tag beginning a line and as an end tag ending one, in
    // lower case; then as an end tag in upper case on both sides of a join.
    // Raw text (script, style, title) opens and closes on one line.
    const QByteArray gap = keepsGap ? " " : "";
    const QByteArray upper = name.toUpper();
    // The neighbours b, i and u are inline, so the tested name alone decides all four joins. For
    // div the page becomes one run without blanks at the joins; for span each of the four breaks
    // becomes one blank. A closing tag without an opening one is enough for the third and fourth
    // join.
    const QByteArray page = "<b>x</b>\r\n<" + name + ">y</" + name + ">\r\n<i>z</i>\r\n</" + upper + ">\r\n<u>";
    const QByteArray expected = "<b>x</b>" + gap + "<" + name + ">y</" + name + ">" + gap + "<i>z</i>" + gap + "</"
                                + upper + ">" + gap + "<u>";
    QCOMPARE(Compact(page, Joined), expected);
}

void EngineTest::compactPage()
{
    QFETCH(QByteArray, page);
    QFETCH(bool, keepLineBreaks);
    QFETCH(bool, removeQuotes);
    QFETCH(QByteArray, expected);
    // The initializer goes by position, so it relies on keepLineBreaks being declared before
    // removeQuotes in the struct. Both are bool, and a swap would compile without complaint.
    const CompactionOptions options{keepLineBreaks, removeQuotes};
    QCOMPARE(Compact(page, options), expected);
}

void EngineTest::quoteRemovalOnlyInTheJoinedForm_data()
{
    QTest::addColumn<CompactionOptions>("options");
    QTest::addColumn<QByteArray>("expected");
    // The test function repeats this page as a literal of its own. The two must stay equal, since
    // the rows that keep quotes expect the page itself back.
    const QByteArray page = "<a href=\"a.htm\">x</a>";
    QTest::newRow("joined, quotes kept") << Joined << page;
    // The explicit QByteArray is needed because a bare literal would be stored as a QString and
    // not match the column.
    QTest::newRow("joined, quotes removed") << JoinedNoQuotes << QByteArray("<a href=a.htm>x</a>");
    QTest::newRow("kept, quotes kept") << Kept << page + "\r\n";
    // Both options are set, yet the output equals the row above: removing quotes has an effect
    // only together with joining.
    QTest::newRow("kept ignores quote removal") << KeptNoQuotes << page + "\r\n";
}

void EngineTest::quoteRemovalOnlyInTheJoinedForm()
{
    QFETCH(CompactionOptions, options);
    QFETCH(QByteArray, expected);
    QCOMPARE(Compact("<a href=\"a.htm\">x</a>", options), expected);
}

void EngineTest::everyByteValuePassesThrough()
{
    // Every byte but "<", blanks, CR and LF inside one line of running text: nothing may change.
    std::string line;
    // The counter is an int because a char could never reach 256. The four bytes left out have a
    // meaning of their own in a line; the 252 that remain include the zero byte, which std::string
    // holds without ending there. The line starts with that byte, hence the blank in front of
    // every result.
    for (int c = 0; c < 256; ++c)
        if (c != '<' && c != ' ' && c != '\r' && c != '\n')
            line.push_back(char(c));
    QCOMPARE(CompactPage(line, Joined), " " + line);
    QCOMPARE(CompactPage(line, JoinedNoQuotes), " " + line);
    QCOMPARE(CompactPage(line, Kept), " " + line + "\r\n");
}

void EngineTest::everyClassificationFindsTheSameBytes()
{
    // The vector classifications against the byte-by-byte one, over every byte
    // value in every lane and over windows dense with the bytes that matter,
    // the letters of the names the rules look for among them.
    const veltrano::detail::Classifications withBlanks = veltrano::detail::AvailableClassifications(true);
    const veltrano::detail::Classifications without = veltrano::detail::AvailableClassifications(false);
    // The first condition makes index 0 and index count - 1 valid. The second allows one index to
    // be used for both tables in the loop below.
    QVERIFY(withBlanks.count >= 1 && without.count == withBlanks.count);
    // The classification functions receive a bare pointer without a length, so every window must
    // be built at least this long. The masks describe only the first 64 bytes.
    const std::size_t reach = veltrano::detail::ClassifyReach;
    std::vector<std::string> windows;
    for (int shift = 0; shift < 64; ++shift) {
        std::string w(reach, '\0');
        // Each position runs through 64 consecutive values as the shift grows, starting at four
        // times its index. Position 0 takes 0 to 63 and position 16 takes 64 to 127, so positions
        // k, k + 16, k + 32 and k + 48 together see all 256 values.
        for (std::size_t k = 0; k < reach; ++k)
            w[k] = char((k * 4 + std::size_t(shift)) & 0xFF);
        windows.push_back(w);
    }
    // The fixed start value makes every run build the same windows, so a failure can be repeated.
    // The arithmetic is meant to wrap at 32 bits, which is well defined for unsigned types.
    std::uint32_t state = 1998;
    // The bytes BC and 7C each differ from "<", which is 3C, in one high bit. A comparison that
    // looked only at the low half of a byte would confuse them.
    const std::string dense = "<>\"'\r\n a=/!-\xBC\x3EsStTcCrRiIpPeElLxXmMyY}\x7C\t\f`";
    for (int k = 0; k < 400; ++k) {
        std::string w;
        for (std::size_t b = 0; b < reach; ++b) {
            state = state * 1664525u + 1013904223u;
            // The index comes from the top eight bits, because the low bits of such a generator
            // repeat after short periods.
            w.push_back(dense[(state >> 24) % dense.size()]);
        }
        windows.push_back(w);
    }
    for (const char* names : {"<script<STYLE</strong<em</EM<pre</Pre<listing</LISTING<textarea<title<xmp<!--",
                              "<li><link><list></li><stub><emb><prefix><tt><td></s t><e m><l ist>"})
        windows.push_back((std::string(names) + std::string(reach, ' ')).substr(0, reach));
    // Line breaks the line-preserving form may pass over, at the edges of the
    // window too, and one with a blank before it: CR LFs, then LFs alone.
    std::string breaks(reach, 'a');
    for (const std::size_t k : {0, 9, 20, 30, 61})
        breaks.replace(k, 3, "\r\n<");
    // This has to come after the replacements. It puts a blank right before the break at 20, while
    // the one at 9 covers only 9 to 11 and is not touched.
    breaks[19] = ' ';
    windows.push_back(breaks);
    std::string lfBreaks(reach, 'a');
    for (const std::size_t k : {0, 9, 20, 30, 62})
        lfBreaks.replace(k, 2, "\n<");
    lfBreaks[19] = ' ';
    windows.push_back(lfBreaks);
    // Here the "<" falls at 64 or 65, outside the 64 bytes the masks cover, so what follows the
    // break cannot be confirmed. With the CR at 63 even the LF is outside. Replacing three bytes
    // at 63 without growing the string needs a window of at least 66 bytes.
    for (const std::size_t k : {62, 63})
        windows.push_back(std::string(reach, 'a').replace(k, 3, "\r\n<"));
    windows.push_back(std::string(reach, 'a').replace(63, 2, "\n<"));
    // Of these, only the first and the one after a blank may need work.
    const veltrano::detail::ClassifyFunction widest = withBlanks.functions[withBlanks.count - 1];
    // Bit numbers are positions of the LF. The break at 0 has its LF at 1 and nothing before it in
    // the window; the break at 20 has its LF at 21 and the blank at 19. The breaks at 9, 30 and 61
    // follow an "a" and stand before a "<", so they are left out.
    QCOMPARE(widest(breaks.data()).busyBreak, (std::uint64_t(1) << 1) | (std::uint64_t(1) << 21));
    QCOMPARE(widest(lfBreaks.data()).busyBreak, (std::uint64_t(1) << 0) | (std::uint64_t(1) << 20));
    const veltrano::detail::UnsafeClassifications unsafe = veltrano::detail::AvailableUnsafeClassifications();
    for (const std::string& w : windows) {
        // Entry 0 is the reference, so the loop starts at 1. Here the whole results are compared
        // at once.
        for (unsigned f = 1; f < unsafe.count; ++f)
            QCOMPARE(unsafe.functions[f](w.data()), unsafe.functions[0](w.data()));
        const veltrano::detail::ByteMasks want = withBlanks.functions[0](w.data());
        for (unsigned f = 0; f < withBlanks.count; ++f) {
            // Both families must agree with the reference on these seven masks. The mask busyBreak
            // is left to the checks below, because the two families give different answers for it.
            for (const veltrano::detail::ClassifyFunction classify : {withBlanks.functions[f], without.functions[f]}) {
                const veltrano::detail::ByteMasks got = classify(w.data());
                QCOMPARE(got.lt, want.lt);
                QCOMPARE(got.gt, want.gt);
                QCOMPARE(got.dquote, want.dquote);
                QCOMPARE(got.squote, want.squote);
                QCOMPARE(got.lf, want.lf);
                QCOMPARE(got.tagOpen, want.tagOpen);
                QCOMPARE(got.notable, want.notable);
            }
            QCOMPARE(withBlanks.functions[f](w.data()).busyBreak, want.busyBreak);
            // Without a look at blanks, every line break may need work.
            QCOMPARE(without.functions[f](w.data()).busyBreak, want.lf);
        }
        // A line break the filter leaves out has no blank before it (or before
        // its CR) and a "<" after it, all within the window.
        for (std::size_t k = 0; k < 64; ++k) {
            // Looks only at line breaks that the filter declared free of work: those set in lf but
            // not in busyBreak.
            if (!(((want.lf & ~want.busyBreak) >> k) & 1))
                continue;
            // Finds where the break begins, so that the byte before the whole break is tested. In
            // the CR LF window, k = 10 has a CR at 9, so start is 9 and the byte looked at is the
            // "a" at 8. For a lone LF, start is k itself.
            const std::size_t start = k > 0 && w[k - 1] == '\r' ? k - 1 : k;
            QVERIFY2(start > 0 && k < 63 && w[start - 1] != ' ' && w[k + 1] == '<',
                     ("left out: " + w.substr(start > 0 ? start - 1 : 0, 4)).c_str());
        }
        // Every comparison above is against the reference, so an empty mask there would go
        // unnoticed. This one looks at the window itself.
        QVERIFY(want.lt != 0 || w.substr(0, 64).find('<') == std::string::npos);
        // Every "<" of a name the rules look for is notable.
        for (std::size_t k = 0; k < 64; ++k) {
            if (w[k] != '<')
                continue;
            const std::string ahead = w.substr(k + 1, 8);
            std::string lower;
            // The cast to unsigned char is needed because std::tolower has undefined behaviour for
            // negative values, which bytes from 0x80 up can be where char is signed.
            for (char c : ahead)
                lower.push_back(char(std::tolower(static_cast<unsigned char>(c))));
            // Searching backwards from position 0 can match only at the start, so each of these
            // calls is a prefix test.
            bool named = lower.rfind("!-", 0) == 0 || lower.rfind("?", 0) == 0 || lower.rfind("%", 0) == 0;
            for (const char* name : {"script", "style", "strong", "em", "pre", "listing", "textarea", "title", "xmp"})
                named = named || lower.rfind(name, 0) == 0 || lower.rfind(std::string("/") + name, 0) == 0;
            // A "<" at 61 or later has at most two bytes after it among the 64, too few to tell
            // the names apart, so it must be notable whatever follows. The check goes one way: a
            // "<" may be notable without a name.
            if (named || k >= 61)
                QVERIFY2((want.notable >> k) & 1, ("not notable: " + w.substr(k, 10)).c_str());
        }
    }
}

void EngineTest::largeInputs()
{
    // No size limit and no quadratic work: these finish at once or time the test out.
    const std::string quotes(200000, '"');
    // The value is nothing but quotes, the densest case for a scan that searches for the closing
    // one. None of them may be dropped.
    QCOMPARE(CompactPage("<a title=" + quotes + ">", JoinedNoQuotes), "<a title=" + quotes + ">");

    std::string oneLine;
    while (oneLine.size() < 1000000)
        oneLine += "<p class=\"c\"><strong>texto</strong> ";
    // Each repetition needs both a shortened tag and a removed pair of quotes, so the output must
    // be smaller than the input. The two searches then confirm each change separately.
    const std::string joined = CompactPage(oneLine, JoinedNoQuotes);
    QVERIFY(joined.size() < oneLine.size());
    QVERIFY(joined.find("<strong") == std::string::npos);
    QVERIFY(joined.find("class=c") != std::string::npos);

    std::string breaks;
    for (int i = 0; i < 1000000; ++i)
        breaks += "\r\n";
    // A million breaks make 1000001 empty lines. The kept form writes a blank, CR and LF for each,
    // three bytes per line, and the joined form writes one blank for each.
    QCOMPARE(CompactPage(breaks, Kept).size(), std::size_t(1000001 * 3));
    QCOMPARE(CompactPage(breaks, Joined), std::string(1000001, ' '));
}

void EngineTest::improvementPercent_data()
{
    QTest::addColumn<double>("compacted");
    QTest::addColumn<double>("before");
    QTest::addColumn<QString>("expected");
    // The percentage is the gain relative to the compacted size: 1000 / 800 is 1.25, so 25%, where
    // the share of the original saved would be 20%. In the same way, halving a page gives 100%.
    QTest::newRow("1000 to 800 is 25%") << 800.0 << 1000.0 << "25%";
    QTest::newRow("1000 to 700 is 42%") << 700.0 << 1000.0 << "42%";
    QTest::newRow("halving is 100%") << 500.0 << 1000.0 << "100%";
    QTest::newRow("1000 to 999 is 0%") << 999.0 << 1000.0 << "0%";
    // Exact arithmetic gives 15, but 1.15 has no exact double and the nearest one lies just below.
    // Dropping the fraction then leaves 14. Computing (23 - 20) * 100 / 20 would give 15, so this
    // row depends on how the engine orders its operations.
    QTest::newRow("23 to 20 rounds down to 14%") << 20.0 << 23.0 << "14%";
    // Here 100 / 130 - 1 is about -23.08%. Cutting toward zero gives -23, while rounding down
    // would give -24.
    QTest::newRow("longer than the file drops toward zero") << 130.0 << 100.0 << "-23%";
    // A zero size on either side gives no text at all, and the null QString stands for that in the
    // table.
    QTest::newRow("empty file cannot be measured") << 5.0 << 0.0 << QString();
    QTest::newRow("empty result cannot be measured") << 0.0 << 5.0 << QString();
}

void EngineTest::improvementPercent()
{
    QFETCH(double, compacted);
    QFETCH(double, before);
    QFETCH(QString, expected);
    const std::optional<std::string> text = ImprovementText(compacted, before);
    // The optional is dereferenced only when it holds a value; otherwise a null QString takes its
    // place to match the rows that cannot be measured.
    QCOMPARE(text ? QString::fromStdString(*text) : QString(), expected);
}

// In all five rows keepLineBreaks equals scripts, and removeQuotes is true only when both
// imageMaps and fontOptions are false. The row with scripts only sets both results, although the
// kept form then ignores the removal of quotes.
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
    // The three flags are passed by position and are all bool, so their order must match the
    // parameter type of DeriveCompactionOptions. A swapped pair would still compile.
    const CompactionOptions o = DeriveCompactionOptions({scripts, imageMaps, fontOptions});
    QCOMPARE(o.keepLineBreaks, keepLineBreaks);
    QCOMPARE(o.removeQuotes, removeQuotes);
}

// Creates a main function with a QCoreApplication, so the tests run without a display. The moc
// output is included after it because the class is defined in this source file and the generated
// code needs that definition; the included name has to follow the name of the source file.
QTEST_GUILESS_MAIN(EngineTest)
#include "engine_test.moc"
