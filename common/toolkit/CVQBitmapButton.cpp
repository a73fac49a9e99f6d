/*
 * Picks one picture for the button's state and draws the window text over it in a contrasting ink.
 * Disabled is tried first, then pressed, then focus; a state without its own picture passes on to
 * the next test and ends at the up picture.
 */
#include "toolkit/CVQBitmapButton.h"

#include <QPainter>
#include <QWidget>

#include "ui/Dc.h"

void CVQBitmapButton::LoadBitmaps(const QImage& up, const QImage& down, const QImage& focus, const QImage& disabled)
{
    m_up = up;
    m_down = down;
    m_focus = focus;
    m_disabled = disabled;
    invalidate();
}

bool CVQBitmapButton::drawItem(ui::DrawItemInfo& dis)
{
    const bool pressed = dis.itemState & ui::ODS_SELECTED;
    const QImage* image = &m_up;
    if ((dis.itemState & ui::ODS_DISABLED) && !m_disabled.isNull()) image = &m_disabled;
    else if (pressed && !m_down.isNull()) image = &m_down;
    else if ((dis.itemState & ui::ODS_FOCUS) && !m_focus.isNull()) image = &m_focus;
    QPainter* painter = dis.dc->painter();
    if (!image->isNull()) painter->drawImage(QPoint(0, 0), *image);

    const QString text = getWindowText();
    if (text.isEmpty()) return true;
    // One pixel stands for the whole picture: a lightness of 139 there gives white text, 140
    // black. Without a picture the background counts as white, so the text is black.
    const QColor middle = image->isNull() ? QColor(Qt::white) : image->pixelColor(image->width() / 2, image->height() / 2);
    QColor ink = middle.lightness() < 140 ? QColor(Qt::white) : QColor(Qt::black);
    // About half opaque, so the text of a disabled button looks faded in either ink.
    if (dis.itemState & ui::ODS_DISABLED) ink.setAlpha(128);
    painter->save();
    painter->setFont(widget()->font());
    painter->setPen(ink);
    const QRect box = QRect(0, 0, dis.rcItem.width(), dis.rcItem.height()).translated(pressed ? QPoint(1, 1) : QPoint());
    painter->drawText(box, Qt::AlignCenter, text);
    painter->restore();
    return true;
}
