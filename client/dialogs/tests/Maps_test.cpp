// Electronic maps offscreen over a real database and a temporary Map
// folder: the map view's drops, zoom and icon rows, the icons' clicks, and
// the map tree's file checks, renames and fill; EMapList does the frame's
// part as it does in the Client.

#include <QApplication>
#include <QDragEnterEvent>
#include <QImage>
#include <QMimeData>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "client/dialogs/CElectroMapView.h"
#include "client/dialogs/CIconProperty.h"
#include "client/dialogs/CMapTree.h"
#include "client/dialogs/tests/DevicePaneFixture.h"
#include "devicemodel/EMapList.h"
#include "devicemodel/OperatorRights.h"
#include "paths/Paths.h"
#include "toolkit/Translate.h"
#include "ui/CmdUI.h"
#include "ui/DeviceDrag.h"
#include "ui/Dialog.h"
#include "ui/Dispatcher.h"
#include "ui/FileDialogs.h"
#include "ui/MessageBox.h"
#include "ui/Post.h"
#include "ui/controls/TreeViewWidget.h"
#include "ui/testing/Input.h"
#include "ui/testing/PumpUntil.h"

// Checks that electronic maps, their pictures and their device icons stay in step with the
// database rows behind them. The fixture plays the main frame: it serves the map view and EMapList
// as frame, log, message box and text source, and passes the messages that the tree sends to the
// parent window on to EMapList. The view and EMapList work on the same database connection. A
// picture arrives some time after its map is shown, so tests call Loaded() before relying on the
// plan. Refusals, popups, box texts and log details collect in members that the tests compare.
void registerClientDialogs();

namespace client {
namespace {

using testing::DevicePaneTest;
namespace fs = std::filesystem;

// The view, the tree and EMapList keep pointers or references to this object, so they must be
// destroyed while it and its base's connection still exist; TearDown sees to that.
class MapsTest : public DevicePaneTest, public IMapViewFrame, public devicemodel::IOperationLog, public devicemodel::IMessageBox, public devicemodel::ITextSource {
public:
    void SetUp() override
    {
        DevicePaneTest::SetUp();
        registerClientDialogs();
        InsertInstallation();
        // Set before MapDir() is asked for the first time below, so that pictures go into the
        // test's own folder.
        setenv("TARVO_HOME", (m_root / "home").c_str(), 1);
        // Answers each box with OK at once, so none can block the test, and keeps its text. The
        // hook found here is put back in TearDown.
        m_boxes = ui::setMessageBoxHook([this](const ui::MessageBoxRequest& r) {
            boxes.push_back(r.text.toStdString());
            return ui::IDOK;
        });
        // The tree is given the address of this member, not its value, so it has to be a member
        // and not a local.
        frameWindow = parent.handle();
        view = std::make_unique<CElectroMapView>(*this, m_conn);
        ASSERT_TRUE(view->Create(parent.handle()));
        view->moveWindow(ui::Rect{0, 0, 300, 200});
        view->showWindow(ui::SW_SHOW);
        // The tree asks the same CheckRight as the view, so `mayEdit` governs both and `refusals`
        // counts for both.
        tree = std::make_unique<CMapTree>(&frameWindow, [this] { return CheckRight(devicemodel::kRightDeviceConfig, true); });
        ASSERT_TRUE(tree->Create(ui::Rect{300, 0, 500, 200}, parent.handle()));
        // Built last because it takes plain pointers to the tree and the view; `this` fills the
        // three remaining services.
        maps = std::make_unique<devicemodel::EMapList>(devicemodel::EMapServices{tree.get(), view.get(), this, this, this}, m_conn,
                                                       tarvo::paths::MapDir(), m_root / "config.ini");
        // The tree's messages carry the record in the first parameter and a text in the second.
        // The text is dereferenced only for the messages that have one, so the cast is harmless
        // for others. EMapList's answer goes back to the tree through `r`.
        parent.handler = [this](ui::MsgId m, ui::WParam w, ui::LParam l, ui::LResult& r) {
            auto* map = reinterpret_cast<devicemodel::EMapRecord*>(w);
            const auto* text = reinterpret_cast<const std::u16string*>(l);
            switch (m) {
            case CMapTree::kMsgAddMap: r = maps->OnAddEMap(map, *text); return true;
            case CMapTree::kMsgDeleteMap: r = maps->OnDeleteEMap(map); return true;
            case CMapTree::kMsgChangePicture: r = maps->OnChangeEMapPicture(map, *text); return true;
            case CMapTree::kMsgRenameMap: r = maps->OnRenameEMap(map, *text); return true;
            case CMapTree::kMsgShowMap: r = maps->OnShowEMap(map); return true;
            default: return false;
            }
        };
    }
    void TearDown() override
    {
        // The handler uses `maps`, so it goes first. EMapList follows before the tree and the view
        // it points to, the reverse of SetUp.
        parent.handler = nullptr;
        maps.reset();
        tree.reset();
        view.reset();
        ui::setMessageBoxHook(m_boxes);
        unsetenv("TARVO_HOME");
        // The base goes last, because the objects above still use its connection and parent window
        // while they are destroyed.
        DevicePaneTest::TearDown();
    }

    // IMapViewFrame
    std::u16string GetDeviceName(uint32_t id) override
    {
        // An unknown ID gives an empty name here and type 0 in DeviceType.
        const devicemodel::CIDevice* d = Device(id);
        return d ? d->GetName() : std::u16string();
    }
    int DeviceType(uint32_t id) override
    {
        const devicemodel::CIDevice* d = Device(id);
        return d ? d->GetType() : 0;
    }
    // Returns the first map holding an icon of the device, or null. This is how a camera already
    // placed on another map is found.
    devicemodel::EMapRecord* FindEMapOfElement(uint32_t id) override
    {
        for (const auto& m : maps->Records())
            if (m->icons.count(id)) return m.get();
        return nullptr;
    }
    // Ignores which right is asked for and counts each refusal, so a test can tell that every edit
    // really asked.
    bool CheckRight(uint32_t, bool) override
    {
        if (!mayEdit) ++refusals;
        return mayEdit;
    }
    // Goes through messageBox, so the text lands in `boxes` by way of the hook.
    void ShowMessage(const std::u16string& text) override
    {
        ui::messageBox(parent.handle(), QString::fromStdU16String(text), ui::MB_OK);
    }
    std::u16string TranslateString(int id) override { return tr(id).toStdU16String(); }
    // IOperationLog
    std::u16string LoggedInUser() override { return u"operator"; }
    void WriteOperationLog(const devicemodel::OperationLogRecord& entry, int) override { logged.push_back(entry.detail); }
    devicemodel::IOperationLog& OperationLog() override { return *this; }
    void ShowDevicePopup(uint32_t id, ui::Point screen) override { popups.push_back({id, screen}); }
    // The call is recorded even when it is refused, so a failed attempt also shows as "enter".
    bool EnterMapFullScreen() override
    {
        fullScreenCalls.push_back("enter");
        return popOutAvailable;
    }
    void LeaveMapFullScreen() override { fullScreenCalls.push_back("leave"); }

    // A picture file of the size and format.
    fs::path Picture(const std::string& name, int w, int h, const char* format = "JPG")
    {
        const fs::path path = m_root / name;
        QImage image(w, h, QImage::Format_RGB32);
        image.fill(Qt::darkGreen);
        // The format is passed apart from the name, so the ending and the content of a file can be
        // chosen separately.
        EXPECT_TRUE(image.save(QString::fromStdString(path.string()), format));
        return path;
    }
    // Adds a map the way the operator does, through the tree: the clicked item decides the parent,
    // 0 meaning the top level. The new map is also shown, so its picture is awaited before
    // returning.
    devicemodel::EMapRecord* AddMap(const std::string& name, int w = 600, int h = 400, devicemodel::EMapRecord* parentMap = nullptr)
    {
        tree->SetClickedItem(parentMap ? parentMap->treeItem : 0);
        EXPECT_TRUE(tree->UsePicture(QString::fromStdString(Picture(name, w, h).string()), true));
        Loaded();
        // Relies on new records being appended, which makes the last one the map just added.
        return maps->Records().empty() ? nullptr : maps->Records().back().get();
    }
    // The shown map's picture is in.
    void Loaded()
    {
        // Events have to be processed while waiting, or the loaded picture would never reach the
        // view.
        EXPECT_TRUE(ui::testing::pumpUntil([&] { return !view->LoadingPicture(); }, 60000));
    }
    bool Drop(uint32_t id, ui::Point at) { return ui::testing::Input::dropDevice(view->handle(), id, at); }
    std::string Rows()
    {
        // Map IDs start above 1073741824, which is 2 to the power of 30, so the first map reads as
        // 1. Sorting by device makes the result independent of the order of drops.
        return Dump("SELECT ParentMapID - 1073741824, LinkObjID, CX, CY, IocnName FROM EMapElementInfo ORDER BY LinkObjID");
    }

    ui::WindowHandle frameWindow = ui::WindowHandle::None;
    std::unique_ptr<CElectroMapView> view;
    std::unique_ptr<CMapTree> tree;
    std::unique_ptr<devicemodel::EMapList> maps;
    std::vector<std::string> boxes;
    std::vector<std::u16string> logged;
    bool mayEdit = true;
    int refusals = 0;
    std::vector<std::pair<uint32_t, ui::Point>> popups;
    std::vector<std::string> fullScreenCalls;
    bool popOutAvailable = true;

private:
    ui::MessageBoxHook m_boxes;
};

TEST_F(MapsTest, DropsPlaceOneIconPerCameraOnOneMapOnlyWhenUnlocked)
{
    devicemodel::EMapRecord* first = AddMap("Ground.jpg");
    ASSERT_TRUE(first);
    EXPECT_EQ(view->ShownMap(), first);
    EXPECT_EQ(view->PlanSize(), (ui::Size{600, 400}));

    // A new map is locked. The window still takes the drop, hence true, but the view answers with
    // a box and places nothing.
    EXPECT_TRUE(Drop(10, {2, 2}));
    EXPECT_EQ(boxes, std::vector<std::string>{"电子地图已锁定，在地图中单击鼠标右键可选择解除锁定"});
    ui::sendMessage(view->handle(), ui::WM_COMMAND, client::kCmdMapLock, 0);
    EXPECT_FALSE(view->Locked());
    // An icon is kept at least 5 from the plan's edge: dropped at (2, 2), it is stored at (5, 5).
    Drop(10, {2, 2});
    Drop(40, {100, 60});
    EXPECT_EQ(Rows(), "1|10|5|5|Gate\n1|40|100|60|E1\n");
    Drop(10, {50, 50});  // moves it
    EXPECT_EQ(Rows(), "1|10|50|50|Gate\n1|40|100|60|E1\n");
    EXPECT_FALSE(Drop(30, {10, 10}));  // an encoder is no camera

    AddMap("First floor.jpg");
    view->SetLocked(false);
    boxes.clear();
    // Camera 40 already sits on the first map, so the drop is refused and its row there stays.
    Drop(40, {20, 20});
    EXPECT_EQ(boxes, std::vector<std::string>{"设备已在存在于其他地图中"});
    EXPECT_EQ(Rows(), "1|10|50|50|Gate\n1|40|100|60|E1\n");
}

// A picture that is slow to come (a pipe nobody writes into yet): the map
// shows at once with the plan it had, the picture is read off the GUI
// thread, and a map shown meanwhile has its turn after it; the slow
// picture is not used for that map.
TEST_F(MapsTest, APictureSlowToComeLeavesTheViewUsable)
{
    // The two pictures differ in size, so the plan's size tells whose picture is in use.
    devicemodel::EMapRecord* first = AddMap("Entry.jpg", 600, 400);
    devicemodel::EMapRecord* slow = AddMap("Slow.jpg", 300, 200);
    const auto path = [](const devicemodel::EMapRecord* map) {
        return tarvo::paths::MapDir() / QString::fromStdU16String(map->pictureName).toStdString();
    };
    std::vector<char> bytes;
    {
        // Keeps the real picture to feed it through the pipe later; the file is closed before it
        // is replaced.
        std::ifstream in(path(slow), std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    // mkfifo fails if the name exists, so the file goes first. Opening a pipe to read waits until
    // someone opens it to write, which holds the loader as a slow disk would.
    fs::remove(path(slow));
    ASSERT_EQ(::mkfifo(path(slow).c_str(), 0600), 0);
    maps->OnShowEMap(first);
    Loaded();
    // From now on the first map's picture cannot be read: showing it again
    // keeps the plan the view has.
    fs::remove(path(first));

    maps->OnShowEMap(slow);
    EXPECT_EQ(view->ShownMap(), slow);
    EXPECT_TRUE(view->LoadingPicture());
    // The view has switched to the slow map but keeps the 600 by 400 plan until the new picture is
    // in.
    EXPECT_EQ(view->PlanSize(), (ui::Size{600, 400}));
    maps->OnShowEMap(first);
    EXPECT_EQ(view->ShownMap(), first);
    // The reader waits at the pipe; the picture comes.
    int pipe = -1;
    // Opened without blocking, the pipe refuses a writer until a reader is there. Success
    // therefore proves that the loader is waiting, and the GUI thread never hangs here.
    ASSERT_TRUE(ui::testing::pumpUntil([&] { return (pipe = ::open(path(slow).c_str(), O_WRONLY | O_NONBLOCK)) >= 0; },
                                       60000));
    ::fcntl(pipe, F_SETFL, 0);
    // With the non-blocking flag cleared, the write waits for the reader instead of stopping short
    // when the pipe is full. Closing the pipe afterwards tells the reader that the picture is
    // complete.
    EXPECT_EQ(::write(pipe, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(pipe);
    Loaded();
    EXPECT_EQ(view->ShownMap(), first);
    // The picture of 300 by 200 came after its map had left the view and must not be used. The
    // first map's file is gone, so its own load cannot hide such a mistake.
    EXPECT_EQ(view->PlanSize(), (ui::Size{600, 400})) << "the slow map's plan";
}

TEST_F(MapsTest, ZoomDoublesThePlanAndShowsIconsFartherOutWithoutTouchingTheirRows)
{
    devicemodel::EMapRecord* map = AddMap("Yard.jpg");
    view->SetLocked(false);
    Drop(40, {100, 60});
    CDragIcon* icon = view->IconOf(*map, 40);
    view->ToggleZoom();
    EXPECT_EQ(view->PlanSize(), (ui::Size{1200, 800}));
    // An icon does not grow with the plan, so its corner moves to twice its place plus 18: 2 * 100
    // + 18 = 218 and 2 * 60 + 18 = 138.
    EXPECT_EQ(view->ViewPlace(*icon), (ui::Point{218, 138}));
    // The icon is a window of its own, so its real place on the screen is checked as well as the
    // computed one.
    const ui::Rect shown = icon->getWindowRect();
    EXPECT_EQ((ui::Point{shown.left, shown.top}), view->clientToScreen(ui::Point{218, 138}));
    // Rows hold unzoomed places, so zooming alone must not rewrite them.
    EXPECT_EQ(Rows(), "1|40|100|60|E1\n");
    // Zooming marks the record in these bits, and unzooming sets them back to 0.
    EXPECT_EQ(map->flags & 0xFF04u, 0x1404u);
    view->ToggleZoom();
    EXPECT_EQ(view->ViewPlace(*icon), (ui::Point{100, 60}));
    EXPECT_EQ(Rows(), "1|40|100|60|E1\n");
    EXPECT_EQ(map->flags & 0xFF04u, 0u);

    // Dropped at (100, 60) of the zoomed plan, it is stored at (41, 21)
    // and shows there again after the plan is unzoomed and zoomed.
    view->ToggleZoom();
    // The reverse of the zoom: (100 - 18) / 2 = 41 and (60 - 18) / 2 = 21. The camera is already
    // on this map, so its icon moves and no second row appears.
    Drop(40, {100, 60});
    EXPECT_EQ(Rows(), "1|40|41|21|E1\n");
    view->ToggleZoom();
    view->ToggleZoom();
    EXPECT_EQ(view->ViewPlace(*icon), (ui::Point{100, 60}));
    EXPECT_EQ(Rows(), "1|40|41|21|E1\n");
}

// The rows are all a restart reads: what they hold while a map is zoomed is
// what a program killed then leaves behind.
TEST_F(MapsTest, AnIconPlacedOrMovedWhileZoomedIsInPlaceAfterAKillAndRestart)
{
    devicemodel::EMapRecord* map = AddMap("Hall.jpg");
    view->SetLocked(false);
    Drop(10, {100, 60});
    // This icon is not touched while the map is zoomed and serves as a check that the other one's
    // move leaves it alone.
    Drop(40, {200, 120});
    view->ToggleZoom();
    CDragIcon* icon = view->IconOf(*map, 10);
    // Dragged on the zoomed plan: pressed at its corner, moved, let go.
    ui::sendMessage(view->handle(), CDragIcon::kMsgPressed, ui::toU32(icon->handle()), 0);
    // The press came with offset 0, so the icon's corner follows the pointer to (60, 40). The
    // release stores that last place and not its own coordinates of 0.
    ui::sendMessage(view->handle(), ui::WM_MOUSEMOVE, 0, ui::makeLParam(60, 40));
    ui::sendMessage(view->handle(), ui::WM_LBUTTONUP, 0, 0);
    // (60 - 18) / 2 = 21 and (40 - 18) / 2 = 11: the row is already in unzoomed places while the
    // plan is still doubled.
    EXPECT_EQ(Rows(), "1|10|21|11|Gate\n1|40|200|120|E1\n");

    // The old list is destroyed before the new one is made, so two never share the tree and the
    // view. Nothing is unzoomed or saved first, as in a kill.
    maps.reset();
    maps = std::make_unique<devicemodel::EMapList>(devicemodel::EMapServices{tree.get(), view.get(), this, this, this}, m_conn,
                                                   tarvo::paths::MapDir(), m_root / "config.ini");
    // The tree and the view outlive the old list, so they are emptied before the rows are read
    // again.
    tree->deleteAllItems();
    view->ClearMap();
    ASSERT_EQ(maps->LoadEMaps(), 1);
    tree->FillMapTree(maps->Records());
    devicemodel::EMapRecord* again = maps->Records().front().get();
    view->ShowMap(*again, 0, 0);
    Loaded();
    // The map comes back unzoomed, which is why the rows must never hold zoomed places.
    EXPECT_EQ(view->PlanSize(), (ui::Size{600, 400}));
    EXPECT_EQ(view->ViewPlace(*view->IconOf(*again, 10)), (ui::Point{21, 11}));
    EXPECT_EQ(view->ViewPlace(*view->IconOf(*again, 40)), (ui::Point{200, 120}));
    EXPECT_EQ(Rows(), "1|10|21|11|Gate\n1|40|200|120|E1\n");
}

// A click on an icon ends its blinking, makes it the current one and begins a drag, which has to
// be ended before anything else is tried.
TEST_F(MapsTest, IconsReportClicksAndStopBlinking)
{
    devicemodel::EMapRecord* map = AddMap("Gate.jpg");
    view->SetLocked(false);
    Drop(10, {40, 40});
    CDragIcon* icon = view->IconOf(*map, 10);
    ASSERT_TRUE(icon);
    // White is see-through: only the camera's pixels belong to the icon.
    const QRegion region = icon->getWindowRgn();
    EXPECT_FALSE(region.contains(QPoint(0, 0)));
    // This point lies on the camera, so the clicks in these tests aim at it; one at the corner
    // would miss the icon.
    EXPECT_TRUE(region.contains(QPoint(13, 16)));
    icon->StartBlinking();
    EXPECT_TRUE(icon->Blinking());
    ui::testing::Input::click(icon->handle(), ui::Point{13, 16});
    QApplication::processEvents();
    EXPECT_FALSE(icon->Blinking());
    EXPECT_EQ(view->CurrentIcon(), icon);
    const ui::Rect iconArea = icon->getClientRect();
    // The click was at (13, 16), so the pointer has been moved to the centre for the drag.
    EXPECT_EQ(ui::getCursorPos(), icon->clientToScreen(ui::Point{iconArea.width() / 2, iconArea.height() / 2}))
        << "the pointer holds the icon by its centre";
    ui::testing::Input::release(view->handle(), ui::Point{60, 60});

    view->SetCurrentIcon(icon);
    // The command acts on the current icon, and the icon's row goes with it.
    ui::sendMessage(view->handle(), ui::WM_COMMAND, client::kCmdMapIconDelete, 0);
    EXPECT_EQ(view->IconOf(*map, 10), nullptr);
    EXPECT_EQ(Rows(), "");
}

TEST_F(MapsTest, ADoubleClickedIconOpensItsVideoAtThePointerOnlyWhileLocked)
{
    devicemodel::EMapRecord* map = AddMap("Lobby.jpg");
    view->SetLocked(false);
    Drop(40, {40, 40});
    CDragIcon* icon = view->IconOf(*map, 40);
    ASSERT_TRUE(icon);
    ui::testing::Input::dblClick(icon->handle(), ui::Point{13, 16});
    ui::testing::Input::release(view->handle(), ui::Point{60, 60});  // ends the drag the press began
    QApplication::processEvents();
    EXPECT_TRUE(popups.empty()) << "an unlocked map is being edited";

    view->SetLocked(true);
    // Cleared so that the last check shows the double click itself making the icon current.
    view->SetCurrentIcon(nullptr);
    ui::testing::Input::dblClick(icon->handle(), ui::Point{13, 16});
    QApplication::processEvents();
    ASSERT_EQ(popups.size(), 1u);
    EXPECT_EQ(popups[0].first, 40u);
    // The popup gets screen coordinates, the pointer's own place.
    EXPECT_EQ(popups[0].second, ui::getCursorPos());
    EXPECT_EQ(view->CurrentIcon(), icon);
}

TEST_F(MapsTest, FullScreenGoesThroughTheFrameAndEscEndsIt)
{
    AddMap("Plan.jpg");
    struct CheckProbe : ui::CmdUI {
        CheckProbe() : ui::CmdUI(client::kCmdMapFullScreen, 0) {}
        void setCheck(int check) override { state = check; }
        // Starts at -1 so that a command which never set its check differs from one that is
        // unchecked.
        int state = -1;
    };
    const auto checked = [&] {
        CheckProbe probe;
        probe.doUpdate(*view, true);
        return probe.state == 1;
    };
    // The frame can refuse; the view must then stay as it was and show no check.
    popOutAvailable = false;
    ui::sendMessage(view->handle(), ui::WM_COMMAND, client::kCmdMapFullScreen, 0);
    EXPECT_FALSE(view->FullScreen()) << "no pop-out window, no full screen";

    popOutAvailable = true;
    ui::sendMessage(view->handle(), ui::WM_COMMAND, client::kCmdMapFullScreen, 0);
    EXPECT_TRUE(view->FullScreen());
    EXPECT_TRUE(checked());
    ui::testing::Input::key(view->handle(), Qt::Key_Escape);
    EXPECT_FALSE(view->FullScreen());
    EXPECT_FALSE(checked());
    ui::testing::Input::key(view->handle(), Qt::Key_Escape);  // not full screen: nothing to leave

    // The same command enters and leaves, depending on the state.
    ui::sendMessage(view->handle(), ui::WM_COMMAND, client::kCmdMapFullScreen, 0);
    ui::sendMessage(view->handle(), ui::WM_COMMAND, client::kCmdMapFullScreen, 0);
    EXPECT_FALSE(view->FullScreen());
    // The refused try gives the first "enter". Then come one round ended by Esc and one ended by
    // the command; the second Esc adds nothing.
    EXPECT_EQ(fullScreenCalls, (std::vector<std::string>{"enter", "enter", "leave", "enter", "leave"}));
}

// The cases run in order on one icon, so each expected row includes what the earlier ones stored:
// the colour picked in the first is still there in the last.
TEST_F(MapsTest, IconPropertiesChangeOnlyWhatTheOperatorChanged)
{
    devicemodel::EMapRecord* map = AddMap("Hall.jpg");
    view->SetLocked(false);
    Drop(10, {40, 40});
    CDragIcon* icon = view->IconOf(*map, 10);
    ASSERT_TRUE(icon);
    // Adding the map and the icon may have logged entries already, so only the growth is compared.
    const size_t loggedBefore = logged.size();
    const auto labelPlace = [&] { return icon->m_label.getWindowRect(); };
    const ui::Rect placed = labelPlace();
    const auto columns = [&] {
        return Dump("SELECT TextRGB, Is_ShowName, IocnName, Describe FROM EMapElementInfo WHERE LinkObjID = 10");
    };
    std::vector<ui::FileDialogRequest::Kind> asked;
    // Answers the colour dialog with 0x00FF00, which the row holds as the decimal 65280.
    const auto previous = ui::FileDialogs::setHook([&](const ui::FileDialogRequest& r) {
        asked.push_back(r.kind);
        ui::FileDialogAnswer answer;
        answer.accepted = true;
        answer.color = 0x00FF00;
        return answer;
    });
    struct Case {
        const char* what;
        std::function<void(CIconProperty&)> act;
        int button;
        const char* row;
        // Measured against the label's place before the first case, not after the previous one.
        bool labelMoved;
    };
    const Case cases[] = {
        {"a click on the swatch picks a colour; nothing else changes",
         [](CIconProperty& d) {
             const ui::Rect swatch = d.Swatch();
             ui::testing::Input::click(d.handle(), ui::Point{(swatch.left + swatch.right) / 2, (swatch.top + swatch.bottom) / 2});
         },
         ui::IDOK, "65280|1|Gate|Gate\n", false},
        {"cancel keeps everything",
         [](CIconProperty& d) { d.setDlgItemText(CIconProperty::kLabel, QStringLiteral("Lost")); }, ui::IDCANCEL,
         "65280|1|Gate|Gate\n", false},
        {"a new text and a hidden label",
         [](CIconProperty& d) {
             // The comma and the quotes must reach the database unharmed. The device's own name,
             // in the last column, stays "Gate".
             d.setDlgItemText(CIconProperty::kLabel, QStringLiteral("Rear gate, 'east'"));
             d.checkDlgButton(CIconProperty::kShowName, false);
         },
         ui::IDOK, "65280|0|Rear gate, 'east'|Gate\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        asked.clear();
        QString shownDevice;
        // Set before the command is sent, because the properties dialog is modal and the command
        // returns only after it has closed.
        ui::Dialog::setOpenHook([&](ui::Dialog& d) {
            auto& dialog = static_cast<CIconProperty&>(d);
            shownDevice = dialog.getDlgItemText(CIconProperty::kDeviceName);
            c.act(dialog);
            // Lets a click on the swatch take effect before the button closes the dialog.
            QApplication::processEvents();
            ui::sendMessage(dialog.handle(), ui::WM_COMMAND, static_cast<ui::WParam>(c.button), 0);
        });
        view->SetCurrentIcon(icon);
        ui::sendMessage(view->handle(), ui::WM_COMMAND, client::kCmdMapIconProperties, 0);
        EXPECT_EQ(shownDevice, QStringLiteral("Gate"));
        EXPECT_EQ(columns(), c.row);
        EXPECT_EQ(labelPlace() != placed, c.labelMoved);
    }
    ui::Dialog::setOpenHook(nullptr);
    ui::FileDialogs::setHook(previous);
    // The icon and its label each keep the colour, and both have to follow.
    EXPECT_EQ(icon->m_textColor, 0x00FF00u);
    EXPECT_EQ(icon->m_label.textColor, 0x00FF00u);
    EXPECT_FALSE(icon->m_showName);
    // One entry for each of the two cases ended with OK; Cancel logs nothing.
    EXPECT_EQ(logged.size() - loggedBefore, 2u);
}

// Type and name length are checked before a map is added. An ending in capitals passes, but a text
// named ".jpg" does not. A name of 55 + 4 = 59 characters is too long for a new map, yet is
// accepted when a map only changes its picture.
TEST_F(MapsTest, TheTreeChecksPictureFilesBeforeTheFrameIsAsked)
{
    const struct {
        std::string name;
        const char* format;
        bool add;
        bool taken;
        const char* box;
    } cases[] = {
        {"plan.png", "PNG", true, false, "文件类型不匹配"},
        {"plan.JPG", "JPG", true, true, nullptr},
        {"plan2.jpg", "JPG", true, true, nullptr},
        {"text.jpg", nullptr, true, false, "文件类型不匹配"},
        {std::string(55, 'n') + ".jpg", "JPG", true, false, "文件名过长"},
        {std::string(55, 'n') + ".jpg", "JPG", false, true, nullptr},
    };
    devicemodel::EMapRecord* first = AddMap("first.jpg");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        boxes.clear();
        fs::path path = m_root / c.name;
        // A null `format` stands for a file that is no picture in spite of its name.
        if (c.format) {
            Picture(c.name, 50, 40, c.format);
        } else {
            std::ofstream(path) << "not a picture";
        }
        tree->SetClickedItem(c.add ? 0 : first->treeItem);
        const size_t before = maps->Records().size();
        EXPECT_EQ(tree->UsePicture(QString::fromStdString(path.string()), c.add), c.taken);
        EXPECT_EQ(boxes, c.box ? std::vector<std::string>{c.box} : std::vector<std::string>{});
        // Only an accepted new map adds a record; a changed picture leaves the count alone.
        EXPECT_EQ(maps->Records().size(), before + (c.taken && c.add ? 1 : 0));
    }
}

// The text is taken from the open editor, so it has to be set between editLabel and
// endEditLabelNow.
TEST_F(MapsTest, RenamesTakeTheEditsTextAndAFailedRenameRestoresIt)
{
    devicemodel::EMapRecord* map = AddMap("Office.jpg");
    ASSERT_TRUE(tree->editLabel(map->treeItem));
    tree->treeWidget()->labelEditor()->setText(QStringLiteral("Reception"));
    tree->endEditLabelNow(true);  // Esc renames too
    EXPECT_EQ(map->displayName, u"Reception");
    EXPECT_EQ(Dump("SELECT GiveName FROM EMapInfo"), "Reception\n");

    // From here on each update of the table aborts, which makes the next rename fail in the
    // database.
    Exec("CREATE TRIGGER refuse BEFORE UPDATE ON EMapInfo BEGIN SELECT RAISE(ABORT, 'refused'); END");
    ASSERT_TRUE(tree->editLabel(map->treeItem));
    tree->treeWidget()->labelEditor()->setText(QStringLiteral("Lobby"));
    tree->endEditLabelNow(false);
    // A failed write must leave tree, record and row with the same old name.
    EXPECT_EQ(tree->getItemText(map->treeItem), QStringLiteral("Reception"));
    EXPECT_EQ(map->displayName, u"Reception");
}

TEST_F(MapsTest, DeletingAMapTakesItsSubMapsWithRowsIconsItemsAndPictures)
{
    devicemodel::EMapRecord* top = AddMap("Site.jpg");
    devicemodel::EMapRecord* sub = AddMap("Block.jpg", 300, 200, top);
    // Three levels deep, so that the deletion has to go below the direct sub-maps.
    AddMap("Room.jpg", 300, 200, sub);
    devicemodel::EMapRecord* other = AddMap("Other.jpg");
    view->SetLocked(false);
    // Adding the last map left it on show, so the icon would otherwise land on a map that is not
    // deleted.
    maps->OnShowEMap(sub);
    Loaded();
    Drop(10, {30, 30});
    ASSERT_EQ(tree->FindMapItem(tree->getRootItem(), sub->ID), sub->treeItem);
    tree->SetClickedItem(top->treeItem);
    // The records of the deleted maps are gone after this, so `top` and `sub` must not be used any
    // more.
    ui::sendMessage(tree->handle(), ui::WM_COMMAND, client::kCmdMapDelete, 0);
    ASSERT_EQ(maps->Records().size(), 1u);
    EXPECT_EQ(maps->Records().front().get(), other);
    EXPECT_EQ(Dump("SELECT count(*) FROM EMapInfo"), "1\n");
    EXPECT_EQ(Rows(), "");
    EXPECT_EQ(tree->getRootItem(), other->treeItem);
    EXPECT_EQ(tree->getNextSiblingItem(tree->getRootItem()), 0u);
    size_t pictures = 0;
    for (const auto& e : fs::directory_iterator(tarvo::paths::MapDir())) pictures += e.is_regular_file() ? 1 : 0;
    // Four pictures were copied in; only that of the remaining map may be left.
    EXPECT_EQ(pictures, 1u);
}

TEST_F(MapsTest, WithoutTheMapRightNoMapEditChangesAnything)
{
    devicemodel::EMapRecord* map = AddMap("Store.jpg");
    view->SetLocked(false);
    Drop(10, {30, 30});
    mayEdit = false;
    // Setting the lock directly asks for no right; the command in the next line does.
    view->SetLocked(true);
    ui::sendMessage(view->handle(), ui::WM_COMMAND, client::kCmdMapLock, 0);
    EXPECT_TRUE(view->Locked());
    view->SetCurrentIcon(view->IconOf(*map, 10));
    ui::sendMessage(view->handle(), ui::WM_COMMAND, client::kCmdMapIconDelete, 0);
    // Should the dialog open in spite of the missing right, this closes it so that the test fails
    // instead of hanging.
    ui::Dialog::setOpenHook([](ui::Dialog& d) { d.endDialog(ui::IDOK); });
    ui::sendMessage(view->handle(), ui::WM_COMMAND, client::kCmdMapIconProperties, 0);
    ui::Dialog::setOpenHook(nullptr);
    tree->SetClickedItem(map->treeItem);
    for (unsigned command : {client::kCmdMapDelete, client::kCmdMapRename, client::kCmdMapChangePicture,
                             client::kCmdMapAdd})
        ui::sendMessage(tree->handle(), ui::WM_COMMAND, command, 0);
    // One each for unlocking, deleting the icon and its properties, plus the tree's four commands.
    EXPECT_EQ(refusals, 7);
    EXPECT_EQ(maps->Records().size(), 1u);
    EXPECT_EQ(Rows(), "1|10|30|30|Gate\n");
}

}  // namespace
}  // namespace client
