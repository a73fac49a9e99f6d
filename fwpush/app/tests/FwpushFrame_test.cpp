// Fwpush's windows offscreen in this process: the frame on the real file
// server fetched by curl, its log box, speed panes, commands and exit, the
// tool bar of the upgrade page, the server address dialog, and the
// settings helpers.
#include "fwpush/app/CMainFrame.h"
#include "fwpush/app/CWebServerApp.h"
#include "fwpush/app/FwpushSettings.h"
#include "fwpush/app/RefusalLog.h"
#include "fwpush/app/ServerPathConfigDlg.h"
#include "sim/SimRecorder.h"
#include "sim/SimServer.h"
#include "toolkit/Translate.h"

#include "fwpush/slogger/Logger.h"
#include "lang/CLanguage2.h"
#include "net/LocalIPv4Addresses.h"
#include "paths/Paths.h"
#include "support/RunProgram.h"
#include "support/TestFiles.h"
#include "textids/Fwpush.h"
#include "ui/Codes.h"
#include "ui/Messages.h"
#include "ui/TrayIcon.h"
#include "ui/testing/DialogScript.h"
#include "ui/testing/MessageBoxScript.h"
#include "ui/testing/PumpUntil.h"

#include <gtest/gtest.h>

#include <QPushButton>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <algorithm>
#include <cerrno>
#include <vector>

#include <arpa/inet.h>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// SetUpTestSuite calls both before the first frame is created.
void registerFwpushDialogs();
void registerFwpushResources();

namespace fs = std::filesystem;
using fwpush::CMainFrame;
using ui::testing::pumpUntil;

namespace {

constexpr int kWaitMs = 60000;  // a loaded machine answers late, not never

// Gives each test a program folder of its own with firmware, discovery settings and a tray host
// that seems present. A test writes its settings first and then creates the frame, which reads
// them. Quitting and the device library's cleanup are replaced by counters, so an exit can be
// checked without ending the test process.
class FwpushTest : public ::testing::Test {
protected:
    // Runs once for the whole suite; the application object, language and registrations are shared
    // by its tests, so a test that changes the language has to set it back.
    static void SetUpTestSuite()
    {
        fwpush::TheLXApp().InitInstance(nullptr, nullptr, u"", 0);
        CLanguage2::instance()->SetInitLang(10);
        registerFwpushDialogs();
        registerFwpushResources();
    }
    void SetUp() override
    {
        // The process id keeps test processes that run at the same time out of each other's
        // folder.
        home = fs::temp_directory_path() / ("fwpush_frame_" + std::to_string(::getpid()));
        // A run that crashed may have left a folder under the same process id.
        fs::remove_all(home);
        fs::create_directories(home / "Firmware");
        // The upgrade page searches for devices on loopback only.
        fs::create_directories(home / "Data");
        std::ofstream(home / "Data" / "config.ini") << "[Discovery]\ndestination=127.0.0.1\ninterfaces=127.0.0.1\n";
        ::setenv("TARVO_HOME", home.c_str(), 1);
        std::ofstream(home / "Firmware" / "fw.bin") << "firmware bytes";
        // Pretends that a tray exists, so closing the window hides it.
        // CloseHidesOrExitsWithoutTrayHost swaps the probe for one that says no.
        ui::TrayIcon::setHostProbe([] { return true; });
    }
    void TearDown() override
    {
        // The frame goes first, as its server and log still use the folder; then the log is shut
        // down, and last the files are removed.
        frame.reset();
        slogger::Shutdown();
        ui::TrayIcon::setHostProbe(nullptr);
        fs::remove_all(home);
    }
    // Replaces the whole file. The stream is a temporary, so the file is written and closed before
    // the next statement creates a frame.
    void WriteSettings(const std::string& lines) { std::ofstream(home / "settings.ini") << "[SETTING]\n"
                                                                                        << lines; }
    void CreateFrame()
    {
        CMainFrame::Options options;
        options.quit = [this] { ++quits; };
        // Records at the moment of the cleanup whether recorder threads still ran, which could no
        // longer be seen afterwards.
        options.cleanupDeviceLibrary = [this] {
            ++cleanups;
            recordersAtCleanup = frame->View().Page().RecordersRunning();
        };
        // Assigned before Create runs, because the callbacks above reach through `frame`.
        frame = std::make_unique<CMainFrame>(options);
        // A failure here leaves just this helper, not the test that called it.
        ASSERT_TRUE(frame->Create(QStringLiteral("Fwpush")));
    }
    // Handles events while it waits, since log lines reach the box through the event loop; a plain
    // sleep would not see them arrive.
    bool LogShows(const QString& text)
    {
        return pumpUntil([&] { return frame->View().LogText().contains(text); }, kWaitMs);
    }
    static std::string Text(int id) { return tr(id).toStdString(); }

    fs::path home;
    std::unique_ptr<CMainFrame> frame;
    int quits = 0;
    int cleanups = 0;
    // False is also the starting value, so it proves something just together with cleanups being
    // 1.
    bool recordersAtCleanup = false;
};

}  // namespace

TEST_F(FwpushTest, AutoRunServesCurlAndLogsTheRequest)
{
    // Port 0 lets the system choose a free port. BoundPort returns the chosen one, while the log
    // line shows the configured 0.
    WriteSettings("AutoRun=1\nPort=0\n");
    CreateFrame();
    ASSERT_TRUE(frame->Server().IsRunning());
    EXPECT_TRUE(LogShows(QStringLiteral("HTTP 服务器启动中...")));
    // 5000 connections, or fewer when the descriptors allow fewer.
    EXPECT_LE(frame->Server().MaxConnections(), 5000);
    EXPECT_TRUE(LogShows(QStringLiteral("HTTP 服务器启动成功,根目录[%1],端口[0],最大连接数[%2].")
                             .arg(QString::fromStdString((home / "Firmware").string()))
                             .arg(frame->Server().MaxConnections())));
    // Item 0 is start and item 1 is stop; the one that matches the server's state is checked.
    EXPECT_EQ(frame->View().Page().ToolBar().GetCheck(0), 1);
    EXPECT_EQ(frame->View().Page().ToolBar().GetCheck(1), 0);

    const std::string url = "http://127.0.0.1:" + std::to_string(frame->Server().BoundPort()) + "/fw.bin";
    const fs::path out = home / "out.bin";
    std::string output;
    // curl runs on a thread of its own because this one has to keep handling events for the log
    // lines to appear.
    std::thread curl([&] {
        tarvo::testsupport::Redirect redirect;
        redirect.out = out;
        tarvo::testsupport::RunProgram({"curl", "-s", "--max-time", "60", url}, redirect);
    });
    // EXPECT rather than ASSERT up to the join: returning early would destroy a thread that can
    // still be joined, which ends the process.
    EXPECT_TRUE(LogShows(QStringLiteral("] - 请求资源[/fw.bin],响应码: 200.")));
    EXPECT_TRUE(LogShows(QStringLiteral("] - 连接被关闭[数据发送完毕],总计发送数据[")));
    // curl has to be finished before its output file is read.
    curl.join();
    EXPECT_EQ(tarvo::testsupport::ReadText(out), "firmware bytes");
    // The same lines went to the log file.
    EXPECT_NE(tarvo::testsupport::ReadText(home / "Log" / "HTTPServerLOG.TXT").find("请求资源[/fw.bin],响应码: 200."),
              std::string::npos);
}

TEST_F(FwpushTest, StartAndStopCommandsAndToolBar)
{
    // Without AutoRun the frame comes up with its server stopped.
    WriteSettings("Port=0\n");
    CreateFrame();
    EXPECT_FALSE(frame->Server().IsRunning());
    EXPECT_TRUE(LogShows(QStringLiteral("HTTP 服务器未启动: 按\"开启\"后才提供服务.")));

    // The tool bar's items post their commands to the main window.
    frame->View().Page().sendMessage(LXToolBar::kItemClicked, 0, 0);
    // The click posts its command, so the server starts some time later and the test has to wait
    // for it.
    ASSERT_TRUE(pumpUntil([&] { return frame->Server().IsRunning(); }, kWaitMs));
    frame->sendMessage(ui::WM_COMMAND, fwpush::kCmdStartServer, 0);  // not available: ignored
    frame->View().Page().sendMessage(LXToolBar::kItemClicked, 1, 0);
    ASSERT_TRUE(pumpUntil([&] { return !frame->Server().IsRunning(); }, kWaitMs));
    EXPECT_TRUE(LogShows(QStringLiteral("HTTP 服务器停止服务.")));
    EXPECT_EQ(frame->View().Page().ToolBar().GetCheck(1), 1);
    EXPECT_EQ(frame->View().Page().ToolBar().GetCheck(0), 0);

    // sendMessage returns after the command was handled, so the box can be checked at once,
    // without pumping.
    frame->sendMessage(ui::WM_COMMAND, fwpush::kCmdClearLog, 0);
    EXPECT_EQ(frame->View().LogText(), QString());

    // Exit: the server stops, the device library ends, the program quits.
    frame->sendMessage(ui::WM_COMMAND, fwpush::kCmdStartServer, 0);
    ASSERT_TRUE(frame->Server().IsRunning());
    // Item 2 is exit. Its command is posted like those of the other items, hence the wait for the
    // quit callback.
    frame->View().Page().sendMessage(LXToolBar::kItemClicked, 2, 0);
    ASSERT_TRUE(pumpUntil([&] { return quits == 1; }, kWaitMs));
    EXPECT_FALSE(frame->Server().IsRunning());
    // Exactly one cleanup: the device library must not be ended twice.
    EXPECT_EQ(cleanups, 1);
    EXPECT_FALSE(frame->Tray().isAdded());
}

// A recorder installing its firmware (it reports no end, so it would poll
// for hours): the exit command is refused with 119 and everything keeps
// running; the end asked by SIGTERM cancels the upgrade, and the device
// library ends only after the recorder thread has.
TEST_F(FwpushTest, ExitIsRefusedDuringARecorderUpgradeAndSigtermCancelsIt)
{
    devsim::SimRecorder recorder;
    devsim::SimRecorderState state = recorder.State();
    // The device offers this one state on every poll, so the upgrade stays running until something
    // cancels it.
    state.upgradeResults = {"start:"};
    recorder.SetState(state);
    devsim::SimServer server(recorder);
    ASSERT_TRUE(server.Start());
    const fs::path firmware = home / "nvr.bin";
    std::ofstream(firmware, std::ios::binary) << std::string(50000, 'n');
    // Device type 3 puts the upgrade page on recorders, and RecorderFirmware names the file it
    // sends them.
    WriteSettings("AutoRun=1\nPort=0\nUpgradeDeviceType=3\nRecorderFirmware=" + firmware.string() + "\n");
    CreateFrame();
    fwpush::CSettingDlg& page = frame->View().Page();
    const int row = page.List().AddRow({"1", "NVR N8", "V1", "nvr", "127.0.0.1", QString::number(server.Port()), "554",
                                        "02:00:00:00:00:01", "admin", "*****"});
    // The list shows asterisks in the password column; the upgrade takes the real password from
    // the row's own field.
    page.List().Row(row)->password = "12345";
    page.List().setCheck(row, true);
    {
        // Answers the question OnUpgrade asks, which would otherwise wait for a user.
        ui::testing::MessageBoxScript boxes;
        boxes.expect(tr(textids::fwpush::kAfterSavingEveryDeviceTakesCurrent));
        page.OnUpgrade();
    }
    // Looks for the install command among the requests the simulated recorder received. Once it is
    // there the upgrade is really under way, and an exit asked earlier would not test the refusal.
    const auto installing = [&] {
        for (const std::string& request : recorder.Requests())
            if (request.find("action=upgradelocalnow") != std::string::npos) return true;
        return false;
    };
    ASSERT_TRUE(pumpUntil(installing, kWaitMs));

    frame->sendMessage(ui::WM_COMMAND, fwpush::kCmdExit, 0);
    // The refusal is waited for first, so the checks below see the state after the exit command
    // was handled.
    EXPECT_TRUE(LogShows(tr(textids::fwpush::kServiceCannotBeStoppedNow)));
    EXPECT_EQ(quits, 0);
    EXPECT_EQ(cleanups, 0);
    EXPECT_TRUE(frame->Server().IsRunning());
    EXPECT_TRUE(page.RecordersRunning());

    // Terminate has done everything when it returns: the checks follow without pumping events.
    frame->Terminate();
    EXPECT_EQ(quits, 1);
    EXPECT_EQ(cleanups, 1);
    // The cleanup ran once, so this false was recorded by it and shows that the recorder threads
    // had ended before.
    EXPECT_FALSE(recordersAtCleanup);
    EXPECT_FALSE(frame->Server().IsRunning());
    EXPECT_FALSE(frame->Tray().isAdded());
    // The cancelled upgrade never reached the restart of the device.
    EXPECT_FALSE(recorder.State().rebooted);
}

// Covers a start failure twice, with and without somebody to choose another port.
TEST_F(FwpushTest, PortInUseLeavesTheStopItemChecked)
{
    // A listening socket on a port the system picked stands for the other program. It stays open
    // to the end, so that both frames find the port taken.
    int busy = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(busy, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(busy, 1), 0);
    socklen_t len = sizeof addr;
    ::getsockname(busy, reinterpret_cast<sockaddr*>(&addr), &len);
    const int port = ntohs(addr.sin_port);
    WriteSettings("AutoRun=1\nPort=" + std::to_string(port) + "\n");
    {
        // With someone at the screen the window stays, for another port.
        ui::testing::MessageBoxScript someone;
        // The script alive in this scope is what stands for a person at the screen; the second
        // frame below is created without one.
        CreateFrame();
    }
    EXPECT_FALSE(frame->Server().IsRunning());
    EXPECT_FALSE(frame->CannotServe());
    EXPECT_TRUE(LogShows(QStringLiteral("HTTP 服务器启动失败,端口[%1]已被其他程序占用.").arg(port)));
    EXPECT_EQ(frame->View().Page().ToolBar().GetCheck(1), 1);
    // The first frame and its log must be gone before a second frame sets up its own in the same
    // process.
    frame.reset();
    slogger::Shutdown();

    // Offscreen nobody would: the frame says it cannot serve, and the log why.
    frame = std::make_unique<CMainFrame>(CMainFrame::Options{[this] { ++quits; }, {}, {}});
    // Create has to return false here, so CreateFrame, which asserts the opposite, cannot be used.
    EXPECT_FALSE(frame->Create(QStringLiteral("Fwpush")));
    EXPECT_TRUE(frame->CannotServe());
    EXPECT_NE(tarvo::testsupport::ReadText(home / "Log" / "HTTPServerLOG.TXT")
                  .find("ending, as the HTTP server cannot run"),
              std::string::npos);
    ::close(busy);
}

// Without the privilege to bind ports below 1024 (as an ordinary user runs
// it), the log says what the port needs rather than that it is in use.
TEST_F(FwpushTest, PrivilegedPortSaysWhatItNeeds)
{
    // Capabilities belong to a thread: the frame binds on this one.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    // Version 3 passes the capabilities as two sets of 32 bits. CAP_NET_BIND_SERVICE is number 10
    // and so lies in the first.
    __user_cap_data_struct caps[2]{};
    ASSERT_EQ(::syscall(SYS_capget, &header, caps), 0);
    const auto saved = caps[0].effective;
    // Clears the effective bit alone. The permitted set keeps it, which is what lets the end of
    // the test raise it again.
    caps[0].effective &= ~(1u << CAP_NET_BIND_SERVICE);
    ASSERT_EQ(::syscall(SYS_capset, &header, caps), 0);
    // 1023 is the highest port that needs the privilege.
    WriteSettings("AutoRun=1\nPort=1023\n");
    {
        ui::testing::MessageBoxScript someone;  // at the screen: the window stays
        CreateFrame();
    }
    EXPECT_FALSE(frame->Server().IsRunning());
    // The reason is kept as an errno value: EACCES for the missing privilege, where a taken port
    // would give EADDRINUSE.
    EXPECT_EQ(frame->Server().BindError(), EACCES);
    EXPECT_TRUE(LogShows(QStringLiteral("HTTP 服务器启动失败,端口[1023]小于1024,需要特权")));
    // The tests share this thread, so the privilege is given back for those that follow.
    caps[0].effective = saved;
    ASSERT_EQ(::syscall(SYS_capset, &header, caps), 0);
}

namespace {

// Collects log lines in a vector of the test. It holds a reference, so the vector has to live as
// long as lines are logged.
class LineSink : public slogger::Appender {
public:
    explicit LineSink(std::vector<std::string>& lines) : m_lines(lines) {}
    int Append(const std::string& line) override
    {
        m_lines.push_back(line);
        return 1;
    }
    bool Open() override { return true; }
    void Close() override {}

private:
    std::vector<std::string>& m_lines;
};

}  // namespace

TEST_F(FwpushTest, BadSettingsFallBackToTheirDefaultsWithALogLine)
{
    std::vector<std::string> lines;
    // No frame is created here, so the test starts the log itself, with the level the frame uses
    // while its window log is on.
    slogger::Init("%H:%M:%S");
    slogger::AddAppender(new LineSink(lines));
    slogger::SetLevel(7);
    // The values are wrong in different ways: out of range, negative, too large for the type,
    // followed by letters, or no number at all. The last key is blank, which counts as not set.
    WriteSettings("Port=70000\nMaxConnections=0\nListFile=2\nDeadConnectionTimeout=30s\nSessionTimeout=-1\n"
                  "MaxSpeed=1e300\nMaxClientConnections=99999999999\nAutoRun=yes\nUpgradeDeviceType=9\n"
                  "DisableFileLog= \n");
    fwpush::Settings s = fwpush::LoadSettings();
    const fwpush::Settings defaults;
    EXPECT_EQ(s.port, 80);
    EXPECT_EQ(s.maxConnections, defaults.maxConnections);
    EXPECT_EQ(s.listFile, 1);
    // The default is 30 as well, so this value alone cannot show that "30s" was refused; its log
    // line below does.
    EXPECT_EQ(s.deadConnectionTimeout, 30);
    EXPECT_EQ(s.sessionTimeout, 0);
    EXPECT_EQ(s.maxSpeed, 0);
    EXPECT_EQ(s.maxClientConnections, 32);
    EXPECT_EQ(s.autoRun, 0);
    EXPECT_EQ(s.upgradeDeviceType, 2);
    EXPECT_EQ(s.disableFileLog, 0);  // blank: absent, no line
    // Ten keys were written, and the blank one logs nothing.
    ASSERT_EQ(lines.size(), 9u);
    for (const char* key : {"[Port]=70000", "[MaxConnections]=0", "[ListFile]=2", "[DeadConnectionTimeout]=30s",
                            "[SessionTimeout]=-1", "[MaxSpeed]=1e300", "[MaxClientConnections]=99999999999",
                            "[AutoRun]=yes", "[UpgradeDeviceType]=9"}) {
        // Counts lines per key, so neither a missing nor a doubled line passes, while their order
        // is left open.
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [&](const std::string& l) { return l.find(key) != std::string::npos; }),
                  1)
            << key;
    }

    // Values in range are taken as they are, and none is logged.
    lines.clear();
    WriteSettings("Port=8080\nMaxSpeed=12.5\nMaxClientConnections=0\nSessionTimeout=4294967\nListFile=0\n"
                  "ServerAddr=127.0.0.1\n");
    // These values sit at or near the edges: 0 is valid for the client limit and for ListFile, and
    // the session time-out is the largest that still fits.
    s = fwpush::LoadSettings();
    EXPECT_EQ(s.port, 8080);
    EXPECT_EQ(s.maxClientConnections, 0);  // no limit
    EXPECT_EQ(s.listFile, 0);
    const httpserver::ServerSettings server = fwpush::ToServerSettings(s, "/srv", nullptr);
    // The setting is in KB per second and the server wants bytes: 12.5 * 1024 = 12800.
    EXPECT_EQ(server.maxSpeed, 12800);
    // Seconds become milliseconds in 32 bits: 4294967 * 1000 = 4294967000 is below the limit of
    // 4294967295, and one second more would pass it.
    EXPECT_EQ(server.sessionTimeoutMs, 4294967000u);
    EXPECT_EQ(server.bindAddress, "") << "the address told to devices, one of this computer's, narrows nothing";
    // The message is evaluated just on failure, when there is a line for front() to return.
    EXPECT_TRUE(lines.empty()) << lines.front();

    // A negative per-client limit is no setting either: the default holds.
    WriteSettings("MaxClientConnections=-1\n");
    // 0 means no limit and is accepted, so -1 is the first value below the range.
    EXPECT_EQ(fwpush::LoadSettings().maxClientConnections, 32);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("[MaxClientConnections]=-1"), std::string::npos) << lines[0];

    // The line is in the user's language.
    lines.clear();
    ASSERT_TRUE(CLanguage2::instance()->SetLang(1033));
    WriteSettings("Port=70000\n");
    fwpush::LoadSettings();
    // Set back before the assertions: one that fails returns from the test, and later tests expect
    // the Chinese texts.
    CLanguage2::instance()->SetLang(2052);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("settings.ini [Port]=70000 is not valid (it must lie in 0-65535); 80 is used."),
              std::string::npos)
        << lines[0];
}

// Tries the program folder itself, a folder of its own data, the file system's root, which
// contains both, and a folder that does not exist. Each has to be refused with the reason in the
// log.
TEST_F(FwpushTest, RootsHoldingTheProgramsFilesAreRefused)
{
    for (const std::string& root : {home.string(), (home / "Data").string(), std::string("/"), (home / "none").string()}) {
        fs::create_directories(home / "Data");
        WriteSettings("AutoRun=1\nPort=0\nRoot=" + root + "\n");
        {
            ui::testing::MessageBoxScript someone;  // at the screen: the window stays
            CreateFrame();
        }
        EXPECT_FALSE(frame->Server().IsRunning()) << root;
        EXPECT_TRUE(LogShows(QStringLiteral("根目录[%1]不能提供服务").arg(QString::fromStdString(root)))) << root;
        // Written with it, and no more: the port is not the reason.
        const std::string portText = Text(121).substr(0, Text(121).find('['));
        // The port message is compared up to its first bracket, so the check holds whatever port
        // number it would carry.
        EXPECT_FALSE(frame->View().LogText().contains(QString::fromStdString(portText))) << root;
        // The next root needs a new frame, whose log box starts empty.
        frame.reset();
    }
    // An empty root stands for the Firmware folder. Both sides are compared in canonical form, as
    // the temporary folder may be reached through a link.
    EXPECT_EQ(fwpush::UsableRoot(""), fs::weakly_canonical(home / "Firmware").string());
}

TEST_F(FwpushTest, ScreenLogOptionsAndLevels)
{
    WriteSettings("DisableScreenLog=1\nDisableFileLog=1\n");
    CreateFrame();
    // With both log targets off the level drops to 0, so lines are not even made.
    EXPECT_EQ(slogger::GetLevel(), 0);
    EXPECT_FALSE(frame->HasWindowLog());
    // The server's callback is called directly; no connection is needed to see what becomes of it.
    frame->OnRequest("127.0.0.1", 1, "/x", 1, 200);
    // Gives a posted line the chance to arrive; without this the box would be empty in either
    // case.
    QCoreApplication::processEvents();
    EXPECT_EQ(frame->View().LogText(), QString());
    EXPECT_FALSE(fs::exists(home / "Log" / "HTTPServerLOG.TXT"));

    frame->sendMessage(ui::WM_COMMAND, fwpush::kCmdToggleScreenLog, 0);
    EXPECT_TRUE(frame->HasWindowLog());
    // Turning on one target is enough to raise the level again; the file log stays off.
    EXPECT_EQ(slogger::GetLevel(), 7);
    frame->OnRequest("127.0.0.1", 1, "/a\r\nforged", 1, 404);
    // CR and LF from a requested path are shown as \x0D and \x0A, so a client cannot start a log
    // line of its own.
    EXPECT_TRUE(LogShows(QStringLiteral("请求资源[/a\\x0D\\x0Aforged],响应码: 404.")));
    frame->sendMessage(ui::WM_COMMAND, fwpush::kCmdToggleScreenLog, 0);
    EXPECT_EQ(slogger::GetLevel(), 0);
}

// Feeds the server's callbacks by hand and checks the wording, the units and which refusals are
// held back.
TEST_F(FwpushTest, CallbacksBecomeLogLinesAndSpeeds)
{
    WriteSettings("");
    CreateFrame();
    // One closed connection: the reason code, the bytes sent, the duration, and the line expected
    // from them.
    struct Case {
        int reason;
        std::uint64_t bytes;
        std::uint32_t ms;
        const char* text;
    };
    const Case cases[] = {
        {1, 3145728, 1500, "[1.2.3.4:5] - 连接被关闭[数据发送完毕],总计发送数据[3.00MB],用时[1.500s],平均速度[2.00MB/s]."},
        {0, 1000, 0, "[1.2.3.4:5] - 连接被关闭[客户端关闭了连接],总计发送数据[1000Bytes],用时[0.000s],平均速度[---]."},
        {4, 2048, 2000, "[1.2.3.4:5] - 连接被关闭[不活跃连接],总计发送数据[2.00KB],用时[2.000s],平均速度[1.00KB/s]."},
        {9, 0, 10, "[1.2.3.4:5] - 连接被关闭[未知],总计发送数据[0Bytes],用时[0.010s],平均速度[0.00B/s]."},
    };
    for (const Case& c : cases) {
        // The average is bytes over time: 3145728 bytes in 1.5 s are 2097152 per second, shown as
        // 2.00MB/s. A duration of 0 shows dashes instead of dividing by it, and reason 9 falls to
        // the text for unknown ones.
        frame->OnConnectionClosed("1.2.3.4", 5, c.reason, c.bytes, c.ms);
        EXPECT_TRUE(LogShows(QString::fromUtf8(c.text))) << c.text;
    }
    // Refusals over the per-client limit: one line per address, the others
    // held back for its next line a minute later.
    for (int port = 6; port < 9; ++port) {
        // The two flags mean refused, and refused for the per-client limit. Three refusals of each
        // address must give one line per address.
        frame->OnNewConnection("1.2.3.4", port, true, true);
        frame->OnNewConnection("1.2.3.5", port, true, true);
    }
    // Refusals of a full server: one line a minute, whoever sent them.
    frame->OnNewConnection("1.2.3.4", 9, true, false);
    // Comes from another address and still adds no line, as a full server is reported for all
    // clients together.
    frame->OnNewConnection("1.2.3.6", 9, true, false);
    // The line counts 1, as it is written at the first refusal; the second is held for a later
    // line.
    EXPECT_TRUE(LogShows(QStringLiteral("已达到连接数上限[%1]: 自上次报告以来有[1]个连接以503拒绝.")
                             .arg(frame->Server().MaxConnections())));
    const QString log = frame->View().LogText();
    EXPECT_EQ(log.count(QStringLiteral("已达到连接数上限[")), 1) << log.toStdString();
    EXPECT_EQ(log.count(QStringLiteral("[1.2.3.4] - 已达到每个客户端的连接数上限[0]: 自上次报告以来该地址有[1]个连接以503拒绝.")), 1)
        << log.toStdString();
    EXPECT_EQ(log.count(QStringLiteral("[1.2.3.5] - 已达到每个客户端的连接数上限")), 1) << log.toStdString();

    // Speed panes: the first sample only starts the count.
    frame->OnDataSent("1.2.3.4", 5, 999);
    // The argument is a time in milliseconds. The 999 bytes sent before this first sample do not
    // show up as speed.
    frame->UpdateSpeeds(1000);
    EXPECT_EQ(frame->Status().getPaneText(1), QStringLiteral("上传: 0.00 B/s"));
    frame->OnDataSent("1.2.3.4", 5, 3 << 20);
    frame->OnDataReceived("1.2.3.4", 5, 4096);
    // 2000 ms after the first sample: 3145728 bytes sent give 1.50 MB/s, and 4096 received give
    // 2.00 KB/s.
    frame->UpdateSpeeds(3000);
    EXPECT_EQ(frame->Status().getPaneText(1), QStringLiteral("上传: 1.50 MB/s"));
    EXPECT_EQ(frame->Status().getPaneText(2), QStringLiteral("下载: 2.00 KB/s"));
    // The pane goes back to zero at once, without waiting for the next sample.
    frame->ResetStatistics();
    EXPECT_EQ(frame->Status().getPaneText(1), QStringLiteral("上传: 0.00 B/s"));
}

TEST(RefusalLogTest, OneLinePerAddressAndPeriodWithTheRefusalsHeldBack)
{
    // The period is 60000 ms and runs from an address's last line, not from its last refusal. At
    // 60999 just 59999 ms have passed and the refusal is held; at 61000 the period is over to the
    // millisecond and the line is due. Each address has its own period, and by 200001 nothing is
    // held back any more, so the count starts at 1 again.
    fwpush::RefusalLog refusals(60000);
    const struct {
        const char* address;
        std::int64_t ms;
        int logged;
    } steps[] = {
        {"10.0.0.1", 1000, 1},
        {"10.0.0.1", 1001, 0},
        {"10.0.0.2", 1002, 1},
        {"10.0.0.1", 60999, 0},
        {"10.0.0.1", 61000, 3},  // the period since its line is over: this one and the two held back
        {"10.0.0.2", 200000, 1},
        {"10.0.0.1", 200001, 1},
        {"10.0.0.1", 200002, 0},
    };
    for (const auto& s : steps) EXPECT_EQ(refusals.Note(s.address, s.ms), s.logged) << s.address << " " << s.ms;
}

TEST_F(FwpushTest, FullLogBoxDropsItsFirstLines)
{
    // Keeps the frame's own lines out of the box, so that it holds just what the test appends.
    WriteSettings("DisableScreenLog=1\n");
    CreateFrame();
    fwpush::CChildView& view = frame->View();
    // 40 is the most characters the box may hold and 2 the number of lines dropped at a time.
    for (int i = 0; i < 5; ++i) view.AppendLog(QStringLiteral("line %1\n").arg(i), 40, 2);
    // Five lines of 7 characters fit in 40; the sixth drops the first two.
    EXPECT_EQ(view.LogText(), QStringLiteral("line 0\nline 1\nline 2\nline 3\nline 4\n"));
    // Five lines make 35 characters and the sixth would make 42, so two go first and 28 remain.
    view.AppendLog(QStringLiteral("line 5\n"), 40, 2);
    EXPECT_EQ(view.LogText(), QStringLiteral("line 2\nline 3\nline 4\nline 5\n"));
}

// The same close message has two meanings, depending on whether a tray could bring the window
// back.
TEST_F(FwpushTest, CloseHidesOrExitsWithoutTrayHost)
{
    WriteSettings("");
    CreateFrame();
    frame->showWindow(ui::SW_SHOW);
    frame->sendMessage(ui::WM_CLOSE, 0, 0);
    EXPECT_FALSE(frame->isWindowVisible());
    EXPECT_EQ(quits, 0);
    // The probe is asked again at the close, so changing it works on a frame that already exists.
    ui::TrayIcon::setHostProbe([] { return false; });
    frame->showWindow(ui::SW_SHOW);
    frame->sendMessage(ui::WM_CLOSE, 0, 0);
    EXPECT_EQ(quits, 1);  // no tray to come back from: the exit runs
}

TEST_F(FwpushTest, ServerAddressDialog)
{
    auto previous = tarvo::net::SetLocalIPv4AddressSource([] {
        return std::vector<tarvo::net::LocalIPv4Address>{{"eth0", 0xC0A80010, false}, {"eth1", 0x0A000002, false}};
    });
    const QString message = tr(textids::fwpush::kEnterWholeNumberInRange).arg(80).arg(65535);
    // One below the range, one above it, nothing at all, and a digit followed by a letter.
    for (const char* bad : {"79", "65536", "", "8a"}) {
        SCOPED_TRACE(bad);
        ui::testing::MessageBoxScript boxes;
        boxes.expect(message);
        ui::testing::DialogScript script;
        // Registered before doModal, which blocks until the dialog ends; the steps run from inside
        // it, once it is open.
        script.onOpen(fwpush::ServerPathConfigDlg::kTemplateId, [&](ui::Dialog& d) {
            d.setDlgItemText(fwpush::ServerPathConfigDlg::kPortEdit, QString::fromUtf8(bad));
            d.control<QPushButton>(ui::IDOK)->click();
            EXPECT_FALSE(d.hasEnded());
            // A refused entry is replaced by the last valid port rather than left for correction.
            EXPECT_EQ(d.getDlgItemText(fwpush::ServerPathConfigDlg::kPortEdit), QStringLiteral("8080"));
            // The dialog stayed open after the refusal, so it has to be closed here or doModal
            // would not return.
            d.endDialog(ui::IDCANCEL);
        });
        fwpush::ServerPathConfigDlg dlg;
        dlg.m_port = QStringLiteral("8080");
        dlg.m_address = QStringLiteral("10.0.0.2");
        EXPECT_EQ(dlg.doModal(), ui::IDCANCEL);
        // Cancelling leaves the port the caller put in.
        EXPECT_EQ(dlg.m_port, QStringLiteral("8080"));
    }
    // A privileged port is taken only when the operator keeps it.
    for (int answer : {ui::IDNO, ui::IDYES}) {
        ui::testing::MessageBoxScript boxes;
        // 443 lies within 80..65535 and passes the range check, so the question about ports below
        // 1024 is what decides.
        boxes.expect(tr(textids::fwpush::kPortIsBelow1024).arg(QStringLiteral("443")), answer);
        ui::testing::DialogScript script;
        script.onOpen(fwpush::ServerPathConfigDlg::kTemplateId, [&](ui::Dialog& d) {
            d.setDlgItemText(fwpush::ServerPathConfigDlg::kPortEdit, QStringLiteral("443"));
            d.control<QPushButton>(ui::IDOK)->click();
            EXPECT_EQ(d.hasEnded(), answer == ui::IDYES);
            // After No the dialog waits for another port and has to be cancelled; after Yes it has
            // already ended.
            if (!d.hasEnded()) d.endDialog(ui::IDCANCEL);
        });
        fwpush::ServerPathConfigDlg dlg;
        dlg.m_port = QStringLiteral("8080");
        EXPECT_EQ(dlg.doModal(), answer == ui::IDYES ? ui::IDOK : ui::IDCANCEL);
        // The new port reaches the caller just when the dialog ended with OK.
        EXPECT_EQ(dlg.m_port, answer == ui::IDYES ? QStringLiteral("443") : QStringLiteral("8080"));
    }
    ui::testing::DialogScript script;
    script.onOpen(fwpush::ServerPathConfigDlg::kTemplateId, [&](ui::Dialog& d) {
        // The top of the range is accepted without a message, so no message box is scripted.
        d.setDlgItemText(fwpush::ServerPathConfigDlg::kPortEdit, QStringLiteral("65535"));
        d.control<QPushButton>(ui::IDOK)->click();
    });
    fwpush::ServerPathConfigDlg dlg;
    dlg.m_port = QStringLiteral("80");
    dlg.m_address = QStringLiteral("10.0.0.2");  // the second address is preselected
    EXPECT_EQ(dlg.doModal(), ui::IDOK);
    EXPECT_EQ(dlg.m_port, QStringLiteral("65535"));
    EXPECT_EQ(dlg.m_address, QStringLiteral("10.0.0.2"));
    // No assertion above returns early, so the real address source is always put back for later
    // tests.
    tarvo::net::SetLocalIPv4AddressSource(previous);
}

TEST(FwpushHelpersTest, TextsAndAddresses)
{
    // Fields go in as text, so "%.3fs" takes "0.5" unchanged instead of formatting it, and "%%"
    // becomes a single percent sign without using up a field.
    EXPECT_EQ(fwpush::FillFields("[%s:%d] %.3fs %% %s", {"a", "1", "0.5"}), "[a:1] 0.5s % ");  // a missing field stays empty
    EXPECT_EQ(fwpush::SizeText(1023), "1023Bytes");
    EXPECT_EQ(fwpush::SizeText(1536), "1.50KB");
    // The unsigned 64-bit literal is needed, since 3 << 30 does not fit in an int.
    EXPECT_EQ(fwpush::SizeText(3ull << 30), "3.00GB");
    EXPECT_EQ(fwpush::SpeedText(3145728, 1500), "2.00MB/s");
    EXPECT_EQ(fwpush::RateText("UP", 0), "UP: 0.00 B/s");
    // Empty text passes this test, so a caller that needs a number has to check for it separately.
    EXPECT_TRUE(fwpush::IsDigitsOnly(u""));
    EXPECT_FALSE(fwpush::IsDigitsOnly(u"8a"));
    EXPECT_TRUE(fwpush::IsValidIPv4Text(u"192.168.0.160"));
    // An octet above 255, three parts instead of four, a trailing letter and a leading space: the
    // whole text has to be the address.
    for (const char16_t* bad : {u"192.168.0.256", u"1.2.3", u"1.2.3.4a", u" 1.2.3.4"}) EXPECT_FALSE(fwpush::IsValidIPv4Text(bad));
    // The first octet ends up in the highest byte: 192, 168, 0, 160 are C0, A8, 00, A0.
    EXPECT_EQ(fwpush::ParseIPv4Text(u"192.168.0.160"), 0xC0A800A0u);
    EXPECT_EQ(fwpush::GetFileVersion() >> 24, 0u);
}
