/*
 * Paints the video area from the sink while a picture is flagged, and in a flat colour otherwise.
 */
#include "playback/windows/CVideoWnd.h"

#include "ui/Dc.h"

void CVideoWnd::AttachSink()
{
    if (!m_sink)
        m_sink = ui::WidgetVideoSink::create(*this);
}

ui::LResult CVideoWnd::windowProc(ui::MsgId message, ui::WParam w, ui::LParam l)
{
    switch (message) {
    case ui::WM_ERASEBKGND:
        // Erasing is skipped because WM_PAINT fills the whole client area, which avoids flicker.
        return 0;
    case ui::WM_PAINT:
        if (ui::Dc* dc = beginPaint()) {
            const ui::Rect client = getClientRect();
            if (!m_bPicture)
                dc->fillSolidRect(client, m_bSelected ? m_selectedColour : m_emptyColour);
            else if (!m_sink || !m_sink->paint(*dc, client))
                dc->fillSolidRect(client, 0);
        }
        return 0;
    case ui::WM_DROPFILES:
        return ui::sendMessage(getParent(), message, w, l);
    default:
        return Wnd::windowProc(message, w, l);
    }
}
