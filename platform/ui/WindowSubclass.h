#pragma once
// A procedure that an object puts at the head of another window's chain
// (a dialog's control it takes over) and takes off again when the object
// goes first. The object's procedure hands on what it does not keep with
// callPrevious(). GUI thread only.

#include "ui/WindowRegistry.h"

namespace ui {

class WindowSubclass {
public:
    WindowSubclass() = default;
    ~WindowSubclass() { remove(); }
    WindowSubclass(const WindowSubclass&) = delete;
    WindowSubclass& operator=(const WindowSubclass&) = delete;

    // Puts `proc` at the head of h's chain, after taking the one before off
    // its window. False for a dead handle.
    bool install(WindowHandle h, WndProc proc);
    // Gives the window its procedure back when this one still heads the
    // chain (a later one stays in place) and forgets the window.
    void remove();
    // The rest of the chain for a message. After WM_NCDESTROY the window is
    // gone and forgotten.
    LResult callPrevious(WindowHandle h, MsgId message, WParam w, LParam l);

private:
    WindowHandle window_ = WindowHandle::None;
    WndProcPtr proc_;
    WndProcPtr previous_;
};

}  // namespace ui
