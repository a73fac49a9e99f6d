#pragma once
// The Client's week schedules of scheduled recording: the main frame's
// schedule list and its rows in [Schedule] of the system database.
//
// Threads: load, save and the schedule check run on the GUI thread and take
// no lock; the schedule dialog holds Lock() round each change of the list.

#include "devicemodel/WeekScheduleRecord.h"

#include "store/AccessDb.h"
#include "threadkit/JMutex.h"

#include <cstdint>
#include <ctime>
#include <set>
#include <vector>

namespace devicemodel {

class ScheduleList {
public:
    // Reads every row, in ascending ID, into the list (replacing what it
    // held). 0 when the query fails: the list is then empty and the caller
    // tells the operator (string 235).
    int Load(const tarvo::store::ConnectionHandle& conn);
    // Makes [Schedule] hold exactly the list: each record's row is written
    // (inserted when it has none), and the rows of records removed since
    // the last load or save are deleted, all in one transaction. Of records
    // sharing an ID only the first is written (the one the check reads).
    // 0 when any statement fails: then no row has changed, the list is as
    // it was, the reason is in the debug output and the caller tells the
    // operator (string 235).
    int Save(const tarvo::store::ConnectionHandle& conn);

    // True when the first record with that ID records at local time `t`;
    // false when there is none.
    bool IsInRecordSchedule(int32_t id, const std::tm& t) const;
    // The same at the current local time.
    bool IsInRecordSchedule(int32_t id) const;

    // The list in load order, changed by the schedule dialog.
    std::vector<WeekScheduleRecord>& Records() { return m_records; }
    const std::vector<WeekScheduleRecord>& Records() const { return m_records; }
    // The frame's schedule lock.
    JMutex& Lock() { return m_lock; }

private:
    std::vector<WeekScheduleRecord> m_records;
    std::set<int32_t> m_stored;  // IDs that have a row, as of the last load or save
    JMutex m_lock;
};

}  // namespace devicemodel
