// Relayhub's callback behind the real relay engine: Devlink's relay client
// calls and a relayed live view, ffprobe through the relay from the database's simulated camera,
// and channel lists answered while the devices are paused for editing.

#include "relayhub/core/tests/RelayhubFixture.h"

#include "castlib/VQTransmit.h"
#include "devlink/devlink.h"
#include "devlink/recorder.h"
#include "media/tests/StreamEvents.h"
#include "relayhub/core/QueryCallback.h"
#include "relayhub/core/ReachabilityThread.h"
#include "relayhub/core/RelayCredentials.h"
#include "sim/SimCamera.h"
#include "sim/SimRtspStream.h"
#include "sim/SimServer.h"
#include "support/CaptureProgram.h"
#include "support/ConnectLoopback.h"
#include "support/RunProgram.h"
#include "support/TestFiles.h"
#include "support/WaitFor.h"

#include <arpa/inet.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace relayhub::testing {
namespace {

using devlink::testing::ClearStreamEvents;
using devlink::testing::OnStreamEvent;
using devlink::testing::StreamEventSeen;

using tarvo::testsupport::FreePort;

class RelayEngineTest : public RelayhubFixture {
protected:
    void SetUp() override
    {
        RelayhubFixture::SetUp();
        const std::string file = (m_home / "stream.h264").string();
        // Fifty frames at 25 per second make two seconds of video. A key frame every 10 frames
        // lets a client that joins late start decoding soon, and without B-frames the decoding
        // order is the display order.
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

        m_devices = std::make_unique<RelayDeviceList>(Services());
        for (int i = 0; i < 3; ++i)  // 1010, 1020, 1030
            ASSERT_EQ(m_devices->AddSearchedDevice(3, "127.0.0." + std::to_string(i + 1), m_server->Port(), 0,
                                                   "cam" + std::to_string(i), 0),
                      1);
        m_credentials.SetOperator("admin", "pw");
        m_context.conn = Conn();
        m_context.devices = m_devices.get();
        m_context.credentials = &m_credentials;
        // The callback is registered as a plain function, so the context reaches it separately. It
        // is filled and set before the server runs, so the first query already finds its devices.
        SetQueryContext(&m_context);

        ASSERT_EQ(VQTransmitLibSetup(), 1);
        VQTransmitSetQueryCallback(&QueryCallback);
        TransmitServerParam param{};
        std::strcpy(param.address, "127.0.0.1");
        m_port = FreePort();
        param.port = m_port;
        ASSERT_EQ(VQTransmitServerRun(&param), 0);
        DURED_SetWaitTime(5, 0, 1);
        // Stream events arrive through this function, and the live view test waits for them with
        // StreamEventSeen.
        DURED_Startup(0, 0, &OnStreamEvent, 0);
    }
    void TearDown() override
    {
        // The client stops first, then the server, so no query is being answered when the
        // callback, the context and the device list go. The base TearDown comes last because the
        // device list was built on its connection and log.
        DURED_Cleanup();
        VQTransmitServerStop();
        VQTransmitSetQueryCallback(nullptr);
        VQTransmitLibClose();
        SetQueryContext(nullptr);
        m_devices.reset();
        m_server.reset();
        RelayhubFixture::TearDown();
    }

    devsim::SimCamera m_camera;
    std::unique_ptr<devsim::SimServer> m_server;
    std::unique_ptr<RelayDeviceList> m_devices;
    RelayCredentials m_credentials;
    RelayQueryContext m_context;
    int m_port = 0;
};

TEST_F(RelayEngineTest, DevlinkRelayClientCalls)
{
    auto reply = std::make_unique<RelayChannelReply>();
    EXPECT_EQ(DURED_ClientGetServerChannels("127.0.0.1", m_port, "admin", "pw", reply.get()), 1);
    ASSERT_EQ(reply->count, 3);
    EXPECT_EQ(reply->records.list[2].deviceId, 1030);
    EXPECT_STREQ(reply->records.list[0].name, "cam0");
    EXPECT_EQ(DURED_ClientGetServerChannels("127.0.0.1", m_port, "admin", "bad", reply.get()), -1);

    // The first number counts the IDs that follow. The reply has one record for each listed ID in
    // the client's order, state 0 for the known 1010 and 2 for the unknown 1999, then state 1 for
    // the devices left out, 1020 and 1030: 2 + 2 = 4 records.
    const int32_t body[] = {2, 1010, 1999};
    EXPECT_EQ(DURED_ClientUpdateServerChannel("127.0.0.1", m_port, "admin", "pw", body, reply.get()), 1);
    ASSERT_EQ(reply->count, 4);
    EXPECT_EQ(reply->records.update[0].state, 0);
    EXPECT_EQ(reply->records.update[1].state, 2);
    EXPECT_EQ(reply->records.update[2].state, 1);
    EXPECT_EQ(reply->records.update[2].deviceId, 1020);

    // 1013 is not a device's own ID but lies between 1010 and 1020, and is answered with itself.
    // 2013 is far from the three devices and gives a negative result.
    EXPECT_EQ(DURED_QueryServerChannel("127.0.0.1", m_port, "127.0.0.1", 554, 1013, "a", "b"), 1013);
    EXPECT_LT(DURED_QueryServerChannel("127.0.0.1", m_port, "127.0.0.1", 554, 2013, "a", "b"), 0);
}

// A full update: the client's IDs (one known, the rest unknown) and the two
// devices it did not list fill the 200 records of a 79,208-byte reply; more
// IDs than that, up to what the body holds, still get 200 records.
TEST_F(RelayEngineTest, AFullUpdateBringsTwoHundredRecords)
{
    // An 8-byte head and 200 records of 396 bytes: 8 + 79,200 = 79,208. A change of the record's
    // layout stops the build here.
    static_assert(8 + RELAY_RECORD_CAPACITY * sizeof(RelayUpdateRecord) == 79208);
    // body(198) gives 198, 1010, 2001, ... 2197, so the record at index i above 0 must carry the
    // ID 2000 + i.
    auto body = [](int ids) {
        std::vector<int32_t> b{ids, 1010};
        for (int i = 1; i < ids; ++i)
            b.push_back(2000 + i);
        return b;
    };
    auto reply = std::make_unique<RelayChannelReply>();

    std::vector<int32_t> full = body(198);
    ASSERT_EQ(DURED_ClientUpdateServerChannel("127.0.0.1", m_port, "admin", "pw", full.data(), reply.get()), 1);
    ASSERT_EQ(reply->count, 200);
    EXPECT_EQ(reply->records.update[0].state, 0);
    EXPECT_EQ(reply->records.update[0].deviceId, 1010);
    EXPECT_STREQ(reply->records.update[0].name, "cam0");
    EXPECT_STREQ(reply->records.update[0].address, "127.0.0.1");
    for (int i = 1; i < 198; ++i) {
        EXPECT_EQ(reply->records.update[i].state, 2) << i;
        EXPECT_EQ(reply->records.update[i].deviceId, 2000 + i) << i;
    }
    EXPECT_EQ(reply->records.update[198].state, 1);
    EXPECT_EQ(reply->records.update[198].deviceId, 1020);
    EXPECT_EQ(reply->records.update[199].state, 1);
    EXPECT_EQ(reply->records.update[199].deviceId, 1030);
    EXPECT_STREQ(reply->records.update[199].name, "cam2");
    EXPECT_STREQ(reply->records.update[199].address, "127.0.0.3");

    // From 200 IDs on, the listed ones fill the reply alone: the last record is 2199 in state 2,
    // and 1020 and 1030 find no room. 255 IDs and their count make 256 integers, or 1,024 bytes.
    for (int ids : {200, 201, 255}) {
        // The reply is emptied for each count, so records left from the round before cannot
        // satisfy the checks.
        std::vector<int32_t> beyond = body(ids);
        *reply = RelayChannelReply{};
        ASSERT_EQ(DURED_ClientUpdateServerChannel("127.0.0.1", m_port, "admin", "pw", beyond.data(), reply.get()),
                  1)
            << ids;
        ASSERT_EQ(reply->count, 200) << ids;
        EXPECT_EQ(reply->records.update[0].state, 0) << ids;
        EXPECT_EQ(reply->records.update[199].state, 2) << ids;
        EXPECT_EQ(reply->records.update[199].deviceId, 2199) << ids;
    }
    // The engine serves on.
    EXPECT_EQ(DURED_ClientGetServerChannels("127.0.0.1", m_port, "admin", "pw", reply.get()), 1);
    EXPECT_EQ(reply->count, 3);
}

TEST_F(RelayEngineTest, ARelayedLiveViewAsksForItsChannelAndStreams)
{
    ClientStartParams params;
    std::memset(&params, 0, sizeof params);
    params.transport = TRANSPORT_RTSP_TCP;
    params.deviceKind = DEVICE_OTHER;
    params.channelCode = 1;
    const std::string address = "127.0.0.1:" + std::to_string(m_port);
    std::strcpy(params.address, address.c_str());
    // A nonzero handle shows only that the client has started. The stream itself is proved by the
    // running event, which comes later through the callback, so the test has to wait for it.
    const intptr_t client = DURED_ClientStart_Trans(&params, 1010, 1);
    ASSERT_NE(client, 0);
    EXPECT_TRUE(tarvo::testsupport::WaitFor([] { return StreamEventSeen(STREAM_RUNNING); }, 60000));
    DURED_ClientStop(client);
}

TEST_F(RelayEngineTest, FfprobeDecodesTheDatabasesCamera)
{
    // The path names the device ID. ffprobe reads the first two seconds, about 50 frames at 25 per
    // second, and the bound of 20 leaves room for a late start. The csv format prints the bare
    // number; if nothing is printed, atoi gives 0 and the test fails.
    const tarvo::testsupport::ProgramOutput run = tarvo::testsupport::CaptureProgram(
        {"ffprobe", "-v", "error", "-rtsp_transport", "tcp", "-count_frames", "-read_intervals", "%+2",
         "-select_streams", "v:0", "-show_entries", "stream=nb_read_frames", "-of", "csv=p=0",
         "rtsp://127.0.0.1:" + std::to_string(m_port) + "/1010"});
    EXPECT_EQ(run.status, 0);
    EXPECT_GT(atoi(run.out.c_str()), 20);
}

TEST_F(RelayEngineTest, ChannelListsAreAnsweredWhileDevicesArePausedAndChange)
{
    ReachabilityThread::Options options;
    options.stepMs = 100;
    ReachabilityThread reach(*m_devices, options);
    reach.Start();
    // The pause lasts until all the clients are done, so the lists are asked for in the state that
    // editing puts the devices in.
    reach.PauseForEdit();
    std::atomic<bool> editing{true};
    std::thread editor([&] {
        int i = 0;
        while (editing) {
            // A new name every 5 ms keeps writes to the list running between the clients' reads of
            // it.
            m_devices->UpdateDevice(1010, [&](CIDevice& d) { d.SetName("cam0 " + std::to_string(++i)); });
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    // The threads only count, and the checks wait until they are joined. An early return while a
    // thread is still joinable would end the whole process.
    std::atomic<int> answered{0}, slow{0};
    std::vector<std::thread> clients;
    for (int i = 0; i < 64; ++i)
        clients.emplace_back([&] {
            auto reply = std::make_unique<RelayChannelReply>();
            const auto start = std::chrono::steady_clock::now();
            if (DURED_ClientGetServerChannels("127.0.0.1", m_port, "admin", "pw", reply.get()) == 1 &&
                reply->count == 3)
                ++answered;
            if (std::chrono::steady_clock::now() - start > std::chrono::seconds(1))
                ++slow;
        });
    for (auto& t : clients)
        t.join();
    // The editor stops only after the last client, so the edits overlap all the requests. The
    // reachability thread uses the device list and must be stopped before TearDown frees it.
    editing = false;
    editor.join();
    reach.Resume();
    reach.Stop();
    EXPECT_EQ(answered.load(), 64);
    EXPECT_EQ(slow.load(), 0);
}

}  // namespace
}  // namespace relayhub::testing
