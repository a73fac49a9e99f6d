/*
 * Runs the device control commands of the DURED_ interface against a simulated camera on the
 * loopback address. A typical test issues a command through the client started in SetUp, then
 * checks the return value, the exact request text the camera received and the state the camera
 * kept. Scripted replies stand in for the camera's own answers where a test needs a malformed or
 * refusing one. PTZ callbacks land in a global list that outlives a single test, so SetUp empties
 * it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>
#include <mutex>
#include <string>
#include <vector>

#include "control/DeviceCommands.h"
#include "control/tests/TestFrameSource.h"
#include "core/ClientContext.h"
#include "core/ClientSourceFactory.h"
#include "devlink/devlink.h"
#include "sim/SimCamera.h"
#include "sim/SimServer.h"

using namespace devlink;

namespace {

struct PtzReply {
    intptr_t handle;
    int command;
    int number;
    int reserved;
};
// OnPtzReply is a plain function without a user pointer, so its results go to a global. The lock
// lets the callback run on a different thread from the test reading the list.
std::mutex g_repliesLock;
std::vector<PtzReply> g_replies;

void OnPtzReply(intptr_t handle, int command, int number, int reserved)
{
    std::lock_guard<std::mutex> g(g_repliesLock);
    g_replies.push_back({handle, command, number, reserved});
}

std::vector<PtzReply> Replies()
{
    std::lock_guard<std::mutex> g(g_repliesLock);
    return g_replies;
}

// The expected requests spell this channel out as a literal 5, so changing it here means changing
// those strings too.
constexpr int kChannel = 5;

bool RegionsEqual(const MotionRegionSet& a, const MotionRegionSet& b)
{
    // Compares every byte, including any padding, so the sets compared should start out zeroed, as
    // the {} initialisers here do.
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// GoogleTest builds a new fixture for each test, so camera state, recorded requests and the client
// never carry over.
class DeviceCommandsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        DURED_Startup(0, 0, nullptr, 0);
        // Both makers are replaced before any client starts, so clients of either transport get
        // the test source.
        SetClientSourceMaker(ClientSourceKind::RtspTcp, &devlink::testing::MakeTestFrameSource);
        SetClientSourceMaker(ClientSourceKind::RawUdp, &devlink::testing::MakeTestFrameSource);
        // The server has to be running before StartClient, which puts server.Port() into the
        // address. If an assertion here fails, the test body is skipped but TearDown still runs,
        // with handle possibly still 0.
        ASSERT_TRUE(server.Start());
        handle = StartClient(TRANSPORT_RTSP_TCP);
        ASSERT_NE(handle, 0);
        std::lock_guard<std::mutex> g(g_repliesLock);
        g_replies.clear();
    }

    void TearDown() override
    {
        DURED_ClientStop(handle);
        SetPtzReplyCallback(nullptr);
        server.Stop();
        DURED_Cleanup();
    }

    intptr_t StartClient(uint16_t transport)
    {
        ClientStartParams p;
        std::memset(&p, 0, sizeof p);
        p.transport = transport;
        p.channelCode = kChannel;
        const std::string address = "127.0.0.1:" + std::to_string(server.Port());
        std::strcpy(p.address, address.c_str());
        return DURED_ClientStart(&p);
    }

    std::string LastRequest()
    {
        // Meaningful only after a command that waits for its reply, because then the camera has
        // already recorded the request. The empty check matters because back() on an empty vector
        // is undefined.
        const auto all = camera.Requests();
        return all.empty() ? std::string() : all.back();
    }

    MotionRegionSet ContextRegions() const
    {
        const auto c = FindClient(handle);
        // The lock covers the copy made for the return value. Being declared after c, it is
        // released before c goes away.
        JMutexAutoLock lock(c->fieldLock);
        return c->motionRegions;
    }

    // Declared before server, which is built on it, so the camera is also destroyed after the
    // server.
    devsim::SimCamera camera;
    devsim::SimServer server{camera};
    intptr_t handle = 0;
};

TEST_F(DeviceCommandsTest, PictureSettingsAreSetAndRead)
{
    struct Case {
        int selector;
        int operation;
    };
    // Selectors 1 and 2 map to operations 3 and 4, while 0 and 7 both give 2. Values are cut to
    // their low byte: 300 is sent as 300 - 256 = 44, and 0x110 + 1 as 0x11, so the first request
    // reads @3@5@17@20@44@.
    for (const Case c : {Case{1, 3}, Case{2, 4}, Case{0, 2}, Case{7, 2}}) {
        ASSERT_EQ(DURED_ClientSetVideoParam(handle, 0x110 + c.selector, 20, 300, c.selector), 1);
        EXPECT_EQ(LastRequest(), "CMD:VCTRL MCTP/1.0 CS\n@" + std::to_string(c.operation) +
                                     "@5@" + std::to_string(0x10 + c.selector) + "@20@44@\nEND\n");
        EXPECT_EQ(camera.State().lastPictureOperation.at(kChannel), c.operation);
    }
    uint8_t v1 = 0, v2 = 0, v3 = 0;
    ASSERT_EQ(DURED_ClientGetVideoParam(handle, &v1, &v2, &v3), 1);
    EXPECT_EQ(LastRequest(), "CMD:VCTRL MCTP/1.0 CS\n@1@5@0@0@0@\nEND\n");
    // Left by the last loop case: selector 7 sent 0x117, of which 0x17 remains.
    EXPECT_EQ(v1, 0x17);
    EXPECT_EQ(v2, 20);
    EXPECT_EQ(v3, 44);
}

TEST_F(DeviceCommandsTest, AlarmAndMotionDetection)
{
    EXPECT_EQ(DURED_ClientStopAlarm(handle, 3), 1);
    EXPECT_EQ(LastRequest(), "CMD:ALARM MCTP/1.0 CS\n@1@3@5\nEND\n");
    EXPECT_EQ(camera.State().stoppedAlarms.at(0), (std::array<int, 2>{3, kChannel}));

    EXPECT_EQ(DURED_ClientStartMD(handle), 1);
    EXPECT_EQ(LastRequest(), "CMD:MD MCTP/1.0 CS\n@3@5@0@0@0@0@0@0\nEND\n");
    EXPECT_TRUE(camera.State().motionDetection.at(kChannel));
    EXPECT_EQ(DURED_ClientStopMD(handle), 1);
    EXPECT_EQ(LastRequest(), "CMD:MD MCTP/1.0 CS\n@4@5@0@0@0@0@0@0\nEND\n");
    EXPECT_FALSE(camera.State().motionDetection.at(kChannel));
}

TEST_F(DeviceCommandsTest, MotionRegionsAreSavedReadAndKept)
{
    MotionRegionSet set{};
    for (int r = 0; r < 16; ++r) {
        // Gives 0, 1 and 2, so a value above 1 must survive unchanged; the last coordinate covers
        // negative numbers. Region 15 becomes @1@5@15@0@15@30@115@-15.
        set.active[r] = static_cast<uint8_t>(r % 3);
        set.rect[r][0] = r;
        set.rect[r][1] = 2 * r;
        set.rect[r][2] = 100 + r;
        set.rect[r][3] = -r;
    }
    ASSERT_EQ(DURED_ClientSaveMDInfo(handle, &set), 1);
    std::string expected = "CMD:MD MCTP/1.0 CS\n";
    for (int r = 0; r < 16; ++r)
        expected += "@1@5@" + std::to_string(r) + "@" + std::to_string(r % 3) + "@" +
                    std::to_string(r) + "@" + std::to_string(2 * r) + "@" +
                    std::to_string(100 + r) + "@" + std::to_string(-r) + "\n";
    EXPECT_EQ(LastRequest(), expected + "END\n");
    // A successful save also updates the set held in the client context.
    EXPECT_TRUE(RegionsEqual(ContextRegions(), set));
    EXPECT_EQ(camera.State().regions[15].rect[2], 115);

    MotionRegionSet read{};
    devsim::SimCameraState s = camera.State();
    // Changes only the camera's copy, so the read can't pass by returning what the context already
    // holds.
    s.regions[4].rect[0] = 444;
    camera.SetState(s);
    ASSERT_EQ(DURED_ClientGetMDInfo(handle, &read), 1);
    EXPECT_EQ(LastRequest(), "CMD:MD MCTP/1.0 CS\n@2@5@0@0@0@0@0@0\nEND\n");
    set.rect[4][0] = 444;
    EXPECT_TRUE(RegionsEqual(read, set));
    EXPECT_TRUE(RegionsEqual(ContextRegions(), set));
}

TEST_F(DeviceCommandsTest, BrokenMotionRegionListsFail)
{
    std::string lines = "CMD:MD MCTP/1.0 CS\n";
    for (int r = 0; r < 16; ++r)
        lines += "@2@5@" + std::to_string(r) + "@1@9@9@9@9\n";
    // 17 lines: one region line missing.
    camera.ScriptReply({lines.substr(0, lines.rfind("@2@5@15")) + "END\n", 0, 0, false});
    MotionRegionSet read{};
    EXPECT_EQ(DURED_ClientGetMDInfo(handle, &read), 0);

    // 18 lines whose fifth does not scan: regions 0 to 2 are filled, the
    // context keeps its set.
    std::string broken = lines + "END\n";
    broken.replace(broken.find("@2@5@3@"), 7, "@2@5@x@");
    camera.ScriptReply({broken, 0, 0, false});
    EXPECT_EQ(DURED_ClientGetMDInfo(handle, &read), 0);
    EXPECT_EQ(read.rect[2][0], 9);
    // The buffer is reused from the 17-line reply, whose region 3 held 9s. Zero here therefore
    // shows that the short reply was rejected before storing this region.
    EXPECT_EQ(read.rect[3][0], 0);
    const MotionRegionSet none{};
    EXPECT_TRUE(RegionsEqual(ContextRegions(), none));

    camera.ScriptReply({"CMD:VCTRL MCTP/1.0\n" + lines.substr(lines.find('\n') + 1) + "END\n",
                        0, 0, false});
    EXPECT_EQ(DURED_ClientGetMDInfo(handle, &read), 0);  // not an MD reply
}

TEST_F(DeviceCommandsTest, PtzCommandCallsTheCallbackWithTheReplyNumber)
{
    ASSERT_EQ(DURED_ClientPTZCtrl(handle, 22, 0, &OnPtzReply), 1);
    EXPECT_EQ(LastRequest(), "CMD:PTZ MCTP/1.0\n@5@22@0\nEND\n");
    ASSERT_EQ(DURED_ClientPTZCtrl(handle, 4, -3, &OnPtzReply), 1);
    EXPECT_EQ(camera.State().ptzCommands.back(), (std::array<int, 3>{kChannel, 4, -3}));

    // A reply without the PTZ frame still counts as success, and the callback then gets -1 as its
    // number. A scripted reply serves one request; the query at the end gets the camera's own
    // answer again.
    camera.ScriptReply({std::string("OK"), 0, 0, false});
    ASSERT_EQ(DURED_ClientPTZCtrl(handle, 9, 1, &OnPtzReply), 1);

    camera.ScriptReply({std::string("CMD:PTZ MCTP/1.0 ERROR\n@1\nEND\n"), 0, 0, false});
    EXPECT_EQ(DURED_ClientPTZCtrl(handle, 9, 1, &OnPtzReply), 0);

    // Read without waiting, so the callback must have run by the time DURED_ClientPTZCtrl returns.
    const auto replies = Replies();
    ASSERT_EQ(replies.size(), 3u);  // only successful commands call back
    EXPECT_EQ(replies[0].handle, handle);
    EXPECT_EQ(replies[0].command, 22);
    EXPECT_EQ(replies[0].number, 7);  // the camera's zoom step
    EXPECT_EQ(replies[0].reserved, 0);
    EXPECT_EQ(replies[1].number, 4);
    EXPECT_EQ(replies[2].number, -1);

    // The zoom-step query of the RTSP source goes the same way.
    int step = 0;
    EXPECT_EQ(SendPtzCommand(*FindClient(handle), 22, 0, &step), 1);
    EXPECT_EQ(step, 7);
}

TEST_F(DeviceCommandsTest, CoverAndPositionAreSentWithoutReadingTheReply)
{
    DURED_SetCoverPosit(handle, 1, 2, 3, 4, 5, 6);
    DURED_Set3DPosit(handle, 7, 8, 9, 10);
    // Nothing waits for the camera, which serves each connection on its own
    // thread: wait for both requests to arrive.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // The time limit turns a lost request into a failed size check instead of an endless wait.
    while (camera.Requests().size() < 2 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const auto requests = camera.Requests();
    ASSERT_EQ(requests.size(), 2u);
    // Searched for rather than indexed, since the two connections may be served in either order.
    EXPECT_NE(std::find(requests.begin(), requests.end(),
                        "CMD:PTZ-ADV MCTP/1.0\n@1@1@2@3@4@5@6\nEND\n"),
              requests.end());
    EXPECT_NE(std::find(requests.begin(), requests.end(),
                        "CMD:PTZ-ADV MCTP/1.0\n@0@10@7@8@9@10@0@0@0\nEND\n"),
              requests.end());
    EXPECT_EQ(camera.State().cover, (std::vector<int>{1, 1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(camera.State().position3D, (std::vector<int>{0, 10, 7, 8, 9, 10, 0, 0, 0}));
}

TEST_F(DeviceCommandsTest, ServiceCommandsSucceedOnOk)
{
    struct Case {
        // Lambdas without captures convert to this pointer type, so calls with different extra
        // arguments fit one table.
        int (*call)(intptr_t);
        const char* request;
    };
    const Case cases[] = {
        {[](intptr_t h) { return DURED_ClientSetMac(h, "AA:BB:CC:DD:EE:FF", nullptr); },
         "CMD:SETMAC MCTP/1.0\n@AA:BB:CC:DD:EE:FF\nEND\n"},
        {[](intptr_t h) { return DURED_ClientClearMac(h, nullptr); },
         "CMD:CLEANMAC MCTP/1.0\nEND\n"},
        {[](intptr_t h) { return DURED_ClientClearCorrectData(h, 0, nullptr); },
         "CMD:CLEANCORRECTDATA MCTP/1.0\n@\nEND\n"},
        {[](intptr_t h) { return DURED_ClientCheckCorrectData(h, 0, nullptr); },
         "CMD:CHECKCORRECTDATA MCTP/1.0\n@\nEND\n"},
        {[](intptr_t h) { return DURED_ClientExportCorrectData(h, 0); },
         "CMD:EXPORTCORRECTDATA MCTP/1.0\n@\nEND\n"},
        {[](intptr_t h) { return DURED_ClientCheckZoom(h, "1"); },
         "CMD:CHECKZOOMW MCTP/1.0\n@\nEND\n"},
        {[](intptr_t h) { return DURED_ClientCheckZoom(h, "2"); },
         "CMD:CHECKZOOMT MCTP/1.0\n@\nEND\n"},
        {[](intptr_t h) { return DURED_ClientCheckZoom(h, ""); },
         "CMD:CHECKZOOMT MCTP/1.0\n@\nEND\n"},
        {[](intptr_t h) { return DURED_ClientCheckZoom(h, nullptr); },
         "CMD:CHECKZOOMT MCTP/1.0\n@\nEND\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.call(handle), 1) << c.request;
        EXPECT_EQ(LastRequest(), c.request);
    }
    // Of the four DURED_ClientCheckZoom rows only "1" selects CHECKZOOMW; the other three, nullptr
    // among them, select CHECKZOOMT.
    EXPECT_EQ(camera.State().serviceCommands.at("CHECKZOOMT"), 3);

    camera.ScriptReply({std::string("CMD:CLEANMAC MCTP/1.0 FAIL\nEND\n"), 0, 0, false});
    EXPECT_EQ(DURED_ClientClearMac(handle, nullptr), 0);
}

TEST_F(DeviceCommandsTest, MacTextThatCouldAddFieldsOrLinesIsNotSent)
{
    // In a request @ separates fields and a newline ends a line, so the second text would
    // otherwise carry a whole extra command. The call fails before anything reaches the camera.
    for (const char* mac : {"AA@BB", "AA\nEND\nCMD:CLEANMAC MCTP/1.0", "AA\r"})
        EXPECT_EQ(DURED_ClientSetMac(handle, mac, nullptr), 0) << mac;
    EXPECT_TRUE(camera.Requests().empty());
    EXPECT_EQ(camera.State().mac, "00:11:22:33:44:55");
}

TEST_F(DeviceCommandsTest, BadRepliesFail)
{
    const char* replies[] = {
        "CMD:ALARM MCTP/1.0 CS\n@1@3@1\nEXTRA\nEND\n",  // four lines
        "CMD:ALARM MCTP/1.0 CS\n@1@3@0\nEND\n",         // result 0
        "CMD:ALARM MCTP/1.0 CS\n@1@3\nEND\n",           // too few fields
        "CMD:ALARM MCTP/1.0 CS\n@1@3@1",                // no end, peer closed
        "",
    };
    for (const char* reply : replies) {
        camera.ScriptReply({std::string(reply), 0, 0, false});
        EXPECT_EQ(DURED_ClientStopAlarm(handle, 3), 0) << reply;
    }
    // A long run of separators with no line end or END must fail too. One variable serves all
    // three outputs because their values don't matter.
    camera.ScriptReply({std::string(4000, '@'), 0, 0, false});
    uint8_t v = 0;
    EXPECT_EQ(DURED_ClientGetVideoParam(handle, &v, &v, &v), 0);
}

TEST_F(DeviceCommandsTest, NullHandleAndRawUdpClientsSendNothing)
{
    MotionRegionSet set{};
    uint8_t v = 0;
    // A second client beside the fixture's; TearDown doesn't know it, so the test stops it itself.
    const intptr_t raw = StartClient(TRANSPORT_RAW_UDP);
    ASSERT_NE(raw, 0);
    for (intptr_t h : {intptr_t(0), raw}) {
        EXPECT_EQ(DURED_ClientGetVideoParam(h, &v, &v, &v), 0);
        EXPECT_EQ(DURED_ClientSetVideoParam(h, 1, 2, 3, 1), 0);
        EXPECT_EQ(DURED_ClientStopAlarm(h, 1), 0);
        EXPECT_EQ(DURED_ClientStartMD(h), 0);
        EXPECT_EQ(DURED_ClientStopMD(h), 0);
        EXPECT_EQ(DURED_ClientSaveMDInfo(h, &set), 0);
        EXPECT_EQ(DURED_ClientGetMDInfo(h, &set), 0);
        EXPECT_EQ(DURED_ClientPTZCtrl(h, 1, 1, &OnPtzReply), 0);
    }
    // The unary plus turns each lambda into a function pointer, giving the list a single element
    // type. These calls are tried with the null handle only.
    for (int (*call)(intptr_t) : {+[](intptr_t h) { return DURED_ClientClearMac(h, nullptr); },
                                  +[](intptr_t h) { return DURED_ClientCheckZoom(h, "1"); },
                                  +[](intptr_t h) { return DURED_ClientExportCorrectData(h, 0); }})
        EXPECT_EQ(call(0), 0);
    DURED_SetCoverPosit(0, 1, 2, 3, 4, 5, 6);
    DURED_Set3DPosit(0, 1, 2, 3, 4);
    EXPECT_TRUE(camera.Requests().empty());
    EXPECT_TRUE(Replies().empty());
    DURED_ClientStop(raw);
}

TEST_F(DeviceCommandsTest, NoDeviceListeningFails)
{
    // The client stays started while its device is gone. TearDown calls Stop again, so SimServer
    // has to accept a second call.
    server.Stop();
    EXPECT_EQ(DURED_ClientStopAlarm(handle, 1), 0);
    EXPECT_EQ(DURED_ClientStartMD(handle), 0);
    EXPECT_EQ(DURED_ClientCheckZoom(handle, "1"), 0);
    // Has no result to check; the call only has to return.
    DURED_SetCoverPosit(handle, 1, 2, 3, 4, 5, 6);
}

}  // namespace
