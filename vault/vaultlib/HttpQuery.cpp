#include "vault/vaultlib/HttpQuery.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iterator>
#include <limits>
#include <optional>
#include <utility>

#include "media/RecordFileNames.h"
#include "net/SocketUtil.h"
#include "vault/CVaultlib.h"
#include "vault/vaultlib/CClient.h"
#include "vault/vaultlib/CVaultlib_i.h"
#include "vault/vaultlib/RequestFields.h"

namespace vault {

namespace {

constexpr int kMaxDevices = 200;

// A reply is written behind room for its header, which is put in front of
// the body once the body's length is known: header and body go out in one
// send (one segment for a small reply, no second system call) without a
// copy of the body.
std::string StartReply() { return std::string(kMaxReplyHeader, '\0'); }

void SendReply(CClient& client, std::string& reply)
{
    const std::string header = HttpReplyHeader(reply.size() - kMaxReplyHeader);
    const size_t at = kMaxReplyHeader - header.size();
    header.copy(reply.data() + at, header.size());
    client.Socket().BlockSend(reply.data() + at, static_cast<int>(reply.size() - at), 0);
}

void ServeChannelList(CClient& client)
{
    std::vector<RecDeviceInfo> rows(kMaxDevices);
    int32_t count = 0;
    if (IRecClientLoginCallback* cb = CVaultlib_i::Callback())
        cb->GetDeviceList(&client, rows.data(), &count);
    if (count > kMaxDevices)
        count = kMaxDevices;
    std::string reply = StartReply();
    reply += "{\"Response\":\"Success\",\"Data\":\r\n[";
    reply.reserve(reply.size() + static_cast<size_t>(count) * 64);
    for (int i = 0; i < count; ++i) {
        RecDeviceInfo& r = rows[static_cast<size_t>(i)];
        r.name[sizeof r.name - 1] = '\0';
        reply += "{\"chan\":\"";
        reply += std::to_string(r.id);
        reply += "\",\"type\":\"";
        reply += std::to_string(r.type);
        reply += "\",\"name\":\"";
        reply += JsonSafeName(r.name);
        reply += "\"}";
        if (i < count - 1)
            reply += ",\r\n";
    }
    reply += "]}";
    SendReply(client, reply);
}

// The zone as this thread last looked at it: the bounds of the days asked
// for and the local days of record times. Each look takes a lock that every
// thread of the process shares (and mktime looks at the zone file's state
// too): under many queries at once the threads queued on it. What a thread
// learned serves its queries for a second, so a change of the zone is seen
// within a second.
class ZoneMemo {
public:
    // The first and last second of the local day (-1 when there is none);
    // what is older than a second is forgotten first.
    void DayBounds(int y, int m, int d, std::time_t& begin, std::time_t& end)
    {
        const int64_t now = tarvo::net::MonotonicMs();
        if (now - m_learnedMs >= 1000) {
            *this = ZoneMemo();
            m_learnedMs = now;
        }
        for (const Day& day : m_days) {
            if (day.known && day.y == y && day.m == m && day.d == d) {
                begin = day.begin;
                end = day.end;
                return;
            }
        }
        begin = devlink::LocalTime(y, m, d, 0, 0, 0);
        end = devlink::LocalTime(y, m, d, 23, 59, 59);
        m_days[m_next] = {true, y, m, d, begin, end};
        m_next = (m_next + 1) % std::size(m_days);
    }
    // The local days learned; forgotten with the day bounds.
    LocalTimes& Times() { return m_times; }

private:
    struct Day {
        bool known = false;
        int y = 0, m = 0, d = 0;
        std::time_t begin = 0, end = 0;
    };
    int64_t m_learnedMs = std::numeric_limits<int64_t>::min() / 2;
    LocalTimes m_times;
    Day m_days[4];
    size_t m_next = 0;  // the day to replace next
};

thread_local ZoneMemo t_zone;

void ServeRecordList(CClient& client, std::string_view request)
{
    std::string date;
    int y = 0, m = 0, d = 0;
    char tail = 0;
    if (!ExtractTextField(request, "datestr=", date, "&", 20) ||
        std::sscanf(date.c_str(), "%4d-%2d-%2d%c", &y, &m, &d, &tail) < 3)
        return;
    std::time_t dayBegin = 0, dayEnd = 0;
    t_zone.DayBounds(y, m, d, dayBegin, dayEnd);
    LocalTimes& times = t_zone.Times();  // the search's and the reply's
    std::vector<RecordRow> rows;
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
            SearchDayRecords(records, device, static_cast<int>(channelId), folder, dayBegin, dayEnd, rows, times);
    }
    std::string reply = StartReply();
    AppendRecordList(reply, rows, times);
    SendReply(client, reply);
}

// The pieces of a record list row are written into a buffer and the row is
// appended whole: a reply holds hundreds of rows, and appending them piece
// by piece took more time than finding their files.
template <size_t N>
char* Put(char* out, const char (&text)[N])
{
    std::memcpy(out, text, N - 1);
    return out + N - 1;
}

// At most 11 characters.
char* PutNumber(char* out, int32_t value) { return std::to_chars(out, out + 11, value).ptr; }

// `value` as `width` decimal digits (0 <= value < 10^width).
char* PutDigits(char* out, unsigned value, int width)
{
    for (int i = width - 1; i >= 0; --i, value /= 10)
        out[i] = static_cast<char>('0' + value % 10);
    return out + width;
}

// Writes local dates and times as YYYYMMDDhhmmss, at most 31 characters
// each. The times of a record list mostly fall on one day, whose date is
// written once and copied after that.
class StampWriter {
public:
    explicit StampWriter(LocalTimes& times) : m_times(times) {}

    char* Write(char* out, std::time_t t)
    {
        int day = 0, seconds = 0;
        if (!m_times.Split(t, day, seconds))
            return Put(out, "00000000-1-1-1");
        if (day != m_day) {
            const std::chrono::year_month_day date{std::chrono::sys_days{std::chrono::days{day}}};
            m_year = static_cast<int>(date.year());
            m_month = static_cast<unsigned>(date.month());
            m_dayOfMonth = static_cast<unsigned>(date.day());
            if (m_year >= 0 && m_year <= 9999) {
                char* at = PutDigits(m_date, static_cast<unsigned>(m_year), 4);
                at = PutDigits(at, m_month, 2);
                PutDigits(at, m_dayOfMonth, 2);
            }
            m_day = day;
        }
        if (m_year < 0 || m_year > 9999) {
            char text[32];
            const int n = std::snprintf(text, sizeof text, "%04d%02u%02u%02d%02d%02d", m_year, m_month, m_dayOfMonth,
                                        seconds / 3600, seconds / 60 % 60, seconds % 60);
            const size_t length = std::min(static_cast<size_t>(std::max(n, 0)), sizeof text - 1);
            std::memcpy(out, text, length);
            return out + length;
        }
        std::memcpy(out, m_date, sizeof m_date);
        out = PutDigits(out + sizeof m_date, static_cast<unsigned>(seconds / 3600), 2);
        out = PutDigits(out, static_cast<unsigned>(seconds / 60 % 60), 2);
        return PutDigits(out, static_cast<unsigned>(seconds % 60), 2);
    }

private:
    LocalTimes& m_times;
    int m_day = std::numeric_limits<int>::min();  // of the date below
    int m_year = 0;
    unsigned m_month = 0, m_dayOfMonth = 0;
    char m_date[8] = {};  // YYYYMMDD when the year has four digits
};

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

void AppendRecordList(std::string& out, const std::vector<RecordRow>& rows, LocalTimes& times)
{
    if (rows.empty()) {
        out += "Response=Error\r\nMessage=No Record Found\r\n";
        return;
    }
    out += "{\"Response\":\"Success\",\"Records\":\r\n[";
    out.reserve(out.size() + rows.size() * 104 + 2);
    char row[192];  // the longest: 63 characters, three numbers of 11 and two stamps of 31
    StampWriter stamps(times);
    for (size_t i = 0; i < rows.size(); ++i) {
        const RecordRow& r = rows[i];
        char* end = row;
        if (i)
            end = Put(end, ",\r\n");
        end = Put(end, "{\"chan\":\"");
        end = PutNumber(end, r.channelId);
        end = Put(end, "\",\"type\":\"");
        end = PutNumber(end, r.type);
        end = Put(end, "\",\"begin\":\"");
        end = stamps.Write(end, r.begin);
        end = Put(end, "\",\"end\":\"");
        end = stamps.Write(end, r.end);
        end = Put(end, "\",\"lock\":\"2\",\"id\":\"");
        end = PutNumber(end, r.recordId);
        end = Put(end, "\"}");
        out.append(row, static_cast<size_t>(end - row));
    }
    out += "]}";
}

void ServeHttpQuery(CClient& client, std::string_view request)
{
    client.ReportEvent(0, 0);
    std::string action;
    if (!ExtractTextField(request, "action=", action, "&", 50))
        return;
    if (action == "ipcbaseqry")
        ServeChannelList(client);
    else if (action == "recordquery")
        ServeRecordList(client, request);
}

}  // namespace vault
