// The alarm windows offscreen: the alarm list pane's commands and grey
// rules, the pop-up players' start blocks and their reuse by the frame,
// and the pop-out window taking centre tabs over and giving them back.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "client/shell/AlarmMessages.h"
#include "client/shell/AlarmSoundThread.h"
#include "client/shell/CMainFrame.h"
#include "client/shell/CPopPlayer.h"
#include "client/shell/CPopWndPane.h"
#include "client/shell/CVQ_ListCtrl.h"
#include "client/shell/FrameAlarms.h"
#include "client/shell/tests/FrameTestHome.h"
#include "devicemodel/CIPCamera.h"
#include "devicemodel/CNVR.h"
#include "devicemodel/DeviceServices.h"
#include "devicemodel/OperatorRights.h"
#include "devicemodel/tests/FakeDevlink.h"
#include "devlink/devlink.h"
#include "lang/CLanguage2.h"
#include "toolkit/Skin.h"
#include "ui/CmdUI.h"
#include "ui/Menu.h"
#include "ui/Messages.h"
#include "ui/SystemMetrics.h"
#include "ui/WindowClass.h"
#include "ui/testing/Input.h"
#include "ui/testing/ManualTimerService.h"
#include "ui/testing/PumpUntil.h"

void registerClientResources();

namespace client::testing {
namespace {

constexpr uint32_t kRightClear = devicemodel::kRightClearAlarms;

// Answers the list's rights questions without a main frame. It starts with no rights, so each
// guarded command is refused until a test sets the mask.
class RightsFrame : public devicemodel::IMainFrame {
public:
    intptr_t SendFrameMessage(uint32_t, uintptr_t, intptr_t) override { return 0; }
    bool PostFrameMessage(uint32_t, uintptr_t, intptr_t) override { return true; }
    bool CheckRight(uint32_t right, bool showMessage) override
    {
        // One shared bit is enough: a question that names several rights is granted when the mask
        // holds one of them.
        const bool granted = (rights & right) != 0;
        // Only a refusal that asked for a message counts, so a quiet check made for greying does
        // not disturb the tests' totals.
        if (!granted && showMessage) ++refusals;
        return granted;
    }
    void StopRecordingDevices() override {}

    uint32_t rights = 0;
    int refusals = 0;
};

// What a command's update handler asks of its menu item.
class EnableProbe : public ui::CmdUI {
public:
    explicit EnableProbe(unsigned command) : ui::CmdUI(command, 0) {}
    // Records the answer instead of changing a menu item. The override replaces the base's own
    // enable, so it has to set the base's changed flag itself.
    void enable(bool on) override
    {
        enabled = on;
        enableChanged_ = true;
    }
    // Starts as false, so a command for which nothing calls enable reads as greyed.
    bool enabled = false;
};

// Sends a fresh probe through the list's update handling and returns what the handler left in it.
// No answer carries over from one call to the next.
bool Enabled(CVQ_ListCtrl& list, unsigned id)
{
    EnableProbe probe(id);
    probe.doUpdate(list, true);
    return probe.enabled;
}

class AlarmListTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The window class must be registered before the host is created from it by name. A failed
        // ASSERT here ends SetUp, and GoogleTest then skips the test body, so the tests may rely
        // on both windows existing.
        registerClientResources();
        CLanguage2::instance()->SetInitLang(6);
        CLanguage2::instance()->SetLang(1033);
        ui::WindowClass::registerClass({QStringLiteral("TarvoAlarmListHost"), 0, Qt::ArrowCursor, {}});
        ASSERT_TRUE(host.create(QStringLiteral("TarvoAlarmListHost"), QString(), ui::WS_VISIBLE,
                                ui::Rect{0, 0, 600, 400}, ui::WindowHandle::None));
        ASSERT_TRUE(list.create(ui::WS_CHILD | ui::WS_VISIBLE | ui::LVS_REPORT | ui::LVS_SHOWSELALWAYS,
                                ui::Rect{0, 0, 600, 400}, host.handle(), 20005));
        list.insertColumn(0, QStringLiteral("device"), ui::LVCFMT_LEFT, 200);
        // Each row has its own letter, so the letters left after a clear tell which rows were
        // removed: b and d gone leaves a, c.
        for (const char16_t* name : {u"a", u"b", u"c", u"d"}) list.AppendRow({name}, 0);
        list.SetSound(&sound);
    }
    void TearDown() override { host.destroyWindow(); }

    // The first column from top to bottom, so one comparison checks both which rows are left and
    // their order.
    std::vector<QString> Rows() const
    {
        std::vector<QString> out;
        for (int r = 0; r < list.getItemCount(); ++r) out.push_back(list.getItemText(r, 0));
        return out;
    }
    // Adds to the selection: only the named rows are touched, and rows selected earlier stay
    // selected.
    void Select(std::initializer_list<int> rows)
    {
        for (int r : rows) list.setItemState(r, ui::LVIS_SELECTED, ui::LVIS_SELECTED);
    }
    // Goes through the window message rather than a handler call, so the command's routing and its
    // rights check are tested too.
    void Command(unsigned id) { list.sendMessage(ui::WM_COMMAND, id, 0); }
    // Opens the context menu at the point and closes it unchosen; the
    // number of popup levels that showed.
    size_t OpenMenu(ui::Point at)
    {
        size_t levels = 0;
        // OnContextMenu does not return while the menu is open, so the closing has to be queued
        // first. The timer fires inside the menu's own loop, counts the open levels and cancels
        // them.
        QTimer::singleShot(0, [&] {
            levels = ui::openPopupMenus().size();
            ui::cancelPopupMenus();
        });
        list.OnContextMenu(at);
        return levels;
    }

    // Members are destroyed in reverse order, so the frame and the sound object, which the list
    // was given by reference and by pointer, outlive the list.
    RightsFrame frame;
    TestClock clock;
    AlarmSoundThread sound{clock};
    ui::Wnd host;
    CVQ_ListCtrl list{frame};
};

TEST_F(AlarmListTest, ClearingNeedsTheRightAndRemovesOnlyWhatIsAsked)
{
    // Rows 1 and 3 are b and d. Both commands are refused without the right, which makes two
    // refusals and leaves four rows.
    Select({1, 3});
    Command(client::kCmdAlarmClearSelected);
    Command(client::kCmdAlarmClearAll);
    EXPECT_EQ(frame.refusals, 2);
    EXPECT_EQ(list.getItemCount(), 4);

    // The refused attempts left the selection alone, so the same command now removes b and d
    // without selecting again. The refusal count must stay at 2 to the end.
    frame.rights = kRightClear;
    Command(client::kCmdAlarmClearSelected);
    EXPECT_EQ(Rows(), (std::vector<QString>{QStringLiteral("a"), QStringLiteral("c")}));
    Command(client::kCmdAlarmClearAll);
    EXPECT_EQ(list.getItemCount(), 0);
    EXPECT_EQ(frame.refusals, 2);
}

TEST_F(AlarmListTest, MenuGreysClearingOfNoRowAndTheStoppedSound)
{
    ui::Rect first;
    // The point is taken from the row's real bounds, so the test does not depend on row or header
    // height.
    ASSERT_TRUE(list.getItemRect(0, first, ui::LVIR_BOUNDS));
    EXPECT_EQ(OpenMenu(ui::Point{first.left + 5, first.top + 2}), 1u);
    // The test selects no row itself. The answer follows from where the menu was last opened, and
    // it is asked after that menu has closed, so the list has to remember it.
    EXPECT_TRUE(Enabled(list, client::kCmdAlarmClearSelected));
    EXPECT_EQ(OpenMenu(ui::Point{5, 390}), 1u);  // below the last row
    EXPECT_FALSE(Enabled(list, client::kCmdAlarmClearSelected));
    EXPECT_TRUE(Enabled(list, client::kCmdAlarmClearAll));

    // Stopping switches the sound to play once, and that state greys the command. A request with
    // ring time 0 leaves it so, while one with ring time 10 makes the command available again.
    EXPECT_TRUE(Enabled(list, client::kCmdAlarmStopSound));
    Command(client::kCmdAlarmStopSound);
    EXPECT_TRUE(sound.IsPlayOnce());
    EXPECT_FALSE(Enabled(list, client::kCmdAlarmStopSound));
    sound.RequestAlarmSound(u"", 0, 0);  // ring time 0: still once
    EXPECT_FALSE(Enabled(list, client::kCmdAlarmStopSound));
    sound.RequestAlarmSound(u"", 10, 0);
    EXPECT_TRUE(Enabled(list, client::kCmdAlarmStopSound));
}

// ---- Start blocks of the pop-up players

std::unique_ptr<devicemodel::CIPCamera> Camera(uint32_t id, int32_t channel, int32_t stream)
{
    auto camera = std::make_unique<devicemodel::CIPCamera>();
    camera->SetID(id);
    camera->SetName(u"gate \"north\"");
    camera->SetHost(u"127.0.0.1");
    camera->SetRtspPort(8554);
    camera->SetChannelNum(channel);
    camera->SetPlayStreamMode(stream);
    camera->SetUser(u"admin");
    camera->SetPassword(u"secret");
    return camera;
}

TEST(PopupStart, DirectAndRelayedBlocks)
{
    // Channel 1 with stream 0 expects code 0, and channel 2 with stream 1 expects 5. The relayed
    // row has the same channel and stream but expects the relay's channel ID 41 as its code, with
    // the device's own channel given separately as 6.
    struct Case {
        const char* name;
        bool relayed;
        int32_t channel, stream;
        int32_t code, deviceChannel;
        std::string address, user;
    } cases[] = {
        {"main stream", false, 1, 0, 0, 0, "127.0.0.1:8554", "admin"},
        {"sub stream of channel 2", false, 2, 1, 5, 0, "127.0.0.1:8554", "admin"},
        {"relayed sub stream", true, 2, 1, 41, 6, "127.0.0.2:9000", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto camera = Camera(10, c.channel, c.stream);
        // The direct host and login stay set on a relayed camera, so the relayed row also shows
        // that the relay's address replaces them and that no user or password goes into the block.
        if (c.relayed) {
            camera->SetTransType(1);
            camera->SetTransSvrHost(u"127.0.0.2");
            camera->SetTransSvrPort(9000);
            camera->SetTransChannelID(41);
        }
        // 77 is no real window. The function only has to copy the handle into the block, so the
        // test needs no window at all.
        const PopupStart start = BuildPopupStart(*camera, 77);
        EXPECT_EQ(start.relayed, c.relayed);
        EXPECT_EQ(start.block.channelCode, c.code);
        EXPECT_EQ(start.block.viewFlag, 1);
        EXPECT_EQ(start.block.videoWindow, 77u);
        // The block holds character fields, and wrapping them in std::string compares their text
        // instead of their addresses.
        EXPECT_EQ(std::string(start.block.address), c.address);
        EXPECT_EQ(std::string(start.block.user), c.user);
        EXPECT_EQ(std::string(start.block.password), c.relayed ? "" : "secret");
        // These two are checked for relayed starts only, so the 0 given as device channel in the
        // direct rows is never compared.
        if (c.relayed) {
            EXPECT_EQ(start.deviceChannel, c.deviceChannel);
            EXPECT_EQ(start.block.transport, TRANSPORT_RTSP_TCP);
        }
    }
}

TEST(PopupStart, LongRelayAddressFitsItsFieldButNotTheDirectLimit)
{
    // A direct host of 140 characters gives an empty address, not a shortened one that would name
    // another host. The same host as a relay gives 145 characters with ":9000" and must arrive
    // whole.
    const std::u16string longHost(140, u'h');
    auto direct = Camera(10, 1, 0);
    direct->SetHost(longHost.c_str());
    EXPECT_EQ(std::string(BuildPopupStart(*direct, 1).block.address), "");
    auto relayed = Camera(20, 1, 0);
    relayed->SetTransType(1);
    relayed->SetTransSvrHost(longHost.c_str());
    relayed->SetTransSvrPort(9000);
    EXPECT_EQ(std::string(BuildPopupStart(*relayed, 1).block.address), std::string(140, 'h') + ":9000");
}

// ---- The frame's pop-up players and pop-out window

class AlarmWindowsTest : public FrameTestHome {
protected:
    void SetUp() override
    {
        FrameTestHome::SetUp();
        CMainFrame::Options options;
        options.clock = &clock;
        // The frame is built after the base home is ready, and the fake device link already exists
        // as a member, so clients started by the frame are recorded from the beginning.
        frame = std::make_unique<CMainFrame>(app, std::move(options));
        ASSERT_TRUE(frame->Create(QStringLiteral("Tarvo_Pro")));
        frame->showWindow(ui::SW_SHOW);
        frame->RestoreLayout();
        // The frame keeps ownership. The pointer is good only until TearDown resets the frame.
        alarms = frame->AlarmWindows();
        ASSERT_NE(alarms, nullptr);
    }
    void TearDown() override
    {
        // The frame is told to prepare its exit while its windows still exist, then destroyed, and
        // only then does the base home go.
        frame->PrepareExit();
        frame.reset();
        FrameTestHome::TearDown();
    }
    void AddCamera(uint32_t id, int32_t channel, int32_t stream)
    {
        // release() hands the camera to the frame's device list, so the test must not delete it.
        frame->m_devices.Register(Camera(id, channel, stream).release());
    }
    // Looks a page up by its window, because tab indexes shift as tabs leave and return. The
    // result is -1 while the page is not among the tabs, for instance when the pop-out hosts it.
    int TabOf(ui::WindowHandle window) const
    {
        const CGuiTabWnd& tabs = frame->m_pView->TabWnd();
        for (int i = 0; i < tabs.GetTabCount(); ++i)
            if (tabs.GetTab(i)->wnd == window) return i;
        return -1;
    }

    ui::testing::ManualTimerService timers;
    devicemodel::testing::FakeDevlink devlink;
    std::unique_ptr<CMainFrame> frame;
    FrameAlarms* alarms = nullptr;
};

TEST_F(AlarmWindowsTest, PopupsReuseTheDeviceOfAPlayerAndSkipTheSeventh)
{
    // Seven devices, 10 to 70, for six players. Channel 2 with stream 1 should give code 5, as in
    // the start block table.
    for (uint32_t i = 1; i <= 7; ++i) AddCamera(10 * i, 2, 1);
    frame->sendMessage(kMsgAlarmPopup, 10, 0);
    CPopPlayer& first = alarms->Popup(0);
    EXPECT_TRUE(first.isWindowVisible());
    EXPECT_EQ(first.DeviceId(), 10u);
    EXPECT_EQ(first.getWindowText(), QStringLiteral("gate \"north\""));
    ASSERT_EQ(devlink.starts.size(), 1u);
    EXPECT_EQ(devlink.starts[0].block.channelCode, 5);
    // The client must draw into the player's inner video window, not into the pop-up itself.
    EXPECT_EQ(devlink.starts[0].block.videoWindow, ui::toU32(first.Video().handle()));

    EXPECT_EQ(frame->ShowAlarmPopup(10, 1), &first);  // the same device: its player, no new client
    EXPECT_EQ(devlink.starts.size(), 1u);
    for (uint32_t i = 2; i <= 6; ++i) EXPECT_NE(frame->ShowAlarmPopup(10 * i, 1), nullptr);
    EXPECT_EQ(frame->ShowAlarmPopup(70, 1), nullptr);  // all six busy
    EXPECT_EQ(devlink.starts.size(), 6u);

    // The title is addressed by device ID. Device 30 was the third to open, so it sits in the
    // player with index 2.
    frame->SetPopupTitle(30, u"renamed");
    EXPECT_EQ(alarms->Popup(2).getWindowText(), QStringLiteral("renamed"));

    // Closing one stops its own client only and frees it for the next alarm.
    const intptr_t second = alarms->Popup(1).Client();
    // The client handle was read before this, while the player still had its client. The recorded
    // stops must then hold that one handle and no other.
    alarms->Popup(1).sendMessage(ui::WM_CLOSE);
    EXPECT_EQ(devlink.Calls("stop"), (std::vector<std::string>{"stop " + std::to_string(second)}));
    EXPECT_FALSE(alarms->Popup(1).isWindowVisible());
    // Device 70 was turned away while six were open. The closed player is now the only free one,
    // so it must be the one handed out.
    EXPECT_EQ(frame->ShowAlarmPopup(70, 1), &alarms->Popup(1));
}

// Pop-ups open side by side, each framed one clear of the open ones, row
// by row over the work area; a pop-up closed in between leaves its place to
// the next one; when no place is left they cascade by captions from the
// first place, on the work area.
TEST(PopupPlace, BesideTheOpenOnesThenCascadedOnTheWorkArea)
{
    const int border = ui::getSystemMetrics(ui::SM_CXFRAME), caption = ui::getSystemMetrics(ui::SM_CYCAPTION);
    // A place is the window's corner inside its frame, so a step adds two borders, and downwards a
    // caption as well. With a border of 4 and a caption of 20, the steps are 360 and 316.
    const int w = 352, h = 288, stepX = w + 2 * border, stepY = h + 2 * border + caption;
    const ui::Rect work{0, 30, 1280, 1024};
    // With those example metrics, column 1 of row 0 on the work area starting at 0, 30 is x = 360
    // + 4 = 364 and y = 30 + 4 + 20 = 54.
    const auto at = [&](int column, int row) {
        return ui::Point{work.left + column * stepX + border, work.top + row * stepY + border + caption};
    };
    const auto rect = [&](ui::Point p) { return ui::Rect{p.x, p.y, p.x + w, p.y + h}; };
    // With the example metrics, 1280 pixels hold three columns. The moved window's frame spans x
    // 10 to 370 and so touches columns 0 and 1, leaving column 2. An 800 by 600 area holds two
    // columns and one row (two rows need 632), so a third window starts the cascade at 24, 44, and
    // the fourth lies one column further at 384, 44.
    struct Case {
        const char* name;
        ui::Rect work;
        std::vector<ui::Point> open;
        ui::Point expected;
    } cases[] = {
        {"the first", work, {}, at(0, 0)},
        {"beside the first", work, {at(0, 0)}, at(1, 0)},
        {"the next row", work, {at(0, 0), at(1, 0), at(2, 0)}, at(0, 1)},
        {"a closed one's place", work, {at(0, 0), at(2, 0)}, at(1, 0)},
        {"clear of a moved one", work, {ui::Point{10 + border, 40 + caption}}, at(2, 0)},
        {"cascaded when full", ui::Rect{0, 0, 800, 600}, {at(0, 0), at(1, 0)}, ui::Point{border + caption, border + 2 * caption}},
        {"the cascade's next", ui::Rect{0, 0, 800, 600}, {ui::Point{border, border + caption}, ui::Point{stepX + border, border + caption}, ui::Point{border + caption, border + 2 * caption}}, ui::Point{stepX + border + caption, border + 2 * caption}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<ui::Rect> open;
        for (const ui::Point& p : c.open) open.push_back(rect(p));
        const ui::Point got = FrameAlarms::PopupPlace(c.work, w, h, open);
        EXPECT_EQ(got.x, c.expected.x);
        EXPECT_EQ(got.y, c.expected.y);
        // The place leaves out the frame, so the border is added before comparing with the edge.
        // This keeps cascaded windows from running off the work area too.
        EXPECT_LE(got.x + w + border, c.work.right);
        EXPECT_LE(got.y + h + border, c.work.bottom);
    }
}

TEST_F(AlarmWindowsTest, AHostNameIsResolvedBeforeTheClientStarts)
{
    auto camera = Camera(10, 1, 0);
    // Host type 2 marks the host as a name to look up. The start is therefore not there yet when
    // ShowAlarmPopup returns, and the test has to pump for it.
    camera->SetHostType(2);
    camera->SetHost(u"localhost");
    frame->m_devices.Register(camera.release());
    CPopPlayer* player = frame->ShowAlarmPopup(10, 1);
    ASSERT_NE(player, nullptr);
    ASSERT_TRUE(ui::testing::pumpUntil([&] { return !devlink.starts.empty(); }, 20000));
    EXPECT_EQ(std::string(devlink.starts[0].block.address), "127.0.0.1:8554");
    // The player must end up holding the handle that the delayed start returned, or closing it
    // later could not stop that client.
    EXPECT_EQ(player->Client(), devlink.starts[0].handle);
}

// Alarms keep coming for devices given by host name while the resolver
// does not answer: each start returns at once, only the newest one waiting
// is looked up after the lookup in hand, and the late answer of a start
// that was replaced starts nothing.
TEST_F(AlarmWindowsTest, StartsWhileALookupHangsWaitForItWithoutHoldingUpTheGui)
{
    // Only silent.test blocks in the resolver below. The other two names would be answered at once
    // if they were asked.
    for (uint32_t id : {10u, 20u, 30u}) {
        auto camera = Camera(id, 1, 0);
        camera->SetHostType(2);
        camera->SetHost(id == 10 ? u"silent.test" : id == 20 ? u"second.test"
                                                             : u"third.test");
        frame->m_devices.Register(camera.release());
    }
    // What the resolver shares with the test; the player's worker may
    // outlive the test's frame.
    struct Lookups {
        // Guards both the answer flag and the list of names, since the resolver runs on the
        // player's worker while the test reads them from the GUI thread.
        std::mutex lock;
        std::condition_variable changed;
        bool answer = false;
        std::vector<std::string> asked;
    };
    // The resolver holds its own share of this state, so a lookup that ends late still finds it
    // alive.
    const auto lookups = std::make_shared<Lookups>();
    CPopPlayer player([&](uint32_t id) { return frame->m_devices.Find(id); },
                      [lookups](const std::string& name) {
                          std::unique_lock hold(lookups->lock);
                          lookups->asked.push_back(name);
                          lookups->changed.notify_all();
                          // The wait gives up the lock, so the test can count the names and set
                          // the answer while the lookup hangs.
                          if (name == "silent.test") lookups->changed.wait(hold, [&] { return lookups->answer; });
                          return std::string("127.0.0.") + std::to_string(lookups->asked.size());
                      });
    // May be called more than once: the test calls it in its course, and the guard below calls it
    // again at the end.
    const auto giveAnswer = [lookups] {
        std::lock_guard hold(lookups->lock);
        lookups->answer = true;
        lookups->changed.notify_all();
    };
    // Answers before the player goes, however the test ends.
    const std::shared_ptr<void> answerAtEnd(nullptr, [&](void*) { giveAnswer(); });
    ASSERT_TRUE(player.Create(frame->handle()));
    const auto askedCount = [&] {
        std::lock_guard hold(lookups->lock);
        return lookups->asked.size();
    };
    player.StartPlay(10);
    // The first lookup must be in hand before the next starts. Otherwise device 20 or 30 could
    // replace device 10 before silent.test is asked, and nothing would hang.
    ASSERT_TRUE(ui::testing::pumpUntil([&] { return askedCount() == 1; }, 20000));
    player.StartPlay(20);
    player.StartPlay(30);
    bool timerRan = false;
    // A timer that runs while the lookup still hangs shows that the two later starts did not block
    // the GUI thread.
    QTimer::singleShot(0, [&] { timerRan = true; });
    EXPECT_TRUE(ui::testing::pumpUntil([&] { return timerRan; }, 20000));
    EXPECT_TRUE(devlink.starts.empty());
    giveAnswer();
    ASSERT_TRUE(ui::testing::pumpUntil([&] { return !devlink.starts.empty(); }, 20000));
    {
        std::lock_guard hold(lookups->lock);
        // second.test is missing because device 30 took the waiting place of device 20 before the
        // worker was free.
        EXPECT_EQ(lookups->asked, (std::vector<std::string>{"silent.test", "third.test"}));
    }
    ASSERT_EQ(devlink.starts.size(), 1u);
    EXPECT_EQ(std::string(devlink.starts[0].block.address), "127.0.0.2:8554");
    EXPECT_EQ(player.DeviceId(), 30u);
}

// A player that goes while its lookup hangs (the frame closing while the
// name server is silent) leaves the lookup behind: the GUI thread does not
// wait for it, and its late answer reaches nothing.
TEST_F(AlarmWindowsTest, APlayerGoesAtOnceWhileItsLookupHangs)
{
    auto camera = Camera(10, 1, 0);
    camera->SetHostType(2);
    camera->SetHost(u"silent.test");
    frame->m_devices.Register(camera.release());
    // What the resolver shares with the test; it outlives either.
    struct Silence {
        std::mutex lock;
        std::condition_variable changed;
        bool asked = false;
        bool answer = false;
        // Set just before the resolver returns, so the test can tell whether the player's
        // destruction waited for the lookup.
        bool returned = false;
    };
    const auto silence = std::make_shared<Silence>();
    const auto giveAnswer = [silence] {
        std::lock_guard hold(silence->lock);
        silence->answer = true;
        silence->changed.notify_all();
    };
    // A shared_ptr runs its deleter even when it holds null, which makes it a guard for the end of
    // the scope. It is declared before the player, so on an early exit the player still goes
    // first, with the lookup unanswered.
    const std::shared_ptr<void> answerAtEnd(nullptr, [&](void*) { giveAnswer(); });
    auto player = std::make_unique<CPopPlayer>(
        [&](uint32_t id) { return frame->m_devices.Find(id); },
        [silence](const std::string&) {
            std::unique_lock hold(silence->lock);
            silence->asked = true;
            silence->changed.notify_all();
            // A ceiling only a player that waits for its lookup reaches.
            silence->changed.wait_for(hold, std::chrono::seconds(60), [&] { return silence->answer; });
            silence->returned = true;
            return std::string("127.0.0.1");
        });
    ASSERT_TRUE(player->Create(frame->handle()));
    player->StartPlay(10);
    {
        std::unique_lock hold(silence->lock);
        // This wait blocks the GUI thread without pumping, so the lookup has to begin on its
        // worker without help from the event loop.
        ASSERT_TRUE(silence->changed.wait_for(hold, std::chrono::seconds(60), [&] { return silence->asked; }));
    }
    player.reset();
    {
        std::lock_guard hold(silence->lock);
        // A player that waited would have sat out the resolver's 60 seconds, and the flag would be
        // set by now.
        EXPECT_FALSE(silence->returned) << "the player waited for its lookup";
    }
    // The answer comes only after the player is gone. The loop is then run until a timer fires, so
    // that a start queued by mistake could show up in the records.
    giveAnswer();
    bool timerRan = false;
    QTimer::singleShot(0, [&] { timerRan = true; });
    EXPECT_TRUE(ui::testing::pumpUntil([&] { return timerRan; }, 20000));
    EXPECT_TRUE(devlink.starts.empty());
}

TEST_F(AlarmWindowsTest, UnknownDeviceOpensNoClient)
{
    // No device 990 is registered. A player is still handed out, but with client 0 and no start on
    // the device link.
    CPopPlayer* player = frame->ShowAlarmPopup(990, 1);
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(player->Client(), 0);
    EXPECT_TRUE(devlink.starts.empty());
}

TEST_F(AlarmWindowsTest, PopOutHostsOneTabAtATimeAndKeepsItInFullScreen)
{
    const ui::WindowHandle map = frame->m_wndMapView.handle();
    const ui::WindowHandle state = frame->m_wndDeviceView.handle();
    CPopWndPane& popOut = alarms->PopOut();
    CGuiTabWnd& tabs = frame->m_pView->TabWnd();

    // Deleting a tab does not destroy its page here: the pop-out window takes the page over and
    // shows itself.
    tabs.DeleteTab(map);
    EXPECT_EQ(popOut.Hosted(), map);
    EXPECT_TRUE(popOut.isWindowVisible());
    EXPECT_EQ(popOut.getWindowText(), CLanguage2::instance()->TranslateString(130));

    // A second page sends the first back to its tab, which becomes active.
    tabs.DeleteTab(state);
    EXPECT_EQ(popOut.Hosted(), state);
    // The pop-out changes its page at once, but the old page's tab may come back by way of the
    // event loop, so the test pumps for it.
    ASSERT_TRUE(ui::testing::pumpUntil([&] { return TabOf(map) >= 0; }));
    EXPECT_EQ(TabOf(map), frame->m_paneCount + 1);
    EXPECT_EQ(tabs.GetActiveIndex(), TabOf(map));

    popOut.EnterFullScreen();
    popOut.sendMessage(ui::WM_CLOSE);  // ignored in full screen
    EXPECT_TRUE(popOut.IsFullScreen());
    EXPECT_EQ(popOut.Hosted(), state);

    // Leaving full screen also ends the hosting: the page returns to its tab and the window hides.
    // The tab is checked without pumping, so it must be back when the call returns.
    popOut.LeaveFullScreen();
    EXPECT_FALSE(popOut.IsFullScreen());
    EXPECT_EQ(popOut.Hosted(), ui::WindowHandle::None);
    EXPECT_FALSE(popOut.isWindowVisible());
    EXPECT_EQ(TabOf(state), 1);
    EXPECT_EQ(tabs.GetActiveIndex(), 1);
}

TEST_F(AlarmWindowsTest, ClosingThePopOutGivesThePageBack)
{
    const ui::WindowHandle map = frame->m_wndMapView.handle();
    frame->m_pView->TabWnd().DeleteTab(map);
    alarms->PopOut().sendMessage(ui::WM_CLOSE);
    EXPECT_FALSE(alarms->PopOut().isWindowVisible());
    // Outside full screen the same close message is obeyed, and the map must turn up among the
    // tabs again.
    ASSERT_TRUE(ui::testing::pumpUntil([&] { return TabOf(map) >= 0; }));
}

TEST_F(AlarmWindowsTest, TheMapGoesFullScreenInThePopOutAndEscBringsItBack)
{
    client::CElectroMapView& view = frame->m_wndMapView;
    const ui::WindowHandle map = view.handle();
    CPopWndPane& popOut = alarms->PopOut();
    // Makes sure that the map starts out as a tab, so the -1 below means that it was moved.
    ASSERT_GE(TabOf(map), 0);

    // One command does two steps: the map leaves its tab for the pop-out, and the pop-out goes
    // full screen.
    view.sendMessage(ui::WM_COMMAND, client::kCmdMapFullScreen, 0);
    EXPECT_TRUE(view.FullScreen());
    EXPECT_EQ(TabOf(map), -1);
    EXPECT_EQ(popOut.Hosted(), map);
    EXPECT_TRUE(popOut.IsFullScreen());
    EXPECT_TRUE(popOut.isWindowVisible());
    EXPECT_EQ(popOut.getWindowText(), CLanguage2::instance()->TranslateString(130));
    popOut.sendMessage(ui::WM_CLOSE);  // ignored in full screen
    EXPECT_EQ(popOut.Hosted(), map);

    // The key goes to the map, not to the pop-out hosting it, so the map view has to end the full
    // screen for both.
    ui::testing::Input::key(map, Qt::Key_Escape);
    EXPECT_FALSE(view.FullScreen());
    EXPECT_FALSE(popOut.IsFullScreen());
    EXPECT_FALSE(popOut.isWindowVisible());
    EXPECT_EQ(popOut.Hosted(), ui::WindowHandle::None);
    EXPECT_EQ(TabOf(map), frame->m_paneCount + 1);
    EXPECT_EQ(frame->m_pView->TabWnd().GetActiveIndex(), TabOf(map));

    // Again by the command: in and out.
    view.sendMessage(ui::WM_COMMAND, client::kCmdMapFullScreen, 0);
    view.sendMessage(ui::WM_COMMAND, client::kCmdMapFullScreen, 0);
    EXPECT_FALSE(popOut.IsFullScreen());
    EXPECT_EQ(TabOf(map), frame->m_paneCount + 1);
}

TEST_F(AlarmWindowsTest, AMapIconsPlayerOpensOnTopAtThePointerInItsOwnSize)
{
    AddCamera(10, 1, 0);
    CPopPlayer& player = alarms->Popup(0);
    // The size is taken while the player is still hidden, as the measure for its size after it has
    // been placed.
    const ui::Rect before = player.getWindowRect();
    // The point becomes the window's top left corner, in place of the side by side placing that
    // alarm pop-ups use.
    frame->m_frameMaps.ShowDevicePopup(10, ui::Point{120, 90});
    EXPECT_TRUE(player.isWindowVisible());
    EXPECT_EQ(player.DeviceId(), 10u);
    const ui::Rect placed = player.getWindowRect();
    EXPECT_EQ(placed.left, 120);
    EXPECT_EQ(placed.top, 90);
    EXPECT_EQ(placed.width(), before.width());
    EXPECT_EQ(placed.height(), before.height());
    EXPECT_TRUE(player.widget()->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
}

TEST_F(AlarmWindowsTest, RecorderAlarmsGoToTheRecorderAlarmList)
{
    auto recorder = std::make_unique<devicemodel::CNVR>();
    recorder->SetID(40);
    recorder->SetName(u"NVR east");
    recorder->SetField36(1);
    frame->m_devices.Register(recorder.release());
    const auto alarm = [&](uint32_t kind, uint32_t channel) {
        // Packs the event above bit 16, the kind into bits 8 to 15 and the channel into the low
        // byte: kind 13 on channel 4 gives 13 * 256 + 4 = 3332 below the event. The second
        // parameter names the recorder, device 40.
        frame->sendMessage(devicemodel::kMsgDeviceEvent, EVENT_RECORDER_ALARM << 16 | kind << 8 | channel, devicemodel::DeviceEventParam(40, 0));
    };
    EXPECT_EQ(frame->m_nvrAlarmDlg, nullptr);
    alarm(2, 0);  // kind 2 needs a channel: no list yet
    EXPECT_EQ(frame->m_nvrAlarmDlg, nullptr);

    // The first alarm that can be listed creates the dialog, so no pointer to it may be taken
    // earlier.
    alarm(1, 0);
    ASSERT_NE(frame->m_nvrAlarmDlg, nullptr);
    CNVRAlarmDlg& list = *frame->m_nvrAlarmDlg;
    EXPECT_TRUE(list.isWindowVisible());
    ASSERT_EQ(list.RowCount(), 1);
    EXPECT_EQ(list.RowText(0, 0), QStringLiteral("NVR east"));
    // Channel 0 means that the alarm names no channel, and its cell stays empty instead of showing
    // 0.
    EXPECT_EQ(list.RowText(0, 1), QString());
    // The text for kind 1, "alarm input".
    EXPECT_EQ(list.RowText(0, 2), QStringLiteral("报警输入"));

    // Closed by the operator, the same list shows again with the next row.
    list.showWindow(ui::SW_HIDE);
    alarm(13, 4);
    // Comparing the addresses shows that hiding did not lead to a second dialog, and the row count
    // of 2 shows that the earlier row was kept.
    EXPECT_EQ(frame->m_nvrAlarmDlg.get(), &list);
    EXPECT_TRUE(list.isWindowVisible());
    ASSERT_EQ(list.RowCount(), 2);
    EXPECT_EQ(list.RowText(1, 1), QStringLiteral("4"));
    // The text for kind 13, "abnormal restart".
    EXPECT_EQ(list.RowText(1, 2), QStringLiteral("不正常重启"));
}

}  // namespace
}  // namespace client::testing
