// The real tarvo-client under Xvfb: the operator opens the local settings
// from the system configuration menu, goes to the mail page and sends the
// test mail, which aiosmtpd on loopback receives; then OK stores the
// settings; the alarm linkage and schedule dialogs open from the same menu
// on the 16 linkages and schedules a new installation has, in Chinese and
// by their English access keys; a user added without the linkage right is
// refused the linkage dialog. Screen shots in
// <build>/artifacts/client-settings-*.png.
//
// GuiStall: the test mail to a server that accepts and never answers; the
// dialog answers all along until every recipient has timed out and the
// result shows, and OK while a test mail runs closes the dialog once the
// exchange in hand has ended, without a result.

#include "client/shell/tests/ClientProcess.h"
#include "client/shell/tests/DesktopTools.h"

#include <fstream>

#include "client/shell/LocalCfgRecord.h"
#include "store/ClientDatabases.h"
#include "store/StoreSettings.h"
#include "support/GuiStall.h"
#include "support/RunProgram.h"
#include "support/WaitFor.h"
#include "wirelib/tests/TestPeers.h"

#include <chrono>
#include <string>

namespace {

using namespace client::testing;
using tarvo::testsupport::kPeerWaitMs;
using tarvo::testsupport::RunProgram;
using tarvo::testsupport::WaitFor;

// Inside the dialog's client area: the mail tab, the test button on the
// mail page, and OK.
constexpr int kMailTab[] = {440, 18};
constexpr int kTestButton[] = {55, 275};
constexpr int kOkButton[] = {380, 402};
// The user management's Add button.
constexpr int kAddUserButton[] = {288, 333};

class ClientSettingsTest : public ClientProcessTest {
protected:
    void Shot(const std::string& name) { SaveScreenShot("client-settings-" + name); }
    static int Click(const std::string& window, const int (&at)[2])
    {
        return RunProgram({"xdotool", "mousemove", "--sync", "--window", window, std::to_string(at[0]),
                           std::to_string(at[1]), "click", "1"});
    }
    // Mail settings pointing at the test server, stored before the start.
    void StoreMailSettings(int port, const std::u16string& recipients = u"ops@example.test",
                           const std::u16string& user = u"")
    {
        ::setenv("TARVO_HOME", Home().c_str(), 1);
        const tarvo::store::StoreSettings before = tarvo::store::GetStoreSettings();
        tarvo::store::StoreSettings settings;
        settings.homeDir = Home().string();
        tarvo::store::SetStoreSettings(settings);
        ASSERT_TRUE(tarvo::store::OpenClientDatabases().Opened());
        client::LocalCfgRecord cfg;
        client::LoadLocalConfig(tarvo::store::SystemDatabase(), cfg);
        cfg.ServerAddress = u"127.0.0.1";
        cfg.SMTPPort = port;
        cfg.Field27 = 0;
        cfg.FromAddress = u"client@example.test";
        cfg.ToAddress = recipients;
        cfg.User = user;
        cfg.Password = user.empty() ? u"" : u"secret";
        EXPECT_TRUE(client::SaveLocalConfig(tarvo::store::SystemDatabase(), cfg));
        tarvo::store::CloseDatabases();
        tarvo::store::SetStoreSettings(before);
        ::unsetenv("TARVO_HOME");
    }
    // Clicks at a point of the window's client area, selects what the field
    // holds and types the text in its place.
    static void ClickAndType(const std::string& window, int x, int y, const std::string& text)
    {
        RunProgram({"xdotool", "mousemove", "--sync", "--window", window, std::to_string(x), std::to_string(y),
                    "click", "--repeat", "3", "1"});
        RunProgram({"xdotool", "key", "BackSpace"});
        if (!text.empty()) RunProgram({"xdotool", "type", "--delay", "20", text});
    }
    // The system configuration dialog (Alt+C, L), again from a closed menu
    // while the frame is still taking its first keys; its window.
    std::string OpenSystemConfig(const std::string& frame)
    {
        OpenFromMenu(frame, "alt+c", "l", "系统配置");
        return Window("系统配置");
    }
    struct MenuDialog {
        const char* key;    // its item's access key in the configuration menu
        const char* title;  // its window's
        const char* shot;
    };
    // The Client in the language; each dialog from the configuration menu
    // (Alt+C, then the item's key), with a screen shot, and closed by Esc.
    void OpenFromConfigurationMenu(const char* lang, const std::vector<MenuDialog>& dialogs)
    {
        tarvo::testsupport::ClientHomeSetup setup;
        setup.autoLogin = true;
        MakeHome(setup);
        PeerProcess& client = StartClient({"QT_QPA_PLATFORM=xcb", std::string("TARVO_LANG=") + lang});
        ASSERT_TRUE(client.Started());
        const std::string frame = Window("Tarvo_Pro");
        ASSERT_FALSE(frame.empty()) << client.Output();
        for (const MenuDialog& d : dialogs) {
            EXPECT_TRUE(WaitFor([&] {
                RunProgram({"xdotool", "key", "Escape", "Escape"});
                tarvo::testsupport::ActivateWindow(frame);
                RunProgram({"xdotool", "key", "--clearmodifiers", "alt+c"});
                RunProgram({"xdotool", "key", "--clearmodifiers", d.key});
                return WaitFor([&] { return !SearchWindows(d.title).empty(); }, 5000);
            },
                                kPeerWaitMs))
                << d.title;
            ASSERT_FALSE(Window(d.title).empty()) << client.Output();
            Shot(d.shot);
            RunProgram({"xdotool", "key", "Escape"});
            EXPECT_TRUE(WaitFor([&] { return SearchWindows(d.title).empty(); }, kPeerWaitMs)) << d.title;
        }
    }
    // OPERATE of the user's row; empty when there is none.
    std::string UserRights(const std::string& name)
    {
        ::setenv("TARVO_HOME", Home().c_str(), 1);
        const tarvo::store::StoreSettings before = tarvo::store::GetStoreSettings();
        tarvo::store::StoreSettings settings;
        settings.homeDir = Home().string();
        tarvo::store::SetStoreSettings(settings);
        std::string value;
        if (tarvo::store::OpenClientDatabases().Opened()) {
            tarvo::store::Recordset rs;
            if (tarvo::store::OpenRecordset(tarvo::store::SystemDatabase(), rs,
                                            "SELECT [OPERATE] FROM [USER] WHERE [USERNAME] = ?", {name}) == 1) {
                rs.MoveFirst();
                if (!rs.IsEOF()) value = rs.GetField("OPERATE").ToText();
            }
        }
        tarvo::store::CloseDatabases();
        tarvo::store::SetStoreSettings(before);
        ::unsetenv("TARVO_HOME");
        return value;
    }
    std::string Column(const std::string& column)
    {
        ::setenv("TARVO_HOME", Home().c_str(), 1);
        const tarvo::store::StoreSettings before = tarvo::store::GetStoreSettings();
        tarvo::store::StoreSettings settings;
        settings.homeDir = Home().string();
        tarvo::store::SetStoreSettings(settings);
        std::string value = "<closed>";
        if (tarvo::store::OpenClientDatabases().Opened()) {
            tarvo::store::Recordset rs;
            if (tarvo::store::OpenRecordset(tarvo::store::SystemDatabase(), rs,
                                            "SELECT [" + column + "] FROM [LocalCfg]") == 1) {
                rs.MoveFirst();
                value = rs.IsEOF() ? "<no row>" : rs.GetField(column).ToText();
            }
        }
        tarvo::store::CloseDatabases();
        tarvo::store::SetStoreSettings(before);
        ::unsetenv("TARVO_HOME");
        return value;
    }
};

TEST_F(ClientSettingsTest, TheTestMailReachesTheServerAndOkStoresTheSettings)
{
    wirelib::testing::TempDir dir;
    ASSERT_TRUE(wirelib::testing::MakeTestPki(dir.Path()));
    const int port = wirelib::testing::FreePort();
    const fs::path mails = dir.Path() / "mail";
    fs::create_directories(mails);
    PeerProcess server({"/usr/bin/python3", TARVO_SOURCE_DIR "/wirelib/tests/peers/smtp_peer.py",
                        std::to_string(port), "plain", dir / "good.pem", dir / "good.key", mails.string(), "user",
                        "secret"},
                       PeerProcess::Options::LogTo(dir / "smtp.log"));
    ASSERT_TRUE(server.WaitForLine("READY")) << server.Output();

    tarvo::testsupport::ClientHomeSetup setup;
    setup.autoLogin = true;
    MakeHome(setup);
    StoreMailSettings(port);
    PeerProcess& client = StartClient({"QT_QPA_PLATFORM=xcb", "TARVO_LANG=2052"});
    ASSERT_TRUE(client.Started());
    const std::string frame = Window("Tarvo_Pro");
    ASSERT_FALSE(frame.empty()) << client.Output();

    const std::string dialog = OpenSystemConfig(frame);
    ASSERT_FALSE(dialog.empty()) << client.Output();
    Shot("local");
    ASSERT_EQ(Click(dialog, kMailTab), 0);
    ASSERT_EQ(Click(dialog, kTestButton), 0);
    EXPECT_TRUE(WaitFor([&] { return fs::exists(mails / "1.env"); }, kPeerWaitMs)) << client.Output();
    EXPECT_EQ(wirelib::testing::ReadFile(mails / "1.env"), "client@example.test\nops@example.test\n");
    // The result box over the dialog; Return closes it.
    EXPECT_TRUE(WaitFor([&] { return SearchWindows("Tarvo_Pro").size() > 1; }, kPeerWaitMs))
        << "no result box over the dialog";
    Shot("test-mail");
    RunProgram({"xdotool", "key", "Return"});
    EXPECT_TRUE(WaitFor([&] { return SearchWindows("Tarvo_Pro").size() == 1; }, kPeerWaitMs));
    // The page answers again: a second test mail goes out.
    ASSERT_EQ(Click(dialog, kTestButton), 0);
    EXPECT_TRUE(WaitFor([&] { return fs::exists(mails / "2.env"); }, kPeerWaitMs)) << "the page stayed disabled";
    EXPECT_TRUE(WaitFor([&] { return SearchWindows("Tarvo_Pro").size() > 1; }, kPeerWaitMs));
    RunProgram({"xdotool", "key", "Return"});
    EXPECT_TRUE(WaitFor([&] { return SearchWindows("Tarvo_Pro").size() == 1; }, kPeerWaitMs));
    ASSERT_EQ(Click(dialog, kOkButton), 0);
    EXPECT_TRUE(WaitFor([&] { return SearchWindows("系统配置").empty(); }, kPeerWaitMs));
    EXPECT_TRUE(WaitFor([&] { return Column("FirstRun") == "0"; }, kPeerWaitMs));
}

// A login to a server that offers no encryption is not sent, and the test
// fails; the page answers again afterwards (a second test, a second box).
// The box's text, with the reason, is in the screen shot; the mail
// settings' widget test reads it.
TEST_F(ClientSettingsTest, AFailedTestMailSaysWhyAndThePageAnswersAgain)
{
    wirelib::testing::TempDir dir;
    ASSERT_TRUE(wirelib::testing::MakeTestPki(dir.Path()));
    const int port = wirelib::testing::FreePort();
    PeerProcess server({"/usr/bin/python3", TARVO_SOURCE_DIR "/wirelib/tests/peers/smtp_peer.py",
                        std::to_string(port), "plain", dir / "good.pem", dir / "good.key", dir.Path().string(), "user",
                        "secret"},
                       PeerProcess::Options::LogTo(dir / "smtp.log"));
    ASSERT_TRUE(server.WaitForLine("READY")) << server.Output();

    tarvo::testsupport::ClientHomeSetup setup;
    setup.autoLogin = true;
    MakeHome(setup);
    StoreMailSettings(port, u"ops@example.test", u"user");
    PeerProcess& client = StartClient({"QT_QPA_PLATFORM=xcb", "TARVO_LANG=1033"});
    const std::string frame = Window("Tarvo_Pro");
    ASSERT_FALSE(frame.empty()) << client.Output();
    ASSERT_TRUE(OpenFromMenu(frame, "alt+c", "l", "System Configuration")) << client.Output();
    const std::string dialog = Window("System Configuration");
    ASSERT_EQ(Click(dialog, kMailTab), 0);
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(Click(dialog, kTestButton), 0);
        std::string box;
        ASSERT_TRUE(WaitFor([&] {
            for (const std::string& id : SearchWindows("Tarvo_Pro"))
                if (id != frame) box = id;
            return !box.empty();
        },
                            kPeerWaitMs))
            << "no result box: the page did not answer";
        if (round == 1) Shot("test-mail-failed");
        RunProgram({"xdotool", "key", "Return"});
        EXPECT_TRUE(WaitFor([&] { return SearchWindows("Tarvo_Pro").size() == 1; }, kPeerWaitMs));
    }
    EXPECT_FALSE(fs::exists(dir / "auth.log")) << "the login went out in the clear";
    EXPECT_EQ(Count(LogText(), "offers no encryption: the login was not sent"), 2) << LogText();
}

TEST_F(ClientSettingsTest, LinkageAndScheduleDialogsOpenOnTheFirstRows)
{
    OpenFromConfigurationMenu("2052", {{"a", "报警联动", "linkage"}, {"t", "时间表", "schedule"}});
}

// In English every item of the configuration menu has a key of its own:
// R is Record schedules' (it shared S with Servers). The open menu, with
// its access keys underlined, is kept as client-settings-menu-en.png.
TEST_F(ClientSettingsTest, EnglishAccessKeysOpenTheLinkageAndTheSchedules)
{
    OpenFromConfigurationMenu("1033", {{"a", "Alarm Linkage", "linkage-en"}, {"r", "Schedule", "schedule-en"}});
    ASSERT_TRUE(tarvo::testsupport::ActivateWindow(Window("Tarvo_Pro")));
    RunProgram({"xdotool", "key", "--clearmodifiers", "alt+c"});
    EXPECT_TRUE(tarvo::testsupport::WaitForScreenAtRest(Home() / "screen.png"));
    Shot("menu-en");
    RunProgram({"xdotool", "key", "Escape", "Escape"});
}

// The administrator adds the user "op" with no right ticked in the user
// management; logged in again as op, the alarm linkage is refused with
// the message and does not open.
TEST_F(ClientSettingsTest, AUserWithoutTheLinkageRightIsRefusedTheLinkageDialog)
{
    tarvo::testsupport::ClientHomeSetup setup;
    MakeHome(setup);
    PeerProcess& client = StartClient({"QT_QPA_PLATFORM=xcb", "TARVO_LANG=2052"});
    ASSERT_TRUE(client.Started());
    // The login (dialog 219): user and password fields, then Enter.
    const std::string login = Window("登录");
    ASSERT_FALSE(login.empty()) << client.Output();
    ClickAndType(login, 262, 181, "admin");
    ClickAndType(login, 262, 221, setup.adminPassword);
    RunProgram({"xdotool", "key", "--window", login, "Return"});
    const std::string frame = Window("Tarvo_Pro");
    ASSERT_FALSE(frame.empty()) << client.Output();

    // User management (Alt+U, U): the name, no right ticked, Add.
    ASSERT_TRUE(OpenFromMenu(frame, "alt+u", "u", "用户管理")) << client.Output();
    const std::string users = Window("用户管理");
    ClickAndType(users, 415, 26, "op");
    ASSERT_EQ(Click(users, kAddUserButton), 0);
    EXPECT_TRUE(WaitFor([&] { return !UserRights("op").empty(); }, kPeerWaitMs)) << client.Output();
    Shot("user-added");
    EXPECT_EQ(UserRights("op"), std::to_string(0x3400));
    RunProgram({"xdotool", "key", "Escape"});
    EXPECT_TRUE(WaitFor([&] { return SearchWindows("用户管理").empty(); }, kPeerWaitMs));

    // Logged in again (Alt+S, R) as op, who has no password.
    ASSERT_TRUE(OpenFromMenu(frame, "alt+s", "r", "登录")) << client.Output();
    const std::string relogin = Window("登录");
    ClickAndType(relogin, 262, 181, "op");
    ClickAndType(relogin, 262, 221, "");
    RunProgram({"xdotool", "key", "--window", relogin, "Return"});
    EXPECT_TRUE(WaitFor([&] { return SearchWindows("登录").empty(); }, kPeerWaitMs)) << client.Output();

    // The alarm linkage (Alt+C, A): the refusal box over the frame, and no
    // linkage dialog.
    EXPECT_TRUE(WaitFor([&] {
        RunProgram({"xdotool", "key", "Escape", "Escape"});
        tarvo::testsupport::ActivateWindow(frame);
        RunProgram({"xdotool", "key", "--clearmodifiers", "alt+c"});
        RunProgram({"xdotool", "key", "--clearmodifiers", "a"});
        return WaitFor([&] { return SearchWindows("Tarvo_Pro").size() > 1; }, 5000);
    },
                        kPeerWaitMs))
        << client.Output();
    Shot("linkage-refused");
    EXPECT_TRUE(SearchWindows("报警联动").empty());
    RunProgram({"xdotool", "key", "Return"});
    EXPECT_TRUE(WaitFor([&] { return SearchWindows("Tarvo_Pro").size() == 1; }, kPeerWaitMs));
    EXPECT_TRUE(SearchWindows("报警联动").empty());
}

class GuiStall : public ClientSettingsTest {};

TEST_F(GuiStall, ClientTestMailToASilentServer)
{
    using namespace tarvo::testsupport;
    wirelib::testing::TempDir dir;
    ASSERT_TRUE(wirelib::testing::MakeTestPki(dir.Path()));
    const int port = wirelib::testing::FreePort();
    PeerProcess::Options serverOptions = PeerProcess::Options::LogTo(dir / "smtp.log");
    serverOptions.env = {"SMTP_PEER_SILENCE_S=-1"};
    PeerProcess server({"/usr/bin/python3", TARVO_SOURCE_DIR "/wirelib/tests/peers/smtp_peer.py",
                        std::to_string(port), "plain", dir / "good.pem", dir / "good.key", dir.Path().string(), "user",
                        "secret"},
                       serverOptions);
    ASSERT_TRUE(server.WaitForLine("READY")) << server.Output();

    tarvo::testsupport::ClientHomeSetup setup;
    setup.autoLogin = true;
    MakeHome(setup);
    // Seven recipients at about 5 s each: the server is silent for more
    // than 30 s of the test mail.
    StoreMailSettings(port, u"a@example.test;b@example.test;c@example.test;d@example.test;e@example.test;"
                            u"f@example.test;g@example.test");
    PeerProcess& client = StartClient({"QT_QPA_PLATFORM=xcb", "TARVO_LANG=2052"});
    ASSERT_TRUE(client.Started());
    const std::string frame = Window("Tarvo_Pro");
    ASSERT_FALSE(frame.empty()) << client.Output();
    const std::string dialog = OpenSystemConfig(frame);
    ASSERT_FALSE(dialog.empty()) << client.Output();
    const auto window = static_cast<std::uint32_t>(std::stoul(dialog));
    ASSERT_EQ(Click(dialog, kMailTab), 0);
    const GuiStallFigures idle = MeasureGuiStall(window, GuiStallIdleMs());

    {
        GuiStallProbe probe(window);
        const auto start = std::chrono::steady_clock::now();
        ASSERT_EQ(Click(dialog, kTestButton), 0);
        // Every recipient fails by the time-out; the result box comes then.
        EXPECT_TRUE(WaitFor([&] { return SearchWindows("Tarvo_Pro").size() > 1; }, kPeerWaitMs * 2))
            << "no result box over the dialog";
        const GuiStallFigures busy = probe.Stop();
        ReportGuiStall("client-test-mail", idle, busy);
        EXPECT_LT(busy.longestMs, kGuiAnswerMs);
        EXPECT_EQ(busy.answered, busy.pings);
        EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
        Shot("silent-test-mail");
        RunProgram({"xdotool", "key", "Return"});
        EXPECT_TRUE(WaitFor([&] { return SearchWindows("Tarvo_Pro").size() == 1; }, kPeerWaitMs));
    }

    // OK while the test mail waits: the dialog goes once the exchange in
    // hand has timed out; the other recipients are skipped, no result shows.
    GuiStallProbe probe(static_cast<std::uint32_t>(std::stoul(frame)));
    ASSERT_EQ(Click(dialog, kTestButton), 0);
    ASSERT_EQ(Click(dialog, kOkButton), 0);
    EXPECT_TRUE(WaitFor([&] { return SearchWindows("系统配置").empty(); }, kPeerWaitMs));
    const GuiStallFigures closing = probe.Stop();
    ReportGuiStall("client-close-during-test-mail", idle, closing);
    EXPECT_LT(closing.longestMs, kGuiAnswerMs);
    EXPECT_EQ(SearchWindows("Tarvo_Pro").size(), 1u) << "a result box showed";
}

}  // namespace
