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

struct EditorPage {
    QString text;  // '\n' between lines (each CR LF); lone CR and LF as visible marks
    PageEncoding encoding = PageEncoding::Utf8;
};

// Chooses how the page is shown and gives the editor's text for it.
EditorPage DecodePage(std::string_view bytes);
// The same, keeping `preferred` when it can show the bytes exactly (a compaction
// result keeps its page's encoding); otherwise Windows-1252.
EditorPage DecodePage(std::string_view bytes, PageEncoding preferred);

// Whether the bytes are valid UTF-8 holding nothing the editor cannot keep.
bool FitsUtf8Page(std::string_view bytes);

// The bytes of the editor's text in the page's encoding. Line breaks may come as
// '\n' or as the document's U+2029; a character the encoding cannot hold is
// written as an HTML numeric character reference.
std::string EncodePage(const QString& text, PageEncoding encoding);

}  // namespace veltrano::platform
