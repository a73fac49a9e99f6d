// Vaulthost, the real program on Qt's offscreen platform, answering the
// channel list ("ipcbaseqry", 200 devices from its database) and record
// queries ("recordquery", a day of 10,000 files) to the client of
// VaultQuery_bench at 1 and 64 concurrent clients. Anchors in the same run:
// nginx serving static files of the replies' sizes, and the engine under
// its own benchmark host answering the same requests. Goals at 64 clients,
// for both requests: at least 0.8 of nginx's rate, p99 at most twice
// nginx's, at least 0.9 of the engine's rate. For the channel
// list the engine is also measured with 200 devices from memory, which
// shows what the program (its device table, its log) adds to the engine's
// own cost. Requests/s and p50/p99 latency for each (medians of rounds in
// which the servers take turns), and the machine's load average before and
// after, as other work on the machine moves every figure. The same client
// (one connection per request, as the playback programs make them) loads
// all three, and each of the three runs in a process of its own: an engine
// in the client's process would switch between its threads and the
// client's without changing address spaces, which the program's threads,
// and nginx's, cannot do.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchRounds.h"
#include "bench/VaultQueryLoad.h"
#include "paths/Paths.h"
#include "store/AccessDb.h"
#include "store/StoreSettings.h"
#include "support/ConnectLoopback.h"
#include "support/WaitFor.h"
#include "vault/vaultlib/CVaultlib_i.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kChannelListDevices = 200;

// The engine's benchmark host with a channel list of 200 encoders held in memory.
class ListHost : public vaultbench::QueryHost {
public:
    void GetDeviceList(void*, RecDeviceInfo* rows, int32_t* count) override
    {
        for (int d = 1; d <= kChannelListDevices; ++d) {
            RecDeviceInfo& row = rows[d - 1];
            row.id = d * 10;
            row.type = 1;
            std::snprintf(row.name, sizeof row.name, "dev%d", d);
        }
        *count = kChannelListDevices;
    }
};

// This program again, as the engine's process (see RunEngine): its
// standard input comes from `input`, its standard output goes to `output`.
pid_t SpawnEngine(const fs::path& home, int input, int output)
{
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, input, STDIN_FILENO);
    ::posix_spawn_file_actions_adddup2(&actions, output, STDOUT_FILENO);
    std::string self = "/proc/self/exe", flag = "--engine", folder = home.string();
    char* argv[] = {self.data(), flag.data(), folder.data(), nullptr};
    pid_t pid = 0;
    const int failed = ::posix_spawn(&pid, self.c_str(), &actions, nullptr, argv, environ);
    ::posix_spawn_file_actions_destroy(&actions);
    return failed == 0 ? pid : 0;
}

// The engine's process: serves the record day of `home` on a free port,
// which it writes as a line, until its standard input ends.
int RunEngine(const fs::path& home)
{
    tarvo::paths::SetRecordDriveRoot('D', home / "drive");
    ListHost host;
    CVaultlib engine;
    host.server = &engine;
    engine.SetClientLoginCB(&host);
    engine.Impl()->limits().maxSessions = 256;
    if (!engine.StartService(0, "127.0.0.1", 0))
        return 1;
    std::printf("%u\n", engine.Impl()->ListenPort());
    std::fflush(stdout);
    while (std::getchar() != EOF) {
    }
    engine.StopService();
    return 0;
}

pid_t Spawn(const std::vector<std::string>& args, const std::vector<std::string>& extraEnvironment = {})
{
    std::vector<std::string> env(extraEnvironment);
    for (char** e = environ; *e; ++e)
        env.emplace_back(*e);
    std::vector<char*> envp, argv;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> copy(args);
    for (std::string& a : copy)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    return ::posix_spawnp(&pid, copy[0].c_str(), nullptr, nullptr, argv.data(), envp.data()) == 0 ? pid : 0;
}

void End(pid_t pid)
{
    if (pid <= 0)
        return;
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
}

bool Listening(uint16_t port)
{
    const int fd = tarvo::testsupport::ConnectLoopback(port);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

uint16_t FreePort()
{
    CVaultlib probe;
    probe.StartService(0, "127.0.0.1", 0);
    const uint16_t port = probe.Impl()->ListenPort();
    probe.StopService();
    return port;
}

std::string Body(uint16_t port, const std::string& request)
{
    const int fd = tarvo::testsupport::ConnectLoopback(port);
    if (fd < 0)
        return {};
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string reply;
    char buf[65536];
    for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;)
        reply.append(buf, static_cast<size_t>(n));
    ::close(fd);
    const size_t at = reply.find("\r\n\r\n");
    return at == std::string::npos ? std::string() : reply.substr(at + 4);
}

struct Result {
    double perSecond = 0;
    double p50 = 0, p99 = 0;  // ms
    size_t replyBytes = 0;
    int failed = 0;
};

// `clients` threads, each making `perClient` requests one after another.
Result Load(uint16_t port, int clients, int perClient, const std::function<std::string(int)>& request)
{
    std::vector<double> latencies;
    std::mutex lock;
    std::atomic<size_t> bytes{0};
    std::atomic<int> failed{0};
    const auto t0 = Clock::now();
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c)
        threads.emplace_back([&, c] {
            std::vector<double> mine;
            for (int i = 0; i < perClient; ++i) {
                const std::string text = request(c * perClient + i);
                const auto start = Clock::now();
                const size_t n = vaultbench::Query(port, text);
                mine.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
                if (n < 200)
                    ++failed;
                bytes = n;
            }
            std::lock_guard guard(lock);
            latencies.insert(latencies.end(), mine.begin(), mine.end());
        });
    for (auto& t : threads)
        t.join();
    const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    std::sort(latencies.begin(), latencies.end());
    const auto at = [&](double p) { return latencies[static_cast<size_t>(p * static_cast<double>(latencies.size() - 1))]; };
    return {static_cast<double>(latencies.size()) / seconds, at(0.5), at(0.99), bytes, failed};
}

void PrintLoad(const char* when)
{
    std::ifstream file("/proc/loadavg");
    std::string one, five, fifteen;
    file >> one >> five >> fifteen;
    std::printf("load average %s: %s %s %s\n", when, one.c_str(), five.c_str(), fifteen.c_str());
}

// Medians of the rounds, the rate with its range.
void Print(const char* server, const char* action, int clients, const std::vector<Result>& rounds)
{
    std::vector<double> rate, p50, p99;
    int failed = 0;
    for (const Result& r : rounds) {
        rate.push_back(r.perSecond);
        p50.push_back(r.p50);
        p99.push_back(r.p99);
        failed += r.failed;
    }
    const auto perSecond = benchanchor::SpreadOf(rate);
    std::printf("%-22s %-12s %3d client(s): %8.0f requests/s (%.0f-%.0f)  p50 %7.2f ms  p99 %7.2f ms  %6zu bytes%s\n",
                server, action, clients, perSecond.median, perSecond.min, perSecond.max,
                benchanchor::SpreadOf(p50).median, benchanchor::SpreadOf(p99).median, rounds.back().replyBytes,
                failed ? "  FAILED REQUESTS" : "");
}

// The rounds at 1 and 64 clients, and the goals.
void Measure(uint16_t hostPort, uint16_t enginePort, uint16_t nginxPort, const std::string& channelListRequest)
{
    const auto channelList = [&](int) { return channelListRequest; };
    const auto recordQuery = [](int i) { return vaultbench::RecordQueryRequest(1 + i % vaultbench::kDevices); };
    const auto staticFile = [](const char* name) {
        return [request = "GET /" + std::string(name) + " HTTP/1.1\r\nHost: x\r\n\r\n"](int) { return request; };
    };
    PrintLoad("before");
    // The three servers take turns in each round, who goes first turning
    // from round to round, so that a change of the machine's load meets all
    // three; medians of the rounds, with their range. Nine rounds: each
    // order of the three comes three times, and two slow rounds do not move
    // a median.
    constexpr int kRounds = 9;
    struct Action {
        const char* name;
        std::function<std::string(int)> ours, nginx;
        int perClientShare;  // of perClient
    };
    const Action actions[] = {{"ipcbaseqry", channelList, staticFile("ipcbaseqry.json"), 1},
                              {"recordquery", recordQuery, staticFile("recordquery.json"), 2}};
    for (int clients : {1, 64}) {
        const int perClient = clients == 1 ? 600 : 30;
        std::printf("-- %d client(s), %d rounds\n", clients, kRounds);
        for (const Action& action : actions) {
            const int requests = perClient / action.perClientShare;
            std::vector<Result> host, engineRuns, nginxRuns;
            std::vector<double> hostPerNginx, hostPerEngine, p99PerNginx;
            for (int round = 0; round < kRounds; ++round) {
                for (int k = 0; k < 3; ++k) {
                    switch ((round + k) % 3) {
                    case 0: host.push_back(Load(hostPort, clients, requests, action.ours)); break;
                    case 1: engineRuns.push_back(Load(enginePort, clients, requests, action.ours)); break;
                    default: nginxRuns.push_back(Load(nginxPort, clients, requests, action.nginx)); break;
                    }
                }
                hostPerNginx.push_back(host.back().perSecond / nginxRuns.back().perSecond);
                hostPerEngine.push_back(host.back().perSecond / engineRuns.back().perSecond);
                p99PerNginx.push_back(host.back().p99 / nginxRuns.back().p99);
            }
            Print("vaulthost", action.name, clients, host);
            Print(action.perClientShare == 1 ? "engine, list in memory" : "engine, its bench host", action.name,
                  clients, engineRuns);
            Print("nginx (same size)", action.name, clients, nginxRuns);
            const std::string row = std::string("vault-host ") + action.name + ", " + std::to_string(clients) +
                                    (clients == 1 ? " client" : " clients");
            if (clients == 64) {
                benchanchor::PrintGoal(row, "rate_per_nginx", hostPerNginx, {benchanchor::Goal::kAtLeast, 0.8});
                benchanchor::PrintGoal(row, "p99_per_nginx", p99PerNginx, {benchanchor::Goal::kAtMost, 2});
                benchanchor::PrintGoal(row, "rate_per_engine", hostPerEngine, {benchanchor::Goal::kAtLeast, 0.9});
            } else {
                const auto print = [&](const char* name, const std::vector<double>& v) {
                    const auto spread = benchanchor::SpreadOf(v);
                    std::printf("%s: %s %.2f [%.2f-%.2f] (no goal at this count)\n", row.c_str(), name, spread.median,
                                spread.min, spread.max);
                };
                print("rate_per_nginx", hostPerNginx);
                print("p99_per_nginx", p99PerNginx);
                print("rate_per_engine", hostPerEngine);
            }
        }
    }

    PrintLoad("after");
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::string(argv[1]) == "--engine")
        return RunEngine(argv[2]);
    const fs::path home = fs::temp_directory_path() / ("vault_host_bench_" + std::to_string(::getpid()));
    fs::remove_all(home);
    fs::create_directories(home / "run");
    ::chmod((home / "run").c_str(), 0700);
    ::setenv("TARVO_HOME", home.c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (home / "run").c_str(), 1);
    tarvo::paths::SetRecordDriveRoot('D', home / "drive");
    vaultbench::WriteQueryDay(home / "drive");

    // The suite's database with 200 encoders, named as the day's files are.
    using namespace tarvo::store;
    SetStoreSettings(LoadStoreSettings());
    const uint16_t hostPort = FreePort();
    {
        ConnectionHandle db;
        if (!OpenDatabaseConnection(db, DatabasePath(StoreDb::System), GetStoreSettings().password,
                                    &StoreSchema::Get(StoreSchema::Kind::System))) {
            std::fprintf(stderr, "cannot make the database: %s\n", LastDatabaseError().c_str());
            return 1;
        }
        for (int d = 1; d <= kChannelListDevices; ++d)
            ExecuteSql(db, "INSERT INTO [Device] (ID, Type, Name) VALUES (?, 1, ?)", {d * 10, "dev" + std::to_string(d)});
        ExecuteSql(db, "UPDATE [Vaulthost] SET [ListenIP] = '127.0.0.1', [ListenPort] = ?", {int32_t{hostPort}});
        CloseDatabaseConnection(db);
    }

    const pid_t vaulthost = Spawn({VAULTHOST_EXE}, {"QT_QPA_PLATFORM=offscreen"});
    if (!tarvo::testsupport::WaitFor([&] { return Listening(hostPort); }, 60000)) {
        std::fprintf(stderr, "vaulthost does not listen\n");
        End(vaulthost);
        return 1;
    }

    // The engine under its own benchmark host, on the same record day; it
    // ends when `toEngine` closes.
    int toEngine[2], fromEngine[2];
    if (::pipe2(toEngine, O_CLOEXEC) != 0 || ::pipe2(fromEngine, O_CLOEXEC) != 0) {
        End(vaulthost);
        return 1;
    }
    const pid_t engine = SpawnEngine(home, toEngine[0], fromEngine[1]);
    ::close(toEngine[0]);
    ::close(fromEngine[1]);
    unsigned port = 0;
    FILE* engineOutput = ::fdopen(fromEngine[0], "r");
    if (!engine || !engineOutput || std::fscanf(engineOutput, "%u", &port) != 1 || port == 0 || port > 65535) {
        std::fprintf(stderr, "the engine does not serve\n");
        ::close(toEngine[1]);
        End(engine);
        End(vaulthost);
        return 1;
    }
    const auto enginePort = static_cast<uint16_t>(port);
    const auto endEngine = [&] {
        ::close(toEngine[1]);
        ::waitpid(engine, nullptr, 0);
        std::fclose(engineOutput);
    };

    // nginx with the replies of the same size as static files.
    const std::string channelListRequest = "GET /manager?action=ipcbaseqry&time=1402025254547 HTTP/1.1\r\nHost: x\r\n\r\n";
    const fs::path www = home / "nginx" / "www";
    fs::create_directories(www);
    std::ofstream(www / "ipcbaseqry.json", std::ios::binary) << Body(hostPort, channelListRequest);
    std::ofstream(www / "recordquery.json", std::ios::binary) << Body(hostPort, vaultbench::RecordQueryRequest(1));
    const uint16_t nginxPort = FreePort();
    const fs::path conf = home / "nginx" / "nginx.conf";
    {
        const std::string dir = (home / "nginx").string();
        // Its workers read the files with our rights: started by root they
        // would otherwise run as nobody, whom the private temporary folder
        // keeps out (every reply a 403 of 303 bytes).
        std::ofstream(conf) << (::geteuid() == 0 ? "user root;\n" : "") << "daemon off;\nworker_processes auto;\npid " << dir << "/nginx.pid;\nerror_log " << dir
                            << "/error.log;\nevents { worker_connections 4096; }\nhttp {\n  access_log off;\n"
                            << "  keepalive_timeout 0;\n  client_body_temp_path " << dir << "/body;\n"
                            << "  proxy_temp_path " << dir << "/proxy;\n  fastcgi_temp_path " << dir << "/fastcgi;\n"
                            << "  uwsgi_temp_path " << dir << "/uwsgi;\n  scgi_temp_path " << dir << "/scgi;\n"
                            << "  server { listen 127.0.0.1:" << nginxPort << " backlog=4096; root " << www.string()
                            << "; default_type text/plain; }\n}\n";
    }
    const char* nginxProgram = ::access("/usr/sbin/nginx", X_OK) == 0 ? "/usr/sbin/nginx" : "nginx";
    const pid_t nginx = Spawn({nginxProgram, "-c", conf.string(), "-p", (home / "nginx").string(), "-e", "stderr"});
    if (!tarvo::testsupport::WaitFor([&] { return Listening(nginxPort); }, 30000)) {
        std::fprintf(stderr, "nginx does not listen\n");
        End(nginx);
        endEngine();
        End(vaulthost);
        return 1;
    }

    // nginx's anchor counts only when it serves the same bytes.
    for (const char* name : {"ipcbaseqry.json", "recordquery.json"}) {
        std::ifstream file(www / name, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        if (bytes.empty() || Body(nginxPort, "GET /" + std::string(name) + " HTTP/1.1\r\nHost: x\r\n\r\n") != bytes) {
            std::fprintf(stderr, "nginx does not serve %s whole (see %s)\n", name,
                         (home / "nginx" / "error.log").c_str());
            End(nginx);
            endEngine();
            End(vaulthost);
            return 1;
        }
    }

    if (argc > 1 && std::string(argv[1]) == "--hold") {
        // For profiling with another client: the three servers stay up
        // until standard input ends.
        std::printf("vaulthost %u (pid %d), engine %u, nginx %u\n", hostPort, vaulthost, enginePort, nginxPort);
        std::fflush(stdout);
        while (std::getchar() != EOF) {
        }
    } else {
        Measure(hostPort, enginePort, nginxPort, channelListRequest);
    }
    endEngine();
    End(nginx);
    End(vaulthost);
    CloseDatabases();
    fs::remove_all(home);
    return 0;
}
