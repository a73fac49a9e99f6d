// Rewind2's record server client against the simulated record server on
// loopback, each beside an anchor measured in the same run:
// - listing 10,000 entries (query sent to 1328 handled) beside a bare
//   reader of the same reply (one recv loop decoding into a vector), five
//   rounds in turns, the first to go alternating. Goal: at most 2 times
//   the bare reader, the goal line over the rounds' ratios (same round).
//   No list view is filled here, on either side; the longest gap between
//   batches is reported, with no goal.
// - four parallel downloads of 512 MiB files (MB/s and CPU s/GB of client
//   and server together), one run per call with "download";
//   Rewind2_bench.sh runs them in turns with curl --parallel against nginx
//   on the same files.
// Usage: Rewind2_bench WORKDIR [download] (the server files are made there
// once).

#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchRounds.h"
#include "net/CVQSocket.h"
#include "rewind2/RecordDownloads.h"
#include "rewind2/RecordSearch.h"
#include "sim/SimRecordServer.h"
#include "sim/SimServer.h"

namespace fs = std::filesystem;
using namespace rewind2;
using Clock = std::chrono::steady_clock;

namespace {

// The simulated server is told to list this many entries, and BareList accepts a reply only with
// exactly this count.
constexpr int kEntries = 10000;
constexpr int kListRounds = 5;
// 512 << 20 is 536,870,912 bytes. It is also the size by which a file left from an earlier run
// counts as complete.
constexpr std::size_t kFileBytes = std::size_t{512} << 20;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// User plus system time of the whole process, all threads together. The simulated server runs in
// this process, so a difference of two readings covers client and server.
double CpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Keeps what the view would get; signals the ends.
class Events final : public IPlayerViewEvents {
public:
    void SearchStarted(const std::string&) override {}
    void SearchEntries(std::vector<recordserver::RECORDFILEINFO> entries) override
    {
        std::lock_guard lock(m_lock);
        const auto t = Clock::now();
        // A default time point means no batch has come yet, so the wait for the first batch is not
        // counted as a gap. Batches at 5, 9 and 15 ms give a longest gap of 6 ms.
        if (m_lastBatch != Clock::time_point{})
            m_maxGap = std::max(m_maxGap, t - m_lastBatch);
        m_lastBatch = t;
        for (auto& e : entries)
            m_entries.push_back(std::move(e));
    }
    void SearchEnded() override { m_ended = true; }
    void SearchMessage(int) override {}
    void DownloadTaskStarted(const std::string&) override {}
    void DownloadTaskDone(const std::string&) override {}
    void FileDownloaded(uint64_t, const std::string&) override { ++m_files; }
    void DownloadFailed() override { ++m_failed; }
    // Both kinds of failure go into one counter, because main waits for files plus failures to
    // reach 4.
    void ServerUnreachable() override { ++m_failed; }
    // Blocks the calling thread, asking done again every millisecond. There is no time limit, so
    // it returns only once done gives true.
    void WaitServingSends(const std::function<bool()>& done) override
    {
        while (!done())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    std::mutex m_lock;
    std::vector<recordserver::RECORDFILEINFO> m_entries;
    Clock::time_point m_lastBatch{};
    Clock::duration m_maxGap{};
    std::atomic<bool> m_ended{false};
    std::atomic<int> m_files{0};
    std::atomic<int> m_failed{0};
};

// The anchor: the same query on a plain socket, the reply read in large
// receives and decoded into a vector.
double BareList(uint16_t port)
{
    // The clock starts before the connection is made, as it does in listOurs before
    // StartRemoteQuery gets the address.
    const auto t0 = Clock::now();
    CVQSocket socket;
    if (socket.Connect("127.0.0.1", port, 5000) != 0)
        return -1;
    recordserver::RECSRV_QUERY q;
    q.startStatus = q.endStatus = 1;
    const auto header = recordserver::EncodeHeader({static_cast<uint32_t>(recordserver::kQuerySize), recordserver::kCmdQuery});
    const auto body = recordserver::EncodeQuery(q);
    socket.BlockSend(header.data(), static_cast<int>(header.size()), 0);
    socket.BlockSend(body.data(), static_cast<int>(body.size()), 0);
    std::vector<uint8_t> bytes;
    std::vector<recordserver::RECORDFILEINFO> entries;
    std::vector<uint8_t> buffer(1 << 20);
    // Offset of the first byte not yet decoded. Decoded bytes stay in the vector, so nothing is
    // moved down; an offset also stays valid when insert reallocates.
    std::size_t at = 0;
    for (;;) {
        const ssize_t n = ::recv(socket.Handle(), buffer.data(), buffer.size(), 0);
        if (n <= 0)
            break;
        bytes.insert(bytes.end(), buffer.begin(), buffer.begin() + n);
        // The break at the list end leaves only the inner loop; this flag carries the end to the
        // receive loop.
        bool end = false;
        // A receive can stop in the middle of a header or an entry. The rest stays in bytes from
        // at onwards and is decoded once a later receive completes it.
        while (bytes.size() - at >= recordserver::kHeaderSize) {
            const recordserver::RECSRV_HEADER h = recordserver::DecodeHeader(&bytes[at]);
            // Tested before the check for a whole entry: the end is known from its header alone,
            // and waiting for entry bytes behind it could block in recv. Every other command is
            // decoded as an entry.
            if (h.command == recordserver::kCmdListEnd) {
                end = true;
                break;
            }
            if (bytes.size() - at < recordserver::kHeaderSize + recordserver::kEntrySize)
                break;
            entries.push_back(recordserver::DecodeEntry(&bytes[at + recordserver::kHeaderSize]));
            at += recordserver::kHeaderSize + recordserver::kEntrySize;
        }
        if (end)
            break;
    }
    const double s = Seconds(Clock::now() - t0);
    // A reply cut short by a closed connection or a receive error shows up here as a wrong count
    // and gives -1 instead of a time.
    return entries.size() == kEntries ? s : -1;
}

}  // namespace

int main(int argc, char** argv)
{
    const fs::path work = argc > 1 ? argv[1] : "/tmp/rewind2_bench";
    const bool download = argc > 2 && std::string(argv[2]) == "download";
    const fs::path root = work / "server" / "Manual" / "2026-12-14";
    fs::create_directories(root);

    // Declared before the server that refers to it, so it is destroyed after it.
    devsim::SimRecordServer device;
    devsim::SimServer server(device);
    device.SetSyntheticEntries(kEntries);
    if (!server.Start())
        return 1;

    if (!download) {
        std::vector<double> ours, bare, ratios, gaps;
        for (int round = 0; round < kListRounds; ++round) {
            // New for each round, so the end flag, the entries and the longest gap start from
            // nothing.
            Events events;
            const auto listOurs = [&] {
                RecordSearch search(events);
                recordserver::RECSRV_QUERY q;
                q.startStatus = q.endStatus = 1;
                const auto t0 = Clock::now();
                search.StartRemoteQuery("127.0.0.1", server.Port(), q);
                // Polling adds at least up to 200 microseconds to the measured time, little beside
                // a listing of many milliseconds.
                while (!events.m_ended)
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
                ours.push_back(Seconds(Clock::now() - t0));
                // Closed after the time is taken, so shutting the search down is not measured.
                search.Close();
            };
            const auto listBare = [&] { bare.push_back(BareList(server.Port())); };
            // Rounds 0, 2 and 4 start with rewind2, rounds 1 and 3 with the bare reader. Each
            // lambda appends one value, so back() below is this round's in either order.
            if (round % 2) {
                listBare();
                listOurs();
            } else {
                listOurs();
                listBare();
            }
            // Gaps are kept in milliseconds, while ours and bare stay in seconds and are scaled
            // only when printed.
            gaps.push_back(Seconds(events.m_maxGap) * 1e3);
            // For example 30 ms against 20 ms gives 1.5, within the goal of 2.
            ratios.push_back(ours.back() / bare.back());
            std::printf("list %d entries: rewind2 %.1f ms (%zu entries, longest gap between batches %.1f ms), "
                        "bare reader %.1f ms\n",
                        kEntries, ours.back() * 1e3, events.m_entries.size(), gaps.back(), bare.back() * 1e3);
        }
        const auto o = benchanchor::SpreadOf(ours), b = benchanchor::SpreadOf(bare);
        const auto g = benchanchor::SpreadOf(gaps);
        std::printf("list %d entries, %d rounds: rewind2 %.1f ms [%.1f-%.1f], bare reader %.1f ms [%.1f-%.1f], "
                    "longest gap between batches %.1f ms [%.1f-%.1f]\n",
                    kEntries, kListRounds, o.median * 1e3, o.min * 1e3, o.max * 1e3, b.median * 1e3, b.min * 1e3,
                    b.max * 1e3, g.median, g.min, g.max);
        benchanchor::PrintGoal("rewind2 list 10,000 entries", "ours_per_bare_reader", ratios,
                               {benchanchor::Goal::kAtMost, 2});
    }

    // Downloads.
    std::vector<std::string> paths;
    // Runs in both modes, so a listing run also leaves the files ready for a download run. Here
    // the writing comes after the list timings and cannot disturb them.
    for (int i = 0; i < 4; ++i) {
        const fs::path path = root / ("Cam(10.0.0.5_554)_" + std::to_string(i + 1) + "_2026_12_14_10_00_00.h264");
        // A file of the wrong size, such as one left by an interrupted run, is written again from
        // the start.
        if (!fs::exists(path) || fs::file_size(path) != kFileBytes) {
            std::ofstream out(path, std::ios::binary);
            std::vector<char> block(1 << 20);
            for (std::size_t b = 0; b < kFileBytes / block.size(); ++b) {
                // Touches one byte in every 4096 and leaves the others zero. As k is a multiple of
                // 4096, the byte kept is (b + i) modulo 256: block 3 of file 1 gets 4.
                for (std::size_t k = 0; k < block.size(); k += 4096)
                    block[k] = static_cast<char>(b + k + static_cast<std::size_t>(i));
                out.write(block.data(), static_cast<std::streamsize>(block.size()));
            }
        }
        paths.push_back(path.string());
    }
    if (download) {
        // Turns off the synthetic list and points the running server at the real files.
        device.SetSyntheticEntries(0);
        device.SetRoot((work / "server").string());
        const fs::path folder = work / "download";
        fs::remove_all(folder);
        // Declared before downloads, which is given a reference to it, and so destroyed after it.
        Events events;
        RecordDownloads downloads(events);
        downloads.SetDownloadFolder(folder.string());
        const RecordServerTarget target{"127.0.0.1", server.Port(), 2};
        const double cpu0 = CpuSeconds();
        const auto t0 = Clock::now();
        for (const std::string& path : paths)
            downloads.StartDownload(path, kFileBytes, target);
        // Failures count as ends too; otherwise one failed download would keep this loop waiting
        // forever.
        while (events.m_files + events.m_failed < 4)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const double s = Seconds(Clock::now() - t0);
        const double cpu = CpuSeconds() - cpu0;
        // Decimal units: 4 x 536,870,912 bytes is about 2147 MB, so 4 CPU seconds print as 1.86
        // s/GB. All four files are counted in full, so the rates hold only when the line reports 0
        // failed.
        const double mb = 4.0 * static_cast<double>(kFileBytes) / 1e6;
        std::printf("4 parallel downloads of 512 MiB: rewind2 + simulated server %.0f MB in %.2f s = %.0f MB/s, "
                    "CPU %.2f s/GB (client + server), %d failed\n",
                    mb, s, mb / s, cpu / (mb / 1e3), events.m_failed.load());
        // Comes before the folder is removed, so that no download is still at work in it.
        downloads.StopAllDownloads();
        fs::remove_all(folder);
    }
    server.Stop();
    return 0;
}
