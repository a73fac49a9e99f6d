/*
 * Serves a connection by reading its first line, choosing the handler for that command and letting
 * it read the rest. Handlers record the request and, KEEP_CONTROL SET apart, let a queued script
 * answer in their place before they touch the state. They hold m_lock just for short stretches of
 * state work, not while they read or write, because connections run on threads of their own and
 * TakeScript takes the same non-recursive mutex. An accepted alarm centre connection goes on after
 * its reply as a push channel, which tests feed through PushEvent.
 */
#include "sim/SimDoorStation.h"

#include <openssl/evp.h>

#include <cstdio>
#include <cstdlib>

#include "media/DoorEncoding.h"
#include "sim/SimConnection.h"

namespace devsim {
namespace {

constexpr size_t kMaxRequest = 8192;
constexpr int kRequestTimeoutMs = 3000;
constexpr int kPollMs = 20;
// The record server and alarm centre texts use this order, whatever SetAlphabet chose for the
// schedule.
constexpr const char kStandardAlphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Turns three bytes at a time into four 6-bit digits looked up in `alphabet`, which must hold at
// least 64 characters. A single byte 0x4D left at the end gives the digits 19 and 16, then "==".
// It takes no lock, so a handler can call it while holding m_lock, where Encode would block.
std::string EncodeWith(const std::string& bytes, const std::string& alphabet)
{
    std::string out;
    size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const unsigned v = unsigned(uint8_t(bytes[i])) << 16 | unsigned(uint8_t(bytes[i + 1])) << 8 |
                           uint8_t(bytes[i + 2]);
        for (int shift = 18; shift >= 0; shift -= 6)
            out += alphabet[(v >> shift) & 63];
    }
    const size_t rest = bytes.size() - i;
    if (rest > 0) {
        unsigned v = unsigned(uint8_t(bytes[i])) << 16;
        if (rest == 2)
            v |= unsigned(uint8_t(bytes[i + 1])) << 8;
        out += alphabet[v >> 18];
        out += alphabet[(v >> 12) & 63];
        out += rest == 2 ? std::string(1, alphabet[(v >> 6) & 63]) + "=" : std::string("==");
    }
    return out;
}

// Reverses EncodeWith: four digits make 24 bits and so three bytes. The first '=' ends the text,
// and characters outside the alphabet are skipped rather than refused.
std::string DecodeWith(const std::string& text, const std::string& alphabet)
{
    std::string out;
    unsigned group = 0;
    int have = 0;
    for (const char c : text) {
        if (c == '=')
            break;
        const size_t v = alphabet.find(c);
        if (v == std::string::npos)
            continue;
        group = group << 6 | unsigned(v);
        if (++have == 4) {
            out += char(group >> 16);
            out += char(group >> 8);
            out += char(group);
            group = 0;
            have = 0;
        }
    }
    // Two digits left over are 12 bits, the low 4 of them padding: 19 and 16 make 1232, and 1232
    // >> 4 is 0x4D. Three are 18 bits with 2 of padding. A single digit is less than a byte and is
    // dropped.
    if (have == 2)
        out += char(group >> 4);
    if (have == 3) {
        out += char(group >> 10);
        out += char(group >> 2);
    }
    return out;
}

std::string HexMd5(const std::string& text)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    EVP_Digest(text.data(), text.size(), digest, &length, EVP_md5(), nullptr);
    std::string hex;
    // Room for two hex digits and the zero that snprintf appends.
    char two[3];
    for (unsigned i = 0; i < length; ++i) {
        std::snprintf(two, sizeof two, "%02x", digest[i]);
        hex += two;
    }
    return hex;
}

// The result is empty both when a mark is missing and when nothing stands between the two, so
// callers can't tell these cases apart.
std::string Between(const std::string& text, const std::string& open, const std::string& close)
{
    const size_t start = text.find(open);
    if (start == std::string::npos)
        return {};
    const size_t end = text.find(close, start + open.size());
    return end == std::string::npos ? std::string() : text.substr(start + open.size(), end - start - open.size());
}

// The '@'-separated fields of the parameter line (the line after the
// command line), the text after its last '@' included.
std::vector<std::string> Fields(const std::string& request)
{
    // "\n@a@b@\n" gives "a", "b" and "", so a line closed by '@' has one field more than it has
    // values. Without a line that starts with '@' the list is empty.
    std::vector<std::string> fields;
    const size_t start = request.find("\n@");
    if (start == std::string::npos)
        return fields;
    const std::string line = request.substr(start + 2, request.find('\n', start + 1) - start - 2);
    size_t from = 0;
    for (size_t at; (at = line.find('@', from)) != std::string::npos; from = at + 1)
        fields.push_back(line.substr(from, at - from));
    fields.push_back(line.substr(from));  // after the last '@'; empty for a closing '@'
    return fields;
}

std::string ControlReply(const std::string& id, const std::string& body)
{
    return "MCTP/1.0 200 OK\r\n<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n<response id=\"" + id +
           "\" type=\"drx_control\">\r\n" + body + "</response>\r\nEND\r\n";
}

}  // namespace

// m_alphabet is built from this bare pointer, so the array behind it must end in a zero byte.
const char* const SimDoorStation::kDefaultAlphabet = devlink::kDefaultDoorAlphabet.data();

void SimDoorStation::Serve(SimConnection& connection)
{
    // ReadUntil appends, so a handler that is given this line ends up with the whole request in
    // one string.
    std::string first;
    if (!connection.ReadUntil("\n", kMaxRequest, kRequestTimeoutMs, first))
        return;
    // rfind at position 0 tests for a prefix, and the space in the pattern keeps longer command
    // words out. A line that matches no command is neither recorded nor answered.
    if (first.rfind("CMD:CONTROL ", 0) == 0)
        ServeControl(connection, std::move(first));
    else if (first.rfind("CMD:KEEP_CONTROL ", 0) == 0)
        ServeKeepControl(connection, first);
    else if (first.rfind("CMD:RECORD_SERVER_URL ", 0) == 0)
        ServeRecordServer(connection, std::move(first));
    else if (first.rfind("CMD:ALARMCENTER ", 0) == 0)
        ServeCentre(connection, std::move(first));
}

// Hands out scripts in the order they were queued, one per request, to whichever connection asks
// first. Call it without m_lock.
std::optional<SimDoorScript> SimDoorStation::TakeScript()
{
    std::lock_guard<std::mutex> g(m_lock);
    if (m_scripts.empty())
        return std::nullopt;
    SimDoorScript script = m_scripts.front();
    m_scripts.pop_front();
    return script;
}

bool SimDoorStation::AnswerByScript(SimConnection& connection, const std::optional<SimDoorScript>& script)
{
    if (!script)
        return false;
    // The script counts as the answer even when the write fails, so the handler adds no reply of
    // its own. With holdOpen the thread waits up to 10 * 3000 ms, 30 seconds, for the peer.
    if (connection.Write(script->raw) && script->holdOpen)
        connection.WaitForClose(10 * kRequestTimeoutMs);
    return true;
}

// Takes at most two requests. When a challenge is required, the first request gets it and the
// second must bring the MD5 response; otherwise the first is carried out at once.
void SimDoorStation::ServeControl(SimConnection& connection, std::string request)
{
    std::string challenge;
    int door = -1;  // door_num of the first request (the second carries none)
    for (bool first = true;; first = false) {
        if (!connection.ReadUntil("END\r\n", kMaxRequest, kRequestTimeoutMs, request))
            return;
        {
            std::lock_guard<std::mutex> g(m_lock);
            m_requests.push_back(request);
        }
        // A scripted answer ends the exchange, even when it stands in for the challenge.
        if (AnswerByScript(connection, TakeScript()))
            return;
        const std::string id = Between(request, "<request id=\"", "\"");
        const std::string action = Between(request, "<action>", "</action>");
        if (first) {
            // "door_num_2" gives 2; without the attribute the door is -1.
            const std::string attribute = Between(request, "<action_attr>door_num_", "</action_attr>");
            door = attribute.empty() ? -1 : std::atoi(attribute.c_str());
        }
        std::string reply;
        bool done = false;
        {
            std::lock_guard<std::mutex> g(m_lock);
            if (first && m_state.requireChallenge) {
                // The counter makes the challenges differ, c1f00d and then c2f00d, so a response
                // worked out for an earlier one does not match.
                challenge = "c" + std::to_string(++m_challengeCount) + "f00d";
                m_state.lastChallenge = challenge;
                reply = ControlReply(id, "<result>unauthorized</result>\r\n<auth_challenge>" + challenge +
                                             "</auth_challenge>\r\n");
            } else {
                const std::string response = Between(request, "<auth_response>", "</auth_response>");
                const bool granted = !m_state.requireChallenge ||
                                     response == HexMd5(challenge + ":" + m_state.password + ":2");
                if (!granted)
                    ++m_state.refusedResponses;
                else if (action == "open door")
                    m_state.openedDoors.push_back(door);
                else if (action == "open door=0")
                    ++m_state.closes;
                else if (action.rfind("open door=", 0) == 0)
                    m_state.holds.push_back(std::atoi(action.c_str() + 10));
                reply = ControlReply(id, granted ? "<result>success</result>\r\n" : "<result>failed</result>\r\n");
                done = true;
            }
        }
        if (!connection.Write(reply) || done)
            return;
        // The next read appends, and with the old text left in place Between would find the first
        // request's tags again.
        request.clear();
    }
}

// SET is applied without a reply and leaves the script queue alone; whatever else follows
// KEEP_CONTROL is treated as GET.
void SimDoorStation::ServeKeepControl(SimConnection& connection, const std::string& head)
{
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_requests.push_back(head);
    }
    if (head.rfind("CMD:KEEP_CONTROL SET ", 0) == 0) {
        // A missing length counts as 0. A negative one ends the connection before the cast to
        // size_t could make it huge.
        const int length = std::atoi(Between(head, "@CONTENT_LENGTH=", "@").c_str());
        std::string body;
        if (length < 0 || !connection.ReadExactly(size_t(length), kRequestTimeoutMs, body))
            return;
        std::lock_guard<std::mutex> g(m_lock);
        m_requests.back() += body;
        m_state.schedule = DecodeWith(body, m_alphabet);
        return;
    }
    if (AnswerByScript(connection, TakeScript()))
        return;
    // Built under one lock so that length and body belong to the same schedule. The length counts
    // encoded characters: 4 schedule bytes give 8. The write waits until the lock is released, as
    // it may pause between pieces.
    std::string reply;
    size_t chunk = 0;
    {
        std::lock_guard<std::mutex> g(m_lock);
        const std::string body = EncodeWith(m_state.schedule, m_alphabet);
        reply = "CMD:KEEP_CONTROL GET @CONTENT_LENGTH=" + std::to_string(body.size()) + "@ MCTP/1.0 OK END\r\n" + body;
        chunk = m_state.scheduleChunkBytes;
    }
    connection.Write(reply, chunk, chunk ? 20 : 0);
}

void SimDoorStation::ServeRecordServer(SimConnection& connection, std::string request)
{
    if (!connection.ReadUntil("\nEND\n", kMaxRequest, kRequestTimeoutMs, request))
        return;
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_requests.push_back(request);
    }
    if (AnswerByScript(connection, TakeScript()))
        return;
    std::vector<std::string> fields = Fields(request);
    // Seven fields mean six values and a closing '@'. Another shape is answered 400 and leaves the
    // stored record server as it was.
    if (fields.size() != 7 || !fields[6].empty()) {
        connection.Write("MCTP/1.0 400 Bad Request\nEND\n");
        return;
    }
    fields.pop_back();
    // Fields 2 and 3, the address and port, travel as plain text and are kept as they came.
    for (const int text : {0, 1, 4, 5})
        fields[size_t(text)] = DecodeWith(fields[size_t(text)], kStandardAlphabet);
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_state.recordServer = fields;
    }
    connection.Write("MCTP/1.0 200 OK\nEND\n");
}

void SimDoorStation::ServeCentre(SimConnection& connection, std::string request)
{
    if (!connection.ReadUntil("\nEND\n", kMaxRequest, kRequestTimeoutMs, request))
        return;
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_requests.push_back(request);
    }
    if (AnswerByScript(connection, TakeScript()))
        return;
    const std::vector<std::string> fields = Fields(request);
    std::shared_ptr<SimPushChannels::Channel> channel;
    bool accept = false;
    {
        std::lock_guard<std::mutex> g(m_lock);
        accept = fields.size() == 3 && DecodeWith(fields[0], kStandardAlphabet) == m_state.centreUser &&
                 DecodeWith(fields[1], kStandardAlphabet) == m_state.centrePassword;
        if (accept) {
            ++m_registrations;
            // Opened before the reply is written, so an event pushed as soon as the peer reads its
            // "1" finds the channel.
            channel = m_channels.Open();
        }
    }
    const bool written =
        connection.Write(std::string("CMD:ALARMCENTER MCTP/1.0 OK\n@") + (accept ? "1" : "0") + "\nEND\n");
    if (!accept)
        return;
    // Nothing will serve this channel, so it must not stay open for later pushes.
    if (!written) {
        m_channels.Close(channel);
        return;
    }
    // Runs without m_lock, so other connections go on while this channel is served.
    m_channels.Serve(connection, channel, kPollMs, kMaxRequest, kRequestTimeoutMs);
}

SimDoorState SimDoorStation::State() const
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_state;
}

// Replaces the counters and lists too, so what connections added since an earlier State call is
// lost. Requests, scripts, the registration count and the challenge number lie outside the state
// and stay.
void SimDoorStation::SetState(const SimDoorState& state)
{
    std::lock_guard<std::mutex> g(m_lock);
    m_state = state;
}

void SimDoorStation::SetAlphabet(const std::string& alphabet)
{
    std::lock_guard<std::mutex> g(m_lock);
    m_alphabet = alphabet;
}

std::vector<std::string> SimDoorStation::Requests() const
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_requests;
}

void SimDoorStation::ScriptReply(const SimDoorScript& script)
{
    std::lock_guard<std::mutex> g(m_lock);
    m_scripts.push_back(script);
}

int SimDoorStation::PushEvent(const std::string& bytes, bool closeAfter)
{
    return m_channels.Push(bytes, closeAfter);
}

int SimDoorStation::CentreChannels() const
{
    return m_channels.Count();
}

int SimDoorStation::Registrations() const
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_registrations;
}

int SimDoorStation::KeepAlives() const
{
    return m_channels.KeepAlives();
}

std::string SimDoorStation::AlarmBlock(int first, int second)
{
    return "CMD:ALARM MCTP/1.0\n@" + std::to_string(first) + "@" + std::to_string(second) + "\nEND\n";
}

std::string SimDoorStation::TamperBlock(int second)
{
    return "CMD:TAMPER_ALARM MCTP/1.0\n@1@" + std::to_string(second) + "\nEND\n";
}

// The region is the value's index: {5, 0} gives "@1@5@0@0@0@0@0@0" and "@1@0@1@0@0@0@0@0". An
// empty vector gives a block without such lines.
std::string SimDoorStation::MotionBlock(const std::vector<int>& values)
{
    std::string block = "CMD:MD MCTP/1.0\n";
    for (size_t region = 0; region < values.size(); ++region)
        block += "@1@" + std::to_string(values[region]) + "@" + std::to_string(region) + "@0@0@0@0@0\n";
    return block + "END\n";
}

std::string SimDoorStation::Encode(const std::string& bytes) const
{
    std::lock_guard<std::mutex> g(m_lock);
    return EncodeWith(bytes, m_alphabet);
}

std::string SimDoorStation::Decode(const std::string& text) const
{
    std::lock_guard<std::mutex> g(m_lock);
    return DecodeWith(text, m_alphabet);
}

}  // namespace devsim
