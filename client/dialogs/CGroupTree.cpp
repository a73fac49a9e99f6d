/*
 * Shows panes, their groups and the groups' members as a three-level tree, and lets the operator
 * add, move and remove members and edit groups. A group item's data is its slot number, a member
 * item's data its position in the slot's member list, so tree and slots must change together.
 * Edits follow one path: copy the slots concerned, change slots and items, renumber, then call
 * Save, which restores both from the copies if the store refuses. m_clicked holds the item that
 * menu commands act on; m_dragItem marks a member drag begun in this tree and decides how a drop
 * is read.
 */
#include "client/dialogs/CGroupTree.h"

#include <QPixmap>
#include <algorithm>

#include "devicemodel/OperatorRights.h"
#include "lang/CLanguage2.h"
#include "sharedwindows/DeviceMenu.h"
#include "toolkit/CMenuEx.h"
#include "toolkit/Skin.h"
#include "toolkit/Translate.h"
#include "ui/CmdUI.h"
#include "ui/Codes.h"
#include "ui/DeviceDrag.h"
#include "ui/Dispatcher.h"
#include "ui/DropTarget.h"
#include "ui/Menu.h"
#include "ui/MessageBox.h"
#include "ui/Messages.h"

namespace client {

namespace {

constexpr std::uint32_t kStyle = ui::WS_CHILD | ui::WS_VISIBLE | ui::TVS_HASBUTTONS | ui::TVS_HASLINES |
                                 ui::TVS_LINESATROOT | ui::TVS_SHOWSELALWAYS;
// Skin images of the image list: groups, members, the group a pane shows.
constexpr int kSkinImages[] = {65, 59, 66};
constexpr int kTextPaneRoot = 153;
constexpr int kTextInGroup = 195;
constexpr int kTextGroupFull = 196;
constexpr int kTextRemoveMember = 197;
constexpr int kTextWarning = 199;
constexpr int kTextRemoveAll = 200;
constexpr int kPopupMember = 1;
constexpr int kPopupGroup = 2;
// Colour values hold blue in the high byte (0x00BBGGRR), so this is blue and not red.
constexpr ui::ColorRef kInsertMarkBlue = 0xFF0000;

// Both modes block drops, member drags and the member menu. Switching groups through
// SelectPaneGroup tests for mode 2 alone.
bool Patrolling(int mode) { return mode == 2 || mode == 3; }

// The root item of a pane: with several panes numbered from 1.
QString PaneRootText(int pane, int panes)
{
    const QString text = tr(kTextPaneRoot);
    return panes >= 2 ? QStringLiteral("%1-%2").arg(text).arg(pane + 1) : text;
}

}  // namespace

CGroupTree::CGroupTree(IGroupTreeFrame& frame, devicemodel::GroupSlots& groups) : m_frame(frame), m_slots(groups)
{
    // The commands act on m_clicked, set when the menu opens. Code here that deletes a member item
    // clears m_clicked if it points there, so the handlers test it before use.
    onCommand(kCmdGroupRemoveMember, [this] { OnRemoveMember(); });
    onCommand(kCmdGroupPlay, [this] {
        if (m_clicked) m_frame.OpenGroup(getItemData(m_clicked));
    });
    onCommand(kCmdGroupRemoveAll, [this] { OnRemoveAll(); });
    onCommand(kCmdGroupProperties, [this] { OnProperties(); });
    onCommand(kCmdGroupPatrolTo, [this] {
        if (m_clicked && m_frame.PlayMode() == 2) m_frame.SelectPaneGroup(2, static_cast<int>(getItemData(m_clicked)));
    });
    // Group commands grey out while a patrol runs; patrolling to a group
    // only then.
    for (unsigned id : {kCmdGroupPlay, kCmdGroupRemoveAll, kCmdGroupProperties})
        onUpdateCommandUI(id, [this](ui::CmdUI& ui) { ui.enable(!Patrolling(m_frame.PlayMode())); });
    onUpdateCommandUI(kCmdGroupPatrolTo, [this](ui::CmdUI& ui) { ui.enable(Patrolling(m_frame.PlayMode())); });
}

// The window goes while this object and its members are still whole, since messages sent during
// the destruction may reach windowProc.
CGroupTree::~CGroupTree() { destroyWindow(); }

bool CGroupTree::Create(const ui::Rect& rect, ui::WindowHandle parent)
{
    return create(kStyle, rect, parent, kWindowId);
}

int CGroupTree::Level(ui::TreeItem item) const
{
    // Counts the steps up to the root: a pane gives 0, a group 1, a member 2, and a null item -1.
    int level = -1;
    for (ui::TreeItem i = item; i; i = getParentItem(i)) ++level;
    return level;
}

QString CGroupTree::GroupText(int slot) const
{
    const devicemodel::GroupSlot& g = m_slots[slot];
    return QStringLiteral("%1 [%2]").arg(QString::fromStdU16String(g.GroupName)).arg(g.members.size());
}

ui::TreeItem CGroupTree::InsertMember(ui::TreeItem group, ui::TreeItem after, uint32_t deviceId, int position)
{
    const ui::TreeItem item = insertItem(QString::fromStdU16String(m_frame.GetDeviceName(deviceId)), kImageMember,
                                         kImageMember, group, after);
    // The position is the index into the slot's members; the edits read it back to find the entry
    // to erase or insert after.
    if (item) setItemData(item, static_cast<std::uintptr_t>(position));
    return item;
}

void CGroupTree::FillGroupTree()
{
    // The cap keeps slot numbers inside GroupSlots. Items are only appended, so the tree has to be
    // empty before this runs.
    const int panes = std::min(m_frame.PaneCount(), devicemodel::GroupSlots::kSlotCount / devicemodel::GroupSlots::kSlotsPerPane);
    for (int p = 0; p < panes; ++p) {
        const ui::TreeItem root = insertItem(PaneRootText(p, panes), kImageGroup, kImageGroup);
        for (int s = p * devicemodel::GroupSlots::kSlotsPerPane; s < (p + 1) * devicemodel::GroupSlots::kSlotsPerPane; ++s) {
            const ui::TreeItem group = insertItem(GroupText(s), kImageGroup, kImageGroup, root);
            // SlotOf relies on this number. Groups are inserted in slot order, which GetGroupItem
            // needs for counting siblings.
            setItemData(group, static_cast<std::uintptr_t>(s));
            const auto& members = m_slots[s].members;
            for (size_t i = 0; i < members.size(); ++i)
                InsertMember(group, ui::TVI_LAST, members[i], static_cast<int>(i));
        }
    }
}

void CGroupTree::RetranslateTexts()
{
    // Counted from the tree first, because the text depends on the total: one root has no number,
    // two or more have. Group and member texts are names and need no translation.
    int panes = 0;
    for (ui::TreeItem root = getRootItem(); root; root = getNextSiblingItem(root)) ++panes;
    int pane = 0;
    for (ui::TreeItem root = getRootItem(); root; root = getNextSiblingItem(root))
        setItemText(root, PaneRootText(pane++, panes));
}

void CGroupTree::UpdateGroupText(ui::TreeItem group)
{
    if (!group) return;
    std::uintptr_t position = 0;
    // Inserting or deleting a member shifts those behind it, so the positions are dealt out again
    // from 0. The slot must be changed before this call, since the text takes its count from
    // there.
    for (ui::TreeItem i = getChildItem(group); i; i = getNextSiblingItem(i)) setItemData(i, position++);
    setItemText(group, GroupText(SlotOf(group)));
}

ui::TreeItem CGroupTree::GetMemberItem(int slot, int position) const
{
    if (slot < 0 || position < 0) return 0;
    // Finds the item by counting siblings, not by item data, so it also works while positions are
    // stale. A position past the last member runs off the end and gives 0.
    const ui::TreeItem group = GetGroupItem(slot / devicemodel::GroupSlots::kSlotsPerPane, slot % devicemodel::GroupSlots::kSlotsPerPane);
    ui::TreeItem item = group ? getChildItem(group) : 0;
    for (int i = 0; item && i < position; ++i) item = getNextSiblingItem(item);
    return item;
}

ui::TreeItem CGroupTree::GetGroupItem(int pane, int slotInPane) const
{
    if (pane < 0 || slotInPane < 0) return 0;
    ui::TreeItem root = getRootItem();
    for (int i = 0; root && i < pane; ++i) root = getNextSiblingItem(root);
    ui::TreeItem group = root ? getChildItem(root) : 0;
    for (int i = 0; group && i < slotInPane; ++i) group = getNextSiblingItem(group);
    return group;
}

void CGroupTree::SetMemberText(int slot, int position, const std::u16string& text)
{
    if (const ui::TreeItem item = GetMemberItem(slot, position)) setItemText(item, QString::fromStdU16String(text));
}

void CGroupTree::ReorderMembers(int pane, int slotInPane)
{
    const ui::TreeItem group = GetGroupItem(pane, slotInPane);
    devicemodel::GroupSlot* slot = m_slots.Slot(pane, slotInPane);
    if (!group || !slot) return;
    // Rebuilds the children from the slot's list. The group's own text is left alone, so a caller
    // that changed the number of members must set it too.
    while (const ui::TreeItem child = getChildItem(group)) {
        if (child == m_clicked) m_clicked = 0;
        deleteItem(child);
    }
    for (size_t i = 0; i < slot->members.size(); ++i)
        InsertMember(group, ui::TVI_LAST, slot->members[i], static_cast<int>(i));
}

void CGroupTree::RemoveMemberItem(int slot, int position)
{
    const ui::TreeItem item = GetMemberItem(slot, position);
    if (!item) return;
    // The parent is fetched before the item is deleted. Only the tree changes here; the slot's
    // list must have lost the member already, or the count shown would be one too high.
    const ui::TreeItem group = getParentItem(item);
    if (item == m_clicked) m_clicked = 0;
    deleteItem(item);
    UpdateGroupText(group);
}

bool CGroupTree::Full(int slot)
{
    // Besides answering, this tells the operator, so it is called just when a member is about to
    // be added.
    if (m_slots[slot].members.size() < kMaxMembers) return false;
    ui::messageBox(handle(), tr(kTextGroupFull), ui::MB_OK);
    return true;
}

// Tested last in the edit conditions, so the right is asked for once there is a suitable item to
// act on.
bool CGroupTree::CanEdit() { return m_frame.CheckRight(devicemodel::kRightDeviceConfig, true); }

bool CGroupTree::Save(const std::vector<std::pair<int, devicemodel::GroupSlot>>& before, bool groupRowOnly)
{
    // The copies also name the changed slots. They all go to one SaveGroups call, so a move
    // between two groups is accepted or refused as a whole.
    std::vector<int> changed;
    for (const auto& entry : before) changed.push_back(entry.first);
    if (m_slots.SaveGroups(changed, groupRowOnly)) return true;
    // The rows kept their values: so do the slots and their items.
    for (const auto& [slot, kept] : before) {
        m_slots[slot] = kept;
        const int pane = slot / devicemodel::GroupSlots::kSlotsPerPane, inPane = slot % devicemodel::GroupSlots::kSlotsPerPane;
        ReorderMembers(pane, inPane);
        if (const ui::TreeItem group = GetGroupItem(pane, inPane)) setItemText(group, GroupText(slot));
    }
    return false;
}

void CGroupTree::AddDeviceAt(uint32_t deviceId, ui::Point client)
{
    if (Patrolling(m_frame.PlayMode())) return;
    const ui::TreeItem hit = hitTest(client);
    if (!hit || !CanEdit()) return;

    std::vector<std::pair<int, devicemodel::GroupSlot>> before;
    const uint32_t place = m_slots.FindDeviceGroup(deviceId);
    if (place != devicemodel::GroupSlots::kNoGroup) {
        // The place is slot and position in one number: 0x0302 is slot 3, position 2.
        const int slot = static_cast<int>(place >> 8);
        const int pane = slot / devicemodel::GroupSlots::kSlotsPerPane;
        if (pane < m_frame.PaneCount()) {
            QString where = QString::fromStdU16String(m_slots[slot].GroupName);
            ui::TreeItem root = getRootItem();
            for (int i = 0; root && i < pane; ++i) root = getNextSiblingItem(root);
            if (root) where = getItemText(root) + QStringLiteral(":") + where;
            ui::messageBox(handle(), tr(kTextInGroup).replace(QStringLiteral("%s"), where), ui::MB_OK);
            return;
        }
        // A group of a pane that is gone gives its member up, in the same
        // save as the group that takes it.
        before.emplace_back(slot, m_slots[slot]);
        devicemodel::GroupSlot& old = m_slots[slot];
        // The low 8 bits are the position in that slot's list. The copy above must come first, or
        // a refused save would restore the group without this member.
        old.members.erase(old.members.begin() + (place & 0xFF));
        if (old.members.empty()) old.Is_Patrol = 0;
    }

    const int level = Level(hit);
    const ui::TreeItem group = level == 1 ? hit : level == 2 ? getParentItem(hit)
                                                             : 0;
    const int slot = group ? SlotOf(group) : -1;
    if (slot < 0 || Full(slot)) {
        // Dropped on a pane root or a full group: no group takes the device, but it has already
        // left the slot of the pane that is gone, so that change is saved.
        if (!before.empty()) Save(before, false);
        return;
    }
    // One copy per slot. A second copy of the same slot, made after the erase, would overwrite the
    // first when Save restores them in order.
    if (before.empty() || before.front().first != slot) before.emplace_back(slot, m_slots[slot]);
    auto& members = m_slots[slot].members;
    if (level == 1) {
        // A drop on the group itself appends, unlike MoveMember, which puts a moved member first.
        members.push_back(deviceId);
        InsertMember(group, ui::TVI_LAST, deviceId, static_cast<int>(members.size() - 1));
    } else {
        const auto position = static_cast<std::ptrdiff_t>(getItemData(hit));
        // Behind the member hit: a drop on position 1 inserts at 2. The minimum keeps the
        // insertion inside the list.
        members.insert(members.begin() + std::min<std::ptrdiff_t>(position + 1, std::ssize(members)), deviceId);
        // The 0 is a placeholder; UpdateGroupText below gives this item and those after it their
        // positions.
        InsertMember(group, hit, deviceId, 0);
    }
    UpdateGroupText(group);
    expand(group, ui::TVE_EXPAND);
    Save(before, false);
}

bool CGroupTree::BeginMemberDrag(ui::TreeItem item)
{
    if (Patrolling(m_frame.PlayMode()) || Level(item) != 2 || !CanEdit()) return false;
    // From here until EndMemberDrag the drop target treats the drag as a move inside the tree. The
    // old drop item is cleared so that a target of an earlier drag can't be used.
    m_dragItem = item;
    m_dropItem = 0;
    selectItem(item);
    return true;
}

void CGroupTree::DragOver(ui::Point client)
{
    const ui::TreeItem hit = hitTest(client);
    // Off the items the last target stays, so a drop into empty space goes to the item passed
    // last.
    if (!hit) return;
    setInsertMarkColor(kInsertMarkBlue);
    setInsertMark(hit, true);
    // Opens a closed group under the cursor so that its members can be reached during the drag.
    if (itemHasChildren(hit)) expand(hit, ui::TVE_EXPAND);
    m_dropItem = hit;
    selectDropTarget(hit);
}

void CGroupTree::EndMemberDrag()
{
    selectDropTarget(0);
    setInsertMark(0);
    m_dragItem = 0;
}

void CGroupTree::DropMember(ui::Point client)
{
    if (!m_dragItem) return;
    DragOver(client);
    // Both items are copied because EndMemberDrag clears m_dragItem. The marks are taken off
    // before any item is deleted.
    const ui::TreeItem target = m_dropItem;
    const ui::TreeItem dragged = m_dragItem;
    EndMemberDrag();
    // A pane root has no parent and takes no member; dropping a member on itself changes nothing.
    if (!target || target == dragged || !getParentItem(target)) return;
    // MoveMember reads the dragged item from this field. It is cleared again afterwards, since a
    // completed move deletes that item.
    m_dragItem = dragged;
    MoveMember(target);
    m_dragItem = 0;
}

void CGroupTree::MoveMember(ui::TreeItem target)
{
    const ui::TreeItem sourceGroup = getParentItem(m_dragItem);
    const int source = SlotOf(sourceGroup);
    const auto from = static_cast<std::ptrdiff_t>(getItemData(m_dragItem));
    const bool onGroup = Level(target) == 1;
    const ui::TreeItem targetGroup = onGroup ? target : getParentItem(target);
    const int dest = SlotOf(targetGroup);
    // Already where it would go.
    if (onGroup ? getChildItem(target) == m_dragItem : getNextSiblingItem(target) == m_dragItem) return;

    auto& from_members = m_slots[source].members;
    const uint32_t id = from_members[static_cast<size_t>(from)];
    // Tested before anything changes, so a full target leaves both groups as they were. A move
    // within one group doesn't raise the count and needs no room.
    if (source != dest && Full(dest)) return;
    std::vector<std::pair<int, devicemodel::GroupSlot>> before{{source, m_slots[source]}};
    if (source != dest) before.emplace_back(dest, m_slots[dest]);
    // The place in the target's list, counted before the member leaves a
    // list of the same group.
    std::ptrdiff_t to = onGroup ? 0 : static_cast<std::ptrdiff_t>(getItemData(target)) + 1;
    from_members.erase(from_members.begin() + from);
    // For A, B, C with A dropped on C, to starts at 3; erasing A shifts the rest down, so A goes
    // in at 2 and the list reads B, C, A.
    if (source == dest && from < to) --to;
    // Within one group this is the same vector as from_members, already without the member.
    auto& to_members = m_slots[dest].members;
    to_members.insert(to_members.begin() + std::min<std::ptrdiff_t>(to, std::ssize(to_members)), id);
    if (source != dest && from_members.empty()) m_slots[source].Is_Patrol = 0;

    // The text is read before the item is deleted, so the new item keeps the name shown.
    const QString text = getItemText(m_dragItem);
    if (m_clicked == m_dragItem) m_clicked = 0;
    deleteItem(m_dragItem);
    // The new item carries no position yet. Calling UpdateGroupText for the target group sets it,
    // and the source group needs its own call to close the gap.
    const ui::TreeItem item = insertItem(text, kImageMember, kImageMember, targetGroup, onGroup ? ui::TVI_FIRST : target);
    if (onGroup) expand(target, ui::TVE_EXPAND);
    UpdateGroupText(targetGroup);
    if (source != dest) UpdateGroupText(sourceGroup);
    selectItem(item);
    Save(before, false);
}

ui::LResult CGroupTree::OnDoubleClick(const ui::NmTreeView& nm)
{
    const ui::TreeItem item = hitTest(nm.ptDrag);
    if (!item) return 1;
    m_clicked = item;
    // Members and empty groups have no children, so a double-click on them does nothing more than
    // set m_clicked.
    if (!itemHasChildren(item)) return 1;
    const uintptr_t data = Level(item) == 0 ? 0 : getItemData(item);
    if (m_frame.PlayMode() == 2)
        m_frame.SelectPaneGroup(2, static_cast<int>(data));
    else
        m_frame.OpenGroup(data);
    return 1;
}

void CGroupTree::OnContextMenu(const ui::NmTreeView& nm)
{
    // Kept after the menu closes, because the command handlers need the item. A click beside the
    // items sets it to null.
    m_clicked = hitTest(nm.ptDrag);
    if (!m_clicked) return;
    selectItem(m_clicked);
    const int level = Level(m_clicked);
    // A pane root has no menu. While a patrol runs, a group still gets its menu, with the entries
    // greyed by the update handlers, but a member gets none.
    if (level == 0 || (level == 2 && Patrolling(m_frame.PlayMode()))) return;
    CMenuEx menu;
    menu.m_bPopup = true;
    if (!menu.LoadMenu(kMenuTrees)) return;
    CLanguage2::instance()->TranslateMenu(*menu.GetMenu(), kMenuTrees);
    CMenuEx* popup = menu.GetSubMenu(level == 1 ? kPopupGroup : kPopupMember);
    if (!popup) return;
    const ui::Point at = clientToScreen(nm.ptDrag);
    ui::trackPopupMenu(*popup->GetMenu(), ui::TPM_RIGHTBUTTON, at.x, at.y, handle());
}

void CGroupTree::OnBeginDrag(const ui::NmTreeView& nm)
{
    if (!BeginMemberDrag(nm.itemNew)) return;
    const auto slot = SlotOf(getParentItem(m_dragItem));
    const auto position = getItemData(m_dragItem);
    // Read before the drag starts: the drop can delete the dragged item and change the list.
    const uint32_t id = m_slots[slot].members.at(position);
    QPixmap picture;
    if (const ui::ImageList images = getImageList(ui::TVSIL_NORMAL); images.getImageCount() > kImageMember)
        picture = QPixmap::fromImage(images.image(kImageMember));
    // The drag ends inside; the tree's own drop target moves the member.
    ui::startDeviceDrag(handle(), id, picture);
    // Also covers a drag that ended without a drop here, which would otherwise leave the marks and
    // m_dragItem set and make the next device drop look like a move.
    EndMemberDrag();
}

void CGroupTree::OnRemoveMember()
{
    if (!m_clicked || Level(m_clicked) != 2 || !CanEdit()) return;
    if (ui::messageBox(handle(), tr(kTextRemoveMember), tr(kTextWarning), ui::MB_OKCANCEL | ui::MB_ICONWARNING) !=
        ui::IDOK)
        return;
    const ui::TreeItem item = m_clicked;
    // Group, slot and position are all taken from the item before it is deleted; the group is
    // needed afterwards for renumbering.
    const ui::TreeItem group = getParentItem(item);
    const int slot = SlotOf(group);
    const std::vector<std::pair<int, devicemodel::GroupSlot>> before{{slot, m_slots[slot]}};
    auto& members = m_slots[slot].members;
    const auto position = static_cast<size_t>(getItemData(item));
    if (position < members.size()) members.erase(members.begin() + static_cast<std::ptrdiff_t>(position));
    if (members.empty()) m_slots[slot].Is_Patrol = 0;
    m_clicked = 0;
    deleteItem(item);
    UpdateGroupText(group);
    Save(before, false);
}

void CGroupTree::OnRemoveAll()
{
    if (!m_clicked || Level(m_clicked) != 1 || !CanEdit()) return;
    if (ui::messageBox(handle(), tr(kTextRemoveAll), tr(kTextWarning), ui::MB_OKCANCEL | ui::MB_ICONWARNING) !=
        ui::IDOK)
        return;
    const int slot = SlotOf(m_clicked);
    const std::vector<std::pair<int, devicemodel::GroupSlot>> before{{slot, m_slots[slot]}};
    m_slots[slot].members.clear();
    m_slots[slot].Is_Patrol = 0;
    while (const ui::TreeItem child = getChildItem(m_clicked)) deleteItem(child);
    // The group item itself stays, so m_clicked remains valid. With no children left there are no
    // positions to renumber, and setting the text to a count of 0 is enough.
    setItemText(m_clicked, GroupText(slot));
    Save(before, false);
}

void CGroupTree::OnProperties()
{
    if (!m_clicked || Level(m_clicked) != 1 || !CanEdit()) return;
    const int slot = SlotOf(m_clicked);
    // The dialog works on a copy; cancelling it leaves the slot untouched.
    devicemodel::GroupSlot edited = m_slots[slot];
    if (!m_frame.EditGroupProperties(edited)) return;
    const std::vector<std::pair<int, devicemodel::GroupSlot>> before{{slot, m_slots[slot]}};
    devicemodel::GroupSlot& g = m_slots[slot];
    // Only the properties are taken over, not the whole copy, so the slot's members stay as they
    // are. That is why Save below is told to write the group row alone.
    g.Is_Patrol = edited.Is_Patrol;
    g.GroupName = devicemodel::GroupSlots::CutName(edited.GroupName);
    g.PatrolDelay = edited.PatrolDelay;
    g.Layout = edited.Layout;
    g.Field6 = edited.Field6;
    setItemText(m_clicked, GroupText(slot));
    // Logged after a successful save, with the name as cut for the slot and not as typed.
    if (Save(before, true)) m_frame.LogGroupChange(m_slots[slot].GroupName);
}

ui::LResult CGroupTree::windowProc(ui::MsgId message, ui::WParam w, ui::LParam l)
{
    switch (message) {
    case ui::WM_CREATE: {
        // The base creates the control first, as the image list and the drop target need its
        // window. On -1 the creation failed and nothing more is set up.
        const ui::LResult result = TreeCtrlWnd::windowProc(message, w, l);
        if (result == -1) return result;
        ui::ImageList images;
        images.create(16, 16, ui::ILC_COLOR16 | ui::ILC_MASK, 3, 1);
        for (const int number : kSkinImages) {
            const QIcon icon = LoadSkinIcon(number);
            if (!icon.isNull()) images.add(icon.pixmap(16, 16).toImage().scaled(16, 16));
        }
        setImageList(images, ui::TVSIL_NORMAL);
        ui::DropTarget::registerDevices(
            handle(),
            [this](uint32_t id, ui::Point at) {
                // With m_dragItem set the drag began in this tree and moves the marks; otherwise
                // it brings a device from elsewhere, accepted if the frame knows its ID.
                if (m_dragItem) {
                    DragOver(at);
                    return true;
                }
                return m_frame.HasDevice(id);
            },
            [this](uint32_t id, ui::Point at) {
                if (m_dragItem)
                    DropMember(at);
                else
                    AddDeviceAt(id, at);
            });
        return result;
    }
    case kMsgAddDevice:
        // The message carries the device ID but no place, so the target is whatever lies under the
        // cursor when it is handled.
        AddDeviceAt(static_cast<uint32_t>(w), screenToClient(ui::getCursorPos()));
        return 0;
    case ui::WM_REFLECT_BASE + ui::WM_NOTIFY: {
        const auto& nm = *reinterpret_cast<const ui::NmTreeView*>(l);
        switch (nm.hdr.code) {
        case ui::NM_CLICK: return 0;
        case ui::TVN_ITEMEXPANDING: return 0;
        case ui::NM_DBLCLK: return OnDoubleClick(nm);
        case ui::NM_RCLICK: OnContextMenu(nm); return 0;
        case ui::TVN_BEGINDRAG: OnBeginDrag(nm); return 0;
        default: break;
        }
        break;
    }
    default:
        // A result means the message belonged to a device menu and is done with; without one it
        // goes on to the base class.
        if (const auto result = sharedwindows::RouteDeviceMenuMessage(message, w, l, *this)) return *result;
        break;
    }
    return TreeCtrlWnd::windowProc(message, w, l);
}

}  // namespace client
