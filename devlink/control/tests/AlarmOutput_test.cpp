#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "control/tests/EventLog.h"
#include "core/ClientContext.h"
#include "core/ClientSourceFactory.h"
#include "devlink/alarm.h"
#include "devlink/devlink.h"
#include "media/CAVSource.h"
#include "sim/SimCamera.h"
#include "sim/SimServer.h"
#include "support/PeerProcess.h"
#include "support/TestFiles.h"
#include "support/WaitFor.h"

using namespace devlink;
using devlink::testing::EventLog;
using tarvo::testsupport::PeerProcess;
using tarvo::testsupport::ReadText;
using tarvo::testsupport::WaitFor;

namespace {

// A stream source that only runs until stopped: the client's alarm
// indicator lives in its source.
class IdleSource final : public CAVSource {
public:
    explicit IdleSource(ClientContext& context) : CAVSource(context) {}
    ~IdleSource() override
    {
        if (IsRunning())
            Stop();
    }
    static std::unique_ptr<IClientSource> Make(ClientContext& context)
    {
        return std::make_unique<IdleSource>(context);
    }
    int Open() override { return 1; }
    void Close() override {}
    void* Run() override
    {
        while (!StopRequested())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return nullptr;
    }
    int Stop() override
    {
        m_stop = 1;
        return StopSource();
    }
    int SetSpeed(int) override { return 1; }
};

// The device's web interface: alarm_web_server.py on Python's http.server.
class WebServer {
public:
    WebServer(int port, const std::string& user, const std::string& password)
        : m_dir(std::filesystem::temp_directory_path() /
                ("alarm_web_" + std::to_string(getpid()) + "_" + std::to_string(port))),
          m_peer(Start(m_dir, port, user, password))
    {
        if (const std::optional<std::string> ready = m_peer.WaitForLine("READY "))
            m_port = std::stoi(ready->substr(6));
    }
    ~WebServer()
    {
        m_peer.Stop();
        std::filesystem::remove_all(m_dir);
    }
    // 0 when it did not come up (Output() says why).
    int Port() const { return m_port; }
    std::string Output() const { return m_peer.Output(); }
    std::string Requests() const { return ReadText(m_dir / "requests"); }

private:
    static std::vector<std::string> Start(const std::filesystem::path& dir, int port, const std::string& user,
                                          const std::string& password)
    {
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        return {"/usr/bin/python3", ALARM_WEB_SERVER, std::to_string(port), user, password, dir.string()};
    }

    std::filesystem::path m_dir;
    PeerProcess m_peer;
    int m_port = 0;
};

constexpr const char* kUser = "admin";
constexpr const char* kPassword = "pa:ss word";

class AlarmOutputTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        EventLog::Startup();
        previousMaker = SetClientSourceMaker(ClientSourceKind::RtspTcp, &IdleSource::Make);
        ASSERT_TRUE(server.Start());
    }

    void TearDown() override
    {
        if (handle)
            DURED_ClientStop(handle);
        server.Stop();
        SetClientSourceMaker(ClientSourceKind::RtspTcp, previousMaker);
        DURED_Cleanup();
    }

    intptr_t StartClient()
    {
        ClientStartParams p;
        std::memset(&p, 0, sizeof p);
        p.transport = TRANSPORT_RTSP_TCP;
        const std::string address = "127.0.0.1:" + std::to_string(server.Port());
        std::strcpy(p.address, address.c_str());
        return DURED_ClientStart(&p);
    }

    int Indicator() const
    {
        const auto c = FindClient(handle);
        return static_cast<CAVSource*>(c->source.get())->GetAlarmIndicator();
    }

    devsim::SimCamera camera;
    devsim::SimServer server{camera};
    intptr_t handle = 0;
    ClientSourceMaker previousMaker = nullptr;
};

TEST_F(AlarmOutputTest, TextCommandSwitchesTheOutputWithoutAClient)
{
    const int port = server.Port();
    ASSERT_EQ(DURED_ClientStartAlarmOut(0, "127.0.0.1", port, 3, nullptr, nullptr, 1), 1);
    EXPECT_EQ(camera.Requests().back(), "TARVO CMD=ALARMOUT STATE=1\r\nCHANNEL=3\r\n");
    EXPECT_EQ(camera.State().alarmOutputs.at(3), 1);
    ASSERT_EQ(DURED_ClientStopAlarmOut(0, "127.0.0.1", port, 3, nullptr, nullptr, 1), 1);
    EXPECT_EQ(camera.Requests().back(), "TARVO CMD=ALARMOUT STATE=0\r\nCHANNEL=3\r\n");
    EXPECT_EQ(camera.State().alarmOutputs.at(3), 0);
}

TEST_F(AlarmOutputTest, ClientIndicatorFollowsTheOutput)
{
    handle = StartClient();
    ASSERT_NE(handle, 0);
    const int port = server.Port();
    // Stopping an output never started through the client still succeeds.
    EXPECT_EQ(DURED_ClientStopAlarmOut(handle, "127.0.0.1", port, 0, nullptr, nullptr, 1), 1);
    EXPECT_EQ(Indicator(), 0);
    EXPECT_EQ(DURED_ClientStartAlarmOut(handle, "127.0.0.1", port, 0, nullptr, nullptr, 1), 1);
    EXPECT_EQ(Indicator(), 1);
    EXPECT_EQ(DURED_ClientStopAlarmOut(handle, "127.0.0.1", port, 0, nullptr, nullptr, 1), 1);
    EXPECT_EQ(Indicator(), 0);
}

TEST_F(AlarmOutputTest, WebFormCarriesBasicCredentialsOnThePortBesideRtsp)
{
    WebServer web(0, kUser, kPassword);
    ASSERT_GT(web.Port(), 0) << "the web server did not start: " << web.Output();
    handle = StartClient();
    ASSERT_NE(handle, 0);
    const int rtspPort = web.Port() + 2000;
    ASSERT_EQ(DURED_ClientStartAlarmOut(handle, "127.0.0.1", rtspPort, 2, kUser, kPassword, 0), 1);
    EXPECT_EQ(Indicator(), 1);
    const std::string expected =
        "GET /goform/device?cmd=set&channel=2&alarmout.status=1 HTTP/1.1\r\n"
        "Accept: */*\r\n"
        "Accept-Language: zh-cn\r\n"
        "Referer: http://127.0.0.1/Pages/wifi.html\r\n"
        "If-Modified-Since: 0\r\n"
        "Accept-Encoding: gzip, deflate\r\n"
        "User-Agent: Client/4.0 (compatible; MSIE 6.0; Windows NT 5.1; SV1; InfoPath.2; .NET "
        "CLR 2.0.50727)\r\n"
        "Host: 127.0.0.1\r\n"
        "Connection: Keep-Alive\r\n"
        "Authorization: Basic YWRtaW46cGE6c3Mgd29yZA==\r\n"
        "\r\n";
    EXPECT_EQ(web.Requests(), expected);

    // Wrong credentials: 401, a failure that leaves the indicator alone.
    EXPECT_EQ(DURED_ClientStopAlarmOut(handle, "127.0.0.1", rtspPort, 2, kUser, "wrong", 0), 0);
    EXPECT_EQ(Indicator(), 1);
    ASSERT_EQ(DURED_ClientStopAlarmOut(handle, "127.0.0.1", rtspPort, 2, kUser, kPassword, 0), 1);
    EXPECT_NE(web.Requests().find("alarmout.status=0 HTTP/1.1"), std::string::npos);
    EXPECT_EQ(Indicator(), 0);
}

TEST_F(AlarmOutputTest, WebFormForRtspPort554GoesToPort80)
{
    WebServer web(80, kUser, kPassword);
    if (web.Port() != 80)
        GTEST_SKIP() << "port 80 is not free here";
    EXPECT_EQ(DURED_ClientStartAlarmOut(0, "127.0.0.1", 554, 1, kUser, kPassword, 0), 1);
    EXPECT_NE(web.Requests().find("channel=1&alarmout.status=1"), std::string::npos);
}

TEST_F(AlarmOutputTest, FailuresGiveZero)
{
    handle = StartClient();
    ASSERT_NE(handle, 0);
    const int port = server.Port();
    struct Case {
        const char* name;
        const char* host;
        int port;
        int textMode;
    };
    const Case cases[] = {
        {"no host", nullptr, port, 1},
        {"nothing listens", "127.0.0.1", 1, 1},
        {"web port below 1", "127.0.0.1", 2000, 0},
        {"line feed in the host", "127.0.0.1\r\nX-Injected: 1", port + 2000, 0},
        {"no such host", "host.invalid", port, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(
            DURED_ClientStartAlarmOut(handle, c.host, c.port, 0, kUser, kPassword, c.textMode), 0);
        EXPECT_EQ(Indicator(), 0);
    }
}

}  // namespace
