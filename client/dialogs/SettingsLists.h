#pragma once
// Drop-down lists of the local settings pages: a stored number is shown by
// the item that reads exactly that number; a number the list lacks is added
// as an item, so that OK without a change saves what was stored. GUI thread.

#include "ui/controls/ComboBox.h"

namespace client::settings {

// Selects the item reading `value` from item `first` on, adding one when
// none does.
inline void SelectNumber(const ui::ComboBox& list, int value, int first = 0)
{
    const QString text = QString::number(value);
    int index = -1;
    for (int i = first; i < list.getCount() && index < 0; ++i)
        if (list.getLBText(i) == text) index = i;
    if (index < 0) index = list.addString(text);
    list.setCurSel(index);
}

// The number of the selected item; `stored` when none is selected.
inline int SelectedNumber(const ui::ComboBox& list, int stored)
{
    const int selected = list.getCurSel();
    return selected < 0 ? stored : list.getLBText(selected).toInt();
}

}  // namespace client::settings
