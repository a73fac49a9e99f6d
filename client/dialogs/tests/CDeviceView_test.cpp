// The device list over an installation loaded from a real database: its
// rows, recording states, shading, address sort, context menu and
// commands.

#include "client/dialogs/CDeviceView.h"

#include <QTimer>

#include "client/dialogs/tests/DevicePaneFixture.h"
#include "devicemodel/CIPCamera.h"
#include "ui/MessageBox.h"
#include "ui/Messages.h"
#include "ui/testing/Input.h"

namespace client {
namespace {

using testing::DevicePaneTest;
using testing::FakeFrame;
using ui::testing::Input;

// A camera whose recording state the test sets.
class RecordingCamera : public devicemodel::CIPCamera {
public:
    // Record is static, so it can build the base class argument before this object exists. Name
    // and host are set afterwards through the ordinary setters.
    explicit RecordingCamera(uint32_t id, const char16_t* name) : devicemodel::CIPCamera(Record(id))
    {
        SetName(name);
        SetHost(u"10.1.1.1");
    }
    // The overrides return plain public fields, so a test changes the state by assignment and then
    // tells the list to update; the assignment by itself does not touch the row.
    int32_t IsRecording() const override { return recording; }
    int32_t IsInRecordSchedule() const override { return scheduled; }
    devicemodel::ClientState GetClientState(int32_t) override { return state; }
    int32_t recording = 0;
    int32_t scheduled = 0;
    devicemodel::ClientState state = devicemodel::kClientNone;

private:
    static devicemodel::DeviceRecord Record(uint32_t id)
    {
        devicemodel::DeviceRecord r;
        r.Type = devicemodel::kDeviceIpCamera;
        r.ID = id;
        r.ChannelNum = 1;
        return r;
    }
};

// A device list that notes the items of each popup it opens and then closes it, so that a
// right-click in a test needs no one to dismiss the menu.
class MenuList : public CDeviceView {
public:
    using CDeviceView::CDeviceView;
    ui::LResult windowProc(ui::MsgId m, ui::WParam w, ui::LParam l) override
    {
        // The base class goes first, so the items are read after it has handled the message and
        // any greying it does there is in the record.
        const ui::LResult r = CDeviceView::windowProc(m, w, l);
        if (m == ui::WM_INITMENUPOPUP) {
            menus.push_back(testing::MenuItems(*ui::Menu::fromHandle(static_cast<ui::MenuHandle>(w))));
            // Deferred to the next turn of the event loop, because at this point the menu is still
            // being opened and there is nothing to cancel yet.
            QTimer::singleShot(0, [] { ui::cancelPopupMenus(); });
        }
        return r;
    }
    std::vector<std::vector<std::string>> menus;
};

// Fixture with a list already filled from the inserted installation: eight rows, 0 to 7. Tests
// that add a camera of their own therefore find it at row 8, and must take it out again before it
// leaves scope, since the list outlives it and its rows refer to their source by pointer.
class DeviceListTest : public DevicePaneTest {
protected:
    void SetUp() override
    {
        DevicePaneTest::SetUp();
        InsertInstallation();
        ASSERT_TRUE(Make(list));
        list.FillFromDevices(&Map());
    }
    void TearDown() override
    {
        // Before the base class cleans up, because the list's parent window and the devices behind
        // its rows belong to that fixture.
        list.destroyWindow();
        DevicePaneTest::TearDown();
    }
    bool Make(CDeviceView& view)
    {
        return view.Create(CListViewEx::kDefaultStyle, ui::Rect{0, 0, 580, 400}, parent.handle(), CDeviceView::kWindowId);
    }

    std::string Row(int row) const
    {
        std::string out;
        for (int c = 0; c < CDeviceView::kColumnCount; ++c)
            out += (c ? "|" : "") + list.getItemText(row, c).toStdString();
        return out;
    }
    // Takes the view as a parameter because the sort test reads a second list besides the
    // fixture's own.
    std::vector<std::string> Column(const CDeviceView& view, int column) const
    {
        std::vector<std::string> out;
        for (int row = 0; row < view.getItemCount(); ++row) out.push_back(view.getItemText(row, column).toStdString());
        return out;
    }
    ui::Point RowPoint(int row)
    {
        ui::Rect r;
        EXPECT_TRUE(list.getItemRect(row, r, ui::LVIR_BOUNDS));
        // Halfway down the row and 150 pixels from its left edge: a row from 20 to 40 gives y = 20
        // + 20 / 2 = 30.
        return ui::Point{r.left + 150, r.top + r.height() / 2};
    }
    // Sent, not posted, so the command has been handled when this returns.
    void Command(unsigned id) { ui::sendMessage(list.handle(), ui::WM_COMMAND, id, 0); }
    // Keeps the messages the frame got by posting, in their order, and leaves out those that were
    // sent.
    std::vector<FakeFrame::Message> Posts() const
    {
        std::vector<FakeFrame::Message> out;
        for (const auto& m : frame.messages)
            if (m.posted) out.push_back(m);
        return out;
    }

    MenuList list{frame};
};

// Cameras have a row of their own, while a server appears only through its channels. The encoder's
// two channels share its address, the recorder's carry different ones, and the number shown is the
// channel's own: the relay's rows say 2 and 5, not 1 and 2.
TEST_F(DeviceListTest, OneRowPerCameraAndPerChannelOfEachServer)
{
    const std::vector<std::string> expected = {
        "IP摄像机|Gate|10.0.0.10|1|",
        "IP摄像机|Yard|192.168.1.2|1|",
        "DVS |Encoder E1|10.0.0.30|1|",
        "DVS |Encoder E2|10.0.0.30|2|",
        "NVR|Recorder R1|192.168.5.1|1|",
        "NVR|Recorder R2|192.168.5.2|2|",
        "RTSP 服务器|Relay T2|172.16.0.2|2|",
        "RTSP 服务器|Relay T5|172.16.0.5|5|",
    };
    // Stops the test on a wrong count, since the loop below uses the row number as an index into
    // the expected texts.
    ASSERT_EQ(list.getItemCount(), int(expected.size()));
    for (int row = 0; row < list.getItemCount(); ++row) EXPECT_EQ(Row(row), expected[size_t(row)]) << row;
    EXPECT_EQ(Column(list, 0).size(), 8u);
    EXPECT_EQ(list.getColumnText(4).toStdString(), "录像");
    EXPECT_EQ(list.getColumnWidth(4), 440);
    EXPECT_EQ(list.getExtendedStyle(), ui::LVS_EX_FULLROWSELECT | ui::LVS_EX_INFOTIP);
    EXPECT_EQ(list.getImageList(ui::LVSIL_SMALL).getImageCount(), 1);

    // A saved channel shows only its own name; a server's rows go with it.
    Device(40)->SetName(u"Door");
    list.UpdateDeviceColumn(Device(40), devicemodel::DeviceListUpdate::kAllColumns, -1);
    EXPECT_EQ(Row(2), "DVS |Door|10.0.0.30|1|");
    // Device 60 is the recorder and takes its two rows along, device 10 has one row: 8 - 2 - 1 =
    // 5. The first relay row moves up from 6 to 3.
    list.DeleteDeviceAndChannels(Device(60));
    list.DeleteDeviceAndChannels(Device(10));
    EXPECT_EQ(list.getItemCount(), 5);
    EXPECT_EQ(list.FindDevice(Device(70)), -1);
    EXPECT_EQ(list.FindDevice(Device(10)), -1);
    EXPECT_EQ(list.FindDevice(Device(100)), 3);
    // The result is the number of rows after the insertion, not the index of the new row: 6 rows,
    // with the new one at index 5. Taking the device off the list did not destroy it, so it can be
    // added again.
    EXPECT_EQ(list.AddChannel(Device(70)), 6);
    EXPECT_EQ(Row(5), "NVR|Recorder R1|192.168.5.1|1|");
}

TEST_F(DeviceListTest, RecordingStatesByKindAndStreamState)
{
    using devicemodel::DeviceListUpdate;
    constexpr DeviceListUpdate kStarted = DeviceListUpdate::kRecordStarted;
    constexpr DeviceListUpdate kStopped = DeviceListUpdate::kRecordStopped;
    constexpr DeviceListUpdate kStream = DeviceListUpdate::kRecordStream;
    RecordingCamera camera(700, u"Lobby");
    list.AddDeviceWithChannels(&camera);
    const int row = list.FindDevice(&camera);
    ASSERT_EQ(row, 8);
    // The cases run on one row and build on each other: "=" compares with the text the case before
    // left, so their order matters.
    const struct {
        const char* what;
        DeviceListUpdate kind;
        int value;
        int32_t recording, scheduled;
        std::string text;  // "=" keeps the text before
    } cases[] = {
        {"started by hand", kStarted, 0, 1, 0, "手动录像"},
        {"started by schedule", kStarted, 0, 1, 1, "自动录像"},
        {"connecting", kStream, 1, 1, 0, "连接中..."},
        {"state 2 changes nothing", kStream, 2, 1, 0, "="},
        {"reconnecting", kStream, 4, 1, 0, "重连中..."},
        {"refused", kStream, 6, 1, 0, "用户名或密码错误"},
        {"running again", kStream, 0, 1, 0, "手动录像"},
        {"lost", kStream, 3, 1, 0, ""},
        {"kinds 3 and 5 change nothing", static_cast<DeviceListUpdate>(3), 0, 1, 0, "="},
        {"not recording: stream states are ignored", kStream, 1, 0, 0, "="},
        {"stopped", kStopped, 0, 0, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Set before the update, because the list asks the camera while handling it: the same
        // start reads as manual with scheduled 0 and as automatic with scheduled 1.
        camera.recording = c.recording;
        camera.scheduled = c.scheduled;
        const std::string before = list.getItemText(row, 4).toStdString();
        list.UpdateDeviceColumn(&camera, c.kind, c.value);
        EXPECT_EQ(list.getItemText(row, 4).toStdString(), c.text == "=" ? before : c.text);
    }

    // After a language change recording rows take their stream's state.
    ASSERT_TRUE(CLanguage2::instance()->SetLang(1033));
    // The table above ended with the camera stopped, so recording is switched on again; scheduled
    // is still 0, which is why the running state reads "Manual recording".
    camera.recording = 1;
    const struct {
        devicemodel::ClientState state;
        const char* text;
    } states[] = {{devicemodel::kClientRunning, "Manual recording"},
                  {devicemodel::kClientConnecting, "Connecting..."},
                  {devicemodel::kClientLost, "Reconnecting..."},
                  {devicemodel::kClientGaveUp, "Reconnecting..."},
                  {devicemodel::kClientUnauthorized, "Wrong user name or password"},
                  {devicemodel::kClientNone, ""}};
    for (const auto& s : states) {
        camera.state = s.state;
        // No update is sent for the row here: the text has to come from the state the camera
        // reports when asked, and a state of none clears it.
        list.RetranslateTexts();
        EXPECT_EQ(list.getItemText(row, 4).toStdString(), s.text) << int(s.state);
    }
    EXPECT_EQ(list.getColumnText(4).toStdString(), "Recording");
    EXPECT_EQ(list.getItemText(0, 4).toStdString(), "");  // not recording: untouched
    // The language belongs to the whole process, so it is put back for the Chinese texts the rest
    // of the tests expect.
    CLanguage2::instance()->SetLang(CLanguage2::kDefaultLang);

    // A camera the list does not hold (a deleted one) changes nothing.
    RecordingCamera gone(710, u"Gone");
    gone.recording = 1;
    for (DeviceListUpdate kind : {kStarted, kStopped, kStream, DeviceListUpdate::kAllColumns})
        list.UpdateDeviceColumn(&gone, kind, 1);
    list.DeleteDevice(&gone);
    list.DeleteDeviceAndChannels(&gone);
    // The eight rows of the installation and the Lobby camera; none of the calls for the unknown
    // camera added or removed a row.
    EXPECT_EQ(list.getItemCount(), 9);
    list.DeleteDevice(&camera);
}

TEST_F(DeviceListTest, RowsAreShadedAndRecordingRowsRed)
{
    RecordingCamera camera(700, u"Lobby");
    camera.recording = 1;
    list.AddDeviceWithChannels(&camera);
    // Plays the parent's part in custom drawing: sends the list the reflected notification for one
    // stage and row, and returns the answer together with both colours. The structure is new for
    // each call, so no colour carries over from the row before.
    auto draw = [&](unsigned stage, int row) {
        ui::NmLvCustomDraw cd;
        cd.nmcd.hdr.hwndFrom = list.handle();
        cd.nmcd.hdr.code = ui::NM_CUSTOMDRAW;
        cd.nmcd.drawStage = stage;
        cd.nmcd.itemSpec = std::uintptr_t(row);
        const ui::LResult r =
            ui::sendMessage(list.handle(), ui::WM_REFLECT_BASE + ui::WM_NOTIFY, 0, reinterpret_cast<ui::LParam>(&cd));
        return std::make_tuple(r, cd.clrTextBk, cd.clrText);
    };
    // Without this answer to the first stage the control would not ask about single rows, and the
    // colours below would not be used.
    EXPECT_EQ(std::get<0>(draw(ui::CDDS_PREPAINT, 0)), ui::CDRF_NOTIFYITEMDRAW);
    EXPECT_EQ(draw(ui::CDDS_ITEMPREPAINT, 0),
              std::make_tuple(ui::LResult(ui::CDRF_NOTIFYPOSTPAINT), ui::ColorRef(0xF9F2ED), ui::CLR_DEFAULT));
    // Row 7 is odd and gets the darker shade; rows 0 and 8 are even and share the lighter one.
    EXPECT_EQ(draw(ui::CDDS_ITEMPREPAINT, 7),
              std::make_tuple(ui::LResult(ui::CDRF_NOTIFYPOSTPAINT), ui::ColorRef(0xF3EAE0), ui::CLR_DEFAULT));
    // Colours are stored as blue, green, red from the high byte down, so 0x0000C0 is a red of 192.
    // Recording changes the text colour and leaves the shading of the row as it is.
    EXPECT_EQ(draw(ui::CDDS_ITEMPREPAINT, 8),
              std::make_tuple(ui::LResult(ui::CDRF_NOTIFYPOSTPAINT), ui::ColorRef(0xF9F2ED), ui::ColorRef(0x0000C0)));
    list.DeleteDevice(&camera);
}

TEST_F(DeviceListTest, AddressHeaderSortsAscendingThenDescendingForEveryList)
{
    MenuList second{frame};
    ASSERT_TRUE(Make(second));
    second.FillFromDevices(&Map());
    // Set by hand because the flag is static and keeps what earlier clicks left. From here the
    // four clicks give ascending, descending, ascending on the second list, and descending on the
    // first again.
    CDeviceView::s_bAddressSortFlag = true;
    // Sends the header click as the list gets it back from its parent, with the address column as
    // the one clicked.
    auto clickAddress = [](CDeviceView& view) {
        ui::NmListView nm;
        nm.hdr.hwndFrom = view.handle();
        nm.hdr.code = ui::LVN_COLUMNCLICK;
        nm.iSubItem = CDeviceView::kColumnHost;
        return ui::sendMessage(view.handle(), ui::WM_REFLECT_BASE + ui::WM_NOTIFY, 0, reinterpret_cast<ui::LParam>(&nm));
    };
    const std::vector<std::string> ascending = {"10.0.0.10", "10.0.0.30", "10.0.0.30", "172.16.0.2",
                                                "172.16.0.5", "192.168.1.2", "192.168.5.1", "192.168.5.2"};
    const std::vector<std::string> descending(ascending.rbegin(), ascending.rend());
    EXPECT_EQ(clickAddress(list), 1);
    EXPECT_EQ(Column(list, 2), ascending);
    clickAddress(list);
    EXPECT_EQ(Column(list, 2), descending);
    clickAddress(second);  // the direction is the process's
    EXPECT_EQ(Column(second, 2), ascending);
    clickAddress(list);
    EXPECT_EQ(Column(list, 2), descending);
    second.destroyWindow();
}

TEST_F(DeviceListTest, RecordCommandsPostOncePerSelectedRowInRowOrder)
{
    // Selected out of order on purpose: the posts must come as rows 1, 5, 6. The selection stays,
    // so the second command acts on the same three.
    for (int row : {5, 1, 6}) list.setItemState(row, ui::LVIS_SELECTED, ui::LVIS_SELECTED);
    Command(client::kCmdListRecordOn);
    Command(client::kCmdListRecordOff);
    // The expected post: the first parameter is 0 for on and 1 for off, the second is the pointer
    // to the row's source.
    auto post = [&](uintptr_t off, int row) {
        return FakeFrame::Message{true, 0x590, off, reinterpret_cast<intptr_t>(list.SourceOf(row))};
    };
    EXPECT_EQ(Posts(), (std::vector<FakeFrame::Message>{post(0, 1), post(0, 5), post(0, 6), post(1, 1), post(1, 5),
                                                        post(1, 6)}));
}

TEST_F(DeviceListTest, ContextMenuByRightsRecordingAndStarter)
{
    RecordingCamera camera(700, u"Lobby");
    list.AddDeviceWithChannels(&camera);
    // The items are command numbers, with "grey" after those that are disabled. Recording swaps
    // which of 32973 and 32974 is grey; without the recording right both are, and 32975 with them.
    // The last case takes away a right and the starter together.
    const struct {
        const char* what;
        uint32_t rights;
        int32_t recording;
        bool starter;
        std::vector<std::string> items;
    } cases[] = {
        {"all rights, idle", 0xFFFFFFFF, 0, true, {"32973", "32974 grey", "32977", "33009", "32979", "32986", "32975"}},
        {"recording", 0xFFFFFFFF, 1, true, {"32973 grey", "32974", "32977", "33009", "32979", "32986", "32975"}},
        {"no recording right", ~0x200u, 0, true, {"32973 grey", "32974 grey", "32977", "33009", "32979", "32986", "32975 grey"}},
        {"no configuration right, no starter", ~0x8u, 0, false, {"32973", "32974 grey", "32977 grey", "33009", "32979", "32986 grey", "32975"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        frame.rights = c.rights;
        camera.recording = c.recording;
        sharedwindows::SetReplayStarter(c.starter ? &starter : nullptr);
        // Leaves only the menu of this click in the record, so that exactly one can be required.
        list.menus.clear();
        Input::click(list.handle(), RowPoint(8), Qt::RightButton);
        ASSERT_EQ(list.menus.size(), 1u);
        EXPECT_EQ(list.menus[0], c.items);
        // A right-click also sets the clicked row, which the menu's single-row commands then act
        // on.
        EXPECT_EQ(list.ClickedRow(), 8);
    }
    list.DeleteDevice(&camera);
}

TEST_F(DeviceListTest, SingleRowCommandsActOnTheClickedRow)
{
    // With no clicked row both commands must do nothing. The later check of the opened pages
    // covers the second one too, as it allows for two pages in all.
    Command(client::kCmdListDeviceSetup);  // no clicked row yet
    Command(client::kCmdListWebPage);
    EXPECT_TRUE(frame.messages.empty());
    // This flag is what turns the first address into https; the port stays 80. The other page
    // opened below belongs to a device without it and keeps http.
    Device(10)->SetField37(1);
    sharedwindows::SetReplayStarter(&starter);
    Input::click(list.handle(), RowPoint(0));
    EXPECT_EQ(list.ClickedRow(), 0);
    Command(client::kCmdListWebPage);
    Command(client::kCmdListDeviceSetup);
    // Row 2 is channel 40 of the encoder: the web page goes to the encoder's address, while the
    // setup message and the playback command name the channel itself.
    Input::click(list.handle(), RowPoint(2));
    Command(client::kCmdListWebPage);
    Command(client::kCmdListServerSetup);
    Command(client::kCmdListRecordPlayback);
    // The web page honours the HTTPS flag, as the tree's does.
    EXPECT_EQ(opened, (std::vector<std::string>{"https://10.0.0.10:80", "http://10.0.0.30:80"}));
    EXPECT_EQ(Posts(), (std::vector<FakeFrame::Message>{{true, 0x465, uintptr_t(Device(10)), 0},
                                                        {true, 0x468, uintptr_t(Device(40)), 0}}));
    EXPECT_EQ(starter.starts, (std::vector<std::string>{"Replay -Soft-ID=40"}));

    // The clicked row follows its source while rows above it go, and is
    // forgotten with it.
    list.DeleteDevice(Device(10));
    EXPECT_EQ(list.ClickedRow(), 1);
    EXPECT_EQ(list.SourceOf(list.ClickedRow()), Device(40));
    list.DeleteDevice(Device(40));
    EXPECT_EQ(list.ClickedRow(), -1);
    frame.messages.clear();
    Command(client::kCmdListServerSetup);
    EXPECT_TRUE(frame.messages.empty());

    // Stopping every recording asks first.
    std::vector<QString> asked;
    int answer = ui::IDCANCEL;
    // The hook reads the answer by reference, so changing the variable between the two commands is
    // enough to cancel the first and confirm the second.
    const auto previous = ui::setMessageBoxHook([&](const ui::MessageBoxRequest& request) {
        asked.push_back(request.text);
        return answer;
    });
    Command(client::kCmdListStopAllRecording);
    EXPECT_EQ(frame.stopAll, 0);
    answer = ui::IDOK;
    Command(client::kCmdListStopAllRecording);
    EXPECT_EQ(frame.stopAll, 1);
    // The hook refers to local variables of this test, so it has to be replaced before they go.
    ui::setMessageBoxHook(previous);
    // Two entries: the cancelled command asked as well, and the confirmed one asked again instead
    // of relying on the first answer.
    EXPECT_EQ(asked, (std::vector<QString>{QStringLiteral("确定停止所有录像吗?"), QStringLiteral("确定停止所有录像吗?")}));
}

}  // namespace
}  // namespace client
