/*
 * Gives each list row a heap record with its sort text and the caller's value, and sorts rows by
 * comparing those texts. The control's item data holds the record's address, and m_records holds
 * the addresses that are still valid. LVN_DELETEITEM frees a row's record, and SetItemData stores
 * the caller's value inside the record so that the address stays intact.
 */
#include "toolkit/CListViewEx.h"

#include "ui/controls/ListViewWidget.h"

// One flag for all lists: a sort in one also turns the direction of the next sort in another.
bool CListViewEx::s_bSortFlag = false;

CListViewEx::CListViewEx() = default;

CListViewEx::~CListViewEx()
{
    // Destroying the window deletes the rows and so their records; the loop frees what is left in
    // the set.
    destroyWindow();
    for (CSortItem* record : m_records) delete record;
}

bool CListViewEx::Create(std::uint32_t style, const ui::Rect& rect, ui::WindowHandle parent, int id)
{
    if (!create(style | ui::LVS_REPORT, rect, parent, id)) return false;
    setExtendedStyle(kExtendedStyle);
    return true;
}

int CListViewEx::InsertItem(int row, int, int)
{
    const int at = insertItem(row, QString(), 0);
    // No record is made for a failed insertion, so none can leak.
    if (at < 0) return at;
    auto* record = new CSortItem;
    m_records.insert(record);
    setItemData(at, reinterpret_cast<std::uintptr_t>(record));
    return at;
}

QString CListViewEx::GetItemText(int row) const { return getItemText(row, 1); }

CListViewEx::CSortItem* CListViewEx::GetSortItem(int row) const
{
    auto* record = reinterpret_cast<CSortItem*>(getItemData(row));
    // Only the address is looked up, so stale or zero item data gives null without being
    // dereferenced.
    return m_records.count(record) ? record : nullptr;
}

bool CListViewEx::SetItemData(int row, std::uintptr_t value)
{
    CSortItem* record = GetSortItem(row);
    if (!record) return false;
    record->userData = value;
    return true;
}

void CListViewEx::moveArrow(int column)
{
    for (int c = 0; c < getColumnCount(); ++c)
        setColumnFormat(c, getColumnFormat(c) & ~(ui::HDF_SORTUP | ui::HDF_SORTDOWN));
    setColumnFormat(column, getColumnFormat(column) | (s_bSortFlag ? ui::HDF_SORTUP : ui::HDF_SORTDOWN));
    invalidate();
}

int CListViewEx::compare(ui::LParam a, ui::LParam b, ui::LParam list)
{
    const auto* self = reinterpret_cast<const CListViewEx*>(list);
    auto* ra = reinterpret_cast<CSortItem*>(a);
    auto* rb = reinterpret_cast<CSortItem*>(b);
    // Rows without a valid record count as equal to any other.
    if (!self->m_records.count(ra) || !self->m_records.count(rb)) return 0;
    // Code unit by code unit: "10" comes before "9".
    const int order = QString::compare(ra->sortText, rb->sortText, Qt::CaseSensitive);
    return s_bSortFlag ? -order : order;
}

void CListViewEx::SortByColumn(int column)
{
    // The texts are copied up front, so compare needs no calls into the list while it is being
    // sorted.
    for (int row = 0; row < getItemCount(); ++row)
        if (CSortItem* record = GetSortItem(row)) record->sortText = getItemText(row, column);
    // The arrow is set before the flag flips. From false, the first sort shows HDF_SORTDOWN, turns
    // the flag true and sorts descending; the next shows HDF_SORTUP and sorts ascending.
    moveArrow(column);
    s_bSortFlag = !s_bSortFlag;
    sortItems(&CListViewEx::compare, reinterpret_cast<ui::LParam>(this));
}

void CListViewEx::OnColumnClick(ui::NmListView* nm, ui::LResult* result)
{
    // With 1 on entry the arrow and the flag change but the rows stay put; windowProc passes 0.
    if (*result == 1) {
        moveArrow(nm->iSubItem);
        s_bSortFlag = !s_bSortFlag;
        return;
    }
    SortByColumn(nm->iSubItem);
    *result = 0;
}

ui::LResult CListViewEx::windowProc(ui::MsgId message, ui::WParam w, ui::LParam l)
{
    switch (message) {
    case ui::WM_REFLECT_BASE + ui::WM_NOTIFY: {
        auto* hdr = reinterpret_cast<ui::NotifyHeader*>(l);
        switch (hdr->code) {
        case ui::LVN_DELETEITEM: {
            auto* nm = reinterpret_cast<ui::NmListView*>(hdr);
            if (CSortItem* record = GetSortItem(nm->iItem)) {
                m_records.erase(record);
                delete record;
                // Zeroed so that no later lookup meets the freed address.
                setItemData(nm->iItem, 0);
            }
            return 0;  // the owner hears of the deletion too
        }
        case ui::NM_CUSTOMDRAW: {
            auto* cd = reinterpret_cast<ui::NmLvCustomDraw*>(hdr);
            // Without this answer the control would send no item stages, and the rows would get no
            // alternating colours.
            if (cd->nmcd.drawStage == ui::CDDS_PREPAINT) return ui::CDRF_NOTIFYITEMDRAW;
            if ((cd->nmcd.drawStage & ui::CDDS_ITEMPREPAINT) == ui::CDDS_ITEMPREPAINT) {
                cd->clrTextBk = (cd->nmcd.itemSpec % 2) ? kOddRow : kEvenRow;
                return ui::CDRF_NOTIFYPOSTPAINT;
            }
            return ui::CDRF_DODEFAULT;
        }
        case ui::LVN_COLUMNCLICK: {
            ui::LResult result = 0;
            OnColumnClick(reinterpret_cast<ui::NmListView*>(hdr), &result);
            return 1;
        }
        default:
            break;
        }
        break;
    }
    case ui::WM_DESTROY:
        // The rows go with the window, and their records with them.
        deleteAllItems();
        break;
    default:
        break;
    }
    return ListCtrlWnd::windowProc(message, w, l);
}
