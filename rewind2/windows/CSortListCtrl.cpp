/*
 * Keeps a sort record for each row by storing the record's address as the row's item data. A
 * header click reaches windowProc as a reflected notification and goes to SortByColumn, which
 * copies the column's text into the records and has the list sort them through the two callbacks.
 * Records live in m_items until the list reports their row deleted.
 */
#include "CSortListCtrl.h"

#include <algorithm>
#include <cstdlib>

#include "ui/MessageStructs.h"
#include "ui/Messages.h"

namespace rewind2 {

namespace {

// The text's leading integer, 0 when there is none.
long long LeadingInteger(const QString& text)
{
    const QByteArray bytes = text.toLatin1();
    return std::strtoll(bytes.constData(), nullptr, 10);
}

// The text's leading decimal times ten in single precision, 0 when there is none.
float LeadingTenths(const QString& text)
{
    const QByteArray bytes = text.toLatin1();
    return static_cast<float>(std::strtod(bytes.constData(), nullptr) * 10);
}

int Sign(double d)
{
    return d >= 1 ? 1 : d <= -1 ? -1 : 0;  // the difference's whole part
}

}  // namespace

int CSortListCtrl::s_ascending = 1;

int CSortListCtrl::InsertItem(int index, const QString& text, std::unique_ptr<CSortItem> item)
{
    const int row = insertItem(index, text, 0);
    // A failed insert leaves the record in `item`, which frees it on return.
    if (row < 0)
        return row;
    // Taken before the move below, which empties `item`.
    const auto key = reinterpret_cast<std::uintptr_t>(item.get());
    setItemData(row, key);
    m_items.emplace(key, std::move(item));
    return row;
}

CSortListCtrl::CSortItem* CSortListCtrl::Item(int row) const
{
    return row >= 0 && row < getItemCount() ? reinterpret_cast<CSortItem*>(getItemData(row)) : nullptr;
}

int CSortListCtrl::InsertSortColumn(int column, const QString& heading, int width)
{
    m_columnKinds.emplace(column, kText);
    return insertColumn(column, heading, ui::LVCFMT_LEFT, width);
}

void CSortListCtrl::SetColumnKind(int column, int kind)
{
    if (auto it = m_columnKinds.find(column); it != m_columnKinds.end())
        it->second = kind;
}

void CSortListCtrl::SetHeaderArrow(int column)
{
    // Clears the old arrow first, so that one column at most shows one.
    for (int c = 0; c < getColumnCount(); ++c)
        setColumnFormat(c, getColumnFormat(c) & ~(ui::HDF_SORTUP | ui::HDF_SORTDOWN));
    setColumnFormat(column, getColumnFormat(column) | (s_ascending ? ui::HDF_SORTUP : ui::HDF_SORTDOWN));
    invalidate();
}

void CSortListCtrl::SortByColumn(int column)
{
    if (column < 0)
        return;
    // The callbacks see records and no row numbers, so each record must carry its text before the
    // sort starts.
    for (int row = 0; row < getItemCount(); ++row)
        if (CSortItem* item = Item(row))
            item->text = getItemText(row, column);
    if (auto it = m_columnKinds.find(column); it != m_columnKinds.end())
        m_kind = it->second;
    SetHeaderArrow(column);
    // The arrow above and this copy need the direction of this sort, so the flip for the next one
    // comes after both.
    const int ascending = s_ascending;
    s_ascending = !s_ascending;
    sortItems(ascending ? CompareAscending : CompareDescending, reinterpret_cast<ui::LParam>(this));
}

int CSortListCtrl::Compare(const CSortItem* a, const CSortItem* b, int kind)
{
    if (!a || !b)
        return 0;
    switch (kind) {
    case kInteger: {
        // Numbers, not characters, decide: "9" comes before "12 MB", which as text would come
        // first.
        const long long x = LeadingInteger(a->text), y = LeadingInteger(b->text);
        return x < y ? -1 : x > y ? 1 : 0;
    }
    case kDecimal:
        return Sign(static_cast<double>(LeadingTenths(a->text)) - static_cast<double>(LeadingTenths(b->text)));
    default: {
        const int c = QString::compare(a->text, b->text, Qt::CaseSensitive);
        return c < 0 ? -1 : c > 0 ? 1 : 0;
    }
    }
}

int CSortListCtrl::CompareAscending(ui::LParam a, ui::LParam b, ui::LParam list)
{
    return Compare(reinterpret_cast<const CSortItem*>(a), reinterpret_cast<const CSortItem*>(b),
                   reinterpret_cast<const CSortListCtrl*>(list)->m_kind);
}

int CSortListCtrl::CompareDescending(ui::LParam a, ui::LParam b, ui::LParam list)
{
    // Swapping the records reverses the order and leaves equal ones equal.
    return CompareAscending(b, a, list);
}

ui::LResult CSortListCtrl::windowProc(ui::MsgId message, ui::WParam w, ui::LParam l)
{
    if (message == ui::WM_REFLECT_BASE + ui::WM_NOTIFY) {
        const auto* nm = reinterpret_cast<const ui::NmListView*>(l);
        switch (nm->hdr.code) {
        case ui::LVN_COLUMNCLICK:
            SortByColumn(nm->iSubItem);
            return 0;
        case ui::LVN_DELETEITEM:
            // lParam holds the deleted row's item data, the key of its record; erasing the entry
            // frees the record.
            m_items.erase(nm->lParam);
            break;
        case ui::LVN_BEGINRDRAG:
            return 0;
        default:
            break;
        }
    }
    return ListCtrlWnd::windowProc(message, w, l);
}

}  // namespace rewind2
