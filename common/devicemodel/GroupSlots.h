#pragma once
// The main frame's 90 group slots (ten per pane of up to nine panes): the
// GroupInfo rows and the group columns (ParentGroupID, GroupSeq) of the
// Device rows of the system database. Loaded once at the frame's creation,
// then changed in place by the group tree, the group dialogs and the video
// panes, and saved slot by slot. GUI thread only; nothing here locks.

#include "devicemodel/GroupSlot.h"
#include "devicemodel/IMessageBox.h"
#include "devicemodel/ITextSource.h"

#include "store/AccessDb.h"

#include <array>
#include <cstdint>
#include <optional>

namespace devicemodel {

class GroupSlots {
public:
    static constexpr int kSlotCount = 90;
    static constexpr int kSlotsPerPane = 10;
    static constexpr uint32_t kNoGroup = 0xFFFF;
    static constexpr size_t kMaxNameChars = 31;

    struct Services {
        IMessageBox* messages = nullptr;  // may be null: no message boxes
        ITextSource* texts = nullptr;
    };

    GroupSlots(tarvo::store::ConnectionHandle conn, Services services);

    // Fills the slots from GroupInfo in ID order, then each slot that got a
    // row with its members in GroupSeq order. A slot without a row keeps ID
    // 0 and no members. A query failure ends the loading; what was read
    // stays.
    void LoadGroups();
    // Writes the slots back: their GroupInfo rows and, unless
    // `groupRowOnly`, their members' ParentGroupID and GroupSeq, all in one
    // transaction. On failure nothing is changed in the file, the failure is
    // logged, message 235 is shown and false returned; the slots in memory
    // are left as the caller made them.
    bool SaveGroups(const std::vector<int>& changed, bool groupRowOnly);
    bool SaveGroup(int slot, bool groupRowOnly) { return SaveGroups({slot}, groupRowOnly); }

    // (slot << 8 | position) of the first slot holding the device, kNoGroup
    // when none does.
    uint32_t FindDeviceGroup(uint32_t deviceId) const;
    // Takes the device out of the first slot holding it; an emptied slot
    // loses its patrol flag, which is stored at once. The slot and the
    // position it had, or nothing when it was in no group.
    struct Place {
        int slot;
        int position;
    };
    std::optional<Place> RemoveDeviceFromGroups(uint32_t deviceId);

    GroupSlot& operator[](int slot) { return m_slots.at(static_cast<size_t>(slot)); }
    const GroupSlot& operator[](int slot) const { return m_slots.at(static_cast<size_t>(slot)); }
    // Slot 0 to 9 of the pane; null outside.
    GroupSlot* Slot(int pane, int slotInPane);
    // The index of a slot of this object.
    int IndexOf(const GroupSlot& slot) const { return static_cast<int>(&slot - m_slots.data()); }

    // The name cut to kMaxNameChars characters, never inside a character.
    static std::u16string CutName(const std::u16string& name);

private:
    void Message(int textId);

    tarvo::store::ConnectionHandle m_conn;
    Services m_services;
    std::array<GroupSlot, kSlotCount> m_slots;
};

}  // namespace devicemodel
