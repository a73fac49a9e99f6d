#pragma once
// Waits of the recorder firmware upgrade (DURED_ClientNVRManualUpdate).
// Tests shorten them; the library uses the defaults. Set before the
// upgrade starts; read by the calling thread of each upgrade.

namespace devlink {

struct UpgradeTimings {
    int pollIntervalMs = 3000;  // between two upgrade-result polls
    int maxPolls = 3600;        // polls before the upgrade counts as timed out
    int rebootDelayMs = 10000;  // after the upgrade ended, before the reboot request
    int afterRebootMs = 3000;   // after the reboot request
};

void SetUpgradeTimings(const UpgradeTimings& timings);

}  // namespace devlink
