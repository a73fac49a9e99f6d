/*
 * Sends short text commands to a door device over TCP and turns its reply into a success flag or a
 * door state. Each call is one blocking exchange on a connection of its own: resolve the host,
 * connect, send, receive, close, then parse. The public functions at the end differ only in
 * command text, values and timeouts, and share no state between calls. A client must be created,
 * then connected, before it can send or receive.
 */
#include "tools/broadcast/DoorCommandClient.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "devicemodel/HostLookup.h"
#include "control/CLineReader.h"

namespace {

constexpr std::size_t kMaxReply = 1024;

struct Timeouts {
    int connect_ms, send_ms, receive_ms;
};
// Each limit covers one phase, so a silent device holds a query for about 3 s and a command for
// about 8 s, name lookup not included.
constexpr Timeouts kQueryTimeouts{1000, 1000, 1000};
constexpr Timeouts kCommandTimeouts{2000, 3000, 3000};

timeval ToTimeval(int ms) { return timeval{ms / 1000, (ms % 1000) * 1000}; }

// One request: the values of the reply's second line, or -1 when the
// request failed or the reply is not three lines long.
int Exchange(const std::string& host, std::uint16_t port, const Timeouts& t, const std::string& request,
             int count, int* values)
{
    std::uint32_t address = 0;
    DoorCommandClient client;
    if (!client.Create(t.connect_ms, t.send_ms, t.receive_ms) || !ResolveHostAddress(host.c_str(), address) ||
        !client.Connect(address, port) || !client.Send(request))
        return -1;
    const std::string reply = client.Receive(kMaxReply);
    client.Close();
    devlink::CLineReader reader(reply.c_str());
    if (reply.empty() || reader.CountLines() != 3)
        return -1;
    // Large enough for a reply that is all one line, plus its NUL. The second ReadLine overwrites
    // the first line, which is only skipped.
    char line[kMaxReply + 1] = {};
    if (!reader.ReadLine(line, sizeof line) || !reader.ReadLine(line, sizeof line))
        return -1;
    return ReadReplyValues(line, count, values);
}

// Builds the three-line request: Format("X", {1, 0}) gives "X", "@1@0@" and "END", each ended by a
// newline.
std::string Format(const char* command, std::initializer_list<int> values)
{
    std::string text = std::string(command) + "\n@";
    for (int v : values)
        text += std::to_string(v) + "@";
    return text + "\nEND\n";
}

// op is 1 to query and 2 to set the lock. The fifth reply value must be 1 for success; state takes
// the fourth and is left alone on failure.
bool DoorRequest(const std::string& host, std::uint16_t port, const Timeouts& t, int op, int lock, int& state)
{
    int v[6] = {};
    if (Exchange(host, port, t, Format("CMD:DOORSTATE MCTP/1.0 CS", {op, 0, lock, 0, 0, 0}), 6, v) != 6 || v[4] != 1)
        return false;
    state = v[3];
    return true;
}

bool SwitchRequest(const std::string& host, std::uint16_t port, const char* command, bool on)
{
    int v[4] = {};
    return Exchange(host, port, kCommandTimeouts, Format(command, {on ? 1 : 0, 0, 0, 0}), 4, v) == 4 && v[2] == 1;
}

}  // namespace

bool DoorCommandClient::Create(int connect_ms, int send_ms, int receive_ms)
{
    Close();
    m_connect_ms = connect_ms;
    m_send_ms = send_ms;
    m_receive_ms = receive_ms;
    m_socket.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!m_socket)
        return false;
    const timeval send = ToTimeval(send_ms), receive = ToTimeval(receive_ms);
    if (::setsockopt(m_socket.get(), SOL_SOCKET, SO_SNDTIMEO, &send, sizeof send) != 0 ||
        ::setsockopt(m_socket.get(), SOL_SOCKET, SO_RCVTIMEO, &receive, sizeof receive) != 0) {
        Close();
        return false;
    }
    return true;
}

bool DoorCommandClient::Connect(std::uint32_t address, std::uint16_t port)
{
    if (!m_socket)
        return false;
    // Non-blocking only while connecting, so that poll can limit the wait to m_connect_ms.
    const int flags = ::fcntl(m_socket.get(), F_GETFL);
    if (flags < 0 || ::fcntl(m_socket.get(), F_SETFL, flags | O_NONBLOCK) != 0)
        return false;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = address;
    bool connected = ::connect(m_socket.get(), reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0;
    if (!connected && errno == EINPROGRESS) {
        pollfd p{m_socket.get(), POLLOUT, 0};
        int error = 0;
        socklen_t length = sizeof error;
        // poll also wakes for a refused connection; SO_ERROR tells the two apart.
        connected = ::poll(&p, 1, m_connect_ms) == 1 &&
                    ::getsockopt(m_socket.get(), SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
    }
    // Back to blocking mode, without which the send and receive timeouts would have no effect.
    return ::fcntl(m_socket.get(), F_SETFL, flags) == 0 && connected;
}

bool DoorCommandClient::Send(const std::string& text)
{
    // A partial send counts as failure. MSG_NOSIGNAL turns a connection closed by the peer into an
    // error instead of a SIGPIPE.
    return m_socket && ::send(m_socket.get(), text.data(), text.size(), MSG_NOSIGNAL) ==
                           static_cast<ssize_t>(text.size());
}

std::string DoorCommandClient::Receive(std::size_t maxBytes)
{
    std::string buffer(maxBytes, '\0');
    const ssize_t got = m_socket ? ::recv(m_socket.get(), buffer.data(), maxBytes, 0) : -1;
    buffer.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    // The reply is text: it ends at its first NUL.
    buffer.resize(std::min(buffer.size(), buffer.find('\0')));
    return buffer;
}

void DoorCommandClient::Close()
{
    if (!m_socket)
        return;
    ::shutdown(m_socket.get(), SHUT_RDWR);
    m_socket.reset();
}

bool ResolveHostAddress(const char* host, std::uint32_t& address)
{
    const std::string dotted = devicemodel::ResolveIPv4(host);
    in_addr in{};
    if (dotted.empty() || ::inet_pton(AF_INET, dotted.c_str(), &in) != 1)
        return false;
    // Already in network byte order, as Connect puts it into sin_addr unconverted.
    address = in.s_addr;
    return true;
}

// Returns how many values were read, stopping at the first bad one: "@5@@6" gives 1, with
// values[0] = 5 and the rest untouched.
int ReadReplyValues(const char* line, int count, int* values)
{
    int read = 0;
    const char* at = line;
    while (read < count && *at == '@') {
        char* end = nullptr;
        errno = 0;
        const long v = std::strtol(at + 1, &end, 10);
        // Checked before the cast, since long can be wider than int.
        if (end == at + 1 || errno == ERANGE || v < INT32_MIN || v > INT32_MAX)
            break;
        values[read++] = static_cast<int>(v);
        at = end;
    }
    return read;
}

bool QueryDoorState(const std::string& host, std::uint16_t port, int& state)
{
    return DoorRequest(host, port, kQueryTimeouts, 1, 0, state);
}

bool SetDoorLock(const std::string& host, std::uint16_t port, bool lock)
{
    // Required by DoorRequest but dropped: the result says the device accepted the command, not
    // what state the door is in.
    int state = 0;
    return DoorRequest(host, port, kCommandTimeouts, 2, lock ? 1 : 0, state);
}

bool SetSiren(const std::string& host, std::uint16_t port, bool on)
{
    return SwitchRequest(host, port, "CMD:RING  MCTP/1.0 CS", on);
}

bool SetPower(const std::string& host, std::uint16_t port, bool on)
{
    return SwitchRequest(host, port, "CMD:POWER  MCTP/1.0 CS", on);
}
