#pragma once
// Owner-drawn buttons: LXButton, a flat push button whose look follows its
// focus, pressed, hover and enabled states, and LXCheckButton and
// LXRadioButton, which draw a 16 x 16 box picture of the framework's skins
// beside their text. Each is made by Create() or adopts a standard button
// (SubClassWindow()). Every release of a press - also away from the
// button - sends WM_COMMAND (wParam the control ID, lParam the handle) to
// the parent. GUI thread only.

#include <memory>

#include "panekit/LXPicture.h"
#include "panekit/LXWindow.h"

class PANEKIT_API LXButton : public LXWindow {
public:
    LXButton() = default;
    ~LXButton() override;

    // A child window of the class "LXButton" without text (the owner sets
    // the caption); the rectangle's fields are x, y, width and height.
    int Create(std::uint32_t exStyle, const char16_t* className, const char16_t* windowName, std::uint32_t style,
               LXRect rect, ui::WindowHandle parent);
    using LXWindow::Create;

    int WindowProc(ui::MsgId message, ui::WParam w, ui::LParam l) override;
    virtual int OnPaint();
    int OnLButtonDown(unsigned flags, LXPoint p);
    int OnLButtonUp(unsigned flags, LXPoint p);
    int OnMouseMove(unsigned flags, LXPoint p);
    int OnMouseLeave(unsigned flags, long data);
    int LoseFocus();

    bool IsPressed() const { return m_bPressed; }
    bool IsDisabled() const { return m_bDisabled; }

protected:
    // The messages all three buttons answer alike; false for the others.
    bool commonMessage(ui::MsgId message, ui::WParam w, ui::LParam l, int& result);
    void notifyClick() const;
    LXString caption() const;

    int m_bPressed = 0;
    int m_bHover = 0;
    int m_bFocus = 0;
    int m_bDisabled = 0;
};

// A check box (skins 110 and 111) or a radio button (126 and 127).
class PANEKIT_API LXBoxButton : public LXButton {
public:
    int SetCheck(int check);  // the previous state; repaints
    int GetCheck() const { return m_nCheck; }
    // What both box buttons answer alike: the common messages, painting
    // (also for WM_ERASEBKGND) and the mouse leaving. Each handles its
    // press and release before passing the rest here.
    int WindowProc(ui::MsgId message, ui::WParam w, ui::LParam l) override;
    int OnPaint() override;

protected:
    LXBoxButton(int uncheckedSkin, int checkedSkin);
    std::unique_ptr<LXPicture> m_pUncheckImage;
    std::unique_ptr<LXPicture> m_pCheckImage;
    int m_nCheck = 0;
};

// A press toggles the check; the release tells the parent.
class PANEKIT_API LXCheckButton : public LXBoxButton {
public:
    LXCheckButton();
    ~LXCheckButton() override;
    int WindowProc(ui::MsgId message, ui::WParam w, ui::LParam l) override;
};

// A release checks it and tells the parent; the owner unchecks the others.
class PANEKIT_API LXRadioButton : public LXBoxButton {
public:
    LXRadioButton();
    ~LXRadioButton() override;
    int WindowProc(ui::MsgId message, ui::WParam w, ui::LParam l) override;
};
