// The recorder web API exports against the simulated recorder: request
// texts byte for byte, the lists they fill, refusals and transport failures.

#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "control/RecorderExports.h"
#include "control/tests/TestFrameSource.h"
#include "core/ClientContext.h"
#include "core/ClientSourceFactory.h"
#include "devlink/devlink.h"
#include "sim/SimRecorder.h"
#include "sim/SimServer.h"
#include "support/ConnectLoopback.h"
#include "support/WaitFor.h"

using namespace devsim;
using tarvo::testsupport::WaitFor;

namespace {

constexpr const char* kHost = "127.0.0.1";
// The .invalid top-level domain is reserved and never resolves, so a call with this host fails at
// the name lookup and never gets as far as connecting.
constexpr const char* kUnresolvable = "no-such-recorder.invalid";

// The header block every request carries after its request line.
std::string Header(const std::string& cookie)
{
    // These bytes are compared with the whole request, so a changed header, space or order fails
    // the tests. Host carries the address without the port, and Content-Length: 0 is expected on
    // GET requests too.
    return "\r\nAccept: text/plain, */*; q=0.01\r\nAccept-Language: zh-CN\r\n"
           "Accept-Encoding: gzip, deflate\r\n"
           "User-Agent: Mozilla/5.0 (Windows NT 6.1; WOW64; Trident/7.0; rv:11.0) like Gecko\r\n"
           "Content-Length: 0\r\nHost: 127.0.0.1\r\nDNT: 1\r\nConnection: Keep-Alive\r\n"
           "Cookie: UserType=admin; usercookie=" +
           cookie + "\r\n\r\n";
}

// For a text without a line end, find gives npos and substr then returns the whole text.
std::string FirstLine(const std::string& request)
{
    return request.substr(0, request.find("\r\n"));
}

using tarvo::testsupport::FreePort;

// Gives lower-case hex, two digits for each byte, so an MD5 digest of 16 bytes becomes 32
// characters. The case matters because the result is compared as text in the login line.
std::string Md5Hex(const std::string& text)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(text.data(), text.size(), digest, &length, EVP_md5(), nullptr);
    std::string hex;
    // Two hex digits and the terminator that snprintf writes.
    char two[3];
    for (unsigned int i = 0; i < length; ++i) {
        std::snprintf(two, sizeof two, "%02x", digest[i]);
        hex += two;
    }
    return hex;
}

struct Progress {
    std::vector<std::pair<int, int>> reports;
};

// The user value is the address of a Progress, so that object must outlive the export call.
// Reports are appended without a lock; the tests read them after the export has returned.
void OnProgress(int kind, int percent, intptr_t user)
{
    reinterpret_cast<Progress*>(user)->reports.push_back({kind, percent});
}

class RecorderExportsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SimRecorderState s;
        s.cameras = {{1, "1.2.168.192"}, {2, "7.0.0.10"}, {3, "not an address"}};
        // The fields used by the tests are channel, type list, begin, end, lock flag and record
        // id. The second record has three types and becomes three entries when the query splits
        // it.
        s.records = {{1, "1", "20261214093005", "20261214094005", 0, 11},
                     {2, "1,2,4", "20261214100000", "20261214101000", 1, 12},
                     {3, "1", "20261214110000", "20261214111000", 0, 13}};
        s.presets[5] = {{1, "door"}, {2, "yard"}};
        // Presets 1 and 2 are taken on channel 5, so the next one added gets number 3.
        s.nextPreset = 3;
        recorder.SetState(s);
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs against a
        // server that did not start. The port is read only after the start.
        ASSERT_TRUE(server.Start());
        port = server.Port();
        cookie = s.cookie;
    }
    // The timings are set through a free function and outlive the fixture. Putting back a
    // default-built value keeps the 1 ms or one-hour pauses of one test from reaching the next.
    void TearDown() override { devlink::SetUpgradeTimings({}); }

    // Reading also empties the log, so each check covers just the requests since the last one. A
    // test that needs whole requests, with headers, must call Requests() before this.
    std::vector<std::string> Lines()
    {
        std::vector<std::string> lines;
        for (const std::string& r : recorder.Requests())
            lines.push_back(FirstLine(r));
        recorder.ClearRequests();
        return lines;
    }
    // Takes a copy of the whole state, changes it and writes it all back, so fields the test does
    // not touch keep their values. Changes the recorder makes in between would be overwritten, so
    // call it while no export is running.
    void Edit(const std::function<void(SimRecorderState&)>& change)
    {
        SimRecorderState s = recorder.State();
        change(s);
        recorder.SetState(s);
    }

    // The server is built from the recorder, so the recorder must be declared first. Members are
    // destroyed in reverse order, which ends the server before the recorder it serves.
    SimRecorder recorder;
    SimServer server{recorder};
    int port = 0;
    std::string cookie;
    // The two login request lines, then `more`.
    std::vector<std::string> LoginLines(const std::string& user, const std::string& password,
                                        std::vector<std::string> more)
    {
        // The password never appears in the request: the digest is taken over user name, challenge
        // and password joined without separators. The user name is put in as given, so these lines
        // fit only names that need no percent-encoding.
        const std::string challenge = recorder.State().challenge;
        std::vector<std::string> lines = {
            "GET /manager?action=getchallenge&time=1402025254350 HTTP/1.1",
            "GET /manager?action=login&username=" + user + "&passwd=" +
                Md5Hex(user + challenge + password) + "&challenge=" + challenge +
                "&time=1402025254350 HTTP/1.1"};
        lines.insert(lines.end(), more.begin(), more.end());
        return lines;
    }
};

TEST_F(RecorderExportsTest, SettingRequestsAreSentByteForByte)
{
    EXPECT_EQ(DURED_ClientSetPLQTalkChannel(kHost, port, cookie.c_str(), 2, 1, 0), 1);
    EXPECT_EQ(DURED_ClientSetPLQVoiceChannel(kHost, port, cookie.c_str(), 6, 0), 1);
    const auto requests = recorder.Requests();
    // An ASSERT, because the lines below index the first two requests.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0], "GET /manager?action=settalkchan&chan=2&val=1&time=1402025254547 HTTP/1.1" +
                               Header(cookie));
    EXPECT_EQ(requests[1], "GET /manager?action=setvoicechan&voicechan=6&time=1402025254547 HTTP/1.1" +
                               Header(cookie));
    // The state shows that the recorder also understood the requests: channel 2 now has value 1,
    // and the voice channel is 6.
    EXPECT_EQ(recorder.State().talkChannels.at(2), 1);
    EXPECT_EQ(recorder.State().voiceChannel, 6);
    // A stale cookie is refused by the recorder.
    EXPECT_EQ(DURED_ClientSetPLQVoiceChannel(kHost, port, "00000000", 7, 0), 0);
}

TEST_F(RecorderExportsTest, TalkChannelsFillAtMost24Entries)
{
    int local = -1;
    int remote[25] = {};
    // The 25th slot is a guard. The export may fill 24 entries, so -7 must still stand here after
    // a longer list.
    remote[24] = -7;
    EXPECT_EQ(DURED_ClientGetPLQTalkChannels(kHost, port, cookie.c_str(), &local, remote, 0), 2);
    EXPECT_EQ(local, 1);
    EXPECT_EQ(remote[0], 2);
    EXPECT_EQ(remote[1], 3);
    EXPECT_EQ(Lines(), (std::vector<std::string>{
                           "GET /manager?action=gettalkchan&time=1402025254547 HTTP/1.1"}));

    // Builds "1,2,...,30,", six channels more than fit. The call must then return 24, with channel
    // 24 in the last slot, remote[23], and the guard unchanged.
    Edit([](SimRecorderState& s) {
        s.remoteTalkChannels.clear();
        for (int i = 1; i <= 30; ++i)
            s.remoteTalkChannels += std::to_string(i) + ",";
    });
    EXPECT_EQ(DURED_ClientGetPLQTalkChannels(kHost, port, cookie.c_str(), &local, remote, 0), 24);
    EXPECT_EQ(remote[23], 24);
    EXPECT_EQ(remote[24], -7);

    // The first flag of a script closes the connection and the second resets it; with both false
    // the text is sent as the reply. This one reports success but names no channels, which gives 0
    // and not an error.
    recorder.ScriptReply({std::string("HTTP/1.1 200 OK\r\nContent-Length: 18\r\n\r\nResponse=Success\r\n"),
                          false, false});
    EXPECT_EQ(DURED_ClientGetPLQTalkChannels(kHost, port, cookie.c_str(), &local, remote, 0), 0);
    // A status other than 200 and a connection closed without a reply both give -1, while a port
    // where nothing listens gives 0.
    recorder.ScriptReply({std::string("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n"), false,
                          false});
    EXPECT_EQ(DURED_ClientGetPLQTalkChannels(kHost, port, cookie.c_str(), &local, remote, 0), -1);
    recorder.ScriptReply({std::nullopt, true, false});
    EXPECT_EQ(DURED_ClientGetPLQTalkChannels(kHost, port, cookie.c_str(), &local, remote, 0), -1);
    EXPECT_EQ(DURED_ClientGetPLQTalkChannels(kHost, FreePort(), cookie.c_str(), &local, remote, 0), 0);
}

TEST_F(RecorderExportsTest, PresetsAddRenameGotoRemoveAndList)
{
    // The value passed in chooses the request: 0 adds a preset, and the export writes the new
    // number, 3, back here. The second call passes the same variable and so goes out as type=edit
    // with preset=3.
    int preset = 0;
    EXPECT_EQ(DURED_ClientNVRPtzSetPreset(kHost, port, 5, &preset, cookie.c_str(), "gate & yard#1",
                                          nullptr, nullptr, 0, 0),
              1);
    EXPECT_EQ(preset, 3);
    EXPECT_EQ(DURED_ClientNVRPtzSetPreset(kHost, port, 5, &preset, cookie.c_str(), "gate",
                                          nullptr, nullptr, 0, 0),
              1);
    // After the channel come the preset and then the command. Command 1 goes to a preset and
    // command 2 removes it, as the list read further down shows: preset 2 is gone.
    EXPECT_EQ(DURED_ClientNVRPtzGotoRemovePreset(kHost, port, 5, 1, 1, cookie.c_str(), nullptr,
                                                 nullptr, 0, 0),
              1);
    EXPECT_EQ(DURED_ClientNVRPtzGotoRemovePreset(kHost, port, 5, 2, 2, cookie.c_str(), nullptr,
                                                 nullptr, 0, 0),
              1);
    // Channel 5 has no preset 9, so the recorder refuses and the export returns 0. The request is
    // still sent, with cmd=1 and preset=9, which also proves the order of the two arguments.
    EXPECT_EQ(DURED_ClientNVRPtzGotoRemovePreset(kHost, port, 5, 9, 1, cookie.c_str(), nullptr,
                                                 nullptr, 0, 0),
              0);
    EXPECT_EQ(Lines(),
              (std::vector<std::string>{
                  "GET /manager?action=setpreset&chan=5&type=add&name=gate%20%26%20yard%231&time=1402025254547 HTTP/1.1",
                  "GET /manager?action=setpreset&chan=5&type=edit&preset=3&name=gate&time=1402025254547 HTTP/1.1",
                  "GET /manager?action=gotoremovepreset&chan=5&cmd=1&preset=1&time=1402025254547 HTTP/1.1",
                  "GET /manager?action=gotoremovepreset&chan=5&cmd=2&preset=2&time=1402025254547 HTTP/1.1",
                  "GET /manager?action=gotoremovepreset&chan=5&cmd=1&preset=9&time=1402025254547 HTTP/1.1"}));

    auto list = std::make_unique<PresetList>();
    std::memset(list.get(), 0, sizeof *list);
    // The last argument asks for a login first, and the cookie it yields is stored in the list for
    // later calls. The return value is 1 for success; the number of presets is in count.
    EXPECT_EQ(DURED_ClientNVRPtzGetPreset(kHost, port, 5, list.get(), "admin", "12345", 0, 1), 1);
    // Reads exactly eight characters, so the check does not depend on a terminator after the
    // cookie.
    EXPECT_EQ(std::string(list->cookie, 8), cookie);
    // Presets 1 and 2 were there, 3 was added as "gate & yard#1" and renamed to "gate", and 2 was
    // removed. That leaves 1 and 3.
    ASSERT_EQ(list->count, 2);
    EXPECT_EQ(list->entries[0].preset, 1);
    EXPECT_STREQ(list->entries[0].name, "door");
    EXPECT_EQ(list->entries[1].preset, 3);
    EXPECT_STREQ(list->entries[1].name, "gate");
    EXPECT_EQ(Lines(), LoginLines("admin", "12345", {"GET /manager?action=getpreset&chan=5&time=1402025254547 HTTP/1.1"}));

    // Without login the list's cookie is sent.
    EXPECT_EQ(DURED_ClientNVRPtzGetPreset(kHost, port, 7, list.get(), nullptr, nullptr, 0, 0), 1);
    // Channel 7 has no presets. The call still succeeds, and the count of 2 from the call before
    // must be overwritten with 0.
    EXPECT_EQ(list->count, 0);
    EXPECT_EQ(recorder.Requests().at(0), "GET /manager?action=getpreset&chan=7&time=1402025254547 HTTP/1.1" + Header(cookie));
}

TEST_F(RecorderExportsTest, ChannelListReversesAddressesAndReadsTheRtspPort)
{
    auto list = std::make_unique<NVRChannelList>();
    std::memset(list.get(), 0, sizeof *list);
    // Unlike the preset list, this export returns the number of channels. Two of three cameras
    // count, since the third has no usable address.
    EXPECT_EQ(DURED_ClientNVRGetChannels(kHost, port, "admin", "12345", list.get(), 0, 1), 2);
    EXPECT_STREQ(list->cookie, cookie.c_str());
    EXPECT_EQ(list->count, 2);
    EXPECT_STREQ(list->entries[0].address, "192.168.2.1");
    EXPECT_EQ(list->entries[0].channel, 1);
    EXPECT_STREQ(list->entries[1].address, "10.0.0.7");
    EXPECT_EQ(list->rtspPort, 554);
    const auto requests = recorder.Requests();
    // The four requests are the challenge, the login, the camera query and the RTSP port query, in
    // that order.
    ASSERT_EQ(requests.size(), 4u);
    // The challenge is asked for before the login has given a cookie, so the expected header names
    // a literal value here and not the fixture's cookie.
    EXPECT_EQ(requests[0], "GET /manager?action=getchallenge&time=1402025254350 HTTP/1.1" + Header("c3e1f04b"));
    EXPECT_EQ(requests[2], "GET /manager?action=ipcbaseqry&time=1402025254547 HTTP/1.1" + Header(cookie));
    EXPECT_EQ(requests[3], "GET /manager?action=getrtspport&time=1402044892385 HTTP/1.1" + Header(cookie));
    // Must come after the copy above, because Lines() empties the log.
    EXPECT_EQ(Lines(), LoginLines("admin", "12345",
                                  {"GET /manager?action=ipcbaseqry&time=1402025254547 HTTP/1.1",
                                   "GET /manager?action=getrtspport&time=1402044892385 HTTP/1.1"}));

    // No "rtsp=": 554; more than 24 cameras: the first 24.
    Edit([](SimRecorderState& s) {
        // Without a value the recorder's answer lacks the "rtsp=" entry, and the export falls back
        // to 554. An answer with no body at all is a different case and gives -7.
        s.rtspPort.reset();
        s.cameras.clear();
        for (int i = 1; i <= 30; ++i)
            s.cameras.push_back({i, std::to_string(i) + ".1.168.192"});
    });
    std::memset(list.get(), 0, sizeof *list);
    // A value other than 554, so the check below proves that the call wrote the default and did
    // not just leave the field alone.
    list->rtspPort = 9;
    // This call does not log in, so it needs a valid cookie in the list beforehand.
    std::memcpy(list->cookie, cookie.data(), 8);
    EXPECT_EQ(DURED_ClientNVRGetChannels(kHost, port, nullptr, nullptr, list.get(), 0, 0), 24);
    EXPECT_EQ(list->rtspPort, 554);
    EXPECT_STREQ(list->entries[23].address, "192.168.1.24");
    EXPECT_EQ(Lines(), (std::vector<std::string>{
                           "GET /manager?action=ipcbaseqry&time=1402025254547 HTTP/1.1",
                           "GET /manager?action=getrtspport&time=1402044892385 HTTP/1.1"}));

    // An expired session logs in again once, then queries again.
    Edit([](SimRecorderState& s) { s.authRequiredAnswers = 1; });
    // The login flag is 0, yet the user name and password are used once the recorder asks for
    // authentication.
    EXPECT_EQ(DURED_ClientNVRGetChannels(kHost, port, "admin", "12345", list.get(), 0, 0), 24);
    std::vector<std::string> relogin = LoginLines(
        "admin", "12345",
        {"GET /manager?action=ipcbaseqry&time=1402025254547 HTTP/1.1",
         "GET /manager?action=getrtspport&time=1402044892385 HTTP/1.1"});
    // The refused first query stands before the login, so five requests are expected: query,
    // challenge, login, query again, RTSP port.
    relogin.insert(relogin.begin(), "GET /manager?action=ipcbaseqry&time=1402025254547 HTTP/1.1");
    EXPECT_EQ(Lines(), relogin);
    // Twice expired: refused.
    Edit([](SimRecorderState& s) { s.authRequiredAnswers = 2; });
    // The query after the new login is refused as well, and the export gives up with -1 and does
    // not log in a second time.
    EXPECT_EQ(DURED_ClientNVRGetChannels(kHost, port, "admin", "12345", list.get(), 0, 0), -1);

    Edit([](SimRecorderState& s) { s.cameras.clear(); });
    // A recorder with no cameras is not a failure: the result is 0 and not a negative code.
    EXPECT_EQ(DURED_ClientNVRGetChannels(kHost, port, nullptr, nullptr, list.get(), 0, 0), 0);
}

TEST_F(RecorderExportsTest, ChannelListFailuresGiveTheirCodes)
{
    auto list = std::make_unique<NVRChannelList>();
    // Zeroes the list and gives it a valid cookie, so no login takes place. The first scripted
    // reply therefore meets the camera query and the second the RTSP port query.
    const auto run = [&](const char* host, int p) {
        std::memset(list.get(), 0, sizeof *list);
        std::memcpy(list->cookie, cookie.data(), 8);
        return DURED_ClientNVRGetChannels(host, p, nullptr, nullptr, list.get(), 0, 0);
    };
    // Scripts are used up one for each request, in order. An empty script leaves the answer to the
    // simulator, which is how the "port" cases get past the camera query.
    struct Case {
        const char* what;
        std::vector<SimRecorderScript> scripts;
        int code;
    };
    const auto raw = [](const std::string& text) { return SimRecorderScript{text, false, false}; };
    const SimRecorderScript closed{std::nullopt, true, false};
    // -1 stands for a status other than 200 or an error answer, -7 for a 200 answer without the
    // expected data, and -5 for a lost connection. A failure of the port query fails the whole
    // call, even though the cameras were already read.
    const Case cases[] = {
        {"not 200", {raw("HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n")}, -1},
        {"error", {raw("HTTP/1.1 200 OK\r\nContent-Length: 30\r\n\r\nResponse=Error\r\nMessage=Busy\r\n")}, -1},
        {"no body", {raw("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n")}, -7},
        {"no Data", {raw("HTTP/1.1 200 OK\r\nContent-Length: 7\r\n\r\n{\"x\":1}")}, -7},
        {"closed", {closed}, -5},
        {"port closed", {{}, closed}, -5},
        {"port not 200", {{}, raw("HTTP/1.1 500 Oops\r\nContent-Length: 0\r\n\r\n")}, -1},
        {"port no body", {{}, raw("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n")}, -7},
    };
    for (const Case& c : cases) {
        for (const SimRecorderScript& script : c.scripts)
            recorder.ScriptReply(script);
        EXPECT_EQ(run(kHost, port), c.code) << c.what;
    }
    // A name that does not resolve has its own code, -11, while a refused connection gives -5 like
    // a lost one.
    EXPECT_EQ(run(kUnresolvable, port), -11);
    EXPECT_EQ(run(kHost, FreePort()), -5);
    // The connection reset after the login: no reply to the query.
    recorder.ScriptReply({});
    // The two empty scripts let the challenge and the login be answered as usual, so the reset
    // hits the camera query.
    recorder.ScriptReply({});
    recorder.ScriptReply({std::nullopt, false, true});
    std::memset(list.get(), 0, sizeof *list);
    EXPECT_EQ(DURED_ClientNVRGetChannels(kHost, port, "admin", "12345", list.get(), 0, 1), -5);
}

TEST_F(RecorderExportsTest, LoginRefusalsGiveTheirCodesForEveryLoginExport)
{
    // The upload needs a readable file: a missing or empty one gives -6, which could hide the
    // login code this test is after.
    const auto file = std::filesystem::temp_directory_path() / "recorder_login_test.bin";
    std::ofstream(file) << "firmware";
    struct Account {
        const char* user;
        const char* password;
        int code;
    };
    // An unknown user gives -2, a wrong password -1 and a busy user -3. The "busy" account is
    // listed with its correct password, so being busy is the only reason for its refusal.
    const Account accounts[] = {{"nobody", "12345", -2}, {"admin", "wrong", -1}, {"busy", "pw", -3}};
    Edit([](SimRecorderState& s) {
        s.accounts["busy"] = "pw";
        s.busyUsers.insert("busy");
    });
    for (const Account& a : accounts) {
        auto channels = std::make_unique<NVRChannelList>();
        auto presets = std::make_unique<PresetList>();
        auto records = std::make_unique<RecordList>();
        const int flags[1] = {1};
        EXPECT_EQ(DURED_ClientNVRGetChannels(kHost, port, a.user, a.password, channels.get(), 0, 1), a.code);
        EXPECT_EQ(DURED_ClientNVRPtzGetPreset(kHost, port, 1, presets.get(), a.user, a.password, 0, 1), a.code);
        EXPECT_EQ(DURED_ClientNVRRecordQuery(kHost, port, a.user, a.password, 1, flags, "2026-12-14",
                                             "00:00:00", records.get(), 0, 1),
                  a.code);
        // The upload has no login flag; it logs in on each call, so the refusals apply to it
        // without asking for a login.
        EXPECT_EQ(DURED_ClientNVRUploadFile(kHost, port, a.user, a.password, file.c_str(), nullptr,
                                            nullptr, 0, 0),
                  a.code);
    }
    // The challenge step refused, and the connection lost during the login.
    auto channels = std::make_unique<NVRChannelList>();
    // The script meets the first request, the challenge, so the login request itself is never
    // answered here.
    recorder.ScriptReply({std::string("HTTP/1.1 200 OK\r\nContent-Length: 16\r\n\r\nResponse=Error\r\n"), false, false});
    EXPECT_EQ(DURED_ClientNVRGetChannels(kHost, port, "admin", "12345", channels.get(), 0, 1), -1);
    recorder.ScriptReply({std::nullopt, true, false});
    EXPECT_EQ(DURED_ClientNVRGetChannels(kHost, port, "admin", "12345", channels.get(), 0, 1), -5);
    std::filesystem::remove(file);

    // A user name that needs encoding reaches the recorder as it is.
    Edit([](SimRecorderState& s) { s.accounts["a&b c"] = "x"; });
    recorder.ClearRequests();
    // Two channels come back only if the login was accepted, so the digest must be made from the
    // plain name, while the request line carries the encoded one.
    EXPECT_EQ(DURED_ClientNVRGetChannels(kHost, port, "a&b c", "x", channels.get(), 0, 1), 2);
    // Request 1 is the login, after the challenge. rfind with position 0 matches only at the start
    // of the line; the rest holds the digest and is not compared.
    EXPECT_EQ(FirstLine(recorder.Requests().at(1)).rfind("GET /manager?action=login&username=a%26b%20c&passwd=", 0), 0u);
}

TEST_F(RecorderExportsTest, RecordQuerySplitsTypeListsAndSendsFourChannels)
{
    auto list = std::make_unique<RecordList>();
    std::memset(list.get(), 0, sizeof *list);
    const int flags[2] = {1, 1};
    // Record 11 has one type and record 12 has three, which makes 1 + 3 = 4 entries. Record 13 is
    // on channel 3, which is not asked for.
    EXPECT_EQ(DURED_ClientNVRRecordQuery(kHost, port, "admin", "12345", 2, flags, "2026-12-14",
                                         "00:00:00", list.get(), 0, 1),
              4);
    EXPECT_STREQ(list->cookie, cookie.c_str());
    EXPECT_EQ(list->count, 4);
    EXPECT_EQ(list->records[0].recordId, 11);
    const int types[] = {1, 2, 4};
    // The split entries differ only in their type; channel, times, lock flag and record id are
    // repeated in each.
    for (int i = 0; i < 3; ++i) {
        const RecordEntry& r = list->records[1 + i];
        EXPECT_EQ(r.channel, 2);
        EXPECT_EQ(r.recordType, types[i]);
        EXPECT_STREQ(r.begin, "20261214100000");
        EXPECT_STREQ(r.end, "20261214101000");
        EXPECT_EQ(r.lockFlag, 1);
        EXPECT_EQ(r.recordId, 12);
    }
    // Two flags were passed, and the request still names four channels: the missing ones are sent
    // as 0. The colons in the start time stay unencoded.
    EXPECT_EQ(Lines(), LoginLines("admin", "12345",
                                  {"GET /manager?action=recordquery&datestr=2026-12-14&starttime=00:00:00&"
                                   "chan1=1&chan2=1&chan3=0&chan4=0&locktype=alltype&time=1402476336110 HTTP/1.1"}));

    // Values that could change the query are encoded once.
    const int one[1] = {0};
    // Sent as it is, the & would add a second chan3 parameter and the # would start a fragment.
    // With no channel selected the query succeeds with 0 records.
    EXPECT_EQ(DURED_ClientNVRRecordQuery(kHost, port, nullptr, nullptr, 1, one, "2026-12-14&chan3=1",
                                         "00:00 #", list.get(), 0, 0),
              0);
    EXPECT_EQ(Lines(), (std::vector<std::string>{
                           "GET /manager?action=recordquery&datestr=2026-12-14%26chan3%3D1&starttime=00:00%20%23&"
                           "chan1=0&chan2=0&chan3=0&chan4=0&locktype=alltype&time=1402476336110 HTTP/1.1"}));
    EXPECT_EQ(DURED_ClientNVRRecordQuery(kUnresolvable, port, nullptr, nullptr, 1, one, "d", "t",
                                         list.get(), 0, 0),
              -11);
    // Here a refused connection gives -11, the same as an unresolvable host. The channel list
    // gives -5 for it, so the codes cannot be shared between exports.
    EXPECT_EQ(DURED_ClientNVRRecordQuery(kHost, FreePort(), nullptr, nullptr, 1, one, "d", "t",
                                         list.get(), 0, 0),
              -11);
    recorder.ScriptReply({std::nullopt, true, false});
    EXPECT_EQ(DURED_ClientNVRRecordQuery(kHost, port, nullptr, nullptr, 1, one, "d", "t", list.get(), 0, 0), -5);
    // The reply is complete but holds no record list, which is told apart from a list with no
    // matches: -7 and not 0.
    recorder.ScriptReply({std::string("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}"), false, false});
    EXPECT_EQ(DURED_ClientNVRRecordQuery(kHost, port, nullptr, nullptr, 1, one, "d", "t", list.get(), 0, 0), -7);
}

TEST_F(RecorderExportsTest, PtzControlGoesToTheClientsWebPort)
{
    DURED_Startup(0, 0, nullptr, 0);
    // Clients get a test frame source in place of a real stream, so they can be started although
    // nothing streams on port 554.
    devlink::SetClientSourceMaker(devlink::ClientSourceKind::RtspUdp,
                                  &devlink::testing::MakeTestFrameSource);
    devlink::SetClientSourceMaker(devlink::ClientSourceKind::RawUdp,
                                  &devlink::testing::MakeTestFrameSource);
    // The address and the web port are separate: camera commands go to webPort on the host of the
    // address, not to the port 554 written in it. The struct is zeroed first so that fields not
    // set here are 0.
    const auto start = [&](uint16_t transport, const char* address, int webPort) {
        ClientStartParams p;
        std::memset(&p, 0, sizeof p);
        p.transport = transport;
        p.channelCode = 31;
        p.deviceKind = DEVICE_RECORDER;
        p.webPort = webPort;
        std::strcpy(p.address, address);
        return DURED_ClientStart(&p);
    };
    const intptr_t client = start(TRANSPORT_RTSP_UDP, "127.0.0.1:554", port);
    ASSERT_NE(client, 0);
    // The client's channel code 31 goes out as chan=3. The single argument 6 is sent twice, as
    // arg1 and arg2, so the recorder notes {3, 4, 6, 6}.
    EXPECT_EQ(DURED_ClientNVRPTZCtrl(client, 4, 6, cookie.c_str(), 0), 1);
    EXPECT_EQ(recorder.Requests().at(0),
              "GET /manager?action=ptzcontrol&chan=3&cmd=4&arg1=6&arg2=6&time=1403160041502 HTTP/1.1" +
                  Header(cookie));
    EXPECT_EQ(recorder.State().ptzCommands, (std::vector<std::vector<int>>{{3, 4, 6, 6}}));
    recorder.ScriptReply({std::nullopt, true, false});
    EXPECT_EQ(DURED_ClientNVRPTZCtrl(client, 4, 6, cookie.c_str(), 0), -5);
    // A zero handle is refused with 0, without a request to the recorder.
    EXPECT_EQ(DURED_ClientNVRPTZCtrl(0, 4, 6, cookie.c_str(), 0), 0);
    DURED_ClientStop(client);

    const intptr_t closedPort = start(TRANSPORT_RTSP_UDP, "127.0.0.1:554", FreePort());
    // As in the record query, a refused connection and an unresolvable host share -11; only a
    // connection lost after the request gives -5.
    EXPECT_EQ(DURED_ClientNVRPTZCtrl(closedPort, 4, 6, cookie.c_str(), 0), -11);
    DURED_ClientStop(closedPort);
    const intptr_t unresolvable = start(TRANSPORT_RTSP_UDP, "no-such-recorder.invalid:554", port);
    EXPECT_EQ(DURED_ClientNVRPTZCtrl(unresolvable, 4, 6, cookie.c_str(), 0), -11);
    DURED_ClientStop(unresolvable);
    // Same address and web port as the client that worked. Only the transport differs, and that
    // alone makes the command return 0.
    const intptr_t raw = start(TRANSPORT_RAW_UDP, "127.0.0.1:554", port);
    EXPECT_EQ(DURED_ClientNVRPTZCtrl(raw, 4, 6, cookie.c_str(), 0), 0);
    DURED_ClientStop(raw);
    DURED_Cleanup();
}

class RecorderUpgradeTest : public RecorderExportsTest {
protected:
    void SetUp() override
    {
        RecorderExportsTest::SetUp();
        // Pauses of 1 ms keep the tests short, and a budget of 20 polls lets them reach the
        // time-out. The inherited TearDown puts the default timings back.
        devlink::UpgradeTimings t;
        t.pollIntervalMs = 1;
        t.maxPolls = 20;
        t.rebootDelayMs = 1;
        t.afterRebootMs = 1;
        devlink::SetUpgradeTimings(t);
    }
    // Queues the answers for the status polls and runs one upgrade. The poll counter and the
    // reports are cleared first, so a test can call this several times and check each run alone.
    int Upgrade(std::deque<std::string> results)
    {
        Edit([&](SimRecorderState& s) {
            s.upgradeResults = std::move(results);
            s.upgradePolls = 0;
        });
        progress.reports.clear();
        return DURED_ClientNVRManualUpdate(kHost, port, cookie.c_str(), &OnProgress,
                                           reinterpret_cast<intptr_t>(&progress), 0);
    }
    Progress progress;
};

TEST_F(RecorderUpgradeTest, ReportsEachStageOnceUpwardsAndReboots)
{
    // Traced through: "start:" gives 20 and its repeat nothing, "1:decend" gives 60, "0:decend"
    // would go back and gives nothing, "<close>" makes the export connect again, "2:decend" gives
    // 80 and "end:0" gives 100.
    EXPECT_EQ(Upgrade({"start:", "start:", "1:decend", "0:decend", "<close>", "2:decend", "end:0"}), 0);
    EXPECT_EQ(progress.reports,
              (std::vector<std::pair<int, int>>{{2, 20}, {2, 60}, {2, 80}, {2, 100}}));
    // The reboot request gets no answer: the recorder may read it after the
    // export returned.
    EXPECT_TRUE(WaitFor([&] { return recorder.State().rebooted; }, 5000));
    // Read only after the wait above, or the reboot request might not be in the log yet and back()
    // would be a poll.
    const auto lines = Lines();
    EXPECT_EQ(lines.front(), "GET /manager?action=upgradelocalnow&time=1402025254547 HTTP/1.1");
    EXPECT_EQ(lines.at(1), "GET /manager?action=upgraderesult&init=1&time=1402025254547 HTTP/1.1");
    EXPECT_EQ(lines.back(), "GET /manager?action=upgradereboot&time=1402025254547 HTTP/1.1");
}

TEST_F(RecorderUpgradeTest, FailuresAndTheTimeOutAreNotReportedAsDone)
{
    // An end value other than 0 means that the upgrade failed, so the recorder must not be told to
    // reboot.
    EXPECT_EQ(Upgrade({"start:", "end:3"}), -5);
    EXPECT_FALSE(recorder.State().rebooted);
    // The poll budget runs out: a time-out, not done.
    EXPECT_EQ(Upgrade({"start:"}), RECORDER_UPGRADE_TIMED_OUT);
    // Equal to maxPolls from SetUp, so the budget is used in full and not passed.
    EXPECT_EQ(recorder.State().upgradePolls, 20);
    EXPECT_FALSE(recorder.State().rebooted);
    // Ten reconnects are allowed; the eleventh closed reply ends it.
    EXPECT_EQ(Upgrade(std::deque<std::string>(11, "<close>")), -5);
    // Ten closed replies are all made good by new connections, and the run goes on until its 20
    // polls are used up. One more would give -5, as above.
    EXPECT_EQ(Upgrade(std::deque<std::string>(10, "<close>")), RECORDER_UPGRADE_TIMED_OUT);
    recorder.ScriptReply({});
    // The empty script before this lets the start request through, so the error answers the first
    // status poll and gives -5. A refusal of the start itself gives -1, as checked further down.
    recorder.ScriptReply({std::string("HTTP/1.1 200 OK\r\nContent-Length: 16\r\n\r\nResponse=Error\r\n"), false, false});
    EXPECT_EQ(Upgrade({}), -5);
    // A reset is a receive failure, not a closed connection to make again.
    recorder.ScriptReply({});
    recorder.ScriptReply({std::nullopt, false, true});
    EXPECT_EQ(Upgrade({}), -5);
    Edit([](SimRecorderState& s) { s.refuseUpgrade = true; });
    EXPECT_EQ(Upgrade({}), -1);
    // No callback is given here, and nothing listens on the port.
    EXPECT_EQ(DURED_ClientNVRManualUpdate(kHost, FreePort(), cookie.c_str(), nullptr, 0, 0), -5);
}

// A program that must end while recorders are upgraded cancels the calls:
// an upload stuck on a recorder that accepts and never answers, and an
// upgrade in its pause between two polls, each return at once.
TEST_F(RecorderUpgradeTest, CancelEndsARunningUploadOrUpgradeAtOnce)
{
    const auto dir = std::filesystem::temp_directory_path() / "recorder_cancel_test";
    std::filesystem::create_directories(dir);
    const std::string firmware = (dir / "fw.bin").string();
    std::ofstream(firmware, std::ios::binary) << std::string(4096, 'x');

    // Takes the connection and never reads or answers.
    tarvo::testsupport::TakenPort silent;
    ASSERT_NE(silent.port(), 0);
    // Kept open until the end of the test. Closing it earlier would end the upload through a lost
    // connection and not through the cancel.
    int accepted = -1;

    devlink::UpgradeTimings slow;
    // One hour, so an upgrade that returns within the test's wait can only have been woken by the
    // cancel.
    slow.pollIntervalMs = 3600000;
    devlink::SetUpgradeTimings(slow);
    Edit([](SimRecorderState& s) { s.upgradeResults = {"start:"}; });

    // Each case pairs a blocking call with a check that it has got far enough to be cancelled. The
    // lambdas refer to the locals above, which must outlive the running call.
    const struct {
        const char* name;
        std::function<int()> call;
        std::function<bool()> waiting;  // the call is in its wait
    } cases[] = {
        {"upload to a silent recorder",
         [&] {
             char cookieOut[9] = {};
             return DURED_ClientNVRUploadFile(kHost, silent.port(), "admin", "pw", firmware.c_str(), cookieOut,
                                              nullptr, 0, 0);
         },
         [&] {
             accepted = silent.AcceptWaiting();
             return accepted >= 0;
         }},
        {"upgrade between two polls",
         [&] { return DURED_ClientNVRManualUpdate(kHost, port, cookie.c_str(), nullptr, 0, 0); },
         [&] {
             // The start request in the log shows that the upgrade is under way, with the one-hour
             // pause still ahead of it.
             for (const std::string& r : recorder.Requests())
                 if (FirstLine(r).find("upgradelocalnow") != std::string::npos)
                     return true;
             return false;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Start lines left in the log by an earlier run would make the check for waiting true too
        // soon.
        recorder.ClearRequests();
        // The async policy is needed for a thread of its own. A deferred call would not run until
        // get(), and the wait for it to begin would fail.
        auto result = std::async(std::launch::async, c.call);
        ASSERT_TRUE(WaitFor(c.waiting, tarvo::testsupport::kPeerWaitMs));
        // Must come after the wait above: a cancel ends running calls and does not stick, as the
        // upgrade at the end of the test shows.
        DURED_ClientNVRCancelUpgrades();
        // A bounded wait, because get() alone would block for as long as a call that ignored the
        // cancel.
        ASSERT_EQ(result.wait_for(std::chrono::milliseconds(tarvo::testsupport::kPeerWaitMs)),
                  std::future_status::ready);
        EXPECT_EQ(result.get(), RECORDER_CANCELLED);
    }
    // Later calls run as usual.
    devlink::SetUpgradeTimings({1, 20, 1, 1});
    EXPECT_EQ(Upgrade({"start:", "end:0"}), 0);
    ::close(accepted);
    std::filesystem::remove_all(dir);
}

TEST_F(RecorderExportsTest, UploadSendsTheFileAsAMultipartForm)
{
    const auto dir = std::filesystem::temp_directory_path() / "recorder_upload_test";
    std::filesystem::create_directories(dir);
    // The space in the name checks that the form carries the file name unencoded.
    const auto path = dir / "fw 1.bin";
    std::string data;
    // As 7 and 256 have no common factor, the values run through all 256 bytes, among them zero,
    // CR and LF. A sender that treated the data as text would damage it.
    for (int i = 0; i < 20000; ++i)
        data += static_cast<char>(i * 7);
    std::ofstream(path, std::ios::binary) << data;

    // The 20000 bytes make four full pieces and one of 3616. The percentages are rounded down:
    // 4096 / 20000 is 20.48, so 20, and 12288 / 20000 is 61.44, so 61.
    Progress progress;
    // Eight cookie characters and the terminator.
    char cookieOut[9] = {};
    EXPECT_EQ(DURED_ClientNVRUploadFile(kHost, port, "admin", "12345", path.c_str(), cookieOut,
                                        &OnProgress, reinterpret_cast<intptr_t>(&progress), 0),
              0);
    EXPECT_STREQ(cookieOut, cookie.c_str());
    const SimRecorderState s = recorder.State();
    EXPECT_EQ(s.uploadedName, "fw 1.bin");
    EXPECT_EQ(s.uploadedData, data);
    // Pieces of 4096 bytes: 20, 40, 61, 81 and 100 percent.
    EXPECT_EQ(progress.reports,
              (std::vector<std::pair<int, int>>{{1, 20}, {1, 40}, {1, 61}, {1, 81}, {1, 100}}));
    // The upload is the last request, after the challenge, the login and the status query.
    const std::string post = recorder.Requests().back();
    // In the body the boundary has two more dashes in front than in the Content-Type header, and
    // the closing one has two more behind, as multipart forms require. Content-Length counts both
    // of these texts and the data.
    const std::string partHeader =
        "-----------------------------7df390201d14da\r\nContent-Disposition: form-data; name=\"file\"; "
        "filename=\"fw 1.bin\"\r\nContent-Type: application/octet-stream\r\n\r\n";
    const std::string closing = "\r\n-----------------------------7df390201d14da--\r\n";
    EXPECT_EQ(post,
              "POST /upload?type=manualupgrade HTTP/1.1\r\nAccept: text/plain, */*; q=0.01\r\n"
              "Accept-Language: zh-CN\r\nAccept-Encoding: gzip, deflate\r\n"
              "User-Agent: Mozilla/5.0 (Windows NT 6.1; WOW64; Trident/7.0; rv:11.0) like Gecko\r\n"
              "Content-Type: multipart/form-data; boundary=---------------------------7df390201d14da\r\n"
              "Content-Length: " +
                  std::to_string(partHeader.size() + closing.size() + data.size()) +
                  "\r\nHost: 127.0.0.1\r\nDNT: 1\r\nConnection: Keep-Alive\r\n"
                  "Cookie: UserType=admin; usercookie=" +
                  cookie + "\r\n\r\n" +
                  partHeader + data + closing);
    // The status is asked for after the two login requests and before any of the file is sent.
    EXPECT_EQ(Lines().at(2), "GET /manager?action=upgradestatus&time=1402025254547 HTTP/1.1");

    Edit([](SimRecorderState& st) { st.upgradeStatus = 3; });
    // A status of 3 ends the call and is handed back as the result, so a positive value is the
    // recorder's status and not an error code of the export.
    EXPECT_EQ(DURED_ClientNVRUploadFile(kHost, port, "admin", "12345", path.c_str(), nullptr, nullptr, 0, 0), 3);
    Edit([](SimRecorderState& st) {
        // A status of 2 lets the upload go ahead, so the -1 below comes from the refused upload.
        st.upgradeStatus = 2;
        st.refuseUpload = true;
    });
    EXPECT_EQ(DURED_ClientNVRUploadFile(kHost, port, "admin", "12345", path.c_str(), nullptr, nullptr, 0, 0), -1);
    const auto empty = dir / "empty.bin";
    std::ofstream(empty).close();
    EXPECT_EQ(DURED_ClientNVRUploadFile(kHost, port, "admin", "12345", empty.c_str(), nullptr, nullptr, 0, 0), -6);
    EXPECT_EQ(DURED_ClientNVRUploadFile(kHost, port, "admin", "12345", (dir / "missing").c_str(), nullptr, nullptr, 0, 0), -6);
    EXPECT_EQ(DURED_ClientNVRUploadFile(kHost, FreePort(), "admin", "12345", path.c_str(), nullptr, nullptr, 0, 0), -5);
    // The recorder resets the connection when the upload starts: the file
    // (larger than the socket buffers) cannot be sent.
    Edit([](SimRecorderState& st) { st.refuseUpload = false; });
    const auto big = dir / "big.bin";
    // 24 << 20 is 25165824 bytes, or 24 MiB.
    std::ofstream(big, std::ios::binary) << std::string(24 << 20, 'f');
    for (int i = 0; i < 3; ++i)
        recorder.ScriptReply({});
    // The three empty scripts before this cover the challenge, the login and the status query, so
    // the reset meets the upload. A failed send has its own code, -4.
    recorder.ScriptReply({std::nullopt, false, true});
    EXPECT_EQ(DURED_ClientNVRUploadFile(kHost, port, "admin", "12345", big.c_str(), nullptr, nullptr, 0, 0), -4);
    // Unlike the list exports, the upload gives -5 for an unresolvable host, the same as for a
    // refused connection.
    EXPECT_EQ(DURED_ClientNVRUploadFile(kUnresolvable, port, "admin", "12345", path.c_str(), nullptr, nullptr, 0, 0), -5);
    std::filesystem::remove_all(dir);
}

}  // namespace
