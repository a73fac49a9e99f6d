// The recorder and relay server pages against the simulated recorder, the
// batch configuration over a real database file (including a write that
// fails half-way), and the recorder alarm list, offscreen.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>

#include "client/dialogs/CDevBatchConfig.h"
#include "client/dialogs/CNVRAlarmDlg.h"
#include "client/dialogs/DeviceConfigTexts.h"
#include "client/dialogs/tests/DevConfigFixture.h"
#include "devicemodel/DeviceEventCallback.h"
#include "devlink/devlink.h"
#include "sim/SimRecorder.h"
#include "sim/SimServer.h"
#include "ui/controls/IpAddressCtrl.h"
#include "ui/testing/PumpUntil.h"

namespace client::testing {
namespace {

using Strings = std::vector<std::string>;
using ui::testing::DialogScript;
using ui::testing::MessageBoxScript;

// Seeds one linkage, one schedule and a camera, encoder, relay server and recorder with their
// channels, then loads the rows into the device map before a dialog opens. Tests act on the dialog
// from inside RunBatch and, once it has closed, compare the rows through Dump and the loaded
// objects through `map`. The IDs are fixed here because the expected texts below spell them out.
class BatchTest : public DevConfigTest {
protected:
    void SetUp() override
    {
        DevConfigTest::SetUp();
        {
            // The braces end the lock on the linkages before the rows are written and loaded.
            JMutexAutoLock lock(frame.triggers.Lock());
            frame.triggers.AddTrigger()->Name = u"Door";  // ID 1
        }
        devicemodel::WeekScheduleRecord night;
        // The ID differs from the schedule's place in the drop-down list (1), so a save that wrote
        // the list index instead of the item data would show up as 1 rather than 3.
        night.ID = 3;
        night.Name = u"Night";
        frame.schedules.Records().push_back(night);
        Write({.id = 10, .type = devicemodel::kDeviceIpCamera, .name = "Cam", .host = "10.0.0.1"});
        Write({.id = 20, .type = devicemodel::kDeviceDvs, .name = "Enc", .host = "10.0.0.2"});
        Write({.id = 30, .type = devicemodel::kDeviceChannel, .parent = 20, .channelNum = 1, .name = "E1"});
        Write({.id = 40, .type = devicemodel::kDeviceRelayServer, .name = "Relay", .host = "10.0.0.4"});
        Write({.id = 50, .type = devicemodel::kDeviceChannel, .parent = 40, .channelNum = 1, .name = "T1"});
        Write({.id = 60, .type = devicemodel::kDeviceRecorder, .name = "NVR", .host = "10.0.0.6"});
        Write({.id = 70, .type = devicemodel::kDeviceChannel, .parent = 60, .channelNum = 1, .name = "R1"});
        Write({.id = 80, .type = devicemodel::kDeviceChannel, .parent = 60, .channelNum = 2, .name = "R2"});
        // Comes after the writes: the objects that the tests fetch with Find are made from these
        // rows.
        ASSERT_EQ(devices->LoadDevices(), 1);
        loaded = true;
    }
    // Runs the batch dialog in the mode with `step` inside it.
    void RunBatch(int mode, const std::function<void(CDevBatchConfig&)>& step)
    {
        DialogScript script;
        // Registered before doModal, which does not return until the dialog ends. The cast holds
        // because the script answers to CDevBatchConfig's own template.
        script.onOpen(CDevBatchConfig::kTemplateId, [&](ui::Dialog& d) {
            step(static_cast<CDevBatchConfig&>(d));
            // Ends with IDCANCEL, so a step has to press the save buttons itself for anything it
            // wants written.
            d.endDialog(ui::IDCANCEL);
        });
        CDevBatchConfig batch(frame, mode);
        batch.doModal();
    }
    static Strings Names(CDevBatchConfig& d)
    {
        // Keeps the row order, so comparing the result checks the order of the list as well as its
        // members.
        Strings out;
        for (int row = 0; row < d.SourceCount(); ++row)
            out.push_back(QString::fromStdU16String(d.SourceAt(row)->GetName()).toStdString());
        return out;
    }
    static void Click(ui::Dialog& d, int id) { d.control<QAbstractButton>(id)->click(); }
    static bool Enabled(ui::Dialog& d, int id) { return d.control<QWidget>(id)->isEnabled(); }
};

TEST_F(BatchTest, ListsTheSourcesOfTheMode)
{
    // The sources are what delivers video: the camera itself, but only the channels of the other
    // kinds. Enc, Relay and NVR are therefore expected in no list.
    const std::pair<int, Strings> cases[] = {
        {CAddDev::kModeGeneral, {"Cam", "E1"}},
        {CAddDev::kModeRelayServer, {"T1"}},
        {CAddDev::kModeRecorder, {"R1", "R2"}},
    };
    for (const auto& [mode, names] : cases)
        RunBatch(mode, [&](CDevBatchConfig& d) { EXPECT_EQ(Names(d), names) << mode; });
}

TEST_F(BatchTest, EachSaveWritesItsValueToTheTickedSources)
{
    RunBatch(CAddDev::kModeRecorder, [&](CDevBatchConfig& d) {
        // No value has been picked yet, so there is nothing a save could write.
        for (int id : {CDevBatchConfig::kSaveSchedule, CDevBatchConfig::kSaveMotion, CDevBatchConfig::kSaveInput,
                       CDevBatchConfig::kSavePerformance})
            EXPECT_FALSE(Enabled(d, id));
        // Select all twice clears every row; once more ticks them.
        for (int i = 0; i < 3; ++i)
            Click(d, CDevBatchConfig::kSelectAll);
        // The selection moves first and CBN_SELCHANGE follows, so the dialog's handler reads the
        // new entry when the message arrives.
        auto pick = [&](int list, int index) {
            d.control<QComboBox>(list)->setCurrentIndex(index);
            d.sendMessage(ui::WM_COMMAND, ui::makeWParam(list, ui::CBN_SELCHANGE), 0);
        };
        // Entry 0 stands for no schedule, so entry 1 is Night, whose ID 3 is expected in the rows.
        pick(CDevBatchConfig::kSchedule, 1);
        EXPECT_TRUE(Enabled(d, CDevBatchConfig::kSaveSchedule));
        Click(d, CDevBatchConfig::kSaveSchedule);
        // A finished save disables its button again until the next pick.
        EXPECT_FALSE(Enabled(d, CDevBatchConfig::kSaveSchedule));
        pick(CDevBatchConfig::kMotionLinkage, 1);
        Click(d, CDevBatchConfig::kSaveMotion);
        pick(CDevBatchConfig::kInputLinkage, 1);
        Click(d, CDevBatchConfig::kSaveInput);
        // Ruler at 20: 1000 ms, on R2 only.
        d.SetTicked(0, false);
        // Switching the default off has to come before the save, or the ruler's value would not be
        // the one written; R1, left out of this save, stays at -1.
        Click(d, PollSettings::kDefaultPerformance);
        d.sendMessage(CRuleCtrl::kTickMessage, 20, 0);
        Click(d, CDevBatchConfig::kSavePerformance);
        // R1 was unticked only for the performance save. It had already taken the schedule, so
        // showing it selects entry 1.
        d.ShowSource(0);
        EXPECT_EQ(d.control<QComboBox>(CDevBatchConfig::kSchedule)->currentIndex(), 1);
    });
    // Rows 10, 30 and 50 belong to the other modes and must keep their initial values. Row 70 has
    // the schedule and both linkages but not the performance, which went to row 80 alone.
    EXPECT_EQ(Dump("SELECT [ID], [RecScheduleID], [TriggerID_md], [TriggerID_input], [Performance] FROM [Device] "
                   "WHERE [ID] IN (10, 30, 50, 70, 80) ORDER BY [ID]"),
              "10|0|0|0|-1\n30|0|0|0|-1\n50|0|0|0|-1\n70|3|1|1|-1\n80|3|1|1|1000\n");
    // The loaded object has to follow the row, since the running client works from the map.
    EXPECT_EQ(map->Find(80)->GetPerformance(), 1000);
}

TEST_F(BatchTest, AFailedWriteChangesNoRowAndNoSource)
{
    // SQLite's ABORT undoes only the statement that raised it and leaves the transaction open. If
    // row 70 was written by an earlier statement, it returns to 0 only when the whole transaction
    // is rolled back.
    Exec("CREATE TRIGGER [refuse] BEFORE UPDATE ON [Device] WHEN NEW.[ID] = 80 "
         "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    RunBatch(CAddDev::kModeRecorder, [&](CDevBatchConfig& d) {
        // One click in a fresh dialog ticks both rows, so the save covers row 70, which the
        // database accepts, and row 80, which it refuses.
        Click(d, CDevBatchConfig::kSelectAll);
        d.control<QComboBox>(CDevBatchConfig::kSchedule)->setCurrentIndex(1);
        d.sendMessage(ui::WM_COMMAND, ui::makeWParam(CDevBatchConfig::kSchedule, ui::CBN_SELCHANGE), 0);
        Click(d, CDevBatchConfig::kSaveSchedule);
    });
    EXPECT_EQ(Dump("SELECT [ID], [RecScheduleID] FROM [Device] WHERE [ID] IN (70, 80) ORDER BY [ID]"),
              "70|0\n80|0\n");
    // The objects are checked apart from the rows: a save that changed them before the write
    // succeeded would leave 3 here.
    EXPECT_EQ(map->Find(70)->GetRecScheduleID(), 0);
    EXPECT_EQ(map->Find(80)->GetRecScheduleID(), 0);
    // One message for the whole batch, not one for each source.
    EXPECT_EQ(services.Calls("message"), Strings{"message 操作数据库失败"});
}

TEST_F(BatchTest, RecorderAlarmListKeepsTheNewestThousand)
{
    CNVRAlarmDlg alarms;
    ASSERT_TRUE(alarms.createModeless());
    // One alarm more than the list holds: number 1 drops out, so row 0 reads 2 and row 999 reads
    // 1001, oldest first.
    for (int i = 1; i <= 1001; ++i)
        alarms.AddAlarm(QStringLiteral("NVR"), QString::number(i), QStringLiteral("Motion"), QStringLiteral("12:00"));
    EXPECT_EQ(alarms.RowCount(), CNVRAlarmDlg::kMaxRows);
    EXPECT_EQ(alarms.RowText(0, 1), QStringLiteral("2"));
    EXPECT_EQ(alarms.RowText(999, 1), QStringLiteral("1001"));
    alarms.destroyWindow();
}

// Adds a running Devlink to the batch rows, so that a page's save can open real connections to a
// simulated recorder.
class RecorderPageTest : public BatchTest {
protected:
    void SetUp() override
    {
        BatchTest::SetUp();
        DURED_SetWaitTime(1, -1, 1);
        DURED_Startup(0, 0, &devicemodel::DeviceEventCallback, 0);
    }
    void TearDown() override
    {
        // Undoes SetUp in reverse: the base fixture goes down while Devlink is still running, and
        // Devlink is cleaned up last.
        BatchTest::TearDown();
        DURED_Cleanup();
    }
};

TEST_F(RecorderPageTest, ReceiveAlarmOpensAndClosesTheAlarmChannel)
{
    // Declared before the server, which is built on it, so it is also destroyed after the server.
    devsim::SimRecorder recorder;
    devsim::SimRecorderState state;
    recorder.SetState(state);
    devsim::SimServer server{recorder};
    ASSERT_TRUE(server.Start());
    devicemodel::CIDevice& nvr = *map->Find(60);
    nvr.SetHost(u"127.0.0.1");
    nvr.SetUser(u"admin");
    nvr.SetPassword(u"12345");
    nvr.SetRtspPort(server.Port());
    nvr.SetHttpPort(server.Port());

    Open(CAddDev::kModeRecorder, &nvr);
    CNVRProperty& page = pane->RecorderPage();
    ASSERT_EQ(pane->ShownPage(), &page);
    // HTTPS sets the web port and keeps the other unsaved edits.
    page.setDlgItemText(CNVRProperty::kUserEdit, QStringLiteral("admin"));
    page.setDlgItemText(CNVRProperty::kNameEdit, QStringLiteral("NVR 2"));
    // The name typed just above is not saved yet; a handler that reloaded the whole page from the
    // device would put NVR back.
    page.control<QComboBox>(CNVRProperty::kWebList)->setCurrentIndex(1);
    page.sendMessage(ui::WM_COMMAND, ui::makeWParam(CNVRProperty::kWebList, ui::CBN_SELCHANGE), 0);
    EXPECT_EQ(page.getDlgItemText(CNVRProperty::kWebPort), QStringLiteral("443"));
    EXPECT_EQ(page.getDlgItemText(CNVRProperty::kNameEdit), QStringLiteral("NVR 2"));
    page.control<QComboBox>(CNVRProperty::kWebList)->setCurrentIndex(0);
    page.sendMessage(ui::WM_COMMAND, ui::makeWParam(CNVRProperty::kWebList, ui::CBN_SELCHANGE), 0);
    // Changing the web mode overwrites the port, so the simulator's port has to be typed again
    // after the last change, or the alarm connection would go elsewhere.
    page.setDlgItemText(CNVRProperty::kWebPort, QString::number(server.Port()));

    page.control<QAbstractButton>(CNVRProperty::kReceiveAlarm)->click();
    page.control<QAbstractButton>(CDevicePage::kSaveButton)->click();
    // The connection comes up in the background, so events are pumped until the simulator counts
    // it, for 20 seconds at most.
    EXPECT_TRUE(ui::testing::pumpUntil([&] { return recorder.AlarmConnections() == 1; }, 20000));
    EXPECT_EQ(Dump("SELECT [Name], [Field36], [RtspPort] FROM [Device] WHERE [ID] = 60"),
              "NVR 2|1|" + std::to_string(server.Port()) + "\n");
    // The second click clears the box; the save after it must close the connection as well as
    // write 0.
    page.control<QAbstractButton>(CNVRProperty::kReceiveAlarm)->click();
    EXPECT_TRUE(page.SaveEnabled());
    page.control<QAbstractButton>(CDevicePage::kSaveButton)->click();
    EXPECT_TRUE(ui::testing::pumpUntil([&] { return recorder.AlarmConnections() == 0; }, 20000));
    EXPECT_EQ(Dump("SELECT [Field36] FROM [Device] WHERE [ID] = 60"), "0\n");
    server.Stop();
}

TEST_F(BatchTest, RelayPageWritesThePortToBothPortsAndKeepsTheOwnHost)
{
    Open(CAddDev::kModeRelayServer, map->Find(40));
    CTransmitProperty& page = pane->RelayPage();
    ASSERT_EQ(pane->ShownPage(), &page);
    page.setDlgItemText(CTransmitProperty::kPortEdit, QStringLiteral("8554"));
    // The address is a number with the first octet in the high byte: 0x7F000001 is 127.0.0.1.
    ui::IpAddressCtrl(page.getDlgItem(CTransmitProperty::kAddress)).setAddress(0x7F000001);
    page.control<QAbstractButton>(CDevicePage::kSaveButton)->click();
    EXPECT_EQ(Dump("SELECT [Host], [RtspPort], [TransSvrPort], [TransSvrHost] FROM [Device] WHERE [ID] = 40"),
              "10.0.0.4|8554|8554|127.0.0.1\n");

    MessageBoxScript boxes;
    boxes.expect(CLanguage2::instance()->TranslatePublicString(100013));
    page.control<QAbstractButton>(CTransmitProperty::kDomainRadio)->click();
    // The .invalid top-level domain is reserved and does not resolve, so the refusal does not
    // depend on the network the test runs in.
    page.setDlgItemText(CTransmitProperty::kDomainEdit, QStringLiteral("relay.invalid"));
    page.control<QAbstractButton>(CDevicePage::kSaveButton)->click();
    // The domain button is chosen on the page, but the refused save must not carry that choice
    // over to the device.
    EXPECT_EQ(map->Find(40)->GetHostType(), devicemodel::kHostAddress);
}

}  // namespace
}  // namespace client::testing
