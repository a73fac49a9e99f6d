// The log management's alarm query: ALARM of 1,000,000 rows over a year;
// one day (about 2,700 rows) and one month (about 82,000) from the click on
// Query to the result list filled, beside the sqlcipher shell running the
// same statement on the same file in the same run (its start-up, which
// derives the key, timed apart).
//
// Five rounds in turns (shell start, shell query, ours). Counters, each the
// median with _min and _max: query_ms (ours), shell_query_ms,
// shell_start_ms, ratio (query_ms over shell_query_ms) and ratio_net (the
// same over shell_query_ms - shell_start_ms); goal: 3 at most, printed
// with met or missed.

#include <QApplication>
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/BenchRounds.h"
#include "lang/CLanguage2.h"
#include "sharedwindows/CLogManage.h"
#include "store/AccessDb.h"
#include "store/StoreSchema.h"
#include "store/StoreSettings.h"
#include "ui/Codes.h"
#include "ui/Messages.h"
#include "ui/controls/DateTimeCtrl.h"
#include "ui/controls/ListCtrl.h"

void registerClientResources();
void registerClientDialogs();

namespace fs = std::filesystem;
using namespace tarvo::store;

namespace {

constexpr int kRows = 1000000;
constexpr int kYearSeconds = 365 * 86400;

const fs::path& Home()
{
    static const fs::path home = fs::temp_directory_path() / ("tarvo_logquery_bench_" + std::to_string(::getpid()));
    return home;
}

double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// The shell on the alarm database with the key and `sql`, its output
// dropped; its seconds, -1 on failure.
double RunShell(const std::string& sql)
{
    const fs::path script = Home() / "script.sql";
    {
        std::ofstream f(script);
        f << "PRAGMA key = '" << GetStoreSettings().password << "';\n"
          << sql << "\n";
    }
    const std::string cmd =
        "sqlcipher -batch '" + DatabasePath(StoreDb::Alarm) + "' < '" + script.string() + "' > /dev/null";
    const auto start = std::chrono::steady_clock::now();
    const int status = std::system(cmd.c_str());
    return status == 0 ? Seconds(start) : -1;
}

// A new installation whose ALARM holds kRows rows spread evenly over 2025.
bool CreateAlarms()
{
    fs::create_directories(Home());
    StoreSettings settings;
    settings.homeDir = Home().string();
    SetStoreSettings(settings);
    for (const auto& [db, kind] : {std::pair{StoreDb::System, StoreSchema::Kind::System},
                                   std::pair{StoreDb::Alarm, StoreSchema::Kind::Alarm}}) {
        ConnectionHandle created;
        if (OpenDatabaseConnection(created, DatabasePath(db), settings.password, &StoreSchema::Get(kind)) != 1)
            return false;
        CloseDatabaseConnection(created);
    }
    const std::string step = std::to_string(kYearSeconds) + " / " + std::to_string(kRows);
    return RunShell("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < " +
                    std::to_string(kRows) +
                    ") INSERT INTO [ALARM] ([DATE], [TIME], [TYPE], [DEVICE], [USER]) "
                    "SELECT date('2025-01-01', '+' || (i * " +
                    step + " / 86400) || ' days'), "
                           "time(i * " +
                    step + " % 86400, 'unixepoch'), CAST(i % 12 AS TEXT), "
                           "'Camera ' || (i % 64), 'admin' FROM n;") >= 0;
}

// The dialog's statement with the bounds written in.
std::string ShellQuery(const std::string& firstDay, const std::string& lastDay)
{
    std::string sql = CLogManage::AlarmQuery(0);
    for (const std::string& value :
         {firstDay, lastDay, firstDay + " 00:00:00", lastDay + " 23:59:59"}) {
        const size_t at = sql.find('?');
        sql.replace(at, 1, "'" + value + "'");
    }
    return sql + ";";
}

void SetBound(CLogManage& d, int dateId, int timeId, QDate day, QTime time)
{
    ui::DateTimeCtrl(d.getDlgItem(dateId)).setTime(QDateTime(day, QTime(0, 0)));
    ui::DateTimeCtrl(d.getDlgItem(timeId)).setTime(QDateTime(day, time));
}

// range(0): the days queried, from 2025-06-01.
void AlarmQueryBesideShell(benchmark::State& state)
{
    constexpr int kRounds = 5;
    const QDate first(2025, 6, 1);
    const QDate last = first.addDays(state.range(0) - 1);
    CLogManage dialog(ui::WindowHandle::None, 285, [](int type) { return QString::number(type); });
    dialog.createModeless();
    SetBound(dialog, CLogManage::kStartDate, CLogManage::kStartTime, first, QTime(0, 0, 0));
    SetBound(dialog, CLogManage::kEndDate, CLogManage::kEndTime, last, QTime(23, 59, 59));
    const ui::ListCtrl list(dialog.getDlgItem(CLogManage::kResultList));
    const QWidget* queryButton = dialog.control(CLogManage::kQuery);
    const std::string sql = ShellQuery(first.toString(Qt::ISODate).toStdString(),
                                       last.toString(Qt::ISODate).toStdString());

    std::vector<double> ours, shell, startup, ratio, net;
    int rows = 0;
    for (auto _ : state) {
        for (int round = 0; round < kRounds; ++round) {
            const double s0 = RunShell("SELECT count(*) FROM sqlite_master;");
            const double s1 = RunShell(sql);
            const auto start = std::chrono::steady_clock::now();
            dialog.sendMessage(ui::WM_COMMAND, ui::makeWParam(CLogManage::kQuery, ui::BN_CLICKED), 0);
            // The rows are read on a worker; the button is back once they are listed.
            // Sleeps until the worker's result arrives (with a time limit, processEvents
            // would return at once when nothing is pending, and the thread would spin).
            while (!queryButton->isEnabled())
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            const double query = Seconds(start);
            rows = list.getItemCount();
            if (s0 < 0 || s1 < 0 || rows == 0) {
                state.SkipWithError(rows == 0 ? "the query listed nothing" : "sqlcipher shell failed");
                return;
            }
            ours.push_back(query * 1000);
            shell.push_back(s1 * 1000);
            startup.push_back(s0 * 1000);
            ratio.push_back(query / s1);
            if (s1 > s0) net.push_back(query / (s1 - s0));
        }
        state.SetIterationTime(benchanchor::SpreadOf(ours).median / 1000);
    }
    dialog.destroyWindow();
    benchanchor::SetSpread(state, "query_ms", ours);
    benchanchor::SetSpread(state, "shell_query_ms", shell);
    benchanchor::SetSpread(state, "shell_start_ms", startup);
    benchanchor::SetSpread(state, "ratio", ratio);
    benchanchor::ReportGoal(state, "log-query, " + std::to_string(state.range(0)) + " days", "ratio_net", net,
                            {benchanchor::Goal::kAtMost, 3});
    state.counters["rows"] = rows;
}

}  // namespace

BENCHMARK(AlarmQueryBesideShell)->Arg(1)->Arg(30)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    registerClientResources();
    registerClientDialogs();
    CLanguage2::setResourceRoot(QStringLiteral(TARVO_SOURCE_DIR "/resources"));
    CLanguage2::instance()->SetInitLang(6, QStringLiteral("client"));
    CLanguage2::instance()->SetLang(CLanguage2::kDefaultLang);
    if (!CreateAlarms() || OpenAlarmDatabase() != 1 || OpenSystemDatabase() != 1) {
        std::fprintf(stderr, "cannot create the alarm database\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    CloseDatabases();
    std::error_code ignored;
    fs::remove_all(Home(), ignored);
    return 0;
}
