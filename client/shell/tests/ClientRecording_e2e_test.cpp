// The real tarvo-client under Xvfb recording, by a week schedule, a
// simulated camera whose stream does what a camera does now and then: it
// changes its picture size (4 s at 704x576, then 4 s at 352x288, looped),
// or its clock is set back 5 s (an NTP step). Each file holds one size and
// its headers say it; a file ends before the first key frame after the
// step; the file changes lose no picture (one frame period from the last
// picture of a file to the first of the next); every file's MP4 clip plays
// without a warning from ffmpeg. Screen shots in
// <build>/artifacts/client-recording-*.png.

#include "client/shell/tests/ClientRecordingHome.h"
#include "client/shell/tests/DesktopTools.h"

#include <atomic>
#include <cstdint>
#include <fstream>
#include <mutex>
#include <sstream>

#include "devlink/devlink.h"
#include "media/RecordFileReader.h"
#include "media/RecordTimeline.h"
#include "support/RunProgram.h"
#include "support/TestFiles.h"
#include "support/WaitFor.h"

namespace {

using namespace client::testing;
using devlink::RecordFileReader;
using devlink::RecordFrameHeader;
using tarvo::testsupport::kPeerWaitMs;
using tarvo::testsupport::RunProgram;
using tarvo::testsupport::WaitFor;

constexpr std::int32_t kFrameMs = 40;

// The video frames of a record file as stored, in file order.
struct StoredFrame {
    std::uint32_t stamp;
    bool key;
    std::uint16_t width, height;
};
std::vector<StoredFrame> StoredVideo(const fs::path& path)
{
    std::vector<StoredFrame> frames;
    std::ifstream in(path, std::ios::binary);
    in.seekg(std::streamoff(devlink::recordfile::kFramesOffset));
    std::uint8_t bytes[RecordFrameHeader::kSize];
    while (in.read(reinterpret_cast<char*>(bytes), sizeof bytes)) {
        const RecordFrameHeader h = RecordFrameHeader::Decode(bytes);
        if (h.IsDamaged() || (h.IsVideo() && h.length == 0)) break;  // the trailer
        in.seekg(std::streamoff(h.length), std::ios::cur);
        if (!in) break;
        if (h.IsVideo()) frames.push_back({h.timeStamp, h.IsKeyFrame(), h.width, h.height});
    }
    return frames;
}

std::mutex g_clipLock;
std::vector<int> g_clipEvents;
void OnClip(intptr_t, int kind, int, intptr_t)
{
    std::lock_guard lock(g_clipLock);
    if (kind != CLIP_PROGRESS) g_clipEvents.push_back(kind);
}

class ClientRecordingE2e : public ClientRecordingTest {
protected:
    static void SetUpTestSuite()
    {
        MakeCameraStream();
        s_plain = std::getenv("DEVSIM_CAMERA_STREAM");
        // 4 s at 704x576 and 4 s at 352x288, each with B-frames and a key
        // frame a second, in one file.
        s_sizes = fs::temp_directory_path() / ("client_sizes_" + std::to_string(getpid()) + ".h264");
        std::ofstream out(s_sizes, std::ios::binary);
        for (const char* size : {"704x576", "352x288"}) {
            const fs::path part = s_sizes.string() + ".part";
            ASSERT_EQ(RunProgram({"ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                  std::string("testsrc2=size=") + size + ":rate=25", "-t", "4", "-c:v", "libx264",
                                  "-preset", "veryfast", "-g", "25", "-pix_fmt", "yuv420p", "-f", "h264",
                                  part.string()}),
                      0);
            std::ifstream in(part, std::ios::binary);
            out << in.rdbuf();
            fs::remove(part);
        }
    }
    static void TearDownTestSuite()
    {
        RemoveCameraStream();
        fs::remove(s_sizes);
    }
    void TearDown() override
    {
        ClientRecordingTest::TearDown();
        ::unsetenv("DEVSIM_CAMERA_CLOCK_STEP");
    }

    void Shot(const std::string& name) { SaveScreenShot("client-recording-" + name); }

    // Records until `files` record files are there and the last has held a
    // key frame after its first; then the Client closes, finishing them.
    std::vector<fs::path> Record(size_t files)
    {
        MakeRecordingHome(0, 2);
        PeerProcess& client = StartClient({"QT_QPA_PLATFORM=xcb", "TARVO_LANG=1033"});
        EXPECT_TRUE(client.Started());
        std::vector<fs::path> found;
        EXPECT_TRUE(WaitFor(
            [&] {
                found = NewRecordFiles();
                return found.size() >= files && fs::file_size(found.back()) > 200000;
            },
            2 * kPeerWaitMs))
            << LogText();
        Shot(std::to_string(files) + "-files");
        client.Stop();
        return NewRecordFiles();
    }

    // From the latest picture of each file (on the camera's clock of its
    // last pictures) to the first of the next: one frame period (the first
    // is a key frame, which no picture of the file before presents after).
    static void ExpectNoPictureLost(const std::vector<fs::path>& files)
    {
        for (size_t f = 0; f + 1 < files.size(); ++f) {
            const std::vector<StoredFrame> before = StoredVideo(files[f]), after = StoredVideo(files[f + 1]);
            ASSERT_FALSE(before.empty() || after.empty()) << files[f];
            std::uint32_t latest = before.front().stamp;
            for (const StoredFrame& frame : before) {
                const std::int32_t step = static_cast<std::int32_t>(frame.stamp - latest);
                if (step > 0 || step < -devlink::RecordTimeline::kReorderWindowMs) latest = frame.stamp;
            }
            EXPECT_TRUE(after.front().key) << files[f + 1];
            EXPECT_EQ(static_cast<std::int32_t>(after.front().stamp - latest), kFrameMs) << files[f];
        }
    }

    // The file's MP4 clip plays without a warning (corrupt pictures, time
    // stamps out of order) and holds every picture of the file at `size`.
    void ExpectCleanMp4(const fs::path& record, const std::string& size)
    {
        const fs::path out = record.parent_path() / (record.stem().string() + ".mp4");
        {
            std::lock_guard lock(g_clipLock);
            g_clipEvents.clear();
        }
        DURED_SetClipCallback(&OnClip);
        const intptr_t clip = DURED_ClientReplayStartClip(record.c_str(), out.c_str(), 0, -1, 0, 2);
        ASSERT_NE(clip, 0);
        ASSERT_TRUE(WaitFor(
            [] {
                std::lock_guard lock(g_clipLock);
                return !g_clipEvents.empty();
            },
            kPeerWaitMs));
        DURED_ClientReplayStopClip(clip);
        {
            std::lock_guard lock(g_clipLock);
            ASSERT_EQ(g_clipEvents.front(), CLIP_DONE);
        }
        const fs::path scratch = Home().parent_path();
        tarvo::testsupport::Redirect r;
        r.err = scratch / "play.log";
        EXPECT_EQ(RunProgram({"ffmpeg", "-nostdin", "-v", "warning", "-i", out.string(), "-f", "null", "-"}, r), 0);
        EXPECT_EQ(tarvo::testsupport::ReadText(scratch / "play.log"), "") << record;
        r.err.clear();
        r.out = scratch / "probe.txt";
        EXPECT_EQ(RunProgram({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v", "-show_entries",
                              "stream=width,height,nb_read_frames", "-of", "csv=p=0:s=x", out.string()},
                             r),
                  0);
        EXPECT_EQ(tarvo::testsupport::ReadText(scratch / "probe.txt"),
                  size + "x" + std::to_string(StoredVideo(record).size()) + "\n")
            << record;
    }

    static inline fs::path s_sizes;
    static inline fs::path s_plain;  // the suite's camera stream: 4 s of 704x576
};

TEST_F(ClientRecordingE2e, APictureSizeChangeBeginsANewFileOfThatSize)
{
    ::setenv("DEVSIM_CAMERA_STREAM", s_sizes.c_str(), 1);
    const std::vector<fs::path> files = Record(4);
    ASSERT_GE(files.size(), 4u) << LogText();
    EXPECT_GE(Count(LogText(), "Record packet finish."), 3) << LogText();
    // The first file began where the schedule started it; every later one
    // at a change of size, and holds that size only.
    for (size_t f = 1; f < files.size(); ++f) {
        SCOPED_TRACE(files[f]);
        RecordFileReader reader;
        ASSERT_EQ(reader.Open(files[f]), RecordFileReader::OpenResult::kOk);
        const std::uint16_t width = reader.Header().width, height = reader.Header().height;
        EXPECT_TRUE((width == 704 && height == 576) || (width == 352 && height == 288)) << width << "x" << height;
        if (f > 1) {
            RecordFileReader before;
            ASSERT_EQ(before.Open(files[f - 1]), RecordFileReader::OpenResult::kOk);
            EXPECT_NE(before.Header().width, width);
        }
        for (const StoredFrame& frame : StoredVideo(files[f]))
            ASSERT_TRUE(frame.width == width && frame.height == height) << frame.width << "x" << frame.height;
        RecordFrameHeader h;
        std::vector<std::uint8_t> payload;
        while (reader.ReadFrame(h, payload) == RecordFileReader::ReadResult::kFrame)
            ASSERT_TRUE(!h.IsVideo() || (h.width == width && h.height == height)) << "its sequence headers agree";
        ExpectCleanMp4(files[f], std::to_string(width) + "x" + std::to_string(height));
    }
    ExpectNoPictureLost(files);
}

TEST_F(ClientRecordingE2e, AClockSetBackEndsTheFileBeforeTheNextKeyFrame)
{
    // 15.4 s into each session of the camera, inside a group of pictures.
    ::setenv("DEVSIM_CAMERA_STREAM", s_plain.c_str(), 1);
    ::setenv("DEVSIM_CAMERA_CLOCK_STEP", "385:-5000", 1);
    const std::vector<fs::path> files = Record(2);
    ASSERT_GE(files.size(), 2u) << LogText();
    int stepped = 0;
    for (const fs::path& file : files) {
        SCOPED_TRACE(file);
        const std::vector<StoredFrame> frames = StoredVideo(file);
        for (size_t k = 1; k < frames.size(); ++k) {
            const std::int32_t step = static_cast<std::int32_t>(frames[k].stamp - frames[k - 1].stamp);
            if (step >= -devlink::RecordTimeline::kReorderWindowMs) continue;
            ++stepped;
            // The pictures after the step decode on what went before: they
            // stay in the file, which ends before the next key frame.
            EXPECT_NEAR(step, -5000, 200);
            for (size_t later = k; later < frames.size(); ++later) EXPECT_FALSE(frames[later].key) << later;
        }
        // Its reader's times go on across the step: the length of the file
        // is that of its pictures.
        RecordFileReader reader;
        ASSERT_EQ(reader.Open(file), RecordFileReader::OpenResult::kOk);
        RecordFrameHeader h;
        std::vector<std::uint8_t> payload;
        std::uint32_t latest = 0;
        size_t pictures = 0;
        while (reader.ReadFrame(h, payload) == RecordFileReader::ReadResult::kFrame) {
            if (!h.IsVideo()) continue;
            const std::uint32_t time = h.timeStamp - reader.StartTime();
            EXPECT_GT(static_cast<std::int32_t>(time - latest), -devlink::RecordTimeline::kReorderWindowMs);
            latest = std::max(latest, time);
            ++pictures;
        }
        EXPECT_NEAR(double(latest), double(pictures - 1) * kFrameMs, 200.0);
    }
    EXPECT_EQ(stepped, 1);
    ExpectNoPictureLost(files);
    for (const fs::path& file : files) ExpectCleanMp4(file, "704x576");
}

}  // namespace
