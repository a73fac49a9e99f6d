#pragma once
// Reading and setting a device's clock over its web interface:
//
//   <scheme>://<address>:<web port>/goform/date_time?cmd=get
//   ...?cmd=set&updatemode=2&updatemode=2&year=YYYY&month=MM&day=DD&hour=hh&minute=mm&second=ss
//
// The scheme is "https" for a device whose web interface speaks HTTPS, whose
// certificate is then checked against the CA file of the settings (or the
// system's store when none is named). A request succeeded when the response
// header holds "200 OK". The get reply carries lines "year=2026\r\n" and so
// on; a field missing, or without its "\r\n", reads as 0. No credentials are
// sent. Any thread; each call makes its own transfer.

#include <atomic>
#include <optional>
#include <string>
#include <string_view>

#include "tools/clockset/DeviceTimeRecord.h"

struct ClockTime {
    int year = 0;
    int month = 0;  // 1 to 12
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    bool operator==(const ClockTime&) const = default;
};

// The computer's local time now.
ClockTime LocalNow();

std::string GetClockUrl(const DeviceTimeRecord& device);
std::string SetClockUrl(const DeviceTimeRecord& device, const ClockTime& time);

// The fields of a get reply's body.
ClockTime ParseClockReply(std::string_view body);

// The device's clock; nothing when the transfer fails or the device does
// not answer "200 OK". A transfer still running when *abort turns true ends
// within about a second, as a failure.
std::optional<ClockTime> ReadDeviceClock(const DeviceTimeRecord& device, const std::string& caFile,
                                         const std::atomic<bool>* abort = nullptr);
// True when the device answered the set request with "200 OK". A transfer
// still running when *abort turns true ends within about a second, as a
// failure.
bool SetDeviceClock(const DeviceTimeRecord& device, const ClockTime& time, const std::string& caFile,
                    const std::atomic<bool>* abort = nullptr);
