/*
 * Exercises picture loading, drawing and keyed storage against known sizes and single pixels.
 * Pictures come from numbered skins, from files and from PNG bytes in memory; the png and data
 * helpers build the last kind. Load answers 1 or 0, and AddImage answers the key or -1. The
 * drawing tests paint into a ui::MemDc with a known background and read pixels back, with red in
 * the lowest byte of a colour, so QColor(255, 0, 0) reads as 0x0000FF.
 */
#include "panekit/LXPicture.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QTemporaryDir>

namespace {

// The buffer writes straight into bytes. The format must be named, because a buffer has no file
// suffix to take it from.
QByteArray png(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The pointer borrows from b, so the array must outlive the Load call; the callers keep it in a
// named local.
const unsigned char* data(const QByteArray& b) { return reinterpret_cast<const unsigned char*>(b.constData()); }

TEST(LXPicture, SkinsOfTheFrameworkLoadWithoutAModule)
{
    struct Case {
        int id;
        int width;
        int height;
    };
    // Each entry is id, width and height.
    const Case cases[] = {{109, 1685, 1345}, {110, 16, 16}, {112, 142, 142}, {116, 1419, 20}, {119, 20, 1419}, {120, 16, 344}, {121, 344, 16}, {122, 24, 24}, {123, 842, 672}, {124, 12, 12}, {127, 16, 16}, {131, 20, 20}, {132, 24, 24}, {137, 344, 16}, {65535, 16, 344}};
    for (const Case& c : cases) {
        LXPicture p;
        ASSERT_EQ(p.Load(c.id, u"PNG", nullptr), 1) << c.id;
        EXPECT_EQ(p.GetWidth(), c.width) << c.id;
        EXPECT_EQ(p.GetHeight(), c.height) << c.id;
        EXPECT_TRUE(p.Image().hasAlphaChannel()) << c.id;
    }
    // A fresh object is needed here, since one that already holds a picture refuses a second Load.
    LXPicture none;
    EXPECT_EQ(none.Load(133, u"PNG", nullptr), 0);
}

TEST(LXPicture, LoadsOnce)
{
    LXPicture p;
    ASSERT_EQ(p.Load(110, u"PNG", nullptr), 1);
    // The pixels are left unset because just the size counts: a width of 5 instead of 16 would
    // show that the second load had replaced the first.
    const QByteArray other = png(QImage(5, 5, QImage::Format_ARGB32));
    EXPECT_EQ(p.Load(data(other), other.size()), 0);
    EXPECT_EQ(p.GetWidth(), 16);
}

TEST(LXPicture, HostileInputIsRefused)
{
    QTemporaryDir dir;
    const QString junk = dir.filePath(QStringLiteral("junk.png"));
    {
        // The block closes the file at its end, so the bytes are on disk before Load reads them.
        QFile f(junk);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The first eight bytes are the genuine PNG signature, so a check of the signature alone
        // would let this file through.
        f.write("\x89PNG\r\n\x1a\nnot really a picture");
    }
    LXPicture fromFile;
    EXPECT_EQ(fromFile.Load(reinterpret_cast<const char16_t*>(junk.utf16())), 0);
    EXPECT_EQ(fromFile.GetWidth(), 0);
    LXPicture missing;
    EXPECT_EQ(missing.Load(u"/nonexistent/x.png"), 0);

    // One object takes the refused loads in turn and then a good one, which shows that a failed
    // Load leaves it still able to load.
    LXPicture bytes;
    const QByteArray garbage("garbage");
    EXPECT_EQ(bytes.Load(data(garbage), garbage.size()), 0);
    EXPECT_EQ(bytes.Load(nullptr, 10), 0);
    EXPECT_EQ(bytes.Load(data(garbage), 0), 0);

    // The limit is inclusive: a side of kMaxSide loads, one pixel more does not. One bit per pixel
    // and a height of 1 keep these pictures small.
    const QByteArray wide = png(QImage(LXPicture::kMaxSide + 1, 1, QImage::Format_Mono));
    EXPECT_EQ(bytes.Load(data(wide), wide.size()), 0);
    const QByteArray edge = png(QImage(LXPicture::kMaxSide, 1, QImage::Format_Mono));
    EXPECT_EQ(bytes.Load(data(edge), edge.size()), 1);
}

TEST(LXPicture, DrawAtSizeStretchedAndFromASource)
{
    QImage src(4, 2, QImage::Format_ARGB32);
    src.fill(QColor(255, 0, 0));
    for (int y = 0; y < 2; ++y) src.setPixelColor(3, y, QColor(0, 0, 255));  // a blue last column
    const QByteArray bytes = png(src);
    LXPicture p;
    ASSERT_EQ(p.Load(data(bytes), bytes.size()), 1);

    // Width 0: natural size, even with a height.
    ui::MemDc natural(20, 20, 0xFFFFFF);
    // At its natural 4 x 2 the picture covers x 1 to 4 and y 1 to 2. So (4, 1) is its blue column,
    // and (1, 3) stays white because the height of 10 is ignored.
    p.Draw(&natural, 1, 1, 0, 10);
    EXPECT_EQ(natural.getPixel(1, 1), 0x0000FFu);
    EXPECT_EQ(natural.getPixel(4, 1), 0xFF0000u);
    EXPECT_EQ(natural.getPixel(1, 3), 0xFFFFFFu);

    // Source 0 x 0: the whole picture into the destination.
    ui::MemDc whole(20, 20, 0xFFFFFF);
    p.Draw(&whole, 0, 0, 8, 4, 0, 0, 0, 0);
    EXPECT_EQ(whole.getPixel(0, 0), 0x0000FFu);
    EXPECT_EQ(whole.getPixel(7, 3), 0xFF0000u);
    EXPECT_EQ(whole.getPixel(8, 0), 0xFFFFFFu);

    // A part: the blue column stretched over the target.
    ui::MemDc part(20, 20, 0xFFFFFF);
    // The source rectangle is column 3, one wide and two high. Blue in both far corners shows that
    // no red from column 2 is mixed in.
    p.Draw(&part, 0, 0, 6, 6, 3, 0, 1, 2);
    EXPECT_EQ(part.getPixel(0, 0), 0xFF0000u);
    EXPECT_EQ(part.getPixel(5, 5), 0xFF0000u);

    LXPicture empty;
    empty.Draw(&part, 0, 0);  // nothing, no fault
}

TEST(LXPicture, AlphaBlendsOverAFill)
{
    LXPicture box;
    ASSERT_EQ(box.Load(110, u"PNG", nullptr), 1);  // an empty check box: white inside a frame
    ui::MemDc dc(16, 16, 0x0000FF);                // red
    box.Draw(&dc, 0, 0);
    EXPECT_EQ(dc.getPixel(8, 8), 0xFFFFFFu);

    LXPicture shadow;
    ASSERT_EQ(shadow.Load(116, u"PNG", nullptr), 1);  // black fading to nothing at the top
    ui::MemDc under(1419, 20, 0xFFFFFF);
    shadow.Draw(&under, 0, 0);
    // These are the first and last rows of the 20-row shadow. The low byte is the red channel,
    // which is enough to judge a grey.
    const ui::ColorRef top = under.getPixel(700, 0), bottom = under.getPixel(700, 19);
    EXPECT_GE(top & 0xFF, 0xF8u);  // nearly untouched white
    EXPECT_LT(bottom & 0xFF, 0xE0u);
    EXPECT_GT(bottom & 0xFF, 0x80u);  // grey, not black
}

TEST(LXImageList, KeysAreKept)
{
    LXImageList list;
    EXPECT_EQ(list.AddImage(1, 132, nullptr), 1);
    LXPicture* first = list.GetImage(1);
    ASSERT_NE(first, nullptr);
    // A key in use is refused and the stored picture keeps its address, so pointers from GetImage
    // stay good. The width of 24 is that of skin 132, not the 16 of skin 110.
    EXPECT_EQ(list.AddImage(1, 110, nullptr), -1);
    EXPECT_EQ(list.GetImage(1), first);
    EXPECT_EQ(first->GetWidth(), 24);

    // A failed load leaves no entry behind, so GetImage answers null for the key.
    EXPECT_EQ(list.AddImage(2, 4242, nullptr), -1);
    EXPECT_EQ(list.GetImage(2), nullptr);
    EXPECT_EQ(list.AddImage(3, u"/nonexistent.png"), -1);
    EXPECT_EQ(list.GetImage(3), nullptr);

    // A program's own set, named by its module.
    EXPECT_EQ(list.AddImage(4, 132, ":/nowhere"), -1);
    EXPECT_EQ(list.AddImage(5, 132, ":/panekit"), 5);
}

}  // namespace
