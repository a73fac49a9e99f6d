// The recorder object: its channel list, and the requests it hands to
// Devlink with the texts prepared as the recorder expects them.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>

#include "devicemodel/CChannel.h"
#include "devicemodel/CNVR.h"
#include "devicemodel/tests/FakeDevlink.h"

namespace devicemodel {
namespace {

using testing::FakeDevlink;

// Tests the recorder object against FakeDevlink, which notes each call as a text and answers with
// values the test sets. Small helpers build numbered channels, a recorder with a fixed address,
// account and cookie, and the list of held channel numbers. The list tests need only the object
// itself. The request tests create the FakeDevlink before the recorder, call one method and
// compare the noted text, so argument order, port choice and text preparation are checked
// together.
std::unique_ptr<CChannel> ChannelNumbered(int32_t number)
{
    auto c = std::make_unique<CChannel>();
    c->SetChannelNum(number);
    return c;
}

// A recorder as the Device table loads it, cookie set by a log-in.
std::unique_ptr<CNVR> Recorder()
{
    DeviceRecord r;
    r.Type = kDeviceRecorder;
    r.ID = 50;
    r.HostType = kHostAddress;
    r.Host = u"10.0.0.5";
    // The two ports differ so that an expected text shows which one was used: the alarm channel
    // goes to 8554, the other requests to 8080.
    r.HttpPort = 8080;
    r.RtspPort = 8554;
    r.User = u"admin";
    r.Password = u"secret";
    r.Field37 = 1;
    auto nvr = std::make_unique<CNVR>(r);
    // Set after construction because an object made from a row starts with an empty cookie.
    nvr->SetLoginCookie(u"abcd1234");
    return nvr;
}

// Reads through the public count and index access, so one comparison checks length and order.
// Every position below the count must hold a channel, since each is dereferenced.
std::vector<int32_t> Numbers(const CIDevice& device)
{
    std::vector<int32_t> numbers;
    for (int32_t i = 0; i < device.GetChannelCount(); ++i)
        numbers.push_back(device.GetChannel(i)->GetChannelNum());
    return numbers;
}

// The two constructors differ in the cookie: eight zeros without a row, empty with one. The row
// here sets no type, yet the object reports the recorder type. A null cookie reads back as empty
// text.
TEST(CNVR, ConstructionSetsTypeAndCookie)
{
    CNVR made;
    EXPECT_EQ(made.GetType(), kDeviceRecorder);
    EXPECT_EQ(made.GetLoginCookie(), u"00000000");
    EXPECT_EQ(made.GetChannelCount(), 0);
    DeviceRecord r;
    r.ChannelCount = 16;
    CNVR loaded(r);
    EXPECT_EQ(loaded.GetType(), kDeviceRecorder);
    EXPECT_EQ(loaded.GetLoginCookie(), u"");
    EXPECT_EQ(loaded.GetChannelCount(), 0);  // the objects held, not the row's count
    loaded.SetLoginCookie(u"12345678");
    EXPECT_EQ(loaded.GetLoginCookie(), u"12345678");
    loaded.SetLoginCookie(nullptr);
    EXPECT_EQ(loaded.GetLoginCookie(), u"");
}

TEST(CNVR, KeepsChannelsInChannelNumberOrder)
{
    DeviceRecord r;
    r.ChannelCount = 16;
    CNVR nvr(r);
    // The test keeps ownership and hands over plain pointers. The last object repeats number 2 to
    // provoke the duplicate refusal.
    auto c3 = ChannelNumbered(3), c1 = ChannelNumbered(1), c2 = ChannelNumbered(2), again = ChannelNumbered(2);
    EXPECT_EQ(nvr.AddChannel(c3.get(), 0), 0);
    EXPECT_EQ(nvr.AddChannel(c1.get(), 0), 0);
    // The index is only range-checked: 23 is accepted, yet number 2 lands between 1 and 3.
    EXPECT_EQ(nvr.AddChannel(c2.get(), 23), 0);
    EXPECT_EQ(Numbers(nvr), (std::vector<int32_t>{1, 2, 3}));
    EXPECT_EQ(nvr.AddChannel(again.get(), 0), -1);
    EXPECT_EQ(nvr.AddChannel(nullptr, 0), -1);
    auto c4 = ChannelNumbered(4);
    // 24 is out of range even though only three channels are held.
    EXPECT_EQ(nvr.AddChannel(c4.get(), 24), -1);
    EXPECT_EQ(nvr.GetChannelCount(), 3);
    EXPECT_EQ(nvr.GetChannel(-1), nullptr);
    EXPECT_EQ(nvr.GetChannel(3), nullptr);
    DeviceRecord row;
    nvr.GetDeviceRecord(row);
    EXPECT_EQ(row.ChannelCount, 16);  // never lowered
    // Adding channels leaves no change mark on the recorder.
    EXPECT_EQ(nvr.GetChangeMask(), 0u);

    // The argument is a position, not a channel number. Position 0 holds number 1, and the rest
    // move down, so RemoveChannel(2) below finds nothing although number 2 is still held.
    EXPECT_EQ(nvr.RemoveChannel(0), 1);
    EXPECT_EQ(Numbers(nvr), (std::vector<int32_t>{2, 3}));
    EXPECT_EQ(nvr.GetChannel(2), nullptr);
    EXPECT_EQ(nvr.RemoveChannel(2), 0);  // names no held channel
    EXPECT_EQ(nvr.GetChannelCount(), 2);
}

TEST(CNVR, ComparesChannelNumbersUnsignedAndHoldsAtMost24)
{
    CNVR nvr;
    auto high = ChannelNumbered(-1);  // 0xFFFFFFFF: after every other
    auto five = ChannelNumbered(5);
    nvr.AddChannel(high.get(), 0);
    nvr.AddChannel(five.get(), 0);
    // A signed comparison would give -1 before 5.
    EXPECT_EQ(Numbers(nvr), (std::vector<int32_t>{5, -1}));

    CNVR full;
    std::vector<std::unique_ptr<CChannel>> channels;
    // Makes 25 channels numbered 24 down to 0, so each one added must go in front of all those
    // held.
    for (int32_t n = 24; n >= 0; --n)
        channels.push_back(ChannelNumbered(n));
    for (int i = 0; i < 24; ++i)
        EXPECT_EQ(full.AddChannel(channels[size_t(i)].get(), 0), 0);
    // Number 0 is neither a duplicate nor out of range; it is refused because 24 are already held.
    EXPECT_EQ(full.AddChannel(channels[24].get(), 0), -1);
    EXPECT_EQ(full.GetChannelCount(), 24);
    EXPECT_EQ(full.GetChannel(0)->GetChannelNum(), 1);
    EXPECT_EQ(full.GetChannel(23)->GetChannelNum(), 24);
}

TEST(CNVR, RequestsSendTheRecordersTextsAndPorts)
{
    FakeDevlink devlink;
    auto nvr = Recorder();
    int32_t preset = 0;
    // Each case pairs a request with the full text it must produce. Removing and going to a preset
    // share one Devlink call and differ in the action, 2 or 1.
    struct Case {
        std::function<int32_t()> call;
        std::string sent;
    } cases[] = {
        {[&] { return nvr->SetVoiceChannel(3); }, "setvoice '10.0.0.5' 8080 'abcd1234' 3 1"},
        {[&] { return nvr->SetTalkChannel(2, 1); }, "settalk '10.0.0.5' 8080 'abcd1234' 2 1 1"},
        {[&] { return nvr->GetNVRChannels(nullptr, 1); }, "nvrchannels '10.0.0.5' 8080 'admin' 'secret' 1 1"},
        // Devlink percent-encodes the name once: it goes with its blank.
        {[&] { return nvr->SetPTZPreset(4, &preset, u"door way", 7); },
         "setpreset '10.0.0.5' 8080 4 0 'abcd1234' 'door way' 'admin' 'secret' 1 7"},
        {[&] { return nvr->RemovePTZPreset(4, 9, 7); },
         "gotoremove '10.0.0.5' 8080 4 9 2 'abcd1234' 'admin' 'secret' 1 7"},
        {[&] { return nvr->GotoPTZPreset(4, 9, 0); },
         "gotoremove '10.0.0.5' 8080 4 9 1 'abcd1234' 'admin' 'secret' 1 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sent);
        // Cleared for each case so that the size check proves one request makes exactly one call.
        devlink.calls.clear();
        devlink.recorderResult = -5;
        EXPECT_EQ(c.call(), -5);  // Devlink's failures come back unchanged
        ASSERT_EQ(devlink.calls.size(), 1u);
        EXPECT_EQ(devlink.calls[0], c.sent);
    }
    // The number is written back through the pointer even though the call returned -5.
    EXPECT_EQ(preset, devlink.presetNumber);

    PresetList presets;
    std::memset(&presets, 0, sizeof presets);
    devlink.calls.clear();
    devlink.recorderResult = 1;
    EXPECT_EQ(nvr->GetPTZPresets(6, &presets, 0), 1);
    EXPECT_EQ(devlink.calls,
              (std::vector<std::string>{"getpreset '10.0.0.5' 8080 6 'abcd1234' 'admin' 'secret' 1 0"}));
    // The fake would still answer 1, so the 0 comes from the missing list.
    EXPECT_EQ(nvr->GetPTZPresets(6, nullptr, 0), 0);
}

// Pins the longest text that fits: 8 characters for the cookie, 30 for the user, 62 for the
// password and 126 for the preset name. One more and the whole text goes out empty rather than
// cut, while the request is still sent.
TEST(CNVR, TextsThatDoNotFitAreSentEmpty)
{
    FakeDevlink devlink;
    auto nvr = Recorder();
    nvr->SetLoginCookie(u"123456789");  // nine characters
    nvr->SetUser(std::u16string(31, u'u').c_str());
    nvr->SetPassword(std::u16string(63, u'p').c_str());
    // Sent as 1 in the first request and as 9 in the second, because the first call stores the
    // fake's number here.
    int32_t preset = 1;
    nvr->SetPTZPreset(1, &preset, std::u16string(127, u'n').c_str(), 0);
    EXPECT_EQ(devlink.calls.at(0), "setpreset '10.0.0.5' 8080 1 1 '' '' '' '' 1 0");
    devlink.calls.clear();
    nvr->SetLoginCookie(u"12345678");
    nvr->SetUser(std::u16string(30, u'u').c_str());
    nvr->SetPassword(std::u16string(62, u'p').c_str());
    nvr->SetPTZPreset(1, &preset, std::u16string(126, u'n').c_str(), 0);
    EXPECT_EQ(devlink.calls.at(0), "setpreset '10.0.0.5' 8080 1 9 '12345678' '" + std::string(126, 'n') + "' '" +
                                       std::string(30, 'u') + "' '" + std::string(62, 'p') + "' 1 0");
}

TEST(CNVR, AHostNameIsResolvedOrTheRequestRefusedWithMinusTwo)
{
    FakeDevlink devlink;
    auto nvr = Recorder();
    nvr->SetHostType(kHostName);
    nvr->SetHost(u"localhost");
    nvr->SetVoiceChannel(1);
    EXPECT_EQ(devlink.calls.at(0), "setvoice '127.0.0.1' 8080 'abcd1234' 1 1");

    devlink.calls.clear();
    // The .invalid domain is reserved and never resolves.
    nvr->SetHost(u"no-such-host.invalid");
    int32_t preset = 0;
    PresetList presets{};
    // The braced list makes all nine calls before the first comparison. The empty call list
    // afterwards shows that each gave up before reaching Devlink.
    for (int32_t result :
         {nvr->ConnectAlarm(), nvr->GetTalkChannels(1), nvr->SetVoiceChannel(1), nvr->SetTalkChannel(1, 1),
          nvr->GetNVRChannels(nullptr, 1), nvr->GetPTZPresets(1, &presets, 1), nvr->SetPTZPreset(1, &preset, u"a", 0),
          nvr->RemovePTZPreset(1, 1, 0), nvr->GotoPTZPreset(1, 1, 0)})
        EXPECT_EQ(result, -2);
    EXPECT_TRUE(devlink.calls.empty());
}

// The answer is 1 for a free channel and 0 for one in use or a failed query, so a caller cannot
// tell those two apart.
TEST(CNVR, TalkChannelIsFreeWhenNeitherLocalNorRemote)
{
    FakeDevlink devlink;
    auto nvr = Recorder();
    struct Case {
        // The result doubles as the number of remote entries to look at. With result 1 and remote
        // channels 3 and 4, only 3 is compared, so channel 4 counts as free.
        int result, local;
        std::vector<int> remote;
        int32_t channel;
        int32_t free;
    } cases[] = {
        {0, 2, {}, 2, 0},  // the local talk channel
        {2, 1, {3, 4}, 2, 1},
        {2, 1, {3, 4}, 4, 0},                    // a remote one
        {1, 1, {3, 4}, 4, 1},                    // only the first N count
        {-1, 0, {}, 2, 0},                       // the query failed
        {99, 0, std::vector<int>(24, 7), 5, 1},  // a count above 24 reads 24 entries
        {99, 0, std::vector<int>(24, 7), 7, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.channel);
        devlink.calls.clear();
        devlink.recorderResult = c.result;
        devlink.talkLocal = c.local;
        devlink.talkRemote = c.remote;
        EXPECT_EQ(nvr->GetTalkChannels(c.channel), c.free);
        // The channel asked about is not sent; the comparison happens on the returned lists.
        EXPECT_EQ(devlink.calls, (std::vector<std::string>{"gettalk '10.0.0.5' 8080 'abcd1234' 0 1"}));
    }
}

TEST(CNVR, AlarmChannelIsKeptUntilClosed)
{
    FakeDevlink devlink;
    auto nvr = Recorder();
    // The address of the first session is handed to Devlink as a number, so it must be taken from
    // this same object.
    const std::string session = std::to_string(reinterpret_cast<intptr_t>(&nvr->Session(0)));
    EXPECT_EQ(nvr->ConnectAlarm(), 1);
    EXPECT_EQ(devlink.calls.at(0), "nvrconnectalarm '10.0.0.5' 8554 'admin' 'secret' " + session);
    devlink.recorderResult = 1;
    EXPECT_EQ(nvr->DisconnectAlarm(), 1);
    // The first close cleared the kept handle, so the second still reaches Devlink but with 0.
    EXPECT_EQ(nvr->DisconnectAlarm(), 1);
    EXPECT_EQ(devlink.Calls("nvrdisconnectalarm"),
              (std::vector<std::string>{"nvrdisconnectalarm 77", "nvrdisconnectalarm 0"}));

    // Opening again closes the channel open before; destroying closes it.
    devlink.calls.clear();
    nvr->ConnectAlarm();
    // Changed between the two openings so that the closing calls can be told apart: 77 by the
    // reopening, 78 by the destructor.
    devlink.alarmHandle = 78;
    nvr->ConnectAlarm();
    nvr.reset();
    EXPECT_EQ(devlink.Calls("nvrdisconnectalarm"),
              (std::vector<std::string>{"nvrdisconnectalarm 77", "nvrdisconnectalarm 78"}));

    // A zero handle from Devlink means the channel did not open, and the result is 0.
    devlink.alarmHandle = 0;
    CNVR refused;
    EXPECT_EQ(refused.ConnectAlarm(), 0);
}

}  // namespace
}  // namespace devicemodel
