// Record queries against a day folder of 10,000 record files (50 devices,
// 4 channels, 50 files each), one connection per request as the clients
// make them. Reports p50/p99 latency for 1 and 64 concurrent clients.
// Anchor: the same request answered from a file by the kernel alone is not
// comparable; the figures stand against the 20 ms goal for one client.

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "CVaultlib_i.h"
#include "RecordFileFormat.h"
#include "RecordFileNames.h"
#include "RecordSearch.h"
#include "paths/Paths.h"
#include "support/ConnectLoopback.h"
#include "vault/CVaultlib.h"

namespace {

namespace fs = std::filesystem;
constexpr int kDevices = 50;
constexpr int kChannels = 4;
constexpr int kFilesPerChannel = 50;

class Host : public IRecClientLoginCallback {
public:
    void OnClientEvent(void*, const RecClientEvent*) override {}
    void OnClientLeave(void* session, int32_t) override { server->RemoveClient(session); }
    void GetDeviceList(void*, RecDeviceInfo*, int32_t*) override {}
    int GetDeviceName(void*, int32_t id, char16_t* name) override
    {
        const std::string text = "dev" + std::to_string(id / 10);
        for (size_t i = 0; i < text.size(); ++i)
            name[i] = static_cast<char16_t>(text[i]);
        return id >= 10 && id / 10 <= kDevices ? 1 : 0;
    }
    CVaultlib* server = nullptr;
};

// A small finished record file: header, one key frame, trailer.
std::string TinyRecord()
{
    std::string bytes(devlink::recordfile::kSignature);
    devlink::RecordFileHeader h;
    h.width = 320;
    h.height = 240;
    const auto hb = h.Encode();
    bytes.append(reinterpret_cast<const char*>(hb.data()), hb.size());
    devlink::RecordFrameHeader f;
    f.type = devlink::recordfile::kKeyFrameType;
    f.length = 8;
    f.timeStamp = 1000;
    const auto fb = f.Encode();
    const uint64_t at = bytes.size();
    bytes.append(reinterpret_cast<const char*>(fb.data()), fb.size());
    bytes.append("\0\0\0\1\x65xyz", 8);
    bytes.append(devlink::recordfile::kIndexBegin);
    devlink::RecordIndexEntry e;
    e.offset = static_cast<int64_t>(at);
    e.timeStamp = 1000;
    const auto eb = e.Encode();
    bytes.append(reinterpret_cast<const char*>(eb.data()), eb.size());
    bytes.append("\1\0\0\0", 4);
    bytes.append(devlink::recordfile::kIndexEnd);
    return bytes;
}

struct Setup {
    fs::path home;
    Host host;
    CVaultlib server;
    uint16_t port = 0;
    Setup()
    {
        home = fs::temp_directory_path() / ("vault_query_bench_" + std::to_string(::getpid()));
        ::setenv("TARVO_HOME", home.c_str(), 1);
        tarvo::paths::SetRecordDriveRoot('D', home / "drive");
        const fs::path day = home / "drive/Record/Normal/2026-12-14";
        fs::create_directories(day);
        const std::string record = TinyRecord();
        for (int d = 1; d <= kDevices; ++d)
            for (int c = 1; c <= kChannels; ++c)
                for (int k = 0; k < kFilesPerChannel; ++k) {
                    const int second = k * 1700 + c * 7;
                    char name[128];
                    std::snprintf(name, sizeof name, "dev%d(10.0.0.%d_554)_%d_2026_12_14_%02d_%02d_%02d.h264", d, d, c,
                                  second / 3600, second / 60 % 60, second % 60);
                    const fs::path file = day / name;
                    std::ofstream(file, std::ios::binary) << record;
                    const std::time_t end = devlink::LocalTime(2026, 12, 14, second / 3600, second / 60 % 60, second % 60) + 1500;
                    const timespec times[2] = {{end, 0}, {end, 0}};
                    ::utimensat(AT_FDCWD, file.c_str(), times, 0);
                }
        host.server = &server;
        server.SetClientLoginCB(&host);
        server.Impl()->limits().maxSessions = 256;
        server.StartService(0, "127.0.0.1", 0);
        port = server.Impl()->ListenPort();
    }
    ~Setup()
    {
        server.StopService();
        fs::remove_all(home);
    }
};

Setup& TheSetup()
{
    static Setup setup;
    return setup;
}

// One query: connect, send, read the reply to the end. Bytes of the reply.
size_t Query(uint16_t port, int device)
{
    const int fd = tarvo::testsupport::ConnectLoopback(port);
    if (fd < 0)
        return 0;
    const int id = device * 10;
    const std::string request = "GET /manager?action=recordquery&datestr=2026-12-14&starttime=00:00:00&chan1=" +
                                std::to_string(id + 1) + "&chan2=" + std::to_string(id + 2) + "&chan3=" +
                                std::to_string(id + 3) + "&chan4=" + std::to_string(id + 4) +
                                "&locktype=alltype&time=1402476336110 HTTP/1.1\r\nHost: x\r\n\r\n";
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    size_t total = 0;
    char buf[65536];
    for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;)
        total += static_cast<size_t>(n);
    ::close(fd);
    return total;
}

std::mutex g_latencyLock;
std::map<int, std::vector<double>> g_latencies;  // ms by client count, guarded by g_latencyLock

void BM_RecordQuery(benchmark::State& state)
{
    Setup& setup = TheSetup();
    std::vector<double> mine;
    int device = 1 + state.thread_index() % kDevices;
    size_t bytes = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        bytes = Query(setup.port, device);
        mine.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
        device = device % kDevices + 1;
        if (bytes < 1000)
            state.SkipWithError("short reply");
    }
    {
        std::lock_guard lock(g_latencyLock);
        auto& all = g_latencies[state.threads()];
        all.insert(all.end(), mine.begin(), mine.end());
    }
    state.counters["reply_bytes"] = static_cast<double>(bytes);
}

}  // namespace

BENCHMARK(BM_RecordQuery)->Threads(1)->Threads(64)->UseRealTime()->Iterations(200);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    TheSetup();
    benchmark::RunSpecifiedBenchmarks();
    std::lock_guard lock(g_latencyLock);
    for (auto& [threads, all] : g_latencies) {
        std::sort(all.begin(), all.end());
        const auto at = [&](double p) { return all[static_cast<size_t>(p * static_cast<double>(all.size() - 1))]; };
        std::printf("record query, %d client(s): %zu requests, p50 %.2f ms, p99 %.2f ms\n", threads, all.size(),
                    at(0.5), at(0.99));
    }
    benchmark::Shutdown();
    return 0;
}
