#pragma once
// The flat, light-blue look that the menu bar, the menus and the tab window
// share: colours derived from the system colours, the drawing style of the
// process and the "√" check mark. GUI thread only.

#include "ui/Dc.h"
#include "ui/UiTypes.h"

class GuiDrawLayer {
public:
    // The drawing style before any layer exists, and from the first one on.
    static constexpr int kStyleClassic = 0x8001;
    static constexpr int kStyleFlat = 0x8002;

    // Makes the flat style the style of the process.
    GuiDrawLayer();
    virtual ~GuiDrawLayer();

    // The process-wide drawing style.
    static int s_nStyle;

    // Each channel c of the button face becomes ((c + 80) * 3) / 4 + 1.
    static ui::ColorRef GetFaceLight();
    // The face light moved towards white: with m its largest channel and
    // d = 255 - m, each channel becomes c + d + trunc(d * -0.51).
    static ui::ColorRef GetFaceTint();
    // The menu bar's colour, RGB(231, 231, 250).
    static ui::ColorRef GetBarColor();
    // The highlight colour with 10 added to each channel.
    static ui::ColorRef GetHighlightLight();
    // The frame of pressed titles in the flat style; the button shadow else.
    static ui::ColorRef GetBorderColor(int style);
    // The highlight colour divided by 4 and moved towards white by a factor
    // of -0.14 (hot) or -0.21 (pressed) of the room left.
    static ui::ColorRef GetHighlightTint();
    static ui::ColorRef GetPressedTint();
    // "√" in the current font and text colour, 5 pixels in from the left.
    static void DrawCheckMark(ui::Dc& dc, const ui::Rect& rect);
};
