#include "rewind3/windows/CClipPathCfgDlg.h"

#include "lang/CLanguage2.h"
#include "ui/DataExchange.h"
#include "ui/FileDialogs.h"

CClipPathCfgDlg::CClipPathCfgDlg(playback::RewindSettings& settings, ui::WindowHandle parent)
    : ui::Dialog(kTemplateId, parent), m_settings(settings)
{
    onCommand(ui::BN_CLICKED, kBrowse, [this] {
        // The browser opens on the folder in the field.
        const auto chosen = ui::FileDialogs::chooseFolder(handle(), getDlgItemText(kFolderEdit).trimmed());
        if (!chosen || chosen->isEmpty())
            return;
        m_clipFolder = *chosen;
        m_settings.SetClipFolder(m_clipFolder.toStdString());
        updateData(false);
    });
}

bool CClipPathCfgDlg::onInitDialog()
{
    CLanguage2& lang = *CLanguage2::instance();
    lang.TranslateDialog(handle(), kTemplateId);
    setDlgItemText(kLabel, lang.TranslateString(37));
    setDlgItemText(ui::IDOK, lang.TranslateString(50));
    setDlgItemText(ui::IDCANCEL, lang.TranslateString(51));
    m_clipFolder = QString::fromStdString(m_settings.ClipFolder());
    updateData(false);
    return true;
}

void CClipPathCfgDlg::doDataExchange(ui::DataExchange& dx)
{
    dx.text(kFolderEdit, m_clipFolder);
}
