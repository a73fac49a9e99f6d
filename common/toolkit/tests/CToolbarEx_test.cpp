/*
 * Drives a toolbar inside a real test frame: its load panel, the panel's place, and the tips of
 * its commands. Each test selects the test program, and with it the language, before it builds the
 * frame. Load values go in through `SetLoadText` and are checked by counting paints and by reading
 * pixels. Tips are asked for with the notifications a tip control or the toolbar itself would
 * send.
 */
#include "toolkit/CToolbarEx.h"

#include <gtest/gtest.h>

#include "toolkit/CSubclassWnd.h"
#include "toolkit/tests/ToolkitFrame.h"
#include "ui/ToolTipCtrl.h"

using namespace ui;
using toolkit::testing::TestFrame;

namespace {

// Counts the paints of a window it hooks.
class PaintCounter : public CSubclassWnd {
public:
    ui::LResult WindowProc(ui::MsgId msg, ui::WParam wp, ui::LParam lp) override
    {
        if (msg == ui::WM_PAINT) ++paints;
        return CSubclassWnd::WindowProc(msg, wp, lp);
    }
    int paints = 0;
};

// The condition is never true, so this pumps until the limit of 100 runs out. It serves where a
// paint must not come, since there is no event to wait for then.
void pumpPaints()
{
    ui::testing::pumpUntil([] { return false; }, 100);
}

TEST(CToolbarEx, TheLoadPanelRepaintsOncePerChange)
{
    toolkit::testing::useTestProgram();
    TestFrame frame;
    ASSERT_TRUE(frame.build());
    CToolbarEx& bar = frame.toolBar;
    ASSERT_TRUE(bar.m_wndLoad);
    EXPECT_EQ(bar.m_wndLoad.getDlgCtrlId(), 0xFFFF);
    EXPECT_EQ(bar.m_wndLoad.label, QStringLiteral(".......网络:"));
    PaintCounter counter;
    counter.HookWindow(bar.m_wndLoad.handle());
    // Lets the paints left over from building the frame run out, so that the count taken next is a
    // steady base.
    pumpPaints();
    const int before = counter.paints;
    bar.SetLoadText(35, 12);
    ASSERT_TRUE(ui::testing::pumpUntil([&] { return counter.paints > before; }));
    const int once = counter.paints;
    bar.SetLoadText(35, 12);
    pumpPaints();
    EXPECT_EQ(counter.paints, once);
    EXPECT_EQ(bar.m_wndLoad.cpu, 35);
    EXPECT_EQ(bar.m_wndLoad.network, 12);
    // Only the second value changes, and only by one; that is enough for a repaint.
    bar.SetLoadText(35, 13);
    EXPECT_TRUE(ui::testing::pumpUntil([&] { return counter.paints > once; }));
}

// The panel's bars: a frame's inner width times the load, red above 70 %;
// the texts with the values.
TEST(CToolbarEx, TheLoadPanelDrawsBarsRedAboveSeventy)
{
    toolkit::testing::useTestProgram();
    TestFrame frame;
    ASSERT_TRUE(frame.build());
    CToolbarEx& bar = frame.toolBar;
    // The width is rounded down: 57 * 70 / 100 = 39.9 gives 39, and 57 * 71 / 100 = 40.47 gives
    // 40. The colour changes between 70 and 71, so 70 itself is not yet high.
    struct Case {
        int percent;
        ui::ColorRef color;
        int width;  // of an inner width of 57
    } cases[] = {{0, CSysTable::kBarColor, 0},
                 {70, CSysTable::kBarColor, 39},
                 {71, CSysTable::kHighColor, 40},
                 {100, CSysTable::kHighColor, 57},
                 {150, CSysTable::kHighColor, 57}};  // a load above 100 % fills the frame, no more
    for (const auto& c : cases) {
        EXPECT_EQ(CSysTable::BarColor(c.percent), c.color) << c.percent;
        EXPECT_EQ(CSysTable::BarWidth(57, c.percent), c.width) << c.percent;
    }

    bar.SetLoadText(71, 70);
    pumpPaints();
    const QImage image = bar.m_wndLoad.widget()->grab().toImage();
    const Rect client = bar.m_wndLoad.getClientRect();
    ASSERT_GT(client.height(), 8);
    // A quarter and three quarters of the height fall inside the upper and the lower bar. With 71
    // and 70 set, the upper one must be red and the lower one not.
    const int upper = client.height() / 4, lower = client.height() * 3 / 4;
    const auto colour = [&](int x, int y) {
        const QRgb p = image.pixel(x, y);
        return ui::rgb(qRed(p), qGreen(p), qBlue(p));
    };
    // Left of the texts, inside the bars; past the end of the bars.
    EXPECT_EQ(colour(4, upper), CSysTable::kHighColor);
    EXPECT_EQ(colour(4, lower), CSysTable::kBarColor);
    // The frame and its gap take 2 pixels on each side. In a client 100 wide the inner width is
    // 96, the 71 % bar is 96 * 71 / 100 = 68 long, and the probe at 2 + 68 + 2 = 72 lies just past
    // its end.
    const int inner = client.width() - 4;
    EXPECT_NE(colour(2 + inner * 71 / 100 + 2, upper), CSysTable::kHighColor);
    EXPECT_NE(colour(2 + inner * 70 / 100 + 2, lower), CSysTable::kBarColor);
    EXPECT_EQ(colour(0, 0), CSysTable::kFrameColor);
}

TEST(CToolbarEx, ThePanelStaysTheRightmostHundredPixels)
{
    toolkit::testing::useTestProgram();
    TestFrame frame;
    ASSERT_TRUE(frame.build());
    CToolbarEx& bar = frame.toolBar;
    // At the narrowest width the panel still takes its full 100 pixels, and the buttons get what
    // is left.
    for (int width : {800, 300, 120}) {
        frame.moveWindow(Rect{100, 100, 100 + width, 600});
        frame.recalcLayout();
        const Rect client = bar.getClientRect();
        const Rect panel = bar.screenToClient(bar.m_wndLoad.getWindowRect());
        EXPECT_EQ(panel, (Rect{client.right - 100, 0, client.right, client.bottom})) << width;
    }
}

TEST(CToolbarEx, TipsAreTheTranslatedTextsOfTheCommands)
{
    for (std::uint32_t lang : {2052u, 1033u}) {
        toolkit::testing::useTestProgram(lang);
        TestFrame frame;
        ASSERT_TRUE(frame.build());
        CToolbarEx& bar = frame.toolBar;
        ASSERT_NE(bar.toolTips(), nullptr);
        struct Case {
            unsigned command;
            QString text;
        };
        const Case cases[] = {
            {32771, lang == 2052 ? QStringLiteral("打开文件") : QStringLiteral("Open a file")},
            {32790, lang == 2052 ? QStringLiteral("锁定客户端") : QStringLiteral("Lock the client")},
        };
        for (const Case& c : cases) {
            // As the tip control asks the bar for a button's text.
            NmTtDispInfo info;
            info.hdr.hwndFrom = bar.toolTips()->handle();
            info.hdr.idFrom = c.command;
            info.hdr.code = TTN_GETDISPINFO;
            // The message is sent, not posted, so the answer is in `info` when the call returns
            // and a local structure is enough.
            bar.sendMessage(WM_NOTIFY, 0, reinterpret_cast<LParam>(&info.hdr));
            EXPECT_EQ(info.text, c.text) << c.command;
        }
    }
    // A text longer than the shared buffer is cut to fit it.
    toolkit::testing::useTestProgram(1041);
    TestFrame frame;
    ASSERT_TRUE(frame.build());
    NmTbGetInfoTip nm;
    nm.item = 32771;
    nm.hdr.code = TBN_GETINFOTIPW;
    // The other way to a tip: the toolbar's own notification, reflected back to it by its parent.
    frame.toolBar.sendMessage(WM_REFLECT_BASE + WM_NOTIFY, 0, reinterpret_cast<LParam>(&nm.hdr));
    // One unit of the buffer is kept for the terminating zero, which `fromUtf16` needs to find the
    // end.
    EXPECT_EQ(QString::fromUtf16(nm.text).size(), CToolbarEx::kTipMax - 1);
    // The language is held by a single shared instance, so it is put back for the tests that
    // follow.
    CLanguage2::instance()->SetLang(CLanguage2::kDefaultLang);
}

}  // namespace
