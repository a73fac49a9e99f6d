/*
 * Moves camera and channel rows between a list of free devices and the member list of one chosen
 * group. onInitDialog fills both lists and the group box; after that OnAdd and OnRemove change the
 * slot in memory, shift the rows and hand the slot's earlier state to Save, which puts it back if
 * the store refuses. Rows carry plain pointers to devices owned by the device map, so a device
 * must outlive its rows. Slot numbers travel as item data of the group box.
 */
#include "client/dialogs/CGroupConfig.h"

#include <algorithm>
#include <vector>

#include "devicemodel/CIDevice.h"
#include "devicemodel/DeviceMap.h"
#include "lang/CLanguage2.h"
#include "toolkit/Translate.h"
#include "ui/Codes.h"
#include "ui/controls/ComboBox.h"
#include "ui/controls/ListCtrl.h"

namespace client {

namespace {

constexpr int kTextDvs = 151;
constexpr int kTextPaneRoot = 153;
constexpr int kTextDevice = 175;
constexpr int kTextIpCamera = 239;
constexpr int kTextRelayServer = 265;
constexpr int kTextDeviceType = 301;
constexpr int kTextRecorder = 361;

// The two texts of a source's row; empty for a device that is no source.
std::pair<QString, QString> RowTexts(const devicemodel::CIDevice& device)
{
    // A camera stands for itself; a channel is shown with its parent's name in front, so channel
    // "Gate" of "Yard" reads "Yard Gate". A channel without a parent gets the empty pair too.
    const QString name = QString::fromStdU16String(device.GetName());
    if (device.GetType() == devicemodel::kDeviceIpCamera) return {tr(kTextIpCamera), name};
    const devicemodel::CIDevice* parent = device.GetType() == devicemodel::kDeviceChannel ? device.GetParent() : nullptr;
    if (!parent) return {};
    const int kind = parent->GetType() == devicemodel::kDeviceRelayServer ? kTextRelayServer
                     : parent->GetType() == devicemodel::kDeviceDvs       ? kTextDvs
                                                                          : kTextRecorder;
    return {tr(kind), QString::fromStdU16String(parent->GetName()) + QLatin1Char(' ') + name};
}

}  // namespace

// The clamp keeps slot numbers inside GroupSlots. A count of 0 or less leaves the group box empty,
// so SelectedSlot gives -1 and both buttons do nothing.
CGroupConfig::CGroupConfig(ui::WindowHandle parent, const devicemodel::DeviceMap& devices, devicemodel::GroupSlots& groups, int paneCount)
    : ui::Dialog(kTemplateId, parent),
      m_devices(devices),
      m_groups(groups),
      m_paneCount(std::clamp(paneCount, 0, devicemodel::GroupSlots::kSlotCount / devicemodel::GroupSlots::kSlotsPerPane))
{
    onCommand(ui::BN_CLICKED, kAdd, [this] { OnAdd(); });
    onCommand(ui::BN_CLICKED, kRemove, [this] { OnRemove(); });
    onCommand(ui::CBN_SELCHANGE, kGroup, [this] { FillMembers(); });
}

bool CGroupConfig::IsDeviceInAnyGroup(uint32_t deviceId) const
{
    // The place holds the slot above its low 8 bits: 0x0503 is slot 5. A device held only by a
    // group of a pane that is gone counts as free and is offered again.
    const uint32_t place = m_groups.FindDeviceGroup(deviceId);
    // The lowest slot holding it decides: slots of panes that exist come first.
    return place != devicemodel::GroupSlots::kNoGroup &&
           static_cast<int>(place >> 8) < m_paneCount * devicemodel::GroupSlots::kSlotsPerPane;
}

int CGroupConfig::SelectedSlot() const
{
    const ui::ComboBox groups(getDlgItem(kGroup));
    const int index = groups.getCurSel();
    return index < 0 ? -1 : static_cast<int>(groups.getItemData(index));
}

void CGroupConfig::AppendRow(int list, devicemodel::CIDevice* device) const
{
    const auto [kind, name] = RowTexts(*device);
    if (kind.isEmpty()) return;
    const ui::ListCtrl rows(getDlgItem(list));
    const int row = rows.insertItem(rows.getItemCount(), kind);
    rows.setItemText(row, 1, name);
    // OnAdd and OnRemove turn this back into the device, so a row needs no lookup by its text.
    rows.setItemData(row, reinterpret_cast<std::uintptr_t>(device));
}

bool CGroupConfig::onInitDialog()
{
    CLanguage2::instance()->TranslateDialog(handle(), kTemplateId);
    for (int id : {kAvailable, kMembers}) {
        const ui::ListCtrl list(getDlgItem(id));
        list.setExtendedStyle(ui::LVS_EX_GRIDLINES | ui::LVS_EX_FULLROWSELECT);
        list.insertColumn(0, tr(kTextDeviceType), ui::LVCFMT_LEFT, 100);
        list.insertColumn(1, tr(kTextDevice), ui::LVCFMT_LEFT, 180);
    }
    FillAvailable();

    const ui::ComboBox groups(getDlgItem(kGroup));
    for (int p = 0; p < m_paneCount; ++p) {
        QString pane = tr(kTextPaneRoot);
        // Panes are numbered from two panes on: with "Pane" as the pane text, group "Night" of the
        // second pane reads "Pane-2-Night", and of a single pane "Pane-Night".
        if (m_paneCount >= 2) pane = QStringLiteral("%1-%2").arg(pane).arg(p + 1);
        for (int s = p * devicemodel::GroupSlots::kSlotsPerPane; s < (p + 1) * devicemodel::GroupSlots::kSlotsPerPane; ++s) {
            const int index =
                groups.addString(QStringLiteral("%1-%2").arg(pane, QString::fromStdU16String(m_groups[s].GroupName)));
            groups.setItemData(index, static_cast<std::uintptr_t>(s));
        }
    }
    groups.setCurSel(0);
    // The selection above is made by code, so the members are filled here and not left to the
    // selection handler.
    FillMembers();
    return true;
}

void CGroupConfig::FillAvailable()
{
    const ui::ListCtrl available(getDlgItem(kAvailable));
    available.deleteAllItems();
    for (const auto& [id, device] : m_devices.Devices())
        if (!IsDeviceInAnyGroup(id)) AppendRow(kAvailable, device.get());
}

void CGroupConfig::FillMembers()
{
    const ui::ListCtrl members(getDlgItem(kMembers));
    members.deleteAllItems();
    const int slot = SelectedSlot();
    if (slot < 0) return;
    // An ID without a device stays in the slot but gets no row, so a row number is no index into
    // members.
    for (uint32_t id : m_groups[slot].members)
        if (devicemodel::CIDevice* device = m_devices.Find(id)) AppendRow(kMembers, device);
}

void CGroupConfig::OnAdd()
{
    const int slot = SelectedSlot();
    if (slot < 0) return;
    const ui::ListCtrl available(getDlgItem(kAvailable));
    const devicemodel::GroupSlot before = m_groups[slot];
    std::vector<int> moved;
    for (int row = available.getNextItem(-1, ui::LVNI_SELECTED); row >= 0;
         row = available.getNextItem(row, ui::LVNI_SELECTED)) {
        auto* device = reinterpret_cast<devicemodel::CIDevice*>(available.getItemData(row));
        // Tested for each row against the slots as they are now, so a device pushed in an earlier
        // turn is not added twice.
        if (!device || IsDeviceInAnyGroup(device->GetID())) continue;
        m_groups[slot].members.push_back(device->GetID());
        AppendRow(kMembers, device);
        moved.push_back(row);
    }
    // Deleted after the walk and from the highest row down: with rows 1 and 3 moved, deleting 1
    // first would turn row 3 into row 2, and the wrong row would go.
    for (auto it = moved.rbegin(); it != moved.rend(); ++it) available.deleteItem(*it);
    if (!moved.empty()) Save(slot, before);
}

void CGroupConfig::OnRemove()
{
    const int slot = SelectedSlot();
    if (slot < 0) return;
    const ui::ListCtrl members(getDlgItem(kMembers));
    std::vector<int> selected;
    for (int row = members.getNextItem(-1, ui::LVNI_SELECTED); row >= 0;
         row = members.getNextItem(row, ui::LVNI_SELECTED))
        selected.push_back(row);
    devicemodel::GroupSlot& group = m_groups[slot];
    const devicemodel::GroupSlot before = group;
    // From the bottom up, so the row numbers collected above stay right; the device pointer is
    // read before its row is deleted.
    for (auto it = selected.rbegin(); it != selected.rend(); ++it) {
        auto* device = reinterpret_cast<devicemodel::CIDevice*>(members.getItemData(*it));
        // By ID: members whose device is gone have no row.
        if (device) {
            const auto member = std::find(group.members.begin(), group.members.end(), device->GetID());
            if (member != group.members.end()) group.members.erase(member);
        }
        // An emptied group loses its patrol flag, the rule the group tree keeps as well.
        if (group.members.empty()) group.Is_Patrol = 0;
        members.deleteItem(*it);
        if (device) AppendRow(kAvailable, device);
    }
    Save(slot, before);
}

void CGroupConfig::Save(int slot, const devicemodel::GroupSlot& before)
{
    if (m_groups.SaveGroup(slot, false)) {
        // Stays set once a save went through, even if a later one is refused.
        m_changed = true;
        return;
    }
    // The table kept the group as it was (SaveGroup told the operator): so
    // do the slot and both lists.
    m_groups[slot] = before;
    // Both lists derive from the slots, so refilling them after the restore takes back the rows
    // already moved.
    FillAvailable();
    FillMembers();
}

}  // namespace client
