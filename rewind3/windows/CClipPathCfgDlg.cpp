/*
 * Lets the operator choose the clip folder: it is loaded from the settings into m_clipFolder,
 * shown through the data exchange, and a newly browsed one is stored at once, without waiting for
 * OK.
 */
#include "rewind3/windows/CClipPathCfgDlg.h"

#include "lang/CLanguage2.h"
#include "textids/Rewind3.h"
#include "ui/DataExchange.h"
#include "ui/FileDialogs.h"

CClipPathCfgDlg::CClipPathCfgDlg(playback::RewindSettings& settings, ui::WindowHandle parent)
    : ui::Dialog(kTemplateId, parent), m_settings(settings)
{
    onCommand(ui::BN_CLICKED, kBrowse, [this] {
        // The browser opens on the folder in the field.
        const auto chosen = ui::FileDialogs::chooseFolder(handle(), getDlgItemText(kFolderEdit).trimmed());
        // No choice or an empty path leaves the field and the stored folder as they were.
        if (!chosen || chosen->isEmpty())
            return;
        m_clipFolder = *chosen;
        m_settings.SetClipFolder(m_clipFolder.toStdString());
        // False moves the member into the field, so m_clipFolder has to be set before this.
        updateData(false);
    });
}

bool CClipPathCfgDlg::onInitDialog()
{
    CLanguage2& lang = *CLanguage2::instance();
    lang.TranslateDialog(handle(), kTemplateId);
    setDlgItemText(kLabel, lang.TranslateString(textids::rewind3::kChooseFolder));
    setDlgItemText(ui::IDOK, lang.TranslateString(textids::rewind3::kOK));
    setDlgItemText(ui::IDCANCEL, lang.TranslateString(textids::rewind3::kCancel));
    m_clipFolder = QString::fromStdString(m_settings.ClipFolder());
    updateData(false);
    return true;
}

void CClipPathCfgDlg::doDataExchange(ui::DataExchange& dx)
{
    dx.text(kFolderEdit, m_clipFolder);
}
