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

#include <chrono>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "CVQ_ScanfDlg.h"
#include "SearchBurst.h"
#include "SimSearchResponder.h"
#include "discovery/DeviceSearch.h"
#include "net/LocalIPv4Addresses.h"
#include "ui/Codes.h"

void registerScoutlibDialogs();

namespace {

using namespace tarvo::discovery;
using namespace searchbench;

std::map<int, double> g_bareLastMs;  // by burst size, from the bare loop run first

// Simulated devices at 127.0.0.3 answering with `burst` replies per request.
devsim::SimSearchResponder& Devices(int burst)
{
    return Responder(burst, [](int, devsim::SimSearchDevice& device) { device.address = "127.0.0.3"; });
}

void BM_BareRecvfrom(benchmark::State& state)
{
    RunBareRecvfrom(state, Devices(int(state.range(0))).Port(), g_bareLastMs);
}

void BM_DeviceSearch(benchmark::State& state)
{
    const int burst = int(state.range(0));
    devsim::SimSearchResponder& responder = Devices(burst);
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
    bursts.Report(state);
    state.counters["dropped_at_queue"] = double(search.DroppedDatagrams());
    if (g_bareLastMs.count(burst) && g_bareLastMs[burst] > 0)
        state.counters["last_ratio"] = Median(bursts.lastMs) / g_bareLastMs[burst];
}

void BM_SearchDialog(benchmark::State& state)
{
    const int burst = int(state.range(0));
    const SearchHome home("device_search_bench", Devices(burst).Port());

    registerScoutlibDialogs();
    CVQ_ScanfDlg dlg(ui::WindowHandle::None);
    dlg.createModeless();
    const CSortListCtrl& list = dlg.List();
    const Bursts bursts = WindowBursts(
        state, burst,
        [&] { dlg.sendMessage(ui::WM_COMMAND, ui::makeWParam(CVQ_ScanfDlg::IDC_SEARCH, ui::BN_CLICKED), 0); },
        [&] { return list.getItemCount(); });
    dlg.destroyWindow();
    bursts.Report(state);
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
