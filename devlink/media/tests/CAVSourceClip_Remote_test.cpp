// Clip download against the simulated recorder: the blocks it serves become
// an AVI that ffprobe accepts with the frames and duration sent; a refused
// login, an empty window and a connection closed before the end marker end
// the clip with their kinds.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "devlink/devlink.h"
#include "media/tests/ClipEvents.h"
#include "sim/SimRecorder.h"
#include "sim/SimServer.h"
#include "support/RunProgram.h"
#include "support/WaitFor.h"

using namespace devsim;
using tarvo::testsupport::RunProgram;
namespace fs = std::filesystem;

namespace {

// Global because the clip callback is a plain function without captured state. Its lock guards the
// kinds and progress lists, which the tests read while a download may still be reporting.
devlink::testing::ClipEvents g_clips;

// The first and last arguments are dropped, so events are not told apart by clip. The tests
// therefore run one clip at a time.
void OnClip(intptr_t, int kind, int value, intptr_t)
{
    g_clips.Add(kind, value);
}

class RecorderClipDownload : public ::testing::Test {
protected:
    // The process id keeps test processes running side by side out of each other's files.
    fs::path dir = fs::path(::testing::TempDir()) / ("sim_clip_" + std::to_string(getpid()));
    SimRecorder recorder;
    // Holds a reference to the recorder, so it is declared after it and destroyed before it.
    SimServer server{recorder};
    std::vector<std::string> frames;  // one picture each, Annex B

    void SetUp() override
    {
        fs::create_directories(dir);
        const std::string file = (dir / "stream.h264").string();
        // Fifty pictures at 25 a second last 2 s, the length of the window the downloads ask for.
        // Without B-frames, stream order is also display order, so cutting the stream after any
        // picture leaves no gap.
        ASSERT_EQ(RunProgram({"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                              "testsrc=size=320x240:rate=25", "-frames:v", "50", "-c:v", "libx264", "-g", "10",
                              "-bf", "0", "-pix_fmt", "yuv420p", "-f", "h264", file}),
                  0);
        std::ifstream in(file, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), {});
        for (const auto& picture : SimRecorder::PicturesOf(bytes)) {
            std::string frame;
            // Each NAL unit gets a start code in front. The explicit length of 4 is needed because
            // a string built from the bare literal would end at its first zero byte.
            for (const auto& nal : picture)
                frame += std::string("\0\0\0\1", 4) + nal;
            frames.push_back(frame);
        }
        ASSERT_EQ(frames.size(), 50u);
        DURED_SetClipCallback(&OnClip);
        // The event lists outlive each test, so what an earlier one left is cleared before a new
        // clip starts.
        std::lock_guard lock(g_clips.lock);
        g_clips.kinds.clear();
        g_clips.progress.clear();
    }
    void TearDown() override
    {
        server.Stop();
        DURED_SetClipCallback(nullptr);
        fs::remove_all(dir);
    }
    void Serve(const std::function<void(SimRecorderState&)>& change)
    {
        SimRecorderState s;
        s.backupFrames = frames;
        // The sound lasts as long as one picture at 25 a second.
        s.backupPcm = std::string(640, '\x10');  // 40 ms at 8000 Hz
        // The caller's change is applied before the server starts, so the first connection already
        // sees it. Later changes go through the recorder's SetState while the server runs.
        change(s);
        recorder.SetState(s);
        ASSERT_TRUE(server.Start());
    }
    int Download(const std::string& out, const char* password = "12345")
    {
        const intptr_t clip = DURED_ClientNVRReplayStartClip("127.0.0.1", server.Port(), 1001, "admin", password,
                                                             0, "20261214100000", "20261214100002", out.c_str(),
                                                             0, 0);
        EXPECT_NE(clip, 0);
        // The end is awaited before the stop call, so the kind returned is how the clip ended by
        // itself.
        const int kind = g_clips.WaitForEnd();
        DURED_ClientReplayStopClip(clip);
        return kind;
    }
    std::string Probe(const std::vector<std::string>& args)
    {
        const fs::path out = dir / "probe.txt";
        // The shell is needed for the redirection. The word "probe" becomes $0, and the arguments
        // appended after it reach ffprobe through "$@" unsplit.
        std::vector<std::string> all = {"sh", "-c", "ffprobe -v error \"$@\" > " + out.string(), "probe"};
        all.insert(all.end(), args.begin(), args.end());
        EXPECT_EQ(RunProgram(all), 0);
        std::ifstream in(out);
        std::string text((std::istreambuf_iterator<char>(in)), {});
        // Trailing newlines are removed so that results can be compared with bare values such as
        // "50".
        while (!text.empty() && text.back() == '\n')
            text.pop_back();
        return text;
    }
};

TEST_F(RecorderClipDownload, BlocksBecomeAnAviOfTheFramesSent)
{
    Serve([](SimRecorderState&) {});
    const std::string out = (dir / "clip.avi").string();
    ASSERT_EQ(Download(out), CLIP_DONE);
    const auto s = recorder.State();
    ASSERT_EQ(s.backupInits.size(), 1u);
    EXPECT_EQ(s.backupInits[0], "INIT&1001&0&20261214100000&20261214100002&END");
    EXPECT_EQ(Probe({out}), "");
    EXPECT_EQ(Probe({"-count_frames", "-select_streams", "v", "-show_entries", "stream=nb_read_frames", "-of",
                     "csv=p=0", out}),
              "50");
    EXPECT_EQ(Probe({"-select_streams", "v", "-show_entries", "stream=duration", "-of", "csv=p=0", out}),
              "2.000000");
    std::lock_guard lock(g_clips.lock);
    ASSERT_FALSE(g_clips.progress.empty());
    EXPECT_LE(g_clips.progress.back(), 100);
}

// A stop while the recorder sends nothing ends the receive at once: the
// clip ends as stopped, not as broken, its file holds the frames that came,
// and the recorder is told.
TEST_F(RecorderClipDownload, AStopWhileTheRecorderIsSilentEndsTheClipAsStopped)
{
    Serve([](SimRecorderState& s) { s.backupStallAfter = 20; });
    const std::string out = (dir / "stopped.avi").string();
    // The clip is started directly because Download waits for an end, which a silent recorder
    // would not bring.
    const intptr_t clip = DURED_ClientNVRReplayStartClip("127.0.0.1", server.Port(), 1001, "admin", "12345", 0,
                                                         "20261214100000", "20261214100002", out.c_str(), 0, 0);
    ASSERT_NE(clip, 0);
    // The 20th block (38 %) has been taken apart.
    ASSERT_TRUE(tarvo::testsupport::WaitFor(
        [&] {
            std::lock_guard lock(g_clips.lock);
            // The 20th picture starts 19 × 40 ms = 760 ms into the 2000 ms window, which is 38
            // percent.
            return !g_clips.progress.empty() && g_clips.progress.back() >= 38;
        },
        60000));
    ASSERT_TRUE(tarvo::testsupport::WaitFor([&] { return recorder.State().backupStalled; }, 60000));
    DURED_ClientReplayStopClip(clip);
    EXPECT_EQ(g_clips.WaitForEnd(), CLIP_DONE);
    // The recorder handles the stop on its own side of the connection, so its count is polled.
    EXPECT_TRUE(tarvo::testsupport::WaitFor([&] { return recorder.State().backupStops == 1; }, 60000));
    EXPECT_EQ(Probe({"-count_frames", "-select_streams", "v", "-show_entries", "stream=nb_read_frames", "-of",
                     "csv=p=0", out}),
              "20");
}

TEST_F(RecorderClipDownload, BrokenDownloadsEndWithTheirKinds)
{
    struct Case {
        const char* name;
        bool closeBeforeEnd;
        bool noFrames;
        const char* password;
        int kind;
    };
    const Case cases[] = {
        {"closed before the end marker", true, false, "12345", CLIP_BAD_SOURCE},
        {"nothing in the window", false, true, "12345", CLIP_BAD_SOURCE},
        {"refused login", false, false, "wrong", CLIP_BAD_SOURCE},
    };
    Serve([](SimRecorderState&) {});
    for (const Case& c : cases) {
        // The state is copied from the recorder and so carries over between cases. The close flag
        // is set anew each time, but frames cleared by the second case stay cleared, so a case
        // that needs frames must come before it.
        SimRecorderState s = recorder.State();
        s.backupCloseBeforeEnd = c.closeBeforeEnd;
        if (c.noFrames)
            s.backupFrames.clear();
        recorder.SetState(s);
        {
            std::lock_guard lock(g_clips.lock);
            // Without this, the end of the previous case could be taken for the end of this one.
            g_clips.kinds.clear();
        }
        EXPECT_EQ(Download((dir / "broken.avi").string(), c.password), c.kind) << c.name;
    }
    // All three cases end with the same kind, so this count is what shows that exactly one of them
    // failed at the login.
    EXPECT_EQ(recorder.State().backupRefusals, 1);
}

}  // namespace
