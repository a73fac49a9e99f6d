// The entrance-guard exports against the simulated server: request lines and
// bodies byte for byte, replies, result codes and round trips.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "control/GuardRequest.h"
#include "devlink/devlink.h"
#include "sim/SimEntranceGuard.h"
#include "sim/SimServer.h"

namespace {

using devsim::SimEntranceGuard;
using devsim::SimGuardScript;

// Runs the entrance-guard exports over loopback TCP against an in-process simulator and checks
// what went out, what came back in the caller's buffers and which code was returned. The fixture
// pins the tick source, logs in for a cookie and clears the request log, so a test sees its own
// requests alone. Left to itself, the simulator stores what setters send and hands it back to
// getters; Script replaces its answer with a raw reply for error paths. A derived fixture covers
// the binary command protocol with the same set-up.
constexpr const char* kHost = "127.0.0.1";
// The tail of most expected request lines. Its 12345 has to match the tick source installed in
// SetUp; the user exports write the tick in another form and spell out their own line.
constexpr const char* kTime = "&time=12345 HTTP/1.1";

template <size_t N>
void Put(char (&field)[N], const char* text)
{
    // The array size is deduced from the field, so it cannot disagree with the struct. Text that
    // is too long is cut to N - 1 characters, and the field is terminated in either case.
    std::snprintf(field, N, "%s", text);
}

// True when Python's json module accepts the text.
bool PythonParsesJson(const std::string& text)
{
    // Python reads the text from its standard input and exits nonzero when json.load raises, which
    // pclose reports. A machine without that interpreter gives false too, because the shell then
    // exits nonzero.
    FILE* p = popen("/usr/bin/python3 -c 'import json,sys; json.load(sys.stdin)'", "w");
    if (p == nullptr)
        return false;
    std::fwrite(text.data(), 1, text.size(), p);
    return pclose(p) == 0;
}

// What a setter's line stores in the simulator: its parameters without
// action, oper and time.
std::string RunOf(const std::string& line)
{
    std::string run;
    // Starting at the first '&' skips the request path and the action in one step. For example
    // "GET /manager?action=setworkshift&oper=1&id=6&name=Early&time=12345 HTTP/1.1" becomes
    // "id=6&name=Early".
    size_t pos = line.find('&');
    while (pos != std::string::npos) {
        const size_t next = line.find('&', pos + 1);
        std::string kv = line.substr(pos + 1, next == std::string::npos ? next : next - pos - 1);
        // Stopping here also drops the " HTTP/1.1" behind the time. The match is tied to the start
        // of the pair, so stime and timeframe are kept.
        if (kv.rfind("time=", 0) == 0)
            break;
        if (kv.rfind("oper=", 0) != 0)
            run += (run.empty() ? "" : "&") + kv;
        pos = next;
    }
    return run;
}

class EntranceGuardExports : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Has to come before the login, whose request line already carries the time.
        devlink::GuardRequest::SetTickSource([] { return 12345; });
        ASSERT_TRUE(server.Start());
        port = server.Port();
        ASSERT_EQ(DURED_RORizozaLogin(kHost, port, "admin", "admin", cookie), 0);
        // Drops the login made here, so that tests can count requests from zero and index them
        // directly.
        guard.ClearRequests();
    }
    // The tick source is set through a static call and outlives the fixture, so the fixed tick
    // must not stay installed for later tests.
    void TearDown() override { devlink::GuardRequest::SetTickSource(nullptr); }

    std::vector<devsim::SimGuardRequest> Requests() const { return guard.Requests(); }
    std::string LastLine() const
    {
        const auto r = guard.Requests();
        return r.empty() ? std::string() : r.back().line;
    }
    // Puts a raw reply in place of the simulator's own. Without an action it meets the next
    // request; with one it waits for that step, which lets a test leave the first request of an
    // exchange alone and break the second.
    void Script(const std::string& raw, const std::string& action = "")
    {
        guard.ScriptReply(SimGuardScript{action, raw});
    }
    // A listing into a caller's buffer: the text, or "<code>".
    std::string Listing(const std::function<int(char*, int*)>& get, int capacity = 4096)
    {
        std::vector<char> buffer(static_cast<size_t>(capacity));
        // The length goes in as the capacity and comes out as the size of the body. The text is
        // built from that size, not from a terminating zero.
        int length = capacity;
        const int result = get(buffer.data(), &length);
        if (result != 0)
            return "<" + std::to_string(result) + ">";
        return std::string(buffer.data(), static_cast<size_t>(length));
    }
    std::string Allocated(const std::function<int(char**, int*)>& get)
    {
        char* buffer = nullptr;
        int length = -1;
        const int result = get(&buffer, &length);
        std::string text = result != 0 ? "<" + std::to_string(result) + ">"
                                       : std::string(buffer ? buffer : "", static_cast<size_t>(length));
        // Released on failure as well, because a refused call can still hand over an allocated
        // buffer. An empty body leaves the pointer null, which the line above turns into an empty
        // text.
        DURED_RORizozaFreeBuffer(buffer);
        return text;
    }

    // The server takes the simulator at construction, so this order of declaration matters, and on
    // destruction the server goes first.
    SimEntranceGuard guard;
    devsim::SimServer server{guard};
    int port = 0;
    // Eight cookie characters and a terminating zero, which the initializer provides.
    char cookie[9] = {};
};

TEST_F(EntranceGuardExports, LoginSendsBase64AndKeepsEightCookieCharacters)
{
    EXPECT_STREQ(cookie, "5A3C9E01");
    char fresh[9] = {};
    ASSERT_EQ(DURED_RORizozaLogin(kHost, port, "admin", "admin", fresh), 0);
    const auto r = Requests();
    ASSERT_EQ(r.size(), 1u);
    // The user name goes as text and the password as Base64: "admin" becomes "YWRtaW4=".
    EXPECT_EQ(r[0].line, std::string("GET /manager?action=login&username=admin&passwd=YWRtaW4=") + kTime);
    // Nobody is logged in yet at this point, so the cookie header carries eight zeros in place of
    // a session.
    EXPECT_EQ(r[0].header,
              r[0].line +
                  "\r\nAccept: text/plain, */*; q=0.01\r\nAccept-Language: zh-CN\r\n"
                  "Accept-Encoding: gzip, deflate\r\nUser-Agent: Mozilla/5.0 (Windows NT 6.1; WOW64; "
                  "Trident/7.0; rv:11.0) like Gecko\r\nContent-Length: 0\r\nHost: 127.0.0.1\r\nDNT: 1\r\n"
                  "Connection: Keep-Alive\r\nCookie: UserType=admin; usercookie=00000000\r\n\r\n");

    // "ab" gives "YWI=", "a" "YQ==": the padding goes unescaped.
    auto state = guard.State();
    // The account has to exist before the login can succeed. Its name contains '&' to show that
    // names are escaped: "u&1" is sent as "u%261".
    state.users["u&1"] = {2, "a", 0};
    guard.SetState(state);
    EXPECT_EQ(DURED_RORizozaLogin(kHost, port, "u&1", "a", fresh), 0);
    EXPECT_EQ(LastLine(), std::string("GET /manager?action=login&username=u%261&passwd=YQ==") + kTime);

    // A failed login leaves the caller's cookie alone, hence the eight 'x'. A successful one
    // writes all eight characters: a short cookie is padded with zeros, an absent one gives zeros
    // throughout, and a ninth digit is dropped. The codes follow the exact message text, including
    // the spelling "loged".
    const struct {
        const char* user;
        const char* password;
        std::string script;
        int code;
        std::string cookie;
    } cases[] = {
        {"admin", "wrong", "", -1, std::string(8, 'x')},
        {"nobody", "admin", "", -1, std::string(8, 'x')},
        {"admin", "admin", SimEntranceGuard::Refusal("User already loged in"), -2, std::string(8, 'x')},
        {"admin", "admin", SimEntranceGuard::Refusal("Authentication Required"), -7, std::string(8, 'x')},
        {"admin", "admin", SimEntranceGuard::Refusal("Server busy"), -5, std::string(8, 'x')},
        {"admin", "admin", SimEntranceGuard::HttpReply("Response=Success\r\nusercookie=AB12\r\n"), 0,
         std::string("AB12\0\0\0\0", 8)},
        {"admin", "admin", SimEntranceGuard::HttpReply("Response=Success\r\n"), 0, std::string(8, '\0')},
        {"admin", "admin", SimEntranceGuard::HttpReply("Response=Success\r\nusercookie=123456789\r\n"), 0,
         "12345678"},
    };
    for (const auto& c : cases) {
        // With an empty script the simulator judges user and password itself.
        if (!c.script.empty())
            Script(c.script);
        char out[9] = {'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x', 0};
        EXPECT_EQ(DURED_RORizozaLogin(kHost, port, c.user, c.password, out), c.code) << c.script;
        EXPECT_EQ(std::string(out, 8), c.cookie) << c.script;
        EXPECT_EQ(out[8], 0);
    }
    // 192 bytes make 256 Base64 characters, and the login is refused with -3.
    EXPECT_EQ(DURED_RORizozaLogin(kHost, port, "admin", std::string(192, 'p').c_str(), fresh), -3);
}

// Each setter's line byte for byte, then the getter that reads it back.
TEST_F(EntranceGuardExports, SettersSendTheirFieldsAndGettersReadThemBack)
{
    // The records start zeroed, so fields not set below go out as 0 or as empty text.
    GuardReportSchedule report = {};
    report.id = 3;
    Put(report.name, "Week & more");
    report.sendtime = 480;
    // A negative number shows that the field is written with its sign.
    report.timeframetype = -3;
    Put(report.mail, "a@b.c;d@e.f");
    report.reporttype = 2;
    report.staffgroup = 9;
    Put(report.mailsub, "Report");
    // The line break has to be escaped to %0D%0A, since a raw one would end the request line in
    // the middle.
    Put(report.mailtext, "Line1\r\nLine2");
    GuardValidCardSchedule valid = {};
    valid.id = 1;
    Put(valid.name, "Valid");
    valid.holidayid = 4;
    Put(valid.datetime, "08:00-18:00");
    GuardHolidaySchedule holidays = {};
    holidays.id = 2;
    Put(holidays.name, "H");
    Put(holidays.date, "2024-01-01,2024-05-01");
    GuardSpecialSchedule special = {};
    special.id = 5;
    special.stime = 100;
    special.etime = 200;
    special.timeframe = 7;
    Put(special.remark, "r=1");
    GuardWorkShift shift = {};
    shift.id = 6;
    Put(shift.name, "Early");
    // 255 does not fit a signed byte and becomes -1, which is what the request line shows.
    shift.periodunit = static_cast<int8_t>(255);
    shift.periodcount = 2;
    shift.timeframes = 3;
    shift.dates = 4;
    GuardTimeFrame frame = {};
    frame.id = 7;
    Put(frame.name, "Day");
    frame.startcheckin = 1;
    frame.checkin = 2;
    frame.endcheckin = 3;
    // The largest 16-bit value must go out as 65535 and not as -1, so this field may not be
    // treated as a signed 16-bit number.
    frame.delayallow = 65535;
    frame.startcheckout = 4;
    frame.checkout = 5;
    frame.endcheckout = 6;
    frame.earlyallow = 10;
    GuardHoliday holiday = {};
    holiday.year = 2024;
    holiday.month = 5;
    holiday.day = 1;
    Put(holiday.remark, "May");
    GuardLeaveCategory category = {};
    category.id = 8;
    Put(category.name, "Sick");
    // The fraction has to appear as 0.5, without trailing zeros.
    category.minunit = 0.5f;
    category.unittype = 1;
    category.rounding = 2;
    Put(category.notation, "SK");
    Put(category.remark, "-");
    GuardOvertimeRecord overtime = {};
    overtime.id = 9;
    overtime.personid = 42;
    // Dates and times get the numbers 1 to 6 in turn, so two swapped fields would show in the
    // request line.
    overtime.sdate = 1;
    overtime.stime = 2;
    overtime.edate = 3;
    overtime.etime = 4;
    overtime.cdate = 5;
    overtime.ctime = 6;
    // 200 wraps to 200 - 256 = -56 in a signed byte.
    overtime.type = static_cast<int8_t>(200);
    Put(overtime.reason, "late");
    overtime.approvalstate = 1;
    Put(overtime.approvalreason, "ok");
    // An empty text does not drop its key: the line ends in "remark=".
    Put(overtime.remark, "");
    GuardLeaveRecord leave = {};
    leave.id = 10;
    leave.personid = 43;
    leave.sdate = 11;
    leave.stime = 12;
    leave.edate = 13;
    leave.etime = 14;
    leave.cdate = 15;
    leave.ctime = 16;
    leave.leavecategroyid = 8;
    Put(leave.askreason, "ill");
    leave.approvalstate = 0;
    Put(leave.approvalreason, "");
    Put(leave.remark, "x");
    GuardSuppleAttend supple = {};
    supple.id = 11;
    supple.personid = 44;
    supple.date = 20240102;
    supple.supplestate = 1;
    supple.approvalstate = 2;
    Put(supple.approvalreason, "fine");
    Put(supple.supplereason, "forgot");
    Put(supple.remark, "r");
    GuardPersonGroup group = {};
    group.id = 12;
    group.parentid = 1;
    group.schid = 3;
    Put(group.name, "Staff");
    GuardSmtpServerInfo smtp = {};
    smtp.ssl = 1;
    smtp.port = 465;
    Put(smtp.serveraddr, "smtp.example.com");
    Put(smtp.senderemail, "guard@example.com");
    Put(smtp.user, "guard");
    Put(smtp.password, "p#ss");
    smtp.timeframe = 5;
    Put(smtp.remark, "main");

    const char* h = kHost;
    const char* c = cookie;
    const int p = port;
    // A row pairs a setter and its expected line with the getter that reads the same data back and
    // that getter's line. The lines follow the order on the wire, which can differ from the order
    // of the assignments above: the valid card sends datetime before holidayid. The time tail is
    // added in the loop.
    const struct {
        const char* name;
        std::function<int()> set;
        std::string line;
        std::function<std::string()> get;
        std::string getLine;
    } cases[] = {
        {"report", [&] { return DURED_RORizozaSetReportSchedule(h, p, c, &report, 1); },
         "GET /manager?action=setreportschedule&oper=1&id=3&name=Week%20%26%20more&sendtime=480"
         "&timeframetype=-3&staffgroup=9&mail=a@b.c;d@e.f&reporttype=2&mailsub=Report"
         "&mailtext=Line1%0D%0ALine2",
         [&] { return Listing([&](char* b, int* l) { return DURED_RORizozaGetReportSchedule(h, p, c, b, l); }); },
         "GET /manager?action=getreportschedule"},
        {"valid card", [&] { return DURED_RORizozaSetValidCardSchedule(h, p, c, &valid); },
         "GET /manager?action=setvalidcardschedule&id=1&name=Valid&datetime=08:00-18:00&holidayid=4",
         [&] { return Listing([&](char* b, int* l) { return DURED_RORizozaGetValidCardSchedule(h, p, c, b, l); }); },
         "GET /manager?action=getvalidcardschedule"},
        {"holiday schedule", [&] { return DURED_RORizozaSetHolidaySchedule(h, p, c, &holidays); },
         "GET /manager?action=setholidayschedule&id=2&name=H&date=2024-01-01,2024-05-01",
         [&] { return Listing([&](char* b, int* l) { return DURED_RORizozaGetHolidaySchedule(h, p, c, b, l); }); },
         "GET /manager?action=getholidayschedule"},
        {"special", [&] { return DURED_RORizozaSetSpecialSchedule(h, p, c, &special, 2); },
         "GET /manager?action=setspecialschedule&oper=2&id=5&stime=100&etime=200&timeframe=7&remark=r%3D1",
         [&] { return Allocated([&](char** b, int* l) { return DURED_RORizozaGetSpecialSchedule(h, p, c, b, l); }); },
         "GET /manager?action=getspecialschedule"},
        {"work shift", [&] { return DURED_RORizozaSetWorkShift(h, p, c, &shift, 1); },
         "GET /manager?action=setworkshift&oper=1&id=6&name=Early&periodunit=-1&periodcount=2"
         "&timeframes=3&dates=4",
         [&] { return Listing([&](char* b, int* l) { return DURED_RORizozaGetWorkShift(h, p, c, b, l); }); },
         "GET /manager?action=getworkshift"},
        {"time frame", [&] { return DURED_RORizozaSetTimeFrame(h, p, c, &frame, 1); },
         "GET /manager?action=settimeframe&oper=1&id=7&name=Day&startcheckin=1&checkin=2&endcheckin=3"
         "&delayallow=65535&startcheckout=4&checkout=5&endcheckout=6&earlyallow=10",
         [&] { return Listing([&](char* b, int* l) { return DURED_RORizozaGetTimeFrame(h, p, c, b, l); }); },
         "GET /manager?action=gettimeframe"},
        {"holiday", [&] { return DURED_RORizozaSetHoliday(h, p, c, &holiday, 1); },
         "GET /manager?action=setholiday&oper=1&year=2024&month=5&day=1&remark=May",
         [&] { return Listing([&](char* b, int* l) { return DURED_RORizozaGetHoliday(h, p, c, 2024, b, l); }); },
         "GET /manager?action=getholiday&year=2024"},
        {"leave category", [&] { return DURED_RORizozaSetLeaveCategory(h, p, c, &category, 1); },
         "GET /manager?action=setleavecategory&oper=1&id=8&name=Sick&minunit=0.5&unittype=1&rounding=2"
         "&notation=SK&remark=-",
         [&] { return Listing([&](char* b, int* l) { return DURED_RORizozaGetLeaveCategory(h, p, c, b, l); }); },
         "GET /manager?action=getleavecategory"},
        {"overtime", [&] { return DURED_RORizozaSetOvertimeRecord(h, p, c, &overtime, 1); },
         "GET /manager?action=setovertimerecord&oper=1&id=9&personid=42&sdate=1&stime=2&edate=3&etime=4"
         "&cdate=5&ctime=6&type=-56&reason=late&approvalstate=1&approvalreason=ok&remark=",
         [&] { return Allocated([&](char** b, int* l) { return DURED_RORizozaGetOvertimeRecord(h, p, c, 42, b, l); }); },
         "GET /manager?action=getovertimerecord&personid=42"},
        {"leave", [&] { return DURED_RORizozaSetLeaveRecord(h, p, c, &leave, 3); },
         "GET /manager?action=setleaverecord&oper=3&id=10&personid=43&sdate=11&stime=12&edate=13&etime=14"
         "&cdate=15&ctime=16&leavecategroyid=8&askreason=ill&approvalstate=0&approvalreason=&remark=x",
         [&] { return Allocated([&](char** b, int* l) { return DURED_RORizozaGetLeaveRecord(h, p, c, 43, b, l); }); },
         "GET /manager?action=getleaverecord&personid=43"},
        {"supple", [&] { return DURED_RORizozaSetSuppleAttend(h, p, c, &supple, 1); },
         "GET /manager?action=setsuppleattend&oper=1&id=11&personid=44&date=20240102&supplestate=1"
         "&supplereason=forgot&approvalstate=2&approvalreason=fine&remark=r",
         [&] { return Allocated([&](char** b, int* l) { return DURED_RORizozaGetSuppleAttend(h, p, c, 44, b, l); }); },
         "GET /manager?action=getsuppleattend&personid=44"},
        {"person group", [&] { return DURED_RORizozaSetPersonGroup(h, p, c, &group, 1); },
         "GET /manager?action=setpersongroup&oper=1&id=12&name=Staff&parentid=1&schid=3",
         [&] { return Listing([&](char* b, int* l) { return DURED_RORizozaGetPersonGroup(h, p, c, b, l); }); },
         "GET /manager?action=getpersongroup"},
        {"recent mail", [&] { return DURED_RORizozaSetRecentEmailAddr(h, p, c, "x+y@z.org", 1); },
         "GET /manager?action=setrecentemailaddr&addr=x%2By@z.org&oper=1",
         [&] { return Listing([&](char* b, int* l) { return DURED_RORizozaGetRecentEmailAddr(h, p, c, b, l); }); },
         "GET /manager?action=getrecentemailaddr"},
        {"smtp", [&] { return DURED_RORizozaSetSmtpServerInfo(h, p, c, &smtp); },
         "GET /manager?action=setsmtpserverinfo&serveraddr=smtp.example.com&ssl=1&port=465"
         "&senderemail=guard@example.com&user=guard&password=p%23ss&timeframe=5&remark=main",
         [&] {
             // This getter takes its capacity by value and reports no length, so the zeroed buffer
             // has to supply the end of the text.
             char buffer[512] = {};
             const int r = DURED_RORizozaGetSmtpServerInfo(h, p, c, buffer, sizeof buffer);
             return r == 0 ? std::string(buffer) : "<" + std::to_string(r) + ">";
         },
         "GET /manager?action=getsmtpserverinfo"},
    };
    for (const auto& t : cases) {
        guard.ClearRequests();
        EXPECT_EQ(t.set(), 0) << t.name;
        EXPECT_EQ(LastLine(), t.line + kTime) << t.name;
        // The simulator returns the parameters as they were sent, still escaped and followed by a
        // line break, so the expected listing can be derived from the setter's line.
        EXPECT_EQ(t.get(), RunOf(t.line + kTime) + "\r\n") << t.name;
        EXPECT_EQ(LastLine(), t.getLine + kTime) << t.name;
    }
}

TEST_F(EntranceGuardExports, LongerRequestsThanTheirLimitAreNotSent)
{
    GuardPersonGroup group = {};
    // Each '&' grows to "%26", making 189 bytes from 63, which still fits. The last byte of the
    // field keeps its zero.
    std::memset(group.name, '&', sizeof group.name - 1);  // 63 * 3 encoded bytes
    GuardHolidaySchedule holidays = {};
    // With the zero gone, the length can come from the field's size alone. Encoded, the 1024
    // spaces take 3072 bytes, and the request is refused with -3 before it is sent.
    std::memset(holidays.date, ' ', sizeof holidays.date);  // no terminating zero: 1024 * 3
    EXPECT_EQ(DURED_RORizozaSetHolidaySchedule(kHost, port, cookie, &holidays), -3);
    EXPECT_EQ(DURED_RORizozaSetPersonGroup(kHost, port, cookie, &group, 1), 0);
    ASSERT_EQ(Requests().size(), 1u);  // only the group went out
    EXPECT_EQ(DURED_RORizozaSetPersonGroup(kHost, port, cookie, nullptr, 1), -3);
}

TEST_F(EntranceGuardExports, ResultCodesOfRefusalsAndBrokenReplies)
{
    // Announces 100 bytes but delivers 60, so the body ends short.
    const std::string body100 = std::string("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n") +
                                std::string(60, 'x');
    // Both calls get the same reply and are expected to agree. Refusals are told apart by their
    // message, with "No IPC Found" counted as success, while an HTTP status other than success
    // outweighs a body that says Success.
    const struct {
        std::string reply;
        int status;   // SetLoginDuration
        int listing;  // GetWorkShift
    } cases[] = {
        {SimEntranceGuard::Refusal("User not exist"), -1, -1},
        {SimEntranceGuard::Refusal("Authentication failed"), -1, -1},
        {SimEntranceGuard::Refusal("No IPC Found"), 0, 0},
        {SimEntranceGuard::Refusal("User already loged in"), -2, -2},
        {SimEntranceGuard::Refusal("Authentication Required"), -7, -7},
        {SimEntranceGuard::Refusal("Something else"), -5, -5},
        {SimEntranceGuard::HttpReply("Response=Success\r\n", "401 Unauthorized"), -3, -3},
        {SimEntranceGuard::HttpReply("Response=Success\r\n"), 0, 0},
        {"", -3, -3},  // closed without a reply
        {body100, -3, -3},
        {SimEntranceGuard::HttpReply(std::string(4100, 'x')), -3, -3},
    };
    for (const auto& c : cases) {
        Script(c.reply);
        EXPECT_EQ(DURED_RORizozaSetLoginDuration(kHost, port, cookie, 5), c.status) << c.reply.substr(0, 60);
        // A scripted reply serves one request, so it has to be queued again for the second call.
        Script(c.reply);
        char buffer[8192];
        // A capacity of 200: the long body does not fit, the others do.
        int length = 200;
        const int before = length;
        const int result = DURED_RORizozaGetWorkShift(kHost, port, cookie, buffer, &length);
        if (c.reply.size() > 4096) {
            EXPECT_EQ(result, -3);
            // The length reports the announced size even though the call failed, which tells the
            // caller how large a buffer would be needed.
            EXPECT_EQ(length, 4100);
            continue;
        }
        EXPECT_EQ(result, c.listing) << c.reply.substr(0, 60);
        if (c.reply.find("No IPC Found") != std::string::npos) {
            // The result is 0 but nothing was listed, so the length still holds the capacity of
            // 200 that was passed in.
            EXPECT_EQ(length, before);
        }
    }

    // No server behind the port; a host that does not resolve.
    devsim::SimServer closed(guard);
    // Starting and stopping a second server yields a port that was just in use and now has no
    // listener. This gives -10, apart from the -3 of broken replies and null arguments.
    ASSERT_TRUE(closed.Start());
    const int closedPort = closed.Port();
    closed.Stop();
    EXPECT_EQ(DURED_RORizozaSetLoginDuration(kHost, closedPort, cookie, 5), -10);
    EXPECT_EQ(DURED_RORizozaSetLoginDuration("", port, cookie, 5), -3);
    EXPECT_EQ(DURED_RORizozaSetLoginDuration(kHost, port, nullptr, 5), -3);
    // A stale cookie.
    EXPECT_EQ(DURED_RORizozaSetLoginDuration(kHost, port, "00000000", 5), -7);
}

TEST_F(EntranceGuardExports, ListingsCheckTheAnnouncedLengthAgainstTheCapacity)
{
    // 13 bytes with the line break, the number that the hand-written length headers below repeat.
    const std::string body = "id=1&name=x\r\n";
    // A body that fills the capacity exactly is accepted, so no byte is reserved for a terminating
    // zero. With room for 5 the call fails but reports 13. The header name is matched by spelling:
    // "Content-length" counts, while "content-length" does not and leaves the length at 0, as a
    // negative length does.
    const struct {
        std::string reply;
        int capacity;
        int result;
        int length;
    } cases[] = {
        {SimEntranceGuard::HttpReply(body), 100, 0, static_cast<int>(body.size())},
        {SimEntranceGuard::HttpReply(body), static_cast<int>(body.size()), 0, static_cast<int>(body.size())},
        {SimEntranceGuard::HttpReply(body), 5, -3, static_cast<int>(body.size())},
        {SimEntranceGuard::HttpReply(""), 100, 0, 0},
        {"HTTP/1.1 200 OK\r\ncontent-length: 13\r\n\r\n" + body, 100, 0, 0},
        {"HTTP/1.1 200 OK\r\nContent-length: 13\r\n\r\n" + body, 100, 0, 13},
        {"HTTP/1.1 200 OK\r\nContent-Length: -4\r\n\r\n", 100, 0, 0},
    };
    for (const auto& c : cases) {
        Script(c.reply);
        // One byte more than the announced capacity, so that a write past the end would replace
        // the '#' checked below.
        std::vector<char> buffer(static_cast<size_t>(c.capacity) + 1, '#');
        int length = c.capacity;
        EXPECT_EQ(DURED_RORizozaGetPersonGroup(kHost, port, cookie, buffer.data(), &length), c.result)
            << c.reply;
        EXPECT_EQ(length, c.length) << c.reply;
        EXPECT_EQ(buffer[static_cast<size_t>(c.capacity)], '#');
    }
}

TEST_F(EntranceGuardExports, AllocatedListingsAllocateOnlyABodyWithinTheLimit)
{
    char* buffer = nullptr;
    int length = -1;
    Script(SimEntranceGuard::HttpReply(""));
    EXPECT_EQ(DURED_RORizozaSelectLog(kHost, port, cookie, 1, 2, 3, 4, &buffer, &length), 0);
    // An empty body is a success without an allocation, so callers have to expect a null pointer
    // together with a result of 0.
    EXPECT_EQ(buffer, nullptr);
    EXPECT_EQ(length, 0);

    // The setter returns the previous limit. The limit applies to the whole library, so it has to
    // be put back before the test goes on.
    const int before = DURED_RORizozaSetReplyLimit(10);
    Script(SimEntranceGuard::HttpReply(std::string(11, 'a')));
    EXPECT_EQ(DURED_RORizozaGetPersonSchedule(kHost, port, cookie, &buffer, &length), -3);
    EXPECT_EQ(buffer, nullptr);
    // 11 bytes against a limit of 10: no buffer is allocated, yet the length still tells how large
    // the body would have been.
    EXPECT_EQ(length, 11);
    EXPECT_EQ(DURED_RORizozaSetReplyLimit(before), 10);

    // A refusal leaves the allocated body with the caller, length unset.
    Script(SimEntranceGuard::Refusal("Nope"));
    length = -1;
    EXPECT_EQ(DURED_RORizozaQueryPersonInfo(kHost, port, cookie, 1, "x", &buffer, &length, 0), -5);
    EXPECT_NE(buffer, nullptr);
    EXPECT_EQ(length, -1);
    DURED_RORizozaFreeBuffer(buffer);

    EXPECT_EQ(Allocated([&](char** b, int* l) {
                  return DURED_RORizozaSelectLog(kHost, port, cookie, 0, 3, 100, 200, b, l);
              }),
              "log=5&chan=3\r\nlog=6&chan=3\r\n");
    EXPECT_EQ(LastLine(), std::string("GET /manager?action=logquery&type=0&chan=3&starttime=100&endtime=200") + kTime);
}

TEST_F(EntranceGuardExports, PersonSchedulesGoAsABody)
{
    // No records at all is a valid call: a null pointer with count 0 sends an empty body. A
    // negative count is refused further down.
    EXPECT_EQ(DURED_RORizozaSetPersonSchedule(kHost, port, cookie, nullptr, 0, 4), 0);
    auto r = Requests();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].line, std::string("GET /manager?action=setpersonschedule&oper=4") + kTime);
    EXPECT_NE(r[0].header.find("\r\nContent-Length: 0\r\n"), std::string::npos);
    EXPECT_EQ(r[0].body, "");

    // The bytes follow a pattern, so a lost or moved one would show. Two records take 48 bytes, 24
    // apiece, and are sent exactly as they lie in memory.
    GuardPersonSchedule records[2];
    for (size_t i = 0; i < sizeof records; ++i)
        reinterpret_cast<unsigned char*>(records)[i] = static_cast<unsigned char>(i * 7);
    EXPECT_EQ(DURED_RORizozaSetPersonSchedule(kHost, port, cookie, records, 2, 1), 0);
    r = Requests();
    EXPECT_NE(r.back().header.find("\r\nContent-Length: 48\r\n"), std::string::npos);
    EXPECT_EQ(r.back().body, std::string(reinterpret_cast<const char*>(records), 48));
    EXPECT_EQ(Allocated([&](char** b, int* l) {
                  return DURED_RORizozaGetPersonSchedule(kHost, port, cookie, b, l);
              }),
              std::string(reinterpret_cast<const char*>(records), 48));
    EXPECT_EQ(DURED_RORizozaSetPersonSchedule(kHost, port, cookie, records, -1, 1), -3);
}

TEST_F(EntranceGuardExports, DeviceStatusRefusals)
{
    // The message is looked at before the status: "Authentication Required" with 401 gives -7,
    // while another text with 401 gives -6. Status -5 means -9 for the first three calls but -3
    // for the log. "User not exist" is -3 here, unlike the -1 of the calls tested above.
    const struct {
        std::string reply;
        int group;    // SetGroupScheduleToDevice, SetCardToDevice, GetCardsFromDevice
        int syncLog;  // SyncLogFromDevice
    } cases[] = {
        {SimEntranceGuard::Refusal("Door offline", "401"), -6, -6},
        {SimEntranceGuard::Refusal("Door offline", "-5"), -9, -3},
        {SimEntranceGuard::Refusal("Door offline", "500"), -3, -3},
        {SimEntranceGuard::Refusal("Authentication Required", "401"), -7, -7},
        {SimEntranceGuard::Refusal("User not exist"), -3, -3},
    };
    GuardPersonInfo person = {};
    for (const auto& c : cases) {
        // Queued anew before each of the four calls, because a reply is used up by the request it
        // answers.
        Script(c.reply);
        EXPECT_EQ(DURED_RORizozaSetGroupScheduleToDevice(kHost, port, cookie, 3), c.group) << c.reply;
        Script(c.reply);
        EXPECT_EQ(DURED_RORizozaSetCardToDevice(kHost, port, cookie, 3, &person, 1), c.group) << c.reply;
        Script(c.reply);
        char buffer[256];
        int length = sizeof buffer;
        EXPECT_EQ(DURED_RORizozaGetCardsFromDevice(kHost, port, cookie, 3, buffer, &length), c.group);
        Script(c.reply);
        int32_t ids[4];
        int count = 0;
        EXPECT_EQ(DURED_RORizozaSyncLogFromDevice(kHost, port, cookie, 3, ids, 4, &count), c.syncLog);
        // A refused synchronisation must not move the count.
        EXPECT_EQ(count, 0);
    }
    guard.ClearRequests();
    EXPECT_EQ(DURED_RORizozaSetGroupScheduleToDevice(kHost, port, cookie, 3), 0);
    EXPECT_EQ(LastLine(), std::string("GET /manager?action=setgroupscheduletodevice&chan=3") + kTime);
}

TEST_F(EntranceGuardExports, PersonsAndCards)
{
    GuardPersonInfo person = {};
    person.id = 0;
    Put(person.name, "Li Lei");
    person.sex = 1;
    Put(person.authnum, "A1");
    Put(person.department, "R&D");
    Put(person.mobilephone, "138");
    Put(person.telphone, "010");
    person.roomnum = 301;
    person.createdate = 20240101;
    // 0x80 in a signed byte is -128, and so it appears in the request.
    person.cardtype = static_cast<int8_t>(0x80);
    // The card number is text, so its leading zeros have to survive.
    Put(person.cardnum, "0012345");
    person.cardstate = 1;
    person.cardenable = 1;
    person.cardstartvaliddate = 20240101;
    person.cardendvaliddate = 20251231;
    Put(person.cardpasswd, "1234");
    Put(person.remark, "new");
    Put(person.card2deviceid, "3,4");
    // The same run of fields is expected in the person request, in the card request and in what
    // the simulator reads back from both.
    const std::string fields =
        "id=0&name=Li%20Lei&sex=1&authnum=A1&department=R%26D&mobilephone=138&telphone=010"
        "&roomnum=301&createdate=20240101&cardtype=-128&cardnum=0012345&cardstate=1&cardenable=1"
        "&cardstartvaliddate=20240101&cardendvaliddate=20251231&cardpasswd=1234&remark=new"
        "&card2deviceid=3,4";

    int32_t ids[2] = {-1, -1};
    EXPECT_EQ(DURED_RORizozaSetPersonInfo(kHost, port, cookie, &person, ids, 2, 5), 0);
    EXPECT_EQ(LastLine(), "GET /manager?action=setpersonel&type=5&" + fields + kTime);
    EXPECT_EQ(ids[0], 12);
    // The reply named one identifier, so the second slot keeps the caller's value.
    EXPECT_EQ(ids[1], -1);
    EXPECT_EQ(Allocated([&](char** b, int* l) {
                  return DURED_RORizozaQueryPersonInfo(kHost, port, cookie, 2, "Li%20Lei", b, l, 1);
              }),
              "type=5&" + fields + "\r\n");
    // The value is escaped even if it already looks escaped: the '%' of "Li%20Lei" becomes "%25"
    // and gives "Li%2520Lei".
    EXPECT_EQ(LastLine(), std::string("GET /manager?action=querypersonel&type=2&value=Li%2520Lei&exact=1") + kTime);

    // Identifiers stand between '&' signs and may differ in width. Storing stops at the capacity:
    // with room for 2, six identifiers leave slots three and four at -1. The vector has four slots
    // in each case, so one identifier too many would show.
    const struct {
        std::string reply;
        int capacity;
        std::vector<int32_t> ids;
    } idCases[] = {
        {"Response=Success\r\n&12&34&\r\n", 4, {12, 34, -1, -1}},
        {"Response=Success\r\n&123&4&\r\n", 4, {123, 4, -1, -1}},
        {"Response=Success\r\n&1&2&3&4&5&6&\r\n", 2, {1, 2, -1, -1}},
        {"Response=Success\r\n", 4, {-1, -1, -1, -1}},
    };
    for (const auto& c : idCases) {
        Script(SimEntranceGuard::HttpReply(c.reply));
        std::vector<int32_t> got(4, -1);
        EXPECT_EQ(DURED_RORizozaSetPersonInfo(kHost, port, cookie, &person, got.data(), c.capacity, 5), 0);
        EXPECT_EQ(got, c.ids) << c.reply;
    }
    Script(SimEntranceGuard::HttpReply("Response=Success\r\n&12&34&\r\n"));
    // A caller who does not want the identifiers passes null with capacity 0, even if the reply
    // carries some.
    EXPECT_EQ(DURED_RORizozaSetPersonInfo(kHost, port, cookie, &person, nullptr, 0, 5), 0);

    int count = 0;
    EXPECT_EQ(DURED_RORizozaGetMaxPersonNum(kHost, port, cookie, &count), 0);
    EXPECT_EQ(count, 3000);
    EXPECT_EQ(LastLine(), std::string("GET /manager?action=getmaxpersonnum") + kTime);

    EXPECT_EQ(DURED_RORizozaSetCardToDevice(kHost, port, cookie, 7, &person, 2), 0);
    EXPECT_EQ(LastLine(), "GET /manager?action=setcardtodevice&chan=7&type=2&" + fields + kTime);
    const std::string run = "chan=7&type=2&" + fields + "\r\n";
    // Channel and type come back together with the fields, because the simulator returns the
    // parameters it was sent.
    EXPECT_EQ(Listing([&](char* b, int* l) {
                  return DURED_RORizozaGetCardsFromDevice(kHost, port, cookie, 7, b, l);
              }),
              run);
    EXPECT_EQ(LastLine(), std::string("GET /manager?action=getcardfromdevice&chan=7") + kTime);
    // The bounded listing takes what fits and leaves the rest.
    EXPECT_EQ(Listing([&](char* b, int* l) {
                  return DURED_RORizozaImportPersonCards(kHost, port, cookie, b, l);
              },
                      20),
              run.substr(0, 20));
    EXPECT_EQ(LastLine(), std::string("GET /manager?action=importcardfromdevice") + kTime);
    // 300 bytes into a capacity of 100 is a success with the first 100 bytes, whereas the person
    // group listing above returns -3 when the body does not fit.
    Script(SimEntranceGuard::HttpReply(std::string(300, 'c')));
    EXPECT_EQ(Listing([&](char* b, int* l) {
                  return DURED_RORizozaGetCardsFromDevice(kHost, port, cookie, 7, b, l);
              },
                      100),
              std::string(100, 'c'));
}

TEST_F(EntranceGuardExports, PortraitsUploadOnTheSameConnectionAndDownload)
{
    // The process number in the name keeps test runs at the same time from writing to one file.
    const auto path = std::filesystem::temp_directory_path() /
                      ("portrait_" + std::to_string(::getpid()) + ".jpg");
    // The bytes include zeros, starting with the first, so code that treated the portrait as text
    // would cut it short.
    std::string portrait(999, '\0');
    for (size_t i = 0; i < portrait.size(); ++i)
        portrait[i] = static_cast<char>(i * 13);
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // upload opens it.
    std::ofstream(path, std::ios::binary) << portrait;

    EXPECT_EQ(DURED_RORizozaUploadHeadPortrait(kHost, port, cookie, 42, path.c_str(), 0), 0);
    auto r = Requests();
    // An upload takes two requests: a GET that announces it and a POST with the file. The person
    // number is absent from the GET and appears as the file name, padded to eight digits.
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].line, std::string("GET /manager?action=uploadheadportrait") + kTime);
    // The delimiter in the body has two dashes more than the boundary named in the header, and the
    // closing one has two more at its end, as multipart bodies require.
    const std::string partHead =
        "-----------------------------7df390201d14db\r\nContent-Disposition: form-data; name=\"file\"; "
        "filename=\"00000042\"\r\nContent-Type: application/octet-stream\r\n\r\n";
    const std::string closing = "\r\n-----------------------------7df390201d14db--\r\n";
    // The length covers the part head, the file and the closing delimiter; leaving one out would
    // make the server stop early or wait for more.
    EXPECT_EQ(r[1].header,
              "POST /upload HTTP/1.1\r\nAccept: text/plain, */*; q=0.01\r\nAccept-Language: zh-CN\r\n"
              "Accept-Encoding: gzip, deflate\r\nUser-Agent: Mozilla/5.0 (Windows NT 6.1; WOW64; "
              "Trident/7.0; rv:11.0) like Gecko\r\nContent-Type: multipart/form-data; "
              "boundary=---------------------------7df390201d14db\r\nContent-Length: " +
                  std::to_string(partHead.size() + portrait.size() + closing.size()) +
                  "\r\nHost: 127.0.0.1\r\nDNT: 1\r\nConnection: Keep-Alive\r\n"
                  "Cookie: UserType=admin; usercookie=5A3C9E01\r\n\r\n");
    EXPECT_EQ(r[1].body, partHead + portrait + closing);

    // The buffer has to be larger than the portrait by at least one byte: 1000 holds the 999
    // bytes, 999 does not. On failure the length keeps the capacity that was passed in.
    const struct {
        int capacity;
        int result;
    } downloads[] = {{1000, 0}, {999, -5}, {100, -5}};
    for (const auto& d : downloads) {
        std::vector<char> buffer(static_cast<size_t>(d.capacity));
        int length = d.capacity;
        EXPECT_EQ(DURED_RORizozaDownloadHeadPortrait(kHost, port, cookie, 42, buffer.data(), &length, 0),
                  d.result);
        if (d.result == 0) {
            EXPECT_EQ(length, 999);
            EXPECT_EQ(std::string(buffer.data(), 999), portrait);
        } else {
            EXPECT_EQ(length, d.capacity);
        }
    }
    EXPECT_EQ(LastLine(), std::string("GET /manager?action=downloadheadportrait&personnum=42") + kTime);
    Script(SimEntranceGuard::HttpReply(""));
    char small[10];
    int smallLength = sizeof small;
    // A download without content counts as a failure, unlike an empty listing.
    EXPECT_EQ(DURED_RORizozaDownloadHeadPortrait(kHost, port, cookie, 42, small, &smallLength, 0), -5);
    char refused[100];
    int length = sizeof refused;
    EXPECT_EQ(DURED_RORizozaDownloadHeadPortrait(kHost, port, cookie, 7, refused, &length, 0), -5);
    EXPECT_EQ(length, 100);

    // Missing and empty files after a first reply that succeeded; an
    // unconfirmed upload; a refused first request.
    guard.ClearRequests();
    EXPECT_EQ(DURED_RORizozaUploadHeadPortrait(kHost, port, cookie, 1, "/nonexistent/x.jpg", 0), -5);
    // Leaves the file in place but empty, the second way in which there is nothing to upload.
    std::ofstream(path, std::ios::binary | std::ios::trunc).close();
    EXPECT_EQ(DURED_RORizozaUploadHeadPortrait(kHost, port, cookie, 1, path.c_str(), 0), -5);
    // The file is looked at after the first reply, so either attempt leaves one request in the log
    // and no POST.
    EXPECT_EQ(Requests().size(), 2u);  // two first requests, no upload
    std::ofstream(path, std::ios::binary | std::ios::trunc) << "jpeg";
    // The two replies that follow hold one half of the confirmation each, Success without "Upload
    // Done" and the reverse. Neither may pass as a stored portrait.
    Script(SimEntranceGuard::HttpReply("Response=Success\r\nMessage=Stored\r\n"), "upload");
    EXPECT_EQ(DURED_RORizozaUploadHeadPortrait(kHost, port, cookie, 1, path.c_str(), 0), -3);
    Script(SimEntranceGuard::HttpReply("Response=Error\r\nMessage=Upload Done\r\n"), "upload");
    EXPECT_EQ(DURED_RORizozaUploadHeadPortrait(kHost, port, cookie, 1, path.c_str(), 0), -3);
    Script(SimEntranceGuard::Refusal("Authentication Required"), "uploadheadportrait");
    EXPECT_EQ(DURED_RORizozaUploadHeadPortrait(kHost, port, cookie, 1, path.c_str(), 0), -7);
    std::filesystem::remove(path);
}

TEST_F(EntranceGuardExports, DevicesGoAsJsonAndComeBackAsChannels)
{
    GuardDeviceInfo devices[2] = {};
    devices[0].type = 1;
    Put(devices[0].name, "Gate \"1\"");
    Put(devices[0].addr, "192.168.1.10");
    Put(devices[0].user, "admin");
    Put(devices[0].password, "pw");
    Put(devices[0].doorpinpassword, "1234");
    Put(devices[0].doorpinpassword2, "5678");
    // Protocol and trans are set here but do not appear in the JSON for adding devices; the update
    // below does send them.
    devices[0].protocol = 1;
    devices[0].trans = 2;
    devices[0].rtspport = 554;
    devices[0].webport = 80;
    devices[1] = devices[0];
    Put(devices[1].name, "Cam");
    devices[1].type = 2;
    // The quotes in the name have to be escaped, or the text would end early and the array would
    // no longer parse.
    const std::string json =
        R"([{"name":"Gate \"1\"","type":1,"addr":"192.168.1.10","user":"admin","password":"pw",)"
        R"("doorpinpassword":"1234","doorpinpassword2":"5678","rtspport":554,"webport":80},)"
        R"({"name":"Cam","type":2,"addr":"192.168.1.10","user":"admin","password":"pw",)"
        R"("doorpinpassword":"1234","doorpinpassword2":"5678","rtspport":554,"webport":80}])";

    // The result is a channel number and not a plain 0: the two devices become 17 and 18, and the
    // call returns the first.
    EXPECT_EQ(DURED_RORizozaAddDevices(kHost, port, cookie, 2, devices), 17);
    auto r = Requests();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].line, std::string("GET /manager?action=adddevice") + kTime);
    EXPECT_EQ(r[0].body, json);
    EXPECT_NE(r[0].header.find("\r\nContent-Length: " + std::to_string(json.size()) + "\r\n"),
              std::string::npos);
    // The byte comparison proves the layout; an independent parser confirms that the escapes are
    // valid JSON.
    EXPECT_TRUE(PythonParsesJson(r[0].body));

    EXPECT_EQ(DURED_RORizozaAddDevices(kHost, port, cookie, 0, nullptr), 0);
    // No devices still send a body, an empty array, and the null pointer is accepted with count 0.
    EXPECT_EQ(Requests().back().body, "[]");
    Script(SimEntranceGuard::HttpReply("Response=Success\r\nchan=-4\r\n"));
    // The channel is returned as the reply gives it, even when it is negative.
    EXPECT_EQ(DURED_RORizozaAddDevices(kHost, port, cookie, 1, devices), -4);
    Script(SimEntranceGuard::Refusal("Too many"));
    EXPECT_EQ(DURED_RORizozaAddDevices(kHost, port, cookie, 1, devices), -5);

    GuardDeviceUpdate update = {};
    update.chan = 18;
    update.device = devices[1];
    // Reduced to 16 bits: 70000 - 65536 = 4464, the port in the JSON and later in the channel
    // list.
    update.device.rtspport = 70000;
    update.device.trans = static_cast<int8_t>(255);
    update.device.protocol = 3;
    // The raw line break has to become the two characters \n in the JSON, since a string there may
    // not contain it unescaped.
    Put(update.device.name, "Cam\n2");
    EXPECT_EQ(DURED_RORizozaModifyDevice(kHost, port, cookie, &update), 0);
    r = Requests();
    EXPECT_EQ(r.back().line, std::string("GET /manager?action=updatedevice") + kTime);
    const std::string object =
        R"({"chan":18,"name":"Cam\n2","type":2,"addr":"192.168.1.10","user":"admin","password":"pw",)"
        R"("doorpinpassword":"1234","doorpinpassword2":"5678","rtspport":4464,"trans":-1,"protocol":3})";
    EXPECT_EQ(r.back().body, object);
    EXPECT_TRUE(PythonParsesJson(r.back().body));

    // The channel list: two 512-byte records behind the 8-byte head.
    std::vector<unsigned char> list(8 + 2 * 512, 0xEE);
    EXPECT_EQ(DURED_RORizozaGetChannels(kHost, port, cookie, list.data(), static_cast<int>(list.size()), 0), 0);
    EXPECT_EQ(LastLine(), std::string("GET /manager?action=ipcbaseqry") + kTime);
    GuardChannelListHead head;
    std::memcpy(&head, list.data(), sizeof head);
    EXPECT_EQ(head.flag, 0);
    // The filler is still there, so the library leaves the reserved bytes of the head unwritten.
    EXPECT_EQ(head.reserved[0], 0xEE);
    EXPECT_EQ(head.count, 2);
    int32_t chan = 0;
    // The second record starts at 8 + 512 = 520 and opens with its channel in four bytes, followed
    // by its description as zero-terminated text. The copy avoids reading a number through a byte
    // pointer.
    std::memcpy(&chan, list.data() + 8 + 512, 4);
    EXPECT_EQ(chan, 18);
    EXPECT_NE(std::string(reinterpret_cast<const char*>(list.data()) + 8 + 512 + 4).find("\"rtspport\":4464"),
              std::string::npos);
    // Room for the head and one record, while two are listed: the call fails and does not shorten
    // the list.
    EXPECT_EQ(DURED_RORizozaGetChannels(kHost, port, cookie, list.data(), 8 + 512, 0), -3);

    char found[4096];
    EXPECT_EQ(DURED_RORizozaSearchDevice(kHost, port, cookie, found, sizeof found), 0);
    EXPECT_EQ(LastLine(), std::string("GET /manager?action=searchdevice") + kTime);
    EXPECT_EQ(std::string(found, 10), "chan=17&de");
    EXPECT_EQ(DURED_RORizozaSearchDevice(kHost, port, cookie, found, 10), -3);

    EXPECT_EQ(DURED_RORizozaDeleteDevice(kHost, port, cookie, 17), 0);
    EXPECT_EQ(LastLine(), std::string("GET /manager?action=deletedevice&chan=17") + kTime);
    EXPECT_EQ(DURED_RORizozaDeleteDevice(kHost, port, cookie, 18), 0);
    // With both devices gone, the search treats an empty result as a failure, whereas the channel
    // list below returns 0 and leaves the buffer alone.
    EXPECT_EQ(DURED_RORizozaSearchDevice(kHost, port, cookie, found, sizeof found), -3);  // empty
    std::vector<unsigned char> untouched(8 + 512, 0xEE);
    EXPECT_EQ(DURED_RORizozaGetChannels(kHost, port, cookie, untouched.data(), 8 + 512, 0), 0);
    EXPECT_EQ(untouched[0], 0xEE);  // "No IPC Found"

    Script(SimEntranceGuard::HttpReply(std::string(1000, 'r')));
    EXPECT_EQ(DURED_RORizozaGetChannels(kHost, port, cookie, list.data(), static_cast<int>(list.size()), 0), 0);
    std::memcpy(&head, list.data(), sizeof head);
    // 1000 bytes hold one whole record of 512; the incomplete rest is not counted.
    EXPECT_EQ(head.count, 1);
}

TEST_F(EntranceGuardExports, ValueExchanges)
{
    EXPECT_EQ(DURED_RORizozaSetDrxBuildLevel(kHost, port, cookie, 3, 4), 0);
    EXPECT_EQ(LastLine(), std::string("GET /manager?action=setdoor&chan=3&level=4") + kTime);
    // The level is the return value itself, so a channel without one, such as 9 below, gives 0.
    EXPECT_EQ(DURED_RORizozaGetDrxBuildLevel(kHost, port, cookie, 3), 4);
    EXPECT_EQ(LastLine(), std::string("GET /manager?action=getdoor&chan=3") + kTime);
    EXPECT_EQ(DURED_RORizozaGetDrxBuildLevel(kHost, port, cookie, 9), 0);

    EXPECT_EQ(DURED_RORizozaSetLoginDuration(kHost, port, cookie, 45), 0);
    EXPECT_EQ(LastLine(), std::string("GET /manager?action=setloginduration&duration=45") + kTime);
    int value = -1;
    EXPECT_EQ(DURED_RORizozaGetLoginDuration(kHost, port, cookie, &value), 0);
    EXPECT_EQ(value, 45);
    EXPECT_EQ(LastLine(), std::string("GET /manager?action=getloginduration") + kTime);
    EXPECT_EQ(DURED_RORizozaGetAdminRight(kHost, port, cookie, &value), 0);
    EXPECT_EQ(value, 2);
    EXPECT_EQ(LastLine(), std::string("GET /manager?action=getadminright") + kTime);
    EXPECT_EQ(DURED_RORizozaGetUserActiveTime(kHost, port, cookie, &value, 0), 0);
    EXPECT_EQ(value, 600);
    EXPECT_EQ(LastLine(), std::string("GET /manager?action=getuseractivetime") + kTime);

    // The admin right is read even from a refusal; the active time is not.
    const std::string refusedRight = SimEntranceGuard::HttpReply("Response=Error\r\nMessage=x\r\nright=2\r\n");
    Script(refusedRight);
    value = -1;
    EXPECT_EQ(DURED_RORizozaGetAdminRight(kHost, port, cookie, &value), 0);
    EXPECT_EQ(value, 2);
    Script(refusedRight);
    EXPECT_EQ(DURED_RORizozaGetUserActiveTime(kHost, port, cookie, &value, 0), -5);
    // Keys in the header only, or no blank line at all.
    const std::string noBody = "HTTP/1.1 200 OK\r\nright=3\r\nactivetime=3\r\nlevel=3\r\n";
    // Scripted replies queue up, one for each of the three calls that follow.
    for (int i = 0; i < 3; ++i)
        Script(noBody);
    EXPECT_EQ(DURED_RORizozaGetAdminRight(kHost, port, cookie, &value), -7);
    EXPECT_EQ(DURED_RORizozaGetUserActiveTime(kHost, port, cookie, &value, 0), -7);
    EXPECT_EQ(DURED_RORizozaGetDrxBuildLevel(kHost, port, cookie, 3), -7);
    Script("HTTP/1.1 200 OK\r\nlevel=3\r\n\r\n");
    // Here the blank line is present and the body is empty. The level in the header must not be
    // picked up, so the result is 0.
    EXPECT_EQ(DURED_RORizozaGetDrxBuildLevel(kHost, port, cookie, 3), 0);
    Script(SimEntranceGuard::HttpReply("Response=Success\r\n"));
    value = -1;
    EXPECT_EQ(DURED_RORizozaGetMaxPersonNum(kHost, port, cookie, &value), 0);
    // A success without the number overwrites the caller's -1 with 0.
    EXPECT_EQ(value, 0);
}

TEST_F(EntranceGuardExports, LogSynchronisationStoresIdentifiersFromTheCount)
{
    int32_t ids[4] = {-1, -1, -1, -1};
    // The count goes in as the first free slot and comes out as the number of slots in use. The
    // simulator reports 5 and 6, which land in slots 2 and 3.
    int count = 2;
    EXPECT_EQ(DURED_RORizozaSyncLogFromDevice(kHost, port, cookie, 3, ids, 4, &count), 0);
    EXPECT_EQ(LastLine(), std::string("GET /manager?action=synclogfromdevice&chan=3") + kTime);
    EXPECT_EQ(count, 4);
    EXPECT_EQ(ids[2], 5);
    EXPECT_EQ(ids[3], 6);
    EXPECT_EQ(DURED_RORizozaSyncLogFromDevice(kHost, port, cookie, 3, ids, 4, &count), 0);
    // A full array is no error: nothing is stored and the count stays at 4.
    EXPECT_EQ(count, 4);  // full
    count = 3;
    EXPECT_EQ(DURED_RORizozaSyncLogFromDevice(kHost, port, cookie, 3, ids, 4, &count), 0);
    EXPECT_EQ(count, 4);
    // One free slot takes the first identifier, 5, and the second is dropped.
    EXPECT_EQ(ids[3], 5);
    // A caller who wants the synchronisation alone may pass null for both the array and the count.
    EXPECT_EQ(DURED_RORizozaSyncLogFromDevice(kHost, port, cookie, 3, nullptr, 0, nullptr), 0);
}

TEST_F(EntranceGuardExports, UsersRoundTripWithBase64Passwords)
{
    GuardUserInfo user = {};
    user.id = 3;
    Put(user.username, "ann");
    Put(user.password, "ab");
    user.right = 1;
    EXPECT_EQ(DURED_RORizozaSetUser(kHost, port, cookie, &user, 1, 0), 0);
    // The tick count 12345 in network byte order: 0x39300000.
    EXPECT_EQ(LastLine(),
              "GET /manager?action=setuser&type=1&id=3&username=ann&passwd=YWI=&right=1&time=959447040 HTTP/1.1");

    GuardUserInfo users[3] = {};
    int count = 0;
    EXPECT_EQ(DURED_RORizozaGetUsers(kHost, port, cookie, users, 3, &count, 0), 0);
    // The time takes the swapped form here too: 12345 is 0x3039, and reversing its four bytes
    // gives 0x39300000, or 959447040.
    EXPECT_EQ(LastLine(), "GET /manager?action=getuser&time=959447040 HTTP/1.1");
    ASSERT_EQ(count, 2);
    EXPECT_STREQ(users[0].username, "admin");
    EXPECT_STREQ(users[1].username, "ann");
    // The password was sent as "YWI=" and has to come back decoded.
    EXPECT_STREQ(users[1].password, "ab");
    EXPECT_EQ(users[1].id, 3);
    EXPECT_EQ(users[1].right, 1);

    // New users are added behind the count passed in. With two of three slots taken, one of the
    // two listed users fits.
    count = 2;
    EXPECT_EQ(DURED_RORizozaGetUsers(kHost, port, cookie, users, 3, &count, 0), 0);
    EXPECT_EQ(count, 3);  // only one more fits

    // Says Success but holds no list of users, which counts as a broken reply.
    Script(SimEntranceGuard::HttpReply(R"({"Response":"Success"})"));
    EXPECT_EQ(DURED_RORizozaGetUsers(kHost, port, cookie, users, 3, &count, 0), -3);
    Script(SimEntranceGuard::Refusal("Authentication Required"));
    EXPECT_EQ(DURED_RORizozaGetUsers(kHost, port, cookie, users, 3, &count, 0), -7);

    // 46 bytes need 16 groups of four characters, 64 in all, and are refused; 45 bytes give 60 and
    // pass.
    Put(user.password, std::string(46, 'p').c_str());  // 64 Base64 characters
    EXPECT_EQ(DURED_RORizozaSetUser(kHost, port, cookie, &user, 1, 0), -3);
    Put(user.password, std::string(45, 'p').c_str());  // 60
    EXPECT_EQ(DURED_RORizozaSetUser(kHost, port, cookie, &user, 1, 0), 0);
}

TEST_F(EntranceGuardExports, DataImportSendsItsLengthAndDataAfterTheFirstReply)
{
    std::string data(1000, '\0');
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>(i);
    EXPECT_EQ(DURED_RORizozaImportData(kHost, port, cookie, 2, data.data(), 1000, 0), 0);
    auto r = Requests();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].line, std::string("GET /manager?action=importdata&type=2") + kTime);
    // The second message starts with its length as four bytes, lowest first: 1000 is 0x3E8, sent
    // as E8 03 00 00. The data follows on the same exchange.
    EXPECT_EQ(r[1].header, std::string("\xE8\x03\x00\x00", 4));
    EXPECT_EQ(r[1].body, data);
    EXPECT_EQ(guard.State().imports.back(), data);

    // A bad first reply ends the import after one request. The two replies are judged differently:
    // "No IPC Found" is -5 for the first and a success for the second. A missing login is -1 here,
    // not the -7 of other calls. An empty text leaves that step to the simulator.
    const struct {
        std::string first;
        std::string second;
        int result;
        size_t requests;
    } cases[] = {
        {SimEntranceGuard::Refusal("Authentication Required"), "", -1, 1},
        {SimEntranceGuard::Refusal("No IPC Found"), "", -5, 1},
        {SimEntranceGuard::HttpReply("x", "500 Internal Server Error"), "", -3, 1},
        {"", SimEntranceGuard::Refusal("User already loged in"), -2, 2},
        {"", SimEntranceGuard::Refusal("No IPC Found"), 0, 2},
        {"", "", 0, 2},
    };
    for (const auto& c : cases) {
        guard.ClearRequests();
        // The two steps answer to different action names, "importdata" for the request line and
        // "import" for the data.
        if (!c.first.empty())
            Script(c.first, "importdata");
        if (!c.second.empty())
            Script(c.second, "import");
        EXPECT_EQ(DURED_RORizozaImportData(kHost, port, cookie, 2, "abc", 3, 0), c.result) << c.first << c.second;
        EXPECT_EQ(Requests().size(), c.requests);
    }
    // Importing nothing is allowed with a null pointer, but a negative length is refused.
    EXPECT_EQ(DURED_RORizozaImportData(kHost, port, cookie, 2, nullptr, 0, 0), 0);
    EXPECT_EQ(DURED_RORizozaImportData(kHost, port, cookie, 2, "x", -1, 0), -3);
}

TEST_F(EntranceGuardExports, SmtpSettingsFitTheCapacity)
{
    Script(SimEntranceGuard::HttpReply(""));
    char buffer[8] = {'#'};
    EXPECT_EQ(DURED_RORizozaGetSmtpServerInfo(kHost, port, cookie, buffer, sizeof buffer), 0);
    // An empty body is a success that writes nothing, not even a terminating zero.
    EXPECT_EQ(buffer[0], '#');
    // 14 bytes against a capacity of 8: the call fails and does not cut the settings.
    Script(SimEntranceGuard::HttpReply("serveraddr=x\r\n"));
    EXPECT_EQ(DURED_RORizozaGetSmtpServerInfo(kHost, port, cookie, buffer, sizeof buffer), -3);
    Script(SimEntranceGuard::Refusal("Authentication Required"));
    char big[256];
    EXPECT_EQ(DURED_RORizozaGetSmtpServerInfo(kHost, port, cookie, big, sizeof big), -7);
}

// Reuses the simulator, server and port of the base fixture under a suite name of its own. The
// login in SetUp still runs, although the command export takes no cookie.
class EntranceGuardCommand : public EntranceGuardExports {};

TEST_F(EntranceGuardCommand, SendsTheFortyByteHeaderAndReadsTheReply)
{
    char* reply = nullptr;
    int length = 0;
    EXPECT_EQ(DURED_RORizozaSendCommend(kHost, port, "abc", 1, 0, nullptr, &length, &reply), 0);
    auto r = Requests();
    ASSERT_EQ(r.size(), 1u);
    // The header has a fixed layout: 20 bytes for the zero-padded name, four for the number 1,
    // twelve for the command and four for the data length. The explicit size of 40 is needed
    // because the literal contains zeros.
    EXPECT_EQ(r[0].header, std::string("DRXCONSOLE\0\0\0\0\0\0\0\0\0\0\1\0\0\0abc\0\0\0\0\0\0\0\0\0\0\0\0\0", 40));
    EXPECT_EQ(reply, nullptr);  // no reply body
    EXPECT_EQ(length, 0);

    EXPECT_EQ(DURED_RORizozaSendCommend(kHost, port, "echo", 0, 10, "0123456789", &length, &reply), 0);
    r = Requests();
    // The data length sits at offset 36, lowest byte first, so 10 is 0A 00 00 00.
    EXPECT_EQ(r.back().header.substr(36), std::string("\x0A\0\0\0", 4));
    EXPECT_EQ(r.back().body, "0123456789");
    // The pointer was null on entry, so the library allocated the reply and the caller has to free
    // it.
    ASSERT_NE(reply, nullptr);
    EXPECT_EQ(length, 10);
    EXPECT_EQ(std::string(reply, 10), "0123456789");
    DURED_RORizozaFreeBuffer(reply);

    std::string expected(100, '\0');
    for (size_t i = 0; i < expected.size(); ++i)
        expected[i] = static_cast<char>(i);
    // With a buffer supplied, the length goes in as its capacity and comes out as the size of the
    // reply. If that is too small, even 0, the call fails without allocating and without writing,
    // but still reports 100.
    const struct {
        int capacity;
        int result;
        int length;
    } cases[] = {{200, 0, 100}, {100, 0, 100}, {50, -3, 100}, {0, -3, 100}};
    for (const auto& c : cases) {
        std::vector<char> buffer(200, '#');
        char* given = buffer.data();
        length = c.capacity;
        EXPECT_EQ(DURED_RORizozaSendCommend(kHost, port, "size", 100, 0, nullptr, &length, &given), c.result);
        EXPECT_EQ(length, c.length);
        EXPECT_EQ(given, buffer.data());
        if (c.result == 0) {
            EXPECT_EQ(std::string(buffer.data(), 100), expected);
        } else {
            EXPECT_EQ(buffer[0], '#');
        }
    }
    reply = nullptr;
    length = 0;
    EXPECT_EQ(DURED_RORizozaSendCommend(kHost, port, "size", 100, 0, nullptr, &length, &reply), 0);
    EXPECT_EQ(length, 100);
    ASSERT_NE(reply, nullptr);
    EXPECT_EQ(std::string(reply, 100), expected);
    DURED_RORizozaFreeBuffer(reply);

    // One byte below the reply size. The limit also covers allocated command replies: no buffer is
    // created, and the length reports what was announced.
    const int before = DURED_RORizozaSetReplyLimit(99);
    reply = nullptr;
    EXPECT_EQ(DURED_RORizozaSendCommend(kHost, port, "size", 100, 0, nullptr, &length, &reply), -3);
    EXPECT_EQ(reply, nullptr);
    EXPECT_EQ(length, 100);
    DURED_RORizozaSetReplyLimit(before);
}

TEST_F(EntranceGuardCommand, FailuresGiveMinusThree)
{
    char* reply = nullptr;
    int length = 0;
    // Four bytes are half of the eight-byte reply head, so the reply breaks off before it names a
    // length.
    Script(std::string("\1\0\0\0", 4), "command");
    EXPECT_EQ(DURED_RORizozaSendCommend(kHost, port, "abc", 0, 0, nullptr, &length, &reply), -3);
    // The head announces 0x64 = 100 bytes and 60 follow.
    Script(std::string("\1\0\0\0\x64\0\0\0", 8) + std::string(60, 'x'), "command");
    EXPECT_EQ(DURED_RORizozaSendCommend(kHost, port, "abc", 0, 0, nullptr, &length, &reply), -3);
    EXPECT_NE(reply, nullptr);  // allocated before the body came short: the caller's
    DURED_RORizozaFreeBuffer(reply);
    // Cleared after the release, because a pointer that is not null would be taken as a buffer
    // supplied by the caller.
    reply = nullptr;
    // 13 characters do not fit the twelve bytes that the header has for the command.
    EXPECT_EQ(DURED_RORizozaSendCommend(kHost, port, "abcdefghijklm", 0, 0, nullptr, &length, &reply), -3);
    devsim::SimServer closed(guard);
    ASSERT_TRUE(closed.Start());
    const int closedPort = closed.Port();
    closed.Stop();
    // An unreachable server is -3 for commands, while the request exports report it as -10.
    EXPECT_EQ(DURED_RORizozaSendCommend(kHost, closedPort, "abc", 0, 0, nullptr, &length, &reply), -3);
}

}  // namespace
