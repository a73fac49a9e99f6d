// The frame's system configuration command: refused without the local
// configuration right; OK stores the edited settings in the system database
// and the frame's record, Cancel stores nothing.

#include <gtest/gtest.h>

#include "AlarmTestSupport.h"
#include "CMainFrame.h"
#include "Skin.h"
#include "client/dialogs/CSystemConfig.h"
#include "lang/CLanguage2.h"
#include "store/AccessDb.h"
#include "ui/Messages.h"
#include "ui/controls/ComboBox.h"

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

}  // namespace
}  // namespace client::testing
