#pragma once
// Report-mode list view wrapper: rows by index, sub-items by column, item
// data per row, selection/focus/check states.

#include <cstdint>

#include "ui/Codes.h"
#include "ui/controls/ControlRef.h"
#include "ui/controls/ListViewWidget.h"

namespace ui {

class ListCtrl : public ControlRef {
public:
    using ControlRef::ControlRef;

    int insertColumn(int col, const QString& heading, int fmt = LVCFMT_LEFT, int width = -1) const;
    int getColumnCount() const;
    // Index of the new row (appended when row is past the end), -1 on failure.
    int insertItem(int row, const QString& text) const;
    int getItemCount() const;
    bool setItemText(int row, int sub, const QString& text) const;
    QString getItemText(int row, int sub) const;
    bool setItemData(int row, std::uintptr_t data) const;
    std::uintptr_t getItemData(int row) const;
    // The next row after start (-1: from the top) with the LVNI_* property.
    int getNextItem(int start, unsigned lvni) const;
    int getSelectedCount() const;
    bool setItemState(int row, unsigned state, unsigned mask) const;
    unsigned getItemState(int row, unsigned mask) const;
    void setCheckBoxes(bool on) const;
    bool setCheck(int row, bool checked) const;
    bool getCheck(int row) const;
    // Sends LVN_DELETEITEM for the row first.
    bool deleteItem(int row) const;
    bool deleteAllItems() const;
    bool ensureVisible(int row) const;
    // Stable sort of the rows by their item data; cmp returns <0, 0, >0.
    bool sortItems(int (*cmp)(LParam, LParam, LParam), LParam sortData) const;
};

}  // namespace ui
