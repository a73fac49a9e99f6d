/*
 * Shows the relay server's devices as a tree of two roots, devices and channels, and runs the
 * commands of its context menu. Items carry only an ID, and DeviceOf looks the device up in the
 * list each time it is needed. A right-click stores the item in m_clicked, which the menu commands
 * and the sorting then work on. Online states arrive through a posted message, so windowProc
 * changes the icons, not the caller. The roots come from FillFromDevices, which has to run before
 * devices are added singly.
 */
#include "relayhub/app/CDragTreeCtrl.h"

#include <QUrl>

#include "lang/CLanguage2.h"
#include "relayhub/app/DeviceFields.h"
#include "sharedwindows/DeviceMenu.h"
#include "sharedwindows/DeviceWebPage.h"
#include "sharedwindows/ReplayStarter.h"
#include "store/CommonHelpers.h"
#include "textids/Relayhub.h"
#include "toolkit/CMenuEx.h"
#include "toolkit/Translate.h"
#include "ui/Clipboard.h"
#include "ui/CmdUI.h"
#include "ui/Dispatcher.h"
#include "ui/Menu.h"
#include "ui/MessageStructs.h"
#include "ui/Messages.h"
#include "ui/Post.h"
#include "ui/ShellOpen.h"

namespace relayhub {

namespace {

constexpr std::uint32_t kStyle = ui::WS_CHILD | ui::WS_VISIBLE | ui::TVS_HASBUTTONS | ui::TVS_HASLINES |
                                 ui::TVS_LINESATROOT | ui::TVS_SHOWSELALWAYS | ui::TVS_TRACKSELECT;
constexpr ui::MsgId kMsgDeviceConfig = 1125;

QString Q(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

CDragTreeCtrl::CDragTreeCtrl()
{
    onCommand(kCmdTreeConfigure, [this] { OnConfigure(); });
    onCommand(kCmdTreeWebPage, [this] { OnOpenWebPage(); });
    onCommand(kCmdTreeReplay, [this] { OnStartReplay(); });
    onCommand(kCmdTreeCopyRelayUrl, [this] { OnCopyRelayUrl(); });
    onCommand(kCmdTreeSortByAddress, [this] { SortByAddress(); });
    onCommand(kCmdTreeSortByName, [this] { SortByName(); });
    // The item is enabled only when the URL service returns a text for the clicked device, so this
    // asks for the URL once more than the copy itself does.
    onUpdateCommandUI(kCmdTreeCopyRelayUrl, [this](ui::CmdUI& cmd) {
        const auto device = DeviceOf(m_clicked);
        cmd.enable(device && m_services.relayUrl && !m_services.relayUrl(device->GetID()).isEmpty());
    });
    onUpdateCommandUI(kCmdTreeConfigure, [this](ui::CmdUI& cmd) {
        // Without a mayConfigure callback configuring is allowed; the callback can only restrict
        // it.
        cmd.enable(!m_services.mayConfigure || m_services.mayConfigure());
    });
}

bool CDragTreeCtrl::Create(const ui::Rect& rect, ui::WindowHandle parent)
{
    if (!create(kStyle, rect, parent, kWindowId))
        return false;
    // Items choose their images by position in this list, so the order of the icons has to match
    // the kImage constants.
    setImageList(RelayIconList({190, 191, 192, 227, 329, 330, 242, 320}), ui::TVSIL_NORMAL);
    return true;
}

// A video server shows its bare name; other devices, channels among them, also show their ID, so a
// camera "Gate" with ID 12 reads "Gate (12)".
QString CDragTreeCtrl::ItemText(const CIDevice& device)
{
    if (device.GetType() == kTypeDvs)
        return Q(device.GetName());
    return QStringLiteral("%1 (%2)").arg(Q(device.GetName())).arg(device.GetID());
}

void CDragTreeCtrl::FillFromDevices()
{
    if (!m_services.devices)
        return;
    deleteAllItems();
    m_dvsRoot = insertItem(tr(textids::relayhub::kDVS), kImageDvsRoot, kImageDvsRoot);
    m_cameraRoot = insertItem(tr(textids::relayhub::kIPCamera), kImageCameraRoot, kImageCameraRoot);
    // The devices are collected first and the items inserted after WithDevices has returned, which
    // keeps tree calls out of its callback. The shared pointers hold the devices until then.
    // Entries of other types are left out; channels come in through their server in AddDeviceItem.
    std::vector<std::shared_ptr<CIDevice>> devices;
    m_services.devices->WithDevices([&](const auto& map) {
        for (const auto& [id, device] : map)
            if (device->GetType() == kTypeDvs || device->GetType() == kTypeCamera)
                devices.push_back(device);
    });
    for (const auto& device : devices)
        AddDeviceItem(*device);
    expand(m_dvsRoot, ui::TVE_EXPAND);
    expand(m_cameraRoot, ui::TVE_EXPAND);
}

void CDragTreeCtrl::ClearDevices()
{
    for (const ui::TreeItem root : {m_dvsRoot, m_cameraRoot})
        while (const ui::TreeItem item = getChildItem(root))
            deleteItem(item);
}

void CDragTreeCtrl::AddDeviceItem(const CIDevice& device)
{
    const bool dvs = device.GetType() == kTypeDvs;
    if (!dvs && device.GetType() != kTypeCamera)
        return;
    const ui::TreeItem root = dvs ? m_dvsRoot : m_cameraRoot;
    const int image = dvs ? kImageDvs : kImageCamera;
    const ui::TreeItem item = insertItem(ItemText(device), image, image, root);
    setItemData(item, static_cast<std::uintptr_t>(device.GetID()));
    // A server has up to four channel slots, and an empty one is skipped without ending the loop,
    // so slots 0 and 2 alone give two children.
    for (int i = 0; i < 4; ++i)
        if (const auto channel = device.GetChannel(i)) {
            const ui::TreeItem child = insertItem(ItemText(*channel), kImageCamera, kImageCamera, item);
            setItemData(child, static_cast<std::uintptr_t>(channel->GetID()));
        }
    // Expanding comes after the children are inserted, since a tree item without children does not
    // expand.
    expand(item, ui::TVE_EXPAND);
    expand(root, ui::TVE_EXPAND);
}

ui::TreeItem CDragTreeCtrl::FindDeviceItem(int32_t id) const
{
    // Only the two levels below the roots are compared. The roots carry no device ID and are never
    // returned.
    for (const ui::TreeItem root : {m_dvsRoot, m_cameraRoot})
        for (ui::TreeItem item = getChildItem(root); item; item = getNextSiblingItem(item)) {
            if (static_cast<int32_t>(getItemData(item)) == id)
                return item;
            for (ui::TreeItem child = getChildItem(item); child; child = getNextSiblingItem(child))
                if (static_cast<int32_t>(getItemData(child)) == id)
                    return child;
        }
    return 0;
}

void CDragTreeCtrl::RenameDeviceItem(const CIDevice& device)
{
    if (const ui::TreeItem item = FindDeviceItem(device.GetID()))
        setItemText(item, ItemText(device));
}

void CDragTreeCtrl::DeleteDeviceItem(int32_t id)
{
    if (const ui::TreeItem item = FindDeviceItem(id)) {
        if (item == m_clicked)
            m_clicked = 0;
        deleteItem(item);
    }
}

void CDragTreeCtrl::SetDeviceState(int32_t id, int online)
{
    // Only posts, so the icon changes after the caller has gone on. A state reported before the
    // window exists is dropped.
    if (handle() != ui::WindowHandle::None)
        ui::post(handle(), WM_DEVICE_STATE, static_cast<ui::WParam>(id), online);
}

void CDragTreeCtrl::ShowDeviceState(int32_t id, int online)
{
    // The device may have left the tree between the post and this call; its state is then ignored.
    const ui::TreeItem item = FindDeviceItem(id);
    if (!item)
        return;
    // Only the value 1 counts as online; 0 and all other values show the offline image.
    const int image = online == 1 ? kImageOnline : kImageOffline;
    const auto device = DeviceOf(item);
    if (device && device->GetType() == kTypeDvs) {
        // A server's state is shown on its channels, while the server's own item keeps its image.
        for (ui::TreeItem child = getChildItem(item); child; child = getNextSiblingItem(child))
            setItemImage(child, image, image);
        return;
    }
    setItemImage(item, image, image);
}

std::shared_ptr<CIDevice> CDragTreeCtrl::DeviceOf(ui::TreeItem item) const
{
    std::shared_ptr<CIDevice> found;
    // Item 0, a root, which has no parent, and a missing device list all give null, so callers
    // need only test the result. The shared pointer keeps a found device alive after the callback
    // ends.
    if (!item || !getParentItem(item) || !m_services.devices)
        return found;
    const auto id = static_cast<int32_t>(getItemData(item));
    m_services.devices->WithDevices([&](const auto& map) {
        const auto it = map.find(id);
        if (it != map.end())
            found = it->second;
    });
    return found;
}

void CDragTreeCtrl::TrimMenu(ui::Menu& popup, ui::TreeItem item) const
{
    // The popup: sort submenu, separator, configure, separator, web page,
    // separator, playback, separator, copy the relay URL.
    int keep = popup.getMenuItemCount();
    if (!getParentItem(item))
        keep = 3;
    else if (const auto device = DeviceOf(item); device && device->GetType() == kTypeDvs)
        keep = 5;
    // Deletes from the end, because each removal moves the later entries up. With 9 entries and 3
    // to keep, positions 8 down to 3 go, and none shifts before its turn.
    for (int position = popup.getMenuItemCount() - 1; position >= keep; --position)
        popup.deleteMenu(static_cast<unsigned>(position), ui::MF_BYPOSITION);
}

void CDragTreeCtrl::OnRightClick(const ui::Point& at)
{
    // A click on empty space stores 0, so no older item stays behind as the target of a command.
    m_clicked = hitTest(at);
    if (!m_clicked)
        return;
    selectItem(m_clicked);
    CMenuEx menu;
    CMenuEx* popup = sharedwindows::LoadDeviceMenu(menu, 0);
    if (!popup)
        return;
    TrimMenu(*popup->GetMenu(), m_clicked);
    const ui::Point screen = clientToScreen(at);
    ui::trackPopupMenu(*popup->GetMenu(), ui::TPM_RIGHTBUTTON, screen.x, screen.y, handle());
}

void CDragTreeCtrl::OnConfigure()
{
    if (!m_clicked)
        return;
    const auto device = DeviceOf(m_clicked);
    // A root has no device and sends 0, which opens the configuration with nothing preselected.
    // Posting lets the menu command finish before the frame handles the message.
    ui::post(m_services.frame, kMsgDeviceConfig, static_cast<ui::WParam>(device ? device->GetID() : 0), 0);
}

void CDragTreeCtrl::OnOpenWebPage()
{
    const auto device = DeviceOf(m_clicked);
    if (!device)
        return;
    const QString host = Q(device->GetHost());
    const int port = device->GetHttpPort();
    // A port outside 1 to 65535, such as an unset 0, opens nothing.
    if (!sharedwindows::IsWebHost(host) || port < 1 || port > 65535)
        return;
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(host);
    url.setPort(port);
    ui::shellOpen(url.toString());
}

void CDragTreeCtrl::OnStartReplay()
{
    const auto device = DeviceOf(m_clicked);
    // The device is looked up again here, as it may have left the list while the menu was open.
    if (!device || device->GetType() == kTypeDvs || !m_services.replay)
        return;
    m_services.replay->StartReplay("Replay", (QStringLiteral("-Soft-") + Q(device->GetName())).toStdU16String());
}

void CDragTreeCtrl::OnCopyRelayUrl()
{
    const auto device = DeviceOf(m_clicked);
    if (!device || device->GetType() == kTypeDvs || !m_services.relayUrl)
        return;
    const QString url = m_services.relayUrl(device->GetID());
    // An empty URL leaves the clipboard's present contents alone.
    if (!url.isEmpty())
        ui::setClipboardText(url.toStdU16String());
}

void CDragTreeCtrl::Sort(int (*compare)(ui::LParam, ui::LParam, ui::LParam))
{
    if (!m_clicked)
        return;
    // Sorts one level only: the children of a clicked root, or the clicked item together with its
    // siblings. For a channel these are the channels of its server.
    const ui::TreeItem parent = getParentItem(m_clicked) ? getParentItem(m_clicked) : m_clicked;
    sortChildrenCB(parent, compare, reinterpret_cast<ui::LParam>(this));
}

void CDragTreeCtrl::SortByAddress() { Sort(&CompareAddress); }
void CDragTreeCtrl::SortByName() { Sort(&CompareName); }

int CDragTreeCtrl::CompareAddress(ui::LParam a, ui::LParam b, ui::LParam tree)
{
    // The tree hands over the item data of two items, which are device IDs, and the pointer that
    // Sort passed along. An ID no longer in the list keeps the value 0 and sorts first.
    const auto* self = reinterpret_cast<const CDragTreeCtrl*>(tree);
    uint32_t x = 0, y = 0;
    self->m_services.devices->WithDevices([&](const auto& map) {
        const auto ia = map.find(static_cast<int32_t>(a));
        const auto ib = map.find(static_cast<int32_t>(b));
        if (ia != map.end())
            x = tarvo::store::ParseDottedQuad(ia->second->GetHost());
        if (ib != map.end())
            y = tarvo::store::ParseDottedQuad(ib->second->GetHost());
    });
    // Addresses compare as numbers, so a last part of 9 comes before 10, which text order would
    // reverse. They are compared and not subtracted, because the difference of two 32-bit values
    // need not fit an int.
    return x < y ? -1 : x > y ? 1
                              : 0;
}

// By the first character of the names only, as a 16-bit code unit.
int CDragTreeCtrl::CompareName(ui::LParam a, ui::LParam b, ui::LParam tree)
{
    const auto* self = reinterpret_cast<const CDragTreeCtrl*>(tree);
    char16_t x = 0, y = 0;
    self->m_services.devices->WithDevices([&](const auto& map) {
        const auto ia = map.find(static_cast<int32_t>(a));
        const auto ib = map.find(static_cast<int32_t>(b));
        if (ia != map.end() && !ia->second->GetName().empty())
            x = Q(ia->second->GetName()).at(0).unicode();
        if (ib != map.end() && !ib->second->GetName().empty())
            y = Q(ib->second->GetName()).at(0).unicode();
    });
    // "Zoo" (90) comes before "apple" (97), and "Gate 1" and "Gate 2" count as equal. An empty
    // name or a missing device has 0 and comes first.
    return x < y ? -1 : x > y ? 1
                              : 0;
}

ui::LResult CDragTreeCtrl::windowProc(ui::MsgId message, ui::WParam w, ui::LParam l)
{
    switch (message) {
    case WM_DEVICE_STATE:
        ShowDeviceState(static_cast<int32_t>(w), static_cast<int>(l));
        return 0;
    // The tree's own notifications, which the parent sends back to it.
    case ui::WM_REFLECT_BASE + ui::WM_NOTIFY: {
        const auto& nm = *reinterpret_cast<const ui::NmTreeView*>(l);
        if (nm.hdr.code == ui::NM_RCLICK) {
            OnRightClick(nm.ptDrag);
            // A nonzero result tells the control that the click is dealt with and stops its
            // default handling.
            return 1;
        }
        if (nm.hdr.code == ui::NM_DBLCLK) {
            // A device's double-click neither expands nor collapses it.
            const ui::TreeItem item = hitTest(nm.ptDrag);
            return item && getParentItem(item) ? 1 : 0;
        }
        break;
    }
    case ui::WM_COMMAND:
        // A high word of 0 marks a menu command, which goes to the handlers bound in the
        // constructor; other commands pass to the base class.
        if (ui::hiWord(w) == 0) {
            onCmdMsg(ui::loWord(w), nullptr);
            return 0;
        }
        break;
    case ui::WM_INITMENUPOPUP:
    case ui::WM_MEASUREITEM:
    case ui::WM_DRAWITEM:
        if (sharedwindows::HandleDeviceMenuMessage(message, w, l, *this))
            return message == ui::WM_INITMENUPOPUP ? 0 : 1;
        break;
    default:
        break;
    }
    return TreeCtrlWnd::windowProc(message, w, l);
}

}  // namespace relayhub
