/*
 * Shows devices as a tree whose device items carry the device pointer as item data, under headings
 * kept in m_roots. FillFromDevices creates the headings and the first items; later calls find an
 * item by its pointer to add to it, rename it, change its picture or remove it. Mouse
 * notifications arrive reflected in windowProc and record the hit item in m_clicked, on which the
 * menu commands registered in the constructor then act. The tree does not own the devices, so an
 * item must be deleted before its device is freed.
 */
#include "client/dialogs/CDragTreeCtrl.h"

#include <QPixmap>

#include "devicemodel/DeviceMap.h"
#include "devicemodel/IMainFrame.h"
#include "devicemodel/OperatorRights.h"
#include "sharedwindows/DeviceMenu.h"
#include "sharedwindows/DeviceWebPage.h"
#include "sharedwindows/ReplayStarter.h"
#include "toolkit/CMenuEx.h"
#include "toolkit/Skin.h"
#include "toolkit/Translate.h"
#include "ui/CmdUI.h"
#include "ui/Codes.h"
#include "ui/DeviceDrag.h"
#include "ui/Messages.h"

namespace client {
namespace {

constexpr std::uint32_t kStyle = ui::WS_CHILD | ui::WS_VISIBLE | ui::TVS_HASBUTTONS | ui::TVS_HASLINES |
                                 ui::TVS_LINESATROOT | ui::TVS_SHOWSELALWAYS | ui::TVS_TRACKSELECT;
constexpr int kTextCameraRoot = 239;
constexpr int kTextRelayRoot = 265;

// Skin images of the image list, in list order.
constexpr int kSkinImages[] = {64, 63, 59, 61, 77, 76, 75, 75, 97, 98};

// Gives the picture an item starts with, from the type alone. The online and viewing pictures come
// later, through UpdateDeviceIcon.
int TypeImage(int32_t type)
{
    switch (type) {
    case devicemodel::kDeviceDvs:
    case devicemodel::kDeviceRecorder: return CDragTreeCtrl::kImageServer;
    case devicemodel::kDeviceChannel:
    case devicemodel::kDeviceIpCamera: return CDragTreeCtrl::kImageCamera;
    case devicemodel::kDeviceRelayServer: return CDragTreeCtrl::kImageRelayServer;
    default: return 0;
    }
}

bool IsServer(int32_t type) { return type == devicemodel::kDeviceDvs || type == devicemodel::kDeviceRelayServer || type == devicemodel::kDeviceRecorder; }

QString NameOf(const devicemodel::CIDevice& device) { return QString::fromStdU16String(device.GetName()); }

}  // namespace

CDragTreeCtrl::CDragTreeCtrl(devicemodel::IMainFrame& frame) : m_frame(frame)
{
    // Reads m_clicked when the command runs, not when it is registered. A heading has no device,
    // so for it the message carries a null pointer.
    auto post = [this](uint32_t message) {
        if (!m_clicked) return;
        m_frame.PostFrameMessage(message, reinterpret_cast<uintptr_t>(DeviceOf(m_clicked)), 0);
    };
    onCommand(kCmdTreeDeviceSetup, [post] { post(sharedwindows::kMsgDeviceSetup); });
    onUpdateCommandUI(kCmdTreeDeviceSetup,
                      [this](ui::CmdUI& ui) { ui.enable(m_frame.CheckRight(devicemodel::kRightDeviceConfig, false)); });
    onCommand(kCmdTreeServerSetup, [post] { post(sharedwindows::kMsgServerSetup); });
    onCommand(kCmdTreeRefreshChannels, [this] { OnRefreshChannels(); });
    onCommand(kCmdTreeWebPage, [this] { OnWebPage(); });
    onCommand(kCmdTreeRecordPlayback, [this] { OnRecordPlayback(); });
    onCommand(kCmdTreeSortByAddress, [this] { SortClickedLevel(&CompareAddress); });
    onCommand(kCmdTreeSortByName, [this] { SortClickedLevel(&CompareName); });
}

// Destroying the window here, while the object is still a CDragTreeCtrl, lets messages sent during
// destruction reach this class's windowProc; in a base destructor they no longer would.
CDragTreeCtrl::~CDragTreeCtrl() { destroyWindow(); }

bool CDragTreeCtrl::Create(const ui::Rect& rect, ui::WindowHandle parent)
{
    return create(kStyle, rect, parent, kWindowId);
}

bool CDragTreeCtrl::onCmdMsg(unsigned id, ui::CmdUI* ui)
{
    // Without a replay starter the playback command is reported as not handled. hasCommandHandler
    // makes the same test, and the two must agree.
    if (id == kCmdTreeRecordPlayback && !sharedwindows::GetReplayStarter()) return false;
    return CmdTarget::onCmdMsg(id, ui);
}

bool CDragTreeCtrl::hasCommandHandler(unsigned id) const
{
    if (id == kCmdTreeRecordPlayback && !sharedwindows::GetReplayStarter()) return false;
    return CmdTarget::hasCommandHandler(id);
}

devicemodel::CIDevice* CDragTreeCtrl::DeviceOf(ui::TreeItem item) const
{
    return item ? reinterpret_cast<devicemodel::CIDevice*>(getItemData(item)) : nullptr;
}

// Returns 0 for a channel, which has no heading of its own, and for a slot whose heading was not
// created. InsertItem turns that 0 into the top level of the tree.
ui::TreeItem CDragTreeCtrl::SlotOfType(int32_t type) const
{
    switch (type) {
    case devicemodel::kDeviceDvs: return m_roots[kSlotDvs];
    case devicemodel::kDeviceIpCamera: return m_roots[kSlotCamera];
    case devicemodel::kDeviceRelayServer: return m_roots[kSlotRelay];
    case devicemodel::kDeviceRecorder: return m_roots[kSlotRecorder];
    default: return 0;
    }
}

// A channel is looked up through its parent: one belonging to a relay server yields the relay
// heading. A channel without a parent, or whose parent is not a server, yields 0.
ui::TreeItem CDragTreeCtrl::GetTypeRoot(const devicemodel::CIDevice* device) const
{
    if (!device) return 0;
    const int32_t type = device->GetType();
    if (type != devicemodel::kDeviceChannel) return SlotOfType(type);
    const devicemodel::CIDevice* parent = device->GetParent();
    return parent && IsServer(parent->GetType()) ? SlotOfType(parent->GetType()) : 0;
}

// Compares all siblings on one level before descending, so a match on the current level wins over
// a deeper one. The start item's own siblings are included, which is why callers pass the first
// child of the branch to search.
ui::TreeItem CDragTreeCtrl::FindDeviceItem(const devicemodel::CIDevice* device, ui::TreeItem start) const
{
    if (!device || !start) return 0;
    for (ui::TreeItem item = start; item; item = getNextSiblingItem(item))
        if (DeviceOf(item) == device) return item;
    for (ui::TreeItem item = start; item; item = getNextSiblingItem(item))
        if (const ui::TreeItem child = getChildItem(item))
            if (const ui::TreeItem found = FindDeviceItem(device, child)) return found;
    return 0;
}

// Searches just the branch of the device's type. The result is 0 when that heading does not exist,
// and the text and icon updates then change nothing.
ui::TreeItem CDragTreeCtrl::LocateDeviceItem(const devicemodel::CIDevice* device) const
{
    const ui::TreeItem root = GetTypeRoot(device);
    return root ? FindDeviceItem(device, getChildItem(root)) : 0;
}

ui::TreeItem CDragTreeCtrl::InsertItem(devicemodel::CIDevice* device, ui::TreeItem parent, ui::TreeItem after)
{
    const int image = TypeImage(device->GetType());
    const ui::TreeItem item = insertItem(NameOf(*device), image, image, parent ? parent : ui::TVI_ROOT, after);
    // This pointer is the key for every later lookup and is dereferenced by the click, sort and
    // menu code, so it must stay valid as long as the item exists.
    if (item) setItemData(item, reinterpret_cast<std::uintptr_t>(device));
    return item;
}

// Builds two levels: the device, then its channels in index order, skipping indexes that give
// null. A channel that fails to insert does not stop the rest; 0 means the device item itself
// failed.
ui::TreeItem CDragTreeCtrl::InsertDeviceItems(devicemodel::CIDevice* device, ui::TreeItem parent)
{
    const ui::TreeItem item = InsertItem(device, parent, ui::TVI_LAST);
    if (!item) return 0;
    const int32_t count = device->GetChannelCount();
    for (int32_t i = 0; i < count; ++i)
        if (devicemodel::CIDevice* channel = device->GetChannel(i)) InsertItem(channel, item, ui::TVI_LAST);
    return item;
}

void CDragTreeCtrl::FillFromDevices(const devicemodel::DeviceMap* devices)
{
    if (!devices) return;
    // The headings must exist before the loop, since SlotOfType reads them from m_roots to choose
    // each device's parent.
    m_roots[kSlotCamera] = insertItem(tr(kTextCameraRoot), kImageCameraRoot, kImageCameraRoot);
    m_roots[kSlotRelay] = insertItem(tr(kTextRelayRoot), kImageRelayRoot, kImageRelayRoot);
    for (const auto& [id, object] : devices->Devices()) {
        devicemodel::CIDevice* device = object.get();
        const int32_t type = device->GetType();
        if (type != devicemodel::kDeviceDvs && type != devicemodel::kDeviceIpCamera && type != devicemodel::kDeviceRelayServer) continue;
        if (const ui::TreeItem item = InsertDeviceItems(device, SlotOfType(type))) expand(item, ui::TVE_EXPAND);
    }
    // Expanded after the loop because a tree view cannot expand an item that has no children yet.
    expand(m_roots[kSlotCamera], ui::TVE_EXPAND);
    expand(m_roots[kSlotRelay], ui::TVE_EXPAND);
}

void CDragTreeCtrl::AddDeviceWithChannels(devicemodel::CIDevice* device)
{
    if (!device) return;
    const ui::TreeItem root = SlotOfType(device->GetType());
    if (!InsertDeviceItems(device, root)) return;
    const int32_t count = device->GetChannelCount();
    for (int32_t i = 0; i < count; ++i) {
        devicemodel::CIDevice* channel = device->GetChannel(i);
        if (!channel) continue;
        const int32_t state = channel->GetOnlineState();
        // States other than 0 and 1 keep the camera picture given at insertion.
        if (state == 0 || state == 1) UpdateDeviceIcon(channel);
    }
    if (root) expand(root, ui::TVE_EXPAND);
}

ui::TreeItem CDragTreeCtrl::AddChannel(devicemodel::CIDevice* channel)
{
    devicemodel::CIDevice* parent = channel ? channel->GetParent() : nullptr;
    const ui::TreeItem parentItem = LocateDeviceItem(parent);
    // Also covers a null channel: its parent is then null and no item is found, so the channel is
    // not dereferenced below.
    if (!parentItem) return 0;
    const int32_t number = channel->GetChannelNum();
    // Finds the last child before the first higher channel number. With children 1, 2 and 4, a new
    // channel 3 passes 1 and 2, stops at 4 and goes after 2. An equal number goes after the
    // existing one, and an empty list leaves TVI_FIRST. This relies on the children being in
    // ascending order.
    ui::TreeItem after = ui::TVI_FIRST;
    for (ui::TreeItem child = getChildItem(parentItem); child; child = getNextSiblingItem(child)) {
        const devicemodel::CIDevice* held = DeviceOf(child);
        if (!held) continue;
        if (held->GetChannelNum() > number) break;
        after = child;
    }
    const ui::TreeItem item = InsertItem(channel, parentItem, after);
    const int32_t state = channel->GetOnlineState();
    if (item && (state == 0 || state == 1)) UpdateDeviceIcon(channel);
    return item;
}

void CDragTreeCtrl::DeleteDevice(devicemodel::CIDevice* device)
{
    // The whole tree: encoders and recorders lie at the top level, outside
    // any type root, and their items must go with them too.
    if (const ui::TreeItem item = FindDeviceItem(device, getRootItem())) {
        // Clears m_clicked when it is the item being deleted or lies beneath it, so that no later
        // command uses a handle that is gone. It must be done before deleteItem, while the item's
        // children and data can still be read.
        if (m_clicked == item || FindDeviceItem(DeviceOf(m_clicked), getChildItem(item))) m_clicked = 0;
        deleteItem(item);
    }
}

void CDragTreeCtrl::UpdateDeviceText(devicemodel::CIDevice* device)
{
    if (const ui::TreeItem item = LocateDeviceItem(device)) setItemText(item, NameOf(*device));
}

// Viewing takes precedence over the online state: a channel being viewed keeps the viewing picture
// even if its state is 0. Call it again whenever either value changes.
void CDragTreeCtrl::UpdateDeviceIcon(devicemodel::CIDevice* device)
{
    const ui::TreeItem item = LocateDeviceItem(device);
    if (!item) return;
    const int32_t state = device->GetOnlineState();
    const int image = device->IsViewing() ? kImageViewing
                      : state == 1        ? kImageChannelOnline
                      : state == 0        ? kImageChannelOffline
                                          : kImageCamera;
    setItemImage(item, image, image);
}

void CDragTreeCtrl::RetranslateTexts()
{
    if (m_roots[kSlotCamera]) setItemText(m_roots[kSlotCamera], tr(kTextCameraRoot));
    if (m_roots[kSlotRelay]) setItemText(m_roots[kSlotRelay], tr(kTextRelayRoot));
}

ui::LResult CDragTreeCtrl::OnClick(const ui::NmTreeView& nm)
{
    // A click on empty space sets m_clicked to 0, which turns the menu commands into no-ops until
    // the next hit.
    m_clicked = hitTest(nm.ptDrag);
    if (!m_clicked) return 0;
    selectItem(m_clicked);
    if (!IsTopLevel(m_clicked))
        m_frame.SendFrameMessage(sharedwindows::kMsgDeviceClicked, reinterpret_cast<uintptr_t>(DeviceOf(m_clicked)), 0);
    return 0;
}

ui::LResult CDragTreeCtrl::OnDoubleClick(const ui::NmTreeView& nm)
{
    const ui::TreeItem item = hitTest(nm.ptDrag);
    if (!item || IsTopLevel(item)) return 0;
    devicemodel::CIDevice* device = DeviceOf(item);
    if (!device) return 0;
    const int32_t type = device->GetType();
    if (!IsServer(type)) m_frame.SendFrameMessage(sharedwindows::kMsgStartLiveView, reinterpret_cast<uintptr_t>(device), 0);
    // As in Win32, a nonzero result suppresses the default double-click action. A relay server
    // returns 0, so its item can still expand or collapse.
    return type == devicemodel::kDeviceRelayServer ? 0 : 1;
}

void CDragTreeCtrl::OnBeginDrag(const ui::NmTreeView& nm)
{
    const ui::TreeItem item = nm.itemNew;
    selectItem(item);
    const ui::TreeItem parent = getParentItem(item);
    // The test for a missing parent has to come first: an unset heading is 0 too, and a top-level
    // item would otherwise match it. A relay server's channel is refused because its parent is the
    // server item, not the heading.
    if (!parent || (parent != m_roots[kSlotCamera] && parent != m_roots[kSlotRelay])) return;
    const devicemodel::CIDevice* device = DeviceOf(item);
    if (!device || IsServer(device->GetType())) return;
    int image = 0, selected = 0;
    getItemImage(item, image, selected);
    ui::startDeviceDrag(handle(), device->GetID(), QPixmap::fromImage(getImageList(ui::TVSIL_NORMAL).image(image)));
}

void CDragTreeCtrl::RemoveMenuItems(ui::Menu& popup, ui::TreeItem item) const
{
    enum : unsigned { kSortPopup = 0 };  // stands for the sort popup below
    // Collects what does not apply to the clicked item, starting with one command that is removed
    // for every item. A top-level encoder gets two lists and so names the refresh command twice;
    // the second deletion finds nothing left.
    std::vector<unsigned> removed = {kCmdRecorderSetup};
    if (IsTopLevel(item))
        removed.insert(removed.end(), {kCmdTreeWebPage, kCmdTreeRecordPlayback, kCmdTreeRefreshChannels});
    const devicemodel::CIDevice* device = DeviceOf(item);
    const int32_t type = device ? device->GetType() : 0;
    const devicemodel::CIDevice* parent = type == devicemodel::kDeviceChannel ? device->GetParent() : nullptr;
    const int32_t parentType = parent ? parent->GetType() : 0;
    if (type == devicemodel::kDeviceDvs || type == devicemodel::kDeviceIpCamera)
        removed.insert(removed.end(), {kCmdTreeRefreshChannels, kCmdTreeServerSetup});
    else if (type == devicemodel::kDeviceRelayServer)
        removed.insert(removed.end(), {kCmdTreeWebPage, kCmdTreeDeviceSetup});
    else if (type == devicemodel::kDeviceRecorder)
        removed.insert(removed.end(), {kCmdTreeWebPage, kCmdTreeDeviceSetup, kCmdTreeServerSetup});
    else if (type == devicemodel::kDeviceChannel && parentType == devicemodel::kDeviceRelayServer)
        removed.insert(removed.end(), {kCmdTreeWebPage, kCmdTreeDeviceSetup, kSortPopup});
    else if (type == devicemodel::kDeviceChannel && parentType == devicemodel::kDeviceRecorder)
        removed.insert(removed.end(), {kCmdTreeWebPage, kCmdTreeDeviceSetup, kCmdTreeServerSetup, kSortPopup});
    else if (type == devicemodel::kDeviceChannel && parentType == devicemodel::kDeviceDvs)
        removed.insert(removed.end(), {kCmdTreeRefreshChannels, kCmdTreeServerSetup, kSortPopup});
    else if (type == devicemodel::kDeviceChannel)
        removed.push_back(kSortPopup);
    for (const unsigned id : removed) {
        if (id != kSortPopup) {
            popup.deleteMenu(id, ui::MF_BYCOMMAND);
            continue;
        }
        // A submenu has no command ID to delete by, so the first one is located by position. The
        // scan runs at this point because earlier deletions may have shifted the positions, and it
        // stops after one deletion.
        for (int i = 0; i < popup.getMenuItemCount(); ++i)
            if (popup.getSubMenu(i)) {
                popup.deleteMenu(static_cast<unsigned>(i), ui::MF_BYPOSITION);
                break;
            }
    }
}

void CDragTreeCtrl::OnContextMenu(const ui::NmTreeView& nm)
{
    m_clicked = hitTest(nm.ptDrag);
    if (!m_clicked) return;
    selectItem(m_clicked);
    CMenuEx menu;
    CMenuEx* popup = sharedwindows::LoadDeviceMenu(menu, sharedwindows::kDeviceTreePopup);
    if (!popup) return;
    RemoveMenuItems(*popup->GetMenu(), m_clicked);
    // The notification's point is in client coordinates, as hitTest needs, while a popup menu is
    // placed in screen coordinates.
    const ui::Point at = clientToScreen(nm.ptDrag);
    ui::trackPopupMenu(*popup->GetMenu(), ui::TPM_RIGHTBUTTON, at.x, at.y, handle());
}

void CDragTreeCtrl::OnRefreshChannels()
{
    const devicemodel::CIDevice* device = DeviceOf(m_clicked);
    // A click on a channel refreshes the whole server it belongs to. Encoders and IP cameras are
    // then filtered out by the type test below.
    if (device && device->GetType() == devicemodel::kDeviceChannel) device = device->GetParent();
    if (!device) return;
    const int32_t type = device->GetType();
    if (type == devicemodel::kDeviceRelayServer || type == devicemodel::kDeviceRecorder)
        m_frame.PostFrameMessage(sharedwindows::kMsgRebuildChannels, reinterpret_cast<uintptr_t>(device), 1);
}

void CDragTreeCtrl::OnWebPage()
{
    if (const devicemodel::CIDevice* device = DeviceOf(m_clicked)) sharedwindows::OpenDeviceWebPage(*device);
}

// Starts playback for the clicked source. Channel 3 of a server with ID 12 gives
// "-Soft-ID=12&CHANNEL=3"; an IP camera uses its own ID instead of a parent's. For a heading or a
// server the player starts without an argument.
void CDragTreeCtrl::OnRecordPlayback()
{
    if (!m_clicked) return;
    QString argument;
    if (const devicemodel::CIDevice* device = DeviceOf(m_clicked)) {
        const int32_t type = device->GetType();
        if (type == devicemodel::kDeviceChannel || type == devicemodel::kDeviceIpCamera)
            argument = QStringLiteral("-Soft-ID=%1&CHANNEL=%2")
                           .arg(type == devicemodel::kDeviceChannel ? device->GetParentID() : device->GetID())
                           .arg(device->GetChannelNum());
    }
    sharedwindows::StartReplay("REWIND_V3", argument);
}

void CDragTreeCtrl::SortClickedLevel(int (*compare)(ui::LParam, ui::LParam, ui::LParam))
{
    if (!m_clicked) return;
    // A clicked top-level item has its children sorted; for any other item the level it stands on
    // is sorted, itself included.
    const ui::TreeItem parent = IsTopLevel(m_clicked) ? m_clicked : getParentItem(m_clicked);
    sortChildrenCB(parent, compare, 0);
}

// The tree view passes the item data of the two items, here device pointers; the third value is
// the unused 0 from SortClickedLevel.
int CDragTreeCtrl::CompareAddress(ui::LParam a, ui::LParam b, ui::LParam)
{
    return sharedwindows::CompareHostAddress(reinterpret_cast<const devicemodel::CIDevice*>(a), reinterpret_cast<const devicemodel::CIDevice*>(b));
}

// By the first character of the names only, as a 16-bit code unit.
int CDragTreeCtrl::CompareName(ui::LParam a, ui::LParam b, ui::LParam)
{
    const auto* x = reinterpret_cast<const devicemodel::CIDevice*>(a);
    const auto* y = reinterpret_cast<const devicemodel::CIDevice*>(b);
    if (!x || !y) return 0;
    const std::u16string nx = x->GetName(), ny = y->GetName();
    // An empty name counts as 0 and sorts first. "Cam1" and "Cam2" compare equal, since just the C
    // is looked at.
    const char16_t cx = nx.empty() ? 0 : nx.front(), cy = ny.empty() ? 0 : ny.front();
    return cx < cy ? -1 : cx > cy ? 1
                                  : 0;
}

ui::LResult CDragTreeCtrl::windowProc(ui::MsgId message, ui::WParam w, ui::LParam l)
{
    switch (message) {
    case ui::WM_CREATE: {
        const ui::LResult result = TreeCtrlWnd::windowProc(message, w, l);
        if (result == -1) return result;
        ui::ImageList images;
        images.create(16, 16, ui::ILC_COLOR16 | ui::ILC_MASK, 10, 1);
        // An icon's position in the image list is the index that items refer to, so kSkinImages
        // must follow the order of the kImage constants. With all icons loaded, skin image 59, the
        // third entry, gets index 2.
        for (const int number : kSkinImages) {
            const QIcon icon = LoadSkinIcon(number);
            if (!icon.isNull()) images.add(icon.pixmap(16, 16).toImage().scaled(16, 16));
        }
        setImageList(images, ui::TVSIL_NORMAL);
        return result;
    }
    case ui::WM_REFLECT_BASE + ui::WM_NOTIFY: {
        // The cast is made for every reflected notification, but only the common header is read
        // until the code shows that the tree view fields are present.
        const auto& nm = *reinterpret_cast<const ui::NmTreeView*>(l);
        switch (nm.hdr.code) {
        case ui::NM_CLICK: return OnClick(nm);
        case ui::NM_DBLCLK: return OnDoubleClick(nm);
        // A nonzero result tells the tree view that the right-click is dealt with, so it skips its
        // default handling.
        case ui::NM_RCLICK: OnContextMenu(nm); return 1;
        case ui::TVN_BEGINDRAG: OnBeginDrag(nm); return 0;
        default: break;
        }
        break;
    }
    default:
        // Gives the shared device menu code first chance at the remaining messages, which the
        // popup opened by OnContextMenu needs because this window owns it. Without a result the
        // message goes on to the base class.
        if (const auto result = sharedwindows::RouteDeviceMenuMessage(message, w, l, *this)) return *result;
        break;
    }
    return TreeCtrlWnd::windowProc(message, w, l);
}

}  // namespace client
