// Maps the bytes of a page to the text the editor shows, and back, so that
// loading and saving never change a byte the user did not edit.
#pragma once

#include <QString>

#include <string>
#include <string_view>

namespace veltrano::platform {

enum class PageEncoding {
    Utf8,         // the whole file is valid UTF-8 and holds nothing the editor cannot keep
    Windows1252,  // otherwise: one character a byte, the five undefined bytes as their own code points
};

// Every line break of a page is a line of the editor. A break of the page's own
// line end is a plain '\n'; one of the other kind carries a visible mark at the
// end of its line: a CR LF on an LF page shows its CR, an LF alone on a CR LF
// page shows its LF. A lone CR is a visible mark inside its line.
struct EditorPage {
    QString text;
    PageEncoding encoding = PageEncoding::Utf8;
    std::string lineEnd = "\r\n";  // what a line break of the editor writes, and a save after the page
};

// Chooses how the page is shown and gives the editor's text for it; its line
// end is its first line break (CR LF when it has none).
EditorPage DecodePage(std::string_view bytes);
// The same with the line end of the page it replaces, keeping `preferred` when
// it can show the bytes exactly (a compaction result keeps its page's encoding
// and line end); otherwise Windows-1252.
EditorPage DecodePage(std::string_view bytes, PageEncoding preferred, std::string_view lineEnd);

// Whether the bytes are valid UTF-8 holding nothing the editor cannot keep.
bool FitsUtf8Page(std::string_view bytes);

// The bytes of the editor's text in the page's encoding. Line breaks may come as
// '\n' or as the document's U+2029 and are written as `lineEnd`, or as an LF
// alone after the LF mark; a character the encoding cannot hold is written as
// an HTML numeric character reference.
std::string EncodePage(const QString& text, PageEncoding encoding, std::string_view lineEnd);

}  // namespace veltrano::platform
