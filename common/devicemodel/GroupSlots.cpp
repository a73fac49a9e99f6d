/*
 * Holds the groups of the panes in a fixed array of slots, loaded from the GroupInfo rows and the
 * devices that name them as parent. LoadGroups replaces the whole array, and SaveGroups writes
 * chosen slots back in one transaction. Lookups scan the slots in order and stop at the first one
 * that holds the device. Membership is stored in the Device rows, so a changed member list needs a
 * full save and not just the group row.
 */
#include "devicemodel/GroupSlots.h"

#include "devicemodel/TableText.h"
#include "devicemodel/TableTransaction.h"
#include "log/Log.h"
#include "store/CheckedField.h"

namespace devicemodel {

namespace {

constexpr int kTextDatabaseFailed = 235;

std::string Utf8(const std::u16string& text)
{
    std::string out;
    if (!Utf8FromWide(text, out)) out.clear();
    return out;
}

int32_t Column(uint32_t v) { return static_cast<int32_t>(v); }

}  // namespace

GroupSlots::GroupSlots(tarvo::store::ConnectionHandle conn, Services services)
    : m_conn(std::move(conn)), m_services(services) {}

// The limit counts UTF-16 units, and the result can be one unit shorter than the limit when the
// cut would split a surrogate pair.
std::u16string GroupSlots::CutName(const std::u16string& name)
{
    if (name.size() <= kMaxNameChars) return name;
    size_t n = kMaxNameChars;
    // A high surrogate without its partner would make the name unreadable.
    if (name[n - 1] >= 0xD800 && name[n - 1] <= 0xDBFF) --n;
    return name.substr(0, n);
}

void GroupSlots::Message(int textId)
{
    if (m_services.messages && m_services.texts)
        m_services.messages->ShowMessage(m_services.texts->TranslateString(textId));
}

void GroupSlots::LoadGroups()
{
    m_slots = {};
    tarvo::store::Recordset rs;
    if (tarvo::store::OpenRecordset(m_conn, rs, "SELECT * FROM [GroupInfo] ORDER BY [ID] ASC")) {
        size_t filled = 0;
        // Rows fill the slots in ID order without gaps, so the pane of a group follows from its
        // rank and not from its ID. Rows beyond the last slot are not loaded.
        for (rs.MoveFirst(); !rs.IsEOF() && filled < m_slots.size(); rs.MoveNext()) {
            GroupSlot& g = m_slots[filled++];
            g.ID = static_cast<uint32_t>(rs.GetField("ID").AsInt32());
            g.GroupName = CutName(WideFromUtf8(rs.GetField("GroupName").ToText()));
            g.Layout = tarvo::store::GetCheckedField(rs, "Layout", tarvo::profile::OneOf(kWindowCounts), 4, "GroupInfo");
            g.Is_Patrol = rs.GetField("Is_Patrol").AsInt32();
            g.PatrolDelay = tarvo::store::GetCheckedField(rs, "PatrolDelay", {0, kMaxPatrolDelaySeconds}, 10, "GroupInfo");
            const int32_t field6 = rs.GetField("Field6").AsInt32();
            // Any stored value other than 1 counts as 0.
            g.Field6 = field6 == 1 ? 1 : 0;
        }
        rs.Close();
    }
    for (GroupSlot& g : m_slots) {
        if (g.ID == 0) continue;  // no row: ParentGroupID 0 means "no group"
        if (!tarvo::store::OpenRecordset(m_conn, rs,
                                         "SELECT ID,GroupSeq FROM [Device] WHERE([ParentGroupID] = ?) "
                                         "ORDER BY [GroupSeq] ASC",
                                         {Column(g.ID)}))
            continue;
        for (rs.MoveFirst(); !rs.IsEOF(); rs.MoveNext())
            g.members.push_back(static_cast<uint32_t>(rs.GetField("ID").AsInt32()));
        rs.Close();
    }
}

bool GroupSlots::SaveGroups(const std::vector<int>& changed, bool groupRowOnly)
{
    bool ok = true;
    {
        TableTransaction tx(m_conn);
        for (const int slot : changed) {
            const GroupSlot& g = (*this)[slot];
            // After the first failure ok skips the remaining statements and the commit.
            ok = ok && tx.Execute("UPDATE [GroupInfo] SET [GroupName] = ?, [Layout] = ?, [Is_Patrol] = ?, "
                                  "[PatrolDelay] = ?, [Field6] = ? WHERE [ID] = ?",
                                  {Utf8(g.GroupName), g.Layout, g.Is_Patrol, g.PatrolDelay, g.Field6, Column(g.ID)});
            if (groupRowOnly) continue;
            // Releases all devices of the group first; otherwise a device taken off the member
            // list would keep its old parent.
            ok = ok && tx.Execute("UPDATE [Device] SET [ParentGroupID] = 0, [GroupSeq] = 0 WHERE [ParentGroupID] = ?",
                                  {Column(g.ID)});
            // The list index becomes GroupSeq, which LoadGroups sorts by: members 30 and 10 are
            // stored with 0 and 1 and come back in that order.
            for (size_t i = 0; ok && i < g.members.size(); ++i)
                ok = tx.Execute("UPDATE [Device] SET [ParentGroupID] = ?, [GroupSeq] = ? WHERE [ID] = ?",
                                {Column(g.ID), static_cast<int32_t>(i), Column(g.members[i])});
        }
        ok = ok && tx.Commit();
        if (!ok) Log("Client: the group rows could not be written, they keep their values: %s", tx.Error().c_str());
    }
    // Shown after the block has ended, so the transaction is not held open while the message is
    // up.
    if (!ok) Message(kTextDatabaseFailed);
    return ok;
}

uint32_t GroupSlots::FindDeviceGroup(uint32_t deviceId) const
{
    for (size_t s = 0; s < m_slots.size(); ++s) {
        const auto& m = m_slots[s].members;
        // Packs the slot into bits 8 to 15 and the member index into the low 8 bits: slot 12,
        // index 3 gives 0x0C03.
        for (size_t i = 0; i < m.size(); ++i)
            if (m[i] == deviceId) return static_cast<uint32_t>((s & 0xFF) << 8 | (i & 0xFF));
    }
    return kNoGroup;
}

std::optional<GroupSlots::Place> GroupSlots::RemoveDeviceFromGroups(uint32_t deviceId)
{
    for (size_t s = 0; s < m_slots.size(); ++s) {
        auto& m = m_slots[s].members;
        for (size_t i = 0; i < m.size(); ++i) {
            if (m[i] != deviceId) continue;
            m.erase(m.begin() + static_cast<std::ptrdiff_t>(i));
            // A group that loses its last member stops patrolling, and only its group row is
            // saved. The Device row of the removed device is not written here.
            if (m.empty()) {
                m_slots[s].Is_Patrol = 0;
                SaveGroup(static_cast<int>(s), true);
            }
            // The index is the device's place before the removal.
            return Place{static_cast<int>(s), static_cast<int>(i)};
        }
    }
    return std::nullopt;
}

GroupSlot* GroupSlots::Slot(int pane, int slotInPane)
{
    if (pane < 0 || slotInPane < 0 || slotInPane >= kSlotsPerPane) return nullptr;
    // Pane 2, slot 3 gives index 23 with ten slots per pane. The upper limit for the pane is
    // checked through this index.
    const int index = pane * kSlotsPerPane + slotInPane;
    return index < kSlotCount ? &m_slots[static_cast<size_t>(index)] : nullptr;
}

}  // namespace devicemodel
