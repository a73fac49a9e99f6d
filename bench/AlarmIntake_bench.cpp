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
// The burst runs five rounds in turns with the shell, each going first every
// other round, the goal on each round's stored time over the shell's; the
// rate runs three rounds (20 s each), the goal on each round's p99. Each
// goal is printed as the median of the rounds [min-max], met or missed.
//
// With the argument "flood" (scripts/bench alarm-flood), floods of 10,000
// alarm blocks a second for 10 s, each beside the same process idle for as
// long (its memory and the ticks of a 100 ms frame timer):
// 3. one camera object on the simulated camera, its event channel through
//    Devlink (the 5 s rule keeps almost all of it out of the queue);
// 4. 2,000 camera objects raising 5 alarms a second each through the
//    device event callback (thousands of alarms listed and stored).
// Reported: blocks pushed and events handled, how long the frame took to
// catch up, resident memory, the longest list, stored rows, the queue's
// peak and drops, and the timer's ticks and longest gap. Three rounds, the
// flood and the idle frame going first every other round; the catch-up,
// the memory growth and the timer's longest gap are printed as medians of
// the rounds [min-max]. The floods have no goal.

#include <QApplication>
#include <unistd.h>

#include <cstring>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "bench/BenchRounds.h"
#include "client/shell/AlarmFeed.h"
#include "client/shell/AlarmIntake.h"
#include "client/shell/AlarmList.h"
#include "client/shell/AlarmMessages.h"
#include "client/shell/ShellClock.h"
#include "devicemodel/CIPCamera.h"
#include "devicemodel/DeviceEventCallback.h"
#include "devicemodel/DeviceServices.h"
#include "devicemodel/TriggerMap.h"
#include "devlink/devlink.h"
#include "sim/SimCamera.h"
#include "sim/SimRtspStream.h"
#include "sim/SimServer.h"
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

class NoTexts : public devicemodel::ITextSource {
public:
    std::u16string TranslateString(int) override { return u"alarm"; }
};

// Rows counted, with the time each device's row was appended.
class TimedList : public IReportList {
public:
    int GetItemCount() override { return count; }
    void DeleteAllItems() override { count = 0; }
    void AppendRow(const std::vector<std::u16string>&, int) override { longest = std::max(longest, ++count); }
    int count = 0;
    int longest = 0;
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
        if (m == devicemodel::kMsgDeviceEvent) {
            ++events;
            const uint32_t id = devicemodel::DeviceEventId(l);
            const auto type = AlarmTypeOfEventClass(static_cast<uint32_t>(w >> 16));
            if (type && id % 10 == 0 && id / 10 >= 1 && id / 10 <= devices->size()) {
                intake->Feed(*type, devicemodel::DeviceEventStream(l), *(*devices)[id / 10 - 1], u"admin");
                if (++fed == sentinelAfter)
                    intake->Feed(kAlarmInput, 0, *sentinel, u"admin");  // behind every alarm
            }
            lastEvent = Clock::now();
            return 0;
        }
        if (m == ui::WM_TIMER) {
            const auto now = Clock::now();
            if (ticks++ > 0)
                longestTickGapMs = std::max(longestTickGapMs, std::chrono::duration<double, std::milli>(now - lastTick).count());
            lastTick = now;
            return 0;
        }
        if (m == kMsgAddAlarmLine) {
            const auto* line = reinterpret_cast<const Line*>(l);
            AddAlarmLine(list, texts, *line->entry, line->now);
            const uint32_t id = line->entry->deviceId;
            if (id != kSentinelId && id / 10 >= 1 && id / 10 <= rowTimes.size())
                rowTimes[id / 10 - 1] = Clock::now();
            if (++rows == sentinelAfter)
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
    const std::vector<std::unique_ptr<devicemodel::CIPCamera>>* devices = nullptr;
    devicemodel::CIPCamera* sentinel = nullptr;
    TimedList list;
    NoTexts texts;
    int fed = 0;
    int sentinelAfter = 0;  // the sentinel follows this many alarms fed (0: never)
    int events = 0;
    int rows = 0;
    int ticks = 0;
    double longestTickGapMs = 0;
    Clock::time_point lastEvent, lastTick;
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
    devicemodel::TriggerMap triggers;
    {
        JMutexAutoLock lock(triggers.Lock());
        devicemodel::TriggerRecord* storeAndList = triggers.AddTrigger();
        storeAndList->TriggerProc = devicemodel::kTriggerWriteAlarm;
        devicemodel::TriggerRecord* popup = triggers.AddTrigger();
        popup->TriggerProc = devicemodel::kTriggerPopup;
    }
    std::vector<std::unique_ptr<devicemodel::CIPCamera>> devices;
    for (int i = 0; i < kDevices; ++i) {
        devices.push_back(std::make_unique<devicemodel::CIPCamera>());
        devices.back()->SetID(DeviceId(i));
        devices.back()->SetName((u"Camera " + std::u16string(1, char16_t(u'0' + i % 10))).c_str());
        devices.back()->SetTrigger(1, 1);
    }
    devicemodel::CIPCamera sentinel;
    sentinel.SetID(kSentinelId);
    sentinel.SetTrigger(1, 2);

    BenchFrame frame;
    frame.createMessageOnly();
    frame.devices = &devices;
    frame.sentinel = &sentinel;
    frame.sentinelAfter = kDevices;
    frame.rowTimes.resize(kDevices);
    AlarmIntake intake(triggers, frame, SystemShellClock(), frame.handle());
    frame.intake = &intake;
    intake.Start();
    devicemodel::PublishMainFrameWindow(ui::toU32(frame.handle()));

    std::vector<Clock::time_point> eventTimes(kDevices);
    const auto start = Clock::now();
    std::vector<std::thread> injectors;
    for (int t = 0; t < kInjectors; ++t)
        injectors.emplace_back([&, t] {
            for (int i = t; i < kDevices; i += kInjectors) {
                std::this_thread::sleep_until(start + std::chrono::microseconds(int64_t(spreadMs) * 1000 * i / kDevices));
                eventTimes[static_cast<size_t>(i)] = Clock::now();
                devicemodel::DeviceEventCallback(0, 20, 1, reinterpret_cast<intptr_t>(&devices[static_cast<size_t>(i)]->Session(0)));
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

    devicemodel::PublishMainFrameWindow(0);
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


// ---- Floods

constexpr int kFloodSeconds = 10;
constexpr int kFloodBlocksPerSecond = 10000;
constexpr int kFloodDevices = 2000;
constexpr std::uintptr_t kTickTimer = 1;
constexpr unsigned kTickMs = 100;

double ResidentMb()
{
    std::ifstream statm("/proc/self/statm");
    size_t total = 0, resident = 0;
    statm >> total >> resident;
    return double(resident) * double(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

struct FloodResult {
    long long blocks = 0;  // pushed
    int events = 0;        // device events the frame handled
    double pushSeconds = 0, catchUpSeconds = 0;
    double rssStartMb = 0, rssSettledMb = 0, rssPeakMb = 0, rssEndMb = 0;
    int longestList = 0;
    int stored = 0;
    size_t queuePeak = 0;
    uint64_t dropped = 0;
    int ticks = 0;
    double longestTickGapMs = 0;
};

// The frame, its alarm intake and the devices of a flood; linkage
// "store + list" for every device.
class FloodRig {
public:
    explicit FloodRig(int deviceCount)
    {
        FreshAlarmDatabase();
        store::OpenAlarmDatabase();
        {
            JMutexAutoLock lock(triggers.Lock());
            triggers.AddTrigger()->TriggerProc = devicemodel::kTriggerWriteAlarm;
            triggers.AddTrigger()->TriggerProc = devicemodel::kTriggerPopup;
        }
        for (int i = 0; i < deviceCount; ++i) {
            devices.push_back(std::make_unique<devicemodel::CIPCamera>());
            devices.back()->SetID(DeviceId(i));
            devices.back()->SetName(u"Camera");
            devices.back()->SetTrigger(0, 1);
            devices.back()->SetTrigger(1, 1);
        }
        sentinel.SetID(kSentinelId);
        sentinel.SetTrigger(1, 2);
        frame.createMessageOnly();
        frame.devices = &devices;
        frame.sentinel = &sentinel;
        intake = std::make_unique<AlarmIntake>(triggers, frame, SystemShellClock(), frame.handle());
        frame.intake = intake.get();
        intake->Start();
        devicemodel::PublishMainFrameWindow(ui::toU32(frame.handle()));
    }
    ~FloodRig()
    {
        devicemodel::PublishMainFrameWindow(0);
        intake->RequestStop();
        ui::waitServingSends([&] { return !intake->IsRunning(); }, 10000);
        intake->Stop();
        frame.destroyWindow();
        store::CloseDatabases();
    }

    // Runs the frame's event loop while `push` floods from a thread of its
    // own, then until the frame has handled `expectedEvents()` events and
    // the alarm thread has stored everything queued before the sentinel.
    FloodResult Run(const std::function<long long()>& push, const std::function<int()>& expectedEvents)
    {
        FloodResult r;
        frame.ticks = 0;
        frame.longestTickGapMs = 0;
        frame.setTimer(kTickTimer, kTickMs);
        r.rssStartMb = r.rssPeakMb = ResidentMb();
        const auto start = Clock::now();
        std::atomic<bool> pushed{false};
        auto lastPush = start;
        std::thread pusher([&] {
            r.blocks = push();
            lastPush = Clock::now();
            pushed = true;
        });
        auto nextSample = start;
        bool settledTaken = false;
        const auto sample = [&] {
            const auto now = Clock::now();
            if (now < nextSample)
                return;
            nextSample = now + std::chrono::milliseconds(kTickMs);
            r.rssPeakMb = std::max(r.rssPeakMb, ResidentMb());
            r.queuePeak = std::max(r.queuePeak, intake->Queue().Size());
            if (!settledTaken && now - start >= std::chrono::seconds(2)) {
                r.rssSettledMb = ResidentMb();
                settledTaken = true;
            }
        };
        const auto limit = start + std::chrono::seconds(kFloodSeconds + 120);
        while ((!pushed || frame.events < expectedEvents()) && Clock::now() < limit) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            sample();
        }
        pusher.join();
        r.pushSeconds = std::chrono::duration<double>(lastPush - start).count();
        r.catchUpSeconds = std::max(0.0, std::chrono::duration<double>(frame.lastEvent - lastPush).count());
        frame.killTimer(kTickTimer);
        r.ticks = frame.ticks;
        r.longestTickGapMs = frame.longestTickGapMs;
        intake->Feed(kAlarmInput, 0, sentinel, u"admin");
        while (!frame.done && Clock::now() < limit) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            sample();
        }
        r.events = frame.events;
        r.rssEndMb = ResidentMb();
        r.longestList = frame.list.longest;
        r.stored = CountAlarmRows();
        r.dropped = intake->Queue().Dropped();
        return r;
    }

    // The same frame idle for the flood's time: its timer and memory.
    FloodResult Idle()
    {
        FloodResult r;
        frame.ticks = 0;
        frame.longestTickGapMs = 0;
        frame.setTimer(kTickTimer, kTickMs);
        r.rssStartMb = ResidentMb();
        const auto until = Clock::now() + std::chrono::seconds(kFloodSeconds);
        while (Clock::now() < until)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        frame.killTimer(kTickTimer);
        r.rssEndMb = ResidentMb();
        r.ticks = frame.ticks;
        r.longestTickGapMs = frame.longestTickGapMs;
        return r;
    }

    devicemodel::TriggerMap triggers;
    std::vector<std::unique_ptr<devicemodel::CIPCamera>> devices;
    devicemodel::CIPCamera sentinel;
    BenchFrame frame;
    std::unique_ptr<AlarmIntake> intake;
};

void PrintFlood(const char* what, const FloodResult& idle, const FloodResult& r)
{
    std::printf("%s\n", what);
    std::printf("  pushed %lld blocks in %.1f s (%.0f/s); the frame handled %d device events, the last %.2f s after "
                "the last push\n",
                r.blocks, r.pushSeconds, double(r.blocks) / std::max(r.pushSeconds, 1e-9), r.events, r.catchUpSeconds);
    std::printf("  resident memory: %.1f MB at the start, %.1f MB after 2 s, peak %.1f MB, %.1f MB at the end "
                "(idle beside it: %.1f -> %.1f MB)\n",
                r.rssStartMb, r.rssSettledMb, r.rssPeakMb, r.rssEndMb, idle.rssStartMb, idle.rssEndMb);
    std::printf("  longest alarm list %d rows (limit 300); %d ALARM rows stored; queue peak %zu, %llu dropped\n",
                r.longestList, r.stored, r.queuePeak, static_cast<unsigned long long>(r.dropped));
    std::printf("  %u ms frame timer: %d ticks during the flood, longest gap %.0f ms (idle beside it: %d ticks in "
                "%d s, longest gap %.0f ms)\n",
                kTickMs, r.ticks, r.longestTickGapMs, idle.ticks, kFloodSeconds, idle.longestTickGapMs);
}

// A flood's round: the frame idle and flooded, in the order of the round.
struct FloodRound {
    FloodResult idle, flood;
    bool ok = false;
};

// The rig idle and then flooded, or in the other order in odd rounds.
void IdleAndFlood(int round, FloodRig& rig, FloodRound& result, const std::function<FloodResult()>& flood)
{
    if (round % 2 == 0)
        result.idle = rig.Idle();
    result.flood = flood();
    if (round % 2 == 1)
        result.idle = rig.Idle();
}

// 10,000 blocks a second for 10 s from one camera on the simulated camera:
// every 10 ms 50 alarm-input and 50 motion blocks.
FloodRound FloodOneCamera(int round)
{
    FloodRound result;
    const fs::path media = Home() / "stream.h264";
    const std::string make = "ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc=size=320x240:rate=25 "
                             "-frames:v 50 -c:v libx264 -g 10 -bf 0 -pix_fmt yuv420p -f h264 '" +
                             media.string() + "'";
    if (std::system(make.c_str()) != 0) {
        std::fprintf(stderr, "ffmpeg could not make the camera's stream\n");
        return result;
    }
    auto stream = devsim::SimRtspStream::Load(media.string(), {});
    devsim::SimCamera simCamera;
    simCamera.SetRtspStream(stream);
    devsim::SimServer server(simCamera);
    if (!stream || !server.Start()) {
        std::fprintf(stderr, "the simulated camera did not start\n");
        return result;
    }
    DURED_SetWaitTime(1, -1, 1);
    DURED_Startup(0, 0, &devicemodel::DeviceEventCallback, 0);
    {
        FloodRig rig(1);
        devicemodel::CIPCamera& camera = *rig.devices[0];
        camera.SetHost(u"127.0.0.1");
        camera.SetRtspPort(server.Port());
        camera.SetChannelNum(1);
        camera.SetProtocol(TRANSPORT_RTSP_TCP);
        camera.StartView(0, 1);
        const auto limit = Clock::now() + std::chrono::seconds(60);
        while (simCamera.EventChannels() < 1 && Clock::now() < limit)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (simCamera.EventChannels() == 1) {
            std::string batch;
            for (int i = 0; i < 50; ++i)
                batch += devsim::SimCamera::AlarmBlock(2, 1) + devsim::SimCamera::MotionBlock({{1, 1, 1, 2, 3, 4}});
            constexpr int kSteps = kFloodSeconds * 100;
            IdleAndFlood(round, rig, result, [&] {
                return rig.Run(
                    [&] {
                        const auto start = Clock::now();
                        long long blocks = 0;
                        for (int step = 0; step < kSteps; ++step) {
                            std::this_thread::sleep_until(start + std::chrono::milliseconds(10 * step));
                            if (simCamera.PushEvent(batch) == 1)
                                blocks += 100;
                        }
                        return blocks;
                    },
                    [&] { return 100 * kSteps; });
            });
            PrintFlood("flood of one camera on the simulated camera, 10,000 blocks/s for 10 s (alarm input and "
                       "motion, linkage store + list):",
                       result.idle, result.flood);
            result.ok = result.flood.events >= 100 * kSteps && result.flood.longestList <= 300;
        } else {
            std::fprintf(stderr, "the camera's event channel did not open\n");
        }
        camera.StopView();
    }
    DURED_Cleanup();
    return result;
}

// 2,000 cameras raising 5 alarms a second each, through the device event
// callback as Devlink's threads call it.
FloodRound FloodManyCameras(int round)
{
    FloodRig rig(kFloodDevices);
    constexpr long long kBlocks = static_cast<long long>(kFloodBlocksPerSecond) * kFloodSeconds;
    FloodRound result;
    IdleAndFlood(round, rig, result, [&] {
        return rig.Run(
            [&] {
                const auto start = Clock::now();
                std::vector<std::thread> injectors;
                for (int t = 0; t < kInjectors; ++t)
                    injectors.emplace_back([&, t] {
                        for (long long n = t; n < kBlocks; n += kInjectors) {
                            std::this_thread::sleep_until(start + std::chrono::microseconds(n * 1000000 / kFloodBlocksPerSecond));
                            auto& device = *rig.devices[static_cast<size_t>(n % kFloodDevices)];
                            devicemodel::DeviceEventCallback(0, 20, 1, reinterpret_cast<intptr_t>(&device.Session(0)));
                        }
                    });
                for (auto& t : injectors)
                    t.join();
                return kBlocks;
            },
            [&] { return static_cast<int>(kBlocks); });
    });
    PrintFlood("flood of 2,000 cameras, 5 alarms/s each (10,000/s) for 10 s through the device event callback "
               "(linkage store + list):",
               result.idle, result.flood);
    result.ok = result.flood.events >= kBlocks && result.flood.longestList <= 300;
    return result;
}

// A flood's figures over the rounds, median [min-max]; no goal.
void PrintFloodRounds(const char* what, const std::vector<FloodRound>& rounds)
{
    const auto spread = [&](const std::function<double(const FloodRound&)>& of) {
        std::vector<double> values;
        for (const FloodRound& r : rounds)
            values.push_back(of(r));
        const auto s = benchanchor::SpreadOf(values);
        char text[64];
        std::snprintf(text, sizeof text, "%.2f [%.2f-%.2f]", s.median, s.min, s.max);
        return std::string(text);
    };
    std::printf("%s, %zu rounds in turns with the idle frame (no goal): caught up %s s after the last push; resident "
                "memory peak %s MB over the start (idle %s MB); timer's longest gap %s ms (idle %s ms)\n",
                what, rounds.size(), spread([](const FloodRound& r) { return r.flood.catchUpSeconds; }).c_str(),
                spread([](const FloodRound& r) { return r.flood.rssPeakMb - r.flood.rssStartMb; }).c_str(),
                spread([](const FloodRound& r) { return r.idle.rssEndMb - r.idle.rssStartMb; }).c_str(),
                spread([](const FloodRound& r) { return r.flood.longestTickGapMs; }).c_str(),
                spread([](const FloodRound& r) { return r.idle.longestTickGapMs; }).c_str());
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

    if (argc > 1 && std::strcmp(argv[1], "flood") == 0) {
        constexpr int kFloodRounds = 3;
        std::vector<FloodRound> one, many;
        bool ok = true;
        for (int round = 0; round < kFloodRounds; ++round) {
            one.push_back(FloodOneCamera(round));
            many.push_back(FloodManyCameras(round));
            ok = ok && one.back().ok && many.back().ok;
        }
        PrintFloodRounds("flood of one camera", one);
        PrintFloodRounds("flood of 2,000 cameras", many);
        fs::remove_all(Home());
        return ok ? 0 : 1;
    }

    constexpr int kBurstRounds = 5;
    constexpr int kRateRounds = 3;
    bool allStored = true;
    std::vector<double> perShell, burstP99;
    for (int round = 0; round < kBurstRounds; ++round) {
        double shell = 0;
        RunResult burst;
        if (round % 2 == 0) {
            shell = ShellInserts();
            burst = Run(1000);
        } else {
            burst = Run(1000);
            shell = ShellInserts();
        }
        std::printf("sqlcipher shell, %d ALARM inserts one statement each: %.2f s\n", kDevices, shell);
        std::printf("burst of %d alarms within 1 s (store + list): all listed after %.2f s, all stored after %.2f s "
                    "(%d rows); ratio to the shell %.2f (goal <= 1.5)\n",
                    kDevices, burst.listedSeconds, burst.storedSeconds, burst.stored, burst.storedSeconds / shell);
        std::printf("  event-to-row latency in the burst: p50 %.1f ms, p99 %.1f ms\n",
                    Percentile(burst.latenciesMs, 0.5), Percentile(burst.latenciesMs, 0.99));
        allStored = allStored && burst.stored == kDevices;
        perShell.push_back(burst.storedSeconds / shell);
        burstP99.push_back(Percentile(burst.latenciesMs, 0.99));
    }

    std::vector<double> rateP99;
    for (int round = 0; round < kRateRounds; ++round) {
        const RunResult rate = Run(kDevices * 10);  // 100 a second
        std::printf("%d alarms at 100/s: event-to-row latency p50 %.1f ms, p99 %.1f ms, max %.1f ms (goal p99 < 100 "
                    "ms); %d rows stored\n",
                    kDevices, Percentile(rate.latenciesMs, 0.5), Percentile(rate.latenciesMs, 0.99),
                    rate.latenciesMs.empty() ? 0 : rate.latenciesMs.back(), rate.stored);
        allStored = allStored && rate.stored == kDevices;
        rateP99.push_back(Percentile(rate.latenciesMs, 0.99));
    }

    const auto burst = benchanchor::SpreadOf(burstP99);
    std::printf("event-to-row latency p99 in the burst: %.1f [%.1f-%.1f] ms (%d rounds)\n", burst.median, burst.min,
                burst.max, kBurstRounds);
    benchanchor::PrintGoal("alarm-intake, burst of 2,000", "stored_per_shell", perShell,
                           {benchanchor::Goal::kAtMost, 1.5});
    benchanchor::PrintGoal("alarm-intake, 100 alarms/s", "p99_ms", rateP99, {benchanchor::Goal::kAtMost, 100});

    fs::remove_all(Home());
    return allStored ? 0 : 1;
}
