// Local file replay end to end through the C interface: DURED_OpenFile with
// the display drawing into a test sink, the replay exports (seek, speed,
// pause, steps) and the end event; WAV files of sox and ffmpeg played on
// SDL's disk audio driver.

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <chrono>
#include <string_view>
#include <thread>

#include "core/ClientContext.h"
#include "devlink/devlink.h"
#include "media/WavFileHeader.h"
#include "media/tests/AudioTestEnv.h"
#include "media/tests/ReplayTestMedia.h"
#include "media/tests/TestVideoSink.h"
#include "support/WaitFor.h"

namespace devlink {
namespace {

using namespace devlink::testing;
using tarvo::testsupport::WaitFor;

constexpr uint32_t kWindow = 0x7e61;
std::atomic<int> g_endEvents{0};

void OnEvent(intptr_t, int code, int value, intptr_t)
{
    if (code == EVENT_FILE_END && value == 0)
        ++g_endEvents;
}

void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Distinct pictures the sink was given: the display presents the held
// picture again while paused or stepping, so equal neighbours count once.
size_t Pictures(const TestVideoSink& sink)
{
    size_t count = 0;
    size_t last = 0;
    for (const auto& frame : sink.Frames()) {
        const auto* p = reinterpret_cast<const char*>(frame->planes[0]);
        const size_t h = std::hash<std::string_view>()(std::string_view(p, size_t(frame->strides[0]) * frame->height));
        if (count == 0 || h != last)
            ++count;
        last = h;
    }
    return count;
}

class OpenedFile {
public:
    explicit OpenedFile(const std::string& path, int mode = 0, uint32_t window = kWindow)
    {
        DURED_Startup(0, 0, &OnEvent, 0);
        g_endEvents = 0;
        m_handle = DURED_OpenFile(path.c_str(), window, 0, mode);
    }
    ~OpenedFile()
    {
        if (m_handle)
            DURED_CloseFile(m_handle);
    }
    intptr_t handle() const { return m_handle; }

private:
    intptr_t m_handle = 0;
};

TEST(ReplayExports, FieldRulesOnAnOpenFile)
{
    tarvo::testsupport::HeadlessAudio audio("dummy");
    RegisteredSink sink(kWindow);
    OpenedFile f(Media().record);
    const intptr_t h = f.handle();
    ASSERT_NE(h, 0);
    EXPECT_EQ(DURED_ReplayTotalTime(h), 2);
    DURED_ReplayPause(h);  // keep the position still

    // Speed steps stop at the ends of -4..+4.
    EXPECT_EQ(DURED_SetSpeed(h, 5), 0);
    EXPECT_EQ(DURED_SetSpeed(h, -5), 0);
    EXPECT_EQ(DURED_GetSpeed(h), 0);
    ASSERT_EQ(DURED_SetSpeed(h, 3), 1);
    EXPECT_EQ(DURED_SpeedFast(h), 1);
    EXPECT_EQ(DURED_SpeedFast(h), 0);
    EXPECT_EQ(DURED_SpeedFast(h), 0);
    EXPECT_EQ(DURED_GetSpeed(h), 4);
    EXPECT_EQ(DURED_SetSpeed(h, -4), 1);
    EXPECT_EQ(DURED_SpeedSlow(h), 0);
    EXPECT_EQ(DURED_GetSpeed(h), -4);
    EXPECT_EQ(DURED_SpeedNormal(h), 1);
    EXPECT_EQ(DURED_GetSpeed(h), 0);

    // Steps save the mode once and restore it.
    EXPECT_EQ(DURED_ReplayStepByStep(h, 1, 0), 1);
    EXPECT_EQ(DURED_ReplayStepByStep(h, 1, 1), 1);
    EXPECT_EQ(DURED_ReplayStepByStep(h, 0, 0), 1);
    EXPECT_EQ(FindClient(h)->replayMode.load(), 1);
    EXPECT_EQ(DURED_ReplayContinue(h), 1);
    EXPECT_EQ(FindClient(h)->replayMode.load(), 0);

    // A seek past the end goes to the total time.
    EXPECT_EQ(DURED_ReplaySeek(h, 100), 1);
    EXPECT_EQ(FindClient(h)->seekTarget.load(), 2);
    EXPECT_LE(DURED_ReplayCurTime(h), DURED_ReplayTotalTime(h));

    // Bad handles change nothing and give 0.
    for (intptr_t bad : {intptr_t(0), h + 1000}) {
        EXPECT_EQ(DURED_ReplaySeek(bad, 1), 0);
        EXPECT_EQ(DURED_SetSpeed(bad, 1), 0);
        EXPECT_EQ(DURED_SpeedFast(bad), 0);
        EXPECT_EQ(DURED_ReplayPause(bad), 0);
        EXPECT_EQ(DURED_ReplayStepByStep(bad, 1, 0), 0);
        EXPECT_EQ(DURED_ReplayIsEnd(bad), 0);
        EXPECT_EQ(DURED_ReplayTotalTime(bad), 0);
    }
}

TEST(ReplayExportsPeer, PlaysPausesAtEverySpeedAndEndsOnTheWindow)
{
    tarvo::testsupport::HeadlessAudio audio("dummy");
    RegisteredSink sink(kWindow);
    OpenedFile f(Media().record);
    const intptr_t h = f.handle();
    ASSERT_NE(h, 0);
    ASSERT_TRUE(WaitFor([&] { return Pictures(*sink) >= 5; }, 5000));

    // Paused: nothing new is drawn.
    EXPECT_EQ(DURED_ReplayPause(h), 1);
    SleepMs(300);
    const size_t paused = Pictures(*sink);
    SleepMs(300);
    EXPECT_EQ(Pictures(*sink), paused);
    DURED_ReplayContinue(h);
    EXPECT_TRUE(WaitFor([&] { return g_endEvents.load() == 1; }, 5000));
    EXPECT_EQ(DURED_ReplayIsEnd(h), 1);
    EXPECT_EQ(DURED_ReplayCurTime(h), 2);

    // Every speed from 1/16 to 16, from the start: the fast ones play to the
    // end, the slow ones keep drawing. How fast each plays is the pacer's,
    // tested on a clock its test drives.
    constexpr int kPlayMs = 60000;  // generous: a loaded machine decodes slowly
    for (int speed : {4, 2, 1}) {
        const int ends = g_endEvents.load();
        ASSERT_EQ(DURED_SetSpeed(h, speed), 1);
        ASSERT_EQ(DURED_ReplaySeek(h, 0), 1);
        EXPECT_TRUE(WaitFor([&] { return g_endEvents.load() == ends + 1; }, kPlayMs)) << speed;
    }
    for (int speed : {-4, -2, -1, 0}) {
        ASSERT_EQ(DURED_SetSpeed(h, speed), 1);
        ASSERT_EQ(DURED_ReplaySeek(h, 0), 1);
        const size_t before = Pictures(*sink);
        EXPECT_TRUE(WaitFor([&] { return Pictures(*sink) >= before + 2; }, kPlayMs)) << speed;
        EXPECT_EQ(DURED_GetSpeed(h), speed);
    }
}

TEST(ReplayExportsPeer, StepsDrawOnePictureEach)
{
    tarvo::testsupport::HeadlessAudio audio("dummy");
    RegisteredSink sink(kWindow);
    OpenedFile f(Media().ownAvi);
    const intptr_t h = f.handle();
    ASSERT_NE(h, 0);
    ASSERT_TRUE(WaitFor([&] { return Pictures(*sink) >= 2; }, 5000));
    DURED_ReplayStepByStep(h, 1, 0);
    SleepMs(300);
    const auto c = FindClient(h);
    ASSERT_TRUE(c);
    const size_t held = Pictures(*sink);
    for (int i = 0; i < 10; ++i) {
        DURED_ReplayStepByStep(h, 1, 1);
        ASSERT_TRUE(WaitFor([&] { return c->stepRequest.load() == 0; }, 2000)) << i;
        SleepMs(150);
    }
    EXPECT_NEAR(double(Pictures(*sink)), double(held + 10), 1.0);
    DURED_ReplayStepByStep(h, 0, 0);
    EXPECT_EQ(c->replayMode.load(), 0);
    EXPECT_TRUE(WaitFor([&] { return g_endEvents.load() == 1; }, 5000));
}

// Plays a WAV file on the disk audio driver to its end event; everything
// in its data chunk has reached the output by then or soon after.
void PlayWavToTheEnd(const std::string& wav)
{
    testing::DiskAudio audio;
    OpenedFile f(wav, 5, 0);
    const intptr_t h = f.handle();
    ASSERT_NE(h, 0);
    EXPECT_EQ(DURED_ReplayTotalTime(h), 1);
    ASSERT_TRUE(WaitFor([&] { return g_endEvents.load() == 1; }, 6000));
    EXPECT_EQ(DURED_ReplayIsEnd(h), 1);
    const Bytes bytes = ReadFile(wav);
    WavFileHeader header;
    ASSERT_TRUE(header.Parse(
        [&bytes](uint64_t offset, void* dst, size_t length) {
            if (offset > bytes.size() || length > bytes.size() - offset)
                return false;
            std::memcpy(dst, bytes.data() + offset, length);
            return true;
        },
        bytes.size()));
    EXPECT_TRUE(WaitFor([&] { return audio.ReadOutput().size() >= header.dataLength; }, 3000));
}

TEST(ReplayExportsPeer, WavOfSoxPlaysToTheEnd)
{
    ScratchDir dir("replay_wav_sox");
    const std::string wav = (dir / "sox.wav").string();
    ASSERT_EQ(testing::Run({"sox", "-n", "-r", "8000", "-c", "1", "-b", "16", "-e", "signed-integer", wav, "synth", "1.2",
                            "sine", "440"}),
              0);
    PlayWavToTheEnd(wav);
}

TEST(ReplayExportsPeer, WavOfFfmpegPlaysToTheEnd)
{
    ScratchDir dir("replay_wav_ffmpeg");
    const std::string wav = (dir / "ffmpeg.wav").string();
    ASSERT_EQ(Ffmpeg({"-f", "lavfi", "-i", "sine=frequency=300:sample_rate=16000:duration=1.3", "-ac", "2",
                      "-c:a", "pcm_s16le", wav}),
              0);
    PlayWavToTheEnd(wav);
}

}  // namespace
}  // namespace devlink
