#pragma once
// The small 13 x 13 buttons drawn in the captions of the docking page bars
// and of the slide-out windows: a close button (an X) and a pin button.
// They are no windows; their owner places them (origin, in its window
// coordinates), tests the pointer against GetButtonRect() and paints them
// into its non-client area. GUI thread only.

#include "ui/UiTypes.h"

namespace ui {
class Dc;
}

class CMyButton {
public:
    static constexpr int kSize = 13;

    virtual ~CMyButton() = default;
    virtual ui::Rect GetButtonRect() const;
    // Draws the frame for the pushed (sunken) or hot (raised) state; active:
    // on an active (dark) caption.
    virtual void PaintButton(ui::Dc& dc, bool active);

    bool pushed = false;
    int hot = 0;  // 1 while the pointer is over the button
    ui::Point origin;
};

// The close glyph, two crossing strokes two pixels thick, white on an
// active caption and black otherwise.
class CCloseButton : public CMyButton {
public:
    void PaintButton(ui::Dc& dc, bool active) override;
};

// A pin drawn with one-pixel lines, in the colours of the close button.
class CStudButton : public CMyButton {
public:
    void PaintButton(ui::Dc& dc, bool active) override;
};
