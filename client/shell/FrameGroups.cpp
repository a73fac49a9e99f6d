/*
 * Requests from the group tree and the live-view panes are turned here into work on the group
 * slots, the tree and the panes, with the host supplying all of them but the slots. A slot is
 * addressed by one number, pane times 10 plus position, which is split and joined in several
 * methods. OpenGroup posts no work itself but sends the frame a message that OnMessage answers.
 */
#include "client/shell/FrameGroups.h"

#include <ctime>

#include "client/dialogs/CGroupConfig.h"
#include "client/dialogs/CGroupProperty.h"
#include "client/liveview/CVideoPane.h"
#include "devicemodel/IOperationLog.h"
#include "devicemodel/OperatorRights.h"
#include "store/AccessDb.h"
#include "toolkit/Translate.h"
#include "ui/Cursor.h"

namespace {

constexpr int kTextModify = 155;
constexpr int kTextGroup = 184;

}  // namespace

FrameGroups::FrameGroups(Host& host, devicemodel::GroupSlots::Services services)
    : m_host(host), m_slots(tarvo::store::SystemDatabase(), services)
{
}

client::CGroupTree& FrameGroups::Tree() { return m_host.GroupTree(); }

void FrameGroups::FillGroupTree() { Tree().FillGroupTree(); }

std::optional<ui::LResult> FrameGroups::OnMessage(ui::MsgId message, ui::WParam w, ui::LParam)
{
    // An empty result leaves other messages to the frame.
    if (message != kMsgOpenGroup) return std::nullopt;
    const auto value = static_cast<unsigned>(w);
    {
        // The inner block limits the wait cursor to stopping the old view; it is gone before the
        // new group opens.
        ui::WaitCursor wait;
        m_host.StopPaneLiveView(static_cast<int>(value / 10));
    }
    // A value of 23 means pane 2 and slot 3. The pane is stopped first and then opened only if its
    // index is in range and the pane exists.
    const int pane = static_cast<int>(w) / 10;
    if (pane >= 0 && pane < m_host.PaneCount())
        if (client::CVideoPane* p = m_host.LivePane(pane))
            p->OpenPaneGroup(static_cast<int>(w) - pane * 10);
    return 0;
}

void FrameGroups::OnGroupConfig()
{
    if (!CheckRight(devicemodel::kRightDeviceConfig, true)) return;
    client::CGroupConfig dialog(m_host.FrameWindow(), m_host.Devices(), m_slots, PaneCount());
    dialog.doModal();
    if (dialog.Changed()) {
        // The old items are removed before refilling; an unchanged configuration leaves the tree
        // alone.
        Tree().deleteAllItems();
        FillGroupTree();
    }
}

void FrameGroups::RemoveDeviceFromGroups(uint32_t deviceId)
{
    // The slots change first and report where the device was, and that place picks the tree item
    // to remove. A device in no group gives no place, and the tree is not touched.
    if (const auto place = m_slots.RemoveDeviceFromGroups(deviceId)) Tree().RemoveMemberItem(place->slot, place->position);
}

int FrameGroups::PlayMode() { return m_host.PlayMode(); }

int FrameGroups::PaneCount() { return m_host.PaneCount(); }

bool FrameGroups::HasDevice(uint32_t deviceId) { return m_host.FindDevice(deviceId) != nullptr; }

std::u16string FrameGroups::GetDeviceName(uint32_t deviceId) { return m_host.GetDeviceName(deviceId); }

bool FrameGroups::CheckRight(uint32_t right, bool showMessage) { return m_host.CheckRight(right, showMessage); }

void FrameGroups::OpenGroup(uintptr_t slot) { ui::sendMessage(m_host.FrameWindow(), kMsgOpenGroup, slot, 0); }

void FrameGroups::SelectPaneGroup(int direction, int value)
{
    ui::WaitCursor wait;
    // Same packing as in OnMessage: 47 gives pane 4 and passes on the remainder 7.
    const int pane = value / 10;
    if (client::CVideoPane* p = m_host.LivePane(pane)) p->SelectPaneGroup(direction, value - pane * 10);
}

bool FrameGroups::EditGroupProperties(devicemodel::GroupSlot& slot)
{
    client::CGroupProperty dialog(Tree().handle(), slot);
    // Any answer but OK returns before CopyTo, so the dialog's values are copied into the slot
    // only on OK.
    if (dialog.doModal() != ui::IDOK) return false;
    dialog.CopyTo(slot);
    return true;
}

void FrameGroups::LogGroupChange(const std::u16string& groupName)
{
    devicemodel::OperationLogRecord entry;
    entry.time = static_cast<int64_t>(std::time(nullptr));
    entry.user = m_host.OperationLog().LoggedInUser();
    entry.operation = tr(kTextModify).toStdU16String();
    // The detail is the operation text, the word for a group and the name in quotes, in the
    // language in use when the entry is written.
    entry.detail = entry.operation + u" " + tr(kTextGroup).toStdU16String() + u" \"" + groupName + u"\"";
    m_host.OperationLog().WriteOperationLog(entry, kMailGroups);
}

devicemodel::GroupSlot* FrameGroups::Slot(int32_t paneIndex, int32_t slot) { return m_slots.Slot(paneIndex, slot); }

void FrameGroups::SetGroupImage(const devicemodel::GroupSlot& group, int32_t image)
{
    const int index = m_slots.IndexOf(group);
    // The flat index is split back into pane and position: 37 is pane 3, position 7. The tree may
    // have no item there, hence the test before the image is set.
    const ui::TreeItem item = Tree().GetGroupItem(index / 10, index % 10);
    if (item) Tree().setItemImage(item, image, image);
}

void FrameGroups::MembersReordered(const devicemodel::GroupSlot& group)
{
    const int index = m_slots.IndexOf(group);
    // The tree is brought into the new order, and then the same index saves the group.
    Tree().ReorderMembers(index / 10, index % 10);
    m_slots.SaveGroup(index, false);
}
