/*
 * Shows the results of a search as rows, each of which owns a copy of the entry it was made from.
 * Append stores that copy in the row's sort record, and Entry reads it back, so it stays with its
 * row when the list is sorted. OpenRow decides by its presence whether the view gets the whole
 * entry or just a path. Dragging and exporting need no entry: they take the path from the text of
 * column 0, which therefore has to stay the unaltered path.
 */
#include "rewind2/windows/CFileListDlg.h"

#include "lang/CLanguage2.h"
#include "rewind2/RecordListRow.h"
#include "ui/DeviceDrag.h"
#include "ui/MessageStructs.h"

namespace rewind2 {

namespace {

struct Column {
    int stringId;
    int width;
};
constexpr int kSizeColumn = 5;
// The position in this table is the column index, which onInitDialog and Retranslate both rely on.
// The last entry, index 5, has to stay at kSizeColumn, and Append fills the cells in the same
// order.
constexpr Column kColumns[] = {{105, 650}, {106, 100}, {107, 100}, {108, 150}, {109, 150}, {30, 100}};

}  // namespace

CFileListDlg::CFileListDlg(Host& host) : ui::Dialog(kTemplateId), m_host(host)
{
    onNotify(ui::NM_DBLCLK, kList, [this](const ui::NotifyHeader& header) -> ui::LResult {
        OpenRow(reinterpret_cast<const ui::NmListView&>(header).iItem);
        return 0;
    });
    onNotify(ui::LVN_BEGINDRAG, kList, [this](const ui::NotifyHeader& header) -> ui::LResult {
        DragRow(reinterpret_cast<const ui::NmListView&>(header).iItem);
        return 0;
    });
}

bool CFileListDlg::Create(ui::WindowHandle parent)
{
    return createChild(parent);
}

bool CFileListDlg::onInitDialog()
{
    const ui::Rect client = getClientRect();
    // The template's own control is replaced under the same id, since the double click and drag
    // handlers are bound to kList.
    if (const ui::WindowHandle placeholder = getDlgItem(kList); placeholder != ui::WindowHandle::None)
        ui::destroyWindow(placeholder);
    // At most one row is selected, so a double click or drag concerns one file; several files are
    // chosen with the check boxes instead.
    if (!m_list.Create(ui::WS_CHILD | ui::WS_VISIBLE | ui::WS_BORDER | ui::LVS_REPORT | ui::LVS_SINGLESEL, client,
                       handle(), kList))
        return false;
    m_list.SetDirection(CSortListCtrl::Direction::Alternating);
    m_list.setExtendedStyle(ui::LVS_EX_CHECKBOXES | ui::LVS_EX_FULLROWSELECT);
    for (int i = 0; i < static_cast<int>(std::size(kColumns)); ++i)
        m_list.InsertSortColumn(i, CLanguage2::instance()->TranslateString(kColumns[i].stringId), kColumns[i].width,
                                CSortListCtrl::SortKind::CodeUnits);
    // The loop gives each column the text order; the size column is then switched, as "10" would
    // otherwise sort before "9".
    m_list.SetColumnKind(kSizeColumn, CSortListCtrl::SortKind::Decimal);
    CLanguage2::instance()->TranslateDialog(handle(), kTemplateId);
    return true;
}

void CFileListDlg::Retranslate()
{
    CLanguage2::instance()->TranslateDialog(handle(), kTemplateId);
    for (int i = 0; i < static_cast<int>(std::size(kColumns)); ++i)
        m_list.setColumnText(i, CLanguage2::instance()->TranslateString(kColumns[i].stringId).left(254));
    // The rows' record types in the new language.
    for (int row = 0; row < m_list.getItemCount(); ++row)
        if (const recordserver::RECORDFILEINFO* entry = Entry(row))
            m_list.setItemText(row, 2, CLanguage2::instance()->TranslateString(MakeRecordListRow(*entry).typeStringId));
}

void CFileListDlg::Clear()
{
    m_list.deleteAllItems();
}

// Adds to what is there, so a new search needs Clear first. An entry whose row cannot be inserted
// is skipped and the rest still follow.
void CFileListDlg::Append(const std::vector<recordserver::RECORDFILEINFO>& entries)
{
    for (const recordserver::RECORDFILEINFO& entry : entries) {
        const RecordListRow row = MakeRecordListRow(entry);
        auto record = std::make_unique<FileRow>();
        record->data = row.data;
        // A full copy, so the caller's vector need not outlive the call.
        record->entry = entry;
        // The record's ownership passes to the list here; `record` is empty afterwards. The other
        // cells use the returned index `at`.
        const int at = m_list.InsertItem(m_list.getItemCount(), QString::fromStdString(row.path), std::move(record));
        if (at < 0)
            continue;
        m_list.setItemText(at, 1, QString::fromStdString(row.channel));
        m_list.setItemText(at, 2, CLanguage2::instance()->TranslateString(row.typeStringId));
        m_list.setItemText(at, 3, QString::fromStdString(row.start));
        m_list.setItemText(at, 4, QString::fromStdString(row.end));
        m_list.setItemText(at, kSizeColumn, QString::fromStdString(row.size));
    }
}

// The cast gives null both for a null record and for one of another type. The pointer leads into
// the row's own record, so it must not be kept across Clear.
const recordserver::RECORDFILEINFO* CFileListDlg::Entry(int row) const
{
    const auto* record = dynamic_cast<const FileRow*>(m_list.Row(row));
    return record ? &record->entry : nullptr;
}

void CFileListDlg::OpenRow(int row)
{
    if (row < 0 || row >= RowCount())
        return;
    if (const recordserver::RECORDFILEINFO* entry = Entry(row))
        m_host.OpenEntry(*entry);
    else
        m_host.PlayLocalFile(Text(row, 0));
}

void CFileListDlg::DragRow(int row)
{
    // Only the path travels, and only a player of this program takes it.
    if (row >= 0 && row < RowCount())
        ui::startRecordPathDrag(m_list.handle(), Text(row, 0));
}

// Files come in the order of the rows on screen, so sorting the list changes the order of the
// export. SetExportDestinations fills in the destinations once a folder is chosen.
ExportList CFileListDlg::CollectChecked() const
{
    ExportList files;
    for (int row = 0; row < RowCount(); ++row)
        if (m_list.getCheck(row))
            files.push_back({Text(row, 0).toStdString(), {}});
    return files;
}

ui::LResult CFileListDlg::windowProc(ui::MsgId message, ui::WParam w, ui::LParam l)
{
    // Until the list exists, size messages take the plain path below.
    if (message == ui::WM_SIZE && m_list.isValid()) {
        const ui::LResult r = Dialog::windowProc(message, w, l);
        const ui::Rect client = getClientRect();
        ui::setWindowPos(m_list.handle(), ui::WindowHandle::None, 0, 0, client.width(), client.height(),
                         ui::SWP_NOZORDER | ui::SWP_NOACTIVATE);
        return r;
    }
    return Dialog::windowProc(message, w, l);
}

}  // namespace rewind2
