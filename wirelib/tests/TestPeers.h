#pragma once
// Loopback peers for the wirelib tests: a scripted TCP server on a thread,
// outside programs (PeerProcess for servers, Run for tools), and a scratch
// folder.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/ConnectLoopback.h"
#include "support/PeerProcess.h"

extern char** environ;

namespace wirelib::testing {

using tarvo::testsupport::PeerProcess;

// A ceiling only a hang reaches, for calls that must end by a time-out of
// a fraction of a second or by what the peer does: a loaded machine does
// not come near it.
constexpr int64_t kHangMs = 60000;
// A time-out no test reaches: a call that ends within kHangMs did not wait
// for it.
constexpr int kUnreachedTimeOutMs = 600000;

inline int64_t NowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Listening TCP socket on 127.0.0.1 with a system-chosen port.
inline int ListenLoopback(int backlog, int& port)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0 || listen(fd, backlog) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        if (fd >= 0)
            close(fd);
        return -1;
    }
    port = ntohs(addr.sin_port);
    return fd;
}

// A port for outside servers that need one (see the test support's).
inline int FreePort() { return tarvo::testsupport::FreePort(); }

inline bool SendAll(int fd, const std::string& data)
{
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Reads until `count` bytes arrived, the peer closed, or waitMs passed
// without data.
inline std::string RecvUpTo(int fd, size_t count, int waitMs = 2000)
{
    std::string out;
    char buf[65536];
    while (out.size() < count) {
        pollfd pfd{fd, POLLIN, 0};
        if (poll(&pfd, 1, waitMs) <= 0)
            break;
        const ssize_t n = recv(fd, buf, std::min(sizeof buf, count - out.size()), 0);
        if (n <= 0)
            break;
        out.append(buf, static_cast<size_t>(n));
    }
    return out;
}

// Serves one connection on 127.0.0.1 with a script run on its own thread.
// The connection is closed when the script returns. The destructor shuts the
// sockets down (which ends a blocked script), joins, then closes.
class ScriptedPeer {
public:
    using Script = std::function<void(int fd)>;

    explicit ScriptedPeer(Script script, int backlog = 4)
    {
        m_listen = ListenLoopback(backlog, m_port);
        m_thread = std::thread([this, script = std::move(script)] {
            pollfd pfd{m_listen, POLLIN, 0};
            if (poll(&pfd, 1, 10000) <= 0)
                return;
            const int fd = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                return;
            {
                std::lock_guard lock(m_mutex);
                m_conn = fd;
                if (m_stop) {
                    close(fd);
                    m_conn = -1;
                    return;
                }
            }
            script(fd);
            std::lock_guard lock(m_mutex);
            close(fd);
            m_conn = -1;
        });
    }
    ~ScriptedPeer()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
            if (m_conn >= 0)
                shutdown(m_conn, SHUT_RDWR);
        }
        shutdown(m_listen, SHUT_RDWR);
        Finish();
        close(m_listen);
    }
    ScriptedPeer(const ScriptedPeer&) = delete;
    ScriptedPeer& operator=(const ScriptedPeer&) = delete;

    int Port() const { return m_port; }

    // Waits until the script has returned on its own (the client closing
    // ends scripts that read to the end).
    void Finish()
    {
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    int m_listen = -1;
    int m_port = 0;
    std::mutex m_mutex;  // guards m_conn and m_stop
    int m_conn = -1;     // the served connection, closed by the peer thread
    bool m_stop = false;
    std::thread m_thread;
};

// Sends `data` in pieces of `piece` bytes with `gapMs` between them.
inline void Trickle(int fd, const std::string& data, size_t piece, int gapMs)
{
    for (size_t i = 0; i < data.size(); i += piece) {
        if (!SendAll(fd, data.substr(i, piece)))
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(gapMs));
    }
}

// Neither reads nor sends until the client closes or the peer is torn down.
inline void Stall(int fd)
{
    pollfd pfd{fd, POLLRDHUP, 0};
    poll(&pfd, 1, 30000);
}

// Keeps the connection open, without sending, until the client closes it or
// the peer is torn down.
inline void HoldOpen(int fd)
{
    char c;
    while (recv(fd, &c, 1, 0) > 0) {
    }
}

// Runs a program to its end; its exit status (-1 when it could not start).
inline int Run(const std::vector<std::string>& argv, const std::string& logPath = "/dev/null")
{
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid;
    const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The whole content of a file ("" when it cannot be read).
inline std::string ReadFile(const std::string& path)
{
    std::string content;
    if (FILE* f = fopen(path.c_str(), "rb")) {
        char buf[65536];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, f)) > 0)
            content.append(buf, n);
        fclose(f);
    }
    return content;
}

// A fresh folder under the temporary directory, removed with its contents.
class TempDir {
public:
    TempDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "wirelib-XXXXXX").string();
        if (mkdtemp(pattern.data()))
            m_path = pattern;
    }
    ~TempDir()
    {
        std::error_code ec;
        if (!m_path.empty())
            std::filesystem::remove_all(m_path, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& Path() const { return m_path; }
    std::string operator/(const std::string& name) const { return (m_path / name).string(); }

private:
    std::filesystem::path m_path;
};

// Certificates made with the openssl command in `dir`: a test CA (ca.pem) and,
// each as <name>.pem with <name>.key, "good" (signed by the CA for localhost
// and 127.0.0.1), "other" (signed by the CA for otherhost.test only) and
// "self" (self-signed for localhost and 127.0.0.1). False when a step fails;
// the commands' output goes to pki.log in `dir`.
inline bool MakeTestPki(const std::filesystem::path& dir)
{
    const auto at = [&](const std::string& name) { return (dir / name).string(); };
    const std::string log = at("pki.log");
    const std::vector<std::string> newKey = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
    const auto req = [&](std::vector<std::string> args) {
        std::vector<std::string> argv = {"openssl", "req"};
        argv.insert(argv.end(), newKey.begin(), newKey.end());
        argv.insert(argv.end(), args.begin(), args.end());
        return Run(argv, log) == 0;
    };
    const auto writeFile = [&](const std::string& name, const std::string& text) {
        FILE* f = fopen(at(name).c_str(), "wb");
        if (!f)
            return false;
        fputs(text.c_str(), f);
        return fclose(f) == 0;
    };
    const auto signedCert = [&](const std::string& name, const std::string& san) {
        const std::string ext = name + ".ext";
        return writeFile(ext, "basicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\nsubjectAltName=" + san + "\n") &&
               req({"-keyout", at(name + ".key"), "-out", at(name + ".csr"), "-subj", "/CN=" + name}) &&
               Run({"openssl", "x509", "-req", "-in", at(name + ".csr"), "-CA", at("ca.pem"), "-CAkey",
                    at("ca.key"), "-CAcreateserial", "-days", "2", "-out", at(name + ".pem"), "-extfile", at(ext)},
                   log) == 0;
    };
    return req({"-x509", "-keyout", at("ca.key"), "-out", at("ca.pem"), "-days", "2", "-subj",
                "/CN=Wirelib Test CA", "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
                "keyUsage=critical,keyCertSign,cRLSign"}) &&
           signedCert("good", "DNS:localhost,IP:127.0.0.1") && signedCert("other", "DNS:otherhost.test") &&
           req({"-x509", "-keyout", at("self.key"), "-out", at("self.pem"), "-days", "2", "-subj", "/CN=localhost",
                "-addext", "subjectAltName=DNS:localhost,IP:127.0.0.1"});
}

}  // namespace wirelib::testing
