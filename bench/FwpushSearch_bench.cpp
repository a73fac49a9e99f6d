// Fwpush's upgrade page listing a search burst of 1, 100 and 1,000 camera
// replies on loopback, beside a bare recvfrom loop taking the same burst, in
// turns in the same run: five rounds, each of four searches by the page and
// four by the loop, the one going first turning each round. Each simulated
// device answers from its own loopback address (127.1.x.y), as the page
// lists one row per address.
//
// Run: scripts/bench fwpush-search   (or build/bench/bench/FwpushSearch_bench)
//
// Time (manual): the page's Search button (offscreen) to the last row
// listed, the median of the rounds; the bare loop's from the request's
// sendto to the last reply received. Counters, each the median of the
// rounds with _min and _max: first_ms and last_ms, medians of a round's
// searches; missing_rows per search; the bare loop's as bare_first_ms,
// bare_last_ms and bare_lost; last_ratio, the round's last_ms over the bare
// loop's. Goal: 1,000 rows listed (missing_rows 0) within 1 s (last_ms at
// most 1,000).

#include <benchmark/benchmark.h>

#include <QApplication>

#include <fstream>
#include <string>

#include "bench/SearchBurst.h"
#include "fwpush/app/CSettingDlg.h"
#include "fwpush/app/CWebServerApp.h"
#include "lang/CLanguage2.h"
#include "sim/SimSearchResponder.h"
#include "ui/Codes.h"

void registerFwpushDialogs();
void registerFwpushResources();

namespace {

using namespace searchbench;

// `burst` cameras, each answering once per request from 127.1.x.y.
devsim::SimSearchResponder& Cameras(int burst)
{
    return Responder(burst, [](int i, devsim::SimSearchDevice& device) {
        device.address = "127.1." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 1);
        device.deviceKind = "IPCAMERA";
        device.model = "SIM-IPC";
    });
}

void BM_FwpushPage(benchmark::State& state)
{
    const int burst = int(state.range(0));
    // The page opens on the cameras' family.
    const std::uint16_t port = Cameras(burst).Port();
    const SearchHome home("fwpush_search_bench", port);
    std::ofstream(home.Path() / "settings.ini") << "[SETTING]\nServerAddr=127.0.0.1\nPort=8080\nUpgradeDeviceType=1\n";

    Turns turns;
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
        turns = InTurns(state, port, burst, 4, [&](int searches) {
            return WindowBursts(
                burst, searches,
                [&] {
                    page.sendMessage(ui::WM_COMMAND, ui::makeWParam(fwpush::CSettingDlg::kSearch, ui::BN_CLICKED), 0);
                },
                [&] { return list.getItemCount(); });
        });
        page.destroyWindow();
    }
    Report(state, turns, "missing_rows");
    if (burst == 1000) {
        const char* row = "fwpush-search page, 1000 replies";
        benchanchor::ReportGoal(state, row, "last_ms", turns.ours.lastMs, {benchanchor::Goal::kAtMost, 1000});
        benchanchor::ReportGoal(state, row, "missing_rows", turns.ours.lost, {benchanchor::Goal::kAtMost, 0});
    }
}

}  // namespace

BENCHMARK(BM_FwpushPage)->Arg(1)->Arg(100)->Arg(1000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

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
