#include "panekit/LXDraw.h"

#include <gtest/gtest.h>

#include <string>

#include "ui/Codes.h"

namespace {

constexpr ui::ColorRef kWhite = 0xFFFFFF;

// Pixels of the image darker than mid grey.
int ink(const QImage& image, QRect area = QRect())
{
    if (area.isNull()) area = image.rect();
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (qGray(image.pixel(x, y)) < 128) ++n;
    return n;
}

// Rows with ink, as bands of consecutive rows.
int inkBands(const QImage& image)
{
    int bands = 0;
    bool inBand = false;
    for (int y = 0; y < image.height(); ++y) {
        const bool row = ink(image, QRect(0, y, image.width(), 1)) > 0;
        if (row && !inBand) ++bands;
        inBand = row;
    }
    return bands;
}

struct Canvas {
    LXMemDC dc;
    explicit Canvas(int w, int h) : dc(static_cast<ui::Dc*>(nullptr), LXRect(0, 0, w, h))
    {
        dc.FillSolidRect(LXRect(0, 0, w, h), kWhite);
        dc.SetTextColor(0);
        dc.SetBkMode(ui::TRANSPARENT);
        dc.SelectObject(LXFont(ui::LogFont{16, 400, false, false, 0, QStringLiteral("WenQuanYi Micro Hei")}));
    }
};

TEST(LXMemDC, HasTheRectanglesSizeAtOrigin)
{
    LXMemDC dc(static_cast<ui::Dc*>(nullptr), LXRect(100, 100, 200, 150));
    EXPECT_EQ(dc.Image().width(), 100);
    EXPECT_EQ(dc.Image().height(), 50);
    dc.FillSolidRect(LXRect(0, 0, 1, 1), 0x0000FF);
    EXPECT_EQ(dc.Image().pixel(0, 0) & 0xFFFFFF, 0xFF0000u);  // red at the origin (QRgb)
}

TEST(LXDC, DrawTextShowsTheAmpersand)
{
    Canvas c(60, 30);
    LXRect r(0, 0, 60, 30);
    c.dc.DrawTextW(u"&", -1, &r, ui::DT_CENTER | ui::DT_SINGLELINE | ui::DT_VCENTER);
    EXPECT_GT(ink(c.dc.Image()), 10);
}

TEST(LXDC, RectangleWithColoursRestoresPenAndBrush)
{
    Canvas c(20, 20);
    c.dc.SelectObject(LXBrush(0x00FF00));
    c.dc.Rectangle(LXRect(0, 0, 10, 10), 0x0000FF, 0xFF0000);
    const QImage& img = c.dc.Image();
    EXPECT_EQ(img.pixel(5, 5) & 0xFFFFFF, 0xFF0000u);  // filled red
    EXPECT_EQ(img.pixel(0, 5) & 0xFFFFFF, 0x0000FFu);  // outlined blue
    c.dc.Rectangle(LXRect(10, 10, 20, 20));
    EXPECT_EQ(img.pixel(15, 15) & 0xFFFFFF, 0x00FF00u);  // the selected brush again
}

// The box around the ink of the image (empty without ink).
QRect inkBox(const QImage& image)
{
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) < 128) box |= QRect(x, y, 1, 1);
    return box;
}

TEST(LXDC, TextOutPlacesTheReferencePointAsSetTextAlignSays)
{
    struct Case {
        unsigned align;
        bool leftOfX, rightOfX;  // ink on that side of x = 100
        bool aboveY, belowY;     // ink on that side of y = 40
    };
    const Case cases[] = {
        {LXDC::TA_LEFT | LXDC::TA_TOP, false, true, false, true},
        {LXDC::TA_RIGHT | LXDC::TA_TOP, true, false, false, true},
        {LXDC::TA_CENTER | LXDC::TA_TOP, true, true, false, true},
        {LXDC::TA_LEFT | LXDC::TA_BOTTOM, false, true, true, false},
        {LXDC::TA_LEFT | LXDC::TA_BASELINE, false, true, true, false},  // W has no descender
    };
    for (const Case& c : cases) {
        Canvas canvas(200, 80);
        EXPECT_EQ(canvas.dc.SetTextAlign(c.align), LXDC::TA_LEFT | LXDC::TA_TOP);
        EXPECT_EQ(canvas.dc.SetTextAlign(c.align), c.align);  // the previous value
        canvas.dc.TextOutW(100, 40, u"WWW");
        const QRect box = inkBox(canvas.dc.Image());
        ASSERT_FALSE(box.isEmpty()) << c.align;
        EXPECT_EQ(box.left() < 100, c.leftOfX) << c.align;
        EXPECT_EQ(box.right() >= 100, c.rightOfX) << c.align;
        EXPECT_EQ(box.top() < 40, c.aboveY) << c.align;
        EXPECT_EQ(box.bottom() >= 40, c.belowY) << c.align;
    }
    // The baseline sits lower than the cell's bottom edge would.
    Canvas bottom(200, 80), baseline(200, 80);
    bottom.dc.SetTextAlign(LXDC::TA_BOTTOM);
    baseline.dc.SetTextAlign(LXDC::TA_BASELINE);
    bottom.dc.TextOutW(100, 40, u"WWW");
    baseline.dc.TextOutW(100, 40, u"WWW");
    EXPECT_GT(inkBox(baseline.dc.Image()).bottom(), inkBox(bottom.dc.Image()).bottom());
}

TEST(LXDC, DrawMultiTextOneLineWhenItFits)
{
    Canvas c(400, 100);
    c.dc.DrawMultiText(u"WWW", LXRect(0, 0, 400, 100), 2);
    EXPECT_EQ(inkBands(c.dc.Image()), 1);
}

TEST(LXDC, DrawMultiTextBreaksWithoutRepeatingAndStopsAtTheBottom)
{
    const std::u16string text(30, u'W');
    Canvas oneLine(2000, 40);
    oneLine.dc.DrawMultiText(text.c_str(), LXRect(0, 0, 2000, 40), 0);
    const LXSize extent = oneLine.dc.GetTextExtent(text.c_str());
    const int width = extent.cx / 3 + 4;

    Canvas lines(width, 400);
    lines.dc.DrawMultiText(text.c_str(), LXRect(0, 0, width, 400), 4);
    EXPECT_GE(inkBands(lines.dc.Image()), 3);
    // Every character once: the same ink as the single line, within what
    // glyph placement changes.
    const int all = ink(oneLine.dc.Image());
    EXPECT_NEAR(ink(lines.dc.Image()), all, all / 20);

    // A rectangle with room for one line and a half shows no more.
    Canvas cut(width, 400);
    const int bottom = extent.cy + extent.cy / 2;
    cut.dc.DrawMultiText(text.c_str(), LXRect(0, 0, width, bottom), 4);
    EXPECT_EQ(ink(cut.dc.Image(), QRect(0, bottom, width, 400 - bottom)), 0);
    EXPECT_LE(inkBands(cut.dc.Image()), 2);
}

TEST(LXDC, DrawMultiTextEndsInARectangleNarrowerThanACharacter)
{
    Canvas c(40, 400);
    c.dc.DrawMultiText(u"WWWW", LXRect(0, 0, 3, 400), 0);
    EXPECT_EQ(inkBands(c.dc.Image()), 4);
}

}  // namespace
