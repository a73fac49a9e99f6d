#pragma once
// The local recording page (132) of the system configuration dialog: the
// record drives with their sizes, the record file length, the days to keep,
// the space kept free per drive, what happens when the drives are full and
// the snapshot folder. It edits the dialog's working record. GUI thread;
// the drives' sizes are read on a worker (a hung network drive answers
// late or never) and fill in as they come; so is a chosen snapshot folder
// checked against the drives' roots, the choose button off meanwhile.
// The record keeps the snapshot folder in the drive letter form
// ("D:\Snapshot\"); the page shows and takes the local folder that form
// stands for, as the record drives are mapped.

#include <QString>
#include <optional>

#include "client/shell/LocalCfgRecord.h"
#include "ui/Dialog.h"
#include "ui/WorkerQueue.h"

namespace client {

class CLocalRecord : public ui::Dialog {
public:
    static constexpr int kTemplateId = 132;
    enum Control {
        kRecPacket = 1003,
        kStopRecording = 1004,
        kDeleteOldest = 1005,
        kDriveList = 1008,
        kDriveReserved = 1026,
        kPicPath = 1100,
        kChoosePicPath = 1101,
        kRecSaveOfDay = 1183,
        kAlarmRecSaveOfDay = 1184,
        kDeleteByDay = 1269,
        kDeleteByFile = 1270,
        kVolumeLabel = 1271,
        kVolumeSize = 1273,
    };
    static constexpr int kMaxPicPathChars = 127;  // of the drive letter form
    static constexpr int kMaxShownFolderChars = 4096;

    explicit CLocalRecord(LocalCfgRecord& cfg);
    // Reads the page into the record; false keeps the dialog open (a value
    // out of range, or no drive checked), and the record is then unchanged.
    bool SaveRecordPage();
    // The folder as a snapshot path on a record drive ("D:\\Snapshot\\"),
    // empty when it lies under no record drive's root. With `resolveLinks`
    // links in both are followed on the disk; without, the paths are
    // compared as written and the disk is not looked at.
    static QString DriveLetterForm(const QString& folder, bool resolveLinks = true);
    // The local folder a drive letter form stands for, as the page shows
    // it; the text itself when it maps nowhere. Reads only the suite's
    // settings.
    static QString ShownFolder(const QString& driveLetterForm);

protected:
    bool onInitDialog() override;
    void doDataExchange(ui::DataExchange& dx) override;

private:
    void FillDriveList();
    void ShowVolumeControls(bool show);
    void OnDeleteByFile();
    void OnDriveReservedChanged();
    void OnChoosePicPath();
    // What the record keeps for the folder text: a text in the drive letter
    // form as it is, a local folder in that form (empty when it lies under
    // no record drive, or that form is too long); an empty text as it is.
    static std::optional<QString> StoredFolder(const QString& shown);

    LocalCfgRecord& m_cfg;
    QString m_picPath;
    int m_recSaveOfDay;
    int m_alarmRecSaveOfDay;
    int m_driveReserved;
    QString m_reservedShown;  // the reserved gigabytes before the last change
    // A drive that never answers does not hold up the page's close.
    ui::WorkerQueue m_sizes{ui::WorkerQueue::RunningJob::abandon};
    ui::WorkerQueue m_pathCheck{ui::WorkerQueue::RunningJob::abandon};
};

}  // namespace client
