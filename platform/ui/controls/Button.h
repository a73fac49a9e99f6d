#pragma once
// Button wrapper: push buttons, check boxes and radio buttons. Setting the
// check state sends nothing.

#include <QString>

#include "ui/controls/ControlRef.h"

namespace ui {

class Button : public ControlRef {
public:
    using ControlRef::ControlRef;
    // 0 clear, 1 checked, 2 indeterminate.
    int getCheck() const;
    void setCheck(int state) const;
    void setWindowText(const QString& text) const;
    QString getWindowText() const;
};

}  // namespace ui
