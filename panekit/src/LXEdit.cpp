/*
 * Provides a single-line text field in two modes, chosen by m_nFlag. With 1 the object is the
 * editor itself: it keeps text, caret, selection and scroll offset, and draws them. Otherwise it
 * subclasses a standard edit, which does the editing, and paints just background and frame through
 * skinProc. In the first mode input handlers change m_strText and the indices, then mostly finish
 * in placeCaret, which clamps the indices, moves the caret and asks for a repaint. Positions are
 * UTF-16 units, and m_nFirst is the first unit shown.
 */
#include "panekit/LXEdit.h"

#include <QGuiApplication>
#include <algorithm>

#include "ui/Caret.h"
#include "ui/Clipboard.h"
#include "ui/Messages.h"
#include "ui/Post.h"
#include "ui/WindowRegistry.h"
#include "ui/controls/Edit.h"

namespace {

constexpr ui::ColorRef kFrame = 0xC8C8C8;
constexpr ui::ColorRef kAccent = 0xEB8318;
constexpr ui::ColorRef kReadOnlyFill = 0xF0F0F0;
constexpr ui::ColorRef kSelection = 0xFFC87A;
constexpr int kSelectionAlpha = 100;

bool shiftDown() { return QGuiApplication::keyboardModifiers().testFlag(Qt::ShiftModifier); }

}  // namespace

LXEdit::LXEdit() = default;

LXEdit::~LXEdit()
{
    // The handle is saved because it is still needed after ReleaseWindow. Only an edit made by
    // Create is destroyed; a window that was merely subclassed stays with whoever made it.
    const ui::WindowHandle h = handle();
    ReleaseWindow();
    if (madeEdit_) ui::destroyWindow(h);
}

// Returns the previous flag. Set it before Create or SubClassWindow, because both choose their
// path by it.
int LXEdit::SetFlag(int flag) { return std::exchange(m_nFlag, flag); }

int LXEdit::Create(std::uint32_t exStyle, const char16_t* /*className*/, const char16_t* windowName,
                   std::uint32_t style, LXRect rect, ui::WindowHandle parent)
{
    if (m_nFlag == 1) {
        if (!LXWindow::Create(exStyle, u"LXEdit", windowName, style, rect.left, rect.top, rect.right, rect.bottom,
                              parent))
            return 0;
    } else {
        if (handle() != ui::WindowHandle::None) return 0;
        const QString text = windowName ? QString::fromUtf16(windowName) : QString();
        // The rectangle's right and bottom hold a width and a height here, so they are added to
        // the corner: left 10 and right 200 give a right edge of 210.
        const ui::WindowHandle h = ui::createEditWindow(
            text, style, ui::Rect{rect.left, rect.top, rect.left + rect.right, rect.top + rect.bottom}, parent);
        if (h == ui::WindowHandle::None) return 0;
        SubClassWindow(h);
        madeEdit_ = true;
        SetNotifyMsgWindow(parent);
    }
    // Sets the text rectangle, font metrics and visible count at once, without waiting for a size
    // message.
    const LXRect c = getClientRect();
    OnSize(c.Width(), c.Height());
    return 1;
}

void LXEdit::SetText(const char16_t* text)
{
    m_strText = text;
    keepWithinText();
    Invalidate(false);
}

// Attaches to an existing window. It returns 0 if the object already has one or h is not a window.
int LXEdit::SubClassWindow(ui::WindowHandle h)
{
    if (handle() != ui::WindowHandle::None || !ui::isWindow(h)) return 0;
    if (m_nFlag != 1) {
        // An edit that is already read-only passes that state on to m_bReadOnly, so the background
        // and frame colours match it.
        if (ui::WindowRegistry::instance().style(h) & ui::ES_READONLY) {
            setReadOnlyStyle(h, 1);
            m_bReadOnly = 1;
        }
        // The standard edit leaves a pixel round its text for the frame.
        ui::Edit(h).setOwnFrame(1);
    }
    return LXWindow::SubClassWindow(h);
}

// Takes the handle as a parameter because SubClassWindow calls it before the object is attached.
// It changes the style bit and also posts the message that tells the control.
void LXEdit::setReadOnlyStyle(ui::WindowHandle h, int readOnly) const
{
    const std::uint32_t style = ui::WindowRegistry::instance().style(h);
    ui::WindowRegistry::instance().setStyle(h, readOnly ? style | ui::ES_READONLY : style & ~ui::ES_READONLY);
    ui::post(h, ui::EM_SETREADONLY, readOnly ? 1 : 0, 0);
}

int LXEdit::SetReadOnly(int readOnly)
{
    const int previous = m_bReadOnly;
    if (m_nFlag != 1 && handle() != ui::WindowHandle::None) setReadOnlyStyle(handle(), readOnly);
    m_bReadOnly = readOnly;
    // Skin mode asks for an erase because its colours are painted in WM_ERASEBKGND; in the other
    // mode OnPaint covers the whole client area.
    Invalidate(m_nFlag != 1);
    return previous;
}

int LXEdit::SetInComboBox(int inCombo) { return std::exchange(m_bInComboBox, inCombo); }

// Measures the units from from up to, but not including, to. Both ends are clamped to the text and
// a reversed range gives 0, so PosFromChar returns the left margin for an index scrolled off to
// the left.
int LXEdit::width(int from, int to) const
{
    from = std::clamp(from, 0, m_strText.Length());
    to = std::clamp(to, 0, m_strText.Length());
    if (to <= from) return 0;
    ui::ClientDc measure;
    LXDC dc(&measure);
    dc.SelectObject(*const_cast<LXEdit*>(this)->GetFont());
    return dc.GetTextExtent(static_cast<const char16_t*>(m_strText) + from, to - from).cx;
}

int LXEdit::PosFromChar(int index) const { return m_nMargin + width(m_nFirst, index); }

// Finds the unit boundary nearest to x by adding up unit widths from m_nFirst. With a margin of 2
// and a first unit 10 wide, x 6 gives the boundary before it and x 7 the one after. An x left of
// the text gives m_nFirst, one beyond its end the length.
int LXEdit::CharFromPos(int x) const
{
    const int length = m_strText.Length();
    ui::ClientDc measure;
    LXDC dc(&measure);
    dc.SelectObject(*const_cast<LXEdit*>(this)->GetFont());
    int left = m_nMargin;
    for (int i = m_nFirst; i < length; ++i) {
        const int right = left + dc.GetTextExtent(static_cast<const char16_t*>(m_strText) + i, 1).cx;
        if (x >= right) {
            left = right;
            continue;
        }
        return x - left < right - x ? i : i + 1;
    }
    return length;
}

bool LXEdit::IsTextLargeThanWndRect() const
{
    return width(m_nFirst, m_strText.Length()) > m_rcText.Width() - 2 * m_nMargin;
}

// Brings the indices back into range after the text may have become shorter. An anchor of -1 means
// none, so it is limited only from above. A selection that runs past the end is dropped whole,
// since m_strSel would no longer match it.
void LXEdit::keepWithinText()
{
    const int length = m_strText.Length();
    m_nCaret = std::clamp(m_nCaret, 0, length);
    m_nFirst = std::clamp(m_nFirst, 0, length);
    if (m_nAnchor > length) m_nAnchor = length;
    if (m_nSelEnd > length || m_nSelStart > m_nSelEnd) clearSelection();
}

void LXEdit::placeCaret()
{
    keepWithinText();
    m_nCaretX = PosFromChar(m_nCaret);
    Invalidate(false);
    // The system caret is moved only with the focus; OnSetFocus calls this again, so a position
    // set earlier still takes effect.
    if (m_bFocus) {
        ui::setCaretPos(m_nCaretX, m_nCaretY);
        ui::showCaret(handle());
    }
}

void LXEdit::clearSelection()
{
    m_strSel = u"";
    m_nSelStart = m_nSelEnd = 0;
}

// Accepts the ends in either order: 7 and 3 select units 3 to 6. m_strSel holds a copy of the
// selected text, and its being empty is what the other methods take as no selection.
void LXEdit::select(int from, int to)
{
    const int length = m_strText.Length();
    m_nSelStart = std::clamp(std::min(from, to), 0, length);
    m_nSelEnd = std::clamp(std::max(from, to), 0, length);
    if (m_nSelEnd > m_nSelStart) m_strSel = m_strText.Mid(m_nSelStart, m_nSelEnd - m_nSelStart);
    else m_strSel = u"";
}

void LXEdit::removeSelection()
{
    if (m_strSel.Length() == 0) return;
    m_strText.Delete(m_nSelStart, m_nSelEnd - m_nSelStart);
    m_nCaret = m_nSelStart;
    clearSelection();
    m_nAnchor = -1;
    // Scrolls back if the caret now lies left of the view: with m_nFirst 10 and a selection from 4
    // to 15, both end at 4.
    m_nFirst = std::min(m_nFirst, m_nCaret);
}

int LXEdit::OnKeyDown(unsigned key, long /*data*/)
{
    keepWithinText();
    const int length = m_strText.Length();
    const bool shift = shiftDown();
    const int k = static_cast<int>(key);
    if (k == ui::VK_END || k == ui::VK_HOME) {
        const bool end = k == ui::VK_END;
        if (shift) {
            // The anchor is the fixed end of a Shift selection; it is set at the first such key
            // and kept while Shift stays in use.
            if (m_nAnchor < 0) m_nAnchor = m_nCaret;
            select(end ? m_nAnchor : 0, end ? length : m_nAnchor);
        } else {
            m_nAnchor = -1;
            clearSelection();
        }
        m_nCaret = end ? length : 0;
        m_nFirst = end ? std::max(0, length - m_nVisible) : 0;
        // The end of a proportional text may need more room than the
        // digit count says.
        if (end)
            while (m_nFirst < length && IsTextLargeThanWndRect()) ++m_nFirst;
        placeCaret();
    } else if (k == ui::VK_LEFT || k == ui::VK_UP || k == ui::VK_RIGHT || k == ui::VK_DOWN) {
        const bool back = k == ui::VK_LEFT || k == ui::VK_UP;
        if (shift && m_nAnchor < 0) {
            // With a selection but no anchor, the end away from the caret becomes the anchor. For
            // a selection from 3 to 7, a caret at 7 anchors at 3 and a caret at 3 anchors at 7.
            if (m_strSel.Length() == 0) m_nAnchor = m_nCaret;
            else m_nAnchor = m_nCaret >= m_nSelEnd ? m_nSelStart : m_nSelEnd;
        }
        if (!shift) {
            m_nAnchor = -1;
            // Emptying m_strSel is enough to end the selection: painting, copying, cutting and
            // removal test its length before they use the range.
            m_strSel = u"";
        }
        if (back) {
            if (m_nCaret > 0) --m_nCaret;
            while (m_nCaret < m_nFirst) --m_nFirst;
        } else {
            // The view follows once more than m_nVisible units lie between its start and the
            // caret: with 10 visible and m_nFirst 0, a caret at 11 moves m_nFirst to 1.
            if (m_nCaret < length) ++m_nCaret;
            while (m_nCaret - m_nFirst > m_nVisible) ++m_nFirst;
        }
        if (shift) select(m_nAnchor, m_nCaret);
        placeCaret();
    } else if (k == ui::VK_DELETE) {
        if (!m_bReadOnly && length > 0 && m_nCaret < length) {
            m_strText.Delete(m_nCaret, 1);
            placeCaret();
        }
    }
    return 1;
}

int LXEdit::OnChar(unsigned character, long /*data*/)
{
    if (m_bReadOnly) return 0;
    keepWithinText();
    if (character == 8) {
        if (m_strSel.Length() == 0) {
            if (m_nCaret > 0) {
                m_strText.Delete(m_nCaret - 1, 1);
                --m_nCaret;
                // Scrolls back one unit with each deletion, so that hidden text comes into view
                // again on the left.
                m_nFirst = std::max(0, m_nFirst - 1);
            }
        } else {
            removeSelection();
        }
    } else if (character >= 32) {
        removeSelection();
        // removeSelection returns early when m_strSel is empty, and an arrow key may have left an
        // old range behind, so the range is cleared here as well.
        m_nSelStart = m_nSelEnd = 0;
        m_nAnchor = -1;
        m_strText.Insert(m_nCaret, static_cast<char16_t>(character));
        ++m_nCaret;
        while (m_nFirst < m_nCaret && IsTextLargeThanWndRect()) ++m_nFirst;
    } else if (character == 3) {
        CopyString();
    } else if (character == 22) {
        PasteString();
    } else if (character == 24) {
        CutString();
    }
    placeCaret();
    return 0;
}

void LXEdit::CopyString()
{
    if (m_strSel.Length() == 0) return;
    ui::setClipboardText(std::u16string(static_cast<const char16_t*>(m_strSel)));
}

void LXEdit::CutString()
{
    const int count = m_nSelEnd - m_nSelStart;
    if (m_strSel.Length() == 0 || count < 1) return;
    // Must come before clearSelection, which empties the string that is copied.
    CopyString();
    m_strText.Delete(m_nSelStart, count);
    m_nCaret = m_nSelStart;
    // The view moves back by the number of units cut, but not below 0: cutting 5 takes m_nFirst
    // from 8 to 3, or from 3 to 0.
    if (m_nFirst > 0) m_nFirst = std::max(0, m_nFirst - count);
    clearSelection();
    m_nAnchor = -1;
    placeCaret();
}

void LXEdit::PasteString()
{
    const std::optional<std::u16string> text = ui::getClipboardText();
    // Leaving before removeSelection keeps the selection when the clipboard holds no text.
    if (!text) return;
    removeSelection();
    m_nAnchor = -1;  // as typing does
    // The clipboard's text up to a zero unit, as a text field holds it.
    const LXString pasted(text->c_str());
    m_strText.Insert(m_nCaret, pasted);
    m_nCaret += pasted.Length();
    // Advance the first unit shown until the rest fits, measuring the
    // rest once and taking off one unit at a time.
    const int room = m_rcText.Width() - 2 * m_nMargin;
    int rest = width(m_nFirst, m_strText.Length());
    if (rest > room) {
        ui::ClientDc measure;
        LXDC dc(&measure);
        dc.SelectObject(*GetFont());
        // Fetched after the insertion, which may move the string's buffer.
        const char16_t* units = m_strText;
        // With 100 of room, a rest of 130 and units 10 wide, three units are taken off. Stopping
        // at the caret keeps it from being scrolled off the left.
        while (rest > room && m_nFirst < m_nCaret) {
            rest -= dc.GetTextExtent(units + m_nFirst, 1).cx;
            ++m_nFirst;
        }
    }
    clearSelection();
    placeCaret();
}

int LXEdit::OnSize(int /*cx*/, int /*cy*/)
{
    m_rcText = getClientRect();
    ui::ClientDc measure;
    LXDC dc(&measure);
    dc.SelectObject(*GetFont());
    dc.GetTextMetricsW(&m_tm);
    // The lower limit of 1 keeps the division below from dividing by zero.
    const int one = std::max(1, dc.GetTextExtent(u"1").cx);
    m_nCaretY = m_nTextY = 1;
    // An estimate in widths of the digit 1: a field 204 wide with margins of 2 and a digit of 8
    // holds 25.
    m_nVisible = (m_rcText.right - 2 * m_nMargin - m_rcText.left) / one;
    return 1;
}

int LXEdit::OnSetFocus()
{
    m_rcText = getClientRect();
    ui::createCaret(handle(), 1, std::max(1, m_rcText.Height() - 2));
    ui::setCaretPos(1, 1);
    ui::showCaret(handle());
    // Must be set before placeCaret, which otherwise leaves the system caret at the provisional 1,
    // 1.
    m_bFocus = 1;
    placeCaret();
    return 1;
}

int LXEdit::LoseFocus()
{
    ui::hideCaret(handle());
    // The system caret is shared between windows, so it is given up with the focus and made anew
    // by OnSetFocus.
    ui::destroyCaret();
    m_bFocus = 0;
    Invalidate(false);
    return 1;
}

void LXEdit::hover()
{
    if (m_bHover) return;
    m_bHover = 1;
    Invalidate(false);
    trackMouseEvent(ui::TME_LEAVE, 100);
}

int LXEdit::OnLButtonDown(unsigned /*flags*/, LXPoint p)
{
    SetFocus();
    // With the capture, a drag goes on reporting moves outside the window until OnLButtonUp
    // releases it.
    SetCapture();
    m_nCaret = std::min(CharFromPos(p.x), m_strText.Length());
    placeCaret();
    m_ptDown = p;
    m_bDragging = true;
    clearSelection();
    // The click becomes the anchor, so a following Shift+arrow extends the selection from there.
    m_nAnchor = m_nCaret;
    Invalidate(false);
    return 1;
}

int LXEdit::OnLButtonUp(unsigned /*flags*/, LXPoint /*p*/)
{
    m_bDragging = false;
    releaseCapture();
    return 1;
}

int LXEdit::OnLButtonDBClick(unsigned /*flags*/, LXPoint /*p*/)
{
    select(0, m_strText.Length());
    Invalidate(false);
    return 1;
}

int LXEdit::OnMouseMove(unsigned /*flags*/, LXPoint p)
{
    // Dragging selects only in a writable field. The press point is turned into an index anew at
    // each move, using the current m_nFirst.
    if (m_bDragging && !m_bReadOnly) {
        if (p.x < m_ptDown.x) {
            select(CharFromPos(p.x), CharFromPos(m_ptDown.x));
        } else if (p.x > m_rcText.Width()) {
            ui::setCaretPos(m_nMargin, 1);
            hover();
            return 1;
        } else {
            select(CharFromPos(m_ptDown.x), CharFromPos(p.x));
        }
        m_nCaret = std::clamp(CharFromPos(p.x), 0, m_strText.Length());
        placeCaret();
    }
    hover();
    return 1;
}

int LXEdit::OnMouseLeave(unsigned /*flags*/, long /*data*/)
{
    if (!m_bHover) return 1;
    m_bHover = 0;
    Invalidate(false);
    return 1;
}

int LXEdit::OnPaint()
{
    LXPaintDC paint(this);
    if (!paint.GetDC()) return 1;
    keepWithinText();
    const LXRect client = getClientRect();
    LXMemDC mem(&paint, client);
    mem.FillSolidRect(client, m_bReadOnly ? kReadOnlyFill : 0xFFFFFF);
    if (!m_bInComboBox) paintFrame(mem, m_rcText);
    mem.SelectObject(*GetFont());
    mem.SetBkMode(ui::TRANSPARENT);
    mem.SetTextColor(0x000000);
    mem.TextOutW(m_nTextX, m_nTextY, static_cast<const char16_t*>(m_strText) + m_nFirst);
    if (m_strSel.Length() > 0) {
        // The band starts no further left than the first unit shown. If the whole selection is
        // scrolled off, both ends fall on the margin and nothing is drawn.
        const int x0 = PosFromChar(std::max(m_nSelStart, m_nFirst));
        const int x1 = PosFromChar(m_nSelEnd);
        if (x1 > x0) {
            ui::MemDc band(x1 - x0, std::max(1, m_tm.tmHeight), kSelection);
            // Blended over the text already drawn, so the selected characters stay readable.
            mem.GetDC()->alphaBlend(ui::Rect{x0, m_nTextY, x1, m_nTextY + m_tm.tmHeight}, band,
                                    ui::Rect{0, 0, x1 - x0, m_tm.tmHeight}, kSelectionAlpha);
        }
    }
    paint.BitBlt(0, 0, client.Width(), client.Height(), mem, 0, 0);
    return 1;
}

// Read-only wins over focus and hover: such a field keeps the plain frame.
void LXEdit::paintFrame(LXDC& dc, const LXRect& r) const
{
    const ui::ColorRef pen = m_bReadOnly ? kFrame : (m_bFocus || m_bHover) ? kAccent
                                                                           : kFrame;
    dc.Rectangle(r, m_bReadOnly ? kReadOnlyFill : 0xFFFFFF, pen);
}

// Skin mode: the standard edit does the editing; the object paints the
// background and the frame, which lies in the pixel the edit leaves free
// round its text, so a repaint of the frame is one of the background.
int LXEdit::skinProc(ui::MsgId message, ui::WParam w)
{
    switch (message) {
    case ui::WM_SETFOCUS:
    case ui::WM_KILLFOCUS:
        m_bFocus = message == ui::WM_SETFOCUS ? 1 : 0;
        // Asks for an erase, because in this mode the frame is drawn while handling WM_ERASEBKGND.
        Invalidate(true);
        return 0;
    case ui::WM_ERASEBKGND: {
        LXDC dc(reinterpret_cast<ui::Dc*>(w));
        if (!dc.GetDC()) return 1;
        const LXRect client = getClientRect();
        if (m_bInComboBox) dc.FillSolidRect(client, m_bReadOnly ? kReadOnlyFill : 0xFFFFFF);
        else paintFrame(dc, client);
        return 1;
    }
    case ui::WM_MOUSEMOVE:
        hover();
        return 0;
    case ui::WM_MOUSELEAVE:
        if (m_bHover) {
            m_bHover = 0;
            Invalidate(true);
        }
        return 0;
    default:
        return 0;
    }
}

int LXEdit::WindowProc(ui::MsgId message, ui::WParam w, ui::LParam l)
{
    if (m_nFlag != 1) return skinProc(message, w);
    // The halves are read as signed 16-bit values, because a captured drag can leave the window:
    // 0xFFFD means 3 to the left, not 65533.
    const LXPoint p(static_cast<std::int16_t>(ui::loWord(static_cast<ui::WParam>(l))),
                    static_cast<std::int16_t>(ui::hiWord(static_cast<ui::WParam>(l))));
    switch (message) {
    case ui::WM_SIZE:
        OnSize(p.x, p.y);
        return 0;
    case ui::WM_SETFOCUS:
        return OnSetFocus();
    case ui::WM_KILLFOCUS:
        LoseFocus();
        return 0;
    case ui::WM_KEYDOWN:
        OnKeyDown(static_cast<unsigned>(w), static_cast<long>(l));
        return 0;
    case ui::WM_CHAR:
        OnChar(static_cast<unsigned>(w), static_cast<long>(l));
        // Paints the typed character at once instead of waiting for the next paint message.
        updateWindow();
        return 1;
    case ui::WM_PAINT:
        return OnPaint();
    case ui::WM_ERASEBKGND:
        // Erasing is skipped because OnPaint fills the whole client area, which avoids flicker.
        return 1;
    case ui::WM_MOUSEMOVE:
        return OnMouseMove(static_cast<unsigned>(w), p);
    case ui::WM_LBUTTONDOWN:
        OnLButtonDown(static_cast<unsigned>(w), p);
        return 0;
    case ui::WM_LBUTTONUP:
        OnLButtonUp(static_cast<unsigned>(w), p);
        return 0;
    case ui::WM_LBUTTONDBLCLK:
        return OnLButtonDBClick(static_cast<unsigned>(w), p);
    case ui::WM_RBUTTONUP:
        return 1;
    case ui::WM_MOUSELEAVE:
        return OnMouseLeave(0, 0);
    default:
        return 0;
    }
}
