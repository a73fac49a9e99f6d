// The real tarvo-client beside a simulated recorder and relay server of this
// test process, on an X server managed by openbox: talk to a recorder's
// channel, switched on and off from its player's menu, takes the
// recorder's talk channel and gives it back. GuiStall: talk to a channel of
// a recorder that does not answer; "refresh channels" of a relay server
// that does not answer, from the device tree. Screen shots in
// <build>/artifacts/client-recorder-*.png.

#include "client/shell/tests/ClientProcess.h"
#include "client/shell/tests/DesktopTools.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "sim/SimRecorder.h"
#include "sim/SimRelayServer.h"
#include "sim/SimServer.h"
#include "support/GuiStall.h"
#include "support/WaitFor.h"

namespace {

using namespace client::testing;
using tarvo::testsupport::kPeerWaitMs;
using tarvo::testsupport::WaitFor;

// The maximised frame on the 1280 x 1024 screen of xvfb-openbox: inside the
// pane's one player; the relay server in the device tree, below the roots
// of the cameras and the relay servers.
constexpr int kPlayerX = 760, kPlayerY = 400;
constexpr int kRelayServerX = 100, kRelayServerY = 521;

class ClientRecorderTest : public ClientProcessTest {
protected:
    void SetUp() override
    {
        ClientProcessTest::SetUp();
        devsim::SimRecorderState state;
        state.cameras = {{2, "21.1.168.192"}};
        state.localTalkChannel = 1;      // the recorder's own
        state.remoteTalkChannels = "3";  // in talk with another client
        m_recorder.SetState(state);
        ASSERT_TRUE(m_recorderServer.Start());
        ASSERT_TRUE(m_relayServer.Start());
    }
    void TearDown() override
    {
        ClientProcessTest::TearDown();
        m_recorderServer.Stop();
        m_relayServer.Stop();
    }

    void Shot(const std::string& name) { SaveScreenShot("client-recorder-" + name); }

    // Starts a Client of the recorder, its channel 2 in the pane's one
    // player, and of the relay server, and waits until the recorder was
    // asked for its channels (the device state thread logs in at start).
    // Sets m_client and m_frame.
    void StartClientOfServers()
    {
        tarvo::testsupport::ClientHomeSetup setup;
        setup.autoLogin = true;
        setup.liveLayout = true;
        tarvo::testsupport::ClientHomeRecorder recorder;
        recorder.name = "Hall";
        recorder.httpPort = m_recorderServer.Port();
        recorder.password = "12345";
        recorder.channels = {2};
        setup.recorders.push_back(recorder);
        tarvo::testsupport::ClientHomeRelayServer relay;
        relay.name = "Relay";
        relay.port = m_relayServer.Port();
        relay.password = "relay";
        setup.relayServers.push_back(relay);
        MakeHome(setup);
        PeerProcess& client = StartClient({"QT_QPA_PLATFORM=xcb", "TARVO_LANG=2052"});
        ASSERT_TRUE(client.Started());
        m_client = &client;
        m_frame = tarvo::testsupport::FindProgramWindow("^Tarvo_Pro$", client.Pid());
        ASSERT_NE(m_frame, 0u) << client.Output();
        ASSERT_TRUE(WaitFor([&] { return m_recorder.State().loggedIn; }, kPeerWaitMs)) << client.Output();
    }

    // Opens the context menu of the player and picks the item of the
    // access key; false when no menu came. The caller waits for what the
    // item does: the toolkit may keep a closed menu's window mapped a while.
    bool PlayerMenu(const char* key)
    {
        using namespace tarvo::testsupport;
        const std::vector<std::uint32_t> known = ProgramWindows(".*", m_client->Pid());
        Xdotool({"mousemove", "--sync", std::to_string(kPlayerX), std::to_string(kPlayerY), "click", "3"});
        std::uint32_t menu = 0;
        if (!WaitFor([&] { return (menu = NewProgramWindow(m_client->Pid(), known)) != 0; }, kPeerWaitMs))
            return false;
        Xdotool({"key", key});
        return true;
    }

    // What the recorder's talk channel of channel 2 was set to last; -1
    // before it was set.
    int TalkChannel() const
    {
        const std::map<int, int> set = m_recorder.State().talkChannels;
        const auto found = set.find(2);
        return found == set.end() ? -1 : found->second;
    }

    PeerProcess* m_client = nullptr;
    std::uint32_t m_frame = 0;
    devsim::SimRecorder m_recorder;
    devsim::SimServer m_recorderServer{m_recorder};
    devsim::SimRelayServer m_relay;
    devsim::SimServer m_relayServer{m_relay};
};

TEST_F(ClientRecorderTest, TalkToARecorderChannelTakesTheRecordersTalkChannelAndGivesItBack)
{
    ASSERT_NO_FATAL_FAILURE(StartClientOfServers());
    // The talk channel is asked for with the login of the channel list,
    // which the Client may not hold yet: T again until the recorder gives it.
    ASSERT_TRUE(WaitFor([&] { return PlayerMenu("t") && WaitFor([&] { return TalkChannel() == 1; }, 5000); },
                        kPeerWaitMs))
        << m_client->Output();
    Shot("talking");
    ASSERT_TRUE(PlayerMenu("t"));
    EXPECT_TRUE(WaitFor([&] { return TalkChannel() == 0; }, kPeerWaitMs)) << m_client->Output();
    m_client->Stop();
}

class GuiStall : public ClientRecorderTest {};

// The recorder stops answering: the operator switches talk on from the
// player's menu. The recorder is asked for its talk channel on a worker,
// where the request waits for its receive time-out; the frame answers all
// along, and no talk starts. Once the recorder answers again, talk
// switched on takes the channel.
TEST_F(GuiStall, ClientTalksToAChannelOfASilentRecorder)
{
    using namespace tarvo::testsupport;
    ASSERT_NO_FATAL_FAILURE(StartClientOfServers());
    const GuiStallFigures idle = MeasureIdleGui(m_frame);

    m_recorderServer.SetSilence(devsim::SimServer::kSilentForever);
    GuiStallProbe probe(m_frame);
    ASSERT_TRUE(PlayerMenu("t")) << m_client->Output();
    Shot("silent-talk");
    // The request gives up after its 3 s receive time-out: the measure
    // goes on twice as long.
    WaitFor([&] { return probe.LongestMs() > kGuiAnswerMs; }, 6000);
    const GuiStallFigures busy = probe.Stop();
    ReportGuiStall("client-recorder-talk", idle, busy);
    EXPECT_LT(busy.longestMs, kGuiAnswerMs);
    EXPECT_EQ(busy.answered, busy.pings);
    EXPECT_EQ(TalkChannel(), -1);

    m_recorderServer.SetSilence(0);
    EXPECT_TRUE(WaitFor([&] { return PlayerMenu("t") && WaitFor([&] { return TalkChannel() == 1; }, 5000); },
                        kPeerWaitMs))
        << m_client->Output();
    m_client->Stop();
}

// The relay server accepts and never answers: the operator asks for its
// channels again from the device tree ("refresh channels"). The server is
// asked on a worker, which waits for its time-outs; the frame answers all
// along and says afterwards that the server could not be reached.
TEST_F(GuiStall, ClientRefreshesTheChannelsOfASilentRelayServer)
{
    using namespace tarvo::testsupport;
    m_relayServer.SetSilence(devsim::SimServer::kSilentForever);
    ASSERT_NO_FATAL_FAILURE(StartClientOfServers());
    const GuiStallFigures idle = MeasureIdleGui(m_frame);

    GuiStallProbe probe(m_frame);
    const std::vector<std::uint32_t> known = ProgramWindows(".*", m_client->Pid());
    Xdotool({"mousemove", "--sync", std::to_string(kRelayServerX), std::to_string(kRelayServerY), "click", "3"});
    std::uint32_t menu = 0;
    ASSERT_TRUE(WaitFor([&] { return (menu = NewProgramWindow(m_client->Pid(), known)) != 0; }, kPeerWaitMs));
    Shot("relay-menu");
    // The relay server's menu: the sort submenu, the server set-up, then
    // "refresh channels".
    Xdotool({"key", "Down", "Down", "Down", "Return"});
    ASSERT_TRUE(WaitFor([&] { return WindowGone(std::to_string(menu)); }, kPeerWaitMs));
    std::uint32_t box = 0;
    ASSERT_TRUE(WaitFor([&] { return (box = NewProgramWindow(m_client->Pid(), known)) != 0; }, kPeerWaitMs))
        << m_client->Output();
    Shot("relay-unreachable");
    const GuiStallFigures busy = probe.Stop();
    ReportGuiStall("client-refresh-relay-channels", idle, busy);
    EXPECT_LT(busy.longestMs, kGuiAnswerMs);
    EXPECT_EQ(busy.answered, busy.pings);
    EXPECT_TRUE(AnswerMessageBox(box));
    EXPECT_TRUE(WaitFor([&] { return WindowGone(std::to_string(box)); }, kPeerWaitMs));
    m_client->Stop();
}

}  // namespace
