/*
 * Fills the about box when it opens: the translated texts, the suite line, an icon and the
 * four-part version. The icon comes from the home folder if a usable file lies there, otherwise
 * from the skin, so the box opens even without that file.
 */
#include "client/shell/CAboutDlg.h"

#include <QFileInfo>
#include <QIcon>

#include "Skin.h"
#include "lang/CLanguage2.h"
#include "paths/Paths.h"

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
    const QString softIcon = QString::fromStdString((tarvo::paths::Home() / "Soft.ico").string());
    // The home's Soft.ico (a plain file), else the program's icon.
    QIcon icon;
    if (const QFileInfo file(softIcon); file.isFile() && !file.isSymLink())
        icon = QIcon(softIcon);
    // An icon made from an undecodable file need not be null, but it offers no sizes; testing both
    // catches it.
    if (icon.isNull() || icon.availableSizes().isEmpty())
        icon = LoadSkinIcon(96);
    setIcon(icon);
    setDlgItemText(kVersion, VersionText());
    centerWindow();
    return true;
}
