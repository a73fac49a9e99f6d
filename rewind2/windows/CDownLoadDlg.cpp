/*
 * Keeps the rows of the task list in step with the slots of RecordDownloads. Messages reach
 * windowProc, which adds or removes a row and its slot together, while progress goes to the slot
 * first and reaches the list at the next timer tick. Because a slot refers to its task by row
 * number, a row must not be inserted or deleted without telling RecordDownloads.
 */
#include "rewind2/windows/CDownLoadDlg.h"

#include <vector>

#include "lang/CLanguage2.h"
#include "rewind2/RecordDownloads.h"
#include "ui/Dispatcher.h"
#include "ui/MessageBox.h"
#include "ui/Messages.h"

namespace rewind2 {

namespace {

constexpr int kStringName = 105;
constexpr int kStringProgress = 27;
constexpr int kStringConfirm = 36;
constexpr int kProgressColumn = 2;

QString Translate(int id)
{
    return CLanguage2::instance()->TranslateString(id);
}

}  // namespace

CDownLoadDlg::CDownLoadDlg() : ui::Dialog(kTemplateId) {}

bool CDownLoadDlg::Create(ui::WindowHandle parent)
{
    return createChild(parent);
}

bool CDownLoadDlg::onInitDialog()
{
    CLanguage2::instance()->TranslateDialog(handle(), kTemplateId);
    const ui::Rect client = getClientRect();
    // The template's control only holds the place: it goes first, as the real list takes over its
    // id kList.
    if (const ui::WindowHandle placeholder = getDlgItem(kList); placeholder != ui::WindowHandle::None)
        ui::destroyWindow(placeholder);
    if (!m_list.Create(client, handle(), kList))
        return false;
    // Column 0 stays at zero width; columns 1 and 2 get theirs in WM_SIZE.
    m_list.insertColumn(0, QString(), ui::LVCFMT_LEFT, 0);
    m_list.insertColumn(1, QString(), ui::LVCFMT_CENTER, 0);
    m_list.insertColumn(2, QString(), ui::LVCFMT_CENTER, 0);
    SetColumnTexts();
    setTimer(kTimer, kTimerInterval_ms);
    return true;
}

void CDownLoadDlg::SetColumnTexts()
{
    m_list.setColumnText(1, Translate(kStringName).left(254));
    m_list.setColumnText(2, Translate(kStringProgress).left(254));
}

void CDownLoadDlg::Retranslate()
{
    CLanguage2::instance()->TranslateDialog(handle(), kTemplateId);
    SetColumnTexts();
}

void CDownLoadDlg::ReportCount(int count)
{
    if (m_countHandler)
        m_countHandler(count);
}

int CDownLoadDlg::AddTask(const std::string& name)
{
    // Nothing is added, yet the result is the current count and not -1, so the caller does not
    // take it for a refusal.
    if (name.empty() || !m_downloads)
        return RowCount();
    const int row = m_list.AddTask(QString::fromStdString(name));
    // From CDownLoadList::AddTask: -2 for a full list, -1 for a name already listed.
    if (row == -2 || row == -1) {
        ui::messageBox(handle(), Translate(row == -2 ? kStringTooManyTasks : kStringTaskExists), ui::MB_OK);
        return -1;
    }
    if (row < 0 || !m_downloads->AddTaskSlot(name, row))
        return -1;
    ui::send(ui::getMainWnd(), WM_TASK_ADDED, 0, 0);
    return RowCount();
}

int CDownLoadDlg::FindRow(const std::string& name) const
{
    return m_downloads ? m_downloads->FindRow(name) : -1;
}

int CDownLoadDlg::RemoveRow(int row)
{
    // FindRow gives -1 for a task that is already gone, so its result can be passed in unchecked.
    if (row == -1 || !m_downloads)
        return -1;
    // With rows 0 to 3, removing row 1 turns the slots' rows 2 and 3 into 1 and 2, just as
    // deleteItem shifts the list.
    m_downloads->RemoveRow(row);
    m_list.deleteItem(row);
    return RowCount();
}

void CDownLoadDlg::SetProgress(const std::string& name, int percent)
{
    if (m_downloads)
        m_downloads->SetTaskProgress(name, percent);
}

void CDownLoadDlg::DeleteTask(const std::string& name)
{
    if (!m_downloads)
        return;
    // The wait serves the download thread's sends: the task may complete
    // and be removed meanwhile, so the row is looked for afterwards.
    m_downloads->CancelDownload(name);
    m_downloads->RemovePartFile(name);
    RemoveRow(FindRow(name));
    // Reported even if the row went during the cancel and RemoveRow found nothing.
    ReportCount(RowCount());
}

void CDownLoadDlg::DeleteAllTasks()
{
    if (ui::messageBox(handle(), Translate(kStringConfirm), ui::MB_OKCANCEL) != ui::IDOK || !m_downloads)
        return;
    // The names first: a download that completes while a cancel waits
    // removes its row.
    std::vector<std::string> names;
    for (int row = 0; row < RowCount(); ++row)
        names.push_back(m_list.getItemText(row, 1).toStdString());
    for (const std::string& name : names) {
        m_downloads->CancelDownload(name);
        m_downloads->RemovePartFile(name);
    }
    // Taken from the end, so no remaining row changes its number. The count is read anew each
    // time, since finished downloads may have shortened the list during the cancels.
    while (RowCount() > 0)
        RemoveRow(RowCount() - 1);
    ReportCount(0);
}

void CDownLoadDlg::OnTimer()
{
    if (!m_downloads)
        return;
    // Slots without a row, without growth or above 100 are passed over. A percent of 42 is written
    // as "42%", the form that CDownLoadList::DrawItem reads back for its bar.
    for (const DownloadSlot& slot : m_downloads->TaskSlots())
        if (slot.row >= 0 && slot.grew == 1 && slot.percent <= 100)
            m_list.setItemText(slot.row, kProgressColumn, QString::number(slot.percent) + QLatin1Char('%'));
}

ui::LResult CDownLoadDlg::windowProc(ui::MsgId message, ui::WParam w, ui::LParam l)
{
    // Only the task messages carry a string here. For the others l means something else, so name
    // must not be dereferenced outside those cases.
    const auto* name = reinterpret_cast<const std::string*>(l);
    switch (message) {
    case WM_TASK_STARTED:
        if (m_downloads && name) {
            const int count = AddTask(*name);
            if (count != -1)
                ReportCount(count);
        }
        break;
    case WM_TASK_PROGRESS:
        if (name)
            SetProgress(*name, static_cast<int>(w));
        break;
    case WM_TASK_DONE:
        if (m_downloads && name) {
            // The count is -1 if the task has no row any more, and then there is no change to
            // report.
            const int count = RemoveRow(FindRow(*name));
            if (count != -1)
                ReportCount(count);
        }
        break;
    case CDownLoadList::WM_DELETE_TASK:
        if (name)
            DeleteTask(*name);
        break;
    case CDownLoadList::WM_DELETE_ALL_TASKS:
        DeleteAllTasks();
        break;
    case ui::WM_MEASUREITEM:
        // The id check leaves requests of other controls to the base class.
        if (auto* mi = reinterpret_cast<ui::MeasureItemInfo*>(l); mi && static_cast<int>(mi->ctlId) == kList) {
            mi->itemHeight = kRowHeight;
            return 1;
        }
        break;
    case ui::WM_TIMER:
        if (w == kTimer)
            OnTimer();
        return 0;
    case ui::WM_SIZE: {
        const ui::LResult r = Dialog::windowProc(message, w, l);
        // A size message can arrive before onInitDialog has created the list.
        if (m_list) {
            const ui::Rect client = getClientRect();
            m_list.moveWindow(0, 0, client.width(), client.height());
            // A client width of 400 gives two columns of 195, which leaves 10 pixels free.
            m_list.setColumnWidth(1, client.width() / 2 - 5);
            m_list.setColumnWidth(2, client.width() / 2 - 5);
        }
        return r;
    }
    case ui::WM_DESTROY:
        killTimer(kTimer);
        break;
    default:
        break;
    }
    return Dialog::windowProc(message, w, l);
}

}  // namespace rewind2
