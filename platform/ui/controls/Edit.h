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
    // The edit draws no frame of its own and keeps its text and base
    // width pixels inside its rectangle, for a frame the window paints
    // itself round them.
    void setOwnFrame(int width) const;
};

// A standard edit as a child window of parent outside any dialog: a
// QLineEdit, or a QPlainTextEdit with ES_MULTILINE; read-only with
// ES_READONLY, hidden characters with ES_PASSWORD; rect in the parent's
// client coordinates. destroyWindow() ends it. None without a parent.
WindowHandle createEditWindow(const QString& text, std::uint32_t style, const Rect& rect, WindowHandle parent,
                              int id = 0);

}  // namespace ui
