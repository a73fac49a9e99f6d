/*
 * Loads the settings from config.ini with a default for each missing key, and writes back only the
 * two schedule values, not DeviceCAFile.
 */
#include "tools/clockset/ClocksetSettings.h"

#include "paths/Paths.h"
#include "profile/CheckedNumber.h"
#include "profile/Profile.h"

namespace {
constexpr const char* kSection = "Clockset";
}

std::filesystem::path ClocksetSettings::File() { return tarvo::paths::DataDir() / "config.ini"; }

ClocksetSettings ClocksetSettings::Load()
{
    ClocksetSettings s;
    s.autoSyn = GetPrivateProfileInt(kSection, "AutoSyn", 0, File());
    s.interval = tarvo::profile::GetProfileNumber(kSection, "SynTimeEscape", 0, {0, ClocksetSettings::kMaxIntervalMinutes}, File());
    // Covers a missing key too, whose default of 0 becomes 1 minute here.
    if (s.interval == 0)
        s.interval = 1;
    s.caFile = GetPrivateProfileString(kSection, "DeviceCAFile", "", File());
    return s;
}

bool ClocksetSettings::SaveSchedule() const
{
    // A failed first write skips the second and returns false.
    return WritePrivateProfileString(kSection, "AutoSyn", std::to_string(autoSyn).c_str(), File()) &&
           WritePrivateProfileString(kSection, "SynTimeEscape", std::to_string(interval).c_str(), File());
}

std::filesystem::path SelectionFile() { return tarvo::paths::Home() / "Clockset.dat"; }
