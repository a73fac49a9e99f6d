#include "ui/Dc.h"

#include <gtest/gtest.h>

using namespace ui;

namespace {

constexpr ColorRef kWhite = rgb(255, 255, 255);
constexpr ColorRef kRed = rgb(255, 0, 0);

TEST(Dc, FillSolidRectExcludesRightAndBottom) {
    MemDc dc(20, 20, kWhite);
    dc.fillSolidRect(Rect{2, 3, 6, 8}, kRed);
    EXPECT_EQ(dc.getPixel(2, 3), kRed);
    EXPECT_EQ(dc.getPixel(5, 7), kRed);
    EXPECT_EQ(dc.getPixel(6, 7), kWhite);
    EXPECT_EQ(dc.getPixel(5, 8), kWhite);
    EXPECT_EQ(dc.getPixel(1, 3), kWhite);
}

TEST(Dc, RectangleOutlinesInsideTheRectWithPenAndFillsWithBrush) {
    MemDc dc(20, 20, kWhite);
    dc.selectPen(PenDesc{rgb(0, 0, 255), 1});
    const BrushDesc old = dc.selectBrush(BrushDesc{rgb(0, 255, 0)});
    EXPECT_EQ(old.color, kWhite);
    dc.rectangle(Rect{2, 2, 10, 8});
    EXPECT_EQ(dc.getPixel(2, 2), rgb(0, 0, 255));
    EXPECT_EQ(dc.getPixel(9, 7), rgb(0, 0, 255));
    EXPECT_EQ(dc.getPixel(10, 7), kWhite);
    EXPECT_EQ(dc.getPixel(9, 8), kWhite);
    EXPECT_EQ(dc.getPixel(5, 5), rgb(0, 255, 0));
}

TEST(Dc, LineToExcludesTheEndPoint) {
    struct Case {
        Point from, to, lastDrawn, excluded;
    };
    const Case cases[] = {
        {{2, 5}, {10, 5}, {9, 5}, {10, 5}},
        {{5, 2}, {5, 10}, {5, 9}, {5, 10}},
        {{10, 5}, {2, 5}, {3, 5}, {2, 5}},
        {{2, 2}, {8, 8}, {7, 7}, {8, 8}},
    };
    for (const Case& c : cases) {
        MemDc dc(20, 20, kWhite);
        dc.selectPen(PenDesc{kRed, 1});
        dc.moveTo(c.from.x, c.from.y);
        dc.lineTo(c.to.x, c.to.y);
        EXPECT_EQ(dc.getPixel(c.from.x, c.from.y), kRed);
        EXPECT_EQ(dc.getPixel(c.lastDrawn.x, c.lastDrawn.y), kRed) << c.to.x << "," << c.to.y;
        EXPECT_EQ(dc.getPixel(c.excluded.x, c.excluded.y), kWhite) << c.to.x << "," << c.to.y;
        EXPECT_EQ(dc.currentPosition(), c.to);
    }
}

TEST(Dc, Draw3dRectColoursTopLeftAndBottomRight) {
    MemDc dc(20, 20, kWhite);
    dc.draw3dRect(Rect{0, 0, 10, 10}, kRed, rgb(0, 0, 255));
    EXPECT_EQ(dc.getPixel(0, 0), kRed);
    EXPECT_EQ(dc.getPixel(8, 0), kRed);
    EXPECT_EQ(dc.getPixel(0, 8), kRed);
    EXPECT_EQ(dc.getPixel(9, 0), rgb(0, 0, 255));
    EXPECT_EQ(dc.getPixel(9, 9), rgb(0, 0, 255));
    EXPECT_EQ(dc.getPixel(0, 9), rgb(0, 0, 255));
    EXPECT_EQ(dc.getPixel(5, 5), kWhite);
}

TEST(Dc, BitBltCopiesABlock) {
    MemDc src(10, 10, kRed);
    MemDc dst(20, 20, kWhite);
    dst.bitBlt(5, 5, 4, 4, src, 0, 0);
    EXPECT_EQ(dst.getPixel(5, 5), kRed);
    EXPECT_EQ(dst.getPixel(8, 8), kRed);
    EXPECT_EQ(dst.getPixel(9, 9), kWhite);
}

TEST(Dc, SysColorsAreTheClassicTable) {
    EXPECT_EQ(sysColor(COLOR_BTNFACE), rgb(240, 240, 240));
    EXPECT_EQ(sysColor(COLOR_WINDOW), rgb(255, 255, 255));
}

}  // namespace
