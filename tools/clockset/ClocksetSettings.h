#pragma once
// Clockset's settings in section [Clockset] of Data/config.ini:
// "AutoSyn" (1: synchronise every "SynTimeEscape" minutes), "SynTimeEscape"
// (minutes; 0 reads as 1) and "DeviceCAFile" (the PEM file of the CA that
// signed the devices' HTTPS certificates; empty: the system's store).

#include <filesystem>
#include <string>

struct ClocksetSettings {
    // The longest interval whose milliseconds fit the timer; a longer or
    // negative one (stored or typed) is not taken.
    static constexpr int kMaxIntervalMinutes = 71582;

    int autoSyn = 0;
    int interval = 1;
    std::string caFile;

    static std::filesystem::path File();
    static ClocksetSettings Load();
    // Writes "AutoSyn" and "SynTimeEscape" as "%d".
    bool SaveSchedule() const;
};

// The selection file in the suite's home.
std::filesystem::path SelectionFile();
