/*
 * Ties list rows to heap records through their item data and keeps the cell texts in both, so
 * sorting and text lookup read the records. Reflected notifications arrive in the list's window
 * procedure, where a header click sorts and renumbers and a double click lays the editor over a
 * cell. The editor ends by posting back to the list, which stores the text, tells the parent and
 * hides the edit. Call Attach first, insert the columns, then call SetColumnCount and add rows:
 * records are sized by that count, and saved widths are checked against the columns present.
 */
#include "CSortListCtrl.h"

#include <QLineEdit>
#include <algorithm>

#include "store/CommonHelpers.h"
#include "ui/Codes.h"
#include "ui/MessageStructs.h"
#include "ui/Post.h"
#include "ui/ProfileBinary.h"
#include "ui/controls/Edit.h"
#include "ui/controls/ListViewWidget.h"

namespace fwpush {

namespace {

// Positions in the page's column layout. A column moved there without changing these falls back to
// the locale's text order.
constexpr int kAddressColumn = 4;
constexpr int kVersionColumn = 2;

struct SortOrder {
    int column;
    bool ascending;
};

int CompareRows(ui::LParam a, ui::LParam b, ui::LParam order)
{
    // The sort hands over the rows' item data, which AddRow set to the record addresses. The
    // column is used as an index unchecked, so the records must have been made with a column count
    // that covers it.
    const auto& rowA = *reinterpret_cast<const ListRowData*>(a);
    const auto& rowB = *reinterpret_cast<const ListRowData*>(b);
    const auto& by = *reinterpret_cast<const SortOrder*>(order);
    const QString& textA = rowA.texts[std::size_t(by.column)];
    const QString& textB = rowB.texts[std::size_t(by.column)];
    const int result = by.column == kAddressColumn || by.column == kVersionColumn
                           ? CSortListCtrl::CompareDottedQuad(textA, textB)
                           : QString::localeAwareCompare(textA, textB);
    return by.ascending ? result : -result;
}

std::int32_t Int32At(const QByteArray& in, qsizetype at)
{
    // Builds the value lowest byte first, whatever the machine's byte order: 2C 01 00 00 gives
    // 0x12C, 300. The caller makes sure four bytes are there.
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v |= std::uint32_t(static_cast<unsigned char>(in[at + i])) << (8 * i);
    return static_cast<std::int32_t>(v);
}

}  // namespace

// ---- header ----

void CSortHeaderCtrl::SetSortImage(int column, bool ascending)
{
    m_sortColumn = column;
    m_ascending = ascending ? 1 : 0;
    m_list.setSortMark(column, ascending);
}

bool CSortHeaderCtrl::LoadState(const QByteArray& state)
{
    const int count = m_list.getColumnCount();
    // The length test has to come first, as Int32At reads four bytes unchecked. With 3 columns the
    // value must be 4 + 4 * 3 = 16 bytes long.
    if (state.size() < 4 || Int32At(state, 0) != count || state.size() != 4 + 4 * qsizetype(count))
        return false;
    // Checks the widths in a pass of their own, so a negative one further on leaves no column
    // already resized.
    for (int c = 0; c < count; ++c) {
        if (Int32At(state, 4 + 4 * qsizetype(c)) < 0)
            return false;
    }
    for (int c = 0; c < count; ++c)
        m_list.setColumnWidth(c, Int32At(state, 4 + 4 * qsizetype(c)));
    return true;
}

// ---- editor ----

CListCtrlEdit::~CListCtrlEdit()
{
    // The installed procedure captures this object, so the edit must get its former one back if it
    // outlives the editor.
    if (m_proc && ui::isWindow(m_edit))
        ui::subclassWindow(m_edit, m_previous);
}

void CListCtrlEdit::Begin(ui::WindowHandle parent, ui::WindowHandle list, int row, int column, const ui::Rect& cell,
                          const QString& text, bool masked)
{
    if (!ui::isWindow(m_edit)) {
        m_list = list;
        m_edit = ui::createEditWindow(QString(), ui::WS_CHILD | ui::WS_BORDER | ui::ES_AUTOHSCROLL, cell, parent, 1);
        if (m_edit == ui::WindowHandle::None)
            return;
        m_proc = std::make_shared<const ui::WndProc>(
            [this](ui::WindowHandle h, ui::MsgId m, ui::WParam w, ui::LParam l) { return WindowProc(h, m, w, l); });
        m_previous = ui::subclassWindow(m_edit, m_proc);
    }
    // Row 3, column 5 is kept as 0x00030005. Sixteen bits are left for the row, so it comes back
    // intact up to 65535.
    m_cell = std::uint32_t(row) << 16 | std::uint32_t(column & 0xFFFF);
    m_ending = false;
    const ui::Edit edit(m_edit);
    if (auto* line = qobject_cast<QLineEdit*>(edit.widget()))
        line->setEchoMode(masked ? QLineEdit::Password : QLineEdit::Normal);
    edit.setWindowText(text);
    ui::setWindowPos(m_edit, ui::WindowHandle::None, cell.left, cell.top, cell.width(), cell.height(),
                     ui::SWP_NOZORDER);
    ui::showWindow(m_edit, ui::SW_SHOW);
    if (QWidget* w = edit.widget())
        w->raise();
    edit.setFocus();
    // From here a plain loss of focus commits; Escape sets this to 0 through Finish.
    m_commit = 1;
    edit.setSel(0, -1);
}

void CListCtrlEdit::Hide() const
{
    ui::showWindow(m_edit, ui::SW_HIDE);
}

QString CListCtrlEdit::Text() const
{
    return ui::Edit(m_edit).getWindowText();
}

void CListCtrlEdit::Finish(int commit)
{
    // Enter, then the focus loss that hiding causes, end one edit once.
    if (m_ending)
        return;
    m_ending = true;
    m_commit = commit;
    // Posted, not called directly, so the edit finishes its current message before the list reads
    // and hides it.
    ui::post(m_list, CSortListCtrl::kEditEnded, ui::WParam(commit), 0);
}

ui::LResult CListCtrlEdit::WindowProc(ui::WindowHandle h, ui::MsgId message, ui::WParam w, ui::LParam l)
{
    if (message == ui::WM_KEYDOWN && (w == ui::VK_RETURN || w == ui::VK_ESCAPE)) {
        Finish(w == ui::VK_RETURN ? 1 : 0);
        return 0;
    }
    // The characters belonging to the two keys handled above are swallowed as well, so they do not
    // reach the edit.
    if (message == ui::WM_CHAR && (w == '\r' || w == 0x1B))
        return 0;
    if (message == ui::WM_KILLFOCUS && ui::controlWidget(h) && ui::controlWidget(h)->isVisible())
        Finish(m_commit);
    // The local copy keeps the former procedure alive for the whole call, even if the member
    // changes meanwhile.
    const ui::WndProcPtr previous = m_previous;
    return ui::callWindowProc(previous, h, message, w, l);
}

// ---- list ----

CSortListCtrl::~CSortListCtrl()
{
    Detach();
}

bool CSortListCtrl::Attach(ui::WindowHandle list)
{
    Detach();
    // Assigns the base part alone, which points this object at the new control and leaves rows,
    // editor and sort state as they are.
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
        if (nm->hdr.code == ui::NM_DBLCLK)
            OnDoubleClick(nm->ptAction);
    }
    if (message == kEditEnded) {
        EndEdit(w != 0);
        return 0;
    }
    // A double click gets here too, whereas a column click has already been answered. On
    // WM_NCDESTROY the records are freed after the control's own handling, because its items still
    // point at them.
    const ui::LResult result = m_subclass.callPrevious(h, message, w, l);
    if (message == ui::WM_NCDESTROY)
        m_rows.clear();
    return result;
}

void CSortListCtrl::SetColumnCount(int count, const std::filesystem::path& profile)
{
    m_columnCount = count;
    const int id = ui::WindowRegistry::instance().ctrlId(handle());
    // The key is the control id in decimal, such as "1018". Widths that do not fit are ignored and
    // the present ones stay.
    if (const auto state = ui::getProfileBinary(profile, "ListCtrls", std::to_string(id)))
        m_header.LoadState(*state);
    if (QWidget* w = widget())
        w->update();
}

int CSortListCtrl::AddRow(const std::vector<QString>& texts)
{
    auto data = std::make_unique<ListRowData>();
    // Sized by the column count, not by the input: with 5 columns and 3 texts the last two stay
    // empty, and surplus texts are dropped.
    data->texts.resize(std::size_t(m_columnCount));
    for (std::size_t c = 0; c < data->texts.size() && c < texts.size(); ++c)
        data->texts[c] = texts[c];
    if (!widget())
        return -1;
    const int row = insertItem(getItemCount(), data->texts.empty() ? QString() : data->texts[0]);
    if (row < 0)
        return -1;
    for (int c = 1; c < m_columnCount; ++c)
        setItemText(row, c, data->texts[std::size_t(c)]);
    // The item holds a bare pointer while m_rows owns the record. Growing the vector moves the
    // owning pointers, not the records, so the address stays valid.
    setItemData(row, reinterpret_cast<std::uintptr_t>(data.get()));
    m_rows.push_back(std::move(data));
    return row;
}

bool CSortListCtrl::SetCellText(int row, int column, const QString& text)
{
    if (!setItemText(row, column, text))
        return false;
    // Reached once the control has taken the text, so a refused change leaves the record matching
    // the cell.
    if (ListRowData* data = Row(row); data && column >= 0 && std::size_t(column) < data->texts.size())
        data->texts[std::size_t(column)] = text;
    return true;
}

ListRowData* CSortListCtrl::Row(int row) const
{
    // Goes through the item data because m_rows keeps the order of insertion, which differs from
    // the display order after a sort.
    return row >= 0 && row < getItemCount() ? reinterpret_cast<ListRowData*>(getItemData(row)) : nullptr;
}

bool CSortListCtrl::HasRowWithText(int column, const QString& text) const
{
    // A negative column becomes a huge index here and matches no row.
    const auto at = std::size_t(column);
    return std::any_of(m_rows.begin(), m_rows.end(),
                       [&](const auto& row) { return at < row->texts.size() && row->texts[at] == text; });
}

void CSortListCtrl::DeleteAllRows()
{
    // The control is emptied first, so no item is left pointing at a freed record.
    deleteAllItems();
    m_rows.clear();
}

void CSortListCtrl::OnColumnClick(int column)
{
    if (column <= 0 || column >= m_columnCount)
        return;  // the row number sorts nothing
    // Clicking column 2 three times gives ascending, descending, ascending; a different column
    // starts ascending again.
    m_ascending = column != m_sortColumn || !m_ascending ? 1 : 0;
    m_sortColumn = column;
    m_header.SetSortImage(column, m_ascending != 0);
    // Lives on the stack, which is enough because the comparison uses it only while sortItems
    // runs.
    const SortOrder order{column, m_ascending != 0};
    sortItems(&CompareRows, reinterpret_cast<ui::LParam>(&order));
    for (int row = 0; row < getItemCount(); ++row)
        SetCellText(row, 0, QString::number(row + 1));
}

void CSortListCtrl::OnDoubleClick(ui::Point client)
{
    int column = -1;
    const int row = hitTest(client, nullptr, &column);
    // The test for a negative column matters: an edit column that was not set is -1 and would
    // otherwise equal a miss.
    if (row < 0 || column < 0 || (column != m_userEditColumn && column != m_passwordEditColumn))
        return;
    ListRowData* data = Row(row);
    ui::Rect cell;
    if (!data || !getItemRect(row, cell, ui::LVIR_BOUNDS))
        return;
    // Adds up the widths to the left: with a row starting at 0 and widths 40, 120 and 100, column
    // 2 spans 160 to 260.
    for (int c = 0; c < column; ++c)
        cell.left += getColumnWidth(c);
    cell.right = cell.left + getColumnWidth(column);
    // The editor lives on the list's parent window, over the cell.
    const ui::WindowHandle parent = ui::WindowRegistry::instance().parent(handle());
    QWidget* parentWidget = ui::WindowRegistry::instance().widget(parent);
    QWidget* view = widget();
    if (!parentWidget || !view)
        return;
    // Moves the cell from list to parent coordinates, keeping its size: for a list at (10, 50), a
    // corner at (160, 20) becomes (170, 70). The parent must be an ancestor of the list widget for
    // mapTo.
    const QPoint at = view->mapTo(parentWidget, QPoint(cell.left, cell.top));
    cell.offset(at.x() - cell.left, at.y() - cell.top);
    const bool masked = column == m_passwordEditColumn;
    m_editor.Begin(parent, handle(), row, column, cell, masked ? data->password : getItemText(row, column), masked);
}

void CSortListCtrl::EndEdit(bool commit)
{
    const int row = m_editor.Row();
    const int column = m_editor.Column();
    if (commit) {
        const QString text = m_editor.Text().left(kMaxEditChars);
        if (column == m_passwordEditColumn) {
            if (ListRowData* data = Row(row))
                data->password = text;
        } else {
            SetCellText(row, column, text);
        }
        // Posted for every commit, even when the text is unchanged.
        ui::post(ui::WindowRegistry::instance().parent(handle()), kCellEdited, ui::WParam(row), ui::LParam(column));
    }
    // Hiding comes after the text was read; the focus loss it causes is dropped, since Finish has
    // already marked this edit as ending.
    m_editor.Hide();
}

int CSortListCtrl::CompareDottedQuad(const QString& a, const QString& b)
{
    return tarvo::store::CompareDottedQuad(a.toStdString(), b.toStdString());
}

}  // namespace fwpush
