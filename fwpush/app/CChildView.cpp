/*
 * Stacks the upgrade page above a read-only log box and keeps both fitted to the window. Text is
 * appended at a position taken from m_logLength, so the box need not be read back until the limit
 * is reached. Whatever changes the box's text must keep that count in step.
 */
#include "fwpush/app/CChildView.h"

#include <algorithm>

#include "ui/Codes.h"
#include "ui/controls/Edit.h"

namespace fwpush {

bool CChildView::Create(ui::WindowHandle frame)
{
    if (!create(QString(), QString(), ui::WS_CHILD | ui::WS_VISIBLE | ui::WS_CLIPCHILDREN, ui::Rect{}, frame,
                static_cast<int>(ui::AFX_IDW_PANE_FIRST)))
        return false;
    // The children start with empty rectangles; Layout gives them their size once both exist. A
    // WM_SIZE that comes earlier is harmless because Layout skips handles that are still None.
    m_logBox = ui::createEditWindow(QString(), ui::WS_CHILD | ui::WS_VISIBLE | ui::WS_VSCROLL | ui::ES_MULTILINE | ui::ES_READONLY,
                                    ui::Rect{}, handle(), kLogBoxId);
    if (m_logBox == ui::WindowHandle::None || !m_page.createChild(handle())) return false;
    m_page.showWindow(ui::SW_SHOW);
    Layout();
    return true;
}

void CChildView::Layout()
{
    const ui::Rect client = getClientRect();
    const int width = client.width(), height = client.height();
    if (m_page.handle() != ui::WindowHandle::None) m_page.moveWindow(0, 0, width, kPageHeight);
    // A client area 400 pixels high would give the box -80, so the height stops at 0.
    if (m_logBox != ui::WindowHandle::None)
        ui::setWindowPos(m_logBox, ui::WindowHandle::None, 0, kPageHeight, width, std::max(0, height - kPageHeight),
                         ui::SWP_NOZORDER);
}

void CChildView::AppendLog(const QString& text, int limit, int dropLines)
{
    const ui::Edit box(m_logBox);
    if (m_logLength + text.size() >= limit) {
        QString all = box.getWindowText();
        // cut is the start of the first line to keep. With dropLines 2, "a\nb\nc" moves it to 2,
        // then 4, and leaves "c". If the line ends run out, it becomes -1 and the whole text goes.
        qsizetype cut = 0;
        for (int line = 0; line < dropLines && cut >= 0; ++line) {
            cut = all.indexOf(QLatin1Char('\n'), cut);
            if (cut >= 0) ++cut;
        }
        all = cut < 0 ? QString() : all.mid(cut);
        box.setWindowText(all);
        m_logLength = static_cast<int>(all.size());
    }
    // An empty selection at the end makes replaceSel insert there instead of overwriting text.
    box.setSel(m_logLength, m_logLength);
    box.replaceSel(text);
    box.scrollCaret();
    m_logLength += static_cast<int>(text.size());
}

void CChildView::ClearLog()
{
    ui::Edit(m_logBox).setWindowText(QString());
    m_logLength = 0;
}

QString CChildView::LogText() const { return ui::Edit(m_logBox).getWindowText(); }

ui::LResult CChildView::windowProc(ui::MsgId message, ui::WParam w, ui::LParam l)
{
    if (message == ui::WM_SIZE) Layout();
    return ui::Wnd::windowProc(message, w, l);
}

}  // namespace fwpush
