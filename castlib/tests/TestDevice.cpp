/*
 * Plays a camera device on a loopback port for tests. An accept thread gives each connection a
 * thread of its own, and the first bytes decide whether it speaks MCTP, answered here, or RTSP,
 * relayed to a real server on m_gstPort with URLs and track names translated both ways. The
 * connection threads share the socket, login and command lists under m_lock. They leave their
 * registered sockets open when they return; the destructor wakes the threads, joins them and then
 * closes the sockets.
 */
#include "castlib/tests/TestDevice.h"

#include <arpa/inet.h>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace castlib::testing {

namespace {

// A partly sent text counts as a failure. MSG_NOSIGNAL keeps a peer that has closed from ending
// the test process with SIGPIPE.
bool SendText(int fd, const std::string& s) { return send(fd, s.data(), s.size(), MSG_NOSIGNAL) == ssize_t(s.size()); }

// Reads until `text` holds `end` (after `from`); false on close or 5 s silence.
bool ReadUntil(int fd, std::string& text, const char* end)
{
    // The text is searched before the first read, so a message left over from an earlier read is
    // found without waiting. Bytes behind the end mark stay in text for the caller to cut.
    while (text.find(end) == std::string::npos) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 5000) != 1)
            return false;
        char buf[4096];
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0)
            return false;
        text.append(buf, size_t(n));
    }
    return true;
}

// One RTSP message (header and Content-Length body) from fd into msg.
bool ReadMessage(int fd, std::string& buffer, std::string& msg)
{
    if (!ReadUntil(fd, buffer, "\r\n\r\n"))
        return false;
    size_t head = buffer.find("\r\n\r\n") + 4;
    size_t length = 0;
    size_t cl = buffer.find("Content-Length:");
    // A match behind the header belongs to a body or to the next message and must not set this
    // one's length. The 15 skips "Content-Length:" itself.
    if (cl != std::string::npos && cl < head)
        length = strtoul(buffer.c_str() + cl + 15, nullptr, 10);
    while (buffer.size() < head + length) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 5000) != 1)
            return false;
        char buf[4096];
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0)
            return false;
        buffer.append(buf, size_t(n));
    }
    msg = buffer.substr(0, head + length);
    // Whatever follows the message stays for the next call. After a PLAY reply this can be the
    // first media bytes, which ServeRtsp passes on before it starts relaying.
    buffer.erase(0, head + length);
    return true;
}

void ReplaceAll(std::string& s, const std::string& from, const std::string& to)
{
    // The search goes on behind the inserted text, so a replacement that contains the searched
    // text cannot loop forever.
    for (size_t at = 0; (at = s.find(from, at)) != std::string::npos; at += to.size())
        s.replace(at, from.size(), to);
}

}  // namespace

TestDevice::TestDevice(int gstPort, std::map<int, std::string> channels, Options options)
    : m_gstPort(gstPort), m_channels(std::move(channels)), m_options(std::move(options))
{
    m_listen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port stays zero, so the system picks a free one at bind, and getsockname reads it back
    // into m_port.
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof sa;
    bind(m_listen, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    listen(m_listen, 64);
    getsockname(m_listen, reinterpret_cast<sockaddr*>(&sa), &len);
    m_port = ntohs(sa.sin_port);
    m_acceptThread = std::thread([this] {
        for (;;) {
            int fd = accept(m_listen, nullptr, nullptr);
            // A connection can still arrive while the destructor is stopping the device; it is
            // closed here, as it has not been put in m_fds.
            if (fd < 0 || m_stop.load()) {
                if (fd >= 0)
                    close(fd);
                return;
            }
            std::lock_guard lock(m_lock);
            m_fds.push_back(fd);
            m_threads.emplace_back([this, fd] { Serve(fd); });
        }
    });
}

// The accept thread goes first, so that no connection thread is added after the list is taken.
TestDevice::~TestDevice()
{
    m_stop = true;
    shutdown(m_listen, SHUT_RDWR);
    m_acceptThread.join();
    close(m_listen);
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(m_lock);
        // Shutdown wakes threads blocked in recv or poll but keeps the descriptor numbers taken,
        // so none can be reused for another socket while a thread still holds it.
        for (int fd : m_fds)
            shutdown(fd, SHUT_RDWR);
        // The threads are joined outside the lock because they may need it themselves before they
        // can finish.
        threads.swap(m_threads);
    }
    for (auto& t : threads)
        t.join();
    for (int fd : m_fds)
        close(fd);
}

std::vector<std::string> TestDevice::Commands()
{
    std::lock_guard lock(m_lock);
    return m_commands;
}

void TestDevice::SendEvent(const std::string& text)
{
    // Descriptors in m_loginFds are not closed before the destructor, so an event for a client
    // that has left just fails to send.
    std::lock_guard lock(m_lock);
    for (int fd : m_loginFds)
        SendText(fd, text);
}

void TestDevice::Serve(int fd)
{
    std::string text;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 5000) != 1)
        return;
    char buf[4096];
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0)
        return;
    // The bytes already read go along to the chosen method, as they are the start of its first
    // message.
    text.assign(buf, size_t(n));
    if (text.rfind("CMD", 0) == 0)
        ServeMctp(fd, std::move(text));
    else
        ServeRtsp(fd, std::move(text));
}

void TestDevice::ServeMctp(int fd, std::string text)
{
    while (ReadUntil(fd, text, "END\n")) {
        size_t end = text.find("END\n") + 4;
        std::string msg = text.substr(0, end);
        text.erase(0, end);
        if (msg.rfind("CMD:ALIVE", 0) == 0) {
            // An ALIVE with parameters is a login and makes the connection a receiver of events;
            // one without is a keepalive. Neither is recorded in m_commands.
            if (msg.find('@') != std::string::npos) {
                ++m_logins;
                {
                    std::lock_guard lock(m_lock);
                    m_loginFds.push_back(fd);
                }
                SendText(fd, "CMD:ALIVE MCTP/1.0 SC\n@1@1@" + std::to_string(m_options.loginAccept) + "\nEND\n");
            } else {
                SendText(fd, "CMD:ALIVE MCTP/1.0 SC\nEND\n");
            }
            continue;
        }
        {
            std::lock_guard lock(m_lock);
            m_commands.push_back(msg);
        }
        if (msg.rfind("CMD:TALK", 0) == 0) {
            // The command has been recorded by now, so a test can see that it came although no
            // answer goes out.
            if (m_options.talkSilent)
                continue;
            SendText(fd, "CMD:TALK MCTP/1.0 SC\n@7@" + std::to_string(m_options.talkAccept) + "@\n");
            // Echo the talk audio back.
            char buf[4096];
            for (;;) {
                // Audio that arrived together with the command is already in text and is echoed
                // before anything new is read.
                if (!text.empty()) {
                    SendText(fd, text);
                    text.clear();
                }
                ssize_t n = recv(fd, buf, sizeof buf, 0);
                if (n <= 0)
                    return;
                text.assign(buf, size_t(n));
            }
        }
        // The name lies between "CMD:" and the first space: in "CMD:PTZ MCTP/1.0" the space is at
        // 7, which leaves three characters, "PTZ".
        std::string name = msg.substr(4, msg.find(' ') - 4);
        SendText(fd, "CMD:" + name + " MCTP/1.0 SC\n@1@1@OK@\nEND\n");
        return;
    }
}

void TestDevice::ServeRtsp(int fd, std::string buffer)
{
    int gst = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sa.sin_port = htons(uint16_t(m_gstPort));
    if (connect(gst, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        close(gst);
        return;
    }
    {
        std::lock_guard lock(m_lock);
        // From here the destructor owns the server socket too; the failed connect above had to
        // close it itself.
        m_fds.push_back(gst);
    }
    const std::string mine = "rtsp://127.0.0.1:" + std::to_string(m_port) + "/";
    const std::string theirs = "rtsp://127.0.0.1:" + std::to_string(m_gstPort);
    std::string gstBuffer;
    std::string mount;
    int channel = 0;
    for (;;) {
        std::string request;
        if (!ReadMessage(fd, buffer, request))
            return;
        // The request line names the channel; the server knows its mount.
        size_t urlAt = request.find(mine);
        size_t lineEnd = request.find("\r\n");
        // An address that appears only in a later header line does not select a channel.
        if (urlAt != std::string::npos && urlAt < lineEnd) {
            channel = atoi(request.c_str() + urlAt + mine.size());
            auto it = m_channels.find(channel);
            if (it == m_channels.end()) {
                SendText(fd, "RTSP/1.0 404 Not Found\r\nCSeq: 1\r\n\r\n");
                return;
            }
            mount = it->second;
            // The rest starts behind the channel number: "3/trackID=1 RTSP/1.0" gives channel 3
            // and "/trackID=1 RTSP/1.0", which goes out with "stream=1".
            size_t pathEnd = request.find_first_of("/ ", urlAt + mine.size());
            std::string rest = request.substr(pathEnd, lineEnd - pathEnd);
            ReplaceAll(rest, "trackID=", "stream=");
            request.replace(urlAt, lineEnd - urlAt, theirs + mount + rest);
        }
        bool play = request.rfind("PLAY", 0) == 0;
        if (!SendText(gst, request))
            return;
        std::string reply;
        if (!ReadMessage(gst, gstBuffer, reply))
            return;
        size_t head = reply.find("\r\n\r\n") + 4;
        std::string header = reply.substr(0, head), body = reply.substr(head);
        ReplaceAll(header, theirs + mount, mine + std::to_string(channel));
        if (!body.empty()) {
            ReplaceAll(body, "a=control:stream=", "a=control:trackID=");
            size_t cl = header.find("Content-Length:");
            size_t clEnd = header.find("\r\n", cl);
            // Each renamed track makes the body one byte longer, so the server's length no longer
            // fits. The header is sure to be there, since ReadMessage reads a body only when it
            // finds one.
            header.replace(cl, clEnd - cl, "Content-Length: " + std::to_string(body.size()));
            if (!m_options.padHeader.empty())
                header.insert(header.size() - 2, m_options.padHeader);
        }
        std::string out = header + body;
        if (m_options.splitReplyMs > 0) {
            SendText(fd, out.substr(0, out.size() / 2));
            std::this_thread::sleep_for(std::chrono::milliseconds(m_options.splitReplyMs));
            SendText(fd, out.substr(out.size() / 2));
        } else {
            SendText(fd, out);
        }
        // A refused PLAY stays in the request loop, so the client can try again on the same
        // connection.
        if (play && reply.find("200 OK") != std::string::npos)
            break;
    }
    ++m_pulls;
    // Streaming: pass bytes both ways until either side closes.
    if (!gstBuffer.empty())
        SendText(fd, gstBuffer);
    pollfd p[2] = {{fd, POLLIN, 0}, {gst, POLLIN, 0}};
    char buf[65536];
    // There is no timeout: a quiet stream lasts until one side closes or the destructor shuts the
    // sockets down.
    while (poll(p, 2, -1) > 0) {
        for (int i = 0; i < 2; ++i) {
            if (!p[i].revents)
                continue;
            ssize_t n = recv(p[i].fd, buf, sizeof buf, 0);
            // The index 1 - i is the opposite socket. A hangup or error also sets revents, and the
            // recv then ends the relay.
            if (n <= 0 || send(p[1 - i].fd, buf, size_t(n), MSG_NOSIGNAL) != n)
                return;
        }
    }
}

}  // namespace castlib::testing
