#include "platform/page_editor.h"

#include <QAbstractUndoItem>
#include <QKeyEvent>
#include <QTextCursor>
#include <QTextDocument>

#include <utility>

namespace veltrano::platform {

namespace {

// Rides on the document's undo stack inside the edit it belongs to.
class FollowingUndoItem final : public QAbstractUndoItem {
public:
    explicit FollowingUndoItem(std::function<void(bool)> follow) : follow_(std::move(follow)) {}
    void undo() override { follow_(false); }
    void redo() override { follow_(true); }

private:
    std::function<void(bool)> follow_;
};

}  // namespace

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
    return EncodePage(document()->toRawText(), encoding_, lineEnd_);
}

void PageEditor::setPageBytes(std::string_view bytes)
{
    EditorPage page = DecodePage(bytes);
    encoding_ = page.encoding;
    lineEnd_ = page.lineEnd;
    setPlainText(page.text);
    document()->setModified(false);
}

void PageEditor::replacePageBytes(std::string_view bytes, std::function<void(bool redone)> alongside)
{
    EditorPage page = DecodePage(bytes, encoding_, lineEnd_);
    if (page.encoding != encoding_) {
        // An undo would bring back text decoded for the other encoding and so
        // change bytes on the next save; a fresh load leaves nothing to undo.
        encoding_ = page.encoding;
        setPlainText(page.text);
        document()->setModified(true);
        return;
    }
    QTextCursor cursor = textCursor();
    cursor.beginEditBlock();
    cursor.select(QTextCursor::Document);
    cursor.insertText(page.text);
    if (alongside)
        document()->appendUndoItem(new FollowingUndoItem(std::move(alongside)));
    cursor.endEditBlock();
    setTextCursor(cursor);
}

bool PageEditor::hasUnsavedChanges() const
{
    return document()->isModified();
}

void PageEditor::markSaved()
{
    document()->setModified(false);
}

void PageEditor::keyPressEvent(QKeyEvent* event)
{
    // Ctrl+Y redoes here as on the desktops this program's users come from,
    // beside the platform's own redo key.
    if (event->keyCombination() == QKeyCombination(Qt::ControlModifier, Qt::Key_Y) && !isReadOnly()) {
        redo();
        event->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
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
