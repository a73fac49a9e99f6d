#pragma once
// Paints through a memory picture of a rectangle of the target and copies
// it to the target when it goes away, so a window repaints without
// flicker. The picture starts as a copy of the target's pixels when asked
// and the target has pixels to copy, else filled with the target's
// background colour. Drawing positions are those of the target.

#include "ui/Dc.h"

namespace rewind2 {

class CMemDC : public ui::MemDc {
public:
    CMemDC(ui::Dc& target, const ui::Rect& rect, bool copyBackground = false);
    ~CMemDC() override;
    CMemDC(const CMemDC&) = delete;
    CMemDC& operator=(const CMemDC&) = delete;

private:
    ui::Dc& m_target;
    ui::Rect m_rect;
};

}  // namespace rewind2
