#pragma once
// Slider wrapper. The operator's moves reach the parent as WM_HSCROLL or
// WM_VSCROLL (by orientation) with TB_* codes in the low word, the
// position in the high word for TB_THUMBTRACK/TB_THUMBPOSITION, and the
// slider's handle in lParam; every move ends with TB_ENDTRACK.

#include "ui/controls/ControlRef.h"

namespace ui {

class SliderCtrl : public ControlRef {
public:
    using ControlRef::ControlRef;
    void setRange(int min, int max, bool redraw = false) const;
    int getRangeMin() const;
    int getRangeMax() const;
    void setPos(int pos) const;
    int getPos() const;
    void setPageSize(int size) const;
    void setLineSize(int size) const;
    void setTicFreq(int freq) const;
};

}  // namespace ui
