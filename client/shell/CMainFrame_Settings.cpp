// The main frame's settings commands: the system configuration dialog
// (local configuration, recording and mail) on a copy of the frame's local
// settings, whose OK hands the result to the housekeeping, which stores and
// applies it; the schedule and linkage dialogs on the frame's own lists,
// written back to the system database when the dialog has closed; the log
// management dialog on the stored alarms and operations; the user
// management with the Client's table of rights; the
// messages of deleted schedules and linkages, and the first rows of the
// schedule and linkage tables.

#include "client/shell/CMainFrame.h"

#include "client/dialogs/CAlarmLinkage.h"
#include "client/dialogs/CScheduleConfig.h"
#include "client/dialogs/CSystemConfig.h"
#include "client/shell/AlarmList.h"
#include "client/shell/FrameHousekeeping.h"
#include "devicemodel/OperatorRights.h"
#include "sharedwindows/CLogManage.h"
#include "sharedwindows/CUserManage.h"
#include "store/AccessDb.h"
#include "toolkit/Skin.h"
#include "toolkit/Translate.h"
#include "ui/Codes.h"
#include "ui/MessageBox.h"

namespace {

constexpr int kStrDatabaseFailed = 235;  // "操作数据库失败"
constexpr int kStrLinkageName = 9702;    // "联动%1"
constexpr int kStrScheduleName = 9703;   // "时间表%1"
// Rows a new installation starts with; the dialogs add none.
constexpr int kFirstRows = 16;
constexpr int32_t kFirstRingSeconds = 5;
constexpr int32_t kFirstRecordSeconds = 30;

// The operation rights the user management offers, in its tree's order.
const std::vector<sharedwindows::CUserManage::RightItem> kRightItems = {
    {devicemodel::kRightScheduleConfig, 217},
    {devicemodel::kRightLinkageConfig, 218},
    {devicemodel::kRightLocalConfig, 219},
    {devicemodel::kRightDeviceConfig, 228},
    {devicemodel::kRightUserManage, 221},
    {devicemodel::kRightLogManage, 222},
    {devicemodel::kRightClearAlarms, 223},
    {devicemodel::kRightClearLog, 224},
    {devicemodel::kRightRecord, 307},
    {devicemodel::kRightSnapshot, 309},
    {devicemodel::kRightMinMax, 312},
    {devicemodel::kRightExit, 225},
};
constexpr int kUserPicture = 54;  // skin image

// The logged-in operator of the application.
class FrameSession : public sharedwindows::CUserManage::Session {
public:
    explicit FrameSession(IFrameApp& app) : m_app(app) {}
    int Right() const override { return m_app.IsAdministrator() ? 0 : 1; }
    QString UserName() const override { return QString::fromStdU16String(m_app.UserName()); }
    // The session keeps no password: the next check reads the stored hash.
    void OwnAccountChanged(const QString& name, const QString&) override { m_app.SetUserName(name.toStdU16String()); }

private:
    IFrameApp& m_app;
};

}  // namespace

void CMainFrame::OnSystemConfig()
{
    if (!m_app.CheckRight(devicemodel::kRightLocalConfig, true)) return;
    client::CSystemConfig dlg(handle(), m_localCfg.Snapshot());
    if (dlg.doModal() != ui::IDOK) return;
    m_housekeeping->ApplySystemConfig(dlg.Record());
}

void CMainFrame::OnScheduleConfig()
{
    if (!m_app.CheckRight(devicemodel::kRightScheduleConfig, true)) return;
    client::CScheduleConfig dlg(handle(), m_schedules);
    dlg.doModal();
    if (!m_schedules.Save(tarvo::store::SystemDatabase()))
        ui::messageBox(handle(), tr(kStrDatabaseFailed), ui::MB_OK | ui::MB_ICONWARNING);
}

void CMainFrame::OnAlarmLinkage()
{
    if (!m_app.CheckRight(devicemodel::kRightLinkageConfig, true)) return;
    client::CAlarmLinkage dlg(handle(), m_triggers);
    dlg.doModal();
    if (!m_triggers.Save(tarvo::store::SystemDatabase()))
        ui::messageBox(handle(), tr(kStrDatabaseFailed), ui::MB_OK | ui::MB_ICONWARNING);
}

void CMainFrame::OnLogManage()
{
    if (!m_app.CheckRight(devicemodel::kRightLogManage, true)) return;
    CLogManage dlg(handle(), 285, [this](int type) {
        return QString::fromStdU16String(client::GetAlarmTypeText(type, *this));
    });
    dlg.doModal();
}

void CMainFrame::OnUserManage()
{
    if (!m_app.CheckRight(devicemodel::kRightUserManage, true)) return;
    sharedwindows::CUserManage::Settings settings;
    settings.rights = kRightItems;
    settings.forcedBits = devicemodel::kRightsAlwaysGiven;
    settings.levelZeroHasAll = true;
    settings.userPicture = LoadSkinBitmap(kUserPicture);
    FrameSession session(m_app);
    sharedwindows::CUserManage dlg(handle(), session, std::move(settings));
    dlg.doModal();
}

std::optional<ui::LResult> CMainFrame::OnSettingsMessage(ui::MsgId message, ui::WParam w, ui::LParam)
{
    if (message == kMsgScheduleDeleted) {
        ClearScheduleReferences(static_cast<int32_t>(w));
        return 0;
    }
    if (message == kMsgLinkageDeleted) {
        ClearLinkageReferences(static_cast<int32_t>(w));
        return 0;
    }
    return std::nullopt;
}

void CMainFrame::SeedSettingsTables()
{
    const tarvo::store::ConnectionHandle& db = tarvo::store::SystemDatabase();
    if (m_schedules.Records().empty()) {
        for (int i = 1; i <= kFirstRows; ++i) {
            devicemodel::WeekScheduleRecord schedule;
            schedule.ID = i;
            schedule.Name = tr(kStrScheduleName).arg(i).toStdU16String();
            m_schedules.Records().push_back(schedule);
        }
        if (!m_schedules.Save(db)) m_schedules.Records().clear();
    }
    if (m_triggers.Records().empty()) {
        {
            JMutexAutoLock lock(m_triggers.Lock());
            for (int i = 1; i <= kFirstRows; ++i) {
                devicemodel::TriggerRecord* trigger = m_triggers.AddTrigger();
                trigger->Name = tr(kStrLinkageName).arg(i).toStdU16String();
                trigger->RingTime = kFirstRingSeconds;
                trigger->RecSpan = kFirstRecordSeconds;
            }
        }
        if (!m_triggers.Save(db)) m_triggers.Free();
    }
}
