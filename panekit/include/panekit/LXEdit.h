#pragma once
// LXEdit: a one-line text field. In self-drawn mode (SetFlag(1) before
// Create) it is a window of its own that keeps the text in m_strText and
// draws it, with the caret, keyboard and mouse selection, horizontal
// scrolling and the clipboard (UTF-16 text), and no length limit. Owners
// may write m_strText directly and repaint; positions are kept within the
// text. In skin mode (the default) it is a standard edit, made by Create()
// or adopted by SubClassWindow(), that does its own editing; the object
// paints its background and a frame that shows focus, hover and the
// read-only look. The edit tells its parent nothing. GUI thread only.

#include "panekit/LXWindow.h"

class PANEKIT_API LXEdit : public LXWindow {
public:
    LXEdit();
    ~LXEdit() override;

    // 1 self-drawn, else skin mode; the previous value. Before Create.
    int SetFlag(int flag);
    // A window of the class "LXEdit", in skin mode a standard "EDIT" (the
    // rectangle's fields are x, y, width and height); 1, or 0 without a
    // window.
    int Create(std::uint32_t exStyle, const char16_t* className, const char16_t* windowName, std::uint32_t style,
               LXRect rect, ui::WindowHandle parent);
    using LXWindow::Create;
    // Adopts a window; a skin-mode edit with ES_READONLY becomes read-only
    // as SetReadOnly(1) makes it.
    int SubClassWindow(ui::WindowHandle h) override;

    void SetText(const char16_t* text);
    // The previous flag. A skin-mode edit's window takes the style and an
    // EM_SETREADONLY.
    int SetReadOnly(int readOnly);
    int SetInComboBox(int inCombo);

    int WindowProc(ui::MsgId message, ui::WParam w, ui::LParam l) override;
    int OnKeyDown(unsigned key, long data);
    int OnChar(unsigned character, long data);
    int OnSetFocus();
    int LoseFocus();
    int OnSize(int cx, int cy);
    int OnLButtonDown(unsigned flags, LXPoint p);
    int OnLButtonUp(unsigned flags, LXPoint p);
    int OnLButtonDBClick(unsigned flags, LXPoint p);
    int OnMouseMove(unsigned flags, LXPoint p);
    int OnMouseLeave(unsigned flags, long data);
    int OnPaint();

    // The text; owners may write it and then repaint.
    LXString m_strText;
    // The selected text (a selection exists only while it is not empty)
    // and its range [m_nSelStart, m_nSelEnd).
    LXString m_strSel;
    int m_nSelStart = 0;
    int m_nSelEnd = 0;
    int m_nCaret = 0;  // 0 to Length
    int m_nFirst = 0;  // first unit shown

private:
    int CharFromPos(int x) const;
    int PosFromChar(int index) const;
    bool IsTextLargeThanWndRect() const;
    void CopyString();
    void PasteString();
    void CutString();

    int width(int from, int to) const;  // of the units [from, to)
    void keepWithinText();
    void placeCaret();
    void removeSelection();
    void select(int from, int to);
    void clearSelection();
    void hover();
    int skinProc(ui::MsgId message, ui::WParam w);
    void setReadOnlyStyle(ui::WindowHandle h, int readOnly) const;
    void paintFrame(LXDC& dc, const LXRect& r) const;

    int m_nFlag = 0;
    int m_bFocus = 0;
    int m_bHover = 0;
    int m_bInComboBox = 0;
    int m_nCaretX = 2, m_nCaretY = 0;
    int m_nTextX = 2, m_nTextY = 0;
    LXPoint m_ptDown{0, 0};
    int m_nVisible = 0;
    LXTextMetric m_tm;
    LXRect m_rcText;
    bool m_bDragging = false;
    int m_nAnchor = -1;
    int m_bReadOnly = 0;
    int m_nMargin = 2;
    bool madeEdit_ = false;  // a skin-mode window of Create(): destroyed with the object
};
