// Raw bytes in profile values, and centring a window over its owner or the
// screen.

#include "ui/ProfileBinary.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "ui/Screens.h"
#include "ui/SystemMetrics.h"
#include "ui/testing/MessageLog.h"

using namespace ui;
namespace fs = std::filesystem;

namespace {

TEST(ProfileBinary, ReadsTheClassLibrarysFormAndRefusesAnythingElse)
{
    const fs::path file = fs::temp_directory_path() / ("profile_binary_" + std::to_string(::getpid()) + ".ini");
    std::ofstream(file) << "[ListCtrls]\n"
                           "good=IAAAAAAAPPAB\n"
                           "empty=\n"
                           "odd=AIA\n"
                           "lower=iaaaaaaa\n"
                           "beyond=AQ\n";
    const struct {
        const char* key;
        std::optional<QByteArray> bytes;
    } cases[] = {
        {"good", QByteArray("\x08\x00\x00\x00\xFF\x10", 6)},
        {"missing", std::nullopt},
        {"empty", std::nullopt},
        {"odd", std::nullopt},
        {"lower", std::nullopt},
        {"beyond", std::nullopt},  // 'Q' is 16, more than four bits
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(getProfileBinary(file, "ListCtrls", c.key), c.bytes);
    }
    fs::remove(file);
    EXPECT_EQ(profileBinaryText(QByteArray("\x08\x00\x00\x00\xFF\x10", 6)), "IAAAAAAAPPAB");
    EXPECT_EQ(getProfileBinary(file, "ListCtrls", "good"), std::nullopt) << "no file";
}

TEST(CenterWindow, CentresOverAShownOwnerElseOverTheWorkAreaAndStaysOnIt)
{
    setScreensForTesting({{Rect{0, 0, 1000, 800}, Rect{0, 0, 1000, 760}, true}});
    ui::testing::MessageLog owner;
    ASSERT_TRUE(owner.create("Owner", "", WS_POPUP, Rect{100, 100, 500, 400}, WindowHandle::None));
    ui::testing::MessageLog popup;
    ASSERT_TRUE(popup.create("Popup", "", WS_POPUP, Rect{0, 0, 200, 100}, owner.handle()));

    ASSERT_TRUE(popup.centerWindow());  // the owner is hidden: the work area
    EXPECT_EQ(popup.getWindowRect(), (Rect{400, 330, 600, 430}));

    owner.showWindow(SW_SHOW);
    ASSERT_TRUE(popup.centerWindow());
    EXPECT_EQ(popup.getWindowRect(), (Rect{200, 200, 400, 300}));

    // A popup larger than its owner, over the owner's top left corner,
    // stays on the work area.
    ui::testing::MessageLog big;
    ASSERT_TRUE(big.create("Big", "", WS_POPUP, Rect{0, 0, 760, 500}, owner.handle()));
    owner.moveWindow(Rect{0, 0, 320, 200});
    ASSERT_TRUE(big.centerWindow());
    EXPECT_EQ(big.getWindowRect(), (Rect{0, 0, 760, 500}));
    owner.moveWindow(Rect{900, 700, 1000, 760});
    ASSERT_TRUE(big.centerWindow());
    EXPECT_EQ(big.getWindowRect(), (Rect{240, 260, 1000, 760}));

    ui::testing::MessageLog child;
    ASSERT_TRUE(child.create("Child", "", WS_CHILD, Rect{0, 0, 10, 10}, owner.handle()));
    EXPECT_FALSE(child.centerWindow());
    setScreensForTesting({});
}

// A captioned window that comes up keeps its caption and frame on the work
// area: one placed above or beside the screen moves onto it, one larger
// than the work area shrinks to it (the least size it asks for gives way),
// and one
// shown maximised is kept there when it is restored. Pop-ups stay where
// their program puts them.
TEST(KeepInWorkArea, CaptionedWindowsComeUpInsideTheWorkAreaWithTheirFrame)
{
    setScreensForTesting({{Rect{0, 0, 1366, 768}, Rect{0, 0, 1366, 738}, true}});
    const int border = getSystemMetrics(SM_CXFRAME), caption = getSystemMetrics(SM_CYCAPTION);
    const Rect inside{border, caption + border, 1366 - border, 738 - border};
    const struct {
        const char* what;
        std::uint32_t style;
        Rect placed;
        int show;
        Rect expected;
    } cases[] = {
        {"centred and too tall", WS_OVERLAPPEDWINDOW, Rect{-2, -8, 1368, 746}, SW_SHOW, inside},
        {"its caption above the screen", WS_CAPTION | WS_SYSMENU, Rect{300, -20, 700, 380}, SW_SHOW,
         Rect{300, caption + border, 700, caption + border + 400}},
        {"beyond the right and bottom", WS_OVERLAPPEDWINDOW, Rect{1200, 600, 1500, 800}, SW_SHOWNORMAL,
         Rect{1366 - border - 300, 738 - border - 200, 1366 - border, 738 - border}},
        // Restored, it is framed: the offscreen platform's frame is 2 px
        // each side.
        {"restored from maximised", WS_OVERLAPPEDWINDOW, Rect{0, 0, 1400, 800}, SW_SHOWMAXIMIZED,
         Rect{2, 2, 1366 - 2, 738 - 2}},
        {"a pop-up", WS_POPUP, Rect{1200, 600, 1500, 800}, SW_SHOW, Rect{1200, 600, 1500, 800}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each asks to be at least as large as it was placed.
        ui::testing::MessageLog w;
        w.handler = [&](MsgId m, WParam, LParam l, LResult&) {
            if (m == WM_GETMINMAXINFO)
                reinterpret_cast<MinMaxInfo*>(l)->minTrackSize = Point{c.placed.width(), c.placed.height()};
            return false;
        };
        ASSERT_TRUE(w.create("Window", "", c.style, c.placed, WindowHandle::None));
        w.showWindow(c.show);
        if (c.show == SW_SHOWMAXIMIZED) w.showWindow(SW_RESTORE);
        EXPECT_EQ(w.getWindowRect(), c.expected);
    }
    setScreensForTesting({});
}

}  // namespace
