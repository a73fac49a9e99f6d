/*
 * Asks for a user name and password, prefilled from the constructor's values; only OK copies the
 * edits back, so a cancelled dialog keeps the old ones.
 */
#include "client/shell/CSearchLoginDlg.h"

#include <QLineEdit>

#include "lang/CLanguage2.h"
#include "ui/Codes.h"

bool CSearchLoginDlg::onInitDialog()
{
    Dialog::onInitDialog();
    CLanguage2::instance()->TranslateDialog(handle(), kTemplateId);
    if (auto* edit = control<QLineEdit>(kUserEdit)) edit->setMaxLength(kMaxUser);
    if (auto* edit = control<QLineEdit>(kPasswordEdit)) edit->setMaxLength(kMaxPassword);
    setDlgItemText(kUserEdit, m_user);
    setDlgItemText(kPasswordEdit, m_password);
    centerWindow();
    return true;
}

void CSearchLoginDlg::onOK()
{
    // Read before endDialog, while the controls still exist.
    m_user = getDlgItemText(kUserEdit);
    m_password = getDlgItemText(kPasswordEdit);
    endDialog(ui::IDOK);
}
