// The RTSP-over-TCP source against GStreamer's RTSP server: stream events,
// reconnects across a server restart, refusals and a prompt stop.

#include "media/CAVSource_RTSP_TCP.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <condition_variable>
#include <mutex>
#include <string>
#include <type_traits>
#include <thread>
#include <vector>

#include "core/ClientSourceFactory.h"
#include "media/CAVSource_RTSP_UDP.h"
#include "media/RecordFileReader.h"
#include "media/RecordPath.h"
#include "media/tests/RtspSourceTestClient.h"
#include "rtspserver/RtspTestServer.h"
#include "support/WaitFor.h"

namespace devlink {
namespace {

using namespace devlink::testing;
namespace fs = std::filesystem;
using TcpClient = Client<CAVSource_RTSP_TCP>;

// These tests drive the source through a real server's stops and restarts and judge it by the
// stream and record events it reports. WaitForEvent and WaitForRecordEvent take a code and how
// many times it must have occurred since the client began, so the counts grow from outage to
// outage. Servers are declared before clients, so a client is gone before its server. The
// recording test also reads the finished files back, once by their raw frame headers and once
// through RecordFileReader.
static_assert(std::is_same_v<decltype(&CAVSource_RTSP_TCP::Make), ClientSourceMaker>);
// The types must match exactly, so a changed parameter or result of either Make stops the build
// here rather than where the factory uses it.
static_assert(std::is_same_v<decltype(&CAVSource_RTSP_UDP::Make), ClientSourceMaker>);

TEST(CAVSource_RTSP_TCPPeer, ReconnectsAcrossAServerRestart)
{
    // Retrying has to be on here: the source must outlast several failed attempts while the server
    // is down.
    DURED_SetWaitTime(5, -1, 1);
    rtspserver::RtspTestServer server;
    ASSERT_TRUE(server.Start());
    TcpClient client(TRANSPORT_RTSP_TCP, server.Port(), "/h264");
    ASSERT_EQ(client.source->Open(), 1);
    ASSERT_EQ(client.source->Start(), 0);
    ASSERT_TRUE(WaitForEvent(STREAM_RUNNING, 1));
    EXPECT_TRUE(tarvo::testsupport::WaitFor(
        [&] { return client.context.latestVideoTimestamp.load() > 0 && client.context.receivedBitRate.load() > 0; },
        tarvo::testsupport::kPeerWaitMs));

    server.Stop(true);
    ASSERT_TRUE(WaitForEvent(STREAM_LOST, 1));
    // Two failed attempts before the server returns make sure that the retry loop itself is
    // exercised and not just a single reconnection.
    ASSERT_TRUE(WaitForEvent(STREAM_RETRYING, 2));
    ASSERT_TRUE(server.Start());
    ASSERT_TRUE(WaitForEvent(STREAM_RUNNING, 2));
    // The old session's stamp may still stand here, so the wait below asks for a change and not
    // merely for a value above 0.
    const int32_t resumed = client.context.latestVideoTimestamp.load();
    EXPECT_TRUE(tarvo::testsupport::WaitFor([&] { return client.context.latestVideoTimestamp.load() != resumed; },
                                            tarvo::testsupport::kPeerWaitMs))
        << "video flows again";

    // 1, 0, then 3, then 1 and 4 per failed attempt, then 1 and 0.
    std::vector<int> events = Events();
    ASSERT_GE(events.size(), 7u);
    EXPECT_EQ(std::vector<int>(events.begin(), events.begin() + 3),
              (std::vector<int>{STREAM_CONNECTING, STREAM_RUNNING, STREAM_LOST}));
    // Steps over the pairs of CONNECTING and RETRYING. With two failed attempts i goes 3, 5, 7 and
    // stops at the final CONNECTING, whose successor is RUNNING; the list then has 9 entries, i +
    // 2. More attempts only lengthen the middle.
    size_t i = 3;
    for (; i + 1 < events.size() && events[i + 1] == STREAM_RETRYING; i += 2)
        EXPECT_EQ(events[i], STREAM_CONNECTING);
    EXPECT_GE(i, 7u);
    ASSERT_EQ(events.size(), i + 2);
    EXPECT_EQ(events[i], STREAM_CONNECTING);
    EXPECT_EQ(events[i + 1], STREAM_RUNNING);
}

// The stamps of a record file as stored, in file order (video only).
std::vector<uint32_t> StoredVideoStamps(const std::string& path)
{
    // Decodes the headers directly instead of using RecordFileReader, so that the reader's times
    // can be checked against what the file really holds. Reading ends at a short header, a damaged
    // one, or a video header of length 0.
    std::vector<uint32_t> stamps;
    std::ifstream in(path, std::ios::binary);
    in.seekg(std::streamoff(recordfile::kFramesOffset));
    uint8_t bytes[RecordFrameHeader::kSize];
    while (in.read(reinterpret_cast<char*>(bytes), sizeof bytes)) {
        const RecordFrameHeader h = RecordFrameHeader::Decode(bytes);
        if (h.IsDamaged() || (h.IsVideo() && h.length == 0)) break;  // the trailer
        if (h.IsVideo()) stamps.push_back(h.timeStamp);
        // Skips the payload of audio and video alike, which leaves the stream at the next header.
        in.seekg(h.length, std::ios::cur);
    }
    return stamps;
}

// Short outages of a recorded camera: each reconnection is a session with a
// clock of its own. Each session's pictures go to a file of their own, which
// the Client (here the test) starts on RECORD_ENDED; every file's stamps run
// without a jump, and its length is its pictures' span.
TEST(CAVSource_RTSP_TCPPeer, EachSessionAfterAnOutageIsRecordedIntoAFileOfItsOwn)
{
    DURED_SetWaitTime(5, -1, 1);
    // A folder for this process alone, set as TARVO_HOME before anything is recorded.
    const fs::path home = fs::temp_directory_path() / ("rtsp_outages_" + std::to_string(::getpid()));
    fs::remove_all(home);
    ::setenv("TARVO_HOME", home.c_str(), 1);
    rtspserver::RtspServerOptions options;
    options.gop = 25;
    rtspserver::RtspTestServer server(options);
    ASSERT_TRUE(server.Start());
    TcpClient client(TRANSPORT_RTSP_TCP, server.Port(), "/h264");
    client.context.params.deviceKind = DEVICE_CAMERA;
    ASSERT_EQ(client.source->Open(), 1);
    ASSERT_EQ(client.source->Start(), 0);
    ASSERT_TRUE(WaitForEvent(STREAM_RUNNING, 1));
    // Four outages make five files: one before each outage and one after the last.
    constexpr int kOutages = 4;
    std::vector<std::string> paths;
    const auto startRecord = [&] {
        // The size is read before the new path is added, so the names end in _0 to _4, while the
        // record events are counted from 1.
        paths.push_back("D:\\Record\\Normal\\2026-12-14\\cam(127.0.0.1_554)_1_" + std::to_string(paths.size()) +
                        ".h264");
        ASSERT_EQ(client.source->StartRecord(paths.back().c_str(), 0), 1);
    };
    // Pictures reach the file: two seconds of them.
    const auto recordTwoSeconds = [&](int file) {
        ASSERT_TRUE(WaitForRecordEvent(RECORD_STARTED, file)) << "pictures reach the file";
        // The difference is taken in unsigned 32-bit arithmetic and survives a wrap of the clock:
        // from 0xFFFFFF00 to 0x6D0 is 2000 ms.
        const uint32_t began = client.source->LatestVideoTimeStamp();
        ASSERT_TRUE(tarvo::testsupport::WaitFor(
            [&] { return client.source->LatestVideoTimeStamp() - began >= 2000; }, tarvo::testsupport::kPeerWaitMs));
    };
    startRecord();
    for (int outage = 1; outage <= kOutages; ++outage) {
        SCOPED_TRACE(outage);
        // A failed ASSERT inside a lambda leaves only the lambda; this wrapper ends the test as
        // well.
        ASSERT_NO_FATAL_FAILURE(recordTwoSeconds(outage));
        server.Stop(true);
        ASSERT_TRUE(WaitForEvent(STREAM_LOST, outage));
        ASSERT_TRUE(server.Start());
        ASSERT_TRUE(WaitForEvent(STREAM_RUNNING, outage + 1));
        // The new session's first picture ends the file; the Client starts the next.
        ASSERT_TRUE(WaitForRecordEvent(RECORD_ENDED, outage));
        startRecord();
    }
    ASSERT_NO_FATAL_FAILURE(recordTwoSeconds(kOutages + 1));
    // No outage ends the last file, so it is closed by hand, before the source stops and the files
    // are read.
    ASSERT_EQ(client.source->StopRecord(), 1);
    client.source->Stop();

    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        const std::string file = NativeRecordPath(path).string();
        const std::vector<uint32_t> stamps = StoredVideoStamps(file);
        ASSERT_GE(stamps.size(), 2u);
        // The unsigned difference is read as signed, so a step back counts like a step forward and
        // a wrap is no jump: 0xFFFFFFF0 to 0x18 is 40 ms. Widening to 64 bits keeps abs defined
        // for the lowest 32-bit value.
        for (size_t i = 1; i < stamps.size(); ++i)
            ASSERT_LE(std::abs(int64_t(int32_t(stamps[i] - stamps[i - 1]))), 1000) << "picture " << i;
        RecordFileReader reader;
        ASSERT_EQ(reader.Open(file), RecordFileReader::OpenResult::kOk);
        EXPECT_TRUE(reader.HasTrailer());
        ASSERT_FALSE(reader.Index().empty());
        // The reader's times are the stamps as stored: nothing to mend.
        EXPECT_EQ(reader.StartTime(), stamps.front());
        const uint32_t lastKey = reader.Index().back().timeStamp;
        EXPECT_NE(std::find(stamps.begin(), stamps.end(), lastKey), stamps.end());
        // The length runs to the last key frame, not the last picture, in whole seconds: a span of
        // 2960 ms gives 2.
        EXPECT_EQ(reader.DurationSeconds(), (lastKey - stamps.front()) / 1000);
    }
    fs::remove_all(home);
}

TEST(CAVSource_RTSP_TCPPeer, RefusalsAreReportedAndEndTheLoopWithoutAttemptsLeft)
{
    ExpectRefusalsEndTheLoop<CAVSource_RTSP_TCP>(TRANSPORT_RTSP_TCP, "digest");
}

TEST(CAVSource_RTSP_TCPPeer, StopDuringAConnectReturnsPromptly)
{
    DURED_SetWaitTime(5, -1, 1);
    // A peer that accepts connections and never answers.
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    // The port stays 0, so the system picks a free one, and getsockname reads it back for the
    // client.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    // The system completes connections to a listening socket without an accept call, so the client
    // connects and then waits for a reply that never comes.
    ASSERT_EQ(listen(listener, 4), 0);
    socklen_t len = sizeof a;
    getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);

    TcpClient client(TRANSPORT_RTSP_TCP, ntohs(a.sin_port), "/h264");
    ASSERT_EQ(client.source->Open(), 1);
    ASSERT_EQ(client.source->Start(), 0);
    ASSERT_TRUE(WaitForEvent(STREAM_CONNECTING, 1));
    // Gives the source time to get into that wait, so that Stop has to interrupt it.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    auto start = std::chrono::steady_clock::now();
    client.source->Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
    close(listener);
}

}  // namespace
}  // namespace devlink
