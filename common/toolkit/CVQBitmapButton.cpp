#include "CVQBitmapButton.h"

#include <QPainter>

#include "ui/Dc.h"

void CVQBitmapButton::LoadBitmaps(const QImage& up, const QImage& down, const QImage& focus, const QImage& disabled) {
    m_up = up;
    m_down = down;
    m_focus = focus;
    m_disabled = disabled;
    invalidate();
}

bool CVQBitmapButton::drawItem(ui::DrawItemInfo& dis) {
    const QImage* image = &m_up;
    if ((dis.itemState & ui::ODS_DISABLED) && !m_disabled.isNull()) image = &m_disabled;
    else if ((dis.itemState & ui::ODS_SELECTED) && !m_down.isNull()) image = &m_down;
    else if ((dis.itemState & ui::ODS_FOCUS) && !m_focus.isNull()) image = &m_focus;
    if (!image->isNull()) dis.dc->painter()->drawImage(QPoint(0, 0), *image);
    return true;
}
