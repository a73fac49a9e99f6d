#pragma once
// What the main frame asks of the application object (CVQ_OstrelApp): the
// logged-in operator and the rights check, the confirmation login before
// closing, the modeless error box and the screen lock's count. The
// application implements it (CVQ_OstrelApp::FrameApp); the frame's tests
// implement it with a double. GUI thread only.

#include <QString>
#include <string>

#include "ui/UiTypes.h"

class IFrameApp {
public:
    virtual ~IFrameApp() = default;
    // The application's name: the main window's caption and the title of
    // its questions.
    virtual QString AppName() = 0;
    virtual std::u16string UserName() = 0;
    // 1 when the logged-in operator holds a right of `mask` (an
    // administrator holds all); else 0, telling the operator (string 191)
    // when `showMessage` is set.
    virtual int CheckRight(unsigned mask, bool showMessage) = 0;
    // Closing asks for the operator's login again.
    virtual bool CheckUserOnExit() = 0;
    // Runs the login dialog in its confirm-before-closing mode over the
    // frame; true when the operator confirmed with his password.
    virtual bool ConfirmExitLogin(ui::WindowHandle parent) = 0;
    virtual void ShowErrorBox(const std::u16string& text) = 0;
    // Timer 5006 (every 4 s while a lock time is set): one step of the
    // screen lock's count; lockMinutes is the local settings' LockTime.
    virtual void OnLockTimer(ui::WindowHandle frame, int lockMinutes) = 0;
    // Command 32996: locks the Client at once.
    virtual void OnLockSystem(ui::WindowHandle frame) = 0;
    // Command 32951: the About box.
    virtual void OnAppAbout(ui::WindowHandle frame) = 0;
    // Command 32857: the login dialog in its log-in-again mode over the
    // frame. True when an operator logged in: the application's operator
    // and right level are then his.
    virtual bool Relogin(ui::WindowHandle frame) = 0;
    // The logged-in operator is an administrator (right level 0).
    virtual bool IsAdministrator() = 0;
    // The logged-in operator renamed his own account (user management).
    virtual void SetUserName(const std::u16string&) {}
};
