/*
 * Fits the shared user management dialog to the relay: RelaySettings supplies the rights, name
 * rules and picture, while AppSession passes the dialog's questions about the logged-in operator
 * on to the application object and brings changes of his own account back to it.
 */
#include "relayhub/app/CUserManage.h"

#include "lang/CLanguage2.h"
#include "relayhub/app/CVQ_RelayhubApp.h"

namespace relayhub {

namespace {

constexpr int kStrRenameNeedsPassword = 9011;

}  // namespace

CUserManage::CUserManage(ui::WindowHandle parent, CVQ_RelayhubApp& app)
    : sharedwindows::CUserManage(parent, m_appSession, RelaySettings()), m_appSession(app)
{
}

sharedwindows::CUserManage::Settings CUserManage::RelaySettings()
{
    Settings settings;
    settings.rights.assign(std::begin(kRights), std::end(kRights));
    settings.plainCharacters = true;
    settings.ownRenameNeedsPassword = kStrRenameNeedsPassword;
    settings.userPicture =
        QImage(CLanguage2::instance()->programFolderPath() + QStringLiteral("/bitmaps/%1.png").arg(kUserPicture));
    return settings;
}

int CUserManage::AppSession::Right() const { return m_app.Right(); }

QString CUserManage::AppSession::UserName() const { return m_app.UserName(); }

// The right stays as it was, since only the name and password changed. An empty password is
// skipped because SetOperator would replace the stored credentials with it.
void CUserManage::AppSession::OwnAccountChanged(const QString& name, const QString& password)
{
    // The relay logs in with the operator's credentials; a rename comes
    // with the password typed.
    if (!password.isEmpty()) m_app.SetOperator(name, password, m_app.Right());
}

}  // namespace relayhub
