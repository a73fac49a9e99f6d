// Entrance-guard schedules, shifts and holidays. None of them throws.

#include <cstddef>

#include "control/GuardExchange.h"
#include "devlink/entrance_guard.h"

using namespace devlink;

namespace {

// The word of an action is passed to GuardRequest and lands unchanged behind "action=" in the
// request line, so it has to stay as the server spells it. The values are given by position; a new
// entry must keep their order.
constexpr GuardAction kGetReportSchedule{"getreportschedule", 3000, 3000, 5000, 2047};
constexpr GuardAction kSetReportSchedule{"setreportschedule", 3000, 3000, 5000, 4096};
constexpr GuardAction kSetGroupScheduleToDevice{"setgroupscheduletodevice", 5000, 5000, 10000, 2048};
constexpr GuardAction kSetValidCardSchedule{"setvalidcardschedule", 3000, 3000, 5000, 2048};
constexpr GuardAction kGetValidCardSchedule{"getvalidcardschedule", 3000, 3000, 5000, 2047};
constexpr GuardAction kSetHolidaySchedule{"setholidayschedule", 3000, 3000, 5000, 2048};
constexpr GuardAction kGetHolidaySchedule{"getholidayschedule", 3000, 3000, 5000, 2047};
constexpr GuardAction kGetSpecialSchedule{"getspecialschedule", 3000, 3000, 5000, 2047};
constexpr GuardAction kSetSpecialSchedule{"setspecialschedule", 3000, 3000, 5000, 2047};
constexpr GuardAction kGetPersonSchedule{"getpersonschedule", 3000, 3000, 5000, 2047};
constexpr GuardAction kSetPersonSchedule{"setpersonschedule", 3000, 3000, 60000, 2047};
constexpr GuardAction kGetWorkShift{"getworkshift", 3000, 3000, 5000, 2047};
constexpr GuardAction kSetWorkShift{"setworkshift", 3000, 3000, 5000, 2047};
constexpr GuardAction kGetTimeFrame{"gettimeframe", 3000, 3000, 5000, 2047};
constexpr GuardAction kSetTimeFrame{"settimeframe", 3000, 3000, 5000, 2047};
constexpr GuardAction kGetHoliday{"getholiday", 3000, 3000, 5000, 2047};
constexpr GuardAction kSetHoliday{"setholiday", 3000, 3000, 5000, 2047};

// Each table fixes both the names and the order of the parameters sent for its record. GUARD_FIELD
// makes the parameter name from the member name, so renaming a member in the struct also changes
// the request. A sendtime of 480 goes out as "&sendtime=480".
const GuardField kReportScheduleFields[] = {
    GUARD_FIELD(GuardReportSchedule, id, Int32),
    GUARD_FIELD(GuardReportSchedule, name, Text),
    GUARD_FIELD(GuardReportSchedule, sendtime, Int32),
    GUARD_FIELD(GuardReportSchedule, timeframetype, Int8),
    GUARD_FIELD(GuardReportSchedule, staffgroup, Int32),
    GUARD_FIELD(GuardReportSchedule, mail, Text),
    GUARD_FIELD(GuardReportSchedule, reporttype, Int32),
    GUARD_FIELD(GuardReportSchedule, mailsub, Text),
    GUARD_FIELD(GuardReportSchedule, mailtext, Text),
};
// The width of a Text entry comes from sizeof the member, so it works only for character arrays
// inside the record; for a pointer it would be the size of the pointer.
const GuardField kValidCardScheduleFields[] = {
    GUARD_FIELD(GuardValidCardSchedule, id, Int32),
    GUARD_FIELD(GuardValidCardSchedule, name, Text),
    GUARD_FIELD(GuardValidCardSchedule, datetime, Text),
    GUARD_FIELD(GuardValidCardSchedule, holidayid, Int32),
};
const GuardField kHolidayScheduleFields[] = {
    GUARD_FIELD(GuardHolidaySchedule, id, Int32),
    GUARD_FIELD(GuardHolidaySchedule, name, Text),
    GUARD_FIELD(GuardHolidaySchedule, date, Text),
};
// Int32 entries read four bytes at the member's offset. If a member changes its type, its kind
// here must change with it, because the compiler does not compare the two.
const GuardField kSpecialScheduleFields[] = {
    GUARD_FIELD(GuardSpecialSchedule, id, Int32),
    GUARD_FIELD(GuardSpecialSchedule, stime, Int32),
    GUARD_FIELD(GuardSpecialSchedule, etime, Int32),
    GUARD_FIELD(GuardSpecialSchedule, timeframe, Int32),
    GUARD_FIELD(GuardSpecialSchedule, remark, Text),
};
// periodunit is a single byte but is sent as a decimal number: a byte of value 2 becomes
// "&periodunit=2", not the character with that code.
const GuardField kWorkShiftFields[] = {
    GUARD_FIELD(GuardWorkShift, id, Int32),
    GUARD_FIELD(GuardWorkShift, name, Text),
    GUARD_FIELD(GuardWorkShift, periodunit, Int8),
    GUARD_FIELD(GuardWorkShift, periodcount, Int32),
    GUARD_FIELD(GuardWorkShift, timeframes, Int32),
    GUARD_FIELD(GuardWorkShift, dates, Int32),
};
// delayallow and earlyallow are read as unsigned 16-bit values, so 40000 stays 40000 and does not
// turn negative. The entries between them are full 32-bit integers.
const GuardField kTimeFrameFields[] = {
    GUARD_FIELD(GuardTimeFrame, id, Int32),
    GUARD_FIELD(GuardTimeFrame, name, Text),
    GUARD_FIELD(GuardTimeFrame, startcheckin, Int32),
    GUARD_FIELD(GuardTimeFrame, checkin, Int32),
    GUARD_FIELD(GuardTimeFrame, endcheckin, Int32),
    GUARD_FIELD(GuardTimeFrame, delayallow, UInt16),
    GUARD_FIELD(GuardTimeFrame, startcheckout, Int32),
    GUARD_FIELD(GuardTimeFrame, checkout, Int32),
    GUARD_FIELD(GuardTimeFrame, endcheckout, Int32),
    GUARD_FIELD(GuardTimeFrame, earlyallow, UInt16),
};
// This table has no id entry: the request names the day by year, month and day, followed by the
// remark.
const GuardField kHolidayFields[] = {
    GUARD_FIELD(GuardHoliday, year, UInt16),
    GUARD_FIELD(GuardHoliday, month, UInt16),
    GUARD_FIELD(GuardHoliday, day, UInt16),
    GUARD_FIELD(GuardHoliday, remark, Text),
};

// The person schedules are sent as raw memory, so the record size is part of what goes over the
// connection. A changed member or padding that alters it stops the build here instead of shifting
// the records behind the first.
static_assert(sizeof(GuardPersonSchedule) == 24);

}  // namespace

GUARD_LISTING_EXPORT(DURED_RORizozaGetReportSchedule, kGetReportSchedule)
GUARD_SETTER_EXPORT(DURED_RORizozaSetReportSchedule, GuardReportSchedule, kSetReportSchedule, kReportScheduleFields)

extern "C" int DURED_RORizozaSetGroupScheduleToDevice(const char* host, int port,
                                                      const char* cookie, int chan)
{
    // The request is built inside the GuardCall lambda because its string allocates and may throw,
    // and an exception must not reach a C caller. Unlike the plain setters written out in these
    // exports, this one gets its result from RunDeviceStatus.
    return GuardCall([&] {
        GuardRequest request(kSetGroupScheduleToDevice.word);
        request.Int("chan", chan);
        return GuardExchange::RunDeviceStatus(kSetGroupScheduleToDevice, host, port, cookie,
                                              request);
    });
}

GUARD_SETTER_WITHOUT_OPER_EXPORT(DURED_RORizozaSetValidCardSchedule, GuardValidCardSchedule, kSetValidCardSchedule, kValidCardScheduleFields)
GUARD_LISTING_EXPORT(DURED_RORizozaGetValidCardSchedule, kGetValidCardSchedule)
GUARD_SETTER_WITHOUT_OPER_EXPORT(DURED_RORizozaSetHolidaySchedule, GuardHolidaySchedule, kSetHolidaySchedule, kHolidayScheduleFields)
GUARD_LISTING_EXPORT(DURED_RORizozaGetHolidaySchedule, kGetHolidaySchedule)
GUARD_ALLOCATED_LISTING_EXPORT(DURED_RORizozaGetSpecialSchedule, kGetSpecialSchedule)
GUARD_SETTER_EXPORT(DURED_RORizozaSetSpecialSchedule, GuardSpecialSchedule, kSetSpecialSchedule, kSpecialScheduleFields)
GUARD_ALLOCATED_LISTING_EXPORT(DURED_RORizozaGetPersonSchedule, kGetPersonSchedule)

extern "C" int DURED_RORizozaSetPersonSchedule(const char* host, int port, const char* cookie,
                                               const GuardPersonSchedule* records, int count,
                                               int oper)
{
    // Unlike the table-driven setters, this call puts only oper in the request line and sends the
    // records behind it as a binary body. The steps have a fixed order: Begin, then the body, then
    // the reply.
    return GuardCall([&] {
        // Keeps the byte count within an int: 2147483647 / 24 gives 89478485 records, which make
        // 2147483640 bytes. The check has to come before the multiplication, as signed overflow is
        // undefined.
        constexpr int kMaxCount = INT32_MAX / static_cast<int>(sizeof(GuardPersonSchedule));
        // A null array is accepted when count is 0; the request then goes out without a body.
        if (count < 0 || count > kMaxCount || (count > 0 && records == nullptr))
            return -3;
        const int bodyLength = count * static_cast<int>(sizeof(GuardPersonSchedule));
        GuardRequest request(kSetPersonSchedule.word);
        request.Int("oper", oper);
        GuardExchange x;
        // Begin is told the body size in advance, 72 for three records, so it must equal what
        // SendOnce sends afterwards. A non-zero result ends the call and is handed to the caller
        // as it is.
        if (const int result = x.Begin(kSetPersonSchedule, host, port, cookie, request, bodyLength))
            return result;
        if (bodyLength > 0) {
            if (const int result = x.SendOnce(records, bodyLength))
                return result;
        }
        // The reply is read only after the whole body has been handed over; its status becomes the
        // result of the call.
        return x.Status();
    });
}

GUARD_LISTING_EXPORT(DURED_RORizozaGetWorkShift, kGetWorkShift)
GUARD_SETTER_EXPORT(DURED_RORizozaSetWorkShift, GuardWorkShift, kSetWorkShift, kWorkShiftFields)
GUARD_LISTING_EXPORT(DURED_RORizozaGetTimeFrame, kGetTimeFrame)
GUARD_SETTER_EXPORT(DURED_RORizozaSetTimeFrame, GuardTimeFrame, kSetTimeFrame, kTimeFrameFields)

extern "C" int DURED_RORizozaGetHoliday(const char* host, int port, const char* cookie, int year,
                                        char* buffer, int* length)
{
    return GuardCall([&] {
        // Written out because the request carries the year as an extra parameter. buffer and
        // length go to RunListing without a check here.
        GuardRequest request(kGetHoliday.word);
        request.Int("year", year);
        return GuardExchange::RunListing(kGetHoliday, host, port, cookie, request, buffer, length);
    });
}

GUARD_SETTER_EXPORT(DURED_RORizozaSetHoliday, GuardHoliday, kSetHoliday, kHolidayFields)
