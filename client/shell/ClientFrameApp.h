#pragma once
// The application object as the main frame sees it (IFrameApp): the
// session of CVQ_OstrelApp, its rights check and error box, the login
// dialog's confirmation before closing, the screen lock and the About box.
// GUI thread.

#include "client/shell/CVQ_OstrelApp.h"
#include "IFrameApp.h"

class ClientFrameApp : public IFrameApp {
public:
    explicit ClientFrameApp(CVQ_OstrelApp& app) : m_app(app) {}

    QString AppName() override;
    std::u16string UserName() override;
    int CheckRight(unsigned mask, bool showMessage) override;
    bool CheckUserOnExit() override;
    bool ConfirmExitLogin(ui::WindowHandle parent) override;
    void ShowErrorBox(const std::u16string& text) override;
    void OnLockTimer(ui::WindowHandle frame, int lockMinutes) override;
    void OnLockSystem(ui::WindowHandle frame) override;
    void OnAppAbout(ui::WindowHandle frame) override;
    bool Relogin(ui::WindowHandle frame) override;
    bool IsAdministrator() override { return m_app.m_nRight == 0; }

private:
    CVQ_OstrelApp& m_app;
};
