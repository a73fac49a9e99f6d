#pragma once
// Edit control wrapper (QLineEdit, or QPlainTextEdit for multi-line
// edits). Setting the text sends EN_CHANGE, as Windows does.

#include <QString>

#include "ui/controls/ControlRef.h"

namespace ui {

class Edit : public ControlRef {
public:
    using ControlRef::ControlRef;
    void setWindowText(const QString& text) const;
    QString getWindowText() const;
    void limitText(int maxChars) const;  // single-line edits; 0 removes the limit
    // Selects from start to end (-1: to the end).
    void setSel(int start, int end) const;
    void replaceSel(const QString& text) const;
    void setReadOnly(bool readOnly) const;
    void scrollCaret() const;
};

}  // namespace ui
