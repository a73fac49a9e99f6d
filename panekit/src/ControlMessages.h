#pragma once
// The window-procedure cases several of the framework's controls answer
// alike, each message going to the control's handler of the same name. A
// control's WindowProc() asks one of these first and keeps what is its own
// (size, destruction, timers, focus, its own messages) in its own switch.
// Each returns true with the WindowProc() answer in result for the
// messages it takes, else false. Those given lParam read the mouse point
// as its signed low and high words; those given a point take it as the
// control read it.

#include "panekit/LXGeometry.h"
#include "ui/Messages.h"
#include "ui/UiTypes.h"

class LXScrollCtrl;

namespace panekit {

// Painting and the left button of a drawn control: WM_ERASEBKGND and
// WM_NCPAINT handled with no action, WM_PAINT answered by OnPaint(); mouse
// moves, left presses and releases and the mouse leaving go to OnMouseMove,
// OnLButtonDown, OnLButtonUp and OnMouseLeave with the point p the control
// read from lParam, not handled.
template <class Control>
bool pointerMessage(Control& control, ui::MsgId message, ui::WParam w, LXPoint p, int& result)
{
    result = 0;
    switch (message) {
    case ui::WM_ERASEBKGND:
    case ui::WM_NCPAINT:
        result = 1;
        return true;
    case ui::WM_PAINT:
        result = control.OnPaint();
        return true;
    case ui::WM_MOUSEMOVE:
        control.OnMouseMove(static_cast<unsigned>(w), p);
        return true;
    case ui::WM_LBUTTONDOWN:
        control.OnLButtonDown(static_cast<unsigned>(w), p);
        return true;
    case ui::WM_LBUTTONUP:
        control.OnLButtonUp(static_cast<unsigned>(w), p);
        return true;
    case ui::WM_MOUSELEAVE:
        control.OnMouseLeave();
        return true;
    default:
        return false;
    }
}

// The plain controls (tab row, time table, tool bar, header, page bar):
// pointerMessage(), and besides WM_SETFOCUS handled with no action and a
// double click taken as one more press.
template <class Control>
bool plainControlMessage(Control& control, ui::MsgId message, ui::WParam w, ui::LParam l, int& result)
{
    const LXPoint p(ui::pointFromLParam(l));
    switch (message) {
    case ui::WM_SETFOCUS:
        result = 1;
        return true;
    case ui::WM_LBUTTONDBLCLK:
        return pointerMessage(control, ui::WM_LBUTTONDOWN, w, p, result);
    default:
        return pointerMessage(control, message, w, p, result);
    }
}

// The list and the tree: pointerMessage(), and besides double clicks,
// right presses and releases and timers go to OnLButtonDBClick,
// OnRButtonDown, OnRButtonUp and OnTimer, not handled.
template <class Control>
bool listControlMessage(Control& control, ui::MsgId message, ui::WParam w, LXPoint p, int& result)
{
    result = 0;
    switch (message) {
    case ui::WM_LBUTTONDBLCLK:
        control.OnLButtonDBClick(static_cast<unsigned>(w), p);
        return true;
    case ui::WM_RBUTTONDOWN:
        control.OnRButtonDown(static_cast<unsigned>(w), p);
        return true;
    case ui::WM_RBUTTONUP:
        control.OnRButtonUp(static_cast<unsigned>(w), p);
        return true;
    case ui::WM_TIMER:
        control.OnTimer(static_cast<unsigned>(w));
        return true;
    default:
        return pointerMessage(control, message, w, p, result);
    }
}

// The scrolled lists (list box, drop list): WM_PAINT answered by OnPaint();
// the scroll control's WM_VSCROLL (code, position, the control in lParam),
// mouse moves, left releases, the wheel (key flags, delta, point) and the
// mouse leaving go to OnVScroll, OnMouseMove, OnLButtonUp, OnMouseWheel and
// OnMouseLeave, not handled.
template <class List>
bool scrolledListMessage(List& list, ui::MsgId message, ui::WParam w, ui::LParam l, int& result)
{
    const LXPoint p(ui::pointFromLParam(l));
    result = 0;
    switch (message) {
    case ui::WM_PAINT:
        result = list.OnPaint();
        return true;
    case ui::WM_VSCROLL:
        list.OnVScroll(ui::loWord(w), ui::hiWord(w), reinterpret_cast<LXScrollCtrl*>(l));
        return true;
    case ui::WM_MOUSEMOVE:
        list.OnMouseMove(static_cast<unsigned>(w), p);
        return true;
    case ui::WM_LBUTTONUP:
        list.OnLButtonUp(static_cast<unsigned>(w), p);
        return true;
    case ui::WM_MOUSEWHEEL:
        list.OnMouseWheel(ui::loWord(w), static_cast<short>(ui::hiWord(w)), p);
        return true;
    case ui::WM_MOUSELEAVE:
        list.OnMouseLeave(0, 0);
        return true;
    default:
        return false;
    }
}

}  // namespace panekit
