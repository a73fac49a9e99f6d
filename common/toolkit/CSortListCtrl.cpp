/*
 * Runs a report list that sorts itself on header clicks, restores column widths and edits cells in
 * place. Reflected notifications reach the list's window procedure: a column click goes to
 * SortByColumn, a deleted item frees its record, a double click opens the editor. A row's item
 * data is the address of a record owned by m_rows, and the sort callback compares those records.
 * The editor reports back with a posted kEditEnded, on which EndEdit stores the text and hides the
 * edit. Insert the columns, then call RestoreWidths, then AddRow, which sizes records by the
 * column count taken there.
 */
#include "toolkit/CSortListCtrl.h"

#include <QLineEdit>
#include <QWidget>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

#include "ui/Codes.h"
#include "ui/MessageStructs.h"
#include "ui/Messages.h"
#include "ui/Post.h"
#include "ui/ProfileBinary.h"
#include "ui/WindowRegistry.h"
#include "ui/controls/Edit.h"
#include "ui/controls/ListViewWidget.h"

namespace {

// Writes the low byte first whatever the host's byte order: 300 (0x12C) becomes 2C 01 00 00.
void AppendInt32(QByteArray& out, std::int32_t value)
{
    const auto v = static_cast<std::uint32_t>(value);
    for (int shift = 0; shift < 32; shift += 8)
        out.append(static_cast<char>((v >> shift) & 0xFF));
}

// Inverse of AppendInt32. The caller must have checked that four bytes exist at `at`.
std::int32_t Int32At(const QByteArray& in, qsizetype at)
{
    std::uint32_t v = 0;
    // Going through unsigned char keeps a byte of 0x80 or more from sign-extending over the higher
    // bytes.
    for (int i = 0; i < 4; ++i)
        v |= std::uint32_t(static_cast<unsigned char>(in[at + i])) << (8 * i);
    return static_cast<std::int32_t>(v);
}

// Yields exactly -1, 0 or 1 using only operator<, so a caller can negate the result without
// overflow.
template <class T>
int Order(const T& a, const T& b)
{
    return a < b ? -1 : b < a ? 1
                              : 0;
}

// The text's leading integer as the C library reads it, 0 when there is none.
long long LeadingInteger(const QString& text)
{
    const QByteArray bytes = text.toLatin1();
    return std::strtoll(bytes.constData(), nullptr, 10);
}

// The text's leading decimal number in whole tenths, 0 when there is none.
long long LeadingTenths(const QString& text)
{
    const QByteArray bytes = text.toLatin1();
    // Rounding to float first lifts a product that fell a hair below a whole number back onto it
    // before the truncation. "1.25" gives 12.5 and "1.29" gives 12.9, so both end as 12 and
    // compare equal.
    const float tenths = static_cast<float>(std::strtod(bytes.constData(), nullptr) * 10);
    return static_cast<long long>(std::trunc(static_cast<double>(tenths)));
}

// The leading numbers of "a.b.c.d"; missing ones are 0, each at most 2^32 - 1.
std::array<std::uint32_t, 4> DottedNumbers(const QString& text)
{
    // Parsing stops at the first thing that is not a digit run followed by a dot: "10.0.2" gives
    // {10, 0, 2, 0} and "1..5" gives {1, 0, 0, 0}. The array compares element by element, so
    // 10.0.2 sorts before 10.0.10.
    std::array<std::uint32_t, 4> part{};
    qsizetype i = 0;
    for (std::uint32_t& p : part) {
        if (i >= text.size() || text[i].unicode() < '0' || text[i].unicode() > '9')
            break;
        std::uint64_t value = 0;
        // Clamping at each digit keeps the 64-bit value from overflowing however long the digit
        // run is.
        while (i < text.size() && text[i].unicode() >= '0' && text[i].unicode() <= '9')
            value = std::min<std::uint64_t>(value * 10 + std::uint64_t(text[i++].unicode() - '0'), UINT32_MAX);
        p = std::uint32_t(value);
        if (i >= text.size() || text[i] != QLatin1Char('.'))
            break;
        ++i;
    }
    return part;
}

// What CompareRows needs to know about a sort, handed through the callback's single LParam.
struct SortOrder {
    int column;
    CSortListCtrl::SortKind kind;
    bool ascending;
};

// Indexes the texts without a bounds check; SortByColumn first makes sure that every record has an
// entry for the column. Descending order is the negated result, so equal rows stay equal in both
// directions.
int CompareRows(ui::LParam a, ui::LParam b, ui::LParam order)
{
    const auto* rowA = reinterpret_cast<const CSortListCtrl::CSortItem*>(a);
    const auto* rowB = reinterpret_cast<const CSortListCtrl::CSortItem*>(b);
    const auto& by = *reinterpret_cast<const SortOrder*>(order);
    if (!rowA || !rowB)
        return 0;
    const int result = CSortListCtrl::Compare(rowA->texts[std::size_t(by.column)], rowB->texts[std::size_t(by.column)],
                                              by.kind);
    return by.ascending ? result : -result;
}

}  // namespace

// ---- header ----

void CSortHeaderCtrl::SetSortImage(int column, bool ascending)
{
    m_sortColumn = column;
    m_ascending = ascending ? 1 : 0;
    m_list.setSortMark(column, ascending);
}

QByteArray CSortHeaderCtrl::SaveState() const
{
    QByteArray state;
    const int count = m_list.getColumnCount();
    AppendInt32(state, count);
    for (int c = 0; c < count; ++c)
        AppendInt32(state, m_list.getColumnWidth(c));
    return state;
}

bool CSortHeaderCtrl::LoadState(const QByteArray& state)
{
    const int count = m_list.getColumnCount();
    // The size test comes first because Int32At needs four bytes. Three columns require exactly 4
    // + 4 * 3 = 16 bytes.
    if (state.size() < 4 || Int32At(state, 0) != count || state.size() != 4 + 4 * qsizetype(count))
        return false;
    // Widths are collected and checked before the first one is applied, so a bad last entry cannot
    // leave the header half changed.
    std::vector<int> widths;
    for (int c = 0; c < count; ++c) {
        const std::int32_t width = Int32At(state, 4 + 4 * qsizetype(c));
        if (width < 0 || width > kMaxWidth)
            return false;
        widths.push_back(width);
    }
    for (int c = 0; c < count; ++c)
        m_list.setColumnWidth(c, widths[std::size_t(c)]);
    return true;
}

// ---- editor ----

CListCtrlEdit::~CListCtrlEdit()
{
    // The installed procedure captures `this`, so a window that still exists must get its previous
    // procedure back before the object goes.
    if (m_proc && ui::isWindow(m_edit))
        ui::subclassWindow(m_edit, m_previous);
}

void CListCtrlEdit::Begin(ui::WindowHandle parent, ui::WindowHandle list, int row, int column, const ui::Rect& cell,
                          const QString& text, bool masked)
{
    // The edit is created once and reused; it is made anew only when its window no longer exists.
    if (!ui::isWindow(m_edit)) {
        m_list = list;
        m_edit = ui::createEditWindow(QString(), ui::WS_CHILD | ui::WS_BORDER | ui::ES_AUTOHSCROLL, cell, parent, 1);
        if (m_edit == ui::WindowHandle::None)
            return;
        m_proc = std::make_shared<const ui::WndProc>(
            [this](ui::WindowHandle h, ui::MsgId m, ui::WParam w, ui::LParam l) { return WindowProc(h, m, w, l); });
        m_previous = ui::subclassWindow(m_edit, m_proc);
    }
    // Row 2, column 3 packs to 0x00020003. Row() and Column() unpack it, so both numbers must fit
    // in 16 bits.
    m_cell = std::uint32_t(row) << 16 | std::uint32_t(column & 0xFFFF);
    // Re-arms Finish, which drops every end after the first until this is cleared.
    m_ending = false;
    const ui::Edit edit(m_edit);
    if (auto* line = qobject_cast<QLineEdit*>(edit.widget()))
        line->setEchoMode(masked ? QLineEdit::Password : QLineEdit::Normal);
    edit.setWindowText(text);
    ui::setWindowPos(m_edit, ui::WindowHandle::None, cell.left, cell.top, cell.width(), cell.height(),
                     ui::SWP_NOZORDER);
    ui::showWindow(m_edit, ui::SW_SHOW);
    // The edit and the list share a parent, so the edit must be raised or the list could cover it.
    if (QWidget* w = edit.widget())
        w->raise();
    edit.setFocus();
    // An Escape in the previous edit left this at 0; without the reset, a plain focus loss would
    // discard the new edit.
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
    // Posting lets the edit's own message handling finish before the list reads the text and hides
    // the edit.
    ui::post(m_list, CSortListCtrl::kEditEnded, ui::WParam(commit), 0);
}

ui::LResult CListCtrlEdit::WindowProc(ui::WindowHandle h, ui::MsgId message, ui::WParam w, ui::LParam l)
{
    if (message == ui::WM_KEYDOWN && (w == ui::VK_RETURN || w == ui::VK_ESCAPE)) {
        Finish(w == ui::VK_RETURN ? 1 : 0);
        return 0;
    }
    // The character message that follows either key is dropped too, so the edit's own procedure
    // does not act on it.
    if (message == ui::WM_CHAR && (w == '\r' || w == 0x1B))
        return 0;
    // A focus loss ends the edit only while it is visible, and it reuses the last decision in
    // m_commit.
    if (message == ui::WM_KILLFOCUS && ui::controlWidget(h) && ui::controlWidget(h)->isVisible())
        Finish(m_commit);
    // The copied shared pointer keeps the previous procedure alive for the whole call, even if
    // m_previous changes meanwhile.
    const ui::WndProcPtr previous = m_previous;
    return ui::callWindowProc(previous, h, message, w, l);
}

// ---- list ----

bool CSortListCtrl::s_alternatingAscending = true;

CSortListCtrl::~CSortListCtrl()
{
    // Gives the procedure back when the control outlives the list.
    m_subclass.remove();
}

bool CSortListCtrl::Attach(ui::WindowHandle list)
{
    // Any earlier control gets its procedure back before this object turns to the new one.
    m_subclass.remove();
    static_cast<ui::ListCtrl&>(*this) = ui::ListCtrl(list);
    if (!as<ui::ListViewWidget>())
        return false;
    m_subclass.install(list, [this](ui::WindowHandle h, ui::MsgId m, ui::WParam w, ui::LParam l) {
        return WindowProc(h, m, w, l);
    });
    m_header.Attach(*this);
    return true;
}

bool CSortListCtrl::Create(std::uint32_t style, const ui::Rect& rect, ui::WindowHandle parent, int id)
{
    // The hook comes off before the assignment below replaces the old window object.
    m_subclass.remove();
    m_window = std::make_unique<ui::ListCtrlWnd>();
    return m_window->create(style, rect, parent, id) && Attach(m_window->handle());
}

// A column click is fully handled here; the other notifications also go on to the previous
// procedure. Item data that is no key of m_rows makes the erase a no-op.
ui::LResult CSortListCtrl::WindowProc(ui::WindowHandle h, ui::MsgId message, ui::WParam w, ui::LParam l)
{
    if (message == ui::WM_REFLECT_BASE + ui::WM_NOTIFY) {
        const auto* nm = reinterpret_cast<const ui::NmListView*>(l);
        switch (nm->hdr.code) {
        case ui::LVN_COLUMNCLICK:
            SortByColumn(nm->iSubItem);
            return 1;
        case ui::LVN_DELETEITEM:
            m_rows.erase(nm->lParam);
            break;
        case ui::NM_DBLCLK:
            OnDoubleClick(nm->ptAction);
            break;
        default:
            break;
        }
    }
    if (message == kEditEnded) {
        EndEdit(w != 0);
        return 0;
    }
    // The previous procedure runs before the records are cleared, so item data stays valid while
    // the control tears down.
    const ui::LResult result = m_subclass.callPrevious(h, message, w, l);
    if (message == ui::WM_NCDESTROY)
        m_rows.clear();  // the rows went with the control
    return result;
}

void CSortListCtrl::SetColumnKind(int column, SortKind kind)
{
    m_kinds[column] = kind;
}

int CSortListCtrl::InsertSortColumn(int column, const QString& heading, int width, SortKind kind)
{
    const int at = insertColumn(column, heading, ui::LVCFMT_LEFT, width);
    if (at >= 0)
        SetColumnKind(at, kind);
    return at;
}

CSortListCtrl::SortKind CSortListCtrl::KindOf(int column) const
{
    const auto it = m_kinds.find(column);
    return it != m_kinds.end() ? it->second : SortKind::Text;
}

void CSortListCtrl::RestoreWidths(const std::filesystem::path& profile)
{
    // AddRow gives each record this many texts; until this runs the count is 0 and new rows carry
    // none.
    m_columnCount = getColumnCount();
    const int id = ui::WindowRegistry::instance().ctrlId(handle());
    if (const auto state = ui::getProfileBinary(profile, "ListCtrls", std::to_string(id)); state && m_header.LoadState(*state)) {
        if (QWidget* w = widget())
            w->update();
    }
}

// The key is taken before the move empties `record`. The record stays at its heap address when the
// map rehashes, so the item data remains valid.
int CSortListCtrl::Keep(int row, std::unique_ptr<CSortItem> record)
{
    const auto key = reinterpret_cast<std::uintptr_t>(record.get());
    setItemData(row, key);
    m_rows.emplace(key, std::move(record));
    return row;
}

int CSortListCtrl::AddRow(const std::vector<QString>& texts, std::unique_ptr<CSortItem> record)
{
    if (!record)
        record = std::make_unique<CSortItem>();
    record->texts.assign(std::size_t(m_columnCount), QString());
    // With three columns, five texts lose the last two, and two texts leave the third empty.
    std::copy_n(texts.begin(), std::min(texts.size(), record->texts.size()), record->texts.begin());
    QWidget* w = widget();
    if (!w)
        return -1;
    // There must be no return between this and the matching call below, or the list would stay
    // frozen.
    w->setUpdatesEnabled(false);
    const int row = insertItem(getItemCount(), record->texts.empty() ? QString() : record->texts[0]);
    for (int c = 1; row >= 0 && c < m_columnCount; ++c)
        setItemText(row, c, record->texts[std::size_t(c)]);
    w->setUpdatesEnabled(true);
    return row < 0 ? -1 : Keep(row, std::move(record));
}

// A plain record starts without texts: SortByColumn adds the column it sorts by, while SetCellText
// updates only entries that already exist.
int CSortListCtrl::InsertItem(int index, const QString& text, std::unique_ptr<CSortItem> item)
{
    const int row = insertItem(index, text, 0);
    return row < 0 ? row : Keep(row, item ? std::move(item) : std::make_unique<CSortItem>());
}

bool CSortListCtrl::SetCellText(int row, int column, const QString& text)
{
    if (!setItemText(row, column, text))
        return false;
    // The record is touched only after the control accepted the text, so the two copies agree.
    if (CSortItem* record = Row(row); record && column >= 0 && std::size_t(column) < record->texts.size())
        record->texts[std::size_t(column)] = text;
    return true;
}

CSortListCtrl::CSortItem* CSortListCtrl::Row(int row) const
{
    return row >= 0 && row < getItemCount() ? reinterpret_cast<CSortItem*>(getItemData(row)) : nullptr;
}

bool CSortListCtrl::HasRowWithText(int column, const QString& text) const
{
    // A negative column turns into a huge index, fails the size test and finds nothing.
    const auto at = std::size_t(column);
    return std::any_of(m_rows.begin(), m_rows.end(), [&](const auto& row) {
        return at < row.second->texts.size() && row.second->texts[at] == text;
    });
}

void CSortListCtrl::DeleteAllRows()
{
    deleteAllItems();
    m_rows.clear();
}

void CSortListCtrl::SortByColumn(int column)
{
    const SortKind kind = KindOf(column);
    // Leaving before the direction is chosen means a click on a row-number column does not use up
    // an alternating turn.
    if (column < 0 || column >= getColumnCount() || kind == SortKind::RowNumber)
        return;
    bool ascending = true;
    if (m_direction == Direction::Alternating) {
        ascending = s_alternatingAscending;
        s_alternatingAscending = !s_alternatingAscending;
    } else {
        // The first click on column 2 sorts ascending, the second descending, the third ascending
        // again.
        ascending = column != m_sortColumn || !m_ascending;
    }
    m_sortColumn = column;
    m_ascending = ascending;
    m_header.SetSortImage(column, ascending);

    // The records sort by the texts the rows show now.
    for (int row = 0; row < getItemCount(); ++row) {
        if (CSortItem* record = Row(row)) {
            if (record->texts.size() <= std::size_t(column))
                record->texts.resize(std::size_t(column) + 1);
            record->texts[std::size_t(column)] = getItemText(row, column);
        }
    }
    // The callback receives the address of this local, which is valid only during the sortItems
    // call.
    const SortOrder order{column, kind, ascending};
    sortItems(&CompareRows, reinterpret_cast<ui::LParam>(&order));

    // Numbers are written after the sort because they follow the position: the top row becomes 1
    // whatever it held before.
    for (const auto& [numbered, numberKind] : m_kinds) {
        if (numberKind != SortKind::RowNumber)
            continue;
        for (int row = 0; row < getItemCount(); ++row)
            SetCellText(row, numbered, QString::number(row + 1));
    }
}

// Each kind's result passes through Order, so only -1, 0 or 1 comes back. RowNumber falls through
// to the locale comparison, though SortByColumn does not sort by it.
int CSortListCtrl::Compare(const QString& a, const QString& b, SortKind kind)
{
    switch (kind) {
    case SortKind::CodeUnits:
        return Order(QString::compare(a, b, Qt::CaseSensitive), 0);
    case SortKind::Integer:
        return Order(LeadingInteger(a), LeadingInteger(b));
    case SortKind::Decimal:
        return Order(LeadingTenths(a), LeadingTenths(b));
    case SortKind::Dotted:
        return Order(DottedNumbers(a), DottedNumbers(b));
    case SortKind::Text:
    case SortKind::RowNumber:
        break;
    }
    return Order(QString::localeAwareCompare(a, b), 0);
}

void CSortListCtrl::OnDoubleClick(ui::Point client)
{
    int column = -1;
    const int row = hitTest(client, nullptr, &column);
    if (row < 0 || column < 0 || (column != m_userEditColumn && column != m_passwordEditColumn))
        return;
    CSortItem* record = Row(row);
    ui::Rect cell;
    if (!record || !getItemRect(row, cell, ui::LVIR_BOUNDS))
        return;
    // The bounds cover the whole row, so the cell is found by adding widths: with a row left of 0
    // and widths 100, 60 and 80, column 2 spans 160 to 240.
    for (int c = 0; c < column; ++c)
        cell.left += getColumnWidth(c);
    cell.right = cell.left + getColumnWidth(column);
    // The editor lives on the list's parent window, over the cell.
    const ui::WindowHandle parent = ui::WindowRegistry::instance().parent(handle());
    QWidget* parentWidget = ui::WindowRegistry::instance().widget(parent);
    QWidget* view = widget();
    if (!parentWidget || !view)
        return;
    // Moves the cell from list to parent coordinates: with the view at x = 10, a left of 160 maps
    // to 170, and the offset of 10 shifts both edges.
    const QPoint at = view->mapTo(parentWidget, QPoint(cell.left, cell.top));
    cell.offset(at.x() - cell.left, at.y() - cell.top);
    // If one column is set for both kinds of edit, the password edit wins here and in EndEdit.
    const bool masked = column == m_passwordEditColumn;
    m_editor.Begin(parent, handle(), row, column, cell, masked ? record->password : getItemText(row, column), masked);
}

void CSortListCtrl::EndEdit(bool commit)
{
    const int row = m_editor.Row();
    const int column = m_editor.Column();
    if (commit) {
        const QString text = m_editor.Text().left(kMaxEditChars);
        // A password goes only into the record; the cell's shown text is left alone.
        if (column == m_passwordEditColumn) {
            if (CSortItem* record = Row(row))
                record->password = text;
        } else {
            SetCellText(row, column, text);
        }
        ui::post(ui::WindowRegistry::instance().parent(handle()), kCellEdited, ui::WParam(row), ui::LParam(column));
    }
    m_editor.Hide();
}
