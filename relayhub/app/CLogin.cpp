/*
 * Fills the login form from the remembered settings, checks its contents with LoginCheck, and on
 * acceptance stores the settings and ends the dialog. The OK button and the posted WM_AUTO_LOGIN
 * both go through Check, so a typed and an automatic login take the same path. The user name and
 * the check boxes live in the config file, the password in the protected store.
 */
#include "CLogin.h"

#include "Translate.h"
#include "lang/CLanguage2.h"
#include "paths/Paths.h"
#include "profile/Profile.h"
#include "profile/ProtectedStore.h"
#include "ui/Post.h"
#include "ui/controls/ControlRef.h"

namespace relayhub {
namespace {

constexpr tarvo::profile::ProtectedKey kRememberedPassword{CLogin::kRememberSection, "password"};

std::filesystem::path ConfigFile() { return tarvo::paths::Home() / "Data" / "config.ini"; }

bool IsOn(const char* key, const char* defaultValue)
{
    return GetPrivateProfileString(CLogin::kRememberSection, key, defaultValue, ConfigFile()) == "1";
}

}  // namespace

CLogin::CLogin(ui::WindowHandle parent, Mode mode, tarvo::store::LoginCheck& logins)
    : ui::Dialog(kTemplateId, parent), m_mode(mode), m_logins(logins)
{
    // The two handlers keep one rule: an automatic login needs the remembered password. Clearing
    // "remember me" therefore clears "auto login", and setting "auto login" sets "remember me".
    onCommand(ui::BN_CLICKED, kRememberMe, [this] {
        if (!isDlgButtonChecked(kRememberMe))
            checkDlgButton(kAutoLogin, false);
    });
    onCommand(ui::BN_CLICKED, kAutoLogin, [this] {
        if (isDlgButtonChecked(kAutoLogin))
            checkDlgButton(kRememberMe, true);
    });
}

bool CLogin::onInitDialog()
{
    CLanguage2::instance()->TranslateDialog(handle(), kTemplateId);
    ReadRemembered();
    if (m_mode == kStartUp && isDlgButtonChecked(kAutoLogin)) {
        EnableInput(false);
        // Posted rather than called, because Check may end the dialog and has to wait until
        // initialisation has returned.
        ui::post(handle(), WM_AUTO_LOGIN, 0, 0);
    }
    return true;
}

void CLogin::ReadRemembered()
{
    setDlgItemText(kUser, QString::fromStdString(
                              GetPrivateProfileString(kRememberSection, "user", "", ConfigFile())));
    const bool remember = IsOn("remember me", "0");
    checkDlgButton(kRememberMe, remember);
    checkDlgButton(kAutoLogin, IsOn("auto login", "0"));
    checkDlgButton(kAutoLogout, IsOn("auto logout", "1"));
    if (remember) {
        const auto password = tarvo::profile::ProtectedStore().Get(kRememberedPassword);
        setDlgItemText(kPassword, QString::fromStdString(password.value_or(std::string())));
    }
}

void CLogin::SaveRemembered() const
{
    const auto file = ConfigFile();
    const bool remember = isDlgButtonChecked(kRememberMe);
    WritePrivateProfileString(kRememberSection, "count", "0", file);
    WritePrivateProfileString(kRememberSection, "user", m_user.toStdString().c_str(), file);
    WritePrivateProfileString(kRememberSection, "auto login", isDlgButtonChecked(kAutoLogin) ? "1" : "0", file);
    WritePrivateProfileString(kRememberSection, "remember me", remember ? "1" : "0", file);
    tarvo::profile::ProtectedStore store;
    // Without "remember me" a password stored by an earlier login is removed, not just left
    // unread.
    if (remember)
        store.Set(kRememberedPassword, m_password.toStdString());
    else
        store.Remove(kRememberedPassword);
    WritePrivateProfileString(kRememberSection, "auto logout", isDlgButtonChecked(kAutoLogout) ? "1" : "0", file);
}

int CLogin::Check(const QString& user, const QString& password)
{
    using Status = tarvo::store::LoginCheck::Status;
    const auto result = m_logins.Check(user.toStdU16String(), password.toStdU16String(), tr(157).toStdU16String());
    switch (result.status) {
    case Status::Accepted:
        // The members are set first because SaveRemembered writes them, and the dialog ends last
        // because SaveRemembered still reads its check boxes.
        m_user = user;
        m_password = password;
        m_right = result.right;
        SaveRemembered();
        endDialog(ui::IDOK);
        return 1;
    case Status::Refused:
        ShowMessage(264);  // wrong user name or password
        return 0;
    case Status::Waiting:
        // Rounds up to whole seconds, so that a short remaining wait does not read as 0: 1200
        // gives 2199 / 1000 = 2.
        setDlgItemText(kMessage, tr(9002).arg((m_logins.WaitLeft().count() + 999) / 1000));
        return 0;
    case Status::DatabaseError:
        // Ends the dialog as cancelled, so the caller sees no accepted operator; nothing is
        // written to the message line.
        endDialog(ui::IDCANCEL);
        return 0;
    }
    return 0;
}

void CLogin::onOK()
{
    Check(getDlgItemText(kUser), getDlgItemText(kPassword));
}

void CLogin::ShowMessage(int stringId)
{
    setDlgItemText(kMessage, tr(stringId));
}

void CLogin::EnableInput(bool enable)
{
    for (int id : {static_cast<int>(kRememberMe), static_cast<int>(kAutoLogin), ui::IDOK, ui::IDCANCEL})
        ui::ControlRef(getDlgItem(id)).enableWindow(enable);
}

ui::LResult CLogin::windowProc(ui::MsgId message, ui::WParam w, ui::LParam l)
{
    if (message == WM_AUTO_LOGIN) {
        // A refused automatic login gives the boxes and buttons back, so that someone can try by
        // hand.
        if (!Check(getDlgItemText(kUser), getDlgItemText(kPassword)))
            EnableInput(true);
        return 0;
    }
    return ui::Dialog::windowProc(message, w, l);
}

}  // namespace relayhub
