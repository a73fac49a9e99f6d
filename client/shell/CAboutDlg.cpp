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
    QIcon icon;
    if (QFileInfo(softIcon).isFile())
        icon = QIcon(softIcon);
    if (icon.isNull())
        icon = QIcon(QString::fromStdString((tarvo::paths::ResourceDir("client") / "icons" / "128.png").string()));
    setIcon(icon);
    setDlgItemText(kVersion, VersionText());
    centerWindow();
    return true;
}
