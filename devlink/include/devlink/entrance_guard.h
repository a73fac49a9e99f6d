#ifndef DEVLINK_ENTRANCE_GUARD_H
#define DEVLINK_ENTRANCE_GUARD_H
/*
 * The entrance-guard server's administration interface.
 *
 * Every call opens its own connection on the caller's thread, runs one
 * exchange and closes; the library keeps nothing between calls. The caller
 * logs in once and passes the eight-character session cookie to the other
 * calls; host is a host name or dotted IPv4 address, port the server's HTTP
 * port. DURED_Startup must have run (it prepares the TLS context of the
 * portrait calls).
 *
 * Results of the HTTP calls:
 *    0  success (also a refusal "No IPC Found": nothing found, outputs kept)
 *   -1  unknown user or wrong password
 *   -2  the user is logged in already
 *   -3  no socket (name or socket failure), a failed send, a reply that did
 *       not come, came short or lacked "200 OK", an argument the request
 *       cannot carry (null record, a request line over its limit), or a
 *       reply body larger than the caller's buffer or the reply limit
 *   -5  any other refusal of the server
 *   -6  a door device refused with error code 401
 *   -7  the server asks for authentication (session ended)
 *   -9  a door device refused with error code -5
 *  -10  no connection within the connect time-out
 *
 * Listings with a length argument: on entry *length is the capacity of the
 * buffer in bytes, on success it is the number of bytes received (no
 * terminating zero is added). A body larger than the capacity gives -3 with
 * *length set to the body's length and the buffer untouched. Listings into
 * a buffer the library allocates store its address in *buffer (the caller
 * owns it whatever the result and releases it with
 * DURED_RORizozaFreeBuffer); a body over the reply limit gives -3 with
 * *length set to its length and nothing allocated.
 *
 * Text fields of the records are read up to their terminating zero or the
 * end of the field, whichever comes first; texts go into the request
 * percent-encoded.
 */

#include "devlink/api.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A mailed attendance report. */
typedef struct GuardReportSchedule {
    int32_t id;
    char name[64];
    int32_t sendtime;
    int8_t timeframetype;
    char mail[1283];
    int32_t reporttype;
    int32_t staffgroup;
    char mailsub[256];
    char mailtext[1024];
} GuardReportSchedule;

typedef struct GuardValidCardSchedule {
    int32_t id;
    char name[64];
    int32_t holidayid;
    char datetime[1024];
} GuardValidCardSchedule;

typedef struct GuardHolidaySchedule {
    int32_t id;
    char name[64];
    char date[1024];
} GuardHolidaySchedule;

typedef struct GuardSpecialSchedule {
    int32_t id;
    int32_t stime;
    int32_t etime;
    int32_t timeframe;
    char remark[256];
} GuardSpecialSchedule;

/* One record of the server's person-schedule format, passed through as is. */
typedef struct GuardPersonSchedule {
    uint8_t bytes[24];
} GuardPersonSchedule;

typedef struct GuardWorkShift {
    int32_t id;
    char name[64];
    int8_t periodunit;
    int32_t periodcount;
    int32_t timeframes;
    int32_t dates;
} GuardWorkShift;

typedef struct GuardTimeFrame {
    int32_t id;
    char name[64];
    int32_t startcheckin;
    int32_t checkin;
    int32_t endcheckin;
    uint16_t delayallow;
    int32_t startcheckout;
    int32_t checkout;
    int32_t endcheckout;
    uint16_t earlyallow;
} GuardTimeFrame;

typedef struct GuardHoliday {
    uint16_t year;
    uint16_t month;
    uint16_t day;
    char remark[256];
} GuardHoliday;

typedef struct GuardLeaveCategory {
    int32_t id;
    char name[32];
    float minunit; /* sent with one decimal, always with a '.' */
    int32_t unittype;
    int32_t rounding;
    char notation[5];
    char remark[256];
} GuardLeaveCategory;

typedef struct GuardOvertimeRecord {
    int32_t id;
    int32_t personid;
    int32_t sdate;
    int32_t stime;
    int32_t edate;
    int32_t etime;
    int32_t cdate;
    int32_t ctime;
    int8_t type;
    char reason[64];
    int8_t approvalstate;
    char approvalreason[64];
    char remark[256];
} GuardOvertimeRecord;

typedef struct GuardLeaveRecord {
    int32_t id;
    int32_t personid;
    int32_t sdate;
    int32_t stime;
    int32_t edate;
    int32_t etime;
    int32_t cdate;
    int32_t ctime;
    int32_t leavecategroyid; /* spelt as the server's parameter */
    char askreason[64];
    int8_t approvalstate;
    char approvalreason[64];
    char remark[256];
} GuardLeaveRecord;

typedef struct GuardSuppleAttend {
    int32_t id;
    int32_t personid;
    int32_t date;
    int8_t supplestate;
    int8_t approvalstate;
    char approvalreason[64];
    char supplereason[32];
    char remark[256];
} GuardSuppleAttend;

typedef struct GuardPersonGroup {
    int32_t id;
    int32_t parentid;
    int32_t schid;
    char name[64];
} GuardPersonGroup;

/* A person with the card the person carries. */
typedef struct GuardPersonInfo {
    int32_t id;
    int32_t roomnum;
    int32_t createdate;
    int32_t cardstartvaliddate;
    int32_t cardendvaliddate;
    int8_t sex;
    int8_t cardtype;
    int8_t cardstate;
    int8_t cardenable;
    char department[32];
    char cardpasswd[12];
    char cardnum[24];
    char name[32];
    char authnum[20];
    char mobilephone[16];
    char telphone[20];
    char remark[128];
    char card2deviceid[64];
} GuardPersonInfo;

/* One door device or camera; arrays of them have a stride of 544 bytes. */
typedef struct GuardDeviceInfo {
    int32_t type;
    char name[128];
    char addr[255];
    char user[32];
    char password[64];
    char doorpinpassword[9];
    char doorpinpassword2[9];
    int8_t protocol;
    int8_t trans;
    int32_t rtspport;
    int32_t webport;
    uint8_t tail[32]; /* not read */
} GuardDeviceInfo;

typedef struct GuardDeviceUpdate {
    int32_t chan;
    GuardDeviceInfo device;
} GuardDeviceUpdate;

/*
 * The head of the channel list buffer; the 512-byte channel records of the
 * server follow it at byte 8.
 */
typedef struct GuardChannelListHead {
    uint8_t flag;
    uint8_t reserved[3];
    int32_t count;
} GuardChannelListHead;

/* One operator of the server; the password is in plain form. */
typedef struct GuardUserInfo {
    int32_t id;
    char username[64];
    char password[64];
    int32_t right;
} GuardUserInfo;

typedef struct GuardSmtpServerInfo {
    int32_t ssl;
    int32_t port;
    char serveraddr[256];
    char senderemail[128];
    char user[32];
    char password[64];
    int32_t timeframe;
    char remark[256];
} GuardSmtpServerInfo;

/* Releases a buffer the library allocated for its caller; null is allowed. */
DEVLINK_API void DURED_RORizozaFreeBuffer(void* buffer);

/*
 * The largest reply body (bytes) the library allocates a buffer for; 0 or
 * less keeps the current limit (32 MiB at start). Returns the limit before
 * the call. Safe from any thread.
 */
DEVLINK_API int DURED_RORizozaSetReplyLimit(int bytes);

/*
 * Logs in. cookie: a zero-filled buffer of at least 9 bytes; receives the
 * first eight characters of the session cookie (no terminating zero is
 * added). 0, -1, -2, -5, -7 or -3 (also for a password whose Base64 form
 * exceeds 255 characters), -10.
 */
DEVLINK_API int DURED_RORizozaLogin(const char* host, int port, const char* user,
                                    const char* password, char* cookie);

/* Schedules, shifts and holidays. */
DEVLINK_API int DURED_RORizozaGetReportSchedule(const char* host, int port, const char* cookie,
                                                char* buffer, int* length);
DEVLINK_API int DURED_RORizozaSetReportSchedule(const char* host, int port, const char* cookie,
                                                const GuardReportSchedule* record, int oper);
/* Also -6, -7, -9 (the server relays the push to the door device). */
DEVLINK_API int DURED_RORizozaSetGroupScheduleToDevice(const char* host, int port,
                                                       const char* cookie, int chan);
DEVLINK_API int DURED_RORizozaSetValidCardSchedule(const char* host, int port, const char* cookie,
                                                   const GuardValidCardSchedule* record);
DEVLINK_API int DURED_RORizozaGetValidCardSchedule(const char* host, int port, const char* cookie,
                                                   char* buffer, int* length);
DEVLINK_API int DURED_RORizozaSetHolidaySchedule(const char* host, int port, const char* cookie,
                                                 const GuardHolidaySchedule* record);
DEVLINK_API int DURED_RORizozaGetHolidaySchedule(const char* host, int port, const char* cookie,
                                                 char* buffer, int* length);
DEVLINK_API int DURED_RORizozaGetSpecialSchedule(const char* host, int port, const char* cookie,
                                                 char** buffer, int* length);
DEVLINK_API int DURED_RORizozaSetSpecialSchedule(const char* host, int port, const char* cookie,
                                                 const GuardSpecialSchedule* record, int oper);
DEVLINK_API int DURED_RORizozaGetPersonSchedule(const char* host, int port, const char* cookie,
                                                char** buffer, int* length);
/* Sends count records (24 bytes each) as the request body; count >= 0. */
DEVLINK_API int DURED_RORizozaSetPersonSchedule(const char* host, int port, const char* cookie,
                                                const GuardPersonSchedule* records, int count,
                                                int oper);
DEVLINK_API int DURED_RORizozaGetWorkShift(const char* host, int port, const char* cookie,
                                           char* buffer, int* length);
DEVLINK_API int DURED_RORizozaSetWorkShift(const char* host, int port, const char* cookie,
                                           const GuardWorkShift* record, int oper);
DEVLINK_API int DURED_RORizozaGetTimeFrame(const char* host, int port, const char* cookie,
                                           char* buffer, int* length);
DEVLINK_API int DURED_RORizozaSetTimeFrame(const char* host, int port, const char* cookie,
                                           const GuardTimeFrame* record, int oper);
DEVLINK_API int DURED_RORizozaGetHoliday(const char* host, int port, const char* cookie, int year,
                                         char* buffer, int* length);
DEVLINK_API int DURED_RORizozaSetHoliday(const char* host, int port, const char* cookie,
                                         const GuardHoliday* record, int oper);

/* Attendance records. */
DEVLINK_API int DURED_RORizozaGetLeaveCategory(const char* host, int port, const char* cookie,
                                               char* buffer, int* length);
DEVLINK_API int DURED_RORizozaSetLeaveCategory(const char* host, int port, const char* cookie,
                                               const GuardLeaveCategory* record, int oper);
DEVLINK_API int DURED_RORizozaGetOvertimeRecord(const char* host, int port, const char* cookie,
                                                int personid, char** buffer, int* length);
DEVLINK_API int DURED_RORizozaSetOvertimeRecord(const char* host, int port, const char* cookie,
                                                const GuardOvertimeRecord* record, int oper);
DEVLINK_API int DURED_RORizozaGetLeaveRecord(const char* host, int port, const char* cookie,
                                             int personid, char** buffer, int* length);
DEVLINK_API int DURED_RORizozaSetLeaveRecord(const char* host, int port, const char* cookie,
                                             const GuardLeaveRecord* record, int oper);
DEVLINK_API int DURED_RORizozaGetSuppleAttend(const char* host, int port, const char* cookie,
                                              int personid, char** buffer, int* length);
DEVLINK_API int DURED_RORizozaSetSuppleAttend(const char* host, int port, const char* cookie,
                                              const GuardSuppleAttend* record, int oper);

/* Persons, cards and portraits. */
DEVLINK_API int DURED_RORizozaGetPersonGroup(const char* host, int port, const char* cookie,
                                             char* buffer, int* length);
DEVLINK_API int DURED_RORizozaSetPersonGroup(const char* host, int port, const char* cookie,
                                             const GuardPersonGroup* record, int oper);
DEVLINK_API int DURED_RORizozaQueryPersonInfo(const char* host, int port, const char* cookie,
                                              int type, const char* value, char** buffer,
                                              int* length, int exact);
/*
 * ids (may be null): receives the identifiers the server returns, at most
 * idCapacity of them (further ones are dropped).
 */
DEVLINK_API int DURED_RORizozaSetPersonInfo(const char* host, int port, const char* cookie,
                                            const GuardPersonInfo* record, int32_t* ids,
                                            int idCapacity, int type);
DEVLINK_API int DURED_RORizozaGetMaxPersonNum(const char* host, int port, const char* cookie,
                                              int* count);
/* Also -6, -7, -9. */
DEVLINK_API int DURED_RORizozaSetCardToDevice(const char* host, int port, const char* cookie,
                                              int chan, const GuardPersonInfo* record, int type);
/*
 * Receives at most *length bytes of the card listing (the rest stays
 * unread); *length becomes the number received. Also -6, -7, -9.
 */
DEVLINK_API int DURED_RORizozaGetCardsFromDevice(const char* host, int port, const char* cookie,
                                                 int chan, char* buffer, int* length);
/* As the call above, without a door device. */
DEVLINK_API int DURED_RORizozaImportPersonCards(const char* host, int port, const char* cookie,
                                                char* buffer, int* length);
/*
 * The portrait must be smaller than the capacity *length, else -5 (also for
 * an empty portrait). tls nonzero: the exchange runs over TLS.
 */
DEVLINK_API int DURED_RORizozaDownloadHeadPortrait(const char* host, int port, const char* cookie,
                                                   int personnum, char* buffer, int* length,
                                                   int tls);
/* -5 for a missing or empty file; -3 for an upload the server did not confirm. */
DEVLINK_API int DURED_RORizozaUploadHeadPortrait(const char* host, int port, const char* cookie,
                                                 int personnum, const char* path, int tls);

/* Devices, channels and logs. */
/* Returns the server's first new channel number ("chan=", 0 without) or a code. */
DEVLINK_API int DURED_RORizozaAddDevices(const char* host, int port, const char* cookie, int count,
                                         const GuardDeviceInfo* devices);
DEVLINK_API int DURED_RORizozaModifyDevice(const char* host, int port, const char* cookie,
                                           const GuardDeviceUpdate* record);
DEVLINK_API int DURED_RORizozaDeleteDevice(const char* host, int port, const char* cookie,
                                           int chan);
/* capacity: bytes of buffer. An empty result gives -3. */
DEVLINK_API int DURED_RORizozaSearchDevice(const char* host, int port, const char* cookie,
                                           char* buffer, int capacity);
/*
 * list: a GuardChannelListHead followed by room for the records; capacity:
 * bytes of the whole buffer, head included.
 */
DEVLINK_API int DURED_RORizozaGetChannels(const char* host, int port, const char* cookie,
                                          void* list, int capacity, int unused);
/* Returns the level (>= 0) or a code; -7 also for a reply without a body. */
DEVLINK_API int DURED_RORizozaGetDrxBuildLevel(const char* host, int port, const char* cookie,
                                               int chan);
DEVLINK_API int DURED_RORizozaSetDrxBuildLevel(const char* host, int port, const char* cookie,
                                               int chan, int level);
DEVLINK_API int DURED_RORizozaSelectLog(const char* host, int port, const char* cookie, int type,
                                        int chan, int starttime, int endtime, char** buffer,
                                        int* length);
/*
 * ids (may be null): identifiers are stored from index *count on, at most
 * up to index capacity - 1 (further ones are dropped); *count grows by one
 * per identifier stored. Refusals: -7, -6 (error code 401), else -3.
 */
DEVLINK_API int DURED_RORizozaSyncLogFromDevice(const char* host, int port, const char* cookie,
                                                int chan, int32_t* ids, int capacity,
                                                int* count);

/* Users, rights, server settings and data import. */
/*
 * Users are stored from index *count on, at most up to index capacity - 1;
 * *count grows by one per user stored. -3 also when the reply has no user
 * data.
 */
DEVLINK_API int DURED_RORizozaGetUsers(const char* host, int port, const char* cookie,
                                       GuardUserInfo* users, int capacity, int* count,
                                       int unused);
/* -3 also for a password whose Base64 form exceeds 63 characters. */
DEVLINK_API int DURED_RORizozaSetUser(const char* host, int port, const char* cookie,
                                      const GuardUserInfo* record, int type, int unused);
/* -7 for a reply without a body. */
DEVLINK_API int DURED_RORizozaGetAdminRight(const char* host, int port, const char* cookie,
                                            int* right);
DEVLINK_API int DURED_RORizozaGetUserActiveTime(const char* host, int port, const char* cookie,
                                                int* activeTime, int unused);
DEVLINK_API int DURED_RORizozaSetLoginDuration(const char* host, int port, const char* cookie,
                                               int duration);
DEVLINK_API int DURED_RORizozaGetLoginDuration(const char* host, int port, const char* cookie,
                                               int* duration);
DEVLINK_API int DURED_RORizozaGetRecentEmailAddr(const char* host, int port, const char* cookie,
                                                 char* buffer, int* length);
DEVLINK_API int DURED_RORizozaSetRecentEmailAddr(const char* host, int port, const char* cookie,
                                                 const char* addr, int oper);
/* capacity: bytes of buffer. */
DEVLINK_API int DURED_RORizozaGetSmtpServerInfo(const char* host, int port, const char* cookie,
                                                char* buffer, int capacity);
DEVLINK_API int DURED_RORizozaSetSmtpServerInfo(const char* host, int port, const char* cookie,
                                                const GuardSmtpServerInfo* record);
/*
 * Sends length bytes of data after the server accepted the import. The
 * first refusal gives -1 ("Authentication Required") or -5; the second
 * reply the usual codes.
 */
DEVLINK_API int DURED_RORizozaImportData(const char* host, int port, const char* cookie, int type,
                                         const void* data, int length, int unused);

/*
 * One command over the binary console channel (no cookie). command: at
 * most 12 characters. replyLength: on entry the capacity of *replyBuffer;
 * when *replyBuffer is null the library allocates the reply's size (release
 * with DURED_RORizozaFreeBuffer) and the capacity is not used. Returns 0 with
 * *replyLength the number of bytes received (untouched when the reply is
 * empty); -3 on every failure, and with *replyLength set to the reply's
 * length when the reply does not fit the capacity or the reply limit (the
 * reply is then not read).
 */
DEVLINK_API int DURED_RORizozaSendCommend(const char* host, int port, const char* command,
                                          int value, int bodyLength, const void* body,
                                          int* replyLength, char** replyBuffer);

#ifdef __cplusplus
}
#endif

#endif
