/*
 * Edits the recording settings in the LocalCfgRecord it was given. The constructor copies the
 * numeric fields and onInitDialog loads the rest into the controls; the record itself is written
 * only by SaveRecordPage, after its last check has passed. The snapshot folder exists in two
 * forms: ShownFolder turns the stored drive letter form into the local path on show, and
 * StoredFolder turns the edited text back through DriveLetterForm on save. Drive sizes and the
 * check of a chosen folder run on worker queues, whose second function then updates the controls.
 */
#include "client/dialogs/CLocalRecord.h"

#include <filesystem>

#include "client/dialogs/SettingsLists.h"
#include "lang/CLanguage2.h"
#include "paths/Paths.h"
#include "ui/Codes.h"
#include "ui/DataExchange.h"
#include "ui/FileDialogs.h"
#include "ui/MessageBox.h"
#include "ui/controls/ControlRef.h"
#include "ui/controls/Edit.h"
#include "ui/controls/ListCtrl.h"

namespace client {

namespace {

constexpr int kStrChoosePath = 181;    // "选择路径"
constexpr int kStrNoDisk = 203;        // "至少要选择一个磁盘"
constexpr int kStrDriveColumn = 229;   // "录像盘符"
constexpr int kStrTotalColumn = 230;   // "总大小(G)"
constexpr int kStrFreeColumn = 231;    // "剩余大小(G)"
constexpr int kStrNotOnADrive = 9701;  // the chosen folder lies on no record drive
constexpr double kGiB = 1024.0 * 1024.0 * 1024.0;

QString Tr(int id) { return CLanguage2::instance()->TranslateString(id); }

// Compares whole path components, not text, so the root /mnt/d does not take in the folder
// /mnt/data. A folder equal to the root counts as within it.
bool IsWithin(const std::filesystem::path& folder, const std::filesystem::path& root)
{
    auto f = folder.begin();
    for (auto r = root.begin(); r != root.end(); ++r, ++f) {
        if (r->empty()) continue;  // a trailing separator
        if (f == folder.end() || *f != *r) return false;
    }
    return true;
}

}  // namespace

QString CLocalRecord::DriveLetterForm(const QString& folder, bool resolveLinks)
{
    namespace fs = std::filesystem;
    // Folder and roots must go through the same treatment, since a link or ".." left in only one
    // of them would make the component comparison fail. weakly_canonical also accepts a path whose
    // last parts do not exist yet.
    const auto resolved = [resolveLinks](const fs::path& path) {
        return resolveLinks ? fs::weakly_canonical(path) : path.lexically_normal();
    };
    const fs::path chosen = resolved(fs::path(folder.toStdString()));
    for (const char letter : tarvo::paths::RecordDrives()) {
        const fs::path root = resolved(tarvo::paths::RecordDriveRoot(letter));
        // An empty root has no components to differ, so IsWithin would accept every folder for it;
        // hence the separate test.
        if (root.empty() || !IsWithin(chosen, root)) continue;
        QString form = QStringLiteral("%1:\\").arg(QChar::fromLatin1(letter));
        const fs::path rest = chosen.lexically_relative(root);
        // The relative path of the root itself is ".", which is skipped and leaves just the
        // letter, colon and backslash. Every part adds its own backslash, so the form always ends
        // in one.
        for (const fs::path& part : rest)
            if (!part.empty() && part != ".") form += QString::fromStdString(part.string()) + QLatin1Char('\\');
        return form;
    }
    return QString();
}

QString CLocalRecord::ShownFolder(const QString& driveLetterForm)
{
    const std::filesystem::path local = tarvo::paths::FromWindowsPath(driveLetterForm.toStdString());
    return local.empty() ? driveLetterForm : QString::fromStdString(local.string());
}

std::optional<QString> CLocalRecord::StoredFolder(const QString& shown)
{
    // Accepts an ASCII letter and a colon, followed by nothing or a separator: "D:", "D:\Snap" and
    // "D:/Snap" pass, "D:Snap" does not. isLetter alone would also take letters of other scripts,
    // hence the bound of 0x80.
    const bool driveForm = shown.size() >= 2 && shown[1] == QLatin1Char(':') && shown[0].isLetter() &&
                           shown[0].unicode() < 0x80 &&
                           (shown.size() == 2 || shown[2] == QLatin1Char('\\') || shown[2] == QLatin1Char('/'));
    // A drive form text is cut at 127 characters, while a local folder whose converted form is
    // longer is refused below.
    if (shown.isEmpty() || driveForm) return shown.left(kMaxPicPathChars);
    // Links are not followed here, because this runs on the GUI thread during a save and must not
    // wait for a disk.
    const QString form = DriveLetterForm(shown, false);
    if (form.isEmpty() || form.size() > kMaxPicPathChars) return std::nullopt;
    return form;
}

// Keeps a reference to cfg, which must outlive the page. The numbers are copied because the data
// exchange writes into these members, and a refused entry must not reach the record.
CLocalRecord::CLocalRecord(LocalCfgRecord& cfg)
    : ui::Dialog(kTemplateId),
      m_cfg(cfg),
      m_recSaveOfDay(cfg.RecSaveOfDay),
      m_alarmRecSaveOfDay(cfg.AlarmRecSaveOfDay),
      m_driveReserved(cfg.DriveReserved)
{
    onCommand(ui::BN_CLICKED, kChoosePicPath, [this] { OnChoosePicPath(); });
    onCommand(ui::BN_CLICKED, kDeleteByFile, [this] { OnDeleteByFile(); });
    onCommand(ui::EN_CHANGE, kDriveReserved, [this] { OnDriveReservedChanged(); });
}

void CLocalRecord::ShowVolumeControls(bool show)
{
    ui::ControlRef(getDlgItem(kVolumeLabel)).showWindow(show);
    ui::ControlRef(getDlgItem(kVolumeSize)).showWindow(show);
}

bool CLocalRecord::onInitDialog()
{
    CLanguage2::instance()->TranslateDialog(handle(), kTemplateId);
    FillDriveList();
    m_picPath = ShownFolder(QString::fromStdU16String(m_cfg.PicPath).left(kMaxPicPathChars));
    // 1 means stop recording and 2 means delete the oldest; with another value neither choice is
    // checked.
    if (m_cfg.RecProc_Full == 1) {
        checkDlgButton(kStopRecording, true);
        ShowVolumeControls(false);
        ui::ControlRef(getDlgItem(kDeleteByFile)).showWindow(false);
        ui::ControlRef(getDlgItem(kDeleteByDay)).showWindow(false);
        // The button is checked although it was just hidden. Only a DelPro of 3 selects deletion
        // by day; all other values select by file.
        checkDlgButton(m_cfg.DelPro == 3 ? kDeleteByDay : kDeleteByFile, true);
    } else if (m_cfg.RecProc_Full == 2) {
        checkDlgButton(kDeleteOldest, true);
        checkDlgButton(m_cfg.DelPro == 3 ? kDeleteByDay : kDeleteByFile, true);
        // The volume size goes with deletion by file only, so it is hidden for deletion by day.
        ShowVolumeControls(m_cfg.DelPro != 3);
    }
    settings::SelectNumber(ui::ComboBox(getDlgItem(kVolumeSize)), m_cfg.VolumeSize);
    settings::SelectNumber(ui::ComboBox(getDlgItem(kRecPacket)), m_cfg.RecPacket);
    ui::Edit(getDlgItem(kPicPath)).limitText(kMaxShownFolderChars);
    // OnDriveReservedChanged falls back to this text, so it is set before the edit is filled.
    m_reservedShown = QString::number(m_driveReserved);
    updateData(false);
    return true;
}

// Serves both directions: onInitDialog fills the controls through it and SaveRecordPage reads them
// back. The range 1 to 500 is repeated in OnDriveReservedChanged, and the two must agree.
void CLocalRecord::doDataExchange(ui::DataExchange& dx)
{
    dx.integer(kRecSaveOfDay, m_recSaveOfDay, 0, 600);
    dx.integer(kAlarmRecSaveOfDay, m_alarmRecSaveOfDay, 0, 600);
    dx.integer(kDriveReserved, m_driveReserved, 1, 500);
    dx.text(kPicPath, m_picPath, kMaxShownFolderChars);
}

// Adds one row per record drive at once and fills in the sizes later. SaveRecordPage takes the
// drive letter from the first character of column 0, so that text must keep starting with it.
void CLocalRecord::FillDriveList()
{
    const ui::ListCtrl list(getDlgItem(kDriveList));
    list.setExtendedStyle(ui::LVS_EX_CHECKBOXES | ui::LVS_EX_FULLROWSELECT);
    list.setCheckBoxes(true);
    list.insertColumn(0, Tr(kStrDriveColumn), ui::LVCFMT_CENTER, 70);
    list.insertColumn(1, Tr(kStrTotalColumn), ui::LVCFMT_CENTER, 150);
    list.insertColumn(2, Tr(kStrFreeColumn), ui::LVCFMT_CENTER, 150);
    struct Sizes {
        std::int64_t total, free;
    };
    const QString reading = QStringLiteral("...");  // a drive's sizes until they come
    // A negative size gives a blank cell. Otherwise bytes become GiB with two decimals: 1610612736
    // gives 1.50.
    const auto gib = [](std::int64_t bytes) {
        return bytes < 0 ? QString() : QString::number(double(bytes) / kGiB, 'f', 2);
    };
    for (const char letter : tarvo::paths::RecordDrives()) {
        const int row = list.insertItem(list.getItemCount(), QStringLiteral("%1:").arg(QChar::fromLatin1(letter)));
        list.setItemText(row, 1, reading);
        list.setItemText(row, 2, reading);
        // RecDrive is a plain run of letters: "DF" checks the rows of D and F.
        list.setCheck(row, m_cfg.RecDrive.find(char16_t(letter)) != std::u16string::npos);
        // The first function gets the root by value and touches no control. The second one relies
        // on the row number captured here, which holds because rows are only ever appended to this
        // list.
        m_sizes.run(
            [root = tarvo::paths::RecordDriveRoot(letter)](std::stop_token) {
                return Sizes{tarvo::paths::TotalSpaceBytes(root), tarvo::paths::FreeSpaceBytes(root)};
            },
            [list, row, gib](Sizes sizes) {
                list.setItemText(row, 1, gib(sizes.total));
                list.setItemText(row, 2, gib(sizes.free));
            });
    }
}

// Choosing by file implies deleting the oldest, so the opposite choices are cleared and both
// matching ones set, which keeps the four buttons consistent for SaveRecordPage.
void CLocalRecord::OnDeleteByFile()
{
    checkDlgButton(kDeleteByDay, false);
    checkDlgButton(kStopRecording, false);
    checkDlgButton(kDeleteByFile, true);
    checkDlgButton(kDeleteOldest, true);
    ShowVolumeControls(true);
}

// Checks the text at each change and puts the last good one back when it is bad: typing a 1 after
// "50" gives 501, which returns to "50". An emptied field is restored in the same way.
void CLocalRecord::OnDriveReservedChanged()
{
    const QString text = getDlgItemText(kDriveReserved);
    bool digits = !text.isEmpty() && text.size() <= 3;
    for (const QChar c : text) digits = digits && c >= QLatin1Char('0') && c <= QLatin1Char('9');
    const int value = digits ? text.toInt() : 0;
    if (!digits || value < 1 || value > 500) {
        // Setting the text can raise the change notification again. The comparison ends that round
        // even when the remembered text is itself out of range, as with a stored 0.
        if (text != m_reservedShown) setDlgItemText(kDriveReserved, m_reservedShown);
        return;
    }
    m_reservedShown = text;
}

void CLocalRecord::OnChoosePicPath()
{
    if (m_pathCheck.busy()) return;
    const auto chosen = ui::FileDialogs::chooseFolder(handle(), QString(), Tr(kStrChoosePath));
    if (!chosen || chosen->isEmpty()) return;
    // The drives' roots are looked at on the disk: the button waits meanwhile.
    const ui::ControlRef button(getDlgItem(kChoosePicPath));
    button.enableWindow(false);
    // DriveLetterForm follows links on the disk here, which can take long, so it runs on the
    // worker with its own copy of the folder.
    m_pathCheck.run([folder = *chosen](std::stop_token) { return DriveLetterForm(folder); },
                    [this, button](const QString& form) {
                        // Comes before the check of the result, so that a refused folder also
                        // leaves the button usable.
                        button.enableWindow(true);
                        if (form.isEmpty() || form.size() > kMaxPicPathChars) {
                            ui::messageBox(handle(), Tr(kStrNotOnADrive), ui::MB_OK);
                            return;
                        }
                        // Only the edit changes here; m_picPath gets the text when SaveRecordPage
                        // calls updateData.
                        setDlgItemText(kPicPath, ShownFolder(form));
                    });
}

// Every check that can refuse comes before the first write to m_cfg, and new checks must stay
// there, or a refusal would leave the record half changed.
bool CLocalRecord::SaveRecordPage()
{
    if (!updateData(true)) return false;
    std::u16string drives;
    const ui::ListCtrl list(getDlgItem(kDriveList));
    for (int row = 0; row < list.getItemCount(); ++row)
        if (list.getCheck(row)) drives += list.getItemText(row, 0).left(1).toStdU16String();
    if (drives.empty()) {
        ui::messageBox(handle(), Tr(kStrNoDisk), ui::MB_OK);
        return false;
    }
    const std::optional<QString> picPath = StoredFolder(m_picPath);
    if (!picPath) {
        ui::messageBox(handle(), Tr(kStrNotOnADrive), ui::MB_OK);
        return false;
    }
    m_cfg.RecDrive = drives;
    m_cfg.RecPacket = settings::SelectedNumber(ui::ComboBox(getDlgItem(kRecPacket)), m_cfg.RecPacket);
    m_cfg.PicPath = picPath->toStdU16String();
    m_cfg.AlarmRecSaveOfDay = m_alarmRecSaveOfDay;
    m_cfg.RecSaveOfDay = m_recSaveOfDay;
    m_cfg.DriveReserved = m_driveReserved;
    // Only the fields of the chosen way are written. With stop recording, DelPro and VolumeSize
    // keep their old values; with deletion by day, VolumeSize does.
    if (isDlgButtonChecked(kDeleteOldest)) {
        m_cfg.RecProc_Full = 2;
        if (isDlgButtonChecked(kDeleteByDay)) {
            m_cfg.DelPro = 3;
        } else if (isDlgButtonChecked(kDeleteByFile)) {
            m_cfg.DelPro = 4;
            m_cfg.VolumeSize = settings::SelectedNumber(ui::ComboBox(getDlgItem(kVolumeSize)), m_cfg.VolumeSize);
        }
    } else if (isDlgButtonChecked(kStopRecording)) {
        m_cfg.RecProc_Full = 1;
    }
    return true;
}

}  // namespace client
