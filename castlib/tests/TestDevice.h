#pragma once
// A camera for the relay's tests: one loopback port that answers MCTP/1.0
// (login, keep-alive, device commands, talk with an echo) and passes RTSP
// through to the GStreamer test server, presenting its mounts under the
// camera's numeric channel paths and "trackID=" controls the way the
// maker's cameras do. Counts the stream pulls (PLAYs) it forwards.

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace castlib::testing {

class TestDevice {
public:
    struct Options {
        int loginAccept = 1;      // third number of the login answer (0 refuses)
        int splitReplyMs = 0;     // > 0: replies go out in two pieces this far apart
        std::string padHeader;    // extra header line added to every DESCRIBE reply
        int talkAccept = 1;       // second number of the talk answer
        bool talkSilent = false;  // never answer a TALK request
    };

    // channels: device channel -> GStreamer mount ("/h264").
    TestDevice(int gstPort, std::map<int, std::string> channels, Options options);
    ~TestDevice();

    int Port() const { return m_port; }
    int Pulls() const { return m_pulls.load(); }
    int Logins() const { return m_logins.load(); }
    std::vector<std::string> Commands();  // device commands as received
    // Sends an event text on every logged-in MCTP connection.
    void SendEvent(const std::string& text);

private:
    void Serve(int fd);
    void ServeMctp(int fd, std::string text);
    void ServeRtsp(int fd, std::string text);

    const int m_gstPort;
    const std::map<int, std::string> m_channels;
    const Options m_options;
    int m_listen = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_pulls{0};
    std::atomic<int> m_logins{0};
    std::thread m_acceptThread;
    std::mutex m_lock;  // guards the members below
    std::vector<std::thread> m_threads;
    std::vector<int> m_fds;       // every open connection, shut down at the end
    std::vector<int> m_loginFds;  // MCTP connections that logged in
    std::vector<std::string> m_commands;
};

}  // namespace castlib::testing
