#pragma once
// What the frame's offscreen tests create a CMainFrame with: a double of
// the application side that the tests configure and read, and the alarm
// suite home with the Client's dialogs, Chinese texts and skin.

#include <string>
#include <utility>
#include <vector>

#include <QString>

#include "client/shell/IFrameApp.h"
#include "client/shell/tests/AlarmTestSupport.h"
#include "lang/CLanguage2.h"
#include "toolkit/Skin.h"
#include "ui/Dialog.h"

void registerClientDialogs();

namespace client::testing {

// An administrator "operator" holding every right of `rights`; records
// the rights asked for, the error boxes, the screen lock's calls and the
// logins.
class FrameAppDouble : public IFrameApp {
public:
    QString AppName() override { return QStringLiteral("Tarvo_Pro"); }
    std::u16string UserName() override { return user; }
    int CheckRight(unsigned mask, bool showMessage) override
    {
        asked.emplace_back(mask, showMessage);
        const bool granted = (rights & mask) != 0;
        if (!granted && showMessage) ++refusals;
        return granted ? 1 : 0;
    }
    bool CheckUserOnExit() override { return confirmByLogin; }
    bool ConfirmExitLogin(ui::WindowHandle) override
    {
        ++logins;
        return passwordRight;
    }
    void ShowErrorBox(const std::u16string& text) override { errors.push_back(text); }
    void OnLockTimer(ui::WindowHandle, int minutes) override { lockTicks.push_back(minutes); }
    void OnLockSystem(ui::WindowHandle) override { ++locks; }
    void OnAppAbout(ui::WindowHandle) override {}
    // Logs `reloginUser` in with `reloginRights`; none: the operator cancels.
    bool Relogin(ui::WindowHandle) override
    {
        ++relogins;
        if (reloginUser.empty()) return false;
        user = reloginUser;
        rights = reloginRights;
        return true;
    }
    bool IsAdministrator() override { return administrator; }
    void SetUserName(const std::u16string& name) override { user = name; }

    std::u16string user = u"operator";
    unsigned rights = 0xFFFFFFFF;
    bool administrator = true;
    // Closing asks for the login again, and the password is right.
    bool confirmByLogin = false;
    bool passwordRight = false;
    std::u16string reloginUser;
    unsigned reloginRights = 0;

    std::vector<std::pair<unsigned, bool>> asked;  // mask, showMessage
    int refusals = 0;                              // refused with the message
    std::vector<std::u16string> errors;
    std::vector<int> lockTicks;
    int locks = 0;
    int logins = 0;
    int relogins = 0;
};

// The alarm suite home with the Client's dialog templates registered, the
// texts in Chinese (2052) and its skin; `app` is the frame's application.
class FrameTestHome : public AlarmTestHome {
protected:
    void SetUp() override
    {
        AlarmTestHome::SetUp();
        static bool registered = false;
        if (!registered) {
            registerClientDialogs();
            registered = true;
        }
        CLanguage2::instance()->SetInitLang(6);
        CLanguage2::instance()->SetLang(2052);
        SetSkin(2052);
    }
    // A test's dialog hook goes with it.
    void TearDown() override
    {
        ui::Dialog::setOpenHook(nullptr);
        AlarmTestHome::TearDown();
    }

    FrameAppDouble app;
};

}  // namespace client::testing
