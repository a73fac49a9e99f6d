// Batch configuration: a schedule saved on 1,000 ticked channels, from the
// click on Save to the rows committed and the dialog answering input again,
// beside the sqlcipher shell running the same 1,000 UPDATEs in one
// transaction on a copy of the file in the same run (its start-up, which
// derives the key, timed apart).
//
// Five rounds in turns (the shell's start and updates, then ours; every
// other round ours first). Counters, each the median with _min and _max:
// save_ms (ours), answer_ms (the dialog's next input handled after Save
// returned), shell_update_ms, shell_start_ms, ratio (save_ms + answer_ms
// over shell_update_ms) and ratio_net (the same over shell_update_ms -
// shell_start_ms, paired within the round); goal: ratio_net 3 at most,
// printed with met or missed.

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/BenchRounds.h"
#include "client/dialogs/CDevBatchConfig.h"
#include "client/dialogs/IDeviceConfigFrame.h"
#include "devicemodel/DeviceMap.h"
#include "devicemodel/ScheduleList.h"
#include "devicemodel/TriggerMap.h"
#include "lang/CLanguage2.h"
#include "store/AccessDb.h"
#include "toolkit/Skin.h"
#include "ui/Codes.h"
#include "ui/Messages.h"

// Builds an encrypted database of encoders and channels in a per-process temporary directory, then
// drives the batch dialog over it through a stub frame. main writes and closes the database before
// the benchmark opens it again, so the device map loads committed rows. Each round copies that
// file, lets the sqlcipher shell update the copy and the dialog update the original, and checks
// the outcome before keeping any timing. The dialog, the frame and the final check share one
// device map.
void registerClientResources();
void registerClientDialogs();

namespace fs = std::filesystem;
using namespace tarvo::store;

namespace {

// The store opens the file with this key and RunShell puts the same key into its script, so both
// must use this constant.
constexpr const char* kPassword = "batch-config-key";
// The count of 4 channels is also written out in WriteInstallation, Updates and the source checks,
// and the ID formula in Updates depends on it. Changing it means changing them all.
constexpr int kEncoders = 250;  // 4 channels each: 1,000 sources

// The process ID keeps concurrent runs out of each other's files, and the static makes every call
// return the same path.
const fs::path& Home()
{
    static const fs::path home = fs::temp_directory_path() / ("tarvo_batch_bench_" + std::to_string(::getpid()));
    return home;
}
std::string DbPath() { return (Home() / "system data.accdb").string(); }
std::string CopyPath() { return (Home() / "copy.accdb").string(); }

// Numbers the devices in steps of 10, each encoder followed by its channels: encoder 0 gets 10 and
// its channels 20 to 50, encoder 1 gets 60 and its channels 70 to 100. The first statement that
// fails ends both loops, and COMMIT is then not run.
bool WriteInstallation(const ConnectionHandle& conn)
{
    const std::string insert = "INSERT INTO [Device] ([ID], [Type], [ParentID], [ChannelNum], [ChannelCount], [Host], "
                               "[Name]) VALUES (?, ?, ?, ?, ?, ?, ?)";
    bool ok = ExecuteSql(conn, "BEGIN") == 1;
    int32_t id = 0;
    for (int e = 0; e < kEncoders && ok; ++e) {
        id += 10;
        // Kept because id moves on with each channel, while all four must refer to their encoder.
        const int32_t parent = id;
        ok = ExecuteSql(conn, insert, {id, 1, 0, 0, 4, "10.1." + std::to_string(e / 250) + "." + std::to_string(e % 250), "Encoder " + std::to_string(e)}) == 1;
        for (int c = 1; c <= 4 && ok; ++c) {
            id += 10;
            ok = ExecuteSql(conn, insert, {id, 2, parent, c, 0, std::string(), "Encoder " + std::to_string(e) + " channel " + std::to_string(c)}) == 1;
        }
    }
    return ok && ExecuteSql(conn, "COMMIT") == 1;
}

// Answers the dialog's questions so that nothing stops a save: every right is granted and every
// name and address counts as unique.
class BenchFrame : public client::IDeviceConfigFrame {
public:
    explicit BenchFrame(devicemodel::DeviceMap& devices) : m_devices(devices)
    {
        devicemodel::WeekScheduleRecord night;
        // The dialog's save and the shell's UPDATEs must write the same value, so this ID has to
        // match the 3 in Updates' argument and in the check after each round.
        night.ID = 3;
        night.Name = u"Night";
        m_schedules.Records().push_back(night);
    }
    devicemodel::DeviceMap& Devices() override { return m_devices; }
    devicemodel::ScheduleList& Schedules() override { return m_schedules; }
    devicemodel::TriggerMap& Triggers() override { return m_triggers; }
    bool HasRight(uint32_t) override { return true; }
    int IsDeviceNameUnique(const std::u16string&, uint32_t) override { return 1; }
    int IsDeviceAddressUnique(const std::u16string&, int32_t, uint32_t) override { return 1; }
    std::u16string DefaultDevicePassword() override { return {}; }
    // Errors raised here show nothing, so the benchmark finds a failed save through its own checks
    // after the click.
    void ShowErrorBox(const std::u16string&) override {}

private:
    // Held by reference, so the map must outlive the frame.
    devicemodel::DeviceMap& m_devices;
    devicemodel::ScheduleList m_schedules;
    devicemodel::TriggerMap m_triggers;
};

double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// The shell on the copy with the key and `sql`; its seconds, -1 on failure.
double RunShell(const std::string& sql)
{
    const fs::path script = Home() / "script.sql";
    {
        // The inner scope closes the stream, which flushes the script to disk before the shell
        // reads it.
        std::ofstream f(script);
        // The key has to come before any statement that reads the encrypted file.
        f << "PRAGMA key = '" << kPassword << "';\n"
          << sql << "\n";
    }
    const std::string cmd = "sqlcipher -batch '" + CopyPath() + "' < '" + script.string() + "' > /dev/null";
    const auto start = std::chrono::steady_clock::now();
    const int status = std::system(cmd.c_str());
    return status == 0 ? Seconds(start) : -1;
}

// Rebuilds the channel IDs that WriteInstallation assigned, skipping the encoders: e = 1, c = 2
// gives (5 + 2 + 1) * 10 = 80, the second channel of encoder 60.
std::string Updates(int schedule)
{
    std::string sql = "BEGIN;\n";
    for (int e = 0; e < kEncoders; ++e)
        for (int c = 1; c <= 4; ++c)
            sql += "UPDATE [Device] SET [RecScheduleID] = " + std::to_string(schedule) +
                   " WHERE [ID] = " + std::to_string((e * 5 + c + 1) * 10) + ";\n";
    return sql + "COMMIT;";
}

void BatchSaveBesideShell(benchmark::State& state)
{
    constexpr int kRounds = 5;
    ConnectionHandle conn;
    if (!OpenDatabaseConnection(conn, DbPath(), kPassword, &StoreSchema::Get(StoreSchema::Kind::System))) {
        state.SkipWithError("cannot open the database");
        return;
    }
    devicemodel::DeviceMap devices(conn, {});
    devices.LoadDevices();
    BenchFrame frame(devices);
    client::CDevBatchConfig dialog(frame, 1);
    dialog.createModeless();
    // The file holds 1,250 devices, but only the 1,000 channels may be listed; otherwise the two
    // sides would update different numbers of rows.
    if (dialog.SourceCount() != kEncoders * 4) {
        state.SkipWithError("the batch dialog does not list every channel");
        return;
    }
    for (int row = 0; row < dialog.SourceCount(); ++row) dialog.SetTicked(row, true);
    auto* schedules = dialog.control<QComboBox>(client::CDevBatchConfig::kSchedule);
    auto* save = dialog.control<QAbstractButton>(client::CDevBatchConfig::kSaveSchedule);

    std::vector<double> saved, answer, update, startup, ratio, net;
    for (auto _ : state) {
        for (int round = 0; round < kRounds; ++round) {
            // Copied before either side runs, so both start from the same rows whichever goes
            // first.
            fs::copy_file(DbPath(), CopyPath(), fs::copy_options::overwrite_existing);
            double s0 = 0, s1 = 0, ours = 0, answered = 0;
            bool ran = false;
            const auto runShell = [&] {
                // Reading the schema makes the shell derive the key and open the file, so this run
                // costs the start-up without the updates.
                s0 = RunShell("SELECT count(*) FROM sqlite_master;");
                s1 = RunShell(Updates(round % 2 ? 0 : 3));
            };
            const auto runOurs = [&] {
                // Entry 0 stands for schedule ID 0 and entry 1 for Night, ID 3. Alternating them
                // makes every round change the stored value.
                schedules->setCurrentIndex(round % 2 ? 0 : 1);
                dialog.sendMessage(ui::WM_COMMAND,
                                   ui::makeWParam(client::CDevBatchConfig::kSchedule, ui::CBN_SELCHANGE), 0);
                // The selection is already made, so only the click on Save is timed.
                const auto start = std::chrono::steady_clock::now();
                save->click();
                ours = Seconds(start);
                ran = !save->isEnabled();
                // The next input: a selection change handled by the dialog.
                const auto next = std::chrono::steady_clock::now();
                // Work that the save left in the event queue counts towards the answer time.
                QApplication::processEvents();
                dialog.sendMessage(ui::WM_COMMAND,
                                   ui::makeWParam(client::CDevBatchConfig::kSchedule, ui::CBN_SELCHANGE), 0);
                answered = Seconds(next);
            };
            if (round % 2) {
                runOurs();
                runShell();
            } else {
                runShell();
                runOurs();
            }
            if (s0 < 0 || s1 < 0 || !ran) {
                state.SkipWithError(s0 < 0 || s1 < 0 ? "sqlcipher shell failed" : "Save did not run");
                return;
            }
            // A disabled button ignores click() and stays disabled, so the button's state alone
            // does not prove a save. Device 20, the first channel, must also carry this round's
            // schedule.
            if (devices.Find(20)->GetRecScheduleID() != (round % 2 ? 0 : 3)) {
                state.SkipWithError("the sources were not changed");
                return;
            }
            saved.push_back(ours * 1000);
            answer.push_back(answered * 1000);
            update.push_back(s1 * 1000);
            startup.push_back(s0 * 1000);
            ratio.push_back((ours + answered) / s1);
            // A round whose start-up took as long as its updates has no usable difference and is
            // left out of net only. With s0 = 0.20, s1 = 0.25 and 0.10 s for ours, ratio is 0.4
            // and the net ratio 2.
            if (s1 > s0) net.push_back((ours + answered) / (s1 - s0));
        }
        // Manual time is given in seconds, while saved holds milliseconds.
        state.SetIterationTime(benchanchor::SpreadOf(saved).median / 1000);
    }
    dialog.destroyWindow();
    benchanchor::SetSpread(state, "save_ms", saved);
    benchanchor::SetSpread(state, "answer_ms", answer);
    benchanchor::SetSpread(state, "shell_update_ms", update);
    benchanchor::SetSpread(state, "shell_start_ms", startup);
    benchanchor::SetSpread(state, "ratio", ratio);
    benchanchor::ReportGoal(state, "batch-config", "ratio_net", net, {benchanchor::Goal::kAtMost, 3});
    state.counters["sources"] = kEncoders * 4;
    CloseDatabaseConnection(conn);
}

}  // namespace

// The rounds are counted inside the single iteration. A second one would begin by setting schedule
// 3 on rows that round 4 had already left at 3.
BENCHMARK(BatchSaveBesideShell)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // Qt reads the platform variable during construction, so the default is set first; a value
    // from the caller is kept.
    QApplication app(argc, argv);
    registerClientResources();
    registerClientDialogs();
    CLanguage2::setResourceRoot(QStringLiteral(TARVO_SOURCE_DIR "/resources"));
    CLanguage2::instance()->SetInitLang(6, QStringLiteral("client"));
    CLanguage2::instance()->SetLang(CLanguage2::kDefaultLang);
    SetSkin(2052);
    fs::remove_all(Home());
    fs::create_directories(Home());
    {
        ConnectionHandle conn;
        const bool ok = OpenDatabaseConnection(conn, DbPath(), kPassword,
                                               &StoreSchema::Get(StoreSchema::Kind::System)) &&
                        WriteInstallation(conn);
        // Closed on failure too, and before the benchmark opens its own connection to the file.
        CloseDatabaseConnection(conn);
        if (!ok) {
            std::fprintf(stderr, "cannot write the installation: %s\n", LastDatabaseError().c_str());
            return 1;
        }
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    fs::remove_all(Home());
    // The exit code reports only whether the installation was written; a missed goal shows in the
    // printed result.
    return 0;
}
