// The recorder TCP view source against the simulated recorder: the live view
// through DURED_ClientStart drawn into a test sink, the pictures as the
// source passes them on, the header framing, and the faults that must end a
// login or the stream cleanly.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "core/CBufferConduit.h"
#include "core/ClientContext.h"
#include "devlink/devlink.h"
#include "media/CAVSource_PLQ_TCP.h"
#include "media/tests/StreamEvents.h"
#include "media/tests/TestVideoSink.h"
#include "sim/SimRecorder.h"
#include "sim/SimServer.h"
#include "support/RunProgram.h"
#include "support/WaitFor.h"

using namespace devsim;
using devlink::CAVSource_PLQ_TCP;
using devlink::testing::RegisteredSink;
using tarvo::testsupport::RunProgram;
using tarvo::testsupport::WaitFor;

namespace {

// Most tests pair a Recorder, a simulated recorder served on loopback, with a client and compare
// what arrives with the state the simulation counts. The first test goes through the public DURED
// calls to a sink registered for kWindow; the others with a connection use ViewClient, which fills
// a ClientContext itself and reads the video conduit. The header tests call the static parsers
// without a network. Each test declares its Recorder before its client, so the client stops while
// the server still runs.
constexpr uintptr_t kWindow = 0x7C01;

using devlink::testing::ClearStreamEvents;
using devlink::testing::OnStreamEvent;
using devlink::testing::StreamEventSeen;

// 50 pictures of 320x240 H.264, a key frame every 10, made once.
const std::vector<std::vector<std::string>>& Pictures()
{
    // A function-local static, so ffmpeg runs on the first call and later calls share the result.
    // The process id in the file name keeps test processes running at once from overwriting each
    // other's file. A failed run is only recorded here; the fixture's SetUp stops a test when no
    // pictures came out.
    static const std::vector<std::vector<std::string>> pictures = [] {
        const std::string file = ::testing::TempDir() + "plq_view_" + std::to_string(getpid()) + ".h264";
        // Without B-frames (-bf 0) the stream order is also the display order, and -g 10 puts a
        // key frame with its parameter sets often enough for a view to begin soon.
        EXPECT_EQ(RunProgram({"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                              "testsrc=size=320x240:rate=25", "-frames:v", "50", "-c:v", "libx264", "-g",
                              "10", "-bf", "0", "-pix_fmt", "yuv420p", "-f", "h264", file}),
                  0);
        std::ifstream in(file, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), {});
        std::filesystem::remove(file);
        return SimRecorder::PicturesOf(bytes);
    }();
    return pictures;
}

struct Recorder {
    SimRecorder recorder;
    // Built from recorder, so the order of these two members matters: recorder is constructed
    // first and destroyed last.
    SimServer server{recorder};

    // The change runs after the defaults and before SetState, so a test can override any of them,
    // and the whole state is in place before a client can connect.
    explicit Recorder(const std::function<void(SimRecorderState&)>& change = {})
    {
        SimRecorderState s;
        s.viewPictures = Pictures();
        s.viewFrameRate = 100;
        if (change)
            change(s);
        recorder.SetState(s);
        EXPECT_TRUE(server.Start());
    }
    ~Recorder() { server.Stop(); }
    // Returns a copy: a test that waits for a counter has to call this again on each poll.
    SimRecorderState State() const { return recorder.State(); }
};

// The source driven directly, its pictures taken from the video conduit.
struct ViewClient {
    // The context holds plain pointers to the conduits, and the source works on the context. With
    // source declared last it is destroyed first, while the others still exist.
    devlink::ClientContext context;
    devlink::CBufferConduit video, audio;
    std::unique_ptr<CAVSource_PLQ_TCP> source;

    // Opens and starts at once. Both results are expected to be good even with a wrong password,
    // because the login's outcome shows only later, in connectionState.
    ViewClient(int port, const char* password = "12345")
    {
        context.params.transport = TRANSPORT_RTSP_TCP;
        context.params.deviceKind = DEVICE_RECORDER;
        context.params.channelCode = 12;
        std::strcpy(context.params.user, "admin");
        std::strcpy(context.params.password, password);
        context.host = "127.0.0.1";
        context.port = port;
        video.Init(4194304, false, 0, true);
        audio.Init(65536, false, 0, true);
        context.videoConduit = &video;
        context.audioConduit = &audio;
        source = std::make_unique<CAVSource_PLQ_TCP>(context, CAVSource_PLQ_TCP::Options{false, 500, 200});
        EXPECT_EQ(source->Open(), 1);
        EXPECT_EQ(source->Start(), 0);
    }
    ~ViewClient()
    {
        source->Stop();
        source->Close();
    }
    // The wait applies to each item, not to the whole call, and a timeout returns what has come so
    // far, so callers must check the size. An item is one conduit frame, which for this source is
    // a single NAL unit behind its start code; 30 items are therefore fewer than 30 pictures.
    std::vector<std::string> TakePictures(size_t count, int waitMs = 5000)
    {
        std::vector<std::string> out;
        std::vector<uint8_t> buffer(1 << 20);
        int left = 0;
        devlink::ConduitFrameInfo info;
        while (out.size() < count) {
            const int n = video.WaitFrame(buffer.data(), uint32_t(buffer.size()), &left, &info, uint32_t(waitMs));
            if (n <= 0)
                break;
            out.emplace_back(reinterpret_cast<const char*>(buffer.data()), size_t(n));
        }
        return out;
    }
};

// The events are kept outside the fixture, so SetUp clears them; otherwise a STREAM_RUNNING from
// an earlier test would satisfy the next one's wait. With these wait times a failed source ends in
// STREAM_GAVE_UP after its first attempt, which the tests of failures wait for.
class RecorderView : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(Pictures().empty());
        DURED_SetWaitTime(2, 0, 0);
        DURED_Startup(0, 0, &OnStreamEvent, 0);
        ClearStreamEvents();
    }
    void TearDown() override { DURED_Cleanup(); }
};

TEST_F(RecorderView, LiveViewIsDrawnThroughClientStart)
{
    Recorder r;
    // Registered before DURED_ClientSetWnd names the window, so the sink is there when drawing
    // begins.
    RegisteredSink sink(kWindow);
    ClientStartParams p;
    std::memset(&p, 0, sizeof p);
    p.transport = TRANSPORT_RTSP_TCP;
    p.deviceKind = DEVICE_RECORDER;
    p.channelCode = 31;
    std::strcpy(p.user, "admin");
    std::strcpy(p.password, "12345");
    std::strcpy(p.address, ("127.0.0.1:" + std::to_string(r.server.Port())).c_str());
    const intptr_t h = DURED_ClientStart(&p);
    ASSERT_NE(h, 0);
    EXPECT_EQ(DURED_ClientStartView(h), 1);
    EXPECT_EQ(DURED_ClientSetWnd(h, kWindow), 1);
    EXPECT_TRUE(WaitFor([] { return StreamEventSeen(STREAM_RUNNING); }, 5000));
    EXPECT_TRUE(WaitFor([&] { return sink->FrameCount() >= 5; }, 5000));
    const auto frames = sink->Frames();
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames.back()->width, 320);
    EXPECT_EQ(frames.back()->height, 240);
    {
        // The braces end the test's hold on the client before DURED_ClientStop.
        const auto c = devlink::FindClient(h);
        ASSERT_TRUE(c);
        EXPECT_EQ(c->sourceKind.load(), 2);
        EXPECT_EQ(c->videoPayloadType.load(), 96);
        EXPECT_EQ(c->audioType.load(), 1);  // audio code 0
        EXPECT_EQ(c->width.load(), 320);
        EXPECT_EQ(c->height.load(), 240);
    }
    EXPECT_EQ(DURED_ClientStop(h), 1);
    // The stop reaches the recorder over the network, so its counter is polled rather than read
    // once.
    EXPECT_TRUE(WaitFor([&] { return r.State().viewStops == 1; }, 3000));
    const auto s = r.State();
    // Channel code 31 is sent as its two decimal digits, 3 and 1.
    EXPECT_EQ(s.viewInits, std::vector<std::string>{"INIT&3&1&END"});
    EXPECT_EQ(s.viewStarts, 1);
}

TEST_F(RecorderView, PassesEveryNalUnitBehindAStartCodeFromTheFirstParameterSet)
{
    Recorder r([](SimRecorderState& s) { s.viewInitPieceMs = 20; });  // the INIT reply in pieces
    ViewClient client(r.server.Port());
    const auto got = client.TakePictures(30);
    std::vector<std::string> sent;
    // The explicit length 4 is needed: the literal begins with a zero byte, and without a length
    // the string would be empty.
    for (const auto& picture : Pictures())
        for (const auto& nal : picture)
            sent.push_back(std::string("\0\0\0\1", 4) + nal);
    ASSERT_EQ(got.size(), 30u);
    // The first unit passed on is a sequence parameter set; from there on
    // the units follow the recorder's order (looping over the stream).
    EXPECT_EQ(got[0][4] & 0x1F, 7);
    // The search takes the earliest identical unit, and the comparison runs on from there. The
    // modulo carries it over the end of the stream: were the first match the last unit sent,
    // got[1] would be compared with sent[0].
    const auto first = std::find(sent.begin(), sent.end(), got[0]);
    ASSERT_NE(first, sent.end());
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_EQ(got[i], sent[(size_t(first - sent.begin()) + i) % sent.size()]) << i;
    EXPECT_EQ(client.context.connectionState.load(), STREAM_RUNNING);
    EXPECT_TRUE(WaitFor([&] { return r.State().viewKeepAlives >= 2; }, 3000));
}

TEST_F(RecorderView, FailedLoginsEndTheAttempt)
{
    struct Case {
        const char* name;
        bool withoutEnd;
        const char* password;
    };
    // Both cases fail before the view is requested, one for the form of the reply and one for the
    // password, so viewStarts must stay 0.
    for (const Case& c : {Case{"INIT reply without END", true, "12345"}, Case{"wrong password", false, "nope"}}) {
        Recorder r([&](SimRecorderState& s) { s.viewInitWithoutEnd = c.withoutEnd; });
        ViewClient client(r.server.Port(), c.password);
        // No attempts after the first: the source gives up.
        EXPECT_TRUE(WaitFor([&] { return client.context.connectionState.load() == STREAM_GAVE_UP; }, 8000))
            << c.name;
        EXPECT_EQ(r.State().viewStarts, 0) << c.name;
    }
}

TEST_F(RecorderView, OutOfRangeLengthEndsTheConnectionCleanly)
{
    // Negative, one above the limit, the largest 24-bit value read as positive.
    for (const uint32_t word : {0x00FFFFFFu, 0x000FFFF4u, 0x017FFFFFu}) {
        Recorder r([&](SimRecorderState& s) {
            s.viewBadLengthAfter = 3;
            s.viewBadLengthWord = word;
        });
        ViewClient client(r.server.Port());
        EXPECT_TRUE(WaitFor([&] { return client.context.connectionState.load() == STREAM_GAVE_UP; }, 5000))
            << std::hex << word;
        // Giving up alone would not show that the socket was closed. The client is still alive
        // here, so the close the recorder counts comes from the source itself and not from the
        // destructor.
        EXPECT_TRUE(WaitFor([&] { return r.State().viewClosedByPeer == 1; }, 3000)) << std::hex << word;
    }
}

TEST(RecorderViewHeader, ParsesLengthAndType)
{
    // The word's top byte is the type and its low 24 bits are a signed length: 0x01000010 gives
    // type 1 and length 16, 0x00FFFFFF gives -1, and 0x00800000 gives -8388608. The largest length
    // accepted is 0x0FFFF3, or 1048563. A refused length is still written out, as the last three
    // cases expect.
    struct Case {
        uint32_t word;
        bool ok;
        int type;
        int32_t length;
    };
    const Case cases[] = {
        {0x00000000u, true, 0, 0},
        {0x01000010u, true, 1, 16},
        {0x050FFFF3u, true, 5, CAVSource_PLQ_TCP::kMaxPayload},
        {0x000FFFF4u, false, 0, CAVSource_PLQ_TCP::kMaxPayload + 1},
        {0x00FFFFFFu, false, 0, -1},
        {0x00800000u, false, 0, -8388608},
    };
    for (const Case& c : cases) {
        // The twelve bytes before the word are filled with 0xAA, so a parser reading from the
        // wrong offset would give wrong values.
        uint8_t header[CAVSource_PLQ_TCP::kHeaderSize] = {0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA};
        // The word is stored low byte first: 0x01000010 becomes 10 00 00 01.
        for (int i = 0; i < 4; ++i)
            header[12 + i] = uint8_t(c.word >> (8 * i));
        // Starts at -1 so that an expected type of 0 must have been written by ParseHeader.
        int type = -1;
        int32_t length = 0;
        EXPECT_EQ(CAVSource_PLQ_TCP::ParseHeader(header, &type, &length), c.ok) << std::hex << c.word;
        EXPECT_EQ(type, c.type) << std::hex << c.word;
        EXPECT_EQ(length, c.length) << std::hex << c.word;
    }
}

TEST(RecorderViewHeader, ParsesTheInitReply)
{
    // Counting OK as field 0, the height is field 1 and comes before the width in field 2; the
    // frame rate is field 4 and the audio code field 6. Sizes that differ, 576 and 704, reveal a
    // swap. A reply is refused without its closing END, without the leading OK, or with too few
    // fields between them.
    CAVSource_PLQ_TCP::StreamInfo info;
    EXPECT_TRUE(CAVSource_PLQ_TCP::ParseInitReply("OK&576&704&1&25&2&3&4&END", &info));
    EXPECT_EQ(info.height, 576);
    EXPECT_EQ(info.width, 704);
    EXPECT_EQ(info.frameRate, 25);
    EXPECT_EQ(info.audioCode, 3);
    for (const char* bad : {"OK&576&704&1&25&2&3&4", "NO&END", "OK&576&END", ""})
        EXPECT_FALSE(CAVSource_PLQ_TCP::ParseInitReply(bad, &info)) << bad;
}

}  // namespace
