// Raw bytes in profile values, and centring a window over its owner or the
// screen.

#include "ui/ProfileBinary.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "testing/MessageLog.h"
#include "ui/Screens.h"

using namespace ui;
namespace fs = std::filesystem;

namespace {

TEST(ProfileBinary, ReadsTheClassLibrarysFormAndRefusesAnythingElse) {
    const fs::path file = fs::temp_directory_path() / ("profile_binary_" + std::to_string(::getpid()) + ".ini");
    std::ofstream(file) << "[ListCtrls]\n"
                           "good=AIAAAAAAPPPAAB\n"
                           "empty=\n"
                           "odd=AIA\n"
                           "lower=aiaaaaaa\n"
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
    EXPECT_EQ(profileBinaryText(QByteArray("\x08\x00\x00\x00\xFF\x10", 6)), "AIAAAAAAPPPAAB");
    EXPECT_EQ(getProfileBinary(file, "ListCtrls", "good"), std::nullopt) << "no file";
}

TEST(CenterWindow, CentresOverAShownOwnerElseOverTheWorkArea) {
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

    ui::testing::MessageLog child;
    ASSERT_TRUE(child.create("Child", "", WS_CHILD, Rect{0, 0, 10, 10}, owner.handle()));
    EXPECT_FALSE(child.centerWindow());
    setScreensForTesting({});
}

}  // namespace
