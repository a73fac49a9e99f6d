/*
 * Shows the linkages of a trigger map in a list and edits the selected one in place. A click runs
 * SelectRow and ShowLinkage, which copy the record into the member fields and from there to the
 * controls. An edit runs MarkModified, which enables Save; Save reads the controls back, checks
 * the name and writes the record under the map's lock. Rows carry no ID, so a row's name text is
 * the key to its record and has to equal the stored name. While m_selected is -1, no edit is
 * marked and Save returns at once.
 */
#include "client/dialogs/CAlarmLinkage.h"

#include <QCursor>
#include <QFile>
#include <QWidget>
#include <fstream>
#include <system_error>

#include "client/dialogs/SettingsLists.h"
#include "client/shell/AlarmSoundThread.h"
#include "lang/CLanguage2.h"
#include "paths/Paths.h"
#include "store/AccessDb.h"
#include "toolkit/Translate.h"
#include "ui/Codes.h"
#include "ui/DataExchange.h"
#include "ui/FileDialogs.h"
#include "ui/MessageBox.h"
#include "ui/controls/ComboBox.h"
#include "ui/controls/ControlRef.h"
#include "ui/controls/Edit.h"
#include "ui/controls/ListCtrl.h"

namespace fs = std::filesystem;

namespace client {

namespace {

constexpr int kStrNumber = 140;        // "编号"
constexpr int kStrLinkageMode = 146;   // "联动模式"
constexpr int kStrFileNameLong = 134;  // "文件名过长"
constexpr int kStrNotWav = 135;        // "文件类型不匹配"
constexpr int kStrNameEmpty = 145;     // "名称不能为空"
constexpr int kStrNameUsed = 262;      // "名称已存在"
constexpr int kStrChanged = 189;       // "修改配置成功"
constexpr int kStrCopyFailed = 278;    // "复制文件失败"
constexpr int kStrSystemSound = 287;   // "系统声音"
constexpr int kStrCustomSound = 288;   // "自定义声音"

std::u16string U16(const QString& s) { return s.toStdU16String(); }
QString Q(const std::u16string& s) { return QString::fromStdU16String(s); }

// A RIFF WAVE file no larger than a sound the player holds.
bool IsWaveFile(const fs::path& path)
{
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(path, ec);
    // Twelve bytes is the shortest file that can hold the header read below; the error code also
    // covers a path that is missing or is no regular file.
    if (ec || size < 12 || size > CSoundFile::kMaxBytes) return false;
    std::ifstream in(path, std::ios::binary);
    char head[12] = {};
    if (!in.read(head, sizeof head)) return false;
    // Bytes 0-3 and 8-11 are compared. Bytes 4-7 hold the RIFF length, which differs from file to
    // file and is not checked.
    return std::string_view(head, 4) == "RIFF" && std::string_view(head + 8, 4) == "WAVE";
}

// Copies `from` to `to` through a temporary file beside `to`, so that a
// failed copy leaves the old file (or none), never a cut one.
bool CopyWhole(const fs::path& from, const fs::path& to)
{
    std::error_code ec;
    // A file picked from the Sound folder itself is its own target, so there is nothing to copy.
    // The exists test comes first because equivalent reports an error when the target is missing.
    if (fs::exists(to, ec) && fs::equivalent(from, to, ec)) return true;  // already there
    // The temporary file shares the target's folder, so the rename stays within one file system
    // and replaces the target in a single step.
    const fs::path temp = to.parent_path() / (to.filename().string() + ".part");
    fs::copy_file(from, temp, fs::copy_options::overwrite_existing, ec);
    if (!ec) fs::rename(temp, to, ec);
    if (ec) {
        tarvo::store::DebugOutput("linkage sound: copying " + from.string() + " failed: " + ec.message());
        std::error_code ignored;
        // A separate error code keeps a failed clean-up from throwing; the file may not exist if
        // the copy never began.
        fs::remove(temp, ignored);
        return false;
    }
    return true;
}

}  // namespace

CAlarmLinkage::CAlarmLinkage(ui::WindowHandle parent, devicemodel::TriggerMap& map) : ui::Dialog(kTemplateId, parent), m_map(map)
{
    onCommand(ui::BN_CLICKED, kSave, [this] { Save(); });
    onCommand(ui::BN_CLICKED, kBrowse, [this] { Browse(); });
    onCommand(ui::BN_CLICKED, kTestSound, [this] { TestSound(); });
    onCommand(ui::BN_CLICKED, kSoundCheck, [this] {
        // Pulls the controls into the fields first, since m_sound still holds the state from
        // before the click.
        updateData(true);
        EnableItem(kBrowse, ui::ComboBox(getDlgItem(kSoundTypeList)).getCurSel() != 0);
        EnableSoundControls(m_sound != 0);
        MarkModified();
    });
    onCommand(ui::BN_CLICKED, kRecordCheck, [this] {
        updateData(true);
        EnableItem(kRecSpanList, m_record != 0);
        MarkModified();
    });
    onCommand(ui::EN_CHANGE, kName, [this] { MarkModified(); });
    for (int id : {kPopupCheck, kMapCheck, kDatabaseCheck})
        onCommand(ui::BN_CLICKED, id, [this] { MarkModified(); });
    for (int id : {kRecSpanList, kRingTimeList})
        onCommand(ui::CBN_SELCHANGE, id, [this] { MarkModified(); });
    onCommand(ui::CBN_SELCHANGE, kSoundTypeList, [this] {
        MarkModified();
        EnableItem(kBrowse, ui::ComboBox(getDlgItem(kSoundTypeList)).getCurSel() != 0);
    });
    onNotify(ui::NM_CLICK, kList, [this](const ui::NotifyHeader& h) {
        // A click below the last row gives -1, which SelectRow takes as "nothing selected".
        SelectRow(reinterpret_cast<const ui::NmListView&>(h).iItem);
        return ui::LResult(0);
    });
}

CAlarmLinkage::~CAlarmLinkage()
{
    // Playback stops before the holder gives up its sound, so the player is not left playing data
    // that is being freed.
    m_player.Stop();
    m_soundHolder.Free();
}

void CAlarmLinkage::EnableItem(int id, bool enable) const { ui::ControlRef(getDlgItem(id)).enableWindow(enable); }

// Walks the records one by one and compares case-sensitively. The pointer returned is borrowed
// from the map, which keeps ownership.
devicemodel::TriggerRecord* CAlarmLinkage::FindLinkageByName(const QString& name) const
{
    const std::u16string wanted = U16(name);
    for (const auto& [id, record] : m_map.Records())
        if (record->Name == wanted) return record.get();
    return nullptr;
}

bool CAlarmLinkage::onInitDialog()
{
    CLanguage2::instance()->TranslateDialog(handle(), kTemplateId);
    EnableItem(kSave, false);
    EnableItem(kDelete, false);
    ui::Edit(getDlgItem(kName)).limitText(int(devicemodel::TriggerRecord::kNameChars));

    const ui::ListCtrl list(getDlgItem(kList));
    list.setExtendedStyle(list.getExtendedStyle() | ui::LVS_EX_FULLROWSELECT | ui::LVS_EX_GRIDLINES);
    list.insertColumn(0, tr(kStrNumber), ui::LVCFMT_CENTER, 50);
    list.insertColumn(1, tr(kStrLinkageMode), ui::LVCFMT_CENTER, 150);

    // The order of these two entries matters: Save stores the entry's index as SoundType, so 0
    // means beeps and 1 means a file.
    const ui::ComboBox types(getDlgItem(kSoundTypeList));
    types.addString(tr(kStrSystemSound));
    types.addString(tr(kStrCustomSound));
    ui::ComboBox(getDlgItem(kRingTimeList)).setCurSel(0);
    ui::ComboBox(getDlgItem(kRecSpanList)).setCurSel(0);

    // The first column counts rows and is not the record's ID: records 3 and 7 are shown as 1 and
    // 2.
    int number = 0;
    for (const auto& [id, record] : m_map.Records()) {
        const int row = list.insertItem(list.getItemCount(), QString::number(++number));
        list.setItemText(row, 1, Q(record->Name));
    }
    // With no linkage, m_selected stays -1 and the controls show the fields' initial values.
    if (list.getItemCount() == 0) {
        EnableItem(kBrowse, false);
        types.setCurSel(0);
        updateData(false);
        return true;
    }
    const devicemodel::TriggerRecord* first = FindLinkageByName(list.getItemText(0, 1));
    if (!first) return true;
    list.setItemState(0, ui::LVIS_SELECTED | ui::LVIS_FOCUSED, ui::LVIS_SELECTED | ui::LVIS_FOCUSED);
    ShowLinkage(*first);
    // Set only after ShowLinkage: filling the name edit raises EN_CHANGE, and MarkModified ignores
    // it while no row is selected, so Save stays disabled.
    m_selected = 0;
    types.setCurSel(first->SoundType != 0 ? 1 : 0);
    EnableItem(kDelete, true);
    EnableItem(kBrowse, first->SoundType != 0);
    return true;
}

// Runs in both directions: updateData(true) fills the fields from the controls, updateData(false)
// the reverse. The combo boxes are not part of it and are read and set directly.
void CAlarmLinkage::doDataExchange(ui::DataExchange& dx)
{
    dx.text(kName, m_name, int(devicemodel::TriggerRecord::kNameChars));
    dx.text(kSoundFile, m_soundFile);
    dx.check(kSoundCheck, m_sound);
    dx.check(kRecordCheck, m_record);
    dx.check(kPopupCheck, m_popup);
    dx.check(kMapCheck, m_mapPrompt);
    dx.check(kDatabaseCheck, m_database);
}

void CAlarmLinkage::EnableSoundControls(bool enable)
{
    for (int id : {kTestSound, kRingTimeList, kSoundTypeList})
        EnableItem(id, enable);
}

void CAlarmLinkage::ShowLinkage(const devicemodel::TriggerRecord& record)
{
    m_name = Q(record.Name);
    m_soundFile = Q(record.SoundFile);
    // Each action is one bit of TriggerProc; the fields hold 0 or 1 for the check boxes. Save
    // packs the same five bits again.
    m_sound = (record.TriggerProc & devicemodel::kTriggerSound) != 0;
    m_record = (record.TriggerProc & devicemodel::kTriggerRecord) != 0;
    m_popup = (record.TriggerProc & devicemodel::kTriggerPopup) != 0;
    m_mapPrompt = (record.TriggerProc & devicemodel::kTriggerMapPrompt) != 0;
    m_database = (record.TriggerProc & devicemodel::kTriggerWriteAlarm) != 0;
    EnableSoundControls(m_sound != 0);
    EnableItem(kRecSpanList, m_record != 0);
    const ui::ComboBox ring(getDlgItem(kRingTimeList));
    if (m_sound) {
        ui::ComboBox(getDlgItem(kSoundTypeList)).setCurSel(record.SoundType != 0 ? 1 : 0);
        EnableItem(kBrowse, record.SoundType != 0);
        settings::SelectNumber(ring, record.RingTime);
    } else {
        // Only the display falls back to the first entry; the record's ring time is untouched, and
        // Save leaves it alone while sound is unticked.
        ring.setCurSel(0);
    }
    const ui::ComboBox span(getDlgItem(kRecSpanList));
    if (m_record)
        settings::SelectNumber(span, record.RecSpan);
    else
        span.setCurSel(0);
    updateData(false);
}

void CAlarmLinkage::SelectRow(int row)
{
    m_savedNote.Hide(*this);
    m_modified = false;
    EnableItem(kSave, false);
    EnableItem(kDelete, false);
    // Set even when no record matches the row; in that case Delete stays disabled and the fields
    // keep their earlier values.
    m_selected = row;
    if (row < 0) return;
    if (const devicemodel::TriggerRecord* record = FindLinkageByName(ui::ListCtrl(getDlgItem(kList)).getItemText(row, 1))) {
        ShowLinkage(*record);
        EnableItem(kDelete, true);
    }
    // The edit's EN_CHANGE of showing the record is no change.
    m_modified = false;
    EnableItem(kSave, false);
}

void CAlarmLinkage::MarkModified()
{
    // Without a selected row there is no record to save into, so the change leaves Save disabled.
    if (m_selected < 0) return;
    m_savedNote.Hide(*this);
    EnableItem(kSave, true);
    m_modified = true;
}

void CAlarmLinkage::Browse()
{
    const std::optional<QString> chosen =
        ui::FileDialogs::openFile(handle(), QStringLiteral("(*.wav)|*.wav||"),
                                  QString::fromStdString(tarvo::paths::SoundDir().string() + "/"));
    // The chooser was cancelled.
    if (!chosen) return;
    TakeSoundFile(fs::path(chosen->toStdString()));
}

bool CAlarmLinkage::TakeSoundFile(const fs::path& path)
{
    // Only the bare file name is kept, without its folder, because the sound is played from the
    // Sound folder. The limit below counts UTF-16 units, as QString::size does.
    const QString name = QString::fromStdString(path.filename().string());
    if (name.size() > int(devicemodel::TriggerRecord::kSoundFileChars)) {
        ui::messageBox(handle(), tr(kStrFileNameLong), ui::MB_OK | ui::MB_ICONWARNING);
        return false;
    }
    // Both the ending and the content have to fit: "ring.WAV" passes the first test in any letter
    // case but is refused if its header is not RIFF/WAVE.
    if (name.right(4).toUpper() != QStringLiteral(".WAV") || !IsWaveFile(path)) {
        tarvo::store::DebugOutput("linkage sound: " + path.string() + " refused, not a RIFF WAVE file within the size limit");
        ui::messageBox(handle(), tr(kStrNotWav), ui::MB_OK | ui::MB_ICONWARNING);
        return false;
    }
    // A different file of the same name in the Sound folder is replaced, which also affects other
    // linkages that name it.
    if (!CopyWhole(path, tarvo::paths::SoundDir() / path.filename())) {
        ui::messageBox(handle(), tr(kStrCopyFailed), ui::MB_OK | ui::MB_ICONWARNING);
        return false;
    }
    // updateData(false) below rewrites every exchanged control, so the operator's unsaved name and
    // ticks are read in first; otherwise they would fall back to the old field values.
    updateData(true);
    m_soundFile = name;
    updateData(false);
    // The record itself gets the new file name only in Save.
    MarkModified();
    return true;
}

void CAlarmLinkage::TestSound()
{
    // Ends a test still sounding, so that repeated clicks do not overlap.
    m_player.Stop();
    if (ui::ComboBox(getDlgItem(kSoundTypeList)).getCurSel() == 0) {
        for (const int frequency : kBeepPatternHz)
            m_player.Beep(frequency, kBeepToneMs);
        return;
    }
    // Reads the control and not the record, so a file just chosen can be heard before it is saved.
    PlayLinkageSound(getDlgItemText(kSoundFile));
}

void CAlarmLinkage::PlayLinkageSound(const QString& fileName)
{
    const std::optional<fs::path> path = AlarmSoundPath(U16(fileName));
    // A name that yields no path, or a file that does not load, ends the test silently.
    if (!path || !m_soundHolder.Load(*path)) return;
    m_soundHolder.Play(false);
}

void CAlarmLinkage::Save()
{
    const ui::ListCtrl list(getDlgItem(kList));
    if (m_selected < 0 || m_selected >= list.getItemCount()) return;
    // The row still shows the name as last stored, which finds the record even when the edit holds
    // a new one.
    const QString oldName = list.getItemText(m_selected, 1);
    updateData(true);
    // Outer blanks are dropped before the checks, so a name of blanks alone counts as empty.
    const QString name = m_name.trimmed();
    if (name.isEmpty()) {
        ui::messageBox(handle(), tr(kStrNameEmpty), ui::MB_OK | ui::MB_ICONWARNING);
        return;
    }
    // An unchanged name is let through, as the search would otherwise find the record itself. With
    // rows "A" and "B", saving "A" as "A " passes after trimming, while saving it as "B" is
    // refused.
    if (name != oldName && FindLinkageByName(name)) {
        ui::messageBox(handle(), tr(kStrNameUsed), ui::MB_OK | ui::MB_ICONWARNING);
        return;
    }
    devicemodel::TriggerRecord* record = FindLinkageByName(oldName);
    if (!record) return;
    const int soundType = ui::ComboBox(getDlgItem(kSoundTypeList)).getCurSel();
    {
        // All fields change under one lock, so another thread that takes it never sees a new name
        // with old actions. The block ends before the list and caption are updated.
        JMutexAutoLock lock(m_map.Lock());
        record->Name = U16(name);
        // Built from zero, so an unticked box clears its bit. Pop-up and sound ticked, for
        // example, give kTriggerPopup | kTriggerSound.
        uint32_t proc = 0;
        for (const auto& [checked, bit] : {std::pair{m_popup, devicemodel::kTriggerPopup}, std::pair{m_database, devicemodel::kTriggerWriteAlarm},
                                           std::pair{m_mapPrompt, devicemodel::kTriggerMapPrompt}, std::pair{m_sound, devicemodel::kTriggerSound},
                                           std::pair{m_record, devicemodel::kTriggerRecord}})
            if (checked) proc |= bit;
        record->TriggerProc = proc;
        // With sound unticked, the type, file and ring time stay stored and come back when it is
        // ticked again and the linkage is reloaded.
        if (m_sound) {
            record->SoundType = soundType < 0 ? record->SoundType : soundType;
            // Tests the type just stored, not the combo index, which may be -1. Beeps need no
            // file, so its name is cleared.
            record->SoundFile = record->SoundType != 0 ? U16(m_soundFile) : std::u16string();
            // The old value is passed along as the fallback for a list without a usable selection.
            record->RingTime = settings::SelectedNumber(ui::ComboBox(getDlgItem(kRingTimeList)), record->RingTime);
        }
        if (m_record)
            record->RecSpan = settings::SelectedNumber(ui::ComboBox(getDlgItem(kRecSpanList)), record->RecSpan);
    }
    // The row has to follow the rename, since its text is the key for the next selection or save.
    list.setItemText(m_selected, 1, name);
    EnableItem(kSave, false);
    m_modified = false;
    m_savedNote.Show(*this, tr(kStrChanged));
}

ui::LResult CAlarmLinkage::windowProc(ui::MsgId message, ui::WParam w, ui::LParam l)
{
    // The saved note sees each message first and uses up its own timer, so that one does not reach
    // the dialog.
    if (m_savedNote.OnTimer(*this, message, w)) return 0;
    if (message == ui::WM_DESTROY && m_soundHolder.IsLoaded()) m_player.Stop();
    return ui::Dialog::windowProc(message, w, l);
}

}  // namespace client
