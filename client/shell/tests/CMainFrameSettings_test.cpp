// The frame's system configuration command: refused without the local
// configuration right; OK stores the edited settings in the system database
// and the frame's record, Cancel stores nothing.

#include <gtest/gtest.h>

#include "AlarmTestSupport.h"
#include "CMainFrame.h"
#include "Skin.h"
#include "client/dialogs/CAlarmLinkage.h"
#include "client/dialogs/CLogManage.h"
#include "client/dialogs/CScheduleConfig.h"
#include "client/dialogs/CSystemConfig.h"
#include "client/store/CIPCamera.h"
#include "ipc/AcceptPolicy.h"
#include "lang/CLanguage2.h"
#include "store/AccessDb.h"
#include "ui/Messages.h"
#include "ui/controls/ComboBox.h"

#include <QLineEdit>

void registerClientDialogs();

namespace client::testing {
namespace {

class RightsApp : public IFrameApp {
public:
    QString AppName() override { return QStringLiteral("Tarvo_Pro"); }
    std::u16string UserName() override { return u"operator"; }
    int CheckRight(unsigned mask, bool) override { return (rights & mask) != 0; }
    bool CheckUserOnExit() override { return false; }
    bool ConfirmExitLogin(ui::WindowHandle) override { return true; }
    void ShowErrorBox(const std::u16string&) override {}
    void OnLockTimer(ui::WindowHandle, int) override {}
    void OnLockSystem(ui::WindowHandle) override {}
    void OnAppAbout(ui::WindowHandle) override {}
    bool Relogin(ui::WindowHandle) override { return false; }
    bool IsAdministrator() override { return false; }

    unsigned rights = 0;
};

class FrameSettingsTest : public AlarmTestHome {
protected:
    void SetUp() override
    {
        AlarmTestHome::SetUp();
        static bool registered = false;
        if (!registered) {
            registerClientDialogs();
            registered = true;
        }
        CLanguage2::instance()->SetInitLang(6);
        CLanguage2::instance()->SetLang(2052);
        SetSkin(2052);
    }
    void TearDown() override
    {
        ui::Dialog::setOpenHook(nullptr);
        AlarmTestHome::TearDown();
    }
    std::string Column(const std::string& column)
    {
        tarvo::store::Recordset rs;
        EXPECT_EQ(tarvo::store::OpenRecordset(tarvo::store::SystemDatabase(), rs,
                                              "SELECT [" + column + "] FROM [LocalCfg]"),
                  1);
        rs.MoveFirst();
        return rs.IsEOF() ? "<no row>" : rs.GetField(column).ToText();
    }

    RightsApp app;
};

TEST_F(FrameSettingsTest, SystemConfigNeedsItsRightAndStoresOnOkOnly)
{
    CMainFrame::Options options;
    options.clock = &clock;
    CMainFrame frame(app, options);
    ASSERT_TRUE(frame.Create(QStringLiteral("Tarvo_Pro")));
    const std::string stored = Column("AlarmLogReserved");

    int opened = 0;
    int answer = ui::IDCANCEL;
    ui::Dialog::setOpenHook([&](ui::Dialog& d) {
        auto* dialog = dynamic_cast<CSystemConfig*>(&d);
        if (!dialog) return;
        ++opened;
        ui::ComboBox(dialog->LocalPage().getDlgItem(CLocalConfig::kAlarmLogReserved)).setCurSel(10);  // 360
        ui::sendMessage(d.handle(), ui::WM_COMMAND, static_cast<ui::WParam>(answer), 0);
    });

    app.rights = 0xFFFF & ~0x4u;
    frame.sendMessage(ui::WM_COMMAND, CMainFrame::kCmdSystemConfig, 0);
    EXPECT_EQ(opened, 0);

    app.rights = 0x4;
    frame.sendMessage(ui::WM_COMMAND, CMainFrame::kCmdSystemConfig, 0);
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(Column("AlarmLogReserved"), stored);

    answer = ui::IDOK;
    frame.sendMessage(ui::WM_COMMAND, CMainFrame::kCmdSystemConfig, 0);
    EXPECT_EQ(opened, 2);
    EXPECT_EQ(Column("AlarmLogReserved"), "360");
    EXPECT_EQ(Column("FirstRun"), "0");
}

// A new installation gets 16 schedules and 16 linkages; each dialog opens
// only with its right, and whatever it saved reaches the table when it has
// closed.
TEST_F(FrameSettingsTest, ScheduleAndLinkageDialogsNeedTheirRightsAndWriteBack)
{
    CMainFrame::Options options;
    options.clock = &clock;
    CMainFrame frame(app, options);
    ASSERT_TRUE(frame.Create(QStringLiteral("Tarvo_Pro")));
    EXPECT_EQ(Cli(tarvo::store::StoreDb::System, "SELECT COUNT(*) FROM [Schedule];"), "16\n");
    EXPECT_EQ(Cli(tarvo::store::StoreDb::System, "SELECT COUNT(*), MIN([ID]), MAX([ID]) FROM [Trigger];"), "16|1|16\n");

    std::vector<int> opened;
    ui::Dialog::setOpenHook([&](ui::Dialog& d) {
        opened.push_back(d.templateId());
        if (d.templateId() == CScheduleConfig::kTemplateId || d.templateId() == CAlarmLinkage::kTemplateId) {
            const int name = d.templateId() == CScheduleConfig::kTemplateId ? int(CScheduleConfig::kName)
                                                                              : int(CAlarmLinkage::kName);
            const int save = d.templateId() == CScheduleConfig::kTemplateId ? int(CScheduleConfig::kSave)
                                                                              : int(CAlarmLinkage::kSave);
            d.control<QLineEdit>(name)->setText(QStringLiteral("Front door"));
            ui::sendMessage(d.handle(), ui::WM_COMMAND, static_cast<ui::WParam>(save), 0);
        }
        d.endDialog(ui::IDCANCEL);
    });
    const struct {
        unsigned command;
        unsigned right;
        int dialog;
    } cases[] = {{CMainFrame::kCmdScheduleConfig, 0x1, CScheduleConfig::kTemplateId},
                 {CMainFrame::kCmdAlarmLinkage, 0x2, CAlarmLinkage::kTemplateId},
                 {CMainFrame::kCmdLogManage, 0x20, CLogManage::kTemplateId}};
    for (const auto& c : cases) {
        opened.clear();
        app.rights = 0xFFFF & ~c.right;
        frame.sendMessage(ui::WM_COMMAND, c.command, 0);
        EXPECT_TRUE(opened.empty()) << c.command;
        app.rights = c.right;
        frame.sendMessage(ui::WM_COMMAND, c.command, 0);
        EXPECT_EQ(opened, std::vector<int>{c.dialog}) << c.command;
    }
    EXPECT_EQ(Cli(tarvo::store::StoreDb::System, "SELECT [Name] FROM [Schedule] WHERE [ID] = 1;"), "Front door\n");
    EXPECT_EQ(Cli(tarvo::store::StoreDb::System, "SELECT [Name] FROM [Trigger] WHERE [ID] = 1;"), "Front door\n");
}

// A deleted schedule or linkage leaves no device naming it; only this
// program may say so.
TEST_F(FrameSettingsTest, DeletedScheduleAndLinkageMessagesClearTheReferences)
{
    CMainFrame::Options options;
    options.clock = &clock;
    CMainFrame frame(app, options);
    ASSERT_TRUE(frame.Create(QStringLiteral("Tarvo_Pro")));
    DeviceRecord record;
    record.Type = kDeviceIpCamera;
    record.ID = 900;
    record.Name = u"cam";
    record.Host = u"127.0.0.1";
    auto* camera = new CIPCamera(record);
    camera->SetRecScheduleID(3);
    camera->SetTrigger(0, 7);
    camera->SetTrigger(1, 8);
    frame.m_devices.Register(camera);
    frame.sendMessage(CMainFrame::kMsgScheduleDeleted, 3, 0);
    frame.sendMessage(CMainFrame::kMsgLinkageDeleted, 7, 0);
    EXPECT_EQ(camera->GetRecScheduleID(), 0);
    EXPECT_EQ(camera->GetTrigger(0), 0);
    EXPECT_EQ(camera->GetTrigger(1), 8);
    frame.m_devices.Unregister(900);

    ipc::AcceptPolicy policy;
    frame.AddAcceptRules(policy);
    EXPECT_FALSE(policy.Accepts(CMainFrame::kMsgScheduleDeleted, "/usr/bin/intruder"));
    EXPECT_FALSE(policy.Accepts(CMainFrame::kMsgLinkageDeleted, "/usr/bin/intruder"));
}

}  // namespace
}  // namespace client::testing
