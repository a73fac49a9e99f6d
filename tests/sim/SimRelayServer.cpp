/*
 * Answers one client's command per call: Serve reads the first line, tells the protocol from it
 * and passes the connection to the RTSP stream, the text query or one of the two binary account
 * replies. Account commands are checked with Accepted before they are answered. A query or account
 * command takes the oldest waiting script, which can alter or replace its reply. State, request
 * log, scripts and stream are shared between connections under m_lock; it is released before the
 * socket is read or written, so a slow client cannot hold up a test.
 */
#include "sim/SimRelayServer.h"

#include <openssl/evp.h>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <set>

#include "sim/SimConnection.h"

namespace devsim {
namespace {

constexpr size_t kMaxRequest = 4096;
constexpr int kRequestTimeoutMs = 3000;
constexpr int kBodyTimeoutMs = 1000;
constexpr size_t kListRecord = 392;
constexpr size_t kUpdateRecord = 396;
constexpr size_t kMaxRecords = 200;
// 8 + 200 * 396 = 79208 bytes.
constexpr size_t kUpdateReplyBytes = 8 + kMaxRecords * kUpdateRecord;  // always sent whole
constexpr size_t kAnswerField = 10;                                    // "200 OK" / "201 FAILD" and zero bytes

// Least significant byte first: 258 becomes 02 01 00 00. The string must already hold the four
// bytes at `at`.
void PutInt(std::string& out, size_t at, int32_t value)
{
    const auto v = static_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i)
        out[at + static_cast<size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Keeps at most field - 1 bytes, so the last byte of a zero-filled field stays zero. As many bytes
// are replaced as are put in, so the offsets behind the field do not move.
void PutText(std::string& out, size_t at, size_t field, const std::string& text)
{
    out.replace(at, std::min(text.size(), field - 1), text.substr(0, field - 1));
}

// The reverse of PutInt. The uint8_t cast keeps bytes above 0x7F from spreading their sign into
// the higher ones.
int32_t GetInt(const std::string& in, size_t at)
{
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | static_cast<uint8_t>(in[at + static_cast<size_t>(i)]);
    return static_cast<int32_t>(v);
}

std::string Base64Decode(const std::string& text)
{
    std::string out(text.size(), '\0');
    const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(text.data()),
                                  static_cast<int>(text.size()));
    if (n < 0)
        return {};
    out.resize(static_cast<size_t>(n));
    // EVP_DecodeBlock counts the bytes that padding stands for: "YTo=" gives 3, of which only "a:"
    // is data.
    size_t padding = 0;
    for (size_t i = text.size(); i > 0 && text[i - 1] == '='; --i)
        ++padding;
    out.resize(out.size() - std::min(padding, out.size()));
    return out;
}

std::string LineValue(const std::string& request, const std::string& key)
{
    // The newline in front ties the key to the start of a line, so "channel:" is not found inside
    // another value. A key on the very first line is not found either.
    const size_t at = request.find("\n" + key);
    if (at == std::string::npos)
        return {};
    const size_t start = at + 1 + key.size();
    return request.substr(start, request.find('\n', start) - start);
}

std::string Field(const char* text)
{
    std::string field(kAnswerField, '\0');
    field.replace(0, std::strlen(text), text);
    return field;
}

}  // namespace

void SimRelayServer::Serve(SimConnection& connection)
{
    std::string request;
    if (!connection.ReadUntil("\n", kMaxRequest, kRequestTimeoutMs, request))
        return;
    if (request.ends_with("RTSP/1.0\r\n")) {
        std::shared_ptr<const SimRtspStream> stream;
        {
            std::lock_guard<std::mutex> g(m_lock);
            // The copied pointer keeps the stream alive while it is served, even if SetRtspStream
            // replaces it meanwhile.
            stream = m_rtsp;
        }
        if (stream) {
            stream->Serve(connection, request);
        } else {
            // The rest of the header is taken in first, as closing a socket with unread input can
            // reset it and lose the 404.
            std::string header;
            connection.ReadUntil("\r\n\r\n", kMaxRequest, kRequestTimeoutMs, header);
            connection.Write("RTSP/1.0 404 Not Found\r\n\r\n");
        }
        return;
    }
    // The query runs over several lines up to "END"; an account command is complete with its first
    // line.
    if (request == "SYSTEM QUERY KEY\n") {
        std::string rest;
        if (!connection.ReadUntil("END\n", kMaxRequest, kRequestTimeoutMs, rest))
            return;
        request += rest;
    }
    {
        // Logged before the answer goes out, so a test that has the reply also finds the request
        // here.
        std::lock_guard<std::mutex> g(m_lock);
        m_requests.push_back(request);
    }
    if (request.rfind("SYSTEM QUERY KEY\n", 0) == 0)
        return ServeQuery(connection, request);
    if (request.rfind("TARVO CMD=", 0) != 0)
        return;
    const bool accepted = Accepted(request);
    // Taken even when the account is refused, so such a command uses up a script too.
    const SimRelayScript script = NextScript();
    if (request.find("GET CHANNEL") != std::string::npos)
        ServeList(connection, accepted, script);
    else if (request.find("UPDATE CHANNEL") != std::string::npos)
        ServeUpdate(connection, accepted, script);
}

bool SimRelayServer::Accepted(const std::string& request) const
{
    const size_t at = request.find("AUTH=");
    if (at == std::string::npos)
        return false;
    const std::string account =
        Base64Decode(request.substr(at + 5, request.find("\r\n", at) - at - 5));
    const size_t colon = account.find(':');
    std::lock_guard<std::mutex> g(m_lock);
    const auto it = m_state.accounts.find(account.substr(0, colon));
    // Without the colon test, text lacking a colon would be compared whole as the password,
    // because npos + 1 is 0. The first colon splits, so a password may contain others.
    return colon != std::string::npos && it != m_state.accounts.end() &&
           it->second == account.substr(colon + 1);
}

SimRelayScript SimRelayServer::NextScript()
{
    std::lock_guard<std::mutex> g(m_lock);
    if (m_scripts.empty())
        return {};
    SimRelayScript script = m_scripts.front();
    m_scripts.erase(m_scripts.begin());
    return script;
}

void SimRelayServer::ServeQuery(SimConnection& connection, const std::string& request)
{
    const SimRelayScript script = NextScript();
    if (script.raw) {
        connection.Write(*script.raw);
        return;
    }
    const int channel = std::atoi(LineValue(request, "channel:").c_str());
    const std::string host = LineValue(request, "host:");
    std::optional<int> relay;
    {
        std::lock_guard<std::mutex> g(m_lock);
        // The presence of the host line picks the table, not its value: an empty host is still
        // looked up as a device's.
        if (request.find("\nhost:") != std::string::npos) {
            const auto it = m_state.deviceChannels.find({host, channel});
            if (it != m_state.deviceChannels.end())
                relay = it->second;
        } else if (const auto it = m_state.relayChannels.find(channel);
                   it != m_state.relayChannels.end()) {
            relay = it->second;
        }
    }
    // An unknown channel is closed without a reply.
    if (relay)
        connection.Write("SYSTEM OK\nchannel:" + std::to_string(*relay) + "\nEND\n");
}

void SimRelayServer::ServeList(SimConnection& connection, bool accepted,
                               const SimRelayScript& script)
{
    if (!accepted) {
        connection.Write(std::string(1, '\xFF'));
        return;
    }
    std::vector<SimRelayDevice> devices;
    {
        std::lock_guard<std::mutex> g(m_lock);
        devices = m_state.devices;
    }
    // Two devices make 8 + 2 * 392 + 1 = 793 bytes.
    std::string reply(8 + devices.size() * kListRecord + 1, '\0');
    reply[0] = 1;
    PutInt(reply, 4, script.count.value_or(static_cast<int32_t>(devices.size())));
    for (size_t i = 0; i < devices.size(); ++i) {
        // Within a record: flag at 0, name at 1 to 128, host at 129 to 383, channel count at 384,
        // ID at 388. Bytes 385 to 387 stay zero.
        const size_t at = 8 + i * kListRecord;
        reply[at] = static_cast<char>(devices[i].flag);
        PutText(reply, at + 1, 128, devices[i].name);
        PutText(reply, at + 129, 255, devices[i].host);
        reply[at + 384] = static_cast<char>(devices[i].channelCount);
        PutInt(reply, at + 388, devices[i].id);
    }
    // The minimum keeps a cut beyond the end from lengthening the reply.
    if (script.cutAfter)
        reply.resize(std::min(reply.size(), *script.cutAfter));
    connection.Write(reply);
}

void SimRelayServer::ServeUpdate(SimConnection& connection, bool accepted,
                                 const SimRelayScript& script)
{
    // A raw answer comes before the account check and ends the command with the ID list unread.
    if (script.raw) {
        connection.Write(*script.raw);
        return;
    }
    if (!accepted) {
        connection.Write(Field("201 FAILD"));
        return;
    }
    // Sent before the ID list is read, so a client may wait for it before sending the list.
    if (!connection.Write(Field("200 OK")))
        return;
    std::string head, body;
    if (!connection.ReadExactly(4, kBodyTimeoutMs, head))
        return;
    // Besides bounding the body to 800 bytes, this keeps the records of the listed IDs, written
    // without a check of their own, inside the fixed reply.
    const int32_t n = std::clamp<int32_t>(GetInt(head, 0), 0, kMaxRecords);
    if (!connection.ReadExactly(4 * static_cast<size_t>(n), kBodyTimeoutMs, body))
        return;
    std::vector<int32_t> ids;
    for (int32_t i = 0; i < n; ++i)
        ids.push_back(GetInt(body, 4 * static_cast<size_t>(i)));

    std::string reply(kUpdateReplyBytes, '\0');
    reply[0] = 1;
    size_t count = 0;
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_state.updates.push_back(ids);
        auto put = [&](int32_t state, const SimRelayDevice* d, int32_t id) {
            const size_t at = 8 + count++ * kUpdateRecord;
            PutInt(reply, at, state);
            if (d) {
                reply[at + 4] = static_cast<char>(d->flag);
                PutText(reply, at + 5, 128, d->name);
                PutText(reply, at + 133, 128, d->host);
            }
            PutInt(reply, at + 392, id);
        };
        // State 0 is a listed ID that exists, 2 a listed ID that does not, 1 a device the client
        // did not list. With devices 5 and 7 and the list 5, 9 the records are 0/5, 2/9 and 1/7.
        const std::set<int32_t> listed(ids.begin(), ids.end());
        for (const int32_t id : ids) {
            const auto it = std::find_if(m_state.devices.begin(), m_state.devices.end(),
                                         [&](const SimRelayDevice& d) { return d.id == id; });
            put(it == m_state.devices.end() ? 2 : 0,
                it == m_state.devices.end() ? nullptr : &*it, id);
        }
        for (const SimRelayDevice& d : m_state.devices) {
            if (count < kMaxRecords && !listed.count(d.id))
                put(1, &d, d.id);
        }
    }
    PutInt(reply, 4, script.count.value_or(static_cast<int32_t>(count)));
    if (script.cutAfter)
        reply.resize(std::min(reply.size(), *script.cutAfter));
    connection.Write(reply);
}

SimRelayState SimRelayServer::State() const
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_state;
}

void SimRelayServer::SetState(const SimRelayState& state)
{
    std::lock_guard<std::mutex> g(m_lock);
    m_state = state;
}

std::vector<std::string> SimRelayServer::Requests() const
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_requests;
}

void SimRelayServer::ScriptReply(const SimRelayScript& script)
{
    std::lock_guard<std::mutex> g(m_lock);
    m_scripts.push_back(script);
}

void SimRelayServer::SetRtspStream(std::shared_ptr<const SimRtspStream> stream)
{
    std::lock_guard<std::mutex> g(m_lock);
    m_rtsp = std::move(stream);
}

}  // namespace devsim
