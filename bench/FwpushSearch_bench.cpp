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

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "CSettingDlg.h"
#include "CWebServerApp.h"
#include "SearchBurst.h"
#include "SimSearchResponder.h"
#include "lang/CLanguage2.h"
#include "ui/Codes.h"

void registerFwpushDialogs();
void registerFwpushResources();

namespace {

using namespace searchbench;

std::map<int, double> g_bareLastMs;  // by burst size, from the bare loop run first

// `burst` cameras, each answering once per request from 127.1.x.y.
devsim::SimSearchResponder& Cameras(int burst)
{
    return Responder(burst, [](int i, devsim::SimSearchDevice& device) {
        device.address = "127.1." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 1);
        device.deviceKind = "IPCAMERA";
        device.model = "SIM-IPC";
    });
}

void BM_BareRecvfrom(benchmark::State& state)
{
    RunBareRecvfrom(state, Cameras(int(state.range(0))).Port(), g_bareLastMs);
}

void BM_FwpushPage(benchmark::State& state)
{
    const int burst = int(state.range(0));
    // The page opens on the cameras' family.
    const SearchHome home("fwpush_search_bench", Cameras(burst).Port());
    std::ofstream(home.Path() / "settings.ini") << "[SETTING]\nServerAddr=127.0.0.1\nPort=8080\nUpgradeDeviceType=1\n";

    Bursts bursts;
    {
        fwpush::CSettingDlg page;
        page.createModeless();
        const CSortListCtrl& list = page.List();
        // The page searches as it opens: that round is over first.
        for (auto quiet = Clock::now() + kQuiet; Clock::now() < quiet;) {
            const int before = list.getItemCount();
            QApplication::processEvents(QEventLoop::AllEvents, 5);
            if (list.getItemCount() != before)
                quiet = Clock::now() + kQuiet;
        }
        bursts = WindowBursts(
            state, burst,
            [&] { page.sendMessage(ui::WM_COMMAND, ui::makeWParam(fwpush::CSettingDlg::kSearch, ui::BN_CLICKED), 0); },
            [&] { return list.getItemCount(); });
        page.destroyWindow();
    }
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
