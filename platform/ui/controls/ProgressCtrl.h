#pragma once
// Progress bar wrapper: a range and a position inside it (clamped). A
// progress bar notifies nothing.

#include "ui/controls/ControlRef.h"

namespace ui {

class ProgressCtrl : public ControlRef {
public:
    using ControlRef::ControlRef;
    void setRange(int min, int max) const;
    int getRangeMin() const;
    int getRangeMax() const;
    // The previous position.
    int setPos(int pos) const;
    int getPos() const;
};

}  // namespace ui
