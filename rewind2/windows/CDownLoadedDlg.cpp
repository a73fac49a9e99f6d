/*
 * Keeps a two-column list, name and size, of the .h264 files in one folder. SetFolder and Refresh
 * rebuild the rows from disk, while AddFile appends a single row without scanning. A row holds no
 * path of its own: playing and deleting join m_folder with the text of column 0, so the rows and
 * m_folder have to belong together. Deleting takes the file first and its row second, then the new
 * count goes to the handler, and a refusal is shown last, when the list is already up to date.
 */
#include "rewind2/windows/CDownLoadedDlg.h"

#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>
#include <vector>

#include "lang/CLanguage2.h"
#include "paths/Paths.h"
#include "profile/Profile.h"
#include "ui/Dispatcher.h"
#include "ui/MessageBox.h"
#include "ui/Messages.h"

namespace rewind2 {

namespace {

namespace fs = std::filesystem;

constexpr int kStringName = 105;
constexpr int kStringSize = 30;
constexpr int kStringCannotDelete = 34;
constexpr int kStringSomeNotDeleted = 35;
constexpr int kStringConfirm = 36;
constexpr int kSizeColumn = 1;

QString Translate(int id)
{
    return CLanguage2::instance()->TranslateString(id);
}

// The extension is compared exactly, so "a.H264" is left out. With the error_code overload, an
// entry whose type cannot be read counts as no regular file instead of throwing.
bool IsRecordFile(const fs::directory_entry& entry)
{
    std::error_code error;
    return entry.is_regular_file(error) && entry.path().extension() == ".h264";
}

// Errors that mean another program holds the file.
bool InUse(int error)
{
    return error == EACCES || error == EPERM || error == EBUSY;
}

}  // namespace

CDownLoadedDlg::CDownLoadedDlg() : ui::Dialog(kTemplateId)
{
    onNotify(ui::NM_DBLCLK, kList, [this](const ui::NotifyHeader& header) -> ui::LResult {
        // PlayRow checks the index itself, so a negative iItem needs no test here.
        PlayRow(reinterpret_cast<const ui::NmListView&>(header).iItem);
        return 0;
    });
    onNotify(ui::NM_RCLICK, kList, [this](const ui::NotifyHeader& header) -> ui::LResult {
        if (reinterpret_cast<const ui::NmListView&>(header).iItem >= 0)
            m_menu.Track(handle(), ui::getCursorPos(), kCmdDeleteTask,
                         kCmdDeleteAllTasks);
        return 0;
    });
    onCommand(0, kCmdDeleteFile, [this] { DeleteSelectedFiles(); });
    onCommand(0, kCmdDeleteAllFiles, [this] { DeleteAllFiles(); });
}

bool CDownLoadedDlg::Create(ui::WindowHandle parent)
{
    return createChild(parent);
}

bool CDownLoadedDlg::onInitDialog()
{
    CLanguage2::instance()->TranslateDialog(handle(), kTemplateId);
    const ui::Rect client = getClientRect();
    // The template's control gives way to a CSortListCtrl with the same id. The handlers
    // registered in the constructor are bound to kList and would not hear a list with another id.
    if (const ui::WindowHandle placeholder = getDlgItem(kList); placeholder != ui::WindowHandle::None)
        ui::destroyWindow(placeholder);
    if (!m_list.Create(ui::WS_CHILD | ui::WS_VISIBLE | ui::WS_BORDER | ui::LVS_REPORT, client, handle(), kList))
        return false;
    m_list.setExtendedStyle(ui::LVS_EX_FULLROWSELECT);
    m_list.SetDirection(CSortListCtrl::Direction::Alternating);
    // Both columns start without a text. SetColumnTexts fills them in, and Retranslate uses it
    // again after a language switch.
    m_list.InsertSortColumn(0, QString(), 650, CSortListCtrl::SortKind::CodeUnits);
    // Sorted as text, "10.0 MB" would come before "9.0 MB"; the decimal kind orders them by value.
    m_list.InsertSortColumn(kSizeColumn, QString(), 100, CSortListCtrl::SortKind::Decimal);
    SetColumnTexts();
    // The folder of the last run until the frame gives its own.
    const std::string folder = GetPrivateProfileString(
        "DownLoad", "Path", "", (tarvo::paths::Home() / "Data" / "UiConfig.ini").string());
    if (!folder.empty())
        SetFolder(folder);
    return true;
}

void CDownLoadedDlg::SetColumnTexts()
{
    m_list.setColumnText(0, Translate(kStringName).left(254));
    m_list.setColumnText(kSizeColumn, Translate(kStringSize).left(254));
}

void CDownLoadedDlg::Retranslate()
{
    CLanguage2::instance()->TranslateDialog(handle(), kTemplateId);
    SetColumnTexts();
}

// The unit is 1024 * 1024 bytes: 1572864 bytes give "1.5 MB". A file below about 0.05 of that unit
// shows "0.0 MB".
QString CDownLoadedDlg::SizeText(std::uint64_t bytes)
{
    return QString::asprintf("%.1f MB", static_cast<double>(bytes) / 1048576.0);
}

// Without a host the handler stays silent even if one is set, so the listing made during
// onInitDialog reports nothing when the host is set after Create.
void CDownLoadedDlg::ReportCount()
{
    if (m_host && m_countHandler)
        m_countHandler(RowCount());
}

void CDownLoadedDlg::SetFolder(const std::string& folder)
{
    m_folder = folder;
    Refresh();
}

// With no folder set the rows stay as they are. A folder that cannot be opened is different: the
// iterator starts at its end, so the list is left empty and a count of 0 is reported.
void CDownLoadedDlg::Refresh()
{
    if (m_folder.empty())
        return;
    m_list.deleteAllItems();
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(m_folder, error)) {
        if (!IsRecordFile(entry))
            continue;
        std::error_code sizeError;
        const std::uint64_t size = entry.file_size(sizeError);
        // The size goes to the row that InsertItem returns, not to an assumed last one. A failed
        // file_size returns the largest integer, so 0 stands in for it and the row reads "0.0 MB".
        const int row = m_list.InsertItem(RowCount(), QString::fromStdString(entry.path().filename().string()));
        if (row >= 0)
            m_list.setItemText(row, kSizeColumn, SizeText(sizeError ? 0 : size));
    }
    ReportCount();
}

// The result is the new row count, not the row's index. The -1 covers a failed insertion as well
// as a listed name, and windowProc reports a count just when the result is something else.
int CDownLoadedDlg::AddFile(const std::string& path, std::uint64_t size)
{
    const QString name = QString::fromStdString(fs::path(path).filename().string());
    for (int row = 0; row < RowCount(); ++row)
        if (m_list.getItemText(row, 0) == name)
            return -1;
    const int row = m_list.InsertItem(RowCount(), name);
    if (row < 0)
        return -1;
    m_list.setItemText(row, kSizeColumn, SizeText(size));
    return RowCount();
}

void CDownLoadedDlg::PlayRow(int row)
{
    if (row < 0 || row >= RowCount() || !m_host)
        return;
    m_host->PlayLocalFile(QString::fromStdString((fs::path(m_folder) / m_list.getItemText(row, 0).toStdString()).string()));
}

// A file that is already missing counts as deleted, so its stale row can go too. On false, `error`
// holds the reason; on true it is left untouched.
bool CDownLoadedDlg::DeleteRowFile(int row, int& error) const
{
    // Names come from the folder or from a download's sanitised name; a
    // name that would leave the folder is not deleted.
    const fs::path path = fs::path(m_folder) / m_list.getItemText(row, 0).toStdString();
    // The joined path is what gets tested, because joining with an absolute name yields that name
    // alone. EINVAL is not among the codes InUse accepts, so this refusal brings up no message.
    if (m_folder.empty() || !tarvo::paths::IsInside(m_folder, path)) {
        error = EINVAL;
        return false;
    }
    if (::unlink(path.c_str()) == 0 || errno == ENOENT)
        return true;
    // errno is copied straight after unlink, before another call can overwrite it.
    error = errno;
    return false;
}

// `selected` is the number of rows the user had chosen; DeleteAllFiles passes 0 and so gets the
// general text. An error of 0, meaning that nothing failed, ends at the first test.
void CDownLoadedDlg::ReportInUse(int error, int selected, const std::string& path)
{
    if (!InUse(error))
        return;
    if (selected == 1)
        ui::messageBox(handle(), Translate(kStringCannotDelete).replace(QStringLiteral("%s"), QString::fromStdString(path)),
                       ui::MB_OK);
    else
        ui::messageBox(handle(), Translate(kStringSomeNotDeleted), ui::MB_OK);
}

void CDownLoadedDlg::DeleteSelectedFiles()
{
    // The selection is collected before anything is deleted, since removing rows while walking
    // them would shift the indices still to come.
    std::vector<int> selected;
    for (int row = m_list.getNextItem(-1, ui::LVNI_SELECTED); row >= 0; row = m_list.getNextItem(row, ui::LVNI_SELECTED))
        selected.push_back(row);
    if (selected.empty())
        return;
    int lastError = 0;
    std::string lastPath;
    std::vector<int> gone;
    for (const int row : selected) {
        int error = 0;
        if (DeleteRowFile(row, error)) {
            gone.push_back(row);
        } else {
            // A later failure overwrites an earlier one, so the message speaks for the last file
            // that was refused.
            lastError = error;
            lastPath = (fs::path(m_folder) / m_list.getItemText(row, 0).toStdString()).string();
        }
    }
    // Rows go from the highest index down so that the remaining indices stay valid. With 1 and 3
    // gone, removing 1 first would turn row 3 into row 2.
    for (auto it = gone.rbegin(); it != gone.rend(); ++it)
        m_list.deleteItem(*it);
    ReportCount();
    ReportInUse(lastError, static_cast<int>(selected.size()), lastPath);
}

void CDownLoadedDlg::DeleteAllFiles()
{
    if (ui::messageBox(handle(), Translate(kStringConfirm), ui::MB_OKCANCEL) != ui::IDOK)
        return;
    int lastError = 0;
    // After a deletion the next row moves up into the same index, so `row` advances just past
    // files that stay. With A, B, C and B refused: A goes at 0, B is kept at 0, C goes at 1, and
    // one row is left.
    for (int row = 0; row < RowCount();) {
        int error = 0;
        if (DeleteRowFile(row, error)) {
            m_list.deleteItem(row);
        } else {
            lastError = error;
            ++row;
        }
    }
    ReportCount();
    ReportInUse(lastError, 0, {});
}

ui::LResult CDownLoadedDlg::windowProc(ui::MsgId message, ui::WParam w, ui::LParam l)
{
    switch (message) {
    case WM_FILE_DOWNLOADED:
        // The string is read while the message is handled and is not freed here, so it stays the
        // sender's and must live until then. A name that is already listed changes no count and
        // reports none.
        if (m_host && l && AddFile(*reinterpret_cast<const std::string*>(l), static_cast<std::uint64_t>(w)) != -1)
            ReportCount();
        break;
    case ui::WM_MEASUREITEM:
        // Owner-draw messages carry 0 in wParam when they come from a menu; those of controls
        // carry the control's id and go on to the base class.
        if (w == 0 && m_menu.MeasureItem(*reinterpret_cast<ui::MeasureItemInfo*>(l)))
            return 1;
        break;
    case ui::WM_DRAWITEM:
        if (w == 0 && m_menu.DrawItem(*reinterpret_cast<ui::DrawItemInfo*>(l)))
            return 1;
        break;
    case ui::WM_SIZE: {
        const ui::LResult r = Dialog::windowProc(message, w, l);
        // A size message can arrive before onInitDialog has made the list.
        if (m_list.isValid()) {
            const ui::Rect client = getClientRect();
            ui::setWindowPos(m_list.handle(), ui::WindowHandle::None, 0, 0, client.width(), client.height(),
                             ui::SWP_NOZORDER | ui::SWP_NOACTIVATE);
        }
        return r;
    }
    default:
        break;
    }
    return Dialog::windowProc(message, w, l);
}

}  // namespace rewind2
