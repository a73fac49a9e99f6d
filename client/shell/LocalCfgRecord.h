#pragma once
// The Client's local options: the one row of [LocalCfg] in the system
// database, held by the main frame as one record that the worker threads,
// the timers and the system configuration dialog read.
//
// The mail password is not kept in the row: it lives in the suite's
// protected store, and the row's column stays empty. A row that still holds
// a password (an older installation, an imported database) is read as it
// is; the next save moves it into the protected store.

#include "store/AccessDb.h"

#include <cstdint>
#include <mutex>
#include <string>

namespace client {

struct LocalCfgRecord {
    // Capacities of the texts in UTF-16 units with the terminator, as the
    // settings dialog edits them; a loaded text is cut to capacity - 1
    // (PicPath to 126).
    static constexpr size_t kRecDriveChars = 128;
    static constexpr size_t kPicPathChars = 128;
    static constexpr size_t kServerAddressChars = 128;
    static constexpr size_t kToNameChars = 32;
    static constexpr size_t kToAddressChars = 1280;
    static constexpr size_t kFromNameChars = 32;
    static constexpr size_t kFromAddressChars = 128;
    static constexpr size_t kUserChars = 32;
    static constexpr size_t kPasswordChars = 64;

    // Field28 bit: mail when a record disk runs full.
    static constexpr int32_t kMailDiskFull = 0x10;

    int32_t RecPacket = 30;    // minutes per record file
    int32_t RecProc_Full = 2;  // no drive has room: 1 stop recording, 2 recycle the oldest day
    int32_t DelPro = 4;        // recycling: 3 whole days, 4 single files
    int32_t RecSaveOfDay = 0;  // days to keep record day folders; 0 keeps them
    int32_t AlarmRecSaveOfDay = 0;
    int32_t VolumeSize = 20;    // GiB freed by one recycling run
    int32_t DriveReserved = 1;  // GiB kept free on a record drive
    std::u16string RecDrive;    // record drive letters in order of use
    std::u16string PicPath;     // snapshot folder, "X:\Snapshot\"
    int32_t ReconnectCount = -1;
    int32_t AlarmLogReserved = 30;  // days to keep [ALARM] rows; 0 keeps them
    int32_t OpLogReserved = 30;     // days to keep [LOG] rows; 0 keeps them
    int32_t AutoRun = 0;
    int32_t DefaultPaneWindows = 4;  // edited by the settings page only; not stored
    int32_t LockTime = 0;            // minutes; 0 never locks
    int32_t StartWatchDog = 0;
    int32_t PriStreamGridLimit = 4;
    int32_t ConnectBothStreams = 1;  // not stored
    int32_t EnableSMTP = 1;
    int32_t Field27 = 1;  // the mail connection uses TLS
    int32_t SMTPPort = 25;
    int32_t Field28 = kMailDiskFull;  // events that cause a mail
    std::u16string ServerAddress;
    std::u16string ToName = u"vq";
    std::u16string ToAddress;  // recipients separated by ";"
    std::u16string FromName = u"vq";
    std::u16string FromAddress;
    std::u16string User;
    std::u16string Password;
};

// Every field at its default: the record drives are the configured drives
// (tarvo::paths::RecordDrives()), the snapshot folder lies on the last of
// them, and the mail server is [SMTP] "default server" of Data/config.ini
// (empty when not set).
LocalCfgRecord DefaultLocalConfig();

enum class LocalCfgSource {
    kFailed,    // the table could not be read: defaults (the caller shows string 235)
    kDefaults,  // no row, or the first run has not saved yet
    kTable,     // read from the row
};

// Fills `cfg` with the defaults, then from the row. A row read applies the
// autostart entry (AutoRun), then repairs RecDrive and PicPath against the
// configured record drives: RecDrive keeps its letters that are record
// drives, in order (none left: the last record drive); a PicPath whose
// first character is no record drive takes the last record drive's letter.
// Values outside their range take their defaults: DelPro 3 loads as 4,
// EnableSMTP and Field27 other than 0 or 1 as 1, SMTPPort and Field28 above
// 65,535 as their defaults.
LocalCfgSource LoadLocalConfig(const tarvo::store::ConnectionHandle& conn, LocalCfgRecord& cfg);

// Writes the record to the row (made when the table has none) with
// FirstRun 0, and the password to the protected store, both or neither:
// false when either fails (logged); the row and the stored password are
// then as they were.
bool SaveLocalConfig(const tarvo::store::ConnectionHandle& conn, const LocalCfgRecord& cfg);

// The frame's record, shared with the worker threads: they take a copy
// under the lock and read that, so a change made on the GUI thread reaches
// them whole. Any thread.
class LocalSettings {
public:
    LocalCfgRecord Snapshot() const
    {
        std::lock_guard lock(m_lock);
        return m_cfg;
    }
    void Replace(const LocalCfgRecord& cfg)
    {
        std::lock_guard lock(m_lock);
        m_cfg = cfg;
    }
    void SetVolumeSize(int32_t gib)
    {
        std::lock_guard lock(m_lock);
        m_cfg.VolumeSize = gib;
    }

private:
    mutable std::mutex m_lock;
    LocalCfgRecord m_cfg;
};

}  // namespace client
