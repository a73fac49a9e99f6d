/*
 * Fills the About box as it opens: the template is translated first, then the public text, icon
 * and version are set on top.
 */
#include "CAboutDlg.h"

#include "FwpushSettings.h"

#include "lang/CLanguage2.h"
#include "store/CommonHelpers.h"

#include <QIcon>
#include <filesystem>

namespace fwpush {

CAboutDlg::CAboutDlg(ui::WindowHandle parent) : ui::Dialog(kTemplateId, parent) {}

QString CAboutDlg::VersionText(std::uint32_t v) {
    return QStringLiteral("V%1.%2.%3.%4").arg(v >> 24).arg((v >> 16) & 0xFF).arg((v >> 8) & 0xFF).arg(v & 0xFF);
}

bool CAboutDlg::onInitDialog() {
    CLanguage2* lang = CLanguage2::instance();
    lang->TranslateDialog(handle(), kTemplateId);
    setDlgItemText(kPublicText, lang->TranslatePublicString(100077));
    const std::filesystem::path soft = tarvo::store::GetModuleDirectory() + "Soft.ico";
    std::error_code ec;
    // With an error code passed in, a failed file check gives false instead of throwing, and the
    // null icon then selects 128.png.
    QIcon icon = std::filesystem::is_regular_file(soft, ec) ? QIcon(QString::fromStdString(soft.string())) : QIcon();
    if (icon.isNull()) icon = QIcon(lang->programFolderPath() + QStringLiteral("/icons/128.png"));
    setIcon(icon, true);
    setDlgItemText(kVersionText, VersionText(GetFileVersion()));
    return true;
}

}  // namespace fwpush
