// Backup download of a 1-hour 4 Mbit/s recording on loopback, timed from the
// INIT line to the end marker, with the download client of the device
// library's clip download in the same process. Reports MB/s and CPU seconds
// per GB (server and client together). VaultBackup_bench.sh runs nginx
// serving the same file with sendfile to curl beside it.
//
// The record file is written once into $VAULT_BENCH_DIR (default
// /tmp/vault_backup_bench) and kept for the anchor; its path is printed.

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "Base64.h"
#include "CVaultlib_i.h"
#include "RecordFileWriter.h"
#include "RecordFileNames.h"
#include "RecordSearch.h"
#include "VaultBenchHost.h"
#include "paths/Paths.h"
#include "vault/CVaultlib.h"

namespace {

namespace fs = std::filesystem;
constexpr int kSeconds = 3600;
constexpr int kFps = 25;
constexpr size_t kFrameBytes = 4000000 / 8 / kFps;  // 4 Mbit/s

fs::path Dir()
{
    const char* env = std::getenv("VAULT_BENCH_DIR");
    return env && *env ? fs::path(env) : fs::temp_directory_path() / "vault_backup_bench";
}

std::time_t Begin() { return devlink::LocalTime(2026, 12, 14, 10, 0, 0); }

// Frames of random bytes behind H.264 NAL headers (a backup does not decode
// video), a key frame each second, G.711 audio every 40 ms.
fs::path MakeRecording()
{
    const fs::path file = Dir() / "drive/Record/Normal/2026-12-14/cam(10.0.0.5_554)_1_2026_12_14_10_00_00.h264";
    if (fs::exists(file) && fs::file_size(file) > uint64_t{kSeconds} * kFps * kFrameBytes)
        return file;
    fs::create_directories(file.parent_path());
    devlink::RecordFileWriter writer;
    writer.Open(file.string());
    devlink::RecordFileHeader h;
    h.audioType = 2;
    h.width = 1280;
    h.height = 720;
    h.frameRate = kFps;
    writer.WriteHeader(h);
    std::mt19937 rng(1);
    std::vector<uint8_t> pool(kFrameBytes * 4);
    for (auto& b : pool)
        b = static_cast<uint8_t>(rng() | 1);
    std::vector<uint8_t> audio(324, 0xD5);
    for (int i = 0; i < kSeconds * kFps; ++i) {
        const uint32_t ts = static_cast<uint32_t>(i) * 40;
        devlink::RecordFrameHeader a;
        a.kind = devlink::RecordFrameHeader::kAudio;
        a.type = 2;
        a.timeStamp = ts;
        writer.WriteFrame(a, audio);
        const bool key = i % kFps == 0;
        std::vector<uint8_t> frame(pool.begin() + (i % 3) * 1000, pool.begin() + (i % 3) * 1000 + kFrameBytes);
        frame[0] = frame[1] = frame[2] = 0;
        frame[3] = 1;
        frame[4] = key ? 0x65 : 0x41;
        devlink::RecordFrameHeader v;
        v.type = key ? devlink::recordfile::kKeyFrameType : 0;
        v.timeStamp = ts;
        if (key)
            writer.AddIndex(ts);
        writer.WriteFrame(v, frame);
    }
    writer.Close();
    const std::time_t end = Begin() + kSeconds;
    const timespec times[2] = {{end, 0}, {end, 0}};
    ::utimensat(AT_FDCWD, file.c_str(), times, 0);
    return file;
}

bool ReadExactly(int fd, void* data, size_t size)
{
    auto* p = static_cast<char*>(data);
    while (size) {
        const ssize_t n = ::recv(fd, p, size, 0);
        if (n <= 0)
            return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// One whole download; bytes of blocks received, 0 on failure.
uint64_t Download(uint16_t port, double& seconds)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0)
        return 0;
    const std::string opener = "vq_backup&" + devlink::EncodeLoginToken("bench:bench", 11) + "&end";
    ::send(fd, opener.data(), opener.size(), MSG_NOSIGNAL);
    char ok[2];
    ReadExactly(fd, ok, 2);
    const auto t0 = std::chrono::steady_clock::now();
    const std::string init = "INIT&1001&0&20261214100000&20261214110000&END";
    ::send(fd, init.data(), init.size(), MSG_NOSIGNAL);
    std::string line;
    char c;
    while (line.find("&END") == std::string::npos && ReadExactly(fd, &c, 1))
        line += c;
    ::send(fd, "START&END", 9, MSG_NOSIGNAL);
    std::vector<char> block(1 << 21);
    uint64_t total = 0;
    for (;;) {
        uint32_t head = 0;
        if (!ReadExactly(fd, &head, 4))
            break;
        const uint32_t length = head & 0xFFFFFF;
        if (length == 0)
            break;
        if (!ReadExactly(fd, block.data(), length))
            break;
        total += 4 + length;
    }
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    ::close(fd);
    return total;
}

double CpuSeconds()
{
    rusage r{};
    ::getrusage(RUSAGE_SELF, &r);
    return static_cast<double>(r.ru_utime.tv_sec + r.ru_stime.tv_sec) +
           static_cast<double>(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

void BM_BackupDownload(benchmark::State& state)
{
    static const fs::path file = MakeRecording();
    ::setenv("TARVO_HOME", (Dir() / "home").c_str(), 1);
    tarvo::paths::SetRecordDriveRoot('D', Dir() / "drive");
    VaultBenchHost host;
    CVaultlib server;
    host.server = &server;
    server.SetClientLoginCB(&host);
    server.SetBackupCredentials("bench", "bench");
    server.Impl()->limits().backupEndPauseMs = 0;
    server.StartService(0, "127.0.0.1", 0);
    uint64_t bytes = 0;
    double seconds = 0, cpu = 0;
    for (auto _ : state) {
        double s = 0;
        const double c0 = CpuSeconds();
        bytes += Download(server.Impl()->ListenPort(), s);
        cpu += CpuSeconds() - c0;
        seconds += s;
        state.SetIterationTime(s);
    }
    server.StopService();
    server.SetClientLoginCB(nullptr);
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
    state.counters["MB_per_s"] = static_cast<double>(bytes) / 1e6 / seconds;
    state.counters["cpu_s_per_GB"] = cpu / (static_cast<double>(bytes) / 1e9);
    std::printf("record file: %s (%.0f MB)\n", file.c_str(), static_cast<double>(fs::file_size(file)) / 1e6);
}

}  // namespace

BENCHMARK(BM_BackupDownload)->UseManualTime()->Iterations(2)->Unit(benchmark::kSecond);
BENCHMARK_MAIN();
