#pragma once
// A report list view whose rows carry a sort record, shaded in two
// alternating colours, sorted by the text of a column when its header is
// clicked, with the header's arrow showing the direction. The first click
// on any column sorts descending, the next ascending, and so on: one
// direction flag is shared by every such list of the process.
// GUI thread only.

#include <QString>
#include <cstdint>
#include <unordered_set>

#include "ui/controls/ListCtrlWnd.h"

class CListViewEx : public ui::ListCtrlWnd {
public:
    // What each row holds as its item data; owned by the row.
    struct CSortItem {
        QString sortText;             // the clicked column's text, taken just before a sort
        std::uintptr_t userData = 0;  // the owner's value
    };

    static constexpr std::uint32_t kDefaultStyle = 0x50800000;  // child, visible, border
    static constexpr std::uint32_t kExtendedStyle = ui::LVS_EX_GRIDLINES | ui::LVS_EX_FULLROWSELECT | ui::LVS_EX_INFOTIP;
    static constexpr ui::ColorRef kEvenRow = ui::rgb(237, 242, 249);
    static constexpr ui::ColorRef kOddRow = ui::rgb(224, 234, 243);

    CListViewEx();
    ~CListViewEx() override;

    virtual const char* GetRuntimeClassName() const { return "CListViewEx"; }

    // Creates the list in report mode with grid lines, whole-row selection
    // and info tips.
    virtual bool Create(std::uint32_t style, const ui::Rect& rect, ui::WindowHandle parent, int id);
    // An empty row at the index with a fresh sort record; the new row's
    // index. The other two arguments are not used.
    int InsertItem(int row, int = 0, int = 0);
    // The text of the row's second column.
    QString GetItemText(int row) const;
    // Keeps the value in the row's sort record; false when it has none.
    bool SetItemData(int row, std::uintptr_t value);
    // The row's sort record, or null.
    CSortItem* GetSortItem(int row) const;
    // Sort records alive in this list.
    std::size_t GetRecordCount() const { return m_records.size(); }

    // A click on a column's header. result holds 0 on entry; a derived view
    // that sorts the column itself sets it to 1 first, and then only the
    // arrow moves and the direction flips.
    virtual void OnColumnClick(ui::NmListView* nm, ui::LResult* result);
    void SortByColumn(int column);

    ui::LResult windowProc(ui::MsgId message, ui::WParam w, ui::LParam l) override;

    // The direction of the last sort: set after a descending one (the next
    // click then shows the up arrow and sorts ascending).
    static bool s_bSortFlag;

private:
    void moveArrow(int column);
    static int compare(ui::LParam a, ui::LParam b, ui::LParam list);
    std::unordered_set<CSortItem*> m_records;
};
