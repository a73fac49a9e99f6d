/*
 * Shows the relay's devices as a tree on the left and the settings page of the selected one on the
 * right. Rows below the two roots carry a device ID as item data; DeviceOf looks it up in the
 * shared RelayDeviceList, and ShowPage picks one of three pages by the device's type. Adding and
 * deleting change the list first and touch the device's row only after that has succeeded.
 * m_selected mirrors the tree's selection and must be cleared when its row goes. OnDeviceChanged
 * applies an edit to the list and renews the row's text.
 */
#include "relayhub/app/CDevConfigPane.h"

#include <thread>

#include "lang/CLanguage2.h"
#include "relayhub/app/CAddDev.h"
#include "relayhub/app/DeviceFields.h"
#include "relayhub/core/RelayDeviceList.h"
#include "textids/Relayhub.h"
#include "toolkit/Translate.h"
#include "ui/Cursor.h"
#include "ui/MessageBox.h"
#include "ui/MessageStructs.h"

namespace relayhub {

namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

// The channels a video server holds, in index order.
std::vector<std::shared_ptr<CIDevice>> Channels(const CIDevice& device)
{
    // Empty slots are skipped, so a position in the result need not be the channel's index: with
    // slots 0 and 2 filled, the positions are 0 and 1.
    std::vector<std::shared_ptr<CIDevice>> channels;
    for (int i = 0; i < 4; ++i)
        if (auto channel = device.GetChannel(i))
            channels.push_back(std::move(channel));
    return channels;
}

}  // namespace

CDevConfigPane::CDevConfigPane(ui::WindowHandle parent, RelayDeviceList& devices, int32_t selectedId,
                               Defaults defaults)
    : ui::Dialog(kTemplateId, parent),
      m_devices(devices),
      m_preselected(selectedId),
      m_defaults(std::move(defaults)),
      m_dvsPage(*this),
      m_channelPage(*this),
      m_cameraPage(*this)
{
    onCommand(ui::BN_CLICKED, kAdd, [this] { OnAdd(); });
    onCommand(ui::BN_CLICKED, kDelete, [this] { OnDelete(); });
    onCommand(ui::BN_CLICKED, kDeleteAll, [this] { OnDeleteAll(); });
    onNotify(ui::NM_CLICK, kTree, [this](const ui::NotifyHeader& h) { return OnTreeClick(h); });
}

CDevConfigPane::~CDevConfigPane() = default;

bool CDevConfigPane::onInitDialog()
{
    CLanguage2::instance()->TranslateDialog(handle(), kTemplateId);
    // Taken after the translation, since ShowPage builds its titles from this text: the caption
    // alone, or followed by "(12)" for device 12.
    m_caption = getWindowText();
    const ui::Rect client = getClientRect();
    const int w = client.width();
    const int h = client.height();
    ui::setWindowPos(getDlgItem(kTree), ui::WindowHandle::None, 1, 30, w / 3 - 1, h - 61, ui::SWP_NOZORDER);
    // In a client area of 900 by 600 the tree spans x 1 to 300, and the pages start at 306 with a
    // width of 593; both begin at y 30 and are 539 high.
    const int x = w / 3 + 6;
    for (CDevicePropertyPage* page : {static_cast<CDevicePropertyPage*>(&m_dvsPage),
                                      static_cast<CDevicePropertyPage*>(&m_channelPage),
                                      static_cast<CDevicePropertyPage*>(&m_cameraPage)}) {
        page->Create(handle());
        page->moveWindow(x, 30, w - x - 1, h - 61);
        page->showWindow(ui::SW_HIDE);
    }
    FillTree();
    ShowPage(m_preselected);
    centerWindow();
    return true;
}

// Returns null for 0 and for an ID the list does not hold. The copied shared pointer keeps the
// device alive after the callback, even if the list drops it meanwhile.
std::shared_ptr<CIDevice> CDevConfigPane::DeviceOf(int32_t id) const
{
    std::shared_ptr<CIDevice> found;
    if (id == 0)
        return found;
    m_devices.WithDevices([&](const auto& map) {
        const auto it = map.find(id);
        if (it != map.end())
            found = it->second;
    });
    return found;
}

void CDevConfigPane::FillTree()
{
    const ui::TreeCtrl tree = Tree();
    tree.setImageList(RelayIconList({190, 191, 192, 227, 242, 320}), ui::TVSIL_NORMAL);
    m_dvsRoot = tree.insertItem(tr(textids::relayhub::kDVS), kImageDvsRoot, kImageDvsRoot);
    m_cameraRoot = tree.insertItem(tr(textids::relayhub::kIPCamera), kImageCameraRoot, kImageCameraRoot);
    // The devices are copied out first, so the tree work runs outside the WithDevices callback.
    // Just video servers and cameras get a row of their own here; channels come in below their
    // server through AppendDevice.
    std::vector<std::shared_ptr<CIDevice>> devices;
    m_devices.WithDevices([&](const auto& map) {
        for (const auto& [id, device] : map)
            if (device->GetType() == kTypeDvs || device->GetType() == kTypeCamera)
                devices.push_back(device);
    });
    for (const auto& device : devices)
        AppendDevice(*device);
    tree.expand(m_dvsRoot, ui::TVE_EXPAND);
    tree.expand(m_cameraRoot, ui::TVE_EXPAND);
    if (const ui::TreeItem item = FindItem(m_preselected)) {
        tree.selectItem(item);
        tree.ensureVisible(item);
        m_selected = item;
    }
}

ui::TreeItem CDevConfigPane::AppendDevice(const CIDevice& device)
{
    const ui::TreeCtrl tree = Tree();
    const bool dvs = device.GetType() == kTypeDvs;
    const ui::TreeItem root = dvs ? m_dvsRoot : m_cameraRoot;
    const int image = dvs ? kImageDvs : kImageCamera;
    const ui::TreeItem item = tree.insertItem(Q(device.GetName()), image, image, root);
    // The row is tied to its device by ID and not by pointer, so for a device no longer in the
    // list DeviceOf gives null instead of a dead object.
    tree.setItemData(item, static_cast<std::uintptr_t>(device.GetID()));
    for (const auto& channel : Channels(device)) {
        const ui::TreeItem child = tree.insertItem(Q(channel->GetName()), kImageCamera, kImageCamera, item);
        tree.setItemData(child, static_cast<std::uintptr_t>(channel->GetID()));
    }
    tree.expand(item, ui::TVE_EXPAND);
    return item;
}

// Searches two levels, the devices below each root and then their channels; 0 means no row. The
// roots themselves are not compared, as no ID was stored on them.
ui::TreeItem CDevConfigPane::FindItem(int32_t id) const
{
    if (id == 0)
        return 0;
    const ui::TreeCtrl tree = Tree();
    for (const ui::TreeItem root : {m_dvsRoot, m_cameraRoot})
        for (ui::TreeItem item = tree.getChildItem(root); item; item = tree.getNextSiblingItem(item)) {
            if (static_cast<int32_t>(tree.getItemData(item)) == id)
                return item;
            for (ui::TreeItem child = tree.getChildItem(item); child; child = tree.getNextSiblingItem(child))
                if (static_cast<int32_t>(tree.getItemData(child)) == id)
                    return child;
        }
    return 0;
}

// An ID of 0 or one not in the list hides the current page and restores the plain caption. For a
// channel the Delete button stays as it was.
void CDevConfigPane::ShowPage(int32_t id)
{
    const std::shared_ptr<CIDevice> device = DeviceOf(id);
    CDevicePropertyPage* page = nullptr;
    if (!device) {
        setWindowText(m_caption);
    } else {
        setWindowText(m_caption + QStringLiteral("(%1)").arg(device->GetID()));
        switch (device->GetType()) {
        case kTypeDvs:
            EnableButton(kDelete, true);
            page = &m_dvsPage;
            break;
        case kTypeChannel:
            page = &m_channelPage;
            break;
        case kTypeCamera:
            EnableButton(kDelete, true);
            page = &m_cameraPage;
            break;
        default:
            return;
        }
        // Has to come before the test for an unchanged page: two cameras share m_cameraPage, and a
        // move from one to the other would otherwise leave the first one's device on it.
        page->SetDevice(device);
    }
    if (page == m_page)
        return;
    if (m_page)
        m_page->showWindow(ui::SW_HIDE);
    m_page = page;
    if (m_page)
        m_page->showWindow(ui::SW_SHOW);
}

ui::LResult CDevConfigPane::OnTreeClick(const ui::NotifyHeader& header)
{
    const auto& nm = reinterpret_cast<const ui::NmTreeView&>(header);
    const ui::TreeCtrl tree = Tree();
    const ui::TreeItem item = tree.hitTest(nm.ptDrag);
    if (!item || item == m_selected)
        return 0;
    m_selected = item;
    tree.selectItem(item);
    // A row without a parent is one of the two roots, which stand for a kind of device and have no
    // ID to look up.
    if (!tree.getParentItem(item)) {
        EnableButton(kDelete, false);
        ShowPage(0);
        return 0;
    }
    const auto id = static_cast<int32_t>(tree.getItemData(item));
    const std::shared_ptr<CIDevice> device = DeviceOf(id);
    // Channels cannot be deleted on their own here, so the button goes off for them, as it does
    // for a row whose device is gone.
    EnableButton(kDelete, device && device->GetType() != kTypeChannel);
    ShowPage(id);
    return 0;
}

void CDevConfigPane::OnAdd()
{
    CAddDev dlg(handle(), m_devices, m_defaults.user, m_defaults.password);
    if (dlg.doModal() != ui::IDOK)
        return;
    const CAddDev::Fields& fields = dlg.Result();
    // A video server counts once for itself and once for each channel, so four channels need five
    // entries; a camera needs one. The limit is tested before CreateDevice draws IDs from the
    // list.
    const size_t entries = 1 + (fields.type == kTypeDvs ? size_t(fields.channelCount) : 0);
    if (!m_devices.FitsEntryLimit(entries)) {
        ui::messageBox(handle(), tr(textids::relayhub::kAtMost200Devices), ui::appTitle(), ui::MB_OK);
        return;
    }
    const std::shared_ptr<CIDevice> device = dlg.CreateDevice();
    if (!m_devices.AddDevice(device)) {
        ui::messageBox(handle(), tr(textids::relayhub::kDatabaseOperationFailed329), ui::MB_OK);
        return;
    }
    AppendDevice(*device);
    Tree().expand(device->GetType() == kTypeDvs ? m_dvsRoot : m_cameraRoot, ui::TVE_EXPAND);
}

void CDevConfigPane::OnDelete()
{
    const ui::TreeCtrl tree = Tree();
    if (!m_selected || !tree.getParentItem(m_selected))
        return;
    const auto id = static_cast<int32_t>(tree.getItemData(m_selected));
    const std::shared_ptr<CIDevice> device = DeviceOf(id);
    if (!device || device->GetType() == kTypeChannel)
        return;
    if (ui::messageBox(handle(), tr(textids::relayhub::kDeleteThisDevice), ui::appTitle(),
                       ui::MB_OKCANCEL | ui::MB_ICONWARNING) != ui::IDOK)
        return;
    // Read while the row still exists; after deleteItem its parent could no longer be asked for.
    const ui::TreeItem root = tree.getParentItem(m_selected);
    if (!m_devices.DeleteDevice(id, true)) {
        ui::messageBox(handle(), tr(textids::relayhub::kDatabaseOperationFailed329), ui::MB_OK);
        return;
    }
    tree.deleteItem(m_selected);
    tree.expand(root, ui::TVE_EXPAND);
    m_selected = 0;
    EnableButton(kDelete, false);
    ShowPage(0);
}

void CDevConfigPane::OnDeleteAll()
{
    if (ui::messageBox(handle(), tr(textids::relayhub::kDeleteAllDevices), ui::appTitle(),
                       ui::MB_OKCANCEL | ui::MB_ICONWARNING) != ui::IDOK)
        return;
    const ui::TreeCtrl tree = Tree();
    ui::WaitCursor wait;
    for (const ui::TreeItem root : {m_dvsRoot, m_cameraRoot}) {
        for (ui::TreeItem item = tree.getChildItem(root); item;) {
            // The next row is fetched before the current one may be deleted. A device the list
            // fails to delete keeps its row, and the loop goes on with the next.
            const ui::TreeItem next = tree.getNextSiblingItem(item);
            if (m_devices.DeleteDevice(static_cast<int32_t>(tree.getItemData(item)), true))
                tree.deleteItem(item);
            item = next;
        }
    }
    ShowPage(0);
    m_selected = 0;
    EnableButton(kDelete, false);
    EnableButton(kDeleteAll, false);
}

bool CDevConfigPane::IsNameFree(const std::string& name) const { return m_devices.IsNameFree(name) != 0; }

bool CDevConfigPane::IsAddressFree(const std::string& host, int rtspPort, int32_t ownId) const
{
    return m_devices.IsAddressFree(host, rtspPort, ownId) != 0;
}

bool CDevConfigPane::OnDeviceChanged(int32_t id, const std::function<void(CIDevice&)>& change)
{
    const std::shared_ptr<CIDevice> device = DeviceOf(id);
    if (!device)
        return false;
    const bool stored = m_devices.UpdateDevice(id, change) != 0;
    // The flags are read after UpdateDevice, and a changed name reaches the tree whether or not
    // storing succeeded. They are then cleared, so that the next edit starts with none set.
    if (device->GetDeviceRecord().changes & kChangeName)
        if (const ui::TreeItem item = FindItem(id))
            Tree().setItemText(item, Q(device->GetName()));
    device->GetDeviceRecord().changes = 0;
    if (!stored)
        ui::messageBox(handle(), tr(textids::relayhub::kDatabaseOperationFailed329), ui::MB_OK);
    return stored;
}

void CDevConfigPane::EnableButton(int id, bool enable) { ui::ControlRef(getDlgItem(id)).enableWindow(enable); }

ui::LResult CDevConfigPane::windowProc(ui::MsgId message, ui::WParam w, ui::LParam l)
{
    // The pages' windows are destroyed ahead of the base class's handling of the close; the handle
    // test passes over a page that has no window.
    if (message == ui::WM_CLOSE)
        for (CDevicePropertyPage* page : {static_cast<CDevicePropertyPage*>(&m_dvsPage),
                                          static_cast<CDevicePropertyPage*>(&m_channelPage),
                                          static_cast<CDevicePropertyPage*>(&m_cameraPage)})
            if (page->handle() != ui::WindowHandle::None)
                page->destroyWindow();
    return ui::Dialog::windowProc(message, w, l);
}

}  // namespace relayhub
