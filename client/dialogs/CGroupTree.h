#pragma once
// The group tree pane of the main frame (child 20003): for each video pane
// a root with its ten group slots, each group with its member devices in
// playing order. Cameras dropped from the device tree join the group or
// follow the member they land on; members drag inside the tree to another
// place or group; the context menu (menu 136) removes one or all members,
// edits a group's properties, opens a group in its pane and turns a
// patrolling pane to a group. The slots are the frame's; the tree edits
// them in place and saves each changed group. GUI thread only.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "client/shell/CommandIds.h"
#include "devicemodel/GroupSlots.h"
#include "devicemodel/IGroupTree.h"
#include "ui/CmdTarget.h"
#include "ui/MessageStructs.h"
#include "ui/controls/TreeCtrlWnd.h"

namespace client {

// What the tree needs of the main frame.
class IGroupTreeFrame {
public:
    virtual ~IGroupTreeFrame() = default;
    virtual int PlayMode() = 0;  // 2 and 3: a patrol runs
    virtual int PaneCount() = 0;
    // Whether the frame's device map holds the device.
    virtual bool HasDevice(uint32_t deviceId) = 0;
    virtual std::u16string GetDeviceName(uint32_t deviceId) = 0;
    virtual bool CheckRight(uint32_t right, bool showMessage) = 0;
    // Message 0x45C: opens the group slot (a root: 0) in its pane.
    virtual void OpenGroup(uintptr_t slot) = 0;
    // Turns the slot's pane to it (direction 2: the given slot).
    virtual void SelectPaneGroup(int direction, int value) = 0;
    // Runs the group property dialog on a copy of the slot; true on OK
    // with the copy changed.
    virtual bool EditGroupProperties(devicemodel::GroupSlot& slot) = 0;
    // Records "modify group <name>" in the operation log.
    virtual void LogGroupChange(const std::u16string& groupName) = 0;
};

class CGroupTree : public ui::TreeCtrlWnd, public ui::CmdTarget, public devicemodel::IGroupTree {
public:
    static constexpr int kWindowId = 20003;
    static constexpr size_t kMaxMembers = 72;
    // Message sent to the tree: add the device (wParam) at the cursor.
    static constexpr ui::MsgId kMsgAddDevice = 0x408;
    enum Image : int { kImageGroup = 0,
                       kImageMember = 1,
                       kImageShown = 2 };

    CGroupTree(IGroupTreeFrame& frame, devicemodel::GroupSlots& groups);
    ~CGroupTree() override;

    // Creates the tree as child 20003 with its image list and drop target.
    bool Create(const ui::Rect& rect, ui::WindowHandle parent);
    // Fills the (empty) tree: one root per pane, its ten groups, their
    // members.
    void FillGroupTree();
    // After a language change: the panes' root items get their texts again.
    void RetranslateTexts();

    // Renumbers the group's member items in tree order and retitles it.
    void UpdateGroupText(ui::TreeItem group);
    void SetMemberText(int slot, int position, const std::u16string& text) override;
    // The group's member items again from its slot.
    void ReorderMembers(int pane, int slotInPane);
    ui::TreeItem GetMemberItem(int slot, int position) const;
    ui::TreeItem GetGroupItem(int pane, int slotInPane) const;
    // Deletes the member's item and retitles its group (the slot has lost
    // the member already).
    void RemoveMemberItem(int slot, int position);

    // Adds the device at the client point (drops and message 0x408).
    void AddDeviceAt(uint32_t deviceId, ui::Point client);
    // The member drag: begins on a member item, shows the drop place for a
    // client point, and moves the member to the item at the point.
    bool BeginMemberDrag(ui::TreeItem item);
    void DragOver(ui::Point client);
    void DropMember(ui::Point client);
    void EndMemberDrag();
    ui::TreeItem DraggedItem() const { return m_dragItem; }

    // The item of the last double-click or right-click.
    ui::TreeItem ClickedItem() const { return m_clicked; }
    void SetClickedItem(ui::TreeItem item) { m_clicked = item; }

    ui::LResult windowProc(ui::MsgId message, ui::WParam w, ui::LParam l) override;

private:
    int Level(ui::TreeItem item) const;
    int SlotOf(ui::TreeItem group) const { return static_cast<int>(getItemData(group)); }
    QString GroupText(int slot) const;
    ui::TreeItem InsertMember(ui::TreeItem group, ui::TreeItem after, uint32_t deviceId, int position);
    bool Full(int slot);
    bool CanEdit();
    // Writes the slots of `before` (slot and its values before the edit) in
    // one transaction; when that fails they, and their items, get those
    // values back (the operator was told). True when written.
    bool Save(const std::vector<std::pair<int, devicemodel::GroupSlot>>& before, bool groupRowOnly);
    void MoveMember(ui::TreeItem target);

    ui::LResult OnDoubleClick(const ui::NmTreeView& nm);
    void OnContextMenu(const ui::NmTreeView& nm);
    void OnBeginDrag(const ui::NmTreeView& nm);
    void OnRemoveMember();
    void OnRemoveAll();
    void OnProperties();

    IGroupTreeFrame& m_frame;
    devicemodel::GroupSlots& m_slots;
    ui::TreeItem m_clicked = 0;
    ui::TreeItem m_dragItem = 0;
    ui::TreeItem m_dropItem = 0;
};

}  // namespace client
