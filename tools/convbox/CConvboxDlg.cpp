#include "tools/convbox/CConvboxDlg.h"

#include <QIcon>
#include <atomic>
#include <filesystem>

#include "devlink/devlink.h"
#include "lang/CLanguage2.h"
#include "log/Log.h"
#include "toolkit/Translate.h"
#include "tools/convbox/ConvboxSettings.h"
#include "ui/FileDialogs.h"
#include "ui/MessageBox.h"
#include "ui/Post.h"
#include "ui/ShellOpen.h"
#include "ui/controls/ComboBox.h"

namespace fs = std::filesystem;

namespace {

// The dialog that receives the clip events; None while there is none.
std::atomic<ui::WindowHandle> g_window{ui::WindowHandle::None};

// The translation library's shared texts of the clip errors.
int PublicTextOf(int code)
{
    switch (code) {
    case -2: return 100018;
    case -3: return 100015;
    case -4: return 100019;
    case -5: return 100016;
    case -6: return 100017;
    default: return 0;
    }
}

}  // namespace

CConvboxDlg::CConvboxDlg() : ui::Dialog(kTemplateId), m_today([] { return QDate::currentDate(); })
{
    onCommand(ui::BN_CLICKED, kAddButton, [this] { OnAdd(); });
    onCommand(ui::BN_CLICKED, kBrowseButton, [this] { OnBrowse(); });
    onCommand(ui::BN_CLICKED, kStartButton, [this] { OnStartStop(); });
    onCommand(ui::BN_CLICKED, kDeleteButton, [this] { OnDelete(); });
    onCommand(ui::BN_CLICKED, kOpenButton, [this] { OnOpen(); });
}

CConvboxDlg::~CConvboxDlg()
{
    g_window = ui::WindowHandle::None;
    for (Slot& slot : m_slots)
        FreeSlot(slot);
}

void CConvboxDlg::ClipCallback(std::intptr_t clip, int code, int value, std::intptr_t user)
{
    const ui::WindowHandle window = g_window;
    if (window == ui::WindowHandle::None || user < 1 || user > kSlots)
        return;
    const ui::WParam event = static_cast<ui::WParam>(static_cast<std::uint32_t>(code)) |
                             static_cast<ui::WParam>(static_cast<std::uint32_t>(value)) << 32;
    ui::post(window, WM_CLIP_EVENT, event, static_cast<ui::LParam>(clip));
}

bool CConvboxDlg::onInitDialog()
{
    ui::setMainWnd(handle());
    const QIcon icon(CLanguage2::instance()->programFolderPath() + QStringLiteral("/icons/128.png"));
    setIcon(icon, true);
    setIcon(icon, false);
    CLanguage2::instance()->TranslateDialog(handle(), kTemplateId);
    setWindowText(convbox::WindowText());
    const ui::ComboBox format(getDlgItem(kFormat));
    format.addString(QStringLiteral("AVI"));
    format.addString(QStringLiteral("H264"));
    format.addString(QStringLiteral("MP4"));
    format.setCurSel(0);
    m_list = ui::ListCtrl(getDlgItem(kFileList));
    m_list.setExtendedStyle(ui::LVS_EX_GRIDLINES | ui::LVS_EX_FULLROWSELECT);
    // The status column is as wide as the longest text it shows, at least 80
    // pixels; the file name column gives the room.
    int status = 80;
    for (const QString& text : {tr(kTextStatus), tr(kTextFailed), QStringLiteral("100%")})
        status = std::max(status, m_list.getStringWidth(text) + ui::ListCtrl::kCellMargins);
    for (const int code : {-2, -3, -4, -5, -6})
        status = std::max(status, m_list.getStringWidth(CLanguage2::instance()->TranslatePublicString(PublicTextOf(code))) +
                                      ui::ListCtrl::kCellMargins);
    m_list.insertColumn(0, tr(kTextFileName), ui::LVCFMT_LEFT, 700 - (status - 80));
    m_list.insertColumn(1, tr(kTextStatus), ui::LVCFMT_LEFT, status);
    setDlgItemText(kOutputFolder, convbox::OutPath());
    setDlgItemText(kStartButton, tr(kTextStart));
    g_window = handle();
    return true;
}

QString CConvboxDlg::OutputFolder() const { return getDlgItemText(kOutputFolder).trimmed(); }

int CConvboxDlg::Format() const { return std::max(0, ui::ComboBox(getDlgItem(kFormat)).getCurSel()); }

void CConvboxDlg::AddFiles(const QStringList& paths)
{
    const int at = m_list.getItemCount();
    for (const QString& path : paths) {
        bool listed = false;
        for (int row = 0; row < m_list.getItemCount() && !listed; ++row)
            listed = m_list.getItemText(row, 0) == path;
        if (!listed)
            m_list.insertItem(at, path);
    }
}

void CConvboxDlg::OnAdd()
{
    if (const auto paths = ui::FileDialogs::openFiles(handle(), QStringLiteral("(*.h264)|*.h264|(*.*)|*.*||")))
        AddFiles(*paths);
}

void CConvboxDlg::OnBrowse()
{
    if (const auto folder = ui::FileDialogs::chooseFolder(handle(), OutputFolder()))
        setDlgItemText(kOutputFolder, *folder);
}

void CConvboxDlg::OnStartStop()
{
    if (m_running) {
        for (const Slot& slot : m_slots) {
            if (slot.clip != 0)
                DURED_ClientReplayPauseClip(slot.clip);
        }
        StopRun();
        return;
    }
    bool paused = false;
    for (const Slot& slot : m_slots) {
        if (slot.clip != 0) {
            DURED_ClientReplayContinueClip(slot.clip, "", 0, 0);
            paused = true;
        }
    }
    // Every file was converted (or failed): Start converts the list again,
    // into the format chosen now, from the first file.
    if (!paused && m_nextRow >= m_list.getItemCount()) {
        m_nextRow = 0;
        for (int row = 0; row < m_list.getItemCount(); ++row)
            m_list.setItemText(row, 1, QString());
    }
    m_running = true;
    setDlgItemText(kStartButton, tr(kTextStop));
    setTimer(kStartTimer, kStartTimer_ms);
}

void CConvboxDlg::StopRun()
{
    m_running = false;
    setDlgItemText(kStartButton, tr(kTextStart));
    killTimer(kStartTimer);
}

void CConvboxDlg::OnTimer()
{
    int busy = 0;
    int free = -1;
    for (int i = 0; i < kSlots; ++i) {
        if (m_slots[i].clip != 0)
            ++busy;
        else if (free < 0)
            free = i;
    }
    if (m_nextRow < m_list.getItemCount()) {
        if (busy < kSlots && free >= 0) {
            StartConversion(free);
            ++m_nextRow;
        }
    } else if (busy == 0) {
        StopRun();
    }
}

void CConvboxDlg::StartConversion(int index)
{
    const QString source = m_list.getItemText(m_nextRow, 0);
    const QDate today = m_today();
    std::error_code ec;
    fs::create_directories(ConvboxOutput::DayFolder(OutputFolder(), today, Format()), ec);
    const fs::path output = m_outputs.Take(OutputFolder(), today, source, Format());
    const std::string sourcePath = source.toStdString();
    std::intptr_t clip = 0;
    if (sourcePath.size() <= static_cast<std::size_t>(kMaxSourcePath))
        clip = DURED_ClientReplayStartClip(sourcePath.c_str(), output.c_str(), 0, -1, index + 1, Format());
    if (clip == 0) {
        Log("Convbox: the conversion of %s did not start", sourcePath.c_str());
        m_list.setItemText(m_nextRow, 1, tr(kTextFailed));
        return;
    }
    m_slots[index] = Slot{clip, m_nextRow, 0};
}

void CConvboxDlg::FreeSlot(Slot& slot)
{
    if (slot.clip != 0)
        DURED_ClientReplayStopClip(slot.clip);
    slot = Slot{};
}

void CConvboxDlg::OnClipEvent(std::intptr_t clip, int code, int value)
{
    Slot* slot = nullptr;
    for (Slot& s : m_slots) {
        if (s.clip == clip && clip != 0)
            slot = &s;
    }
    if (!slot)
        return;  // a clip stopped meanwhile
    if (code == 0) {
        slot->percent = value;
        m_list.setItemText(slot->row, 1, QStringLiteral("%1%").arg(value));
    } else if (code == 1) {
        m_list.setItemText(slot->row, 1, QStringLiteral("OK"));
        FreeSlot(*slot);
    } else if (const int text = PublicTextOf(code)) {
        m_list.setItemText(slot->row, 1, CLanguage2::instance()->TranslatePublicString(text));
        FreeSlot(*slot);
    }
}

void CConvboxDlg::OnDelete()
{
    for (int row = m_list.getNextItem(-1, ui::LVNI_SELECTED); row >= 0;
         row = m_list.getNextItem(row - 1, ui::LVNI_SELECTED)) {
        if (row < m_nextRow)
            --m_nextRow;
        for (Slot& slot : m_slots) {
            if (slot.clip != 0 && slot.row == row)
                FreeSlot(slot);
            else if (slot.row > row)
                --slot.row;
        }
        m_list.deleteItem(row);
    }
}

void CConvboxDlg::OnOpen()
{
    const fs::path folder = ConvboxOutput::DayFolder(OutputFolder(), m_today(), Format());
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (!fs::is_directory(folder, ec)) {
        ui::messageBox(handle(), tr(kTextNoFolder), ui::MB_OK);
        return;
    }
    ui::shellOpen(QString::fromStdString(folder.string()));
}

void CConvboxDlg::OnClose()
{
    for (Slot& slot : m_slots)
        FreeSlot(slot);
    killTimer(kStartTimer);
    m_running = false;
    if (!convbox::SaveOutPath(OutputFolder()))
        Log("Convbox: the output folder cannot be saved");
    g_window = ui::WindowHandle::None;
    endDialog(ui::IDOK);
}

bool CConvboxDlg::preTranslateMessage(ui::Msg& msg)
{
    if (msg.message == ui::WM_KEYDOWN) {
        if (msg.wParam == ui::VK_ESCAPE || msg.wParam == ui::VK_RETURN)
            return true;
        if (msg.wParam == ui::VK_DELETE) {
            OnDelete();
            return true;
        }
    }
    return ui::Dialog::preTranslateMessage(msg);
}

ui::LResult CConvboxDlg::windowProc(ui::MsgId message, ui::WParam w, ui::LParam l)
{
    switch (message) {
    case ui::WM_TIMER:
        if (w == kStartTimer)
            OnTimer();
        return 0;
    case WM_CLIP_EVENT:
        OnClipEvent(static_cast<std::intptr_t>(l), static_cast<std::int32_t>(w & 0xFFFFFFFFu),
                    static_cast<std::int32_t>(w >> 32));
        return 0;
    case ui::WM_CLOSE:
        OnClose();
        return 0;
    default:
        break;
    }
    return ui::Dialog::windowProc(message, w, l);
}
