/*
 * Passes each call of the main frame on to the one CVQ_OstrelApp it refers to, converting between
 * QString and UTF-16 strings on the way. It keeps no state of its own, so the application object
 * must outlive it.
 */
#include "ClientFrameApp.h"

#include "client/shell/CLogin.h"
#include "ui/Codes.h"

QString ClientFrameApp::AppName() { return m_app.AppName(); }

std::u16string ClientFrameApp::UserName() { return m_app.m_strUserName.toStdU16String(); }

int ClientFrameApp::CheckRight(unsigned mask, bool showMessage) { return m_app.CheckRight(mask, showMessage); }

bool ClientFrameApp::CheckUserOnExit() { return m_app.m_bCheckUserOnExit != 0; }

bool ClientFrameApp::ConfirmExitLogin(ui::WindowHandle parent)
{
    // Only the dialog's result counts; the session keeps its user.
    CLogin login(parent, CLogin::kModeConfirmExit);
    return login.doModal() == ui::IDOK;
}

void ClientFrameApp::ShowErrorBox(const std::u16string& text) { m_app.ShowErrorBox(QString::fromStdU16String(text)); }

void ClientFrameApp::OnLockTimer(ui::WindowHandle frame, int lockMinutes)
{
    m_app.GetScreenLock().OnTimer(frame, lockMinutes);
}

void ClientFrameApp::OnLockSystem(ui::WindowHandle frame) { m_app.GetScreenLock().OnLockSystem(frame); }

void ClientFrameApp::OnAppAbout(ui::WindowHandle frame) { m_app.OnAppAbout(frame); }

bool ClientFrameApp::Relogin(ui::WindowHandle frame)
{
    CLogin login(frame, CLogin::kModeRelogin);
    // On a cancel the session keeps both its user and his right level.
    if (login.doModal() != ui::IDOK) return false;
    m_app.m_strUserName = login.UserName();
    m_app.m_nRight = login.Right();
    return true;
}
