// The recorder web API exports. Each runs on the caller's thread with a
// connection of its own, closes it on every path and never throws.

#include "control/RecorderExports.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "control/CNVREventReceiver.h"
#include "control/ExportGuard.h"
#include "control/RecorderConnection.h"
#include "control/RecorderLists.h"
#include "core/ClientContext.h"
#include "core/HandleRegistry.h"
#include "devlink/recorder.h"
#include "media/ReplyText.h"
#include "media/RequestText.h"

using namespace devlink;

// Callers share these structures with the library through the C interface, so their layout is part
// of it. A changed field size or order stops the build here instead of shifting data between the
// two.
static_assert(sizeof(NVRChannelEntry) == 392 && offsetof(NVRChannelEntry, address) == 129 &&
              offsetof(NVRChannelEntry, channel) == 388);
static_assert(offsetof(NVRChannelList, cookie) == 1 && offsetof(NVRChannelList, rtspPort) == 12 &&
              offsetof(NVRChannelList, count) == 16 && offsetof(NVRChannelList, entries) == 20);
static_assert(sizeof(PresetEntry) == 132 && offsetof(PresetList, cookie) == 4 &&
              offsetof(PresetList, entries) == 16);
// begin runs from byte 8 up to end at byte 23, which leaves it 15 bytes.
static_assert(sizeof(RecordEntry) == 48 && offsetof(RecordEntry, begin) == 8 &&
              offsetof(RecordEntry, end) == 23 && offsetof(RecordEntry, lockFlag) == 40 &&
              offsetof(RecordEntry, recordId) == 44);
static_assert(offsetof(RecordList, cookie) == 1 && offsetof(RecordList, count) == 12 &&
              offsetof(RecordList, records) == 16);
// 27204 is the 4 bytes before entries plus 200 entries of 136 bytes.
static_assert(sizeof(VaultChannelEntry) == 136 && offsetof(VaultChannelEntry, channel) == 132 &&
              offsetof(ChannelList, entries) == 4 && sizeof(ChannelList) == 27204);

namespace devlink {
namespace {

std::mutex g_timingsLock;  // guards g_timings
UpgradeTimings g_timings;

}  // namespace

// Upgrade copies the timings before it connects, so a change here affects later upgrades and not
// one already running.
void SetUpgradeTimings(const UpgradeTimings& timings)
{
    std::lock_guard<std::mutex> g(g_timingsLock);
    g_timings = timings;
}

}  // namespace devlink

namespace {

using Dial = RecorderConnection::Dial;
using OpenResult = RecorderConnection::OpenResult;

// Each set gives the connect, send and receive time-outs in milliseconds. The 300000 of
// kUploadTimeouts is five minutes, since the reply to an upload is awaited after the whole file
// has been sent.
constexpr RecorderTimeouts kShortTimeouts{3000, 3000, 3000};
constexpr RecorderTimeouts kChannelTimeouts{5000, 3000, 3000};
constexpr RecorderTimeouts kUpdateTimeouts{5000, 10000, 10000};
constexpr RecorderTimeouts kUploadTimeouts{5000, 10000, 300000};

// ReceiveReply delivers at most one byte less than its limit, so 8192 admits a reply of 8191
// bytes, header included.
constexpr size_t kReplyLimit = 8192;       // replies of the setting requests
constexpr size_t kListReplyLimit = 65536;  // channel and preset lists
constexpr size_t kPtzReplyLimit = 40960;
constexpr size_t kRecordReplyLimit = 1048576;
constexpr int kChannelRecvBuffer = 8192;
constexpr int kRecordRecvBuffer = 102400;
constexpr size_t kRemoteListSize = 100;  // remote channel list: 99 characters
constexpr int kRemoteChannels = 24;
constexpr int kDefaultRtspPort = 554;
constexpr int kMaxReconnects = 10;
constexpr size_t kCookieChars = 8;
constexpr size_t kUploadPiece = 4096;
constexpr int kUploadPieceWaitMs = 10000;

// In a multipart body each delimiter is the boundary named in the header with two more hyphens in
// front, so these two constants must change together.
constexpr const char* kBoundary = "---------------------------7df390201d14da";
constexpr const char* kBoundaryLine = "-----------------------------7df390201d14da";

std::string Text(const char* text)
{
    // Constructing a std::string from a null pointer is undefined, so null becomes empty text
    // here.
    return text ? text : "";
}

// At most the 8 characters of a session cookie held in a field.
std::string CookieOf(const char* field)
{
    // strnlen stops after eight characters, so a field filled to the end without a zero byte is
    // not read past.
    return std::string(field, strnlen(field, kCookieChars));
}

// The absence of an error is enough here, while the upload and upgrade steps also ask for the word
// "Success".
bool Accepted(std::string_view reply)
{
    return HasOk(reply) && !ResponseHas(reply, "Error");
}

// One request on a connection of its own: 1 when it is accepted, else 0.
int SimpleRequest(const char* host, int port, Dial dial, const std::string& line,
                  const char* cookie, int tls)
{
    // The steps run from left to right and stop at the first that fails. The bool turns into 1 or
    // 0 on return, and the connection closes when c goes out of scope.
    RecorderConnection c(host, port, tls, kShortTimeouts);
    std::string reply;
    return c.Open(dial) == OpenResult::Ok && c.SendRequest(line, Text(cookie)) &&
           c.ReceiveReply(reply, kReplyLimit) && Accepted(reply);
}

// The numbers of a comma-separated list into out (at most `capacity`).
int FillNumbers(std::string_view list, int* out, int capacity)
{
    // Empty items are skipped and take no slot: "3,,15" stores 3 and 15 and returns 2. A last item
    // without a comma is read up to the end of the text, and numbers beyond the capacity are
    // dropped.
    int count = 0;
    size_t at = 0;
    while (at < list.size() && count < capacity) {
        size_t comma = list.find(',', at);
        if (comma == std::string_view::npos)
            comma = list.size();
        if (comma > at)
            out[count++] = TextToInt(list.substr(at, comma - at));
        at = comma + 1;
    }
    return count;
}

// The channel part of a record query: "chan%d=%d&" for 1..count, then 0 up to 4.
std::string ChannelPart(int count, const int* channels)
{
    // For count 2 and channels {7, 9} the result is "chan1=7&chan2=9&chan3=0&chan4=0&". A count
    // above 4 lists that many channels without padding, and a null array gives 0 for each. A
    // non-null array must hold at least count numbers. The text ends in '&', so the caller can
    // append its next parameter directly.
    std::string part;
    int channel = 1;
    for (; channel <= count; ++channel) {
        const int value = channels ? channels[channel - 1] : 0;
        part += "chan" + std::to_string(channel) + "=" + std::to_string(value) + "&";
    }
    for (; channel <= 4; ++channel)
        part += "chan" + std::to_string(channel) + "=0&";
    return part;
}

void Report(UpgradeProgressCallback callback, int kind, int percent, intptr_t user)
{
    if (callback)
        callback(kind, percent, user);
}

// The percent that an upgrade-result value announces, or -1.
int UpgradeStage(std::string_view result)
{
    // "start:" gives 20, and the three stage texts give 40, 60 and 80. They are compared exactly
    // as spelled here, so correcting the spelling would stop the match. -1 lies below any reported
    // percent, so an unknown value causes no report.
    if (result.find("start:") != std::string_view::npos)
        return 20;
    static const char* const kStages[] = {"0:decend", "1:decend", "2:decend"};
    for (int i = 0; i < 3; ++i) {
        if (result.find(kStages[i]) != std::string_view::npos)
            return 40 + 20 * i;
    }
    return -1;
}

std::mutex g_upgradesLock;                    // guards g_upgrades
std::condition_variable g_upgradesWake;       // a cancel for the pauses
std::vector<RecorderConnection*> g_upgrades;  // of the uploads and upgrades running now

// Lists an upload's or upgrade's connection while the call runs, so that
// DURED_ClientNVRCancelUpgrades can reach it.
class RunningUpgrade {
public:
    // Holds a pointer to the connection, so the object must be declared after the connection it
    // lists: it is then destroyed first and takes the pointer out while the connection still
    // exists.
    explicit RunningUpgrade(RecorderConnection& c) : m_c(c)
    {
        std::lock_guard<std::mutex> g(g_upgradesLock);
        g_upgrades.push_back(&m_c);
    }
    ~RunningUpgrade()
    {
        // Taking the lock makes this wait for a cancel that is walking the list, so the connection
        // is not destroyed while the cancel still uses it.
        std::lock_guard<std::mutex> g(g_upgradesLock);
        g_upgrades.erase(std::find(g_upgrades.begin(), g_upgrades.end(), &m_c));
    }
    RunningUpgrade(const RunningUpgrade&) = delete;
    RunningUpgrade& operator=(const RunningUpgrade&) = delete;

    // Waits ms; false when the call was cancelled first.
    bool Pause(int ms)
    {
        // wait_for tests the condition before it sleeps and after each wake-up, so an earlier
        // cancel ends the pause at once and the cancel of another call does not. It gives the lock
        // back while it sleeps, so other calls can be listed and cancelled meanwhile. A negative
        // ms counts as 0.
        std::unique_lock<std::mutex> g(g_upgradesLock);
        return !g_upgradesWake.wait_for(g, std::chrono::milliseconds(std::max(ms, 0)),
                                        [this] { return m_c.Interrupted(); });
    }
    // The call's result, or RECORDER_CANCELLED when it was cancelled.
    int Result(int result) const { return m_c.Interrupted() ? RECORDER_CANCELLED : result; }

private:
    RecorderConnection& m_c;
};

// Asks the recorder to install the file it holds, polls for the result and, once that reports
// success, requests the reboot. The session cookie comes from the caller, as no login takes place
// here. Progress goes out with kind 2. A cancel can surface as a send or receive error, because it
// breaks the connection in use; the caller passes the value through running.Result() to turn it
// into RECORDER_CANCELLED.
int Upgrade(RecorderConnection& c, RunningUpgrade& running, const std::string& cookie,
            UpgradeProgressCallback callback, intptr_t user)
{
    UpgradeTimings timings;
    {
        // Copied so that the lock is not held through the polling, which can take long.
        std::lock_guard<std::mutex> g(g_timingsLock);
        timings = g_timings;
    }
    if (c.Open(Dial::Direct) != OpenResult::Ok)
        return RECORDER_RECEIVE_FAILED;
    std::string reply;
    if (!c.SendRequest("GET /manager?action=upgradelocalnow&time=1402025254547 HTTP/1.1", cookie))
        return RECORDER_SEND_FAILED;
    if (!c.ReceiveReply(reply, kReplyLimit))
        return RECORDER_RECEIVE_FAILED;
    // The reply must say "Success"; one that merely lacks an error does not start the polling.
    if (!HasOk(reply) || !ResponseHas(reply, "Success"))
        return RECORDER_REFUSED;

    int reported = 0;
    int reconnects = 0;
    // Each round counts as a poll, even one that ends in a reconnect or brings no result, so the
    // loop is bounded. With maxPolls 3 the third round without an end value leads to
    // RECORDER_UPGRADE_TIMED_OUT.
    for (int poll = 0; poll < timings.maxPolls; ++poll) {
        if (!running.Pause(timings.pollIntervalMs))
            return RECORDER_CANCELLED;
        if (!c.SendRequest("GET /manager?action=upgraderesult&init=1&time=1402025254547 HTTP/1.1",
                           cookie))
            return RECORDER_SEND_FAILED;
        bool closed = false;
        // A connection closed before the first reply byte is not taken as a failed upgrade: it is
        // opened again and the next round repeats the question with the same cookie. The
        // reconnects are counted over the whole upgrade, not in a row, so the eleventh close ends
        // it. Any other receive failure ends it at once.
        if (!c.ReceiveReply(reply, kReplyLimit, &closed)) {
            if (!closed)
                return RECORDER_RECEIVE_FAILED;
            if (++reconnects > kMaxReconnects || c.Open(Dial::Direct) != OpenResult::Ok)
                return RECORDER_RECEIVE_FAILED;
            continue;
        }
        char result[50];
        if (!HasOk(reply) || !ResponseHas(reply, "Success"))
            return RECORDER_RECEIVE_FAILED;
        // A reply without a result value means nothing to report yet, so the polling goes on.
        if (!GetReplyFieldText(reply, "result=", result, sizeof result))
            continue;
        const std::string_view value(result);
        // The end marker is looked for before the stages, because it decides the outcome. The
        // number after its four characters is the recorder's result: "end:0" is success, and
        // "end:1" gives RECORDER_RECEIVE_FAILED without a reboot.
        const size_t end = value.find("end:");
        if (end != std::string_view::npos) {
            if (TextToInt(value.substr(end + 4)) != 0)
                return RECORDER_RECEIVE_FAILED;
            if (reported < 100)
                Report(callback, 2, 100, user);
            if (!running.Pause(timings.rebootDelayMs))
                return RECORDER_CANCELLED;
            if (!c.SendRequest("GET /manager?action=upgradereboot&time=1402025254547 HTTP/1.1",
                               cookie))
                return RECORDER_SEND_FAILED;
            // The reboot request has gone out and its reply is not read, so the result of this
            // pause is not checked here. A cancel during it still makes Result() return
            // RECORDER_CANCELLED, although the reboot was requested.
            running.Pause(timings.afterRebootMs);
            return 0;
        }
        const int stage = UpgradeStage(value);
        // Only a rising percent is reported: the stages 20, 40, 40, 60 lead to three calls, and -1
        // to none.
        if (stage > reported) {
            reported = stage;
            Report(callback, 2, stage, user);
        }
    }
    return RECORDER_UPGRADE_TIMED_OUT;
}

// Logs in, asks whether the recorder can take a file, then posts the file as a one-part multipart
// form over the same connection and judges the reply. Progress goes out with kind 1. The result is
// 0, a login code, a RECORDER_ code or the status the recorder gave, so callers should treat any
// value but 0 as not uploaded.
int Upload(RecorderConnection& c, const char* user, const char* password, const char* path,
           char* cookieOut, UpgradeProgressCallback callback, intptr_t userValue)
{
    if (c.Open(Dial::Direct) != OpenResult::Ok)
        return RECORDER_RECEIVE_FAILED;
    char cookie[kCookieChars + 1] = {};
    if (const int login = c.Login(user, password, cookie); login != 0)
        return login;
    // Copies nine bytes, the zero byte included, so cookieOut needs that much room. It is filled
    // right after the login and so also holds the session when a later step fails.
    if (cookieOut)
        std::memcpy(cookieOut, cookie, sizeof cookie);

    std::string reply;
    if (!c.SendRequest("GET /manager?action=upgradestatus&time=1402025254547 HTTP/1.1", cookie))
        return RECORDER_SEND_FAILED;
    if (!c.ReceiveReply(reply, kReplyLimit))
        return RECORDER_RECEIVE_FAILED;
    if (!HasOk(reply))
        return RECORDER_REFUSED;
    int status = 0;
    GetReplyFieldInt(reply, "status=", &status);
    // 0 and 2 let the upload go on; any other status is handed to the caller as the result.
    if (status != 0 && status != 2)
        return status;

    // A null path leaves the pointer empty, and the check below then returns before the path is
    // used as text. The file is closed on each return, a cancelled or failed send included.
    const std::unique_ptr<FILE, int (*)(FILE*)> file(path ? std::fopen(path, "rb") : nullptr,
                                                     [](FILE* f) { return f ? std::fclose(f) : 0; });
    if (!file || std::fseek(file.get(), 0, SEEK_END) != 0)
        return RECORDER_EMPTY_FILE;
    const long size = std::ftell(file.get());
    // The size was measured at the end of the file, so the position must go back to the start
    // before the first read. A file that is missing, empty or cannot be positioned gives the same
    // code.
    if (size <= 0 || std::fseek(file.get(), 0, SEEK_SET) != 0)
        return RECORDER_EMPTY_FILE;

    // Local paths on this system use '/'; paths written for the device's
    // makers use '\\'. The file name is what follows the last of either.
    const std::string_view pathText(path);
    const size_t slash = pathText.find_last_of("/\\");
    const std::string_view fileName =
        slash == std::string_view::npos ? pathText : pathText.substr(slash + 1);
    const std::string partHeader =
        std::string(kBoundaryLine) +
        "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" + std::string(fileName) +
        "\"\r\nContent-Type: application/octet-stream\r\n\r\n";
    // The leading line break belongs to the delimiter and not to the file's data, and the two
    // hyphens after the boundary mark the end of the form.
    const std::string closing = std::string("\r\n") + kBoundaryLine + "--\r\n";
    // Must match exactly what is sent after the header: the part header, the file and the closing
    // line. A smaller number would cut the form short, a larger one would leave the recorder
    // waiting for bytes that do not come.
    const long long contentLength =
        static_cast<long long>(partHeader.size() + closing.size()) + size;
    const std::string header =
        std::string("POST /upload?type=manualupgrade HTTP/1.1\r\n"
                    "Accept: text/plain, */*; q=0.01\r\n"
                    "Accept-Language: zh-CN\r\n"
                    "Accept-Encoding: gzip, deflate\r\n"
                    "User-Agent: Mozilla/5.0 (Windows NT 6.1; WOW64; Trident/7.0; rv:11.0) like Gecko\r\n"
                    "Content-Type: multipart/form-data; boundary=") +
        kBoundary + "\r\nContent-Length: " + std::to_string(contentLength) + "\r\nHost: " +
        c.Host() + "\r\nDNT: 1\r\nConnection: Keep-Alive\r\nCookie: UserType=admin; usercookie=" +
        cookie + "\r\n\r\n";
    // The announced length is fixed from here on, so the file has to follow in full.
    if (!c.SendBytes(header.data(), header.size(), kUploadPieceWaitMs) ||
        !c.SendBytes(partHeader.data(), partHeader.size(), kUploadPieceWaitMs))
        return RECORDER_SEND_FAILED;

    char piece[kUploadPiece];
    long sent = 0;
    int reported = 0;
    while (sent < size) {
        // The last piece is shorter: a file of 10000 bytes goes out as 4096, 4096 and 1808.
        const size_t want = static_cast<size_t>(std::min<long>(size - sent, kUploadPiece));
        // Fewer bytes than asked for means a read error or a file that shrank after it was
        // measured. The announced length can then no longer be met, so the upload is given up.
        if (std::fread(piece, 1, want, file.get()) != want)
            return RECORDER_EMPTY_FILE;
        if (!c.SendBytes(piece, want, kUploadPieceWaitMs))
            return RECORDER_SEND_FAILED;
        sent += static_cast<long>(want);
        // Widened before the multiplication because long can have 32 bits: at 30000000 bytes sent,
        // the product 3000000000 would not fit.
        const int percent = static_cast<int>(static_cast<long long>(sent) * 100 / size);
        // Reports at steps of ten points or more. For the file of 10000 bytes the pieces reach 40,
        // 81 and 100 percent, and each is reported; a large file yields about ten calls instead of
        // one for each piece.
        if (percent - reported >= 10) {
            reported = percent;
            Report(callback, 1, percent, userValue);
        }
    }
    if (!c.SendBytes(closing.data(), closing.size(), kUploadPieceWaitMs))
        return RECORDER_SEND_FAILED;
    if (!c.ReceiveReply(reply, kReplyLimit))
        return RECORDER_RECEIVE_FAILED;
    // All three texts are needed, since "200 OK" tells that the request was answered and not that
    // the file was taken.
    return HasOk(reply) && ResponseHas(reply, "Success") && MessageHas(reply, "Upload Done")
               ? 0
               : RECORDER_REFUSED;
}

// Fetches the channel list and then the RTSP port over one connection. list.cookie is both input
// and output: without login the caller's cookie is sent, and a login replaces it, so the caller
// can pass the list again to reuse the session. Returns the channel count, 0 or more, or an error
// code.
int RunGetChannels(const char* host, int port, const char* user, const char* password,
                   NVRChannelList& list, int tls, int login)
{
    RecorderConnection c(host, port, tls, kChannelTimeouts);
    // A name that does not resolve has its own code; failures to create and to connect share the
    // other one.
    switch (c.Open(Dial::Lookup)) {
    case OpenResult::Ok:
        break;
    case OpenResult::LookupFailed:
        return RECORDER_LOOKUP_FAILED;
    default:
        return RECORDER_RECEIVE_FAILED;
    }
    c.SetReceiveBuffer(kChannelRecvBuffer);
    bool loggedIn = false;
    if (login) {
        if (const int code = c.Login(user, password, list.cookie); code != 0)
            return code;
        loggedIn = true;
    }
    std::string reply;
    // Runs at most twice. A second round needs an expired session and no login so far, and the
    // login below sets loggedIn, so the same answer in the second round is a refusal.
    for (;;) {
        if (!c.SendRequest("GET /manager?action=ipcbaseqry&time=1402025254547 HTTP/1.1",
                           CookieOf(list.cookie)))
            return RECORDER_SEND_FAILED;
        if (!c.ReceiveReply(reply, kListReplyLimit))
            return RECORDER_RECEIVE_FAILED;
        if (!HasOk(reply))
            return RECORDER_REFUSED;
        if (!ResponseHas(reply, "Error"))
            break;
        // A recorder without cameras reports this as an error, but it is an empty result. The
        // return comes before the parsing and the port query, so callers must go by the 0 and not
        // by the list's own fields.
        if (MessageHas(reply, "No IPC Found"))
            return 0;
        // The session expired: one more login, then the query again.
        if (!MessageHas(reply, "Authentication Required") || loggedIn)
            return RECORDER_REFUSED;
        if (const int code = c.Login(user, password, list.cookie); code != 0)
            return code;
        loggedIn = true;
    }
    // body is a view into reply, so it must be parsed before reply is used again for the port
    // query.
    const std::string_view body = ReplyBody(reply);
    if (body.empty())
        return RECORDER_NO_LIST;
    const int count = ParseNvrChannels(body, list);
    if (count < 0)
        return RECORDER_NO_LIST;

    // Here a failed send and a failed receive give the same code, unlike in the query above.
    if (!c.SendRequest("GET /manager?action=getrtspport&time=1402044892385 HTTP/1.1",
                       CookieOf(list.cookie)) ||
        !c.ReceiveReply(reply, kReplyLimit))
        return RECORDER_RECEIVE_FAILED;
    if (!HasOk(reply))
        return RECORDER_REFUSED;
    if (ReplyBody(reply).empty())
        return RECORDER_NO_LIST;
    int rtspPort = kDefaultRtspPort;
    // The return value is ignored on purpose of the flow: a reply without this field is not an
    // error, and the list is still delivered.
    GetReplyFieldInt(reply, "rtsp=", &rtspPort);
    list.rtspPort = rtspPort;
    return count;
}

// Who answers a record query: a recorder (found by name lookup, may need a
// login, lists several types per record) or a record file server.
struct RecordSource {
    Dial dial;
    size_t replyLimit;
    bool splitTypes;
};
constexpr RecordSource kRecorderRecords{Dial::Lookup, kRecordReplyLimit, true};
// A full day of the server's records (about 100 bytes each) fills the
// caller's list many times within the recorders' reply limit.
constexpr RecordSource kVaultRecords{Dial::Direct, kRecordReplyLimit, false};

// Serves both record exports; source holds what differs between them. An expired session is not
// renewed here as it is in RunGetChannels, so the caller asks for a login or brings a valid cookie
// in list.cookie. Returns the number of records, 0 or more, or an error code.
int RunRecordQuery(const RecordSource& source, const char* host, int port, const char* user,
                   const char* password, int channelCount, const int* channels, const char* date,
                   const char* startTime, RecordList& list, int tls, int login)
{
    RecorderConnection c(host, port, tls, kShortTimeouts);
    // Any failure to open gives this code, a refused connection included, not just a failed
    // lookup.
    if (c.Open(source.dial) != OpenResult::Ok)
        return RECORDER_LOOKUP_FAILED;
    c.SetReceiveBuffer(kRecordRecvBuffer);
    if (login) {
        if (const int code = c.Login(user, password, list.cookie); code != 0)
            return code;
    }
    // Date and start time are caller's text and are encoded before they join the request line.
    // ChannelPart supplies its own final '&', so locktype follows without one.
    const std::string line = "GET /manager?action=recordquery&datestr=" +
                             EncodeQueryValue(Text(date)) + "&starttime=" +
                             EncodeQueryValue(Text(startTime)) + "&" +
                             ChannelPart(channelCount, channels) +
                             "locktype=alltype&time=1402476336110 HTTP/1.1";
    if (!c.SendRequest(line, CookieOf(list.cookie)))
        return RECORDER_SEND_FAILED;
    std::string reply;
    if (!c.ReceiveReply(reply, source.replyLimit))
        return RECORDER_RECEIVE_FAILED;
    if (!HasOk(reply))
        return RECORDER_REFUSED;
    // Finding no record is an empty result and not a failure; other errors are refusals.
    if (ResponseHas(reply, "Error"))
        return MessageHas(reply, "No Record Found") ? 0 : RECORDER_REFUSED;
    // A negative count is the parser's sign that the body held no list.
    const int count = ParseRecords(ReplyBody(reply), list, source.splitTypes);
    return count < 0 ? RECORDER_NO_LIST : count;
}

int RunVaultChannels(const char* host, int port, ChannelList& list)
{
    RecorderConnection c(host, port, 0, kShortTimeouts);
    if (c.Open(Dial::Direct) != OpenResult::Ok)
        return RECORDER_RECEIVE_FAILED;
    c.SetReceiveBuffer(kChannelRecvBuffer);
    if (!c.SendRequest("GET /manager?action=ipcbaseqry&time=1402025254547 HTTP/1.1", "00000000"))
        return RECORDER_SEND_FAILED;
    std::string reply;
    if (!c.ReceiveReply(reply, kListReplyLimit))
        return RECORDER_RECEIVE_FAILED;
    if (!HasOk(reply))
        return RECORDER_REFUSED;
    // Other error replies go on to the parser, whose result then decides what the caller gets.
    if (ResponseHas(reply, "Error") && MessageHas(reply, "No IPC Found"))
        return 0;
    const int count = ParseVaultChannels(ReplyBody(reply), list);
    return count < 0 ? RECORDER_NO_LIST : count;
}

}  // namespace

// Sends the session cookie the caller already holds; a null one is sent as empty text. The result
// is 1 when the recorder accepts the request and 0 when a step of SimpleRequest fails.
extern "C" int DURED_ClientSetPLQTalkChannel(const char* host, int port, const char* cookie,
                                             int channel, int value, int tls)
{
    return Guarded([&]() -> int {
        return SimpleRequest(host, port, Dial::Direct,
                             "GET /manager?action=settalkchan&chan=" + std::to_string(channel) +
                                 "&val=" + std::to_string(value) +
                                 "&time=1402025254547 HTTP/1.1",
                             cookie, tls);
    });
}

extern "C" int DURED_ClientSetPLQVoiceChannel(const char* host, int port, const char* cookie,
                                              int voiceChannel, int tls)
{
    return Guarded([&]() -> int {
        return SimpleRequest(host, port, Dial::Direct,
                             "GET /manager?action=setvoicechan&voicechan=" +
                                 std::to_string(voiceChannel) + "&time=1402025254547 HTTP/1.1",
                             cookie, tls);
    });
}

// Returns how many remote channels were stored. 0 also stands for a failed connection or send, for
// missing fields and for a null remoteChannels, and -1 for a failed receive or a reply without
// "200 OK". The outputs are written after both fields were found, so they keep their values on
// those failures.
extern "C" int DURED_ClientGetPLQTalkChannels(const char* host, int port, const char* cookie,
                                              int* localChannel, int* remoteChannels, int tls)
{
    return Guarded([&]() -> int {
        RecorderConnection c(host, port, tls, kShortTimeouts);
        if (c.Open(Dial::Direct) != OpenResult::Ok ||
            !c.SendRequest("GET /manager?action=gettalkchan&time=1402025254547 HTTP/1.1",
                           Text(cookie)))
            return 0;
        std::string reply;
        if (!c.ReceiveReply(reply, kReplyLimit) || !HasOk(reply))
            return -1;
        int local = 0;
        char remote[kRemoteListSize];
        if (!GetReplyFieldInt(reply, "locchan=", &local) ||
            !GetReplyFieldText(reply, "remotechan=", remote, sizeof remote))
            return 0;
        if (localChannel)
            *localChannel = local;
        // remoteChannels needs room for 24 numbers, as further ones in the reply are dropped.
        return remoteChannels ? FillNumbers(remote, remoteChannels, kRemoteChannels) : 0;
    });
}

// The unnamed parameters are part of the exported signature but have no effect; the cookie alone
// identifies the session.
extern "C" int DURED_ClientNVRPtzGotoRemovePreset(const char* host, int port, int channel,
                                                  int preset, int command, const char* cookie,
                                                  const char*, const char*, int tls, int)
{
    return Guarded([&]() -> int {
        return SimpleRequest(host, port, Dial::Lookup,
                             "GET /manager?action=gotoremovepreset&chan=" +
                                 std::to_string(channel) + "&cmd=" + std::to_string(command) +
                                 "&preset=" + std::to_string(preset) +
                                 "&time=1402025254547 HTTP/1.1",
                             cookie, tls);
    });
}

// *preset selects the action and can receive the result. With 0 the recorder is asked to add a
// preset and the number it chose is written back; with another value, such as 5, preset 5 is
// edited and *preset stays as it is.
extern "C" int DURED_ClientNVRPtzSetPreset(const char* host, int port, int channel, int* preset,
                                           const char* cookie, const char* name, const char*,
                                           const char*, int tls, int)
{
    if (!preset)
        return 0;
    return Guarded([&]() -> int {
        const std::string encodedName = EncodeQueryValue(Text(name));
        const bool add = *preset == 0;
        const std::string line =
            add ? "GET /manager?action=setpreset&chan=" + std::to_string(channel) +
                      "&type=add&name=" + encodedName + "&time=1402025254547 HTTP/1.1"
                : "GET /manager?action=setpreset&chan=" + std::to_string(channel) +
                      "&type=edit&preset=" + std::to_string(*preset) + "&name=" + encodedName +
                      "&time=1402025254547 HTTP/1.1";
        RecorderConnection c(host, port, tls, kShortTimeouts);
        std::string reply;
        if (c.Open(Dial::Lookup) != OpenResult::Ok || !c.SendRequest(line, Text(cookie)) ||
            !c.ReceiveReply(reply, kReplyLimit) || !Accepted(reply))
            return 0;
        if (!add)
            return 1;
        // A new preset is of use to the caller only with its number, so a reply without one, or
        // with 0, counts as a failure even though the request was accepted.
        int number = 0;
        if (!GetReplyFieldInt(reply, "preset=", &number))
            return 0;
        *preset = number;
        return number != 0 ? 1 : 0;
    });
}

// Returns 1 when the list was read, 0 on most failures and the negative login code when the login
// fails, so callers must test for 1 and not for a value other than 0.
extern "C" int DURED_ClientNVRPtzGetPreset(const char* host, int port, int channel,
                                           PresetList* list, const char* user,
                                           const char* password, int tls, int login)
{
    if (!list)
        return 0;
    return Guarded([&]() -> int {
        RecorderConnection c(host, port, tls, kShortTimeouts);
        if (c.Open(Dial::Lookup) != OpenResult::Ok)
            return 0;
        if (login) {
            // Login writes nine bytes, the zero byte included, while eight go into the list's
            // field, so a local buffer stands between them.
            char cookie[kCookieChars + 1] = {};
            if (const int code = c.Login(user, password, cookie); code != 0)
                return code;
            std::memcpy(list->cookie, cookie, kCookieChars);
        }
        // Without a login this is the cookie the caller left in the list. Its length is limited to
        // eight because the field need not end in a zero byte.
        const std::string cookie(list->cookie, strnlen(list->cookie, kCookieChars));
        std::string reply;
        if (!c.SendRequest("GET /manager?action=getpreset&chan=" + std::to_string(channel) +
                               "&time=1402025254547 HTTP/1.1",
                           cookie) ||
            !c.ReceiveReply(reply, kListReplyLimit) || !Accepted(reply))
            return 0;
        // An empty but readable list is a success; only a negative parser result gives 0.
        return ParsePresets(ReplyBody(reply), *list) < 0 ? 0 : 1;
    });
}

// Takes the host, web port and channel from an open client rather than from the caller, and
// connects to the web API separately from the client's stream. Clients with the raw UDP transport
// are refused with 0.
extern "C" int DURED_ClientNVRPTZCtrl(intptr_t handle, int command, int value, const char* cookie,
                                      int tls)
{
    return Guarded([&]() -> int {
        const auto client = FindClient(handle);
        if (!client || client->params.transport == TRANSPORT_RAW_UDP)
            return 0;
        RecorderConnection c(client->host.c_str(), client->params.webPort, tls, kShortTimeouts);
        if (c.Open(Dial::Lookup) != OpenResult::Ok)
            return RECORDER_LOOKUP_FAILED;
        // The channel number is the client's channelCode without its last decimal digit: 31 gives
        // channel 3. The one value is sent as both arguments.
        const std::string line = "GET /manager?action=ptzcontrol&chan=" +
                                 std::to_string(client->params.channelCode / 10) +
                                 "&cmd=" + std::to_string(command) +
                                 "&arg1=" + std::to_string(value) +
                                 "&arg2=" + std::to_string(value) +
                                 "&time=1403160041502 HTTP/1.1";
        if (!c.SendRequest(line, Text(cookie)))
            return RECORDER_SEND_FAILED;
        std::string reply;
        // The content of the reply is not judged, so 1 means that the recorder answered, not that
        // it carried out the command.
        return c.ReceiveReply(reply, kPtzReplyLimit) ? 1
                                                     : RECORDER_RECEIVE_FAILED;
    });
}

extern "C" int DURED_ClientNVRGetChannels(const char* host, int port, const char* user,
                                          const char* password, NVRChannelList* list, int tls,
                                          int login)
{
    if (!list)
        return RECORDER_REFUSED;
    return Guarded([&]() -> int { return RunGetChannels(host, port, user, password, *list, tls, login); });
}

extern "C" int DURED_ClientNVRManualUpdate(const char* host, int port, const char* cookie,
                                           UpgradeProgressCallback callback, intptr_t userValue,
                                           int tls)
{
    return Guarded([&]() -> int {
        RecorderConnection c(host, port, tls, kUpdateTimeouts);
        RunningUpgrade running(c);
        // Result() replaces whatever error a cancel caused on the way, so the caller can tell a
        // cancel from a broken connection.
        return running.Result(Upgrade(c, running, Text(cookie), callback, userValue));
    });
}

extern "C" int DURED_ClientNVRUploadFile(const char* host, int port, const char* user,
                                         const char* password, const char* path, char* cookieOut,
                                         UpgradeProgressCallback callback, intptr_t userValue,
                                         int tls)
{
    return Guarded([&]() -> int {
        RecorderConnection c(host, port, tls, kUploadTimeouts);
        // Declared after c, so that it leaves the list before the connection is destroyed.
        RunningUpgrade running(c);
        return running.Result(Upload(c, user, password, path, cookieOut, callback, userValue));
    });
}

// Reaches the uploads and upgrades listed at this moment; one that starts later is not affected.
// It does not wait for them: each call returns RECORDER_CANCELLED on its own thread once it has
// noticed.
extern "C" void DURED_ClientNVRCancelUpgrades(void)
{
    // Held through the loop so that no listed connection can go away. Interrupt() takes the
    // connection's own lock inside this one, so code that holds a socket lock must not take
    // g_upgradesLock.
    std::lock_guard<std::mutex> g(g_upgradesLock);
    for (RecorderConnection* c : g_upgrades)
        c->Interrupt();
    // Interrupt() ends the calls that wait on a socket; this wakes those in Pause(), which would
    // otherwise sleep out their time.
    g_upgradesWake.notify_all();
}

extern "C" int DURED_ClientNVRRecordQuery(const char* host, int port, const char* user,
                                          const char* password, int channelCount,
                                          const int* channels, const char* date,
                                          const char* startTime, RecordList* list, int tls,
                                          int login)
{
    if (!list)
        return RECORDER_REFUSED;
    return Guarded([&]() -> int {
        return RunRecordQuery(kRecorderRecords, host, port, user, password, channelCount,
                              channels, date, startTime, *list, tls, login);
    });
}

extern "C" int DURED_ClientVaulthostGetChannel(const char* host, int port, ChannelList* list)
{
    if (!list)
        return RECORDER_REFUSED;
    return Guarded([&]() -> int { return RunVaultChannels(host, port, *list); });
}

extern "C" int DURED_ClientVaulthostRecordQuery(const char* host, int port, int channelCount,
                                                const int* channels, const char* date,
                                                const char* startTime, RecordList* list)
{
    if (!list)
        return RECORDER_REFUSED;
    return Guarded([&]() -> int {
        // With login 0 the null user and password are not used, and the query goes out with the
        // cookie in the list.
        return RunRecordQuery(kVaultRecords, host, port, nullptr, nullptr, channelCount,
                              channels, date, startTime, *list, 0, 0);
    });
}

namespace {

HandleRegistry<CNVREventReceiver>& AlarmReceivers()
{
    static HandleRegistry<CNVREventReceiver> registry;
    return registry;
}

}  // namespace

extern "C" intptr_t DURED_ClientNVRConnectAlarm(const char* host, int port, const char* user,
                                                const char* password, intptr_t userValue)
{
    try {
        // The receiver is given its handle when it is constructed, so the number is reserved
        // before the object exists.
        const intptr_t handle = AlarmReceivers().Reserve();
        auto receiver =
            std::make_shared<CNVREventReceiver>(handle, userValue, host, port, user, password);
        // Inserted after a successful start, so a receiver that failed to start cannot be found by
        // its handle and is freed when this function returns.
        if (receiver->Start() != 0)
            return 0;
        AlarmReceivers().Insert(handle, std::move(receiver));
        return handle;
    } catch (...) {
        return 0;  // allocation failure: the receiver, if made, is stopped and freed
    }
}

extern "C" int DURED_ClientNVRDisConnectAlarm(intptr_t handle)
{
    // Removed before it is stopped, so a repeated call with the same handle finds nothing and
    // returns 0. The local pointer keeps the receiver alive until Stop() has returned.
    const std::shared_ptr<CNVREventReceiver> receiver = AlarmReceivers().Remove(handle);
    if (!receiver)
        return 0;
    receiver->Stop();
    return 1;
}
