#pragma once
// LXScrollCtrl: the framework's own scroll bar, a child window with two
// arrows, a track and a thumb (the child window LXScrollBar), vertical or
// horizontal. It counts in positions 0 to m_nMax, each m_nStep pixels of
// thumb travel; its owner decides what one position means. Every move is
// told to the parent window at once: WM_VSCROLL (vertical) or WM_HSCROLL,
// wParam low word the code below and high word the new position, lParam
// the address of this object. Owners may set m_nPos and m_nMax directly
// and then run UpdateLayout(). Exported with its owners, which hand it out
// through accessors such as GetScrollCtrl(). GUI thread only.

#include <cstdint>

#include "panekit/LXWindow.h"

class LXScrollBar;

class PANEKIT_API LXScrollCtrl : public LXWindow {
public:
    // Notification codes.
    enum Code { LineUp = 0,
                LineDown = 1,
                PageUp = 2,
                PageDown = 3,
                ThumbReleased = 4,
                ThumbDragged = 5 };
    enum Orientation { Horizontal = 0,
                       Vertical = 1 };

    LXScrollCtrl();
    ~LXScrollCtrl() override;

    // A child of the parent (class "LXScrollCtrl"); 1, or 0 without a window.
    int CreateScroll(ui::WindowHandle parent, int orientation, int x, int y, int cx, int cy);
    // Fits a count of steps into the track: the highest position becomes
    // count / c for the smallest c that fits the track less m_nMinThumb
    // and leaves a remainder count % maximum of at most 5, and count
    // becomes that maximum. 0 when done (or for a count of 0), -1 when the
    // track has no room (nothing changes then).
    int SetScrollRange(int& count);
    // Arrows, track and thumb from the client size, m_nMax and m_nPos; a
    // thumb past the track's end is pulled back (code 3 when vertical, 5
    // when horizontal).
    void UpdateLayout();

    int WindowProc(ui::MsgId message, ui::WParam w, ui::LParam l) override;
    virtual int OnPaint();

    // The thumb length for a track of the length; lowers m_nStep (never
    // below 1) until the thumb keeps 10 pixels. 0 when the step is not
    // positive (it becomes 5 again).
    int ThumbLength(int trackLength);

    LXScrollBar* m_pThumb = nullptr;
    int m_nMax = 0;
    int m_nPos = 0;
    int m_nThumbLen = 0;
    int m_nStep = 5;
    int m_bTracking = 0;
    LXRect m_rcTrack;
    LXPoint m_ptDown{0, 0};
    int m_nPosDown = 0;
    LXRect m_rcArrow[4];  // up, down, left, right
    LXRect m_rcThumb;
    int m_nOrientation = Vertical;
    int m_nMinThumb = 10;
    int m_nPressedArrow = -1;

private:
    void layoutArrows();
    void placeThumb();
    void notify(int code) const;
    // A drag by pixels from m_nPosDown; when the position changes, the
    // thumb moves and the parent hears the code.
    void dragBy(int pixels, int code);
    void onLButtonDown(LXPoint p);
    void onLButtonUp(LXPoint p);
    void onMouseMove(LXPoint p);
    void drawArrow(LXDC* dc, int index) const;
};

// The thumb of a scroll control: white with a bar 2 pixels in from both
// long sides, darker while hovered and pressed. A press hands itself to
// the control, which starts a drag.
class LXScrollBar : public LXWindow {
public:
    int WindowProc(ui::MsgId message, ui::WParam w, ui::LParam l) override;
    virtual int OnPaint();

    int m_bHover = 0;
    int m_bPressed = 0;
    int m_nOrientation = LXScrollCtrl::Vertical;
};

// The smoothed vertical scrolling the scroll control's owners share. A
// wheel notch moves the owner's offset one position (perPos units of the
// owner's) every 20 ms, ten times; a dragged thumb's position is applied
// at most every 10 ms and its last one lands on release; the arrows and
// the page areas move the offset at once. The owner keeps the offset,
// hands its timers kWheelTimer and kThumbTimer and its WM_VSCROLL here,
// and repaints when a call answers true.
class LXSmoothScroll {
public:
    static constexpr std::uintptr_t kWheelTimer = 1, kThumbTimer = 2;

    // A wheel notch: a drag's pending step is dropped, the ticks start.
    void Wheel(const LXWindow& owner, short delta);
    // The owner's timer; true when the offset moved (the bar with it).
    bool Timer(const LXWindow& owner, unsigned id, int& offset, int perPos, LXScrollCtrl* bar);
    // A scroll control's code and position; true when the offset moved.
    bool Scroll(const LXWindow& owner, unsigned code, unsigned position, int& offset, int perPos);

private:
    int m_nWheelDelta = 0;
    int m_nWheelTicks = 0;
    int m_bThumbTimer = 0;
    int m_nTarget = 0;
};
