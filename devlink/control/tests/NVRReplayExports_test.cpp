// Recorder replay through DURED_ClientNVRReplay against the record file
// server's RTSP replay: the speed export asks for the RTSP Scale (frames
// arrive faster), pause holds the picture, and a step shows one more frame;
// the replay's audio is heard while it is on; positions count from the
// replay's start, also deep into a long record, whose clip keeps its times;
// speed changes may meet the client's stop.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "devlink/devlink.h"
#include "media/RecordFileNames.h"
#include "media/tests/AudioTestEnv.h"
#include "media/tests/StreamEvents.h"
#include "media/tests/TestVideoSink.h"
#include "support/WaitFor.h"
#include "vault/CVaultlib.h"
#include "vault/vaultlib/CVaultlib_i.h"
#include "vault/vaultlib/RecordSearch.h"
#include "vault/vaultlib/tests/FakeHost.h"
#include "vault/vaultlib/tests/VaultTestMedia.h"

using devlink::testing::RegisteredSink;
using tarvo::testsupport::kPeerWaitMs;
using tarvo::testsupport::WaitFor;

namespace {

constexpr uintptr_t kWindow = 0x7C21;

using devlink::testing::ClearStreamEvents;
using devlink::testing::OnStreamEvent;
using devlink::testing::StreamEventSeen;

// Distinct pictures drawn so far: a redraw of the held picture (pause,
// step) presents the same content again and is not counted.
size_t Pictures(const devlink::testing::TestVideoSink& sink)
{
    size_t count = 0;
    const video::Frame* previous = nullptr;
    for (const auto& frame : sink.Frames()) {
        const size_t bytes = size_t(frame->strides[0]) * size_t(frame->height);
        if (!previous || previous->strides[0] != frame->strides[0] || previous->height != frame->height ||
            std::memcmp(previous->planes[0], frame->planes[0], bytes) != 0)
            ++count;
        previous = frame.get();
    }
    return count;
}

// Distinct pictures drawn per second, over about `ms` as the clock measured
// it (a loaded machine wakes the test late).
double DrawnPerSecond(const devlink::testing::TestVideoSink& sink, int ms)
{
    const auto start = std::chrono::steady_clock::now();
    const size_t before = Pictures(sink);
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    const size_t after = Pictures(sink);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    return static_cast<double>(after - before) / took.count();
}

// True once no new picture was drawn for `quietMs`; false when pictures
// still come after a peer's wait.
bool DrawingStops(const devlink::testing::TestVideoSink& sink, int quietMs)
{
    size_t last = Pictures(sink);
    auto since = std::chrono::steady_clock::now();
    return WaitFor(
        [&] {
            const size_t now = Pictures(sink);
            if (now != last) {
                last = now;
                since = std::chrono::steady_clock::now();
            }
            return std::chrono::steady_clock::now() - since >= std::chrono::milliseconds(quietMs);
        },
        kPeerWaitMs);
}

TEST(NVRReplayExports, SpeedPauseAndStepAgainstTheRecordFileServer)
{
    vault::testing::TempRecordRoot root{"nvr_replay"};
    vault::testing::FakeHost host;
    CVaultlib server;
    const std::time_t begin = devlink::LocalTime(2026, 12, 14, 10, 0, 0);
    host.devices = {{1000, 1, "cam"}};
    server.SetClientLoginCB(&host);
    ASSERT_EQ(server.StartService(0, "127.0.0.1", 0), 1);
    const int port = server.Impl()->ListenPort();
    const auto path = root.FilePath("Normal", "cam", 1, begin);
    ASSERT_TRUE(vault::testing::WriteRecording(path, {12, 25, 320, 240, false, 255}));
    vault::testing::SetModified(path, begin + 12);

    DURED_SetWaitTime(2, 0, 1);
    DURED_Startup(0, 0, &OnStreamEvent, 0);
    RegisteredSink sink(kWindow);
    ClientStartParams p;
    std::memset(&p, 0, sizeof p);
    p.transport = TRANSPORT_RTSP_TCP;
    p.deviceKind = DEVICE_RECORDER;
    p.channelCode = 1001;
    std::strcpy(p.address, ("127.0.0.1:" + std::to_string(port)).c_str());
    std::tm tm{};
    localtime_r(&begin, &tm);
    char stime[32];
    std::strftime(stime, sizeof stime, "%Y%m%d%H%M%S", &tm);
    const intptr_t h = DURED_ClientNVRReplay(&p, stime, 10 * 3600 * 100 + 10, 0);
    ASSERT_NE(h, 0);
    EXPECT_EQ(DURED_ClientStartView(h), 1);
    EXPECT_EQ(DURED_ClientSetWnd(h, kWindow), 1);
    ASSERT_TRUE(WaitFor([] { return StreamEventSeen(STREAM_RUNNING); }, kPeerWaitMs));
    ASSERT_TRUE(WaitFor([&] { return sink->FrameCount() >= 3; }, kPeerWaitMs));

    const double normal = DrawnPerSecond(*sink, 1500);
    // Scale 2: every picture is still drawn, twice as many per second.
    EXPECT_EQ(DURED_ClientNVRReplaySpeed(h, 1), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const double fast = DrawnPerSecond(*sink, 1500);
    EXPECT_GT(fast * 2, normal * 3) << normal << " pictures a second at normal speed, " << fast << " at Scale 2";
    EXPECT_EQ(DURED_ClientNVRReplaySpeed(h, 5), 0);
    EXPECT_EQ(DURED_ClientNVRReplaySpeed(h, 0), 1);

    // Paused: what was under way is drawn, then the picture holds.
    EXPECT_EQ(DURED_ClientNVRReplayPause(h, 1), 1);
    ASSERT_TRUE(DrawingStops(*sink, 500)) << "still drawing while paused";
    const size_t held = Pictures(*sink);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(Pictures(*sink), held);
    EXPECT_EQ(DURED_ClientNVRReplayStepByStep(h), 1);
    EXPECT_TRUE(WaitFor([&] { return Pictures(*sink) > held; }, kPeerWaitMs));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(Pictures(*sink), held + 1);
    EXPECT_EQ(DURED_ClientNVRReplayPause(h, 0), 1);
    EXPECT_TRUE(WaitFor([&] { return Pictures(*sink) > held + 3; }, kPeerWaitMs));

    EXPECT_EQ(DURED_ClientNVRReplayPause(0, 1), 0);
    EXPECT_EQ(DURED_ClientNVRReplayStepByStep(0), 0);
    EXPECT_EQ(DURED_ClientStop(h), 1);
    DURED_Cleanup();
    server.StopService();
    server.SetClientLoginCB(nullptr);
}


std::string Stamp(std::time_t t)
{
    std::tm tm{};
    localtime_r(&t, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d%H%M%S", &tm);
    return text;
}

// A record file server on loopback with one camera's recordings, and
// replays of them through the library.
class NVRReplay : public ::testing::Test {
protected:
    void SetUp() override
    {
        begin = devlink::LocalTime(2026, 12, 14, 10, 0, 0);
        host.devices = {{1000, 1, "cam"}};
        server.SetClientLoginCB(&host);
        server.SetBackupCredentials("admin", "secret");
        server.Impl()->limits().backupEndPauseMs = 0;
        ASSERT_EQ(server.StartService(0, "127.0.0.1", 0), 1);
        port = server.Impl()->ListenPort();
        ClearStreamEvents();
    }
    void TearDown() override
    {
        server.StopService();
        server.SetClientLoginCB(nullptr);
    }
    // Records the stream as the camera's recording that begins at `begin`.
    void Record(const vault::testing::StreamShape& media)
    {
        const auto path = root.FilePath("Normal", "cam", 1, begin);
        ASSERT_TRUE(vault::testing::WriteRecording(path, media));
        vault::testing::SetModified(path, begin + media.seconds);
    }
    // Replays the recording from `second` into it over the transport;
    // drawn into `window` from the start when one is named.
    intptr_t Replay(int transport, int second, uintptr_t window = 0)
    {
        ClientStartParams p;
        std::memset(&p, 0, sizeof p);
        p.transport = transport;
        p.viewFlag = window != 0;
        p.videoWindow = window;
        p.deviceKind = DEVICE_RECORDER;
        p.channelCode = 1001;
        std::strcpy(p.address, ("127.0.0.1:" + std::to_string(port)).c_str());
        return DURED_ClientNVRReplay(&p, Stamp(begin + second).c_str(), kRecordId, 0);
    }

    static constexpr int kRecordId = 10 * 3600 * 100 + 10;
    vault::testing::TempRecordRoot root{"nvr_replay"};
    vault::testing::FakeHost host;
    CVaultlib server;
    std::time_t begin = 0;
    int port = 0;
};

TEST_F(NVRReplay, ReplayAudioIsHeardWhileItIsOn)
{
    Record({10, 25, 320, 240, false, 1});  // a 440 Hz tone in G.711 A-law
    for (const int transport : {TRANSPORT_RTSP_TCP, TRANSPORT_RTSP_UDP}) {
        SCOPED_TRACE(transport == TRANSPORT_RTSP_TCP ? "RTSP over TCP" : "RTSP over UDP");
        devlink::testing::DiskAudio disk;  // before the library opens SDL's audio
        ClearStreamEvents();
        DURED_SetWaitTime(2, 0, 1);
        DURED_Startup(0, 0, &OnStreamEvent, 0);
        const intptr_t h = Replay(transport, 0);
        ASSERT_NE(h, 0);
        ASSERT_TRUE(WaitFor([] { return StreamEventSeen(STREAM_RUNNING); }, kPeerWaitMs));

        // Off: nothing is heard.
        EXPECT_EQ(DURED_ClientIsAudioOpen(h), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        EXPECT_TRUE(devlink::testing::Sound(disk.ReadOutput()).empty());

        // On: the tone plays.
        EXPECT_EQ(DURED_ClientPlayAudio(h), 1);
        EXPECT_EQ(DURED_ClientIsAudioOpen(h), 1);
        ASSERT_TRUE(WaitFor([&] { return devlink::testing::Sound(disk.ReadOutput()).size() >= 12000; }, 8000));
        EXPECT_GT(devlink::testing::ToneSnrDb(devlink::testing::Sound(disk.ReadOutput()), 440.0, 8000, 800), 25.0);

        // Off again: what was queued plays out, then nothing more comes.
        EXPECT_EQ(DURED_ClientStopAudio(h), 1);
        EXPECT_EQ(DURED_ClientIsAudioOpen(h), 0);
        size_t heard = 0;
        EXPECT_TRUE(WaitFor(
            [&] {
                const size_t before = devlink::testing::Sound(disk.ReadOutput()).size();
                std::this_thread::sleep_for(std::chrono::milliseconds(400));
                heard = devlink::testing::Sound(disk.ReadOutput()).size();
                return heard == before;
            },
            kPeerWaitMs));
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        EXPECT_EQ(devlink::testing::Sound(disk.ReadOutput()).size(), heard);

        EXPECT_EQ(DURED_ClientStop(h), 1);
        DURED_Cleanup();
    }
}

// The luma planes of frames of an elementary stream (in increasing order),
// as ffmpeg decodes them.
std::vector<std::vector<uint8_t>> ReferenceLumas(const std::filesystem::path& stream, const std::vector<int>& frames,
                                                 size_t lumaBytes)
{
    std::string select = "select=";
    for (size_t i = 0; i < frames.size(); ++i)
        select += (i ? "+eq(n\\," : "eq(n\\,") + std::to_string(frames[i]) + ")";
    const auto out = vault::testing::WorkDir() / "reference.yuv";
    EXPECT_EQ(vault::testing::Run({"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", stream.string(), "-vf", select,
                                   "-vsync", "0", "-f", "rawvideo", "-pix_fmt", "yuv420p", out.string()}),
              0);
    const std::vector<uint8_t> all = vault::testing::ReadFile(out);
    const size_t pictureBytes = lumaBytes * 3 / 2;
    std::vector<std::vector<uint8_t>> lumas;
    for (size_t at = 0; at + pictureBytes <= all.size(); at += pictureBytes)
        lumas.emplace_back(all.begin() + long(at), all.begin() + long(at + lumaBytes));
    return lumas;
}

// The luma plane of a drawn picture, rows without padding.
std::vector<uint8_t> Luma(const video::Frame& f)
{
    std::vector<uint8_t> y;
    for (int row = 0; row < f.height; ++row)
        y.insert(y.end(), f.planes[0] + ptrdiff_t(row) * f.strides[0],
                 f.planes[0] + ptrdiff_t(row) * f.strides[0] + f.width);
    return y;
}

// The distinct pictures drawn so far, in order.
std::vector<std::vector<uint8_t>> DistinctLumas(const devlink::testing::TestVideoSink& sink)
{
    std::vector<std::vector<uint8_t>> out;
    for (const auto& frame : sink.Frames()) {
        std::vector<uint8_t> y = Luma(*frame);
        if (out.empty() || out.back() != y)
            out.push_back(std::move(y));
    }
    return out;
}

std::mutex g_clipLock;
std::vector<int> g_clipEnds;

void OnClip(intptr_t, int kind, int, intptr_t)
{
    std::lock_guard<std::mutex> g(g_clipLock);
    if (kind != CLIP_PROGRESS)
        g_clipEnds.push_back(kind);
}

// Writes `seconds` of one key frame per second, time stamps from 1 s on,
// with the record writer: the pictures of a one-minute stream over and over,
// so that picture n is the stream's picture n mod 60.
bool WriteLongRecording(const std::filesystem::path& path, const vault::testing::StreamShape& minute, int seconds)
{
    const vault::testing::EncodedStream stream = vault::testing::Encode(minute);
    if (stream.video.size() != 60)
        return false;
    std::filesystem::create_directories(path.parent_path());
    devlink::RecordFileWriter writer;
    if (!writer.Open(path.string()))
        return false;
    devlink::RecordFileHeader header;
    header.videoType = devlink::kVideoH264;
    header.audioType = devlink::recordfile::kNoAudio;
    header.width = uint16_t(minute.width);
    header.height = uint16_t(minute.height);
    header.frameRate = 1;
    writer.WriteHeader(header);
    for (int i = 0; i < seconds; ++i) {
        devlink::RecordFrameHeader h;
        h.kind = devlink::RecordFrameHeader::kVideo;
        h.type = devlink::recordfile::kKeyFrameType;
        h.width = header.width;
        h.height = header.height;
        h.timeStamp = 1000 + uint32_t(i) * 1000;
        writer.AddIndex(h.timeStamp);
        if (!writer.WriteFrame(h, stream.video[size_t(i) % 60].bytes))
            return false;
    }
    return writer.Close() == devlink::RecordFileWriter::CloseResult::kComplete;
}

// Eighty minutes of record: a frame time in microseconds passes 2^32 after
// 71.6 minutes.
TEST_F(NVRReplay, EightyMinuteRecordKeepsItsPositions)
{
    const vault::testing::StreamShape minute{60, 1, 160, 120, false, 255};  // every picture a key frame
    const auto path = root.FilePath("Normal", "cam", 1, begin);
    ASSERT_TRUE(WriteLongRecording(path, minute, 4800));
    vault::testing::SetModified(path, begin + 4800);
    // Pictures 4500, 4502 and 4799 of the record.
    const auto reference = ReferenceLumas(vault::testing::EncodedVideo(minute), {0, 2, 59}, 160 * 120);
    ASSERT_EQ(reference.size(), 3u);
    DURED_SetWaitTime(2, 0, 1);
    DURED_Startup(0, 0, &OnStreamEvent, 0);

    // A replay from 75 minutes in starts with the picture recorded there
    // and counts its position from there.
    {
        RegisteredSink sink(kWindow);
        // The window and the view in the start block: a picture that came
        // before a later DURED_ClientStartView would be dropped (a test
        // thread late on a busy machine), and the first one counts here.
        const intptr_t h = Replay(TRANSPORT_RTSP_TCP, 4500, kWindow);
        ASSERT_NE(h, 0);
        ASSERT_TRUE(WaitFor([&] { return DistinctLumas(*sink).size() >= 3; }, kPeerWaitMs));
        const auto shown = DistinctLumas(*sink);
        EXPECT_TRUE(shown[0] == reference[0]) << "the first picture is the one at 75:00";
        EXPECT_TRUE(shown[2] == reference[1]);
        // From the replay's start, not the record's (75 minutes in).
        int position = 0;
        EXPECT_TRUE(WaitFor([&] { return (position = DURED_ReplayCurTime(h)) >= 2; }, kPeerWaitMs));
        EXPECT_LT(position, 60);
        EXPECT_EQ(DURED_ClientStop(h), 1);
    }
    // A replay of the last three seconds ends with the record's last
    // picture, two seconds after its first.
    {
        RegisteredSink sink(kWindow);
        const intptr_t h = Replay(TRANSPORT_RTSP_TCP, 4797, kWindow);
        ASSERT_NE(h, 0);
        ASSERT_TRUE(WaitFor([&] { return DistinctLumas(*sink).size() >= 3; }, kPeerWaitMs));
        EXPECT_TRUE(DistinctLumas(*sink)[2] == reference[2]) << "the record's last picture";
        EXPECT_TRUE(WaitFor([&] { return DURED_ReplayCurTime(h) == 2; }, kPeerWaitMs));
        EXPECT_EQ(DURED_ClientStop(h), 1);
    }
    // The last ten minutes as a clip: its frame times run on across the
    // 32-bit microsecond wrap, so the clip plays for those ten minutes.
    {
        DURED_SetClipCallback(&OnClip);
        const std::string out = (root.Drive() / "clips" / "last.avi").string();
        const intptr_t clip = DURED_ClientNVRReplayStartClip("127.0.0.1", port, 1001, "admin", "secret", 0,
                                                             Stamp(begin + 4200).c_str(), Stamp(begin + 4800).c_str(),
                                                             out.c_str(), 5, 0);
        ASSERT_NE(clip, 0);
        ASSERT_TRUE(WaitFor(
            [] {
                std::lock_guard<std::mutex> g(g_clipLock);
                return !g_clipEnds.empty();
            },
            30000));
        EXPECT_EQ(g_clipEnds.front(), CLIP_DONE);
        DURED_ClientReplayStopClip(clip);
        const intptr_t file = DURED_OpenFile(out.c_str(), 0, 0, 2);
        ASSERT_NE(file, 0);
        EXPECT_EQ(DURED_ReplayTotalTime(file), 599);
        EXPECT_EQ(DURED_CloseFile(file), 1);
    }
    DURED_Cleanup();
}

// Speed changes from one thread while another stops the client: every
// change before the stop is taken, none after it, and nothing breaks.
TEST_F(NVRReplay, SpeedChangesMeetTheClientsStop)
{
    Record({20, 25, 320, 240, false, 255});
    DURED_SetWaitTime(2, 0, 1);
    DURED_Startup(0, 0, &OnStreamEvent, 0);
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        ClearStreamEvents();
        const intptr_t h = Replay(TRANSPORT_RTSP_TCP, 0);
        ASSERT_NE(h, 0);
        ASSERT_TRUE(WaitFor([] { return StreamEventSeen(STREAM_RUNNING); }, kPeerWaitMs));
        std::atomic<bool> stopping{false}, stopped{false};
        std::atomic<int> refusedBeforeStop{0}, taken{0};
        std::thread speeds([&] {
            for (int k = 0; !stopped; ++k) {
                if (DURED_ClientNVRReplaySpeed(h, k % 3 - 1) == 1)
                    ++taken;
                else if (!stopping)
                    ++refusedBeforeStop;
            }
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(100 + 50 * round));
        stopping = true;
        EXPECT_EQ(DURED_ClientStop(h), 1);
        EXPECT_EQ(DURED_ClientNVRReplaySpeed(h, 1), 0) << "the stopped handle is gone";
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        stopped = true;
        speeds.join();
        EXPECT_GT(taken.load(), 0);
        EXPECT_EQ(refusedBeforeStop.load(), 0);
    }
    DURED_Cleanup();
}

}  // namespace
