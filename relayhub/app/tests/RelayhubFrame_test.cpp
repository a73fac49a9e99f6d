// Relayhub's windows offscreen in this process: the login against [USER]
// (answered by a dialog script), and the frame on the real relay engine
// with the simulated camera as the database's device: ffprobe through the
// relay, the sources list from the engine's notifications, the viewer
// limit, the start and stop of the server, the rights, the search intake,
// the log list, the tray and the exit.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QPushButton>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <thread>
#include <vector>

#include "castlib/VQTransmit.h"
#include "relayhub/app/CMainFrame.h"
#include "relayhub/app/CUserManage.h"
#include "relayhub/app/CVQ_RelayhubApp.h"
#include "relayhub/app/tests/RelayhubHome.h"
#include "relayhub/core/RelayCredentials.h"
#include "sharedwindows/CAboutDlg.h"
#include "sharedwindows/CLogin.h"
#include "sim/SimCamera.h"
#include "sim/SimRtspStream.h"
#include "sim/SimServer.h"
#include "store/PasswordHash.h"
#include "support/PeerProcess.h"
#include "support/RunProgram.h"
#include "toolkit/Translate.h"
#include "ui/MessageStructs.h"
#include "ui/Messages.h"
#include "ui/TrayIcon.h"
#include "ui/controls/ComboBox.h"
#include "ui/controls/DateTimeCtrl.h"
#include "ui/controls/ListCtrl.h"
#include "ui/controls/TreeCtrl.h"
#include "ui/testing/DialogScript.h"
#include "ui/testing/MessageBoxScript.h"
#include "ui/testing/Pixels.h"
#include "ui/testing/PumpUntil.h"

namespace {

using namespace relayhub::testing;
using relayhub::CMainFrame;
using relayhub::CVQ_RelayhubApp;

constexpr int kWait_ms = 60000;  // a loaded machine answers late, not never

QString Text(int id) { return tr(id); }

// Fills the login dialog and presses OK.
ui::testing::DialogScript::Step TypeLogin(const QString& user, const QString& password)
{
    return [user, password](ui::Dialog& d) {
        d.setDlgItemText(CLogin::kUserEdit, user);
        d.setDlgItemText(CLogin::kPasswordEdit, password);
        d.control<QPushButton>(ui::IDOK)->click();
    };
}

class RelayhubLoginTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { CVQ_RelayhubApp::LoadResources(); }
    void SetUp() override
    {
        ASSERT_TRUE(m_home.Created());
        m_logins.SetLogTexts({u"no"});
    }
    // The dialog as Relayhub runs it.
    int Run(int mode, const ui::testing::DialogScript::Step& step, QString* user = nullptr)
    {
        ui::testing::DialogScript script;
        if (step)
            script.onOpen(CLogin::kTemplateId, step);
        CLogin login(ui::WindowHandle::None, mode, CVQ_RelayhubApp::LoginForm(m_logins));
        const int result = login.doModal();
        if (user)
            *user = login.UserName();
        return result;
    }
    std::string Remembered(const char* key) const
    {
        return GetPrivateProfileString("REMEMBERME-TRANS", key, "<none>", m_home.Config());
    }
    std::optional<std::string> RememberedPassword() const
    {
        return tarvo::protectedstore::ProtectedStore().Get(tarvo::protectedstore::kRelayhubRememberedLoginPassword);
    }
    // The rows of the LOG table written for the user.
    std::vector<std::string> LogDetails(const std::string& user) const
    {
        std::vector<std::string> details;
        tarvo::store::Recordset rs;
        if (!tarvo::store::OpenRecordset(m_home.Db(), rs, "SELECT [Detail] FROM [LOG] WHERE [User] = ?",
                                         {user}))
            return {"<unreadable>"};
        for (rs.MoveFirst(); !rs.IsEOF(); rs.MoveNext())
            details.push_back(rs.GetField("Detail").ToText());
        return details;
    }

    RelayhubHome m_home{"login"};
    tarvo::store::LoginCheck m_logins;
};

TEST_F(RelayhubLoginTest, WrongInputShowsItsMessageAndTheRightLoginEndsTheDialog)
{
    ASSERT_EQ(tarvo::store::ExecuteSql(m_home.Db(),
                                       "INSERT INTO [USER] ([UserName], [Password], [Right], [Operate]) "
                                       "VALUES ('plain', 'it''s', 1, 4)"),
              1);
    const struct {
        const char* user;
        const char* password;
        int message;  // shown before the right login
    } cases[] = {{"admin", "wrong", 264}, {"nobody", "pw", 264}, {"Admin", "pw", 264}, {"plain", "its", 264}};
    for (const auto& c : cases) {
        ui::testing::DialogScript script;
        script.onOpen(CLogin::kTemplateId, [&](ui::Dialog& d) {
            TypeLogin(QString::fromUtf8(c.user), QString::fromUtf8(c.password))(d);
            EXPECT_FALSE(d.hasEnded()) << c.user;
            EXPECT_EQ(d.getDlgItemText(CLogin::kMessage), Text(c.message)) << c.user;
            TypeLogin(QStringLiteral("plain"), QStringLiteral("it's"))(d);
        });
        CLogin login(ui::WindowHandle::None, CLogin::kModeStartup, CVQ_RelayhubApp::LoginForm(m_logins));
        ASSERT_EQ(login.doModal(), ui::IDOK);
        EXPECT_EQ(login.UserName(), QStringLiteral("plain"));
        EXPECT_EQ(login.Password(), QStringLiteral("it's"));
        EXPECT_EQ(login.Right(), 1);
    }
    // Each refusal is a LOG row naming the user and the place.
    tarvo::store::Recordset rs;
    ASSERT_TRUE(tarvo::store::OpenRecordset(m_home.Db(), rs, "SELECT [User], [Detail] FROM [LOG] WHERE [Operate] = 'no'"));
    int failures = 0;
    for (rs.MoveFirst(); !rs.IsEOF(); rs.MoveNext(), ++failures)
        EXPECT_EQ(rs.GetField("Detail").ToText(), rs.GetField("User").ToText() + " " + Text(157).toStdString());
    EXPECT_EQ(failures, 4);
    // The row that held the password as typed holds its hashed form now.
    ASSERT_TRUE(tarvo::store::OpenRecordset(m_home.Db(), rs, "SELECT [Password] FROM [USER] WHERE [UserName] = 'plain'"));
    rs.MoveFirst();
    const std::string stored = rs.GetField("Password").ToText();
    EXPECT_NE(stored, "it's");
    EXPECT_FALSE(stored.empty());
}

// The plain login window holds its three boxes, whole, in each language.
TEST_F(RelayhubLoginTest, TheCheckBoxesLieInsideTheWindowInBothLanguages)
{
    for (const std::uint32_t language : {1033u, 2052u}) {
        ASSERT_TRUE(CLanguage2::instance()->SetLang(language));
        EXPECT_EQ(Run(CLogin::kModeStartup,
                      [&](ui::Dialog& d) {
                          const QRect client = d.widget()->rect();
                          for (const int id : {CLogin::kRememberMe, CLogin::kAutoLogin, CLogin::kAutoLogout}) {
                              const QWidget* box = d.control(id);
                              ASSERT_NE(box, nullptr) << id;
                              EXPECT_TRUE(box->isVisible()) << id;
                              EXPECT_TRUE(client.contains(box->geometry())) << language << " " << id;
                              EXPECT_GE(box->width(), box->sizeHint().width()) << language << " " << id;
                          }
                          d.endDialog(ui::IDCANCEL);
                      }),
                  ui::IDCANCEL);
    }
    CLanguage2::instance()->SetLang(2052);
}

TEST_F(RelayhubLoginTest, ARememberedAutomaticLoginPassesAtStartOnlyAndKeepsNoClearPassword)
{
    // Stored as Relayhub has always stored it: [REMEMBERME-TRANS] and its
    // own key of the protected store.
    ASSERT_TRUE(m_home.AddOperator());
    ASSERT_TRUE(m_home.RememberLogin(kOperator, kOperatorPassword));
    QString user;
    ASSERT_EQ(Run(CLogin::kModeStartup, {}, &user), ui::IDOK);  // by itself, without a step
    EXPECT_EQ(user, QString::fromUtf8(kOperator));
    EXPECT_EQ(LogDetails(kOperator), std::vector<std::string>{std::string(kOperator) + " " + Text(9005).toStdString()});
    EXPECT_EQ(Remembered("user"), kOperator);
    EXPECT_EQ(RememberedPassword(), std::optional<std::string>(kOperatorPassword));
    EXPECT_EQ(GetPrivateProfileString("REMEMBERME", "user", "<none>", m_home.Config()), "<none>");  // the Client's

    // Logging in again asks, whatever is remembered.
    EXPECT_EQ(Run(CLogin::kModeRelogin,
                  [](ui::Dialog& d) {
                      EXPECT_TRUE(d.control<QPushButton>(ui::IDOK)->isEnabled());
                      d.control<QCheckBox>(CLogin::kRememberMe)->click();  // off: auto login goes with it
                      EXPECT_FALSE(d.isDlgButtonChecked(CLogin::kAutoLogin));
                      TypeLogin(QString::fromUtf8(kOperator), QString::fromUtf8(kOperatorPassword))(d);
                  }),
              ui::IDOK);
    EXPECT_FALSE(RememberedPassword().has_value());
    EXPECT_EQ(Remembered("auto login"), "0");

    // A wrong remembered password leaves the dialog usable with its message.
    ASSERT_TRUE(m_home.RememberLogin(kOperator, "stale"));
    EXPECT_EQ(Run(CLogin::kModeStartup,
                  [](ui::Dialog& d) {
                      ASSERT_TRUE(ui::testing::pumpUntil(
                          [&] { return d.control<QPushButton>(ui::IDOK)->isEnabled(); }, kWait_ms));
                      EXPECT_EQ(d.getDlgItemText(CLogin::kMessage), Text(264));
                      d.control<QPushButton>(ui::IDCANCEL)->click();
                  }),
              ui::IDCANCEL);
}

// Whoever stands at the relay machine must not get the administrator in: his
// remembered login fills the dialog but does not log in by itself, and what
// is remembered stays for him to confirm with OK.
TEST_F(RelayhubLoginTest, TheAdministratorIsNeverLoggedInAutomaticallyAndStaysRemembered)
{
    ASSERT_TRUE(m_home.RememberLogin("admin", kAdminPassword));
    QString user;
    ASSERT_EQ(Run(
                  CLogin::kModeStartup,
                  [](ui::Dialog& d) {
                      ASSERT_TRUE(ui::testing::pumpUntil(
                          [&] { return d.control<QPushButton>(ui::IDOK)->isEnabled(); }, kWait_ms));
                      EXPECT_FALSE(d.hasEnded());
                      EXPECT_EQ(d.getDlgItemText(CLogin::kMessage), Text(9003));
                      EXPECT_EQ(d.getDlgItemText(CLogin::kUserEdit), QStringLiteral("admin"));
                      EXPECT_EQ(d.getDlgItemText(CLogin::kPasswordEdit), QString::fromUtf8(kAdminPassword));
                      d.control<QPushButton>(ui::IDOK)->click();  // he is there: OK lets him in
                  },
                  &user),
              ui::IDOK);
    EXPECT_EQ(user, QStringLiteral("admin"));
    EXPECT_TRUE(LogDetails("admin").empty());  // no automatic login was written
    EXPECT_EQ(Remembered("user"), "admin");
    EXPECT_EQ(Remembered("remember me"), "1");
    EXPECT_EQ(RememberedPassword(), std::optional<std::string>(kAdminPassword));
}

// The user management on the relay database: a level-0 operator manages
// the ordinary accounts, an ordinary one changes his own password only.
class RelayhubUserManageTest : public RelayhubLoginTest {
protected:
    using Dlg = relayhub::CUserManage;

    static void Click(ui::Dialog& d, int row)
    {
        ui::NmListView nm;
        nm.hdr.hwndFrom = d.getDlgItem(Dlg::kUserList);
        nm.hdr.idFrom = Dlg::kUserList;
        nm.hdr.code = ui::NM_CLICK;
        nm.iItem = row;
        d.sendMessage(ui::WM_NOTIFY, Dlg::kUserList, reinterpret_cast<ui::LParam>(&nm));
    }
    static int Row(ui::Dialog& d, const QString& name)
    {
        const ui::ListCtrl list(d.getDlgItem(Dlg::kUserList));
        for (int row = 0; row < list.getItemCount(); ++row)
            if (list.getItemText(row, 0) == name)
                return row;
        return -1;
    }
    static void CheckRights(ui::Dialog& d, uint32_t bits)
    {
        const ui::TreeCtrl tree(d.getDlgItem(Dlg::kRightsTree));
        for (ui::TreeItem item = tree.getRootItem(); item; item = tree.getNextSiblingItem(item))
            tree.setCheck(item, (bits & tree.getItemData(item)) != 0);
    }
    static void Press(ui::Dialog& d, int button) { d.control<QPushButton>(button)->click(); }
    static bool Enabled(ui::Dialog& d, int id) { return d.control(id)->isEnabled(); }
    // The row of the name: RIGHT, OPERATE and PASSWORD; empty when none.
    std::vector<std::string> Account(const std::string& name)
    {
        tarvo::store::Recordset rs;
        if (!tarvo::store::OpenRecordset(m_home.Db(), rs,
                                         "SELECT [Right], [Operate], [Password] FROM [USER] WHERE [UserName] = ?", {name}))
            return {"error"};
        rs.MoveFirst();
        if (rs.IsEOF())
            return {};
        return {rs.GetField("Right").ToText(), rs.GetField("Operate").ToText(), rs.GetField("Password").ToText()};
    }
    void Run(const std::function<void(ui::Dialog&)>& step)
    {
        ui::testing::DialogScript script;
        script.onOpen(Dlg::kTemplateId, [&](ui::Dialog& d) {
            step(d);
            d.endDialog(ui::IDCANCEL);
        });
        Dlg dlg(ui::WindowHandle::None, m_app);
        dlg.doModal();
    }

    CVQ_RelayhubApp m_app;
};

TEST_F(RelayhubUserManageTest, TheAdministratorManagesOrdinaryAccounts)
{
    m_app.SetOperator(QStringLiteral("admin"), QString::fromUtf8(kAdminPassword), 0);
    ui::testing::MessageBoxScript boxes;
    Run([&](ui::Dialog& d) {
        EXPECT_EQ(ui::ListCtrl(d.getDlgItem(Dlg::kUserList)).getItemText(0, 1), Text(212));
        // Refused names and passwords.
        const struct {
            const char* name;
            const char* password;
            int message;
            const char* bad;  // the character message 250 names
        } refused[] = {{"  ", "pw", 145, ""}, {"a b", "pw", 250, " "}, {"a/b", "pw", 250, "/"}, {"名字", "pw", 250, "名"}, {"ok", "p w", 250, " "}, {"admin", "pw", 167, ""}};
        for (const auto& r : refused) {
            boxes.expect(Text(r.message).replace(QStringLiteral("%c"), QString::fromUtf8(r.bad)));
            d.setDlgItemText(Dlg::kUserName, QString::fromUtf8(r.name));
            d.setDlgItemText(Dlg::kPassword, QString::fromUtf8(r.password));
            Press(d, Dlg::kAdd);
        }
        EXPECT_EQ(ui::ListCtrl(d.getDlgItem(Dlg::kUserList)).getItemCount(), 1);
        // A new ordinary account with exactly the checked rights; names
        // differing in case are different accounts.
        d.setDlgItemText(Dlg::kUserName, QStringLiteral(" Admin "));
        d.setDlgItemText(Dlg::kPassword, QStringLiteral("Pass-1_+"));
        CheckRights(d, 0x20 | 0x80);
        Press(d, Dlg::kAdd);
        const int row = Row(d, QStringLiteral("Admin"));
        ASSERT_GE(row, 0);
        EXPECT_EQ(ui::ListCtrl(d.getDlgItem(Dlg::kUserList)).getItemText(row, 1), Text(213));
        // The administrator's own row: its rights stay as they are.
        Click(d, Row(d, QStringLiteral("admin")));
        EXPECT_FALSE(Enabled(d, Dlg::kRightsTree));
        EXPECT_EQ(d.getDlgItemText(Dlg::kPassword), QString());  // never shows a stored password
        boxes.expect(Text(216));
        Press(d, Dlg::kDelete);
        EXPECT_GE(Row(d, QStringLiteral("admin")), 0);
        // Renamed with new rights; the empty password field keeps the password.
        Click(d, row);
        EXPECT_TRUE(Enabled(d, Dlg::kRightsTree));
        d.setDlgItemText(Dlg::kUserName, QStringLiteral("night"));
        CheckRights(d, 0x4);
        Press(d, Dlg::kModify);
        EXPECT_EQ(Row(d, QStringLiteral("night")), row);
    });
    const auto night = Account("night");
    ASSERT_EQ(night.size(), 3u);
    EXPECT_EQ(night[0], "1");
    EXPECT_EQ(night[1], "4");
    EXPECT_TRUE(tarvo::store::PasswordHash::Verify("Pass-1_+", night[2]).matches) << night[2];
    EXPECT_TRUE(Account("Admin").empty());
    // Delete takes the selected row's account, not the one the name field names.
    ASSERT_TRUE(tarvo::store::ExecuteSql(m_home.Db(),
                                         "INSERT INTO [USER] ([UserName], [Password], [Right], [Operate]) "
                                         "VALUES ('day', 'x', 1, 4)") == 1);
    Run([&](ui::Dialog& d) {
        Click(d, Row(d, QStringLiteral("night")));
        d.setDlgItemText(Dlg::kUserName, QStringLiteral("day"));
        Press(d, Dlg::kDelete);
        EXPECT_GE(Row(d, QStringLiteral("day")), 0);
        EXPECT_EQ(Row(d, QStringLiteral("night")), -1);
        EXPECT_EQ(d.getDlgItemText(Dlg::kUserName), QString());
    });
    EXPECT_TRUE(Account("night").empty());
    EXPECT_EQ(Account("day").size(), 3u);

    // Renaming the logged-in account needs its password; the program's
    // operator follows it, and the guarded commands work under the new name.
    Run([&](ui::Dialog& d) {
        Click(d, Row(d, QStringLiteral("admin")));
        d.setDlgItemText(Dlg::kUserName, QStringLiteral("boss"));
        boxes.expect(Text(9011));
        Press(d, Dlg::kModify);
        d.setDlgItemText(Dlg::kPassword, QStringLiteral("pw2"));
        Press(d, Dlg::kModify);
    });
    EXPECT_EQ(m_app.UserName(), QStringLiteral("boss"));
    EXPECT_EQ(m_app.CheckOperateRight(0x10, 0), 1);
    EXPECT_TRUE(m_app.Credentials().Matches("boss:pw2"));
    EXPECT_EQ(Account("boss").at(0), "0");
}

TEST_F(RelayhubUserManageTest, EveryAccountRowShowsTheUserPicture)
{
    m_app.SetOperator(QStringLiteral("admin"), QString::fromUtf8(kAdminPassword), 0);
    QImage file(CLanguage2::instance()->programFolderPath() + QStringLiteral("/bitmaps/181.png"));
    ASSERT_FALSE(file.isNull());
    file = file.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    Run([&](ui::Dialog& d) {
        d.setDlgItemText(Dlg::kUserName, QStringLiteral("night"));
        d.setDlgItemText(Dlg::kPassword, QStringLiteral("pw"));
        Press(d, Dlg::kAdd);
        const ui::ListCtrl list(d.getDlgItem(Dlg::kUserList));
        const ui::ImageList pictures = list.getImageList(ui::LVSIL_SMALL);
        ASSERT_EQ(pictures.getImageCount(), 1);
        EXPECT_EQ(pictures.getIconSize().cx, 32);
        EXPECT_EQ(pictures.getIconSize().cy, 32);
        EXPECT_EQ(pictures.image(0).convertToFormat(QImage::Format_ARGB32_Premultiplied), file);
        ASSERT_EQ(list.getItemCount(), 2);
        for (int row = 0; row < 2; ++row) {
            EXPECT_EQ(list.getItemImage(row), 0);
            ui::Rect icon, bounds;
            ASSERT_TRUE(list.getItemRect(row, icon, ui::LVIR_ICON));
            ASSERT_TRUE(list.getItemRect(row, bounds, ui::LVIR_BOUNDS));
            EXPECT_EQ(icon.height(), 32);
            EXPECT_GE(bounds.height(), 32);
        }
        // Both rows draw it: its blue fills most of each 32 x 32 square.
        const auto shown = ui::testing::Pixels::ofClient(list.handle());
        EXPECT_GE(shown.count(shown.bounds(), ui::rgb(0x3A, 0x6E, 0xA5)), 2 * 400);
    });
}

TEST_F(RelayhubUserManageTest, AnOrdinaryOperatorChangesOnlyHisOwnPassword)
{
    ASSERT_EQ(tarvo::store::ExecuteSql(m_home.Db(),
                                       "INSERT INTO [USER] ([UserName], [Password], [Right], [Operate]) "
                                       "VALUES ('op', ?, 1, 16)",
                                       {tarvo::store::PasswordHash::Make("old")}),
              1);
    m_app.SetOperator(QStringLiteral("op"), QStringLiteral("old"), 1);
    const std::string adminBefore = Account("admin").at(2);
    ui::testing::MessageBoxScript boxes;
    Run([&](ui::Dialog& d) {
        boxes.expect(Text(214));
        d.setDlgItemText(Dlg::kUserName, QStringLiteral("other"));
        Press(d, Dlg::kAdd);
        Click(d, Row(d, QStringLiteral("admin")));
        for (int id : {Dlg::kUserName, Dlg::kPassword, Dlg::kRightsTree, Dlg::kAdd, Dlg::kModify, Dlg::kDelete})
            EXPECT_FALSE(Enabled(d, id)) << id;
        Click(d, Row(d, QStringLiteral("op")));
        EXPECT_TRUE(Enabled(d, Dlg::kPassword));
        EXPECT_TRUE(Enabled(d, Dlg::kModify));
        EXPECT_FALSE(Enabled(d, Dlg::kUserName));
        CheckRights(d, 0x1BC);  // not his to change
        d.setDlgItemText(Dlg::kPassword, QStringLiteral("new"));
        Press(d, Dlg::kModify);
    });
    const auto op = Account("op");
    ASSERT_EQ(op.size(), 3u);
    EXPECT_EQ(op[1], "16");
    EXPECT_TRUE(tarvo::store::PasswordHash::Verify("new", op[2]).matches);
    EXPECT_EQ(Account("admin").at(2), adminBefore);
    // The relay clients' check follows the new password.
    EXPECT_TRUE(m_app.Credentials().Matches("op:new"));
    EXPECT_FALSE(m_app.Credentials().Matches("op:old"));
}

// The frame on the real engine, logged in as the administrator, with the
// simulated camera as devices 1010 and 1020.
class RelayhubFrameTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { CVQ_RelayhubApp::LoadResources(); }

    void SetUp() override
    {
        ASSERT_TRUE(m_home.Created());
        const std::string file = (m_home.Home() / "stream.h264").string();
        ASSERT_EQ(tarvo::testsupport::RunProgram({"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi",
                                                  "-i", "testsrc=size=320x240:rate=25", "-frames:v", "50", "-c:v",
                                                  "libx264", "-g", "10", "-bf", "0", "-pix_fmt", "yuv420p", "-f",
                                                  "h264", file}),
                  0);
        auto stream = devsim::SimRtspStream::Load(file, {});
        ASSERT_TRUE(stream);
        m_camera.SetRtspStream(stream);
        m_server = std::make_unique<devsim::SimServer>(m_camera);
        ASSERT_TRUE(m_server->Start());
        ASSERT_TRUE(m_home.AddCamera(1010, "cam", "127.0.0.1", m_server->Port()));
        ASSERT_TRUE(m_home.AddCamera(1020, "gate", "127.0.0.1", m_server->Port()));
        m_port = FreePort();
        ASSERT_TRUE(m_home.SetListen("127.0.0.1", m_port, 2));
        ui::TrayIcon::setHostProbe([] { return false; });
        ASSERT_EQ(VQTransmitLibSetup(), 1);
        m_app.SetOperator(QStringLiteral("admin"), QString::fromUtf8(kAdminPassword), 0);
    }
    void TearDown() override
    {
        m_frame.reset();
        VQTransmitLibClose();
        ui::TrayIcon::setHostProbe(nullptr);
    }
    void CreateFrame()
    {
        CMainFrame::Options options;
        options.reachability.stepMs = 100;
        options.quit = [this] { ++m_quits; };
        m_frame = std::make_unique<CMainFrame>(m_app, options);
        ASSERT_TRUE(m_frame->Create(QStringLiteral("Relayhub")));
        ASSERT_TRUE(m_frame->IsRunning());
    }
    std::string Probe(int sourceId, int timeoutSeconds = 30)
    {
        const auto out = m_home.Home() / ("probe" + std::to_string(sourceId) + ".txt");
        tarvo::testsupport::Redirect redirect;
        redirect.out = out;
        redirect.errToOut = true;
        const std::string url = "rtsp://127.0.0.1:" + std::to_string(m_port) + "/" + std::to_string(sourceId);
        // ffprobe runs beside the GUI thread, which must answer the engine's notifications.
        std::atomic<int> rc{-2};
        std::thread probe([&] {
            rc = tarvo::testsupport::RunProgram({"ffprobe", "-v", "error", "-rw_timeout",
                                                 std::to_string(timeoutSeconds * 1000000), "-rtsp_transport", "tcp",
                                                 "-select_streams", "v:0", "-show_entries", "stream=codec_name", "-of",
                                                 "csv=p=0", url},
                                                redirect);
        });
        ui::testing::pumpUntil([&] { return rc != -2; }, (timeoutSeconds + 30) * 1000);
        probe.join();
        std::ifstream in(out);
        std::string line;
        std::getline(in, line);
        return rc == 0 ? line : "rc " + std::to_string(rc) + ": " + line;
    }
    int Rows(const std::string& sql)
    {
        tarvo::store::Recordset rs;
        if (!tarvo::store::OpenRecordset(m_home.Db(), rs, sql))
            return -1;
        int n = 0;
        for (rs.MoveFirst(); !rs.IsEOF(); rs.MoveNext())
            ++n;
        return n;
    }

    RelayhubHome m_home{"frame"};
    devsim::SimCamera m_camera;
    std::unique_ptr<devsim::SimServer> m_server;
    uint16_t m_port = 0;
    CVQ_RelayhubApp m_app;
    std::unique_ptr<CMainFrame> m_frame;
    int m_quits = 0;
};

TEST_F(RelayhubFrameTest, ServesTheDatabasesCameraAndListsItsSourcesWithTheirViewers)
{
    CreateFrame();
    relayhub::CVideoPane& sources = m_frame->Sources();
    // Each source is listed as it opens (and stays for a while after its
    // viewer has gone); its row names the stream.
    for (int id : {1010, 1011}) {  // the main and the sub stream of the same row
        EXPECT_EQ(Probe(id), "h264");
        int listed = -1;
        const auto find = [&] {
            for (int row = 0; row < sources.List().getItemCount(); ++row)
                if (static_cast<int>(sources.List().getItemData(row)) == id)
                    listed = row;
            return listed >= 0;
        };
        ASSERT_TRUE(ui::testing::pumpUntil(find, kWait_ms)) << id;
        EXPECT_EQ(sources.List().getItemText(listed, 0), QStringLiteral("cam  (127.0.0.1)"));
        EXPECT_EQ(sources.List().getItemText(listed, 1), Text(id == 1010 ? 282 : 283)) << id;
    }
    // A source that no viewer watches any more ends and leaves the list.
    ASSERT_TRUE(ui::testing::pumpUntil([&] { return sources.SourceIds().empty(); }, kWait_ms));

    // Stopping runs beside the window, refusing a start meanwhile, then
    // empties the list and frees the port; starting serves again.
    m_frame->ToggleServer();
    EXPECT_TRUE(m_frame->IsStopping());
    m_frame->ToggleServer();
    ASSERT_TRUE(ui::testing::pumpUntil([&] { return !m_frame->IsRunning(); }, kWait_ms));
    EXPECT_FALSE(m_frame->IsStopping());
    EXPECT_TRUE(sources.SourceIds().empty());
    m_frame->ToggleServer();
    ASSERT_TRUE(m_frame->IsRunning());
    EXPECT_EQ(Probe(1020), "h264");
    EXPECT_NE(Probe(1990, 10).find("rc "), std::string::npos) << "an unknown source is refused";
}

TEST_F(RelayhubFrameTest, TheViewerLimitOfTheSettingsHoldsAndTheCountsFillIn)
{
    CreateFrame();
    // Two viewers stay on 1010 (TransPerChannel 2), ffmpeg and ffprobe, each
    // asking OPTIONS with its session every two seconds; a third is refused
    // while they play.
    const std::string url = "rtsp://127.0.0.1:" + std::to_string(m_port) + "/1010";
    std::vector<std::unique_ptr<tarvo::testsupport::PeerProcess>> viewers;
    viewers.push_back(std::make_unique<tarvo::testsupport::PeerProcess>(std::vector<std::string>{
        "ffmpeg", "-hide_banner", "-loglevel", "error", "-rtsp_transport", "tcp", "-i", url, "-f", "null", "-"}));
    // Prints the time stamp of every packet it reads.
    viewers.push_back(std::make_unique<tarvo::testsupport::PeerProcess>(std::vector<std::string>{
        "ffprobe", "-v", "error", "-rtsp_transport", "tcp", "-read_intervals", "%+120", "-select_streams", "v:0",
        "-show_entries", "packet=pts_time", "-of", "csv=p=0", url}));
    for (const auto& viewer : viewers)
        ASSERT_TRUE(viewer->Started());
    relayhub::CVideoPane& sources = m_frame->Sources();
    ASSERT_TRUE(ui::testing::pumpUntil(
        [&] { return sources.SourceIds().size() == 1 && sources.List().getItemText(0, 2) == QStringLiteral("2"); },
        kWait_ms));
    // Five seconds of the stream read: past the keep-alives of both, which began together.
    double first = -1, last = -1;
    while (last - first < 5) {
        std::optional<std::string> line;
        ASSERT_TRUE(ui::testing::pumpUntil([&] { return (line = viewers[1]->NextLine(0)) || viewers[1]->Ended(); },
                                           kWait_ms));
        ASSERT_TRUE(line) << viewers[1]->Output();
        last = std::atof(line->c_str());
        if (first < 0)
            first = last;
    }
    EXPECT_NE(Probe(1010, 10).find("rc "), std::string::npos) << "a third viewer is refused";
    EXPECT_EQ(sources.List().getItemText(0, 2), QStringLiteral("2"));
    for (const auto& viewer : viewers)
        EXPECT_FALSE(viewer->Ended()) << viewer->Output();
    for (auto& viewer : viewers)
        viewer->Stop();
}

TEST_F(RelayhubFrameTest, ConnectionsBeyondTheLimitOfOneAddressAreRefusedAtOnce)
{
    ASSERT_TRUE(WritePrivateProfileString("Relayhub", "max connections per address", "2", m_home.Config()));
    CreateFrame();
    // Whether the relay answers an OPTIONS on fd (the GUI thread goes on meanwhile).
    const auto answered = [&](int fd) {
        const std::string options = "OPTIONS rtsp://127.0.0.1/1010 RTSP/1.0\r\nCSeq: 1\r\n\r\n";
        std::string reply;
        std::atomic<bool> done{false};
        std::thread reader([&] {
            if (::send(fd, options.data(), options.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(options.size())) {
                char buffer[512];
                for (ssize_t n; reply.find("\r\n\r\n") == std::string::npos &&
                                (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
                    reply.append(buffer, static_cast<size_t>(n));
            }
            done = true;
        });
        ui::testing::pumpUntil([&] { return done.load(); }, kWait_ms);
        reader.join();
        return reply.rfind("RTSP/1.0 200 OK", 0) == 0;
    };
    constexpr uint32_t kHost = 0x7F000003;  // 127.0.0.3
    std::vector<int> held;
    for (int i = 0; i < 3; ++i)
        held.push_back(tarvo::testsupport::ConnectLoopback(m_port, kHost));
    EXPECT_TRUE(answered(held[0]));
    EXPECT_TRUE(answered(held[1]));
    EXPECT_FALSE(answered(held[2])) << "the third of one address is refused";
    const int other = tarvo::testsupport::ConnectLoopback(m_port);
    EXPECT_TRUE(answered(other)) << "another address is served";
    for (int fd : held)
        ::close(fd);
    ::close(other);
}

TEST_F(RelayhubFrameTest, APortInUseIsReportedAndTheNextStartWorksOnceItIsFree)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(m_port);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(fd, 1), 0);
    {
        ui::testing::MessageBoxScript boxes;
        boxes.expect(Text(316));
        CMainFrame::Options options;
        options.quit = [this] { ++m_quits; };
        m_frame = std::make_unique<CMainFrame>(m_app, options);
        ASSERT_TRUE(m_frame->Create(QStringLiteral("Relayhub")));
        EXPECT_FALSE(m_frame->IsRunning());
    }
    ::close(fd);
    m_frame->ToggleServer();
    EXPECT_TRUE(m_frame->IsRunning());
}

TEST_F(RelayhubFrameTest, CommandsAskForTheirRights)
{
    ASSERT_TRUE(m_home.SetOperate("admin", 0x10));  // neither settings, devices nor exit
    CreateFrame();
    ui::testing::MessageBoxScript boxes;
    for (unsigned command :
         {relayhub::kCmdServerConfig, relayhub::kCmdDeviceConfig, relayhub::kCmdLogManage, relayhub::kCmdExit}) {
        boxes.expect(Text(191));
        m_frame->sendMessage(ui::WM_COMMAND, command, 0);
    }
    EXPECT_TRUE(m_frame->IsRunning());
    // Clearing the log list asks for its right too.
    m_frame->OperationLog().Record("op", "kept");
    boxes.expect(Text(191));
    m_frame->LogList().Clear();
    EXPECT_EQ(m_frame->LogRows().Rows().size(), 1u);

    // With the right the settings open; a changed port is stored and noted.
    ASSERT_TRUE(m_home.SetOperate("admin", 0x1BC));
    ui::testing::DialogScript dialogs;
    dialogs.onOpen(292, [](ui::Dialog& d) {
        EXPECT_EQ(d.getDlgItemText(1285), QStringLiteral("2"));
        for (const char* refused : {"1999", "65536", "553"}) {
            d.setDlgItemText(1077, QString::fromLatin1(refused));
            d.control<QPushButton>(ui::IDOK)->click();  // 322
            EXPECT_FALSE(d.hasEnded()) << refused;
        }
        d.setDlgItemText(1077, QStringLiteral("2000"));
        d.control<QPushButton>(ui::IDOK)->click();
    });
    for (int i = 0; i < 3; ++i)
        boxes.expect(Text(322));
    boxes.expect(Text(318));
    m_frame->sendMessage(ui::WM_COMMAND, relayhub::kCmdServerConfig, 0);
    EXPECT_EQ(m_frame->ServerConfig().RTSPPort, 2000);
    // The engine takes the settings on its worker: they are stored, the
    // notice shown and the change noted once it has.
    EXPECT_TRUE(ui::testing::pumpUntil(
        [&] { return m_frame->LogRows().Rows().size() > 1 && Rows("SELECT * FROM [Castlib] WHERE [RTSPPort] = 2000") == 1; },
        kWait_ms));
    const auto rows = m_frame->LogRows().Rows();
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.back()[3], Text(155).toStdString());
    EXPECT_EQ(rows.back()[4], (Text(155) + " " + Text(136)).toStdString());
    // The log list shows the rows of the log, and clears them with the right.
    EXPECT_TRUE(ui::testing::pumpUntil([&] { return m_frame->LogList().getItemCount() == static_cast<int>(rows.size()); }));
    m_frame->LogList().Clear();
    EXPECT_EQ(m_frame->LogList().getItemCount(), 0);
    EXPECT_TRUE(m_frame->LogRows().Rows().empty());
}

TEST_F(RelayhubFrameTest, TheConsoleLocksShowsItsVersionAndListsTheOperationLog)
{
    CreateFrame();
    m_frame->OperationLog().Record("op", "detail kept");
    ui::testing::MessageBoxScript boxes;
    ui::testing::DialogScript dialogs;

    // Only the logged-in operator's password opens the lock.
    bool stillLocked = false;
    dialogs.onOpen(CMainFrame::kLockTemplate, [&](ui::Dialog& d) {
        d.setDlgItemText(1274, QStringLiteral("admin"));
        d.setDlgItemText(1275, QStringLiteral("wrong"));
        d.control<QPushButton>(ui::IDOK)->click();
        stillLocked = !d.hasEnded();
        d.setDlgItemText(1274, QStringLiteral("admin"));
        d.setDlgItemText(1275, QString::fromUtf8(kAdminPassword));
        d.control<QPushButton>(ui::IDOK)->click();
    });
    boxes.expect(Text(264));
    m_frame->sendMessage(ui::WM_COMMAND, relayhub::kCmdLock, 0);
    EXPECT_TRUE(stillLocked);
    EXPECT_TRUE(m_frame->IsRunning());

    QString version;
    dialogs.onOpen(CAboutDlg::kTemplateId, [&](ui::Dialog& d) {
        version = d.getDlgItemText(CAboutDlg::kVersion);
        d.endDialog(ui::IDOK);
    });
    m_frame->sendMessage(ui::WM_COMMAND, relayhub::kCmdAbout, 0);
    EXPECT_EQ(version, CAboutDlg::VersionText());

    // The log management lists the operations of today; a wrong range is
    // refused and the list keeps its rows.
    QStringList types;
    std::vector<std::pair<QString, QString>> listed;
    dialogs.onOpen(152, [&](ui::Dialog& d) {
        const ui::ComboBox typeList(d.getDlgItem(1066));
        for (int i = 0; i < typeList.getCount(); ++i)
            types << typeList.getLBText(i);
        // The rows come from a worker; the button is back once they are listed.
        const auto query = [&] {
            d.control<QPushButton>(1059)->click();
            EXPECT_TRUE(ui::testing::pumpUntil([&] { return d.control<QPushButton>(1059)->isEnabled(); }, kWait_ms));
        };
        query();
        const ui::ListCtrl list(d.getDlgItem(1058));
        for (int row = 0; row < list.getItemCount(); ++row)
            listed.emplace_back(list.getItemText(row, 4), list.getItemText(row, 5));
        const QDate today = QDate::currentDate();
        const auto set = [&](int id, const QDate& day, const QTime& time) {
            ui::DateTimeCtrl(d.getDlgItem(id)).setTime(QDateTime(day, time));
        };
        set(1062, today.addDays(1), QTime(0, 0));
        boxes.expect(Text(180));
        query();
        set(1062, today, QTime(0, 0));
        set(1064, today, QTime(18, 0));
        set(1065, today, QTime(8, 0));
        boxes.expect(Text(183));
        query();
        EXPECT_EQ(list.getItemCount(), static_cast<int>(listed.size()));
        // On different days the same times are a range.
        set(1062, today.addDays(-1), QTime(0, 0));
        set(1063, today.addDays(1), QTime(0, 0));
        query();
        EXPECT_EQ(list.getItemCount(), static_cast<int>(listed.size()));
        d.endDialog(ui::IDCANCEL);
    });
    m_frame->sendMessage(ui::WM_COMMAND, relayhub::kCmdLogManage, 0);
    EXPECT_EQ(types, QStringList{Text(9010)});
    EXPECT_NE(std::find(listed.begin(), listed.end(), std::pair(QStringLiteral("op"), QStringLiteral("detail kept"))),
              listed.end());
}

TEST_F(RelayhubFrameTest, SearchResultsBecomeDevicesWithinTheEntryLimit)
{
    CreateFrame();
    const auto add = [&](int type, const char* address, int channels, const char* name) {
        DevicePropertyMap map;
        map["type"].number = type;
        map["channel"].number = channels;
        map["rtsp_port"].number = 554;
        map["address"] = DeviceProperty{DeviceProperty::kText, {}, QString::fromUtf8(address), 0};
        map["name"] = DeviceProperty{DeviceProperty::kText, {}, QString::fromUtf8(name), 0};
        m_frame->sendMessage(kDeviceSearchAddMessage, 0, reinterpret_cast<ui::LParam>(&map));
    };
    add(3, "192.0.2.9", 0, "door");
    add(3, "192.0.2.9", 0, "again");  // the same address: ignored
    add(1, "192.0.2.10", 2, "dvs");
    EXPECT_EQ(Rows("SELECT * FROM [Device] WHERE [Name] = 'door' AND [ID] = 1030"), 1);
    EXPECT_EQ(Rows("SELECT * FROM [Device] WHERE [Name] = 'again'"), 0);
    EXPECT_EQ(Rows("SELECT * FROM [Device] WHERE [ParentID] = 1040"), 2);
    EXPECT_EQ(m_frame->Devices().Count(), 2u + 1u + 3u);
    // The device tree shows them below their roots, with their relay
    // source numbers.
    relayhub::CDragTreeCtrl& tree = m_frame->DeviceTree();
    QStringList cameras;
    for (ui::TreeItem i = tree.getChildItem(tree.CameraRoot()); i; i = tree.getNextSiblingItem(i))
        cameras << tree.getItemText(i);
    EXPECT_EQ(cameras,
              (QStringList{QStringLiteral("cam (1010)"), QStringLiteral("gate (1020)"), QStringLiteral("door (1030)")}));
    EXPECT_NE(tree.FindDeviceItem(1060), 0u);
}

TEST_F(RelayhubFrameTest, TheDeviceTreeMarksReachableCamerasAndOpensTheConfigurationOnItsDevice)
{
    CreateFrame();
    relayhub::CDragTreeCtrl& tree = m_frame->DeviceTree();
    const auto image = [&](int32_t id) {
        int normal = -1, selected = -1;
        tree.getItemImage(tree.FindDeviceItem(id), normal, selected);
        return normal;
    };
    // The simulated camera answers the reachability probes.
    EXPECT_TRUE(ui::testing::pumpUntil([&] { return image(1010) == relayhub::CDragTreeCtrl::kImageOnline; }, kWait_ms));
    // The tree's configuration command reaches the frame, which opens the
    // configuration on the device.
    ui::testing::DialogScript dialogs;
    bool opened = false;
    dialogs.onOpen(159, [&](ui::Dialog& d) {
        EXPECT_EQ(d.getWindowText(), QStringLiteral("设备配置(1020)"));
        opened = true;
        d.endDialog(ui::IDCANCEL);
    });
    tree.SetClickedItem(tree.FindDeviceItem(1020));
    tree.OnConfigure();
    EXPECT_TRUE(ui::testing::pumpUntil([&] { return opened; }, kWait_ms));
}

TEST_F(RelayhubFrameTest, ClosingWithoutATrayRunsTheExitWhichAsksLogsAndEndsTheServer)
{
    CreateFrame();
    ui::testing::MessageBoxScript boxes;
    boxes.expect(Text(236), ui::IDCANCEL);
    m_frame->sendMessage(ui::WM_CLOSE, 0, 0);
    EXPECT_TRUE(m_frame->IsRunning());
    EXPECT_EQ(m_quits, 0);
    boxes.expect(Text(236), ui::IDOK);
    m_frame->sendMessage(ui::WM_CLOSE, 0, 0);
    // The engine stops beside the window; the exit ends once it has.
    EXPECT_TRUE(m_frame->IsStopping());
    m_frame->sendMessage(ui::WM_CLOSE, 0, 0);  // refused meanwhile: no second question
    ASSERT_TRUE(ui::testing::pumpUntil([&] { return m_quits > 0; }, kWait_ms));
    EXPECT_FALSE(m_frame->IsRunning());
    EXPECT_EQ(m_quits, 1);
    EXPECT_EQ(Rows("SELECT * FROM [LOG] WHERE [OPERATE] = '" + Text(158).toStdString() + "'"), 1);
    // The exit goes to LOG only, not to the list.
    for (const auto& row : m_frame->LogRows().Rows())
        EXPECT_NE(row[3], Text(158).toStdString());
}

}  // namespace

namespace {

// The whole start in this process: database, engine, the login answered
// by the script, the frame and the login record; and a damaged database
// without a backup, which ends the start with its messages.
class RelayhubStartTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { CVQ_RelayhubApp::LoadResources(); }
    RelayhubHome m_home{"start"};
};

TEST_F(RelayhubStartTest, TheStartLogsInCreatesTheFrameAndRecordsTheLogin)
{
    ASSERT_TRUE(m_home.Created());
    ASSERT_TRUE(m_home.SetListen("127.0.0.1", FreePort()));
    m_home.Release();
    ui::TrayIcon::setHostProbe([] { return true; });
    {
        CVQ_RelayhubApp app;
        // An operator is there: he types the login, and would answer a box.
        ui::testing::MessageBoxScript boxes;
        ui::testing::DialogScript script;
        script.onOpen(CLogin::kTemplateId, TypeLogin(QStringLiteral("admin"), QString::fromUtf8(kAdminPassword)));
        ASSERT_TRUE(app.InitInstance());
        ASSERT_NE(app.Frame(), nullptr);
        CMainFrame& frame = *app.Frame();
        EXPECT_TRUE(frame.IsRunning());
        EXPECT_EQ(app.UserName(), QStringLiteral("admin"));
        EXPECT_TRUE(app.Credentials().Matches(std::string("admin:") + kAdminPassword));
        const auto rows = frame.LogRows().Rows();
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0][4], "admin " + Text(157).toStdString());

        // The tray: a click hides the frame, the next shows it again; a new
        // panel ("TaskbarCreated") gets the icon again.
        ASSERT_TRUE(frame.Tray().isAdded());
        frame.sendMessage(CMainFrame::WM_TRAY_NOTIFY, CMainFrame::kTrayIconId, ui::WM_LBUTTONDOWN);
        EXPECT_FALSE(frame.isWindowVisible());
        frame.sendMessage(CMainFrame::WM_TRAY_NOTIFY, CMainFrame::kTrayIconId, ui::WM_LBUTTONDOWN);
        EXPECT_TRUE(frame.isWindowVisible());
        frame.Tray().remove();
        frame.sendMessage(ui::registerWindowMessage("TaskbarCreated"), 0, 0);
        EXPECT_TRUE(frame.Tray().isAdded());
        // With a tray the close box only hides the frame.
        frame.sendMessage(ui::WM_CLOSE, 0, 0);
        EXPECT_FALSE(frame.isWindowVisible());
        EXPECT_TRUE(frame.IsRunning());
    }
    ui::TrayIcon::setHostProbe(nullptr);
}

TEST_F(RelayhubStartTest, ADamagedDatabaseWithoutBackupEndsTheStart)
{
    ASSERT_TRUE(m_home.Created());
    m_home.Release();
    const std::string db = tarvo::store::DatabasePath(tarvo::store::StoreDb::Server);
    std::filesystem::remove(tarvo::store::BackupPath(tarvo::store::StoreDb::Server));
    std::filesystem::remove(tarvo::store::PreviousBackupPath(tarvo::store::StoreDb::Server));
    std::ofstream(db, std::ios::trunc) << std::string(8192, 'x');
    ui::testing::MessageBoxScript boxes;
    boxes.expect(Text(277));
    boxes.expect(Text(192));
    CVQ_RelayhubApp app;
    EXPECT_FALSE(app.InitInstance());
    EXPECT_EQ(app.Frame(), nullptr);
}

}  // namespace
