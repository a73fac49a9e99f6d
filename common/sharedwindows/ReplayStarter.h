#pragma once
// The playback program's starter as the device tree and the device list
// reach it: the suite's program starter fills it when the Client starts.
// Until one is installed, the record playback commands show greyed and do
// nothing. GUI thread only.

#include <string>

namespace sharedwindows {

class IReplayStarter {
public:
    virtual ~IReplayStarter() = default;
    // Raises the running playback program (found by "window text" of
    // [Replay] in Data/config.ini), or else starts the program that
    // "app name" of section `appSection` names, with the argument.
    virtual void StartReplay(const std::string& appSection, const std::u16string& argument) = 0;
};

// Installs the starter (null: none); returns the previous one.
IReplayStarter* SetReplayStarter(IReplayStarter* starter);
IReplayStarter* GetReplayStarter();

}  // namespace sharedwindows
