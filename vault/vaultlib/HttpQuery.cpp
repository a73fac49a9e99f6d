#include "HttpQuery.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <optional>
#include <utility>

#include "CClient.h"
#include "RequestFields.h"
#include "vault/CVaultlib.h"
#include "CVaultlib_i.h"
#include "RecordFileNames.h"

namespace vault {

namespace {

constexpr int kMaxDevices = 200;

// Header and body in one send: one segment for a small reply, and no second
// system call.
void SendReply(CClient& client, const std::string& body)
{
    const std::string reply = HttpReplyHeader(body.size()) + body;
    client.Socket().BlockSend(reply.data(), static_cast<int>(reply.size()), 0);
}

void ServeChannelList(CClient& client)
{
    std::vector<RecDeviceInfo> rows(kMaxDevices);
    int32_t count = 0;
    if (IRecClientLoginCallback* cb = CVaultlib_i::Callback())
        cb->GetDeviceList(&client, rows.data(), &count);
    if (count > kMaxDevices)
        count = kMaxDevices;
    std::string body = "{\"Response\":\"Success\",\"Data\":\r\n[";
    body.reserve(body.size() + static_cast<size_t>(count) * 64);
    for (int i = 0; i < count; ++i) {
        RecDeviceInfo& r = rows[static_cast<size_t>(i)];
        r.name[sizeof r.name - 1] = '\0';
        body += "{\"chan\":\"";
        body += std::to_string(r.id);
        body += "\",\"type\":\"";
        body += std::to_string(r.type);
        body += "\",\"name\":\"";
        body += JsonSafeName(r.name);
        body += "\"}";
        if (i < count - 1)
            body += ",\r\n";
    }
    body += "]}";
    SendReply(client, body);
}

void ServeRecordList(CClient& client, std::string_view request)
{
    std::string date;
    int y = 0, m = 0, d = 0;
    char tail = 0;
    if (!ExtractTextField(request, "datestr=", date, "&", 20) ||
        std::sscanf(date.c_str(), "%4d-%2d-%2d%c", &y, &m, &d, &tail) < 3)
        return;
    const std::time_t dayBegin = devlink::LocalTime(y, m, d, 0, 0, 0);
    const std::time_t dayEnd = devlink::LocalTime(y, m, d, 23, 59, 59);
    std::vector<RecordEntry> entries;
    LocalTimes times;
    const RecordFolders records = CurrentRecordFolders();
    const SearchPass pass;  // the channels' walks share each folder's look
    // The host is asked once per device of the request: the channels of a
    // query are mostly those of one device.
    std::vector<std::pair<long, std::optional<std::string>>> devices;
    for (int k = 1; k <= 4; ++k) {
        long channelId = 0;
        const std::string key = "chan" + std::to_string(k) + "=";
        if (!ExtractNumberField(request, key, "&", channelId) || channelId <= 0)
            continue;
        const long deviceId = channelId / 10 * 10;
        auto known = std::find_if(devices.begin(), devices.end(), [&](const auto& seen) { return seen.first == deviceId; });
        if (known == devices.end()) {
            std::string name;
            devices.emplace_back(deviceId, client.DeviceName(channelId, name) ? std::optional(name) : std::nullopt);
            known = devices.end() - 1;
        }
        if (!known->second)
            continue;
        const std::string& device = *known->second;
        for (int folder = 0; folder < kSearchFolderCount; ++folder)
            SearchDayRecords(records, device, static_cast<int>(channelId), folder, dayBegin, dayEnd, entries, times);
    }
    SendReply(client, RecordListBody(entries));
}

// Appends `value` as `width` decimal digits (0 <= value < 10^width).
void AppendDigits(std::string& out, unsigned value, int width)
{
    char digits[4];
    for (int i = width - 1; i >= 0; --i, value /= 10)
        digits[i] = static_cast<char>('0' + value % 10);
    out.append(digits, static_cast<size_t>(width));
}

void AppendStamp(std::string& out, LocalTimes& times, std::time_t t)
{
    int day = 0, seconds = 0;
    if (!times.Split(t, day, seconds)) {
        out += "00000000-1-1-1";
        return;
    }
    const std::chrono::year_month_day date{std::chrono::sys_days{std::chrono::days{day}}};
    const int year = static_cast<int>(date.year());
    if (year < 0 || year > 9999) {
        char text[32];
        std::snprintf(text, sizeof text, "%04d%02u%02u%02d%02d%02d", year, static_cast<unsigned>(date.month()),
                      static_cast<unsigned>(date.day()), seconds / 3600, seconds / 60 % 60, seconds % 60);
        out += text;
        return;
    }
    // By hand: the reply holds two stamps per record file, and formatting
    // them took more time than finding the files.
    AppendDigits(out, static_cast<unsigned>(year), 4);
    AppendDigits(out, static_cast<unsigned>(date.month()), 2);
    AppendDigits(out, static_cast<unsigned>(date.day()), 2);
    AppendDigits(out, static_cast<unsigned>(seconds / 3600), 2);
    AppendDigits(out, static_cast<unsigned>(seconds / 60 % 60), 2);
    AppendDigits(out, static_cast<unsigned>(seconds % 60), 2);
}

}  // namespace

std::string HttpReplyHeader(size_t bodyLength)
{
    return "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\nCache-Control: no-cache\r\nPragma: no-cache\r\n"
           "Content-Length: " +
           std::to_string(bodyLength) + "\r\nConnection: keep-alive\r\nDate:\r\nServer: vaulthost\r\n\r\n";
}

std::string JsonSafeName(std::string_view name)
{
    std::string out(name);
    for (char& c : out) {
        if (c == '"')
            c = '\'';
        else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = ' ';
    }
    return out;
}

std::string RecordListBody(const std::vector<RecordEntry>& entries)
{
    if (entries.empty())
        return "Response=Error\r\nMessage=No Record Found\r\n";
    std::string body = "{\"Response\":\"Success\",\"Records\":\r\n[";
    body.reserve(body.size() + entries.size() * 110);
    LocalTimes times;
    for (size_t i = 0; i < entries.size(); ++i) {
        const RecordEntry& e = entries[i];
        if (i)
            body += ",\r\n";
        body += "{\"chan\":\"";
        body += std::to_string(e.channelId);
        body += "\",\"type\":\"";
        body += std::to_string(e.type);
        body += "\",\"begin\":\"";
        AppendStamp(body, times, e.begin);
        body += "\",\"end\":\"";
        AppendStamp(body, times, e.end);
        body += "\",\"lock\":\"2\",\"id\":\"";
        body += std::to_string(e.recordId);
        body += "\"}";
    }
    body += "]}";
    return body;
}

}  // namespace vault

void ServeHttpQuery(CClient& client, std::string_view request)
{
    client.ReportEvent(0, 0);
    std::string action;
    if (!vault::ExtractTextField(request, "action=", action, "&", 50))
        return;
    if (action == "ipcbaseqry")
        vault::ServeChannelList(client);
    else if (action == "recordquery")
        vault::ServeRecordList(client, request);
}
