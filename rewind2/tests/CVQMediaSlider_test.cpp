// The position bar on its own: pixels of positions, clicks, keys and the
// pictures it shows, under a parent that logs what the bar posts.

#include "rewind2/windows/CVQMediaSlider.h"

#include <gtest/gtest.h>

#include "lang/CLanguage2.h"
#include "rewind2/windows/CVQPlayerApp.h"
#include "toolkit/Skin.h"
#include "ui/testing/Input.h"
#include "ui/testing/MessageLog.h"
#include "ui/testing/Pixels.h"
#include "ui/testing/PumpUntil.h"

void registerRewind2Resources();

namespace rewind2 {
namespace {

using ui::testing::Input;
using ui::testing::Pixels;

constexpr int kId = 1006;
constexpr ui::ColorRef kPlayedFill = ui::rgb(0x18, 0x83, 0xEB);
constexpr ui::ColorRef kChannelFill = ui::rgb(0xC8, 0xC8, 0xC8);
constexpr ui::ColorRef kThumbFill = ui::rgb(0xE8, 0xE8, 0xE8);
constexpr ui::ColorRef kActiveThumbFill = ui::rgb(0x10, 0x50, 0xA0);
constexpr ui::ColorRef kTransparentKey = ui::rgb(0xFF, 0x00, 0xFF);
constexpr int kGrooveRow = 8;  // inside the channel's groove, across the thumb

// A 240 x 17 bar with range 0..100 and the view's margins.
class CVQMediaSliderTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        registerRewind2Resources();
        CLanguage2::instance()->SetInitLang(CVQPlayerApp::kProgramNumber, QStringLiteral("rewind2"));
        SetSkin(2052);
    }

    void SetUp() override
    {
        ASSERT_TRUE(parent.create("SliderHost", "", ui::WS_VISIBLE, ui::Rect{0, 0, 300, 60}, ui::WindowHandle::None));
        ASSERT_TRUE(slider.create("Static", "", ui::WS_CHILD | ui::WS_VISIBLE, ui::Rect{10, 10, 250, 27}, parent.handle(),
                                  kId));
        ASSERT_TRUE(slider.SetBitmapChannel());
        ASSERT_TRUE(slider.SetBitmapThumb());
        slider.SetRange(0, 100);
        slider.SetMargins(2, 3, 2);
    }

    // The positions of the posts of a message so far, each checked to carry the bar's id.
    std::vector<int> Posted(ui::MsgId message) const
    {
        std::vector<int> positions;
        for (const auto& e : parent.only(message)) {
            EXPECT_EQ(e.w, static_cast<ui::WParam>(kId));
            positions.push_back(static_cast<int>(e.l));
        }
        return positions;
    }
    void PumpPosts()
    {
        ui::testing::pumpUntil([] { return false; }, 50);
    }

    ui::testing::MessageLog parent;
    CVQMediaSlider slider;
};

TEST_F(CVQMediaSliderTest, PositionsAndPixelsMatch)
{
    EXPECT_EQ(slider.PosToPixel(0), 14);
    EXPECT_EQ(slider.PosToPixel(100), 227);
    EXPECT_EQ(slider.PixelToPos(120), 50);
    EXPECT_EQ(slider.ThumbPixel(), 14);
    slider.SetPos(150);
    EXPECT_EQ(slider.GetPos(), 100);
    slider.SetPos(-3);
    EXPECT_EQ(slider.GetPos(), 0);
}

TEST_F(CVQMediaSliderTest, ClicksMoveTheThumbOrKeepTheOffsetNearIt)
{
    struct Case {
        int from;       // position before the click
        int x;          // where the click lands
        int position;   // position after
        bool reported;  // 10451 and 10449 posted
    };
    const Case cases[] = {
        {0, 120, 50, true},    // beside the thumb: the thumb centres there
        {50, 126, 50, false},  // within half a thumb of its centre: no jump
        {50, 112, 50, false},
        {0, 239, 100, true},  // beyond the end: clamped to the last pixel
        {100, 1, 0, true},
    };
    for (const Case& c : cases) {
        slider.SetPos(c.from);
        parent.entries.clear();
        Input::click(slider.handle(), ui::Point{c.x, 8});
        PumpPosts();
        EXPECT_EQ(slider.GetPos(), c.position) << c.x;
        if (c.reported) {
            EXPECT_EQ(Posted(CVQMediaSlider::kClickMessage), std::vector<int>{c.position}) << c.x;
            EXPECT_EQ(Posted(CVQMediaSlider::kMoveMessage), std::vector<int>{c.position}) << c.x;
        } else {
            EXPECT_TRUE(Posted(CVQMediaSlider::kClickMessage).empty()) << c.x;
            EXPECT_TRUE(Posted(CVQMediaSlider::kMoveMessage).empty()) << c.x;
        }
        EXPECT_FALSE(slider.IsDragging());
    }
}

TEST_F(CVQMediaSliderTest, KeysStepAndReportTheirPosition)
{
    struct Case {
        int from;
        int key;
        int position;
    };
    const Case cases[] = {
        {90, ui::VK_NEXT, 100},
        {10, ui::VK_PRIOR, 0},
        {50, ui::VK_NEXT, 70},
        {50, ui::VK_HOME, 0},
        {50, ui::VK_END, 100},
        {50, ui::VK_LEFT, 45},
        {50, ui::VK_UP, 45},
        {50, ui::VK_RIGHT, 55},
        {98, ui::VK_DOWN, 100},
        {50, ui::VK_SPACE, 50},
    };
    for (const Case& c : cases) {
        slider.SetPos(c.from);
        parent.entries.clear();
        slider.sendMessage(ui::WM_KEYDOWN, static_cast<ui::WParam>(c.key), 0);
        PumpPosts();
        EXPECT_EQ(slider.GetPos(), c.position) << c.key;
        EXPECT_EQ(Posted(CVQMediaSlider::kKeyMessage), std::vector<int>{c.position}) << c.key;
        const auto commands = parent.only(ui::WM_COMMAND);
        ASSERT_EQ(commands.size(), c.key == ui::VK_SPACE ? 1u : 0u) << c.key;
        if (!commands.empty()) {
            EXPECT_EQ(commands[0].w, static_cast<ui::WParam>(CVQMediaSlider::kPlayCommand));
        }
    }
    // Another key is not the bar's: nothing is posted.
    parent.entries.clear();
    slider.sendMessage(ui::WM_KEYDOWN, 'A', 0);
    PumpPosts();
    EXPECT_TRUE(Posted(CVQMediaSlider::kKeyMessage).empty());
}

TEST_F(CVQMediaSliderTest, DisabledIgnoresClicksAndKeysAndHidesTheThumb)
{
    slider.SetPos(50);
    slider.EnableSlider(false);
    parent.entries.clear();
    Input::click(slider.handle(), ui::Point{200, 8});
    slider.sendMessage(ui::WM_KEYDOWN, ui::VK_END, 0);
    PumpPosts();
    EXPECT_EQ(slider.GetPos(), 50);
    EXPECT_TRUE(parent.only(CVQMediaSlider::kClickMessage).empty());
    EXPECT_TRUE(parent.only(CVQMediaSlider::kKeyMessage).empty());
    EXPECT_NE(Pixels::ofClient(slider.handle()).at(120, kGrooveRow), kThumbFill);
}

TEST_F(CVQMediaSliderTest, PlayedChannelLeftOfTheThumbAndTheThumbsPictures)
{
    slider.SetPos(50);
    Pixels px = Pixels::ofClient(slider.handle());
    EXPECT_EQ(px.at(60, kGrooveRow), kPlayedFill);
    EXPECT_EQ(px.at(180, kGrooveRow), kChannelFill);
    EXPECT_EQ(px.at(120, kGrooveRow), kThumbFill);
    // The thumb's corners are the picture's transparent colour: the channel shows there.
    for (int x = 0; x < 240; ++x)
        for (int y = 0; y < 17; ++y)
            ASSERT_NE(px.at(x, y), kTransparentKey) << x << "," << y;
    EXPECT_EQ(px.at(120 - 11, 3), px.at(100, 3));

    // While the button is down the pressed thumb shows, where the click put it.
    Input::press(slider.handle(), ui::Point{180, 8});
    PumpPosts();
    px = Pixels::ofClient(slider.handle());
    EXPECT_TRUE(slider.IsDragging());
    EXPECT_EQ(px.at(180, kGrooveRow), kActiveThumbFill);
    EXPECT_EQ(px.at(150, kGrooveRow), kPlayedFill);
    Input::release(slider.handle(), ui::Point{180, 8});
    EXPECT_FALSE(slider.IsDragging());
}

}  // namespace
}  // namespace rewind2
