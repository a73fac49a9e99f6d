/*
 * Checks the drawing calls of Dc by painting and reading the result back. Most tests draw into a
 * MemDc, an image in memory larger than the shape, so that pixels outside the expected area are
 * noticed as well as missing ones. Rectangles are half open throughout: left and top belong to
 * them, right and bottom do not. Text is judged by where its ink lies or by comparing two
 * drawings, not by exact glyph pixels, which depend on the font. Towards the end, a live window
 * compares text measured while painting with text measured outside it, and the metrics are
 * compared with the real screen.
 */
#include "ui/Dc.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <QGuiApplication>
#include <QScreen>
#include <vector>

#include "ui/SystemMetrics.h"
#include "ui/testing/MessageLog.h"
#include "ui/testing/Pixels.h"
#include "ui/testing/PumpUntil.h"

using namespace ui;
using ui::testing::Pixels;

namespace {

constexpr ColorRef kWhite = rgb(255, 255, 255);
constexpr ColorRef kRed = rgb(255, 0, 0);

TEST(Dc, FillSolidRectExcludesRightAndBottom)
{
    MemDc dc(20, 20, kWhite);
    // Covers columns 2 to 5 and rows 3 to 7. The checks take the first and last pixel inside and
    // the neighbours just outside.
    dc.fillSolidRect(Rect{2, 3, 6, 8}, kRed);
    EXPECT_EQ(dc.getPixel(2, 3), kRed);
    EXPECT_EQ(dc.getPixel(5, 7), kRed);
    EXPECT_EQ(dc.getPixel(6, 7), kWhite);
    EXPECT_EQ(dc.getPixel(5, 8), kWhite);
    EXPECT_EQ(dc.getPixel(1, 3), kWhite);
}

TEST(Dc, RectangleOutlinesInsideTheRectWithPenAndFillsWithBrush)
{
    MemDc dc(20, 20, kWhite);
    dc.selectPen(PenDesc{rgb(0, 0, 255), 1});
    // Selecting returns the brush that was in use before; a new Dc starts with a white one.
    const BrushDesc old = dc.selectBrush(BrushDesc{rgb(0, 255, 0)});
    EXPECT_EQ(old.color, kWhite);
    // The outline runs along columns 2 and 9 and rows 2 and 7, so the pen stays within the
    // half-open rectangle.
    dc.rectangle(Rect{2, 2, 10, 8});
    EXPECT_EQ(dc.getPixel(2, 2), rgb(0, 0, 255));
    EXPECT_EQ(dc.getPixel(9, 7), rgb(0, 0, 255));
    EXPECT_EQ(dc.getPixel(10, 7), kWhite);
    EXPECT_EQ(dc.getPixel(9, 8), kWhite);
    EXPECT_EQ(dc.getPixel(5, 5), rgb(0, 255, 0));
}

TEST(Dc, EllipseStaysInsideItsRectangle)
{
    MemDc dc(20, 20, kWhite);
    dc.selectPen(PenDesc{rgb(0, 0, 0), 1});
    dc.selectBrush(BrushDesc{rgb(0, 0, 0)});
    dc.ellipse(Rect{5, 5, 10, 10});
    const Rect inside{5, 5, 10, 10};
    int black = 0;
    // Goes over the whole canvas, so that ink anywhere outside the rectangle is found.
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x) {
            if (dc.getPixel(x, y) != rgb(0, 0, 0)) continue;
            ++black;
            EXPECT_TRUE(inside.contains(Point{x, y})) << x << "," << y;
        }
    EXPECT_EQ(dc.getPixel(7, 7), rgb(0, 0, 0));  // filled through the middle
    EXPECT_EQ(dc.getPixel(5, 7), rgb(0, 0, 0));  // reaches each side
    EXPECT_EQ(dc.getPixel(9, 7), rgb(0, 0, 0));
    EXPECT_EQ(dc.getPixel(5, 5), kWhite);  // but not the corners
    // Five by five pixels without the corners are 21, and the outline of that shape alone is 12,
    // so a larger count needs a filled inside.
    EXPECT_GT(black, 12);
}

TEST(Dc, LineToExcludesTheEndPoint)
{
    struct Case {
        Point from, to, lastDrawn, excluded;
    };
    // Left to right, top to bottom, right to left and diagonal: the point left out is the end of
    // the line in drawing order, not its right or lower end. Going from x = 10 to x = 2, the last
    // pixel drawn is 3.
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
        // The position moves to the end point although that pixel was not drawn, so a following
        // lineTo starts there and joins up.
        EXPECT_EQ(dc.currentPosition(), c.to);
    }
}

TEST(Dc, Draw3dRectColoursTopLeftAndBottomRight)
{
    MemDc dc(20, 20, kWhite);
    // The second colour owns both shared corners, top right and bottom left. The first therefore
    // ends at 8 along the top and down the left side.
    dc.draw3dRect(Rect{0, 0, 10, 10}, kRed, rgb(0, 0, 255));
    EXPECT_EQ(dc.getPixel(0, 0), kRed);
    EXPECT_EQ(dc.getPixel(8, 0), kRed);
    EXPECT_EQ(dc.getPixel(0, 8), kRed);
    EXPECT_EQ(dc.getPixel(9, 0), rgb(0, 0, 255));
    EXPECT_EQ(dc.getPixel(9, 9), rgb(0, 0, 255));
    EXPECT_EQ(dc.getPixel(0, 9), rgb(0, 0, 255));
    EXPECT_EQ(dc.getPixel(5, 5), kWhite);
}

TEST(Dc, BitBltCopiesABlock)
{
    MemDc src(10, 10, kRed);
    MemDc dst(20, 20, kWhite);
    // Fills columns and rows 5 to 8 of the target.
    dst.bitBlt(5, 5, 4, 4, src, 0, 0);
    EXPECT_EQ(dst.getPixel(5, 5), kRed);
    EXPECT_EQ(dst.getPixel(8, 8), kRed);
    EXPECT_EQ(dst.getPixel(9, 9), kWhite);
}

TEST(Dc, SysColorsAreTheClassicTable)
{
    // Written as numbers, so the test fails if these colours start to follow the desktop's
    // palette.
    EXPECT_EQ(sysColor(COLOR_BTNFACE), rgb(240, 240, 240));
    EXPECT_EQ(sysColor(COLOR_WINDOW), rgb(255, 255, 255));
    EXPECT_EQ(sysColor(COLOR_MENU), rgb(240, 240, 240));
    EXPECT_EQ(sysColor(COLOR_MENUTEXT), rgb(0, 0, 0));
    EXPECT_EQ(sysColor(COLOR_3DHILIGHT), rgb(255, 255, 255));
}

// A turned font turns the text about its reference point: the ink of
// "WWWW" written at (100, 100) lies on the side the escapement gives.
TEST(Dc, TurnedTextLiesWhereTheEscapementPoints)
{
    struct Case {
        int escapement;
        // Expected ink bounds as offsets from the reference point, in units
        // of the text's extent along (w) and across (h): {left, top, right, bottom}.
        double l, t, r, b;
    };
    // The escapement counts tenths of a degree, counter-clockwise: 900 is a quarter turn, which
    // makes the text climb.
    const Case cases[] = {
        {0, 0, 0, 1, 1},
        {-900, -1, 0, 0, 1},  // top to bottom, glyph tops to the right
        {900, 0, -1, 1, 0},   // bottom to top
        {1800, -1, -1, 0, 0},
    };
    for (const Case& c : cases) {
        MemDc dc(200, 200, kWhite);
        LogFont f;
        // A negative height asks for the height of the characters rather than of the whole line
        // cell.
        f.height = -20;
        f.escapement = c.escapement;
        dc.selectFont(f);
        dc.setBkMode(TRANSPARENT);
        const Size ext = dc.getTextExtent("WWWW");
        dc.textOut(100, 100, "WWWW");
        const Rect ink = Pixels(*dc.image()).extentOfNot(kWhite);
        ASSERT_FALSE(ink.isEmpty()) << c.escapement;
        // Across the text the glyphs leave room above and below; along it they fill.
        const bool across = c.escapement == -900 || c.escapement == 900;
        // Horizontal and vertical size of the turned text; a quarter turn swaps length and line
        // height. For 900 the ink is expected from 100 to 100 + ext.cy across and from 100 -
        // ext.cx to 100 downwards.
        const int w = across ? ext.cy : ext.cx, h = across ? ext.cx : ext.cy;
        // The slack is 3 pixels along the text, but half a line height across it, where the room
        // around the glyphs varies with the font.
        const auto near = [](int got, double want, int slack) { return got >= want - slack && got <= want + slack; };
        EXPECT_TRUE(near(ink.left, 100 + c.l * w, across ? ext.cy / 2 : 3)) << c.escapement << " left " << ink.left;
        EXPECT_TRUE(near(ink.right, 100 + c.r * w, across ? ext.cy / 2 : 3)) << c.escapement << " right " << ink.right;
        EXPECT_TRUE(near(ink.top, 100 + c.t * h, across ? 3 : ext.cy / 2)) << c.escapement << " top " << ink.top;
        EXPECT_TRUE(near(ink.bottom, 100 + c.b * h, across ? 3 : ext.cy / 2)) << c.escapement << " bottom "
                                                                              << ink.bottom;
        EXPECT_EQ(dc.getTextExtent("WWWW"), ext);  // measured along the text whatever the escapement
    }
}

// Disabled drawing shows the shape in the highlight colour one pixel down
// and right, the shadow colour on top, and nothing in the text colour.
// The character after a single '&' is the access key: drawn underlined,
// as the desktop shows access keys, under that character only; "&&" is one
// '&' and underlines nothing; DT_NOPREFIX draws the text as it is, and
// DT_HIDEPREFIX leaves out the line.
TEST(Dc, TextUnderlinesItsAccessKey)
{
    // The first and last dark column of each row of the text drawn at the
    // left of a strip; -1 for a row without one.
    struct Row {
        int first = -1, last = -1;
        bool operator==(const Row&) const = default;
    };
    const auto draw = [](const QString& text, unsigned format) {
        MemDc dc(120, 30, kWhite);
        dc.setBkMode(TRANSPARENT);
        dc.setTextColor(rgb(0, 0, 0));
        dc.drawText(text, Rect{2, 2, 118, 28}, DT_SINGLELINE | DT_VCENTER | DT_LEFT | format);
        std::vector<Row> rows(30);
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 120; ++x)
                if (getRValue(dc.getPixel(x, y)) < 128) {
                    if (rows[y].first < 0) rows[y].first = x;
                    rows[y].last = x;
                }
        return rows;
    };
    const auto plain = draw(QStringLiteral("File"), 0);
    const auto marked = draw(QStringLiteral("&File"), 0);
    const auto second = draw(QStringLiteral("E&xit"), 0);
    // The line: rows where the text without the mark has nothing (below
    // the letters, none of which descends).
    std::vector<int> lineRows;
    for (int y = 0; y < 30; ++y)
        if (plain[y].first < 0 && marked[y].first >= 0) lineRows.push_back(y);
    ASSERT_FALSE(lineRows.empty()) << "an underline";
    // Starting from the opposite ends of the canvas, so the first row with ink replaces both
    // values.
    int left = 120, right = 0;  // the letters' columns
    for (const Row& row : plain)
        if (row.first >= 0) left = std::min(left, row.first), right = std::max(right, row.last);
    // The rows found with "File" serve for "E&xit" too, as font, rectangle and alignment are the
    // same.
    for (int y : lineRows) {
        // The limit is a third of the word's width: letters from column 2 to 32 give 2 + 30 / 3 =
        // 12.
        EXPECT_LT(marked[y].last, left + (right - left) / 3) << "under the F alone";
        // A row without a line has first = -1 and fails here as well.
        EXPECT_GT(second[y].first, left + 3) << "under the x of E&xit, not its E";
    }
    EXPECT_EQ(draw(QStringLiteral("&File"), DT_HIDEPREFIX), plain);
    EXPECT_EQ(draw(QStringLiteral("A&&B"), 0), draw(QStringLiteral("A&B"), DT_NOPREFIX));
    EXPECT_NE(draw(QStringLiteral("&File"), DT_NOPREFIX), plain) << "the '&' drawn";
}

TEST(Dc, DisabledStateIsEmbossedInHighlightAndShadow)
{
    const ColorRef face = sysColor(COLOR_BTNFACE), light = sysColor(COLOR_BTNHIGHLIGHT),
                   shadow = sysColor(COLOR_BTNSHADOW), ink = rgb(0, 0, 0);
    QImage square(10, 10, QImage::Format_RGB32);
    square.fill(Qt::black);
    struct Case {
        const char* name;
        bool text;
        unsigned flags;
        bool inkShown, embossed;
    };
    const Case cases[] = {
        {"image", false, DSS_NORMAL, true, false},
        {"disabled image", false, DSS_DISABLED, false, true},
        {"text", true, DST_TEXT, true, false},
        {"disabled text", true, DST_PREFIXTEXT | DSS_DISABLED, false, true},
    };
    // Each disabled row must show highlight and shadow but no ink; each normal row must show the
    // ink and neither of the other two.
    for (const Case& c : cases) {
        MemDc dc(80, 40, face);
        dc.setBkColor(rgb(255, 255, 255));
        dc.setTextColor(ink);
        if (c.text) dc.drawState(Point{5, 5}, QStringLiteral("&Open"), c.flags);
        else dc.drawState(Point{5, 5}, square, c.flags);
        const Pixels px(*dc.image());
        EXPECT_EQ(px.count(px.bounds(), ink) > 0, c.inkShown) << c.name;
        EXPECT_EQ(px.count(px.bounds(), shadow) > 0, c.embossed) << c.name;
        EXPECT_EQ(px.count(px.bounds(), light) > 0, c.embossed) << c.name;
        if (c.embossed) {
            // The lowest, rightmost edge of the shape is the highlight.
            const Rect all = px.extentOfNot(face);
            // The highlight copy is shifted by (1, 1) and the shadow copy covers the rest of it,
            // so the highlight sets the right and bottom limits of the whole shape and the shadow
            // the left one.
            const Rect lit = px.extentOf(light);
            EXPECT_EQ(lit.right, all.right) << c.name;
            EXPECT_EQ(lit.bottom, all.bottom) << c.name;
            EXPECT_EQ(px.extentOf(shadow).left, all.left) << c.name;
        }
        if (!c.text && c.embossed) {
            // The square covers 5 to 14 in both directions and its highlight copy 6 to 15. With
            // the shadow on top, only column 15 and row 15 of the highlight remain visible.
            EXPECT_EQ(px.solid(Rect{5, 5, 15, 15}), shadow);
            EXPECT_EQ(px.solid(Rect{15, 6, 16, 16}), light);
            EXPECT_EQ(px.solid(Rect{6, 15, 16, 16}), light);
        }
    }
}

TEST(Dc, GradientsRampFromTheFirstColourTowardsTheSecond)
{
    struct Case {
        bool vertical;
        Rect r;
        ColorRef from, to;
        Point at;
        ColorRef expected;
    };
    // Each step adds (to - from) * i / length to the first colour, with the fraction dropped. Over
    // 256 columns, column 128 gives 255 * 128 / 256 = 127, and the last one, 255, gives 254: the
    // second colour is approached but not reached. In the vertical case row 15 is step 5 of 10,
    // halfway between the two colours.
    const Case cases[] = {
        {false, {0, 0, 256, 4}, rgb(0, 0, 0), rgb(256 - 1, 0, 0), {0, 1}, rgb(0, 0, 0)},
        {false, {0, 0, 256, 4}, rgb(0, 0, 0), rgb(255, 255, 255), {128, 3}, rgb(127, 127, 127)},
        {false, {0, 0, 256, 4}, rgb(0, 0, 0), rgb(255, 255, 255), {255, 0}, rgb(254, 254, 254)},
        {true, {2, 10, 6, 20}, rgb(200, 100, 0), rgb(100, 200, 50), {3, 15}, rgb(150, 150, 25)},
        {true, {2, 10, 6, 20}, rgb(200, 100, 0), rgb(100, 200, 50), {3, 9}, kWhite},  // outside
    };
    for (const Case& c : cases) {
        MemDc dc(260, 30, kWhite);
        dc.gradientFill(c.r, c.from, c.to, c.vertical);
        EXPECT_EQ(dc.getPixel(c.at.x, c.at.y), c.expected) << c.at.x << "," << c.at.y;
    }
}

TEST(Dc, NearestColourIsWhatTheDeviceKeeps)
{
    // The third argument makes the second canvas 16 bits deep, which leaves it fewer levels per
    // channel.
    MemDc deep(4, 4), shallow(4, 4, kWhite, 16);
    for (const ColorRef c : {rgb(13, 77, 250), rgb(255, 255, 255), rgb(1, 2, 3)}) {
        EXPECT_EQ(deep.getNearestColor(c), c);
        shallow.setPixel(0, 0, c);
        // Compared with the pixel as stored, so the test does not depend on how the device rounds
        // a colour.
        EXPECT_EQ(shallow.getNearestColor(c), shallow.getPixel(0, 0));
    }
    // Without this, a getNearestColor that merely returned its argument could pass on a canvas
    // that lost nothing.
    EXPECT_NE(shallow.getNearestColor(rgb(13, 77, 250)), rgb(13, 77, 250));
}

// Text measured before painting matches what painting measures.
TEST(Dc, AClientDcMeasuresAsPaintingDoes)
{
    class Measuring : public ui::testing::MessageLog {
    public:
        LResult windowProc(MsgId m, WParam w, LParam l) override
        {
            if (m == WM_PAINT) {
                // Without a Dc nothing is recorded, so `painted` keeps its initial width and the
                // wait below goes on.
                if (Dc* dc = beginPaint()) {
                    dc->selectFont(font);
                    painted = dc->getTextExtent(QStringLiteral("设备名称 Camera"));
                    // DT_CALCRECT draws nothing. It takes the width of 60 as the limit for
                    // wrapping and writes the size the text needs back into `r`.
                    Rect r{0, 0, 60, 0};
                    dc->drawText(QStringLiteral("设备名称 Camera 2"), r, DT_CALCRECT | DT_WORDBREAK);
                    paintedWrap = r;
                }
                return 0;
            }
            return MessageLog::windowProc(m, w, l);
        }
        // Shared by both measurements; a different font on either side would make the comparison
        // meaningless.
        LogFont font{-14, 700};
        Size painted;
        Rect paintedWrap;
    };
    Measuring wnd;
    ASSERT_TRUE(wnd.create("T", "", WS_VISIBLE | WS_POPUP, Rect{0, 0, 100, 50}, WindowHandle::None));
    // Painting happens when the message loop runs, so the loop is pumped until WM_PAINT has stored
    // a size.
    ASSERT_TRUE(ui::testing::pumpUntil([&] { return wnd.painted.cx > 0; }));
    // Needs no window here, which is how a caller can measure text before anything is painted.
    ClientDc dc;
    dc.selectFont(wnd.font);
    EXPECT_EQ(dc.getTextExtent(QStringLiteral("设备名称 Camera")), wnd.painted);
    Rect r{0, 0, 60, 0};
    dc.drawText(QStringLiteral("设备名称 Camera 2"), r, DT_CALCRECT | DT_WORDBREAK);
    EXPECT_EQ(r, wnd.paintedWrap);
    // Guards the comparison above: two results that both ignored the wrapping would also be equal.
    EXPECT_GT(r.height(), wnd.painted.cy);  // it did wrap
}

TEST(Dc, ScreenMetricsComeFromThePrimaryScreen)
{
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    EXPECT_EQ(getSystemMetrics(SM_CXSCREEN), screen.width());
    EXPECT_EQ(getSystemMetrics(SM_CYSCREEN), screen.height());
    const Rect work = workArea();
    EXPECT_FALSE(work.isEmpty());
    // The work area may be smaller than the screen, so only its left and right limits are
    // compared.
    EXPECT_TRUE(work.left >= screen.left() && work.right <= screen.left() + screen.width());
    EXPECT_EQ(getSystemMetrics(SM_CMONITORS), static_cast<int>(QGuiApplication::screens().size()));
    // An unknown metric gives 0.
    EXPECT_EQ(getSystemMetrics(12345), 0);
    EXPECT_LT(menuFont().height, 0);  // a character height
}

}  // namespace
