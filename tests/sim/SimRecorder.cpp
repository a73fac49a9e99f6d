/*
 * Plays a video recorder towards its clients: one connection handler serves the web API, the alarm
 * channel, live view, talk and backup, told apart by the first bytes received. Serve reads those
 * bytes and hands them on, usually with whatever was buffered behind them, to the handler that
 * then runs the conversation. Web requests are answered from the current m_state, while a view or
 * backup session works from a copy taken at its login and writes only its counters back. A test
 * steers and inspects this from other threads through the state, the scripted replies and the
 * alarm queues, which share m_lock.
 */
#include "sim/SimRecorder.h"

#include <openssl/evp.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <utility>

#include "media/Base64.h"
#include "sim/SimConnection.h"

namespace devsim {
namespace {

// Also bounds the openers and the init and start messages of the binary channels, not just HTTP
// headers.
constexpr size_t kMaxHeader = 16384;
constexpr size_t kMaxBody = 64 * 1024 * 1024;
constexpr int kIdleTimeoutMs = 10000;
// The alarm loop wakes at this interval, so it is roughly the longest a pushed alarm or a
// requested drop waits to be noticed.
constexpr int kAlarmTickMs = 50;
constexpr int kLoginSettleMs = 100;
constexpr int kBackupReplyMs = 3000;
constexpr int kStallMs = 120000;  // a stalled download waits this long for its stop

using Clock = std::chrono::steady_clock;

// Buffered reads of one socket: bytes after a terminator stay for the next read.
class Input {
public:
    // `pending` holds bytes that an earlier reader of the same socket had already received; they
    // are consumed before the socket is read again.
    explicit Input(int fd, std::string pending) : m_fd(fd), m_buffer(std::move(pending)) {}

    // Takes everything up to and including the terminator. The deadline covers the whole call, so
    // a client that trickles bytes cannot extend it. On failure the bytes received so far stay in
    // the buffer.
    bool Until(std::string_view terminator, size_t maxBytes, int timeoutMs, std::string& out)
    {
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            const size_t at = m_buffer.find(terminator);
            if (at != std::string::npos) {
                out = m_buffer.substr(0, at + terminator.size());
                m_buffer.erase(0, at + terminator.size());
                return true;
            }
            // The limit is checked after the search, so a terminator that arrived in the same
            // chunk that crossed maxBytes is still accepted.
            if (m_buffer.size() >= maxBytes || !Fill(deadline))
                return false;
        }
    }

    // Waits until `count` bytes are buffered and takes just those; a count of 0 succeeds at once
    // with an empty result.
    bool Exactly(size_t count, int timeoutMs, std::string& out)
    {
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        while (m_buffer.size() < count) {
            if (!Fill(deadline))
                return false;
        }
        out = m_buffer.substr(0, count);
        m_buffer.erase(0, count);
        return true;
    }

    // The bytes read but not yet taken.
    std::string TakeBuffer() { return std::exchange(m_buffer, {}); }

private:
    // Appends one chunk of at most 4096 bytes, waiting no later than the deadline. Timeout, poll
    // error, receive error and a close by the peer all come back as false, so callers cannot tell
    // them apart.
    bool Fill(Clock::time_point deadline)
    {
        // The cast truncates, so less than one whole millisecond left counts as expired.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd p{m_fd, POLLIN, 0};
        if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0)
            return false;
        char chunk[4096];
        const ssize_t n = ::recv(m_fd, chunk, sizeof chunk, 0);
        if (n <= 0)
            return false;
        m_buffer.append(chunk, static_cast<size_t>(n));
        return true;
    }

    int m_fd;
    std::string m_buffer;
};

// Lower-case hex, two digits a byte with the high half first; Answer compares the login's passwd
// with it as text, so the case matters.
std::string Md5Hex(const std::string& text)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(text.data(), text.size(), digest, &length, EVP_md5(), nullptr);
    static const char kHex[] = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        hex += kHex[digest[i] >> 4];
        hex += kHex[digest[i] & 0x0F];
    }
    return hex;
}

// Decodes six bits per character, the value being the character's position in the login alphabet.
// The first '=' ends the token, characters outside the alphabet are skipped, and bits left over at
// the end are dropped.
std::string DecodeToken(std::string_view token)
{
    std::string out;
    uint32_t bits = 0;
    int count = 0;
    for (const char c : token) {
        if (c == '=')
            break;
        const size_t value = devlink::kLoginTokenAlphabet.find(c);
        if (value == std::string_view::npos)
            continue;
        bits = (bits << 6) | static_cast<uint32_t>(value);
        // `count` is the number of bits not yet given out. Over four characters it goes 6, 12 to
        // 4, 10 to 2, 8 to 0, which yields three bytes. Older bits remain higher up in `bits`,
        // hence the mask with 0xFF.
        if ((count += 6) >= 8) {
            count -= 8;
            out += static_cast<char>((bits >> count) & 0xFF);
        }
    }
    return out;
}

// Returns -1 for a character that is no hex digit, which PercentDecode uses to leave such text
// alone.
int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// "%41" becomes 4 * 16 + 1 = 65, the letter A. A percent sign without two hex digits after it is
// copied as it stands, and '+' is not turned into a space.
std::string PercentDecode(std::string_view text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
            HexValue(text[i + 2]) >= 0) {
            out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// The query parameters of the request line, percent-decoded.
std::map<std::string, std::string> QueryOf(const std::string& request)
{
    std::map<std::string, std::string> params;
    const size_t start = request.find('?');
    const size_t end = request.find(' ', start == std::string::npos ? 0 : start);
    // The last test rejects a '?' that first appears in a header line or body: the space found
    // after it then lies beyond the end of the request line.
    if (start == std::string::npos || end == std::string::npos || end > request.find("\r\n"))
        return params;
    const std::string query = request.substr(start + 1, end - start - 1);
    // "a=1&b&c=2" gives a and c, since a piece without '=' is skipped. Keys are not decoded, and a
    // repeated key keeps its last value. After the last piece `at` is size + 1, which ends the
    // loop.
    for (size_t at = 0; at <= query.size();) {
        size_t amp = query.find('&', at);
        if (amp == std::string::npos)
            amp = query.size();
        const std::string pair = query.substr(at, amp - at);
        const size_t eq = pair.find('=');
        if (eq != std::string::npos)
            params[pair.substr(0, eq)] = PercentDecode(pair.substr(eq + 1));
        at = amp + 1;
    }
    return params;
}

// Returns the text from the first occurrence of `key`, matched with case, to the end of that line.
// The key must carry its own separator, as in "Content-Length: ". An absent key gives an empty
// string.
std::string HeaderValue(const std::string& request, const std::string& key)
{
    const size_t at = request.find(key);
    if (at == std::string::npos)
        return {};
    const size_t end = request.find("\r\n", at);
    return request.substr(at + key.size(), end - at - key.size());
}

// An absent parameter and one that is not a number both read as 0, so callers cannot distinguish
// them from a real 0.
int Number(const std::map<std::string, std::string>& params, const char* key)
{
    const auto it = params.find(key);
    return it == params.end() ? 0 : std::atoi(it->second.c_str());
}

std::string Http(const std::string& body)
{
    return "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\nConnection: keep-alive\r\n\r\n" + body;
}

std::string Success(const std::string& fields = {})
{
    return Http("Response=Success\r\n" + fields);
}

// The HTTP status stays 200; a client learns of the failure from the Response line in the body.
std::string Error(const std::string& message)
{
    return Http("Response=Error\r\nMessage=" + message + "\r\n");
}

// The value goes in unescaped, so text with a quote or a backslash would break the JSON around it.
std::string Quoted(const std::string& key, const std::string& value)
{
    return "\"" + key + "\":\"" + value + "\"";
}

// Rows must already be JSON objects; they are joined with a comma and a line break, and an empty
// list gives an empty array.
std::string JsonList(const char* arrayKey, const std::vector<std::string>& rows)
{
    std::string body = "{\"Response\":\"Success\",\"" + std::string(arrayKey) + "\":\r\n[";
    for (size_t i = 0; i < rows.size(); ++i)
        body += (i ? ",\r\n" : "") + rows[i];
    return Http(body + "]}");
}

}  // namespace

// Four bytes are enough to choose between the web API and the "vq_" openers, which run up to
// "&end". The rest of the opener then selects view, talk or alarm. Handlers receive the opener put
// together again, because they cut the login token out at fixed offsets from its start.
void SimRecorder::Serve(SimConnection& connection)
{
    // The first bytes tell the alarm channel from the web API.
    Input input(connection.Fd(), {});
    std::string first;
    if (!input.Exactly(4, kIdleTimeoutMs, first))
        return;
    if (first == "vq_t" || first == "vq_b") {
        std::string rest;
        if (!input.Until("&end", kMaxHeader, kIdleTimeoutMs, rest))
            return;
        if (first == "vq_b")
            ServeBackup(connection, first + rest, input.TakeBuffer());
        else if (rest.rfind("cpview&", 0) == 0)
            ServeView(connection, first + rest, input.TakeBuffer());
        else if (rest.rfind("alk&", 0) == 0)
            m_talk.ServeRecorder(connection, first + rest + input.TakeBuffer());
        else
            ServeAlarm(connection, first + rest);
        return;
    }
    ServeWeb(connection, first + input.TakeBuffer());
}

// Serves requests on one kept-alive connection until a read or write fails, the client falls
// silent, or a reply is withheld. One scripted reply is used up per request, in the order they
// were queued.
void SimRecorder::ServeWeb(SimConnection& connection, std::string pending)
{
    Input input(connection.Fd(), std::move(pending));
    for (;;) {
        std::string request;
        if (!input.Until("\r\n\r\n", kMaxHeader, kIdleTimeoutMs, request))
            return;
        SimRecorderScript script;
        {
            std::lock_guard<std::mutex> g(m_lock);
            if (!m_scripts.empty()) {
                script = m_scripts.front();
                m_scripts.pop_front();
            }
            // Answer records requests itself, but a reset request never gets that far, so it is
            // recorded here, with its headers alone.
            if (script.reset)
                m_requests.push_back(request);
        }
        if (script.reset) {
            // Lingering for zero seconds makes the closing of the socket send a TCP reset instead
            // of an orderly end.
            const linger abort{1, 0};
            setsockopt(connection.Fd(), SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
            return;
        }
        // Without the header this is 0 and no body is read. The body has to be consumed here, or
        // its bytes would be parsed as the next request.
        const long length = std::atol(HeaderValue(request, "Content-Length: ").c_str());
        if (length > 0) {
            std::string body;
            if (static_cast<size_t>(length) > kMaxBody ||
                !input.Exactly(static_cast<size_t>(length), kIdleTimeoutMs, body))
                return;
            request += body;
        }
        // The request is carried out even when a script replaces the reply or closes the
        // connection, so its effects on the state and the request log still happen.
        std::optional<std::string> reply = Answer(request);
        if (script.close)
            reply.reset();
        else if (script.raw)
            reply = script.raw;
        if (!reply || !connection.Write(*reply))
            return;
    }
}

// Checks the login, then registers an output queue under the socket's descriptor and sends what
// PushAlarm puts there until the peer closes, a write fails or a drop is asked for.
void SimRecorder::ServeAlarm(SimConnection& connection, const std::string& opener)
{
    // 12 is the length of the opener in front of the token and 16 adds the four of "&end". The
    // decoded token reads "user:password".
    const std::string account = DecodeToken(opener.substr(12, opener.size() - 16));
    const size_t colon = account.find(':');
    int generation = 0;
    {
        std::lock_guard<std::mutex> g(m_lock);
        const auto it = m_state.accounts.find(account.substr(0, colon));
        if (colon == std::string::npos || it == m_state.accounts.end() ||
            it->second != account.substr(colon + 1)) {
            ++m_state.alarmRefusals;
            connection.Write("no");
            return;
        }
        ++m_state.alarmLogins;
        // Taken under the same lock as the login check: a later DropAlarmConnections raises the
        // number and ends this connection, while logins after that start with the new number.
        generation = m_dropGeneration;
    }
    // Alarms go out only once the receiver has taken the 4-byte answer.
    if (!connection.Write("ok"))
        return;
    std::this_thread::sleep_for(std::chrono::milliseconds(kLoginSettleMs));
    {
        std::lock_guard<std::mutex> g(m_lock);
        // Creates the empty queue. From here on the connection is counted by AlarmConnections and
        // reached by PushAlarm; alarms pushed during the pause above are not kept for it.
        m_alarmOut[connection.Fd()];
    }
    for (;;) {
        std::string out;
        bool drop = false;
        {
            std::lock_guard<std::mutex> g(m_lock);
            // The queue is emptied under the lock but written after its release, so a slow client
            // does not hold up the other threads. On a drop the text just taken is not sent.
            out.swap(m_alarmOut[connection.Fd()]);
            drop = generation != m_dropGeneration;
        }
        if (drop || (!out.empty() && !connection.Write(out)))
            break;
        pollfd p{connection.Fd(), POLLIN, 0};
        // Non-zero covers errors as well as data, and recv then decides. What the client sends is
        // thrown away; the read serves to notice that it has gone.
        if (poll(&p, 1, kAlarmTickMs) != 0) {
            char scratch[256];
            if (::recv(connection.Fd(), scratch, sizeof scratch, 0) <= 0)
                break;
        }
    }
    std::lock_guard<std::mutex> g(m_lock);
    // Descriptor numbers are reused, so an entry left behind would count as a live connection and
    // collect alarms for nobody.
    m_alarmOut.erase(connection.Fd());
}

// Holds m_lock from the logging of the request to the end, so one action sees and changes a
// consistent state. Returns no value when the connection is to be closed without a reply. The
// order matters: challenge and login come before the cookie check, the actions after it need the
// cookie, and the upload checks it by itself.
std::optional<std::string> SimRecorder::Answer(const std::string& request)
{
    const auto q = QueryOf(request);
    const std::string action = q.count("action") ? q.at("action") : "";
    const std::string cookie = HeaderValue(request, "usercookie=");

    std::lock_guard<std::mutex> g(m_lock);
    m_requests.push_back(request);
    SimRecorderState& s = m_state;

    if (request.rfind("POST /upload?type=manualupgrade ", 0) == 0) {
        if (cookie != s.cookie)
            return Error("Authentication Required");
        const std::string body = request.substr(request.find("\r\n\r\n") + 4);
        const size_t nameAt = body.find("filename=\"");
        const size_t dataAt = body.find("\r\n\r\n");
        // Searched from the end, so the file's own bytes may contain the same text.
        const size_t closing = body.rfind("\r\n-----------------------------7df390201d14da--\r\n");
        // The last test refuses a closing line that overlaps the blank line before the data. With
        // the blank line at 120, data starts at 124; a closing line at 124 means an empty file,
        // one at 150 means 26 bytes.
        if (nameAt == std::string::npos || dataAt == std::string::npos ||
            closing == std::string::npos || closing < dataAt + 4)
            return Error("Upload Failed");
        // 10 is the length of filename=" including its quote. Name and data are stored even when
        // the upload is then refused, so a test can inspect them either way.
        s.uploadedName = body.substr(nameAt + 10, body.find('"', nameAt + 10) - nameAt - 10);
        s.uploadedData = body.substr(dataAt + 4, closing - dataAt - 4);
        return s.refuseUpload ? Error("Upload Failed") : Success("Message=Upload Done\r\n");
    }
    if (action == "getchallenge")
        return Success("Challenge=" + s.challenge + "\r\n");
    if (action == "login") {
        const std::string user = q.count("username") ? q.at("username") : "";
        const auto it = s.accounts.find(user);
        if (it == s.accounts.end())
            return Error("User not exist");
        // The expected hash covers user name, challenge and password joined without separators.
        // The busy answer comes after this check, so a wrong password never shows as a busy user.
        if (q.count("challenge") == 0 || q.at("challenge") != s.challenge ||
            q.count("passwd") == 0 || q.at("passwd") != Md5Hex(user + s.challenge + it->second))
            return Error("Authentication failed");
        if (s.busyUsers.count(user))
            return Error("User already loged in");
        // Just a record for the test: later requests are admitted by their cookie, not by this
        // flag.
        s.loggedIn = true;
        return Success("usercookie=" + s.cookie + "\r\n");
    }
    if (cookie != s.cookie)
        return Error("Authentication Required");

    if (action == "settalkchan") {
        s.talkChannels[Number(q, "chan")] = Number(q, "val");
        return Success();
    }
    if (action == "setvoicechan") {
        s.voiceChannel = Number(q, "voicechan");
        return Success();
    }
    if (action == "gettalkchan")
        return Success("locchan=" + std::to_string(s.localTalkChannel) + "\r\nremotechan=" +
                       s.remoteTalkChannels + "\r\n");
    // An unknown preset is answered with an error before anything is recorded. Command 2 also
    // deletes the preset; other commands leave the list unchanged.
    if (action == "gotoremovepreset") {
        const int chan = Number(q, "chan"), cmd = Number(q, "cmd"), preset = Number(q, "preset");
        auto& list = s.presets[chan];
        auto it = list.begin();
        while (it != list.end() && it->preset != preset)
            ++it;
        if (it == list.end())
            return Error("No Such Preset");
        s.presetCommands.push_back({chan, cmd, preset});
        if (cmd == 2)
            list.erase(it);
        return Success();
    }
    if (action == "setpreset") {
        const int chan = Number(q, "chan");
        const std::string name = q.count("name") ? q.at("name") : "";
        auto& list = s.presets[chan];
        if (q.count("type") && q.at("type") == "add") {
            list.push_back({s.nextPreset, name});
            // The number is used before it is raised: with nextPreset at 5 the new preset is
            // stored and reported as 5, and the next one gets 6.
            return Success("preset=" + std::to_string(s.nextPreset++) + "\r\n");
        }
        for (SimRecorderPreset& p : list) {
            if (p.preset == Number(q, "preset")) {
                p.name = name;
                return Success();
            }
        }
        return Error("No Such Preset");
    }
    if (action == "getpreset") {
        std::vector<std::string> rows;
        for (const SimRecorderPreset& p : s.presets[Number(q, "chan")])
            rows.push_back("{" + Quoted("preset", std::to_string(p.preset)) + "," +
                           Quoted("name", p.name) + "}");
        return JsonList("Data", rows);
    }
    if (action == "ptzcontrol") {
        s.ptzCommands.push_back(
            {Number(q, "chan"), Number(q, "cmd"), Number(q, "arg1"), Number(q, "arg2")});
        return Success();
    }
    if (action == "ipcbaseqry") {
        // Refuses this many queries in spite of a valid cookie: with 2, the first two fail and the
        // third gets the list.
        if (s.authRequiredAnswers > 0) {
            --s.authRequiredAnswers;
            return Error("Authentication Required");
        }
        if (s.cameras.empty())
            return Error("No IPC Found");
        std::vector<std::string> rows;
        for (const SimRecorderCamera& c : s.cameras)
            rows.push_back("{" + Quoted("chan", std::to_string(c.channel)) + "," +
                           Quoted("addr", c.addr) + "}");
        return JsonList("Data", rows);
    }
    if (action == "getrtspport")
        return Success(s.rtspPort ? "rtsp=" + std::to_string(*s.rtspPort) + "\r\n" : "");
    if (action == "recordquery") {
        std::vector<std::string> rows;
        for (const SimRecorderRecord& r : s.records) {
            // A record is listed when its channel lies in 1..4 and the parameter of that channel
            // is not 0, so chan1=1&chan3=1 lists channels 1 and 3. The times in the request play
            // no part.
            if (r.channel < 1 || r.channel > 4 ||
                Number(q, ("chan" + std::to_string(r.channel)).c_str()) == 0)
                continue;
            rows.push_back("{" + Quoted("chan", std::to_string(r.channel)) + "," +
                           Quoted("type", r.types) + "," + Quoted("begin", r.begin) + "," +
                           Quoted("end", r.end) + "," + Quoted("lock", std::to_string(r.lock)) +
                           "," + Quoted("id", std::to_string(r.id)) + "}");
        }
        if (rows.empty())
            return Error("No Record Found");
        return JsonList("Records", rows);
    }
    if (action == "upgradelocalnow") {
        if (s.refuseUpgrade)
            return Error("Upgrade Refused");
        // Replaces what is left of the previous results, so each accepted upgrade replays the same
        // sequence. When it is empty, upgradeResults stays as it is.
        if (!s.upgradeEachTime.empty())
            s.upgradeResults = s.upgradeEachTime;
        return Success();
    }
    if (action == "upgraderesult") {
        ++s.upgradePolls;
        if (s.upgradeResults.empty())
            return Success();
        const std::string result = s.upgradeResults.front();
        // Removed before the "<close>" test, so the poll after a closed connection moves on to the
        // next result instead of closing again.
        s.upgradeResults.pop_front();
        if (result == "<close>")
            return std::nullopt;
        return Success("result=" + result + "\r\n");
    }
    if (action == "upgradereboot") {
        s.rebooted = true;
        return Success();
    }
    if (action == "upgradestatus")
        return Success("status=" + std::to_string(s.upgradeStatus) + "\r\n");
    return Error("Unknown Action");
}

SimRecorderState SimRecorder::State() const
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_state;
}

// Replaces counters and recorded data along with the settings. View and backup sessions already
// logged in keep the settings they copied; logged requests, queued scripts and alarm queues are
// not touched.
void SimRecorder::SetState(const SimRecorderState& state)
{
    std::lock_guard<std::mutex> g(m_lock);
    m_state = state;
}

std::vector<std::string> SimRecorder::Requests() const
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_requests;
}

void SimRecorder::ClearRequests()
{
    std::lock_guard<std::mutex> g(m_lock);
    m_requests.clear();
}

void SimRecorder::ScriptReply(const SimRecorderScript& script)
{
    std::lock_guard<std::mutex> g(m_lock);
    m_scripts.push_back(script);
}

// Queues the text for the registered connections and returns how many there were. It does not wait
// for sending, and with a result of 0 the text is not kept for later.
int SimRecorder::PushAlarm(const std::string& text)
{
    std::lock_guard<std::mutex> g(m_lock);
    for (auto& [fd, out] : m_alarmOut)
        out += text;
    return static_cast<int>(m_alarmOut.size());
}

int SimRecorder::AlarmConnections() const
{
    std::lock_guard<std::mutex> g(m_lock);
    return static_cast<int>(m_alarmOut.size());
}

// Returns at once; the alarm loops compare their number on their next pass and leave by
// themselves.
void SimRecorder::DropAlarmConnections()
{
    std::lock_guard<std::mutex> g(m_lock);
    ++m_dropGeneration;
}

namespace {

// One framed view message: 12 unused bytes, then the little-endian word of
// the 24-bit length and the 8-bit type.
std::string ViewMessage(uint32_t word, std::string_view payload)
{
    std::string out(12, '\0');
    for (int i = 0; i < 4; ++i)
        out += static_cast<char>((word >> (8 * i)) & 0xFF);
    out += payload;
    return out;
}

// Type 1 with length 5 gives 0x01000005. A length over 24 bits loses its upper part, so that it
// cannot alter the type.
uint32_t ViewWord(int type, size_t length)
{
    return (static_cast<uint32_t>(type) << 24) | (static_cast<uint32_t>(length) & 0xFFFFFF);
}

}  // namespace

// Splits an H.264 stream at its 00 00 01 start codes and groups the units so that each group ends
// with a slice, types 1 to 5. Units of types 7, 8, 5, 1 give the groups {7, 8, 5} and {1}. A
// second slice of the same frame forms its own group, and units after the last slice are dropped.
std::vector<std::vector<std::string>> SimRecorder::PicturesOf(const std::string& annexB)
{
    std::vector<std::vector<std::string>> pictures;
    std::vector<std::string> pending;
    size_t at = annexB.find(std::string_view("\0\0\1", 3));
    while (at != std::string::npos) {
        const size_t begin = at + 3;
        size_t next = annexB.find(std::string_view("\0\0\1", 3), begin);
        size_t end = next == std::string::npos ? annexB.size() : next;
        while (end > begin && annexB[end - 1] == '\0' && next != std::string::npos)
            --end;  // the zero byte of a four-byte start code
        if (end > begin) {
            pending.push_back(annexB.substr(begin, end - begin));
            const int type = annexB[begin] & 0x1F;
            if (type >= 1 && type <= 5)
                pictures.push_back(std::exchange(pending, {}));
        }
        at = next;
    }
    return pictures;
}

// Runs login, init, start and then the picture loop. A failed login is counted and closed without
// a reply, unlike on the alarm channel.
void SimRecorder::ServeView(SimConnection& connection, const std::string& opener, std::string pending)
{
    const std::string account = DecodeToken(opener.substr(11, opener.size() - 15));
    const size_t colon = account.find(':');
    SimRecorderState s;
    {
        std::lock_guard<std::mutex> g(m_lock);
        const auto it = m_state.accounts.find(account.substr(0, colon));
        if (colon == std::string::npos || it == m_state.accounts.end() ||
            it->second != account.substr(colon + 1)) {
            ++m_state.viewRefusals;
            return;
        }
        ++m_state.viewLogins;
        s = m_state;
    }
    if (!connection.Write("ok"))
        return;
    Input input(connection.Fd(), std::move(pending));
    std::string init;
    // The explicit length 4 makes the zero byte part of the terminator; it is cut off again when
    // the message is stored.
    if (!input.Until(std::string_view("END\0", 4), kMaxHeader, kIdleTimeoutMs, init))
        return;
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_state.viewInits.push_back(init.substr(0, init.size() - 1));
    }
    std::string reply = "OK&" + std::to_string(s.viewHeight) + "&" + std::to_string(s.viewWidth) + "&0&" +
                        std::to_string(s.viewFrameRate) + "&0&" + std::to_string(s.viewAudioCode) + "&0";
    if (!s.viewInitWithoutEnd)
        reply += "&END";
    // Without the closing "&END" the client has an incomplete answer, so the connection is held
    // open for a while to let it run into its own timeout.
    if (!connection.Write(reply, s.viewInitPieceMs > 0 ? 5 : 0, s.viewInitPieceMs) || s.viewInitWithoutEnd) {
        connection.WaitForClose(kIdleTimeoutMs);
        return;
    }
    std::string start;
    if (!input.Until(std::string_view("START&END\0", 10), kMaxHeader, kIdleTimeoutMs, start))
        return;
    {
        std::lock_guard<std::mutex> g(m_lock);
        ++m_state.viewStarts;
    }

    // 25 frames a second give 40 ms; a rate of 0 or less counts as 1 and gives 1000 ms. This is
    // the longest pause, since a message from the client ends the wait early.
    const int periodMs = 1000 / std::max(1, s.viewFrameRate);
    std::string incoming = input.TakeBuffer();
    for (size_t n = 0;; ++n) {
        std::string out;
        // A negative setting turns this off. With 3, pictures 0 to 2 go out, then the bad word
        // alone without a payload, then the loop carries on with picture 4 modulo the list.
        if (s.viewBadLengthAfter >= 0 && n == static_cast<size_t>(s.viewBadLengthAfter))
            out = ViewMessage(s.viewBadLengthWord, {});
        else if (!s.viewPictures.empty()) {
            // The list repeats endlessly. Each unit travels as its own message of type 0, followed
            // by one audio message of type 1 per picture.
            for (const std::string& nal : s.viewPictures[n % s.viewPictures.size()])
                out += ViewMessage(ViewWord(0, nal.size()), nal);
            if (!s.viewAudio.empty())
                out += ViewMessage(ViewWord(1, s.viewAudio.size()), s.viewAudio);
        }
        bool closed = !out.empty() && !connection.Write(out);
        // The client's keep-alives and its stop, until the next picture.
        pollfd p{connection.Fd(), POLLIN, 0};
        if (!closed && poll(&p, 1, periodMs) > 0) {
            char chunk[256];
            const ssize_t got = ::recv(connection.Fd(), chunk, sizeof chunk, 0);
            closed = got <= 0;
            if (got > 0)
                incoming.append(chunk, static_cast<size_t>(got));
        }
        std::lock_guard<std::mutex> g(m_lock);
        for (;;) {
            if (incoming.rfind("LIVE", 0) == 0) {
                ++m_state.viewKeepAlives;
                incoming.erase(0, 4);
            } else if (incoming.rfind("STOP&END", 0) == 0) {
                ++m_state.viewStops;
                // Stop is looked for before `closed` is acted on, so a client that sends its stop
                // and closes at once counts as stopped, not as gone.
                return;
            } else if (!incoming.empty() && std::string_view("LIVE").substr(0, incoming.size()) != incoming &&
                       std::string_view("STOP&END").substr(0, incoming.size()) != incoming) {
                incoming.erase(0, 1);
            } else {
                break;
            }
        }
        if (closed) {
            ++m_state.viewClosedByPeer;
            return;
        }
    }
}

// Runs login, init and start, then sends the frames as fast as the socket takes them, with an end
// mark of four zero bytes.
void SimRecorder::ServeBackup(SimConnection& connection, const std::string& opener, std::string pending)
{
    // Serve chose this handler by the first four bytes alone, so the full opener is checked before
    // the token is cut out at offset 10.
    if (opener.rfind("vq_backup&", 0) != 0)
        return;
    const std::string account = DecodeToken(opener.substr(10, opener.size() - 14));
    const size_t colon = account.find(':');
    SimRecorderState s;
    {
        std::lock_guard<std::mutex> g(m_lock);
        const auto it = m_state.accounts.find(account.substr(0, colon));
        if (colon == std::string::npos || it == m_state.accounts.end() ||
            it->second != account.substr(colon + 1)) {
            ++m_state.backupRefusals;
            return;  // no reply
        }
        ++m_state.backupLogins;
        s = m_state;
    }
    if (!connection.Write("ok"))
        return;
    Input input(connection.Fd(), std::move(pending));
    std::string init;
    if (!input.Until("&END", kMaxHeader, kBackupReplyMs, init))
        return;
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_state.backupInits.push_back(init);
    }
    int channel = 0, unused = 0, numbers = 0, consumed = 0;
    char begin[15] = {}, end[15] = {};
    // The digit fields stop at 14 characters and leave room for the final zero in the 15-byte
    // arrays. %n is not counted in the result and stays 0 unless "&END" matched too; with
    // one-digit numbers a complete message is 42 bytes, and so is `consumed`.
    numbers = std::sscanf(init.c_str(), "INIT&%d&%d&%14[0-9]&%14[0-9]&END%n", &channel, &unused, begin, end,
                          &consumed);
    if (numbers != 4 || consumed != static_cast<int>(init.size()) || std::strlen(begin) != 14 ||
        std::strlen(end) != 14 || s.backupFrames.empty()) {
        connection.Write("FAIL&END");
        return;
    }
    // A well-formed request for such a channel is closed without an answer, where a malformed one
    // gets "FAIL&END".
    if (channel <= 0)
        return;
    const std::string ok = "OK&" + std::to_string(s.viewHeight) + "&" + std::to_string(s.viewWidth) + "&8000&" +
                           std::to_string(s.backupFrameRate) + "&16&3&0&END";
    std::string start;
    if (!connection.Write(ok) || !input.Until("START&END", kMaxHeader, kBackupReplyMs, start))
        return;

    // Overwrites four bytes in place, low byte first; the string must already reach to at + 4.
    const auto put32 = [](std::string& b, size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    const size_t count = s.backupFrames.size();
    for (size_t n = 0; n < count; ++n) {
        // Frames before this number are sent normally. The flag tells a test that the stall has
        // begun, and a stop arriving within the wait is counted; either way no end mark follows.
        if (s.backupStallAfter >= 0 && n == static_cast<size_t>(s.backupStallAfter)) {
            {
                std::lock_guard<std::mutex> g(m_lock);
                m_state.backupStalled = true;
            }
            std::string stop;
            if (input.Until("STOP&END", kMaxHeader, kStallMs, stop)) {
                std::lock_guard<std::mutex> g(m_lock);
                ++m_state.backupStops;
            }
            return;
        }
        const std::string& video = s.backupFrames[n];
        const std::string& pcm = s.backupPcm;
        std::string block(4 + 2048, '\0');
        const uint32_t progress = static_cast<uint32_t>(n * 100 / count);
        // Progress sits in the top byte, the length of what follows in the lower 24 bits. Frame 1
        // of 4 with 1000 video and 320 audio bytes gives 25 and 3368, so 0x19000D28. The three
        // sizes must add up to less than 2^24, or they would spill into the progress, which itself
        // stays at 99 or less.
        put32(block, 0, (progress << 24) | static_cast<uint32_t>(2048 + video.size() + pcm.size()));
        put32(block, 4 + 0, static_cast<uint32_t>(video.size()));
        put32(block, 4 + 4, static_cast<uint32_t>(pcm.size()));
        // Frame time in microseconds, rounded down to a whole millisecond: frame 1 at 30 a second
        // gives 33 * 1000 = 33000.
        put32(block, 4 + 16, static_cast<uint32_t>(n * 1000 / std::max(1, s.backupFrameRate) * 1000));
        // The low 20 bits of the size, moved up by four: 1000 becomes 16000.
        put32(block, 4 + 28, static_cast<uint32_t>((video.size() & 0xFFFFF) << 4));
        if (!pcm.empty())
            put32(block, 4 + 1040, static_cast<uint32_t>(n * 1000 / std::max(1, s.backupFrameRate) * 1000));
        if (!connection.Write(block + video + pcm))
            return;
    }
    if (s.backupCloseBeforeEnd)
        return;
    connection.Write(std::string(4, '\0'));
    // Gives the client time to read the end mark and close first.
    connection.WaitForClose(kBackupReplyMs);
}

}  // namespace devsim
