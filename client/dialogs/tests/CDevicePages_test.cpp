// The property pages of the device configuration pane offscreen, over a
// real database file: what each page loads, what Save writes to the object
// and the row, and that a refused Save leaves the object as it was.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <functional>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "client/dialogs/DeviceConfigTexts.h"
#include "client/dialogs/tests/DevConfigFixture.h"
#include "ui/controls/IpAddressCtrl.h"
#include "ui/controls/ListCtrl.h"
#include "ui/testing/Input.h"

namespace client::testing {
namespace {

using Strings = std::vector<std::string>;
using ui::testing::Input;
using ui::testing::MessageBoxScript;

// Fixture for the page tests: cameras 10 and 20, encoder 30 with its channels 40 and 50, two
// triggers and one schedule. SetUp ends with the pane open in general mode, so a test starts at
// Choose, edits controls through their IDs, calls Save and then compares both the device object
// and its row.
class DevicePagesTest : public DevConfigTest {
protected:
    void SetUp() override
    {
        DevConfigTest::SetUp();
        for (const char16_t* name : {u"Door", u"Fence"}) {
            // Held for the whole pass, because the name is written through the pointer AddTrigger
            // returns; the lock is released and taken again for the second trigger.
            JMutexAutoLock lock(frame.triggers.Lock());
            frame.triggers.AddTrigger()->Name = name;  // IDs 1 and 2
        }
        devicemodel::WeekScheduleRecord night;
        night.ID = 3;
        night.Name = u"Night";
        frame.schedules.Records().push_back(night);

        Write({.id = 10, .type = devicemodel::kDeviceIpCamera, .name = "Cam", .host = "10.0.0.1"});
        Write({.id = 20, .type = devicemodel::kDeviceIpCamera, .name = "Other", .host = "10.0.0.2"});
        Write({.id = 30, .type = devicemodel::kDeviceDvs, .name = "Enc", .host = "10.0.0.3"});
        Write({.id = 40, .type = devicemodel::kDeviceChannel, .parent = 30, .channelNum = 1, .name = "E1"});
        Write({.id = 50, .type = devicemodel::kDeviceChannel, .parent = 30, .channelNum = 2, .name = "E2"});
        // Channel 40 refers to things that exist: trigger 2 is Fence and schedule 3 is Night.
        // Channel 50 gets trigger 9 and schedule 7, which nothing defines, and its performance is
        // left at the stored default.
        Exec("UPDATE [Device] SET [TriggerID_md] = 2, [RecScheduleID] = 3, [Performance] = 300 WHERE [ID] = 40");
        Exec("UPDATE [Device] SET [TriggerID_md] = 9, [RecScheduleID] = 7 WHERE [ID] = 50");
        // Last, once the triggers, the schedule and the rows are in place, so that the pane opens
        // over the finished data.
        Open(CAddDev::kModeGeneral);
    }
    // Shows the page for a device and checks that filling it in did not count as an edit: Save has
    // to be off until a control changes. A failed ASSERT here leaves this helper, not the calling
    // test.
    void Choose(uint32_t id)
    {
        pane->ShowDevicePage(map->Find(id));
        ASSERT_NE(pane->ShownPage(), nullptr);
        EXPECT_FALSE(pane->ShownPage()->SaveEnabled());
    }
    // A click runs the connected handler before it returns, so callers can check the object and
    // the row on the next line. Qt ignores a click on a disabled button, so the page must have
    // been edited first.
    void Save(ui::Dialog& page) { page.control<QAbstractButton>(CDevicePage::kSaveButton)->click(); }
    // Selects an entry and then sends the notification a user's choice would bring, so that the
    // page's own handler runs and can enable Save.
    static void Pick(ui::Dialog& page, int id, int index)
    {
        page.control<QComboBox>(id)->setCurrentIndex(index);
        page.sendMessage(ui::WM_COMMAND, ui::makeWParam(id, ui::CBN_SELCHANGE), 0);
    }
    static QString Selected(ui::Dialog& page, int id) { return page.control<QComboBox>(id)->currentText(); }
};

TEST_F(DevicePagesTest, ChannelPageSavesWhatTheOperatorSet)
{
    CChannelProperty& page = pane->ChannelPage();
    Choose(40);
    EXPECT_EQ(pane->ShownPage(), &page);
    EXPECT_EQ(Selected(page, CChannelProperty::kMotionLinkage), QStringLiteral("Fence"));
    EXPECT_EQ(Selected(page, CChannelProperty::kSchedule), QStringLiteral("Night"));
    // The ruler counts in steps of 50: the stored 300 gives position 300 / 50 = 6.
    EXPECT_EQ(page.Poll().Ruler().pos, 6);
    // A linkage and a schedule that no longer exist select none, not the
    // previous channel's choice.
    Choose(50);
    EXPECT_EQ(page.control<QComboBox>(CChannelProperty::kMotionLinkage)->currentIndex(), 0);
    EXPECT_EQ(page.control<QComboBox>(CChannelProperty::kSchedule)->currentIndex(), 0);

    // Stored -1: Default performance, no ruler; clearing the box shows the
    // ruler where it was.
    EXPECT_TRUE(page.isDlgButtonChecked(PollSettings::kDefaultPerformance));
    EXPECT_FALSE(page.Poll().Ruler().isWindowVisible());
    // The ruler comes back at 6, the position channel 40 gave it, since the -1 of channel 50 holds
    // no position of its own.
    page.control<QAbstractButton>(PollSettings::kDefaultPerformance)->click();
    EXPECT_TRUE(page.Poll().Ruler().isWindowVisible());
    EXPECT_EQ(page.Poll().Ruler().pos, 6);

    // Ruler at its end, the slowest interval and the fastest speed.
    page.sendMessage(CRuleCtrl::kTickMessage, 40, 0);
    // The tick message alone, without a combo box or edit change, has to mark the page as changed.
    EXPECT_TRUE(page.SaveEnabled());
    // Index 11 is stored as 60 and, on the next line, speed index 31 as 32, one more than the
    // index.
    Pick(page, PollSettings::kPollInterval, 11);
    Pick(page, PollSettings::kPtzSpeed, 31);
    page.checkDlgButton(PollSettings::kAutoPoll, true);
    // Preset 5 twice is listed once; 100 presets are the most.
    for (int preset : {5, 5, 7}) {
        page.setDlgItemText(PollSettings::kPresetNumber, QString::number(preset));
        page.control<QAbstractButton>(PollSettings::kAddPreset)->click();
    }
    EXPECT_EQ(page.Poll().Presets(), (std::vector<uint32_t>{5, 7}));
    Save(page);
    EXPECT_FALSE(page.SaveEnabled());
    // Tick 40 is stored as 40 * 50 = 2000. The two zeros at the end replace the dangling 9 and 7:
    // the lists showed no choice, and Save writes what they show.
    EXPECT_EQ(Dump("SELECT [Performance], [PTZPollInterval], [PTZSpeed], [PTZEnableAutoPoll], [TriggerID_md], "
                   "[RecScheduleID] FROM [Device] WHERE [ID] = 50"),
              "2000|60|32|1|0|0\n");
    EXPECT_EQ(map->Find(50)->GetPTZPresetList(), (std::vector<uint32_t>{5, 7}));
    // A finished Save leaves no pending change on the object; the refusal tests below use the same
    // mask to show that nothing was set.
    EXPECT_EQ(map->Find(50)->GetChangeMask(), 0u);

    // Fills the list up to its limit. It holds 5 and 7, so numbers from 100 up are new and each
    // pass adds one; a repeated number would not grow the list and the loop would not end.
    for (int preset = 100; page.Poll().Presets().size() < PollSettings::kMaxPresets; ++preset) {
        page.setDlgItemText(PollSettings::kPresetNumber, QString::number(preset));
        page.control<QAbstractButton>(PollSettings::kAddPreset)->click();
    }
    // 999 is not in the list yet, so the unchanged size comes from the limit and not from the
    // check for duplicates.
    page.setDlgItemText(PollSettings::kPresetNumber, QStringLiteral("999"));
    page.control<QAbstractButton>(PollSettings::kAddPreset)->click();
    EXPECT_EQ(page.Poll().Presets().size(), PollSettings::kMaxPresets);
    // A number below 1 is refused and the last good one comes back.
    page.setDlgItemText(PollSettings::kPresetNumber, QStringLiteral("0"));
    EXPECT_EQ(page.getDlgItemText(PollSettings::kPresetNumber), QStringLiteral("999"));

    // Default performance hides the ruler and saves -1.
    page.control<QAbstractButton>(PollSettings::kDefaultPerformance)->click();
    EXPECT_FALSE(page.Poll().Ruler().isWindowVisible());
    // No notification is sent here: Save is already enabled by the click above, and the 3 found in
    // the row shows that Save reads the box itself.
    page.control<QComboBox>(CChannelProperty::kSchedule)->setCurrentIndex(1);
    Save(page);
    EXPECT_EQ(Dump("SELECT [Performance], [RecScheduleID] FROM [Device] WHERE [ID] = 50"), "-1|3\n");
}

TEST_F(DevicePagesTest, EnterOnAPageDoesNotPressSave)
{
    CChannelProperty& page = pane->ChannelPage();
    Choose(40);
    // Index 0 is the empty choice. The edit leaves a change waiting, so an Enter that pressed Save
    // would turn the 3 in the row into 0.
    Pick(page, CChannelProperty::kSchedule, 0);
    ASSERT_TRUE(page.SaveEnabled());
    // A list and an edit field are both tried, as the two kinds of control may treat the key
    // differently.
    for (int id : {int(CChannelProperty::kSchedule), int(PollSettings::kPresetNumber)})
        QTest::keyClick(page.control(id), Qt::Key_Return);
    EXPECT_TRUE(page.SaveEnabled());
    EXPECT_EQ(Dump("SELECT [RecScheduleID] FROM [Device] WHERE [ID] = 40"), "3\n");
    // The pending edit survived both key presses: the button itself now stores the 0.
    Save(page);
    EXPECT_EQ(Dump("SELECT [RecScheduleID] FROM [Device] WHERE [ID] = 40"), "0\n");
}

// A lookup that hangs counts as unresolved once its limit has passed; a
// prompt one gives its address; the GUI thread keeps running meanwhile.
TEST(HostLookupLimit, AHangingLookupIsGivenUpAfterItsLimit)
{
    // Shared with the lookup, which outlives the call.
    struct Gate {
        std::mutex lock;
        std::condition_variable opened;
        bool open = false;
    };
    const auto gate = std::make_shared<Gate>();
    int ticks = 0;
    QTimer tick;
    // The timer fires only while this thread's event loop runs, so a count above zero proves that
    // the wait inside ResolveWithin handles events instead of blocking.
    QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
    tick.start(1);
    const auto start = std::chrono::steady_clock::now();
    const std::string hung = ResolveWithin("hangs.example", std::chrono::milliseconds(300), [gate](const std::string&) {
        std::unique_lock wait(gate->lock);
        // The predicate covers a spurious wake-up and also a gate opened before the wait begins.
        gate->opened.wait(wait, [&] { return gate->open; });
        return std::string("10.0.0.9");
    });
    EXPECT_EQ(hung, "");
    // Just a lower bound, since a busy machine may take longer; the steady clock is not moved by
    // changes to the system time.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
    EXPECT_GT(ticks, 0);
    {
        // Lets the abandoned lookup finish. The flag is set under the lock and the block ends
        // before the notification, so the woken thread can take the lock at once.
        std::lock_guard open(gate->lock);
        gate->open = true;
    }
    gate->opened.notify_all();
    EXPECT_EQ(ResolveWithin("localhost"), "127.0.0.1");
}

// Four refused Saves in a row on the same page, then one that passes. After each refusal the
// object must still hold its name, host, host type and an empty change mask, while Save stays
// enabled for another try.
TEST_F(DevicePagesTest, CameraPageRefusalsLeaveTheCameraAsItWas)
{
    CIPCamProperty& page = pane->CameraPage();
    Choose(10);
    devicemodel::CIDevice& camera = *map->Find(10);
    struct Step {
        const char* name;
        bool domain;
        const char* domainText;
        const char* port;
        QString refusal;
    };
    const QString unresolved = CLanguage2::instance()->TranslatePublicString(100013);
    // Each step breaks one rule: a name of blanks counts as empty, a name taken by camera 20, a
    // domain that cannot resolve because .invalid is a reserved ending, and an address taken by
    // camera 20.
    const Step steps[] = {
        {"  ", false, "", "554", Tr(kTextNameEmpty)},
        {"Other", false, "", "554", Tr(kTextNameInUse)},
        {"Cam 2", true, "nowhere.invalid", "554", unresolved},
        {"Cam 2", false, "", "554", Tr(kTextAddressInUse)},  // Other's address below
    };
    for (const Step& s : steps) {
        // A new script for each pass, in place before Save opens the prompt and gone before the
        // next step sets its own expectation.
        MessageBoxScript boxes;
        boxes.expect(s.refusal);
        page.setDlgItemText(ConnectionSettings::kNameEdit, QString::fromUtf8(s.name));
        page.control<QAbstractButton>(s.domain ? ConnectionSettings::kDomainRadio : ConnectionSettings::kAddressRadio)
            ->click();
        page.setDlgItemText(ConnectionSettings::kDomainEdit, QString::fromUtf8(s.domainText));
        if (!s.domain)
            ui::IpAddressCtrl(page.getDlgItem(ConnectionSettings::kAddress))
                .setAddress(s.refusal == Tr(kTextAddressInUse) ? 0x0A000002 : 0x0A000001);
        page.setDlgItemText(ConnectionSettings::kRtspPort, QString::fromUtf8(s.port));
        Save(page);
        EXPECT_EQ(camera.GetName(), u"Cam") << s.name;
        EXPECT_EQ(camera.GetHost(), u"10.0.0.1");
        // Matters most for the domain step, where the radio button on the page already said domain
        // when Save was refused.
        EXPECT_EQ(camera.GetHostType(), devicemodel::kHostAddress);
        EXPECT_EQ(camera.GetChangeMask(), 0u);
        EXPECT_TRUE(page.SaveEnabled());
    }
    // Its own address passes; the rename reaches the tree and the row.
    ui::IpAddressCtrl(page.getDlgItem(ConnectionSettings::kAddress)).setAddress(0x0A000001);
    pane->Tree().selectItem(FindItem(QStringLiteral("Cam")));
    Save(page);
    EXPECT_EQ(Rows("[ID] = 10"), "10|3|0|1|Cam 2|10.0.0.1\n");
    EXPECT_EQ(camera.GetChangeMask(), 0u);
}

// The web server's port sits beside the RTSP port: shown from the camera,
// stored with Save; a port outside 1 to 65535 is refused with the range
// prompt and the camera keeps its own.
TEST_F(DevicePagesTest, CameraPageShowsAndStoresTheWebServersPort)
{
    CIPCamProperty& page = pane->CameraPage();
    Choose(10);
    devicemodel::CIDevice& camera = *map->Find(10);
    EXPECT_EQ(page.getDlgItemText(CIPCamProperty::kWebPort), QString::number(camera.GetHttpPort()));
    // The nearest values outside the range at either end. The edit accepts both as text; it is
    // Save that refuses them, and the port stays 80.
    for (const char* refused : {"0", "65536"}) {
        MessageBoxScript boxes;
        boxes.expect(QStringLiteral("请输入 1 到 65535 之间的整数。"));
        page.setDlgItemText(CIPCamProperty::kWebPort, QString::fromLatin1(refused));
        Save(page);
        EXPECT_EQ(camera.GetHttpPort(), 80) << refused;
        EXPECT_TRUE(page.SaveEnabled());
    }
    page.setDlgItemText(CIPCamProperty::kWebPort, QStringLiteral("8081"));
    Save(page);
    EXPECT_EQ(camera.GetHttpPort(), 8081);
    EXPECT_EQ(Dump("SELECT [HttpPort] FROM [Device] WHERE [ID] = 10"), "8081\n");
    // Going to the other camera and back makes the page fill the field again from the object, so
    // 8081 is not just the text typed earlier.
    Choose(20);
    Choose(10);
    EXPECT_EQ(page.getDlgItemText(CIPCamProperty::kWebPort), "8081");
}

// A Save whose row the database refuses: the device, its row and the log
// stay as they were, the operator is told and Save stays
// enabled with the typed values on the page; a later Save stores them.
TEST_F(DevicePagesTest, ARefusedRowLeavesTheDeviceAsItWasOnEveryPage)
{
    struct Case {
        uint32_t id;
        const char* name;
        int nameEdit;
        std::function<ui::Dialog&()> page;
    };
    const Case cases[] = {
        {10, "Cam", ConnectionSettings::kNameEdit, [this]() -> ui::Dialog& { return pane->CameraPage(); }},
        {30, "Enc", ConnectionSettings::kNameEdit, [this]() -> ui::Dialog& { return pane->EncoderPage(); }},
        {40, "E1", CChannelProperty::kNameEdit, [this]() -> ui::Dialog& { return pane->ChannelPage(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string id = std::to_string(c.id);
        // RAISE(ABORT) makes the statement fail and undoes its changes. The WHEN clause limits
        // this to the device under test.
        Exec("CREATE TRIGGER refuse BEFORE UPDATE ON Device WHEN OLD.ID = " + id +
             " BEGIN SELECT RAISE(ABORT, 'refused'); END");
        // The whole row is kept, so a change to any column would show, not only one to the name.
        const std::string row = Dump("SELECT * FROM [Device] WHERE [ID] = " + id);
        Choose(c.id);
        ui::Dialog& page = c.page();
        page.setDlgItemText(c.nameEdit, QStringLiteral("Renamed"));
        // Earlier passes have left calls behind, so the counts before Save are kept and compared
        // instead of expecting fixed totals.
        const size_t messages = services.Calls("message").size(), logs = services.Calls("log").size();
        Save(page);
        ASSERT_EQ(services.Calls("message").size(), messages + 1);
        EXPECT_EQ(services.Calls("message").back(), "message 操作数据库失败");
        EXPECT_EQ(services.Calls("log").size(), logs);
        EXPECT_EQ(Dump("SELECT * FROM [Device] WHERE [ID] = " + id), row);
        EXPECT_EQ(map->Find(c.id)->GetName(), QString::fromUtf8(c.name).toStdU16String());
        EXPECT_EQ(map->Find(c.id)->GetChangeMask(), 0u);
        EXPECT_TRUE(static_cast<CDevicePage&>(page).SaveEnabled());
        EXPECT_EQ(page.getDlgItemText(c.nameEdit), QStringLiteral("Renamed"));

        // The next pass creates a trigger of the same name, which would fail if this one still
        // existed. The typed name is still on the page, so Save is pressed again without another
        // edit.
        Exec("DROP TRIGGER refuse");
        Save(page);
        EXPECT_EQ(map->Find(c.id)->GetName(), u"Renamed");
        EXPECT_EQ(Dump("SELECT [Name] FROM [Device] WHERE [ID] = " + id), "Renamed\n");
        EXPECT_FALSE(static_cast<CDevicePage&>(page).SaveEnabled());
        // Back to its name for the next case's uniqueness checks.
        page.setDlgItemText(c.nameEdit, QString::fromUtf8(c.name));
        Save(page);
    }
}

TEST_F(DevicePagesTest, AHiddenUnresolvableRelayDomainRefusesSave)
{
    // Written straight to the rows, then the devices are loaded afresh and the pane is opened
    // again, so that the objects and the pages both start from the relay domain.
    Exec("UPDATE [Device] SET [TransSvrHostType] = 2, [TransSvrHost] = 'relay.invalid' WHERE [ID] IN (10, 30)");
    map->FreeDevices();
    ASSERT_EQ(map->LoadDevices(), 1);
    pane->destroyWindow();
    Open(CAddDev::kModeGeneral);
    const QString unresolved = CLanguage2::instance()->TranslatePublicString(100013);
    for (uint32_t id : {10u, 30u}) {
        Choose(id);
        auto& page = *pane->ShownPage();
        // An unrelated, valid edit enables Save; the refusal can then come only from the relay
        // domain, and the user name must reach neither the object nor the row.
        page.setDlgItemText(ConnectionSettings::kUserEdit, QStringLiteral("operator"));
        MessageBoxScript boxes;
        boxes.expect(unresolved);
        Save(page);
        EXPECT_EQ(map->Find(id)->GetUser(), u"") << id;
        EXPECT_EQ(Dump("SELECT [User] FROM [Device] WHERE [ID] = " + std::to_string(id)), "\n");
    }
}

TEST_F(DevicePagesTest, ScheduleListFollowsTheRecordingRight)
{
    pane->destroyWindow();
    // Clears one bit and leaves the other rights set. The pane from SetUp was opened with the
    // earlier rights, so it is closed and opened again after the change.
    frame.rights = ~0x200u;
    Open(CAddDev::kModeGeneral);
    Choose(40);
    EXPECT_FALSE(pane->ChannelPage().control<QComboBox>(CChannelProperty::kSchedule)->isEnabled());
    Choose(10);
    EXPECT_FALSE(pane->CameraPage().control<QComboBox>(CIPCamProperty::kSchedule)->isEnabled());
}

}  // namespace
}  // namespace client::testing
