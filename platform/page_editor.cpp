#include "platform/page_editor.h"

#include <QKeyEvent>
#include <QTextCursor>
#include <QTextDocument>

namespace veltrano::platform {

PageEditor::PageEditor(QWidget* parent) : QPlainTextEdit(parent)
{
    setObjectName(QStringLiteral("PageTextBox"));
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
}

std::string PageEditor::pageBytes() const
{
    // toPlainText() would turn no-break spaces into blanks.
    return EncodePage(document()->toRawText(), encoding_);
}

void PageEditor::setPageBytes(std::string_view bytes)
{
    EditorPage page = DecodePage(bytes);
    encoding_ = page.encoding;
    setPlainText(page.text);
}

void PageEditor::replacePageBytes(std::string_view bytes)
{
    EditorPage page = DecodePage(bytes, encoding_);
    if (page.encoding != encoding_) {
        // An undo would bring back text decoded for the other encoding and so
        // change bytes on the next save; a fresh load leaves nothing to undo.
        encoding_ = page.encoding;
        setPlainText(page.text);
        return;
    }
    QTextCursor cursor = textCursor();
    cursor.select(QTextCursor::Document);
    cursor.insertText(page.text);
    setTextCursor(cursor);
}

bool PageEditor::event(QEvent* event)
{
    // The menu's Ctrl+A (Abrir) wins over the editor's own select-all.
    if (event->type() == QEvent::ShortcutOverride) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->keyCombination() == QKeyCombination(Qt::ControlModifier, Qt::Key_A)) {
            event->ignore();
            return true;
        }
    }
    return QPlainTextEdit::event(event);
}

}  // namespace veltrano::platform
