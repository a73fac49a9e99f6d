#include "toolkit/CUniButton.h"

#include <gtest/gtest.h>

#include <QTest>
#include <QWidget>

#include "ui/Dialog.h"
#include "ui/testing/DialogScript.h"
#include "ui/testing/Input.h"
#include "ui/testing/MessageLog.h"

void registerClientDialogs();

using ui::testing::Input;
using ui::testing::MessageLog;

namespace {

QImage solid(QColor c, int whiteColumns = 0)
{
    QImage img(20, 20, QImage::Format_RGB32);
    img.fill(c);
    for (int x = 0; x < whiteColumns; ++x)
        for (int y = 0; y < 20; ++y) img.setPixel(x, y, qRgb(255, 255, 255));
    return img;
}

class CUniButtonTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(parent.create("T", "", ui::WS_VISIBLE | ui::WS_POPUP, ui::Rect{0, 0, 100, 100}, ui::WindowHandle::None));
        ASSERT_TRUE(button.create("", ui::WS_VISIBLE, ui::Rect{10, 10, 30, 30}, parent.handle(), 1201));
        button.SetImages(solid(Qt::red, 5), solid(Qt::blue), solid(Qt::green), solid(Qt::gray), 0, 3);
    }
    void move(int x, int y) { button.sendMessage(ui::WM_MOUSEMOVE, 0, ui::makeLParam(x, y)); }
    // The pointer comes from the parent onto the button, as a real one does
    // before it presses: the window system tells the button it is under it.
    void pointerComesOver(int x, int y)
    {
        Input::move(parent.handle(), ui::Point{2, 2});
        Input::move(button.handle(), ui::Point{x, y});
        ASSERT_TRUE(button.widget()->underMouse());
    }
    QColor at(int x, int y) { return QColor(button.widget()->grab().toImage().pixel(x, y)); }

    MessageLog parent;
    CUniButton button;
};

TEST_F(CUniButtonTest, WhitePixelsAreOutsideTheButtonInMode3)
{
    EXPECT_EQ(button.imageWidth, 20);
    move(2, 10);  // white part of the normal image
    EXPECT_EQ(button.hovered, 0);
    EXPECT_EQ(button.captured, 0);
    move(10, 10);
    EXPECT_EQ(button.hovered, 1);
    EXPECT_EQ(button.captured, 1);
    EXPECT_EQ(ui::Wnd::getCapture(), button.handle());
    EXPECT_EQ(at(10, 10), QColor(Qt::green));
}

TEST_F(CUniButtonTest, LeavingReturnsToTheNormalImageAndReleasesTheCapture)
{
    move(10, 10);
    move(40, 40);
    EXPECT_EQ(button.hovered, 0);
    EXPECT_EQ(button.captured, 0);
    EXPECT_EQ(ui::Wnd::getCapture(), ui::WindowHandle::None);
    EXPECT_EQ(at(10, 10), QColor(Qt::red));
}

TEST_F(CUniButtonTest, PressAndReleaseReportToTheParentWithTheControlId)
{
    button.sendPressRelease = 1;
    QTest::mousePress(button.widget(), Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(button.pressed, 1);
    EXPECT_EQ(at(10, 10), QColor(Qt::blue));
    QTest::mouseRelease(button.widget(), Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(button.pressed, 0);
    std::vector<std::pair<ui::MsgId, ui::WParam>> reports;
    for (const auto& e : parent.entries)
        if (e.message == CUniButton::kPressMessage || e.message == CUniButton::kReleaseMessage)
            reports.emplace_back(e.message, e.w);
    EXPECT_EQ(reports, (std::vector<std::pair<ui::MsgId, ui::WParam>>{{1114, 1201}, {1115, 1201}}));
    const auto commands = parent.only(ui::WM_COMMAND);
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(ui::loWord(commands[0].w), 1201);
    EXPECT_EQ(ui::hiWord(commands[0].w), ui::BN_CLICKED);
}

TEST_F(CUniButtonTest, ReleasingGivesUpTheCaptureWhereverThePointerIs)
{
    const struct {
        const char* what;
        ui::Point release;
        int hovered;
    } cases[] = {{"over the button", {10, 10}, 1}, {"beside it", {45, 45}, 0}, {"on its white part", {2, 10}, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        pointerComesOver(10, 10);
        Input::press(button.handle(), ui::Point{10, 10});
        EXPECT_EQ(ui::Wnd::getCapture(), button.handle());
        Input::release(button.handle(), c.release);
        EXPECT_EQ(ui::Wnd::getCapture(), ui::WindowHandle::None);
        EXPECT_EQ(button.captured, 0);
        EXPECT_EQ(button.hovered, c.hovered);
    }
    // The next move over the button tracks the hover again.
    move(10, 10);
    EXPECT_EQ(ui::Wnd::getCapture(), button.handle());
}

// A click that opens a dialog: the pointer left the button for the dialog
// while the button held no capture, so no move told it. Once the dialog is
// gone the button shows its normal picture, and it lights again when the
// pointer comes back.
TEST_F(CUniButtonTest, AHoverLeftForADialogEndsWithIt)
{
    registerClientDialogs();
    parent.handler = [&](ui::MsgId m, ui::WParam w, ui::LParam, ui::LResult&) {
        if (m != ui::WM_COMMAND || ui::loWord(w) != 1201) return false;
        ui::Dialog dialog(100, parent.handle());
        ui::testing::DialogScript script;
        script.onOpen(100, [](ui::Dialog& d) {
            Input::move(d.handle(), ui::Point{5, 5});
            d.endDialog(ui::IDCANCEL);
        });
        dialog.doModal();
        return false;
    };
    pointerComesOver(10, 10);
    ASSERT_EQ(button.hovered, 1);
    Input::click(button.handle(), ui::Point{10, 10});
    ASSERT_EQ(parent.only(ui::WM_COMMAND).size(), 1u);
    EXPECT_EQ(button.hovered, 0);
    EXPECT_EQ(at(10, 10), QColor(Qt::red));
    Input::move(button.handle(), ui::Point{12, 12});
    EXPECT_EQ(button.hovered, 1);
    EXPECT_EQ(at(10, 10), QColor(Qt::green));
}

TEST_F(CUniButtonTest, WithoutTheFlagNothingIsReportedAndDisabledShowsItsImage)
{
    QTest::mouseClick(button.widget(), Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_TRUE(parent.only(CUniButton::kPressMessage).empty());
    button.enableWindow(false);
    EXPECT_EQ(at(10, 10), QColor(Qt::gray));
}

TEST(CUniButtonRegion, RunsFromTheEdgesStopAtTheMiddleAndAtColour)
{
    // 4 x 4 all white except one black pixel at (1, 0).
    QImage img(4, 4, QImage::Format_RGB32);
    img.fill(Qt::white);
    img.setPixel(1, 0, qRgb(0, 0, 0));
    struct Case {
        int mode;
        std::vector<QPoint> inside;
        std::vector<QPoint> outside;
    };
    const std::vector<Case> cases = {
        // columns: top run rows 0..1, bottom run rows 3 only (row 2 is half); column 1 starts black
        {1, {{0, 2}, {1, 0}, {1, 1}, {2, 2}}, {{0, 0}, {0, 1}, {0, 3}, {2, 1}}},
        // rows: left run columns 0..1, right run column 3 only; row 0 stops at the black pixel
        {2, {{2, 1}, {1, 0}, {2, 0}}, {{0, 0}, {0, 1}, {1, 1}, {3, 2}}},
        {3, {{1, 0}}, {{0, 0}, {2, 2}, {3, 3}}},
        {0, {{0, 0}, {3, 3}}, {}},
    };
    for (const Case& c : cases) {
        const QRegion r = CUniButton::regionFor(img, c.mode);
        for (QPoint p : c.inside) EXPECT_TRUE(r.contains(p)) << "mode " << c.mode << " " << p.x() << "," << p.y();
        for (QPoint p : c.outside) EXPECT_FALSE(r.contains(p)) << "mode " << c.mode << " " << p.x() << "," << p.y();
    }
}

}  // namespace
