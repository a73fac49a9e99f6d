// Alarms from real device objects through Devlink to the alarm intake: a
// camera on the simulated camera's event channel, a recorder on the
// simulated recorder's alarm channel. The frame is a window of the window
// layer that decodes the device events as the main frame does, adds the
// alarm rows the alarm thread sends it and keeps the messages it is posted.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <thread>

#include "client/shell/AlarmFeed.h"
#include "client/shell/AlarmIntake.h"
#include "client/shell/AlarmList.h"
#include "client/shell/AlarmMessages.h"
#include "client/shell/LinkedRecording.h"
#include "client/shell/RecorderAlarm.h"
#include "client/shell/tests/AlarmTestSupport.h"
#include "devicemodel/CIPCamera.h"
#include "devicemodel/CNVR.h"
#include "devicemodel/DeviceEventCallback.h"
#include "devicemodel/DeviceServices.h"
#include "devicemodel/TriggerMap.h"
#include "devlink/devlink.h"
#include "media/RecordFileReader.h"
#include "sim/SimCamera.h"
#include "sim/SimRecorder.h"
#include "sim/SimServer.h"
#include "store/StoreSql.h"
#include "support/HeadlessAudio.h"
#include "support/RunProgram.h"
#include "ui/Dispatcher.h"
#include "ui/Wnd.h"
#include "ui/testing/PumpUntil.h"

namespace client {
namespace {

namespace fs = std::filesystem;
namespace store = tarvo::store;
using ui::testing::pumpUntil;

constexpr int kWaitMs = 60000;  // generous: CI machines are loaded

// A tick count that the test moves on, optionally also with real time;
// the calendar time fixed. Read from the alarm thread.
class TestTicks : public IShellClock {
public:
    uint32_t TickCount() const override
    {
        const auto real = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now().time_since_epoch());
        return (realTime ? static_cast<uint32_t>(real.count()) : 0u) + offset.load();
    }
    std::time_t Now() const override { return now; }
    void Advance(uint32_t ms) { offset += ms; }

    std::atomic<bool> realTime{false};
    std::atomic<uint32_t> offset{1000};
    std::time_t now = 0;
};

// The frame: device events become alarms as the main frame's event handler
// makes them; alarm rows come from the alarm thread by sendTimeout.
class FrameDouble : public ui::Wnd, public IAlarmFrame {
public:
    static constexpr ui::MsgId kMsgAddAlarmLine = ui::WM_USER + 0x300;

    struct Posted {
        ui::MsgId message;
        ui::WParam w;
        ui::LParam l;
    };

    ui::LResult windowProc(ui::MsgId m, ui::WParam w, ui::LParam l) override
    {
        if (m == devicemodel::kMsgDeviceEvent) {
            ++events;
            const uint32_t eventClass = static_cast<uint32_t>(w >> 16), code = static_cast<uint32_t>(w & 0xFFFF);
            if (AlarmTypeOfEventClass(eventClass) || eventClass == EVENT_RECORDER_ALARM)
                ++alarmEvents;
            const auto found = devices.find(devicemodel::DeviceEventId(l));
            if (found == devices.end())
                return 0;
            if (const auto type = AlarmTypeOfEventClass(eventClass))
                intake->Feed(*type, devicemodel::DeviceEventStream(l), *found->second, user);
            else if (eventClass == EVENT_RECORDER_ALARM)
                OnRecorderAlarm(static_cast<int32_t>(code >> 8), static_cast<int32_t>(code & 0xFF), *found->second,
                                recorderAlarms, texts, clock->Now());
            else if (eventClass == EVENT_RECORD && code == ALARM_RECORD_ENDED)
                ++alarmRecordsEnded;
            return 0;
        }
        if (m == kMsgAlarmPopup || m == kMsgAlarmOnMap || m == kMsgAlarmRecord) {
            posted.push_back({m, w, l});
            if (m == kMsgAlarmRecord && recordOnAlarm && devices.count(static_cast<uint32_t>(w)))
                StartLinkedRecording(*devices[static_cast<uint32_t>(w)], AlarmRecordType(l), AlarmRecordSeconds(l),
                                     u'C', clock->Now());
            return 0;
        }
        if (m == kMsgAddAlarmLine) {
            const auto* line = reinterpret_cast<const Line*>(l);
            AddAlarmLine(rows, texts, *line->entry, line->now);
            ++linesAdded;
            return 0;
        }
        if (m == ui::WM_TIMER) {
            ++ticks;
            return 0;
        }
        return ui::Wnd::windowProc(m, w, l);
    }

    void SendAlarmLine(const AlarmQueueEntry& entry, std::time_t now) override
    {
        Line line{&entry, now};
        rowsFromOtherThreads = rowsFromOtherThreads && !ui::Dispatcher::isGuiThread();
        ui::sendTimeout(handle(), kMsgAddAlarmLine, 0, reinterpret_cast<ui::LParam>(&line), nullptr, kWaitMs);
    }
    void ShowStoreFailure(const char* table) override
    {
        storeFailures += std::string(table) == "ALARM" ? 1 : 0;
    }

    std::vector<Posted> PostedFor(uint32_t deviceId) const
    {
        std::vector<Posted> out;
        for (const Posted& p : posted)
            if (p.w == deviceId)
                out.push_back(p);
        return out;
    }

    struct Line {
        const AlarmQueueEntry* entry;
        std::time_t now;
    };

    AlarmIntake* intake = nullptr;
    TestTicks* clock = nullptr;
    std::map<uint32_t, devicemodel::CIDevice*> devices;
    std::u16string user = u"o'brien";
    testing::RecordingList rows;
    testing::NumberTexts texts;
    struct Recorded : IRecorderAlarmList {
        void AddAlarm(const RecorderAlarmRow& row) override { list.push_back(row); }
        std::vector<RecorderAlarmRow> list;
    } recorderAlarms;
    std::vector<Posted> posted;
    bool recordOnAlarm = false;
    int events = 0;       // device events of any class
    int alarmEvents = 0;  // of the alarm classes
    int linesAdded = 0;
    int alarmRecordsEnded = 0;
    int ticks = 0;                     // of a timer of the frame
    bool rowsFromOtherThreads = true;  // no row was sent on the GUI thread
    std::atomic<int> storeFailures{0};
};

// Linkages of the tests, as rows of [Trigger].
struct LinkageRow {
    int32_t id;
    int32_t proc;
    int32_t recSpan;
};
constexpr LinkageRow kLinkages[] = {
    {1, devicemodel::kTriggerMapPrompt, 30},
    {2, devicemodel::kTriggerWriteAlarm, 30},
    {3, devicemodel::kTriggerSound, 30},
    {4, devicemodel::kTriggerRecord, 30},
    {5, devicemodel::kTriggerPopup, 30},
    {6, 0x1F, 20},
    {7, devicemodel::kTriggerRecord, 3},
    {8, 0, 30},
    {9, devicemodel::kTriggerPopup, 30},  // the sentinel's
    {10, devicemodel::kTriggerWriteAlarm | devicemodel::kTriggerPopup, 30},
};
constexpr int32_t kSentinelLinkage = 9;

class AlarmIntakeTest : public testing::AlarmTestHome {
protected:
    static void SetUpTestSuite()
    {
        s_media = fs::temp_directory_path() / ("tarvo_alarm_intake_" + std::to_string(::getpid()));
        fs::create_directories(s_media);
        ASSERT_EQ(tarvo::testsupport::RunProgram({"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi",
                                                  "-i", "testsrc=size=320x240:rate=25", "-frames:v", "50", "-c:v",
                                                  "libx264", "-g", "10", "-bf", "0", "-pix_fmt", "yuv420p", "-f",
                                                  "h264", (s_media / "stream.h264").string()}),
                  0);
    }
    static void TearDownTestSuite() { fs::remove_all(s_media); }

    void SetUp() override
    {
        AlarmTestHome::SetUp();
        for (const LinkageRow& r : kLinkages)
            ASSERT_EQ(store::ExecuteSql(store::SystemDatabase(),
                                        "INSERT INTO [Trigger] ([ID], [TriggerProc], [SoundType], [RingTime], "
                                        "[RecSpan], [SoundFile], [Name]) VALUES (?, ?, 1, 0, ?, ?, ?)",
                                        {r.id, r.proc, r.recSpan, "s" + std::to_string(r.id) + ".wav",
                                         std::string("linkage ") + std::to_string(r.id)}),
                      1);
        ASSERT_EQ(triggers.Load(store::SystemDatabase()), 1);
        clock.now = std::time(nullptr);

        ASSERT_TRUE(frame.createMessageOnly());
        frame.clock = &clock;
        intake = std::make_unique<AlarmIntake>(triggers, frame, clock, frame.handle(), queueCapacity);
        frame.intake = intake.get();
        ASSERT_EQ(intake->Start(), 0);

        DURED_SetWaitTime(1, -1, 1);
        DURED_Startup(0, 0, &devicemodel::DeviceEventCallback, 0);
        devicemodel::PublishMainFrameWindow(ui::toU32(frame.handle()));
    }
    void TearDown() override
    {
        frame.devices.clear();
        if (camera)
            camera->StopView();
        camera.reset();
        recorder.reset();
        cameraServer.reset();
        recorderServer.reset();
        devicemodel::PublishMainFrameWindow(0);
        DURED_Cleanup();
        // The alarm thread may wait on a row for the GUI thread: serve it.
        intake->RequestStop();
        ui::waitServingSends([&] { return !intake->IsRunning(); }, kWaitMs);
        intake.reset();
        frame.destroyWindow();
        triggers.Free();
        AlarmTestHome::TearDown();
    }

    // A camera object on the simulated camera, viewing so that its event
    // channel is open; linkage entries 0 and 1 as given.
    void ConnectCamera(const std::u16string& name, int32_t motionLinkage, int32_t alarmLinkage)
    {
        stream = devsim::SimRtspStream::Load((s_media / "stream.h264").string(), {});
        ASSERT_TRUE(stream);
        simCamera = std::make_unique<devsim::SimCamera>();
        simCamera->SetRtspStream(stream);
        cameraServer = std::make_unique<devsim::SimServer>(*simCamera);
        ASSERT_TRUE(cameraServer->Start());
        camera = std::make_unique<devicemodel::CIPCamera>();
        camera->SetID(kCameraId);
        camera->SetName(name.c_str());
        camera->SetHost(u"127.0.0.1");
        camera->SetRtspPort(cameraServer->Port());
        camera->SetChannelNum(1);
        camera->SetProtocol(TRANSPORT_RTSP_TCP);
        camera->SetTrigger(0, motionLinkage);
        camera->SetTrigger(1, alarmLinkage);
        frame.devices[kCameraId] = camera.get();
        ASSERT_NE(camera->StartView(0, 1), 0);
        ASSERT_TRUE(pumpUntil([&] { return simCamera->EventChannels() == 1; }, kWaitMs));
    }

    // Pushes event blocks to the camera and waits until the frame has
    // handled as many alarm events more.
    void PushCameraEvents(const std::string& blocks, int count)
    {
        const int before = frame.alarmEvents;
        ASSERT_EQ(simCamera->PushEvent(blocks), 1);
        ASSERT_TRUE(pumpUntil([&] { return frame.alarmEvents >= before + count; }, kWaitMs));
    }

    // An alarm of a device of its own (a new one each time) behind what was
    // queued: once its pop-up message arrives, the alarm thread is done with
    // everything before it and all it posted has been delivered.
    void Sentinel()
    {
        auto device = std::make_unique<devicemodel::CIPCamera>();
        device->SetID(900000 + 10 * static_cast<uint32_t>(sentinels.size()));
        device->SetName(u"sentinel");
        device->SetTrigger(1, kSentinelLinkage);
        const uint32_t id = device->GetID();
        ASSERT_TRUE(intake->Feed(kAlarmInput, 0, *device, u"admin"));
        sentinels.push_back(std::move(device));
        ASSERT_TRUE(pumpUntil([&] { return !frame.PostedFor(id).empty(); }, kWaitMs));
    }

    // Rows of the alarm list for the camera.
    size_t CameraRows() const
    {
        return static_cast<size_t>(std::count_if(frame.rows.rows.begin(), frame.rows.rows.end(),
                                                 [](const auto& row) { return row[4] != u"sentinel"; }));
    }
    // Whether the sqlcipher shell comes to read the script's answer from the
    // alarm database. The thread stores its rows after it has listed them
    // (and the sentinel after them), and while its transaction runs the
    // shell may find the file locked: both mean "not yet".
    ::testing::AssertionResult AlarmsRead(const std::string& script, const std::string& expected)
    {
        tarvo::db::testing::CliResult last;
        const auto read = [&] {
            last = tarvo::db::testing::RunSqlcipher(store::DatabasePath(store::StoreDb::Alarm),
                                                    store::GetStoreSettings().password, script);
            return last.status == 0 && last.output == expected;
        };
        if (pumpUntil(read, kWaitMs))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the shell read (status " << last.status << "):\n"
                                             << last.output << "expected:\n"
                                             << expected;
    }
    // The [ALARM] rows' type, device and user.
    ::testing::AssertionResult AlarmTableReads(const std::string& expected)
    {
        return AlarmsRead("SELECT TYPE, DEVICE, USER FROM ALARM;", expected);
    }

    static constexpr uint32_t kCameraId = 10;
    static inline fs::path s_media;

    size_t queueCapacity = AlarmQueue::kDefaultCapacity;
    tarvo::testsupport::HeadlessAudio audio{"dummy"};
    TestTicks clock;
    devicemodel::TriggerMap triggers;
    FrameDouble frame;
    std::unique_ptr<AlarmIntake> intake;
    std::shared_ptr<const devsim::SimRtspStream> stream;
    std::unique_ptr<devsim::SimCamera> simCamera;
    std::unique_ptr<devsim::SimServer> cameraServer;
    std::unique_ptr<devicemodel::CIPCamera> camera;
    std::unique_ptr<devsim::SimRecorder> simRecorder;
    std::unique_ptr<devsim::SimServer> recorderServer;
    std::unique_ptr<devicemodel::CNVR> recorder;
    std::vector<std::unique_ptr<devicemodel::CIPCamera>> sentinels;
};

TEST_F(AlarmIntakeTest, EachLinkageBitDoesItsPart)
{
    const std::u16string name = u"Gate \"7\" 'north'; --";
    ConnectCamera(name, 0, 0);
    struct Case {
        const char* what;
        int32_t linkage;
        bool map, store, sound, record, popup;
    };
    const Case cases[] = {
        {"e-map", 1, true, false, false, false, false},
        {"store", 2, false, true, false, false, false},
        {"sound", 3, false, false, true, false, false},
        {"record", 4, false, false, false, true, false},
        {"pop-up", 5, false, false, false, false, true},
        {"all", 6, true, true, true, true, true},
        {"none", 8, false, false, false, false, false},
    };
    int stored = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        camera->SetTrigger(1, c.linkage);
        clock.Advance(kAlarmRepeatMs + 1000);
        frame.posted.clear();
        const size_t rowsBefore = CameraRows();
        PushCameraEvents(devsim::SimCamera::AlarmBlock(2, 1), 1);
        Sentinel();

        // Every accepted alarm is listed.
        ASSERT_EQ(CameraRows(), rowsBefore + 1);
        const auto& row = *std::find_if(frame.rows.rows.rbegin(), frame.rows.rows.rend(),
                                        [](const auto& r) { return r[4] != u"sentinel"; });
        EXPECT_EQ(row[2], u"o'brien");
        EXPECT_EQ(row[3], u"#246");
        EXPECT_EQ(row[4], name);

        std::vector<ui::MsgId> messages;
        for (const auto& p : frame.PostedFor(kCameraId))
            messages.push_back(p.message);
        std::vector<ui::MsgId> expected;
        if (c.map)
            expected.push_back(kMsgAlarmOnMap);
        if (c.record)
            expected.push_back(kMsgAlarmRecord);
        if (c.popup)
            expected.push_back(kMsgAlarmPopup);
        EXPECT_EQ(messages, expected);
        if (c.record) {
            EXPECT_EQ(frame.PostedFor(kCameraId)[c.map ? 1 : 0].l,
                      AlarmRecordParam(c.linkage == 6 ? 20 : 30, kAlarmInput));
        }

        stored += c.store ? 1 : 0;
        const std::string file = "s" + std::to_string(c.linkage) + ".wav";
        EXPECT_EQ(intake->Sound().Request().fileName == std::u16string(file.begin(), file.end()), c.sound);
    }
    // The rows as stored, the name with its quotes unchanged.
    std::string expected;
    for (int i = 0; i < stored; ++i)
        expected += "1|Gate \"7\" 'north'; --|o'brien\n";
    EXPECT_TRUE(AlarmTableReads(expected));
    EXPECT_TRUE(frame.rowsFromOtherThreads);
    EXPECT_EQ(frame.storeFailures, 0);
}

TEST_F(AlarmIntakeTest, MotionFollowsEntryZeroOnly)
{
    ConnectCamera(u"Yard", 0, 6);  // no motion linkage, an alarm linkage that does everything
    PushCameraEvents(devsim::SimCamera::MotionBlock({{1, 1, 10, 11, 12, 13}}), 1);
    Sentinel();
    EXPECT_EQ(CameraRows(), 0u);
    EXPECT_TRUE(frame.PostedFor(kCameraId).empty());

    // With entry 0 set, motion is an alarm of type 0.
    camera->SetTrigger(0, 5);
    PushCameraEvents(devsim::SimCamera::MotionBlock({{1, 1, 10, 11, 12, 13}}), 1);
    Sentinel();
    ASSERT_EQ(CameraRows(), 1u);
    EXPECT_EQ(frame.rows.rows[frame.rows.rows.size() - 2][3], u"#162");
    ASSERT_EQ(frame.PostedFor(kCameraId).size(), 1u);
    EXPECT_EQ(frame.PostedFor(kCameraId)[0].message, kMsgAlarmPopup);
}

TEST_F(AlarmIntakeTest, ARepeatWithinFiveSecondsIsOneAlarm)
{
    ConnectCamera(u"Door", 0, 10);
    struct Step {
        uint32_t advanceMs;
        bool listed;
    };
    // 0 s, 4.9 s, 5.1 s (from the first), 6 s, 10.2 s (5.1 s from the third).
    const Step steps[] = {{0, true}, {4900, false}, {200, true}, {900, false}, {4200, true}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.advanceMs);
        clock.Advance(s.advanceMs);
        const size_t before = CameraRows();
        PushCameraEvents(devsim::SimCamera::AlarmBlock(2, 1), 1);
        Sentinel();
        EXPECT_EQ(CameraRows(), before + (s.listed ? 1 : 0));
    }
    EXPECT_TRUE(AlarmTableReads("1|Door|o'brien\n1|Door|o'brien\n1|Door|o'brien\n"));
}

TEST_F(AlarmIntakeTest, AnAbnormalRebootFollowsEntryOne)
{
    ConnectCamera(u"Lobby", 0, 2);
    PushCameraEvents(devsim::SimCamera::AlarmBlock(3, 1), 1);
    Sentinel();
    ASSERT_EQ(CameraRows(), 1u);
    EXPECT_TRUE(AlarmTableReads("11|Lobby|o'brien\n"));
}

TEST_F(AlarmIntakeTest, FailedAlarmRowsAreShownOnce)
{
    {
        JMutexAutoLock lock(store::AlarmDatabaseLock());
        store::CloseDatabaseConnection(store::AlarmDatabase());
    }
    std::vector<std::unique_ptr<devicemodel::CIPCamera>> devices;
    for (uint32_t i = 0; i < 3; ++i) {
        devices.push_back(std::make_unique<devicemodel::CIPCamera>());
        devices.back()->SetID(100 + 10 * i);
        devices.back()->SetTrigger(1, 2);
        ASSERT_TRUE(intake->Feed(kAlarmInput, 0, *devices.back(), u"admin"));
    }
    Sentinel();
    // The rows are written after they are listed: the notice may come later.
    EXPECT_TRUE(pumpUntil([&] { return frame.storeFailures > 0; }, kWaitMs));
    EXPECT_EQ(frame.storeFailures, 1);
    EXPECT_EQ(frame.rows.rows.size(), 4u);  // listed all the same
    ASSERT_EQ(store::OpenAlarmDatabase(), 1);
    clock.Advance(kAlarmRepeatMs);
    ASSERT_TRUE(intake->Feed(kAlarmInput, 0, *devices[0], u"admin"));
    Sentinel();
    EXPECT_TRUE(AlarmTableReads("1||admin\n"));
    const std::string log = LogText();
    EXPECT_NE(log.find("ALARM rows are not stored"), std::string::npos) << log;
    EXPECT_NE(log.find("ALARM rows are stored again; 3 were lost"), std::string::npos) << log;
}

TEST_F(AlarmIntakeTest, ABurstOfAlarmsIsListedAndStoredWhole)
{
    // More alarms at once than the thread stores in one transaction.
    const size_t count = 2 * AlarmQueueThread::kBatch + 50;
    std::vector<std::unique_ptr<devicemodel::CIPCamera>> devices;
    for (size_t i = 0; i < count; ++i) {
        devices.push_back(std::make_unique<devicemodel::CIPCamera>());
        devices.back()->SetID(static_cast<uint32_t>(10 * (i + 1)));
        devices.back()->SetName((u"cam " + std::u16string(1, char16_t(u'A' + i % 26))).c_str());
        devices.back()->SetTrigger(1, 2);
        ASSERT_TRUE(intake->Feed(kAlarmInput, 0, *devices.back(), u"admin"));
    }
    Sentinel();
    EXPECT_EQ(frame.linesAdded, int(count) + 1);
    EXPECT_EQ(frame.rows.rows.size(), count + 1 - kReportListRows);  // the 301st row emptied the list
    EXPECT_TRUE(AlarmsRead("SELECT count(*), count(DISTINCT DEVICE) FROM ALARM;", std::to_string(count) + "|26\n"));
    EXPECT_EQ(frame.storeFailures, 0);
}

TEST_F(AlarmIntakeTest, CloseEndsBothThreadsAndFreesTheAlarmsLeft)
{
    std::vector<std::unique_ptr<devicemodel::CIPCamera>> devices;
    for (uint32_t i = 0; i < 300; ++i) {
        devices.push_back(std::make_unique<devicemodel::CIPCamera>());
        devices.back()->SetID(10 * (i + 1));
        devices.back()->SetTrigger(1, 8);
        ASSERT_TRUE(intake->Feed(kAlarmInput, 0, *devices.back(), u"admin"));
    }
    intake->Sound().RequestAlarmSound(u"", 60, 0);  // beeping
    // The GUI thread has served nothing yet: the alarm thread waits on its
    // first row. Closing serves the frame's sends while it waits.
    intake->RequestStop();
    ASSERT_TRUE(ui::waitServingSends([&] { return !intake->IsRunning(); }, kWaitMs));
    intake->Stop();
    EXPECT_EQ(intake->Queue().Size(), 0u);
    EXPECT_LT(frame.linesAdded, 300);  // it ended without working off the queue
}

TEST_F(AlarmIntakeTest, RecorderAlarmsByKindAndChannel)
{
    simRecorder = std::make_unique<devsim::SimRecorder>();
    recorderServer = std::make_unique<devsim::SimServer>(*simRecorder);
    ASSERT_TRUE(recorderServer->Start());
    devicemodel::DeviceRecord row;
    row.Type = devicemodel::kDeviceRecorder;
    row.ID = 500;
    row.Name = u"NVR \"east\"";
    row.Host = u"127.0.0.1";
    row.HttpPort = recorderServer->Port();
    row.RtspPort = recorderServer->Port();
    row.User = u"admin";
    row.Password = u"12345";
    row.Field36 = 1;
    recorder = std::make_unique<devicemodel::CNVR>(row);
    frame.devices[500] = recorder.get();
    ASSERT_EQ(recorder->ConnectAlarm(), 1);
    ASSERT_TRUE(pumpUntil([&] { return simRecorder->AlarmConnections() == 1; }, kWaitMs));

    struct Case {
        const char* what;
        int kind;
        unsigned mask;  // the recorder's channel bit: channel n is bit n - 1, 0 none
        bool listed;
        const char16_t* channel;
    };
    const Case cases[] = {
        {"kind 2 without channel", 2, 0, false, u""},
        {"kind 1 without channel", 1, 0, true, u""},
        {"kind 14", 14, 1, false, u""},
        {"kind 2 on channel 4", 2, 8, true, u"4"},
        {"kind 13 on channel 1", 13, 1, true, u"1"},
    };
    size_t listed = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int before = frame.alarmEvents;
        ASSERT_EQ(simRecorder->PushAlarm("key=2&value=" + std::to_string(c.kind) + ":0:" + std::to_string(c.mask) +
                                         ":0::0&end"),
                  1);
        ASSERT_TRUE(pumpUntil([&] { return frame.alarmEvents > before; }, kWaitMs));
        listed += c.listed ? 1 : 0;
        ASSERT_EQ(frame.recorderAlarms.list.size(), listed);
        if (!c.listed)
            continue;
        const RecorderAlarmRow& r = frame.recorderAlarms.list.back();
        EXPECT_EQ(r.device, u"NVR \"east\"");
        EXPECT_EQ(r.channel, c.channel);
        const std::string kind = "#" + std::to_string(99999 + c.kind);
        EXPECT_EQ(r.kind, std::u16string(kind.begin(), kind.end()));
    }

    // The alarm channel switched off: alarms still arriving list nothing.
    recorder->SetField36(0);
    const int before = frame.alarmEvents;
    ASSERT_EQ(simRecorder->PushAlarm("key=2&value=1:0:0:0::0&end"), 1);
    ASSERT_TRUE(pumpUntil([&] { return frame.alarmEvents > before; }, kWaitMs));
    EXPECT_EQ(frame.recorderAlarms.list.size(), listed);
    EXPECT_TRUE(frame.rows.rows.empty());  // recorder alarms are not alarm list rows
    recorder->DisconnectAlarm();
}

TEST_F(AlarmIntakeTest, ALinkedRecordingRecordsItsSpanIntoTheIoFolder)
{
    ConnectCamera(u"Gate/2", 0, 7);  // record, RecSpan 3
    frame.recordOnAlarm = true;
    PushCameraEvents(devsim::SimCamera::AlarmBlock(2, 1), 1);
    ASSERT_TRUE(pumpUntil([&] { return frame.alarmRecordsEnded == 1; }, kWaitMs));

    const fs::path day = Drive('C') / "Record" / "Io";
    const auto files = FilesBelow(day);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(fs::path(files[0]).parent_path().string().size(), 10u);  // the day folder "YYYY-MM-DD"
    EXPECT_EQ(fs::path(files[0]).filename().string().rfind("Gate_2(127.0.0.1_", 0), 0u) << files[0];

    devlink::RecordFileReader reader;
    ASSERT_EQ(reader.Open((day / files[0]).string()), devlink::RecordFileReader::OpenResult::kOk);
    devlink::RecordFrameHeader header;
    std::vector<uint8_t> payload;
    uint32_t first = 0, last = 0;
    int frames = 0;
    while (reader.ReadFrame(header, payload) == devlink::RecordFileReader::ReadResult::kFrame) {
        if (!header.IsVideo())
            continue;
        first = frames++ == 0 ? header.timeStamp : first;
        last = header.timeStamp;
    }
    EXPECT_GT(frames, 25);
    EXPECT_NEAR((last - first) / 1000.0, 3.0, 1.0);
}

// Resident memory of this process in bytes.
size_t ResidentBytes()
{
    std::ifstream statm("/proc/self/statm");
    size_t total = 0, resident = 0;
    statm >> total >> resident;
    return resident * static_cast<size_t>(::sysconf(_SC_PAGESIZE));
}

TEST_F(AlarmIntakeTest, AFloodingCameraKeepsMemoryAndTheListBounded)
{
    clock.realTime = true;
    ConnectCamera(u"Flood", 5, 2);
    std::string batch;
    for (int i = 0; i < 50; ++i)
        batch += devsim::SimCamera::AlarmBlock(2, 1) + devsim::SimCamera::MotionBlock({{1, 1, 1, 2, 3, 4}});
    // 100 blocks every 10 ms: 10,000 a second for 10 seconds.
    constexpr int kSteps = 1000;
    [[maybe_unused]] size_t settled = 0;
    const int eventsBefore = frame.alarmEvents;
    // A timer of the frame goes on firing while the events pour in.
    constexpr unsigned kTickMs = 100;
    frame.setTimer(1, kTickMs);
    const auto start = std::chrono::steady_clock::now();
    for (int step = 0; step < kSteps; ++step) {
        ASSERT_EQ(simCamera->PushEvent(batch), 1);
        pumpUntil([] { return false; }, 10);
        if (step == kSteps / 5)
            settled = ResidentBytes();
        ASSERT_LE(intake->Queue().Size(), 2u);
    }
    ASSERT_TRUE(pumpUntil([&] { return frame.alarmEvents - eventsBefore >= 100 * kSteps; }, 60000))
        << frame.alarmEvents - eventsBefore;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    frame.killTimer(1);
    // Ten a second when nothing else runs; a loaded machine gets fewer,
    // a starved event loop none.
    EXPECT_GE(frame.ticks, static_cast<int>(seconds)) << seconds << " s";
    Sentinel();
    EXPECT_LE(frame.rows.rows.size(), size_t(kReportListRows));
    // One alarm per device and type every 5 s.
    EXPECT_LE(CameraRows(), 2 * (static_cast<size_t>(seconds) / 5 + 1));
    EXPECT_GE(CameraRows(), 2u);
    EXPECT_LE(intake->QueueThread().RecentAlarms(), 3u);  // the camera's two types, the sentinel
#if !defined(__SANITIZE_ADDRESS__)                        // ASan's quarantine keeps freed memory resident
    EXPECT_LT(ResidentBytes(), settled + 16 * 1024 * 1024) << settled;
#endif
}

class AlarmIntakeSmallQueueTest : public AlarmIntakeTest {
protected:
    void SetUp() override
    {
        queueCapacity = 500;
        AlarmIntakeTest::SetUp();
    }
};

TEST_F(AlarmIntakeSmallQueueTest, AFloodOfManyDevicesIsCutAtTheQueue)
{
    std::vector<std::unique_ptr<devicemodel::CIPCamera>> devices;
    for (uint32_t i = 0; i < 5000; ++i) {
        devices.push_back(std::make_unique<devicemodel::CIPCamera>());
        devices.back()->SetID(10 * (i + 1));
        devices.back()->SetName(u"device");
        devices.back()->SetTrigger(1, 8);  // listed only
    }
    [[maybe_unused]] const size_t before = ResidentBytes();
    for (int round = 0; round < 4; ++round) {
        clock.Advance(kAlarmRepeatMs);
        for (size_t i = 0; i < devices.size(); ++i) {
            intake->Feed(kAlarmInput, 0, *devices[i], u"admin");
            EXPECT_LE(intake->Queue().Size(), queueCapacity);
            if (i % 1000 == 999)
                pumpUntil([] { return false; }, 5);
        }
    }
    ASSERT_TRUE(pumpUntil([&] { return intake->Queue().Size() == 0; }, 60000));
    Sentinel();
    EXPECT_GT(intake->Queue().Dropped(), 0u);
    EXPECT_LE(frame.rows.rows.size(), size_t(kReportListRows));
    EXPECT_GT(frame.linesAdded, 500);
#if !defined(__SANITIZE_ADDRESS__)
    EXPECT_LT(ResidentBytes(), before + 16 * 1024 * 1024);
#endif
    EXPECT_NE(LogText().find("alarm queue full (500 alarms)"), std::string::npos);
}

}  // namespace
}  // namespace client
