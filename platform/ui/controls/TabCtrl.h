#pragma once
// Tab control wrapper over a QTabBar. When the operator picks a tab the
// parent gets TCN_SELCHANGING (a non-zero answer keeps the old tab) and
// then TCN_SELCHANGE. The pages are the program's own child windows.

#include <QString>

#include "ui/controls/ControlRef.h"

namespace ui {

class TabCtrl : public ControlRef {
public:
    using ControlRef::ControlRef;
    int insertItem(int index, const QString& text) const;
    bool deleteItem(int index) const;
    int getItemCount() const;
    int getCurSel() const;
    int setCurSel(int index) const;  // previous selection, -1 on failure
    QString getItemText(int index) const;
};

}  // namespace ui
