// The live windows of the suite's real programs under Xvfb with openbox,
// on the screen this run gives them (CMakeLists.txt: 1920 x 1080 at 96 dots
// per inch, or 1366 x 768 at 125 % with fonts at 144 dots per inch) and in
// both languages: each program is filled with data (simulated devices,
// users, records), its menus, pop-up menus, dialogs and a message box are
// opened as a user opens them, and every walk of its windows must show no
// cut text, no text of the other language and no window off the screen or
// its work area; Esc must close each dialog and box it is pressed in, and
// leave full screen. The findings name the step that showed them. Screen
// shots of the main window and of at least three dialogs, message boxes or
// file dialogs per program and language (two for the clock tool, whose
// About is in its tray menu, which a screen without a tray cannot open):
// <build>/artifacts/live-windows/<program>-<lang>-<scale>-<what>.png.

#include "livewindows/LiveSession.h"

#include <gtest/gtest.h>

#include <QDir>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <unistd.h>

#include "playback/tests/PlayableRecord.h"
#include "profile/Profile.h"
#include "protectedstore/ProtectedStore.h"
#include "store/AccessDb.h"
#include "store/PasswordHash.h"
#include "store/StoreSettings.h"
#include "store/tests/SystemDatabaseHome.h"
#include "support/ClientHome.h"
#include "support/ConnectLoopback.h"
#include "support/PeerProcess.h"
#include "support/XWindows.h"

namespace {

namespace fs = std::filesystem;
using tarvo::livewindows::AuditText;
using tarvo::livewindows::AuditWalk;
using tarvo::livewindows::AuditWindow;
using tarvo::livewindows::LiveSession;
using tarvo::testsupport::PeerProcess;

// Both languages, or the one TARVO_LIVE_LANG names: CTest runs each on an X
// server of its own, so that nothing one session leaves on the display
// (the focus, a grab, the window manager's state) meets the next.
std::vector<std::uint32_t> Languages()
{
    const char* only = std::getenv("TARVO_LIVE_LANG");
    if (only && *only) return {static_cast<std::uint32_t>(std::strtoul(only, nullptr, 10))};
    return {1033, 2052};
}

QStringList Both(const char* english, const char* chinese)
{
    return {QString::fromUtf8(english), QString::fromUtf8(chinese)};
}

// The program's first window of a kind ("frame", "dialog"); null when none
// is shown.
const AuditWindow* FirstOfKind(const AuditWalk& walk, const char* kind)
{
    for (const AuditWindow& w : walk.windows)
        if (w.kind == QLatin1String(kind)) return &w;
    return nullptr;
}

// A tool's main window: a dialog the window manager frames as a window.
const AuditWindow* MainDialog(const AuditWalk& walk)
{
    for (const AuditWindow& w : walk.windows)
        if (w.kind == QLatin1String("frame") || w.kind == QLatin1String("dialog")) return &w;
    return nullptr;
}

// The message box among the shown windows; null when none is.
const AuditWindow* MessageBox(const AuditWalk& walk)
{
    for (const AuditWindow& w : walk.windows)
        if (w.className == QLatin1String("QMessageBox")) return &w;
    return nullptr;
}

// Clicks the middle of the part of a control that lies on the screen: a
// pane taller than a small screen shows its last buttons in part. False
// when the walk shows no such control.
bool ClickShown(LiveSession& s, const AuditWalk& walk, const AuditText* control)
{
    if (!control || walk.screens.empty()) return false;
    const QRect shown = control->rect & walk.screens.front().geometry;
    if (shown.height() < 4 || shown.width() < 4) return false;
    s.click(walk, shown);
    return true;
}

// The captions of Qt's file dialogs where the program gives none.
const QStringList kOpenCaption = Both("Open", "打开");
const QStringList kFolderCaption = Both("Find Directory", "查找目录");

// What a file dialog on the run's folder may show that is the operator's
// own in every language: the names of the folders in it (a file's has its
// dot) and of his home, among the places beside.
QStringList FolderNames(const fs::path& dir)
{
    QStringList names = {QDir::home().dirName()};
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        if (it->is_directory(ec)) names << QString::fromStdString(it->path().filename().string());
    names.removeDuplicates();
    return names;
}

class LiveWindows : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_dir = fs::temp_directory_path() /
                ("live_windows_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "_" +
                 std::to_string(::getpid()));
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
    }
    void TearDown() override
    {
        if (!HasFailure()) fs::remove_all(m_dir);
    }

    // A folder of its own for one language's run, with a private runtime
    // folder (XDG_RUNTIME_DIR) for the program's locks and window list.
    fs::path RunDir(std::uint32_t lang, const char* part = nullptr) const
    {
        const fs::path dir = part ? m_dir / std::to_string(lang) / part : m_dir / std::to_string(lang);
        fs::create_directories(dir / "run");
        fs::permissions(dir / "run", fs::perms::owner_all, fs::perm_options::replace);
        return dir;
    }
    static std::string RuntimeOf(const fs::path& dir) { return "XDG_RUNTIME_DIR=" + (dir / "run").string(); }

    // Keeps the screen as it is now for the closing note's pictures.
    static void Shot(const std::string& program, std::uint32_t lang, const std::string& what)
    {
        tarvo::testsupport::KeepScreenShot(fs::path(TARVO_ARTIFACT_DIR) / "live-windows" /
                                           (program + "-" + std::to_string(lang) + "-" +
                                            tarvo::livewindows::ScaleName() + "-" + what + ".png"));
    }

    // Waits for the program's main window (of the kind; a tool's dialog
    // without one) with the data the program shows once filled; its walk.
    static AuditWalk Started(LiveSession& s, const char* kind, const QStringList& shows = {})
    {
        return s.walkUntil(QStringLiteral("start"), [&](const AuditWalk& w) {
            return (kind ? FirstOfKind(w, kind) : MainDialog(w)) && (shows.isEmpty() || w.textOf(shows));
        });
    }

    // A dialog the step opens (caption in either language): each page of
    // its tab controls is walked, `inside` runs with it shown, and Esc
    // closes it. A picture is kept under `shot` when given.
    // A dialog without a caption is found as the window that came.
    static void Visit(LiveSession& s, const std::string& program, const QStringList& caption,
                      const std::function<void()>& open, const char* shot = nullptr,
                      const std::function<void(const AuditWalk&, const AuditWindow&)>& inside = {})
    {
        const QString step = QStringLiteral("dialog %1").arg(caption.first());
        std::vector<std::uint64_t> before;
        for (const AuditWindow& w : s.walk(step).windows) before.push_back(w.xid);
        const auto came = [&](const AuditWalk& walk) -> const AuditWindow* {
            if (const AuditWindow* w = walk.windowTitled(caption)) return w;
            for (const AuditWindow& w : walk.windows)
                if (w.title.isEmpty() && (w.kind == QLatin1String("frame") || w.kind == QLatin1String("dialog")) &&
                    std::find(before.begin(), before.end(), w.xid) == before.end())
                    return &w;
            return nullptr;
        };
        open();
        const AuditWalk w = s.walkUntil(step, [&](const AuditWalk& walk) { return came(walk) != nullptr; });
        const AuditWindow* dialog = came(w);
        ASSERT_NE(dialog, nullptr) << step.toStdString() << "\n"
                                   << s.output();
        std::vector<AuditText> tabs;
        for (const AuditText& t : w.texts)
            if (t.window == dialog->id && t.where.endsWith(QLatin1String(" tab"))) tabs.push_back(t);
        for (const AuditText& tab : tabs) {
            s.click(w, tab.rect);
            s.walk(QStringLiteral("%1, page %2").arg(step, tab.text));
        }
        if (shot) Shot(program, s.startLang(), shot);
        if (inside) inside(w, *dialog);
        s.escape(step, dialog->xid);
    }

    // A message box the step brings up, walked and answered by the button
    // with one of the texts.
    static void AnswerBox(LiveSession& s, const QString& step, const std::function<void()>& open,
                          const QStringList& button)
    {
        open();
        const AuditWalk w = s.walkUntil(step, [](const AuditWalk& walk) { return MessageBox(walk) != nullptr; });
        ASSERT_NE(MessageBox(w), nullptr) << step.toStdString() << "\n"
                                          << s.output();
        ASSERT_TRUE(s.clickText(w, button)) << step.toStdString();
        s.walkUntil(step, [](const AuditWalk& walk) { return MessageBox(walk) == nullptr; });
    }

    // A message box the step brings up, walked and answered by Esc (its
    // Cancel, No or only button). A picture is kept under `shot` when given.
    static void EscapeBox(LiveSession& s, const QString& step, const std::function<void()>& open,
                          const std::string& program = {}, const char* shot = nullptr)
    {
        open();
        const AuditWalk w = s.walkUntil(step, [](const AuditWalk& walk) { return MessageBox(walk) != nullptr; });
        ASSERT_NE(MessageBox(w), nullptr) << step.toStdString() << "\n"
                                          << s.output();
        if (shot) Shot(program, s.startLang(), shot);
        s.escape(step, MessageBox(w)->xid);
    }

    // A file or folder dialog the step opens on the run's folder `dir`
    // (Visit), whose folders' names are the operator's while it shows.
    static void VisitFileDialog(LiveSession& s, const std::string& program, const QStringList& caption,
                                const fs::path& dir, const std::function<void()>& open, const char* shot)
    {
        s.setOwnTextsAlso(FolderNames(dir));
        Visit(s, program, caption, open, shot);
        s.setOwnTextsAlso({});
    }

    // The playback programs' settings, chosen from the first menu by the
    // item, with the browser of the snapshot folder.
    static void VisitPlaybackSettings(LiveSession& s, const std::string& program, const QStringList& item,
                                      const fs::path& dir)
    {
        Visit(
            s, program, Both("Settings", "配置"), [&] { ASSERT_TRUE(s.chooseFromMenuBar(0, item)); }, "settings",
            [&](const AuditWalk& shown, const AuditWindow& dialog) {
                VisitFileDialog(
                    s, program, Both("Choose the folder:", "选择路径如下:"), dir,
                    [&] { ASSERT_TRUE(ClickShown(s, shown, shown.control(1053, dialog.id))); }, "folder");
            });
    }

    // What the session found, as one failure naming the language.
    static void ExpectNoFindings(const LiveSession& session)
    {
        EXPECT_TRUE(session.findings().isEmpty())
            << session.findings().size() << " findings in the session started in " << session.startLang() << ":\n"
            << session.findings().join(QLatin1Char('\n')).toStdString();
    }

    // The rows of the lists as they show now: a language chosen later
    // leaves the history as it was written.
    static QStringList Rows(LiveSession& s)
    {
        QStringList rows;
        for (const AuditText& t : s.walk(QStringLiteral("before the switch")).texts)
            if (t.where.endsWith(QLatin1String(" cell"))) rows << t.text;
        return rows;
    }

private:
    fs::path m_dir;
};

// ---- The Client: two simulated cameras, the operator logged in.

TEST_F(LiveWindows, Client)
{
    PeerProcess devsim({DEVSIM_EXE, "--camera", "0", "--camera", "0"});
    ASSERT_TRUE(devsim.WaitForLine("ready")) << devsim.Output();
    for (const std::uint32_t lang : Languages()) {
        const fs::path dir = RunDir(lang);
        tarvo::testsupport::ClientHomeSetup setup;
        setup.home = dir / "home";
        setup.autoLogin = true;
        setup.liveLayout = true;
        std::istringstream lines(devsim.Output());
        const char* names[] = {"Gate 1", "Hall 2"};
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind("camera 127.0.0.1:", 0) != 0 || setup.cameras.size() == 2) continue;
            tarvo::testsupport::ClientHomeCamera camera;
            camera.name = names[setup.cameras.size()];
            camera.host = "127.0.0.1";
            camera.rtspPort = camera.httpPort = std::stoi(line.substr(line.rfind(':') + 1));
            setup.cameras.push_back(camera);
        }
        ASSERT_EQ(tarvo::testsupport::MakeClientHome(setup), "");
        LiveSession s(CLIENT_EXE, {}, lang, dir, {"TARVO_HOME=" + setup.home.string(), RuntimeOf(dir)},
                      {QStringLiteral("Gate 1"), QStringLiteral("Hall 2"), QStringLiteral("operator"),
                       QStringLiteral("admin")});
        AuditWalk w = Started(s, "frame", {QStringLiteral("Gate 1")});
        ASSERT_NE(FirstOfKind(w, "frame"), nullptr) << s.output();
        s.keys({}, FirstOfKind(w, "frame")->xid);
        Shot("client", lang, "main");
        s.walkMenuBar(QStringLiteral("menu bar"), 7, {{}, Both("Split screen", "画面分割")});

        // The device tree's pop-up menu on a camera.
        w = s.walk(QStringLiteral("device tree"));
        ASSERT_TRUE(s.clickText(w, {QStringLiteral("Gate 1")}, 3, 1, QStringLiteral(" cell"))) << "no camera";
        s.walkUntil(QStringLiteral("device tree menu"), [](const AuditWalk& walk) { return walk.popups() == 1; });
        s.closeMenus(QStringLiteral("device tree menu"));

        Visit(
            s, "client", Both("Device configuration", "设备配置"),
            [&] { ASSERT_TRUE(s.chooseFromMenuBar(2, Both("Devices", "设备配置"))); }, nullptr,
            [&](const AuditWalk& shown, const AuditWindow& dialog) {
                // A camera's page, with its ruler.
                ASSERT_TRUE(s.clickText(shown, {QStringLiteral("Gate 1")}, 1, 1, QStringLiteral(" cell"), dialog.id));
                s.walkUntil(QStringLiteral("dialog Device configuration, a camera"),
                            [](const AuditWalk& walk) { return walk.control(226) != nullptr; });
                Shot("client", s.startLang(), "devices");
            });
        Visit(
            s, "client", Both("System Configuration", "系统配置"),
            [&] { ASSERT_TRUE(s.chooseFromMenuBar(2, Both("Local settings", "本地配置"))); }, "settings");
        Visit(s, "client", Both("Schedule", "时间表"),
              [&] { ASSERT_TRUE(s.chooseFromMenuBar(2, Both("Record schedules", "时间表配置"))); });
        Visit(s, "client", Both("Alarm Linkage", "报警联动"),
              [&] { ASSERT_TRUE(s.chooseFromMenuBar(2, Both("Alarm linkage", "报警联动配置"))); });
        Visit(
            s, "client", Both("User management", "用户管理"),
            [&] { ASSERT_TRUE(s.chooseFromMenuBar(3, Both("User management", "用户管理"))); }, "users",
            [&](const AuditWalk& shown, const AuditWindow&) {
                // A user's rights, down to the last of the tree.
                ASSERT_TRUE(s.clickText(shown, {QStringLiteral("operator")}, 1, 1, QStringLiteral(" cell")));
                const AuditText* tree = shown.control(1109);
                if (tree) s.click(shown, tree->rect);
                s.keys({"End"});
                s.walk(QStringLiteral("dialog User management, the last right"));
            });
        Visit(
            s, "client", Both("About", "关于"), [&] { ASSERT_TRUE(s.chooseFromMenuBar(6, Both("About...", "关于"))); },
            "about");

        // A message box: System > Exit asks, Esc (Cancel) keeps the Client.
        EscapeBox(s, QStringLiteral("exit box"), [&] { ASSERT_TRUE(s.chooseFromMenuBar(0, Both("Exit", "退出"))); });

        // The other language, chosen in the running program.
        const QStringList rows = Rows(s);
        ASSERT_TRUE(s.chooseFromMenuBar(5, lang == 1033 ? Both("Simplified Chinese", "简体中文") : Both("English", "英文")));
        s.switchedTo(lang == 1033 ? 2052 : 1033, rows);
        s.walkUntil(QStringLiteral("language switched"), [&](const AuditWalk& walk) {
            return walk.textOf(lang == 1033 ? QStringList{QStringLiteral("系统")} : QStringList{"System"});
        });
        s.walkMenuBar(QStringLiteral("menu bar after the switch"), 2);
        // Last, the login asked again (its Cancel may end the Client).
        Visit(
            s, "client", Both("Login", "登录"),
            [&] { ASSERT_TRUE(s.chooseFromMenuBar(0, Both("Log in again", "重新登录"))); }, "login");
        ExpectNoFindings(s);
    }
}

// ---- Relayhub: a simulated camera in its device table, the operator
// logged in by himself.

TEST_F(LiveWindows, Relayhub)
{
    PeerProcess devsim({DEVSIM_EXE, "--camera", "0"});
    ASSERT_TRUE(devsim.WaitForLine("ready")) << devsim.Output();
    const std::string output = devsim.Output();
    const int cameraPort = std::stoi(output.substr(output.find("camera 127.0.0.1:") + 17));
    for (const std::uint32_t lang : Languages()) {
        const fs::path dir = RunDir(lang);
        const fs::path home = dir / "home";
        {
            ::setenv("TARVO_HOME", home.c_str(), 1);
            fs::create_directories(home / "Data");
            const fs::path config = home / "Data" / "config.ini";
            WritePrivateProfileString("Store", "database password", "", config);
            tarvo::store::SetStoreSettings(tarvo::store::LoadStoreSettings());
            tarvo::store::SetAdminSeed({"admin", "pw"});
            ASSERT_EQ(tarvo::store::OpenServerDatabase(), 1);
            auto& db = tarvo::store::SystemDatabase();
            ASSERT_EQ(tarvo::store::ExecuteSql(db, "UPDATE [Castlib] SET [ListenIP] = ?, [RTSPPort] = ?",
                                               {std::string("127.0.0.1"), int(tarvo::testsupport::FreePort())}),
                      1);
            ASSERT_EQ(tarvo::store::ExecuteSql(
                          db,
                          "INSERT INTO [Device] ([ID], [Type], [ParentID], [ChannelNum], [ChannelCount], [HostType], "
                          "[Host], [Protocol], [HttpPort], [RtspPort], [Name], [User], [Password], [PlayStreamMode]) "
                          "VALUES (1010, 3, 0, 0, 0, 1, '127.0.0.1', 1, 80, ?, 'Gate 1', 'admin', 'admin', 1)",
                          {cameraPort}),
                      1);
            ASSERT_EQ(tarvo::store::ExecuteSql(db,
                                               "INSERT INTO [USER] ([UserName], [Password], [Right], [Operate]) "
                                               "SELECT 'operator', ?, 1, [Operate] FROM [USER] WHERE [UserName] = 'admin'",
                                               {tarvo::store::PasswordHash::Make("op pw")}),
                      1);
            WritePrivateProfileString("REMEMBERME-TRANS", "user", "operator", config);
            WritePrivateProfileString("REMEMBERME-TRANS", "auto login", "1", config);
            WritePrivateProfileString("REMEMBERME-TRANS", "remember me", "1", config);
            ASSERT_TRUE(tarvo::protectedstore::ProtectedStore(home).Set(tarvo::protectedstore::kRelayhubRememberedLoginPassword,
                                                                        "op pw"));
            tarvo::store::CloseDatabases();
        }
        LiveSession s(RELAYHUB_EXE, {}, lang, dir,
                      {"TARVO_HOME=" + home.string(), RuntimeOf(dir), "XDG_CONFIG_HOME=" + (dir / "config").string()},
                      {QStringLiteral("Gate 1"), QStringLiteral("operator"), QStringLiteral("admin")});
        AuditWalk w = Started(s, "frame", {QStringLiteral("Gate 1 (1010)")});
        ASSERT_NE(FirstOfKind(w, "frame"), nullptr) << s.output();
        s.keys({}, FirstOfKind(w, "frame")->xid);
        Shot("relayhub", lang, "main");
        s.walkMenuBar(QStringLiteral("menu bar"), 5);

        // The tree shows a device with its number.
        w = s.walk(QStringLiteral("device tree"));
        ASSERT_TRUE(s.clickText(w, {QStringLiteral("Gate 1 (1010)")}, 3, 1, QStringLiteral(" cell"))) << "no camera";
        s.walkUntil(QStringLiteral("device tree menu"), [](const AuditWalk& walk) { return walk.popups() == 1; });
        s.closeMenus(QStringLiteral("device tree menu"));

        Visit(
            s, "relayhub", Both("Device settings", "设备配置"),
            [&] { ASSERT_TRUE(s.chooseFromMenuBar(2, Both("Devices", "设备配置"))); }, "devices",
            [&](const AuditWalk& shown, const AuditWindow&) {
                // Delete all asks first; Cancel keeps the devices.
                const AuditText* deleteAll = shown.control(1017);
                ASSERT_NE(deleteAll, nullptr);
                AnswerBox(
                    s, QStringLiteral("delete-all box"), [&] { s.click(shown, deleteAll->rect); },
                    Both("Cancel", "取消"));
                // The add dialog.
                const AuditText* add = shown.control(1075);
                ASSERT_NE(add, nullptr);
                Visit(s, "relayhub", Both("Add device", "添加设备"), [&] { s.click(shown, add->rect); });
            });
        Visit(
            s, "relayhub", Both("Server settings", "服务器配置"),
            [&] { ASSERT_TRUE(s.chooseFromMenuBar(2, Both("Local settings", "本地配置"))); }, "settings");
        Visit(
            s, "relayhub", Both("User management", "用户管理"),
            [&] { ASSERT_TRUE(s.chooseFromMenuBar(3, Both("Users", "用户管理"))); }, "users");
        Visit(s, "relayhub", Both("About", "关于"), [&] { ASSERT_TRUE(s.chooseFromMenuBar(4, Both("About...", "关于"))); });
        ExpectNoFindings(s);
    }
}

// ---- The playback programs on a suite home with a record file: the
// first plays it from its command line, the second shows its panes; both
// go to full screen and back and change their language.

void PlaybackTour(LiveSession& s, const std::string& program, std::uint32_t lang, int languageItem, int menus,
                  const std::function<void()>& more)
{
    AuditWalk w = s.walkUntil(QStringLiteral("start"), [](const AuditWalk& walk) {
        const AuditWindow* frame = FirstOfKind(walk, "frame");
        return frame && frame->exposed;
    });
    const AuditWindow* frame = FirstOfKind(w, "frame");
    ASSERT_NE(frame, nullptr) << s.output();
    const std::uint64_t xid = frame->xid;
    s.keys({}, xid);
    tarvo::testsupport::KeepScreenShot(fs::path(TARVO_ARTIFACT_DIR) / "live-windows" /
                                       (program + "-" + std::to_string(lang) + "-" + tarvo::livewindows::ScaleName() +
                                        "-main.png"));
    s.walkMenuBar(QStringLiteral("menu bar"), menus, {Both("Language", "语言")});
    if (more) more();

    // Full screen covers the screen; Esc leaves it.
    ASSERT_TRUE(s.chooseFromMenuBar(0, Both("Full screen", "全屏")));
    w = s.walkUntil(QStringLiteral("full screen"), [](const AuditWalk& walk) {
        const AuditWindow* f = FirstOfKind(walk, "frame");
        return f && f->state == QLatin1String("fullscreen");
    });
    ASSERT_NE(FirstOfKind(w, "frame"), nullptr);
    EXPECT_EQ(FirstOfKind(w, "frame")->state, QStringLiteral("fullscreen"));
    w = s.escape(QStringLiteral("full screen left"), xid);
    ASSERT_NE(FirstOfKind(w, "frame"), nullptr);
    EXPECT_NE(FirstOfKind(w, "frame")->state, QStringLiteral("fullscreen")) << "Esc leaves full screen";

    // The other language.
    const QStringList rows = [&] {
        QStringList out;
        for (const AuditText& t : s.walk(QStringLiteral("before the switch")).texts)
            if (t.where.endsWith(QLatin1String(" cell"))) out << t.text;
        return out;
    }();
    s.keys({"F10", "Down"}, xid);
    w = s.walkUntil(QStringLiteral("language menu"), [](const AuditWalk& walk) { return walk.popups() == 1; });
    ASSERT_TRUE(s.clickText(w, Both("Language", "语言")));
    w = s.walkUntil(QStringLiteral("language menu"), [](const AuditWalk& walk) { return walk.popups() == 2; });
    ASSERT_TRUE(s.clickText(w, lang == 1033 ? Both("Chinese", "中文") : Both("English", "英文")));
    (void)languageItem;
    s.switchedTo(lang == 1033 ? 2052 : 1033, rows);
    s.walkUntil(QStringLiteral("language switched"), [&](const AuditWalk& walk) {
        return walk.textOf(lang == 1033 ? QStringList{QStringLiteral("系统")} : QStringList{"System"});
    });
    s.walkMenuBar(QStringLiteral("menu bar after the switch"), 1);
}

// A suite home with the system database and a record file of pictures.
struct PlaybackHome {
    explicit PlaybackHome(const fs::path& dir) : home(dir / "home"), record(dir / "record.h264")
    {
        fs::create_directories(home / "Data");
        ::setenv("TARVO_HOME", home.c_str(), 1);
        tarvo::store::SetStoreSettings(tarvo::store::LoadStoreSettings());
        ready = tarvo::store::testing::MakeSystemDatabase((home / "Data" / "system data.accdb").string()) &&
                playback::testing::WritePlayableRecord(record, 8);
    }
    fs::path home, record;
    bool ready = false;
};

TEST_F(LiveWindows, Rewind3)
{
    for (const std::uint32_t lang : Languages()) {
        const fs::path dir = RunDir(lang);
        const PlaybackHome home(dir);
        ASSERT_TRUE(home.ready);
        LiveSession s(REWIND3_EXE, {}, lang, dir,
                      {"TARVO_HOME=" + home.home.string(), RuntimeOf(dir), "XDG_DATA_HOME=" + (dir / "xdg").string()});
        PlaybackTour(s, "rewind3", lang, 4, 2, [&] {
            VisitPlaybackSettings(s, "rewind3", Both("Settings", "配置"), dir);
            // The query pane: Search with no channel ticked asks for one,
            // Open browses for a record file.
            const AuditWalk pane = s.walk(QStringLiteral("query pane"));
            EscapeBox(
                s, QStringLiteral("search box"),
                [&] { ASSERT_TRUE(ClickShown(s, pane, pane.textOf(Both("&Search", "搜索")))); }, "rewind3", "search");
            VisitFileDialog(
                s, "rewind3", kOpenCaption, dir,
                [&] { ASSERT_TRUE(ClickShown(s, pane, pane.textOf(Both("&Open", "打开")))); }, "open");
            Visit(
                s, "rewind3", Both("About VQPlayer", "关于 VQPlayer"),
                [&] { ASSERT_TRUE(s.chooseFromMenuBar(1, Both("About VQPlayer...", "关于 VQPlayer"))); }, "about");
        });
        ExpectNoFindings(s);
    }
}

TEST_F(LiveWindows, Rewind2)
{
    for (const std::uint32_t lang : Languages()) {
        const fs::path dir = RunDir(lang);
        const PlaybackHome home(dir);
        ASSERT_TRUE(home.ready);
        LiveSession s(REWIND2_EXE, {home.record.string()}, lang, dir,
                      {"TARVO_HOME=" + home.home.string(), RuntimeOf(dir), "XDG_DATA_HOME=" + (dir / "xdg").string()});
        PlaybackTour(s, "rewind2", lang, 5, 2, [&] {
            VisitPlaybackSettings(
                s, "rewind2",
                {QStringLiteral("Settings"), QStringLiteral("Set the download folder"), QStringLiteral("配置"),
                 QStringLiteral("配置下载路径")},
                dir);
            // Export with no file ticked asks for one.
            const AuditWalk view = s.walk(QStringLiteral("player view"));
            EscapeBox(
                s, QStringLiteral("export box"), [&] { ASSERT_TRUE(ClickShown(s, view, view.control(1054))); },
                "rewind2", "export");
            Visit(
                s, "rewind2", Both("About VQPlayer", "关于 VQPlayer"),
                [&] { ASSERT_TRUE(s.chooseFromMenuBar(1, Both("About VQPlayer...", "关于 VQPlayer"))); }, "about");
        });
        ExpectNoFindings(s);
    }
}

// ---- Fwpush: its server on a free port, the upgrade page searching
// loopback.

TEST_F(LiveWindows, Fwpush)
{
    for (const std::uint32_t lang : Languages()) {
        const fs::path dir = RunDir(lang);
        const fs::path home = dir / "home";
        fs::create_directories(home / "Firmware");
        fs::create_directories(home / "Data");
        std::ofstream(home / "Firmware" / "camera_v2.bin", std::ios::binary) << std::string(1000, 'f');
        std::ofstream(home / "Data" / "config.ini") << "[Discovery]\ndestination=127.0.0.1\ninterfaces=127.0.0.1\n";
        std::ofstream(home / "settings.ini") << "[SETTING]\nAutoRun=1\nPort=" << tarvo::testsupport::FreePort() << "\n";
        LiveSession s(FWPUSH_EXE, {}, lang, dir, {"TARVO_HOME=" + home.string(), RuntimeOf(dir)});
        AuditWalk w = Started(s, "frame");
        ASSERT_NE(FirstOfKind(w, "frame"), nullptr) << s.output();
        s.keys({}, FirstOfKind(w, "frame")->xid);
        Shot("fwpush", lang, "main");
        for (const AuditText& t : w.texts)
            if (t.where.endsWith(QLatin1String(" tab"))) {
                s.click(w, t.rect);
                s.walk(QStringLiteral("page %1").arg(t.text));
            }
        // Its About is on the toolbar, which draws its buttons into a
        // picture first: the walk gives them no place of their own to click.
        Visit(
            s, "fwpush", Both("Server address", "服务器地址"), [&] { ASSERT_TRUE(ClickShown(s, w, w.control(1014))); },
            "server");
        VisitFileDialog(
            s, "fwpush", kFolderCaption, dir, [&] { ASSERT_TRUE(ClickShown(s, w, w.control(1013))); },
            "folder");
        // Upgrade with no device ticked asks for one.
        EscapeBox(
            s, QStringLiteral("upgrade box"), [&] { ASSERT_TRUE(ClickShown(s, w, w.control(1022))); }, "fwpush",
            "upgrade");
        ExpectNoFindings(s);
    }
}

// ---- The small tools: each on a suite home with devices where it lists
// them.

struct ToolHome {
    ToolHome(const fs::path& dir, const std::vector<std::string>& sql) : home(dir / "home")
    {
        fs::create_directories(home / "Data");
        ::setenv("TARVO_HOME", home.c_str(), 1);
        tarvo::store::SetStoreSettings(tarvo::store::LoadStoreSettings());
        ready = tarvo::store::testing::MakeSystemDatabase((home / "Data" / "system data.accdb").string()) &&
                tarvo::store::OpenSystemDatabase() != 0;
        for (const std::string& statement : sql)
            ready = ready && tarvo::store::ExecuteSql(tarvo::store::SystemDatabase(), statement) >= 0;
        tarvo::store::CloseDatabases();
    }
    fs::path home;
    bool ready = false;
};

const std::vector<std::string> kCameras = {
    "INSERT INTO [Device] (ID, Type, ParentID, Host, HttpPort, RtspPort, ChannelNum, Name, [User], Password) "
    "VALUES (1000, 3, 0, '127.0.0.1', 80, 554, 1, 'Gate 1', 'admin', 'secret')",
    "INSERT INTO [Device] (ID, Type, ParentID, Host, HttpPort, RtspPort, ChannelNum, Name, [User], Password) "
    "VALUES (2000, 3, 0, '127.0.0.2', 80, 554, 1, 'Hall 2', 'admin', 'secret')"};

TEST_F(LiveWindows, Vaulthost)
{
    for (const std::uint32_t lang : Languages()) {
        const fs::path dir = RunDir(lang);
        const int port = tarvo::testsupport::FreePort();
        const ToolHome home(dir, {"UPDATE Vaulthost SET ListenIP = '127.0.0.1', ListenPort = " + std::to_string(port)});
        ASSERT_TRUE(home.ready);
        // Its boxes have the program file's name for their caption, in
        // either language.
        LiveSession s(VAULTHOST_EXE, {}, lang, dir, {"TARVO_HOME=" + home.home.string(), RuntimeOf(dir)},
                      {QStringLiteral("vaulthost")});
        const AuditWalk w = Started(s, nullptr);
        ASSERT_NE(MainDialog(w), nullptr) << s.output();
        s.keys({}, MainDialog(w)->xid);
        Shot("vaulthost", lang, "main");
        const AuditText* settings = w.control(1003);
        ASSERT_NE(settings, nullptr);
        Visit(
            s, "vaulthost", Both("Settings", "配置"), [&] { s.click(w, settings->rect); }, "settings");
        // Another port, typed in the settings, waits for the service's next
        // start, which a box tells.
        EscapeBox(
            s, QStringLiteral("restart box"),
            [&] {
                s.click(w, settings->rect);
                const AuditWalk shown =
                    s.walkUntilWindow(QStringLiteral("settings, another port"), Both("Settings", "配置"));
                const AuditWindow* dialog = shown.windowTitled(Both("Settings", "配置"));
                ASSERT_NE(dialog, nullptr);
                // The address list has the focus, the port comes next.
                std::vector<std::string> keys = {"Tab", "ctrl+a"};
                for (const char digit : std::to_string(port == 12345 ? 12346 : 12345)) keys.emplace_back(1, digit);
                keys.emplace_back("Return");
                s.keys(keys, dialog->xid);
            },
            "vaulthost", "restart");
        // Closing the window asks whether to end the service (a screen
        // without a tray keeps no icon to bring it back); Esc keeps it.
        EscapeBox(
            s, QStringLiteral("exit box"), [&] { s.keys({"alt+F4"}, MainDialog(w)->xid); }, "vaulthost", "exit");
        ExpectNoFindings(s);
    }
}

TEST_F(LiveWindows, Clockset)
{
    for (const std::uint32_t lang : Languages()) {
        const fs::path dir = RunDir(lang);
        const ToolHome home(dir, kCameras);
        ASSERT_TRUE(home.ready);
        LiveSession s(CLOCKSET_EXE, {}, lang, dir,
                      {"TARVO_HOME=" + home.home.string(), RuntimeOf(dir), "XDG_CONFIG_HOME=" + (dir / "config").string()},
                      {QStringLiteral("Gate 1"), QStringLiteral("Hall 2")});
        const AuditWalk w = Started(s, nullptr, {QStringLiteral("Gate 1")});
        ASSERT_NE(MainDialog(w), nullptr) << s.output();
        s.keys({}, MainDialog(w)->xid);
        Shot("clockset", lang, "main");
        // The clock of a device that nobody answers for cannot be read.
        ASSERT_TRUE(s.clickText(w, {QStringLiteral("Gate 1")}, 1, 1, QStringLiteral(" cell")));
        EscapeBox(
            s, QStringLiteral("read-failed box"), [&] { ASSERT_TRUE(ClickShown(s, w, w.control(1017))); }, "clockset",
            "read-failed");
        ExpectNoFindings(s);
        s.end();

        // A device table that cannot be read is told before the window shows.
        const fs::path brokenDir = RunDir(lang, "broken");
        const ToolHome broken(brokenDir, {"DROP TABLE [Device]"});
        ASSERT_TRUE(broken.ready);
        LiveSession b(CLOCKSET_EXE, {}, lang, brokenDir,
                      {"TARVO_HOME=" + broken.home.string(), RuntimeOf(brokenDir),
                       "XDG_CONFIG_HOME=" + (brokenDir / "config").string()});
        EscapeBox(
            b, QStringLiteral("no-devices box"), [] {}, "clockset", "no-devices");
        ASSERT_NE(MainDialog(Started(b, nullptr)), nullptr) << b.output();
        ExpectNoFindings(b);
    }
}

TEST_F(LiveWindows, Broadcast)
{
    for (const std::uint32_t lang : Languages()) {
        const fs::path dir = RunDir(lang);
        const ToolHome home(dir, kCameras);
        ASSERT_TRUE(home.ready);
        LiveSession s(BROADCAST_EXE, {}, lang, dir, {"TARVO_HOME=" + home.home.string(), RuntimeOf(dir)},
                      {QStringLiteral("Gate 1"), QStringLiteral("Hall 2")});
        const AuditWalk w = Started(s, nullptr, {QStringLiteral("Gate 1")});
        ASSERT_NE(MainDialog(w), nullptr) << s.output();
        s.keys({}, MainDialog(w)->xid);
        Shot("broadcast", lang, "main");
        // Start with nobody to broadcast to asks for a device.
        EscapeBox(
            s, QStringLiteral("empty-list box"), [&] { ASSERT_TRUE(ClickShown(s, w, w.control(1014))); }, "broadcast",
            "empty-list");
        // A device chosen, its door of unknown state is not locked, and a
        // device that nobody answers for switches no siren on.
        ASSERT_TRUE(s.clickText(w, {QStringLiteral("Gate 1")}, 1, 1, QStringLiteral(" cell")));
        EscapeBox(
            s, QStringLiteral("lock box"), [&] { ASSERT_TRUE(ClickShown(s, w, w.control(1004))); }, "broadcast",
            "lock");
        EscapeBox(
            s, QStringLiteral("siren box"), [&] { ASSERT_TRUE(ClickShown(s, w, w.control(1006))); }, "broadcast",
            "siren");
        ExpectNoFindings(s);
    }
}

TEST_F(LiveWindows, Convbox)
{
    for (const std::uint32_t lang : Languages()) {
        const fs::path dir = RunDir(lang);
        const fs::path home = dir / "home";
        fs::create_directories(home / "Data");
        // The output folder is a file: the day's folder cannot be made.
        const fs::path blocked = dir / "blocked";
        std::ofstream(blocked) << "";
        std::ofstream(home / "Data" / "config.ini") << "[Convbox]\nOutPath=" << blocked.string() << "\n";
        LiveSession s(CONVBOX_EXE, {}, lang, dir, {"TARVO_HOME=" + home.string(), RuntimeOf(dir)});
        const AuditWalk w = Started(s, nullptr);
        ASSERT_NE(MainDialog(w), nullptr) << s.output();
        s.keys({}, MainDialog(w)->xid);
        Shot("convbox", lang, "main");
        VisitFileDialog(
            s, "convbox", kOpenCaption, dir, [&] { ASSERT_TRUE(ClickShown(s, w, w.control(1001))); },
            "add");
        VisitFileDialog(
            s, "convbox", kFolderCaption, dir, [&] { ASSERT_TRUE(ClickShown(s, w, w.control(1004))); },
            "folder");
        EscapeBox(
            s, QStringLiteral("no-folder box"), [&] { ASSERT_TRUE(ClickShown(s, w, w.control(1008))); }, "convbox",
            "no-folder");
        ExpectNoFindings(s);
    }
}

}  // namespace
