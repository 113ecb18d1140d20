#include "platform/page_codec.h"

#include "engine/compaction.h"

#include <array>
#include <optional>

namespace veltrano::platform {

namespace {

// The visible marks of a CR that is no line end of the page's kind and of an
// LF alone on a CR LF page: the control pictures for them.
constexpr char16_t LoneCrMark = 0x240D;
constexpr char16_t LoneLfMark = 0x240A;
constexpr char16_t ParagraphSeparator = 0x2029;

// Windows-1252 from 0x80 to 0x9F; the five undefined bytes keep their own code points.
constexpr std::array<char16_t, 32> Cp1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Characters the editor's document cannot keep as they are, or that stand for
// the marks above; a UTF-8 page holding one of them is shown byte by byte instead.
bool EditorCannotKeep(char32_t c)
{
    return c == LoneCrMark || c == LoneLfMark || c == 0x2028 || c == ParagraphSeparator || c == 0xFDD0
        || c == 0xFDD1;
}

// Decodes one UTF-8 sequence at `at`, strictly (no overlong forms, no surrogates,
// nothing past U+10FFFF), advancing `at`; empty when the bytes there are not UTF-8.
std::optional<char32_t> NextUtf8(std::string_view bytes, std::size_t& at)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80) {
        ++at;
        return lead;
    }
    std::size_t extra = 0;
    char32_t c = 0;
    char32_t least = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        extra = 1;
        c = lead & 0x1F;
        least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        extra = 2;
        c = lead & 0x0F;
        least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        extra = 3;
        c = lead & 0x07;
        least = 0x10000;
    } else {
        return std::nullopt;
    }
    if (bytes.size() - at <= extra)
        return std::nullopt;
    for (std::size_t i = 1; i <= extra; ++i) {
        const unsigned char next = byte(at + i);
        if ((next & 0xC0) != 0x80)
            return std::nullopt;
        c = (c << 6) | (next & 0x3F);
    }
    if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        return std::nullopt;
    at += extra + 1;
    return c;
}

void AppendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

std::optional<char> Cp1252Byte(char32_t c)
{
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return static_cast<char>(c);
    for (std::size_t i = 0; i < Cp1252High.size(); ++i) {
        if (Cp1252High[i] == c)
            return static_cast<char>(0x80 + i);
    }
    return std::nullopt;
}

void AppendReference(std::string& out, char32_t c)
{
    out += "&#";
    out += std::to_string(static_cast<unsigned long>(c));
    out += ';';
}

// Appends one decoded character, turning every line break into a line and
// marking what differs from the page's line end.
class TextBuilder {
public:
    TextBuilder(std::size_t reserve, std::string_view lineEnd) : crLf_(lineEnd == "\r\n")
    {
        text_.reserve(static_cast<qsizetype>(reserve));
    }

    void add(char32_t c)
    {
        if (pendingCr_) {
            pendingCr_ = false;
            if (c == '\n') {
                if (!crLf_)
                    text_ += QChar(LoneCrMark);
                text_ += QChar(u'\n');
                return;
            }
            text_ += QChar(LoneCrMark);
        }
        if (c == '\r') {
            pendingCr_ = true;
        } else if (c == '\n') {
            if (crLf_)
                text_ += QChar(LoneLfMark);
            text_ += QChar(u'\n');
        } else if (c < 0x10000)
            text_ += QChar(static_cast<char16_t>(c));
        else
            text_ += QString::fromUcs4(&c, 1);
    }

    QString finish()
    {
        if (pendingCr_)
            text_ += QChar(LoneCrMark);
        pendingCr_ = false;
        return std::move(text_);
    }

private:
    QString text_;
    const bool crLf_;
    bool pendingCr_ = false;
};

}  // namespace

bool FitsUtf8Page(std::string_view bytes)
{
    for (std::size_t at = 0; at < bytes.size();) {
        const auto c = NextUtf8(bytes, at);
        if (!c || EditorCannotKeep(*c))
            return false;
    }
    return true;
}

EditorPage DecodePage(std::string_view bytes, PageEncoding preferred, std::string_view lineEnd)
{
    EditorPage page;
    page.lineEnd = lineEnd == "\n" ? "\n" : "\r\n";
    TextBuilder text(bytes.size(), page.lineEnd);
    if (preferred == PageEncoding::Utf8 && FitsUtf8Page(bytes)) {
        page.encoding = PageEncoding::Utf8;
        for (std::size_t at = 0; at < bytes.size();)
            text.add(*NextUtf8(bytes, at));
    } else {
        page.encoding = PageEncoding::Windows1252;
        for (const char b : bytes) {
            const auto u = static_cast<unsigned char>(b);
            text.add(u >= 0x80 && u < 0xA0 ? Cp1252High[u - 0x80] : u);
        }
    }
    page.text = text.finish();
    return page;
}

EditorPage DecodePage(std::string_view bytes)
{
    return DecodePage(bytes, PageEncoding::Utf8, PageLineEnd(bytes));
}

std::string EncodePage(const QString& text, PageEncoding encoding, std::string_view lineEnd)
{
    std::string out;
    out.reserve(static_cast<std::size_t>(text.size()) + 16);
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        char32_t c = text[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < n && text[i + 1].isLowSurrogate())
            c = QChar::surrogateToUcs4(static_cast<char16_t>(c), text[++i].unicode());

        if (c == '\n' || c == ParagraphSeparator) {
            out += lineEnd;
        } else if (c == LoneCrMark) {
            out += '\r';
        } else if (c == LoneLfMark) {
            // The mark stands for the LF of the line break after it.
            out += '\n';
            if (i + 1 < n && (text[i + 1] == u'\n' || text[i + 1] == QChar(ParagraphSeparator)))
                ++i;
        } else if (encoding == PageEncoding::Utf8) {
            // A lone surrogate has no UTF-8 form.
            if (c >= 0xD800 && c <= 0xDFFF)
                AppendReference(out, c);
            else
                AppendUtf8(out, c);
        } else if (const auto b = Cp1252Byte(c)) {
            out += *b;
        } else {
            AppendReference(out, c);
        }
    }
    return out;
}

}  // namespace veltrano::platform
