// Entrance-guard schedules, shifts and holidays. None of them throws.

#include <cstddef>

#include "control/GuardExchange.h"
#include "devlink/entrance_guard.h"

using namespace devlink;

namespace {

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
const GuardField kSpecialScheduleFields[] = {
    GUARD_FIELD(GuardSpecialSchedule, id, Int32),
    GUARD_FIELD(GuardSpecialSchedule, stime, Int32),
    GUARD_FIELD(GuardSpecialSchedule, etime, Int32),
    GUARD_FIELD(GuardSpecialSchedule, timeframe, Int32),
    GUARD_FIELD(GuardSpecialSchedule, remark, Text),
};
const GuardField kWorkShiftFields[] = {
    GUARD_FIELD(GuardWorkShift, id, Int32),
    GUARD_FIELD(GuardWorkShift, name, Text),
    GUARD_FIELD(GuardWorkShift, periodunit, Int8),
    GUARD_FIELD(GuardWorkShift, periodcount, Int32),
    GUARD_FIELD(GuardWorkShift, timeframes, Int32),
    GUARD_FIELD(GuardWorkShift, dates, Int32),
};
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
const GuardField kHolidayFields[] = {
    GUARD_FIELD(GuardHoliday, year, UInt16),
    GUARD_FIELD(GuardHoliday, month, UInt16),
    GUARD_FIELD(GuardHoliday, day, UInt16),
    GUARD_FIELD(GuardHoliday, remark, Text),
};

static_assert(sizeof(GuardPersonSchedule) == 24);

}  // namespace

extern "C" int DURED_RORizozaGetReportSchedule(const char* host, int port, const char* cookie,
                                               char* buffer, int* length)
{
    return GuardExchange::RunListing(kGetReportSchedule, host, port, cookie,
                                     buffer, length);
}

extern "C" int DURED_RORizozaSetReportSchedule(const char* host, int port, const char* cookie,
                                               const GuardReportSchedule* record, int oper)
{
    return GuardExchange::RunSetter(kSetReportSchedule, host, port, cookie, kReportScheduleFields,
                                    record, oper);
}

extern "C" int DURED_RORizozaSetGroupScheduleToDevice(const char* host, int port,
                                                      const char* cookie, int chan)
{
    return GuardCall([&] {
        GuardRequest request(kSetGroupScheduleToDevice.word);
        request.Int("chan", chan);
        return GuardExchange::RunDeviceStatus(kSetGroupScheduleToDevice, host, port, cookie,
                                              request);
    });
}

extern "C" int DURED_RORizozaSetValidCardSchedule(const char* host, int port, const char* cookie,
                                                  const GuardValidCardSchedule* record)
{
    return GuardExchange::RunSetter(kSetValidCardSchedule, host, port, cookie,
                                    kValidCardScheduleFields, record, std::nullopt);
}

extern "C" int DURED_RORizozaGetValidCardSchedule(const char* host, int port, const char* cookie,
                                                  char* buffer, int* length)
{
    return GuardExchange::RunListing(kGetValidCardSchedule, host, port, cookie,
                                     buffer, length);
}

extern "C" int DURED_RORizozaSetHolidaySchedule(const char* host, int port, const char* cookie,
                                                const GuardHolidaySchedule* record)
{
    return GuardExchange::RunSetter(kSetHolidaySchedule, host, port, cookie,
                                    kHolidayScheduleFields, record, std::nullopt);
}

extern "C" int DURED_RORizozaGetHolidaySchedule(const char* host, int port, const char* cookie,
                                                char* buffer, int* length)
{
    return GuardExchange::RunListing(kGetHolidaySchedule, host, port, cookie,
                                     buffer, length);
}

extern "C" int DURED_RORizozaGetSpecialSchedule(const char* host, int port, const char* cookie,
                                                char** buffer, int* length)
{
    return GuardExchange::RunAllocatedListing(kGetSpecialSchedule, host, port, cookie,
                                              buffer,
                                              length);
}

extern "C" int DURED_RORizozaSetSpecialSchedule(const char* host, int port, const char* cookie,
                                                const GuardSpecialSchedule* record, int oper)
{
    return GuardExchange::RunSetter(kSetSpecialSchedule, host, port, cookie,
                                    kSpecialScheduleFields, record, oper);
}

extern "C" int DURED_RORizozaGetPersonSchedule(const char* host, int port, const char* cookie,
                                               char** buffer, int* length)
{
    return GuardExchange::RunAllocatedListing(kGetPersonSchedule, host, port, cookie,
                                              buffer,
                                              length);
}

extern "C" int DURED_RORizozaSetPersonSchedule(const char* host, int port, const char* cookie,
                                               const GuardPersonSchedule* records, int count,
                                               int oper)
{
    return GuardCall([&] {
        constexpr int kMaxCount = INT32_MAX / static_cast<int>(sizeof(GuardPersonSchedule));
        if (count < 0 || count > kMaxCount || (count > 0 && records == nullptr))
            return -3;
        const int bodyLength = count * static_cast<int>(sizeof(GuardPersonSchedule));
        GuardRequest request(kSetPersonSchedule.word);
        request.Int("oper", oper);
        GuardExchange x;
        if (const int result = x.Begin(kSetPersonSchedule, host, port, cookie, request, bodyLength))
            return result;
        if (bodyLength > 0) {
            if (const int result = x.SendOnce(records, bodyLength))
                return result;
        }
        return x.Status();
    });
}

extern "C" int DURED_RORizozaGetWorkShift(const char* host, int port, const char* cookie,
                                          char* buffer, int* length)
{
    return GuardExchange::RunListing(kGetWorkShift, host, port, cookie,
                                     buffer, length);
}

extern "C" int DURED_RORizozaSetWorkShift(const char* host, int port, const char* cookie,
                                          const GuardWorkShift* record, int oper)
{
    return GuardExchange::RunSetter(kSetWorkShift, host, port, cookie, kWorkShiftFields, record,
                                    oper);
}

extern "C" int DURED_RORizozaGetTimeFrame(const char* host, int port, const char* cookie,
                                          char* buffer, int* length)
{
    return GuardExchange::RunListing(kGetTimeFrame, host, port, cookie,
                                     buffer, length);
}

extern "C" int DURED_RORizozaSetTimeFrame(const char* host, int port, const char* cookie,
                                          const GuardTimeFrame* record, int oper)
{
    return GuardExchange::RunSetter(kSetTimeFrame, host, port, cookie, kTimeFrameFields, record,
                                    oper);
}

extern "C" int DURED_RORizozaGetHoliday(const char* host, int port, const char* cookie, int year,
                                        char* buffer, int* length)
{
    return GuardCall([&] {
        GuardRequest request(kGetHoliday.word);
        request.Int("year", year);
        return GuardExchange::RunListing(kGetHoliday, host, port, cookie, request, buffer, length);
    });
}

extern "C" int DURED_RORizozaSetHoliday(const char* host, int port, const char* cookie,
                                        const GuardHoliday* record, int oper)
{
    return GuardExchange::RunSetter(kSetHoliday, host, port, cookie, kHolidayFields, record, oper);
}
