#pragma once
// The caption boxes of the skinned windows: a filled box with a glyph, in
// a state: 0 normal, 1 hover, 2 pressed, 3 disabled.

#include <QIcon>
#include <functional>

#include "panekit/LXDraw.h"
#include "ui/MessageStructs.h"

namespace panekit {

void drawCloseBox(LXDC* dc, const LXRect& r, int state, bool active);
// The restore glyph while zoomed.
void drawMaximizeBox(LXDC* dc, const LXRect& r, int state, bool active, bool zoomed);
void drawMinimizeBox(LXDC* dc, const LXRect& r, int state, bool active);

// The state of a box from the box under the mouse and the one pressed.
inline int boxState(int box, int hover, int pressed, bool disabled)
{
    if (disabled) return 3;
    if (hover == box) return pressed == box ? 2 : 1;
    return 0;
}

// A skinned window's frame and caption in a W x H context: the frame line,
// the white band down to bandBottom, the boxes (drawBoxes), the icon and
// the title, and the grey body below the band.
struct SkinFrame {
    int borderWidth = 0;
    int borderHeight = 0;
    int bandBottom = 0;
    int titleInset = 0;  // between the icon and the title
    bool active = false;
    QIcon icon;
    ui::LogFont font;
    QString title;
};
void paintSkinFrame(LXDC* dc, int width, int height, const SkinFrame& frame, const std::function<void()>& drawBoxes);

// A skinned window's size limits (null: none): zoomed it covers the screen
// with its frame of frameWidth x frameHeight outside; it is never sized
// below 400 x 300.
void fitScreenMinMax(ui::MinMaxInfo* mmi, int frameWidth, int frameHeight);

}  // namespace panekit
