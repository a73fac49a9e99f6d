#pragma once
// Installation settings of the data store, set once at program start before
// any other store function runs (not guarded afterwards).

#include <string>

namespace tarvo::store {

struct StoreSettings {
    // The suite's home: Data/, Map/, Sound/ and temp/ lie below it; empty
    // means tarvo::paths::Home().
    std::string homeDir;
    // Key of every .accdb file of the suite; empty means unencrypted files.
    std::string password = "qarfeno";
    // Key of the older .mdb files, used only by the legacy conversion.
    std::string legacyPassword = "wopd";
    // The devices' single-byte code page ("ANSI" texts of the device fields
    // and of archive entry names), an iconv name.
    std::string deviceCodePage = "CP936";
};

// The installation's settings: [Store] "database password", "legacy
// password" and "code page" of Data/config.ini below the suite's home, each
// with the default above when absent (an empty password value means
// unencrypted files).
StoreSettings LoadStoreSettings();

void SetStoreSettings(const StoreSettings& settings);
const StoreSettings& GetStoreSettings();

// homeDir joined with a relative path ("Data/Alarm.accdb").
std::string StorePath(const std::string& relative);

}  // namespace tarvo::store
