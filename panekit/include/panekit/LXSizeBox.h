#pragma once
// LXSizeBox: resizing a window that hides the system frame by dragging a
// zone along the inside of its client area. The owner calls StartResize()
// on a left press, Resize() on every mouse move and EndResize() on the
// release, each with its client point, and shows Cursor() on WM_SETCURSOR.
// The size stays within the minimum (400 x 300 unless changed) and the
// screen's size. GUI thread only.

#include "panekit/LXGeometry.h"
#include "panekit/PanekitExport.h"

class LXWindow;

class PANEKIT_API LXSizeBox {
public:
    // Edges and corners being dragged.
    enum Edge { None = -1,
                Left = 0,
                Right,
                Top,
                Bottom,
                TopLeft,
                BottomLeft,
                TopRight,
                BottomRight };

    LXSizeBox();

    // The zone of a client point: its edge and cursor (an IDC_ number), or
    // None and the arrow inside the inner rectangle or outside the client.
    static Edge ZoneOf(const LXRect& client, int border, LXPoint p);
    static int CursorOf(Edge edge);

    int BorderZone() const { return border_; }
    void SetBorderZone(int width) { border_ = width; }
    void SetMinSize(int width, int height) { minWidth_ = width, minHeight_ = height; }
    Edge CurrentEdge() const { return edge_; }
    bool IsResizing() const { return resizing_; }
    int Cursor() const { return cursor_; }  // 0 before any feedback

protected:
    // A press in the zone starts a resize (cursor shown, mouse captured);
    // elsewhere nothing. 1.
    int StartResize(LXWindow* owner, LXPoint client);
    // Cursor feedback, or while resizing the owner's new size. 1.
    int Resize(LXWindow* owner, LXPoint client);
    int EndResize(LXWindow* owner);

private:
    LXPoint start_{0, 0};
    Edge edge_ = None;
    bool resizing_ = false;
    int border_ = 8;
    LXRect startRect_;
    int minWidth_ = 400;
    int minHeight_ = 300;
    int maxWidth_;
    int maxHeight_;
    int cursor_ = 0;
};
