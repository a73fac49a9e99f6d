/*
 * Draws the edge first and then the picture over the same rectangle; pressed wins over hot, and
 * with neither no edge is drawn.
 */
#include "toolkit/CToolButton.h"

CToolButton::CToolButton() = default;

CToolButton::~CToolButton() = default;

void CToolButton::Draw(ui::Dc& dc)
{
    const ui::ColorRef shadow = ui::sysColor(ui::COLOR_BTNSHADOW);
    const ui::ColorRef light = ui::sysColor(ui::COLOR_BTNHIGHLIGHT);
    if (m_bPressed) dc.draw3dRect(m_rc, shadow, light);
    else if (m_bHot) dc.draw3dRect(m_rc, light, shadow);
    DrawImageStretched(m_pImage, dc, m_rc.left, m_rc.top, m_rc.width(), m_rc.height());
}
