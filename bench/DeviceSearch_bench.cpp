// The device search engine taking a burst of 1, 100 and 1,000 replies on
// loopback, beside a bare recvfrom loop taking the same burst, in turns in
// the same run: five rounds, each of ten searches by the engine and ten by
// the loop, the one going first turning each round. A search: the request
// goes out, the simulated devices answer at once, and the replies are
// handed over (to a callback that copies each into a locked vector, as the
// search dialog does).
//
// Run: scripts/bench device-search   (or build/bench/bench/DeviceSearch_bench)
//
// Time (manual): the engine's Search call to the last reply handed over,
// the median of the rounds; the bare loop's from its sendto. Counters,
// each the median of the rounds with _min and _max: first_ms and last_ms,
// medians of a round's searches; lost, replies missing per search; the
// bare loop's as bare_first_ms, bare_last_ms and bare_lost; last_ratio,
// the round's last_ms over the bare loop's; and
// dropped_at_queue (datagrams the engine's full queue dropped, over the
// run). Goals: last_ratio at most 1.5 at each burst, lost 0 at 1,000.
//
// BM_SearchDialog then runs the same bursts through the search dialog
// (offscreen), five rounds of four searches in turns with the bare loop:
// the Search button to the last row listed. Counters as above, missing
// rows per search as missing_rows. Goal: 1,000 rows listed (missing_rows 0)
// within 1 s (last_ms at most 1,000).

#include <benchmark/benchmark.h>

#include <QApplication>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/SearchBurst.h"
#include "discovery/DeviceSearch.h"
#include "net/LocalIPv4Addresses.h"
#include "scoutlib/CVQ_ScanfDlg.h"
#include "sim/SimSearchResponder.h"
#include "ui/Codes.h"

void registerScoutlibDialogs();

namespace {

using namespace tarvo::discovery;
using namespace searchbench;

// Simulated devices at 127.0.0.3 answering with `burst` replies per request.
devsim::SimSearchResponder& Devices(int burst)
{
    return Responder(burst, [](int, devsim::SimSearchDevice& device) { device.address = "127.0.0.3"; });
}

// "device-search <side>, <burst> replies"
std::string Row(const char* side, int burst)
{
    return std::string("device-search ") + side + ", " + std::to_string(burst) + (burst == 1 ? " reply" : " replies");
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

    const auto engine = [&](int searches) {
        Bursts bursts;
        for (int i = 0; i < searches; ++i) {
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
            bursts.Add(Ms(first - start), Ms(last - start), double(burst) - double(handed.size()));
        }
        return bursts;
    };
    const Turns turns = InTurns(state, responder.Port(), burst, 10, engine);
    search.Stop();
    tarvo::net::SetLocalIPv4AddressSource({});
    Report(state, turns, "lost");
    state.counters["dropped_at_queue"] = double(search.DroppedDatagrams());
    const std::string row = Row("engine", burst);
    benchanchor::ReportGoal(state, row, "last_ratio", turns.LastRatio(), {benchanchor::Goal::kAtMost, 1.5});
    if (burst == 1000)
        benchanchor::ReportGoal(state, row, "lost", turns.ours.lost, {benchanchor::Goal::kAtMost, 0});
}

void BM_SearchDialog(benchmark::State& state)
{
    const int burst = int(state.range(0));
    const std::uint16_t port = Devices(burst).Port();
    const SearchHome home("device_search_bench", port);

    registerScoutlibDialogs();
    CVQ_ScanfDlg dlg(ui::WindowHandle::None);
    dlg.createModeless();
    const CSortListCtrl& list = dlg.List();
    const Turns turns = InTurns(state, port, burst, 4, [&](int searches) {
        return WindowBursts(
            burst, searches,
            [&] { dlg.sendMessage(ui::WM_COMMAND, ui::makeWParam(CVQ_ScanfDlg::IDC_SEARCH, ui::BN_CLICKED), 0); },
            [&] { return list.getItemCount(); });
    });
    dlg.destroyWindow();
    Report(state, turns, "missing_rows");
    if (burst == 1000) {
        const std::string row = Row("dialog", burst);
        benchanchor::ReportGoal(state, row, "last_ms", turns.ours.lastMs, {benchanchor::Goal::kAtMost, 1000});
        benchanchor::ReportGoal(state, row, "missing_rows", turns.ours.lost, {benchanchor::Goal::kAtMost, 0});
    }
}

}  // namespace

BENCHMARK(BM_DeviceSearch)->Arg(1)->Arg(100)->Arg(1000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchDialog)->Arg(1)->Arg(100)->Arg(1000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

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
