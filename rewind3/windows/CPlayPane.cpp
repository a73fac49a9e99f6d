/*
 * Paints the playing position as a filled part of a track and turns a click into a position for
 * the parent. A click leaves m_pos alone: the parent seeks, then calls SetPos and invalidates the
 * bar.
 */
#include "rewind3/windows/CPlayPane.h"

#include "playback/windows/PlayerWindowSupport.h"
#include "ui/Cursor.h"
#include "ui/Dc.h"
#include "ui/Post.h"

ui::LResult CPlayPane::windowProc(ui::MsgId message, ui::WParam w, ui::LParam l)
{
    switch (message) {
    case ui::WM_ERASEBKGND:
        return 1;
    case ui::WM_PAINT:
        if (ui::Dc* dc = beginPaint()) {
            const ui::Rect client = getClientRect();
            dc->fillSolidRect(client, kBackground);
            ui::Rect track{client.left, client.top + 3, client.right, client.bottom - 3};
            dc->fillSolidRect(track, kTrack);
            if (m_range > 0) {
                // The product is taken in double so that a long recording cannot overflow int.
                // Width 400, position 1500 and range 6000 fill 100 pixels; a position past the
                // range is cut at the right edge.
                const double played = static_cast<double>(client.width()) * m_pos / m_range;
                track.right = track.left + static_cast<int>(played);
                if (track.right > client.right)
                    track.right = client.right;
                dc->fillSolidRect(track, kPlayed);
            }
        }
        return 0;
    case ui::WM_LBUTTONDOWN: {
        const int width = getClientRect().width();
        const int x = ui::pointFromLParam(l).x;
        // The inverse of the painting: x = 100 in a width of 400 with range 6000 gives 1500. A
        // zero width gives 0.
        const int pos = width > 0 ? static_cast<int>(static_cast<double>(m_range) * x / width) : 0;
        ui::post(getParent(), playback::WM_SEEK_CLICKED, static_cast<ui::WParam>(pos < 0 ? 0 : pos), 0);
        return 0;
    }
    case ui::WM_MOUSEMOVE:
        // Leave tracking is requested once per entry; WM_MOUSELEAVE clears the flag so that the
        // next entry requests it again.
        if (!m_hover) {
            m_hover = true;
            trackMouseEvent(ui::TME_LEAVE, 100);
        }
        ui::setCursor(ui::loadCursor(ui::IDC_HAND));
        return 0;
    case ui::WM_LBUTTONUP:
        if (m_hover)
            ui::setCursor(ui::loadCursor(ui::IDC_HAND));
        return 0;
    case ui::WM_MOUSELEAVE:
        ui::setCursor(ui::loadCursor(ui::IDC_ARROW));
        m_hover = false;
        return 0;
    default:
        return Wnd::windowProc(message, w, l);
    }
}
