/*
 * Turns an existing control into the layout selector by replacing its window procedure. WindowProc
 * takes painting, erasing and left clicks and passes other messages to the previous procedure.
 * Painting and hit testing share m_cells, which stay empty until CalcLayoutRects runs; no method
 * here calls it, so the owner must do so after attaching and after a resize.
 */
#include "client/liveview/CWndLayoutCtrl.h"

#include <memory>

#include "ui/Dc.h"

namespace client {

namespace {

constexpr ui::ColorRef kGrey = 0x7F7F7F;
constexpr ui::ColorRef kWhite = 0xFFFFFF;

// The casts keep the sign: 0xFFFF becomes -1, not 65535.
ui::Point PointOf(ui::LParam l) { return {int16_t(ui::loWord(l)), int16_t(ui::hiWord(l))}; }

}  // namespace

CWndLayoutCtrl::~CWndLayoutCtrl()
{
    // The installed procedure captures this, so the control gets its old one back before the
    // object goes.
    if (m_previous && handle() != ui::WindowHandle::None)
        ui::subclassWindow(handle(), m_previous);
    detach();
}

bool CWndLayoutCtrl::SubclassWindow(ui::WindowHandle control)
{
    auto proc = std::make_shared<const ui::WndProc>(
        [this](ui::WindowHandle, ui::MsgId m, ui::WParam w, ui::LParam l) { return WindowProc(m, w, l); });
    if (!attach(control))
        return false;
    m_previous = ui::subclassWindow(control, proc);
    return m_previous != nullptr;
}

int CWndLayoutCtrl::IndexToCount() const { return m_selected > 9 ? 4 : kCounts[size_t(m_selected)]; }

// Changes the index only; the caller has to repaint.
void CWndLayoutCtrl::CountToIndex(int count)
{
    for (size_t i = 0; i < kCounts.size(); ++i)
        if (kCounts[i] == count)
            m_selected = int32_t(i);
}

void CWndLayoutCtrl::CalcLayoutRects()
{
    const ui::Rect client = getClientRect();
    // A client width of 100 gives w = 9: cells span 1 to 9, 10 to 18 and so on up to 82 to 90.
    // Each right edge is exclusive, which leaves a one-pixel gap, and the remainder of the
    // division stays unused at the right.
    const int w = (client.right - client.left - 2) / 10;
    for (int i = 0; i < 10; ++i)
        m_cells[size_t(i)] = {i * w + 1, client.top + 1, (i + 1) * w, client.bottom - 1};
}

void CWndLayoutCtrl::Paint()
{
    ui::Dc* dc = beginPaint();
    if (!dc)
        return;
    const ui::Rect client = getClientRect();
    dc->draw3dRect(client, kGrey, kWhite);
    dc->setBkMode(ui::TRANSPARENT);
    for (int i = 0; i < 10; ++i) {
        const ui::Rect& cell = m_cells[size_t(i)];
        if (i <= m_selected) {
            dc->fillSolidRect(cell, ui::sysColor(ui::COLOR_3DDKSHADOW));
            dc->draw3dRect(cell, kWhite, kGrey);
        } else {
            dc->fillSolidRect(cell, ui::sysColor(ui::COLOR_BTNFACE));
        }
        dc->drawText(QString::number(kCounts[size_t(i)]), cell, ui::DT_CENTER | ui::DT_VCENTER | ui::DT_SINGLELINE);
    }
}

ui::LResult CWndLayoutCtrl::WindowProc(ui::MsgId message, ui::WParam w, ui::LParam l)
{
    switch (message) {
    case ui::WM_PAINT:
        Paint();
        return 0;
    case ui::WM_ERASEBKGND:
        // Claims the background is erased, which avoids a flash before Paint fills the cells.
        return 1;
    case ui::WM_LBUTTONDOWN: {
        const ui::Point p = PointOf(l);
        // A click in a gap or past the last cell keeps the selection.
        for (int i = 0; i < 10; ++i)
            if (m_cells[size_t(i)].contains(p)) {
                m_selected = i;
                break;
            }
        invalidate(false);
        return 0;
    }
    default:
        return ui::callWindowProc(m_previous, handle(), message, w, l);
    }
}

}  // namespace client
