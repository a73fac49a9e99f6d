/*
 * Answers date and time requests from a clock stored only as an offset to the computer's time, so
 * it keeps running between requests. Serve and ServeTls each read one request, cut out its target
 * and pass it to Answer, which records it and builds the reply under m_lock. A silent script
 * bypasses Answer: the target is recorded, the clock stays as it is and the connection is held
 * open. The caller picks the plain or TLS path beforehand, for which StartsWithTls looks at the
 * first byte without consuming it.
 */
#include "sim/SimWebClock.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "sim/SimConnection.h"

namespace devsim {
namespace {

constexpr size_t kMaxRequest = 8192;
constexpr int kRequestTimeoutMs = 3000;
constexpr int kSilenceMs = 120000;
constexpr const char* kPath = "/goform/date_time";

// The query parameters of a target ("a=1&b=2"); the last of equal names counts.
std::map<std::string, std::string> Query(const std::string& target)
{
    std::map<std::string, std::string> out;
    const size_t q = target.find('?');
    if (q == std::string::npos)
        return out;
    size_t pos = q + 1;
    // The bound includes size() so that a trailing "&" yields an empty last pair, which is skipped
    // like any pair without "=". "?cmd=get&x" gives only cmd. Values are not percent-decoded.
    while (pos <= target.size()) {
        size_t end = target.find('&', pos);
        if (end == std::string::npos)
            end = target.size();
        const std::string pair = target.substr(pos, end - pos);
        const size_t eq = pair.find('=');
        if (eq != std::string::npos)
            out[pair.substr(0, eq)] = pair.substr(eq + 1);
        pos = end + 1;
    }
    return out;
}

// The target of a request line "GET <target> HTTP/1.1".
std::string Target(const std::string& requestLine)
{
    const size_t start = requestLine.find(' ');
    if (start == std::string::npos)
        return {};
    const size_t end = requestLine.find(' ', start + 1);
    // For "GET /x HTTP/1.1" the spaces are at 3 and 6, so 6 - 3 - 1 = 2 characters are taken.
    // Without a second space the rest of the line is the target.
    return requestLine.substr(start + 1, end == std::string::npos ? std::string::npos : end - start - 1);
}

std::string Response(const std::string& status, const std::string& body)
{
    return "HTTP/1.1 " + status + "\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
}

}  // namespace

SimWebClock::SimWebClock() = default;

SimWebClock::~SimWebClock()
{
    if (m_tls)
        SSL_CTX_free(m_tls);
}

bool SimWebClock::EnableTls(const std::string& certificateFile, const std::string& keyFile)
{
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    // The key is loaded after the certificate so that OpenSSL can check that the two belong
    // together. On failure the context already in use stays in place.
    if (!ctx || SSL_CTX_use_certificate_chain_file(ctx, certificateFile.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(ctx, keyFile.c_str(), SSL_FILETYPE_PEM) != 1) {
        SSL_CTX_free(ctx);
        return false;
    }
    std::lock_guard<std::mutex> g(m_lock);
    if (m_tls)
        SSL_CTX_free(m_tls);
    m_tls = ctx;
    return true;
}

bool SimWebClock::TlsEnabled() const
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_tls != nullptr;
}

std::time_t SimWebClock::Now() const
{
    std::lock_guard<std::mutex> g(m_lock);
    return std::time(nullptr) + m_offset;
}

void SimWebClock::SetOffset(long seconds)
{
    std::lock_guard<std::mutex> g(m_lock);
    m_offset = seconds;
}

void SimWebClock::SetReply(const SimClockReply& reply)
{
    std::lock_guard<std::mutex> g(m_lock);
    m_reply = reply;
}

std::vector<std::string> SimWebClock::Requests() const
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_requests;
}

int SimWebClock::TlsRequests() const
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_tlsRequests;
}

bool SimWebClock::IsClockRequest(const std::string& firstLine)
{
    return firstLine.rfind(std::string("GET ") + kPath, 0) == 0;
}

bool SimWebClock::StartsWithTls(int fd, int timeoutMs)
{
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) <= 0)
        return false;
    unsigned char first = 0;
    // MSG_PEEK leaves the byte in the socket, where SSL_accept needs it as the start of the
    // handshake. A connection that stays quiet for timeoutMs counts as plain.
    return ::recv(fd, &first, 1, MSG_PEEK) == 1 && first == 0x16;  // a TLS handshake record
}

// Takes m_lock itself, so callers must not hold it. The target is recorded before any check, which
// makes refused requests show up in Requests() too. The scripted status replaces only the "200 OK"
// of valid requests; 404 and 400 are sent regardless of it.
std::string SimWebClock::Answer(const std::string& target)
{
    std::lock_guard<std::mutex> g(m_lock);
    m_requests.push_back(target);
    if (target.rfind(kPath, 0) != 0)
        return Response("404 Not Found", "");
    const std::map<std::string, std::string> query = Query(target);
    const auto cmd = query.find("cmd");
    if (cmd != query.end() && cmd->second == "set") {
        std::tm t{};
        const auto field = [&](const char* name, int& out) {
            const auto it = query.find(name);
            if (it == query.end())
                return false;
            out = std::atoi(it->second.c_str());
            return true;
        };
        if (!field("year", t.tm_year) || !field("month", t.tm_mon) || !field("day", t.tm_mday) ||
            !field("hour", t.tm_hour) || !field("minute", t.tm_min) || !field("second", t.tm_sec))
            return Response("400 Bad Request", "");
        // std::tm counts years from 1900 and months from 0, so 2024 and 5 become 124 and 4. With
        // tm_isdst at -1 mktime works out daylight saving itself; the initial 0 would shift summer
        // times by an hour.
        t.tm_year -= 1900;
        t.tm_mon -= 1;
        t.tm_isdst = -1;
        // A scripted failure must not move the clock. Otherwise the difference to the computer's
        // time is kept: a time one hour ahead stores 3600.
        if (m_reply.status.rfind("200", 0) == 0)
            m_offset = static_cast<long>(std::mktime(&t) - std::time(nullptr));
        return Response(m_reply.status, "OK\r\n");
    }
    if (cmd == query.end() || cmd->second != "get")
        return Response("400 Bad Request", "");
    // Now() would lock m_lock a second time and deadlock, so the sum is repeated here.
    const std::time_t now = std::time(nullptr) + m_offset;
    std::tm t{};
    // Local time matches the mktime of a set, so a get returns the fields that were set, plus the
    // time passed since.
    localtime_r(&now, &t);
    const std::pair<const char*, int> fields[] = {{"year", t.tm_year + 1900}, {"month", t.tm_mon + 1}, {"day", t.tm_mday}, {"hour", t.tm_hour}, {"minute", t.tm_min}, {"second", t.tm_sec}};
    std::string body;
    for (const auto& [name, value] : fields) {
        if (std::find(m_reply.omit.begin(), m_reply.omit.end(), name) == m_reply.omit.end())
            body += std::string(name) + "=" + std::to_string(value) + "\r\n";
    }
    return Response(m_reply.status, body);
}

void SimWebClock::Serve(SimConnection& connection, const std::string& firstLine)
{
    std::string header;
    if (!connection.ReadUntil("\r\n\r\n", kMaxRequest, kRequestTimeoutMs, header))
        return;
    bool silent = false;
    {
        std::lock_guard<std::mutex> g(m_lock);
        silent = m_reply.silent;
    }
    if (silent) {
        std::lock_guard<std::mutex> g(m_lock);
        m_requests.push_back(Target(firstLine));
    } else {
        connection.Write(Answer(Target(firstLine)));
        return;
    }
    // Keeps the connection open so that the client runs into its own timeout instead of seeing a
    // close. No lock is held during the wait.
    connection.WaitForClose(kSilenceMs);
}

void SimWebClock::ServeTls(SimConnection& connection)
{
    SSL* ssl = nullptr;
    bool silent = false;
    {
        std::lock_guard<std::mutex> g(m_lock);
        if (!m_tls)
            return;
        // Created under the lock so that EnableTls cannot free the context between the check and
        // its use. The SSL object then holds its own reference, so a later replacement does not
        // affect this session.
        ssl = SSL_new(m_tls);
        silent = m_reply.silent;
    }
    if (!ssl)
        return;
    std::unique_ptr<SSL, decltype(&SSL_free)> guard(ssl, SSL_free);
    SSL_set_fd(ssl, connection.Fd());
    if (SSL_accept(ssl) != 1)
        return;
    std::string request;
    char buffer[2048];
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < kMaxRequest) {
        const int n = SSL_read(ssl, buffer, sizeof buffer);
        // A close or an error before the blank line drops the request: it is neither counted nor
        // recorded.
        if (n <= 0)
            return;
        request.append(buffer, static_cast<size_t>(n));
    }
    const std::string target = Target(request.substr(0, request.find("\r\n")));
    {
        std::lock_guard<std::mutex> g(m_lock);
        ++m_tlsRequests;
    }
    if (silent) {
        {
            std::lock_guard<std::mutex> g(m_lock);
            m_requests.push_back(target);
        }
        connection.WaitForClose(kSilenceMs);
        return;
    }
    const std::string response = Answer(target);
    SSL_write(ssl, response.data(), static_cast<int>(response.size()));
    SSL_shutdown(ssl);
}

}  // namespace devsim
