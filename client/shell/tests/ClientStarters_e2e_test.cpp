// The real tarvo-client on an X server managed by openbox starts the
// suite's programs from its menu (the keys the operator presses): Clockset
// of this build is started from the program folder and raised, not started
// again, on a second press; an "app name" that names no program of the
// suite is refused with a message. The device search, limited to loopback,
// finds devsim's cameras and intercom on one address; the operator adds
// them all: the cameras on other ports and the intercom (as a camera) come
// in, the one stored already is listed as not added, and the device tree
// lists them. Screen shots in
// <build>/artifacts/client-starters-*.png.

#include "client/shell/tests/ClientProcess.h"
#include "client/shell/tests/DesktopTools.h"

#include <signal.h>

#include <QImage>
#include <fstream>
#include <regex>

#include "ipc/IpcClient.h"
#include "ipc/IpcServer.h"
#include "ipc/tests/HostilePeer.h"
#include "profile/Profile.h"
#include "store/AccessDb.h"
#include "store/ClientDatabases.h"
#include "store/StoreSettings.h"
#include "support/RunProgram.h"
#include "support/WaitFor.h"

namespace {

using namespace client::testing;
using tarvo::testsupport::kPeerWaitMs;
using tarvo::testsupport::RunProgram;
using tarvo::testsupport::WaitFor;

class ClientStartersTest : public ClientProcessTest {
protected:
    void Shot(const std::string& name) { SaveScreenShot("client-starters-" + name); }
    void Click(const std::string& window, int x, int y)
    {
        Xdotool({"mousemove", "--sync", "--window", window, std::to_string(x), std::to_string(y), "click", "1"});
    }
    // A copy of the Client in a program folder of its own, with the test's
    // stand-in as the watchdog beside it; returns the copy.
    fs::path WatchdogFolder()
    {
        const fs::path programs = Home().parent_path() / "programs";
        fs::create_directories(programs);
        fs::copy_file(CLIENT_EXE, programs / "tarvo-client");
        fs::copy_file(STANDIN_EXE, programs / "VQVigilor");
        return programs / "tarvo-client";
    }
    // The stand-in's environment: its window as the watchdog's, its lines
    // into `log`.
    static std::vector<std::string> WatchdogEnv(const fs::path& log)
    {
        return {"TARVO_STANDIN_CAPTION=TarvoGuardian", "TARVO_STANDIN_CLASS=WATCHDOGAPP",
                "TARVO_STANDIN_LOG=" + log.string()};
    }
    static std::string Read(const fs::path& file)
    {
        std::ifstream in(file);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // Another program with a window of the watchdog's class and caption.
    PeerProcess& StartForeignWatchdog(const fs::path& log)
    {
        const fs::path foreign = Home().parent_path() / "foreign" / "VQVigilor";
        fs::create_directories(foreign.parent_path());
        fs::copy_file(STANDIN_EXE, foreign);
        PeerProcess::Options options;
        options.env = WatchdogEnv(log);
        m_peers.push_back(std::make_unique<PeerProcess>(std::vector<std::string>{foreign.string()}, options));
        EXPECT_TRUE(WaitFor([&] { return !Read(log).empty(); }, kPeerWaitMs));
        return *m_peers.back();
    }
    // Closes the Client as the operator does: Alt+F4, then Enter on the question.
    int Close(PeerProcess& client) { return CloseConfirmed(client, Window("Tarvo_Pro")); }
    std::vector<std::unique_ptr<PeerProcess>> m_peers;

    // The running copies of the program file.
    static std::vector<pid_t> Running(const fs::path& program)
    {
        std::vector<pid_t> pids;
        for (const ipc::RunningProgram& p : ipc::IpcClient::runningPrograms())
            if (p.exe == program.string()) pids.push_back(p.pid);
        return pids;
    }
};

TEST_F(ClientStartersTest, TheMenuStartsAProgramOnceAndRefusesAForeignOne)
{
    tarvo::testsupport::ClientHomeSetup setup;
    setup.autoLogin = true;
    MakeHome(setup);
    const fs::path clockset = fs::canonical(fs::path(CLIENT_EXE).parent_path() / "clockset");
    ASSERT_TRUE(WritePrivateProfileString("Clockset", "app name", "Clockset.exe", Home() / "Data" / "config.ini"));
    ASSERT_TRUE(WritePrivateProfileString("Relayhub", "app name", "/bin/sh", Home() / "Data" / "config.ini"));
    PeerProcess& client = StartClient({"QT_QPA_PLATFORM=xcb", "TARVO_LANG=1033"});
    ASSERT_TRUE(client.Started());
    ASSERT_TRUE(WaitFor([&] { return WindowCount("Tarvo_Pro") == 1; }, kPeerWaitMs)) << client.Output();
    const std::string frame = Window("Tarvo_Pro");

    // Tools > Device clock sync (Alt+T, Y): Clockset of this build comes up;
    // pressed again while the frame does not yet take its first keys.
    const auto started = [&] { return LogText().find("Started " + clockset.string()) != std::string::npos; };
    ASSERT_TRUE(WaitFor(
        [&] {
            MenuKeys(frame, "alt+t", "y");
            return WaitFor(started, 30000);
        },
        kPeerWaitMs))
        << client.Output();
    ASSERT_TRUE(WaitFor([&] { return WindowCount("Clockset") == 1; }, kPeerWaitMs)) << client.Output();
    ASSERT_TRUE(WaitFor([&] { return !Running(clockset).empty(); }, kPeerWaitMs));
    Shot("clockset");
    // A second press raises it: still one copy. Clockset comes up when it
    // takes the request, a moment after the press: keys sent before then
    // would reach Clockset instead of the frame.
    const std::string clocksetWindow = Window("Clockset");
    ASSERT_TRUE(WaitFor(
        [&] {
            MenuKeys(frame, "alt+t", "y");
            return WaitFor([&] { return Xdotool({"getactivewindow"}) == clocksetWindow; }, 30000);
        },
        kPeerWaitMs));
    // Relay server (Alt+T, L), set up with another program, is refused with
    // a message.
    ASSERT_TRUE(WaitFor(
        [&] {
            MenuKeys(frame, "alt+t", "l");
            return WaitFor([&] { return WindowCount("Tarvo_Pro") == 2; }, 30000);
        },
        kPeerWaitMs))
        << client.Output();
    EXPECT_EQ(Running(clockset).size(), 1u);
    EXPECT_EQ(ClientProcessTest::Count(LogText(), "Started " + clockset.string()), 1) << LogText();
    for (pid_t pid : Running(clockset)) ::kill(pid, SIGTERM);
    EXPECT_TRUE(WaitFor([&] { return Running(clockset).empty() && WindowCount("Clockset") == 0; }, kPeerWaitMs));
    Shot("refused");
    RunProgram({"xdotool", "key", "Return"});
    EXPECT_TRUE(WaitFor([&] { return WindowCount("Tarvo_Pro") == 1; }, kPeerWaitMs));
    EXPECT_EQ(client.Stop(), 0) << "the Client ran until SIGTERM ended it";
}

TEST_F(ClientStartersTest, TheSearchAddsWhatIsNotThereAndSaysWhatItLeftOut)
{
    PeerProcess devsim({DEVSIM_EXE, "--camera", "0", "--camera", "0", "--intercom", "0", "--search", "0"});
    ASSERT_TRUE(devsim.WaitForLine("ready")) << devsim.Output();
    std::smatch found;
    const std::string devsimOut = devsim.Output();
    ASSERT_TRUE(std::regex_search(devsimOut, found, std::regex("search 0\\.0\\.0\\.0:(\\d+)"))) << devsimOut;
    std::vector<int> ports;
    const std::regex listening("(camera|intercom) 127\\.0\\.0\\.1:(\\d+)");
    for (std::sregex_iterator it(devsimOut.begin(), devsimOut.end(), listening); it != std::sregex_iterator(); ++it)
        ports.push_back(std::stoi((*it)[2].str()));
    ASSERT_EQ(ports.size(), 3u) << devsimOut;
    // The first camera is stored already, at its address and port.
    tarvo::testsupport::ClientHomeSetup setup;
    setup.autoLogin = true;
    tarvo::testsupport::ClientHomeCamera stored;
    stored.name = "Stored";
    stored.host = "127.0.0.1";
    stored.rtspPort = stored.httpPort = ports[0];
    setup.cameras.push_back(stored);
    MakeHome(setup);
    const fs::path ini = Home() / "Data" / "config.ini";
    ASSERT_TRUE(WritePrivateProfileString("Discovery", "port", found[1].str().c_str(), ini));
    ASSERT_TRUE(WritePrivateProfileString("Discovery", "interfaces", "127.0.0.1", ini));
    PeerProcess& client = StartClient({"QT_QPA_PLATFORM=xcb", "TARVO_LANG=1033"});
    const std::string frame = Window("Tarvo_Pro");
    ASSERT_FALSE(frame.empty()) << client.Output();
    // The device tree's pane before (the left column below the PTZ pane).
    const QRect tree(0, 470, 256, 320);
    const QImage before = Screen().copy(tree);

    // Tools > Search tool (Alt+T, S).
    ASSERT_TRUE(OpenFromMenu(frame, "alt+t", "s", "Search")) << client.Output();
    const std::string search = Window("Search");
    ASSERT_FALSE(search.empty()) << client.Output();
    // Selecting all and adding asks for the login of the devices not there
    // yet. A click that comes before the dialog takes input is lost: search
    // again until the rows come; a box that lists a row added alone as
    // there already is answered.
    const auto otherWindow = [&] {
        std::string other;
        for (const std::string& id : SearchWindows("Tarvo_Pro"))
            if (id != frame) other = id;
        return other;
    };
    const auto answer = [&](const std::string& window) {
        tarvo::testsupport::ActivateWindow(window);
        Xdotool({"key", "Return"});
        return WaitFor([&] { return WindowCount("Tarvo_Pro") == 1; }, kPeerWaitMs);
    };
    std::string login;
    ASSERT_TRUE(WaitFor(
        [&] {
            Click(search, 55, 442);  // Search
            return WaitFor(
                [&] {
                    Click(search, 375, 300);
                    Xdotool({"key", "ctrl+a"});
                    Click(search, 155, 442);  // Add
                    login = tarvo::testsupport::SearchWindow({"--onlyvisible", "--name", "^Add found devices$"});
                    if (const std::string box = otherWindow(); login.empty() && !box.empty()) answer(box);
                    return !login.empty();
                },
                30000);
        },
        kPeerWaitMs))
        << client.Output();
    Shot("search-login");
    Click(login, 200, 150);  // OK, the login prefilled
    ASSERT_TRUE(Gone("Add found devices"));
    // The stored camera is listed as not added.
    std::string box;
    ASSERT_TRUE(WaitFor([&] { return !(box = otherWindow()).empty(); }, kPeerWaitMs))
        << "no list of the devices not added";
    Shot("search-not-added");
    EXPECT_TRUE(answer(box));
    // Added again, all three are there already: one box lists them.
    Click(search, 375, 300);
    Xdotool({"key", "ctrl+a"});
    Click(search, 155, 442);  // Add
    ASSERT_TRUE(WaitFor([&] { return !(box = otherWindow()).empty(); }, kPeerWaitMs))
        << "no list of the devices there already";
    EXPECT_TRUE(answer(box));
    Click(search, 375, 300);
    Xdotool({"key", "Escape"});
    ASSERT_TRUE(Gone("Search"));
    EXPECT_TRUE(WaitFor([&] { return Screen().copy(tree) != before; }, kPeerWaitMs)) << "the tree lists the cameras";
    Shot("search");
    EXPECT_EQ(client.Stop(), 0) << "the Client ran until SIGTERM ended it";

    // Every device once, the intercom a camera of the table.
    std::string rows;
    {
        ::setenv("TARVO_HOME", Home().c_str(), 1);
        const tarvo::store::StoreSettings saved = tarvo::store::GetStoreSettings();
        tarvo::store::StoreSettings settings;
        settings.homeDir = Home().string();
        tarvo::store::SetStoreSettings(settings);
        tarvo::store::Recordset rs;
        if (tarvo::store::OpenClientDatabases().Opened() &&
            tarvo::store::OpenRecordset(tarvo::store::SystemDatabase(), rs,
                                        "SELECT [Type], [Host], [RtspPort] FROM [Device] ORDER BY [RtspPort]") == 1)
            for (rs.MoveFirst(); !rs.IsEOF(); rs.MoveNext())
                rows += rs.GetField("Type").ToText() + "|" + rs.GetField("Host").ToText() + "|" +
                        rs.GetField("RtspPort").ToText() + "\n";
        tarvo::store::CloseDatabases();
        tarvo::store::SetStoreSettings(saved);
        ::unsetenv("TARVO_HOME");
    }
    std::vector<int> sorted = ports;
    std::sort(sorted.begin(), sorted.end());
    std::string expected;
    for (int port : sorted) expected += "3|127.0.0.1|" + std::to_string(port) + "\n";
    EXPECT_EQ(rows, expected);
}

// Another program of this user sends the Client every message number with
// made-up pointers, every command, copy-data and a request to raise it:
// the Client lives, takes none of it, opens no window and reports the
// refusals once each, within a bound. Message 6025 from a program named
// patchrun that is not the one beside the Client is refused too; the
// suite's Patchrun (this build's, beside the Client) closes the Client and
// starts the update.
TEST_F(ClientStartersTest, OtherProgramsReachOnlyWhatTheClientTakes)
{
    tarvo::testsupport::ClientHomeSetup setup;
    setup.autoLogin = true;
    MakeHome(setup);
    PeerProcess& client = StartClient({"QT_QPA_PLATFORM=xcb", "TARVO_LANG=1033"});
    ipc::RemoteWindow frame;
    ASSERT_TRUE(WaitFor([&] { return bool(frame = ipc::IpcClient::findWindow("", "Tarvo_Pro")); }, kPeerWaitMs))
        << client.Output();
    ASSERT_TRUE(WaitFor([&] { return WindowCount("Tarvo_Pro") == 1; }, kPeerWaitMs));

    EXPECT_EQ(ipc::testing::HostilePeerFault("Tarvo_Pro", frame.pid, [&] { return LogText(); }), "")
        << client.Output();
    const fs::path foreign = Home().parent_path() / "launcher" / "patchrun";
    fs::create_directories(foreign.parent_path());
    fs::copy_file(IPC_PEER, foreign);
    ASSERT_EQ(RunProgram({foreign.string(), "send", "Tarvo_Pro", "post:6025=0"}), 0);

    EXPECT_FALSE(client.Ended()) << client.Output();
    EXPECT_EQ(WindowCount("Tarvo_Pro"), 1) << "no question, no message box";
    Shot("hostile");
    // Reported apart from the first program's.
    const std::string log = LogText();
    EXPECT_EQ(ClientProcessTest::Count(log, "ipc: refused message 6025 (0x1789) from " + fs::canonical(foreign).string()),
              1)
        << log;

    // The update launcher of the program folder, with an update that
    // records its arguments.
    const fs::path download = Home() / "download";
    fs::create_directories(download);
    {
        std::ofstream script(download / "update.sh");
        script << "#!/bin/sh\necho \"$@\" > \"$(dirname \"$0\")/ran.txt\"\n";
    }
    fs::permissions(download / "update.sh", fs::perms::owner_all);
    PeerProcess::Options options;
    options.env = {"TARVO_HOME=" + Home().string()};
    PeerProcess patchrun({PATCHRUN_EXE, "ajgsc_jzc3153-update.sh", "/S"}, options);
    EXPECT_EQ(client.Wait(), 0) << client.Output();
    EXPECT_EQ(patchrun.Wait(), 0) << patchrun.Output();
    EXPECT_NE(LogText().find("The update launcher closes the Client"), std::string::npos);
    EXPECT_TRUE(WaitFor([&] { return Read(download / "ran.txt") == "/S\n"; }, kPeerWaitMs)) << patchrun.Output();
}

// The watchdog message 0xDC4 (3524) as the stand-in logs it.
std::string WatchdogPost(int wParam) { return "VQVigilor post 3524 " + std::to_string(wParam); }

TEST_F(ClientStartersTest, TheWatchdogStartsWhenSetHearsTheHeartbeatAndEndsWithTheClient)
{
    tarvo::testsupport::ClientHomeSetup setup;
    setup.autoLogin = true;
    setup.startWatchDog = true;
    MakeHome(setup);
    const fs::path foreignLog = Home().parent_path() / "foreign.log";
    PeerProcess& foreign = StartForeignWatchdog(foreignLog);
    const fs::path client = WatchdogFolder();
    const fs::path log = Home().parent_path() / "watchdog.log";
    std::vector<std::string> env = WatchdogEnv(log);
    env.insert(env.end(), {"QT_QPA_PLATFORM=xcb", "TARVO_LANG=1033",
                           "LD_LIBRARY_PATH=" + fs::path(CLIENT_EXE).parent_path().string()});
    PeerProcess& process = StartClient(env, client);
    ASSERT_TRUE(process.Started());

    // Started from the program folder with its one word, once; the 2 s
    // heartbeat follows.
    ASSERT_TRUE(WaitFor([&] { return Read(log).find(WatchdogPost(1)) != std::string::npos; }, kPeerWaitMs))
        << Read(log) << LogText();
    const std::string word = "VQVigilor\tappname=" + fs::canonical(client).string() +
                             "@windowname=Tarvo_Pro@guardianwindowname=TarvoGuardian@\n";
    EXPECT_EQ(ClientProcessTest::Count(Read(log), "VQVigilor\tappname="), 1) << Read(log);
    EXPECT_NE(Read(log).find(word), std::string::npos) << Read(log);
    Shot("watchdog");

    // Closing tells it to end, and it does.
    EXPECT_EQ(Close(process), 0) << process.Output();
    EXPECT_NE(Read(log).find(WatchdogPost(2)), std::string::npos) << Read(log);
    EXPECT_TRUE(WaitFor([&] { return Running(client.parent_path() / "VQVigilor").empty(); }, kPeerWaitMs));
    // The other program's window heard nothing.
    EXPECT_EQ(Read(foreignLog).find("post"), std::string::npos) << Read(foreignLog);
    foreign.Stop();
}

TEST_F(ClientStartersTest, AWatchdogNotSetIsNotStartedButARunningOneHearsStartAndEnd)
{
    tarvo::testsupport::ClientHomeSetup setup;
    setup.autoLogin = true;
    MakeHome(setup);
    const fs::path foreignLog = Home().parent_path() / "foreign.log";
    PeerProcess& foreign = StartForeignWatchdog(foreignLog);
    const fs::path client = WatchdogFolder();
    // The watchdog runs already (the operator started it).
    const fs::path log = Home().parent_path() / "watchdog.log";
    PeerProcess::Options options;
    options.env = WatchdogEnv(log);
    PeerProcess watchdog({(client.parent_path() / "VQVigilor").string()}, options);
    ASSERT_TRUE(WaitFor([&] { return !Read(log).empty(); }, kPeerWaitMs));

    PeerProcess& process = StartClient({"QT_QPA_PLATFORM=xcb", "TARVO_LANG=1033", "TARVO_STANDIN_LOG=" + log.string(),
                                        "LD_LIBRARY_PATH=" + fs::path(CLIENT_EXE).parent_path().string()},
                                       client);
    ASSERT_TRUE(process.Started());
    // wParam 0 at the frame's creation.
    ASSERT_TRUE(WaitFor([&] { return Read(log).find(WatchdogPost(0)) != std::string::npos; }, kPeerWaitMs))
        << Read(log) << process.Output();
    ASSERT_FALSE(Window("Tarvo_Pro").empty());
    // The end at close, though the watchdog is not set; no heartbeat and
    // no second copy meanwhile.
    EXPECT_EQ(Close(process), 0) << process.Output();
    EXPECT_EQ(watchdog.Wait(), 0);
    const std::string heard = Read(log);
    EXPECT_NE(heard.find(WatchdogPost(2)), std::string::npos) << heard;
    EXPECT_EQ(heard.find(WatchdogPost(1)), std::string::npos) << heard;
    EXPECT_EQ(ClientProcessTest::Count(heard, "VQVigilor\n"), 1) << heard;  // only the test's own start
    EXPECT_EQ(heard.find("appname="), std::string::npos) << heard;
    EXPECT_EQ(Read(foreignLog).find("post"), std::string::npos) << Read(foreignLog);
    foreign.Stop();
}

}  // namespace
