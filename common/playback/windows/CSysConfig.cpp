/*
 * Lets the user edit two folders on a page hosted inside an outer dialog. The folders live both in
 * members and in edit controls: updateData(false) writes the members to the edits and
 * updateData(true) reads them back. Browsing and OK both depend on reading the edits before going
 * on.
 */
#include "playback/windows/CSysConfig.h"

#include <QFileInfo>

#include "lang/CLanguage2.h"
#include "ui/DataExchange.h"
#include "ui/FileDialogs.h"

namespace {

constexpr int kStringChooseFolder = 37;
constexpr int kStringOk = 50;
constexpr int kStringCancel = 51;
constexpr int kButtonRow = 40;

}  // namespace

CConfigDlg::CConfigDlg() : ui::Dialog(kTemplateId)
{
    onCommand(ui::BN_CLICKED, kDownloadBrowse, [this] { Browse(m_downloadFolder, QStringLiteral("Download")); });
    onCommand(ui::BN_CLICKED, kCaptureBrowse, [this] { Browse(m_captureFolder, QStringLiteral("Capture")); });
}

QString CConfigDlg::FolderWithLeaf(const QString& chosen, const QString& leaf)
{
    return chosen.endsWith(QLatin1Char('/')) ? chosen + leaf : chosen + QLatin1Char('/') + leaf;
}

bool CConfigDlg::onInitDialog()
{
    updateData(false);
    CLanguage2::instance()->TranslateDialog(handle(), kTemplateId);
    return true;
}

void CConfigDlg::doDataExchange(ui::DataExchange& dx)
{
    dx.text(kDownloadEdit, m_downloadFolder);
    dx.text(kCaptureEdit, m_captureFolder);
}

QString CConfigDlg::StartOfBrowse(const QString& field, const QString& leaf)
{
    // "D:/Rec/Capture" with leaf "Capture" opens at "D:/Rec"; with a trailing slash the file name
    // is empty, so the field itself is used.
    const QFileInfo info(field);
    return info.fileName() == leaf ? info.path() : field;
}

void CConfigDlg::Browse(QString& folder, const QString& leaf)
{
    updateData(true);
    const auto chosen = ui::FileDialogs::chooseFolder(handle(), StartOfBrowse(folder, leaf),
                                                      CLanguage2::instance()->TranslateString(kStringChooseFolder));
    if (!chosen || chosen->isEmpty())
        return;
    // Both edits are read again because the write below refreshes both, and the other field must
    // keep its text.
    updateData(true);
    folder = FolderWithLeaf(*chosen, leaf);
    updateData(false);
}

bool CSysConfig::onInitDialog()
{
    CLanguage2& lang = *CLanguage2::instance();
    setDlgItemText(ui::IDOK, lang.TranslateString(kStringOk));
    setDlgItemText(ui::IDCANCEL, lang.TranslateString(kStringCancel));
    if (!m_page.createChild(handle()))
        return true;
    const ui::Rect client = getClientRect();
    // The bottom 40 units stay free for the buttons: a client height of 300 gives a page of 260.
    m_page.moveWindow(client.left, client.top, client.width(), client.height() - kButtonRow);
    m_page.showWindow(ui::SW_SHOW);
    return true;
}

void CSysConfig::onOK()
{
    // Read before the base class ends the dialog; without a page there is nothing to read.
    if (m_page)
        m_page.updateData(true);
    Dialog::onOK();
}
