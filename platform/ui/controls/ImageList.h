#pragma once
// A list of pictures of one size, addressed by index: tool bars, trees and
// list views draw their item images from one. Pictures come from a strip
// (one picture holding several images side by side) or one by one; each
// keeps its transparency, taken from its alpha channel or from a mask
// colour. Drawing knows the states of a selected or focused item, the mask
// and overlay images.
//
// An ImageList is a handle: copies share the same pictures (also those a
// later create() makes), and a control given a list keeps it alive and
// shows later changes to it. A default-made list is invalid until create().
// GUI thread only.

#include <QImage>
#include <memory>

#include "ui/Codes.h"
#include "ui/UiTypes.h"

namespace ui {

class Dc;

// create() flags. Colour depths are accepted; pictures keep 32 bits.
inline constexpr unsigned ILC_MASK = 0x0001;
inline constexpr unsigned ILC_COLOR = 0x0000;
inline constexpr unsigned ILC_COLOR4 = 0x0004;
inline constexpr unsigned ILC_COLOR8 = 0x0008;
inline constexpr unsigned ILC_COLOR16 = 0x0010;
inline constexpr unsigned ILC_COLOR24 = 0x0018;
inline constexpr unsigned ILC_COLOR32 = 0x0020;

// draw() styles.
inline constexpr unsigned ILD_NORMAL = 0x0000;       // over the list's background colour, if it has one
inline constexpr unsigned ILD_TRANSPARENT = 0x0001;  // masked pixels untouched
inline constexpr unsigned ILD_BLEND25 = 0x0002;      // a quarter of the highlight colour
inline constexpr unsigned ILD_FOCUS = ILD_BLEND25;
inline constexpr unsigned ILD_BLEND50 = 0x0004;  // half of the highlight colour
inline constexpr unsigned ILD_SELECTED = ILD_BLEND50;
inline constexpr unsigned ILD_MASK = 0x0010;         // the mask: black where the image is, white elsewhere
inline constexpr unsigned ILD_OVERLAYMASK = 0x0F00;  // overlay 1..15, see indexToOverlayMask
inline constexpr unsigned indexToOverlayMask(int overlay) { return static_cast<unsigned>(overlay) << 8; }

class ImageList {
public:
    ImageList();

    // An empty list of cx by cy images. initial and grow are capacity
    // hints. False for a size below 1.
    bool create(int cx, int cy, unsigned flags, int initial = 0, int grow = 1);
    // A list of the images of a strip cx pixels wide each; pixels of
    // maskColor are transparent (CLR_NONE: the strip's own alpha).
    bool create(const QImage& strip, int cx, int grow, ColorRef maskColor);
    bool isValid() const;
    void deleteImageList();

    // Adds the images of a strip (its width divided by the image width,
    // at least one; a shorter or taller strip is cut or padded
    // transparently). Pixels of maskColor are transparent when the list has
    // a mask (ILC_MASK or a strip given to create); CLR_NONE keeps the
    // picture's alpha. The index of the first new image, -1 on failure.
    int add(const QImage& strip, ColorRef maskColor = CLR_NONE);
    // With a monochrome mask: white mask pixels are transparent.
    int add(const QImage& strip, const QImage& mask);
    bool replace(int index, const QImage& image, ColorRef maskColor = CLR_NONE);
    bool remove(int index);  // -1 removes every image
    int getImageCount() const;
    Size getIconSize() const;
    // The image with its transparency as alpha; null for a bad index.
    QImage image(int index) const;

    // The colour masked pixels get with ILD_NORMAL; CLR_NONE (the start)
    // leaves them transparent. Returns the previous colour.
    ColorRef setBkColor(ColorRef c);
    ColorRef getBkColor() const;
    // Makes image the overlay number overlay (1..15) that indexToOverlayMask
    // selects in draw().
    bool setOverlayImage(int image, int overlay);

    // Draws the image with its top-left corner at pt. False for a bad index.
    bool draw(Dc& dc, int index, Point pt, unsigned style = ILD_NORMAL) const;
    // The image as draw() would put it on a background of bk (for tests and
    // composed pictures such as drag images).
    QImage render(int index, unsigned style, ColorRef bk) const;

    // The drag image: one image of a list that follows the pointer over
    // the screen, above every window, taking no input. beginDrag picks it
    // with the hot spot (the image point under the pointer); dragEnter shows
    // it at pt relative to the top-left corner of lock's window rectangle
    // (None: the screen), dragMove moves it, dragShowNolock hides or shows
    // it, endDrag ends it. One drag at a time; false when none runs.
    static bool beginDrag(const ImageList& list, int index, Point hotSpot);
    static bool dragEnter(WindowHandle lock, Point pt);
    static bool dragMove(Point pt);
    static bool dragShowNolock(bool show);
    static bool dragLeave(WindowHandle lock);
    static void endDrag();
    // Where the drag image is on the screen; empty while none is shown.
    static Rect dragImageRect();

    friend bool operator==(const ImageList& a, const ImageList& b) { return a.d_ == b.d_; }

private:
    struct Data;
    std::shared_ptr<Data> d_;
};

}  // namespace ui
