/*
 * Lets callers draw in target coordinates into a picture that the destructor copies back.
 */
#include "rewind2/windows/CMemDC.h"

#include <algorithm>

namespace rewind2 {

CMemDC::CMemDC(ui::Dc& target, const ui::Rect& rect, bool copyBackground)
    : ui::MemDc(std::max(1, rect.width()), std::max(1, rect.height()), target.bkColor()), m_target(target), m_rect(rect)
{
    const QImage* pixels = target.image();
    if (copyBackground && pixels)
        drawImage(ui::Rect{0, 0, rect.width(), rect.height()}, *pixels, rect);
    // With a rectangle starting at x 100, drawing at 100 lands in picture column 0.
    painter()->translate(-rect.left, -rect.top);
}

CMemDC::~CMemDC()
{
    painter()->resetTransform();
    m_target.bitBlt(m_rect.left, m_rect.top, m_rect.width(), m_rect.height(), *this, 0, 0);
}

}  // namespace rewind2
