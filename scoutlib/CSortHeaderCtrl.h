#pragma once
// The header of the search list: which column is sorted and in which
// direction, shown as the sort mark of that column, and the column widths
// as a saved state. It works on the header of the list it is attached to.
// GUI thread only.

#include <QByteArray>

#include "ui/controls/ListCtrl.h"

class CSortHeaderCtrl {
public:
    void Attach(const ui::ListCtrl& list) { m_list = list; }

    // Remembers the sorted column and direction, clears every column's
    // sort mark and marks that column: up when ascending, down otherwise.
    void SetSortImage(int column, bool ascending);
    int SortedColumn() const { return m_sortColumn; }
    bool Ascending() const { return m_ascending != 0; }

    // The header state: the number of columns, then each column's width,
    // each a 32-bit little-endian number.
    QByteArray SaveState() const;
    // Sets the column widths from a saved state. False, changing nothing,
    // when its count is not the header's, it is shorter or longer than the
    // count says, or a width lies outside 0 to 4096 pixels.
    bool LoadState(const QByteArray& state);

    static constexpr int kMaxWidth = 4096;

private:
    ui::ListCtrl m_list;
    int m_sortColumn = -1;
    int m_ascending = 1;
};
