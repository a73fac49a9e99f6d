/*
 * Lets the operator tick parts of the configuration and pack them into an archive, or pick an
 * archive to import. The two buttons arrive as commands in windowProc and lead to OnExport or
 * OnImport, which ask for a file, check its name and call the archive functions of the store.
 * These report percentages through a callback that moves the progress bar, and hand back a text
 * that is shown if they fail.
 */
#include "client/shell/CConfigExport.h"

#include <QFileInfo>

#include "lang/CLanguage2.h"
#include "store/ConfigArchive.h"
#include "ui/Codes.h"
#include "ui/FileDialogs.h"
#include "ui/MessageBox.h"
#include "ui/Messages.h"
#include "ui/controls/ControlRef.h"
#include "ui/controls/ProgressCtrl.h"

namespace client {

namespace {

// Pairs of label and pattern separated by bars, with a double bar at the end.
constexpr const char* kFilter = "(*.cfg)|*.cfg|All Files (*.*)|*.*||";
constexpr int kChecks[] = {CConfigExport::kDevices, CConfigExport::kSchedules, CConfigExport::kLinkage,
                           CConfigExport::kMaps, CConfigExport::kLocal, CConfigExport::kUsers,
                           CConfigExport::kLogs, CConfigExport::kAlarms, CConfigExport::kSounds};

QString Text(int id) { return CLanguage2::instance()->TranslateString(id); }

}  // namespace

bool CConfigExport::onInitDialog()
{
    Dialog::onInitDialog();
    CLanguage2::instance()->TranslateDialog(handle(), kTemplateId);
    ui::ProgressCtrl(getDlgItem(kProgress)).setRange(0, 100);
    // Everything starts ticked, so the operator removes what the export should leave out.
    for (int id : kChecks) checkDlgButton(id, true);
    ShowProgress(false);
    return true;
}

void CConfigExport::ShowProgress(bool show) { ui::ControlRef(getDlgItem(kProgress)).showWindow(show); }

void CConfigExport::SetProgress(int percent) { ui::ProgressCtrl(getDlgItem(kProgress)).setPos(percent); }

bool CConfigExport::NameFits(const QString& path)
{
    // Only the last path component counts, not its folders: a name of 64 characters passes, one of
    // 65 is refused with the message.
    if (QFileInfo(path).fileName().size() <= kMaxFileName) return true;
    ui::messageBox(handle(), Text(kStrNameTooLong), getWindowText(), ui::MB_OK | ui::MB_ICONWARNING);
    return false;
}

void CConfigExport::OnExport()
{
    bool any = false;
    for (int id : kChecks) any = any || isDlgButtonChecked(id);
    if (!any) {
        ui::messageBox(handle(), Text(kStrChooseParts), getWindowText(), ui::MB_OK | ui::MB_ICONWARNING);
        return;
    }
    const std::optional<QString> chosen =
        ui::FileDialogs::saveFile(handle(), QString::fromLatin1(kFilter), QStringLiteral("VMS Config.cfg"),
                                  QStringLiteral("cfg"));
    // A cancelled file dialog ends the export silently; the name is tested only when there is one,
    // so its message cannot appear after a cancel.
    if (!chosen || !NameFits(*chosen)) return;
    QString path = chosen->left(2047);
    if (!path.contains(QStringLiteral(".cfg"))) path += QStringLiteral(".cfg");
    // Read from the boxes at this point, after the file dialog has closed.
    tarvo::store::ArchiveSelection selection;
    selection.alarms = isDlgButtonChecked(kAlarms);
    selection.devicesAndGroups = isDlgButtonChecked(kDevices);
    selection.maps = isDlgButtonChecked(kMaps);
    selection.sounds = isDlgButtonChecked(kSounds);
    ShowProgress(true);
    std::string message;
    const int done = tarvo::store::ExportConfigArchive(
        path.toStdString(), selection,
        [this](int percent) { SetProgress(percent); }, message);
    // Nonzero means success; on zero the text filled in by the store is shown instead.
    if (done)
        ui::messageBox(handle(), Text(kStrExported), getWindowText(), ui::MB_OK);
    else
        ui::messageBox(handle(), QString::fromStdString(message), QStringLiteral("Warning"),
                       ui::MB_OK | ui::MB_ICONWARNING);
    // Reached on success and failure alike, and only after the message box is closed, so the bar
    // stays visible behind it.
    ShowProgress(false);
}

void CConfigExport::OnImport()
{
    const std::optional<QString> chosen = ui::FileDialogs::openFile(handle(), QString::fromLatin1(kFilter));
    // As in the export, a cancel or an overlong name leaves before anything is read or shown as
    // progress.
    if (!chosen || !NameFits(*chosen)) return;
    ShowProgress(true);
    std::string message;
    const int done = tarvo::store::ImportConfigArchive(
        chosen->toStdString(),
        [this](int percent) { SetProgress(percent); }, message);
    if (done)
        ui::messageBox(handle(), Text(kStrImported), getWindowText(), ui::MB_OK);
    else
        ui::messageBox(handle(), QString::fromStdString(message), QStringLiteral("Warning"),
                       ui::MB_OK | ui::MB_ICONWARNING);
    ShowProgress(false);
}

ui::LResult CConfigExport::windowProc(ui::MsgId message, ui::WParam w, ui::LParam l)
{
    // A button click carries its notification code in the high word, its control id in the low
    // word and the control's handle in l; the test for nonzero l keeps out menu commands, which
    // have none.
    if (message == ui::WM_COMMAND && ui::hiWord(w) == ui::BN_CLICKED && l != 0) {
        if (ui::loWord(w) == kExportButton) {
            OnExport();
            return 0;
        }
        if (ui::loWord(w) == kImportButton) {
            OnImport();
            return 0;
        }
    }
    return Dialog::windowProc(message, w, l);
}

}  // namespace client
