#pragma once
// The upgrade of cameras and door stations over their web interfaces, and
// the credential check of the rows while they sit in the list. Every
// function runs on a thread of its own, walks a snapshot of the ticked rows
// the GUI thread took, and reports through the callbacks of its context
// (which the page turns into log lines and posted messages). One device's
// failure never stops the others; each outcome is logged.

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace fwpush {

// A row as the GUI thread saw it when the work began.
struct UpgradeRow {
    int index = 0;   // row index in the list
    int number = 0;  // the row number shown in column 0
    std::string address;
    int port = 0;
    std::string mac;
    std::string user;
    std::string password;
    int flag = 0;  // 1: TLS or HTTPS
};

// The login cookies of "QVK48" cameras by MAC text, written by the
// credential check and read by the upgrade.
class CookieMap {
public:
    void Set(const std::string& mac, const std::string& cookie);
    std::string Get(const std::string& mac) const;
    bool Has(const std::string& mac) const;
    void Clear();

private:
    mutable std::mutex m_lock;
    std::map<std::string, std::string> m_cookies;
};

struct UpgradeContext {
    std::string serverAddr;
    int serverPort = 80;
    int automatic = 1;
    std::string digestSalt;      // empty: logins that need it are skipped
    std::string userAgentToken;  // empty: door upgrades are skipped
    std::string caFile;          // verifies HTTPS devices; empty: the system's roots
    int timeoutMs = 3000;
    int restartPauseMs = 1000;
    CookieMap* cookies = nullptr;
    std::function<void(const std::string& line)> log;  // one log line, no line end
    std::function<void(int rowNumber)> refused;        // a camera answered 401
    // The served firmware's SHA-256 for the log ("" when unknown).
    std::string firmwareSha256;
    // Set when the program ends: the work stops before the next device.
    // Outlives the work; null: never stopped.
    const std::atomic<bool>* stop = nullptr;
    bool Stopped() const { return stop && stop->load(); }
};

// Messages of the log lines (by string id of the program's table).
struct UpgradeTexts {
    std::string restarting;   // 134
    std::string invalidAuth;  // 147
    std::string connectFail;  // 162
    std::string needSetting;  // 171, "%s(%s): ... %s ... %s": address, MAC, key, settings file
    std::string plainBasic;   // 172, "%s(%s): ..."
    std::string firmwareSha;  // 173, "%s(%s): ... %s"
};

void RunCameraMaintenance(const std::vector<UpgradeRow>& rows, const UpgradeContext& context,
                          const UpgradeTexts& texts);
void RunDoorUpgrade(const std::vector<UpgradeRow>& rows, const UpgradeContext& context, const UpgradeTexts& texts);
void RunQvk48Upgrade(const std::vector<UpgradeRow>& rows, const UpgradeContext& context, const UpgradeTexts& texts);

// The outcome of one credential check step: the row, which check (user or
// password) and whether it passed.
enum class CheckStep { User,
                       Password };
using CheckResult = std::function<void(int rowIndex, CheckStep step, bool passed)>;

// "%s(%s): ... %s" of a text 173 style line filled with address, MAC and hash.
std::string FirmwareShaLine(const std::string& format, const UpgradeRow& row, const std::string& sha256);

// Checks one row of family 0 (through the web login with cookie) or 2
// (door login). A row with the excluded address is not checked.
void CheckLogin(const UpgradeRow& row, int family, const UpgradeContext& context, const CheckResult& result);

}  // namespace fwpush
