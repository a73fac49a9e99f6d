#pragma once
// A standard control as a window of its own, made by create() outside any
// dialog. The Qt control fills the client area. Its notifications come from
// this window's handle, offered to this window first (reflection), then to
// the parent. Its mouse and key input reaches the window procedure first,
// as a subclassed control's does: what the procedure passes on to
// ControlWnd::windowProc (the default processing) the control then
// handles; what it keeps, the control never sees. GUI thread only.

#include <memory>

#include "ui/Wnd.h"

class QWidget;

namespace ui {

class ControlWnd : public Wnd {
public:
    ControlWnd();
    ~ControlWnd() override;

    LResult windowProc(MsgId message, WParam w, LParam l) override;

protected:
    // Creates the window of the class with control inside it (ownership
    // passes to the window; it exists from WM_NCCREATE on, so WM_CREATE
    // handlers can fill it). On failure the control is deleted.
    bool createControl(QWidget* control, const QString& className, std::uint32_t style, const Rect& rect,
                       WindowHandle parent, int id);

private:
    class InputRoute;
    friend class InputRoute;
    QWidget* pending_ = nullptr;  // the control while create() runs
    std::unique_ptr<InputRoute> route_;
    bool defaultReached_ = false;  // the routed message reached windowProc
};

}  // namespace ui
