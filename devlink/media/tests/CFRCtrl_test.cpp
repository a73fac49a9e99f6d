// Frame pacing on a clock the test drives.

#include "media/CFRCtrl.h"

#include <gtest/gtest.h>

#include "media/tests/FakePacingClock.h"

namespace devlink {
namespace {

struct SpeedCase {
    int exponent;
    double framesPerSecond;  // delivered at 25 frames per second of stream
};

class CFRCtrlSpeed : public ::testing::TestWithParam<SpeedCase> {};

TEST_P(CFRCtrlSpeed, DeliversAtTheScaledRate)
{
    testing::FakePacingClock clock;
    CFRCtrl pacer(clock);
    pacer.SetFps(25);
    // 1000 pictures that take no time to draw: the pacer alone spaces them.
    const uint32_t start = clock.NowMs();
    std::vector<uint32_t> times;
    for (int i = 0; i < 1000; ++i) {
        pacer.PaceFrame(GetParam().exponent);
        times.push_back(clock.NowMs() - start);
    }
    const double expectedMs = 1000.0 / GetParam().framesPerSecond;
    EXPECT_NEAR(times.back(), 1000 * expectedMs, 1000 * expectedMs * 0.01 + 5);
    for (size_t i = 1; i < times.size(); ++i)
        ASSERT_NEAR(times[i] - times[i - 1], expectedMs, 1.0) << "picture " << i;
}

INSTANTIATE_TEST_SUITE_P(Speeds, CFRCtrlSpeed,
                         ::testing::Values(SpeedCase{-4, 25.0 / 16}, SpeedCase{-1, 12.5}, SpeedCase{0, 25},
                                           SpeedCase{1, 50}, SpeedCase{2, 100}, SpeedCase{4, 400}));

TEST(CFRCtrl, DueTimesFollowTheBaseAndRestartAfter200)
{
    testing::FakePacingClock clock;
    CFRCtrl pacer(clock);
    pacer.SetFps(25);
    const uint32_t base = clock.NowMs();
    pacer.PaceFrame(0);
    EXPECT_EQ(clock.NowMs() - base, 40u);
    for (int i = 2; i <= 200; ++i)
        pacer.PaceFrame(0);
    EXPECT_EQ(clock.NowMs() - base, 8000u);
    // The 200th picture moved the base to now: the 201st is due 40 ms later
    // even though drawing took 30 ms.
    clock.Advance(30);
    pacer.PaceFrame(0);
    EXPECT_EQ(clock.NowMs() - base, 8040u);
}

TEST(CFRCtrl, ExponentChangeRestartsTheCount)
{
    testing::FakePacingClock clock;
    CFRCtrl pacer(clock);
    pacer.SetFps(25);
    for (int i = 0; i < 5; ++i)
        pacer.PaceFrame(0);
    const uint32_t before = clock.NowMs();
    pacer.PaceFrame(2);
    EXPECT_EQ(clock.NowMs() - before, 10u);
}

TEST(CFRCtrl, LateOrUnpacedPicturesAreNotHeld)
{
    testing::FakePacingClock clock;
    CFRCtrl pacer(clock);
    pacer.PaceFrame(0);  // rate 0: pacing off
    EXPECT_TRUE(clock.Sleeps().empty());

    pacer.SetFps(25);
    pacer.PaceFrame(0);
    ASSERT_EQ(clock.Sleeps().size(), 1u);
    clock.Advance(500);  // the display fell behind
    for (int i = 0; i < 10; ++i)
        pacer.PaceFrame(0);
    EXPECT_EQ(clock.Sleeps().size(), 1u);
    // After a reset the next picture waits its interval again.
    pacer.ResetClock();
    pacer.PaceFrame(0);
    ASSERT_EQ(clock.Sleeps().size(), 2u);
    EXPECT_EQ(clock.Sleeps()[1], 40u);
}

// Fast replay draws the head of each group: the drawn pictures are held to
// their stamps, so a skipped tail still takes its share of the time.
TEST(CFRCtrl, StampPacingKeepsTheStampsSpacingAtTheSpeed)
{
    testing::FakePacingClock clock;
    CFRCtrl pacer(clock);
    pacer.SetFps(25);
    const uint32_t base = clock.NowMs();
    struct Step {
        uint32_t stamp;
        int exponent;
        uint32_t dueAfterBase;
    };
    const Step steps[] = {
        {5000, 3, 0},     // the first picture starts the clock
        {5040, 3, 5},     // 40 ms of stream at 8x
        {6200, 3, 150},   // the next group's head, the tail between skipped
        {6240, 2, 150},   // a new speed starts the clock again
        {7440, 2, 450},   // 1200 ms at 4x
        {1000, 2, 450},   // back in the stream (a seek): starts again
        {30000, 2, 450},  // far ahead (the next record): starts again
        {30400, 2, 550},
    };
    for (const Step& step : steps) {
        pacer.PaceStamp(step.stamp, step.exponent);
        EXPECT_EQ(clock.NowMs() - base, step.dueAfterBase) << step.stamp;
    }
    // A picture far behind its stamp is drawn at once and the clock goes on
    // from it, so the following ones are not raced through.
    clock.Advance(2000);
    pacer.PaceStamp(30800, 2);
    const uint32_t late = clock.NowMs();
    pacer.PaceStamp(31200, 2);
    EXPECT_EQ(clock.NowMs() - late, 100u);
    // After a reset (a pause) the next picture starts the clock.
    pacer.ResetClock();
    const uint32_t resumed = clock.NowMs();
    pacer.PaceStamp(40000, 2);
    EXPECT_EQ(clock.NowMs(), resumed);
}

TEST(CFRCtrl, ReplayConduitIsAFrameConduit)
{
    CFRCtrl pacer;
    EXPECT_EQ(pacer.ReplayConduit(), nullptr);
    ASSERT_TRUE(pacer.CreateReplayConduit());
    CIConduit* conduit = pacer.ReplayConduit();
    ASSERT_NE(conduit, nullptr);
    const uint8_t frame[] = {0, 0, 0, 1, 0x65};
    ASSERT_TRUE(conduit->PutData(frame, sizeof frame, 1, 7, 25));
    EXPECT_EQ(conduit->GetFrameCount(), 1);
}

}  // namespace
}  // namespace devlink
