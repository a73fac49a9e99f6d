// The device tree over an installation loaded from a real database: its
// items, new channels, double-clicks, context menus, sorts, drags, web
// pages and playback, and the deletion of devices through the device table.

#include "client/dialogs/CDragTreeCtrl.h"

#include <QMimeData>
#include <QTimer>

#include "client/dialogs/CDeviceView.h"
#include "client/dialogs/tests/DevicePaneFixture.h"
#include "devicemodel/CChannel.h"
#include "devicemodel/CIPCamera.h"
#include "devicemodel/CNVR.h"
#include "ui/DeviceDrag.h"
#include "ui/Messages.h"
#include "ui/testing/Input.h"

namespace client {
namespace {

using testing::DevicePaneTest;
using testing::FakeFrame;
using ui::testing::Input;

// A tree that keeps the items of each context menu as it opens, and
// closes it.
class MenuTree : public CDragTreeCtrl {
public:
    using CDragTreeCtrl::CDragTreeCtrl;
    // The base class handles the message first, so the recorded items show the menu as it stands
    // after that handling. The wParam of WM_INITMENUPOPUP is the handle of the menu about to show.
    ui::LResult windowProc(ui::MsgId m, ui::WParam w, ui::LParam l) override
    {
        const ui::LResult r = CDragTreeCtrl::windowProc(m, w, l);
        if (m == ui::WM_INITMENUPOPUP) {
            menus.push_back(testing::MenuItems(*ui::Menu::fromHandle(static_cast<ui::MenuHandle>(w))));
            // The close is queued because the menu is still on its way up at this point; the timer
            // fires once the menu's event loop runs. Without it a right click in a test would wait
            // for a user.
            QTimer::singleShot(0, [] { ui::cancelPopupMenus(); });
        }
        return r;
    }
    // One entry per popup, in opening order. Nothing here empties it, so a test clears it before
    // the click whose menu it wants to read.
    std::vector<std::vector<std::string>> menus;
};

// Fixture that puts a filled tree in a parent window and drives it by input and messages. Click
// makes an item the clicked one, Command then acts on that item, and the effects are read from
// frame, opened, starter or the items themselves, which Items and Children return as text.
class DeviceTreeTest : public DevicePaneTest {
protected:
    // The order matters: the installation needs the base fixture, and the tree needs its window
    // before it can take items. If Create fails, the assertion returns from here and the fill is
    // not reached.
    void SetUp() override
    {
        DevicePaneTest::SetUp();
        InsertInstallation();
        ASSERT_TRUE(tree.Create(ui::Rect{0, 0, 400, 480}, parent.handle()));
        tree.FillFromDevices(&Map());
    }
    // The tree is a child window of parent and its items refer to devices of the table, so it goes
    // before the base fixture is taken down.
    void TearDown() override
    {
        tree.destroyWindow();
        DevicePaneTest::TearDown();
    }

    // Each item as its depth in blanks and its text, in tree order.
    std::vector<std::string> Items() const { return Items(tree.getRootItem(), 0); }
    // Depth first: an item, then its children one blank deeper, then its next sibling. The relay
    // server at depth 1 gives " Relay" and its channels at depth 2 give "  T2" and "  T5". An item
    // of 0 ends the walk, so a leaf adds nothing more.
    std::vector<std::string> Items(ui::TreeItem first, int depth) const
    {
        std::vector<std::string> out;
        for (ui::TreeItem i = first; i; i = tree.getNextSiblingItem(i)) {
            out.push_back(std::string(size_t(depth), ' ') + tree.getItemText(i).toStdString());
            for (const std::string& s : Items(tree.getChildItem(i), depth + 1)) out.push_back(s);
        }
        return out;
    }
    // Direct children only, whether or not the item is expanded. The result is empty for a leaf.
    std::vector<std::string> Children(ui::TreeItem item) const
    {
        std::vector<std::string> out;
        for (ui::TreeItem i = tree.getChildItem(item); i; i = tree.getNextSiblingItem(i))
            out.push_back(tree.getItemText(i).toStdString());
        return out;
    }
    // Starting at the first top-level item is enough to reach its siblings too: encoder 30 stands
    // at the top level and is found this way.
    ui::TreeItem ItemOf(uint32_t id) { return tree.FindDeviceItem(Device(id), tree.getRootItem()); }
    // The last argument asks for the rectangle of the text alone, so the point hits the label and
    // not the expand button. The item must be on view, which is why tests expand a recorder before
    // they click its channels.
    ui::Point Centre(ui::TreeItem item)
    {
        ui::Rect r;
        EXPECT_TRUE(tree.getItemRect(item, r, true));
        return ui::Point{r.left + r.width() / 2, r.top + r.height() / 2};
    }
    void Click(ui::TreeItem item) { Input::click(tree.handle(), Centre(item)); }
    // Sent with a zero high word and lParam, as a menu choice arrives. It acts on the item clicked
    // last, so a test clicks first; the send returns after the command has run.
    void Command(unsigned id) { ui::sendMessage(tree.handle(), ui::WM_COMMAND, id, 0); }
    // Both start at -1, so a call that fills in neither returns -1. The two must agree, as an item
    // keeps its icon while it is selected.
    int ImageOf(ui::TreeItem item)
    {
        int image = -1, selected = -1;
        tree.getItemImage(item, image, selected);
        EXPECT_EQ(image, selected);
        return image;
    }

    // Members of the base fixture are built before this one, so frame exists when the tree takes
    // it.
    MenuTree tree{frame};
};

TEST_F(DeviceTreeTest, FillPutsCamerasAndRelaysBelowTheirRootsAndEncodersAtTheTop)
{
    const std::vector<std::string> expected = {
        "IP摄像机", " Gate", " Yard", "RTSP 服务器", " Relay", "  T2", "  T5", "Encoder", " E1", " E2"};
    EXPECT_EQ(Items(), expected);  // no recorder: the fill leaves recorders out
    EXPECT_EQ(ImageOf(tree.CameraRoot()), CDragTreeCtrl::kImageCameraRoot);
    EXPECT_EQ(ImageOf(tree.RelayRoot()), CDragTreeCtrl::kImageRelayRoot);
    EXPECT_EQ(ImageOf(ItemOf(10)), CDragTreeCtrl::kImageCamera);
    EXPECT_EQ(ImageOf(ItemOf(90)), CDragTreeCtrl::kImageRelayServer);
    EXPECT_EQ(ImageOf(ItemOf(30)), CDragTreeCtrl::kImageServer);
    EXPECT_EQ(tree.getImageList(ui::TVSIL_NORMAL).getImageCount(), 10);
    // The fill leaves the relay server open, so its channels have rows that other tests can click
    // without expanding it.
    EXPECT_NE(tree.getItemState(ItemOf(90), ui::TVIS_EXPANDED), 0u);
    // A channel has the type root of the device it belongs to: 100 is a channel of relay server
    // 90, which stands below the relay root.
    EXPECT_EQ(tree.GetTypeRoot(Device(100)), tree.RelayRoot());
    EXPECT_EQ(tree.GetTypeRoot(Device(40)), 0u);  // an encoder's channel has no root

    // A recorder added while the Client runs shows at the top level.
    tree.AddDeviceWithChannels(Device(60));
    const std::vector<std::string> tail = {"Recorder", " R1", " R2"};
    const std::vector<std::string> all = Items();
    // Ten items were there before and three are added, so stepping back three from the end stays
    // inside the list and covers just the new branch.
    EXPECT_EQ(std::vector<std::string>(all.end() - 3, all.end()), tail);

    // Encoders and recorders are never renamed or re-iconed here.
    Device(30)->SetName(u"Renamed");
    tree.UpdateDeviceText(Device(30));
    EXPECT_EQ(tree.getItemText(ItemOf(30)), QStringLiteral("Encoder"));
    Device(10)->SetName(u"Gate 2");
    tree.UpdateDeviceText(Device(10));
    EXPECT_EQ(tree.getItemText(ItemOf(10)), QStringLiteral("Gate 2"));

    // 1 and 0 have icons of their own; -1, neither of the two, falls back to the camera icon.
    const struct {
        int32_t state;
        int image;
    } icons[] = {{1, CDragTreeCtrl::kImageChannelOnline}, {0, CDragTreeCtrl::kImageChannelOffline}, {-1, CDragTreeCtrl::kImageCamera}};
    for (const auto& c : icons) {
        Device(100)->SetOnlineState(c.state);
        tree.UpdateDeviceIcon(Device(100));
        EXPECT_EQ(ImageOf(ItemOf(100)), c.image) << c.state;
    }
}

TEST_F(DeviceTreeTest, NewChannelsGoInChannelNumberOrderBelowRelayServersOnly)
{
    // Owns the channels for the whole test. The tree is given plain pointers, so the channels must
    // outlive their items; moving a unique_ptr into the vector does not move the channel itself.
    std::vector<std::unique_ptr<devicemodel::CChannel>> channels;
    auto add = [&](uint32_t parentId, int32_t number, const char16_t* name) {
        devicemodel::DeviceRecord r;
        // 1000, 1001 and so on, clear of the ids of the installation used here.
        r.ID = 1000 + uint32_t(channels.size());
        r.ChannelNum = number;
        auto channel = std::make_unique<devicemodel::CChannel>(r);
        channel->SetName(name);
        // A parentId of 0 leaves the channel without a parent, which is the "loose" case below.
        if (parentId) channel->AttachParent(Device(parentId));
        const ui::TreeItem item = tree.AddChannel(channel.get());
        channels.push_back(std::move(channel));
        return item;
    };
    // The rows build on each other, as nothing is removed between them. Number 3 goes between 2
    // and 5, 0 goes first, a second 5 goes after the one already there, and 9 goes last.
    const struct {
        int32_t number;
        const char16_t* name;
        std::vector<std::string> children;
    } cases[] = {
        {3, u"T3", {"T2", "T3", "T5"}},
        {0, u"T0", {"T0", "T2", "T3", "T5"}},
        {5, u"T5b", {"T0", "T2", "T3", "T5", "T5b"}},
        {9, u"T9", {"T0", "T2", "T3", "T5", "T5b", "T9"}},
    };
    for (const auto& c : cases) {
        EXPECT_NE(add(90, c.number, c.name), 0u);
        EXPECT_EQ(Children(ItemOf(90)), c.children) << c.number;
    }
    // A result of 0 means that no item was made. The children of the encoder are compared
    // afterwards to show that it kept just its own two.
    EXPECT_EQ(add(30, 3, u"E3"), 0u);  // an encoder: nothing below it
    EXPECT_EQ(add(0, 3, u"loose"), 0u);
    EXPECT_EQ(Children(ItemOf(30)), (std::vector<std::string>{"E1", "E2"}));
    // The items go before the vector frees the channels they refer to. The two refused channels
    // pass through here as well, though they have no item.
    for (auto& channel : channels) tree.DeleteDevice(channel.get());
}

TEST_F(DeviceTreeTest, DoubleClickStartsLiveViewOfCamerasAndChannelsOnly)
{
    // The relay channel comes before its server on purpose: the double click on the server
    // collapses it, and after that the channel has no row to click.
    const struct {
        const char* what;
        std::function<ui::TreeItem()> item;
        bool starts;
        bool toggles;  // default handling expands or collapses
    } cases[] = {
        {"camera", [&] { return ItemOf(10); }, true, false},
        {"relay channel", [&] { return ItemOf(100); }, true, false},
        {"relay server", [&] { return ItemOf(90); }, false, true},
        {"encoder at the top", [&] { return ItemOf(30); }, false, true},
        {"root", [&] { return tree.CameraRoot(); }, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        frame.messages.clear();
        const ui::TreeItem item = c.item();
        const bool expanded = tree.getItemState(item, ui::TVIS_EXPANDED) != 0;
        Input::dblClick(tree.handle(), Centre(item));
        // A double click also contains a plain click, which sends 0x467 for a camera, so only the
        // 0x464 messages are compared.
        std::vector<FakeFrame::Message> starts;
        for (const auto& m : frame.messages)
            if (m.message == 0x464) starts.push_back(m);
        if (c.starts) {
            // The leading false means sent, not posted. The wParam is the device pointer itself,
            // and the message must come exactly once.
            EXPECT_EQ(starts, (std::vector<FakeFrame::Message>{
                                  {false, 0x464, reinterpret_cast<uintptr_t>(tree.DeviceOf(item)), 0}}));
        } else {
            EXPECT_TRUE(starts.empty());
        }
        // A leaf has no expanded state to compare. The relay server starts open, so its double
        // click must leave it closed.
        if (tree.itemHasChildren(item)) {
            EXPECT_EQ(tree.getItemState(item, ui::TVIS_EXPANDED) != 0, c.toggles ? !expanded : expanded);
        }
    }
}

TEST_F(DeviceTreeTest, ClickSendsTheDeviceToTheFrameBelowTheTopLevelOnly)
{
    Click(ItemOf(10));
    Click(tree.CameraRoot());
    Click(ItemOf(30));
    // The whole log is compared without clearing it first, so this also shows that creating and
    // filling the tree sends nothing to the frame. The root and the encoder still become the
    // clicked item, though they send no message.
    EXPECT_EQ(frame.messages, (std::vector<FakeFrame::Message>{{false, 0x467, uintptr_t(Device(10)), 0}}));
    EXPECT_EQ(tree.ClickedItem(), ItemOf(30));
    EXPECT_EQ(tree.getSelectedItem(), ItemOf(30));
}

TEST_F(DeviceTreeTest, ContextMenusByDeviceType)
{
    tree.AddDeviceWithChannels(Device(60));
    // The recorder was added after the fill, so it is opened here to give channel 70 a row that
    // can be right-clicked.
    tree.expand(ItemOf(60), ui::TVE_EXPAND);
    // Needed for the table below: with no starter, 32985 would be listed as grey.
    sharedwindows::SetReplayStarter(&starter);
    // Items are compared in menu order. The sort submenu is there for roots, top-level devices,
    // relay servers and cameras, and is missing for channels of every kind.
    const struct {
        const char* what;
        uint32_t id;  // 0: the camera root
        std::vector<std::string> items;
    } cases[] = {
        {"root", 0, {"sort", "32884", "33007"}},
        {"encoder", 30, {"sort", "32884"}},
        {"relay server", 90, {"sort", "33007", "33015", "32985"}},
        {"recorder", 60, {"sort"}},
        {"camera", 10, {"sort", "32884", "32904", "32985"}},
        {"relay channel", 100, {"33007", "33015", "32985"}},
        {"recorder channel", 70, {"33015", "32985"}},
        {"encoder channel", 40, {"32884", "32904", "32985"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        tree.menus.clear();
        const ui::TreeItem item = c.id ? ItemOf(c.id) : tree.CameraRoot();
        ASSERT_NE(item, 0u);
        Input::click(tree.handle(), Centre(item), Qt::RightButton);
        ASSERT_EQ(tree.menus.size(), 1u);
        EXPECT_EQ(tree.menus[0], c.items);
        // The right click also sets the clicked item, since the command chosen from the menu acts
        // on that one.
        EXPECT_EQ(tree.ClickedItem(), item);
    }

    // Without right 8 device configuration shows greyed; without a starter
    // record playback does.
    frame.rights = ~uint32_t(0x8);
    sharedwindows::SetReplayStarter(nullptr);
    tree.menus.clear();
    Input::click(tree.handle(), Centre(ItemOf(10)), Qt::RightButton);
    ASSERT_EQ(tree.menus.size(), 1u);
    EXPECT_EQ(tree.menus[0], (std::vector<std::string>{"sort", "32884 grey", "32904", "32985 grey"}));
}

TEST_F(DeviceTreeTest, CommandsPostToTheFrameOpenPagesAndStartPlayback)
{
    tree.AddDeviceWithChannels(Device(60));
    tree.expand(ItemOf(60), ui::TVE_EXPAND);
    // With this field at 1 the page of the camera opens as https on the port set next. The encoder
    // keeps its inserted values and opens as http on port 80.
    Device(10)->SetField37(1);
    Device(10)->SetHttpPort(8443);
    sharedwindows::SetReplayStarter(&starter);
    Click(ItemOf(10));
    frame.messages.clear();
    for (unsigned id : {32884u, 33007u, 32904u, 32985u}) Command(id);
    // Item 40 is a channel of encoder 30, so its page and its playback use the address and the ID
    // of the encoder.
    Click(ItemOf(40));
    Command(32904);
    Command(32985);
    Click(ItemOf(100));
    Command(33015);
    Click(ItemOf(70));
    Command(33015);
    Click(ItemOf(30));
    Command(33015);  // an encoder has no channel list to fetch
    // The clicks on items below the top level send 0x467 as well, so only posted messages are
    // kept. For channels 100 and 70, command 33015 posts the parent device, 90 and 60, and not the
    // channel.
    std::vector<FakeFrame::Message> posts;
    for (const auto& m : frame.messages)
        if (m.posted) posts.push_back(m);
    EXPECT_EQ(posts, (std::vector<FakeFrame::Message>{{true, 0x465, uintptr_t(Device(10)), 0},
                                                      {true, 0x468, uintptr_t(Device(10)), 0},
                                                      {true, 0x469, uintptr_t(Device(90)), 1},
                                                      {true, 0x469, uintptr_t(Device(60)), 1}}));
    EXPECT_EQ(opened, (std::vector<std::string>{"https://10.0.0.10:8443", "http://10.0.0.30:80"}));
    // A camera plays as channel 1 of its own ID; encoder channel 40 plays as channel 1 of ID 30.
    EXPECT_EQ(starter.starts,
              (std::vector<std::string>{"REWIND_V3 -Soft-ID=10&CHANNEL=1", "REWIND_V3 -Soft-ID=30&CHANNEL=1"}));

    // Without a starter the command does nothing.
    sharedwindows::SetReplayStarter(nullptr);
    Command(32985);
    EXPECT_EQ(starter.starts.size(), 2u);
}

TEST_F(DeviceTreeTest, SortsByAddressAndByFirstLetter)
{
    const struct {
        const char* name;
        const char* host;
    } cameras[] = {{"Bravo", "192.168.1.2"}, {"Alpha", "10.0.0.5"}, {"Apple", "200.1.1.1"}, {"Echo", "10.0.0.200"}};
    std::vector<std::unique_ptr<devicemodel::CIDevice>> owned;
    uint32_t id = 500;
    for (const auto& c : cameras) {
        devicemodel::DeviceRecord r;
        r.Type = devicemodel::kDeviceIpCamera;
        // Steps first, then assigns: the ids are 510, 520, 530 and 540.
        r.ID = id += 10;
        auto camera = std::make_unique<devicemodel::CIPCamera>(r);
        camera->SetName(QString::fromUtf8(c.name).toStdU16String().c_str());
        camera->SetHost(QString::fromUtf8(c.host).toStdU16String().c_str());
        tree.AddDeviceWithChannels(camera.get());
        owned.push_back(std::move(camera));
    }
    // Gate 10.0.0.10, Yard 192.168.1.2 and the four above.
    Click(tree.getChildItem(tree.CameraRoot()));
    Command(client::kCmdTreeSortByAddress);
    // Yard and Bravo share 192.168.1.2. Yard was in the tree first and stays first.
    EXPECT_EQ(Children(tree.CameraRoot()),
              (std::vector<std::string>{"Alpha", "Gate", "Echo", "Yard", "Bravo", "Apple"}));
    Command(client::kCmdTreeSortByName);
    // Equal first letters are equal: the two A names keep their order.
    EXPECT_EQ(Children(tree.CameraRoot()),
              (std::vector<std::string>{"Alpha", "Apple", "Bravo", "Echo", "Gate", "Yard"}));
    Click(tree.CameraRoot());  // a top-level item sorts its children
    Command(client::kCmdTreeSortByAddress);
    // The same addresses as before, but Bravo now precedes Yard: the sort by name had put B before
    // Y, and equal addresses keep the order they are found in.
    EXPECT_EQ(Children(tree.CameraRoot()),
              (std::vector<std::string>{"Alpha", "Gate", "Echo", "Bravo", "Yard", "Apple"}));
    // The items leave the tree before owned frees the cameras behind them.
    for (auto& camera : owned) tree.DeleteDevice(camera.get());
}

TEST_F(DeviceTreeTest, OnlyCamerasDragAndTheDragCarriesTheirIdForThisProcessOnly)
{
    std::vector<QByteArray> drags;
    // The hook stands in for the real drag, which would wait for the mouse. It keeps the bytes for
    // the second half of the test and reads the id back while still in the same process.
    const auto previous = ui::setDeviceDragHook([&](ui::WindowHandle source, const QMimeData& data) {
        EXPECT_EQ(source, tree.handle());
        drags.push_back(data.data(QString::fromLatin1(ui::kDeviceMimeType)));
        EXPECT_EQ(ui::deviceIdFromMime(&data), std::optional<uint32_t>(10));
        return Qt::CopyAction;
    });
    for (ui::TreeItem item : {ItemOf(10), ItemOf(90), ItemOf(100), ItemOf(30), ItemOf(40), tree.CameraRoot()}) {
        // Built by hand as the notification the parent reflects back to the tree. The message is
        // sent, not posted, so the local struct lives long enough.
        ui::NmTreeView nm;
        nm.hdr.hwndFrom = tree.handle();
        nm.hdr.code = ui::TVN_BEGINDRAG;
        nm.itemNew = item;
        EXPECT_EQ(ui::sendMessage(tree.handle(), ui::WM_REFLECT_BASE + ui::WM_NOTIFY, 0, reinterpret_cast<ui::LParam>(&nm)),
                  0);
        // The item is selected in all six cases, also where no drag follows.
        EXPECT_EQ(tree.getSelectedItem(), item);
    }
    // The hook refers to locals of this test, so it is put back before the assertion below, which
    // can leave the function early.
    ui::setDeviceDragHook(previous);
    ASSERT_EQ(drags.size(), 1u);

    // The same bytes from another process carry another token: refused.
    QByteArray foreign = drags[0];
    // Bytes 4 to 11 hold the process token. XOR with a value other than zero changes each of the
    // eight, while the rest of the data stays as it was.
    for (int i = 4; i < 12; ++i) foreign[i] = char(foreign[i] ^ 0x5A);
    QMimeData other;
    other.setData(QString::fromLatin1(ui::kDeviceMimeType), foreign);
    EXPECT_EQ(ui::deviceIdFromMime(&other), std::nullopt);
    QMimeData text;
    text.setText(QString(QChar(0xF8)).repeated(2));
    EXPECT_EQ(ui::deviceIdFromMime(&text), std::nullopt);
}

// Deleting devices through the device table takes their items and rows,
// encoders and recorders at the top level of the tree included.
TEST_F(DeviceTreeTest, DeletedEncodersAndRecordersLeaveTheTreeAndTheList)
{
    CDeviceView list(frame);
    ASSERT_TRUE(list.Create(CListViewEx::kDefaultStyle, ui::Rect{0, 0, 500, 300}, parent.handle(), CDeviceView::kWindowId));
    list.FillFromDevices(&Map());
    // These pointers are how a deletion in the table reaches the tree and the list; the
    // DeleteDevice calls below name only the device.
    devicemodel::DeviceServices services;
    services.deviceTree = &tree;
    services.deviceList = &list;
    devicemodel::SetDeviceServices(services);
    tree.AddDeviceWithChannels(Device(60));
    // Two cameras and two channels each of the encoder, the recorder and the relay server.
    // Encoders, recorders and relay servers have no row of their own.
    ASSERT_EQ(list.getItemCount(), 8);
    // Makes a child of the encoder the clicked item, so that deleting the encoder has to clear it
    // although the encoder itself was not clicked.
    Click(ItemOf(40));

    Map().DeleteDevice(Device(30));
    Map().DeleteDevice(Device(60));
    EXPECT_EQ(Items(), (std::vector<std::string>{"IP摄像机", " Gate", " Yard", "RTSP 服务器", " Relay", "  T2", "  T5"}));
    EXPECT_EQ(tree.ClickedItem(), 0u);
    EXPECT_EQ(list.getItemCount(), 4);
    for (int row = 0; row < list.getItemCount(); ++row)
        EXPECT_TRUE(list.SourceOf(row) == Device(10) || list.SourceOf(row) == Device(20) ||
                    list.SourceOf(row) == Device(100) || list.SourceOf(row) == Device(110));
    Command(32904);  // the clicked item went with its device
    EXPECT_TRUE(opened.empty());

    Map().DeleteDevice(Device(10));
    EXPECT_EQ(Children(tree.CameraRoot()), (std::vector<std::string>{"Yard"}));
    EXPECT_EQ(list.getItemCount(), 3);
    // The list is a local and is about to go, so the services must let go of it first.
    devicemodel::SetDeviceServices({});
}

TEST_F(DeviceTreeTest, RootsFollowTheLanguage)
{
    ASSERT_TRUE(CLanguage2::instance()->SetLang(1033));
    tree.RetranslateTexts();
    EXPECT_EQ(tree.getItemText(tree.CameraRoot()), QStringLiteral("IP Camera"));
    EXPECT_EQ(tree.getItemText(tree.RelayRoot()), QStringLiteral("RTSP Server"));
    // The language object is shared by the whole process, so the default is put back for the tests
    // that follow.
    CLanguage2::instance()->SetLang(CLanguage2::kDefaultLang);
    tree.RetranslateTexts();
    EXPECT_EQ(tree.getItemText(tree.CameraRoot()), QStringLiteral("IP摄像机"));
    EXPECT_EQ(tree.getItemText(tree.RelayRoot()), QStringLiteral("RTSP 服务器"));
}

}  // namespace
}  // namespace client
