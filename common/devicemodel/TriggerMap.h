#pragma once
// The Client's alarm linkages: the main frame's linkage map and its rows in
// [Trigger] of the system database.
//
// Threads: Lock() is the frame's linkage lock. The alarm queue thread holds
// it while it looks a record up and reads it, the linkage dialog while it
// adds, removes or edits records. Load runs on the GUI thread before the
// worker threads start and Free after they stop, so neither locks; Save
// holds the lock while it reads the records.

#include "devicemodel/TriggerRecord.h"

#include "store/AccessDb.h"
#include "threadkit/JMutex.h"

#include <cstdint>
#include <map>
#include <memory>
#include <set>

namespace devicemodel {

class TriggerMap {
public:
    using Map = std::map<uint32_t, std::unique_ptr<TriggerRecord>>;

    // Reads every row into the map (replacing what it held); of two rows
    // with one ID the first stays. Texts longer than their fields are cut.
    // 0 when the query fails: the map is then empty and the caller tells
    // the operator (string 235).
    int Load(const tarvo::store::ConnectionHandle& conn);
    // Makes [Trigger] hold exactly the map: each record's row is written
    // (inserted when it has none), and the rows of records removed since
    // the last load or save are deleted, all in one transaction. 0 when any
    // statement fails: then no row has changed, the map is as it was, the
    // reason is in the debug output and the caller tells the operator
    // (string 235).
    int Save(const tarvo::store::ConnectionHandle& conn);
    // Deletes every record.
    void Free();

    // The record with that ID, or null. Caller holds Lock() off the GUI thread.
    TriggerRecord* FindTrigger(uint32_t id) const;
    // Adds a zeroed record under an ID that neither a record nor a stored
    // row has (the highest of both plus 1; 1 for the first). Caller holds
    // Lock(). Never null.
    TriggerRecord* AddTrigger();
    // Removes and deletes the record; its row goes at the next save. Caller
    // holds Lock(). False when there is none.
    bool RemoveTrigger(uint32_t id);

    const Map& Records() const { return m_records; }
    JMutex& Lock() { return m_lock; }

private:
    uint32_t NewTriggerId() const;

    Map m_records;                // guarded by m_lock against the worker threads
    std::set<uint32_t> m_stored;  // IDs that have a row, as of the last load or save
    mutable JMutex m_lock;
};

}  // namespace devicemodel
