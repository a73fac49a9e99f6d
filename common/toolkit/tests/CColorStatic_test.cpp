/*
 * Grabs a white parent with the label on it as one picture and looks for red pixels, so the
 * position of the text is checked without comparing glyph shapes.
 */
#include "toolkit/CColorStatic.h"

#include <gtest/gtest.h>

#include <QWidget>

#include "ui/WindowClass.h"
#include "ui/testing/MessageLog.h"

namespace {

// Rows run from top up to but not including bottom, over the full width. The loose thresholds also
// accept blended glyph edges that are not pure red.
bool redIn(const QImage& img, int top, int bottom)
{
    for (int y = top; y < bottom; ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QColor c(img.pixel(x, y));
            if (c.red() > 200 && c.green() < 90 && c.blue() < 90) return true;
        }
    return false;
}

TEST(CColorStatic, DrawsItsTextInColourAtTheTopCentreOverTheParent)
{
    ui::WindowClass::registerClass(ui::WindowClass{"WhitePane", 0, Qt::ArrowCursor, ui::rgb(255, 255, 255)});
    ui::testing::MessageLog parent;
    ASSERT_TRUE(parent.create("WhitePane", "", ui::WS_VISIBLE | ui::WS_POPUP, ui::Rect{0, 0, 200, 100},
                              ui::WindowHandle::None));
    CColorStatic caption;
    ASSERT_TRUE(caption.create("Static", "", ui::WS_CHILD | ui::WS_VISIBLE, ui::Rect{0, 0, 160, 60}, parent.handle()));
    EXPECT_EQ(caption.textColor, ui::rgb(255, 0, 0));
    EXPECT_EQ(caption.textFont.face, "Arial");
    EXPECT_EQ(caption.textFont.height, 15);
    caption.SetText(QStringLiteral("报警 ALARM"));
    // Taken from the parent, not the label, so that pixel (2, 50) can show the parent's white
    // through the label.
    const QImage img = parent.widget()->grab(QRect(0, 0, 160, 60)).toImage();
    EXPECT_TRUE(redIn(img, 0, 20));
    EXPECT_FALSE(redIn(img, 25, 60));
    EXPECT_FALSE(redIn(img.copy(0, 0, 20, 20), 0, 20));          // centred: the left edge stays clear
    EXPECT_EQ(QColor(img.pixel(2, 50)), QColor(255, 255, 255));  // the parent shows through
}

}  // namespace
