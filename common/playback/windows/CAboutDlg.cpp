/*
 * Fills in the About box when it opens, translating the template before the version text is set.
 */
#include "playback/windows/CAboutDlg.h"

#include "lang/CLanguage2.h"
#include "textids/Common.h"

#ifndef REWIND3_VERSION
#define REWIND3_VERSION 0, 0, 0, 0
#endif

namespace playback {

bool CAboutDlg::onInitDialog()
{
    CLanguage2& lang = *CLanguage2::instance();
    lang.TranslateDialog(handle(), kTemplateId);
    // The macro expands to a comma-separated list; missing numbers become 0, and more than four
    // don't compile.
    const int version[4] = {REWIND3_VERSION};
    setDlgItemText(kTextId, QStringLiteral("V%1.%2.%3.%4\n\n%5")
                                .arg(version[0])
                                .arg(version[1])
                                .arg(version[2])
                                .arg(version[3])
                                .arg(lang.TranslatePublicString(textids::common::kTarvoVideoSurveillanceSuite)));
    return true;
}

}  // namespace playback
