// Alarm intake under load, through the path a device's alarm takes: the
// device event callback (as Devlink's threads call it) posts to a frame
// window of the window layer, the frame feeds the alarm queue, the alarm
// queue thread lists each alarm (sendTimeout to the GUI thread) and stores
// its ALARM row (linkage "store + list").
//
// 1. Burst: 2,000 camera objects raise one alarm each within 1 s; the time
//    from the first alarm until every row is listed, and until every row is
//    stored, beside the sqlcipher shell inserting the same 2,000 ALARM rows
//    one statement each into the same kind of file in the same run.
// 2. Rate: 2,000 alarms at 100 a second; event-to-row latency p50 and p99.
// Goals: stored within 1.5 times the shell's time; p99 under 100 ms.

#include <QApplication>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

#include "client/shell/AlarmFeed.h"
#include "client/shell/AlarmIntake.h"
#include "client/shell/AlarmList.h"
#include "client/shell/AlarmMessages.h"
#include "client/shell/ShellClock.h"
#include "client/store/CIPCamera.h"
#include "client/store/DeviceEventCallback.h"
#include "client/store/DeviceServices.h"
#include "client/store/TriggerMap.h"
#include "store/AccessDb.h"
#include "store/ClientDatabases.h"
#include "store/StoreSettings.h"
#include "ui/Dispatcher.h"
#include "ui/Wnd.h"

namespace fs = std::filesystem;
namespace store = tarvo::store;
using Clock = std::chrono::steady_clock;
using namespace client;

namespace {

constexpr int kDevices = 2000;
constexpr int kInjectors = 4;
constexpr uint32_t kSentinelId = 99990;

const fs::path& Home()
{
    static const fs::path home = fs::temp_directory_path() / ("tarvo_alarm_bench_" + std::to_string(::getpid()));
    return home;
}

uint32_t DeviceId(int i) { return static_cast<uint32_t>(10 * (i + 1)); }

class NoTexts : public ITextSource {
public:
    std::u16string TranslateString(int) override { return u"alarm"; }
};

// Rows counted, with the time each device's row was appended.
class TimedList : public IReportList {
public:
    int GetItemCount() override { return count; }
    void DeleteAllItems() override { count = 0; }
    void AppendRow(const std::vector<std::u16string>&, int) override { ++count; }
    int count = 0;
};

// The frame: device events to the alarm queue as the main frame feeds
// them, rows from the alarm thread onto its list.
class BenchFrame : public ui::Wnd, public IAlarmFrame {
public:
    static constexpr ui::MsgId kMsgAddAlarmLine = ui::WM_USER + 0x300;

    struct Line {
        const AlarmQueueEntry* entry;
        std::time_t now;
    };

    ui::LResult windowProc(ui::MsgId m, ui::WParam w, ui::LParam l) override
    {
        if (m == kMsgDeviceEvent) {
            const uint32_t id = DeviceEventId(l);
            const auto type = AlarmTypeOfEventClass(static_cast<uint32_t>(w >> 16));
            if (type && id % 10 == 0 && id / 10 >= 1 && id / 10 <= devices->size()) {
                intake->Feed(*type, DeviceEventStream(l), *(*devices)[id / 10 - 1], u"admin");
                if (++fed == static_cast<int>(devices->size()))
                    intake->Feed(kAlarmInput, 0, *sentinel, u"admin");  // behind every alarm
            }
            return 0;
        }
        if (m == kMsgAddAlarmLine) {
            const auto* line = reinterpret_cast<const Line*>(l);
            AddAlarmLine(list, texts, *line->entry, line->now);
            const uint32_t id = line->entry->deviceId;
            if (id != kSentinelId && id / 10 >= 1 && id / 10 <= rowTimes.size())
                rowTimes[id / 10 - 1] = Clock::now();
            if (++rows == static_cast<int>(devices->size()))
                allListed = Clock::now();
            return 0;
        }
        if (m == kMsgAlarmPopup && w == kSentinelId) {
            allStored = Clock::now();
            done = true;
            return 0;
        }
        return ui::Wnd::windowProc(m, w, l);
    }
    void SendAlarmLine(const AlarmQueueEntry& entry, std::time_t now) override
    {
        Line line{&entry, now};
        ui::sendTimeout(handle(), kMsgAddAlarmLine, 0, reinterpret_cast<ui::LParam>(&line), nullptr, 5000);
    }
    void ShowStoreFailure(const char* table) override { std::fprintf(stderr, "%s rows not stored\n", table); }

    AlarmIntake* intake = nullptr;
    const std::vector<std::unique_ptr<CIPCamera>>* devices = nullptr;
    CIPCamera* sentinel = nullptr;
    TimedList list;
    NoTexts texts;
    int fed = 0;
    int rows = 0;
    std::vector<Clock::time_point> rowTimes;
    Clock::time_point allListed, allStored;
    bool done = false;
};

// Fresh database files with their schemas (only a first run makes them),
// closed.
void FreshAlarmDatabase()
{
    store::CloseDatabases();
    fs::remove(store::DatabasePath(store::StoreDb::System));
    fs::remove(store::DatabasePath(store::StoreDb::Alarm));
    if (!store::CreateClientDatabases({"admin", "admin"}))
        std::fprintf(stderr, "cannot make the databases: %s\n", store::LastDatabaseError().c_str());
    store::CloseDatabases();
}

int CountAlarmRows()
{
    store::Recordset rs;
    JMutexAutoLock lock(store::AlarmDatabaseLock());
    if (!store::OpenRecordset(store::AlarmDatabase(), rs, "SELECT count(*) AS N FROM [ALARM]"))
        return -1;
    return rs.GetField("N").AsInt32();
}

// The shell inserting the rows one statement each; seconds.
double ShellInserts()
{
    FreshAlarmDatabase();
    const fs::path script = Home() / "inserts.sql";
    {
        std::ofstream f(script);
        f << "PRAGMA key = '" << store::GetStoreSettings().password << "';\n";
        for (int i = 0; i < kDevices; ++i)
            f << "INSERT INTO [ALARM] ([DATE], [TIME], [TYPE], [DEVICE], [USER]) VALUES ('2026-12-14', '08:09:10', "
                 "'1', 'Camera "
              << i << "', 'admin');\n";
    }
    const std::string command =
        "sqlcipher -batch '" + store::DatabasePath(store::StoreDb::Alarm) + "' < '" + script.string() + "'";
    const auto start = Clock::now();
    if (std::system(command.c_str()) != 0)
        std::fprintf(stderr, "sqlcipher shell failed\n");
    return std::chrono::duration<double>(Clock::now() - start).count();
}

struct RunResult {
    double listedSeconds = 0, storedSeconds = 0;
    std::vector<double> latenciesMs;
    int stored = 0;
};

// Every device raises one alarm: kInjectors threads call the device event
// callback, spreading the alarms evenly over `spreadMs`.
RunResult Run(int spreadMs)
{
    FreshAlarmDatabase();
    store::OpenAlarmDatabase();
    TriggerMap triggers;
    {
        JMutexAutoLock lock(triggers.Lock());
        TriggerRecord* storeAndList = triggers.AddTrigger();
        storeAndList->TriggerProc = kTriggerWriteAlarm;
        TriggerRecord* popup = triggers.AddTrigger();
        popup->TriggerProc = kTriggerPopup;
    }
    std::vector<std::unique_ptr<CIPCamera>> devices;
    for (int i = 0; i < kDevices; ++i) {
        devices.push_back(std::make_unique<CIPCamera>());
        devices.back()->SetID(DeviceId(i));
        devices.back()->SetName((u"Camera " + std::u16string(1, char16_t(u'0' + i % 10))).c_str());
        devices.back()->SetTrigger(1, 1);
    }
    CIPCamera sentinel;
    sentinel.SetID(kSentinelId);
    sentinel.SetTrigger(1, 2);

    BenchFrame frame;
    frame.createMessageOnly();
    frame.devices = &devices;
    frame.sentinel = &sentinel;
    frame.rowTimes.resize(kDevices);
    AlarmIntake intake(triggers, frame, SystemShellClock(), frame.handle());
    frame.intake = &intake;
    intake.Start();
    PublishMainFrameWindow(ui::toU32(frame.handle()));

    std::vector<Clock::time_point> eventTimes(kDevices);
    const auto start = Clock::now();
    std::vector<std::thread> injectors;
    for (int t = 0; t < kInjectors; ++t)
        injectors.emplace_back([&, t] {
            for (int i = t; i < kDevices; i += kInjectors) {
                std::this_thread::sleep_until(start + std::chrono::microseconds(int64_t(spreadMs) * 1000 * i / kDevices));
                eventTimes[static_cast<size_t>(i)] = Clock::now();
                DeviceEventCallback(0, 20, 1, reinterpret_cast<intptr_t>(&devices[static_cast<size_t>(i)]->Session(0)));
            }
        });
    const auto limit = Clock::now() + std::chrono::seconds(120);
    while (!frame.done && Clock::now() < limit)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    for (auto& t : injectors)
        t.join();

    RunResult r;
    r.listedSeconds = std::chrono::duration<double>(frame.allListed - start).count();
    r.storedSeconds = std::chrono::duration<double>(frame.allStored - start).count();
    for (int i = 0; i < kDevices; ++i)
        r.latenciesMs.push_back(std::chrono::duration<double, std::milli>(frame.rowTimes[size_t(i)] - eventTimes[size_t(i)]).count());
    std::sort(r.latenciesMs.begin(), r.latenciesMs.end());
    r.stored = CountAlarmRows();

    PublishMainFrameWindow(0);
    intake.RequestStop();
    ui::waitServingSends([&] { return !intake.IsRunning(); }, 10000);
    intake.Stop();
    frame.destroyWindow();
    store::CloseDatabases();
    return r;
}

double Percentile(const std::vector<double>& sorted, double p)
{
    return sorted.empty() ? 0 : sorted[std::min(sorted.size() - 1, static_cast<size_t>(p * double(sorted.size())))];
}

}  // namespace

int main(int argc, char** argv)
{
    if (qgetenv("QT_QPA_PLATFORM").isEmpty())
        qputenv("QT_QPA_PLATFORM", "offscreen");
    ::setenv("SDL_AUDIODRIVER", "dummy", 0);
    QApplication app(argc, argv);
    fs::remove_all(Home());
    fs::create_directories(Home());
    ::setenv("TARVO_HOME", Home().c_str(), 1);
    store::StoreSettings settings;
    settings.homeDir = Home().string();
    store::SetStoreSettings(settings);

    const double shell = ShellInserts();
    std::printf("sqlcipher shell, %d ALARM inserts one statement each: %.2f s\n", kDevices, shell);

    const RunResult burst = Run(1000);
    std::printf("burst of %d alarms within 1 s (store + list): all listed after %.2f s, all stored after %.2f s "
                "(%d rows); ratio to the shell %.2f (goal <= 1.5)\n",
                kDevices, burst.listedSeconds, burst.storedSeconds, burst.stored, burst.storedSeconds / shell);
    std::printf("  event-to-row latency in the burst: p50 %.1f ms, p99 %.1f ms\n", Percentile(burst.latenciesMs, 0.5),
                Percentile(burst.latenciesMs, 0.99));

    const RunResult rate = Run(kDevices * 10);  // 100 a second
    std::printf("%d alarms at 100/s: event-to-row latency p50 %.1f ms, p99 %.1f ms, max %.1f ms (goal p99 < 100 ms); "
                "%d rows stored\n",
                kDevices, Percentile(rate.latenciesMs, 0.5), Percentile(rate.latenciesMs, 0.99),
                rate.latenciesMs.empty() ? 0 : rate.latenciesMs.back(), rate.stored);

    fs::remove_all(Home());
    return burst.stored == kDevices && rate.stored == kDevices ? 0 : 1;
}
