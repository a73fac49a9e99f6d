/*
 * Keeps a list control's rows together with heap records of their texts and sorts them when a
 * column header is clicked. Attach hooks the control's window procedure, through which the
 * reflected click reaches OnColumnClick; that picks the direction, lets the control sort with
 * CompareRows and renumbers column 0. An item's data holds the address of its record, owned by
 * m_rows, and the comparison reads the records, not the control. RestoreWidths must run after the
 * columns are inserted and before AddRow, since it sets the column count that adding and sorting
 * rely on.
 */
#include "CSortListCtrl.h"

#include <QWidget>

#include "ui/Codes.h"
#include "ui/MessageStructs.h"
#include "ui/Messages.h"
#include "ui/ProfileBinary.h"
#include "ui/Wnd.h"
#include "ui/controls/ListViewWidget.h"

namespace {

enum class SortAs { Dotted, Number, Text };

SortAs SortKind(int column)
{
    switch (column) {
    case 2:  // version
    case 4:  // IP address
        return SortAs::Dotted;
    case 5:  // HTTP port
    case 6:  // RTSP port
        return SortAs::Number;
    default:
        return SortAs::Text;
    }
}

struct SortOrder {
    int column;
    bool ascending;
};

template <class T>
int Order(const T& a, const T& b)
{
    return a < b ? -1 : b < a ? 1 : 0;
}

// Order, also applied to the locale comparison, gives -1, 0 or 1, so negating for descending order
// cannot overflow and equal rows stay equal both ways. Port text that is no number counts as 0.
int CompareRows(ui::LParam a, ui::LParam b, ui::LParam order)
{
    const auto* rowA = reinterpret_cast<const CSortListCtrl::RowData*>(a);
    const auto* rowB = reinterpret_cast<const CSortListCtrl::RowData*>(b);
    const auto* by = reinterpret_cast<const SortOrder*>(order);
    const QString& textA = rowA->texts[std::size_t(by->column)];
    const QString& textB = rowB->texts[std::size_t(by->column)];
    int result = 0;
    switch (SortKind(by->column)) {
    case SortAs::Dotted:
        result = Order(CSortListCtrl::DottedKey(textA), CSortListCtrl::DottedKey(textB));
        break;
    case SortAs::Number:
        result = Order(textA.toLongLong(), textB.toLongLong());
        break;
    case SortAs::Text:
        result = Order(QString::localeAwareCompare(textA, textB), 0);
        break;
    }
    return by->ascending ? result : -result;
}

}  // namespace

CSortListCtrl::~CSortListCtrl()
{
    Detach();
}

bool CSortListCtrl::Attach(ui::WindowHandle list)
{
    Detach();
    static_cast<ui::ListCtrl&>(*this) = ui::ListCtrl(list);
    if (!as<ui::ListViewWidget>())
        return false;
    m_subclass.install(list, [this](ui::WindowHandle h, ui::MsgId m, ui::WParam w, ui::LParam l) {
        return WindowProc(h, m, w, l);
    });
    m_header.Attach(*this);
    return true;
}

void CSortListCtrl::Detach()
{
    // Gives the procedure back when the control outlives the list.
    m_subclass.remove();
}

ui::LResult CSortListCtrl::WindowProc(ui::WindowHandle h, ui::MsgId message, ui::WParam w, ui::LParam l)
{
    if (message == ui::WM_REFLECT_BASE + ui::WM_NOTIFY) {
        const auto* nm = reinterpret_cast<const ui::NmListView*>(l);
        if (nm->hdr.code == ui::LVN_COLUMNCLICK) {
            OnColumnClick(nm->iSubItem);
            return 1;
        }
    }
    // On destruction the control tears itself down first, so no item is left pointing at a freed
    // record.
    const ui::LResult result = m_subclass.callPrevious(h, message, w, l);
    if (message == ui::WM_NCDESTROY)
        m_rows.clear();  // the rows went with the control
    return result;
}

int CSortListCtrl::AddRow(const std::vector<QString>& texts)
{
    auto data = std::make_unique<RowData>();
    data->texts.resize(std::size_t(m_columnCount));
    for (std::size_t c = 0; c < data->texts.size() && c < texts.size(); ++c)
        data->texts[c] = texts[c];
    QWidget* w = widget();
    if (!w)
        return -1;
    w->setUpdatesEnabled(false);
    const int row = insertItem(getItemCount(), data->texts.empty() ? QString() : data->texts[0]);
    for (int c = 1; c < m_columnCount; ++c)
        setItemText(row, c, data->texts[std::size_t(c)]);
    // The item gets the raw address while m_rows takes ownership; growing the vector moves the
    // pointers, not the records. m_rows keeps the order of adding, so after a sort a row is found
    // through its item data, not by its index there.
    setItemData(row, reinterpret_cast<std::uintptr_t>(data.get()));
    w->setUpdatesEnabled(true);
    m_rows.push_back(std::move(data));
    return row;
}

CSortListCtrl::RowData* CSortListCtrl::Row(int row) const
{
    return row >= 0 && row < getItemCount() ? reinterpret_cast<RowData*>(getItemData(row)) : nullptr;
}

void CSortListCtrl::DeleteAllRows()
{
    // The items go before the records they point to.
    deleteAllItems();
    m_rows.clear();
}

void CSortListCtrl::RestoreWidths(const std::filesystem::path& profile)
{
    m_columnCount = getColumnCount();
    const int id = ui::WindowRegistry::instance().ctrlId(handle());
    if (const auto state = ui::getProfileBinary(profile, "ListCtrls", std::to_string(id)); state && m_header.LoadState(*state)) {
        if (QWidget* w = widget())
            w->update();
    }
}

void CSortListCtrl::OnColumnClick(int column)
{
    if (column <= 0 || column >= m_columnCount)
        return;  // the row number sorts nothing
    // Another column starts ascending and the same one flips: clicks on 4, 4, 5 give ascending,
    // descending, ascending.
    m_ascending = column != m_sortColumn || !m_ascending ? 1 : 0;
    m_sortColumn = column;
    m_header.SetSortImage(column, m_ascending != 0);
    const SortOrder order{column, m_ascending != 0};
    sortItems(&CompareRows, reinterpret_cast<ui::LParam>(&order));
    for (int row = 0; row < getItemCount(); ++row) {
        const QString number = QString::number(row + 1);
        Row(row)->texts[0] = number;
        setItemText(row, 0, number);
    }
}

std::uint32_t CSortListCtrl::DottedKey(const QString& text)
{
    // Example: "2.1.3" gives 2 * 2^24 + 1 * 2^16 + 3 * 2^8 = 33620736. Parsing stops at the first
    // part that has no digit, so "V2.1" gives 0.
    std::uint32_t part[4] = {0, 0, 0, 0};
    qsizetype i = 0;
    for (int p = 0; p < 4; ++p) {
        if (i >= text.size() || text[i].unicode() < '0' || text[i].unicode() > '9')
            break;
        while (i < text.size() && text[i].unicode() >= '0' && text[i].unicode() <= '9')
            part[p] = part[p] * 10u + std::uint32_t(text[i++].unicode() - '0');
        if (i >= text.size() || text[i] != QLatin1Char('.'))
            break;
        ++i;
    }
    return (part[0] << 24) + (part[1] << 16) + ((part[2] % 256u) << 8) + (part[3] % 256u);
}
