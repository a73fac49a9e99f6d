#pragma once
// A push button that its program draws: presses take the focus and the
// capture, a release over the button sends BN_CLICKED (reflected to the
// button first, then WM_COMMAND to the parent), Enter in a dialog clicks it
// while it has the focus, and each paint asks for the face with
// WM_DRAWITEM (ODT_BUTTON; ODS_SELECTED while pressed, ODS_DISABLED,
// ODS_FOCUS), reflected to the button first: a derived class overrides
// drawItem(), else the parent draws. GUI thread only.

#include "ui/Wnd.h"

namespace ui {

class OwnerDrawButton : public Wnd {
public:
    bool create(const QString& text, std::uint32_t style, const Rect& rect, WindowHandle parent, int id);
    LResult windowProc(MsgId message, WParam w, LParam l) override;
    bool isPressed() const { return down_ && inside_; }

    static constexpr const char* kClassName = "Button";

protected:
    // Draws the face; returns false to let the parent draw it instead.
    virtual bool drawItem(DrawItemInfo&) { return false; }

private:
    void paint();
    bool down_ = false;    // left button went down on the button
    bool inside_ = false;  // the pointer is over the button while down_
};

}  // namespace ui
