// Broadcast's dialog offscreen on a real SQLCipher system database in a
// temporary home: the lists and the files kept between runs, alarms named by
// other programs, broadcasts to devsim cameras with SDL's disk driver as the
// microphone, the door panel and the door-state poller against devsim
// cameras, and the recording source and volumes on a recording mixer.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QAbstractButton>
#include <QApplication>
#include <array>
#include <fstream>

#include "audio/testing/RecordingMixer.h"
#include "control/tests/TalkTestAudio.h"
#include "lang/CLanguage2.h"
#include "profile/Profile.h"
#include "sim/SimCamera.h"
#include "sim/SimServer.h"
#include "store/AccessDb.h"
#include "tools/broadcast/BroadcastDevice.h"
#include "tools/broadcast/CVQTriggerApp.h"
#include "tools/broadcast/CVQTriggerDlg.h"
#include "tools/broadcast/tests/BroadcastTestHome.h"
#include "ui/Messages.h"
#include "ui/WindowRegistry.h"
#include "ui/controls/ListCtrl.h"
#include "ui/controls/SliderCtrl.h"
#include "ui/testing/Input.h"
#include "ui/testing/ManualTimerService.h"
#include "ui/testing/MessageBoxScript.h"
#include "ui/testing/PumpUntil.h"

namespace {

using namespace broadcast::testing;
using tarvo::audio::MixerChange;
using tarvo::audio::RecordSource;
using tarvo::audio::SelectorKind;
using tarvo::audio::testing::RecordingMixer;
using ui::testing::pumpUntil;

constexpr int kWait_ms = 60000;  // a loaded machine answers late, not never
// Ten minutes, far longer than kWait_ms, so the poller's later rounds stay out of tests that check
// what a camera was asked.
constexpr unsigned kNoPolling_ms = 600000;

// A devsim camera on a loopback port of its own.
struct Camera {
    // Declared before the server, which is built on it, and so destroyed after it.
    devsim::SimCamera sim;
    devsim::SimServer server{sim};
    Camera() { server.Start(); }
    int Port() const { return server.Port(); }
    // Reads the whole state, changes the door and writes it back, so the lock, siren and power go
    // back as they were read.
    void SetDoor(int open)
    {
        devsim::SimCameraState s = sim.State();
        s.doorOpen = open;
        sim.SetState(s);
    }
};

// The default port suits tests that contact no device; the others pass the port of their Camera.
// The host stays TestDevice's loopback address.
TestDevice Dev(int id, const char* name, int type = 3, int rtspPort = 554)
{
    TestDevice d;
    d.id = id;
    d.name = name;
    d.type = type;
    d.rtspPort = rtspPort;
    return d;
}

// Expected texts are looked up by ID when the test runs, so the checks do not depend on the
// language that is loaded.
QString Tr(int id) { return CLanguage2::instance()->TranslateString(id); }

// Each test fills the home with devices and list files first and then calls Open, which makes the
// dialog that shows them. A test may reset the dialog and call Open again to play the next run on
// the same home.
class BroadcastDlgTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { CVQTriggerApp::LoadResources(); }
    void SetUp() override { ASSERT_TRUE(home.Created()); }
    // The dialog goes while its home still exists, because its end writes the broadcast list
    // there.
    void TearDown() override { dlg.reset(); }

    // The dialog with the given mixer (none by default) and poll pause.
    CVQTriggerDlg& Open(std::unique_ptr<tarvo::audio::Mixer> withMixer = nullptr,
                        unsigned pollPause_ms = kNoPolling_ms)
    {
        // A lambda that captured the unique_ptr itself could not be copied, as a std::function
        // requires; the shared_ptr around it can. The first call moves the mixer out, and a
        // further call would return null.
        auto shared = std::make_shared<std::unique_ptr<tarvo::audio::Mixer>>(std::move(withMixer));
        dlg = std::make_unique<CVQTriggerDlg>(
            [shared]() -> std::unique_ptr<tarvo::audio::Mixer> { return std::move(*shared); }, pollPause_ms);
        // EXPECT and not ASSERT, since ASSERT returns without a value and would not compile in a
        // function that returns a reference.
        EXPECT_TRUE(dlg->createModeless());
        return *dlg;
    }
    ui::ListCtrl List(int id) const { return ui::ListCtrl(dlg->getDlgItem(id)); }
    // The texts come in row order, so comparing them checks the order of the devices as well as
    // their presence.
    std::vector<QString> Names(int id) const
    {
        std::vector<QString> texts;
        const ui::ListCtrl list = List(id);
        for (int row = 0; row < list.getItemCount(); ++row)
            texts.push_back(list.getItemText(row, 0));
        return texts;
    }
    // The image numbers the tests compare: in the device list 3 is an open door, 2 a closed one
    // and 0 a failed query; in the broadcast list 5 is a running session, 4 one that ended by
    // itself and 0 none.
    std::vector<int> Images(int id) const
    {
        std::vector<int> images;
        const ui::ListCtrl list = List(id);
        for (int row = 0; row < list.getItemCount(); ++row)
            images.push_back(list.getItemImage(row));
        return images;
    }
    // Selects exactly these rows.
    void Select(int id, std::initializer_list<int> rows) const
    {
        const ui::ListCtrl list = List(id);
        // A state of 0 with the selected bit in the mask clears that bit and leaves the row's
        // other states alone.
        for (int row = 0; row < list.getItemCount(); ++row)
            list.setItemState(row, 0, ui::LVIS_SELECTED);
        for (int row : rows)
            list.setItemState(row, ui::LVIS_SELECTED, ui::LVIS_SELECTED);
    }
    // Aims at the label and not at the whole row. A label that starts at x 20 and is 100 wide is
    // hit at x 70.
    ui::Point RowCentre(int id, int row) const
    {
        ui::Rect r;
        EXPECT_TRUE(List(id).getItemRect(row, r, ui::LVIR_LABEL));
        return ui::Point{r.left + r.width() / 2, r.top + r.height() / 2};
    }
    void DoubleClick(int id, int row) const { ui::testing::Input::dblClick(dlg->getDlgItem(id), RowCentre(id, row)); }
    void ClickRow(int id, int row) const { ui::testing::Input::click(dlg->getDlgItem(id), RowCentre(id, row)); }
    void Click(int id) const { dlg->control<QAbstractButton>(id)->click(); }
    bool Enabled(int id) const { return dlg->control(id)->isEnabled(); }
    // Clicks a door panel button: its command runs on the worker, the
    // buttons disabled until its result is shown.
    void Command(int id) const
    {
        Click(id);
        // The read button stands for the whole panel here. A command refused at once, such as a
        // lock while the door's state is unknown, leaves it enabled and would fail this check; use
        // Click for such a case.
        EXPECT_FALSE(Enabled(CVQTriggerDlg::kReadDoorButton));
        EXPECT_TRUE(pumpUntil([&] { return Enabled(CVQTriggerDlg::kReadDoorButton); }, kWait_ms));
    }
    // The default text tells a device that was never in the list from one that was removed, for
    // which the dialog writes 0.
    std::string Audiocast(int deviceId) const
    {
        return GetPrivateProfileString(std::to_string(deviceId), "audiocast", "<missing>",
                                       broadcastfiles::CustomFile());
    }
    // The background the device list's custom draw gives a row.
    ui::ColorRef RowColour(int id, int row) const
    {
        // Plays the list's part: the notification names the list and the row, the dialog handles
        // it before sendMessage returns and leaves the colour in this local structure. No painting
        // is needed, so it works for a row that does not exist too.
        ui::NmLvCustomDraw draw;
        draw.nmcd.hdr.hwndFrom = dlg->getDlgItem(id);
        draw.nmcd.hdr.idFrom = static_cast<std::uintptr_t>(id);
        draw.nmcd.hdr.code = ui::NM_CUSTOMDRAW;
        draw.nmcd.drawStage = ui::CDDS_ITEMPREPAINT;
        draw.nmcd.itemSpec = static_cast<std::uintptr_t>(row);
        ui::sendMessage(dlg->handle(), ui::WM_NOTIFY, static_cast<ui::WParam>(id), reinterpret_cast<ui::LParam>(&draw));
        return draw.clrTextBk;
    }
    // The byte count includes the closing NUL unless withNul is false: "2" is sent as 2 bytes or
    // as 1. The tests read a result of 1 as accepted and 0 as refused.
    ui::LResult CopyData(const std::string& text, std::uintptr_t bits, bool withNul = true) const
    {
        ui::CopyData data;
        data.dwData = bits;
        data.cbData = static_cast<std::uint32_t>(text.size() + (withNul ? 1 : 0));
        data.lpData = text.c_str();
        return ui::sendMessage(dlg->handle(), ui::WM_COPYDATA, 0, reinterpret_cast<ui::LParam>(&data));
    }

    BroadcastTestHome home;
    std::unique_ptr<CVQTriggerDlg> dlg;
};

TEST(BroadcastFiles, ReadsTheWholeIdsOfASavedListOfAnySize)
{
    BroadcastTestHome home;
    const fs::path file = home.Root() / "Broadcast.dat";
    // Writes the IDs as raw 4-byte integers and then a tail of extraBytes, which must stay within
    // the 3 bytes of the literal. A tail of 1 to 3 bytes makes a file that ends in the middle of
    // an ID.
    const auto write = [&](const std::vector<std::int32_t>& ids, std::size_t extraBytes) {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        for (std::int32_t id : ids)
            out.write(reinterpret_cast<const char*>(&id), 4);
        out.write("\x07\x07\x07", static_cast<std::streamsize>(extraBytes));
    };
    std::vector<std::int32_t> many(600);
    for (std::size_t i = 0; i < many.size(); ++i)
        many[i] = static_cast<std::int32_t>(i + 1);
    // The first case is 10 bytes long: two whole IDs are read and the last 2 bytes dropped. In the
    // second the 0 ends the list, so the 9 behind it is not read. The third stops at the limit of
    // 500 IDs.
    const struct {
        const char* what;
        std::vector<std::int32_t> ids;
        std::size_t extra;
        std::size_t expected;
    } cases[] = {
        {"a short file with a piece of an ID", {5, 9}, 2, 2},
        {"ended by 0", {5, 0, 9}, 0, 1},
        {"600 IDs", many, 0, 500},
        {"empty", {}, 0, 0},
    };
    for (const auto& c : cases) {
        write(c.ids, c.extra);
        EXPECT_EQ(broadcastfiles::ReadBroadcastList(file).size(), c.expected) << c.what;
    }
    // A missing file counts as an empty list, as on a first run.
    EXPECT_TRUE(broadcastfiles::ReadBroadcastList(home.Root() / "missing.dat").empty());

    ASSERT_TRUE(broadcastfiles::WriteBroadcastList(file, many));
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // 500 IDs of 4 bytes each; the other 100 of the 600 are cut off.
    EXPECT_EQ(st.st_size, 2000);
    // Read and write for the owner, nothing for the group and others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const std::vector<std::int32_t> back = broadcastfiles::ReadBroadcastList(file);
    EXPECT_EQ(back, std::vector<std::int32_t>(many.begin(), many.begin() + 500));
}

TEST_F(BroadcastDlgTest, ListsTheDevicesAndKeepsTheBroadcastListBetweenRuns)
{
    // Types 1 and 3 belong in the device list; the devices of type 2 and 5 are there to be left
    // out.
    ASSERT_TRUE(home.Add(Dev(1, "gate")));
    ASSERT_TRUE(home.Add(Dev(2, "yard encoder", 1)));
    ASSERT_TRUE(home.Add(Dev(3, "recorder channel", 2)));
    ASSERT_TRUE(home.Add(Dev(4, "大厅")));
    ASSERT_TRUE(home.Add(Dev(5, "recorder", 5)));
    // ID 77 has no device and must be dropped. The file's order, 4 before 2, is not kept either:
    // the dialog shows the saved devices in the order of the device list.
    ASSERT_TRUE(broadcastfiles::WriteBroadcastList(broadcastfiles::ListFile(), {4, 77, 2}));

    Open();
    EXPECT_EQ(Names(CVQTriggerDlg::kDeviceList), (std::vector<QString>{"gate", "yard encoder", "大厅"}));
    EXPECT_EQ(Names(CVQTriggerDlg::kBroadcastList), (std::vector<QString>{"yard encoder", "大厅"}));
    EXPECT_EQ(List(CVQTriggerDlg::kDeviceList).getColumnText(0), Tr(141) + " (3)");
    EXPECT_EQ(List(CVQTriggerDlg::kBroadcastList).getColumnText(0), Tr(142) + " (2)");
    // Loading the saved list also writes the audiocast value of its devices, while device 1, which
    // is not in it, gets no entry.
    EXPECT_EQ(Audiocast(2), "1");
    EXPECT_EQ(Audiocast(4), "1");
    EXPECT_EQ(Audiocast(1), "<missing>");

    DoubleClick(CVQTriggerDlg::kDeviceList, 0);
    DoubleClick(CVQTriggerDlg::kDeviceList, 0);  // already in the list: nothing
    // A device added by hand goes to the end, although it stands first in the device list. The
    // order by device comes back at the next load.
    EXPECT_EQ(Names(CVQTriggerDlg::kBroadcastList), (std::vector<QString>{"yard encoder", "大厅", "gate"}));
    EXPECT_EQ(List(CVQTriggerDlg::kBroadcastList).getColumnText(0), Tr(142) + " (3)");
    EXPECT_EQ(Audiocast(1), "1");

    // Rows 0 and 2 are the yard encoder and the gate. Taking out row 0 moves the rest up, so a
    // removal that kept the old row numbers would miss the gate; the device in the middle must be
    // the one that stays.
    Select(CVQTriggerDlg::kBroadcastList, {0, 2});
    Click(CVQTriggerDlg::kRemoveButton);
    EXPECT_EQ(Names(CVQTriggerDlg::kBroadcastList), (std::vector<QString>{"大厅"}));
    EXPECT_EQ(Audiocast(1), "0");
    EXPECT_EQ(Audiocast(2), "0");
    DoubleClick(CVQTriggerDlg::kBroadcastList, 0);
    EXPECT_TRUE(Names(CVQTriggerDlg::kBroadcastList).empty());
    EXPECT_EQ(List(CVQTriggerDlg::kBroadcastList).getColumnText(0), Tr(142) + " (0)");

    // The order of selection does not matter: row 1 is device 2 and row 2 is device 4, and the
    // saved list is 2, 4.
    Select(CVQTriggerDlg::kDeviceList, {2, 1});
    Click(CVQTriggerDlg::kAddButton);
    ui::sendMessage(dlg->handle(), ui::WM_CLOSE, 0, 0);
    EXPECT_TRUE(dlg->hasEnded());
    dlg.reset();
    EXPECT_EQ(broadcastfiles::ReadBroadcastList(broadcastfiles::ListFile()), (std::vector<std::int32_t>{2, 4}));

    // The second dialog on the same home stands for the next run of the program.
    Open();
    EXPECT_EQ(Names(CVQTriggerDlg::kBroadcastList), (std::vector<QString>{"yard encoder", "大厅"}));
}

TEST_F(BroadcastDlgTest, AListOfMoreThan500DevicesKeepsTheFirst500)
{
    for (int id = 1; id <= 520; ++id)
        ASSERT_TRUE(home.Add(Dev(id, ("camera " + std::to_string(id)).c_str())));
    Open();
    const ui::ListCtrl devices = List(CVQTriggerDlg::kDeviceList);
    for (int row = 0; row < devices.getItemCount(); ++row)
        devices.setItemState(row, ui::LVIS_SELECTED, ui::LVIS_SELECTED);
    Click(CVQTriggerDlg::kAddButton);
    // The limit applies to the file and not to the window: the list shows 520 devices while the
    // saved file holds IDs 1 to 500.
    EXPECT_EQ(List(CVQTriggerDlg::kBroadcastList).getColumnText(0), Tr(142) + " (520)");
    dlg.reset();
    const std::vector<std::int32_t> saved = broadcastfiles::ReadBroadcastList(broadcastfiles::ListFile());
    ASSERT_EQ(saved.size(), 500u);
    EXPECT_EQ(saved.front(), 1);
    EXPECT_EQ(saved.back(), 500);
}

TEST_F(BroadcastDlgTest, AnEmptyListStartsNothingAndAFailedWriteKeepsTheDeviceOut)
{
    ASSERT_TRUE(home.Add(Dev(1, "gate")));
    Open();
    {
        // The script stands before the click because the box comes up within it.
        ui::testing::MessageBoxScript boxes;
        boxes.expect(Tr(159));
        Click(CVQTriggerDlg::kBroadcastButton);
    }
    EXPECT_FALSE(dlg->IsBroadcasting());

    // custom.ini cannot be written: the device stays out of the list.
    fs::create_directories(broadcastfiles::CustomFile());
    // A directory now stands at the path of the ini file, so the audiocast value cannot be
    // written. The value is the condition for joining: without it neither the list nor the
    // device's flag may change.
    DoubleClick(CVQTriggerDlg::kDeviceList, 0);
    EXPECT_TRUE(Names(CVQTriggerDlg::kBroadcastList).empty());
    EXPECT_FALSE(dlg->Devices()[0]->inBroadcastList);
    // Removes the empty directory. The same double click then works, which shows that the failed
    // attempt left nothing behind that blocks a new one.
    fs::remove(broadcastfiles::CustomFile());
    DoubleClick(CVQTriggerDlg::kDeviceList, 0);
    EXPECT_EQ(Names(CVQTriggerDlg::kBroadcastList).size(), 1u);
}

TEST_F(BroadcastDlgTest, AlarmsNamedByOtherProgramsColourTheRowUntilTheSelectionMoves)
{
    ASSERT_TRUE(home.Add(Dev(1, "gate")));
    ASSERT_TRUE(home.Add(Dev(2, "yard")));
    Open();
    EXPECT_EQ(RowColour(CVQTriggerDlg::kDeviceList, 0), CVQTriggerDlg::kEvenRow);
    EXPECT_EQ(RowColour(CVQTriggerDlg::kDeviceList, 1), CVQTriggerDlg::kOddRow);

    // The added bit 0x10000 lies above the alarm flags and must not reach alarmFlags, which is
    // compared exactly below.
    EXPECT_EQ(CopyData("2", BroadcastDevice::kEmergencyAlarm | 0x10000), 1);
    // Sent without the closing NUL, which must be accepted as well. This second alarm joins the
    // first and does not replace it.
    EXPECT_EQ(CopyData("2", BroadcastDevice::kInfraredAlarm, false), 1);
    EXPECT_EQ(dlg->Devices()[1]->alarmFlags, BroadcastDevice::kEmergencyAlarm | BroadcastDevice::kInfraredAlarm);
    EXPECT_EQ(RowColour(CVQTriggerDlg::kDeviceList, 1), CVQTriggerDlg::kAlarmRow);
    // The same row number in the broadcast list keeps its normal colour: the alarm colour belongs
    // to the device list.
    EXPECT_EQ(RowColour(CVQTriggerDlg::kBroadcastList, 1), CVQTriggerDlg::kOddRow);

    // Texts that name no device, or are too long, change nothing.
    for (const std::string& text : {std::string("gate"), std::string(255, '1'), "1" + std::string(255, ' ')})
        EXPECT_EQ(CopyData(text, BroadcastDevice::kEmergencyAlarm), 0) << text.size();
    // The last of the three texts begins with 1, the ID of this device, and is 256 characters
    // long. Reading just its leading digit would have set the alarm here.
    EXPECT_EQ(dlg->Devices()[0]->alarmFlags, 0);

    // Selecting the device shows its alarms in the panel and does not clear them yet; that comes
    // when the selection leaves it.
    ClickRow(CVQTriggerDlg::kDeviceList, 1);
    ASSERT_EQ(dlg->SelectedDevice(), dlg->Devices()[1].get());
    EXPECT_EQ(dlg->getDlgItemText(CVQTriggerDlg::kDeviceName), "yard");
    EXPECT_EQ(dlg->getDlgItemText(CVQTriggerDlg::kInfraredAlarm), Tr(162));
    EXPECT_EQ(dlg->getDlgItemText(CVQTriggerDlg::kEmergencyAlarm), Tr(163));
    EXPECT_TRUE(Enabled(CVQTriggerDlg::kUnlockButton));

    ClickRow(CVQTriggerDlg::kDeviceList, 0);
    EXPECT_EQ(dlg->Devices()[1]->alarmFlags, 0);
    EXPECT_EQ(RowColour(CVQTriggerDlg::kDeviceList, 1), CVQTriggerDlg::kOddRow);
    EXPECT_TRUE(dlg->getDlgItemText(CVQTriggerDlg::kEmergencyAlarm).isEmpty());
}

TEST_F(BroadcastDlgTest, BroadcastsTheMicrophoneToEveryListedCamera)
{
    std::array<Camera, 3> cameras;
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(home.Add(Dev(10 + i, ("camera " + std::to_string(i)).c_str(), 3, cameras[i].Port())));
    // The list holds two of the three cameras, so the third can join after the broadcast has
    // started.
    ASSERT_TRUE(broadcastfiles::WriteBroadcastList(broadcastfiles::ListFile(), {10, 11}));
    Open();
    Click(CVQTriggerDlg::kBroadcastButton);
    EXPECT_TRUE(dlg->IsBroadcasting());
    EXPECT_EQ(dlg->getDlgItemText(CVQTriggerDlg::kBroadcastButton), Tr(160));
    DoubleClick(CVQTriggerDlg::kDeviceList, 2);  // joins the running broadcast
    const auto images = [&] { return Images(CVQTriggerDlg::kBroadcastList); };
    ASSERT_TRUE(pumpUntil([&] { return images() == std::vector<int>{5, 5, 5}; }, kWait_ms));
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        // The tone is measured from what the camera decoded, so enough samples must have arrived
        // before the comparison below.
        ASSERT_TRUE(pumpUntil([&] { return cameras[i].sim.Talk().Decoded().size() >= 8000; }, kWait_ms));
        // The first value of the opening is the device's own ID: the camera at index 0 is sent
        // @10@2@0@, the next one @11@2@0@.
        EXPECT_EQ(cameras[i].sim.Talk().Openings().at(0),
                  "CMD:BROADCAST MCTP/1.0 CS\n@" + std::to_string(10 + i) + "@2@0@\nEND\n");
        // 30 dB means that the noise has less than a thousandth of the tone's power, which lost or
        // swapped pieces of sound would exceed.
        EXPECT_GT(devlink::testing::ToneSnrDb(cameras[i].sim.Talk().Decoded()), 30.0);
    }

    // A camera that goes away reports its session ended.
    cameras[1].server.Stop();
    // Just the row of the camera that stopped changes; its neighbours' sessions go on.
    ASSERT_TRUE(pumpUntil([&] { return images() == std::vector<int>{5, 4, 5}; }, kWait_ms));

    // Leaving the list ends a session; the button ends the others.
    DoubleClick(CVQTriggerDlg::kBroadcastList, 2);
    // Asked at the camera's end: taking the row out of the window is not enough, the session
    // itself has to close.
    EXPECT_TRUE(pumpUntil([&] { return cameras[2].sim.Talk().OpenSessions() == 0; }, kWait_ms));
    Click(CVQTriggerDlg::kBroadcastButton);
    EXPECT_FALSE(dlg->IsBroadcasting());
    EXPECT_EQ(dlg->getDlgItemText(CVQTriggerDlg::kBroadcastButton), Tr(161));
    // Two rows are left, and the one that showed an ended session goes back to 0 together with the
    // one that was running.
    EXPECT_EQ(images(), (std::vector<int>{0, 0}));
    EXPECT_TRUE(pumpUntil([&] { return cameras[0].sim.Talk().OpenSessions() == 0; }, kWait_ms));
    for (const auto& d : dlg->Devices())
        EXPECT_EQ(d->session, 0);
    // A late event of a session that is gone changes nothing.
    ui::sendMessage(dlg->handle(), CVQTriggerDlg::WM_BROADCAST_STATE, 40, 12345);
    EXPECT_EQ(images(), (std::vector<int>{0, 0}));
}

// One row per door-panel button: what a working device shows and what a
// device whose reply breaks the pattern shows.
TEST_F(BroadcastDlgTest, DoorPanelButtonsReportSuccessAndFailure)
{
    Camera camera;
    ASSERT_TRUE(home.Add(Dev(1, "gate", 3, camera.Port())));
    // Made before the dialog, so that the dialog's timers run on it and the status text goes when
    // the test advances the time, not after a real wait.
    ui::testing::ManualTimerService timers;
    Open();
    EXPECT_FALSE(Enabled(CVQTriggerDlg::kLockButton));
    ClickRow(CVQTriggerDlg::kDeviceList, 0);
    ASSERT_TRUE(Enabled(CVQTriggerDlg::kLockButton));

    // The door's state is not known yet: locking sends nothing.
    {
        ui::testing::MessageBoxScript boxes;
        boxes.expect(Tr(149));
        Click(CVQTriggerDlg::kLockButton);
    }
    // This holds because the poller is kept from asking the camera; a door query of its own would
    // appear here too.
    EXPECT_TRUE(camera.sim.Requests().empty());

    camera.SetDoor(1);
    Command(CVQTriggerDlg::kReadDoorButton);
    EXPECT_EQ(dlg->getDlgItemText(CVQTriggerDlg::kDoorState), Tr(144));
    // Reading the door by hand updates the row's image as well as the text in the panel.
    EXPECT_EQ(Images(CVQTriggerDlg::kDeviceList), std::vector<int>{3});
    camera.SetDoor(0);
    Command(CVQTriggerDlg::kReadDoorButton);
    EXPECT_EQ(dlg->getDlgItemText(CVQTriggerDlg::kDoorState), Tr(145));

    // The order matters for the state checked at the end: unlock comes before lock, and on before
    // off. Siren and power share their messages, 152 and 153 for on, 154 and 155 for off.
    const struct {
        int button;
        int success, failure;
    } cases[] = {
        {CVQTriggerDlg::kUnlockButton, 147, 148},
        {CVQTriggerDlg::kLockButton, 150, 151},
        {CVQTriggerDlg::kSirenOnButton, 152, 153},
        {CVQTriggerDlg::kSirenOffButton, 154, 155},
        {CVQTriggerDlg::kPowerOnButton, 152, 153},
        {CVQTriggerDlg::kPowerOffButton, 154, 155},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        Command(c.button);
        EXPECT_EQ(dlg->getDlgItemText(CVQTriggerDlg::kStatusText), Tr(c.success));
        // Success goes to the status line, which clears itself after this time; failure comes as a
        // message box.
        timers.advance(CVQTriggerDlg::kStatusShown_ms);
        EXPECT_TRUE(dlg->getDlgItemText(CVQTriggerDlg::kStatusText).isEmpty());
        // The scripted reply serves one request: the next button in the table gets a normal answer
        // again and succeeds.
        camera.sim.ScriptReply({.raw = "CMD:X MCTP/1.0 OK\n@1@0@0@0@5@0@\nEND\n"});
        ui::testing::MessageBoxScript boxes;
        boxes.expect(Tr(c.failure));
        Command(c.button);
    }
    // What the last command of each pair left behind: locked after unlock and lock, off after on
    // and off.
    const devsim::SimCameraState state = camera.sim.State();
    EXPECT_EQ(state.doorLocked, 1);
    EXPECT_EQ(state.siren, 0);
    EXPECT_EQ(state.power, 0);

    camera.sim.ScriptReply({.raw = "CMD:DOORSTATE MCTP/1.0 OK\n@1@0@0@1@5@0@\nEND\n"});
    Command(CVQTriggerDlg::kReadDoorButton);
    // The panel showed a closed door before this read, so the text proves that a failed read
    // replaces the last known state.
    EXPECT_EQ(dlg->getDlgItemText(CVQTriggerDlg::kDoorState), Tr(146));

    // Every command is in the operation log with its device and result.
    tarvo::store::Recordset rs;
    ASSERT_TRUE(tarvo::store::OpenRecordset(tarvo::store::SystemDatabase(), rs, "SELECT * FROM [LOG] ORDER BY [ID]"));
    std::vector<std::string> details;
    for (rs.MoveFirst(); !rs.IsEOF(); rs.MoveNext())
        details.push_back(tarvo::store::GetFieldText(rs.GetField("DETAIL")));
    // Six buttons, each once with success and once with failure, make 12 entries. The three door
    // reads and the refused lock add none. Entry 0 is the first unlock, entry 11 the failed
    // power-off.
    ASSERT_EQ(details.size(), 12u);
    EXPECT_EQ(details[0], "gate (ID 1, 127.0.0.1): " + Tr(147).toStdString());
    EXPECT_EQ(details[11], "gate (ID 1, 127.0.0.1): " + Tr(155).toStdString());

    // A click beside the rows selects nothing.
    ui::testing::Input::click(dlg->getDlgItem(CVQTriggerDlg::kDeviceList), ui::Point{100, 250});
    // The list has a single row, so the point lies below it. Losing the selection also empties the
    // panel and disables its buttons.
    EXPECT_EQ(dlg->SelectedDevice(), nullptr);
    EXPECT_FALSE(Enabled(CVQTriggerDlg::kReadDoorButton));
    EXPECT_TRUE(dlg->getDlgItemText(CVQTriggerDlg::kDeviceName).isEmpty());
}

// A device that takes the request and never answers: the command runs
// beside the window, which refuses a second one meanwhile, and fails with
// its message when the receive time-out comes. The selection may move on
// meanwhile: the result is the commanded device's.
TEST_F(BroadcastDlgTest, ADoorCommandToASilentDeviceRunsBesideTheWindow)
{
    Camera silent, other;
    // The server still takes the connection, so the command gets as far as waiting for the reply
    // and ends by the receive time-out, not by a refused connection.
    silent.server.SetSilence(devsim::SimServer::kSilentForever);
    ASSERT_TRUE(home.Add(Dev(1, "silent", 3, silent.Port())));
    ASSERT_TRUE(home.Add(Dev(2, "other", 3, other.Port())));
    Open();
    ClickRow(CVQTriggerDlg::kDeviceList, 0);

    ui::testing::MessageBoxScript boxes;
    boxes.expect(Tr(148));
    Click(CVQTriggerDlg::kUnlockButton);
    // The click has returned while the device is silent.
    EXPECT_TRUE(boxes.shown().empty());
    EXPECT_FALSE(Enabled(CVQTriggerDlg::kUnlockButton));
    // The override cursor is the sign of a running command; it must be gone again once the result
    // is shown.
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::BusyCursor);
    // Calls the handlers directly, because a click on a disabled button would not reach them. This
    // checks the refusal in the handlers themselves.
    dlg->OnUnlock();  // refused while the first runs
    dlg->OnSwitch(CVQTriggerDlg::kSirenOnButton);
    ClickRow(CVQTriggerDlg::kDeviceList, 1);
    // Selecting a device normally enables the panel; while a command runs it must not.
    EXPECT_FALSE(Enabled(CVQTriggerDlg::kUnlockButton));
    // The wait has to outlast the receive time-out of the command, since the message box comes
    // after it.
    ASSERT_TRUE(pumpUntil([&] { return !boxes.shown().empty(); }, kWait_ms));
    EXPECT_TRUE(Enabled(CVQTriggerDlg::kUnlockButton));
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    // The command keeps the device it was started for: moving the selection sends nothing to the
    // new one.
    EXPECT_TRUE(other.sim.Requests().empty());
    EXPECT_EQ(dlg->SelectedDevice()->name, "other");

    tarvo::store::Recordset rs;
    ASSERT_TRUE(tarvo::store::OpenRecordset(tarvo::store::SystemDatabase(), rs, "SELECT * FROM [LOG] ORDER BY [ID]"));
    std::vector<std::string> details;
    for (rs.MoveFirst(); !rs.IsEOF(); rs.MoveNext())
        details.push_back(tarvo::store::GetFieldText(rs.GetField("DETAIL")));
    // A single entry, under the name of the silent device although the other one is selected by
    // now. The two refused commands are not logged.
    EXPECT_EQ(details, std::vector<std::string>{"silent (ID 1, 127.0.0.1): " + Tr(148).toStdString()});
}

TEST_F(BroadcastDlgTest, ThePollerShowsEachDevicesDoor)
{
    Camera open, closed;
    open.SetDoor(1);
    ASSERT_TRUE(home.Add(Dev(1, "open", 3, open.Port())));
    ASSERT_TRUE(home.Add(Dev(2, "closed", 3, closed.Port())));
    // A port where nothing listens.
    int unreachable = 0;
    {
        // Starts a server to get a free port and stops it again, which leaves a port number that
        // refuses connections.
        Camera gone;
        unreachable = gone.Port();
        gone.server.Stop();
    }
    ASSERT_TRUE(home.Add(Dev(3, "unreachable", 3, unreachable)));
    // A pause of 10 ms lets many rounds over the three devices pass within the wait.
    Open(nullptr, 10);
    ClickRow(CVQTriggerDlg::kDeviceList, 0);
    ASSERT_TRUE(pumpUntil([&] { return Images(CVQTriggerDlg::kDeviceList) == std::vector<int>{3, 2, 0}; }, kWait_ms));
    // The image is checked together with the state: the query of the stopped camera must have
    // failed, not merely be outstanding.
    ASSERT_TRUE(pumpUntil([&] { return dlg->Devices()[2]->doorState == BroadcastDevice::kDoorQueryFailed; }, kWait_ms));
    // The panel of the selected device follows the poller without a click on the read button.
    EXPECT_EQ(dlg->getDlgItemText(CVQTriggerDlg::kDoorState), Tr(144));
    // Round after round: the door closes, the row follows.
    open.SetDoor(0);
    EXPECT_TRUE(pumpUntil([&] { return Images(CVQTriggerDlg::kDeviceList)[0] == 2; }, kWait_ms));
    EXPECT_TRUE(pumpUntil([&] { return dlg->getDlgItemText(CVQTriggerDlg::kDoorState) == Tr(145); }, kWait_ms));
    // Done here because the cameras are locals of this test and would be gone before TearDown. A
    // poller thread that waits or pauses is joined; one with a query in hand ends by itself.
    dlg.reset();  // the close waits for the poller
}

// The mixer goes to owner, and the returned pointer lets the test look into it after the dialog
// has taken it over. That pointer is good until the dialog lets go of the mixer.
RecordingMixer* Twin(SelectorKind kind, std::unique_ptr<tarvo::audio::Mixer>& owner)
{
    auto mixer = std::make_unique<RecordingMixer>();
    mixer->kind = kind;
    mixer->items = {{"Mic", RecordSource::Microphone}, {"Stereo Mix", RecordSource::StereoMix}};
    mixer->values = {true, false};
    // The two maxima differ so that each slider must scale by the range of its own source; the
    // sliders themselves run from 0 to 100.
    mixer->maximum = {{RecordSource::Microphone, 65535}, {RecordSource::StereoMix, 31}};
    mixer->volume = {{RecordSource::Microphone, 16384}, {RecordSource::StereoMix, 31}};
    RecordingMixer* raw = mixer.get();
    owner = std::move(mixer);
    return raw;
}

TEST_F(BroadcastDlgTest, TheSourceBoxesAndSlidersWorkTheMixer)
{
    std::unique_ptr<tarvo::audio::Mixer> owner;
    RecordingMixer* mixer = Twin(SelectorKind::Multiplexer, owner);
    Open(std::move(owner));
    const ui::SliderCtrl micSlider(dlg->getDlgItem(CVQTriggerDlg::kMicrophoneSlider));
    const ui::SliderCtrl mixSlider(dlg->getDlgItem(CVQTriggerDlg::kStereoMixSlider));
    EXPECT_TRUE(dlg->isDlgButtonChecked(CVQTriggerDlg::kMicrophoneCheck));
    EXPECT_FALSE(dlg->isDlgButtonChecked(CVQTriggerDlg::kStereoMixCheck));
    EXPECT_EQ(micSlider.getRangeMax(), 100);
    // 16384 of 65535 is 25 per cent; the stereo mix, at 31 of 31, stands at 100.
    EXPECT_EQ(micSlider.getPos(), 25);
    EXPECT_EQ(mixSlider.getPos(), 100);

    Click(CVQTriggerDlg::kStereoMixCheck);
    // Choosing one source of a multiplexer clears the other, so both values change with one write.
    EXPECT_EQ(mixer->values, (std::vector<bool>{false, true}));
    Click(CVQTriggerDlg::kStereoMixCheck);  // unchecked: the mixer stays
    EXPECT_EQ(mixer->writtenValues.size(), 1u);

    micSlider.setPos(50);
    // Moving the slider from code does not count as the user's move, so the test sends the message
    // that ends a drag. Its last parameter tells the dialog which slider it was.
    ui::sendMessage(dlg->handle(), ui::WM_HSCROLL, ui::TB_ENDTRACK, ui::toU32(micSlider.handle()));
    ASSERT_FALSE(mixer->writtenVolumes.empty());
    // Half of 65535 is 32767.5, and the fraction is cut off.
    EXPECT_EQ(mixer->writtenVolumes.back(), std::make_pair(RecordSource::Microphone, 32767L));

    // Another program turns the volume up and picks the microphone.
    mixer->volume[RecordSource::Microphone] = 65535;
    // Changing the fields alone tells the dialog nothing; this call announces it. The dialog then
    // reads the new values when its messages are pumped, hence the waits.
    mixer->Change(MixerChange::Volume);
    EXPECT_TRUE(pumpUntil([&] { return micSlider.getPos() == 100; }, kWait_ms));
    mixer->values = {true, false};
    mixer->Change(MixerChange::Selector);
    EXPECT_TRUE(pumpUntil([&] { return dlg->isDlgButtonChecked(CVQTriggerDlg::kMicrophoneCheck); }, kWait_ms));
    EXPECT_FALSE(dlg->isDlgButtonChecked(CVQTriggerDlg::kStereoMixCheck));
}

TEST_F(BroadcastDlgTest, MissingItemsAndAMissingMixerDisableTheirControls)
{
    const std::array<int, 4> all = {CVQTriggerDlg::kMicrophoneCheck, CVQTriggerDlg::kMicrophoneSlider,
                                    CVQTriggerDlg::kStereoMixCheck, CVQTriggerDlg::kStereoMixSlider};
    std::unique_ptr<tarvo::audio::Mixer> owner;
    RecordingMixer* mixer = Twin(SelectorKind::Mixer, owner);
    // Items and values run in parallel, so the stereo mix is taken out of both. The microphone's
    // controls must stay usable without it.
    mixer->items.pop_back();
    mixer->values.pop_back();
    Open(std::move(owner));
    EXPECT_TRUE(Enabled(CVQTriggerDlg::kMicrophoneCheck));
    EXPECT_TRUE(Enabled(CVQTriggerDlg::kMicrophoneSlider));
    EXPECT_FALSE(Enabled(CVQTriggerDlg::kStereoMixCheck));
    EXPECT_FALSE(Enabled(CVQTriggerDlg::kStereoMixSlider));
    dlg.reset();

    // Without an argument the factory returns null, which stands for a computer with no mixer.
    Open();
    for (int id : all)
        EXPECT_FALSE(Enabled(id)) << id;
    dlg.reset();

    // The part below uses the computer's own mixer and has a known result just where there are no
    // sound cards. It stands last because the skip leaves the test at this point.
    if (fs::exists("/proc/asound/cards"))
        GTEST_SKIP() << "this computer has ALSA sound cards";
    // The default constructor brings the real mixer in place of the test's factory.
    dlg = std::make_unique<CVQTriggerDlg>();
    ASSERT_TRUE(dlg->createModeless());
    for (int id : all)
        EXPECT_FALSE(Enabled(id)) << id;
}

}  // namespace
