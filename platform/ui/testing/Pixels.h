#pragma once
// Samples of what a window shows, for tests. Tests look at solid areas,
// single pixels and the extent of a colour, never at whole images: fonts
// and their rendering differ between machines.
//
// A Pixels holds one picture: a window as Qt paints it now (grab()), its
// client area alone, or any image (a screen shot). GUI thread only for the
// grabbing constructors.

#include <QImage>
#include <QString>
#include <optional>

#include "ui/UiTypes.h"

namespace ui::testing {

class Pixels {
public:
    explicit Pixels(QImage image);
    // The whole window, frame included: points are window coordinates.
    static Pixels ofWindow(WindowHandle h);
    // The client area: points are client coordinates.
    static Pixels ofClient(WindowHandle h);

    int width() const { return image_.width(); }
    int height() const { return image_.height(); }
    Rect bounds() const { return Rect{0, 0, width(), height()}; }
    const QImage& image() const { return image_; }

    // The pixel's colour; 0xFFFFFFFF outside the picture.
    ColorRef at(Point p) const;
    ColorRef at(int x, int y) const { return at(Point{x, y}); }
    // The colour filling every pixel of the rectangle, or none when it holds
    // more than one colour or reaches outside the picture.
    std::optional<ColorRef> solid(const Rect& r) const;
    // How many pixels of the rectangle have the colour.
    int count(const Rect& r, ColorRef colour) const;
    // How many different colours the rectangle holds (drawn text has many).
    int colours(const Rect& r) const;
    // The smallest rectangle holding every pixel of `area` whose colour
    // differs from `background` (empty when there is none).
    Rect extentOfNot(ColorRef background, const Rect& area) const;
    Rect extentOfNot(ColorRef background) const { return extentOfNot(background, bounds()); }
    // The same for the pixels that have the colour.
    Rect extentOf(ColorRef colour) const;

    // Keeps the picture as a test artefact.
    bool save(const QString& path) const;

private:
    Rect clipped(const Rect& r) const;
    QImage image_;
};

}  // namespace ui::testing
