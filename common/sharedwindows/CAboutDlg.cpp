#include "sharedwindows/CAboutDlg.h"

#include "sharedwindows/SoftIcon.h"
#include "lang/CLanguage2.h"

QString CAboutDlg::VersionText()
{
    return QString("V%1.%2.%3.%4")
        .arg(TARVO_VERSION_MAJOR)
        .arg(TARVO_VERSION_MINOR)
        .arg(TARVO_VERSION_PATCH)
        .arg(TARVO_VERSION_TWEAK);
}

bool CAboutDlg::onInitDialog()
{
    Dialog::onInitDialog();
    CLanguage2::instance()->TranslateDialog(handle(), kTemplateId);
    setDlgItemText(kSuiteLine, CLanguage2::instance()->TranslatePublicString(100077));
    setIcon(LoadSoftIcon());
    setDlgItemText(kVersion, VersionText());
    centerWindow();
    return true;
}
