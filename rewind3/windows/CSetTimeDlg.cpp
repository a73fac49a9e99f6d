/*
 * Copies m_time into the picker at start and back only on OK, so cancelling leaves the caller's
 * value unchanged.
 */
#include "rewind3/windows/CSetTimeDlg.h"

#include <QTimeEdit>

#include "lang/CLanguage2.h"

bool CSetTimeDlg::onInitDialog()
{
    if (auto* edit = control<QTimeEdit>(kTimeCtrl))
        edit->setTime(m_time);
    CLanguage2::instance()->TranslateDialog(handle(), kTemplateId);
    return true;
}

void CSetTimeDlg::onOK()
{
    if (auto* edit = control<QTimeEdit>(kTimeCtrl))
        m_time = edit->time();
    Dialog::onOK();
}
