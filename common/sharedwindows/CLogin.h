#pragma once
// The login dialog (219): the only way into the Client and into Relayhub.
// Mode 1 at start-up (with the automatic login of a remembered operator),
// mode 2 for a new login while the program runs, mode 0 to confirm the
// logged-in operator before the program closes. Names and passwords are
// checked through the program's LoginCheck; the choices "remember me",
// "auto login" and "auto logout" and the remembered user live in the
// program's section of Data/config.ini ([REMEMBERME] for the Client,
// [REMEMBERME-TRANS] for Relayhub), the remembered password in the
// protected store under the program's key.
//
// The dialog is skinned when the program has a login picture: its window is
// the background picture, shaped by the picture's pure red edges, with the
// decorations of the mode drawn on it, and OK and Cancel are picture buttons
// of the skin. Without a picture, or in a template without the picture's
// control, it is the template's plain framed dialog, the boxes where the
// template puts them.
//
// An administrator (right level 0) never logs in by himself: his remembered
// password is still filled in, but the automatic login is refused and
// logged. Every automatic login is written to the LOG table.
//
// GUI thread.

#include <QImage>
#include <QString>

#include <functional>

#include "protectedstore/ProtectedStore.h"
#include "store/LoginCheck.h"
#include "toolkit/CVQBitmapButton.h"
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
    // Skin images: the background when the home has no login.bmp, the
    // decorations, and the buttons' pictures up and pressed.
    static constexpr int kSkinBackground = 0;
    static constexpr int kSkinLoginMark = 1;  // modes 1 and 2, at (337, 155)
    static constexpr int kSkinExitMark = 2;   // mode 0, at (337, 155)
    static constexpr int kSkinBoxStrip = 3;   // modes 1 and 2, at (160, 250)
    static constexpr int kSkinLoginUp = 4, kSkinLoginDown = 5;
    static constexpr int kSkinCancelUp = 6, kSkinCancelDown = 7;
    static constexpr int kSkinExitUp = 8, kSkinExitDown = 9;

    // What differs between the programs.
    struct Form {
        const char* rememberSection;                             // of Data/config.ini
        tarvo::protectedstore::ProtectedKey rememberedPassword;  // in the protected store
        tarvo::store::LoginCheck* logins;                        // the program's; outlives the dialog
        QString logo;                                            // [LOGOLIST] "CurrentLogo"; empty: none
        QString loggedInUser;                                    // mode 0: who may confirm
        // The "auto logout" choice (check the user on exit) whenever it is
        // read from a stored value or saved; may be empty.
        std::function<void(bool)> checkUserOnExit;
        // Nobody is there to type or to read a box (a program run without
        // a display): a login that does not pass by itself ends with
        // IDCANCEL at once, with the reason logged.
        bool unattended = false;
    };

    CLogin(ui::WindowHandle parent, int mode, Form form);

    // After IDOK: the operator, his password and his right level.
    const QString& UserName() const { return m_userName; }
    const QString& Password() const { return m_password; }
    int Right() const { return m_right; }

    // The background: Data/login.bmp of the home when it is a readable
    // picture of sensible size, else skin image 0.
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
    // True when the window took the picture's shape.
    bool ShowSkin();
    void PlaceCheckBoxes();
    void ReadRemembered();
    void SaveRemembered();
    bool Check(bool automatic);
    void ShowMessage(const QString& text);
    void EnableInput(bool enable);

    QString Remembered(const char* key) const;
    void Remember(const char* key, const QString& value) const;
    void MoveOlderRememberedPassword(tarvo::protectedstore::ProtectedStore& protectedStore) const;

    const int m_mode;
    const Form m_form;
    CVQBitmapButton m_okButton;
    CVQBitmapButton m_cancelButton;
    QString m_userName;
    QString m_password;
    int m_right = 1;
    int m_blinkCount = 0;
};
