/*
 * Loads pages into the editor as raw bytes and demands the same bytes back, whether they are
 * UTF-8, Windows-1252, binary junk or a mix of line breaks. The encoding is detected from the
 * bytes, and the first line break sets the page's line end; breaks that differ from it are shown
 * with a visible mark so that they can be written back. Further tests type into a page, replace
 * its whole content and undo that, and call the encoder directly with text that the encoding
 * cannot hold. Expected values are therefore mostly bytes, with the shown text checked separately.
 */
#include "platform/page_codec.h"
#include "platform/page_editor.h"

#include <QAction>
#include <QApplication>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextDocument>

#include <string>

using veltrano::platform::DecodePage;
using veltrano::platform::EncodePage;
using veltrano::platform::PageEditor;
using veltrano::platform::PageEncoding;

// Qt Test stores column values in QVariant, which needs these types declared as metatypes before
// addColumn or QFETCH uses them. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(std::string)
Q_DECLARE_METATYPE(PageEncoding)

namespace {

// Bytes in rising order hold LF (10) and CR (13) apart, so there is no CR LF pair. Byte 0x80
// follows 0x7F as a stray continuation byte, so the string is not valid UTF-8.
std::string EveryByte()
{
    std::string bytes;
    for (int b = 0; b < 256; ++b)
        bytes += static_cast<char>(b);
    return bytes;
}

// What the editor shows, with its line breaks as '\n'.
QString Shown(const PageEditor& editor)
{
    // toPlainText would turn no-break spaces into ordinary ones and hide a difference the tests
    // look for. The raw text keeps them, but separates paragraphs with U+2029.
    QString text = editor.document()->toRawText();
    text.replace(QChar(0x2029), QChar(u'\n'));
    return text;
}

// A u8 literal has its own character type in C++20 and does not convert to std::string. The copy
// stops at the first NUL, so this suits only text without one.
std::string U8(const char8_t* text)
{
    return reinterpret_cast<const char*>(text);
}

}  // namespace

// Most tests build a fresh editor, load a page with setPageBytes and compare pageBytes. The random
// tests keep one editor for all rounds, so they also check that nothing of one page carries over
// to the next.
class PageCodecTest : public QObject {
    Q_OBJECT

private slots:
    void editorIsTheNonWrappingPageBox();

    void bytesSurviveTheEditor_data();
    void bytesSurviveTheEditor();
    void randomBytesSurviveTheEditor();
    void randomUtf8SurvivesTheEditor();

    void pageIsShownAsItsEncoding_data();
    void pageIsShownAsItsEncoding();

    void typedCharactersAreWrittenInThePageEncoding_data();
    void typedCharactersAreWrittenInThePageEncoding();

    void encodingWritesWhatItCannotHold_data();
    void encodingWritesWhatItCannotHold();

    void replacementIsOneUndoableEdit_data();
    void replacementIsOneUndoableEdit();
    void replacementThatCannotStayUtf8LeavesNothingToUndo();

    void ctrlAReachesTheMenuShortcut();
};

void PageCodecTest::editorIsTheNonWrappingPageBox()
{
    PageEditor editor;
    QCOMPARE(editor.objectName(), QStringLiteral("PageTextBox"));
    QCOMPARE(editor.lineWrapMode(), QPlainTextEdit::NoWrap);
    QCOMPARE(editor.horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    QCOMPARE(editor.verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    editor.setPageBytes("");
    QCOMPARE(editor.encoding(), PageEncoding::Utf8);
    QCOMPARE(editor.pageBytes(), std::string());
}

// The encoding column is what detection must arrive at, not something the test asks for.
void PageCodecTest::bytesSurviveTheEditor_data()
{
    QTest::addColumn<std::string>("bytes");
    QTest::addColumn<PageEncoding>("encoding");

    const auto row = [](const char* name, std::string bytes, PageEncoding encoding) {
        QTest::newRow(name) << bytes << encoding;
    };
    using enum PageEncoding;
    const std::string everyByte = EveryByte();
    row("empty page", "", Utf8);
    row("every byte value 0-255", everyByte, Windows1252);
    row("every byte value backwards", std::string(everyByte.rbegin(), everyByte.rend()), Windows1252);
    row("lines in CR LF", "<p>a\r\n<p>b\r\n", Utf8);
    row("lines in LF", "<p>a\n<p>b\n", Utf8);
    // The first break decides, so this is an LF page and its CR LF line is the exception. The next
    // row is the reverse case.
    row("LF page with a CR LF line", "a\nb\r\nc\n", Utf8);
    row("CR LF page with an LF line", "a\r\nb\nc\r\n\n", Utf8);
    row("lone CR inside a line", "a\rb\r\nc", Utf8);
    row("lone CR inside an LF line", "a\rb\nc", Utf8);
    row("lone LF inside a line", "a\nb\r\nc", Utf8);
    row("LF CR is two marks", "a\n\rb", Utf8);
    // The first CR stands alone and the second belongs to the CR LF pair; pairing from the wrong
    // end would lose a byte.
    row("CR before CR LF", "a\r\r\nb", Utf8);
    row("CR LF before LF", "a\r\n\nb", Utf8);
    row("CR at the very end", "abc\r", Utf8);
    row("LF at the very start", "\nabc", Utf8);
    row("only line breaks", "\r\n\r\n\r\n", Utf8);
    // The length is given because construction from a plain literal would stop at the first NUL.
    // The seven bytes are a, NUL, b, NUL, CR, LF, NUL.
    row("NUL bytes", std::string("a\0b\0\r\n\0", 7), Utf8);
    row("no-break space in 1252", "a\xA0 b", Windows1252);
    row("no-break space in UTF-8", "a\xC2\xA0 b", Utf8);
    row("tab FF VT and trailing blanks", "\t\f\v  x  \r\n  ", Utf8);
    row("Windows-1252 page", "<p>P\xE1gina \x80 \x93x\x94</p>", Windows1252);
    // Windows-1252 assigns no character to these five bytes, yet they have to come back as they
    // were.
    row("the five undefined 1252 bytes", "\x81\x8D\x8F\x90\x9D", Windows1252);
    row("UTF-8 page", U8(u8"<p>Página ação € 中文 😀</p>\r\n"), Utf8);
    row("UTF-8 byte-order mark", "\xEF\xBB\xBF<html>", Utf8);
    row("byte-order mark on an LF page", "\xEF\xBB\xBF<html>\n<body>\n", Utf8);
    // These unusual characters are still valid UTF-8 that the editor can hold, so the page stays
    // UTF-8, unlike the rows that follow.
    row("UTF-8 U+0085 U+FEFF U+FFFC U+FFFF", "\xC2\x85\xEF\xBB\xBF\xEF\xBF\xBC\xEF\xBF\xBF", Utf8);
    // From here to the LF mark the bytes are valid UTF-8, yet 1252 is expected. QTextDocument uses
    // U+2028 and U+2029 for breaks and U+FDD0 and U+FDD1 for frames, and the editor uses the two
    // marks for lone CR and LF. Decoded, the page's own characters could not be told from those.
    // Read as 1252, E2 80 A8 is just three ordinary characters.
    row("UTF-8 holding U+2028", "a\xE2\x80\xA8z", Windows1252);
    row("UTF-8 holding U+2029", "a\xE2\x80\xA9z", Windows1252);
    row("UTF-8 holding U+FDD0", "a\xEF\xB7\x90z", Windows1252);
    row("UTF-8 holding U+FDD1", "a\xEF\xB7\x91z", Windows1252);
    row("UTF-8 holding the CR mark", "a\xE2\x90\x8Dz", Windows1252);
    row("UTF-8 holding the LF mark", "a\xE2\x90\x8Az", Windows1252);
    // From here on the bytes are malformed UTF-8, and a single fault makes the whole page 1252. C0
    // AF is a two-byte form of the slash, ED A0 80 would be U+D800, and F4 90 80 80 would be
    // U+110000, one past the last code point.
    row("overlong UTF-8", "a\xC0\xAFz", Windows1252);
    row("UTF-8 of a surrogate", "a\xED\xA0\x80z", Windows1252);
    row("UTF-8 past U+10FFFF", "a\xF4\x90\x80\x80z", Windows1252);
    row("UTF-8 cut short at the end", "ab\xC3", Windows1252);
    row("stray continuation byte", "ab\x80", Windows1252);
}

void PageCodecTest::bytesSurviveTheEditor()
{
    QFETCH(std::string, bytes);
    QFETCH(PageEncoding, encoding);

    PageEditor editor;
    editor.setPageBytes(bytes);
    QCOMPARE(editor.encoding(), encoding);
    QCOMPARE(editor.pageBytes(), bytes);
    // The decoder called on its own has to agree with what the editor reports.
    QCOMPARE(DecodePage(bytes).encoding, encoding);
}

void PageCodecTest::randomBytesSurviveTheEditor()
{
    // A fixed seed gives the same pages on each run, so a failing round can be repeated.
    QRandomGenerator random(20260101);
    // Few byte values make CR, LF, NUL and 0xA0 meet often; all 256 make anything possible.
    const std::string alphabet = std::string("\r\n\0\xA0 a<\x81\xE9\xC3", 11);
    PageEditor editor;
    for (int round = 0; round < 400; ++round) {
        // The upper bound is exclusive: lengths run from 0 to 299, so empty pages can occur too.
        std::string bytes(random.bounded(0, 300), '\0');
        // Odd rounds draw from all 256 values, even rounds from the short alphabet. Its length of
        // 11 takes in the literal's closing NUL, so NUL is in it twice.
        for (char& b : bytes)
            b = round % 2 ? static_cast<char>(random.bounded(256))
                          : alphabet[random.bounded(static_cast<int>(alphabet.size()))];
        editor.setPageBytes(bytes);
        if (editor.pageBytes() != bytes)
            QFAIL(qPrintable(QStringLiteral("round %1 changed %2").arg(round).arg(QByteArray::fromStdString(bytes).toHex())));
    }
}

void PageCodecTest::randomUtf8SurvivesTheEditor()
{
    QRandomGenerator random(777);
    PageEditor editor;
    for (int round = 0; round < 300; ++round) {
        QString text;
        const int length = random.bounded(0, 80);
        for (int i = 0; i < length; ++i) {
            // Kinds 0 to 3 give characters that take one, two, three and four bytes in UTF-8. Kind
            // 4 picks one of seven that are awkward for the editor. Some of those make the page
            // fall back to 1252, so only the bytes are compared here, not the encoding.
            const int kind = random.bounded(5);
            char32_t c = kind == 0 ? random.bounded(0, 0x80)
                       : kind == 1 ? random.bounded(0x80, 0x800)
                       : kind == 2 ? random.bounded(0x800, 0x10000)
                       : kind == 3 ? random.bounded(0x10000, 0x110000)
                                   : char32_t(U"\r\n\u00A0\u2028\u2029\uFDD0\uFEFF"[random.bounded(7)]);
            // Surrogates have no valid UTF-8 form. Skipping them can leave the text shorter than
            // the drawn length.
            if (c >= 0xD800 && c <= 0xDFFF)
                continue;
            text += QString::fromUcs4(&c, 1);
        }
        const QByteArray utf8 = text.toUtf8();
        // The size is passed because kind 0 can produce a NUL inside the text.
        const std::string bytes(utf8.constData(), static_cast<std::size_t>(utf8.size()));
        editor.setPageBytes(bytes);
        if (editor.pageBytes() != bytes)
            QFAIL(qPrintable(QStringLiteral("round %1 changed %2").arg(round).arg(utf8.toHex())));
    }
}

void PageCodecTest::pageIsShownAsItsEncoding_data()
{
    QTest::addColumn<std::string>("bytes");
    QTest::addColumn<QString>("shown");

    QTest::newRow("Windows-1252 Página") << std::string("P\xE1gina") << QStringLiteral("Página");
    QTest::newRow("Windows-1252 quotes and euro")
        << std::string("\x93x\x94 \x80") << QString::fromUtf8(u8"\u201Cx\u201D €");
    // Byte 0x81 is shown as U+0081, the same number, which lets it be turned back into its byte.
    QTest::newRow("undefined 1252 byte as its own code point") << std::string("\x81") << QString(QChar(0x81));
    QTest::newRow("UTF-8 Página") << U8(u8"Página") << QStringLiteral("Página");
    QTest::newRow("UTF-8 outside the BMP") << U8(u8"x😀") << QString::fromUtf8(u8"x😀");
    QTest::newRow("CR LF is a line of the editor") << std::string("a\r\nb") << QStringLiteral("a\nb");
    QTest::newRow("LF is a line of the editor") << std::string("a\nb\n") << QStringLiteral("a\nb\n");
    // The page's line end is LF, so the CR is no break; it appears as U+240D within the line.
    QTest::newRow("a lone CR is a mark") << std::string("a\rb\nc") << QString::fromUtf8(u8"a\u240Db\nc");
    // On an LF page a plain break stands for LF alone. The CR LF is therefore shown as the CR mark
    // followed by a break, which writes CR and then LF.
    QTest::newRow("a CR LF on an LF page shows its CR")
        << std::string("a\nb\r\nc") << QString::fromUtf8(u8"a\nb\u240D\nc");
    // On a CR LF page a plain break stands for both bytes. A bare LF is shown as the LF mark and
    // then a break, and the two together are written as one LF.
    QTest::newRow("an LF alone on a CR LF page shows its LF")
        << std::string("a\r\nb\nc") << QString::fromUtf8(u8"a\nb\u240A\nc");
    QTest::newRow("no-break space stays itself") << std::string("a\xC2\xA0z") << QString::fromUtf8(u8"a\u00A0z");
}

void PageCodecTest::pageIsShownAsItsEncoding()
{
    QFETCH(std::string, bytes);
    QFETCH(QString, shown);

    PageEditor editor;
    editor.setPageBytes(bytes);
    QCOMPARE(Shown(editor), shown);
}

// The typed text goes at the end of the page, and written is the whole page afterwards. The
// lineEnd column is what Return must add after that.
void PageCodecTest::typedCharactersAreWrittenInThePageEncoding_data()
{
    QTest::addColumn<std::string>("page");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<std::string>("written");
    QTest::addColumn<std::string>("lineEnd");  // what Return types

    const std::string crLf = "\r\n";
    QTest::newRow("1252 page takes a letter of its own") << std::string("P\xE1g") << QStringLiteral("ã€")
                                                          << std::string("P\xE1g\xE3\x80") << crLf;
    // The reference holds the code point in decimal: U+4E2D is 20013.
    QTest::newRow("1252 page writes a foreign letter as a reference")
        << std::string("P\xE1g") << QStringLiteral("中") << std::string("P\xE1g&#20013;") << crLf;
    // The two UTF-16 halves have to be joined before they are written: U+1F600 is 128512, while a
    // reference for each half would name no character.
    QTest::newRow("1252 page writes a surrogate pair as one reference")
        << std::string("\xE9") << QString::fromUtf8(u8"😀") << std::string("\xE9&#128512;") << crLf;
    QTest::newRow("UTF-8 page writes UTF-8") << U8(u8"ç") << QStringLiteral("中ã")
                                             << U8(u8"ç中ã") << crLf;
    QTest::newRow("new page is UTF-8 with CR LF") << std::string() << QStringLiteral("é") << U8(u8"é") << crLf;
    QTest::newRow("no-break space typed stays one") << std::string("\xE9") << QString(QChar(0xA0))
                                                    << std::string("\xE9\xA0") << crLf;
    QTest::newRow("LF page types LF") << std::string("a\nb") << QStringLiteral("c") << std::string("a\nbc")
                                      << std::string("\n");
    // The last break on this page is a bare LF, yet Return types CR LF, because the first break
    // counts and not the nearest one.
    QTest::newRow("mixed page types its first break")
        << std::string("a\r\nb\nc") << QStringLiteral("d") << std::string("a\r\nb\ncd") << crLf;
}

void PageCodecTest::typedCharactersAreWrittenInThePageEncoding()
{
    QFETCH(std::string, page);
    QFETCH(QString, typed);
    QFETCH(std::string, written);
    QFETCH(std::string, lineEnd);

    PageEditor editor;
    editor.setPageBytes(page);
    editor.moveCursor(QTextCursor::End);
    // A character outside the BMP takes two QChars. Both go into one key event, as one typed
    // character, and the index moves past the second.
    for (qsizetype i = 0; i < typed.size(); ++i) {
        QString key(typed[i]);
        if (typed[i].isHighSurrogate())
            key += typed[++i];
        // Letters such as these have no key code of their own, so the event carries only their
        // text.
        QTest::sendKeyEvent(QTest::Click, &editor, Qt::Key_unknown, key, Qt::NoModifier);
    }
    QCOMPARE(editor.pageBytes(), written);

    QTest::keyClick(&editor, Qt::Key_Return);
    QTest::keyClicks(&editor, "z");
    // The z after Return shows that the break is written between characters and not just at the
    // end of the page.
    QCOMPARE(editor.pageBytes(), written + lineEnd + "z");
    QCOMPARE(editor.lineEnd(), lineEnd);
}

// These rows call EncodePage directly, since a loaded page would not contain such text. The
// lineEnd column is an input here, not a result.
void PageCodecTest::encodingWritesWhatItCannotHold_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<PageEncoding>("encoding");
    QTest::addColumn<std::string>("written");
    QTest::addColumn<std::string>("lineEnd");

    using enum PageEncoding;
    const std::string crLf = "\r\n";
    // Byte 0x80 is the euro sign in 1252, so writing U+0080 as that byte would change the
    // character. It becomes a decimal reference instead.
    QTest::newRow("U+0080 has no 1252 byte") << QString(QChar(0x80)) << Windows1252 << std::string("&#128;") << crLf;
    // Half a pair cannot be written in UTF-8 either, so it too becomes a reference: 0xD800 is
    // 55296.
    QTest::newRow("lone high surrogate in UTF-8") << QString(QChar(0xD800)) + u'x' << Utf8
                                                  << std::string("&#55296;x") << crLf;
    QTest::newRow("lone low surrogate in 1252") << QString(QChar(0xDC00)) << Windows1252 << std::string("&#56320;")
                                                << crLf;
    QTest::newRow("LF and paragraph separator both end a line")
        << QStringLiteral("a\nb") + QChar(0x2029) + u'c' << Utf8 << std::string("a\r\nb\r\nc") << crLf;
    QTest::newRow("an LF page's lines end with LF")
        << QStringLiteral("a\nb") + QChar(0x2029) + u'c' << Utf8 << std::string("a\nb\nc") << std::string("\n");
    QTest::newRow("marks are written as the lone bytes")
        << QString::fromUtf8(u8"\u240D\u240A") << Windows1252 << std::string("\r\n") << crLf;
    // Although lineEnd is CR LF, each mark and the break after it give a single LF. Written
    // separately they would give LF CR LF. Both forms of break, the newline and U+2029, are
    // covered.
    QTest::newRow("the LF mark before a line break is that break")
        << QString::fromUtf8(u8"a\u240A\nb\u240A") + QChar(0x2029) + u'c' << Utf8 << std::string("a\nb\nc") << crLf;
    // The CR mark is written as CR and the break as the page's LF, which together make CR LF.
    QTest::newRow("the CR mark before a line break of an LF page makes it CR LF")
        << QString::fromUtf8(u8"a\u240D\nb") << Utf8 << std::string("a\r\nb") << std::string("\n");
}

void PageCodecTest::encodingWritesWhatItCannotHold()
{
    QFETCH(QString, text);
    QFETCH(PageEncoding, encoding);
    QFETCH(std::string, written);
    QFETCH(std::string, lineEnd);
    QCOMPARE(EncodePage(text, encoding, lineEnd), written);
}

void PageCodecTest::replacementIsOneUndoableEdit_data()
{
    QTest::addColumn<std::string>("page");
    QTest::addColumn<std::string>("replacement");

    QTest::newRow("1252 page") << std::string("<p>P\xE1gina\r\n\r\n<em>x\xA0</em>\r\n")
                               << std::string("<p>P\xE1gina <i>x\xA0</i>");
    QTest::newRow("UTF-8 page") << U8(u8"<p>Página\r\n <strong>中</strong>\r\n")
                                << U8(u8"<p>Página <b>中</b>");
    // The replacement is the bytes C3 A9, which on their own would be detected as UTF-8. The
    // page's encoding is kept, so they stand for two 1252 characters and still come back
    // unchanged.
    QTest::newRow("1252 page given valid UTF-8 stays 1252") << std::string("\xE1\r\n\r\n")
                                                            << U8(u8"é");
    // Judged alone, the replacement would be an LF page. The page it goes into has CR LF as its
    // first break, so the LF has to be held as an exception.
    QTest::newRow("lone CR and LF in the result") << std::string("a\r\r\nb\n\r\n")
                                                  << std::string("a\r b\n");
    QTest::newRow("LF page, its lines kept") << std::string("<p>a  \n<p>b\n") << std::string("<p>a\n<p>b\n \n");
    QTest::newRow("LF page joined around a pre") << std::string("<p>a\n<pre>\nx \n</pre>\n")
                                                 << std::string("<p>a<pre>\nx \n</pre> ");
}

void PageCodecTest::replacementIsOneUndoableEdit()
{
    QFETCH(std::string, page);
    QFETCH(std::string, replacement);

    PageEditor editor;
    editor.setPageBytes(page);
    // Both values are read before the edit, since the replacement must not change them.
    const PageEncoding encoding = editor.encoding();
    const std::string lineEnd = editor.lineEnd();
    editor.replacePageBytes(replacement);
    QCOMPARE(editor.pageBytes(), replacement);
    QCOMPARE(editor.encoding(), encoding);
    // A joined result has no line break of its own: the page keeps its line end.
    QCOMPARE(editor.lineEnd(), lineEnd);

    // A single undo has to restore the old page, and nothing may be left to undo after it. That
    // shows the replacement was one step and that loading the page added none.
    QTest::keyClick(&editor, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(editor.pageBytes(), page);
    QVERIFY(!editor.document()->isUndoAvailable());
}

void PageCodecTest::replacementThatCannotStayUtf8LeavesNothingToUndo()
{
    PageEditor editor;
    editor.setPageBytes(U8(u8"ação"));
    // E7 announces a three-byte character, but E3 is no continuation byte, so this cannot be read
    // as UTF-8. The editor has to switch to 1252, where the four bytes show the same word that
    // took six before.
    editor.replacePageBytes("a\xE7\xE3o");
    QCOMPARE(editor.encoding(), PageEncoding::Windows1252);
    QCOMPARE(editor.pageBytes(), std::string("a\xE7\xE3o"));
    QCOMPARE(Shown(editor), QStringLiteral("ação"));
    // Undoing would put UTF-8 text under the 1252 encoding and change the bytes.
    QVERIFY(!editor.document()->isUndoAvailable());
}

void PageCodecTest::ctrlAReachesTheMenuShortcut()
{
    QWidget window;
    // The window owns the editor and deletes it. The action lives on the stack after the window,
    // so it is destroyed first and the window does not delete it again.
    auto* editor = new PageEditor(&window);
    QAction open(QStringLiteral("Abrir"), &window);
    open.setShortcut(QKeySequence(Qt::CTRL | Qt::Key_A));
    window.addAction(&open);
    QSignalSpy triggered(&open, &QAction::triggered);

    editor->setPageBytes("some text\r\nmore");
    window.show();
    // Shortcuts fire only in the active window, and the key has to go to the editor, so both
    // activation and focus are waited for before the key is sent.
    QApplication::setActiveWindow(&window);
    QVERIFY(QTest::qWaitForWindowActive(&window));
    editor->setFocus();
    QTRY_VERIFY(editor->hasFocus());

    // A text box normally takes Ctrl+A for Select All before a shortcut can see it. One trigger
    // and no selection together show that the editor lets the key pass.
    QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(triggered.count(), 1);
    QVERIFY(!editor->textCursor().hasSelection());
}

// Widgets need a QApplication, which this macro creates; the guiless variant would not do.
QTEST_MAIN(PageCodecTest)
#include "page_codec_test.moc"
