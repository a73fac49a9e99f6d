/*
 * Holds one process-wide settings value and builds the store's file paths from it. Loading only
 * returns a value; it takes effect once passed to SetStoreSettings.
 */
#include "store/StoreSettings.h"

#include "paths/Paths.h"
#include "profile/Profile.h"

#include <filesystem>

namespace tarvo::store {

namespace {
StoreSettings& Settings()
{
    static StoreSettings settings;
    return settings;
}
}  // namespace

StoreSettings LoadStoreSettings()
{
    StoreSettings s;
    const std::filesystem::path config = tarvo::paths::Home() / "Data" / "config.ini";
    // Each member's built-in value serves as the fallback for its own key. homeDir is not read
    // here and stays empty.
    s.password = GetPrivateProfileString("Store", "database password", s.password, config);
    s.legacyPassword = GetPrivateProfileString("Store", "legacy password", s.legacyPassword, config);
    s.deviceCodePage = GetPrivateProfileString("Store", "code page", s.deviceCodePage, config);
    return s;
}

void SetStoreSettings(const StoreSettings& settings) { Settings() = settings; }

const StoreSettings& GetStoreSettings() { return Settings(); }

std::string StorePath(const std::string& relative)
{
    // Evaluated at each call, so a changed homeDir applies to the next path.
    std::filesystem::path home =
        Settings().homeDir.empty() ? tarvo::paths::Home() : std::filesystem::path(Settings().homeDir);
    return (home / relative).string();
}

}  // namespace tarvo::store
