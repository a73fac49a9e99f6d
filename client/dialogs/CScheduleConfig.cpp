/*
 * Lets the user pick a week schedule from a list, edit its name and cells, and store the result
 * back into the shared schedule list. A click on a row runs SelectRow, which copies that record
 * into the grid and the name edit, so edits work on a copy until Save. The list rows and the
 * records share one index, and m_selected refers to both.
 */
#include "client/dialogs/CScheduleConfig.h"

#include "lang/CLanguage2.h"
#include "toolkit/Translate.h"
#include "ui/Codes.h"
#include "ui/DataExchange.h"
#include "ui/MessageBox.h"
#include "ui/controls/ControlRef.h"
#include "ui/controls/Edit.h"
#include "ui/controls/ListCtrl.h"

namespace client {

namespace {

constexpr int kStrScheduleName = 141;  // "时间表名称"
constexpr int kStrNameUsed = 252;      // "时间表名已经存在"
constexpr int kStrNameEmpty = 254;     // "请输入时间表名"
constexpr int kStrChanged = 189;       // "修改配置成功"

QString Q(const std::u16string& s) { return QString::fromStdU16String(s); }

}  // namespace

CScheduleConfig::CScheduleConfig(ui::WindowHandle parent, devicemodel::ScheduleList& schedules)
    : ui::Dialog(kTemplateId, parent), m_schedules(schedules)
{
    onCommand(ui::BN_CLICKED, kSave, [this] { Save(); });
    // The notify header is the first part of the list view's structure, hence the cast. A click
    // beside the rows gives an index outside the list, which SelectRow treats as no selection.
    onNotify(ui::NM_CLICK, kList, [this](const ui::NotifyHeader& h) {
        SelectRow(reinterpret_cast<const ui::NmListView&>(h).iItem);
        return ui::LResult(0);
    });
}

void CScheduleConfig::EnableItem(int id, bool enable) const { ui::ControlRef(getDlgItem(id)).enableWindow(enable); }

bool CScheduleConfig::onInitDialog()
{
    CLanguage2::instance()->TranslateDialog(handle(), kTemplateId);
    const ui::Rect client = getClientRect();
    // The grid has to exist before SelectRow hands it a record. In a client area of 900 by 500 it
    // spans x 200 to 890 and y 50 to 480.
    m_grid.Create(handle(), ui::Rect{200, 50, client.right - 10, client.bottom - 20});
    EnableItem(kSave, false);
    EnableItem(kDelete, false);
    ui::Edit(getDlgItem(kName)).limitText(int(devicemodel::WeekScheduleRecord::kNameChars));
    const ui::ListCtrl list(getDlgItem(kList));
    list.insertColumn(0, tr(kStrScheduleName), ui::LVCFMT_CENTER, 150);
    list.setExtendedStyle(list.getExtendedStyle() | ui::LVS_EX_FULLROWSELECT | ui::LVS_EX_GRIDLINES);
    for (const devicemodel::WeekScheduleRecord& schedule : m_schedules.Records())
        list.insertItem(list.getItemCount(), Q(schedule.Name));
    if (m_schedules.Records().empty()) return true;
    list.setItemState(0, ui::LVIS_SELECTED | ui::LVIS_FOCUSED, ui::LVIS_SELECTED | ui::LVIS_FOCUSED);
    // Selecting a row from code raises no click notification, so the record is loaded explicitly.
    SelectRow(0);
    return true;
}

void CScheduleConfig::doDataExchange(ui::DataExchange& dx)
{
    dx.text(kName, m_name, int(devicemodel::WeekScheduleRecord::kNameChars));
}

void CScheduleConfig::SelectRow(int row)
{
    m_savedNote.Hide(*this);
    EnableItem(kSave, false);
    EnableItem(kDelete, false);
    // The row is kept even when it is out of range; Save tests it again before using it as an
    // index.
    m_selected = row;
    const auto& records = m_schedules.Records();
    if (row >= 0 && row < int(records.size())) {
        m_name = Q(records[size_t(row)].Name);
        m_grid.SetRecord(records[size_t(row)]);
        invalidate();
        updateData(false);
        EnableItem(kSave, true);
        EnableItem(kDelete, true);
        return;
    }
    m_grid.ClearRecord();
    m_grid.invalidate();
    // This test needs the old name, so it comes before the clear.
    if (!m_name.isEmpty()) invalidate();
    m_name.clear();
    updateData(false);
}

void CScheduleConfig::Save()
{
    updateData(true);
    const QString name = m_name.trimmed();
    auto& records = m_schedules.Records();
    if (m_selected < 0 || m_selected >= int(records.size())) return;
    if (name.isEmpty()) {
        ui::messageBox(handle(), tr(kStrNameEmpty), ui::MB_OK | ui::MB_ICONWARNING);
        return;
    }
    const std::u16string wanted = name.toStdU16String();
    for (size_t i = 0; i < records.size(); ++i)
        if (int(i) != m_selected && records[i].Name == wanted) {
            ui::messageBox(handle(), tr(kStrNameUsed), ui::MB_OK | ui::MB_ICONWARNING);
            return;
        }
    // The list shows the trimmed name, the same text that is stored below.
    ui::ListCtrl(getDlgItem(kList)).setItemText(m_selected, 0, name);
    {
        JMutexAutoLock lock(m_schedules.Lock());
        devicemodel::WeekScheduleRecord& stored = records[size_t(m_selected)];
        stored = m_grid.Record();
        // The name is set after the copy, because the grid's record still carries the name it was
        // loaded with.
        stored.Name = wanted;
    }
    m_savedNote.Show(*this, tr(kStrChanged));
}

ui::LResult CScheduleConfig::windowProc(ui::MsgId message, ui::WParam w, ui::LParam l)
{
    // The note sees each message first, so that its own timer is consumed here and does not reach
    // the dialog.
    if (m_savedNote.OnTimer(*this, message, w)) return 0;
    return ui::Dialog::windowProc(message, w, l);
}

}  // namespace client
