/*
 * Drives the exported client calls with test sources in place of network and file sources, and
 * checks the client contexts they create. A parameter block goes in, a handle comes out, and
 * FindClient leads from the handle to the context. Events are gathered in one global list, whether
 * they come by callback or by window message. Live clients need the library started first, and
 * TearDown cleans it up and checks that no source is left alive.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "control/tests/TestFrameSource.h"
#include "core/ClientContext.h"
#include "core/ClientSourceFactory.h"
#include "core/LiveAudioConduit.h"
#include "devlink/devlink.h"
#include "video/VideoDevice.h"
#include "winpost/WindowPost.h"

namespace fs = std::filesystem;
using namespace devlink;
using devlink::testing::MakeTestFrameSource;
using devlink::testing::TestFrameSource;

namespace {

struct Event {
    intptr_t handle;
    int code;
    int value;
    intptr_t user;
};

// Guards g_events, since events may be recorded while the test thread reads.
std::mutex g_eventsLock;
std::vector<Event> g_events;

void RecordEvent(intptr_t handle, int code, int value, intptr_t user)
{
    std::lock_guard<std::mutex> g(g_eventsLock);
    g_events.push_back({handle, code, value, user});
}

// Stores a window message in the same form as a callback event: the window becomes the handle,
// wParam the code, lParam the value and the message number the user value. Returning true reports
// the message as posted.
bool PostToRecorder(uint32_t window, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    RecordEvent(intptr_t(window), int(wParam), int(lParam), intptr_t(message));
    return true;
}

// Returns a copy and leaves the list as it is, so events add up over a test; a later check has to
// compare with an earlier size.
std::vector<Event> Events()
{
    std::lock_guard<std::mutex> g(g_eventsLock);
    return g_events;
}

// Which kind of source each create asked for.
std::atomic<int> g_lastKind{-1};
// Makers are registered as plain functions and receive only the context. One instance per kind
// lets each note its own number, although all of them build the same test source.
template <ClientSourceKind K>
std::unique_ptr<IClientSource> MakeAndNote(ClientContext& context)
{
    g_lastKind = static_cast<int>(K);
    return MakeTestFrameSource(context);
}

// Fills every kind the tests use, so no create reaches a real source. SetUp calls it again for
// each test, which also restores a maker that a test has removed.
void EnterTestSources()
{
    SetClientSourceMaker(ClientSourceKind::File, &MakeAndNote<ClientSourceKind::File>);
    SetClientSourceMaker(ClientSourceKind::RtspUdp, &MakeAndNote<ClientSourceKind::RtspUdp>);
    SetClientSourceMaker(ClientSourceKind::RtspTcp, &MakeAndNote<ClientSourceKind::RtspTcp>);
    SetClientSourceMaker(ClientSourceKind::RecorderTcp,
                         &MakeAndNote<ClientSourceKind::RecorderTcp>);
    SetClientSourceMaker(ClientSourceKind::RawUdp, &MakeAndNote<ClientSourceKind::RawUdp>);
}

ClientStartParams Block(uint16_t transport, uint8_t kind, const char* address)
{
    ClientStartParams p;
    // Zeroes the fields not set below and supplies the terminator for the address, of which
    // strncpy copies at most one byte less than the field holds.
    std::memset(&p, 0, sizeof(p));
    p.transport = transport;
    p.deviceKind = kind;
    p.channelCode = 1;
    // Wider than 32 bits, so a user value cut to an int on its way to the callback would be
    // noticed.
    p.userValue = intptr_t(0x7123456789ab);
    std::strncpy(p.address, address, sizeof(p.address) - 1);
    std::strcpy(p.user, "admin");
    std::strcpy(p.password, "secret");
    return p;
}

// Each test runs in its own process, so the callback slot starts empty.
class ClientContextTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id gives each test process a folder of its own; leftovers under the same
        // name are removed first.
        home_ = fs::temp_directory_path() / ("devlink_client_" + std::to_string(::getpid()));
        fs::remove_all(home_);
        fs::create_directories(home_);
        ::setenv("TARVO_HOME", home_.c_str(), 1);
        EnterTestSources();
        // The options are shared by all test sources, so a failure asked for by one test must not
        // reach the next.
        TestFrameSource::NextOptions() = {};
    }
    void TearDown() override
    {
        // Cleanup comes before the count, so a source still held by the library or by a leaked
        // client shows up as alive.
        DURED_Cleanup();
        EXPECT_EQ(TestFrameSource::Alive(), 0);
        fs::remove_all(home_);
    }
    fs::path home_;
};

TEST_F(ClientContextTest, LiveClientRunsAndStops)
{
    DURED_Startup(0, 0, &RecordEvent, 0);
    const ClientStartParams block = Block(TRANSPORT_RTSP_TCP, DEVICE_CAMERA, "10.1.2.3:8554/live/ch1");
    const intptr_t h = DURED_ClientStart(&block);
    ASSERT_NE(h, 0);
    {
        // The inner scope lets go of the context before the stop; a reference still held here
        // could keep the source alive past the check below.
        const auto c = FindClient(h);
        ASSERT_TRUE(c);
        EXPECT_EQ(c->self, h);
        EXPECT_EQ(c->host, "10.1.2.3");
        EXPECT_EQ(c->port, 8554);
        EXPECT_EQ(c->urlPath, "/live/ch1");
        // Sound goes to the conduit that live clients share, while video goes to one the client
        // owns.
        EXPECT_EQ(c->audioConduit, LiveAudioConduit());
        EXPECT_EQ(c->videoConduit, c->ownVideoConduit.get());
        EXPECT_EQ(c->width, 720);
        EXPECT_EQ(c->overlayMode, 2);
        EXPECT_EQ(c->zoomStep, -1);
        EXPECT_STREQ(c->params.password, "secret");

        // Frames from the source arrive whole in the video conduit.
        std::vector<uint8_t> buf(4096);
        int count = 0;
        ConduitFrameInfo info;
        const int n = c->videoConduit->WaitFrame(buf.data(), uint32_t(buf.size()), &count, &info, 5000);
        ASSERT_EQ(n, 1000);
        // The source puts the low byte of wordA into the frame, so a match in the last of the 1000
        // bytes shows that the data is complete and belongs to this info.
        EXPECT_EQ(buf[999], uint8_t(info.wordA));
    }
    EXPECT_EQ(DURED_ClientStop(h), 1);
    EXPECT_EQ(TestFrameSource::Alive(), 0) << "the source is freed with its context";
    EXPECT_FALSE(FindClient(h));

    const auto events = Events();
    // Other events may lie between the two, so only the first and the last are fixed: running at
    // the start, lost after the stop.
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events.front().code, EVENT_STREAM);
    EXPECT_EQ(events.front().value, STREAM_RUNNING);
    EXPECT_EQ(events.back().code, EVENT_STREAM);
    EXPECT_EQ(events.back().value, STREAM_LOST);
    for (const Event& e : events) {
        EXPECT_EQ(e.handle, h);
        EXPECT_EQ(e.user, block.userValue);
    }
}

// Handles are looked up and not used as addresses, so a wrong value returns 0 and leaves other
// clients alone.
TEST_F(ClientContextTest, StaleForgedAndRepeatedHandlesFail)
{
    DURED_Startup(0, 0, nullptr, 0);
    const ClientStartParams block = Block(TRANSPORT_RTSP_UDP, DEVICE_CAMERA, "10.1.2.3");
    const intptr_t h = DURED_ClientStart(&block);
    ASSERT_NE(h, 0);
    int local = 0;
    EXPECT_EQ(DURED_ClientStop(0), 0);
    EXPECT_EQ(DURED_CloseFile(0), 0);
    EXPECT_EQ(DURED_ClientStop(h + 1000), 0);
    EXPECT_EQ(DURED_ClientStop(intptr_t(&local)), 0);  // an address is no handle
    EXPECT_EQ(DURED_ClientStop(-1), 0);
    // The failed stops above must not have touched the real client.
    EXPECT_NE(FindClient(h), nullptr);

    EXPECT_EQ(DURED_ClientStop(h), 1);
    EXPECT_EQ(DURED_ClientStop(h), 0);
    EXPECT_EQ(DURED_CloseFile(h), 0);

    // A new client never gets the old handle back.
    const intptr_t h2 = DURED_ClientStart(&block);
    ASSERT_NE(h2, 0);
    EXPECT_NE(h2, h);
    EXPECT_EQ(DURED_ClientStop(h), 0);
    // Either call ends a client of either sort: CloseFile stops this live one.
    EXPECT_EQ(DURED_CloseFile(h2), 1);
}

// Of many threads stopping one handle at once exactly one succeeds, while
// others look the client up.
TEST_F(ClientContextTest, ConcurrentStopsAndLookupsAreSafe)
{
    DURED_Startup(0, 0, nullptr, 0);
    const ClientStartParams block = Block(TRANSPORT_RAW_UDP, DEVICE_CAMERA, "10.1.2.3");
    // Repeats the race with a new client each round, as a single round could easily miss a bad
    // interleaving.
    for (int round = 0; round < 20; ++round) {
        const intptr_t h = DURED_ClientStart(&block);
        ASSERT_NE(h, 0);
        std::atomic<int> stopped{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            // A stop returns 1 when it ends the client and 0 otherwise, so the sum counts the
            // successful stops.
            threads.emplace_back([&] { stopped += DURED_ClientStop(h); });
            threads.emplace_back([&] {
                // The lookup finds either nothing or a client that stays usable while c holds it,
                // even if a stop runs meanwhile.
                if (auto c = FindClient(h))
                    c->videoConduit->GetFrameCount();
            });
        }
        for (auto& t : threads)
            t.join();
        EXPECT_EQ(stopped, 1);
    }
}

TEST_F(ClientContextTest, SourceKindFollowsTransportAndClient)
{
    DURED_Startup(0, 0, nullptr, 0);
    struct Case {
        const char* what;
        uint16_t transport;
        uint8_t kind;
        bool replay;
        ClientSourceKind want;
    };
    // The device kind matters only for live TCP, where a recorder gets a source of its own. A
    // replay from a recorder over TCP uses the RTSP source instead.
    const Case cases[] = {
        {"live udp", 0, DEVICE_CAMERA, false, ClientSourceKind::RtspUdp},
        {"live tcp camera", 1, DEVICE_CAMERA, false, ClientSourceKind::RtspTcp},
        {"live tcp other", 1, DEVICE_OTHER, false, ClientSourceKind::RtspTcp},
        {"live tcp recorder", 1, DEVICE_RECORDER, false, ClientSourceKind::RecorderTcp},
        {"live raw udp", 2, DEVICE_CAMERA, false, ClientSourceKind::RawUdp},
        {"replay udp", 0, DEVICE_RECORDER, true, ClientSourceKind::RtspUdp},
        {"replay tcp", 1, DEVICE_RECORDER, true, ClientSourceKind::RtspTcp},
        {"replay raw udp", 2, DEVICE_RECORDER, true, ClientSourceKind::RawUdp},
    };
    for (const Case& c : cases) {
        // Cleared for each case, so that the kind noted by the case before cannot pass for this
        // one.
        g_lastKind = -1;
        const ClientStartParams block = Block(c.transport, c.kind, "10.0.0.1");
        const intptr_t h = c.replay ? DURED_ClientNVRReplay(&block, "20261214120000", 0, 0)
                                    : DURED_ClientStart(&block);
        ASSERT_NE(h, 0) << c.what;
        EXPECT_EQ(g_lastKind, static_cast<int>(c.want)) << c.what;
        const auto ctx = FindClient(h);
        ASSERT_TRUE(ctx);
        // Live clients share the live-audio conduit; replays have their own.
        EXPECT_EQ(ctx->audioConduit == LiveAudioConduit(), !c.replay) << c.what;
        EXPECT_EQ(DURED_ClientStop(h), 1);
    }
}

TEST_F(ClientContextTest, FailedCreatesReturnZeroAndLeaveNothing)
{
    DURED_Startup(0, 0, nullptr, 0);
    ClientStartParams block = Block(3, DEVICE_CAMERA, "10.0.0.1");
    g_lastKind = -1;
    EXPECT_EQ(DURED_ClientStart(&block), 0) << "transport 3";
    // Still -1: an unknown transport is turned down before any maker is called.
    EXPECT_EQ(g_lastKind, -1);
    EXPECT_EQ(DURED_ClientStart(nullptr), 0);

    block.transport = TRANSPORT_RTSP_TCP;
    TestFrameSource::NextOptions().failOpen = true;
    EXPECT_EQ(DURED_ClientStart(&block), 0);
    // Cleared between the two failures, so that the second create gets past opening and fails at
    // the start.
    TestFrameSource::NextOptions() = {};
    TestFrameSource::NextOptions().failStart = true;
    EXPECT_EQ(DURED_ClientStart(&block), 0);
    // Both half-made clients must have freed their sources, though no handle was returned to stop
    // them with.
    EXPECT_EQ(TestFrameSource::Alive(), 0);
    TestFrameSource::NextOptions() = {};

    // A kind without a source in the library fails, it does not pretend.
    SetClientSourceMaker(ClientSourceKind::RtspTcp, nullptr);
    EXPECT_EQ(DURED_ClientStart(&block), 0);
}

TEST_F(ClientContextTest, LiveClientNeedsTheLibraryStarted)
{
    // The block is valid and works further down, so the only reason for the 0 here is that the
    // library has not been started.
    const ClientStartParams block = Block(TRANSPORT_RTSP_TCP, DEVICE_CAMERA, "10.0.0.1");
    EXPECT_EQ(DURED_ClientStart(&block), 0);
    DURED_Startup(0, 0, nullptr, 0);
    CIConduit* const liveAudio = LiveAudioConduit();
    ASSERT_NE(liveAudio, nullptr);
    DURED_Startup(0, 0, nullptr, 0);  // a second start keeps the conduit clients use
    EXPECT_EQ(LiveAudioConduit(), liveAudio);
    const intptr_t h = DURED_ClientStart(&block);
    EXPECT_NE(h, 0);
    EXPECT_EQ(DURED_ClientStop(h), 1);
    // TearDown cleans up once more, so a repeated cleanup has to be harmless.
    DURED_Cleanup();
    EXPECT_EQ(LiveAudioConduit(), nullptr);
}

TEST_F(ClientContextTest, AddressIsSplitIntoHostPortAndPath)
{
    DURED_Startup(0, 0, nullptr, 0);
    struct Case {
        const char* address;
        const char* host;
        int port;
        const char* path;
    };
    // Without a port 554 is used. The path keeps its leading slash and is empty when there is
    // none. An IPv6 host stands in brackets, which separate its own colons from the one before the
    // port and are not part of the host.
    const Case cases[] = {
        {"192.168.1.64", "192.168.1.64", 554, ""},
        {"192.168.1.64:8554/live/ch1", "192.168.1.64", 8554, "/live/ch1"},
        {"cam.local/stream", "cam.local", 554, "/stream"},
        {"[::1]:554", "::1", 554, ""},
        {"[fd00::7]:8554/live", "fd00::7", 8554, "/live"},
    };
    for (const Case& c : cases) {
        const ClientStartParams block = Block(TRANSPORT_RTSP_TCP, DEVICE_CAMERA, c.address);
        const intptr_t h = DURED_ClientStart(&block);
        ASSERT_NE(h, 0);
        const auto ctx = FindClient(h);
        EXPECT_EQ(ctx->host, c.host) << c.address;
        EXPECT_EQ(ctx->port, c.port) << c.address;
        EXPECT_EQ(ctx->port2, c.port) << c.address;
        EXPECT_EQ(ctx->urlPath, c.path) << c.address;
        EXPECT_EQ(DURED_ClientStop(h), 1);
    }
}

// Strings the caller left unterminated are cut inside their fields.
TEST_F(ClientContextTest, UnterminatedBlockStringsStayInTheirFields)
{
    DURED_Startup(0, 0, nullptr, 0);
    ClientStartParams block = Block(TRANSPORT_RTSP_TCP, DEVICE_CAMERA, "");
    // Fills the whole fields, terminators included, so nothing inside them marks the end of the
    // text.
    std::memset(block.address, 'a', sizeof(block.address));
    std::memset(block.user, 'u', sizeof(block.user));
    std::memset(block.password, 'p', sizeof(block.password));
    const intptr_t h = DURED_ClientStart(&block);
    ASSERT_NE(h, 0);
    const auto ctx = FindClient(h);
    EXPECT_EQ(ctx->host, std::string(160, 'a'));
    // Calling strlen on the stored copies is possible only because they were given a terminator;
    // 32 and 65 are the characters left before it.
    EXPECT_EQ(std::strlen(ctx->params.user), 32u);
    EXPECT_EQ(std::strlen(ctx->params.password), 65u);
    EXPECT_EQ(DURED_ClientStop(h), 1);
}

TEST_F(ClientContextTest, OtherDevicesDrawRecentMotionOnTheGrid)
{
    DURED_Startup(0, 0, nullptr, 0);
    const ClientStartParams block = Block(TRANSPORT_RTSP_TCP, DEVICE_OTHER, "10.0.0.1");
    const intptr_t h = DURED_ClientStart(&block);
    ASSERT_NE(h, 0);
    // A camera client has mode 2 here, as the first test shows; the device kind alone makes the
    // difference.
    EXPECT_EQ(FindClient(h)->overlayMode, 8);
    EXPECT_EQ(DURED_ClientStop(h), 1);
}

// Without sinks that take YV12 pictures there is no Direct3D path: the
// block's request for it is cleared and the display draws as DirectDraw.
TEST_F(ClientContextTest, Direct3DRequestFollowsTheVideoLayer)
{
    // Both rounds ask for Direct3D, so only the reported capability decides whether the request
    // survives. It is set before the library and the client start.
    for (const bool planar : {true, false}) {
        video::DeviceCaps caps = video::GetDeviceCaps();
        caps.planarSinks = planar;
        video::SetDeviceCaps(caps);
        DURED_Startup(0, 0, nullptr, 0);
        ClientStartParams block = Block(TRANSPORT_RTSP_TCP, DEVICE_CAMERA, "10.0.0.1");
        block.direct3D = 1;
        const intptr_t h = DURED_ClientStart(&block);
        ASSERT_NE(h, 0);
        EXPECT_EQ(FindClient(h)->params.direct3D, planar ? 1 : 0);
        EXPECT_EQ(DURED_ClientStop(h), 1);
    }
}

TEST_F(ClientContextTest, RelayClientKeepsRelayFlagAndDeviceChannel)
{
    DURED_Startup(0, 0, nullptr, 0);
    const ClientStartParams block = Block(TRANSPORT_RTSP_TCP, DEVICE_CAMERA, "10.0.0.1:554");
    // The device channel comes before the relay flag. Both are small integers, so swapped
    // arguments would compile; the different values 37 and 2 reveal a mix-up.
    const intptr_t h = DURED_ClientStart_Trans(&block, 37, 2);
    ASSERT_NE(h, 0);
    const auto ctx = FindClient(h);
    EXPECT_EQ(ctx->relayFlag, 2);
    EXPECT_EQ(ctx->relayDeviceChannel, 37);
    EXPECT_EQ(DURED_ClientStop(h), 1);
    EXPECT_EQ(DURED_ClientStart_Trans(nullptr, 1, 1), 0);
}

TEST_F(ClientContextTest, RecorderReplayKeepsItsRequest)
{
    DURED_Startup(0, 0, nullptr, 0);
    const ClientStartParams block = Block(TRANSPORT_RTSP_TCP, DEVICE_RECORDER, "10.0.0.2:554");
    const intptr_t h = DURED_ClientNVRReplay(&block, "20261214120000", 5, -2);
    ASSERT_NE(h, 0);
    auto ctx = FindClient(h);
    EXPECT_EQ(ctx->recorderReplay, 1);
    EXPECT_EQ(ctx->recordId, 5);
    // The speed is signed, and a negative one must be kept as given.
    EXPECT_EQ(ctx->replaySpeed, -2);
    EXPECT_STREQ(ctx->replayStartTime, "20261214120000");
    // The position starts out at the requested start time.
    EXPECT_STREQ(ctx->replayPositionTime, "20261214120000");
    EXPECT_NE(ctx->audioConduit, LiveAudioConduit());
    // Lets go of the context so that the stop is not left with a reference held by the test.
    ctx.reset();
    EXPECT_EQ(DURED_ClientStop(h), 1);

    // A longer start time keeps its first 18 characters; none gives empty.
    const intptr_t h2 = DURED_ClientNVRReplay(&block, "2026121412000012345678", 0, 0);
    ASSERT_NE(h2, 0);
    EXPECT_STREQ(FindClient(h2)->replayStartTime, "202612141200001234");
    EXPECT_EQ(DURED_ClientStop(h2), 1);
    const intptr_t h3 = DURED_ClientNVRReplay(&block, nullptr, 0, 0);
    ASSERT_NE(h3, 0);
    EXPECT_STREQ(FindClient(h3)->replayStartTime, "");
    EXPECT_EQ(DURED_ClientStop(h3), 1);
}

TEST_F(ClientContextTest, OpenFileMakesAFileClient)
{
    DURED_Startup(0, 0, nullptr, 0);
    g_lastKind = -1;
    // The arguments are the path, the video window, the seek target and the open mode.
    const intptr_t h = DURED_OpenFile("/rec/cam(10.0.0.5_554)_1_120000.h264", 42, 90, 0);
    ASSERT_NE(h, 0);
    EXPECT_EQ(g_lastKind, static_cast<int>(ClientSourceKind::File));
    auto ctx = FindClient(h);
    EXPECT_STREQ(ctx->filePath, "/rec/cam(10.0.0.5_554)_1_120000.h264");
    EXPECT_EQ(ctx->fileReplay, 1);
    EXPECT_EQ(ctx->params.viewFlag, 1);
    EXPECT_EQ(ctx->params.videoWindow, 42u);
    EXPECT_EQ(ctx->seekTarget, 90);
    // A target other than 0 is entered as a pending seek; the second file, opened with target 0,
    // has none.
    EXPECT_EQ(ctx->seekRequest, 1);
    EXPECT_EQ(ctx->width, 1600);
    EXPECT_EQ(ctx->frameRate, 30);
    EXPECT_NE(ctx->audioConduit, LiveAudioConduit());
    ctx.reset();
    EXPECT_EQ(DURED_CloseFile(h), 1);

    const intptr_t h2 = DURED_OpenFile("/rec/a.h264", 0, 0, 5);
    ASSERT_NE(h2, 0);
    EXPECT_EQ(FindClient(h2)->seekRequest, 0);
    EXPECT_EQ(FindClient(h2)->openMode, 5u);
    EXPECT_EQ(DURED_ClientStop(h2), 1);

    EXPECT_EQ(DURED_OpenFile(nullptr, 0, 0, 0), 0);
    EXPECT_EQ(DURED_OpenFile("", 0, 0, 0), 0);
    // One slash and 259 letters make 260 characters. Such a path is refused and not cut, since a
    // shortened path could name another file.
    const std::string tooLong = "/" + std::string(259, 'x');
    EXPECT_EQ(DURED_OpenFile(tooLong.c_str(), 0, 0, 0), 0);
}

// Without a callback the events go to the block's notify window as its
// notify message: wParam = code, lParam = value.
TEST_F(ClientContextTest, EventsFallBackToTheNotifyWindow)
{
    DURED_Startup(0, 0, nullptr, 0);
    // The poster is global to the process; it is installed before the client starts, so that the
    // first event is caught too.
    tarvo::SetWindowPoster(&PostToRecorder);
    ClientStartParams block = Block(TRANSPORT_RTSP_TCP, DEVICE_CAMERA, "10.0.0.1");
    block.notifyWindow = 77;
    block.notifyMessage = 0x2B10 + 20;
    const intptr_t h = DURED_ClientStart(&block);
    ASSERT_NE(h, 0);
    EXPECT_EQ(DURED_ClientStop(h), 1);
    auto events = Events();
    ASSERT_GE(events.size(), 2u);
    for (const Event& e : events) {
        // In events recorded by PostToRecorder these two fields hold the window and the message
        // number, not the client handle and the block's user value.
        EXPECT_EQ(e.handle, 77);
        EXPECT_EQ(e.user, 0x2B10 + 20);
        EXPECT_EQ(e.code, EVENT_STREAM);
    }
    EXPECT_EQ(events.back().value, STREAM_LOST);

    // No callback and no notify window: dropped without error.
    block.notifyWindow = 0;
    // The list still holds the first client's events, so the check is that it does not grow.
    const size_t before = Events().size();
    const intptr_t h2 = DURED_ClientStart(&block);
    ASSERT_NE(h2, 0);
    EXPECT_EQ(DURED_ClientStop(h2), 1);
    EXPECT_EQ(Events().size(), before);
    // Taken out again so that nothing posted during TearDown ends up in the recorder.
    tarvo::SetWindowPoster(nullptr);
}

}  // namespace
