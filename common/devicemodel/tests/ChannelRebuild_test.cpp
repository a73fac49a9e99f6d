// The channel rebuild of recorders and relay servers over a real system
// database file, with Devlink's recorder and relay requests answering what
// each test scripts and recording doubles of the frame, panes, trees, lists
// and log.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "devicemodel/CChannel.h"
#include "devicemodel/tests/ChannelRebuildFixture.h"
#include "devicemodel/tests/FakeDevlink.h"
#include "store/CommonHelpers.h"

namespace devicemodel {
namespace {

using Strings = std::vector<std::string>;
using testing::FakeDevlink;

// The recording fake of Devlink with scripted answers to the recorder's
// channel list and the relay server's update. Make it after the fake.
class ScriptedDevlink {
public:
    // Copies the table that Devlink() holds at this moment and swaps two entries in the copy, so
    // calls to the other exports still land in the fake made before it. The swap happens before
    // UseDevlinkCalls gets the table's address.
    ScriptedDevlink()
    {
        // The table's entries are plain function pointers with no context argument, so the two
        // static functions below find their object through this pointer. That allows one
        // ScriptedDevlink at a time.
        s_current = this;
        m_calls = Devlink();
        m_calls.NVRGetChannels = &NvrChannels;
        m_calls.UpdateServerChannel = &UpdateChannels;
        UseDevlinkCalls(&m_calls);
        // Zeroing gives count 0 and empty texts. A test that scripts nothing therefore answers the
        // recorder's request with no cameras and result 0, and the relay's request with no
        // records.
        std::memset(&list, 0, sizeof list);
        std::memset(&reply, 0, sizeof reply);
        // Must follow the memset, which would wipe it.
        list.rtspPort = 554;
    }
    ~ScriptedDevlink() { s_current = nullptr; }

    // Answered to the recorder: the list (its cookie only to a log-in) and
    // the result; with result unset, the entry count.
    NVRChannelList list;
    // Optional because 0 is itself a possible result. Once a test sets it, it overrides the entry
    // count for the requests that follow.
    std::optional<int> nvrResult;
    RelayChannelReply reply;
    int relayResult = 1;
    // "nvr 'host' port 'user' 'password' login 'cookie sent'" and
    // "relay 'host' port 'user' 'password' n id...", in call order, with
    // their threads.
    Strings asked;
    // Runs parallel to `asked`: both answering functions push one entry to each, so threads[i] is
    // the thread that made request asked[i].
    std::vector<std::thread::id> threads;

    // Replaces the whole list, cookie included, instead of adding to it. Entries keep the given
    // order: {{5, ...}, {1, ...}} fills entries[0] with channel 5 and entries[1] with channel 1
    // and leaves count at 2. Hosts and cookie must fit their fields with a terminator, as strcpy
    // does not stop at the field's end.
    void Cameras(const std::vector<std::pair<int, std::string>>& cameras, int rtspPort = 554,
                 const char* cookie = "c00k1e55")
    {
        std::memset(&list, 0, sizeof list);
        std::strcpy(list.cookie, cookie);
        list.rtspPort = rtspPort;
        for (const auto& [channel, host] : cameras) {
            NVRChannelEntry& e = list.entries[list.count++];
            e.channel = channel;
            std::strcpy(e.address, host.c_str());
        }
    }
    // One update record; the texts' bytes are copied as given, up to their
    // fields' size (a text that fills its field has no terminator).
    void Record(int32_t state, int8_t online, const std::string& name, const std::string& host, int32_t id)
    {
        // Appends, so several calls build one answer in call order. Use ClearRecords before
        // scripting a different answer, or the earlier records are sent again with it.
        RelayUpdateRecord& r = reply.records.update[reply.count++];
        r.state = state;
        r.flag = static_cast<uint8_t>(online);
        // memcpy with the smaller of the two sizes, and not strcpy, because a name as long as the
        // field must arrive with no terminator. Shorter texts end properly, since the reply was
        // zeroed beforehand.
        std::memcpy(r.name, name.data(), std::min(name.size(), sizeof r.name));
        std::memcpy(r.address, host.data(), std::min(host.size(), size_t(255)));
        r.deviceId = id;
    }
    void ClearRecords() { std::memset(&reply, 0, sizeof reply); }

private:
    static std::string Q(const char* text) { return std::string("'") + text + "'"; }
    static int NvrChannels(const char* host, int port, const char* user, const char* password, NVRChannelList* out,
                           int, int login)
    {
        // `out` is both request and answer: on entry it holds the cookie the caller sends, on
        // return the list. The cookie therefore has to be logged and saved before the list is
        // assigned over it.
        ScriptedDevlink& s = *s_current;
        // strnlen stops after 9 bytes, so a cookie field without a terminator is logged without
        // reading past it.
        s.asked.push_back("nvr " + Q(host) + " " + std::to_string(port) + " " + Q(user) + " " + Q(password) + " " +
                          std::to_string(login) + " " + Q(std::string(out->cookie, strnlen(out->cookie, 9)).c_str()));
        s.threads.push_back(std::this_thread::get_id());
        char sent[9];
        std::memcpy(sent, out->cookie, sizeof sent);
        *out = s.list;
        // Without a log-in the caller finds its own cookie again. With "abcd1234" sent and
        // "c00k1e55" scripted, login 0 returns "abcd1234" and login 1 returns "c00k1e55".
        if (!login)
            std::memcpy(out->cookie, sent, sizeof sent);
        // Three scripted cameras give result 3 unless the test forces a result such as -5.
        return s.nvrResult.value_or(s.list.count);
    }
    static int UpdateChannels(const char* host, int port, const char* user, const char* password,
                              const int32_t* body, RelayChannelReply* out)
    {
        ScriptedDevlink& s = *s_current;
        std::string call = "relay " + Q(host) + " " + std::to_string(port) + " " + Q(user) + " " + Q(password);
        // body[0] is the number of device IDs that follow it, so the loop runs up to and including
        // that index. A body of {2, 7, 8} is logged as " 2 7 8".
        for (int32_t i = 0; i <= body[0]; ++i)
            call += " " + std::to_string(body[i]);
        s.asked.push_back(call);
        s.threads.push_back(std::this_thread::get_id());
        *out = s.reply;
        return s.relayResult;
    }

    static inline ScriptedDevlink* s_current = nullptr;
    DevlinkCalls m_calls;
};

// Device IDs are multiples of ten. The map's highest device number is the ID divided by ten, so ID
// 80 is number 8.
constexpr uint32_t kRecorder = 10;
constexpr uint32_t kRelay = 50;

// A recorder (10) with channels 1, 2, 3 (20, 30, 40) and a relay server
// (50) with relay devices 7 and 8 (60, 70); the next device ID is 80.
class ChannelRebuildTest : public testing::ChannelRebuildDb {
protected:
    void SetUp() override
    {
        ChannelRebuildDb::SetUp();
        Row recorder{.id = kRecorder, .type = kDeviceRecorder, .name = "Recorder", .host = "10.0.0.5"};
        recorder.user = "admin";
        recorder.password = "pa'ss";
        recorder.httpPort = 8080;
        recorder.protocol = 2;
        recorder.transType = 1;
        recorder.transSvrHost = "10.0.0.99";
        recorder.transSvrPort = 9554;
        Write(recorder);
        // n = 2 gives ID 30, channel number 2, "Channel 2" at 192.168.1.22.
        for (int n = 1; n <= 3; ++n)
            Write({.id = kRecorder + 10 * uint32_t(n), .parent = kRecorder, .channelNum = n, .name = "Channel " + std::to_string(n), .host = "192.168.1.2" + std::to_string(n)});
        Row relay{.id = kRelay, .type = kDeviceRelayServer, .name = "Relay", .host = "10.0.0.9"};
        relay.user = "admin";
        relay.password = "relay";
        relay.transType = 1;
        relay.transSvrHost = "10.0.0.9";
        relay.transSvrPort = 9554;
        Write(relay);
        Write({.id = 60, .parent = kRelay, .channelNum = 7, .name = "gate", .host = "10.0.0.7"});
        Write({.id = 70, .parent = kRelay, .channelNum = 8, .name = "yard", .host = "10.0.0.8"});
        Load();
        // Three recorder channels and two relay channels; the recorder and the relay server
        // themselves do not count. The counts expected in the tests start from this 5.
        ASSERT_EQ(devices->VideoChannelCount(), 5);
    }

    // The recorder keeps reporting the channels it has.
    void ReportHeldCameras(int rtspPort = 554)
    {
        // Channel numbers and hosts equal the rows written in SetUp, so the rebuild has nothing to
        // add, delete or move, and a test sees just the effect on cookie and port.
        script.Cameras({{1, "192.168.1.21"}, {2, "192.168.1.22"}, {3, "192.168.1.23"}}, rtspPort);
    }

    // Must stay declared before `script`. Members are constructed in declaration order, and
    // `script` copies the call table that the fake has to have installed by then.
    FakeDevlink fake;
    ScriptedDevlink script;
};

// Held are channels 1, 2, 3 and reported are 5, 1, 2. Channel 1 stays, 2 gets a new host, 3 (ID
// 40) goes, and 5 arrives as ID 80. The reported order does not show in the result, which runs by
// channel number.
TEST_F(ChannelRebuildTest, RecorderChannelsFollowTheReportedList)
{
    script.Cameras({{5, "192.168.1.25"}, {1, "192.168.1.21"}, {2, "192.168.1.32"}});
    rebuild->BuildChannels(Object(kRecorder), 1, 0);

    EXPECT_EQ(script.asked, Strings{"nvr '10.0.0.5' 8080 'admin' 'pa'ss' 0 ''"});
    EXPECT_EQ(Channels(kRecorder), (Strings{"20:1:Channel 1:192.168.1.21", "30:2:Channel 2:192.168.1.32",
                                            "80:5:Channel 5:192.168.1.25"}));
    // A changed host is the object's; its row follows at the next row update.
    EXPECT_EQ(ChannelRows(kRecorder), (Strings{"20:1:Channel 1:192.168.1.21", "30:2:Channel 2:192.168.1.22",
                                               "80:5:Channel 5:192.168.1.25"}));
    EXPECT_EQ(Object(40), nullptr);
    // A channel reported as it was gets no change bit, while the moved one gets the host bit and
    // no other.
    EXPECT_EQ(Object(20)->GetChangeMask(), 0u);
    EXPECT_EQ(Object(30)->GetChangeMask(), uint32_t(kChangeHost));
    // 5 - 1 + 1: one channel deleted, one added.
    EXPECT_EQ(devices->VideoChannelCount(), 5);
    EXPECT_EQ(devices->HighestDeviceNumber(), 8u);

    CIDevice* added = Object(80);
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->GetParent(), Object(kRecorder));
    EXPECT_EQ(added->GetPlayStreamMode(), 1);
    EXPECT_EQ(added->GetRecStreamMode(), 0);
    EXPECT_EQ(added->GetProtocol(), 2);
    // The new row stores the recorder's connection through the channel's
    // forwarding getters.
    EXPECT_EQ(Dump("SELECT [Type], [ParentID], [PlayStreamMode], [RecStreamMode], [HostType], [User], [Password], "
                   "[TransType], [TransSvrHost], [TransSvrPort], [HttpPort] FROM [Device] WHERE [ID] = 80"),
              "2|10|1|0|1|admin|pa'ss|1|10.0.0.99|9554|8080\n");

    // The order matters. All changes lie between pause and resume, the windows, groups, icons,
    // panes and popups let go of device 40 before its deletion is logged, and the added channel
    // comes after the deletion.
    EXPECT_EQ(services.Calls(), (Strings{
                                    "pause 5000",
                                    "list.text 0 2 192.168.1.32",
                                    "tree.delete 40",
                                    "list.delete 40",
                                    "removegroups 40",
                                    "deleteicons 40",
                                    "panes.stop 40 0",
                                    "closepopups 40",
                                    "log op 4 删除|删除 Recorder \"Channel 3\"",
                                    "tree.add 80",
                                    "list.add 80",
                                    "log op 4 添加 |添加  Recorder \"Channel 5\"",
                                    "resume",
                                }));
}

TEST_F(ChannelRebuildTest, RecorderLoginCookieAndRtspPort)
{
    // `stored` and `reported` are the cookies on the object and in the recorder's answer. `sent`
    // and `kept` are what the request must carry and what the object must hold afterwards.
    struct Case {
        int login;
        const char16_t* stored;
        const char* reported;
        int rtspPort;
        const char* sent;
        const char16_t* kept;
    };
    const Case cases[] = {
        {1, u"", "c00k1e55", 8554, "", u"c00k1e55"},                 // a log-in brings the cookie
        {0, u"abcd1234", "c00k1e55", 554, "abcd1234", u"abcd1234"},  // the stored cookie is sent
        {0, u"abcd12345678", "x", 554, "abcd1234", u"abcd1234"},     // at most 8 characters
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.login);
        CIDevice* recorder = Object(kRecorder);
        // The cases share one recorder object, so cookie, port and change mask are reset.
        // Otherwise the 8554 of the first case would look like a change in the second.
        recorder->SetLoginCookie(c.stored);
        recorder->SetRtspPort(554);
        recorder->SetChangeMask(0);
        ReportHeldCameras(c.rtspPort);
        // Comes after ReportHeldCameras, which rewrites the list with the default cookie.
        std::strcpy(script.list.cookie, c.reported);
        script.asked.clear();
        rebuild->BuildChannels(recorder, 1, c.login);
        ASSERT_EQ(script.asked.size(), 1u);
        EXPECT_EQ(script.asked[0], std::string("nvr '10.0.0.5' 8080 'admin' 'pa'ss' ") + std::to_string(c.login) +
                                       " '" + c.sent + "'");
        EXPECT_EQ(recorder->GetLoginCookie(), c.kept);
        EXPECT_EQ(recorder->GetRtspPort(), c.rtspPort);
        // The port bit is set just when the reported port differs from the 554 set above, here in
        // the first case with 8554.
        EXPECT_EQ((recorder->GetChangeMask() & kChangeRtspPort) != 0, c.rtspPort != 554);
        EXPECT_EQ(Channels(kRecorder).size(), 3u);
    }
}

TEST_F(ChannelRebuildTest, RecorderFailureShowsItsTextOnlyWithTheErrorFlag)
{
    const std::pair<int, const char*> cases[] = {
        {-1, "invalid user/password!"},
        {-2, ".........用户名不存在"},
        {-3, "..........用户已登录"},
        {-5, "Fail to connect the server!"},
        {-11, "Fail to connect the server!"},
    };
    // Cameras still fills in a cookie, and the loop asks with login 1. The empty cookie expected
    // below thus shows that nothing is taken from the answer when its result is negative.
    script.Cameras({});  // would delete every channel, were it applied
    for (const auto& [result, text] : cases)
        for (int errorFlag : {0, 1}) {
            SCOPED_TRACE(std::to_string(result) + " flag " + std::to_string(errorFlag));
            services.ClearCalls();
            script.nvrResult = result;
            rebuild->BuildChannels(Object(kRecorder), errorFlag, 1);
            Strings expected{"pause 5000"};
            // The flag decides about the message alone. The poll is paused and resumed and the
            // channels stay in both cases.
            if (errorFlag)
                expected.push_back(std::string("message ") + text);
            expected.push_back("resume");
            EXPECT_EQ(services.Calls(), expected);
            EXPECT_EQ(Channels(kRecorder).size(), 3u);
            EXPECT_EQ(Object(kRecorder)->GetLoginCookie(), u"");
        }
}

TEST_F(ChannelRebuildTest, RelayChannelsFollowTheUpdateRecords)
{
    // Slot in the high byte, position in the low one: 0x0203 becomes the "group.text 2 3" expected
    // below.
    services.groups[60] = 0x0203;
    // The first argument is the action: 0 updates a held device, 1 adds one, 2 removes one. The
    // records are keyed by the relay's device number (7, 8, 9) and not by the device ID (60, 70,
    // 80).
    script.Record(0, 1, "gate 2", "10.0.0.17", 7);  // renamed, moved, online
    script.Record(5, 1, "other", "10.0.0.77", 7);   // an unknown action changes nothing
    script.Record(2, 0, "", "", 8);                 // removed
    script.Record(2, 0, "", "", 8);                 // repeated: removed once
    script.Record(2, 0, "", "", 99);                // removed, but not held: nothing
    script.Record(1, 0, "door", "10.0.0.19", 9);    // added
    script.Record(1, 0, "door", "10.0.0.19", 9);    // repeated: added once
    rebuild->BuildChannels(Object(kRelay), 1, 0);

    EXPECT_EQ(script.asked, Strings{"relay '10.0.0.9' 9554 'admin' 'relay' 2 7 8"});
    EXPECT_EQ(Channels(kRelay), (Strings{"60:7:gate 2:10.0.0.17", "80:9:door:10.0.0.19"}));
    EXPECT_EQ(ChannelRows(kRelay), (Strings{"60:7:gate:10.0.0.7", "80:9:door:10.0.0.19"}));
    // The relay server goes online because it answered; a channel's state comes from its record,
    // so the added "door" with flag 0 starts offline.
    EXPECT_EQ(Object(kRelay)->GetOnlineState(), 1);
    EXPECT_EQ(Object(60)->GetOnlineState(), 1);
    EXPECT_EQ(Object(60)->GetChangeMask(), uint32_t(kChangeName | kChangeHost));
    EXPECT_EQ(Object(70), nullptr);
    CIDevice* added = Object(80);
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->GetOnlineState(), 0);
    EXPECT_EQ(added->GetPlayStreamMode(), 1);
    EXPECT_EQ(added->GetParent(), Object(kRelay));
    EXPECT_EQ(devices->VideoChannelCount(), 5);

    EXPECT_EQ(services.Calls(), (Strings{
                                    "pause 5000",
                                    "tree.text 60",
                                    "popuptitle 60 gate 2",
                                    "group.text 2 3 gate 2",
                                    "list.text 0 2 10.0.0.17",
                                    "tree.icon 60 1",
                                    "tree.delete 70",
                                    "list.delete 70",
                                    "removegroups 70",
                                    "deleteicons 70",
                                    "panes.stop 70 0",
                                    "closepopups 70",
                                    "log op 4 删除|删除 Relay \"yard\"",
                                    "tree.add 80",
                                    "list.add 80",
                                    "log op 4 添加 |添加  Relay \"door\"",
                                    "resume",
                                }));

    // The next request lists the channels held, in list order.
    script.ClearRecords();
    // An answer without records changes nothing, and the request itself shows the new state: 8 is
    // gone and 9 is held.
    rebuild->BuildChannels(Object(kRelay), 1, 0);
    EXPECT_EQ(script.asked.back(), "relay '10.0.0.9' 9554 'admin' 'relay' 2 7 9");
}

TEST_F(ChannelRebuildTest, UnreachableRelayGoesOfflineQuietlyAndComesBack)
{
    script.Record(0, 1, "gate", "10.0.0.7", 7);
    script.Record(0, 1, "yard", "10.0.0.8", 8);
    // Brings both channels online first, so that the failure below has a state to change.
    rebuild->BuildChannels(Object(kRelay), 0, 0);
    ASSERT_EQ(Object(60)->GetOnlineState(), 1);
    ASSERT_EQ(Object(70)->GetOnlineState(), 1);

    // A background rebuild shows nothing but marks everything offline, once.
    script.relayResult = -5;
    // The second round finds the devices offline already, so no icon is refreshed again. That
    // keeps a relay which stays away from redrawing the tree at each poll.
    for (int round = 0; round < 2; ++round) {
        services.ClearCalls();
        rebuild->BuildChannels(Object(kRelay), 0, 0);
        EXPECT_EQ(services.Calls(), round == 0 ? (Strings{"pause 5000", "tree.icon 60 0", "tree.icon 70 0", "resume"})
                                               : (Strings{"pause 5000", "resume"}));
        EXPECT_EQ(Object(kRelay)->GetOnlineState(), 0);
        EXPECT_EQ(Object(60)->GetOnlineState(), 0);
        EXPECT_EQ(Object(70)->GetOnlineState(), 0);
    }
    // With the error flag the operator is told why.
    for (const auto& [result, text] : {std::pair{-1, "invalid user/password!"}, {-4, "Fail to connect the server!"}}) {
        services.ClearCalls();
        script.relayResult = result;
        rebuild->BuildChannels(Object(kRelay), 1, 0);
        EXPECT_EQ(services.Calls(), (Strings{"pause 5000", std::string("message ") + text, "resume"}));
    }
    EXPECT_EQ(Channels(kRelay).size(), 2u);

    // The two records scripted at the start are still in the reply, and their online flag brings
    // the channels back.
    script.relayResult = 1;
    rebuild->BuildChannels(Object(kRelay), 0, 0);
    EXPECT_EQ(Object(kRelay)->GetOnlineState(), 1);
    EXPECT_EQ(Object(60)->GetOnlineState(), 1);
}

// The fixture holds 5 video channels. With a limit of 5 the add record for device 9 is passed over
// while the other records still apply; with 6 it fits and the count reaches the limit.
TEST_F(ChannelRebuildTest, RelayAddIsSkippedAtTheVideoChannelLimit)
{
    script.Record(0, 1, "gate", "10.0.0.7", 7);
    script.Record(0, 1, "yard", "10.0.0.8", 8);
    script.Record(1, 1, "door", "10.0.0.19", 9);
    Load({.maxVideoChannels = 5});
    rebuild->BuildChannels(Object(kRelay), 1, 0);
    EXPECT_EQ(Channels(kRelay).size(), 2u);
    EXPECT_EQ(ChannelRows(kRelay).size(), 2u);
    EXPECT_TRUE(services.Calls("tree.add").empty());

    Load({.maxVideoChannels = 6});
    rebuild->BuildChannels(Object(kRelay), 1, 0);
    EXPECT_EQ(Channels(kRelay).size(), 3u);
    EXPECT_EQ(devices->VideoChannelCount(), 6);
}

// The scripted answers would delete the recorder's channels and relay device 7, so a request that
// slipped through would show in the channel counts as well as in `asked`.
TEST_F(ChannelRebuildTest, NothingHappensDuringGroupPatrolOrForOtherDevices)
{
    Write({.id = 200, .type = kDeviceIpCamera, .name = "cam", .host = "10.0.0.50"});
    Load();
    script.Cameras({});
    script.Record(2, 0, "", "", 7);
    struct Case {
        int playMode;
        uint32_t device;
    };
    // Play modes 2 and 3 stop the rebuild even for the recorder and the relay server. In mode 0,
    // camera 200 and channel 20 are turned away by their type.
    for (const Case c : {Case{2, kRecorder}, Case{3, kRelay}, Case{0, 200}, Case{0, 20}}) {
        services.playMode = c.playMode;
        rebuild->BuildChannels(Object(c.device), 1, 1);
    }
    rebuild->BuildChannels(nullptr, 1, 1);
    EXPECT_TRUE(script.asked.empty());
    EXPECT_TRUE(services.Calls().empty());
    EXPECT_EQ(Channels(kRecorder).size(), 3u);
    EXPECT_EQ(Channels(kRelay).size(), 2u);
}

TEST_F(ChannelRebuildTest, PollThatDoesNotPauseSkipsTheRebuild)
{
    // Without a reached pause the rebuild may neither ask nor resume: the single "pause" call has
    // no "resume" after it.
    services.pauseReached = false;
    script.Cameras({});
    rebuild->BuildChannels(Object(kRecorder), 1, 1);
    EXPECT_TRUE(script.asked.empty());
    EXPECT_EQ(services.Calls(), Strings{"pause 5000"});  // the frame clears its flag itself
    EXPECT_EQ(Channels(kRecorder).size(), 3u);

    // A limit of the owner's choice.
    Load({.pollPause = std::chrono::milliseconds(250)});
    services.ClearCalls();
    rebuild->BuildChannels(Object(kRecorder), 1, 1);
    EXPECT_EQ(services.Calls(), Strings{"pause 250"});
}

TEST_F(ChannelRebuildTest, BackgroundRebuildAsksOnItsThreadAndChangesOnTheGuiThread)
{
    script.Cameras({{1, "192.168.1.21"}, {2, "192.168.1.22"}, {5, "192.168.1.25"}});
    script.Record(2, 0, "", "", 8);
    std::thread worker([&] {
        rebuild->BuildChannels(Object(kRecorder), 1, 1);
        rebuild->BuildChannels(Object(kRelay), 0, 0);
    });
    // Taken before the join, since a joined std::thread reports the ID of no thread.
    const std::thread::id workerId = worker.get_id();
    worker.join();

    // Asked on the worker; nothing changed yet, one pause for both.
    EXPECT_EQ(script.threads, (std::vector<std::thread::id>{workerId, workerId}));
    EXPECT_EQ(services.Calls(), Strings{"pause 5000"});
    EXPECT_EQ(services.PostedCount(), 2u);
    EXPECT_EQ(Channels(kRecorder).size(), 3u);
    EXPECT_EQ(Channels(kRelay).size(), 2u);

    // Runs both answers on this thread. The changes appear now, and the one resume follows the
    // last of them, although two rebuilds shared the pause.
    EXPECT_EQ(services.RunPosted(), 2u);
    EXPECT_EQ(Channels(kRecorder), (Strings{"20:1:Channel 1:192.168.1.21", "30:2:Channel 2:192.168.1.22",
                                            "80:5:Channel 5:192.168.1.25"}));
    EXPECT_EQ(ChannelRows(kRecorder).size(), 3u);
    EXPECT_EQ(Channels(kRelay), Strings{"60:7:gate:10.0.0.7"});
    EXPECT_EQ(ChannelRows(kRelay), Strings{"60:7:gate:10.0.0.7"});
    EXPECT_EQ(services.CallsOffGui(), Strings{"pause 5000"});
    EXPECT_EQ(services.Calls().back(), "resume");
    EXPECT_EQ(services.Calls("resume").size(), 1u);
}

TEST_F(ChannelRebuildTest, BackgroundAnswerForADeletedDeviceChangesNothing)
{
    script.Record(1, 1, "door", "10.0.0.19", 9);
    std::thread worker([&] { rebuild->BuildChannels(Object(kRelay), 0, 0); });
    worker.join();
    // The device goes between the request and its posted answer. The posted work must notice this
    // and not use the pointer it was asked with; the resume is still due.
    devices->DeleteDevice(Object(kRelay));
    services.ClearCalls();
    EXPECT_EQ(services.RunPosted(), 1u);
    EXPECT_EQ(services.Calls(), Strings{"resume"});
    EXPECT_TRUE(ChannelRows(kRelay).empty());
    // Deleting the relay server took its two channels along, 5 - 2, and the scripted "door" was
    // not added.
    EXPECT_EQ(devices->VideoChannelCount(), 3);

    // Work the frame drops still ends the pause.
    std::thread again([&] { rebuild->BuildChannels(Object(kRecorder), 0, 0); });
    again.join();
    services.ClearCalls();
    // The work is destroyed without being run, so the resume has to depend on the work's lifetime
    // and not on its execution.
    services.DropPosted();
    EXPECT_EQ(services.Calls(), Strings{"resume"});
}

TEST_F(ChannelRebuildTest, FailedRowWritesLeaveTheChannelsAsTheyWere)
{
    // Held 1, 2, 3; reported 1, 2, 5, 6: one delete and two inserts, all or none.
    script.Cameras({{1, "192.168.1.21"}, {2, "192.168.1.22"}, {5, "192.168.1.25"}, {6, "192.168.1.26"}});
    const Strings before = Channels(kRecorder);
    ASSERT_EQ(before.size(), 3u);
    const struct {
        const char* refused;
        const char* trigger;
    } cases[] = {
        {"the second insert", "BEFORE INSERT ON [Device] WHEN NEW.[ChannelNum] = 6"},
        {"the delete", "BEFORE DELETE ON [Device] WHEN OLD.[ID] = 40"},
    };
    for (const auto& c : cases) {
        // In SQLite, RAISE(ABORT) undoes the refused statement alone and leaves the earlier ones
        // of the transaction standing. Unchanged rows below therefore prove that the rebuild rolls
        // the whole transaction back.
        Exec(std::string("CREATE TRIGGER refuse ") + c.trigger + " BEGIN SELECT RAISE(ABORT, 'refused'); END");
        for (int errorFlag : {0, 1}) {
            SCOPED_TRACE(std::string(c.refused) + (errorFlag ? ", with messages" : ""));
            services.ClearCalls();
            rebuild->BuildChannels(Object(kRecorder), errorFlag, 0);
            EXPECT_EQ(Channels(kRecorder), before);
            EXPECT_EQ(ChannelRows(kRecorder), before);
            EXPECT_EQ(devices->VideoChannelCount(), 5);
            Strings expected{"pause 5000"};
            if (errorFlag)
                expected.push_back("message 操作数据库失败");
            expected.push_back("resume");
            EXPECT_EQ(services.Calls(), expected);
        }
        Exec("DROP TRIGGER refuse");
    }

    // With the trigger gone, the same answer applies in full: 5 - 1 + 2 gives 6 video channels.
    rebuild->BuildChannels(Object(kRecorder), 1, 0);
    const Strings after = Channels(kRecorder);
    ASSERT_EQ(after.size(), 4u);
    // Compares from the first colon on, leaving out the device ID, because the test does not
    // settle whether the failed attempts used up IDs.
    EXPECT_EQ(after[2].substr(after[2].find(':')), ":5:Channel 5:192.168.1.25");
    EXPECT_EQ(after[3].substr(after[3].find(':')), ":6:Channel 6:192.168.1.26");
    EXPECT_EQ(ChannelRows(kRecorder), after);
    EXPECT_EQ(devices->VideoChannelCount(), 6);
}

TEST_F(ChannelRebuildTest, ReportedTextsAreStoredUnchangedAndCutWhole)
{
    // Records carry text in the ANSI code page, so the UTF-8 literal is converted first. Its
    // quotes must reach the object and the row unchanged.
    const std::string quoteName = *tarvo::store::Utf8ToAnsi("门'口 \"北\"");
    // 127 letters and the first byte of a two-byte character fill 128 bytes. The incomplete
    // character has to be dropped whole, leaving 127 letters.
    const std::string longName = std::string(127, 'a') + '\xC3';  // its last character cut by the field
    const std::string longHost(255, 'h');
    script.Record(1, 1, quoteName, "h'st", 9);
    script.Record(1, 1, longName, longHost, 11);
    rebuild->BuildChannels(Object(kRelay), 1, 0);
    EXPECT_EQ(Channels(kRelay), (Strings{"60:7:gate:10.0.0.7", "70:8:yard:10.0.0.8", "80:9:门'口 \"北\":h'st",
                                         "90:11:" + std::string(127, 'a') + ":" + std::string(127, 'h')}));
    std::vector<std::string> rows = Channels(kRelay);
    EXPECT_EQ(ChannelRows(kRelay), rows);

    // A held channel takes up to 254 characters; a channel without a row
    // in the device list has no host column to rewrite.
    script.ClearRecords();
    // The same relay device 11 again, now as an update: a name of 128 characters is kept whole,
    // and the host of 255 is cut to 254, where the add above cut it to 127.
    script.Record(0, 1, std::string(128, 'n'), longHost, 11);
    services.unlisted = {90};
    rebuild->BuildChannels(Object(kRelay), 1, 0);
    EXPECT_EQ(Object(90)->GetName(), std::u16string(128, u'n'));
    EXPECT_EQ(Object(90)->GetHost(), std::u16string(254, u'h'));
    EXPECT_TRUE(services.Calls("list.text").empty());
}

TEST_F(ChannelRebuildTest, InsertAndDeleteOneChannel)
{
    CIDevice* recorder = Object(kRecorder);
    DeviceRecord r;
    r.ID = 20;  // in the map already
    r.ChannelNum = 9;
    // The refused insert leaves ownership with the caller, so the unique_ptr still frees the
    // object.
    auto duplicate = std::make_unique<CChannel>(r);
    duplicate->AttachParent(recorder);
    EXPECT_EQ(rebuild->InsertChannel(duplicate.get()), 0);
    EXPECT_EQ(rebuild->InsertChannel(nullptr), 0);
    EXPECT_EQ(ChannelRows(kRecorder).size(), 3u);

    // Without a parent given, the channel's own; it leaves the parent's list.
    EXPECT_TRUE(rebuild->DeleteChannel(nullptr, Object(30)));
    EXPECT_EQ(Object(30), nullptr);
    EXPECT_EQ(Channels(kRecorder),
              (Strings{"20:1:Channel 1:192.168.1.21", "40:3:Channel 3:192.168.1.23"}));
    EXPECT_EQ(ChannelRows(kRecorder), Channels(kRecorder));
    EXPECT_EQ(services.Calls("log"), Strings{"log op 4 删除|删除 Recorder \"Channel 2\""});
    EXPECT_FALSE(rebuild->DeleteChannel(recorder, nullptr));
}

}  // namespace
}  // namespace devicemodel
