/*
 * Runs small HTML pages through the engine's maximum form and holds the written bytes against
 * bytes spelled out by hand, so a change of even one blank fails a row. Most tables share one
 * path: a row's page goes through the form, the result is compared with the expected bytes, then
 * the original page and the result go to the comparison, and at last the form runs over its own
 * result. Three further tables test the comparison by results it must reject, the choice between
 * forms, and the search for linked stylesheets. Nothing is kept between rows: a row's values come
 * from Qt Test by column name.
 */
#include "engine/compaction.h"
#include "engine/maximal.h"
#include "verify/maximal_decision.h"
#include "verify/verify.h"

#include <QTest>

#include <string>
#include <vector>

using namespace veltrano;

namespace {

// Returns what the form writes for the page. The stylesheet holds the text of a linked sheet, not
// its address; the page itself need not link to it, since the engine takes it as a separate
// argument.
std::string Maximal(const QByteArray& page, const QByteArray& stylesheet = {})
{
    // The views borrow the bytes of the caller's array, which outlives the call, so nothing is
    // copied here. A view of a temporary string in this place would dangle.
    std::vector<std::string_view> sheets;
    // An empty array stands for no linked sheet, so the list stays empty instead of holding one
    // empty sheet.
    if (!stylesheet.isEmpty())
        sheets.emplace_back(stylesheet.constData(), std::size_t(stylesheet.size()));
    return CompactPage(page.toStdString(), {.maximal = true}, sheets);
}

// Empty when the comparison accepts the result, otherwise a text that tells the first difference.
// Pass the same stylesheet as to Maximal: the sheet decides which gaps and names may change, so a
// different one would judge the result by other rules.
std::optional<std::string> Difference(const QByteArray& page, const std::string& result, const QByteArray& stylesheet = {})
{
    std::vector<std::string_view> sheets;
    if (!stylesheet.isEmpty())
        sheets.emplace_back(stylesheet.constData(), std::size_t(stylesheet.size()));
    // The first argument must be the page before the form ran, since that is what the kept
    // comments, gaps and names are measured against.
    return FindFirstDifferenceMaximal(page.toStdString(), result, sheets);
}

}  // namespace

// Every table runs the page through the maximum form, compares the result
// with the expected bytes, and checks that the comparison of the form accepts
// it: what the form writes must verify.
class MaximalTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test pairs each slot with the slot of the same name plus _data, runs the latter first to
    // fill the table, and then calls the test for each row. A renamed test must take its data slot
    // along, or its fetches find no table.
    void whiteSpace_data();
    void whiteSpace() { check(); }
    void comments_data();
    void comments() { check(); }
    void optionalTags_data();
    void optionalTags() { check(); }
    void insideTags_data();
    void insideTags() { check(); }
    void css_data();
    void css() { check(); }
    void references_data();
    void references() { check(); }
    // Has a body of its own instead of check(), since it wraps each page in padding before the
    // run.
    void atEveryDistanceFromTheEdges_data();
    void atEveryDistanceFromTheEdges();

    // From here on the tables have columns of their own, so these tests can't go through check(),
    // which fetches page, expected and stylesheet.
    void comparisonRejectsWhatTheFormMayNotChange_data();
    void comparisonRejectsWhatTheFormMayNotChange();
    void decisionFallsBackInTurn_data();
    void decisionFallsBackInTurn();
    void linkedStylesheetHrefsAreFound_data();
    void linkedStylesheetHrefsAreFound();

private:
    // These two stay outside the slots section: Qt Test would otherwise call them as tests of
    // their own, with no table to fetch from.
    static void columns();
    void check();
};

// Must run before the first row of a table is added. Values streamed into a row fill the columns
// in this order, and as all three have the same type, swapping two of them compiles and fails only
// at run time. Rows without a linked sheet still pass an empty array, to fill the third column.
void MaximalTest::columns()
{
    QTest::addColumn<QByteArray>("page");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<QByteArray>("stylesheet");
}

// The macros here return from check() at the first failure, so the steps after it don't run for
// that row. That ends the test too, since the calling slots do nothing after this call.
void MaximalTest::check()
{
    // QFETCH looks the value up by the name of the variable, so these names must match those in
    // columns().
    QFETCH(QByteArray, page);
    QFETCH(QByteArray, expected);
    QFETCH(QByteArray, stylesheet);
    // Kept in a variable because three later steps need the same bytes: the comparison with the
    // expected ones, the check against the page, and the second run.
    const std::string result = Maximal(page, stylesheet);
    QCOMPARE(QByteArray::fromStdString(result), expected);
    const std::optional<std::string> difference = Difference(page, result, stylesheet);
    // The message is chosen with a condition because reading the text out of an empty optional,
    // which is the passing case, would be undefined.
    QVERIFY2(!difference, difference ? difference->c_str() : "");
    // A second run over what the form wrote finds nothing more to take.
    QCOMPARE(QByteArray::fromStdString(Maximal(QByteArray::fromStdString(result), stylesheet)), expected);
}

// Rows for runs of blanks, tabs and line breaks. Several also lose end tags: once the gap between
// two items is gone, the next start tag stands right after the end tag, which makes that end tag
// droppable. A change to either rule can therefore break rows here.
void MaximalTest::whiteSpace_data()
{
    columns();
    // Five bytes, a blank, CR, LF, a tab and a blank, shrink to one. The words would join if all
    // of them went.
    QTest::newRow("a run between words becomes one blank") << QByteArray("<span>a \r\n\t b</span>") << QByteArray("<span>a b</span>") << QByteArray();
    QTest::newRow("a run goes at the start of a block") << QByteArray("<div>\r\n  text</div>") << QByteArray("<div>text</div>") << QByteArray();
    QTest::newRow("a run goes at the end of a block") << QByteArray("<div>text \r\n</div>") << QByteArray("<div>text</div>") << QByteArray();
    QTest::newRow("a run goes between blocks") << QByteArray("<div>a</div>\n\n<div>b</div>") << QByteArray("<div>a</div><div>b</div>") << QByteArray();
    QTest::newRow("a run before an inline tag is one blank") << QByteArray("<span>a \n <b>b</b></span>") << QByteArray("<span>a <b>b</b></span>") << QByteArray();
    QTest::newRow("list items are blocks") << QByteArray("<ul>\n<li>a</li>\n<li> b </li>\n</ul>") << QByteArray("<ul><li>a<li>b</ul>") << QByteArray();
    QTest::newRow("cells are blocks") << QByteArray("<table><tr><td>a</td>\n<td>b</td></tr></table>") << QByteArray("<table><tr><td>a<td>b</table>") << QByteArray();
    // Just the gap between the two items shows on screen when they are inline, so it becomes one
    // blank, while those at the edges of the list go. The first item's end tag must stay as well,
    // or the blank would move into the item.
    QTest::newRow("list items CSS lays out inline keep their gap") << QByteArray("<style>li{display:inline}</style><ul>\n<li>a</li>\n<li>b</li>\n</ul>") << QByteArray("<style>li{display:inline}</style><ul><li>a</li> <li>b</ul>") << QByteArray();
    QTest::newRow("cells of a linked stylesheet's inline-block keep their gap") << QByteArray("<table><tr><td>a</td>\n<td>b</td></tr></table>") << QByteArray("<table><tr><td>a</td> <td>b</table>") << QByteArray("td, th { display: inline-block }");
    // Of three gaps one stays, the one right after the item with the class. The items named c and
    // d are still blocks, so the gap between them goes together with the end tag of c.
    QTest::newRow("a class selector makes only the items that bear it inline") << QByteArray("<style>.tab{display:inline-flex}</style><ul><li>a</li> <li class=\"x tab\">b</li> <li>c</li> <li>d</li></ul>") << QByteArray("<style>.tab{display:inline-flex}</style><ul><li>a<li class=\"x tab\">b</li> <li>c<li>d</ul>") << QByteArray();
    // Both lists hold the same kind of items, but the selector reaches the first alone. The second
    // shows that the rule must not spill over past the end of the div.
    QTest::newRow("a rule under a class makes only the items inside it inline") << QByteArray("<style>div.bar li{display:inline}</style><div class=bar><ul><li>a</li> <li>b</li></ul></div><ul><li>c</li> <li>d</li></ul>") << QByteArray("<style>div.bar li{display:inline}</style><div class=bar><ul><li>a</li> <li>b</ul></div><ul><li>c<li>d</ul>") << QByteArray();
    QTest::newRow("an id before a tag name narrows the zone") << QByteArray("<style>#nav > ul > li{display:inline}</style><div id=nav><ul><li>a</li> <li>b</li></ul></div><ul><li>c</li> <li>d</li></ul>") << QByteArray("<style>#nav>ul>li{display:inline}</style><div id=nav><ul><li>a</li> <li>b</ul></div><ul><li>c<li>d</ul>") << QByteArray();
    // The items a and b are children of the list directly under the id, so their gap stays. The
    // list with c and d sits in a div inside b, where the child combinators don't reach, and its
    // gap goes. A descendant selector would have covered both.
    QTest::newRow("a rule of children reaches only its children, not a list nested deeper") << QByteArray("<style>#nav > ul > li{display:inline}</style><div id=nav><ul><li>a</li> <li>b<div><ul><li>c</li> <li>d</li></ul></div></li></ul></div>") << QByteArray("<style>#nav>ul>li{display:inline}</style><div id=nav><ul><li>a</li> <li>b<div><ul><li>c<li>d</ul></div></ul></div>") << QByteArray();
    QTest::newRow("a rule of children through a part of any name") << QByteArray("<style>.bar > * > li{display:inline}</style><div class=bar><ol><li>a</li> <li>b</li></ol></div>") << QByteArray("<style>.bar>*>li{display:inline}</style><div class=bar><ol><li>a</li> <li>b</ol></div>") << QByteArray();
    // The HTML parser puts a tbody around rows that stand directly in a table, and the selector
    // names that tbody though the page never writes it. Matching by written tags alone would find
    // no cell and lose the gap.
    QTest::newRow("a rule of children through the tbody the parser makes up") << QByteArray("<style>table.t > tbody > tr > td{display:inline-block}</style><table class=t><tr><td>a</td> <td>b</td></tr></table>") << QByteArray("<style>table.t>tbody>tr>td{display:inline-block}</style><table class=t><tr><td>a</td> <td>b</table>") << QByteArray();
    // The end of the first list has to close the item left open in it. Otherwise the second list
    // would count as nested in that item, the child rule would miss it, and the gap between d and
    // e would go.
    QTest::newRow("a rule of children follows the items the page leaves open") << QByteArray("<style>#n > ul > li{display:inline}</style><div id=n><ul><li>a <li>b <li>c</ul><ul><li>d</li> <li>e</li></ul></div><ul><li>f</li> <li>g</li></ul>") << QByteArray("<style>#n>ul>li{display:inline}</style><div id=n><ul><li>a <li>b <li>c</ul><ul><li>d</li> <li>e</ul></div><ul><li>f<li>g</ul>") << QByteArray();
    QTest::newRow("a rule under body reaches a page without a body tag") << QByteArray("<style>body li{display:inline}</style><ul><li>a</li> <li>b</li></ul>") << QByteArray("<style>body li{display:inline}</style><ul><li>a</li> <li>b</ul>") << QByteArray();
    // The first div end tag belongs to the inner div. If it ended the zone of the class, the list
    // after it would be taken for blocks and its gap lost.
    QTest::newRow("a zone ends with its own end tag, not a nested one") << QByteArray("<style>.bar li{display:inline}</style><div class=bar><div>x</div><ul><li>a</li> <li>b</li></ul></div>") << QByteArray("<style>.bar li{display:inline}</style><div class=bar><div>x</div><ul><li>a</li> <li>b</ul></div>") << QByteArray();
    QTest::newRow("a style attribute's inline display") << QByteArray("<ul><li style=\"display: inline\">a</li> <li>b</li></ul>") << QByteArray("<ul><li style=display:inline>a</li> <li>b</ul>") << QByteArray();
    // Resetting all properties gives display its initial value, which is inline, and a variable's
    // value can't be told from the rule itself. Both are taken as inline, the reading that keeps
    // gaps.
    QTest::newRow("display that resets to inline, or that cannot be read, counts as inline") << QByteArray("<style>dt{all:unset}dd{display:var(--d)}</style><dl><dt>a</dt> <dd>b</dd> <dt>c</dt></dl>") << QByteArray("<style>dt{all:unset}dd{display:var(--d)}</style><dl><dt>a</dt> <dd>b</dd> <dt>c</dt></dl>") << QByteArray();
    // The pseudo-element rule styles a box inside the item, not the item, and flex lays the item
    // out as a block. With neither making it inline, the gap may go.
    QTest::newRow("display on a pseudo-element or a block value changes nothing") << QByteArray("<style>li::before{display:inline-block}li{display:flex}</style><ul><li>a</li> <li>b</li></ul>") << QByteArray("<style>li::before{display:inline-block}li{display:flex}</style><ul><li>a<li>b</ul>") << QByteArray();
    QTest::newRow("LF lines") << QByteArray("<div>\n<span>a\nb</span>\n</div>\n") << QByteArray("<div><span>a b</span></div>") << QByteArray();
    QTest::newRow("a lone CR is an ordinary byte") << QByteArray("<span>a \r b</span>") << QByteArray("<span>a \r b</span>") << QByteArray();
    // The mark's three bytes have meaning at the very start of the page alone, so the line break
    // after them goes while they stay in front.
    QTest::newRow("a byte-order mark stays at byte 0") << QByteArray("\xEF\xBB\xBF\r\n<!DOCTYPE html>\r\n<title>t</title>") << QByteArray("\xEF\xBB\xBF<!DOCTYPE html><title>t</title>") << QByteArray();
    QTest::newRow("a title loses its runs") << QByteArray("<title>\r\n  A   page \r\n</title>") << QByteArray("<title>A page</title>") << QByteArray();
    // A slash closes nothing on an HTML a element, so it stays open past the end of its div and
    // the parser opens it again around later text, even around white space. Dropping the gap
    // between the divs would change the tree, so it shrinks to a blank instead, and so does the
    // final line break.
    QTest::newRow("an open formatting element keeps the runs") << QByteArray("<div><a name=\"x\"/>t</div>\n<div>u</div>\n") << QByteArray("<div><a name=x>t</div> <div>u</div> ") << QByteArray();
    QTest::newRow("not in pre") << QByteArray("<pre>  a \r\n  b </pre>") << QByteArray("<pre>  a \r\n  b </pre>") << QByteArray();
    QTest::newRow("not in textarea") << QByteArray("<textarea> a \n\n b </textarea>") << QByteArray("<textarea> a \n\n b </textarea>") << QByteArray();
    // Line breaks carry meaning in a script: joining lines would let a line comment run on over
    // the code after it.
    QTest::newRow("not in script") << QByteArray("<script>\r\n  var a = 1;  // x\r\n</script>") << QByteArray("<script>\r\n  var a = 1;  // x\r\n</script>") << QByteArray();
    QTest::newRow("in foreign content runs stay, as one blank") << QByteArray("<svg>\n  <text> a </text>\n</svg>") << QByteArray("<svg> <text> a </text> </svg>") << QByteArray();
    QTest::newRow("not where a style element shows white space") << QByteArray("<style>.c{white-space:pre}</style><div class=\"c\">a   b\n</div>") << QByteArray("<style>.c{white-space:pre}</style><div class=c>a   b\n</div>") << QByteArray();
    QTest::newRow("not where a style attribute shows white space") << QByteArray("<div style=\"white-space: pre-wrap\">a   b</div>") << QByteArray("<div style=white-space:pre-wrap>a   b</div>") << QByteArray();
    QTest::newRow("not where a linked stylesheet shows white space") << QByteArray("<link rel=stylesheet href=s.css><div class=c>a   b</div>") << QByteArray("<link rel=stylesheet href=s.css><div class=c>a   b</div>") << QByteArray(".c { white-space: pre-line }");
    // Because the selector names the element, the kept zone ends with code. The runs before and
    // after it in the same paragraph still shrink, three blanks to one and two to one.
    QTest::newRow("white-space on a named element keeps only its content") << QByteArray("<style>code.pre{white-space:pre}</style><p>a   b <code class=pre>x   y\n z</code>  c</p>") << QByteArray("<style>code.pre{white-space:pre}</style><p>a b <code class=pre>x   y\n z</code> c") << QByteArray();
    // The inner span's end tag must not end the kept zone: the two blanks before c stay, and those
    // before d and e, after the outer span, become one each.
    QTest::newRow("white-space on a named element, nested in its like") << QByteArray("<style>span.k{white-space:pre-wrap}</style><div><span class=k>a  <span>b</span>  c</span>  d  e</div>") << QByteArray("<style>span.k{white-space:pre-wrap}</style><div><span class=k>a  <span>b</span>  c</span> d e</div>") << QByteArray();
    QTest::newRow("white-space on pre alone changes nothing") << QByteArray("<style>div pre{white-space:pre-wrap}</style><span>a   b</span>") << QByteArray("<style>div pre{white-space:pre-wrap}</style><span>a b</span>") << QByteArray();
}

// Rows for which comments may go. A plain remark goes; one that a server, a browser or a script
// may act on stays with its bytes unchanged.
void MaximalTest::comments_data()
{
    columns();
    // With the comment gone, the blanks on its two sides form one run, so one blank is left, not
    // two.
    QTest::newRow("a comment goes") << QByteArray("<span>a <!-- x --> b</span>") << QByteArray("<span>a b</span>") << QByteArray();
    QTest::newRow("a comment inside pre goes, the text meets") << QByteArray("<pre>a<!-- x -->b</pre>") << QByteArray("<pre>ab</pre>") << QByteArray();
    QTest::newRow("a comment that holds only markup goes") << QByteArray("<span>a</span><!-- <h3 id=\"x\">X</h3> --><span>b</span>") << QByteArray("<span>a</span><span>b</span>") << QByteArray();
    // Server code runs even inside an HTML comment, so taking the comment would take away what
    // that code does or writes.
    QTest::newRow("a comment around a processing instruction or server code stays") << QByteArray("<span>a</span><!--<?php x ?>--><!-- <% y %> -->") << QByteArray("<span>a</span><!--<?php x ?>--><!-- <% y %> -->") << QByteArray();
    QTest::newRow("a conditional comment stays byte for byte") << QByteArray("<!--[if IE]>\r\n<p>x  y</p>\r\n<![endif]-->") << QByteArray("<!--[if IE]>\r\n<p>x  y</p>\r\n<![endif]-->") << QByteArray();
    QTest::newRow("a downlevel-revealed conditional comment stays") << QByteArray("<!--[if !IE]><!--><span>a</span><!--<![endif]-->") << QByteArray("<!--[if !IE]><!--><span>a</span><!--<![endif]-->") << QByteArray();
    QTest::newRow("a directive stays") << QByteArray("<span>a</span><!--#include virtual=\"x\" -->") << QByteArray("<span>a</span><!--#include virtual=\"x\" -->") << QByteArray();
    // The next rows hold comments that script libraries look up in the page to find the borders of
    // what they manage. Even a blank inside such a marker counts, as the rejecting table shows.
    QTest::newRow("Knockout markers stay") << QByteArray("<!-- ko if: a --><span>x</span><!-- /ko -->") << QByteArray("<!-- ko if: a --><span>x</span><!-- /ko -->") << QByteArray();
    QTest::newRow("Vue fragment markers stay") << QByteArray("<!--[--><span>x</span><!--]-->") << QByteArray("<!--[--><span>x</span><!--]-->") << QByteArray();
    QTest::newRow("React Suspense markers stay") << QByteArray("<!--$--><span>x</span><!--/$-->") << QByteArray("<!--$--><span>x</span><!--/$-->") << QByteArray();
    QTest::newRow("Lit markers stay") << QByteArray("<!--?lit$1234$--><span>x</span>") << QByteArray("<!--?lit$1234$--><span>x</span>") << QByteArray();
    QTest::newRow("an empty comment stays") << QByteArray("<span>a</span><!----><span>b</span>") << QByteArray("<span>a</span><!----><span>b</span>") << QByteArray();
    // One mention in a script is enough to keep all comments of the page, among them a plain one
    // that would go elsewhere. The form can't tell which comments the script looks for.
    QTest::newRow("every comment stays where scripts test nodeType") << QByteArray("<script>if (n.nodeType === 8) f(n)</script><span>a</span><!-- x -->") << QByteArray("<script>if (n.nodeType === 8) f(n)</script><span>a</span><!-- x -->") << QByteArray();
    QTest::newRow("every comment stays where scripts name COMMENT_NODE") << QByteArray("<script>Node.COMMENT_NODE</script><!-- x --><span>a</span>") << QByteArray("<script>Node.COMMENT_NODE</script><!-- x --><span>a</span>") << QByteArray();
    QTest::newRow("PHP stays byte for byte") << QByteArray("<span><?php if ($a > 1) {  // x\r\n  echo 1; } ?></span>") << QByteArray("<span><?php if ($a > 1) {  // x\r\n  echo 1; } ?></span>") << QByteArray();
    // The double blanks between the server marks stay, but the line break after them is ordinary
    // page text and shrinks to a blank.
    QTest::newRow("server code stays byte for byte") << QByteArray("<span><% if  x  %>\r\n</span>") << QByteArray("<span><% if  x  %> </span>") << QByteArray();
}

// Rows for tags that the HTML parser supplies by itself. A tag may go where the parser, reading
// what follows, builds the same tree without it; the rows that keep a tag show what comes next and
// would be read differently.
void MaximalTest::optionalTags_data()
{
    columns();
    QTest::newRow("li before li and before the end of the list") << QByteArray("<ul><li>a</li><li>b</li></ul>") << QByteArray("<ul><li>a<li>b</ul>") << QByteArray();
    QTest::newRow("p before a block") << QByteArray("<div><p>a</p><div>b</div></div>") << QByteArray("<div><p>a<div>b</div></div>") << QByteArray();
    QTest::newRow("p before the end of its div") << QByteArray("<div><p>a</p>\r\n</div>") << QByteArray("<div><p>a</div>") << QByteArray();
    // Whether a table closes an open paragraph depends on the parser's mode: in quirks mode it
    // doesn't, and the table would then land inside the paragraph.
    QTest::newRow("p before a table stays") << QByteArray("<p>a</p><table><tr><td>b</td></tr></table>") << QByteArray("<p>a</p><table><tr><td>b</table>") << QByteArray();
    // An inline element doesn't close a paragraph, so without the end tag the span would become
    // part of it.
    QTest::newRow("p before an inline element stays") << QByteArray("<div><p>a</p><span>b</span></div>") << QByteArray("<div><p>a</p><span>b</span></div>") << QByteArray();
    // The end tag of a doesn't imply the end of a paragraph the way that of a div does, so the
    // paragraph would stay open past the link.
    QTest::newRow("p inside a stays") << QByteArray("<a href=\"x\"><p>a</p></a>") << QByteArray("<a href=x><p>a</p></a>") << QByteArray();
    // With no paragraph open, the parser turns this end tag into an empty p element. Dropping the
    // tag would drop that element from the tree.
    QTest::newRow("a stray p end tag stays") << QByteArray("<div>a</p></div>") << QByteArray("<div>a</p></div>") << QByteArray();
    // The end of the list, and later that of the button, has already closed the inner paragraph,
    // so the p end tag after it makes an empty element and must stay. The last one, at the end of
    // the page, closes a real paragraph and goes.
    QTest::newRow("a p end tag after the end that closed its p stays") << QByteArray("<ul><li><p>a</ul></p><p>b</p><button><p>c</button></p><p>d</p>") << QByteArray("<ul><li><p>a</ul></p><p>b</p><button><p>c</button></p><p>d") << QByteArray();
    QTest::newRow("dt and dd") << QByteArray("<dl><dt>a</dt><dd>b</dd></dl>") << QByteArray("<dl><dt>a<dd>b</dl>") << QByteArray();
    QTest::newRow("table parts") << QByteArray("<table><thead><tr><th>h</th></tr></thead><tbody><tr><td>a</td></tr></tbody></table>") << QByteArray("<table><thead><tr><th>h<tbody><tr><td>a</table>") << QByteArray();
    // The row right after the tbody makes the parser create it again. Dropping the columns' end
    // tag is no obstacle here, since a row closes a colgroup as well.
    QTest::newRow("a tbody start tag goes before a row, after the table's start or its columns") << QByteArray("<table>\n<colgroup><col><col></colgroup>\n<tbody>\n<tr><td>a</td></tr>\n</tbody>\n</table>") << QByteArray("<table><colgroup><col><col><tr><td>a</table>") << QByteArray();
    // Three tables, one for each reason to stay. In the third, the first tbody start tag goes, but
    // its end tag stays in front of the kept comment, and so does the second start tag behind it:
    // the comment would otherwise end up in another parent.
    QTest::newRow("a tbody start tag stays with attributes, before no row, or after a comment") << QByteArray("<table><tbody class=x><tr><td>a</td></tr></tbody></table><table><tbody></tbody></table><table><tbody><tr><td>b</td></tr></tbody><!--#c--><tbody><tr><td>c</td></tr></tbody></table>") << QByteArray("<table><tbody class=x><tr><td>a</table><table><tbody></table><table><tr><td>b</tbody><!--#c--><tbody><tr><td>c</table>") << QByteArray();
    // Without the end tag the second col would join the first group instead of starting a group of
    // its own.
    QTest::newRow("colgroup's end tag stays before a col") << QByteArray("<table><colgroup><col></colgroup><col><tr><td>a</td></tr></table>") << QByteArray("<table><colgroup><col></colgroup><col><tr><td>a</table>") << QByteArray();
    QTest::newRow("option") << QByteArray("<select><option>a</option><option>b</option></select>") << QByteArray("<select><option>a<option>b</select>") << QByteArray();
    QTest::newRow("html, head and body without attributes") << QByteArray("<!DOCTYPE html>\n<html>\n<head>\n<title>t</title>\n</head>\n<body>\n<p>a</p>\n</body>\n</html>\n") << QByteArray("<!DOCTYPE html><title>t</title><p>a") << QByteArray();
    QTest::newRow("html with an attribute stays") << QByteArray("<html lang=\"pt\"><head><title>t</title></head><body><p>a</p></body></html>") << QByteArray("<html lang=pt><title>t</title><p>a") << QByteArray();
    // Text other than white space can't stand in the head, so at the X the parser ends it and
    // opens the body. The head's end tag and a body tag without attributes then do nothing.
    QTest::newRow("after text in the head its end tag and a bare body tag go") << QByteArray("<head><title>t</title>X\r\n</head>\r\n<body>\r\n<p>a</p></body>") << QByteArray("<title>t</title>X<p>a") << QByteArray();
    // Without the head's end tag the comment would become a child of the head. The body tag stays
    // for another reason, its attribute.
    QTest::newRow("noscript leaves the head open: its end tag stays before a kept comment") << QByteArray("<head><noscript><link rel=stylesheet href=a.css></noscript>\r\n</head>\r\n<!--#x-->\r\n<body class=b>\r\n<p>a</p>") << QByteArray("<noscript><link rel=stylesheet href=a.css></noscript></head><!--#x--><body class=b><p>a") << QByteArray();
    // A script is allowed in the head, so without the body tag the parser would put this one
    // there.
    QTest::newRow("body before a script stays") << QByteArray("<head><title>t</title></head><body><script>x</script></body>") << QByteArray("<title>t</title><body><script>x</script>") << QByteArray();
    QTest::newRow("body before a kept comment stays") << QByteArray("<body><!--#x--><p>a</p></body>") << QByteArray("<body><!--#x--><p>a") << QByteArray();
    QTest::newRow("an end tag with a gap after it stays") << QByteArray("<ul><li>a</li> <li>b</li></ul>") << QByteArray("<ul><li>a</li> <li>b</ul>") << QByteArray("li { display: inline }");
    // An open formatting element keeps white space, but these end tags have none after them, so
    // dropping them moves no text.
    QTest::newRow("end tags go while a formatting element is open") << QByteArray("<h3><a name=\"x\"/>T</h3><ul><li>a</li><li>b</li></ul><table><tr><td>c</td></tr></table>") << QByteArray("<h3><a name=x>T</h3><ul><li>a<li>b</ul><table><tr><td>c</table>") << QByteArray();
    QTest::newRow("not inside pre") << QByteArray("<pre><p>a</p></pre>") << QByteArray("<pre><p>a</p></pre>") << QByteArray();
}

// Rows for the bytes between the angle brackets: blanks, quotes, slashes, and the case and choice
// of names.
void MaximalTest::insideTags_data()
{
    columns();
    QTest::newRow("blanks between attributes") << QByteArray("<span  class=\"a\"\r\n   id=\"b\"  >x</span>") << QByteArray("<span class=a id=b>x</span>") << QByteArray();
    // The closing quote ends the value by itself, so the next name may follow at once. After an
    // unquoted value the blank has to stay, since the name would be read as part of the value.
    QTest::newRow("no blank after a quoted value") << QByteArray("<span title=\"a b\" id=\"c\">x</span>") << QByteArray("<span title=\"a b\"id=c>x</span>") << QByteArray();
    QTest::newRow("a void element loses its slash") << QByteArray("<br />a<img src=\"a.png\"/>") << QByteArray("<br>a<img src=a.png>") << QByteArray();
    // In HTML the slash is ignored: the div here is an open div with or without it, so dropping it
    // changes nothing in the tree.
    QTest::newRow("the slash of other HTML elements goes") << QByteArray("<div/>a<a name=\"x\"/>b<td/>") << QByteArray("<div>a<a name=x>b<td>") << QByteArray();
    // In foreign content the slash does close the element. Without it the svg would stay open and
    // take in the text after it.
    QTest::newRow("svg and math themselves keep their slash") << QByteArray("<p>a<svg/>b<math/>c</p>") << QByteArray("<p>a<svg/>b<math/>c") << QByteArray();
    QTest::newRow("svg keeps its slash") << QByteArray("<svg><path d=\"M0 0\"/></svg>") << QByteArray("<svg><path d=\"M0 0\"/></svg>") << QByteArray();
    // The value loses its quotes, and a slash right behind an unquoted value would be read as its
    // last character. The blank parts them. In the svg row above, the value keeps its quotes and
    // needs none.
    QTest::newRow("math keeps its slash, a blank before it") << QByteArray("<math><mspace width=\"1em\"/></math>") << QByteArray("<math><mspace width=1em /></math>") << QByteArray();
    QTest::newRow("an empty value loses its quotes") << QByteArray("<img alt=\"\">") << QByteArray("<img alt>") << QByteArray();
    // Whatever fills in such a placeholder later may bring blanks or other characters that an
    // unquoted value can't hold. The blanks between the attributes still go, since each value
    // keeps its closing quote.
    QTest::newRow("placeholders keep their quotes") << QByteArray("<span class=\"%CLASSES%\" data-a=\"{{a}}\" data-b=\"${b}\" data-c=\"{%c%}\" title=\"<?=t?>\">x</span>") << QByteArray("<span class=\"%CLASSES%\"data-a=\"{{a}}\"data-b=\"${b}\"data-c=\"{%c%}\"title=\"<?=t?>\">x</span>") << QByteArray();
    QTest::newRow("a percent sign alone is no placeholder") << QByteArray("<td width=\"50%\">x</td>") << QByteArray("<td width=50%>x") << QByteArray();
    QTest::newRow("strong and em are shortened") << QByteArray("<span><strong>a</strong> <EM>b</EM></span>") << QByteArray("<span><b>a</b> <i>b</i></span>") << QByteArray();
    QTest::newRow("embed and strongest keep their names") << QByteArray("<embed src=\"a\"><strongest>x</strongest>") << QByteArray("<embed src=a><strongest>x</strongest>") << QByteArray();
    // Naming the element anywhere in a selector is enough, whether or not the rule matches: this
    // strong isn't even inside a p. Once renamed, an element would no longer match such rules.
    QTest::newRow("strong keeps its name where CSS names it") << QByteArray("<style>p strong{color:red}</style><strong>a</strong>") << QByteArray("<style>p strong{color:red}</style><strong>a</strong>") << QByteArray();
    QTest::newRow("em keeps its name where a linked stylesheet names it") << QByteArray("<em>a</em>") << QByteArray("<em>a</em>") << QByteArray("em, i { font-style: normal }");
    QTest::newRow("a style element in mixed case is read too") << QByteArray("<Style>strong{color:red}</Style><strong>a</strong>") << QByteArray("<style>strong{color:red}</style><strong>a</strong>") << QByteArray();
    QTest::newRow("a class named em is no selector of em") << QByteArray("<style>.em{color:red}</style><em>a</em>") << QByteArray("<style>.em{color:red}</style><i>a</i>") << QByteArray();
    QTest::newRow("a tag that the page cuts after its slash stays as written") << QByteArray("<span>a</span><script/") << QByteArray("<span>a</span><script/") << QByteArray();
    QTest::newRow("not inside title or script") << QByteArray("<title><strong>x</strong></title><script>'<strong>'</script>") << QByteArray("<title><strong>x</strong></title><script>'<strong>'</script>") << QByteArray();
}

// Rows for CSS, in style elements and in style attributes. Blanks and comments go where the CSS
// tokens stay the same without them; values are never put in another notation.
void MaximalTest::css_data()
{
    columns();
    QTest::newRow("comments and blanks go") << QByteArray("<style>\r\n/* c */\r\nbody {\r\n  color: red ;\r\n  margin: 0\r\n}\r\n</style>") << QByteArray("<style>body{color:red;margin:0}</style>") << QByteArray();
    QTest::newRow("a descendant blank stays") << QByteArray("<style>ul  li a:hover { x: y }</style>") << QByteArray("<style>ul li a:hover{x:y}</style>") << QByteArray();
    // With the blank, the selector means a hovered element inside a link; without it, the hovered
    // link itself.
    QTest::newRow("a blank before a colon in a selector stays") << QByteArray("<style>a :hover{x:y}</style>") << QByteArray("<style>a :hover{x:y}</style>") << QByteArray();
    QTest::newRow("combinators lose their blanks") << QByteArray("<style>ul > li + li ~ p{x:y}</style>") << QByteArray("<style>ul>li+li~p{x:y}</style>") << QByteArray();
    // CSS requires white space on both sides of a plus sign in calc, or the declaration is
    // invalid. The blank after the colon carries no such meaning and goes.
    QTest::newRow("calc keeps its blanks") << QByteArray("<style>p{width: calc(1px + 2em)}</style>") << QByteArray("<style>p{width:calc(1px + 2em)}</style>") << QByteArray();
    QTest::newRow("strings stay byte for byte") << QByteArray("<style>p::before{content: \"a  /* b */  c\"}</style>") << QByteArray("<style>p::before{content:\"a  /* b */  c\"}</style>") << QByteArray();
    // The backslash takes CR and LF together as one continued line. Were the string thought to end
    // there, the rest of the rule would be read with its quotes the wrong way round.
    QTest::newRow("a string over a backslash line break") << QByteArray("<style>p{content: \"a\\\r\nb\"}</style>") << QByteArray("<style>p{content:\"a\\\r\nb\"}</style>") << QByteArray();
    QTest::newRow("an unquoted url keeps its blanks") << QByteArray("<style>p{background: url( a.png )}</style>") << QByteArray("<style>p{background:url( a.png )}</style>") << QByteArray();
    // With nothing between them, the two names would read as a single name, ab. The empty comment
    // parts them without adding a descendant blank, which would change the selector.
    QTest::newRow("a comment between two names stays as a marker") << QByteArray("<style>a/* x */b{x:y}</style>") << QByteArray("<style>a/**/b{x:y}</style>") << QByteArray();
    QTest::newRow("old comment wrappers") << QByteArray("<style><!--\r\np { x: y }\r\n--></style>") << QByteArray("<style><!--p{x:y}--></style>") << QByteArray();
    QTest::newRow("important") << QByteArray("<style>p{color:red !important}</style>") << QByteArray("<style>p{color:red!important}</style>") << QByteArray();
    // The blank between the word and the parenthesis stays: without it CSS would read a function
    // named and.
    QTest::newRow("media rules") << QByteArray("<style>@media screen and (max-width: 10px) {\n  p { x: y }\n}</style>") << QByteArray("<style>@media screen and (max-width:10px){p{x:y}}</style>") << QByteArray();
    QTest::newRow("a style attribute") << QByteArray("<span style=\"color: red; margin: 0 \">x</span>") << QByteArray("<span style=color:red;margin:0>x</span>") << QByteArray();
    // The references are decoded first, which shows a string whose two blanks must stay. The value
    // then holds double quotes, so single ones go around it and no reference is needed.
    QTest::newRow("a style attribute with references is compacted as it reads, in the other quotes") << QByteArray("<span style=\"font-family: &quot;a  b&quot;\">x</span>") << QByteArray("<span style='font-family:\"a  b\"'>x</span>") << QByteArray();
    // A reference to a line break isn't decoded, and with it in the value even the blanks after
    // the colons stay untouched.
    QTest::newRow("a style attribute with a reference left stays") << QByteArray("<span style=\"color: red;&#10;margin: 0\">x</span>") << QByteArray("<span style=\"color: red;&#10;margin: 0\">x</span>") << QByteArray();
    QTest::newRow("not in svg") << QByteArray("<svg><style>a { b: c }</style></svg>") << QByteArray("<svg><style>a { b: c }</style></svg>") << QByteArray();
}

// Rows for character references in text and in attribute values. One is replaced by its character
// where the parser reads the same text from it, which depends on what follows it, on the place,
// and for characters beyond ASCII on the page's encoding.
void MaximalTest::references_data()
{
    columns();
    // The declaration alone isn't enough for characters beyond ASCII. Rows that expect them
    // decoded also put a raw two-byte character into the page, or start with a byte-order mark.
    const QByteArray utf8 = "<meta charset=utf-8>";
    QTest::newRow("ASCII references become their characters") << QByteArray("<p>a &gt; b &quot;c&quot; d&#39;s &#64; &#x2E;</p>") << QByteArray("<p>a > b \"c\" d's @ .") << QByteArray();
    QTest::newRow("an ampersand before a blank is bare") << QByteArray("<p>a &amp; b</p>") << QByteArray("<p>a & b") << QByteArray();
    // Where the ampersand has to stay a reference, it is written in the named form, even if the
    // page had it as a number. In front of x or T it may stand bare, as no old name that works
    // without a semicolon begins with the letters there.
    QTest::newRow("an ampersand stays a reference before # and before letters an old name starts") << QByteArray("<p>&amp;copy; &#x26;#1; &#38;x &amp;notin AT&amp;T &amp;a;</p>") << QByteArray("<p>&amp;copy; &amp;#1; &x &amp;notin AT&T &amp;a;") << QByteArray();
    QTest::newRow("an ampersand before a tag is bare, before a comment that goes it stays") << QByteArray("<p>a &amp;<b>x</b> &amp;co<!-- c -->py;</p>") << QByteArray("<p>a &<b>x</b> &amp;copy;") << QByteArray();
    QTest::newRow("an ampersand at the end of the text stays") << QByteArray("<p>a &amp;<!-- c -->copy;</p>") << QByteArray("<p>a &amp;copy;") << QByteArray();
    // A less-than sign opens markup in front of a letter, a slash or an exclamation mark. In front
    // of a blank or a digit the parser reads it as text.
    QTest::newRow("a less-than sign before a digit is bare, before a letter, / or ! it stays") << QByteArray("<p>1 &lt; 2, &lt;3, &lt;b, &#60;/p, &#x3C;!x</p>") << QByteArray("<p>1 < 2, <3, &lt;b, &lt;/p, &lt;!x") << QByteArray();
    // The parser takes a decoded character as text and doesn't open a tag with it. Of two such
    // signs before b, the first may therefore be bare, but the second has the letter right behind
    // it and stays.
    QTest::newRow("a less-than sign before a reference is bare: what the reference writes starts no tag") << QByteArray("<p>&lt;&gt; &#39;&lt;&#39; &lt;&#97; &lt;&amp; &lt;&foo; &lt;&lt;b</p>") << QByteArray("<p><> '<' <&#97; <& <&foo; <&lt;b") << QByteArray();
    // Number 187 is U+00BB, which UTF-8 writes as the bytes C2 BB, and U+1F600 takes the four
    // bytes F0 9F 98 80. Each is shorter than its reference.
    QTest::newRow("other characters where the page is in UTF-8 already") << QByteArray(utf8 + "<p>\xC3\xA9 &nbsp;&#187;&copy;&#x1F600;&ccedil;&atilde;o</p>") << QByteArray(utf8 + "<p>\xC3\xA9 \xC2\xA0\xC2\xBB\xC2\xA9\xF0\x9F\x98\x80\xC3\xA7\xC3\xA3o") << QByteArray();
    QTest::newRow("other characters after a byte-order mark") << QByteArray("\xEF\xBB\xBF<p>&copy;</p>") << QByteArray("\xEF\xBB\xBF<p>\xC2\xA9") << QByteArray();
    QTest::newRow("other characters stay on a page in ASCII alone, though it declares UTF-8") << QByteArray(utf8 + "<p>&nbsp;&copy;</p>") << QByteArray(utf8 + "<p>&nbsp;&copy;") << QByteArray();
    // In that charset the bytes C2 BB would show as two characters instead of one.
    QTest::newRow("other characters stay where the page declares another charset") << QByteArray("<meta charset=iso-8859-1><p>&nbsp;&#187;</p>") << QByteArray("<meta charset=iso-8859-1><p>&nbsp;&#187;") << QByteArray();
    QTest::newRow("other characters stay without a declaration") << QByteArray("<p>&nbsp;&copy;</p>") << QByteArray("<p>&nbsp;&copy;") << QByteArray();
    // The literals are split after the raw character because a hex escape runs on over every hex
    // digit: the a behind it would otherwise be read as part of the escape.
    QTest::newRow("white space, controls, the C1 range and unknown names stay") << QByteArray(utf8 + "<p>\xC3\xA9" "a&#32;b&#13;&#10;&#150;&#0;&foo;&notin; &#xD800;</p>") << QByteArray(utf8 + "<p>\xC3\xA9" "a&#32;b&#13;&#10;&#150;&#0;&foo;&notin; &#xD800;") << QByteArray();
    QTest::newRow("references without a semicolon stay") << QByteArray("<p>&gt &#62 &amp</p>") << QByteArray("<p>&gt &#62 &amp") << QByteArray();
    // Decoded, the two brace references would form the opening of a template expression, which a
    // script or a server could then act on.
    QTest::newRow("letters, digits and template characters stay references") << QByteArray("<p>&#97;&#49;&#123;&#123;&#36;&#37;&#35;&#59;&#47;</p>") << QByteArray("<p>&#97;&#49;&#123;&#123;&#36;&#37;&#35;&#59;&#47;") << QByteArray();
    QTest::newRow("inside pre too") << QByteArray("<pre>a &gt;  b</pre>") << QByteArray("<pre>a >  b</pre>") << QByteArray();
    QTest::newRow("not in text with template syntax") << QByteArray("<p>{{ a &gt; b }}</p>") << QByteArray("<p>{{ a &gt; b }}") << QByteArray();
    // Title text holds no elements, but its own end tag still ends it. A bare less-than sign in
    // front of the slash would close the title early, while the other references decode as usual.
    QTest::newRow("in the title, where a less-than sign before / stays") << QByteArray(utf8 + "<title> \xC3\xA9 &mdash; &lt;/title&gt; &amp;</title>") << QByteArray(utf8 + "<title>\xC3\xA9 \xE2\x80\x94 &lt;/title> &</title>") << QByteArray();
    QTest::newRow("not in textarea, script or style") << QByteArray("<textarea>&gt;</textarea><script>'&gt;'</script><style>a::after{content:'&gt;'}</style>") << QByteArray("<textarea>&gt;</textarea><script>'&gt;'</script><style>a::after{content:'&gt;'}</style>") << QByteArray();
    // In attribute values the parser leaves an old name without a semicolon alone when an equals
    // sign follows, so copy=3 may have a bare ampersand. In the title the name ends the value, and
    // there it would be decoded.
    QTest::newRow("in attribute values an ampersand is bare before = or where no old name is all the letters") << QByteArray("<a href=\"?a=1&amp;b=2&amp;copy=3&amp;lt;x\" title=\"&amp;copy\" id=\"x&amp;y&#64;z\">x</a>") << QByteArray("<a href=\"?a=1&b=2&copy=3&amp;lt;x\"title=&amp;copy id=x&y@z>x</a>") << QByteArray();
    // The first value holds two double quotes and no single one, so single quotes surround it. The
    // second holds one single and two double, so its apostrophe stays a reference. The third holds
    // none of either and takes double quotes.
    QTest::newRow("a value takes the quotes it holds fewer of, the double ones when even") << QByteArray("<a title=\"say &quot;hi&quot;\" alt='it&#39;s \"x\"' rel='a b'>x</a>") << QByteArray("<a title='say \"hi\"'alt='it&#39;s \"x\"'rel=\"a b\">x</a>") << QByteArray();
    // The first value takes 11 bytes. Rewritten it would need quotes around it and a reference for
    // its apostrophe, 13 bytes in all, so it stays. The second shrinks from 10 bytes to 6, its
    // quotes included.
    QTest::newRow("a value that short references would make longer stays as it stands, one they shorten is rewritten") << QByteArray("<a title=&#38;'-\"x\"y title2='&#38;\"\"\"'>x</a>") << QByteArray("<a title=&#38;'-\"x\"y title2='&\"\"\"'>x</a>") << QByteArray();
    QTest::newRow("an unquoted value whose references read > takes quotes") << QByteArray("<a title=a&gt;b>x</a>") << QByteArray("<a title=\"a>b\">x</a>") << QByteArray();
    QTest::newRow("other characters in attribute values where the page is in UTF-8") << QByteArray(utf8 + "<a title=\"\xC3\xA9&copy;\">x</a>") << QByteArray(utf8 + "<a title=\xC3\xA9\xC2\xA9>x</a>") << QByteArray();
    QTest::newRow("attribute values with template syntax stay, quotes and all") << QByteArray("<a title='{{ a &amp; b }}'>x</a>") << QByteArray("<a title='{{ a &amp; b }}'>x</a>") << QByteArray();
    QTest::newRow("element and attribute names become lower-case, not in svg") << QByteArray("<DIV CLASS=a>x</DIV><svg viewBox=\"0 0 1 1\"><foreignObject/></svg>") << QByteArray("<div class=a>x</div><svg viewBox=\"0 0 1 1\"><foreignObject/></svg>") << QByteArray();
}

// The form reads 16, 32 or 64 bytes at a time where the page lasts that long
// and byte by byte near its end: each row runs with 0 to 72 blanks before it and
// line breaks after it, which the form drops, so that every byte of the row
// falls at every place of a block and of the tail.
void MaximalTest::atEveryDistanceFromTheEdges_data()
{
    columns();
    QTest::newRow("upper-case names, a quoted value with a reference and one with a blank") << QByteArray("<DIV CLASS=\"a&amp;b\" TITLE=\"x y\">t</DIV>") << QByteArray("<div class=a&b title=\"x y\">t</div>") << QByteArray();
    QTest::newRow("single blanks, runs, a lone CR and a control byte in text") << QByteArray("<span>one two  three\tfour five\r\nsix seven\reight nine\x01 ten eleven twelve </span>") << QByteArray("<span>one two three four five six seven\reight nine\x01 ten eleven twelve </span>") << QByteArray();
    QTest::newRow("a single blank that ends the text before a block goes") << QByteArray("<div>one two </div><div>three four five six seven</div>") << QByteArray("<div>one two</div><div>three four five six seven</div>") << QByteArray();
    QTest::newRow("references in text") << QByteArray("<span>a &gt; b &amp; c &copy;</span>") << QByteArray("<span>a > b & c &copy;</span>") << QByteArray();
    QTest::newRow("ampersands right before tags") << QByteArray("<span>x &<I>y</I> &amp;<B>z</B>&</span>") << QByteArray("<span>x &<i>y</i> &<b>z</b>&</span>") << QByteArray();
    // Blanks before the closing bracket of an end tag go, but an end tag that holds anything more
    // stays as written.
    QTest::newRow("end tags with blanks or more before their >") << QByteArray("<span>a</span   ><span>c</span x>") << QByteArray("<span>a</span><span>c</span x>") << QByteArray();
    QTest::newRow("names longer than a block") << QByteArray("<My-Element-With-A-Long-Name Data-A-Long-Attribute-Name=\"v\">x</My-Element-With-A-Long-Name>") << QByteArray("<my-element-with-a-long-name data-a-long-attribute-name=v>x</my-element-with-a-long-name>") << QByteArray();
    QTest::newRow("a script that reads comments keeps them") << QByteArray("<script>if (n.nodeType == 8) f(n)</script><!-- x -->") << QByteArray("<script>if (n.nodeType == 8) f(n)</script><!-- x -->") << QByteArray();
    QTest::newRow("a style attribute that shows white space") << QByteArray("<div style=\"white-space: pre\">a  b</div>") << QByteArray("<div style=white-space:pre>a  b</div>") << QByteArray();
    // The double braces start at byte 18 of their value, beyond a first block of 16, and still
    // have to keep the quotes. The single braces in the last value are no template syntax, so that
    // value loses its quotes.
    QTest::newRow("quoted values longer than a block, with a reference, blanks or braces past the first 16 bytes") << QByteArray("<A HREF=\"http://example.com/a-long-path?b=1&amp;c=2\" TITLE=\"one two three four five six\" DATA-X=\"a long value then {{ name }}\" DATA-Y=\"{a-long-value-that-is-safe}\">x</A>") << QByteArray("<a href=\"http://example.com/a-long-path?b=1&c=2\"title=\"one two three four five six\"data-x=\"a long value then {{ name }}\"data-y={a-long-value-that-is-safe}>x</a>") << QByteArray();
    QTest::newRow("an unquoted value with a reference, quoted for its =") << QByteArray("<a href=?a=1&amp;b=2>x</a>") << QByteArray("<a href=\"?a=1&b=2\">x</a>") << QByteArray();
}

// Runs each row 73 times 41, that is 2993, times with different padding. The expected bytes are
// the same for all of them, because blanks before the page and line breaks after it leave no trace
// in the result. A row that wouldn't drop them, such as one with a formatting element left open,
// doesn't fit this table.
void MaximalTest::atEveryDistanceFromTheEdges()
{
    QFETCH(QByteArray, page);
    QFETCH(QByteArray, expected);
    QFETCH(QByteArray, stylesheet);
    // Going past 64, the widest block, lets the start of the row fall at every offset within one.
    for (int before = 0; before <= 72; ++before)
        for (int after = 0; after <= 40; ++after) {
            const QByteArray padded = QByteArray(before, ' ') + page + QByteArray(after, '\n');
            const std::string result = Maximal(padded, stylesheet);
            QCOMPARE(QByteArray::fromStdString(result), expected);
            // The padded page is the right one to compare with here, since that is what the form
            // was given; it also takes the comparison itself through all the distances.
            const std::optional<std::string> difference = Difference(padded, result, stylesheet);
            QVERIFY2(!difference, difference ? difference->c_str() : "");
        }
}

// Each row pairs a page with a wrong result written by hand; the form isn't run. Apart from the
// one fault the results are mostly as the form would write them, so that a rejection comes from
// that fault.
void MaximalTest::comparisonRejectsWhatTheFormMayNotChange_data()
{
    QTest::addColumn<QByteArray>("page");
    QTest::addColumn<QByteArray>("result");

    QTest::newRow("a kept comment gone") << QByteArray("<span>a</span><!--[if IE]>x<![endif]-->") << QByteArray("<span>a</span>");
    QTest::newRow("a kept comment changed") << QByteArray("<!-- ko if: a --><span>a</span>") << QByteArray("<!--ko if: a--><span>a</span>");
    QTest::newRow("a comment gone where scripts read comments") << QByteArray("<script>x.nodeType==8</script><span>a</span><!-- c -->") << QByteArray("<script>x.nodeType==8</script><span>a</span>");
    // Both values mean the same colour, yet the pair has to be rejected: the comparison goes by
    // the CSS tokens, not by what they stand for.
    QTest::newRow("a CSS value rewritten") << QByteArray("<style>p{color:red}</style>") << QByteArray("<style>p{color:#f00}</style>");
    QTest::newRow("a descendant blank gone") << QByteArray("<style>a b{x:y}</style>") << QByteArray("<style>ab{x:y}</style>");
    QTest::newRow("a blank before a pseudo-class gone") << QByteArray("<style>a :hover{x:y}</style>") << QByteArray("<style>a:hover{x:y}</style>");
    QTest::newRow("calc's blank gone") << QByteArray("<style>p{width:calc(1px + 2px)}</style>") << QByteArray("<style>p{width:calc(1px+ 2px)}</style>");
    QTest::newRow("a style attribute rewritten") << QByteArray("<span style=\"color:red\">x</span>") << QByteArray("<span style=\"color:blue\">x</span>");
    QTest::newRow("strong renamed where CSS names it") << QByteArray("<style>strong{x:y}</style><strong>a</strong>") << QByteArray("<style>strong{x:y}</style><b>a</b>");
    QTest::newRow("the gap between inline list items gone") << QByteArray("<style>li{display:inline}</style><ul><li>a</li> <li>b</li></ul>") << QByteArray("<style>li{display:inline}</style><ul><li>a<li>b</ul>");
    QTest::newRow("the gap beside an item a class makes inline gone") << QByteArray("<style>.t{display:inline}</style><ul><li class=t>a</li> <li class=t>b</li></ul>") << QByteArray("<style>.t{display:inline}</style><ul><li class=t>a<li class=t>b</ul>");
    QTest::newRow("the gap of an item inside an inline zone gone") << QByteArray("<style>#nav li{display:inline}</style><div id=nav><ul><li>a</li> <li>b</li></ul></div>") << QByteArray("<style>#nav li{display:inline}</style><div id=nav><ul><li>a<li>b</ul></div>");
    QTest::newRow("the gap between children a rule of children reaches gone") << QByteArray("<style>#n > ul > li{display:inline}</style><div id=n><ul><li>a</li> <li>b</li></ul></div>") << QByteArray("<style>#n>ul>li{display:inline}</style><div id=n><ul><li>a<li>b</ul></div>");
    QTest::newRow("the gap of items through a made-up tbody gone") << QByteArray("<style>.t > tbody > tr > td{display:inline}</style><table class=t><tr><td>a</td> <td>b</td></tr></table>") << QByteArray("<style>.t>tbody>tr>td{display:inline}</style><table class=t><tr><td>a<td>b</table>");
    // With the thead's end tag gone too, the row would go into the thead, which is still open,
    // instead of into a new tbody.
    QTest::newRow("a tbody start tag gone after a part whose end tag went") << QByteArray("<table><thead><tr><th>h</th></tr></thead><tbody><tr><td>a</td></tr></tbody></table>") << QByteArray("<table><thead><tr><th>h<tr><td>a</table>");
    QTest::newRow("colgroup's end tag gone before a col") << QByteArray("<table><colgroup><col></colgroup><col></table>") << QByteArray("<table><colgroup><col><col></table>");
    QTest::newRow("svg's slash gone") << QByteArray("<p>a<svg/>b</p>") << QByteArray("<p>a<svg>b</p>");
    QTest::newRow("white space inside an element CSS shows it in collapsed") << QByteArray("<style>kbd{white-space:pre}</style><kbd>a  b</kbd>") << QByteArray("<style>kbd{white-space:pre}</style><kbd>a b</kbd>");
    // The name stands for U+00BB, bytes C2 BB, while the result holds C2 AB, the quotation mark
    // that points the other way.
    QTest::newRow("a reference that decodes to another character") << QByteArray("<p>&raquo;</p>") << QByteArray("<p>\xC2\xAB</p>");
    QTest::newRow("an ampersand written bare that starts a reference") << QByteArray("<p>&amp;copy;</p>") << QByteArray("<p>&copy;</p>");
    QTest::newRow("an attribute's ampersand written bare before an old name") << QByteArray("<a title=\"&amp;copy\">x</a>") << QByteArray("<a title=\"&copy\">x</a>");
    QTest::newRow("a word gap gone") << QByteArray("<span>a <!-- c --> b</span>") << QByteArray("<span>ab</span>");
}

// Checks just that some difference is found, not what its text says, so the wording may change
// freely. No linked sheet is passed: the rows that depend on CSS carry it in a style element.
void MaximalTest::comparisonRejectsWhatTheFormMayNotChange()
{
    QFETCH(QByteArray, page);
    QFETCH(QByteArray, result);
    QVERIFY(Difference(page, result.toStdString()).has_value());
}

// The form is stored as an int because a table column of an enum type would need that type to be
// registered with Qt. Where the original page stays, the written column is empty: the decision
// then carries no page.
void MaximalTest::decisionFallsBackInTurn_data()
{
    QTest::addColumn<QByteArray>("page");
    QTest::addColumn<int>("form");
    QTest::addColumn<QByteArray>("written");

    QTest::newRow("a plain page in the maximum form") << QByteArray("<ul>\r\n  <li>a</li>\r\n</ul>\r\n") << int(MaximalForm::Maximal) << QByteArray("<ul><li>a</ul>");
    // Text inside a table is moved before it by the parser: the maximum form
    // takes the table's start for a block edge and loses a word gap.
    QTest::newRow("text the parser moves out of a table falls back to the joined form") << QByteArray("<span>a</span><table>\r\nX\r\n<tr><td>b</td></tr></table>\r\n") << int(MaximalForm::Joined) << QByteArray("<span>a</span><table> X <tr><td>b</td></tr></table> ");
    // The head's end tag goes although text precedes it, and the body tag stays for its class. The
    // line break after it becomes a blank, since an inline link follows.
    QTest::newRow("text in the head closes it: the head's end and the body tag are nothing") << QByteArray("<head><title>t</title>\r\nX\r\n</head>\r\n<body class=b>\r\n<a href=\"#\">Y</a>\r\n") << int(MaximalForm::Maximal) << QByteArray("<title>t</title>X<body class=b> <a href=#>Y</a>");
    QTest::newRow("a page that no form shortens stays") << QByteArray("<p>a") << int(MaximalForm::Original) << QByteArray();
    // The joined form makes every em an i: where the CSS names em, that loses its style.
    QTest::newRow("a page already in the maximum form whose CSS names em stays, though the joined form is shorter") << QByteArray("<style>em{color:red}</style><p><em>a</em>") << int(MaximalForm::Original) << QByteArray();
    // The joined form would turn STRONG into b, which the rule no longer matches, so after the
    // maximum form this one drops out too. The next row has the same rule but no such element, and
    // there the joined form is taken.
    QTest::newRow("where the maximum form fails and the CSS names strong, the page stays") << QByteArray("<style>p strong{color:red}</style><span>a</span><table>\r\nX\r\n<tr><td><STRONG>b</STRONG></td></tr></table>\r\n") << int(MaximalForm::Original) << QByteArray();
    QTest::newRow("where the CSS names strong and the page has none, the joined form may win") << QByteArray("<style>strong{color:red}</style><span>a</span><table>\r\nX\r\n<tr><td>b</td></tr></table>\r\n") << int(MaximalForm::Joined) << QByteArray("<style>strong{color:red}</style><span>a</span><table> X <tr><td>b</td></tr></table> ");
}

void MaximalTest::decisionFallsBackInTurn()
{
    QFETCH(QByteArray, page);
    QFETCH(int, form);
    QFETCH(QByteArray, written);
    const MaximalDecision decision = DecideMaximal(page.toStdString(), {});
    QCOMPARE(int(decision.form), form);
    QCOMPARE(QByteArray::fromStdString(decision.page), written);
    // The reason must be empty for the maximum form and must be given for any other outcome,
    // whether that is the joined form or the original page.
    QCOMPARE(decision.reason.empty(), form == int(MaximalForm::Maximal));
    QVERIFY(!DescribeMaximalDecision(decision).empty());
}

// The hrefs are expected in page order, exactly as written in the attribute, without being
// resolved against an address.
void MaximalTest::linkedStylesheetHrefsAreFound_data()
{
    QTest::addColumn<QByteArray>("page");
    QTest::addColumn<QStringList>("hrefs");
    QTest::newRow("quoted, unquoted, in any case and order")
        << QByteArray("<link rel=\"stylesheet\" href=\"a.css\"><LINK HREF='b.css' REL=stylesheet><link rel=icon href=c.ico>"
                      "<link rel=stylesheet href=d.css>")
        << QStringList{"a.css", "b.css", "d.css"};
    // What a run of the maximum form writes: the second run must find the same sheets.
    QTest::newRow("an unquoted path keeps its slashes and its query")
        << QByteArray("<link rel=stylesheet type=text/css href=../_static/pydoctheme.css?2022.1><link rel=stylesheet href=s/x.css/>")
        << QStringList{"../_static/pydoctheme.css?2022.1", "s/x.css/"};
    // The rel value is a list of words, and stylesheet may be any of them. Blanks around the
    // equals sign belong to neither name nor value, and the bracket inside the title's quotes must
    // not end the tag.
    QTest::newRow("other attributes whose names hold href, and a > in a quoted value")
        << QByteArray("<link hreflang=en data-href=no.css title=\"a > b\" rel=\"alternate stylesheet\" href = e.css>")
        << QStringList{"e.css"};
    // With a repeated attribute the first one counts, as in the HTML parser. The last link has no
    // href and adds nothing to the list, not even an empty entry.
    QTest::newRow("the first of two hrefs, and not another element")
        << QByteArray("<link rel=stylesheet href=f.css href=g.css><linkx rel=stylesheet href=h.css><link rel=stylesheet>")
        << QStringList{"f.css"};
    // Neither the quote nor the tag is closed, so the value runs to the end of the page and still
    // counts.
    QTest::newRow("a tag that the page leaves open") << QByteArray("<link rel=stylesheet href=\"i.css") << QStringList{"i.css"};
}

// Collects the hrefs into a list of Qt strings, so that the comparison also covers their order and
// number.
void MaximalTest::linkedStylesheetHrefsAreFound()
{
    QFETCH(QByteArray, page);
    QFETCH(QStringList, hrefs);
    QStringList found;
    for (const std::string& href : LinkedStylesheetHrefs(page.toStdString()))
        found.append(QString::fromStdString(href));
    QCOMPARE(found, hrefs);
}

// Makes a main function without a GUI application, so the tests run on machines that have no
// display. The moc output has to be included below because the class with Q_OBJECT is declared in
// a source file, not in a header.
QTEST_GUILESS_MAIN(MaximalTest)
#include "maximal_test.moc"
