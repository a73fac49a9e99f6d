/*
 * Draws small test images into memory bitmaps and reads single pixels back to check masking,
 * blending, overlays, index limits and the drag picture of ImageList. The input is mostly strips
 * of 8 x 8 images whose magenta corner turns transparent once the list is given that mask colour.
 * The canvases whose pixels are read start out green, a colour none of the images has, so a green
 * pixel means nothing was painted there. The drag functions are static and share one drag for the
 * whole process, so a drag begun here also has to be ended here.
 */
#include <gtest/gtest.h>

#include <QPainter>

#include "ui/Dc.h"
#include "ui/Wnd.h"
#include "ui/controls/ImageList.h"

using namespace ui;

namespace {

constexpr ColorRef kMagenta = rgb(255, 0, 255);
constexpr ColorRef kGreen = rgb(0, 160, 0);

// A strip of n 8 x 8 images: image i is filled with colours[i] except its
// top-left 2 x 2 corner, which is magenta (the mask colour).
QImage strip(std::initializer_list<ColorRef> colours)
{
    // Two colours give a picture of 16 x 8. The format carries no alpha, so a pixel can become
    // transparent through the mask colour alone.
    QImage img(8 * static_cast<int>(colours.size()), 8, QImage::Format_RGB32);
    QPainter p(&img);
    int i = 0;
    for (ColorRef c : colours) {
        p.fillRect(i * 8, 0, 8, 8, toQColor(c));
        // Painted after the body, which would otherwise cover the corner again.
        p.fillRect(i * 8, 0, 2, 2, toQColor(kMagenta));
        ++i;
    }
    return img;
}

// One draw at (4, 4) of the canvas, so image pixel (0, 0) is read back at (4, 4) and image pixel
// (5, 5) at (9, 9).
struct DrawCase {
    const char* what;
    unsigned flags;   // create() flags
    ColorRef listBk;  // setBkColor
    unsigned style;   // draw() style
    ColorRef corner;  // expected pixel (0, 0): the masked corner
    ColorRef body;    // expected pixel (5, 5)
};

TEST(ImageList, DrawStatesMasksAndBackground)
{
    const ColorRef red = rgb(255, 0, 0);
    const ColorRef blue = rgb(0, 0, 255);
    // 50 % of the highlight colour (0, 120, 215) over red, a quarter for the focus state.
    const ColorRef redSelected = rgb(128, 60, 107);
    // Three quarters of red plus a quarter of the highlight: 255 * 3 / 4 = 191, 120 / 4 = 30, 215
    // / 4 = 54, rounded.
    const ColorRef redFocused = rgb(191, 30, 54);
    const DrawCase cases[] = {
        {"masked corner shows the background", ILC_COLOR16 | ILC_MASK, CLR_NONE, ILD_NORMAL, kGreen, red},
        {"list colour fills masked pixels", ILC_COLOR16 | ILC_MASK, blue, ILD_NORMAL, blue, red},
        {"transparent ignores the list colour", ILC_COLOR16 | ILC_MASK, blue, ILD_TRANSPARENT, kGreen, red},
        {"without a mask the mask colour is drawn", ILC_COLOR16, CLR_NONE, ILD_NORMAL, kMagenta, red},
        {"selected blends half the highlight", ILC_COLOR16 | ILC_MASK, CLR_NONE, ILD_SELECTED, kGreen, redSelected},
        {"focused blends a quarter", ILC_COLOR16 | ILC_MASK, CLR_NONE, ILD_FOCUS, kGreen, redFocused},
        {"mask is black on white", ILC_COLOR16 | ILC_MASK, blue, ILD_MASK, rgb(255, 255, 255), rgb(0, 0, 0)},
    };
    for (const DrawCase& c : cases) {
        SCOPED_TRACE(c.what);
        ImageList list;
        ASSERT_TRUE(list.create(8, 8, c.flags, 2, 2));
        ASSERT_EQ(list.add(strip({red, blue}), kMagenta), 0);
        list.setBkColor(c.listBk);
        MemDc dc(20, 20, kGreen);
        ASSERT_TRUE(list.draw(dc, 0, Point{4, 4}, c.style));
        // Half of 255 is 127.5 and may round either way, so each channel may be off by up to 2.
        const auto near = [](ColorRef a, ColorRef b) {
            return std::abs(getRValue(a) - getRValue(b)) <= 2 && std::abs(getGValue(a) - getGValue(b)) <= 2 &&
                   std::abs(getBValue(a) - getBValue(b)) <= 2;
        };
        EXPECT_PRED2(near, dc.getPixel(4, 4), c.corner);
        EXPECT_PRED2(near, dc.getPixel(9, 9), c.body);
        EXPECT_EQ(dc.getPixel(2, 2), kGreen);  // nothing outside the image
    }
}

TEST(ImageList, StripsIndexesAndSharedCopies)
{
    const ColorRef colours[] = {rgb(255, 0, 0), rgb(0, 0, 255), rgb(255, 255, 0)};
    ImageList list;
    ASSERT_TRUE(list.create(strip({colours[0], colours[1]}), 8, 1, kMagenta));
    EXPECT_EQ(list.getImageCount(), 2);
    EXPECT_EQ(list.getIconSize(), (Size{8, 8}));
    EXPECT_EQ(qAlpha(list.image(0).pixel(0, 0)), 0);  // the strip's mask colour is transparent

    ImageList copy = list;  // a handle: both see one set of pictures
    // The index returned is that of the first image added: 2, behind the two already there.
    EXPECT_EQ(copy.add(strip({colours[2]}), kMagenta), 2);
    EXPECT_EQ(list.getImageCount(), 3);

    // A 12-pixel strip of 8-pixel images gives one image, the rest cut off.
    EXPECT_EQ(list.add(QImage(12, 8, QImage::Format_RGB32)), 3);
    EXPECT_EQ(list.getImageCount(), 4);
    EXPECT_TRUE(list.remove(3));

    EXPECT_TRUE(list.remove(0));  // later images move up
    EXPECT_EQ(list.image(0).pixel(5, 5), QColor(0, 0, 255).rgba());
    // The list holds blue and yellow by now; image 1, the yellow one, becomes red.
    EXPECT_TRUE(list.replace(1, strip({colours[0]}), kMagenta));
    EXPECT_EQ(list.image(1).pixel(5, 5), QColor(255, 0, 0).rgba());

    MemDc dc(10, 10);
    // Two images are left, so -1 and 2 lie just outside the valid range 0 to 1.
    for (int bad : {-1, 2, 99}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(list.draw(dc, bad, Point{}));
        EXPECT_TRUE(list.image(bad).isNull());
        EXPECT_FALSE(list.replace(bad, strip({colours[0]})));
    }
    EXPECT_FALSE(list.remove(7));
    // For remove() -1 means all images, and the copy ends up empty too because it shares them.
    EXPECT_TRUE(list.remove(-1));
    EXPECT_EQ(copy.getImageCount(), 0);
    ImageList none;
    EXPECT_FALSE(none.isValid());
    EXPECT_EQ(none.add(strip({colours[0]})), -1);
    EXPECT_FALSE(none.create(0, 16, ILC_MASK));
}

TEST(ImageList, MaskPictureAndOverlay)
{
    ImageList list;
    ASSERT_TRUE(list.create(8, 8, ILC_COLOR24 | ILC_MASK));
    QImage picture(8, 8, QImage::Format_RGB32);
    picture.fill(QColor(255, 0, 0));
    QImage mask(8, 8, QImage::Format_RGB32);
    // Black mask pixels keep the picture and white ones are transparent. The fill also matters
    // because a new QImage starts with undefined pixels.
    mask.fill(Qt::black);
    QPainter(&mask).fillRect(0, 0, 8, 4, Qt::white);  // top half transparent
    ASSERT_EQ(list.add(picture, mask), 0);
    // Image 1: a blue 2 x 2 dot at (6, 6), used as overlay 1.
    QImage dot(8, 8, QImage::Format_ARGB32);
    dot.fill(Qt::transparent);
    // The temporary painter ends with this statement, so the dot is finished before add() reads
    // it. Its alpha channel stands in for a mask.
    QPainter(&dot).fillRect(6, 6, 2, 2, QColor(0, 0, 255));
    ASSERT_EQ(list.add(dot), 1);
    ASSERT_TRUE(list.setOverlayImage(1, 1));
    EXPECT_FALSE(list.setOverlayImage(1, 16));

    MemDc dc(8, 8, kGreen);
    ASSERT_TRUE(list.draw(dc, 0, Point{}, ILD_TRANSPARENT | indexToOverlayMask(1)));
    // (1, 1) lies in the transparent upper half, (1, 5) in the red lower half, and (7, 7) under
    // the overlay's dot.
    EXPECT_EQ(dc.getPixel(1, 1), kGreen);
    EXPECT_EQ(dc.getPixel(1, 5), rgb(255, 0, 0));
    EXPECT_EQ(dc.getPixel(7, 7), rgb(0, 0, 255));
}

TEST(ImageList, DragImageFollowsThePointerRelativeToTheLockWindow)
{
    ImageList list;
    ASSERT_TRUE(list.create(strip({rgb(255, 0, 0)}), 8, 1, kMagenta));
    Wnd lock;
    ASSERT_TRUE(lock.create("DragLock", "", WS_POPUP | WS_VISIBLE, Rect{100, 50, 300, 250}, WindowHandle::None));
    const Rect wr = lock.getWindowRect();

    EXPECT_FALSE(ImageList::dragMove(Point{1, 1}));  // no drag yet
    // The hot spot is 5 pixels up and left of the image, so the image's corner sits at the pointer
    // plus 5: for pointer (10, 20) at (15, 25) from the window's corner.
    ASSERT_TRUE(ImageList::beginDrag(list, 0, Point{-5, -5}));
    EXPECT_FALSE(ImageList::beginDrag(list, 0, Point{}));  // one at a time
    EXPECT_TRUE(ImageList::dragImageRect().isEmpty());     // not entered yet
    ASSERT_TRUE(ImageList::dragEnter(lock.handle(), Point{10, 20}));
    EXPECT_EQ(ImageList::dragImageRect(), (Rect{wr.left + 15, wr.top + 25, wr.left + 23, wr.top + 33}));
    ASSERT_TRUE(ImageList::dragMove(Point{30, 40}));
    EXPECT_EQ(ImageList::dragImageRect().left, wr.left + 35);
    // Hiding empties the rectangle but keeps the drag, so showing brings the picture back without
    // another beginDrag().
    ImageList::dragShowNolock(false);
    EXPECT_TRUE(ImageList::dragImageRect().isEmpty());
    ImageList::dragShowNolock(true);
    EXPECT_FALSE(ImageList::dragImageRect().isEmpty());
    ImageList::endDrag();
    EXPECT_TRUE(ImageList::dragImageRect().isEmpty());
    EXPECT_FALSE(ImageList::dragShowNolock(true));
}

}  // namespace
