#pragma once
// The login dialog (219): the only way into the Client. Mode 1 at start-up
// (with the automatic login of a remembered operator), mode 2 for a new
// login while the Client runs, mode 0 to confirm the logged-in operator
// before the Client closes. Names and passwords are checked through the
// application's LoginCheck; the choices "remember me", "auto login" and
// "auto logout" and the remembered user live in [REMEMBERME] of
// Data/config.ini, the remembered password in the protected store.
//
// An administrator (right level 0) never logs in by himself: his remembered
// password is still filled in, but the automatic login is refused and
// logged. Every automatic login is written to the LOG table.
//
// GUI thread.

#include <QImage>
#include <QString>

#include "ui/Dialog.h"

class CLogin : public ui::Dialog {
public:
    static constexpr int kTemplateId = 219;
    static constexpr int kModeConfirmExit = 0;
    static constexpr int kModeStartup = 1;
    static constexpr int kModeRelogin = 2;

    // Controls.
    static constexpr int kUserEdit = 1095;
    static constexpr int kPasswordEdit = 1096;
    static constexpr int kRememberMe = 1141;
    static constexpr int kAutoLogin = 1142;
    static constexpr int kAutoLogout = 1144;
    static constexpr int kMessage = 1300;     // the blinking error text
    static constexpr int kBackground = 1301;  // the picture
    static constexpr int kLogo = 1302;        // the current logo at (80, 50)
    // Message to the dialog itself: run the automatic login.
    static constexpr unsigned kMsgAutoLogin = 0x400 + 1;
    static constexpr unsigned kBlinkTimer = 1;
    static constexpr unsigned kBlinkPeriodMs = 700;
    static constexpr int kBlinkTicks = 11;

    CLogin(ui::WindowHandle parent, int mode);

    // After IDOK: the operator and his right level.
    const QString& UserName() const { return m_userName; }
    int Right() const { return m_right; }

    // The background: Data/login.bmp of the home when it is a readable
    // picture of sensible size, else the Client's own login.bmp.
    static QImage LoadBackground();
    // The logo named by [LOGOLIST] "CurrentLogo": a picture file right in
    // the home's Logo folder (a plain name; no link is followed), pure white
    // transparent. Null when there is none.
    static QImage LoadLogo(const QString& name);

    ui::LResult windowProc(ui::MsgId message, ui::WParam w, ui::LParam l) override;

protected:
    bool onInitDialog() override;
    void onOK() override;

private:
    void ReadRemembered();
    void SaveRemembered();
    bool Check(bool automatic);
    void ShowMessage(const QString& text);
    void EnableInput(bool enable);

    const int m_mode;
    QString m_userName;
    int m_right = 1;
    int m_blinkCount = 0;
};
