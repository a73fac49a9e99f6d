/*
 * Reads and writes the program's settings, checks the folder to be served, and converts settings,
 * sizes, speeds and addresses for the server and the windows. Reads and writes of settings.ini go
 * through SettingsFile and one section name, with no cached copy, so a saved value shows up in the
 * next load. LoadSettings replaces bad numbers by defaults; UsableRoot then turns the configured
 * folder into the path that ToServerSettings expects beside the settings. The text helpers at the
 * end depend on no settings.
 */
#include "fwpush/app/FwpushSettings.h"

#include "lang/CLanguage2.h"
#include "net/LocalIPv4Addresses.h"
#include "paths/Paths.h"
#include "profile/Profile.h"
#include "store/CommonHelpers.h"

#include "fwpush/slogger/Logger.h"
#include "log/Log.h"
#include "textids/Fwpush.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#ifndef FWPUSH_VERSION
#define FWPUSH_VERSION 0, 1, 0, 0
#endif

namespace fwpush {
namespace {

constexpr const char* kSection = "SETTING";
// IsAutoRunRegistered and RegisterAutoRun share this name; changing it would leave entries made
// under the old one unrecognised.
constexpr const char* kAutoStartName = "httpserver";

std::string Text(const char* key, const char* defaultValue)
{
    return GetPrivateProfileString(kSection, key, defaultValue, SettingsFile());
}

// In the user's language: string 177 with the key, the value, the range and
// the value used in its place.
void LogBadValue(const char* key, const std::string& value, const std::string& range, const std::string& used)
{
    // One arg call with four texts fills the placeholders in a single pass, so a "%1" inside the
    // value from the file is not replaced in turn.
    const QString line = CLanguage2::instance()
                             ->TranslateString(textids::fwpush::kSettingsIniIsNotValidIt)
                             .arg(QString::fromUtf8(key), QString::fromStdString(EscapeForLog(value)),
                                  QString::fromStdString(range), QString::fromStdString(used));
    // The line goes in as an argument, not as the format, because the value quoted in it may
    // contain percent signs.
    slogger::Write(slogger::kWarning, "%s", line.toStdString().c_str());
}

// A whole number in [low, high]; absent: the default; anything else (a
// number out of range, or text that is no number) the default and a log line.
int Int(const char* key, int defaultValue, long long low, long long high)
{
    // An empty value is treated like a missing key: the default, without a log line.
    const std::string text = Text(key, "");
    if (text.empty()) return defaultValue;
    long long value = 0;
    const char* end = text.data() + text.size();
    // from_chars does not accept a leading plus, so one is stepped over: "+80" gives 80.
    auto [at, error] = std::from_chars(text.data() + (text[0] == '+'), end, value);
    // Requiring at == end refuses "80x". The range is tested in 64 bits before narrowing, so
    // 4294967376 is refused for a port instead of wrapping to 80.
    if (error == std::errc() && at == end && value >= low && value <= high) return static_cast<int>(value);
    LogBadValue(key, text, std::to_string(low) + "-" + std::to_string(high), std::to_string(defaultValue));
    return defaultValue;
}

int Flag(const char* key, int defaultValue) { return Int(key, defaultValue, 0, 1); }

// "MaxSpeed": a decimal number of KiB per second, 0 for no limit.
double Speed(const char* key, double defaultValue)
{
    constexpr double kMostKiBPerSecond = 1e9;  // 1 TiB/s: any real link is slower
    const std::string text = Text(key, "");
    if (text.empty()) return defaultValue;
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    // strtod also reads "inf" and "nan", which isfinite turns away; text left over after the
    // number, as in "12.5k", fails the first test.
    if (end == text.c_str() + text.size() && std::isfinite(value) && value >= 0 && value <= kMostKiBPerSecond)
        return value;
    LogBadValue(key, text, "0-1000000000", "0");
    return defaultValue;
}

// Resolves links and dots in the part of the path that exists, so that two spellings of one folder
// compare equal. When that fails, the path is only tidied as text.
fs::path Canonical(const fs::path& p)
{
    std::error_code ec;
    fs::path c = fs::weakly_canonical(p, ec);
    return ec ? p.lexically_normal() : c;
}

// True when `inner` is `outer` or lies below it.
bool IsSameOrBelow(const fs::path& outer, const fs::path& inner)
{
    // Whole components are compared, not characters, so "/srv/fw" is not taken for a parent of
    // "/srv/fwold".
    auto o = outer.begin(), i = inner.begin();
    for (; o != outer.end(); ++o, ++i) {
        if (o->empty()) continue;  // a trailing separator
        if (i == inner.end() || *o != *i) return false;
    }
    return true;
}

// Picks the largest unit that the value reaches, in steps of 1024: 1536 becomes "1.50" with
// units[1]. Values below 1024 keep units[0].
std::string Scaled(double value, const char* const units[4])
{
    char text[64];
    int unit = value >= 1073741824.0 ? 3 : value >= 1048576.0 ? 2
                                       : value >= 1024.0      ? 1
                                                              : 0;
    static const double kScale[] = {1, 1024.0, 1048576.0, 1073741824.0};
    std::snprintf(text, sizeof text, "%.2f%s", value / kScale[unit], units[unit]);
    return text;
}

}  // namespace

fs::path SettingsFile() { return tarvo::paths::Home() / "settings.ini"; }

Settings LoadSettings()
{
    Settings s;
    s.root = Text("Root", "");
    // Supplies the numeric defaults from the struct, so they are written once. The text defaults
    // below are repeated by hand and must be changed in both places.
    const Settings defaults;
    s.port = Int("Port", defaults.port, 0, 65535);  // 0: a port the system picks
    s.maxConnections = Int("MaxConnections", defaults.maxConnections, 1, kMostConnections);
    s.listFile = Flag("ListFile", defaults.listFile);
    s.deadConnectionTimeout = Int("DeadConnectionTimeout", defaults.deadConnectionTimeout, 0, kMostTimeoutSeconds);
    s.sessionTimeout = Int("SessionTimeout", defaults.sessionTimeout, 0, kMostTimeoutSeconds);
    s.maxSpeed = Speed("MaxSpeed", defaults.maxSpeed);
    s.maxClientConnections = Int("MaxClientConnections", defaults.maxClientConnections, 0, kMostConnections);
    s.defaultFileName = Text("DefaultFileName", "index.html,index.htm,default.html,default.htm");
    s.disableScreenLog = Flag("DisableScreenLog", defaults.disableScreenLog);
    s.disableFileLog = Flag("DisableFileLog", defaults.disableFileLog);
    s.autoRun = Flag("AutoRun", defaults.autoRun);
    s.serverAddr = Text("ServerAddr", "");
    s.upgradeDeviceType = Int("UpgradeDeviceType", defaults.upgradeDeviceType, 0, 3);
    s.recorderFirmware = Text("RecorderFirmware", "");
    s.defaultDevicePassword = Text("DefaultDevicePassword", "tvkor");
    const MakerSettings maker = LoadMakerSettings();
    s.digestSalt = maker.digestSalt;
    s.userAgentToken = maker.userAgentToken;
    s.deviceCaFile = Text("DeviceCaFile", "");
    return s;
}

MakerSettings LoadMakerSettings() { return {Text("DigestSalt", ""), Text("UserAgentToken", "")}; }

bool SaveSetting(const char* key, int value)
{
    return WritePrivateProfileString(kSection, key, std::to_string(value).c_str(), SettingsFile());
}

bool SaveText(const char* key, const std::string& value)
{
    return WritePrivateProfileString(kSection, key, value.c_str(), SettingsFile());
}

bool SaveServerAddress(int port, const std::string& address)
{
    // The port is written first, and a failure there leaves the stored address alone. If only the
    // address fails, the new port is already stored although the result is false.
    return SaveSetting("Port", port) && WritePrivateProfileString(kSection, "ServerAddr", address.c_str(), SettingsFile());
}

fs::path DefaultRoot()
{
    fs::path root = tarvo::paths::Home() / "Firmware";
    std::error_code ec;
    // An error is not reported here; UsableRoot finds out through its folder test when the
    // directory could not be made.
    fs::create_directories(root, ec);
    return root;
}

std::string UsableRoot(const std::string& configured, std::string* why)
{
    // With an empty setting this also creates the default folder. Comparing and returning the
    // resolved path means a link is judged by where it leads.
    fs::path root = Canonical(configured.empty() ? DefaultRoot() : fs::path(configured));
    std::error_code ec;
    // The overload with an error code does not throw, so a path that cannot be examined is also
    // reported as "not a folder".
    if (!fs::is_directory(root, ec)) {
        if (why) *why = "not a folder";
        return {};
    }
    fs::path home = Canonical(tarvo::paths::Home());
    // Data is resolved separately because it may be a link to a place outside the home.
    fs::path data = Canonical(home / "Data");
    // The root is the outer path here: the home itself or a parent of it is refused, while
    // "Firmware" inside the home passes.
    if (IsSameOrBelow(root, home) || IsSameOrBelow(root, data)) {
        if (why) *why = "it holds the program's own files";
        return {};
    }
    return root.string();
}

httpserver::ServerSettings ToServerSettings(const Settings& s, const std::string& root,
                                            httpserver::IHTTPServerStatusHandler* handler)
{
    // The root comes from the parameter and not from s.root, which may be empty or a folder that
    // UsableRoot refused.
    httpserver::ServerSettings out;
    out.root = root;
    out.defaultFileNames = s.defaultFileName;
    out.listFolders = s.listFile;
    out.port = s.port;
    out.maxConnections = s.maxConnections;
    out.maxConnectionsPerClient = s.maxClientConnections;
    // KiB to bytes per second: 0.5 becomes 512, and 0 stays 0.
    out.maxSpeed = static_cast<std::int64_t>(s.maxSpeed * 1024.0);
    // The clamp keeps the product within 32 bits even for settings not read by LoadSettings:
    // 4294967 seconds give 4294967000 ms, just under the limit of 4294967295.
    out.sessionTimeoutMs = static_cast<std::uint32_t>(std::clamp(s.sessionTimeout, 0, kMostTimeoutSeconds)) * 1000u;
    out.deadConnectionTimeoutMs =
        static_cast<std::uint32_t>(std::clamp(s.deadConnectionTimeout, 0, kMostTimeoutSeconds)) * 1000u;
    out.statusHandler = handler;
    return out;
}

std::string ReadTitle()
{
    std::string title =
        GetPrivateProfileString("STRING", "HttpServer", "", tarvo::paths::DataDir() / "config.ini");
    // Covers a key that is present but empty as well as a missing one.
    if (title.empty()) title = "Fwpush";
    return title.substr(0, 127);
}

std::string ReadWindowText()
{
    std::string text =
        GetPrivateProfileString("HttpServer", "window text", "Fwpush", tarvo::paths::DataDir() / "config.ini");
    return text.substr(0, 127);
}

std::string SizeText(std::uint64_t bytes)
{
    // Small sizes are printed as whole numbers; Scaled would add two decimals.
    if (bytes < 1024) return std::to_string(bytes) + "Bytes";
    static const char* const kUnits[] = {"Bytes", "KB", "MB", "GB"};
    return Scaled(static_cast<double>(bytes), kUnits);
}

std::string SpeedText(std::uint64_t bytes, std::uint32_t durationMs)
{
    if (durationMs == 0) return "---";
    static const char* const kUnits[] = {"B/s", "KB/s", "MB/s", "GB/s"};
    // The conversion to double comes before the division, which keeps fractions: 5000 bytes in
    // 2000 ms are 2500 bytes per second, shown as "2.44KB/s".
    return Scaled(static_cast<double>(bytes) / durationMs * 1000.0, kUnits);
}

std::string RateText(const char* prefix, double bytesPerSecond)
{
    // These units start with a space, unlike those of SpeedText: prefix "Up" with 2048 gives "Up:
    // 2.00 KB/s".
    static const char* const kUnits[] = {" B/s", " KB/s", " MB/s", " GB/s"};
    return std::string(prefix) + ": " + Scaled(bytesPerSecond, kUnits);
}

// Empty text passes, so a caller that needs a number must test for emptiness itself.
bool IsDigitsOnly(std::u16string_view text)
{
    for (char16_t c : text)
        if (c < u'0' || c > u'9') return false;
    return true;
}

bool IsValidIPv4Text(std::u16string_view text)
{
    std::string narrow;
    for (char16_t c : text) {
        // Tested before the narrowing below, which would otherwise turn a character such as U+0131
        // into the digit "1".
        if (!((c >= u'0' && c <= u'9') || c == u'.')) return false;
        narrow += static_cast<char>(c);
    }
    return tarvo::net::ParseDottedIPv4(narrow).has_value();
}

std::uint32_t ParseIPv4Text(std::u16string_view text)
{
    std::uint32_t value = 0;
    std::size_t start = 0;
    for (int part = 0; part < 4; ++part) {
        std::size_t dot = part < 3 ? text.find(u'.', start) : std::u16string_view::npos;
        std::u16string_view piece = text.substr(std::min(start, text.size()), dot == std::u16string_view::npos ? std::u16string_view::npos : dot - start);
        std::uint32_t number = 0;
        for (char16_t c : piece) {
            // A part ends at its first character that is no digit, and a part without digits
            // counts as 0.
            if (c < u'0' || c > u'9') break;
            number = number * 10 + static_cast<std::uint32_t>(c - u'0');
        }
        value = (value << 8) | (number & 0xFF);
        // After the last dot the remaining parts read as empty: "10.1" gives 0x0A010000.
        if (dot == std::u16string_view::npos) start = text.size();
        else start = dot + 1;
    }
    return value;
}

std::uint32_t GetFileVersion()
{
    // The macro expands to a comma-separated list. A build that defines it must give four numbers,
    // as v[3] is read below; 0, 1, 0, 0 packs to 0x00010000.
    const int v[] = {FWPUSH_VERSION};
    return static_cast<std::uint32_t>((v[0] & 0xFF) << 24 | (v[1] & 0xFF) << 16 | (v[2] & 0xFF) << 8 | (v[3] & 0xFF));
}

bool IsAutoRunRegistered() { return tarvo::store::IsAutoStartSet(kAutoStartName); }

int RegisterAutoRun() { return tarvo::store::SetAutoStart(kAutoStartName); }

}  // namespace fwpush
