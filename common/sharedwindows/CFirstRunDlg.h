#pragma once
// The first-run dialog (template 900): asks for the first password of the
// administrator of a new database (the Client's on a home whose Data/ holds
// neither database nor backup, Relayhub's when its administrator has none),
// twice. An empty password or two that differ are refused. Each program
// brings the template and texts 9006 and 9007. GUI thread.

#include <QString>

#include "ui/Dialog.h"

class CFirstRunDlg : public ui::Dialog {
public:
    static constexpr int kTemplateId = 900;
    static constexpr int kPasswordEdit = 1001;
    static constexpr int kRepeatEdit = 1002;
    static constexpr int kMaxPassword = 31;

    explicit CFirstRunDlg(ui::WindowHandle parent = ui::WindowHandle::None) : Dialog(kTemplateId, parent) {}

    // After IDOK.
    const QString& Password() const { return m_password; }

protected:
    bool onInitDialog() override;
    void onOK() override;

private:
    QString m_password;
};
