/*
 * Fills the About dialog once, as it opens: both constructors end in the one that stores the
 * version text and icon, and onInitDialog writes them into the controls.
 */
#include "sharedwindows/CAboutDlg.h"

#include "sharedwindows/SoftIcon.h"
#include "lang/CLanguage2.h"
#include "textids/Common.h"

#include <utility>

CAboutDlg::CAboutDlg(ui::WindowHandle parent) : CAboutDlg(parent, VersionText(), LoadSoftIcon()) {}

CAboutDlg::CAboutDlg(ui::WindowHandle parent, QString versionText, QIcon icon)
    : Dialog(kTemplateId, parent), m_versionText(std::move(versionText)), m_icon(std::move(icon))
{
}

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
    setDlgItemText(kSuiteLine,
                   CLanguage2::instance()->TranslatePublicString(textids::common::kTarvoVideoSurveillanceSuite));
    setIcon(m_icon);
    setDlgItemText(kVersion, m_versionText);
    centerWindow();
    return true;
}
