/*
 * Takes a new password typed twice and ends with IDOK only when the entries are equal and not
 * empty; onOK stores the password before it ends the dialog, so a caller finds it there after
 * IDOK.
 */
#include "sharedwindows/CFirstRunDlg.h"

#include <QLineEdit>

#include "lang/CLanguage2.h"
#include "sharedwindows/LoginTexts.h"
#include "toolkit/Translate.h"
#include "ui/Codes.h"
#include "ui/MessageBox.h"

bool CFirstRunDlg::onInitDialog()
{
    Dialog::onInitDialog();
    CLanguage2::instance()->TranslateDialog(handle(), kTemplateId);
    for (int id : {kPasswordEdit, kRepeatEdit})
        if (auto* edit = control<QLineEdit>(id))
            edit->setMaxLength(kMaxPassword);
    centerWindow();
    return true;
}

void CFirstRunDlg::onOK()
{
    const QString password = getDlgItemText(kPasswordEdit);
    const QString repeat = getDlgItemText(kRepeatEdit);
    int refusal = 0;
    // Emptiness is tested first: two empty fields are equal and would otherwise pass.
    if (password.isEmpty())
        refusal = kStrPasswordEmpty;
    else if (password != repeat)
        refusal = kStrPasswordsDiffer;
    // A refusal leaves the dialog open and both entries as typed.
    if (refusal != 0) {
        ui::messageBox(handle(), tr(refusal), ui::MB_OK | ui::MB_ICONWARNING);
        if (ui::Wnd* edit = ui::Wnd::fromHandle(getDlgItem(kPasswordEdit)))
            edit->setFocus();
        return;
    }
    m_password = password;
    endDialog(ui::IDOK);
}
