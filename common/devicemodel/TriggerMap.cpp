/*
 * Keeps alarm linkages in memory, ordered by ID, and writes them back to their table as a whole.
 * Load fills the map and notes in m_stored which IDs have a row; edits then touch only the map.
 * Save compares the two, so a linkage removed in memory loses its row only there. New IDs are
 * chosen against both sets, because a removed linkage keeps its row until the next save.
 */
#include "devicemodel/TriggerMap.h"

#include "devicemodel/TableText.h"
#include "devicemodel/TableTransaction.h"
#include "store/CheckedField.h"

#include <vector>

namespace devicemodel {

using tarvo::store::DbParams;
using tarvo::store::DebugOutput;

namespace {

constexpr const char* kWriteRow =
    "INSERT OR REPLACE INTO [Trigger] ([ID], [TriggerProc], [SoundType], [RingTime], [RecSpan], [SoundFile], "
    "[Name]) VALUES (?, ?, ?, ?, ?, ?, ?)";
constexpr const char* kDeleteRow = "DELETE FROM [Trigger] WHERE [ID] = ?";

// IDs above INT32_MAX are stored as negative numbers, and the cast in Load turns them back:
// 0xFFFFFFFF is written as -1 and read as 0xFFFFFFFF.
int32_t Column(uint32_t v) { return static_cast<int32_t>(v); }

}  // namespace

int TriggerMap::Load(const tarvo::store::ConnectionHandle& conn)
{
    Free();
    m_stored.clear();
    tarvo::store::Recordset rs;
    if (!tarvo::store::OpenRecordset(conn, rs, "SELECT * FROM [Trigger] ORDER BY [ID] ASC")) return 0;
    for (rs.MoveFirst(); !rs.IsEOF(); rs.MoveNext()) {
        auto rec = std::make_unique<TriggerRecord>();
        rec->ID = static_cast<uint32_t>(rs.GetField("ID").AsInt32());
        rec->TriggerProc = static_cast<uint32_t>(rs.GetField("TriggerProc").AsInt32());
        rec->SoundType = rs.GetField("SoundType").AsInt32();
        rec->RingTime = rs.GetField("RingTime").AsInt32();
        rec->SoundFile = CutWide(WideFromUtf8(rs.GetField("SoundFile").ToText()), TriggerRecord::kSoundFileChars);
        rec->Name = CutWide(WideFromUtf8(rs.GetField("Name").ToText()), TriggerRecord::kNameChars);
        // The span travels as a signed 16-bit number of seconds.
        rec->RecSpan = tarvo::store::GetCheckedField(rs, "RecSpan", {0, 32767}, 30, "Trigger");
        m_stored.insert(rec->ID);
        m_records.try_emplace(rec->ID, std::move(rec));
    }
    rs.Close();
    return 1;
}

int TriggerMap::Save(const tarvo::store::ConnectionHandle& conn)
{
    // The rows are copied first, so that the linkage lock is free again before the transaction
    // waits for the connection's lock and writes to the database.
    std::vector<DbParams> rows;
    std::set<uint32_t> written;
    {
        JMutexAutoLock lock(m_lock);
        for (const auto& [id, rec] : m_records) {
            DbParams params{Column(id), Column(rec->TriggerProc), rec->SoundType, rec->RingTime, rec->RecSpan,
                            std::string(), std::string()};
            if (!Utf8FromWide(rec->SoundFile, std::get<std::string>(params[5])) ||
                !Utf8FromWide(rec->Name, std::get<std::string>(params[6]))) {
                DebugOutput("linkage " + std::to_string(id) + " holds text that has no UTF-8 form");
                return 0;
            }
            rows.push_back(std::move(params));
            written.insert(id);
        }
    }
    TableTransaction tx(conn);
    // The results of Execute need no test: after a failure the later calls do nothing and Commit
    // returns false.
    for (const DbParams& params : rows) tx.Execute(kWriteRow, params);
    for (uint32_t id : m_stored)
        if (!written.count(id)) tx.Execute(kDeleteRow, {Column(id)});
    if (!tx.Commit()) return 0;
    // Replaced only after the commit. After a failed save the old set stays, so the next save
    // tries the same deletions again.
    m_stored = std::move(written);
    return 1;
}

void TriggerMap::Free() { m_records.clear(); }

TriggerRecord* TriggerMap::FindTrigger(uint32_t id) const
{
    auto it = m_records.find(id);
    return it == m_records.end() ? nullptr : it->second.get();
}

uint32_t TriggerMap::NewTriggerId() const
{
    uint32_t highest = 0;
    if (!m_records.empty()) highest = m_records.rbegin()->first;
    // Rows not yet deleted count too: with records 1 and 2 in the map and a stored row 5 whose
    // record was removed, the next ID is 6.
    if (!m_stored.empty() && *m_stored.rbegin() > highest) highest = *m_stored.rbegin();
    if (highest != UINT32_MAX) return highest + 1;
    // Every ID up to the top is taken: the lowest free one above 0.
    uint32_t id = 1;
    while (m_records.count(id) || m_stored.count(id)) ++id;
    return id;
}

TriggerRecord* TriggerMap::AddTrigger()
{
    auto rec = std::make_unique<TriggerRecord>();
    rec->ID = NewTriggerId();
    TriggerRecord* p = rec.get();
    m_records.emplace(p->ID, std::move(rec));
    return p;
}

bool TriggerMap::RemoveTrigger(uint32_t id) { return m_records.erase(id) > 0; }

}  // namespace devicemodel
