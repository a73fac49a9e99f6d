// PTZ by mouse: the direction of the pointer, what the head is sent while
// moving, and what ends the mode.

#include <QApplication>
#include <QKeyEvent>
#include <QWheelEvent>
#include <QWidget>

#include "client/liveview/CVideoPlayer.h"
#include "client/liveview/CWindowScroller.h"
#include "client/liveview/tests/LiveViewFixture.h"
#include "ui/testing/ManualTimerService.h"
#include "ui/testing/PumpUntil.h"

namespace client::testing {
namespace {

using ui::testing::pumpUntil;

// Up to 16 pixels on both axes is neutral, so (16, 16) is neutral although its diagonal is longer
// than 17. Past that the larger offset wins, after dy is scaled by width / height. In 1600 x 900,
// dy 20 counts as 35.6, so dx 30 gives down and dx 36 gives right.
TEST(WindowScrollerDirection, OffsetsFromTheCentre)
{
    const struct {
        int dx, dy, width, height;
        CWindowScroller::Direction direction;
    } cases[] = {
        {16, 0, 400, 300, CWindowScroller::kNeutral},
        {17, 0, 400, 300, CWindowScroller::kRight},
        {-17, 0, 400, 300, CWindowScroller::kLeft},
        {0, -17, 400, 300, CWindowScroller::kUp},
        {16, 16, 400, 300, CWindowScroller::kNeutral},
        {0, 17, 400, 300, CWindowScroller::kDown},
        {30, 20, 1600, 900, CWindowScroller::kDown},  // 30 < 20 x 16 / 9
        {36, 20, 1600, 900, CWindowScroller::kRight},
        {-30, -20, 1600, 900, CWindowScroller::kUp},
    };
    // The streamed text names the failing row, since every row shares this one expectation.
    for (const auto& c : cases)
        EXPECT_EQ(CWindowScroller::DirectionOf(c.dx, c.dy, c.width, c.height), c.direction)
            << c.dx << "," << c.dy << " in " << c.width << "x" << c.height;
}

TEST(WindowScrollerFigure, CursorsShowTheirArrowOnly)
{
    // Tips 12 pixels from the centre (15, 16) of a cursor.
    const QImage up = CWindowScroller::Figure(CWindowScroller::kUp, true);
    const QImage neutral = CWindowScroller::Figure(CWindowScroller::kNeutral, true);
    // Alpha is checked as well because a fully transparent pixel can read as gray 0 and would pass
    // for black.
    const auto black = [](const QImage& image, int x, int y) { return qGray(image.pixel(x, y)) < 64 && qAlpha(image.pixel(x, y)) > 200; };
    EXPECT_TRUE(black(up, 15, 16));       // the diamond
    // Samples lie 9 pixels from the centre (16 - 7, 25 - 16, 15 - 6), inside an arrow whose tip is
    // at 12.
    EXPECT_TRUE(black(up, 15, 7));        // the up arrow
    EXPECT_FALSE(black(up, 15, 25));      // no down arrow
    EXPECT_TRUE(black(neutral, 15, 25));  // the neutral cursor has all four
    EXPECT_TRUE(black(neutral, 6, 16));
}

// A device that is viewing and started.
class PtzDevice : public FakeDevice {
public:
    using FakeDevice::FakeDevice;
    // Fixed at 1 and independent of the viewing flag, which SetUp sets by hand because StartView
    // is not called here.
    int32_t IsViewStarted() const override { return 1; }
};

class ScrollerTest : public LiveViewTest {
protected:
    void SetUp() override
    {
        LiveViewTest::SetUp();
        MakePanes(1);
        Pane().moveWindow(0, 0, 803, 602);
        Pane().showWindow(ui::SW_SHOW);
        auto owned = std::make_unique<PtzDevice>(130, u"dome");
        device = owned.get();
        device->viewing = 1;
        // The frame owns the device from here on; the raw pointer stays valid until the base
        // TearDown clears the frame's devices.
        frame.devices[130] = std::move(owned);
        player = Pane().PlayerAt(0);
        player->SetDevice(device);
    }
    void TearDown() override
    {
        // A test may leave the mode open. It has to be gone before the base TearDown destroys the
        // panes and the device, and before this fixture, which the callback captures, goes away.
        // End() is therefore followed by pumping until Live() is null.
        if (CWindowScroller* live = CWindowScroller::Live()) live->End();
        pumpUntil([] { return CWindowScroller::Live() == nullptr; });
        LiveViewTest::TearDown();
    }
    CWindowScroller* Open()
    {
        // The callback stands in for the device: commands land in sent, in order, and no head is
        // driven.
        CWindowScroller* scroller =
            CWindowScroller::Start(*player, [this](devicemodel::CIDevice&, int32_t command) { sent.push_back(command); });
        EXPECT_NE(scroller, nullptr);
        return scroller;
    }
    // Moves the pointer to dx, dy from the player's centre.
    void Move(CWindowScroller& scroller, int dx, int dy)
    {
        // The offset is taken from the player's centre but the message goes to the scroller, which
        // is another window, so the point passes through screen coordinates into the scroller's
        // own.
        const ui::Rect client = player->getClientRect();
        const ui::Point screen = player->clientToScreen(ui::Point{client.width() / 2 + dx, client.height() / 2 + dy});
        scroller.sendMessage(ui::WM_MOUSEMOVE, 0, ui::lParamFromPoint(scroller.screenToClient(screen)));
    }
    bool Ended()
    {
        return pumpUntil([] { return CWindowScroller::Live() == nullptr; });
    }

    PtzDevice* device = nullptr;
    CVideoPlayer* player = nullptr;
    // Codes as the tests see them: 0 stops, 1 is up, 2 is down, 4 is right.
    std::vector<int32_t> sent;
};

// A click toggles between moving and stopped, while pointer moves alone only choose the direction.
// A change of direction during movement sends the stop at once and the new direction only after
// the delay.
TEST_F(ScrollerTest, ClicksMoveAndStopAndANewDirectionFollowsAStop200MsLater)
{
    // Time advances only through advance(), which lets the 200 ms limit be tested exactly: nothing
    // at 199, the command at 200.
    ui::testing::ManualTimerService timers;
    CWindowScroller* scroller = Open();
    ASSERT_NE(scroller, nullptr);
    EXPECT_EQ(CWindowScroller::Live(), scroller);
    EXPECT_EQ(CWindowScroller::Start(*player, {}), nullptr);  // one at a time
    Move(*scroller, 40, 0);
    EXPECT_EQ(scroller->CurrentDirection(), CWindowScroller::kRight);
    EXPECT_TRUE(sent.empty());  // not moving yet
    scroller->sendMessage(ui::WM_LBUTTONDOWN, 0, 0);
    EXPECT_EQ(sent, (std::vector<int32_t>{4}));
    Move(*scroller, 0, -60);
    EXPECT_EQ(sent, (std::vector<int32_t>{4, 0}));
    timers.advance(199);
    EXPECT_EQ(sent, (std::vector<int32_t>{4, 0}));
    timers.advance(1);
    EXPECT_EQ(sent, (std::vector<int32_t>{4, 0, 1}));
    scroller->sendMessage(ui::WM_LBUTTONDOWN, 0, 0);  // stop
    EXPECT_EQ(sent, (std::vector<int32_t>{4, 0, 1, 0}));
    // The head was already stopped by the click before, so ending adds no second stop and the
    // count stays at 4.
    scroller->sendMessage(ui::WM_RBUTTONDOWN, 0, 0);  // ends
    EXPECT_TRUE(Ended());
    EXPECT_EQ(sent.size(), 4u);
}

TEST_F(ScrollerTest, TheWheelEndsTheModeStopsTheHeadAndNeverReachesThePlayer)
{
    CWindowScroller* scroller = Open();
    ASSERT_NE(scroller, nullptr);
    Move(*scroller, 0, 40);
    scroller->sendMessage(ui::WM_LBUTTONDOWN, 0, 0);
    EXPECT_EQ(sent, (std::vector<int32_t>{2}));
    int wheels = 0;
    // Counts wheel events that get as far as the widget's own event filters. Qt runs filters on
    // the application before those on the object, so a count of 0 means the wheel was taken before
    // the player's widget saw it.
    struct Counter : QObject {
        int& n;
        explicit Counter(int& count) : n(count) {}
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::Wheel) ++n;
            return false;
        }
    } counter(wheels);
    QWidget* widget = player->widget();
    widget->installEventFilter(&counter);
    // One notch: an angle delta of -120 with no pixel delta.
    QWheelEvent wheel(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(widget, &wheel);
    widget->removeEventFilter(&counter);
    EXPECT_EQ(wheels, 0);
    EXPECT_TRUE(Ended());
    EXPECT_EQ(sent, (std::vector<int32_t>{2, 0}));  // ending while moving stops
}

TEST_F(ScrollerTest, AKeyOrLeavingThePlayerEndsTheMode)
{
    CWindowScroller* scroller = Open();
    ASSERT_NE(scroller, nullptr);
    // The key goes to the player's widget, not to the scroller, so the mode has to notice input
    // meant for the player.
    QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a");
    QApplication::sendEvent(player->widget(), &key);
    EXPECT_TRUE(Ended());

    // Opening again works only because the first scroller is gone; Start returns null while one is
    // live.
    scroller = Open();
    ASSERT_NE(scroller, nullptr);
    // No button was pressed in either round, so the head never moved and ending has nothing to
    // stop.
    Move(*scroller, 2000, 0);  // outside the player
    EXPECT_TRUE(Ended());
    EXPECT_TRUE(sent.empty());
}

// The scroller opens centred on the player, not at the click (20, 20): its left edge is 17 pixels
// left of the player's centre. It is left open here for TearDown to end.
TEST_F(ScrollerTest, AMiddleClickOnThePlayerOpensIt)
{
    player->sendMessage(ui::WM_MBUTTONDOWN, 0, ui::makeLParam(20, 20));
    ASSERT_NE(CWindowScroller::Live(), nullptr);
    const ui::Rect client = player->getClientRect();
    const ui::Point centre = player->clientToScreen(ui::Point{client.width() / 2, client.height() / 2});
    const ui::Rect r = CWindowScroller::Live()->getWindowRect();
    EXPECT_EQ(r.left, centre.x - 17);
    EXPECT_EQ(r.width(), CWindowScroller::kSize);
}

}  // namespace
}  // namespace client::testing
