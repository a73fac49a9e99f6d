#pragma once
// The operator's login (dialog 219): at start (mode 1) nothing else opens
// until it ends with OK; while the program runs (mode 2) an operator logs
// in again. The typed name and password are checked against [USER] of the
// relay database by the program's LoginCheck (one text for any refusal,
// back-off after repeated failures, failures in LOG). The last user, "remember me", "auto login" and "auto
// logout" are kept in [REMEMBERME-TRANS] of Data/config.ini and the
// remembered password in the suite's protected store, never in the clear.
// At start with "auto login" the dialog logs in by itself (message 1025),
// which is how the program starts where no one can type: the operator
// turns it on once.

#include <QString>

#include "store/LoginCheck.h"
#include "ui/Dialog.h"

namespace relayhub {

class CLogin : public ui::Dialog {
public:
    static constexpr int kTemplateId = 219;
    static constexpr ui::MsgId WM_AUTO_LOGIN = ui::WM_USER + 1;  // 1025
    static constexpr const char* kRememberSection = "REMEMBERME-TRANS";
    enum Mode { kStartUp = 1, kAgain = 2 };
    enum Control {
        kUser = 1095,
        kPassword = 1096,
        kRememberMe = 1141,
        kAutoLogin = 1142,
        kAutoLogout = 1144,
        kMessage = 1099,
    };

    // logins: the program's check, which outlives the dialog.
    CLogin(ui::WindowHandle parent, Mode mode, tarvo::store::LoginCheck& logins);

    // After OK: the row that was accepted.
    QString m_user;
    QString m_password;
    int m_right = 0;

protected:
    bool onInitDialog() override;
    void onOK() override;
    ui::LResult windowProc(ui::MsgId message, ui::WParam w, ui::LParam l) override;

private:
    // 1 accepted (the dialog ends with OK); else the message is shown.
    int Check(const QString& user, const QString& password);
    void ReadRemembered();
    void SaveRemembered() const;
    void ShowMessage(int stringId);
    void EnableInput(bool enable);

    Mode m_mode;
    tarvo::store::LoginCheck& m_logins;
};

}  // namespace relayhub
