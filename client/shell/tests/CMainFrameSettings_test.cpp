// The frame's system configuration command: refused without the local
// configuration right; OK stores the edited settings in the system database
// and the frame's record, Cancel stores nothing.

#include <gtest/gtest.h>

#include "client/dialogs/CAlarmLinkage.h"
#include "client/dialogs/CScheduleConfig.h"
#include "client/dialogs/CSystemConfig.h"
#include "client/shell/CMainFrame.h"
#include "client/shell/tests/FrameTestHome.h"
#include "devicemodel/CIPCamera.h"
#include "lang/CLanguage2.h"
#include "sharedwindows/CLogManage.h"
#include "sharedwindows/CUserManage.h"
#include "store/AccessDb.h"
#include "store/PasswordHash.h"
#include "toolkit/Skin.h"
#include "ui/MessageBox.h"
#include "ui/Messages.h"
#include "ui/controls/ComboBox.h"
#include "ui/controls/ListCtrl.h"
#include "ui/controls/TreeCtrl.h"

#include <QLineEdit>

namespace client::testing {
namespace {

// Drives the main frame through menu commands and its own messages, and checks what reaches the
// system database. The tests steer it through the shared app object, whose rights, user and
// administrator flag the frame consults when a command arrives. A dialog open hook plays the
// operator: it edits controls, presses buttons and ends the dialog, so that sendMessage returns
// and the test can read the tables. A derived fixture adds helpers for the user management. Hooks
// are global and refer to locals of a test or helper, so a hook must not be called after those
// locals are gone.
class FrameSettingsTest : public FrameTestHome {
protected:
    // The test begins without rights and without administrator status, so a command that works
    // does so through a right the test itself granted. The values are set after the base set-up,
    // which therefore cannot overwrite them.
    void SetUp() override
    {
        FrameTestHome::SetUp();
        app.rights = 0;
        app.administrator = false;
    }
    // Reads one column of the first LocalCfg row as text. A missing row gives "<no row>", which
    // cannot be mistaken for an empty value. The name goes into the SQL text unescaped, so pass
    // only literal column names.
    std::string Column(const std::string& column)
    {
        tarvo::store::Recordset rs;
        EXPECT_EQ(tarvo::store::OpenRecordset(tarvo::store::SystemDatabase(), rs,
                                              "SELECT [" + column + "] FROM [LocalCfg]"),
                  1);
        rs.MoveFirst();
        return rs.IsEOF() ? "<no row>" : rs.GetField(column).ToText();
    }
};

TEST_F(FrameSettingsTest, SystemConfigNeedsItsRightAndStoresOnOkOnly)
{
    CMainFrame::Options options;
    options.clock = &clock;
    CMainFrame frame(app, options);
    ASSERT_TRUE(frame.Create(QStringLiteral("Tarvo_Pro")));
    // Read after Create, so whatever the creation itself stores is already part of the value that
    // Cancel must leave alone.
    const std::string stored = Column("AlarmLogReserved");

    int opened = 0;
    int answer = ui::IDCANCEL;
    // The hook reads answer by reference at each opening, so one hook serves both the Cancel and
    // the OK pass. Other dialogs fail the cast and are left untouched.
    ui::Dialog::setOpenHook([&](ui::Dialog& d) {
        auto* dialog = dynamic_cast<CSystemConfig*>(&d);
        if (!dialog) return;
        ++opened;
        // The same edit is made on both passes. On the Cancel pass it gives the dialog a change to
        // discard, without which the unchanged column would prove nothing.
        ui::ComboBox(dialog->LocalPage().getDlgItem(CLocalConfig::kAlarmLogReserved)).setCurSel(10);  // 360
        ui::sendMessage(d.handle(), ui::WM_COMMAND, static_cast<ui::WParam>(answer), 0);
    });

    // 0xFFFF & ~0x4 is 0xFFFB: the other low rights are all granted, so only the missing bit 0x4
    // can be what keeps the dialog closed.
    app.rights = 0xFFFF & ~0x4u;
    frame.sendMessage(ui::WM_COMMAND, client::kCmdSystemConfig, 0);
    EXPECT_EQ(opened, 0);

    // Now bit 0x4 stands alone, which shows that the command needs no second right beside it.
    app.rights = 0x4;
    frame.sendMessage(ui::WM_COMMAND, client::kCmdSystemConfig, 0);
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(Column("AlarmLogReserved"), stored);

    answer = ui::IDOK;
    frame.sendMessage(ui::WM_COMMAND, client::kCmdSystemConfig, 0);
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
    // The fields are count, lowest and highest ID, so "16|1|16" means sixteen rows whose IDs run
    // from 1 to 16.
    EXPECT_EQ(Cli(tarvo::store::StoreDb::System, "SELECT COUNT(*), MIN([ID]), MAX([ID]) FROM [Trigger];"), "16|1|16\n");

    std::vector<int> opened;
    // Records every dialog that opens. In the two editors it also types a name and presses Save;
    // the log dialog is only recorded and closed.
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
        // Even after a save the dialog ends with Cancel, so the row checks below show that the
        // write-back does not depend on an OK answer.
        d.endDialog(ui::IDCANCEL);
    });
    // Each row pairs a command with the single right bit that opens it and the template expected
    // to appear.
    const struct {
        unsigned command;
        unsigned right;
        int dialog;
    } cases[] = {{client::kCmdScheduleConfig, 0x1, CScheduleConfig::kTemplateId},
                 {client::kCmdAlarmLinkage, 0x2, CAlarmLinkage::kTemplateId},
                 {client::kCmdLogManage, 0x20, CLogManage::kTemplateId}};
    for (const auto& c : cases) {
        opened.clear();
        // For the log command this gives 0xFFFF & ~0x20 = 0xFFDF, every low right but its own; the
        // second half of the round then grants 0x20 alone.
        app.rights = 0xFFFF & ~c.right;
        frame.sendMessage(ui::WM_COMMAND, c.command, 0);
        EXPECT_TRUE(opened.empty()) << c.command;
        app.rights = c.right;
        frame.sendMessage(ui::WM_COMMAND, c.command, 0);
        // Comparing the whole list also fails when a command opens a second dialog besides the
        // expected one.
        EXPECT_EQ(opened, std::vector<int>{c.dialog}) << c.command;
    }
    // The hook selected no entry before saving, so the name lands in the entry the dialog shows on
    // opening, the one with ID 1.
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
    devicemodel::DeviceRecord record;
    record.Type = devicemodel::kDeviceIpCamera;
    record.ID = 900;
    record.Name = u"cam";
    record.Host = u"127.0.0.1";
    auto* camera = new devicemodel::CIPCamera(record);
    // The camera names schedule 3 and two different linkages. Linkage 8 is there to survive:
    // clearing must compare IDs, not empty every slot.
    camera->SetRecScheduleID(3);
    camera->SetTrigger(0, 7);
    camera->SetTrigger(1, 8);
    frame.m_devices.Register(camera);
    // The deleted ID travels in the first parameter. A reference that matched reads 0 afterwards,
    // and trigger slot 1 keeps its 8.
    frame.sendMessage(CMainFrame::kMsgScheduleDeleted, 3, 0);
    frame.sendMessage(CMainFrame::kMsgLinkageDeleted, 7, 0);
    EXPECT_EQ(camera->GetRecScheduleID(), 0);
    EXPECT_EQ(camera->GetTrigger(0), 0);
    EXPECT_EQ(camera->GetTrigger(1), 8);
    frame.m_devices.Unregister(900);
}

// The user management with the Client's rights: what each operator may do
// is checked by the handlers, masks always carry 0x3400, passwords are
// stored hashed with their own salts.
class FrameUserManageTest : public FrameSettingsTest {
protected:
    using Dlg = sharedwindows::CUserManage;
    // Selects a user as a mouse click would, by sending the dialog the list's click notification
    // with the row found by name. The comparison respects case, so "night" and "Night" are
    // different rows. nm may live on the stack because sendMessage returns only after the handler
    // has run.
    static void ClickRow(ui::Dialog& d, const QString& name)
    {
        const ui::ListCtrl list(d.getDlgItem(Dlg::kUserList));
        ui::NmListView nm;
        nm.hdr.hwndFrom = d.getDlgItem(Dlg::kUserList);
        nm.hdr.idFrom = Dlg::kUserList;
        nm.hdr.code = ui::NM_CLICK;
        for (int row = 0; row < list.getItemCount(); ++row)
            if (list.getItemText(row, 0) == name) nm.iItem = row;
        d.sendMessage(ui::WM_NOTIFY, Dlg::kUserList, reinterpret_cast<ui::LParam>(&nm));
    }
    // Sets or clears the box of each top-level item by the right mask kept in its item data; 0
    // therefore clears them all. Nested items are not visited.
    static void CheckRights(ui::Dialog& d, uint32_t bits)
    {
        const ui::TreeCtrl tree(d.getDlgItem(Dlg::kRightsTree));
        for (ui::TreeItem item = tree.getRootItem(); item; item = tree.getNextSiblingItem(item))
            tree.setCheck(item, (bits & tree.getItemData(item)) != 0);
    }
    // The reverse of CheckRights: it joins the masks of the ticked items. A bit that has no item
    // in the tree cannot appear in the result, even if the user holds it.
    static uint32_t CheckedRights(ui::Dialog& d)
    {
        const ui::TreeCtrl tree(d.getDlgItem(Dlg::kRightsTree));
        uint32_t bits = 0;
        for (ui::TreeItem item = tree.getRootItem(); item; item = tree.getNextSiblingItem(item))
            if (tree.getCheck(item)) bits |= uint32_t(tree.getItemData(item));
        return bits;
    }
    // Sends the command to the dialog, not to the button, so the handler runs even when the button
    // is disabled. The refusal tests depend on this.
    static void Press(ui::Dialog& d, int id) { ui::sendMessage(d.handle(), ui::WM_COMMAND, ui::WParam(id), 0); }
    static void Fill(ui::Dialog& d, const char* name, const char* password)
    {
        d.setDlgItemText(Dlg::kUserName, QString::fromUtf8(name));
        d.setDlgItemText(Dlg::kPassword, QString::fromUtf8(password));
    }
    // RIGHT, OPERATE and PASSWORD of the user's row; empty when none.
    std::vector<std::string> Row(const std::string& name)
    {
        tarvo::store::Recordset rs;
        EXPECT_EQ(tarvo::store::OpenRecordset(tarvo::store::SystemDatabase(), rs,
                                              "SELECT [Right], [Operate], [Password] FROM [USER] WHERE [UserName] = ?",
                                              {name}),
                  1);
        rs.MoveFirst();
        // An unknown user gives an empty vector. Check the size before indexing wherever the row
        // might be missing.
        if (rs.IsEOF()) return {};
        return {rs.GetField("Right").ToText(), rs.GetField("Operate").ToText(), rs.GetField("Password").ToText()};
    }
    // Opens the user management once, runs step inside it and cancels it. If the command is
    // refused, step never runs and nothing here reports it, so a caller that cares must count the
    // calls. The hook holds step by reference and is removed before returning.
    void RunUserManage(CMainFrame& frame, const std::function<void(ui::Dialog&)>& step)
    {
        ui::Dialog::setOpenHook([&](ui::Dialog& d) {
            if (d.templateId() != Dlg::kTemplateId) return;
            step(d);
            d.endDialog(ui::IDCANCEL);
        });
        frame.sendMessage(ui::WM_COMMAND, client::kCmdUserManage, 0);
        ui::Dialog::setOpenHook(nullptr);
    }
};

TEST_F(FrameUserManageTest, AdministratorAddsAndChangesUsersWithForcedBits)
{
    CMainFrame::Options options;
    options.clock = &clock;
    CMainFrame frame(app, options);
    ASSERT_TRUE(frame.Create(QStringLiteral("Tarvo_Pro")));
    std::vector<std::string> boxes;
    // Records each message box and answers OK. The earlier hook is put back below because this one
    // refers to the local list.
    const ui::MessageBoxHook previous = ui::setMessageBoxHook([&](const ui::MessageBoxRequest& r) {
        boxes.push_back(r.text.toStdString());
        return ui::IDOK;
    });
    app.administrator = true;
    app.user = u"admin";
    app.rights = 0x10;
    int opened = 0;
    RunUserManage(frame, [&](ui::Dialog& d) {
        ++opened;
        // The blanks around the name are dropped, since the row is later found as "op". An empty
        // password is accepted and still stored as a hash.
        Fill(d, " op ", "");  // no right, no password
        CheckRights(d, 0);
        Press(d, Dlg::kAdd);
        Fill(d, "night", "s3cret");
        // The ticked bits join the forced ones: 0x2 | 0x20 | 0x3400 = 0x3422, the value expected
        // in the row.
        CheckRights(d, 0x2 | 0x20);
        Press(d, Dlg::kAdd);
        Fill(d, "day", "s3cret");
        Press(d, Dlg::kAdd);
        Fill(d, "night", "x");
        Press(d, Dlg::kAdd);  // exists
        // The administrator's own row shows every right and stores them all.
        ClickRow(d, QStringLiteral("admin"));
        EXPECT_FALSE(d.control(Dlg::kRightsTree)->isEnabled());
        // The tree shows 0x4BFF, which has none of the forced bits 0x3400. Together they make
        // 0x7FFF, the value Modify stores for the administrator.
        EXPECT_EQ(CheckedRights(d), 0x4BFFu);
        Press(d, Dlg::kModify);
        Press(d, Dlg::kDelete);  // an administrator stays
        // A rename keeps the stored password when none is typed.
        ClickRow(d, QStringLiteral("day"));
        EXPECT_TRUE(d.control(Dlg::kRightsTree)->isEnabled());
        Fill(d, "Night", "");  // differs in case only
        Press(d, Dlg::kModify);
    });
    ui::setMessageBoxHook(previous);
    EXPECT_EQ(opened, 1);
    // The exact list also proves that the accepted steps, including the rename to "Night", showed
    // no box.
    EXPECT_EQ(boxes, (std::vector<std::string>{"该用户名已经存在", "不能删除管理员帐号"}));
    EXPECT_EQ(Row("op")[0], "1");
    EXPECT_EQ(Row("op")[1], std::to_string(0x3400));
    EXPECT_TRUE(tarvo::store::PasswordHash::Verify("", Row("op")[2]).matches);
    EXPECT_EQ(Row("night")[1], std::to_string(0x3422));
    EXPECT_EQ(Row("admin")[1], std::to_string(0x7FFF));
    const std::string night = Row("night")[2];
    // This is the renamed user's row. Both users were given the same password, so two different
    // stored texts can only come from different salts.
    const std::string day = Row("Night")[2];
    EXPECT_EQ(night.find("s3cret"), std::string::npos);
    EXPECT_NE(night, day);  // own salts
    EXPECT_TRUE(tarvo::store::PasswordHash::Verify("s3cret", night).matches);
    EXPECT_TRUE(tarvo::store::PasswordHash::Verify("s3cret", day).matches);
    EXPECT_FALSE(tarvo::store::PasswordHash::Verify("wrong", day).matches);
    // The rename changed the existing row; no row is left under the old name.
    EXPECT_TRUE(Row("day").empty());
}

// Every user's name and level shows whole beside the user picture, for the
// users there are and for one added or renamed: a column grows where its
// template width would cut a text ("oper..."), and keeps it otherwise.
TEST_F(FrameUserManageTest, TheUserListShowsEveryNameWhole)
{
    CMainFrame::Options options;
    options.clock = &clock;
    CMainFrame frame(app, options);
    ASSERT_TRUE(frame.Create(QStringLiteral("Tarvo_Pro")));
    app.administrator = true;
    app.user = u"admin";
    app.rights = 0x10;
    // Checks every row in both columns. An ASSERT inside the lambda leaves only the lambda, so the
    // test itself goes on after a missing widget.
    const auto expectWhole = [](ui::Dialog& d, const char* when) {
        const ui::ListCtrl list(d.getDlgItem(Dlg::kUserList));
        auto* widget = dynamic_cast<ui::ListViewWidget*>(d.control(Dlg::kUserList));
        ASSERT_NE(widget, nullptr);
        EXPECT_GE(list.getColumnWidth(0), 80) << when;
        EXPECT_GE(list.getColumnWidth(1), 100) << when;
        for (int row = 0; row < list.getItemCount(); ++row)
            for (int column : {0, 1}) {
                const QString text = list.getItemText(row, column);
                const ui::ItemViewWidget::Parts parts = widget->partsOf(widget->topLevelItem(row), column);
                // Only the label part counts, not the space the picture takes. It must exceed the
                // text by at least 4: a text 120 wide needs a label of 124.
                EXPECT_GE(parts.label.width() - 4, ui::ItemViewWidget::textWidth(widget->font(), text))
                    << when << ": " << text.toStdString();
            }
    };
    RunUserManage(frame, [&](ui::Dialog& d) {
        expectWhole(d, "opened");
        Fill(d, "operator of the night shift", "s3cret");
        Press(d, Dlg::kAdd);
        expectWhole(d, "added");
        ClickRow(d, QStringLiteral("operator of the night shift"));
        // Longer than the name just added, 44 characters against 27, so a column already widened
        // by the add has to be measured again on the rename.
        Fill(d, "operator of the night and the weekend shifts", "");
        Press(d, Dlg::kModify);
        expectWhole(d, "renamed");
    });
}

TEST_F(FrameUserManageTest, AnOrdinaryUserChangesOnlyHisOwnPassword)
{
    // The passwords go in as plain text on purpose: an untouched row still reads "theirs", while a
    // changed one holds a hash. 0x3410 is the forced 0x3400 plus the right 0x10.
    ASSERT_EQ(tarvo::store::ExecuteSql(tarvo::store::SystemDatabase(),
                                       "INSERT INTO [USER] ([UserName], [Password], [Right], [Operate]) VALUES "
                                       "('op', 'old', 1, ?), ('other', 'theirs', 1, ?)",
                                       {int32_t(0x3410), int32_t(0x3400)}),
              1);
    CMainFrame::Options options;
    options.clock = &clock;
    CMainFrame frame(app, options);
    ASSERT_TRUE(frame.Create(QStringLiteral("Tarvo_Pro")));
    std::vector<std::string> boxes;
    const ui::MessageBoxHook previous = ui::setMessageBoxHook([&](const ui::MessageBoxRequest& r) {
        boxes.push_back(r.text.toStdString());
        return ui::IDOK;
    });
    app.user = u"op";
    app.rights = 0;
    int opened = 0;
    RunUserManage(frame, [&](ui::Dialog&) { ++opened; });
    EXPECT_EQ(opened, 0);  // without right 0x10
    app.rights = 0x10;
    RunUserManage(frame, [&](ui::Dialog& d) {
        Fill(d, "new", "pw");
        Press(d, Dlg::kAdd);
        // Another's row: the handlers refuse whatever the controls say.
        ClickRow(d, QStringLiteral("other"));
        EXPECT_FALSE(d.control(Dlg::kModify)->isEnabled());
        Fill(d, "other", "hijack");
        CheckRights(d, 0x7FFF);
        // Modify is disabled here, but Press reaches the handler all the same, so the unchanged
        // row proves the handler's own refusal.
        Press(d, Dlg::kModify);
        Press(d, Dlg::kDelete);
        // His own row: the password only.
        ClickRow(d, QStringLiteral("op"));
        EXPECT_TRUE(d.control(Dlg::kModify)->isEnabled());
        EXPECT_FALSE(d.control(Dlg::kUserName)->isEnabled());
        // Tries a new name and every right along with the password; the checks below find the old
        // name and the old 0x3410.
        Fill(d, "boss", "fresh");
        CheckRights(d, 0x7FFF);
        Press(d, Dlg::kModify);
    });
    ui::setMessageBoxHook(previous);
    // Only the refused Add shows a box. Modify and Delete on another user's row do nothing and say
    // nothing.
    EXPECT_EQ(boxes, (std::vector<std::string>{"非管理员帐号不能添加用户"}));
    EXPECT_TRUE(Row("new").empty());
    EXPECT_EQ(Row("other"), (std::vector<std::string>{"1", std::to_string(0x3400), "theirs"}));
    ASSERT_EQ(Row("op").size(), 3u);
    EXPECT_EQ(Row("op")[1], std::to_string(0x3410));
    EXPECT_TRUE(tarvo::store::PasswordHash::Verify("fresh", Row("op")[2]).matches);
    EXPECT_EQ(app.user, u"op");
}

}  // namespace
}  // namespace client::testing
