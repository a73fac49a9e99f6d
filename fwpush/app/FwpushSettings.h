#pragma once
// Fwpush's settings (section "SETTING" of settings.ini in the suite's home),
// its window titles from Data/config.ini, and the small helpers its windows
// share. No Qt; any thread (each call reads the file anew).

#include "fwpush/httpserver/CHTTPServer.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace fwpush {

namespace fs = std::filesystem;

// Bounds of the settings: the time-outs are whole seconds whose milliseconds
// fit 32 bits.
constexpr int kMostConnections = 1000000;
constexpr int kMostTimeoutSeconds = 4294967;

// Every value read is range-checked: a value out of its range, or text that
// is no number, is logged and its default used.
struct Settings {
    std::string root;  // empty: the default firmware folder
    int port = 80;
    int maxConnections = 5000;
    int listFile = 1;
    int deadConnectionTimeout = 30;  // seconds
    int sessionTimeout = 0;          // seconds
    double maxSpeed = 0;             // KiB per second
    // A handful of clients on one address must not take every connection;
    // 0: no limit.
    int maxClientConnections = 32;
    std::string defaultFileName = "index.html,index.htm,default.html,default.htm";
    int disableScreenLog = 0;
    int disableFileLog = 0;
    int autoRun = 0;
    std::string serverAddr;
    int upgradeDeviceType = 2;
    // The recorders' firmware file (family 3), apart from the served root.
    std::string recorderFirmware;
    // What the devices' web interfaces need: the password rows start with,
    // the salt of the login digest and the token of the door stations'
    // User-Agent (both given by the maker; no built-in value: unset, what
    // needs one is skipped with a log line), and the CA file that verifies
    // devices speaking TLS (empty: the system's).
    std::string defaultDevicePassword = "tvkor";
    std::string digestSalt;
    std::string userAgentToken;
    std::string deviceCaFile;
};

fs::path SettingsFile();
Settings LoadSettings();
// The maker's values (DigestSalt, UserAgentToken) as the file holds them
// now: an upgrade reads them as it starts, so a value added while the
// program runs counts at once.
struct MakerSettings {
    std::string digestSalt;
    std::string userAgentToken;
};
MakerSettings LoadMakerSettings();
// Stores what the server address dialog changes.
bool SaveServerAddress(int port, const std::string& address);
bool SaveSetting(const char* key, int value);
bool SaveText(const char* key, const std::string& value);

// The folder served when none is set: "Firmware" in the suite's home,
// created when missing.
fs::path DefaultRoot();
// The folder to serve for a configured root (empty: the default). Empty,
// with `why` set, when the folder cannot be served: it does not exist, or it
// is or holds the suite's home or its Data folder, whose settings and
// databases must never go out.
std::string UsableRoot(const std::string& configured, std::string* why = nullptr);

// The server's settings from the program's; the root as UsableRoot gives it.
// The server listens on every address: ServerAddr is only the address the
// devices are told to fetch from, and the upgrade page stores the one it
// picked each time it closes.
httpserver::ServerSettings ToServerSettings(const Settings& s, const std::string& root,
                                            httpserver::IHTTPServerStatusHandler* handler);

// [STRING] "HttpServer" and [HttpServer] "window text" of Data/config.ini,
// "Fwpush" when missing; at most 127 characters.
std::string ReadTitle();
std::string ReadWindowText();

// "%.2fGB", "%.2fMB", "%.2fKB" or "%lldBytes".
std::string SizeText(std::uint64_t bytes);
// Speed of `bytes` in `durationMs` ("%.2fMB/s" ...), "---" for 0 ms.
std::string SpeedText(std::uint64_t bytes, std::uint32_t durationMs);
// "<prefix>: %.2f MB/s" ... for a rate in bytes per second.
std::string RateText(const char* prefix, double bytesPerSecond);

bool IsDigitsOnly(std::u16string_view text);
bool IsValidIPv4Text(std::u16string_view text);
std::uint32_t ParseIPv4Text(std::u16string_view text);
// The program's version packed one byte per number, major first.
std::uint32_t GetFileVersion();
// The autostart entry of the desktop session ("Run" value).
bool IsAutoRunRegistered();
int RegisterAutoRun();

}  // namespace fwpush
