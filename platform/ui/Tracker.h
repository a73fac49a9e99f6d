#pragma once
// Rectangles shown while a drag or a resize runs, with the meaning of an
// XOR paint: toggling a shown rectangle erases it, and where shown
// rectangles overlap they cancel out. A tracker over a window draws into a
// mouse-transparent overlay above that window's children and is clipped to
// the window; a screen tracker uses a frameless, always-on-top window that
// is never activated (a tool-tip window), shaped to the rectangles. Both
// take screen coordinates and paint a halftone (every other pixel). GUI
// thread only.

#include <QPointer>
#include <vector>

#include "ui/UiTypes.h"

class QWidget;

namespace ui {

class Tracker {
public:
    struct Shape {
        Rect rect;
        int thickness = 0;  // 0: filled; otherwise a frame this many pixels wide
        friend bool operator==(const Shape&, const Shape&) = default;
    };

    // Over the whole screen.
    Tracker();
    // Over the window (its host widget, non-client area included).
    explicit Tracker(WindowHandle window);
    ~Tracker();
    Tracker(const Tracker&) = delete;
    Tracker& operator=(const Tracker&) = delete;

    // Shows the rectangle, or erases it when it is shown with the same
    // thickness.
    void toggle(const Rect& r, int thickness = 0);
    // Erases everything.
    void clear();

    // What is shown, in the order it was drawn.
    std::vector<Rect> rects() const;
    const std::vector<Shape>& shapes() const { return shapes_; }

private:
    void repaint();

    WindowHandle window_ = WindowHandle::None;  // None: the screen
    std::vector<Shape> shapes_;
    QPointer<QWidget> overlay_;
};

}  // namespace ui
