/*
 * Runs HTTP exchanges with a recorder over one socket at a time and logs in with an MD5 digest.
 * Open replaces the socket, SendRequest and ReceiveReply use it, and Login is built from two such
 * exchanges. The owning thread works on the socket without the lock; the lock covers its creation
 * and destruction against Interrupt() from another thread.
 */
#include "control/RecorderConnection.h"

#include <netdb.h>

#include <cstring>

#include "media/Md5.h"
#include "media/ReplyText.h"
#include "media/RequestText.h"

namespace devlink {
namespace {

constexpr size_t kValueSize = 50;  // value buffers: 49 characters and a zero byte
constexpr size_t kLoginReplyLimit = 8192;
constexpr size_t kCookieChars = 8;

bool ValueHas(std::string_view reply, std::string_view key, std::string_view word)
{
    char value[kValueSize];
    return GetReplyFieldText(reply, key, value, sizeof value) &&
           std::string_view(value).find(word) != std::string_view::npos;
}

bool Resolves(const std::string& host, int port)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    const std::string service = std::to_string(port);
    if (getaddrinfo(host.c_str(), service.c_str(), &hints, &list) != 0)
        return false;
    // The addresses are dropped: the lookup serves to tell a name failure apart, and Create is
    // given the host name again.
    freeaddrinfo(list);
    return true;
}

}  // namespace

bool HasOk(std::string_view reply)
{
    return reply.find("200 OK") != std::string_view::npos;
}

bool ResponseHas(std::string_view reply, std::string_view word)
{
    return ValueHas(reply, "Response=", word);
}

bool MessageHas(std::string_view reply, std::string_view word)
{
    return ValueHas(reply, "Message=", word);
}

std::string_view ReplyBody(std::string_view reply)
{
    // The header ends at the first empty line; the 4 skips its two CR LF pairs.
    const size_t end = reply.find("\r\n\r\n");
    return end == std::string_view::npos ? std::string_view() : reply.substr(end + 4);
}

RecorderConnection::RecorderConnection(const char* host, int port, int tls,
                                       const RecorderTimeouts& timeouts)
    : m_host(host ? host : ""), m_port(port), m_tls(tls), m_timeouts(timeouts)
{
}

RecorderConnection::OpenResult RecorderConnection::Open(Dial dial)
{
    // Stays outside the lock below: Close() takes the same mutex, which is not recursive.
    Close();
    if (dial == Dial::Lookup && !Resolves(m_host, m_port))
        return OpenResult::LookupFailed;
    {
        std::lock_guard lock(m_socketLock);
        // Checked under the lock that Interrupt() takes, so an interrupt either is seen here or
        // finds the new socket.
        if (m_interrupted)
            return OpenResult::ConnectFailed;
        m_socket = std::make_unique<CVQWirelib>(m_tls);
    }
    // Create and Connect can block, so they run without the lock and Interrupt() can reach the
    // socket meanwhile.
    if (!m_socket->Create(m_host.c_str(), m_port, m_timeouts.connectMs, m_timeouts.sendMs,
                          m_timeouts.recvMs))
        return OpenResult::CreateFailed;
    if (!m_socket->Connect())
        return OpenResult::ConnectFailed;
    return OpenResult::Ok;
}

void RecorderConnection::Close()
{
    std::lock_guard lock(m_socketLock);
    m_socket.reset();
}

void RecorderConnection::Interrupt()
{
    std::lock_guard lock(m_socketLock);
    m_interrupted = true;
    if (m_socket)
        m_socket->Interrupt();
}

void RecorderConnection::SetReceiveBuffer(int bytes)
{
    if (m_socket)
        m_socket->SetRecvBuff(bytes);
}

bool RecorderConnection::SendRequest(std::string_view requestLine, std::string_view cookie)
{
    const std::string text = BuildHttpHeader(requestLine, m_host, cookie, 0);
    return SendBytes(text.data(), text.size(), static_cast<int>(m_timeouts.sendMs));
}

bool RecorderConnection::SendBytes(const char* data, size_t count, int waitMs)
{
    return m_socket && m_socket->SendFull(data, static_cast<int>(count), waitMs);
}

bool RecorderConnection::ReceiveReply(std::string& reply, size_t limit, bool* closed)
{
    if (closed)
        *closed = false;
    reply.clear();
    if (!m_socket)
        return false;
    // The string serves as the receive buffer at full size and is then trimmed to the bytes that
    // arrived, or to nothing on failure.
    reply.resize(limit);
    int count = 0;
    const bool received = m_socket->RecvFullHttp(reply.data(), static_cast<int>(limit), count);
    reply.resize(received ? static_cast<size_t>(count) : 0);
    // Success with zero bytes is how a close by the peer shows, as opposed to a failed receive.
    if (received && count == 0 && closed)
        *closed = true;
    return received && count > 0;
}

int RecorderConnection::Login(const char* user, const char* password, char cookie[9])
{
    const std::string userText = user ? user : "";
    const std::string passwordText = password ? password : "";
    if (!SendRequest("GET /manager?action=getchallenge&time=1402025254350 HTTP/1.1", kLoginCookie))
        return -4;
    std::string reply;
    if (!ReceiveReply(reply, kLoginReplyLimit))
        return -5;
    char challenge[kValueSize];
    if (!HasOk(reply) || ResponseHas(reply, "Error") ||
        !GetReplyFieldText(reply, "Challenge=", challenge, sizeof challenge))
        return -1;

    // The order matters: for user "ab", challenge "12" and password "cd" the digest is taken over
    // "ab12cd".
    const std::string digestInput = userText + challenge + passwordText;
    // 32 hexadecimal digits and a zero byte.
    char passwd[33] = {};
    MD5String(digestInput.c_str(), passwd);
    const std::string line = "GET /manager?action=login&username=" + EncodeQueryValue(userText) +
                             "&passwd=" + passwd + "&challenge=" + EncodeQueryValue(challenge) +
                             "&time=1402025254350 HTTP/1.1";
    if (!SendRequest(line, kLoginCookie))
        return -4;
    if (!ReceiveReply(reply, kLoginReplyLimit))
        return -5;
    char userCookie[kValueSize];
    if (HasOk(reply) && !ResponseHas(reply, "Error") &&
        GetReplyFieldText(reply, "usercookie=", userCookie, sizeof userCookie)) {
        // All nine bytes are cleared first, so a cookie shorter than eight characters still ends
        // in zeros; a longer one is cut to eight.
        std::memset(cookie, 0, kCookieChars + 1);
        std::memcpy(cookie, userCookie, strnlen(userCookie, kCookieChars));
        return 0;
    }
    // A message that matches neither text falls through to -1, the general refusal.
    if (MessageHas(reply, "User not exist"))
        return -2;
    if (MessageHas(reply, "User already loged in"))
        return -3;
    return -1;
}

}  // namespace devlink
