// Backup download of a 1-hour 4 Mbit/s recording on loopback, timed from the
// INIT line to the end marker, with a client in the same process that takes
// the blocks apart as the device library's clip download does; in turns with
// nginx serving the same file with sendfile to the curl command. Goals:
// at least 0.8 of nginx's rate, at most 1.25 x its CPU per GB (server and
// client together on both sides: our process; nginx and curl).
//
// The record file is written once into $VAULT_BENCH_DIR (default
// /tmp/vault_backup_bench) and kept.

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "bench/BenchRounds.h"
#include "bench/VaultBenchHost.h"
#include "media/Base64.h"
#include "media/RecordFileNames.h"
#include "media/RecordFileWriter.h"
#include "paths/Paths.h"
#include "support/ChildProgram.h"
#include "support/ConnectLoopback.h"
#include "support/RunProgram.h"
#include "support/WaitFor.h"
#include "vault/CVaultlib.h"
#include "vault/vaultlib/CVaultlib_i.h"
#include "vault/vaultlib/RecordSearch.h"

namespace {

namespace fs = std::filesystem;
// The recording's length in seconds. The INIT request in Download spells out the same hour,
// 10:00:00 to 11:00:00, so a change here needs one there.
constexpr int kSeconds = 3600;
constexpr int kFps = 25;
// 4000000 / 8 / 25 gives 20000 bytes of video per frame, so the whole hour holds 90000 frames and
// 1.8 GB of video.
constexpr size_t kFrameBytes = 4000000 / 8 / kFps;  // 4 Mbit/s

fs::path Dir()
{
    const char* env = std::getenv("VAULT_BENCH_DIR");
    // An empty variable counts as unset.
    return env && *env ? fs::path(env) : fs::temp_directory_path() / "vault_backup_bench";
}

// The start of the recording, in local time. The file name in MakeRecording and the INIT range in
// Download repeat this moment as text, so the three must change together.
std::time_t Begin() { return devlink::LocalTime(2026, 12, 14, 10, 0, 0); }

// Frames of random bytes behind H.264 NAL headers (a backup does not decode
// video), a key frame each second, G.711 audio every 40 ms.
fs::path MakeRecording()
{
    const fs::path file = Dir() / "drive/Record/Normal/2026-12-14/cam(10.0.0.5_554)_1_2026_12_14_10_00_00.h264";
    // The kept file is taken again only if it is larger than its video bytes alone (1.8 GB). A
    // whole file passes, since audio and headers come on top; a smaller one is written anew.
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
    // Setting the lowest bit keeps every byte of the pool non-zero, so the payload cannot hold an
    // H.264 start code by chance. The only one in a frame is the one put at its front below.
    for (auto& b : pool)
        b = static_cast<uint8_t>(rng() | 1);
    std::vector<uint8_t> audio(324, 0xD5);
    for (int i = 0; i < kSeconds * kFps; ++i) {
        // Milliseconds from the start, 40 per frame at 25 frames/s. The last frame, 89999, gets
        // 3599960. A change of kFps needs a new step here.
        const uint32_t ts = static_cast<uint32_t>(i) * 40;
        devlink::RecordFrameHeader a;
        a.kind = devlink::RecordFrameHeader::kAudio;
        a.type = 2;
        a.timeStamp = ts;
        writer.WriteFrame(a, audio);
        const bool key = i % kFps == 0;
        // The copy starts at offset 0, 1000 or 2000 in turn, so neighbouring frames differ without
        // drawing new random numbers. The furthest end, 22000, lies well inside the pool's 80000
        // bytes.
        std::vector<uint8_t> frame(pool.begin() + (i % 3) * 1000, pool.begin() + (i % 3) * 1000 + kFrameBytes);
        // The first five bytes become the start code 00 00 00 01 and a NAL header: 0x65 for an IDR
        // slice, 0x41 for a slice of another picture.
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
    // The file's access and modification times become the recording's end, 11:00:00, instead of
    // the moment it was really written.
    const std::time_t end = Begin() + kSeconds;
    const timespec times[2] = {{end, 0}, {end, 0}};
    ::utimensat(AT_FDCWD, file.c_str(), times, 0);
    return file;
}

// The download's bytes as a client reads them: in pieces of up to 1 MB,
// as curl does on the anchor's side.
class Reader {
public:
    // The socket is only borrowed: whoever opened it closes it.
    explicit Reader(int fd) : m_fd(fd), m_buffer(1 << 20) {}

    // Fills `data` completely or returns false when the connection ends or fails first; part of
    // `data` may be written by then. Bytes received beyond the request stay in the buffer for the
    // next call, so one connection must be read through one Reader throughout.
    bool ReadExactly(void* data, size_t size)
    {
        auto* p = static_cast<char*>(data);
        while (size) {
            if (m_at == m_end) {
                const ssize_t n = ::recv(m_fd, m_buffer.data(), m_buffer.size(), 0);
                if (n <= 0)
                    return false;
                m_at = 0;
                m_end = static_cast<size_t>(n);
            }
            // A request may span two fills: with 1 byte left in the buffer, a 4-byte head takes
            // that byte, receives again and then takes the other 3.
            const size_t take = std::min(size, m_end - m_at);
            std::memcpy(p, m_buffer.data() + m_at, take);
            m_at += take;
            p += take;
            size -= take;
        }
        return true;
    }

private:
    int m_fd;
    std::vector<char> m_buffer;
    size_t m_at = 0, m_end = 0;
};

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
    // The name and password must match those given to SetBackupCredentials in the benchmark; 11 is
    // the length of "bench:bench".
    const std::string opener = "vq_backup&" + devlink::EncodeLoginToken("bench:bench", 11) + "&end";
    ::send(fd, opener.data(), opener.size(), MSG_NOSIGNAL);
    Reader reader(fd);
    char ok[2];
    reader.ReadExactly(ok, 2);
    // The clock starts after the two-byte answer to the opener, so connecting and logging in do
    // not count towards the rate.
    const auto t0 = std::chrono::steady_clock::now();
    const std::string init = "INIT&1001&0&20261214100000&20261214110000&END";
    ::send(fd, init.data(), init.size(), MSG_NOSIGNAL);
    std::string line;
    char c;
    // Reading byte by byte stops exactly behind "&END", so the next byte read is the first of a
    // block's head. The Reader's buffer spares a system call for each byte.
    while (line.find("&END") == std::string::npos && reader.ReadExactly(&c, 1))
        line += c;
    ::send(fd, "START&END", 9, MSG_NOSIGNAL);
    std::vector<char> block(1 << 21);
    uint64_t total = 0;
    for (;;) {
        uint32_t head = 0;
        if (!reader.ReadExactly(&head, 4))
            break;
        // The low 24 bits of the head, read in the machine's byte order, are the block's length;
        // the top byte is dropped. A head of 0x01000400 announces 1024 bytes, and a length of 0 is
        // the end marker.
        const uint32_t length = head & 0xFFFFFF;
        if (length == 0)
            break;
        if (!reader.ReadExactly(block.data(), length))
            break;
        // The 4 bytes of the head count as received data too.
        total += 4 + length;
    }
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    ::close(fd);
    return total;
}

double Seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; }

// CPU seconds of this process (who = RUSAGE_SELF) or of its ended children.
double CpuSeconds(int who = RUSAGE_SELF)
{
    rusage r{};
    ::getrusage(who, &r);
    return Seconds(r.ru_utime) + Seconds(r.ru_stime);
}

// CPU seconds of the process `pid`.
double CpuSecondsOf(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The command name, the second field, stands in parentheses and may itself hold spaces or
    // parentheses. Parsing therefore starts two characters behind the last ')', at field 3.
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    double ticks = 0;
    // Fields 14 and 15 are user and system time in clock ticks. At 100 ticks a second, a sum of
    // 250 gives 2.5 seconds.
    for (int i = 3; fields >> field && i <= 15; ++i)
        if (i >= 14)
            ticks += std::stod(field);
    return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// One download's rate and CPU.
struct Turn {
    // MB and GB are decimal here, 1e6 and 1e9 bytes. A rate left at 0 marks a failed turn, which
    // the benchmark checks for before it divides by anything.
    double mbPerSecond = 0, cpuSecondsPerGb = 0;
};

// Server and client both run in this process, so the difference in its own CPU time covers the
// two. Unlike the rate, it includes connecting and logging in. For example, 1.8 GB in 1.5 s is
// 1200 MB/s.
Turn OurTurn(uint16_t port)
{
    double seconds = 0;
    const double cpu = CpuSeconds();
    const uint64_t bytes = Download(port, seconds);
    if (bytes == 0)
        return {};
    const double gb = static_cast<double>(bytes) / 1e9;
    return {gb * 1e3 / seconds, (CpuSeconds() - cpu) / gb};
}

// nginx on its own (no master process), serving the record file's folder.
struct Nginx {
    // Set back to 0 when nginx does not come up in time; the benchmark then skips with an error.
    uint16_t port = 0;
    std::unique_ptr<tarvo::testsupport::ChildProgram> process;
    std::string url;

    explicit Nginx(const fs::path& file)
    {
        const fs::path dir = Dir() / "nginx";
        fs::create_directories(dir);
        port = FreePort();
        // The temporary stream closes at the end of this statement, so the configuration is
        // complete on disk before nginx starts. Without daemon and master, the started process
        // does the serving itself, and its pid is the one whose CPU time counts.
        std::ofstream(dir / "nginx.conf")
            << "daemon off;\nmaster_process off;\npid " << (dir / "nginx.pid").string() << ";\nerror_log "
            << (dir / "error.log").string() << ";\nevents { worker_connections 64; }\nhttp {\n  access_log off;\n"
            << "  sendfile on;\n  tcp_nopush on;\n  client_body_temp_path " << dir.string() << "/body;\n"
            << "  proxy_temp_path " << dir.string() << "/proxy;\n  fastcgi_temp_path " << dir.string()
            << "/fastcgi;\n  uwsgi_temp_path " << dir.string() << "/uwsgi;\n  scgi_temp_path " << dir.string()
            << "/scgi;\n  server { listen 127.0.0.1:" << port << "; root " << file.parent_path().string()
            << "; }\n}\n";
        const char* program = ::access("/usr/sbin/nginx", X_OK) == 0 ? "/usr/sbin/nginx" : "nginx";
        process = std::make_unique<tarvo::testsupport::ChildProgram>(
            program, std::vector<std::string>{"-c", (dir / "nginx.conf").string(), "-p", dir.string(), "-e", "stderr"},
            std::vector<std::string>{});
        // The file name holds parentheses: curl must not take them as a glob.
        url = "http://127.0.0.1:" + std::to_string(port) + "/" + file.filename().string();
        if (!tarvo::testsupport::WaitFor([&] { return Listening(); }, 60000))
            port = 0;
    }

    bool Listening() const
    {
        const int fd = tarvo::testsupport::ConnectLoopback(port);
        if (fd < 0)
            return false;
        ::close(fd);
        return true;
    }

    // Starts a service on port 0, for which the system picks an unused port, notes that port and
    // stops the service so that nginx can bind it.
    static uint16_t FreePort()
    {
        CVaultlib probe;
        probe.StartService(0, "127.0.0.1", 0);
        const uint16_t free = probe.Impl()->ListenPort();
        probe.StopService();
        return free;
    }

    Turn Download(uint64_t bytes) const
    {
        // nginx is still running, so its time comes from /proc; curl's joins the children's total
        // once it has ended and been waited for. Neither is counted twice.
        const double cpu = CpuSecondsOf(process->pid()) + CpuSeconds(RUSAGE_CHILDREN);
        const auto t0 = std::chrono::steady_clock::now();
        // With -f an HTTP error makes curl fail, so an error page is not timed as a download. The
        // time includes curl's own start.
        if (tarvo::testsupport::RunProgram({"curl", "-s", "-g", "-f", "-o", "/dev/null", url}) != 0)
            return {};
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        const double gb = static_cast<double>(bytes) / 1e9;
        return {gb * 1e3 / seconds, (CpuSecondsOf(process->pid()) + CpuSeconds(RUSAGE_CHILDREN) - cpu) / gb};
    }
};

constexpr int kRounds = 5;

void BM_BackupDownload(benchmark::State& state)
{
    // Static, so the recording is made or checked once even if the library calls this function
    // again.
    static const fs::path file = MakeRecording();
    ::setenv("TARVO_HOME", (Dir() / "home").c_str(), 1);
    tarvo::paths::SetRecordDriveRoot('D', Dir() / "drive");
    // Declared before the server, so it is destroyed after it: the server holds a pointer to this
    // host.
    VaultBenchHost host;
    CVaultlib server;
    host.server = &server;
    server.SetClientLoginCB(&host);
    server.SetBackupCredentials("bench", "bench");
    server.Impl()->limits().backupEndPauseMs = 0;
    server.StartService(0, "127.0.0.1", 0);
    const Nginx nginx(file);
    // `rate` and `cpu` hold ours divided by nginx's within one round, and the goals are judged on
    // these. The other four hold the plain figures.
    std::vector<double> oursRate, theirRate, oursCpu, theirCpu, rate, cpu;
    for (auto _ : state) {
        if (nginx.port == 0) {
            state.SkipWithError("nginx does not listen (scripts/setup installs nginx-light)");
            break;
        }
        // The order turns each round, so that a busy machine weighs on both alike.
        for (int round = 0; round < kRounds; ++round) {
            Turn ours, theirs;
            for (int k = 0; k < 2; ++k) {
                // Round 0 runs ours and then nginx, round 1 nginx and then ours. Over five rounds
                // ours goes first three times.
                if ((round + k) % 2 == 0)
                    ours = OurTurn(server.Impl()->ListenPort());
                else
                    theirs = nginx.Download(fs::file_size(file));
            }
            if (ours.mbPerSecond <= 0 || theirs.mbPerSecond <= 0) {
                state.SkipWithError(ours.mbPerSecond <= 0 ? "the backup download failed" : "curl failed");
                break;
            }
            oursRate.push_back(ours.mbPerSecond);
            theirRate.push_back(theirs.mbPerSecond);
            oursCpu.push_back(ours.cpuSecondsPerGb);
            theirCpu.push_back(theirs.cpuSecondsPerGb);
            rate.push_back(ours.mbPerSecond / theirs.mbPerSecond);
            cpu.push_back(ours.cpuSecondsPerGb / theirs.cpuSecondsPerGb);
        }
        // The iteration's real time would cover all rounds of both servers. The time reported is
        // that of one download of ours at the median rate: 1800 MB at 1200 MB/s would give 1.5 s.
        state.SetIterationTime(static_cast<double>(fs::file_size(file)) / 1e6 / benchanchor::SpreadOf(oursRate).median);
    }
    // The service stops before the callback is cleared, as sessions that are still leaving call
    // the host on the server's threads.
    server.StopService();
    server.SetClientLoginCB(nullptr);
    std::printf("record file: %s (%.0f MB)\n", file.c_str(), static_cast<double>(fs::file_size(file)) / 1e6);
    benchanchor::SetSpread(state, "ours_MBps", oursRate);
    benchanchor::SetSpread(state, "nginx_MBps", theirRate);
    benchanchor::SetSpread(state, "ours_cpu_s_per_GB", oursCpu);
    benchanchor::SetSpread(state, "nginx_curl_cpu_s_per_GB", theirCpu);
    benchanchor::ReportGoal(state, "vault backup download, rate", "ours_per_nginx", rate,
                            {benchanchor::Goal::kAtLeast, 0.8});
    benchanchor::ReportGoal(state, "vault backup download, CPU per GB", "ours_per_nginx_cpu", cpu,
                            {benchanchor::Goal::kAtMost, 1.25});
}

}  // namespace

// One iteration is enough because the rounds are repeated inside it; the manual time is the one
// set at its end.
BENCHMARK(BM_BackupDownload)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_MAIN();
