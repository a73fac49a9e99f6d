/*
 * Checks the rectangle and size types by plain arithmetic: hit testing, growing, shrinking,
 * shifting, adding, and comparing with or assigning a single integer.
 */
#include "panekit/LXGeometry.h"

#include <gtest/gtest.h>

namespace {

TEST(LXRect, Operations)
{
    // The right and bottom edges count as inside, so 10 is a hit and 11 is the first miss.
    EXPECT_TRUE(LXRect(0, 0, 10, 10).PtInRect(10, 10));
    EXPECT_FALSE(LXRect(0, 0, 10, 10).PtInRect(11, 10));
    LXRect d(0, 0, 10, 10);
    d.DeflateRect(2, 3);
    EXPECT_EQ(d, LXRect(2, 3, 8, 7));
    LXRect i(0, 0, 10, 10);
    i.InflateRect(2, 3);
    EXPECT_EQ(i, LXRect(-2, -3, 12, 13));
    i.OffsetRect(2, 3);
    EXPECT_EQ(i, LXRect(0, 0, 14, 16));
    EXPECT_EQ(i.Width(), 14);
    EXPECT_EQ(i.Height(), 16);
    EXPECT_EQ(LXRect(1, 2, 3, 4) + LXRect(10, 20, 30, 40), LXRect(11, 22, 33, 44));
}

TEST(LXRect, ComparedWithAnInteger)
{
    EXPECT_TRUE(LXRect() == 0);
    EXPECT_FALSE(LXRect(0, 0, 0, 1) == 0);
    EXPECT_TRUE(LXRect(5) == 5);
    LXRect r(1, 2, 3, 4);
    r = 0;
    EXPECT_TRUE(r == 0);
    LXSize s(3);
    EXPECT_EQ(s.cx, 3);
    EXPECT_EQ(s.cy, 3);
}

}  // namespace
