// PageTextBox: the multi-line edit box that holds the page, the only copy of it.
// It never wraps, has both scroll bars, and speaks bytes to the rest of the program.
#pragma once

#include "platform/page_codec.h"

#include <QPlainTextEdit>

#include <functional>

#include <string>
#include <string_view>

namespace veltrano::platform {

class PageEditor : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit PageEditor(QWidget* parent = nullptr);

    // The page as bytes in its encoding (never through toPlainText()).
    std::string pageBytes() const;
    // Loads a page anew (as Abrir and Novo do); the undo history starts afresh.
    void setPageBytes(std::string_view bytes);
    // Replaces the whole page as one edit that a single undo takes back, and a
    // redo brings again (compaction); `alongside` is told of every undo (false)
    // and redo (true) of that edit, so that what belongs to it can follow.
    void replacePageBytes(std::string_view bytes, std::function<void(bool redone)> alongside = {});

    // Whether the page holds changes since it was loaded or last saved.
    bool hasUnsavedChanges() const;
    // The page as it stands is saved.
    void markSaved();

    PageEncoding encoding() const { return encoding_; }
    // The page's line end: what Return types and a save writes after the page.
    const std::string& lineEnd() const { return lineEnd_; }

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    PageEncoding encoding_ = PageEncoding::Utf8;
    std::string lineEnd_ = "\r\n";
};

}  // namespace veltrano::platform
