/*
 * Acts as the web interface of a device being upgraded, so that a test can check what it was told
 * and which firmware it fetched. Serve optionally accepts TLS, then parses requests in a loop and
 * hands each to the handler of the device family. A configuration request stores the server path
 * and a later restart uses it, so the path has to come first. Restart downloads the file on the
 * serving thread and keeps only its hash. The script is constant and read without a lock; what the
 * device records is guarded by m_lock.
 */
#include "sim/SimWebUpgrade.h"

#include <openssl/evp.h>

#include <cstdio>
#include <cstdlib>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "sim/SimConnection.h"
#include "sim/SimWebClock.h"

namespace devsim {

namespace {

constexpr int kReadMs = 10000;
constexpr std::size_t kMaxRequest = 16384;

std::string Hex(const unsigned char* bytes, unsigned count)
{
    std::string out;
    // Two digits and the terminating zero of snprintf. Bytes 0A FF give "0aff".
    char two[3];
    for (unsigned i = 0; i < count; ++i) {
        std::snprintf(two, sizeof two, "%02x", bytes[i]);
        out += two;
    }
    return out;
}

std::string DigestHex(const EVP_MD* kind, const std::string& data)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    EVP_Digest(data.data(), data.size(), digest, &length, kind, nullptr);
    return Hex(digest, length);
}

// Standard Base64, for checking Basic credentials.
std::string Base64(const std::string& text)
{
    // Every started group of 3 bytes takes 4 characters, and EVP_EncodeBlock also writes a
    // terminating zero. For 11 bytes that is 4 * 4 + 1 = 17; the returned 16 leaves out the zero,
    // which the resize then removes.
    std::string out(4 * ((text.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(text.data()), int(text.size()));
    out.resize(std::size_t(n));
    return out;
}

// The value of `name=` in a query or form body.
std::string Field(const std::string& text, const std::string& name)
{
    std::size_t at = 0;
    while ((at = text.find(name + "=", at)) != std::string::npos) {
        // The match must start a parameter: in "xcmd=1&cmd=set" a search for cmd skips the first
        // hit and returns "set". The first real match wins, values are not percent-decoded, and a
        // missing parameter looks the same as an empty one.
        if (at == 0 || text[at - 1] == '&' || text[at - 1] == '?') {
            const std::size_t from = at + name.size() + 1;
            const std::size_t end = text.find('&', from);
            return text.substr(from, end == std::string::npos ? std::string::npos : end - from);
        }
        at += name.size();
    }
    return {};
}

// The connection stays open for further requests, so the client needs Content-Length to find the
// end of the body.
std::string Response(const std::string& status, const std::string& body, const std::string& extra = "")
{
    return "HTTP/1.1 " + status + "\r\nContent-Type: text/xml\r\n" + extra +
           "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

std::string XmlReply(int code, const std::string& challenge = "")
{
    std::string body = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Reply><ResCode>" + std::to_string(code) + "</ResCode>";
    if (!challenge.empty())
        body += "<ChallengeCode>" + challenge + "</ChallengeCode>";
    return body + "</Reply>";
}

// GET http://<path><name>; the body, or nothing when the fetch failed.
bool Fetch(const std::string& path, const std::string& name, std::string& body)
{
    const std::size_t colon = path.find(':');
    if (colon == std::string::npos)
        return false;
    const std::string host = path.substr(0, colon);
    // atoi stops at the slash that follows the port in "addr:port/".
    const int port = std::atoi(path.c_str() + colon + 1);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(std::uint16_t(port));
    // inet_pton takes numeric IPv4 addresses only, so a path with a host name makes the fetch
    // fail.
    if (::inet_pton(AF_INET, host.c_str(), &addr.sin_addr) != 1)
        return false;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    SimConnection connection(fd);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
        return false;
    if (!connection.Write("GET /" + name + " HTTP/1.0\r\nHost: " + host + "\r\n\r\n"))
        return false;
    std::string header;
    // The spaces around 200 match the code in a status line such as "HTTP/1.0 200 OK".
    if (!connection.ReadUntil("\r\n\r\n", kMaxRequest, kReadMs, header) || header.find(" 200 ") == std::string::npos)
        return false;
    const std::size_t lengthAt = header.find("Content-Length: ");
    if (lengthAt == std::string::npos)
        return false;
    // 16 is the length of "Content-Length: ". The header is required, as the body is read by count
    // and not up to the close.
    const std::size_t length = std::strtoul(header.c_str() + lengthAt + 16, nullptr, 10);
    return connection.ReadExactly(length, kReadMs, body);
}

}  // namespace

SimWebUpgrade::SimWebUpgrade(Family family, Script script) : m_family(family), m_script(std::move(script)) {}

SimWebUpgrade::~SimWebUpgrade()
{
    SSL_CTX_free(m_tls);
}

// Serve reads m_tls without a lock, so replacing the context while a connection is being served
// would race with it. A failed load keeps the earlier context.
bool SimWebUpgrade::EnableTls(const std::string& certificateFile, const std::string& keyFile)
{
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    if (!ctx || SSL_CTX_use_certificate_chain_file(ctx, certificateFile.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(ctx, keyFile.c_str(), SSL_FILETYPE_PEM) != 1) {
        SSL_CTX_free(ctx);
        return false;
    }
    SSL_CTX_free(m_tls);
    m_tls = ctx;
    return true;
}

const char* SimWebUpgrade::Kind() const
{
    return m_family == Family::Door ? "door-upgrade" : "camera-upgrade";
}

// The name is matched together with the line break before it, so "Cookie" does not match inside
// "Set-Cookie". This relies on headers starting with the break that ends the request line. Upper
// and lower case must match exactly, and a missing header gives an empty string.
std::string SimWebUpgrade::Header(const Request& request, const std::string& name) const
{
    const std::string key = "\r\n" + name + ": ";
    const std::size_t at = request.headers.find(key);
    if (at == std::string::npos)
        return {};
    const std::size_t from = at + key.size();
    return request.headers.substr(from, request.headers.find("\r\n", from) - from);
}

bool SimWebUpgrade::BasicOk(const Request& request)
{
    const std::string given = Header(request, "Authorization");
    std::lock_guard lock(m_lock);
    // Stored before the comparison, so LastBasicCredentials() also shows a wrong or missing
    // header. The value includes the "Basic " prefix.
    m_basic = given;
    return given == "Basic " + Base64(m_script.user + ":" + m_script.password);
}

// Gives the MD5 as 32 lowercase hex digits, which the handlers compare with authcode as text. The
// challenge comes from the script and does not change, so the expected digest is the same for
// every login.
std::string SimWebUpgrade::Digest(const char* familyCode) const
{
    return DigestHex(EVP_md5(), m_script.challenge + ":" + familyCode + m_script.salt + ":" + m_script.password);
}

void SimWebUpgrade::Serve(SimConnection& connection)
{
    if (m_tls && SimWebClock::StartsWithTls(connection.Fd(), kReadMs)) {
        if (!connection.AcceptTls(m_tls, kReadMs))
            return;
        std::lock_guard lock(m_lock);
        ++m_tlsConnections;
    }
    // Login, configuration and restart may share one connection. The loop ends when no complete
    // request arrives within the read timeout or the peer closes.
    for (;;) {
        Request request;
        std::string head;
        if (!connection.ReadUntil("\r\n\r\n", kMaxRequest, kReadMs, head))
            return;
        const std::size_t lineEnd = head.find("\r\n");
        request.line = head.substr(0, lineEnd);
        // Keeps the line break at the front, which Header needs to find the first header.
        request.headers = head.substr(lineEnd);
        const std::size_t space = request.line.find(' ');
        // The target lies between the first and the last space: in "GET /goform/login HTTP/1.1"
        // these are at 3 and 17, which gives 13 characters.
        request.target = request.line.substr(space + 1, request.line.rfind(' ') - space - 1);
        const std::string length = Header(request, "Content-Length");
        // Without a Content-Length the body stays empty, as for a plain GET.
        if (!length.empty() && !connection.ReadExactly(std::strtoul(length.c_str(), nullptr, 10), kReadMs, request.body))
            return;
        if (m_family == Family::Qvk48Camera)
            ServeQvk48(connection, request);
        else if (m_family == Family::Camera)
            ServeCamera(connection, request);
        else
            ServeDoor(connection, request);
    }
}

void SimWebUpgrade::ServeQvk48(SimConnection& connection, const Request& request)
{
    const std::string& t = request.target;
    if (t.rfind("/goform/login?", 0) == 0) {
        const std::string authcode = Field(t, "authcode");
        // The first login request has no authcode and fetches the challenge; the second brings the
        // digest made from it. A wrong digest gets result code 1 and no cookies.
        if (authcode.empty()) {
            connection.Write(Response(m_script.status, XmlReply(0, m_script.challenge)));
            return;
        }
        const bool ok = authcode == Digest("QVK48XX");
        if (ok) {
            std::lock_guard lock(m_lock);
            m_loggedIn = true;
        }
        connection.Write(Response(m_script.status, XmlReply(ok ? 0 : 1),
                                  ok ? "Set-Cookie: sid=5a5a;\r\nSet-Cookie: user=admin\r\n" : ""));
        return;
    }
    if (t.rfind("/goform/config", 0) == 0) {
        {
            std::lock_guard lock(m_lock);
            // A configuration request is not tied to m_loggedIn; its cookie is recorded instead,
            // empty if absent, so a test can check that the client sent it.
            m_cookies.push_back(Header(request, "Cookie"));
        }
        if (Field(t, "cmd") == "reboot") {
            // The reply goes out before Restart, which blocks while it downloads the firmware and
            // would keep the client waiting. With a scripted error code the device reports the
            // error and does not restart.
            connection.Write(Response(m_script.status, XmlReply(m_script.resCode)));
            if (m_script.resCode == 0)
                Restart();
            return;
        }
        // The path is taken over only if the reply will report success, so a scripted refusal
        // leaves the earlier one in place.
        if (Field(request.body, "cmd") == "set" && m_script.resCode == 0) {
            std::lock_guard lock(m_lock);
            m_serverPath = Field(request.body, "P192");
        }
        connection.Write(Response(m_script.status, XmlReply(m_script.resCode)));
        return;
    }
    connection.Write(Response("404 Not Found", ""));
}

void SimWebUpgrade::ServeCamera(SimConnection& connection, const Request& request)
{
    const std::string& t = request.target;
    if (t.rfind("/goform/maintenance?", 0) != 0) {
        connection.Write(Response("404 Not Found", ""));
        return;
    }
    if (!BasicOk(request)) {
        connection.Write(Response("401 Unauthorized", ""));
        return;
    }
    // A restart gets no reply. It uses the path stored by an earlier request, as this branch
    // returns before the path is read.
    if (Field(t, "restart") == "yes") {
        Restart();
        return;
    }
    {
        std::lock_guard lock(m_lock);
        m_serverPath = Field(t, "upgrade.serverpath");
    }
    connection.Write("HTTP/1.1 " + m_script.status + "\r\nContent-Length: 0\r\n\r\n");
    // The client has the first header block but not the second, and the connection is held until
    // it closes or the read timeout passes.
    if (m_script.silentAfterOk) {
        connection.WaitForClose(kReadMs);
        return;
    }
    // The second block is sent with 200 even if the script sets another status for the first.
    connection.Write("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
}

// Unlike the QVK48 camera, the door station takes its login fields from the request body and wants
// Basic credentials with each configuration request.
void SimWebUpgrade::ServeDoor(SimConnection& connection, const Request& request)
{
    const std::string& t = request.target;
    const auto reply = [&](int code, const std::string& challenge = "") {
        // The body is read up to its closing element.
        connection.Write("HTTP/1.1 " + m_script.status + "\r\n\r\n" + XmlReply(code, challenge));
    };
    if (t == "/goform/login") {
        const std::string authcode = Field(request.body, "authcode");
        if (Field(request.body, "user") != m_script.user) {
            reply(1);
            return;
        }
        if (authcode.empty()) {
            reply(0, m_script.challenge);
            return;
        }
        const bool ok = authcode == Digest("DSR5120");
        if (ok) {
            std::lock_guard lock(m_lock);
            m_loggedIn = true;
        }
        reply(ok ? 0 : 1);
        return;
    }
    if (t == "/goform/config") {
        const bool allowed =
            BasicOk(request) && Header(request, "User-Agent") == "VQ_" + m_script.userAgentToken;
        // A reboot gets no reply whether it is allowed or not; Restarts() shows the difference.
        if (Field(request.body, "cmd") == "reboot") {
            if (allowed)
                Restart();
            return;
        }
        if (allowed && m_script.resCode == 0) {
            std::lock_guard lock(m_lock);
            m_serverPath = Field(request.body, "P192");
        }
        // A refused request gets result code 1 in a reply with the normal status line, not a 401
        // as from the camera.
        reply(allowed ? m_script.resCode : 1);
        return;
    }
    connection.Write(Response("404 Not Found", ""));
}

// The path is copied so that the download runs without the lock and the getters stay usable
// meanwhile. The restart counts even if there is no path or the fetch fails; in both cases the
// hash of an earlier download remains. The path is kept, so a further restart fetches again.
void SimWebUpgrade::Restart()
{
    std::string path;
    {
        std::lock_guard lock(m_lock);
        ++m_restarts;
        path = m_serverPath;
    }
    std::string firmware;
    if (!path.empty() && Fetch(path, m_script.firmwareName, firmware)) {
        std::lock_guard lock(m_lock);
        m_sha256 = DigestHex(EVP_sha256(), firmware);
    }
}

std::string SimWebUpgrade::ServerPath() const
{
    std::lock_guard lock(m_lock);
    return m_serverPath;
}

int SimWebUpgrade::Restarts() const
{
    std::lock_guard lock(m_lock);
    return m_restarts;
}

// Stays true after the first correct digest; a later failed login does not reset it.
bool SimWebUpgrade::LoggedIn() const
{
    std::lock_guard lock(m_lock);
    return m_loggedIn;
}

std::vector<std::string> SimWebUpgrade::CookiesSeen() const
{
    std::lock_guard lock(m_lock);
    return m_cookies;
}

std::string SimWebUpgrade::FirmwareSha256() const
{
    std::lock_guard lock(m_lock);
    return m_sha256;
}

std::string SimWebUpgrade::LastBasicCredentials() const
{
    std::lock_guard lock(m_lock);
    return m_basic;
}

int SimWebUpgrade::TlsConnections() const
{
    std::lock_guard lock(m_lock);
    return m_tlsConnections;
}

}  // namespace devsim
