// Entrance-guard attendance records. None of them throws.

#include <cstddef>

#include "control/GuardExchange.h"
#include "devlink/entrance_guard.h"

using namespace devlink;

namespace {

// The eight actions share one set of numbers and differ only in the first entry, the word, which
// GetPersonListing passes to GuardRequest for the per-person getters.
constexpr GuardAction kGetLeaveCategory{"getleavecategory", 3000, 3000, 5000, 2047};
constexpr GuardAction kSetLeaveCategory{"setleavecategory", 3000, 3000, 5000, 2047};
constexpr GuardAction kGetOvertimeRecord{"getovertimerecord", 3000, 3000, 5000, 2047};
constexpr GuardAction kSetOvertimeRecord{"setovertimerecord", 3000, 3000, 5000, 2047};
constexpr GuardAction kGetLeaveRecord{"getleaverecord", 3000, 3000, 5000, 2047};
constexpr GuardAction kSetLeaveRecord{"setleaverecord", 3000, 3000, 5000, 2047};
constexpr GuardAction kGetSuppleAttend{"getsuppleattend", 3000, 3000, 5000, 2047};
constexpr GuardAction kSetSuppleAttend{"setsuppleattend", 3000, 3000, 5000, 2047};

// Each table lists members of one record struct with the kind each is handled as, and a setter
// export below takes struct and table as a pair. GUARD_FIELD names the member itself, so renaming
// one in the struct has to be followed here. minunit is the one Float1 entry in these tables.
const GuardField kLeaveCategoryFields[] = {
    GUARD_FIELD(GuardLeaveCategory, id, Int32),
    GUARD_FIELD(GuardLeaveCategory, name, Text),
    GUARD_FIELD(GuardLeaveCategory, minunit, Float1),
    GUARD_FIELD(GuardLeaveCategory, unittype, Int32),
    GUARD_FIELD(GuardLeaveCategory, rounding, Int32),
    GUARD_FIELD(GuardLeaveCategory, notation, Text),
    GUARD_FIELD(GuardLeaveCategory, remark, Text),
};
// type and approvalstate are Int8 while the numbers ahead of them are Int32, so a new entry needs
// the kind of its own member, not its neighbour's.
const GuardField kOvertimeRecordFields[] = {
    GUARD_FIELD(GuardOvertimeRecord, id, Int32),
    GUARD_FIELD(GuardOvertimeRecord, personid, Int32),
    GUARD_FIELD(GuardOvertimeRecord, sdate, Int32),
    GUARD_FIELD(GuardOvertimeRecord, stime, Int32),
    GUARD_FIELD(GuardOvertimeRecord, edate, Int32),
    GUARD_FIELD(GuardOvertimeRecord, etime, Int32),
    GUARD_FIELD(GuardOvertimeRecord, cdate, Int32),
    GUARD_FIELD(GuardOvertimeRecord, ctime, Int32),
    GUARD_FIELD(GuardOvertimeRecord, type, Int8),
    GUARD_FIELD(GuardOvertimeRecord, reason, Text),
    GUARD_FIELD(GuardOvertimeRecord, approvalstate, Int8),
    GUARD_FIELD(GuardOvertimeRecord, approvalreason, Text),
    GUARD_FIELD(GuardOvertimeRecord, remark, Text),
};
// Runs parallel to the overtime table entry by entry, except that leavecategroyid, an Int32,
// stands where that one has type, an Int8, and askreason where it has reason. The two are still
// not interchangeable, as each entry belongs to its own struct.
const GuardField kLeaveRecordFields[] = {
    GUARD_FIELD(GuardLeaveRecord, id, Int32),
    GUARD_FIELD(GuardLeaveRecord, personid, Int32),
    GUARD_FIELD(GuardLeaveRecord, sdate, Int32),
    GUARD_FIELD(GuardLeaveRecord, stime, Int32),
    GUARD_FIELD(GuardLeaveRecord, edate, Int32),
    GUARD_FIELD(GuardLeaveRecord, etime, Int32),
    GUARD_FIELD(GuardLeaveRecord, cdate, Int32),
    GUARD_FIELD(GuardLeaveRecord, ctime, Int32),
    GUARD_FIELD(GuardLeaveRecord, leavecategroyid, Int32),
    GUARD_FIELD(GuardLeaveRecord, askreason, Text),
    GUARD_FIELD(GuardLeaveRecord, approvalstate, Int8),
    GUARD_FIELD(GuardLeaveRecord, approvalreason, Text),
    GUARD_FIELD(GuardLeaveRecord, remark, Text),
};
// The server takes "supplereason" before the approval fields.
const GuardField kSuppleAttendFields[] = {
    GUARD_FIELD(GuardSuppleAttend, id, Int32),
    GUARD_FIELD(GuardSuppleAttend, personid, Int32),
    GUARD_FIELD(GuardSuppleAttend, date, Int32),
    GUARD_FIELD(GuardSuppleAttend, supplestate, Int8),
    GUARD_FIELD(GuardSuppleAttend, supplereason, Text),
    GUARD_FIELD(GuardSuppleAttend, approvalstate, Int8),
    GUARD_FIELD(GuardSuppleAttend, approvalreason, Text),
    GUARD_FIELD(GuardSuppleAttend, remark, Text),
};

// The per-person getters.
int GetPersonListing(const GuardAction& action, const char* host, int port, const char* cookie,
                     int personid, char** buffer, int* length)
{
    // The getters that call this differ only in the action they pass. Its word starts the request
    // and personid is the one field added. The caller's buffer and length pointers go to
    // RunAllocatedListing unchanged and unchecked, and its result comes back through GuardCall.
    return GuardCall([&] {
        GuardRequest request(action.word);
        request.Int("personid", personid);
        return GuardExchange::RunAllocatedListing(action, host, port, cookie, request, buffer,
                                                  length);
    });
}

}  // namespace

// This getter takes no personid, so it comes from the listing macro instead of GetPersonListing.
GUARD_LISTING_EXPORT(DURED_RORizozaGetLeaveCategory, kGetLeaveCategory)
GUARD_SETTER_EXPORT(DURED_RORizozaSetLeaveCategory, GuardLeaveCategory, kSetLeaveCategory, kLeaveCategoryFields)

extern "C" int DURED_RORizozaGetOvertimeRecord(const char* host, int port, const char* cookie,
                                               int personid, char** buffer, int* length)
{
    // With personid 7 the request is made of the word getovertimerecord and the single field
    // personid with the value 7.
    return GetPersonListing(kGetOvertimeRecord, host, port, cookie, personid, buffer, length);
}

// Struct, action and table must describe the same record: the entries of kOvertimeRecordFields
// refer to members of GuardOvertimeRecord and mean nothing for another struct.
GUARD_SETTER_EXPORT(DURED_RORizozaSetOvertimeRecord, GuardOvertimeRecord, kSetOvertimeRecord, kOvertimeRecordFields)

extern "C" int DURED_RORizozaGetLeaveRecord(const char* host, int port, const char* cookie,
                                            int personid, char** buffer, int* length)
{
    return GetPersonListing(kGetLeaveRecord, host, port, cookie, personid, buffer, length);
}

GUARD_SETTER_EXPORT(DURED_RORizozaSetLeaveRecord, GuardLeaveRecord, kSetLeaveRecord, kLeaveRecordFields)

extern "C" int DURED_RORizozaGetSuppleAttend(const char* host, int port, const char* cookie,
                                             int personid, char** buffer, int* length)
{
    return GetPersonListing(kGetSuppleAttend, host, port, cookie, personid, buffer, length);
}

GUARD_SETTER_EXPORT(DURED_RORizozaSetSuppleAttend, GuardSuppleAttend, kSetSuppleAttend, kSuppleAttendFields)
