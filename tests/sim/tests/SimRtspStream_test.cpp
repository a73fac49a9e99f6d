/*
 * Serves generated H.264 files through the simulated camera and judges the result with ffprobe, a
 * real RTSP client, or with the camera's own send log. The suite encodes one 50-picture file for
 * its tests; Serve loads it with the options of the test, hands it to the camera and starts the
 * server, and Probe then condenses ffprobe's exit status and output into one string to compare.
 * Timing tests read packet times instead and check them picture by picture. ffmpeg and ffprobe
 * must be on the machine.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "sim/SimCamera.h"
#include "sim/SimRtspStream.h"
#include "sim/SimServer.h"
#include "sim/tests/DevsimProgram.h"
#include "support/PeerProcess.h"
#include "support/RunProgram.h"
#include "support/TestFiles.h"

using devsim::testing::ListeningDevice;
using devsim::testing::WaitForDevsim;
using tarvo::testsupport::PeerProcess;
using namespace devsim;
using tarvo::testsupport::ReadText;
using tarvo::testsupport::Redirect;
using tarvo::testsupport::RunProgram;

namespace {

constexpr int kFastRate = 100;  // frames per second served: keeps the probes short

class SimRtspStreamTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The process ID keeps test programs that run at the same time out of each other's folder.
        s_dir = std::filesystem::temp_directory_path() / ("sim_rtsp_" + std::to_string(getpid()));
        std::filesystem::create_directories(s_dir);
        s_file = (s_dir / "stream.h264").string();
        // Two slices a picture make the stream hold more slices than pictures, so Serve's check
        // for 50 access units also proves that slices are grouped into pictures.
        ASSERT_EQ(RunProgram({"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi",
                              "-i", "testsrc=size=320x240:rate=25", "-frames:v", "50", "-c:v", "libx264",
                              "-g", "10", "-bf", "0", "-pix_fmt", "yuv420p", "-x264-params", "slices=2",
                              "-f", "h264", s_file}),
                  0);
    }
    static void TearDownTestSuite() { std::filesystem::remove_all(s_dir); }

    void Serve(const SimRtspOptions& options)
    {
        auto stream = SimRtspStream::Load(s_file, options);
        ASSERT_TRUE(stream);
        EXPECT_EQ(stream->AccessUnits(), 50u);
        camera.SetRtspStream(stream);
        ASSERT_TRUE(server.Start());
    }

    // ffprobe's decoded video: "codec,width,height,frames".
    std::string Probe(const std::string& transport, const std::string& credentials = {})
    {
        // `credentials` goes in front of the host as it is, so it must bring its own "@", as in
        // "admin:s3cret@".
        const std::string url =
            "rtsp://" + credentials + "127.0.0.1:" + std::to_string(server.Port()) + "/1";
        const std::filesystem::path out = s_dir / "probe.txt";
        // The read interval ends the probe after 60 packets; the looping stream would otherwise
        // not end it. Standard error goes to the same file as the output, so a decoder complaint
        // also breaks the exact comparison.
        const int status =
            RunProgram({"ffprobe", "-v", "error", "-rtsp_transport", transport, "-select_streams",
                        "v:0", "-count_frames", "-read_intervals", "%+#60", "-show_entries",
                        "stream=codec_name,width,height,nb_read_frames", "-of", "csv=p=0", url},
                       Redirect{{}, out, {}, true});
        return std::to_string(status) + ":" + ReadText(out);
    }

    // Shared by the suite's tests, so the file is encoded once; tests that write into the folder
    // reuse names such as "pts.txt".
    static inline std::filesystem::path s_dir;
    static inline std::string s_file;
    // Declared before the server that refers to it, so it outlives the server.
    SimCamera camera;
    SimServer server{camera};
};

TEST_F(SimRtspStreamTest, FfprobeDecodesTheLoopedStreamOverTcpAndUdp)
{
    SimRtspOptions fast;
    fast.frameRate = kFastRate;
    Serve(fast);
    // 60 frames from a file of 50: the stream loops.
    EXPECT_EQ(Probe("tcp"), "0:h264,320,240,60\n");
    EXPECT_EQ(Probe("udp"), "0:h264,320,240,60\n");
}

// Lines of ffprobe's csv output as numbers; -1 for one it has none for.
std::vector<long long> Numbers(const std::string& csv)
{
    std::vector<long long> out;
    std::istringstream lines(csv);
    // Text that is not a number makes stoll throw, so an error message that ffprobe put among the
    // times fails the test.
    for (std::string line; std::getline(lines, line);)
        if (!line.empty())
            out.push_back(line == "N/A" ? -1 : std::stoll(line));
    return out;
}

// x264 with B-frames: the pictures go out in decode order, each stamped
// with its presentation time, as the encoder's own MP4 file has them.
TEST_F(SimRtspStreamTest, BFramesGoOutStampedWithTheirPresentationTimes)
{
    const std::string encoded = (s_dir / "bframes.mp4").string(), annexB = (s_dir / "bframes.h264").string();
    ASSERT_EQ(RunProgram({"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                          "testsrc=size=320x240:rate=25", "-frames:v", "50", "-c:v", "libx264", "-g", "25", "-bf",
                          "3", "-pix_fmt", "yuv420p", encoded}),
              0);
    // Copies the encoded pictures without encoding again, so both files hold the same pictures in
    // the same order and the MP4's times can serve as the reference.
    ASSERT_EQ(RunProgram({"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-i", encoded, "-c:v", "copy",
                          "-bsf:v", "h264_mp4toannexb", "-f", "h264", annexB}),
              0);
    const std::filesystem::path out = s_dir / "pts.txt";
    ASSERT_EQ(RunProgram({"ffprobe", "-v", "error", "-select_streams", "v", "-show_entries", "packet=pts", "-of",
                          "csv=p=0", encoded},
                         Redirect{{}, out, {}, true}),
              0);
    const std::vector<long long> file = Numbers(ReadText(out));  // 1/12800 s: 512 a picture
    ASSERT_EQ(file.size(), 50u);
    SimRtspOptions fast;
    fast.frameRate = kFastRate;
    auto stream = SimRtspStream::Load(annexB, fast);
    ASSERT_TRUE(stream);
    ASSERT_EQ(stream->AccessUnits(), 50u);
    camera.SetRtspStream(stream);
    ASSERT_TRUE(server.Start());
    // Over RTSP, 90 kHz: 900 a picture at 100 pictures a second. ffprobe
    // names no time for the first picture; the others count from the second.
    ASSERT_EQ(RunProgram({"ffprobe", "-v", "error", "-rtsp_transport", "tcp", "-select_streams", "v", "-read_intervals",
                          "%+#80", "-show_entries", "packet=pts", "-of", "csv=p=0",
                          "rtsp://127.0.0.1:" + std::to_string(server.Port()) + "/1"},
                         Redirect{{}, out, {}, true}),
              0);
    const std::vector<long long> sent = Numbers(ReadText(out));
    // Well above 50, so that the comparison also covers the pictures after the loop.
    ASSERT_GE(sent.size(), 70u);
    bool reordered = false;
    for (size_t i = 2; i < sent.size(); ++i) {
        // Each pass through the file adds its whole length. Sent picture 60 is the file's picture
        // 10, one pass later: file[10] + 50 * 512.
        const long long fileTime = file[i % 50] + static_cast<long long>(i / 50) * 50 * 512;
        // Both sides become a number of picture intervals after the second picture, which makes
        // the two clocks comparable.
        EXPECT_EQ((sent[i] - sent[1]) / 900, (fileTime - file[1]) / 512) << i;
        reordered = reordered || sent[i] < sent[i - 1];
    }
    // Without a step back in time the file would have had no B-frames, and the comparison above
    // would have proved nothing about reordering.
    EXPECT_TRUE(reordered);
}

// A camera whose clock NTP sets back 5 s after 20 pictures: the stamps step
// back there once and go on from the new time.
TEST_F(SimRtspStreamTest, ClockStepSetsTheStampsOnce)
{
    SimRtspOptions stepped;
    stepped.frameRate = kFastRate;
    stepped.clockStepMs = -5000;
    stepped.clockStepAfter = 20;
    Serve(stepped);
    const std::filesystem::path out = s_dir / "pts.txt";
    ASSERT_EQ(RunProgram({"ffprobe", "-v", "error", "-rtsp_transport", "tcp", "-select_streams", "v", "-read_intervals",
                          "%+#40", "-show_entries", "packet=pts", "-of", "csv=p=0",
                          "rtsp://127.0.0.1:" + std::to_string(server.Port()) + "/1"},
                         Redirect{{}, out, {}, true}),
              0);
    const std::vector<long long> sent = Numbers(ReadText(out));
    ASSERT_GE(sent.size(), 30u);
    // Starts at 2 because the first picture may have no time. Only the step into index 20, the
    // 21st picture, differs: 900 - 450000 = -449100 ticks of 90 kHz.
    for (size_t i = 2; i < sent.size(); ++i)
        EXPECT_EQ(sent[i] - sent[i - 1], i == 20 ? 900 - 5000 * 90 : 900) << i;
}

TEST_F(SimRtspStreamTest, SendLogNamesEachPictureAsItGoesOut)
{
    SimRtspOptions logged;
    logged.frameRate = kFastRate;
    logged.sendLog = (s_dir / "send.log").string();
    // Makes sure that the lines read below come from this session alone.
    std::filesystem::remove(logged.sendLog);
    Serve(logged);
    ASSERT_EQ(Probe("tcp"), "0:h264,320,240,60\n");
    const int cameraPort = server.Port();
    server.Stop();  // the session has ended and logged all it sent

    // Every line: this camera's port, the units in the file's
    // order from 0 (looping after 50), one session, times that go forward.
    std::istringstream lines(ReadText(logged.sendLog));
    int port = 0;
    unsigned session = 0, first = 0;
    size_t unit = 0;
    long long ns = 0, last = 0;
    size_t count = 0;
    // Ends at the end of the log or at the first line that does not parse; the final count catches
    // a log that broke off early.
    while (lines >> port >> session >> unit >> ns) {
        EXPECT_EQ(port, cameraPort);
        if (count == 0)
            first = session;
        EXPECT_EQ(session, first);
        EXPECT_EQ(unit, count % 50);
        EXPECT_GE(ns, last);
        last = ns;
        ++count;
    }
    // More than 60 is fine: the camera may have sent pictures ahead of what ffprobe read before it
    // left.
    EXPECT_GE(count, 60u);
}

TEST_F(SimRtspStreamTest, CredentialsAreCheckedWithBasicAndDigest)
{
    for (const char* auth : {"basic", "digest"}) {
        SCOPED_TRACE(auth);
        // The second round reuses the fixture's server, which has to stop before Serve gives the
        // camera a new stream and starts it again.
        server.Stop();
        Serve({auth, "admin", "s3cret", kFastRate, nullptr, {}});
        EXPECT_EQ(Probe("tcp", "admin:s3cret@"), "0:h264,320,240,60\n");
        // rfind with position 0 tests only the start of the string, so this holds when ffprobe
        // ended with any status but 0.
        EXPECT_NE(Probe("tcp", "admin:wrong@").rfind("0:", 0), 0u);
    }
}

TEST_F(SimRtspStreamTest, CameraWithoutStreamAnswersNotFound)
{
    // Started without Serve, so the camera has no stream to offer.
    ASSERT_TRUE(server.Start());
    EXPECT_NE(Probe("tcp").rfind("0:", 0), 0u);
}

TEST_F(SimRtspStreamTest, DevsimProgramServesTheFileOfItsEnvironment)
{
    PeerProcess::Options options;
    options.env = {"DEVSIM_CAMERA_STREAM=" + s_file, "DEVSIM_CAMERA_FPS=100"};
    PeerProcess devsim({DEVSIM_PROGRAM, "--camera", "0"}, options);
    const std::vector<ListeningDevice> devices = WaitForDevsim(devsim);
    ASSERT_EQ(devices.size(), 1u) << devsim.Output();
    const std::filesystem::path probe = s_dir / "devsim_probe.txt";
    // No stream is selected here, so the single line expected below also shows that the program
    // offers nothing besides the video.
    EXPECT_EQ(RunProgram({"ffprobe", "-v", "error", "-rtsp_transport", "tcp", "-show_entries",
                          "stream=codec_name", "-of", "csv=p=0",
                          "rtsp://127.0.0.1:" + std::to_string(devices[0].port) + "/1"},
                         Redirect{{}, probe, {}, true}),
              0);
    EXPECT_EQ(ReadText(probe), "h264\n");
    EXPECT_EQ(devsim.Stop(), 0);
}

TEST(SimRtspStreamLoad, FileWithoutParameterSetsIsRefused)
{
    // Load reports a refusal through a result that tests false, so callers check it before use, as
    // Serve does.
    EXPECT_FALSE(SimRtspStream::Load("/nonexistent.h264", {}));
    SimRtspOptions noRate;
    noRate.frameRate = 0;
    EXPECT_FALSE(SimRtspStream::Load("/dev/null", noRate));
}

}  // namespace
