// Fwpush's upgrade page listing a search burst of 1, 100 and 1,000 camera
// replies on loopback, beside a bare recvfrom loop taking the same burst in
// the same run. Each simulated device answers from its own loopback address
// (127.1.x.y), as the page lists one row per address.
//
// Run: scripts/bench fwpush-search   (or build/bench/bench/FwpushSearch_bench)
//
// Time (manual): BM_BareRecvfrom, the request's sendto to the last reply
// received; BM_FwpushPage, the page's Search button (offscreen) to the last
// row listed. Counters: first_ms and last_ms, medians over the searches;
// lost (bare loop) or missing_rows (page) per search, mean; for the page
// last_ratio = its last_ms over the bare loop's. Goal: 1,000 rows listed
// (missing_rows 0) within 1 s.

#include <benchmark/benchmark.h>

#include <QApplication>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "CSettingDlg.h"
#include "CWebServerApp.h"
#include "SimSearchResponder.h"
#include "discovery/DeviceSearch.h"
#include "lang/CLanguage2.h"
#include "ui/Codes.h"

void registerFwpushDialogs();
void registerFwpushResources();

namespace {

using namespace tarvo::discovery;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kLocal = 0x7F000001;  // 127.0.0.1
constexpr auto kQuiet = std::chrono::milliseconds(500);  // a burst is over after this long without a reply

std::map<int, double> g_bareLastMs;  // by burst size, from the bare loop run first

// `burst` cameras, each answering once per request from 127.1.x.y.
devsim::SimSearchResponder& Responder(int burst)
{
    static devsim::SimSearchResponder responder;
    if (responder.Port() == 0)
        responder.Start();
    responder.ClearDevices();
    for (int i = 0; i < burst; ++i) {
        devsim::SimSearchDevice device;
        device.address = "127.1." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 1);
        device.deviceKind = "IPCAMERA";
        device.model = "SIM-IPC";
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

double Median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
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
    void Report(benchmark::State& state, const char* lostName) const
    {
        state.counters["first_ms"] = Median(firstMs);
        state.counters["last_ms"] = Median(lastMs);
        state.counters[lostName] = lost / double(state.iterations());
    }
};

void BM_BareRecvfrom(benchmark::State& state)
{
    const int burst = int(state.range(0));
    devsim::SimSearchResponder& responder = Responder(burst);
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    const int bytes = DeviceSearch::kReceiveBufferBytes;  // the same buffer as the page's search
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
    bursts.Report(state, "lost");
    g_bareLastMs[burst] = Median(bursts.lastMs);
}

void BM_FwpushPage(benchmark::State& state)
{
    const int burst = int(state.range(0));
    devsim::SimSearchResponder& responder = Responder(burst);
    // A home whose settings limit the search to loopback and open the page
    // on the cameras' family.
    const std::filesystem::path home =
        std::filesystem::temp_directory_path() / ("fwpush_search_bench_" + std::to_string(::getpid()));
    std::filesystem::create_directories(home / "Data");
    std::ofstream(home / "Data" / "config.ini")
        << "[Discovery]\nport=" << responder.Port() << "\ninterfaces=127.0.0.1\n";
    std::ofstream(home / "settings.ini") << "[SETTING]\nServerAddr=127.0.0.1\nPort=8080\nUpgradeDeviceType=1\n";
    ::setenv("TARVO_HOME", home.c_str(), 1);

    Bursts bursts;
    {
        fwpush::CSettingDlg page;
        page.createModeless();
        const fwpush::CSortListCtrl& list = page.List();
        // The page searches as it opens: that round is over first.
        for (auto quiet = Clock::now() + kQuiet; Clock::now() < quiet;) {
            const int before = list.getItemCount();
            QApplication::processEvents(QEventLoop::AllEvents, 5);
            if (list.getItemCount() != before)
                quiet = Clock::now() + kQuiet;
        }
        for (auto _ : state) {
            const Clock::time_point start = Clock::now();
            page.sendMessage(ui::WM_COMMAND, ui::makeWParam(fwpush::CSettingDlg::kSearch, ui::BN_CLICKED), 0);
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
        page.destroyWindow();
    }
    ::unsetenv("TARVO_HOME");
    std::filesystem::remove_all(home);
    bursts.Report(state, "missing_rows");
    if (g_bareLastMs.count(burst) && g_bareLastMs[burst] > 0)
        state.counters["last_ratio"] = Median(bursts.lastMs) / g_bareLastMs[burst];
}

}  // namespace

BENCHMARK(BM_BareRecvfrom)->Arg(1)->Arg(100)->Arg(1000)->Iterations(50)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FwpushPage)->Arg(1)->Arg(100)->Arg(1000)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    if (qgetenv("QT_QPA_PLATFORM").isEmpty())
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    fwpush::TheLXApp().InitInstance(nullptr, nullptr, u"", 0);
    CLanguage2::instance()->SetInitLang(10);
    registerFwpushDialogs();
    registerFwpushResources();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
