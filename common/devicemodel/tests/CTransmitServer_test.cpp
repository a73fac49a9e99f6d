// The relay server object: its channel list and the account requests it
// hands to Devlink.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "devicemodel/CChannel.h"
#include "devicemodel/CTransmitServer.h"
#include "devicemodel/tests/FakeDevlink.h"

namespace devicemodel {
namespace {

using testing::FakeDevlink;

// Tests the relay server object, first its channel list on its own, then its account requests
// through FakeDevlink. The requests go to the relay's own address and port, and the fake's noted
// texts show which address, user and password were sent. Failures from Devlink pass through, while
// a name that cannot be resolved stops the request earlier with -2.
std::unique_ptr<CTransmitServer> Relay()
{
    DeviceRecord r;
    r.Type = kDeviceRelayServer;
    r.ID = 40;
    r.HostType = kHostAddress;
    r.Host = u"10.0.0.9";
    r.TransType = 1;
    r.TransSvrHostType = kHostAddress;
    // Differs from the device's own host above, so a request sent to the wrong address shows in
    // the text.
    r.TransSvrHost = u"10.0.0.8";
    r.TransSvrPort = 9554;
    r.User = u"admin";
    r.Password = u"relay";
    return std::make_unique<CTransmitServer>(r);
}

TEST(CTransmitServer, AppendsUpTo200Channels)
{
    CTransmitServer relay;
    EXPECT_EQ(relay.GetType(), kDeviceRelayServer);
    // Sized once and never grown, so the pointers handed to the relay stay valid. None gets a
    // number of its own, as this list does not sort or refuse by channel number.
    std::vector<CChannel> channels(201);
    for (int i = 0; i < 200; ++i)
        ASSERT_EQ(relay.AddChannel(&channels[size_t(i)], -1), 0);
    EXPECT_EQ(relay.AddChannel(&channels[200], -1), -1);
    EXPECT_EQ(relay.GetChannelCount(), 200);
    EXPECT_EQ(relay.GetChannel(199), &channels[199]);
    EXPECT_EQ(relay.GetChannel(200), nullptr);
    EXPECT_EQ(relay.GetChannel(-1), nullptr);
    DeviceRecord row;
    relay.GetDeviceRecord(row);
    // The row's count follows the held channels here.
    EXPECT_EQ(row.ChannelCount, 200);
    EXPECT_EQ(relay.GetChangeMask(), 0u);
}

// Index -1 appends; 200 and -2 are out of range. Removing position 0 from a, b, c leaves b, c, so
// position 2 is empty and removing it returns 0.
TEST(CTransmitServer, AddsAtAnIndexAndRemovesClosingTheGap)
{
    CTransmitServer relay;
    CChannel a, b, c;
    EXPECT_EQ(relay.AddChannel(&a, 200), -1);
    EXPECT_EQ(relay.AddChannel(&a, -2), -1);
    EXPECT_EQ(relay.AddChannel(nullptr, -1), -1);
    EXPECT_EQ(relay.AddChannel(&a, 0), 0);
    EXPECT_EQ(relay.AddChannel(&b, -1), 0);
    EXPECT_EQ(relay.AddChannel(&c, -1), 0);
    EXPECT_EQ(relay.RemoveChannel(0), 1);
    EXPECT_EQ(relay.GetChannelCount(), 2);
    EXPECT_EQ(relay.GetChannel(0), &b);
    EXPECT_EQ(relay.GetChannel(1), &c);
    EXPECT_EQ(relay.GetChannel(2), nullptr);
    EXPECT_EQ(relay.RemoveChannel(2), 0);
}

TEST(CTransmitServer, RequestsGoToTheRelayAddressWithTheirTextSizes)
{
    FakeDevlink devlink;
    auto relay = Relay();
    devlink.recorderResult = -3;
    EXPECT_EQ(relay->GetServerChannels(nullptr), -3);
    RelayChannelRequest request{};
    request.count = 2;
    request.channels[0] = 11;
    request.channels[1] = 12;
    EXPECT_EQ(relay->UpdateServerChannel(&request, nullptr), -3);
    EXPECT_EQ(devlink.calls, (std::vector<std::string>{"serverchannels '10.0.0.8' 9554 'admin' 'relay'",
                                                       "updateserverchannel '10.0.0.8' 9554 'admin' 'relay'"}));
    // The body is the count followed by that many channel numbers.
    EXPECT_EQ(devlink.updateBody, (std::vector<int32_t>{2, 11, 12}));

    // A user name of 31 characters fits the update's field only.
    devlink.calls.clear();
    // The 63-character password behaves like the user name: empty in the list request, complete in
    // the update.
    const std::string user(31, 'u'), password(63, 'p');
    relay->SetUser(std::u16string(user.begin(), user.end()).c_str());
    relay->SetPassword(std::u16string(password.begin(), password.end()).c_str());
    relay->GetServerChannels(nullptr);
    relay->UpdateServerChannel(&request, nullptr);
    EXPECT_EQ(devlink.calls,
              (std::vector<std::string>{"serverchannels '10.0.0.8' 9554 '' ''",
                                        "updateserverchannel '10.0.0.8' 9554 '" + user + "' '" + password + "'"}));

    // A count beyond the list is cut to the 200 numbers it has.
    request.count = 5000;
    relay->UpdateServerChannel(&request, nullptr);
    // 201 entries are the count and 200 numbers; the count sent is itself lowered from 5000 to
    // 200.
    EXPECT_EQ(devlink.updateBody.size(), 201u);
    EXPECT_EQ(devlink.updateBody[0], 200);
}

// The lookup depends on HostType, not on TransSvrHostType: with only the latter set to a name,
// localhost goes out unresolved.
TEST(CTransmitServer, HostTypeOfTheServerDecidesTheLookup)
{
    FakeDevlink devlink;
    auto relay = Relay();
    relay->SetTransSvrHostType(kHostName);
    relay->SetTransSvrHost(u"localhost");
    relay->GetServerChannels(nullptr);  // HostType 1: sent as written
    relay->SetHostType(kHostName);
    relay->GetServerChannels(nullptr);
    EXPECT_EQ(devlink.calls, (std::vector<std::string>{"serverchannels 'localhost' 9554 'admin' 'relay'",
                                                       "serverchannels '127.0.0.1' 9554 'admin' 'relay'"}));
    devlink.calls.clear();
    // HostType is still a name here, so both requests try the lookup and fail.
    relay->SetTransSvrHost(u"no-such-host.invalid");
    RelayChannelRequest request{};
    EXPECT_EQ(relay->GetServerChannels(nullptr), -2);
    EXPECT_EQ(relay->UpdateServerChannel(&request, nullptr), -2);
    EXPECT_TRUE(devlink.calls.empty());
}

}  // namespace
}  // namespace devicemodel
