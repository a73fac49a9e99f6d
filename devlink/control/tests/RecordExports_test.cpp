// The record exports end to end: a live client of GStreamer's RTSP server
// records through the C API; the record file's pictures and the alarm
// channel's AVI file are read back by ffprobe.

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/ClientContext.h"
#include "devlink/devlink.h"
#include "media/CAVSource.h"
#include "media/RecordFileReader.h"
#include "media/tests/MediaPeer.h"
#include "rtspserver/RtspTestServer.h"
#include "support/RunProgram.h"
#include "support/TestFiles.h"
#include "support/WaitFor.h"

namespace devlink {
namespace {

using devlink::testing::ScratchDir;
using tarvo::testsupport::WaitFor;

// Guards g_events, which OnEvent appends to and CountOf reads.
std::mutex g_lock;
std::vector<std::pair<int, int>> g_events;  // (code, value)

void OnEvent(intptr_t, int code, int value, intptr_t)
{
    std::lock_guard lock(g_lock);
    g_events.emplace_back(code, value);
}

// Counts over the whole run of the program, as nothing clears g_events. The checks for exactly one
// stop event below rely on no other test having recorded before them.
int CountOf(int code, int value)
{
    std::lock_guard lock(g_lock);
    int n = 0;
    for (const auto& e : g_events)
        n += e.first == code && e.second == value;
    return n;
}

// ffprobe's "key=value" lines for the first video stream of a file.
std::map<std::string, std::string> ProbeVideo(const std::vector<std::string>& input, const ScratchDir& dir)
{
    std::vector<std::string> args = {"ffprobe", "-v", "error"};
    args.insert(args.end(), input.begin(), input.end());
    // With -count_frames ffprobe reads the stream through, so nb_read_frames is the number of
    // frames it really got and not a figure from a header. The nw=1 option drops the section
    // wrappers and leaves bare key=value lines.
    args.insert(args.end(), {"-select_streams", "v:0", "-count_frames", "-show_entries",
                             "stream=codec_name,width,height,nb_read_frames", "-of", "default=nw=1"});
    tarvo::testsupport::Redirect redirect;
    redirect.out = dir / "probe.txt";
    redirect.err = dir / "probe.err";
    std::map<std::string, std::string> values;
    // A failed run gives an empty map; looking up a key then yields an empty string, so the
    // caller's comparisons fail.
    if (tarvo::testsupport::RunProgram(args, redirect) != 0)
        return values;
    const auto text = tarvo::testsupport::ReadFile(dir / "probe.txt");
    std::string line;
    for (const uint8_t ch : text) {
        if (ch != '\n') {
            line += char(ch);
            continue;
        }
        // Splits at the first equals sign: "width=320" becomes the key "width" with the value
        // "320".
        if (const size_t eq = line.find('='); eq != std::string::npos)
            values[line.substr(0, eq)] = line.substr(eq + 1);
        line.clear();
    }
    return values;
}

// Runs a normal record and an alarm record side by side on one client, checks what the start and
// stop calls answer in each state, then stops everything and compares the finished files with what
// ffprobe finds in them. The order matters: the calls with no path need a client on which nothing
// records yet, and the files are read only after their records have stopped.
TEST(RecordExportsPeer, RecordAndAlarmRecordOfALiveStreamPassFfprobe)
{
    DURED_SetWaitTime(5, 0, 1);
    DURED_Startup(0, 0, &OnEvent, 0);
    rtspserver::RtspTestServer server;
    ASSERT_TRUE(server.Start());
    ScratchDir dir("record_exports");
    const std::string record = (dir / "a/normal.rec").string();
    const std::string other = (dir / "other.rec").string();
    const std::string alarm = (dir / "b/alarm.avi").string();

    ClientStartParams block;
    std::memset(&block, 0, sizeof block);
    block.transport = TRANSPORT_RTSP_TCP;
    block.deviceKind = DEVICE_OTHER;  // alarm records as AVI
    // Copies at most one byte less than the buffer holds; the memset above left the last byte
    // zero, so the address stays terminated.
    std::strncpy(block.address, server.Address("/h264").c_str(), sizeof block.address - 1);
    const intptr_t h = DURED_ClientStart(&block);
    ASSERT_NE(h, 0);
    ASSERT_TRUE(WaitFor([] { return CountOf(EVENT_STREAM, STREAM_RUNNING) > 0; }, 5000));

    // Nothing runs: no path starts nothing, stopping answers 1.
    for (const char* bad : {static_cast<const char*>(nullptr), ""}) {
        EXPECT_EQ(DURED_ClientStartRecord(h, bad, 0), 0);
        EXPECT_EQ(DURED_ClientStartAlarmRecord(h, bad, 60), 0);
    }
    EXPECT_EQ(DURED_ClientStopRecord(h), 1);
    EXPECT_EQ(DURED_ClientStopAlarmRecord(h), 1);

    ASSERT_EQ(DURED_ClientStartRecord(h, record.c_str(), 0), 1);
    EXPECT_EQ(DURED_ClientStartRecord(h, other.c_str(), 0), 1);  // already runs: keeps the first
    ASSERT_EQ(DURED_ClientStartAlarmRecord(h, alarm.c_str(), 60), 1);
    {
        const auto c = FindClient(h);
        ASSERT_TRUE(c);
        // The path is a plain character buffer, so it is read under the client's field lock. The
        // enclosing scope releases the lock before the next export is called on this handle.
        JMutexAutoLock fields(c->fieldLock);
        EXPECT_STREQ(c->recordPath, record.c_str());
        // The export takes seconds and the client keeps milliseconds: 60 becomes 60000.
        EXPECT_EQ(c->alarmRecordDurationMs.load(), 60000u);
    }
    // A running alarm record is extended, whatever the path.
    EXPECT_EQ(DURED_ClientStartAlarmRecord(h, "", 600), 1);
    // A lower bound only, 600 s being 600000 ms: the check leaves open whether time already
    // recorded is added on top.
    EXPECT_GE(FindClient(h)->alarmRecordDurationMs.load(), 600000u);

    DURED_ClientSetRecordFlag(h, 1);
    EXPECT_EQ(dynamic_cast<CAVSource*>(FindClient(h)->source.get())->GetRecordIndicator(), 1);
    DURED_ClientSetRecordFlag(h, 0);

    // Both records must have begun before the pause below, or the stops could come with too few
    // pictures in the files.
    ASSERT_TRUE(WaitFor([] { return CountOf(EVENT_RECORD, RECORD_STARTED) > 0; }, 5000));
    ASSERT_TRUE(WaitFor([] { return CountOf(EVENT_RECORD, ALARM_RECORD_STARTED) > 0; }, 5000));
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));  // three key frames
    EXPECT_EQ(DURED_ClientStopRecord(h), 1);
    EXPECT_EQ(DURED_ClientStopAlarmRecord(h), 1);
    // Read with no wait, so the stop event must have been delivered by the time the stop call
    // returns.
    EXPECT_EQ(CountOf(EVENT_RECORD, RECORD_STOPPED), 1);
    EXPECT_EQ(CountOf(EVENT_RECORD, ALARM_RECORD_STOPPED), 1);
    EXPECT_EQ(DURED_ClientStopRecord(h), 1);  // none runs any more
    EXPECT_EQ(DURED_ClientStop(h), 1);
    DURED_Cleanup();
    // The second start answered 1, yet its path must never have been created.
    EXPECT_FALSE(std::filesystem::exists(other));

    // The record file's pictures, written out as a raw H.264 stream.
    RecordFileReader reader;
    ASSERT_EQ(reader.Open(record), RecordFileReader::OpenResult::kOk);
    EXPECT_EQ(reader.Header().width, 320);
    EXPECT_EQ(reader.Header().height, 240);
    std::vector<uint8_t> stream, payload;
    RecordFrameHeader header;
    int pictures = 0;
    while (reader.ReadFrame(header, payload) == RecordFileReader::ReadResult::kFrame) {
        // Frames of other kinds are left out, as their bytes would corrupt the raw video stream
        // and upset the picture count.
        if (header.kind != RecordFrameHeader::kVideo)
            continue;
        stream.insert(stream.end(), payload.begin(), payload.end());
        ++pictures;
    }
    EXPECT_GE(reader.Index().size(), 2u);
    tarvo::testsupport::WriteFile(dir / "normal.h264", stream.data(), stream.size());
    auto probe = ProbeVideo({"-f", "h264", "-i", (dir / "normal.h264").string()}, dir);
    EXPECT_EQ(probe["codec_name"], "h264");
    EXPECT_EQ(probe["width"], "320");
    EXPECT_EQ(probe["height"], "240");
    // Each stored picture must come back as one frame, so pictures lost or merged in the record
    // show up as a difference here.
    EXPECT_EQ(probe["nb_read_frames"], std::to_string(pictures));

    probe = ProbeVideo({"-i", alarm}, dir);
    EXPECT_EQ(probe["codec_name"], "h264");
    EXPECT_EQ(probe["width"], "320");
    // Without the fallback to "0", a failed probe would make std::stoi throw on an empty string
    // instead of failing this check.
    EXPECT_GE(std::stoi(probe.count("nb_read_frames") ? probe["nb_read_frames"] : "0"), 10);
}

TEST(RecordExports, BadHandlesStartNothing)
{
    // Neither value was returned by a start call. Stopping answers 0 for them, whereas a live
    // client with nothing recording answers 1.
    for (const intptr_t bad : {intptr_t(0), intptr_t(0x4321)}) {
        EXPECT_EQ(DURED_ClientStartRecord(bad, "/tmp/x.rec", 1), 0);
        EXPECT_EQ(DURED_ClientStopRecord(bad), 0);
        EXPECT_EQ(DURED_ClientStartAlarmRecord(bad, "/tmp/x.avi", 1), 0);
        EXPECT_EQ(DURED_ClientStopAlarmRecord(bad), 0);
        // No result is checked here; the call only has to return without harm for an unknown
        // handle.
        DURED_ClientSetRecordFlag(bad, 1);
    }
}

}  // namespace
}  // namespace devlink
