// The monitor configuration over injected monitors: their order, when it
// shows at start-up, what the operator's choice and Cancel leave.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QAbstractButton>
#include <filesystem>

#include "client/liveview/CMonitorConfig.h"
#include "lang/CLanguage2.h"
#include "profile/Profile.h"
#include "ui/Codes.h"
#include "ui/Messages.h"
#include "ui/Screens.h"
#include "ui/controls/ControlRef.h"
#include "ui/testing/DialogScript.h"

// Runs the monitor dialog over made-up screens and a private home folder, so that neither the real
// desktop nor a real config.ini has a say. Each test sets the screens, and where it matters the
// stored choice, before it builds the dialog. It then calls doModal under a DialogScript that
// answers the dialog if it opens. What counts afterwards is the return value, the number of
// screens chosen and the table that the dialog filled through the pointer it was given.
void registerClientDialogs();

namespace client {
namespace {

namespace fs = std::filesystem;

class MonitorConfigTest : public ::testing::Test {
protected:
    // Dialog registration and language hold for the whole process and are set once; the home
    // folder is new for each test.
    void SetUp() override
    {
        static bool registered = false;
        if (!registered) {
            registerClientDialogs();
            CLanguage2::instance()->SetInitLang(6);
            registered = true;
        }
        char pattern[] = "/tmp/tarvo-monitors-XXXXXX";
        // mkdtemp writes the final name over the X characters, so the pattern must be a writable
        // array and m_home may copy it only afterwards.
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_home = pattern;
        ::setenv("TARVO_HOME", m_home.c_str(), 1);
    }
    void TearDown() override
    {
        ui::setScreensForTesting({});
        ::unsetenv("TARVO_HOME");
        // With an error code remove_all does not throw, so a folder that cannot be removed does
        // not fail the test.
        std::error_code ec;
        fs::remove_all(m_home, ec);
    }
    static void Screens(std::vector<ui::Rect> rects)
    {
        std::vector<ui::ScreenInfo> list;
        // The one rectangle fills both areas of the entry. The flag is worked out before the push,
        // so it is true for the first rectangle only.
        for (const ui::Rect& r : rects) list.push_back({r, r, list.empty()});
        ui::setScreensForTesting(list);
    }
    void Stored(const char* value)
    {
        // A failed ASSERT leaves only this helper; the calling test records the failure and runs
        // on.
        ASSERT_TRUE(WritePrivateProfileString("MONITOR", "ShowMonitors", value, m_home / "Data" / "config.ini"));
    }

    fs::path m_home;
    std::array<MonitorRecord, 9> m_list{};
};

TEST_F(MonitorConfigTest, MonitorsAreOrderedByTopThenLeftAndTheNumbersStay)
{
    // Given as right, left, above. The one with top -1080 comes first, then the two with top 0 by
    // their left edges, 0 before 1920.
    Screens({{1920, 0, 3840, 1080}, {0, 0, 1920, 1080}, {0, -1080, 1920, 0}});
    Stored("3");
    CMonitorConfig dlg(ui::WindowHandle::None, m_list.data(), false);
    ui::testing::DialogScript script;
    EXPECT_EQ(dlg.doModal(), ui::IDOK);  // the choice fits: never shown
    EXPECT_TRUE(script.opened().empty());
    EXPECT_EQ(dlg.ScreenCount(), 3);
    EXPECT_EQ(m_list[0].top, -1080);
    EXPECT_EQ(m_list[1].left, 0);
    EXPECT_EQ(m_list[2].left, 1920);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(m_list[size_t(i)].number, i + 1);
}

TEST_F(MonitorConfigTest, AtStartOneMonitorNeverShowsAndAnUnfitChoiceAsks)
{
    // The stored choice is text, as in the ini file. In the first row the dialog stays closed, so
    // its button and answer are not used.
    struct Case {
        int monitors;
        const char* stored;
        bool shows;
        int checked;  // the button checked when it shows
        int answer;
        int result, count;
    } cases[] = {
        {1, "2", false, 0, 0, ui::IDOK, 1},
        {3, "2", true, 1277, ui::IDOK, ui::IDOK, 2},
        {3, "0", true, 1276, ui::IDCANCEL, ui::IDOK, 1},  // Cancel at start: one screen
        {3, "4", true, 1276, ui::IDOK, ui::IDOK, 1},      // more than found: one
    };
    for (const Case& c : cases) {
        std::vector<ui::Rect> rects;
        // Screens of 800 by 600 side by side: three of them start at 0, 800 and 1600.
        for (int i = 0; i < c.monitors; ++i) rects.push_back({i * 800, 0, (i + 1) * 800, 600});
        Screens(rects);
        Stored(c.stored);
        CMonitorConfig dlg(ui::WindowHandle::None, m_list.data(), false);
        ui::testing::DialogScript script;
        if (c.shows) {
            script.onOpen(CMonitorConfig::kTemplateId, [&](ui::Dialog& d) {
                EXPECT_TRUE(d.isDlgButtonChecked(c.checked)) << c.stored;
                // Each case that shows the dialog has three monitors, hence the fixed 3.
                EXPECT_TRUE(d.getDlgItemText(CMonitorConfig::kCountText).endsWith(QStringLiteral("   3")));
                d.sendMessage(ui::WM_COMMAND, static_cast<ui::WParam>(c.answer), 0);
            });
        }
        EXPECT_EQ(dlg.doModal(), c.result) << c.monitors << " " << c.stored;
        EXPECT_EQ(script.opened().size(), c.shows ? 1u : 0u);
        EXPECT_EQ(dlg.ScreenCount(), c.count) << c.monitors << " " << c.stored;
    }
}

TEST_F(MonitorConfigTest, TheOperatorChoosesOnlyAmongTheMonitorsFoundOrCancels)
{
    Screens({{0, 0, 800, 600}, {800, 0, 1600, 600}, {1600, 0, 2400, 600}, {2400, 0, 3200, 600}});
    for (int answer : {ui::IDOK, ui::IDCANCEL}) {
        CMonitorConfig dlg(ui::WindowHandle::None, m_list.data(), true);
        ui::testing::DialogScript script;
        script.onOpen(CMonitorConfig::kTemplateId, [&](ui::Dialog& d) {
            for (const auto& [id, count] : CMonitorConfig::kChoices)
                EXPECT_EQ(ui::ControlRef(d.getDlgItem(id)).widget()->isEnabled(), count <= 4) << id;
            // Further monitors beyond nine are not kept.
            ui::Rect more{0, 600, 800, 1200};
            // Four screens plus eight messages make twelve, of which nine are kept.
            for (int i = 0; i < 8; ++i)
                d.sendMessage(CMonitorConfig::kMsgMonitorFound, 0, reinterpret_cast<ui::LParam>(&more));
            // Clicks the real button widget, so the choice takes the same way as an operator's
            // click.
            qobject_cast<QAbstractButton*>(ui::ControlRef(d.getDlgItem(1074)).widget())->click();
            d.sendMessage(ui::WM_COMMAND, static_cast<ui::WParam>(answer), 0);
        });
        EXPECT_EQ(dlg.doModal(), answer);
        EXPECT_EQ(dlg.MonitorsFound(), 9);
        if (answer == ui::IDOK) {
            EXPECT_EQ(dlg.ScreenCount(), 4);
        }
    }
}

TEST(MonitorTable, GridsOfTheChosenCount)
{
    // Twelve is the one large grid that is not square; counts without a grid, such as 3 and 0,
    // give {0, 0}.
    const std::pair<int, std::pair<int, int>> cases[] = {{1, {1, 1}}, {2, {1, 2}}, {4, {2, 2}}, {9, {3, 3}}, {12, {3, 4}}, {16, {4, 4}}, {3, {0, 0}}, {0, {0, 0}}};
    for (const auto& [count, grid] : cases) EXPECT_EQ(CMonitorTable::Grid(count), grid) << count;
}

}  // namespace
}  // namespace client
