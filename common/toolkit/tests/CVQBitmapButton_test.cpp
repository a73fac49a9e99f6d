/*
 * Shows a bitmap button with plain one-coloured pictures and reads its pixels back. A corner pixel
 * tells which picture is drawn, and the lightness range of the middle band tells whether text is
 * drawn over it and in which ink.
 */
#include "toolkit/CVQBitmapButton.h"

#include <gtest/gtest.h>

#include <QTest>
#include <QWidget>

#include "ui/testing/MessageLog.h"

namespace {

QImage Solid(QColor c)
{
    QImage image(60, 24, QImage::Format_ARGB32);
    image.fill(c);
    return image;
}

// The darkest and the lightest pixel of the button's middle band, where the
// text stands.
std::pair<int, int> TextBand(CVQBitmapButton& button)
{
    const QImage shown = button.widget()->grab().toImage();
    int darkest = 255, lightest = 0;
    // The band stays 6 pixels off the top and bottom and 10 off the sides of the 60 x 24 button,
    // so the edges do not count.
    for (int y = 6; y < 18; ++y)
        for (int x = 10; x < 50; ++x) {
            const int l = QColor(shown.pixel(x, y)).lightness();
            darkest = std::min(darkest, l);
            lightest = std::max(lightest, l);
        }
    return {darkest, lightest};
}

TEST(CVQBitmapButton, ShowsThePictureOfItsStateWithItsTextInAContrastingInk)
{
    ui::testing::MessageLog parent;
    ASSERT_TRUE(parent.create("T", "", ui::WS_VISIBLE | ui::WS_POPUP, ui::Rect{0, 0, 100, 60}, ui::WindowHandle::None));
    CVQBitmapButton button;
    ASSERT_TRUE(button.create("", ui::WS_VISIBLE, ui::Rect{10, 10, 70, 34}, parent.handle(), 1));
    button.LoadBitmaps(Solid(QColor(20, 40, 120)), Solid(QColor(200, 30, 30)));
    auto at = [&](int x, int y) { return QColor(button.widget()->grab().toImage().pixel(x, y)); };

    EXPECT_EQ(at(2, 2), QColor(20, 40, 120));
    QTest::mousePress(button.widget(), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(at(2, 2), QColor(200, 30, 30)) << "pressed";
    QTest::mouseRelease(button.widget(), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(at(2, 2), QColor(20, 40, 120));
    EXPECT_EQ(TextBand(button).second, QColor(20, 40, 120).lightness()) << "no text, nothing over the picture";

    // White text over a dark picture, black over a light one.
    button.setWindowText("Login");
    // The picture's own lightness is (120 + 20) / 2 = 70, so anything above 200 must come from the
    // text.
    EXPECT_GT(TextBand(button).second, 200);
    button.LoadBitmaps(Solid(QColor(235, 235, 240)));
    // This picture has a lightness of about 237, so a pixel below 60 can only be dark ink.
    EXPECT_LT(TextBand(button).first, 60);
}

}  // namespace
