/*
 * Checks the comparison that decides whether a compacted page is still the same page for a
 * browser. Two tables drive most of it: one holds pairs that must yield no difference, the other
 * pairs that must yield one whose message contains a given piece of text. Each row feeds an
 * original and a hand-written result straight to FindFirstDifference, so no compaction runs here
 * and a row states the rule by itself. The remaining tests fix the full wording of one message,
 * very deep nesting, and use from many short-lived threads.
 */
#include "verify/verify.h"

#include <QTest>

#include <string>
#include <thread>
#include <vector>

using veltrano::FindFirstDifference;

namespace {

// The length is passed along, so a zero byte would not cut the page short, and bytes such as \xE1
// pass through without any decoding.
std::string Str(const QByteArray& b) { return std::string(b.constData(), std::size_t(b.size())); }

}  // namespace

// Qt Test runs a slot once for each row that the slot of the same name plus _data adds, so the two
// names of a pair must stay in step. The last three slots have no table and run once.
class VerifyTest : public QObject {
    Q_OBJECT

private slots:
    void acceptsWhatCompactionMayChange_data();
    void acceptsWhatCompactionMayChange();
    void catchesWhatChangesThePage_data();
    void catchesWhatChangesThePage();
    void namesWhereAndWhat();
    void nestingDeeperThanAnyStack();
    void threadsThatEndLeaveTheirBuffersToTheNext();
};

// Pairs (original, result) that are the same page for a browser.
void VerifyTest::acceptsWhatCompactionMayChange_data()
{
    // The column names and types must match the QFETCH lines of the test that reads them.
    // QByteArray keeps rows free to hold bytes that are not valid UTF-8.
    QTest::addColumn<QByteArray>("original");
    QTest::addColumn<QByteArray>("compacted");

    QTest::newRow("identical page") << QByteArray("<!DOCTYPE html>\r\n<p>a</p>") << QByteArray("<!DOCTYPE html>\r\n<p>a</p>");
    // Attributes stay compared when the name is shortened: class="k" has to be on both sides. The
    // renaming is accepted in this direction only; the other table holds b becoming strong as a
    // difference.
    QTest::newRow("strong becomes b") << QByteArray("<p><strong class=\"k\">x</strong></p>")
                                      << QByteArray("<p><b class=\"k\">x</b></p>");
    QTest::newRow("em becomes i") << QByteArray("<p><em>x</em></p>") << QByteArray("<p><i>x</i></p>");
    QTest::newRow("line break becomes a blank") << QByteArray("<p>a\r\nb</p>") << QByteArray("<p>a b</p>");
    // The middle dots stand for blanks, so that trailing ones can be seen in the source, and
    // replace() turns them into real blanks before the row is stored. Here three blanks, CR LF and
    // two blanks come down to one blank.
    QTest::newRow("blanks and line break become one blank") << QByteArray("<p>a···\r\n··b</p>").replace("·", " ")
                                                            << QByteArray("<p>a b</p>");
    QTest::newRow("tab becomes a blank") << QByteArray("<p>a\tb</p>") << QByteArray("<p>a b</p>");
    // The break stays and the next line gains a blank: CR LF plus blank still collapses to one
    // blank when shown. The CR LF after the closing tag adds nothing visible.
    QTest::newRow("line-preserving form puts a blank in front")
        << QByteArray("<p>a\r\nb</p>") << QByteArray("<p>a\r\n b</p>\r\n");
    // A blank before the first visible text of a block is not shown, so " x" equals "x", and the
    // break before <p> may go because a paragraph starts there.
    QTest::newRow("first line gets a blank in front") << QByteArray("x\r\n<p>y") << QByteArray(" x<p>y");
    QTest::newRow("white space vanishes between paragraphs")
        << QByteArray("<p>a</p>\r\n<p>b</p>") << QByteArray("<p>a</p><p>b</p>");
    QTest::newRow("white space vanishes after a div starts")
        << QByteArray("<div>\r\n<span>x</span>\r\n</div>") << QByteArray("<div><span>x</span></div>");
    QTest::newRow("white space vanishes between list and item")
        << QByteArray("<ul>\r\n<li>a</li>\r\n</ul>") << QByteArray("<ul><li>a</li></ul>");
    QTest::newRow("white space vanishes between row and cell")
        << QByteArray("<table>\r\n<tr>\r\n<td>a</td>\r\n</tr>\r\n</table>")
        << QByteArray("<table><tr><td>a</td></tr></table>");
    // The item has no closing tag, so the break falls inside it, after the link. It may vanish
    // because the list ends next; with another item following, the same break has to stay, as a
    // row in the other table shows.
    QTest::newRow("white space vanishes between an open item and the list end")
        << QByteArray("<ul><li><a href=\"a\">x</a>\r\n</ul>") << QByteArray("<ul><li><a href=\"a\">x</a></ul>");
    QTest::newRow("white space vanishes at the end of an item whose list ends")
        << QByteArray("<ol>\r\n<li>a <strong>x</strong>\r\n</ol>\r\n<ul>\r\n<li>do\r\n</ul>")
        << QByteArray("<ol> <li>a <b>x</b></ol><ul> <li>do </ul>\r\n");
    QTest::newRow("white space vanishes between lists whose items end in inline tags")
        << QByteArray("<ol><li><b>x</b>\r\n</ol>\r\n<ol><li><b>y</b></ol>")
        << QByteArray("<ol><li><b>x</b></ol><ol><li><b>y</b></ol>");
    QTest::newRow("white space vanishes between an item and its nested list")
        << QByteArray("<ul><li>a <b>x</b>\r\n<ul><li>y</ul></ul>") << QByteArray("<ul><li>a <b>x</b><ul><li>y</ul></ul>");
    QTest::newRow("white space vanishes at the end of a nested list")
        << QByteArray("<ul><li>a\r\n<ul><li>y <b>z</b>\r\n</ul>\r\n</ul>")
        << QByteArray("<ul><li>a<ul><li>y <b>z</b></ul></ul>");
    // A blank between two items normally counts, since a style sheet may lay items out inline.
    // Here the next item opens with a paragraph, and a blank beside a block is not shown.
    QTest::newRow("white space vanishes between an item and a block in the next")
        << QByteArray("<ul><li>a</li> <li><p>b</p></li></ul>") << QByteArray("<ul><li>a</li><li><p>b</p></li></ul>");
    QTest::newRow("white space vanishes at the end of a description whose list ends")
        << QByteArray("<dl><dt>t<dd>d <em>y</em>\r\n</dl>\r\n<p>z") << QByteArray("<dl><dt>t<dd>d <i>y</i></dl><p>z");
    QTest::newRow("white space vanishes at the end of a cell whose table ends")
        << QByteArray("<table><tr><td>a <b>x</b>\r\n</table>\r\n<p>z") << QByteArray("<table><tr><td>a <b>x</b></table><p>z");
    QTest::newRow("white space vanishes between svg elements")
        << QByteArray("<svg><g>\r\n<style>p {}</style>\r\n<path d=\"M0\"/></g></svg>")
        << QByteArray("<svg><g><style>p {}</style><path d=\"M0\"/></g></svg>");
    // HTML ignores the slash in <iframe />, so what follows is the text of an iframe that is never
    // closed, including </div> and </body>. The pair differs only inside that text.
    QTest::newRow("iframe text is never shown")
        << QByteArray("<div><iframe src=\"x\" />\r\n</div>\r\n</body>") << QByteArray("<div><iframe src=\"x\" /></div></body>");
    QTest::newRow("white space vanishes after a line break tag")
        << QByteArray("<p>a<br>\r\n<b>c</b></p>") << QByteArray("<p>a<br><b>c</b></p>");
    // The comment draws nothing, so the search for a neighbour has to look past it: the blank
    // after it still borders the closed paragraph and may go.
    QTest::newRow("white space vanishes past a comment next to a block")
        << QByteArray("<p>a</p>\r\n<!-- c -->\r\n<b>b</b>") << QByteArray("<p>a</p><!-- c --><b>b</b>");
    QTest::newRow("white space vanishes past a script next to a block")
        << QByteArray("<p>a</p>\r\n<script>x()</script>\r\n<b>b</b>")
        << QByteArray("<p>a</p><script>x()</script><b>b</b>");
    // The original has a break on both sides of the script, which shows nothing, so the two
    // collapse into one blank. Keeping just the later one is enough to separate "link" from
    // "more".
    QTest::newRow("white space meets across a script")
        << QByteArray("<p><a href=\"x\">link</a>\r\n<script>x()</script>\r\nmore</p>")
        << QByteArray("<p><a href=\"x\">link</a><script>x()</script> more</p>");
    // The mirror case of the script row: here the blank kept is the one in front of the comment
    // and the later one goes. Which side keeps it makes no difference.
    QTest::newRow("white space meets across a comment")
        << QByteArray("<p>a\r\n<!-- c -->\r\nb</p>") << QByteArray("<p>a <!-- c -->b</p>");
    QTest::newRow("white space vanishes in the head")
        << QByteArray("<head>\r\n<title>t</title>\r\n<meta charset=\"utf-8\">\r\n<link rel=\"a\">\r\n</head>\r\n<body>")
        << QByteArray("<head><title>t</title><meta charset=\"utf-8\"><link rel=\"a\"></head><body>");
    QTest::newRow("trailing blanks at the end of the page") << QByteArray("<p>x</p>···").replace("·", " ")
                                                          << QByteArray("<p>x</p>");
    QTest::newRow("line break after the last line") << QByteArray("<p>x</p>") << QByteArray("<p>x</p>\r\n");
    // In a style the break and the indent after it shrink to one blank, and the break before the
    // closing tag disappears. A script gets no such freedom, because its line ends can matter.
    QTest::newRow("style lines joined")
        << QByteArray("<style>\r\np {\r\n··color: red;\r\n}\r\n</style>").replace("·", " ")
        << QByteArray("<style> p { color: red; }</style>");
    QTest::newRow("title lines joined") << QByteArray("<title>\r\nManual\r\n</title>")
                                        << QByteArray("<title> Manual</title>");
    QTest::newRow("comment changes its white space") << QByteArray("<!-- a··\r\n···b -->").replace("·", " ")
                                                     << QByteArray("<!-- a b -->");
    // White space between two tags inside a comment may vanish entirely, not just shrink to one
    // blank. Other comment text still counts, as the row with "a" turned into "b" shows.
    QTest::newRow("comment joins two tags") << QByteArray("<!--<p>\r\n<p>-->") << QByteArray("<!--<p><p>-->");
    QTest::newRow("comment shortens strong") << QByteArray("<!-- <strong>x</strong> -->")
                                             << QByteArray("<!-- <b>x</b> -->");
    QTest::newRow("quotes removed around a safe value") << QByteArray("<a href=\"x.htm\">x</a>")
                                                        << QByteArray("<a href=x.htm>x</a>");
    // The two blanks around x and the one after the brace are on both sides; the only change is
    // the break after </pre>, which borders a block on each side.
    QTest::newRow("pre left as it is") << QByteArray("<pre>T() {·\r\n··x··\r\n</pre>\r\n<p>a").replace("·", " ")
                                       << QByteArray("<pre>T() {·\r\n··x··\r\n</pre><p>a").replace("·", " ");
    QTest::newRow("script lines kept") << QByteArray("<script>\r\n// c\r\nf()··\r\n</script>\r\n<p>x").replace("·", " ")
                                       << QByteArray("<script>\r\n// c\r\nf()··\r\n</script><p>x").replace("·", " ");
    QTest::newRow("Windows-1252 page joined") << QByteArray("<p>Ol\xE1\r\nmundo</p>")
                                              << QByteArray("<p>Ol\xE1 mundo</p>");
    // The same rules hold with bare LF: "c", two blanks, LF, "d" becomes "c d", and one blank
    // stays between the items.
    QTest::newRow("LF page joined") << QByteArray("<ul>\n  <li>a</li>\n  <li>b</li>\n</ul>\n<p>c  \nd</p>")
                                    << QByteArray("<ul> <li>a</li> <li>b</li> </ul><p>c d</p> ");
    QTest::newRow("byte-order mark kept at byte 0")
        << QByteArray("\xEF\xBB\xBF<!DOCTYPE html>\n<title>t</title>\n<p>a") << QByteArray("\xEF\xBB\xBF<!DOCTYPE html><title>t</title><p>a");
    // Two pages that made the parser abort on an assertion, or crash where
    // assertions are off.
    QTest::newRow("a select inside math inside a table")
        << QByteArray("<p><strong>a</strong></p><table><math><select><mi><select><tr>")
        << QByteArray("<p><b>a</b></p><table><math><select><mi><select><tr>");
    QTest::newRow("character data in an svg title inside a table")
        << QByteArray("<p><strong>a</strong></p><table><svg><title><![CDATA[x]]>&")
        << QByteArray("<p><b>a</b></p><table><svg><title><![CDATA[x]]>&");
    // The breaks around the code may go, while the two blanks after x and the line end that closes
    // the // comment must stay exactly as they are.
    QTest::newRow("PHP kept byte for byte") << QByteArray("<p>a</p>\n<?php // x  \n f(); ?>\n<p>b")
                                            << QByteArray("<p>a</p><?php // x  \n f(); ?><p>b");
}

void VerifyTest::acceptsWhatCompactionMayChange()
{
    QFETCH(QByteArray, original);
    QFETCH(QByteArray, compacted);
    // No value means no difference was found. The conditional in the next line keeps an empty
    // result from being dereferenced when the message is built.
    const std::optional<std::string> difference = FindFirstDifference(Str(original), Str(compacted));
    QVERIFY2(!difference, difference ? difference->c_str() : "");
}

// Pairs that a browser shows or runs differently; `says` is part of the message.
void VerifyTest::catchesWhatChangesThePage_data()
{
    QTest::addColumn<QByteArray>("original");
    QTest::addColumn<QByteArray>("compacted");
    // Text the message must contain, so a row cannot pass because some unrelated difference was
    // reported. The messages are in Portuguese, and so are these fragments.
    QTest::addColumn<QString>("says");

    QTest::newRow("strong becomes span") << QByteArray("<p><strong>x</strong></p>")
                                         << QByteArray("<p><span>x</span></p>") << "<span>";
    QTest::newRow("b becomes strong") << QByteArray("<p><b>x</b></p>") << QByteArray("<p><strong>x</strong></p>")
                                      << "<strong>";
    QTest::newRow("i becomes em") << QByteArray("<p><i>x</i></p>") << QByteArray("<p><em>x</em></p>") << "<em>";
    QTest::newRow("element gone") << QByteArray("<p>a<span>b</span></p>") << QByteArray("<p>ab</p>") << "<span>";
    // Both pages have the same two elements, but in the result <div> closes where the original
    // still has its paragraph, so the message speaks of the end of <div>.
    QTest::newRow("element moved out") << QByteArray("<div><p>a</p></div>") << QByteArray("<div></div><p>a</p>")
                                       << "fim de <div>";
    QTest::newRow("element added at the end") << QByteArray("<p>a</p>") << QByteArray("<p>a</p><p></p>")
                                              << "no resultado o elemento <p>";
    // Neither page writes a body tag; the parser supplies one. The result therefore reaches the
    // end of <body> where the original has its second paragraph.
    QTest::newRow("page cut short") << QByteArray("<p>a</p><p>b</p>") << QByteArray("<p>a</p>") << "no resultado o fim de <body>";
    // White space in an attribute value is data and does not collapse as in text, so a break
    // turned into a blank is a changed value, even in an href.
    QTest::newRow("attribute value across a line") << QByteArray("<a href=\"a\r\nb\">x</a>")
                                                   << QByteArray("<a href=\"a b\">x</a>") << "href";
    QTest::newRow("attribute value loses trailing blanks") << QByteArray("<a title=\"a··\r\nb\">x</a>").replace("·", " ")
                                                           << QByteArray("<a title=\"a\r\n b\">x</a>") << "title";
    QTest::newRow("attribute gone") << QByteArray("<p class=\"k\">a</p>") << QByteArray("<p>a</p>") << "class";
    QTest::newRow("attribute added") << QByteArray("<p>a</p>") << QByteArray("<p class=k>a</p>") << "class";
    // An unquoted value ends at the first blank: title=a b is read as title "a" plus a separate
    // attribute named b.
    QTest::newRow("quotes removed around a value with a blank")
        << QByteArray("<p title=\"a b\">x</p>") << QByteArray("<p title=a b>x</p>") << "title";
    QTest::newRow("attribute holding a tag shortened") << QByteArray("<p title=\"<em>\">x</p>")
                                                       << QByteArray("<p title=\"<i>\">x</p>") << "title";
    QTest::newRow("a letter changes") << QByteArray("<p>casa</p>") << QByteArray("<p>cosa</p>") << "casa";
    QTest::newRow("words run together at a line break") << QByteArray("<p>a\r\nb</p>") << QByteArray("<p>ab</p>")
                                                        << "sumiu o espaço entre «a» e «b»";
    QTest::newRow("words run together across inline elements")
        << QByteArray("<p><b>a</b> <b>c</b></p>") << QByteArray("<p><b>a</b><b>c</b></p>") << "sumiu o espaço";
    QTest::newRow("words run together at a join of inline tags")
        << QByteArray("<p><b>a</b>\r\n<i>c</i></p>") << QByteArray("<p><b>a</b><i>c</i></p>") << "sumiu o espaço";
    QTest::newRow("navigation items run together")
        << QByteArray("<ul class=\"nav\"><li>Home</li>\r\n<li>Download</li></ul>")
        << QByteArray("<ul class=\"nav\"><li>Home</li><li>Download</li></ul>") << "ul";
    QTest::newRow("table cells run together")
        << QByteArray("<table><tr><td>a</td>\r\n<th>b</th></tr></table>")
        << QByteArray("<table><tr><td>a</td><th>b</th></tr></table>") << "tr";
    QTest::newRow("definition term and description run together")
        << QByteArray("<dl><dt>a</dt>\r\n<dd>b</dd></dl>") << QByteArray("<dl><dt>a</dt><dd>b</dd></dl>") << "dl";
    // The counterpart of the accepted row whose next item opens with a paragraph. Both items hold
    // inline content here, so if a style sheet puts them side by side, the lost blank joins "a"
    // and "c".
    QTest::newRow("inline items run together where a blank stood between them")
        << QByteArray("<ul class=\"nav\"><li><b>a</b></li> <li><b>c</b></li></ul>")
        << QByteArray("<ul class=\"nav\"><li><b>a</b></li><li><b>c</b></li></ul>") << "sumiu o espaço entre «a» e «c»";
    QTest::newRow("inline item loses its last blank before the next item")
        << QByteArray("<ul class=\"nav\"><li><b>a</b> </li><li><b>c</b></li></ul>")
        << QByteArray("<ul class=\"nav\"><li><b>a</b></li><li><b>c</b></li></ul>") << "sumiu o espaço entre «a» e «c»";
    QTest::newRow("item ending in an inline tag runs into the next item")
        << QByteArray("<ul><li>a <b>x</b>\r\n<li>c</ul>") << QByteArray("<ul><li>a <b>x</b><li>c</ul>")
        << "sumiu o espaço entre «x» e «c»";
    QTest::newRow("cell ending in an inline tag runs into the next cell")
        << QByteArray("<table><tr><td>a <b>x</b>\r\n<td>c</table>") << QByteArray("<table><tr><td>a <b>x</b><td>c</table>")
        << "sumiu o espaço entre «x» e «c»";
    // Two blanks vanish in this pair and only one matters. The break before </ul> may go; the one
    // between "a" and "c" may not, and the message must name those two words.
    QTest::newRow("words run together in an item whose list ends")
        << QByteArray("<ul><li><b>a</b> <b>c</b>\r\n</ul>") << QByteArray("<ul><li><b>a</b><b>c</b></ul>")
        << "sumiu o espaço entre «a» e «c»";
    QTest::newRow("words run together past a script")
        << QByteArray("<p>word<script>x()</script>\r\n<b>bold</b></p>")
        << QByteArray("<p>word<script>x()</script><b>bold</b></p>") << "sumiu o espaço";
    QTest::newRow("words run together past a comment")
        << QByteArray("<p>a<!-- c -->\r\nb</p>") << QByteArray("<p>a<!-- c -->b</p>") << "sumiu o espaço";
    // One of the two breaks would have been enough, on either side of the comment. With both gone
    // nothing separates "a" from "b".
    QTest::newRow("words run together across a script and a comment")
        << QByteArray("<p>a<script>x()</script>\r\n<!-- c -->\r\nb</p>")
        << QByteArray("<p>a<script>x()</script><!-- c -->b</p>") << "sumiu o espaço entre «a» e «b»";
    QTest::newRow("words in svg text run together") << QByteArray("<svg><text>a\r\nb</text></svg>")
                                                    << QByteArray("<svg><text>ab</text></svg>") << "sumiu o espaço";
    QTest::newRow("blank appears inside a word") << QByteArray("<p>ab</p>") << QByteArray("<p>a b</p>")
                                                 << "surgiu um espaço";
    QTest::newRow("blank appears between inline elements") << QByteArray("<p><b>a</b><b>c</b></p>")
                                                           << QByteArray("<p><b>a</b> <b>c</b></p>") << "surgiu um espaço";
    // Only the original has the blank after the brace. In a pre even a blank at a line end is
    // content.
    QTest::newRow("pre loses trailing blanks") << QByteArray("<pre>T() {·\r\nfoo\r\n</pre>").replace("·", " ")
                                               << QByteArray("<pre>T() {\r\nfoo\r\n</pre>") << "<pre>";
    QTest::newRow("pre line gains a blank in front") << QByteArray("<pre>a\r\nb</pre>")
                                                     << QByteArray("<pre>a\r\n b</pre>") << "<pre>";
    QTest::newRow("pre lines joined") << QByteArray("<pre>a\r\nb</pre>") << QByteArray("<pre>a b</pre>") << "<pre>";
    QTest::newRow("pre line break after an inner element")
        << QByteArray("<pre><b>x</b>\r\ny</pre>") << QByteArray("<pre><b>x</b> y</pre>") << "<pre>";
    QTest::newRow("listing lines joined") << QByteArray("<listing>a\r\nb</listing>")
                                          << QByteArray("<listing>a b</listing>") << "<listing>";
    QTest::newRow("xmp lines joined") << QByteArray("<xmp>a\r\nb</xmp>") << QByteArray("<xmp>a b</xmp>") << "<xmp>";
    QTest::newRow("textarea loses a line break") << QByteArray("<textarea>a\r\nb</textarea>")
                                                 << QByteArray("<textarea>a b</textarea>") << "<textarea>";
    QTest::newRow("textarea holding HTML shortened") << QByteArray("<textarea><strong>x</strong></textarea>")
                                                     << QByteArray("<textarea><b>x</b></textarea>") << "<textarea>";
    // Once the lines are joined, f() belongs to the // comment and no longer runs.
    QTest::newRow("script lines joined") << QByteArray("<script>\r\n// c\r\nf()\r\n</script>")
                                         << QByteArray("<script> // c f()</script>") << "<script>";
    // The blanks sit inside a template literal, where they are part of the string, so blanks at a
    // line end cannot be dropped from a script.
    QTest::newRow("script line loses trailing blanks")
        << QByteArray("<script>s = `a··\r\nb`</script>").replace("·", " ") << QByteArray("<script>s = `a\r\nb`</script>")
        << "<script>";
    QTest::newRow("script line gains a blank in front")
        << QByteArray("<script>s = `a\r\nb`</script>") << QByteArray("<script>s = `a\r\n b`</script>") << "<script>";
    QTest::newRow("tag in a script shortened") << QByteArray("<script>s = '<em>'</script>")
                                               << QByteArray("<script>s = '<i>'</script>") << "<script>";
    // A title holds text only, so <em> there is shown as written and is not an element that may be
    // shortened.
    QTest::newRow("title holding em shortened") << QByteArray("<title>Use <em> here</title>")
                                                << QByteArray("<title>Use <i> here</title>") << "title";
    QTest::newRow("comment text changes") << QByteArray("<!-- a -->") << QByteArray("<!-- b -->") << "comentário";
    QTest::newRow("comment gone") << QByteArray("<p>a<!-- c --></p>") << QByteArray("<p>a</p>") << "comentário";
    QTest::newRow("doctype changes") << QByteArray("<!DOCTYPE html>\r\n<p>a") << QByteArray("<p>a") << "DOCTYPE";
    QTest::newRow("Windows-1252 letter changes") << QByteArray("<p>\xE9</p>") << QByteArray("<p>\xE8</p>")
                                                 << "texto mudou";
    // Both pages hold the same letter, once as the single byte E9 and once as the two UTF-8 bytes
    // C3 A9. Changing the encoding of a page counts as changing its text.
    QTest::newRow("Windows-1252 against UTF-8") << QByteArray("<p>\xE9</p>") << QByteArray("<p>\xC3\xA9</p>")
                                                << "texto mudou";
    // The mark only counts as one at byte 0; a single blank in front turns it into ordinary
    // content.
    QTest::newRow("byte-order mark pushed off byte 0")
        << QByteArray("\xEF\xBB\xBF<!DOCTYPE html><title>t</title>") << QByteArray(" \xEF\xBB\xBF<!DOCTYPE html><title>t</title>")
        << "marca de ordem de bytes";
    QTest::newRow("byte-order mark lost") << QByteArray("\xEF\xBB\xBF<p>a") << QByteArray("<p>a")
                                          << "marca de ordem de bytes";
    QTest::newRow("byte-order mark added") << QByteArray("<p>a") << QByteArray("\xEF\xBB\xBF<p>a")
                                           << "marca de ordem de bytes";
    // Without the line end, $x = 1 becomes part of the note and the assignment is lost. Code is
    // therefore held to its exact line ends.
    QTest::newRow("code after a // turned into a comment")
        << QByteArray("<?php // nota\n$x = 1; ?>") << QByteArray("<?php // nota$x = 1; ?>") << "o código mudou";
    // Ordinary comments may change their white space, but this one carries a script that some
    // browsers run, so joining its lines is reported as changed code.
    QTest::newRow("a conditional comment's script joined")
        << QByteArray("<!--[if IE]><script>// a\nf()</script><![endif]-->")
        << QByteArray("<!--[if IE]><script>// a f()</script><![endif]-->") << "o código mudou";
    // The <b> is still open when its paragraph closes. White space after </p> makes the parser
    // reopen it right there, between the paragraphs; without that white space it is reopened only
    // inside the second one. The two trees differ although no visible word does.
    QTest::newRow("blank reopens a formatting element")
        << QByteArray("<p><b>x</p>\r\n<p>y</p>") << QByteArray("<p><b>x</p><p>y</p>") << "<b>";
}

void VerifyTest::catchesWhatChangesThePage()
{
    QFETCH(QByteArray, original);
    QFETCH(QByteArray, compacted);
    QFETCH(QString, says);
    const std::optional<std::string> difference = FindFirstDifference(Str(original), Str(compacted));
    // Has to come before the message is read: QVERIFY leaves the function on failure, so the next
    // line never dereferences an empty result.
    QVERIFY(difference);
    QVERIFY2(QString::fromStdString(*difference).contains(says), difference->c_str());
}

void VerifyTest::namesWhereAndWhat()
{
    // The link is on the fifth line here, while the result has a single line, so the expected
    // "linha 5" can only be counted in the original. The path starts at body, and p[2] is the
    // second paragraph inside the div.
    const std::string original = "<html>\r\n<body>\r\n<div>\r\n<p>a</p>\r\n<p>b <a href=\"x\">y</a></p>\r\n</div>";
    const std::string compacted = "<html><body><div><p>a</p><p>b <a href=\"z\">y</a></p></div>";
    const std::optional<std::string> difference = FindFirstDifference(original, compacted);
    QVERIFY(difference);
    QCOMPARE(QString::fromStdString(*difference),
             QString::fromUtf8("Em body > div > p[2] > a (linha 5 do original): o valor do atributo «href» mudou: «x» virou «z»"));
}

// A walk that calls itself once per level would need 100000 nested calls here. The spans are left
// open, so the text sits at the deepest level.
void VerifyTest::nestingDeeperThanAnyStack()
{
    std::string original, compacted;
    for (int k = 0; k < 100000; ++k) {
        original += "<span>";
        compacted += "<span>";
    }
    original += "a\r\nb";
    compacted += "a b";
    QVERIFY(!FindFirstDifference(original, compacted));
    // Turns the last letter from b to c. This shows that the comparison really reaches the
    // innermost text and did not accept the first pair by giving up early.
    compacted.back() = 'c';
    QVERIFY(FindFirstDifference(original, compacted));
}

// A thread parks what it kept for checking pages when it ends; threads started
// later take the parked buffers, also after the parked ones were freed. A large
// page, which needs more than the kept blocks, comes between small ones.
void VerifyTest::threadsThatEndLeaveTheirBuffersToTheNext()
{
    // Each of the 20000 lines loses three bytes, as three blanks and LF become one blank. That
    // blank has to stay, since it separates two items.
    std::string large = "<ul>", largeCompacted = "<ul>";
    for (int k = 0; k < 20000; ++k) {
        const std::string item = "<li class=\"x\">item " + std::to_string(k) + "</li>";
        large += item + "   \n";
        largeCompacted += item + " ";
    }
    const std::string small = "<p>a <b>b</b>\r\nc</p>", smallCompacted = "<p>a <b>b</b> c</p>";
    const std::string changed = "<p>a <b>b</b> d</p>";

    for (int round = 0; round < 3; ++round) {
        // One counter for each thread, each written by its own thread alone, so no lock is needed.
        // With vector<bool>, neighbouring entries could share a byte and the writes would collide.
        std::vector<int> wrong(8, 0);
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t)
            threads.emplace_back([&, t] {
                // Each wrong answer adds 1, so a thread that is right throughout leaves 0. Results
                // are counted rather than checked here because QCOMPARE would return from the
                // lambda only and the test would go on.
                for (int k = 0; k < 4; ++k) {
                    wrong[t] += FindFirstDifference(small, smallCompacted).has_value();
                    wrong[t] += FindFirstDifference(large, largeCompacted).has_value();
                    wrong[t] += !FindFirstDifference(small, changed).has_value();
                }
            });
        // Joining comes before the counters are read, and also before a failing QCOMPARE can
        // return: destroying a thread that was not joined would end the process.
        for (std::thread& thread : threads)
            thread.join();
        for (int t = 0; t < 8; ++t)
            QCOMPARE(wrong[t], 0);
        // The middle round can start from buffers parked by the first, and the last round starts
        // after the release, so both ways of getting a buffer are exercised. No worker is running
        // at this point.
        if (round == 1)
            veltrano::ReleaseParkedScratch();
    }
}

// Runs the slots with a core application and no window system, so the test also works without a
// display.
QTEST_GUILESS_MAIN(VerifyTest)
#include "verify_test.moc"
