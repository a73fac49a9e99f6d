/*
 * Runs a borderless list that stays alive between uses: Create makes it hidden, ShowAt sizes it
 * and captures the mouse, and Close releases the mouse and hides it. With the mouse captured,
 * moves and presses outside the pop-up arrive here too, which is how the highlight goes out and an
 * outside press closes it. Layout's rectangles serve both painting and hit testing, so the row
 * highlighted is the row chosen.
 */
#include "rewind3/windows/CSpeedCfgDlg.h"

#include "playback/windows/PlayerWindowSupport.h"
#include "ui/Dc.h"
#include "ui/Post.h"

#include <algorithm>

bool CSpeedCfgDlg::Create(ui::WindowHandle owner)
{
    m_owner = owner;
    // No caption: the window manager leaves it unframed and at its size;
    // the layer draws the template's thin border.
    if (!createHidden(owner, ui::WS_POPUP))
        return false;
    modifyStyleEx(0, ui::WS_EX_DRAWNFRAME, ui::SWP_FRAMECHANGED);
    return true;
}

namespace {

ui::LogFont RowFont()
{
    ui::LogFont font;
    font.height = 15;  // 11 points
    font.face = QStringLiteral("宋体");
    return font;
}

}  // namespace

int CSpeedCfgDlg::Width()
{
    // 40 pixels, wider where a speed's name needs it ("1/16x").
    ui::ClientDc dc;
    dc.selectFont(RowFont());
    int widest = 0;
    for (int i = 0; i < kRows; ++i) widest = std::max(widest, dc.getTextExtent(playback::SpeedName(4 - i)).cx);
    return std::max(40, widest + 8);
}

void CSpeedCfgDlg::ShowAt(ui::Point topLeft)
{
    m_hover = -1;
    setWindowPos(ui::HWND_TOPMOST, topLeft.x, topLeft.y, Width(), 180, ui::SWP_SHOWWINDOW);
    // The size may be the same as last time, and then no WM_SIZE need arrive, so the rows are laid
    // out here as well.
    Layout();
    setCapture();
    invalidate();
}

void CSpeedCfgDlg::Layout()
{
    const ui::Rect client = getClientRect();
    // Integer division can leave pixels over, which are split between top and bottom: a client
    // height of 178 gives rows of 19, 7 pixels over and a first row at 3.
    const int rowHeight = client.height() / kRows;
    int top = client.top + (client.height() - rowHeight * kRows) / 2;
    for (ui::Rect& row : m_rows) {
        row = ui::Rect{client.left, top, client.right, top + rowHeight};
        top += rowHeight;
    }
}

int CSpeedCfgDlg::RowAt(ui::Point client) const
{
    if (!getClientRect().contains(client))
        return -1;
    for (int i = 0; i < kRows; ++i)
        if (m_rows[static_cast<std::size_t>(i)].contains(client))
            return i;
    return -1;
}

void CSpeedCfgDlg::Close()
{
    releaseCapture();
    m_hover = -1;
    showWindow(ui::SW_HIDE);
}

ui::LResult CSpeedCfgDlg::windowProc(ui::MsgId message, ui::WParam w, ui::LParam l)
{
    switch (message) {
    case ui::WM_SIZE:
        Layout();
        break;
    case ui::WM_ERASEBKGND:
        // WM_PAINT fills the whole client area itself, so erasing first would only add flicker.
        return 1;
    case ui::WM_PAINT:
        if (ui::Dc* dc = beginPaint()) {
            dc->fillSolidRect(getClientRect(), kBackground);
            dc->setBkMode(ui::TRANSPARENT);
            dc->selectFont(RowFont());
            for (int i = 0; i < kRows; ++i) {
                const ui::Rect& row = m_rows[static_cast<std::size_t>(i)];
                if (i == m_hover)
                    dc->fillSolidRect(row, kHover);
                dc->setTextColor(i == m_hover ? ui::rgb(0xDE, 0xDE, 0xDE) : ui::rgb(0x16, 0x16, 0x16));
                dc->drawText(playback::SpeedName(4 - i), row, ui::DT_CENTER | ui::DT_VCENTER | ui::DT_SINGLELINE);
            }
        }
        return 0;
    case ui::WM_MOUSEMOVE: {
        if (getCapture() != handle())
            setCapture();
        const int row = RowAt(ui::pointFromLParam(l));
        if (row != m_hover) {
            m_hover = row;
            invalidate();
        }
        return 0;
    }
    case ui::WM_LBUTTONDOWN:
        if (!getClientRect().contains(ui::pointFromLParam(l)))
            Close();
        return 0;
    case ui::WM_LBUTTONUP: {
        const int row = RowAt(ui::pointFromLParam(l));
        // The index is negative for the last four rows: row 8 posts -4 converted to an unsigned
        // WParam, so the receiver must cast it back to a signed type.
        if (row >= 0)
            ui::post(m_owner, playback::WM_SPEED_SELECTED, static_cast<ui::WParam>(4 - row), 0);
        Close();
        return 0;
    }
    case ui::WM_CLOSE:
        Close();
        return 0;
    default:
        break;
    }
    return Dialog::windowProc(message, w, l);
}
