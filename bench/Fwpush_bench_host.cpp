// Fwpush's file server alone, for bench/Fwpush_bench.sh: serves a folder on
// a port until standard input closes. With "--logs" both log outputs run at
// level 7: the log file, and a window output drained by a thread as the
// main window drains message 1132.
// Usage: Fwpush_bench_host ROOT PORT [--logs LOGFILE]
#include "fwpush/httpserver/CHTTPServer.h"
#include "fwpush/slogger/HwndAppender.h"
#include "fwpush/slogger/Logger.h"
#include "log/Log.h"

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include <unistd.h>

namespace {

// Writes the log lines of the server's reports, as the main window does.
class LoggingHandler : public httpserver::IHTTPServerStatusHandler {
public:
    void OnNewConnection(const std::string& a, int p, bool refused, bool) override
    {
        slogger::Write(4, "[%s:%d] - %s", a.c_str(), p, refused ? "busy" : "accepted");
    }
    void OnConnectionClosed(const std::string& a, int p, int reason, std::uint64_t bytes, std::uint32_t ms) override
    {
        // Dividing by 1000.0 keeps the milliseconds, so 1500 ms is logged as 1.500s; the cast
        // makes the byte count match %llu.
        slogger::Write(4, "[%s:%d] - closed [%d] %llu bytes in %.3fs", a.c_str(), p, reason,
                       static_cast<unsigned long long>(bytes), ms / 1000.0);
    }
    void OnDataSent(const std::string&, int, std::uint32_t n) override { sent += n; }
    void OnDataReceived(const std::string&, int, std::uint32_t n) override { received += n; }
    void OnRequest(const std::string& a, int p, const std::string& url, int, int status) override
    {
        slogger::Write(4, "[%s:%d] - %s %d", a.c_str(), p, EscapeForLog(url).c_str(), status);
    }
    // 64-bit totals of 32-bit counts, so they run on past 4 GiB; being atomic, they lose no
    // addition when callbacks overlap.
    std::atomic<std::uint64_t> sent{0}, received{0};
};

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s ROOT PORT [--logs LOGFILE]\n", argv[0]);
        return 2;
    }
    // Both the flag and its file name must be there; "--logs" without LOGFILE runs without logs.
    const bool logs = argc >= 5 && std::strcmp(argv[3], "--logs") == 0;
    std::mutex mutex;
    std::condition_variable wake;
    bool pending = false, done = false;
    slogger::HwndAppender* window = nullptr;
    std::thread drain;
    if (logs) {
        slogger::Init("%m/%d/%Y-%H:%M:%S");
        slogger::AddFileAppender(argv[4]);
        // The callback only raises a flag and leaves the lines to the drain thread. As a flag is
        // not a count, several calls before the thread wakes cost one pass.
        window = new slogger::HwndAppender([&] {
            std::lock_guard lock(mutex);
            pending = true;
            wake.notify_one();
        });
        slogger::AddAppender(window);
        slogger::SetLevel(7);
        drain = std::thread([&] {
            std::unique_lock lock(mutex);
            while (!done) {
                wake.wait(lock, [&] { return pending || done; });
                // Cleared before the lines are taken, so that a line logged meanwhile raises it
                // again and brings another pass.
                pending = false;
                // The mutex is free while the lines are taken, so a thread that logs does not wait
                // in the callback for the drain to finish.
                lock.unlock();
                std::size_t chars = 0;
                for (const auto& line : window->TakeLines()) chars += line.size();
                (void)chars;
                lock.lock();
            }
        });
    }
    LoggingHandler handler;
    httpserver::ServerSettings settings;
    settings.root = argv[1];
    settings.port = std::atoi(argv[2]);
    settings.listFolders = 1;
    settings.maxConnections = 5000;
    settings.deadConnectionTimeoutMs = 30000;
    settings.statusHandler = &handler;
    httpserver::CHTTPServer server;
    if (int rc = server.Start(settings)) {
        std::fprintf(stderr, "start failed: %d\n", rc);
        return 1;
    }
    std::printf("ready %d\n", server.BoundPort());
    // Into a pipe stdout is buffered, and without the flush a script waiting for "ready" would not
    // see it.
    std::fflush(stdout);
    char c;
    // Blocks until end of file or a read error; the bytes themselves are ignored.
    while (::read(0, &c, 1) > 0) {
    }
    // Stopped while the log outputs still run, as the handler writes to them.
    server.Stop();
    if (logs) {
        {
            // Set under the mutex, so the drain thread cannot miss it between testing its
            // condition and going to sleep.
            std::lock_guard lock(mutex);
            done = true;
        }
        wake.notify_one();
        // The drain thread uses the window output, so it ends before the logger is shut down.
        drain.join();
        slogger::Shutdown();
    }
    return 0;
}
