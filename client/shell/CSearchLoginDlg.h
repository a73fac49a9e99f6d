#pragma once
// The login that the devices of one search get (template 901): the user
// name and the password, prefilled, each at most 31 and 63 characters.
// GUI thread.

#include <QString>

#include "ui/Dialog.h"

class CSearchLoginDlg : public ui::Dialog {
public:
    static constexpr int kTemplateId = 901;
    static constexpr int kUserEdit = 1001;
    static constexpr int kPasswordEdit = 1002;
    static constexpr int kMaxUser = 31;
    static constexpr int kMaxPassword = 63;

    CSearchLoginDlg(ui::WindowHandle parent, const QString& user, const QString& password)
        : Dialog(kTemplateId, parent), m_user(user), m_password(password)
    {
    }

    // After IDOK: what was typed.
    const QString& User() const { return m_user; }
    const QString& Password() const { return m_password; }

protected:
    bool onInitDialog() override;
    void onOK() override;

private:
    QString m_user;
    QString m_password;
};
