#pragma once
// Report-mode list view wrapper: rows by index, sub-items by column, item
// data per row, selection/focus/check states.

#include <QStringList>
#include <cstdint>
#include <vector>

#include "ui/Codes.h"
#include "ui/controls/ControlRef.h"
#include "ui/controls/ImageList.h"
#include "ui/controls/ListViewWidget.h"

namespace ui {

class ListCtrl : public ControlRef {
public:
    using ControlRef::ControlRef;

    // A column of some width is at least as wide as its heading needs, here
    // and when setColumnText() gives it another.
    int insertColumn(int col, const QString& heading, int fmt = LVCFMT_LEFT, int width = -1) const;
    int getColumnCount() const;
    // Removes the column with its cells; the columns after it move left.
    bool deleteColumn(int col) const;
    // The header text of a column (a language change sets it again).
    bool setColumnText(int col, const QString& heading) const;
    QString getColumnText(int col) const;
    int getColumnWidth(int col) const;
    // A width in pixels, or LVSCW_AUTOSIZE (the widest cell shown whole,
    // its image in the first column included) or LVSCW_AUTOSIZE_USEHEADER
    // (that or the heading, whichever is wider).
    bool setColumnWidth(int col, int width) const;
    // The width of the text in the list's font (LVM_GETSTRINGWIDTH); a
    // column kCellMargins wider shows it whole.
    int getStringWidth(const QString& text) const;
    static constexpr int kCellMargins = 12;
    // The column's header format: HDF_LEFT/RIGHT/CENTER and the sort mark
    // HDF_SORTUP or HDF_SORTDOWN, shown as an arrow.
    unsigned getColumnFormat(int col) const;
    bool setColumnFormat(int col, unsigned format) const;
    // Takes every column's sort mark away and marks `col` (none: -1), up
    // when ascending, down otherwise; the alignments stay.
    void setSortMark(int col, bool ascending) const;
    // Index of the new row (appended when row is past the end), -1 on
    // failure. The row shows image `image` of the small image list.
    int insertItem(int row, const QString& text, int image = 0) const;
    // Inserts rows at once, as insertItem and setItemText for each would
    // (texts past the last column dropped), at a fraction of the cost for a
    // long list: each row's texts, column 0 first. Index of the first new
    // row, -1 on failure.
    int insertItems(int row, const std::vector<QStringList>& rows, int image = 0) const;
    int getItemCount() const;
    bool setItemText(int row, int sub, const QString& text) const;
    QString getItemText(int row, int sub) const;
    bool setItemData(int row, std::uintptr_t data) const;
    std::uintptr_t getItemData(int row) const;
    bool setItemImage(int row, int image) const;
    int getItemImage(int row) const;
    // The next row after start (-1: from the top) with the LVNI_* property.
    int getNextItem(int start, unsigned lvni) const;
    int getSelectedCount() const;
    // LVIS_SELECTED and LVIS_FOCUSED select and focus; LVIS_STATEIMAGEMASK
    // and LVIS_OVERLAYMASK are kept.
    bool setItemState(int row, unsigned state, unsigned mask) const;
    unsigned getItemState(int row, unsigned mask) const;

    // LVS_EX_* styles; returns the styles before.
    std::uint32_t setExtendedStyle(std::uint32_t exStyle) const;
    std::uint32_t getExtendedStyle() const;
    // LVSIL_SMALL (also LVSIL_NORMAL: reports show small images) or
    // LVSIL_STATE; returns the list used before.
    ImageList setImageList(const ImageList& list, int which) const;
    ImageList getImageList(int which) const;
    // Check boxes (LVS_EX_CHECKBOXES): state image 2 ticked, 1 clear.
    void setCheckBoxes(bool on) const;
    bool setCheck(int row, bool checked) const;
    bool getCheck(int row) const;

    // The row at a client point (-1: none) with LVHT_* flags and the
    // column under the point (-1: none).
    int hitTest(Point client, unsigned* flags = nullptr, int* sub = nullptr) const;
    // LVIR_BOUNDS (the row), LVIR_ICON or LVIR_LABEL in client coordinates.
    bool getItemRect(int row, Rect& r, int code) const;

    // Sends LVN_DELETEITEM for the row first.
    bool deleteItem(int row) const;
    bool deleteAllItems() const;
    bool ensureVisible(int row) const;
    // Stable sort of the rows by their item data; cmp returns <0, 0, >0.
    bool sortItems(int (*cmp)(LParam, LParam, LParam), LParam sortData) const;
};

}  // namespace ui
