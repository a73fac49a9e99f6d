// The talk exports on live clients whose stream sources stand idle.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "control/tests/EventLog.h"
#include "control/tests/TalkTestAudio.h"
#include "core/ClientContext.h"
#include "core/ClientSourceFactory.h"
#include "devlink/view.h"
#include "sim/SimCamera.h"
#include "sim/SimServer.h"
#include "support/WaitFor.h"

namespace devlink {
namespace {

using tarvo::testsupport::WaitFor;

// A source that reports its stream running at once and does nothing else.
class IdleSource final : public IClientSource {
public:
    explicit IdleSource(ClientContext& context) : m_context(context) {}
    // Has the signature the source factory expects, so the fixture can install it in place of a
    // real source.
    static std::unique_ptr<IClientSource> Make(ClientContext& context)
    {
        return std::make_unique<IdleSource>(context);
    }
    int Open() override { return 1; }
    int Start() override
    {
        // Reported from inside Start on the caller's thread, so the client is told that its stream
        // runs without any network traffic.
        m_context.SetStreamState(STREAM_RUNNING);
        return 0;
    }
    int Stop() override { return 1; }
    void Close() override {}

private:
    ClientContext& m_context;
};

// Runs real talk exports against a simulated camera while the video side is replaced by IdleSource
// for both transports used here.
class TalkExportsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testing::EventLog::Startup();
        // The setter hands back the maker it replaces. TearDown puts both back, because the
        // factory is shared by the whole process and later tests would otherwise get idle sources.
        previousTcp = SetClientSourceMaker(ClientSourceKind::RtspTcp, &IdleSource::Make);
        previousUdp = SetClientSourceMaker(ClientSourceKind::RawUdp, &IdleSource::Make);
        ASSERT_TRUE(server.Start());
    }
    void TearDown() override
    {
        SetClientSourceMaker(ClientSourceKind::RtspTcp, previousTcp);
        SetClientSourceMaker(ClientSourceKind::RawUdp, previousUdp);
    }

    // Starts a client on the simulated camera; the transport picks the source kind and is what
    // decides whether the client may talk.
    intptr_t StartClient(uint16_t transport)
    {
        ClientStartParams p;
        std::memset(&p, 0, sizeof p);
        p.transport = transport;
        p.channelCode = 5;
        const std::string address = "127.0.0.1:" + std::to_string(server.Port());
        std::strcpy(p.address, address.c_str());
        return DURED_ClientStart(&p);
    }

    // The camera must outlive the server that refers to it, so it is declared first and destroyed
    // last.
    devsim::SimCamera camera;
    devsim::SimServer server{camera};
    ClientSourceMaker previousTcp = nullptr;
    ClientSourceMaker previousUdp = nullptr;
};

// Start, restart and stop: one talk at a time per client, none after stop.
TEST_F(TalkExportsTest, TalkRunsFromStartToStop)
{
    const intptr_t h = StartClient(TRANSPORT_RTSP_TCP);
    ASSERT_NE(h, 0);
    EXPECT_EQ(DURED_ClientIsTalking(h), 0);
    ASSERT_EQ(DURED_ClientStartTalk(h), 1);
    EXPECT_EQ(DURED_ClientIsTalking(h), 1);
    // IsTalking shows only the client's view; ten packets at the camera prove that audio really
    // flows.
    ASSERT_TRUE(WaitFor([&] { return camera.Talk().Packets().size() >= 10; }, 5000));
    // The compared text is exactly 22 characters, the newline and the @ included. What follows it
    // is left unchecked.
    EXPECT_EQ(camera.Talk().Openings().at(0).substr(0, 22), "CMD:TALK MCTP/1.0 CS\n@");

    ASSERT_EQ(DURED_ClientStartTalk(h), 1);  // the first talk ends first
    // Sessions counts the talks opened so far and OpenSessions those still open. Two opened with
    // one open means the restart closed the first talk instead of running both.
    ASSERT_TRUE(WaitFor([&] { return camera.Talk().Sessions() == 2; }, 5000));
    EXPECT_TRUE(WaitFor([&] { return camera.Talk().OpenSessions() == 1; }, 5000));

    DURED_ClientStopTalk(h);
    // The client's answer changes as soon as the stop returns, but the camera notices the closed
    // connection a little later, so that check has to wait.
    EXPECT_EQ(DURED_ClientIsTalking(h), 0);
    EXPECT_TRUE(WaitFor([&] { return camera.Talk().OpenSessions() == 0; }, 5000));
    // A second stop, with no talk left to end, must simply return.
    DURED_ClientStopTalk(h);
    DURED_ClientStop(h);
}

TEST_F(TalkExportsTest, RawUdpClientsCannotTalk)
{
    // The client itself starts normally, so the refusal below comes from its transport and not
    // from a bad handle.
    const intptr_t h = StartClient(TRANSPORT_RAW_UDP);
    ASSERT_NE(h, 0);
    EXPECT_EQ(DURED_ClientStartTalk(h), 0);
    EXPECT_EQ(DURED_ClientIsTalking(h), 0);
    DURED_ClientStop(h);
}

// Runs without the fixture, so no client or camera is set up for it. Both the zero handle and a
// number that was not handed out must be refused, and stopping such a handle must do nothing.
TEST(TalkExports, UnknownClientsDoNotTalk)
{
    EXPECT_EQ(DURED_ClientStartTalk(0), 0);
    EXPECT_EQ(DURED_ClientStartTalk(987654), 0);
    EXPECT_EQ(DURED_ClientIsTalking(987654), 0);
    DURED_ClientStopTalk(987654);
}

}  // namespace
}  // namespace devlink
