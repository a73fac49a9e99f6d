/*
 * Answers one request per connection, either an HTTP GET on /manager or a binary command, which
 * Serve tells apart by the first four bytes. A Reader takes bytes straight from the socket into
 * its own buffer, while replies go out through SimConnection::Write, so one Reader must do all the
 * reading for a connection. Both handlers record the request and then let a scripted reply replace
 * the real one. Answer carries out the HTTP actions on m_state, which m_lock guards together with
 * the requests and scripts. Uploads go on with a second message and a second reply on the same
 * connection.
 */
#include "sim/SimEntranceGuard.h"

#include <poll.h>
#include <sys/socket.h>

#include <cjson/cJSON.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "sim/SimConnection.h"

namespace devsim {
namespace {

// Limits a single wait for data, not a whole read, so a peer that keeps sending slowly can take
// longer.
constexpr int kReadTimeoutMs = 3000;
constexpr size_t kMaxHeader = 16384;
constexpr size_t kMaxBody = 64 * 1024 * 1024;
constexpr size_t kCommandHeader = 40;
constexpr size_t kChannelRecord = 512;

// Setter action -> the getter that lists what it wrote.
const std::map<std::string, std::string> kStores = {
    {"setreportschedule", "getreportschedule"},
    {"setvalidcardschedule", "getvalidcardschedule"},
    {"setholidayschedule", "getholidayschedule"},
    {"setspecialschedule", "getspecialschedule"},
    {"setworkshift", "getworkshift"},
    {"settimeframe", "gettimeframe"},
    {"setholiday", "getholiday"},
    {"setleavecategory", "getleavecategory"},
    {"setovertimerecord", "getovertimerecord"},
    {"setleaverecord", "getleaverecord"},
    {"setsuppleattend", "getsuppleattend"},
    {"setpersongroup", "getpersongroup"},
    {"setpersonel", "querypersonel"},
    {"setcardtodevice", "getcardfromdevice"},
    {"setrecentemailaddr", "getrecentemailaddr"},
    {"setsmtpserverinfo", "getsmtpserverinfo"},
};

// Gives 0 to 63, or -1 for a character outside the standard alphabet. '=' is one of those, which
// is how Base64Decode notices the end.
int Decode64(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    return c == '+' ? 62 : c == '/' ? 63
                                    : -1;
}

// Shifts in 6 bits per character and takes a byte out once 8 are waiting; `count` is the number
// not yet used. "TQ==" brings 19 and 16, together 1232 in 12 bits; 1232 >> 4 is 77, 'M', and the
// '=' stops the loop with 4 padding bits left.
std::string Base64Decode(const std::string& text)
{
    std::string out;
    unsigned bits = 0;
    int count = 0;
    for (const char c : text) {
        const int v = Decode64(c);
        if (v < 0)
            break;
        // Used bits are not cleared: they move up and out of the unsigned value, and the mask 0xFF
        // keeps them out of the next byte.
        bits = bits << 6 | static_cast<unsigned>(v);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out += static_cast<char>(bits >> count & 0xFF);
        }
    }
    return out;
}

// Bytes missing from the last group count as zero bits, and '=' replaces the digits that would
// hold nothing else, so "M" gives "TQ==".
std::string Base64Encode(const std::string& data)
{
    static const char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < data.size(); i += 3) {
        unsigned group = static_cast<unsigned char>(data[i]) << 16;
        if (i + 1 < data.size())
            group |= static_cast<unsigned char>(data[i + 1]) << 8;
        if (i + 2 < data.size())
            group |= static_cast<unsigned char>(data[i + 2]);
        out += kAlphabet[group >> 18 & 63];
        out += kAlphabet[group >> 12 & 63];
        out += i + 1 < data.size() ? kAlphabet[group >> 6 & 63] : '=';
        out += i + 2 < data.size() ? kAlphabet[group & 63] : '=';
    }
    return out;
}

// Turns "%41" into "A". A '%' with fewer than two characters after it is copied as it is, and so
// is '+', which a Base64 password may contain.
std::string PercentDecode(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Gives the number after the first of two spellings that is found, or 0 when neither is there. It
// can be negative, so callers check it before casting to size_t.
long HeaderLength(const std::string& header)
{
    for (const char* key : {"Content-Length: ", "Content-length: "}) {
        const size_t at = header.find(key);
        if (at != std::string::npos)
            return std::atol(header.c_str() + at + std::strlen(key));
    }
    return 0;
}

// Each line passed in must bring its own "\r\n".
std::string Success(const std::string& lines = "")
{
    return SimEntranceGuard::HttpReply("Response=Success\r\n" + lines);
}

// The "&k=v" parameters of `wanted` all appear in the run.
bool RunMatches(const std::string& run, const std::vector<std::string>& wanted)
{
    // The '&' at both ends makes whole pairs match: "chan=1" is found in "chan=1&level=2" but not
    // in "chan=12". An empty `wanted` matches every run.
    const std::string bounded = "&" + run + "&";
    return std::all_of(wanted.begin(), wanted.end(), [&](const std::string& kv) {
        return bounded.find("&" + kv + "&") != std::string::npos;
    });
}

}  // namespace

// Buffered reads from the connection's socket with a time-out per wait.
class SimEntranceGuard::Reader {
public:
    // The descriptor still belongs to the connection; the Reader does not close it.
    explicit Reader(int fd) : m_fd(fd) {}

    // Makes the buffer hold at least `want` bytes and returns at once when it already does. A
    // receive may bring more, which stays for the next call. After a failure the bytes that came
    // are still in the buffer.
    bool Fill(size_t want)
    {
        while (m_buffer.size() < want) {
            pollfd p{m_fd, POLLIN, 0};
            if (poll(&p, 1, kReadTimeoutMs) <= 0)
                return false;
            char chunk[4096];
            const ssize_t n = ::recv(m_fd, chunk, sizeof chunk, 0);
            if (n <= 0)
                return false;
            m_buffer.append(chunk, static_cast<size_t>(n));
        }
        return true;
    }

    // Gives the bytes up to and including the terminator. The whole buffer is searched again after
    // each receive, so a terminator split over two receives is found. It gives up once more than
    // kMaxHeader bytes are waiting without one.
    bool Until(const std::string& terminator, std::string& out)
    {
        for (;;) {
            const size_t at = m_buffer.find(terminator);
            if (at != std::string::npos) {
                out = m_buffer.substr(0, at + terminator.size());
                m_buffer.erase(0, at + terminator.size());
                return true;
            }
            if (m_buffer.size() > kMaxHeader || !Fill(m_buffer.size() + 1))
                return false;
        }
    }

    // Replaces `out` rather than appending to it; a count of 0 succeeds without waiting.
    bool Exact(size_t count, std::string& out)
    {
        if (!Fill(count))
            return false;
        out = m_buffer.substr(0, count);
        m_buffer.erase(0, count);
        return true;
    }

    const std::string& Buffered() const { return m_buffer; }

private:
    int m_fd;
    std::string m_buffer;
};

std::string SimEntranceGuard::HttpReply(const std::string& body, const std::string& status)
{
    return "HTTP/1.1 " + status + "\r\nContent-Type: text/plain\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
}

// The error is told in the body, under HttpReply's default status, so a client has to read the
// Response line to notice it.
std::string SimEntranceGuard::Refusal(const std::string& message, const std::string& errorCode)
{
    std::string body = "Response=Error\r\nMessage=" + message + "\r\n";
    if (!errorCode.empty())
        body += "ErrorCode=" + errorCode + "\r\n";
    return HttpReply(body);
}

SimGuardState SimEntranceGuard::State() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_state;
}

// Replaces the cookie, users, listings and next numbers together. A client that logged in before
// is refused if the new state has another cookie.
void SimEntranceGuard::SetState(const SimGuardState& state)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_state = state;
}

std::vector<SimGuardRequest> SimEntranceGuard::Requests() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_requests;
}

void SimEntranceGuard::ClearRequests()
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_requests.clear();
}

void SimEntranceGuard::ScriptReply(const SimGuardScript& script)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_scripts.push_back(script);
}

// Takes the first queued script whose action is empty or equal; those for other actions keep their
// place. With "login" and then "" queued, a getdoor request takes the second. Like Record it locks
// m_lock itself, so the caller must not hold it.
bool SimEntranceGuard::TakeScript(const std::string& action, std::string& raw)
{
    std::lock_guard<std::mutex> lock(m_lock);
    for (auto it = m_scripts.begin(); it != m_scripts.end(); ++it) {
        if (it->action.empty() || it->action == action) {
            raw = it->raw;
            m_scripts.erase(it);
            return true;
        }
    }
    return false;
}

void SimEntranceGuard::Record(SimGuardRequest request)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_requests.push_back(std::move(request));
}

void SimEntranceGuard::Serve(SimConnection& connection)
{
    Reader reader(connection.Fd());
    if (!reader.Fill(4))
        return;
    // The four bytes are only looked at and stay buffered, because the command header read next
    // includes them.
    if (reader.Buffered().compare(0, 4, "DRXC") == 0) {
        ServeCommand(reader, connection);
        return;
    }
    std::string header;
    if (reader.Until("\r\n\r\n", header))
        ServeHttp(reader, connection, std::move(header));
}

void SimEntranceGuard::ServeHttp(Reader& reader, SimConnection& connection, std::string header)
{
    const std::string line = header.substr(0, header.find("\r\n"));
    std::string body;
    const long length = HeaderLength(header);
    // A negative length is treated as no body. A body that is too long or cut short ends the
    // connection with nothing recorded or answered.
    if (length > 0 && (static_cast<size_t>(length) > kMaxBody ||
                       !reader.Exact(static_cast<size_t>(length), body)))
        return;
    // Recorded before the path is checked, so requests answered 404 show up too.
    Record({line, header, body});

    // "GET /manager?action=<word>&k=v...&time=<t> HTTP/1.1"
    const std::string prefix = "GET /manager?";
    const size_t end = line.rfind(" HTTP/1.1");
    if (line.compare(0, prefix.size(), prefix) != 0 || end == std::string::npos) {
        connection.Write(HttpReply("", "404 Not Found"));
        return;
    }
    std::map<std::string, std::string> params;
    const std::string query = line.substr(prefix.size(), end - prefix.size());
    // For "action=getdoor&chan=2" the pairs start at 0 and 15, and the position then moves to 22,
    // past the size of 21, which ends the loop. Pairs without '=' are dropped, the last of a
    // repeated key wins, and values stay percent-encoded.
    for (size_t pos = 0; pos <= query.size();) {
        size_t amp = query.find('&', pos);
        if (amp == std::string::npos)
            amp = query.size();
        const std::string pair = query.substr(pos, amp - pos);
        const size_t eq = pair.find('=');
        if (eq != std::string::npos)
            params[pair.substr(0, eq)] = pair.substr(eq + 1);
        pos = amp + 1;
    }
    const std::string action = params["action"];
    std::string raw;
    // The script is sent byte for byte, so it must hold its own status line and headers. Answer
    // does not run, so no cookie is checked and the state stays as it was.
    if (TakeScript(action, raw)) {
        connection.Write(raw);
        return;
    }
    connection.Write(Answer(reader, connection, action, params, body, header));
}

// Returns the reply for ServeHttp to write, or an empty string when an upload broke off and there
// is nothing more to say.
std::string SimEntranceGuard::Answer(Reader& reader, SimConnection& connection,
                                     const std::string& action,
                                     const std::map<std::string, std::string>& params,
                                     const std::string& body, const std::string& header)
{
    auto param = [&](const std::string& key) {
        const auto it = params.find(key);
        return it == params.end() ? std::string() : PercentDecode(it->second);
    };
    auto intParam = [&](const std::string& key) { return std::atoi(param(key).c_str()); };

    // Held until the return, so other connections see an action either whole or not at all; just
    // the uploads release it early.
    std::unique_lock<std::mutex> lock(m_lock);
    // Comes before the cookie check because this reply is where the client gets the cookie. The
    // password arrives as Base64 inside percent-encoding and is compared with the plain text in
    // the state.
    if (action == "login") {
        const auto user = m_state.users.find(param("username"));
        if (user == m_state.users.end())
            return Refusal("User not exist");
        if (user->second.password != Base64Decode(param("passwd")))
            return Refusal("Authentication failed");
        return Success("usercookie=" + m_state.cookie + "\r\n");
    }
    // The "\r\n" makes the cookie end its header line, so a cookie 12 is not found in
    // "usercookie=123".
    if (header.find("usercookie=" + m_state.cookie + "\r\n") == std::string::npos)
        return Refusal("Authentication Required");

    // The parameter run a setter stores: everything but action, oper and time.
    std::string run;
    {
        // The search starts past "GET " and so finds the space before "HTTP/1.1". The loop begins
        // at the first '&', which passes over the action as long as it comes first:
        // "action=setworkshift&oper=add&chan=2&time=5" leaves "chan=2". Values stay encoded.
        const std::string line = header.substr(0, header.find(' ', 4));
        size_t pos = line.find('&');
        while (pos != std::string::npos) {
            const size_t next = line.find('&', pos + 1);
            const std::string kv = line.substr(pos + 1, next == std::string::npos ? next : next - pos - 1);
            if (kv.rfind("oper=", 0) != 0 && kv.rfind("time=", 0) != 0)
                run += (run.empty() ? "" : "&") + kv;
            pos = next;
        }
    }
    const auto store = kStores.find(action);
    if (store != kStores.end()) {
        std::string answer;
        if (action == "setpersonel") {
            // The new number goes to the client as "id=&7&"; the run is stored as it was sent,
            // without it.
            const int id = m_state.nextPersonId++;
            answer = "id=&" + std::to_string(id) + "&\r\n";
        }
        // Each call adds an entry, so the same setter sent twice is listed twice.
        m_state.listings[store->second].push_back(run);
        return Success(answer);
    }
    if (action == "getreportschedule" || action == "getvalidcardschedule" ||
        action == "getholidayschedule" || action == "getspecialschedule" ||
        action == "getworkshift" || action == "gettimeframe" || action == "getholiday" ||
        action == "getleavecategory" || action == "getovertimerecord" ||
        action == "getleaverecord" || action == "getsuppleattend" || action == "getpersongroup" ||
        action == "getcardfromdevice" || action == "importcardfromdevice" ||
        action == "getrecentemailaddr" || action == "getsmtpserverinfo" ||
        action == "querypersonel") {
        std::vector<std::string> wanted;
        // Compares the values still encoded, as the runs store them. A key narrows the listing
        // only when the request has it.
        for (const char* key : {"year", "personid", "chan"}) {
            const auto it = params.find(key);
            if (it != params.end())
                wanted.push_back(std::string(key) + "=" + it->second);
        }
        // This action drops those filters and instead looks for entries in which some parameter
        // has the given value: 7 finds "no=7" but not "no=70".
        if (action == "querypersonel")
            wanted = {};
        // The import action reads the same cards as getcardfromdevice, which setcardtodevice
        // stored.
        const std::string listing = action == "importcardfromdevice" ? "getcardfromdevice" : action;
        std::string text;
        for (const std::string& entry : m_state.listings[listing]) {
            if (RunMatches(entry, wanted) &&
                (action != "querypersonel" || ("&" + entry + "&").find("=" + param("value") + "&") != std::string::npos))
                text += entry + "\r\n";
        }
        return HttpReply(text);
    }
    if (action == "setpersonschedule") {
        // Bodies are joined in the order they come, and getpersonschedule returns the whole text.
        m_state.personSchedules += body;
        return Success();
    }
    if (action == "getpersonschedule")
        return HttpReply(m_state.personSchedules);
    if (action == "setgroupscheduletodevice" || action == "deletedevice") {
        // The group schedule action changes nothing. Deleting an unknown channel succeeds too, and
        // nextChan is not lowered, so adddevice does not hand out a freed number again.
        if (action == "deletedevice") {
            const int chan = intParam("chan");
            std::erase_if(m_state.devices, [&](const SimGuardDevice& d) { return d.chan == chan; });
        }
        return Success();
    }
    if (action == "getmaxpersonnum")
        return Success("maxpersonnum=" + std::to_string(m_state.maxPersons) + "\r\n");
    if (action == "getadminright")
        return HttpReply("right=" + std::to_string(m_state.adminRight) + "\r\n");
    if (action == "getuseractivetime")
        return Success("activetime=" + std::to_string(m_state.activeTime) + "\r\n");
    if (action == "setloginduration") {
        m_state.loginDuration = intParam("duration");
        return Success();
    }
    if (action == "getloginduration")
        return Success("duration=" + std::to_string(m_state.loginDuration) + "\r\n");
    if (action == "setdoor") {
        m_state.doorLevels[intParam("chan")] = intParam("level");
        return Success();
    }
    if (action == "getdoor")
        return HttpReply("level=" + std::to_string(m_state.doorLevels[intParam("chan")]) + "\r\n");
    if (action == "adddevice" || action == "updatedevice") {
        cJSON* json = cJSON_ParseWithLength(body.data(), body.size());
        if (json == nullptr)
            return Refusal("Bad JSON");
        std::string answer;
        if (action == "adddevice") {
            // With nextChan at 3, an array of two gets channels 3 and 4 and the answer names the
            // first, "chan=3". An empty array adds nothing and the answer has no chan line.
            const int first = m_state.nextChan;
            cJSON* element = nullptr;
            cJSON_ArrayForEach(element, json)
            {
                char* text = cJSON_PrintUnformatted(element);
                m_state.devices.push_back({m_state.nextChan++, text});
                // cJSON allocated the printed text, so it is freed here once the device has its
                // own copy.
                cJSON_free(text);
            }
            if (m_state.nextChan != first)
                answer = "chan=" + std::to_string(first) + "\r\n";
        } else {
            const cJSON* chan = cJSON_GetObjectItemCaseSensitive(json, "chan");
            // The body is stored exactly as sent, not printed again. Without a numeric "chan", or
            // with an unknown one, nothing changes and the reply is still a success.
            for (SimGuardDevice& d : m_state.devices) {
                if (cJSON_IsNumber(chan) && d.chan == chan->valueint)
                    d.json = body;
            }
        }
        // `chan` and `element` point into this tree, so it can go only after both branches are
        // done with them.
        cJSON_Delete(json);
        return Success(answer);
    }
    if (action == "ipcbaseqry" || action == "searchdevice") {
        // With no devices, ipcbaseqry is refused while searchdevice gets an empty body.
        if (m_state.devices.empty())
            return action == "ipcbaseqry" ? Refusal("No IPC Found") : HttpReply("");
        std::string text;
        for (const SimGuardDevice& d : m_state.devices) {
            if (action == "searchdevice") {
                text += "chan=" + std::to_string(d.chan) + "&device=" + d.json + "\r\n";
                continue;
            }
            // One 512-byte record: the channel number, then the JSON text.
            std::string record(kChannelRecord, '\0');
            const int32_t chan = d.chan;
            std::memcpy(record.data(), &chan, sizeof chan);
            // The replaced range and the new text have the same length, so the record stays at 512
            // bytes. A JSON text of 600 bytes is cut to 507 and fills bytes 4 to 510, which leaves
            // byte 511 as a closing zero.
            record.replace(4, std::min(d.json.size(), kChannelRecord - 5), d.json.substr(0, kChannelRecord - 5));
            text += record;
        }
        return HttpReply(text);
    }
    if (action == "logquery") {
        std::string text;
        for (const int id : m_state.logIds)
            text += "log=" + std::to_string(id) + "&chan=" + param("chan") + "\r\n";
        return HttpReply(text);
    }
    if (action == "synclogfromdevice") {
        // Ids 4 and 9 give "ids=&4&9&"; an empty log gives "ids=&".
        std::string ids = "&";
        for (const int id : m_state.logIds)
            ids += std::to_string(id) + "&";
        return Success("ids=" + ids + "\r\n");
    }
    if (action == "getuser") {
        std::string text = "{\"Response\":\"Success\",\"Data\":[";
        bool first = true;
        for (const auto& [name, user] : m_state.users) {
            // Ids and rights go out as JSON strings, not numbers, and the password as Base64, the
            // form setuser takes.
            text += std::string(first ? "" : ",") + "{\"id\":\"" + std::to_string(user.id) +
                    "\",\"username\":\"" + name + "\",\"passwd\":\"" + Base64Encode(user.password) +
                    "\",\"right\":\"" + std::to_string(user.right) + "\"}";
            first = false;
        }
        return HttpReply(text + "]}");
    }
    if (action == "setuser") {
        // Adds the user or replaces the one of that name. A missing id or right becomes 0.
        m_state.users[param("username")] = {intParam("id"), Base64Decode(param("passwd")),
                                            intParam("right")};
        return Success();
    }
    if (action == "downloadheadportrait") {
        const auto it = m_state.portraits.find(intParam("personnum"));
        if (it == m_state.portraits.end())
            return Refusal("No portrait");
        return HttpReply(it->second);
    }
    if (action == "uploadheadportrait" || action == "importdata") {
        // Released because the rest waits for the peer and calls Record and TakeScript, which lock
        // it themselves. The first success tells the peer to send its data on this connection; the
        // returned string is the second reply.
        lock.unlock();
        if (!connection.Write(Success()))
            return {};
        std::string raw;
        if (action == "importdata") {
            std::string prefix, data;
            if (!reader.Exact(4, prefix))
                return {};
            // The length is little-endian: bytes 10 01 00 00 give 16 + 256 = 272. The last byte is
            // widened to uint32_t first, because shifting an int by 24 could reach its sign bit.
            const uint32_t length = static_cast<unsigned char>(prefix[0]) |
                                    static_cast<unsigned char>(prefix[1]) << 8 |
                                    static_cast<unsigned char>(prefix[2]) << 16 |
                                    static_cast<uint32_t>(static_cast<unsigned char>(prefix[3])) << 24;
            if (length > kMaxBody || !reader.Exact(length, data))
                return {};
            Record({"importdata data", prefix, data});
            // A script for "importdata" replaces the first reply, in ServeHttp. One for "import"
            // replaces this second reply after the data was recorded, and keeps it out of the
            // imports. "upload" does the same for portraits.
            if (TakeScript("import", raw))
                return raw;
            std::lock_guard<std::mutex> relock(m_lock);
            m_state.imports.push_back(data);
            return Success();
        }
        std::string uploadHeader, upload;
        // The portrait comes as a message with a header and Content-Length of its own.
        if (!reader.Until("\r\n\r\n", uploadHeader))
            return {};
        const long length = HeaderLength(uploadHeader);
        if (length < 0 || static_cast<size_t>(length) > kMaxBody ||
            !reader.Exact(static_cast<size_t>(length), upload))
            return {};
        Record({uploadHeader.substr(0, uploadHeader.find("\r\n")), uploadHeader, upload});
        if (TakeScript("upload", raw))
            return raw;
        const size_t name = upload.find("filename=\"");
        const size_t start = upload.find("\r\n\r\n");
        // The last "\r\n--" starts the closing boundary; searching from the end means that the
        // same bytes inside the picture don't cut it short.
        const size_t close = upload.rfind("\r\n--");
        // The last test keeps the length of the picture from going below zero when the blank line
        // and the boundary overlap.
        if (name == std::string::npos || start == std::string::npos || close == std::string::npos ||
            close < start + 4)
            return Refusal("Bad upload");
        std::lock_guard<std::mutex> relock(m_lock);
        // The person number is read from the file name, after the 10 characters of the search
        // text: "12.jpg" is stored under 12, where downloadheadportrait looks for it.
        m_state.portraits[std::atoi(upload.c_str() + name + 10)] =
            upload.substr(start + 4, close - start - 4);
        return Success("Message=Upload Done\r\n");
    }
    return Refusal("Unknown action");
}

// Reads a header with "DRXC" at byte 0, a number at 20, a name of up to 12 bytes at 24 and the
// body length at 36. Numbers are copied in the machine's own byte order, both ways.
void SimEntranceGuard::ServeCommand(Reader& reader, SimConnection& connection)
{
    std::string header, body;
    if (!reader.Exact(kCommandHeader, header))
        return;
    int32_t value = 0, length = 0;
    std::memcpy(&value, header.data() + 20, 4);
    std::memcpy(&length, header.data() + 36, 4);
    if (length > 0 && (static_cast<size_t>(length) > kMaxBody ||
                       !reader.Exact(static_cast<size_t>(length), body)))
        return;
    // strnlen stops after 12 bytes, so a name that fills the field needs no zero at its end.
    const std::string command(header.data() + 24, strnlen(header.data() + 24, 12));
    Record({command, header, body});
    std::string raw;
    // One script name covers these requests, whatever command they carry.
    if (TakeScript("command", raw)) {
        connection.Write(raw);
        return;
    }
    // "echo" answers the body, "size" `value` bytes counting up, others nothing.
    std::string reply;
    // "size" with 300 gives 300 bytes that start again at 0 after 255; zero or a negative value
    // gives none.
    if (command == "echo")
        reply = body;
    else if (command == "size")
        for (int32_t i = 0; i < value; ++i)
            reply += static_cast<char>(i & 0xFF);
    // The reply starts with 8 bytes, the number 1 and the length of what follows, so a command
    // that is not known here gets just those, with length 0.
    const int32_t word = 1;
    const auto replyLength = static_cast<int32_t>(reply.size());
    std::string head(8, '\0');
    std::memcpy(head.data(), &word, 4);
    std::memcpy(head.data() + 4, &replyLength, 4);
    connection.Write(head + reply);
}

}  // namespace devsim
