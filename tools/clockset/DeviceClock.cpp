/*
 * Builds the request URLs for a device's clock, performs them with CurlSocket and judges the
 * reply. ReadDeviceClock and SetDeviceClock both go through Request, which yields the response
 * header only for a completed transfer, and then through Succeeded, which looks for the status
 * text in it. A read also collects the body, which ParseClockReply turns into numbers with Field.
 */
#include "tools/clockset/DeviceClock.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <ctime>

#include "store/CommonHelpers.h"
#include "wirelib/CurlSocket.h"

namespace {

std::string Base(const DeviceTimeRecord& device)
{
    // Ends in "cmd=" so that the caller appends the command; only an https value of 1 selects
    // https.
    return std::string(device.https == 1 ? "https" : "http") + "://" + tarvo::store::FormatDottedQuad(device.address) +
           ":" + std::to_string(device.webPort) + "/goform/date_time?cmd=";
}

// The decimal number after "<name>=" up to the next "\r\n": an optional
// sign and the digits that follow, clamped to int; 0 when the field or
// its line end is missing.
int Field(std::string_view body, std::string_view name)
{
    const std::size_t at = body.find(name);
    if (at == std::string_view::npos)
        return 0;
    const std::size_t start = at + name.size();
    const std::size_t end = body.find("\r\n", start);
    if (end == std::string_view::npos)
        return 0;
    std::string_view text = body.substr(start, end - start);
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    bool negative = false;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    long long value = 0;
    for (const char c : text) {
        // Text after the digits is ignored: "12abc" gives 12, and no digits give 0.
        if (c < '0' || c > '9')
            break;
        // The cap is 2147483648, one above INT_MAX, so the magnitude of INT_MIN survives until the
        // sign is applied and the next multiplication cannot overflow. "-2147483648" gives
        // INT_MIN; without the sign, the clamp below lowers it to 2147483647.
        value = std::min<long long>(value * 10 + (c - '0'), static_cast<long long>(INT_MAX) + 1);
    }
    if (negative)
        value = -value;
    return static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

// Performs the request; the response header when the transfer completed.
std::optional<std::string> Request(const std::string& url, const std::string& caFile, std::string* body,
                                   const std::atomic<bool>* abort = nullptr)
{
    CurlSocket curl(false);
    if (!curl.easyInit())
        return std::nullopt;
    if (!caFile.empty())
        curl.easySetopt(CURLOPT_CAINFO, caFile.c_str());
    if (abort)
        curl.setAbortFlag(abort);
    if (!curl.easyPerform(url.c_str()))
        return std::nullopt;
    if (body)
        *body = curl.getResponseBody();
    return curl.getResponseHeader();
}

bool Succeeded(const std::optional<std::string>& header)
{
    return header && header->find("200 OK") != std::string::npos;
}

}  // namespace

ClockTime LocalNow()
{
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    // tm_year counts from 1900 and tm_mon from 0, so March 2026 arrives as 126 and 2 and leaves as
    // 2026 and 3.
    return {t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec};
}

std::string GetClockUrl(const DeviceTimeRecord& device) { return Base(device) + "get"; }

std::string SetClockUrl(const DeviceTimeRecord& device, const ClockTime& time)
{
    // Six ints of up to 11 characters and 69 characters of fixed text make 135, so the query fits
    // whatever the values.
    char query[160];
    std::snprintf(query, sizeof query,
                  "set&updatemode=2&updatemode=2&year=%04d&month=%02d&day=%02d&hour=%02d&minute=%02d&second=%02d",
                  time.year, time.month, time.day, time.hour, time.minute, time.second);
    return Base(device) + query;
}

ClockTime ParseClockReply(std::string_view body)
{
    return {Field(body, "year="), Field(body, "month="), Field(body, "day="),
            Field(body, "hour="), Field(body, "minute="), Field(body, "second=")};
}

std::optional<ClockTime> ReadDeviceClock(const DeviceTimeRecord& device, const std::string& caFile,
                                         const std::atomic<bool>* abort)
{
    std::string body;
    if (!Succeeded(Request(GetClockUrl(device), caFile, &body, abort)))
        return std::nullopt;
    // A "200 OK" reply without the fields still gives a ClockTime, with zeros, not an empty
    // result.
    return ParseClockReply(body);
}

bool SetDeviceClock(const DeviceTimeRecord& device, const ClockTime& time, const std::string& caFile,
                    const std::atomic<bool>* abort)
{
    return Succeeded(Request(SetClockUrl(device, time), caFile, nullptr, abort));
}
