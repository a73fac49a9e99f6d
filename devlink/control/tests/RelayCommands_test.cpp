// The relay channel commands against the simulated relay server: request
// texts byte for byte, the fixed-layout replies, refusals and short replies.

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "devlink/devlink.h"
#include "sim/SimRelayServer.h"
#include "sim/SimServer.h"
#include "support/ConnectLoopback.h"

using namespace devsim;

namespace {

constexpr const char* kHost = "127.0.0.1";

using tarvo::testsupport::FreePort;

class RelayCommandsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SimRelayState s;
        s.devices = {{10, 1, "gate", "192.168.1.10", 4}, {20, 0, "hall", "cam.local", 1}};
        s.relayChannels[3] = 30;
        s.relayChannels[5] = 0;
        s.deviceChannels[{"192.168.1.10", 2}] = 12;
        relay.SetState(s);
        ASSERT_TRUE(server.Start());
        port = server.Port();
        // The reply block holds hundreds of bytes per record for up to 200 records, so it lives on
        // the heap. Zeroing it keeps leftover memory from passing for received data.
        reply = std::make_unique<RelayChannelReply>();
        std::memset(reply.get(), 0, sizeof *reply);
    }
    int List(const char* user = "admin", const char* password = "relay")
    {
        return DURED_ClientGetServerChannels(kHost, port, user, password, reply.get());
    }
    // The call is given no length, so the first element must be the number of ids that follow: {2,
    // 20, 99} names devices 20 and 99, and {0} names none.
    int Update(const std::vector<int32_t>& body, const char* password = "relay")
    {
        return DURED_ClientUpdateServerChannel(kHost, port, "admin", password, body.data(), reply.get());
    }

    // The server is built on a reference to the relay, so the relay must be declared first.
    // Members are destroyed in reverse order, which ends the server before the relay it uses.
    SimRelayServer relay;
    SimServer server{relay};
    int port = 0;
    std::unique_ptr<RelayChannelReply> reply;
};

TEST_F(RelayCommandsTest, ChannelQuerySendsTheFullFormAndReadsTheChannel)
{
    EXPECT_EQ(DURED_QueryServerChannel(kHost, port, "192.168.1.10", 554, 2, "u", "p w"), 12);
    EXPECT_EQ(relay.Requests().at(0),
              "SYSTEM QUERY KEY\nhost:192.168.1.10\nchannel:2\nrtsp port:554\nuser:u\npsw:p w\nEND\n");
    // Unknown channel: the relay closes without a reply.
    EXPECT_EQ(DURED_QueryServerChannel(kHost, port, "192.168.1.10", 554, 9, "u", "p"), -1);
    // A channel counts only when the status is OK, the channel line is present and END closes the
    // reply. Losing any one of these gives -1, while an explicit channel 0 is a valid answer and
    // must stay distinct from failure.
    const struct {
        const char* answer;
        int result;
    } answers[] = {
        {"SYSTEM OK\nEND\n", -1},
        {"SYSTEM OK\nchannel:7", -1},
        {"SYSTEM ERROR\nchannel:7\nEND\n", -1},
        {"SYSTEM OK\nchannel:0\nEND\n", 0},
        {"SYSTEM OK\nchannel:41\nEND\n", 41},
    };
    for (const auto& a : answers) {
        SimRelayScript script;
        script.raw = a.answer;
        relay.ScriptReply(script);
        EXPECT_EQ(DURED_QueryServerChannel(kHost, port, "h", 554, 1, "u", "p"), a.result) << a.answer;
    }
    // Names under .invalid are reserved and do not resolve, so this reaches the lookup failure,
    // -11. The next call resolves but finds no listener on its port, which gives -3.
    EXPECT_EQ(DURED_QueryServerChannel("no-such-relay.invalid", port, "h", 554, 1, "u", "p"), -11);
    EXPECT_EQ(DURED_QueryServerChannel(kHost, FreePort(), "h", 554, 1, "u", "p"), -3);
}

TEST_F(RelayCommandsTest, ChannelListFillsTheReply)
{
    // The return value 1 means success only; the number of devices is in the reply's count, here
    // 2.
    EXPECT_EQ(List(), 1);
    EXPECT_EQ(relay.Requests().at(0), "TARVO CMD=GET CHANNEL AUTH=YWRtaW46cmVsYXk=\r\n");
    ASSERT_EQ(reply->count, 2);
    const RelayListRecord& gate = reply->records.list[0];
    EXPECT_EQ(gate.flag, 1);
    EXPECT_STREQ(gate.name, "gate");
    EXPECT_STREQ(gate.host, "192.168.1.10");
    EXPECT_EQ(gate.channelCount, 4);
    EXPECT_EQ(gate.deviceId, 10);
    EXPECT_EQ(reply->records.list[1].deviceId, 20);

    // A refused account is the single byte 0xFF.
    EXPECT_EQ(List("admin", "wrong"), -1);
    // Credentials whose Base64 holds '+' and '/' go as standard Base64.
    SimRelayState s = relay.State();
    // User, colon and password are the bytes FB FF 3A FE. The first three encode as "+/86" and the
    // last as "/g==", so both characters that differ in the URL-safe alphabet appear. The account
    // is added to a copy of the state and takes effect with SetState.
    s.accounts["\xfb\xff"] = "\xfe";
    relay.SetState(s);
    EXPECT_EQ(List("\xfb\xff", "\xfe"), 1);
    EXPECT_EQ(relay.Requests().back(), "TARVO CMD=GET CHANNEL AUTH=+/86/g==\r\n");
}

TEST_F(RelayCommandsTest, ListCountsAreCappedAndShortRepliesGiveTheirCodes)
{
    SimRelayState s = relay.State();
    s.devices.clear();
    // The ids run from 1 to 250, so a last kept record with id 200 shows that the first 200
    // devices are kept and the remaining 50 dropped.
    for (int i = 0; i < 250; ++i)
        s.devices.push_back({i + 1, 0, "d" + std::to_string(i), "10.0.0.1", 1});
    relay.SetState(s);
    EXPECT_EQ(List(), 1);
    EXPECT_EQ(reply->count, 200);
    EXPECT_EQ(reply->records.list[199].deviceId, 200);

    // The state still holds 250 devices, but the scripted count of 0 decides: an empty list is a
    // success, not an error.
    SimRelayScript zero;
    zero.count = 0;
    relay.ScriptReply(zero);
    EXPECT_EQ(List(), 1);
    EXPECT_EQ(reply->count, 0);

    struct Case {
        size_t cutAfter;
        int result;
    };
    // The code tells how far the reply got. Fewer than 4 bytes give -5, 4 to 7 give -6, and a
    // complete 8-byte head with records missing gives -7. The last case stops at 8 + 39200 = 39208
    // bytes, after 100 whole records, so a cut on a record boundary is also noticed.
    const Case cases[] = {{0, -5}, {3, -5}, {4, -6}, {7, -6}, {8, -7}, {8 + 392 * 100, -7}};
    for (const Case& c : cases) {
        SimRelayScript script;
        script.cutAfter = c.cutAfter;
        relay.ScriptReply(script);
        EXPECT_EQ(List(), c.result) << c.cutAfter;
    }
    // A failed lookup is -2 here, although the single channel query reports it as -11. A refused
    // connection is -3 in both.
    EXPECT_EQ(DURED_ClientGetServerChannels("no-such-relay.invalid", port, "a", "b", reply.get()), -2);
    EXPECT_EQ(DURED_ClientGetServerChannels(kHost, FreePort(), "a", "b", reply.get()), -3);
}

TEST_F(RelayCommandsTest, UpdateSendsTheBodyAndReadsOneRecordPerId)
{
    // Of the two ids, 20 is known to the relay and 99 is not, while device 10 is known but not
    // named. The reply covers all three: state 0 for the match, 2 for the unknown id and 1 for the
    // device left out of the request. The named ids come first, in request order.
    EXPECT_EQ(Update({2, 20, 99}), 1);
    EXPECT_EQ(relay.Requests().at(0), "TARVO CMD=UPDATE CHANNEL AUTH=YWRtaW46cmVsYXk=\r\n");
    EXPECT_EQ(relay.State().updates, (std::vector<std::vector<int32_t>>{{20, 99}}));
    ASSERT_EQ(reply->count, 3);
    const RelayUpdateRecord* r = reply->records.update;
    EXPECT_EQ(r[0].state, 0);
    EXPECT_STREQ(r[0].name, "hall");
    EXPECT_STREQ(r[0].address, "cam.local");
    EXPECT_EQ(r[0].deviceId, 20);
    EXPECT_EQ(r[1].state, 2);
    EXPECT_EQ(r[1].deviceId, 99);
    EXPECT_EQ(r[2].state, 1);
    EXPECT_EQ(r[2].flag, 1);
    EXPECT_EQ(r[2].deviceId, 10);

    // Refused: no body is sent.
    EXPECT_EQ(Update({1, 10}, "wrong"), -1);
    EXPECT_EQ(relay.State().updates.size(), 1u);
    SimRelayScript empty;
    empty.raw = "";
    relay.ScriptReply(empty);
    EXPECT_EQ(Update({1, 10}), -6);
    // Unlike the list query, every cut gives the same code. The last one, at 8 + 396 = 404 bytes,
    // falls between two records: naming only 10 also brings a record for the unnamed device 20.
    for (size_t cut : {0u, 5u, 8u, 8u + 396u}) {
        SimRelayScript script;
        script.cutAfter = cut;
        relay.ScriptReply(script);
        EXPECT_EQ(Update({1, 10}), -5) << cut;
    }
    // The temporary vector lives until the whole call expression ends, so its data pointer stays
    // valid during the call.
    EXPECT_EQ(DURED_ClientUpdateServerChannel(kHost, FreePort(), "a", "b", std::vector<int32_t>{0}.data(),
                                              reply.get()),
              -3);
}

}  // namespace
