// The device configuration pane and its add dialog offscreen, over a real
// database file, against the simulated recorder and relay server through
// Devlink's real exports: what Add, Delete and Delete all leave in the
// rows, the device map and the pane's tree, and what they refuse.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <atomic>
#include <chrono>
#include <thread>

#include "client/dialogs/DeviceConfigTexts.h"
#include "client/dialogs/tests/DevConfigFixture.h"
#include "devicemodel/DeviceEventCallback.h"
#include "devlink/devlink.h"
#include "sim/SimRecorder.h"
#include "sim/SimRelayServer.h"
#include "sim/SimServer.h"
#include "ui/Messages.h"
#include "ui/TextFit.h"
#include "ui/testing/Input.h"

namespace client::testing {
namespace {

using Strings = std::vector<std::string>;
using ui::testing::DialogScript;
using ui::testing::Input;
using ui::testing::MessageBoxScript;

// Runs Devlink around a pane over the database file, so that adding a device really logs in to the
// simulators. Tests either hand prepared fields to AddDevice or press the pane's buttons, with
// DialogScript and MessageBoxScript answering in the operator's place. The outcome is then read
// three ways: Rows and Dump for the database, `map` for the loaded objects and TreeLines for the
// tree. New rows take IDs in steps of 10, which the expected texts rely on.
class DevConfigPaneTest : public DevConfigTest {
protected:
    void SetUp() override
    {
        DevConfigTest::SetUp();
        DURED_SetWaitTime(1, -1, 1);
        DURED_Startup(0, 0, &devicemodel::DeviceEventCallback, 0);
    }
    void TearDown() override
    {
        // The base fixture goes down first, while Devlink is still running; Devlink is cleaned up
        // last.
        DevConfigTest::TearDown();
        DURED_Cleanup();
    }
    void Reopen(int mode, CDevConfigPane::Limits limits = {})
    {
        // Closes the previous pane but leaves rows and map alone, so devices added in one mode are
        // still there in the next and the IDs go on counting.
        if (pane) pane->destroyWindow();
        Open(mode, nullptr, limits);
    }
    // Sets what the tests vary and leaves the rest, such as the password, at the defaults of
    // CAddDev::Fields. The host goes in as a domain even when it is a dotted address.
    static CAddDev::Fields Fields(int32_t type, const char16_t* name, const char* host, int32_t port,
                                  int32_t channels = 1)
    {
        CAddDev::Fields f;
        f.type = type;
        f.name = name;
        f.hostType = devicemodel::kHostName;
        f.domain = QString::fromUtf8(host).toStdU16String();
        f.port = port;
        f.channelCount = channels;
        return f;
    }
    void Click(ui::TreeItem item)
    {
        ui::Rect r;
        // Needs an item that is on display: one under a collapsed parent has no rectangle. A
        // failed ASSERT leaves only this helper, not the test that called it.
        ASSERT_TRUE(pane->Tree().getItemRect(item, r, true));
        // The middle of the item's text, so the click lands on the label and not on the expand
        // button.
        Input::click(pane->Tree().handle(), ui::Point{(r.left + r.right) / 2, (r.top + r.bottom) / 2});
    }
    void ClickButton(ui::Dialog& d, int id) { d.control<QAbstractButton>(id)->click(); }
    bool DeleteEnabled() const
    {
        return pane->control<QAbstractButton>(CDevConfigPane::kDeleteButton)->isEnabled();
    }
};

// The camera page (700 pixels in its template) is wider in English, where
// its labels need more room: the pane widens and gives the page all its
// controls need. Each language in the font the program takes for it.
TEST_F(DevConfigPaneTest, ThePagesShowEveryControlInEitherLanguage)
{
    // Kept because the loop changes the font of the whole application.
    const QFont font = QApplication::font();
    for (const std::uint32_t langId : {2052u, 1033u}) {
        SCOPED_TRACE(langId);
        // The language comes before the font, which is chosen for it, and both come before Reopen,
        // so that the pane is laid out with them.
        ASSERT_TRUE(CLanguage2::instance()->SetLang(langId));
        QApplication::setFont(CLanguage2::instance()->GetCurrentFont());
        Reopen(CAddDev::kModeGeneral);
        // AddDevice does not repeat the add dialog's uniqueness checks, so the second round can
        // add the same name and address again.
        devicemodel::CIDevice* camera = pane->AddDevice(Fields(devicemodel::kDeviceIpCamera, u"Cam", "127.0.0.1", 554));
        ASSERT_NE(camera, nullptr);
        pane->ShowDevicePage(camera);
        ASSERT_NE(pane->ShownPage(), nullptr);
        const QWidget* page = pane->ShownPage()->widget();
        for (const QObject* o : page->children()) {
            const auto* c = qobject_cast<const QWidget*>(o);
            // Visibility is asked relative to the page, so a control the page hides is skipped
            // whether or not the page itself is on screen.
            if (c && c->isVisibleTo(page)) {
                // Qt's right() is left + width - 1, hence the + 1: a control at 600 that is 100
                // wide has right() 699 and just fits a page of 700.
                EXPECT_LE(c->geometry().right() + 1, page->width()) << c->objectName().toStdString();
                EXPECT_EQ(ui::textOverflow(c), 0) << c->objectName().toStdString();
            }
        }
    }
    // Language and font belong to the process, so both are put back for the tests that run after
    // this one.
    CLanguage2::instance()->SetLang(CLanguage2::kDefaultLang);
    QApplication::setFont(font);
}

TEST_F(DevConfigPaneTest, AddsEachKindWithItsChannels)
{
    devsim::SimRelayServer relay;
    devsim::SimRelayState relayState;
    // 250 cameras are more than the 200 channels a relay server may get. They are numbered from 1,
    // so devices[1] below is camera 2.
    for (int32_t i = 1; i <= 250; ++i)
        relayState.devices.push_back({i, 1, "cam " + std::to_string(i), "10.0.1." + std::to_string(i % 250), 1});
    relayState.devices[1].name = "\xff\xff\xff";  // no text in the device code page
    relay.SetState(relayState);
    devsim::SimServer relayServer{relay};
    ASSERT_TRUE(relayServer.Start());

    devsim::SimRecorder recorder;
    devsim::SimRecorderState recorderState;
    for (int i = 1; i <= 30; ++i)
        recorderState.cameras.push_back({i, std::to_string(i) + ".1.168.192"});
    // Differs from the port the simulator listens on, so the checks can tell the RTSP port from
    // the web port.
    recorderState.rtspPort = 8554;
    recorder.SetState(recorderState);
    devsim::SimServer recorderServer{recorder};
    ASSERT_TRUE(recorderServer.Start());

    Open(CAddDev::kModeGeneral);
    // Asks for 4 channels to show that an IP camera ignores the count: it is a single source and
    // gets no channel rows.
    devicemodel::CIDevice* camera = pane->AddDevice(Fields(devicemodel::kDeviceIpCamera, u"Cam", "127.0.0.1", 554, 4));
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(camera->GetChannelCount(), 0);
    devicemodel::CIDevice* encoder = pane->AddDevice(Fields(devicemodel::kDeviceDvs, u"Enc", "127.0.0.2", 554, 4));
    ASSERT_NE(encoder, nullptr);
    // Each text is ID, channel number, name and host. The camera took ID 10 and the encoder 20, so
    // the channels run from 30 to 60 and carry the encoder's host.
    EXPECT_EQ(Channels(20), (Strings{"30:1:Channel 1:127.0.0.2", "40:2:Channel 2:127.0.0.2",
                                     "50:3:Channel 3:127.0.0.2", "60:4:Channel 4:127.0.0.2"}));
    // A leading space marks a child item: the camera hangs under the camera root, while the
    // encoder stands beside that root with channels of its own.
    EXPECT_EQ(TreeLines(), (Strings{"IP摄像机 3", " Cam 2", "Enc 1", " Channel 1 2", " Channel 2 2",
                                    " Channel 3 2", " Channel 4 2"}));
    EXPECT_EQ(Rows("[ID] <= 30"), "10|3|0|1|Cam|127.0.0.1\n20|1|0|1|Enc|127.0.0.2\n30|2|20|1|Channel 1|127.0.0.2\n");
    // The password is empty because Fields sets none; filling in the default password is left to
    // the add dialog.
    EXPECT_EQ(Dump("SELECT [Password], [ChannelCount] FROM [Device] WHERE [ID] = 20"), "|4\n");

    // A relay server announcing 250 channels gets 200.
    Reopen(CAddDev::kModeRelayServer);
    CAddDev::Fields relayFields = Fields(devicemodel::kDeviceRelayServer, u"Relay", "127.0.0.1", relayServer.Port());
    relayFields.user = u"admin";
    relayFields.password = u"relay";
    devicemodel::CIDevice* server = pane->AddDevice(relayFields);
    ASSERT_NE(server, nullptr);
    EXPECT_EQ(server->GetChannelCount(), 200);
    EXPECT_EQ(server->GetTransType(), 1);
    // IDs 10 to 60 are taken, so the server gets 70 and its first channel 80.
    EXPECT_EQ(Channels(server->GetID())[0], "80:1:cam 1:10.0.1.1");
    // The name that cannot be decoded becomes empty, but the channel is kept with its number and
    // address.
    EXPECT_EQ(Channels(server->GetID())[1], "90:2::10.0.1.2");
    EXPECT_EQ(Dump("SELECT COUNT(*) FROM [Device] WHERE [ParentID] = 70"), "200\n");
    // The mode's root, the server and its 200 channels.
    EXPECT_EQ(TreeLines().size(), 202u);
    EXPECT_EQ(TreeLines()[1], " Relay 7");

    // A recorder with 30 cameras gets 24, and its RTSP port from the list.
    Reopen(CAddDev::kModeRecorder);
    CAddDev::Fields nvrFields = Fields(devicemodel::kDeviceRecorder, u"NVR", "127.0.0.1", recorderServer.Port());
    nvrFields.password = u"12345";
    devicemodel::CIDevice* nvr = pane->AddDevice(nvrFields);
    ASSERT_NE(nvr, nullptr);
    EXPECT_EQ(nvr->GetChannelCount(), 24);
    // The port typed in is the web port that was used to log in; the RTSP port is the one the
    // recorder reports.
    EXPECT_EQ(nvr->GetRtspPort(), 8554);
    EXPECT_EQ(nvr->GetHttpPort(), recorderServer.Port());
    // The simulated cameras have no names, so the channels are named by their number.
    EXPECT_EQ(nvr->GetChannel(0)->GetName(), u"Channel 1");
    EXPECT_EQ(nvr->GetChannel(0)->GetHost(), u"192.168.1.1");
    EXPECT_EQ(Dump("SELECT COUNT(*) FROM [Device] WHERE [ParentID] = " + std::to_string(nvr->GetID())), "24\n");

    // With 10 places left below the limit, 10 channels.
    Reopen(CAddDev::kModeRelayServer, {map->VideoChannelCount() + 10});
    // The same simulated server as before under another name. It still announces 250 channels, so
    // the 10 places left are what limits the count, not the 200.
    relayFields.name = u"Relay 2";
    relayFields.port = relayServer.Port();
    devicemodel::CIDevice* second = pane->AddDevice(relayFields);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->GetChannelCount(), 10);

    // All of it survives a restart.
    const Strings before = Channels(nvr->GetID());
    const uint32_t nvrId = nvr->GetID();
    // The pane goes first because it refers to devices of the map, which the next step frees.
    pane->destroyWindow();
    pane.reset();
    map->FreeDevices();
    ASSERT_EQ(map->LoadDevices(), 1);
    EXPECT_EQ(Channels(nvrId), before);
    // Camera and encoder, 4 encoder channels, the relay server with 200, the recorder with 24 and
    // the second relay server with 10: 243 devices.
    EXPECT_EQ(map->Devices().size(), 2u + 4 + 1 + 200 + 1 + 24 + 1 + 10);
}

TEST_F(DevConfigPaneTest, RecorderRefusalsLeaveNoDevice)
{
    devsim::SimRecorder recorder;
    devsim::SimRecorderState state;
    state.accounts = {{"admin", "12345"}, {"busy", "12345"}};
    state.busyUsers = {"busy"};
    state.cameras = {{1, "1.1.168.192"}};
    recorder.SetState(state);
    devsim::SimServer server{recorder};
    ASSERT_TRUE(server.Start());
    const int port = server.Port();
    // Started only to be given a free port and then stopped, so that nothing listens there and the
    // connection fails.
    devsim::SimServer stopped{recorder};
    ASSERT_TRUE(stopped.Start());
    const int closedPort = stopped.Port();
    stopped.Stop();

    struct Case {
        const char16_t* user;
        const char16_t* password;
        int port;
        int text;
    };
    // Each case departs in one point from a login that would work: the password, the user, an
    // account already in use, or the port.
    const Case cases[] = {
        {u"admin", u"wrong", port, kTextRefused},
        {u"nobody", u"12345", port, kTextNoSuchUser},
        {u"busy", u"12345", port, kTextLoggedIn},
        {u"admin", u"12345", closedPort, kTextConnectFailed},
    };
    Open(CAddDev::kModeRecorder);
    for (const Case& c : cases) {
        // A new script for each round ties the expected text to its own case.
        MessageBoxScript boxes;
        boxes.expect(Tr(c.text));
        CAddDev::Fields f = Fields(devicemodel::kDeviceRecorder, u"NVR", "127.0.0.1", c.port);
        f.user = c.user;
        f.password = c.password;
        EXPECT_EQ(pane->AddDevice(f), nullptr) << c.text;
    }
    // After four refusals there must be no row, no loaded device and nothing in the tree but the
    // root: the login comes before anything is stored.
    EXPECT_EQ(Rows(), "");
    EXPECT_TRUE(map->Devices().empty());
    EXPECT_EQ(TreeLines(), Strings{"NVR 1"});
}

TEST_F(DevConfigPaneTest, AddAtTheChannelLimitOpensNoDialog)
{
    // A limit of 0 is reached before the first device, so Add has to refuse at once.
    Open(CAddDev::kModeGeneral, nullptr, {0});
    DialogScript script;
    ClickButton(*pane, CDevConfigPane::kAddButton);
    EXPECT_TRUE(script.opened().empty());
    // This refusal goes to the frame's modeless error box and not to a message box, so no
    // MessageBoxScript is needed.
    ASSERT_EQ(frame.errors.size(), 1u);
    EXPECT_EQ(frame.errors[0], Tr(kTextChannelLimit));
}

TEST_F(DevConfigPaneTest, AddDialogChecksBeforeItCloses)
{
    Write({.id = 10, .type = devicemodel::kDeviceIpCamera, .name = "Cam", .host = "192.168.1.2"});
    // Set before the add dialog opens, because the dialog fills its password edit from it.
    frame.password = u"s3cret";
    Open(CAddDev::kModeGeneral);
    DialogScript script;
    MessageBoxScript boxes;
    script.onOpen(CAddDev::kTemplateId, [&](ui::Dialog& d) {
        EXPECT_EQ(d.getDlgItemText(CAddDev::kPasswordEdit), QStringLiteral("s3cret"));
        EXPECT_EQ(d.getDlgItemText(CAddDev::kNameEdit), QStringLiteral("Device 1"));
        EXPECT_EQ(d.getDlgItemText(CAddDev::kPortEdit), QStringLiteral("554"));
        EXPECT_EQ(d.getDlgItemText(CAddDev::kWebPortEdit), QStringLiteral("80"));
        // Control 1 is the OK button, and its parent is the dialog's own widget. In this mode the
        // dialog offers the web port but hides the choice of web mode.
        EXPECT_FALSE(d.control<QWidget>(CAddDev::kWebList)->isVisibleTo(d.control<QWidget>(1)->parentWidget()));
        EXPECT_TRUE(d.control<QWidget>(CAddDev::kWebPortEdit)->isVisibleTo(d.control<QWidget>(1)->parentWidget()));
        struct Step {
            const char* name;
            const char* user;
            QString refusal;
            // Only the last step sets another web port, so the earlier ones cannot fail on it.
            const char* webPort = "80";
        };
        // The translated text has %c where the refused character goes. Each step fills in a copy,
        // because replace changes the string it is called on.
        const QString bad = Tr(kTextBadCharacter);
        // The steps follow the order of the checks. The last two use the same name, user and
        // address, yet port 0 brings the range message and not the address one, so the range is
        // checked before the address.
        const Step steps[] = {
            {"   ", "admin", Tr(kTextNameEmpty)},
            {"a%b", "admin", QString(bad).replace(QStringLiteral("%c"), QStringLiteral("%"))},
            {"Gate", "ad.min", QString(bad).replace(QStringLiteral("%c"), QStringLiteral("."))},
            {"Cam", "admin", Tr(kTextNameInUse)},
            {"Gate", "admin", Tr(kTextAddressInUse)},  // 192.168.1.2:554 is the camera's
            {"Gate", "admin", QStringLiteral("请输入 1 到 65535 之间的整数。"), "0"},
        };
        for (const Step& s : steps) {
            boxes.expect(s.refusal);
            d.setDlgItemText(CAddDev::kNameEdit, QString::fromUtf8(s.name));
            d.setDlgItemText(CAddDev::kUserEdit, QString::fromUtf8(s.user));
            d.setDlgItemText(CAddDev::kWebPortEdit, QString::fromUtf8(s.webPort));
            ClickButton(d, ui::IDOK);
            // A refusal must leave the dialog open for the operator to correct, which is also what
            // lets the next step go on in it.
            EXPECT_FALSE(d.hasEnded()) << s.name;
        }
        d.setDlgItemText(CAddDev::kWebPortEdit, QStringLiteral("8081"));
        // The host stays 192.168.1.2. Two devices may share a host when their RTSP ports differ,
        // so 555 is enough to be accepted.
        d.setDlgItemText(CAddDev::kPortEdit, QStringLiteral("555"));
        ClickButton(d, ui::IDOK);
        EXPECT_TRUE(d.hasEnded());
    });
    ClickButton(*pane, CDevConfigPane::kAddButton);
    // One box for each of the six refused steps, so the accepted OK showed none.
    EXPECT_EQ(boxes.shown().size(), 6u);
    EXPECT_EQ(Rows("[ID] = 20"), "20|3|0|1|Gate|192.168.1.2\n");
    // The password was not typed: it is the default the dialog opened with. The relay port stays
    // 554 although the RTSP port is now 555.
    EXPECT_EQ(Dump("SELECT [User], [Password], [RtspPort], [HttpPort], [TransSvrPort] FROM [Device] WHERE [ID] = 20"),
              "admin|s3cret|555|8081|554\n");
    EXPECT_EQ(TreeLines(), (Strings{"IP摄像机 3", " Cam 2", " Gate 2"}));
}

TEST_F(DevConfigPaneTest, RecorderModeSwitchesThePortWithTheWebMode)
{
    Open(CAddDev::kModeRecorder);
    DialogScript script;
    script.onOpen(CAddDev::kTemplateId, [&](ui::Dialog& d) {
        // For a recorder the port edit holds the web port, so it starts at 80 and not at the RTSP
        // port 554.
        EXPECT_EQ(d.getDlgItemText(CAddDev::kPortEdit), QStringLiteral("80"));
        EXPECT_EQ(d.getDlgItemText(CAddDev::kPortLabel), Tr(kTextHttpPort));
        auto* web = d.control<QComboBox>(CAddDev::kWebList);
        // Goes to HTTPS, back and to HTTPS again, so the port is seen to follow in both
        // directions; the last value, 443, is the one OK takes.
        for (const auto& [index, port] : {std::pair{1, "443"}, std::pair{0, "80"}, std::pair{1, "443"}}) {
            web->setCurrentIndex(index);
            d.sendMessage(ui::WM_COMMAND, ui::makeWParam(CAddDev::kWebList, ui::CBN_SELCHANGE), 0);
            EXPECT_EQ(d.getDlgItemText(CAddDev::kPortEdit), QString::fromUtf8(port));
        }
        ClickButton(d, ui::IDOK);
    });
    // Runs the dialog directly and not through the Add button, so its result can be read and no
    // login to a recorder follows.
    CAddDev dialog(frame, CAddDev::kModeRecorder, pane->handle());
    ASSERT_EQ(dialog.doModal(), ui::IDOK);
    EXPECT_EQ(dialog.Result().type, devicemodel::kDeviceRecorder);
    EXPECT_EQ(dialog.Result().port, 443);
    EXPECT_EQ(dialog.Result().webMode, 1);
    // The relay port and the transport do not follow the web mode.
    EXPECT_EQ(dialog.Result().relayPort, 554);
    EXPECT_EQ(dialog.Result().transport, 1);
}

// Holds devices of all three modes, so that each delete can also be checked for what it must leave
// alone. Open loads these rows into the map, apart from the one test that loads them itself.
class DevConfigDeleteTest : public DevConfigPaneTest {
protected:
    void SetUp() override
    {
        DevConfigPaneTest::SetUp();
        Write({.id = 10, .type = devicemodel::kDeviceIpCamera, .name = "Cam A", .host = "10.0.0.1"});
        Write({.id = 20, .type = devicemodel::kDeviceDvs, .name = "Enc", .host = "10.0.0.2"});
        Write({.id = 30, .type = devicemodel::kDeviceChannel, .parent = 20, .channelNum = 1, .name = "E1"});
        Write({.id = 40, .type = devicemodel::kDeviceIpCamera, .name = "Cam B", .host = "10.0.0.4"});
        Write({.id = 50, .type = devicemodel::kDeviceRelayServer, .name = "Relay", .host = "10.0.0.5"});
        Write({.id = 60, .type = devicemodel::kDeviceChannel, .parent = 50, .channelNum = 3, .name = "R3"});
        Write({.id = 70, .type = devicemodel::kDeviceRecorder, .name = "NVR", .host = "10.0.0.7"});
    }
    // The inner SELECT puts the IDs in order before they are joined, which gives one line such as
    // "10 20 30".
    std::string Ids() { return Dump("SELECT GROUP_CONCAT([ID], ' ') FROM (SELECT [ID] FROM [Device] ORDER BY [ID])"); }
};

TEST_F(DevConfigDeleteTest, DeleteFollowsTheChosenItem)
{
    Open(CAddDev::kModeGeneral);
    // Nothing is chosen yet when the pane opens.
    EXPECT_FALSE(DeleteEnabled());
    // E1 can be clicked only once its parent is expanded.
    pane->Tree().expand(FindItem(QStringLiteral("Enc")), ui::TVE_EXPAND);
    Click(FindItem(QStringLiteral("E1")));  // a channel
    // A channel cannot be deleted on its own; it goes with its device.
    EXPECT_FALSE(DeleteEnabled());
    Click(FindItem(QStringLiteral("Cam A")));
    EXPECT_TRUE(DeleteEnabled());
    EXPECT_EQ(pane->ShownDevice(), map->Find(10));
    Click(FindItem(Tr(kTextIpCamera)));  // the root
    EXPECT_FALSE(DeleteEnabled());
    // Choosing the root also takes the last device's page away.
    EXPECT_EQ(pane->ShownDevice(), nullptr);

    Click(FindItem(QStringLiteral("Enc")));
    {
        MessageBoxScript boxes;
        // The operator cancels, so the encoder must still be there for the second attempt.
        boxes.expect(Tr(kTextConfirmDelete), ui::IDCANCEL);
        ClickButton(*pane, CDevConfigPane::kDeleteButton);
    }
    EXPECT_EQ(Ids(), "10 20 30 40 50 60 70\n");
    {
        MessageBoxScript boxes;
        boxes.expect(Tr(kTextConfirmDelete));
        ClickButton(*pane, CDevConfigPane::kDeleteButton);
    }
    // Channel 30 goes together with its encoder 20.
    EXPECT_EQ(Ids(), "10 40 50 60 70\n");
    EXPECT_EQ(map->Find(30), nullptr);
    EXPECT_EQ(TreeLines(), (Strings{"IP摄像机 3", " Cam A 2", " Cam B 2"}));
    EXPECT_FALSE(DeleteEnabled());
    // Delete was pressed twice but there is one pause and one resume: the cancelled attempt did
    // not touch the auto-poll.
    EXPECT_EQ(services.Calls("pause"), Strings{"pause 250"});
    EXPECT_EQ(services.Calls("resume"), Strings{"resume"});
}

TEST_F(DevConfigDeleteTest, DeleteAllTakesTheModesFamilyOnly)
{
    Open(CAddDev::kModeGeneral);
    {
        MessageBoxScript boxes;
        boxes.expect(Tr(kTextConfirmDeleteAll));
        ClickButton(*pane, CDevConfigPane::kDeleteAllButton);
    }
    EXPECT_EQ(Ids(), "20 30 50 60 70\n");  // the encoder survives
    EXPECT_EQ(TreeLines(), (Strings{"IP摄像机 3", "Enc 1", " E1 2"}));

    Reopen(CAddDev::kModeRelayServer);
    {
        MessageBoxScript boxes;
        boxes.expect(Tr(kTextConfirmDeleteAll));
        ClickButton(*pane, CDevConfigPane::kDeleteAllButton);
    }
    // The relay server 50 takes its channel 60 with it; the encoder and the recorder belong to
    // other modes and stay.
    EXPECT_EQ(Ids(), "20 30 70\n");
    EXPECT_EQ(TreeLines(), Strings{"RTSP 服务器 6"});
}

// Refused rows: Delete and Delete all keep every device, item and row, and
// the operator is told.
TEST_F(DevConfigDeleteTest, RefusedRowsKeepEveryDevice)
{
    // Only row 40 is refused. Delete all also covers camera 10, whose row the database would let
    // go, so this shows that one refused row keeps the others too.
    Exec("CREATE TRIGGER refuse BEFORE DELETE ON Device WHEN OLD.ID = 40 BEGIN SELECT RAISE(ABORT, 'refused'); END");
    Open(CAddDev::kModeGeneral);
    // Taken before the deletes, as the tree must come out of both unchanged.
    const Strings tree = TreeLines();
    Click(FindItem(QStringLiteral("Cam B")));
    {
        MessageBoxScript boxes;
        boxes.expect(Tr(kTextConfirmDelete));
        ClickButton(*pane, CDevConfigPane::kDeleteButton);
        boxes.expect(Tr(kTextConfirmDeleteAll));
        ClickButton(*pane, CDevConfigPane::kDeleteAllButton);
    }
    // One message for each of the two attempts.
    EXPECT_EQ(services.Calls("message"), (Strings{"message 操作数据库失败", "message 操作数据库失败"}));
    EXPECT_EQ(Ids(), "10 20 30 40 50 60 70\n");
    EXPECT_EQ(TreeLines(), tree);
    for (uint32_t id : {10u, 20u, 30u, 40u})
        EXPECT_NE(map->Find(id), nullptr) << id;
    // The page of the chosen camera stays open, since its device still exists.
    EXPECT_EQ(pane->ShownDevice(), map->Find(40));
    // A delete that did not happen must not be logged as one.
    EXPECT_TRUE(services.Calls("log").empty());
    // The auto-poll has to be resumed after a failure as well, or it would stay paused.
    EXPECT_EQ(services.Calls("resume").size(), 2u);
}

TEST_F(DevConfigDeleteTest, APollThatNeverPausesDeletesNothing)
{
    // Makes the service double report that the poll did not pause in time.
    services.pauseReached = false;
    Open(CAddDev::kModeGeneral);
    Click(FindItem(QStringLiteral("Cam A")));
    {
        MessageBoxScript boxes;
        // The operator confirms first, and only then is the pause asked for and the busy message
        // shown.
        boxes.expect(Tr(kTextConfirmDelete));
        boxes.expect(Tr(kTextPollBusy));
        ClickButton(*pane, CDevConfigPane::kDeleteButton);
        boxes.expect(Tr(kTextConfirmDeleteAll));
        boxes.expect(Tr(kTextPollBusy));
        ClickButton(*pane, CDevConfigPane::kDeleteAllButton);
    }
    EXPECT_EQ(Ids(), "10 20 30 40 50 60 70\n");
    // The camera root with its two cameras, and the encoder with its channel.
    EXPECT_EQ(TreeLines().size(), 5u);
    // A pause that was not granted is not followed by a resume.
    EXPECT_TRUE(services.Calls("resume").empty());
}

// The auto-poll thread may be waiting on a silent device when a delete asks
// it to pause: the pane waits for it off the GUI thread, which goes on
// serving its events (here one posted while the pause is asked for), and
// the delete follows once the pause is granted.
TEST_F(DevConfigDeleteTest, ThePauseForADeleteIsWaitedForOffTheGuiThread)
{
    // Atomic because the pausing thread and the GUI thread both use them.
    std::atomic<bool> pausedOnGui{false}, served{false};
    services.whilePausing = [&] {
        pausedOnGui = services.OnGuiThread();
        // On the GUI thread the wait below would hold up the very thread that has to serve the
        // posted call, so it returns at once and leaves the failure to the check at the end.
        if (pausedOnGui) return;
        // A queued call to qApp runs only when the GUI thread gets back to its event loop, so it
        // is served during the pause only if that thread is not blocked.
        QMetaObject::invokeMethod(
            qApp, [&] { served = true; }, Qt::QueuedConnection);
        // Bounded, so that a blocked GUI thread makes the test fail rather than hang.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (!served && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    };
    Open(CAddDev::kModeGeneral);
    Click(FindItem(QStringLiteral("Cam A")));
    {
        MessageBoxScript boxes;
        boxes.expect(Tr(kTextConfirmDelete));
        ClickButton(*pane, CDevConfigPane::kDeleteButton);
    }
    EXPECT_FALSE(pausedOnGui);
    EXPECT_TRUE(served);
    EXPECT_EQ(map->Find(10), nullptr);
    EXPECT_EQ(services.Calls("resume"), Strings{"resume"});
}

TEST_F(DevConfigDeleteTest, PreselectionShowsThePageOfItsMode)
{
    // Loaded by hand because Find is needed for the argument of the first Open.
    ASSERT_EQ(devices->LoadDevices(), 1);
    loaded = true;
    struct Case {
        int mode;
        uint32_t id;
        bool shown;
    };
    // Mode 1 shows camera 10 and the encoder's channel 30 but not relay server 50; mode 2 shows
    // the relay channel 60 but not recorder 70, which mode 3 does. A device of another mode leaves
    // the pane without a shown device.
    const Case cases[] = {{1, 10, true}, {1, 30, true}, {1, 50, false}, {2, 60, true}, {2, 70, false}, {3, 70, true}};
    for (const Case& c : cases) {
        if (pane) pane->destroyWindow();
        Open(c.mode, map->Find(c.id));
        EXPECT_EQ(pane->ShownDevice(), c.shown ? map->Find(c.id) : nullptr) << c.mode << " " << c.id;
    }
}

}  // namespace
}  // namespace client::testing
