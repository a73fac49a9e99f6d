#pragma once
// The lock dialog (283 in the Client, 331 in Relayhub; caption
// "系统已锁定..."): covers the program until the logged-in operator types
// his name and password again. It cannot be
// closed (Escape, Alt+F4 and the close command do nothing); after
// kIdleTicks seconds without input it shrinks into a 150 × 28 strip at the
// top right of the main window, and a caption double-click restores or
// shrinks it. The password is checked against the stored hash through the
// program's LoginCheck (one text for any refusal, back-off after repeated
// failures, failures in LOG).
//
// GUI thread. doModal() ends only with 0, after a correct entry.

#include <QString>

#include "store/LoginCheck.h"
#include "ui/Dialog.h"

class CLockDlg : public ui::Dialog {
public:
    static constexpr int kTemplateId = 283;
    static constexpr int kUserEdit = 1274;
    static constexpr int kPasswordEdit = 1275;
    static constexpr unsigned kIdleTimer = 1000;
    static constexpr unsigned kIdlePeriodMs = 1000;
    static constexpr int kIdleTicks = 5;
    static constexpr int kStripWidth = 150;
    static constexpr int kStripHeight = 28;

    // frame: the main window the strip sits on; user: the logged-in user;
    // logins: the program's check, which outlives the dialog.
    CLockDlg(ui::WindowHandle frame, QString user, tarvo::store::LoginCheck& logins, int templateId = kTemplateId);

    bool Shrunk() const { return m_shrunk; }
    int IdleTicks() const { return m_idleTicks; }

    ui::LResult windowProc(ui::MsgId message, ui::WParam w, ui::LParam l) override;
    bool preTranslateMessage(ui::Msg& msg) override;

protected:
    bool onInitDialog() override;
    void onOK() override;
    void onCancel() override {}

private:
    void Shrink(int offsetFromRight);
    void Restore();

    ui::WindowHandle m_frame;
    QString m_expectedUser;
    tarvo::store::LoginCheck& m_logins;
    int m_templateId;
    bool m_shrunk = false;
    ui::Rect m_savedRect;
    int m_idleTicks = 0;
};
