// The device search engine taking a burst of 1, 100 and 1,000 replies on
// loopback, beside a bare recvfrom loop taking the same burst in the same
// run. One iteration is one search: the request goes out, the simulated
// devices answer at once, and the replies are handed over (to a callback
// that copies each into a locked vector, as the search dialog does).
//
// Run: scripts/bench device-search   (or build/bench/bench/DeviceSearch_bench)
//
// Time (manual): request to the last reply handed over, where the request
// is the engine's Search call or the bare loop's sendto. Counters: first_ms
// and last_ms, medians over the searches; lost, replies missing per search
// (mean); for the engine dropped_at_queue (datagrams its full queue dropped)
// and last_ratio = its last_ms over the bare loop's. Goal: lost 0 at 1,000
// and last_ratio at most 1.5.
//
// BM_SearchDialog then runs the same bursts through the search dialog
// (offscreen): the Search button to the last row listed. Counters: last_ms
// (median), missing rows per search (mean) and last_ratio over the bare
// loop's last reply. Goal: 1,000 rows listed within 1 s.

#include <benchmark/benchmark.h>

#include <QApplication>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "CVQ_ScanfDlg.h"
#include "SimSearchResponder.h"
#include "discovery/DeviceSearch.h"
#include "net/LocalIPv4Addresses.h"
#include "ui/Codes.h"

void registerScoutlibDialogs();

namespace {

using namespace tarvo::discovery;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kLocal = 0x7F000001;  // 127.0.0.1
constexpr auto kQuiet = std::chrono::milliseconds(500);  // a burst is over after this long without a reply

std::map<int, double> g_bareLastMs;  // by burst size, from the bare loop run first

// Simulated devices at 127.0.0.3 answering with `burst` replies per request.
devsim::SimSearchResponder& Responder(int burst)
{
    static devsim::SimSearchResponder responder;
    if (responder.Port() == 0)
        responder.Start();
    responder.ClearDevices();
    for (int i = 0; i < burst; ++i) {
        devsim::SimSearchDevice device;
        device.address = "127.0.0.3";
        device.mac = {0x02, 0, 0, 0, std::uint8_t(i >> 8), std::uint8_t(i)};
        device.name = "Cam" + std::to_string(i);
        responder.AddDevice(device);
    }
    return responder;
}

double Ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

// The figures of every search of one benchmark.
struct Bursts {
    std::vector<double> firstMs, lastMs;
    double lost = 0;
    void Add(double first, double last, double missing)
    {
        firstMs.push_back(first);
        lastMs.push_back(last);
        lost += missing;
    }
};

double Median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void Report(benchmark::State& state, const Bursts& bursts)
{
    state.counters["first_ms"] = Median(bursts.firstMs);
    state.counters["last_ms"] = Median(bursts.lastMs);
    state.counters["lost"] = bursts.lost / double(state.iterations());
}

void BM_BareRecvfrom(benchmark::State& state)
{
    const int burst = int(state.range(0));
    devsim::SimSearchResponder& responder = Responder(burst);
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    const int bytes = DeviceSearch::kReceiveBufferBytes;  // the same buffer as the engine's
    if (setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &bytes, sizeof bytes) != 0)
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
    setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(kLocal);
    bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(responder.Port());
    to.sin_addr.s_addr = htonl(kDefaultSearchDestination);
    const SearchRequest request = MakeSearchRequest(kLocal);

    Bursts bursts;
    for (auto _ : state) {
        std::uint8_t buffer[sizeof(SearchReply)];
        int got = 0;
        const Clock::time_point start = Clock::now();
        Clock::time_point first{}, last{};
        sendto(fd, &request, sizeof request, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        pollfd p{fd, POLLIN, 0};
        while (got < burst && poll(&p, 1, int(kQuiet.count())) > 0) {
            while (recvfrom(fd, buffer, sizeof buffer, MSG_DONTWAIT, nullptr, nullptr) > 0) {
                last = Clock::now();
                if (got++ == 0)
                    first = last;
            }
        }
        state.SetIterationTime(Ms(last - start) / 1000);
        bursts.Add(Ms(first - start), Ms(last - start), double(burst - got));
    }
    close(fd);
    Report(state, bursts);
    g_bareLastMs[burst] = Median(bursts.lastMs);
}

void BM_DeviceSearch(benchmark::State& state)
{
    const int burst = int(state.range(0));
    devsim::SimSearchResponder& responder = Responder(burst);
    tarvo::net::SetLocalIPv4AddressSource([] {
        return std::vector<tarvo::net::LocalIPv4Address>{{"lo", kLocal, true}};
    });

    std::mutex lock;  // guards the members below, as the dialog's queue lock
    std::vector<SearchReply> handed;
    handed.reserve(std::size_t(burst));
    Clock::time_point first{}, last{};
    DeviceSearch::Options options;
    options.settings.port = responder.Port();
    DeviceSearch search(options, [&](const SearchReply* reply) {
        if (!reply)
            return;
        const Clock::time_point now = Clock::now();
        std::lock_guard g(lock);
        if (handed.empty())
            first = now;
        last = now;
        handed.push_back(*reply);
    });

    Bursts bursts;
    for (auto _ : state) {
        {
            std::lock_guard g(lock);
            handed.clear();
        }
        const Clock::time_point start = Clock::now();
        search.Search();
        std::size_t seen = 0;
        Clock::time_point progress = Clock::now();
        for (;;) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            std::lock_guard g(lock);
            if (handed.size() != seen) {
                seen = handed.size();
                progress = Clock::now();
            }
            if (int(seen) == burst || Clock::now() - progress > kQuiet)
                break;
        }
        std::lock_guard g(lock);
        state.SetIterationTime(Ms(last - start) / 1000);
        bursts.Add(Ms(first - start), Ms(last - start), double(burst) - double(handed.size()));
    }
    search.Stop();
    tarvo::net::SetLocalIPv4AddressSource({});
    Report(state, bursts);
    state.counters["dropped_at_queue"] = double(search.DroppedDatagrams());
    if (g_bareLastMs.count(burst) && g_bareLastMs[burst] > 0)
        state.counters["last_ratio"] = Median(bursts.lastMs) / g_bareLastMs[burst];
}

void BM_SearchDialog(benchmark::State& state)
{
    const int burst = int(state.range(0));
    devsim::SimSearchResponder& responder = Responder(burst);
    // A suite home whose settings limit the search to loopback.
    const std::filesystem::path home =
        std::filesystem::temp_directory_path() / ("device_search_bench_" + std::to_string(::getpid()));
    std::filesystem::create_directories(home / "Data");
    std::ofstream(home / "Data" / "config.ini")
        << "[Discovery]\nport=" << responder.Port() << "\ninterfaces=127.0.0.1\n";
    ::setenv("TARVO_HOME", home.c_str(), 1);

    registerScoutlibDialogs();
    CVQ_ScanfDlg dlg(ui::WindowHandle::None);
    dlg.createModeless();
    const CSortListCtrl& list = dlg.List();
    Bursts bursts;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        dlg.sendMessage(ui::WM_COMMAND, ui::makeWParam(CVQ_ScanfDlg::IDC_SEARCH, ui::BN_CLICKED), 0);
        int rows = 0;
        Clock::time_point first{}, last{}, progress = Clock::now();
        while (rows < burst && Clock::now() - progress < kQuiet) {
            QApplication::processEvents(QEventLoop::AllEvents, 5);
            const int now = list.getItemCount();
            if (now != rows) {
                progress = last = Clock::now();
                if (rows == 0)
                    first = last;
                rows = now;
            }
        }
        state.SetIterationTime(Ms(last - start) / 1000);
        bursts.Add(Ms(first - start), Ms(last - start), double(burst - rows));
    }
    dlg.destroyWindow();
    ::unsetenv("TARVO_HOME");
    std::filesystem::remove_all(home);
    Report(state, bursts);
    state.counters["missing_rows"] = state.counters["lost"];
    if (g_bareLastMs.count(burst) && g_bareLastMs[burst] > 0)
        state.counters["last_ratio"] = Median(bursts.lastMs) / g_bareLastMs[burst];
}

}  // namespace

BENCHMARK(BM_BareRecvfrom)->Arg(1)->Arg(100)->Arg(1000)->Iterations(50)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeviceSearch)->Arg(1)->Arg(100)->Arg(1000)->Iterations(50)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchDialog)->Arg(1)->Arg(100)->Arg(1000)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    if (qgetenv("QT_QPA_PLATFORM").isEmpty())
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
