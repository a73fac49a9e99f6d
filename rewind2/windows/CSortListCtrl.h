#pragma once
// A report list whose rows sort by a column when its header is clicked: as
// integers (kind 0), as decimals (kind 1, values within a tenth equal) or
// as text (any other kind), ascending and descending in turn, with an
// arrow in the header. The direction is one for the whole program: a click
// on any sortable list sorts the other way than the click before it. Each
// row owns a sort record carrying its compared text and a data word for
// the owner (owners may derive their own records from it); rows without a
// record compare equal to every row. GUI thread only.

#include <QString>
#include <cstdint>
#include <map>
#include <memory>
#include <unordered_map>

#include "ui/controls/ListCtrlWnd.h"

namespace rewind2 {

class CSortListCtrl : public ui::ListCtrlWnd {
public:
    enum Kind { kInteger = 0, kDecimal = 1, kText = 2 };

    struct CSortItem {
        virtual ~CSortItem() = default;
        QString text;
        std::uint32_t data = 0;
    };

    // Inserts a row showing the text and image 0 with its sort record;
    // the row's index, -1 on failure.
    int InsertItem(int index, const QString& text, std::unique_ptr<CSortItem> item = std::make_unique<CSortItem>());
    // The row's sort record; null for a row without one.
    CSortItem* Item(int row) const;
    // Inserts a column and registers it as text.
    int InsertSortColumn(int column, const QString& heading, int width);
    // Changes a registered column's kind; an unregistered column stays so.
    void SetColumnKind(int column, int kind);
    void SortByColumn(int column);
    // Clears every header arrow and gives the column the arrow of the
    // direction the next sort takes.
    void SetHeaderArrow(int column);

    // The direction of the next sort of any sortable list.
    static bool NextSortAscending() { return s_ascending != 0; }
    // Compares two rows' records under a kind: <0, 0 or >0 for ascending order.
    static int Compare(const CSortItem* a, const CSortItem* b, int kind);

    ui::LResult windowProc(ui::MsgId message, ui::WParam w, ui::LParam l) override;

private:
    static int CompareAscending(ui::LParam a, ui::LParam b, ui::LParam list);
    static int CompareDescending(ui::LParam a, ui::LParam b, ui::LParam list);

    static int s_ascending;
    int m_kind = kText;
    std::map<int, int> m_columnKinds;
    // The records of the rows by their address, which is the row's item data.
    std::unordered_map<std::uintptr_t, std::unique_ptr<CSortItem>> m_items;
};

}  // namespace rewind2
