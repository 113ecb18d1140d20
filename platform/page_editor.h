// PageTextBox: the multi-line edit box that holds the page, the only copy of it.
// It never wraps, has both scroll bars, and speaks bytes to the rest of the program.
#pragma once

#include "platform/page_codec.h"

#include <QPlainTextEdit>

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
    // Replaces the whole page as one edit that a single undo takes back (compaction).
    void replacePageBytes(std::string_view bytes);

    PageEncoding encoding() const { return encoding_; }

protected:
    bool event(QEvent* event) override;

private:
    PageEncoding encoding_ = PageEncoding::Utf8;
};

}  // namespace veltrano::platform
