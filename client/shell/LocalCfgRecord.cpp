/*
 * Loads and saves the local options, combining a table row, the protected store and the configured
 * record drives. Loading starts from the defaults, lays the row's values over them, and finally
 * repairs the drive letters, so callers get a usable record whatever the result. Saving runs the
 * row's statements and the password change inside one transaction, with the old password kept at
 * hand to undo the second. Texts are UTF-8 in the table and UTF-16 in the record.
 */
#include "client/shell/LocalCfgRecord.h"

#include "devicemodel/TableText.h"
#include "devicemodel/TableTransaction.h"
#include "log/Log.h"
#include "paths/Paths.h"
#include "profile/Profile.h"
#include "protectedstore/ProtectedStore.h"
#include "store/CheckedField.h"
#include "store/CommonHelpers.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace client {

using tarvo::store::DbParams;
using tarvo::store::DebugOutput;

namespace {

// The mail password's entry in the protected store.
constexpr tarvo::protectedstore::ProtectedKey kMailPassword{"LocalCfg", "Password"};

// Inserts only into an empty table, so repeated saves keep a single row. The FirstRun of 1 is
// turned to 0 by the update that follows in the same transaction.
constexpr const char* kMakeRow =
    "INSERT INTO [LocalCfg] ([FirstRun]) SELECT 1 WHERE NOT EXISTS (SELECT 1 FROM [LocalCfg])";
// The 26 placeholders are filled by position, so their order must match the parameter list in
// SaveLocalConfig. The password column is emptied by a literal and takes no parameter.
constexpr const char* kUpdateRow =
    "UPDATE [LocalCfg] SET [FirstRun] = 0, [AutoRun] = ?, [StartWatchDog] = ?, [LockTime] = ?, "
    "[ReconnectCount] = ?, [AlarmLogReserved] = ?, [OpLogReserved] = ?, [RecPacket] = ?, [RecProc_Full] = ?, "
    "[RecSaveOfDay] = ?, [AlarmRecSaveOfDay] = ?, [DriveReserved] = ?, [DelPro] = ?, [VolumeSize] = ?, "
    "[PriStreamGridLimit] = ?, [EnableSMTP] = ?, [SMTPPort] = ?, [Field27] = ?, [Field28] = ?, [PicPath] = ?, "
    "[RecDrive] = ?, [ServerAddress] = ?, [FromAddress] = ?, [FromName] = ?, [ToAddress] = ?, [ToName] = ?, "
    "[Password] = '', [User] = ?";

// Widens each letter by itself, which is enough for ASCII drive letters.
std::u16string Letters(const std::vector<char>& drives) { return std::u16string(drives.begin(), drives.end()); }

// Changes only a to z and does not depend on the locale; other characters pass unchanged.
char16_t Upper(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c; }

std::u16string SnapshotFolder(char16_t letter) { return std::u16string(1, letter) + u":\\Snapshot\\"; }

// A text column cut to fit its field with the terminator.
std::u16string Text(const tarvo::store::Recordset& rs, const char* column, size_t capacity)
{
    // One unit is left for the terminator: a capacity of 32 keeps at most 31 units.
    return devicemodel::CutWide(devicemodel::WideFromUtf8(rs.GetField(column).ToText()), capacity - 1);
}

int32_t ZeroOrOne(int32_t v) { return v == 0 || v == 1 ? v : 1; }

std::string Utf8(const std::u16string& text)
{
    std::string out;
    devicemodel::Utf8FromWide(text, out);
    return out;
}

// RecDrive keeps its record-drive letters in order; PicPath must name a
// record drive. `drives` is never empty (RecordDrives gives at least C).
void RepairDrives(LocalCfgRecord& cfg, const std::vector<char>& drives)
{
    const auto isDrive = [&](char16_t c) {
        // The range test must come before the cast, which would cut a wide character to its low
        // byte: U+0143 would become 0x43 and pass as drive C.
        return c < 0x80 && std::find(drives.begin(), drives.end(), static_cast<char>(Upper(c))) != drives.end();
    };
    std::u16string kept;
    for (char16_t c : cfg.RecDrive)
        if (isDrive(c)) kept += Upper(c);
    // With drives C and D, "dxc" becomes "DC": order is kept and case is raised. If nothing is
    // left, the last configured drive stands in, so RecDrive is never empty afterwards.
    cfg.RecDrive = kept.empty() ? std::u16string(1, drives.back()) : kept;
    // Reading the first character needs a PicPath that is not empty; LoadLocalConfig fills an
    // empty one before it calls this.
    if (!isDrive(cfg.PicPath.front())) {
        // The whole first character goes, also when it is a surrogate pair.
        const bool pair = cfg.PicPath.front() >= 0xD800 && cfg.PicPath.front() <= 0xDBFF && cfg.PicPath.size() > 1;
        // Only the drive letter is exchanged: with D as the last drive, "X:\Pics" becomes
        // "D:\Pics".
        cfg.PicPath.replace(0, pair ? 2 : 1, 1, static_cast<char16_t>(drives.back()));
    }
}

}  // namespace

LocalCfgRecord DefaultLocalConfig()
{
    LocalCfgRecord cfg;
    const std::vector<char> drives = tarvo::paths::RecordDrives();
    cfg.RecDrive = Letters(drives);
    cfg.PicPath = SnapshotFolder(drives.back());
    const std::string server = GetPrivateProfileString("SMTP", "default server", "", tarvo::paths::DataDir() / "config.ini");
    cfg.ServerAddress = devicemodel::CutWide(devicemodel::WideFromUtf8(server), LocalCfgRecord::kServerAddressChars - 1);
    return cfg;
}

LocalCfgSource LoadLocalConfig(const tarvo::store::ConnectionHandle& conn, LocalCfgRecord& cfg)
{
    // Comes first because the early returns below hand out these values, and the range checks pass
    // them back in as their fallbacks.
    cfg = DefaultLocalConfig();
    tarvo::store::Recordset rs;
    if (!tarvo::store::OpenRecordset(conn, rs, "SELECT * FROM [LocalCfg]")) return LocalCfgSource::kFailed;
    rs.MoveFirst();
    // A row whose FirstRun is not 0 has not been written by a save yet, so its other columns are
    // ignored.
    if (rs.IsEOF() || rs.GetField("FirstRun").AsInt32() != 0) return LocalCfgSource::kDefaults;

    const auto number = [&](const char* column) { return rs.GetField(column).AsInt32(); };
    // Times, counts and sizes: a value the Client cannot use (the lock time
    // in milliseconds or a file's length in seconds would overflow) keeps
    // its default.
    const auto checked = [&](const char* column, tarvo::profile::IntRange range, int32_t defaultValue) {
        return tarvo::store::GetCheckedField(rs, column, range, defaultValue, "LocalCfg");
    };
    constexpr int32_t kDaysLimit = 36500;
    cfg.AutoRun = number("AutoRun");
    cfg.StartWatchDog = number("StartWatchDog");
    // At the upper limit of 1440 minutes the time is 86,400,000 ms, which still fits 32 bits.
    cfg.LockTime = checked("LockTime", {0, 1440}, cfg.LockTime);
    cfg.PriStreamGridLimit = number("PriStreamGridLimit");
    cfg.ReconnectCount = number("ReconnectCount");
    cfg.AlarmLogReserved = checked("AlarmLogReserved", {0, kDaysLimit}, cfg.AlarmLogReserved);
    cfg.OpLogReserved = checked("OpLogReserved", {0, kDaysLimit}, cfg.OpLogReserved);
    // The lower limit is 1 here, since a record file of 0 minutes has no use; a stored 0 gives the
    // default of 30.
    cfg.RecPacket = checked("RecPacket", {1, 1440}, cfg.RecPacket);
    cfg.RecProc_Full = number("RecProc_Full");
    cfg.RecSaveOfDay = checked("RecSaveOfDay", {0, kDaysLimit}, cfg.RecSaveOfDay);
    cfg.AlarmRecSaveOfDay = checked("AlarmRecSaveOfDay", {0, kDaysLimit}, cfg.AlarmRecSaveOfDay);
    // An empty column keeps the configured drives from the defaults, so RecDrive has a first
    // letter for the snapshot folder below.
    if (std::u16string drives = Text(rs, "RecDrive", LocalCfgRecord::kRecDriveChars); !drives.empty())
        cfg.RecDrive = drives;
    cfg.PicPath = devicemodel::CutWide(devicemodel::WideFromUtf8(rs.GetField("PicPath").ToText()), LocalCfgRecord::kPicPathChars - 2);
    // Takes the first record drive as read: "DE" gives "D:\Snapshot". Should that letter not be a
    // configured drive, the repair at the end exchanges it.
    if (cfg.PicPath.empty()) cfg.PicPath = std::u16string(1, cfg.RecDrive.front()) + u":\\Snapshot";
    cfg.DriveReserved = checked("DriveReserved", {0, 1 << 20}, cfg.DriveReserved);
    cfg.VolumeSize = checked("VolumeSize", {1, 1 << 20}, cfg.VolumeSize);
    cfg.DelPro = number("DelPro") == 3 ? 4 : number("DelPro");
    cfg.EnableSMTP = ZeroOrOne(number("EnableSMTP"));
    cfg.SMTPPort = checked("SMTPPort", {0, 65535}, cfg.SMTPPort);
    cfg.ServerAddress = Text(rs, "ServerAddress", LocalCfgRecord::kServerAddressChars);
    cfg.ToName = Text(rs, "ToName", LocalCfgRecord::kToNameChars);
    cfg.ToAddress = Text(rs, "ToAddress", LocalCfgRecord::kToAddressChars);
    cfg.FromName = Text(rs, "FromName", LocalCfgRecord::kFromNameChars);
    cfg.FromAddress = Text(rs, "FromAddress", LocalCfgRecord::kFromAddressChars);
    cfg.User = Text(rs, "User", LocalCfgRecord::kUserChars);
    cfg.Password = Text(rs, "Password", LocalCfgRecord::kPasswordChars);
    // A password still in the row wins; the protected store is asked only when the column is
    // empty, and no entry there gives an empty password.
    if (cfg.Password.empty()) {
        const std::optional<std::string> kept = tarvo::protectedstore::ProtectedStore().Get(kMailPassword);
        cfg.Password = devicemodel::CutWide(devicemodel::WideFromUtf8(kept.value_or("")), LocalCfgRecord::kPasswordChars - 1);
    }
    cfg.Field27 = ZeroOrOne(number("Field27"));
    if (const int32_t bits = number("Field28"); bits <= 65535) cfg.Field28 = bits;

    // Reached only with a saved row, so a failed read or a first run leaves the system's autostart
    // entry as it is.
    if (cfg.AutoRun)
        tarvo::store::SetAutoStart();
    else
        tarvo::store::RemoveAutoStart();
    // Runs last because it needs both texts filled in. It changes the record only; the row keeps
    // its old letters until the next save.
    RepairDrives(cfg, tarvo::paths::RecordDrives());
    return LocalCfgSource::kTable;
}

bool SaveLocalConfig(const tarvo::store::ConnectionHandle& conn, const LocalCfgRecord& cfg)
{
    std::string password;
    // Refused before anything is written: text that does not convert to UTF-8, or a password with
    // a line break in it.
    if (!devicemodel::Utf8FromWide(cfg.Password, password) || password.find_first_of("\r\n") != std::string::npos) {
        Log("Client: the local settings are not saved, the mail password cannot be stored");
        return false;
    }
    // Same order as the placeholders of kUpdateRow; a new column has to be added at the same
    // position in both.
    const DbParams params{cfg.AutoRun, cfg.StartWatchDog, cfg.LockTime, cfg.ReconnectCount,
                          cfg.AlarmLogReserved, cfg.OpLogReserved, cfg.RecPacket, cfg.RecProc_Full,
                          cfg.RecSaveOfDay, cfg.AlarmRecSaveOfDay, cfg.DriveReserved, cfg.DelPro,
                          cfg.VolumeSize, cfg.PriStreamGridLimit, cfg.EnableSMTP, cfg.SMTPPort,
                          cfg.Field27, cfg.Field28, Utf8(cfg.PicPath), Utf8(cfg.RecDrive),
                          Utf8(cfg.ServerAddress), Utf8(cfg.FromAddress), Utf8(cfg.FromName), Utf8(cfg.ToAddress),
                          Utf8(cfg.ToName), Utf8(cfg.User)};
    // The row and the password agree, whatever fails: the password is
    // written once the row's statements went through, and put back as it
    // was when the row cannot be committed.
    tarvo::protectedstore::ProtectedStore store;
    // Must be read before the new password is written, as it is the only copy to go back to when
    // the commit fails.
    const std::optional<std::string> before = store.Get(kMailPassword);
    const auto keep = [&store](const std::optional<std::string>& value) {
        // No password is kept as no entry: an empty or absent value removes the key. This lets the
        // same helper restore a state in which nothing was stored.
        return value && !value->empty() ? store.Set(kMailPassword, *value) : store.Remove(kMailPassword);
    };
    devicemodel::TableTransaction tx(conn);
    // The insert has to run first, as the update changes nothing in an empty table. If it fails,
    // the update is not tried.
    if (!(tx.Execute(kMakeRow, {}) && tx.Execute(kUpdateRow, params))) {
        Log("Client: the local settings row could not be written: %s", tx.Error().c_str());
        return false;
    }
    // Placed between the statements and the commit, so that a failure of the store can still undo
    // the row.
    if (!keep(password)) {
        Log("Client: the local settings are not saved, the mail password cannot be stored");
        return false;  // the row rolls back
    }
    if (tx.Commit()) return true;
    Log("Client: the local settings row could not be written: %s", tx.Error().c_str());
    // The commit failed after the store had taken the new password. If "a" was stored and "b" is
    // being saved, this writes "a" again to match the unchanged row.
    if (!keep(before)) Log("Client: the mail password stored before cannot be put back");
    return false;
}

}  // namespace client
