// The device base class: accessors, ChangeMask, the preset tour and the
// base answers of the operations its subclasses override.

#include <gtest/gtest.h>

#include <functional>

#include "devicemodel/CIDevice.h"
#include "devicemodel/CIPCamera.h"
#include "devicemodel/DeviceServices.h"

namespace devicemodel {
namespace {

// Runs CIDevice setters, getters and base operations on objects in memory. A table of setter rows
// goes through one loop that reads the change mask after a new value, a repeated value and the
// value a fresh device holds; the setters that mark without comparing or refuse input have their
// own test. Further tests build devices from a DeviceRecord, step through the preset tour and ask
// a plain CIPCamera for its base answers. The tests share no device, but the services set by
// SetDeviceServices outlive a test, so the type text test clears them again before its text source
// is destroyed.
struct SetterCase {
    const char* what;
    std::function<void(CIDevice&)> set;   // changes the field
    std::function<void(CIDevice&)> same;  // sets the value the field already holds
    // The whole mask expected after the change, compared for equality, so a setter that marks a
    // second bit fails as well. 0 stands for a field that carries no bit.
    uint32_t bit;
    // Reads the value back through a getter, so a setter that marks its bit but loses the value
    // fails too.
    std::function<bool(const CIDevice&)> stored;
};

TEST(CIDevice, EverySetterMarksItsBitOnlyWhenTheValueChanges)
{
    // The "same" values state the defaults of a new CIDevice, such as protocol 1, host type 1,
    // RTSP port 554 and group sequence -1. Changing a default makes its row fail in the last check
    // of the loop, except in rows with bit 0, where the mask stays 0 either way. DescribeText and
    // Describe are crossed: what one sets is read through the other's getter, while they mark
    // different bits.
    const SetterCase cases[] = {
        {"ParentRegionID", [](CIDevice& d) { d.SetParentRegionID(4); }, [](CIDevice& d) { d.SetParentRegionID(0); },
         kChangeGeneral, [](const CIDevice& d) { return d.GetParentRegionID() == 4; }},
        {"ChannelCount", [](CIDevice& d) { d.SetChannelCount(8); }, [](CIDevice& d) { d.SetChannelCount(0); },
         kChangeGeneral, [](const CIDevice& d) { return d.GetChannelCount() == 8; }},
        {"RecScheduleID", [](CIDevice& d) { d.SetRecScheduleID(77); }, [](CIDevice& d) { d.SetRecScheduleID(0); },
         kChangeGeneral, [](const CIDevice& d) { return d.GetRecScheduleID() == 77; }},
        {"BackgroundRecord", [](CIDevice& d) { d.SetBackgroundRecord(1); }, [](CIDevice& d) { d.SetBackgroundRecord(0); },
         kChangeGeneral, [](const CIDevice& d) { return d.GetBackgroundRecord() == 1; }},
        {"DescribeText", [](CIDevice& d) { d.SetDescribeText(u"note"); }, [](CIDevice& d) { d.SetDescribeText(u""); },
         kChangeGeneral, [](const CIDevice& d) { return d.GetDescribe() == u"note"; }},
        {"HostType", [](CIDevice& d) { d.SetHostType(2); }, [](CIDevice& d) { d.SetHostType(1); }, kChangeHost,
         [](const CIDevice& d) { return d.GetHostType() == 2; }},
        {"Host", [](CIDevice& d) { d.SetHost(u"10.0.0.5"); }, [](CIDevice& d) { d.SetHost(u""); }, kChangeHost,
         [](const CIDevice& d) { return d.GetHost() == u"10.0.0.5"; }},
        {"Name", [](CIDevice& d) { d.SetName(u"gate"); }, [](CIDevice& d) { d.SetName(u""); }, kChangeName,
         [](const CIDevice& d) { return d.GetName() == u"gate"; }},
        {"RtspPort", [](CIDevice& d) { d.SetRtspPort(8554); }, [](CIDevice& d) { d.SetRtspPort(554); }, kChangeRtspPort,
         [](const CIDevice& d) { return d.GetRtspPort() == 8554; }},
        {"Describe", [](CIDevice& d) { d.SetDescribe(u"note"); }, [](CIDevice& d) { d.SetDescribe(u""); },
         kChangeDescribe, [](const CIDevice& d) { return d.GetDescribeText() == u"note"; }},
        {"User", [](CIDevice& d) { d.SetUser(u"admin"); }, [](CIDevice& d) { d.SetUser(u""); }, kChangeUser,
         [](const CIDevice& d) { return d.GetUser() == u"admin"; }},
        {"Password", [](CIDevice& d) { d.SetPassword(u"pw"); }, [](CIDevice& d) { d.SetPassword(u""); },
         kChangePassword, [](const CIDevice& d) { return d.GetPassword() == u"pw"; }},
        {"PlayStreamMode", [](CIDevice& d) { d.SetPlayStreamMode(1); }, [](CIDevice& d) { d.SetPlayStreamMode(0); },
         kChangePlayStreamMode, [](const CIDevice& d) { return d.GetPlayStreamMode() == 1; }},
        {"RecStreamMode", [](CIDevice& d) { d.SetRecStreamMode(1); }, [](CIDevice& d) { d.SetRecStreamMode(0); },
         kChangeRecStreamMode, [](const CIDevice& d) { return d.GetRecStreamMode() == 1; }},
        {"Protocol", [](CIDevice& d) { d.SetProtocol(0); }, [](CIDevice& d) { d.SetProtocol(1); }, kChangeProtocol,
         [](const CIDevice& d) { return d.GetProtocol() == 0; }},
        {"ChannelNum", [](CIDevice& d) { d.SetChannelNum(3); }, [](CIDevice& d) { d.SetChannelNum(0); },
         kChangeChannelNum, [](const CIDevice& d) { return d.GetChannelNum() == 3; }},
        {"Trigger 0", [](CIDevice& d) { d.SetTrigger(0, 5); }, [](CIDevice& d) { d.SetTrigger(0, 0); },
         kChangeTriggerMotion, [](const CIDevice& d) { return d.GetTrigger(0) == 5; }},
        {"Trigger 1", [](CIDevice& d) { d.SetTrigger(1, 6); }, [](CIDevice& d) { d.SetTrigger(1, 0); },
         kChangeTriggerInput, [](const CIDevice& d) { return d.GetTrigger(1) == 6; }},
        {"Trigger 2 (no bit)", [](CIDevice& d) { d.SetTrigger(2, 7); }, [](CIDevice& d) { d.SetTrigger(2, 0); }, 0,
         [](const CIDevice& d) { return d.GetTrigger(2) == 7; }},
        {"TransSvrHostType", [](CIDevice& d) { d.SetTransSvrHostType(2); }, [](CIDevice& d) { d.SetTransSvrHostType(1); },
         kChangeTransSvrHost, [](const CIDevice& d) { return d.GetTransSvrHostType() == 2; }},
        {"TransSvrHost", [](CIDevice& d) { d.SetTransSvrHost(u"relay"); }, [](CIDevice& d) { d.SetTransSvrHost(u""); },
         kChangeTransSvrHost, [](const CIDevice& d) { return d.GetTransSvrHost() == u"relay"; }},
        {"TransSvrPort", [](CIDevice& d) { d.SetTransSvrPort(9554); }, [](CIDevice& d) { d.SetTransSvrPort(554); },
         kChangeTransSvrPort, [](const CIDevice& d) { return d.GetTransSvrPort() == 9554; }},
        {"TransType", [](CIDevice& d) { d.SetTransType(1); }, [](CIDevice& d) { d.SetTransType(0); }, kChangeTransType,
         [](const CIDevice& d) { return d.GetTransType() == 1; }},
        {"TransChannelID", [](CIDevice& d) { d.SetTransChannelID(7); }, [](CIDevice& d) { d.SetTransChannelID(0); },
         kChangeTransChannelID, [](const CIDevice& d) { return d.GetTransChannelID() == 7; }},
        {"ParentGroupID", [](CIDevice& d) { d.SetParentGroupID(2); }, [](CIDevice& d) { d.SetParentGroupID(0); },
         kChangeParentGroupID, [](const CIDevice& d) { return d.GetParentGroupID() == 2; }},
        {"GroupSeq", [](CIDevice& d) { d.SetGroupSeq(3); }, [](CIDevice& d) { d.SetGroupSeq(-1); }, kChangeGroupSeq,
         [](const CIDevice& d) { return d.GetGroupSeq() == 3; }},
        {"Performance", [](CIDevice& d) { d.SetPerformance(300); }, [](CIDevice& d) { d.SetPerformance(0); },
         kChangePerformance, [](const CIDevice& d) { return d.GetPerformance() == 300; }},
        // Fields that carry no bit.
        {"OnlineState", [](CIDevice& d) { d.SetOnlineState(1); }, [](CIDevice& d) { d.SetOnlineState(-1); }, 0,
         [](const CIDevice& d) { return d.GetOnlineState() == 1; }},
        {"Field36", [](CIDevice& d) { d.SetField36(1); }, [](CIDevice& d) { d.SetField36(0); }, 0,
         [](const CIDevice& d) { return d.GetField36() == 1; }},
        {"Field37", [](CIDevice& d) { d.SetField37(1); }, [](CIDevice& d) { d.SetField37(0); }, 0,
         [](const CIDevice& d) { return d.GetField37() == 1; }},
        {"PTZSpeed", [](CIDevice& d) { d.SetPTZSpeed(30); }, [](CIDevice& d) { d.SetPTZSpeed(16); }, 0,
         [](const CIDevice& d) { return d.GetPTZSpeed() == 30; }},
        {"PTZPollInterval", [](CIDevice& d) { d.SetPTZPollInterval(9); }, [](CIDevice& d) { d.SetPTZPollInterval(5); }, 0,
         [](const CIDevice& d) { return d.GetPTZPollInterval() == 9; }},
        {"PTZEnableAutoPoll", [](CIDevice& d) { d.SetPTZEnableAutoPoll(1); },
         [](CIDevice& d) { d.SetPTZEnableAutoPoll(0); }, 0, [](const CIDevice& d) { return d.GetPTZEnableAutoPoll() == 1; }},
        {"PTZPresetList",
         [](CIDevice& d) {
             // The vector dies when the lambda returns, and stored runs after that, so the device
             // has to hold its own copy of the list.
             const std::vector<uint32_t> list{1, 2};
             d.SetPTZPresetList(&list);
         },
         [](CIDevice& d) { d.SetPTZPresetList(nullptr); }, 0,
         [](const CIDevice& d) { return d.GetPTZPresetList() == std::vector<uint32_t>{1, 2}; }},
    };
    for (const SetterCase& c : cases) {
        // Adds the row's name to a failure message; without it the checks in the loop would all
        // report the same place.
        SCOPED_TRACE(c.what);
        // A fresh device for each row keeps the bits of one row out of the next.
        CIDevice changed;
        c.set(changed);
        EXPECT_EQ(changed.GetChangeMask(), c.bit);
        EXPECT_TRUE(c.stored(changed));
        // Without this reset the bit left by the first call would hide whether the repeated call
        // marks. For ChannelNum, setting 3 gives kChangeChannelNum, the mask is cleared, and
        // setting 3 again has to leave it at 0.
        changed.SetChangeMask(0);
        c.set(changed);  // the same value again
        EXPECT_EQ(changed.GetChangeMask(), 0u);

        // A second device is needed because the first no longer holds the default that same()
        // sets.
        CIDevice unchanged;
        c.same(unchanged);
        EXPECT_EQ(unchanged.GetChangeMask(), 0u);
    }
}

// The steps build on one device: type kDeviceChannel and ID 120 from the first half are the values
// that the refused calls in the second half must leave in place.
TEST(CIDevice, SettersThatMarkWithoutComparingOrRefuseValues)
{
    CIDevice d;
    d.SetHttpPort(80);  // the value it has: still marked
    EXPECT_EQ(d.GetChangeMask(), uint32_t(kChangeHttpPort));

    d.SetChangeMask(0);
    d.SetType(kDeviceChannel);  // the value it has: still marked
    EXPECT_EQ(d.GetChangeMask(), uint32_t(kChangeGeneral));
    d.SetChangeMask(0);
    d.SetID(120);
    // Both calls run before the mask is read, so the check is that a repeated ID keeps its value
    // and adds no bit beside kChangeGeneral.
    d.SetID(120);
    EXPECT_EQ(d.GetID(), 120u);
    EXPECT_EQ(d.GetChangeMask(), uint32_t(kChangeGeneral));

    // From here on a nonzero mask would mean that one of the refused values was taken after all.
    d.SetChangeMask(0);
    // Types outside the range that SetType accepts. The call returns without storing or marking,
    // so the device stays kDeviceChannel.
    for (int32_t type : {0, 4, 5, 6})
        d.SetType(type);
    d.SetID(0);
    // The table above uses host types 1 and 2; 0 and 3 are the neighbours on either side and are
    // refused for both the device host and the relay host.
    for (int32_t hostType : {0, 3}) {
        d.SetHostType(hostType);
        d.SetTransSvrHostType(hostType);
    }
    // A null text is no value and is passed over without a mark, unlike an empty text, which is
    // compared with the stored one like other texts.
    d.SetName(nullptr);
    d.SetHost(nullptr);
    d.SetUser(nullptr);
    d.SetPassword(nullptr);
    EXPECT_EQ(d.GetType(), kDeviceChannel);
    EXPECT_EQ(d.GetID(), 120u);
    EXPECT_EQ(d.GetHostType(), kHostAddress);
    EXPECT_EQ(d.GetTransSvrHostType(), kHostAddress);
    EXPECT_EQ(d.GetChangeMask(), 0u);

    // Trigger indexes run from 0 to 11. Reading outside them answers 0, which is also the value of
    // an unset trigger, so a caller can't tell the two apart from the result.
    EXPECT_EQ(d.GetTrigger(12), 0);
    EXPECT_EQ(d.GetTrigger(-1), 0);
    // The return value tells whether the index was in range: 12 is refused with 0, while 11, the
    // last slot, is stored and gives 1.
    EXPECT_EQ(d.SetTrigger(12, 9), 0);
    EXPECT_EQ(d.SetTrigger(11, 9), 1);
    EXPECT_EQ(d.GetTrigger(11), 9);
    // Storing into slot 11 leaves the mask at 0, as slot 2 does in the table, where slots 0 and 1
    // have bits of their own.
    EXPECT_EQ(d.GetChangeMask(), 0u);
}

TEST(CIDevice, ConstructionFromARecordCopiesItWithoutMarking)
{
    DeviceRecord r;
    r.ID = 40;
    r.Name = u"hall";
    r.PTZPreset = {4, 5};
    CIDevice d(r);
    // Loading a record is no change, so the mask starts at 0 and later shows what the setters did
    // after loading.
    EXPECT_EQ(d.GetChangeMask(), 0u);
    EXPECT_EQ(d.GetID(), 40u);
    DeviceRecord out;
    d.GetDeviceRecord(out);
    EXPECT_EQ(out.Name, u"hall");
    EXPECT_EQ(out.PTZPreset, r.PTZPreset);

    // This overload appends to the caller's vector instead of replacing it: {1} with the stored
    // {4, 5} becomes {1, 4, 5}. A caller that wants the device's list alone must pass an empty
    // vector.
    std::vector<uint32_t> appended{1};
    d.GetPTZPresetList(appended);
    // The extra parentheses keep the commas of the braced list from being taken as separate macro
    // arguments.
    EXPECT_EQ(appended, (std::vector<uint32_t>{1, 4, 5}));

    // The record names no type here, yet the camera reports kDeviceIpCamera, and taking on that
    // type leaves no mark in the mask.
    const CIPCamera camera(r);
    EXPECT_EQ(camera.GetType(), kDeviceIpCamera);
    EXPECT_EQ(camera.GetChangeMask(), 0u);
}

TEST(CIDevice, PresetTourWalksTheListAndRestartsOnAChangedList)
{
    CIDevice d;
    // -1 means that there is no preset to go to, here because no list was set yet.
    EXPECT_EQ(d.NextPTZPreset(), -1);
    const std::vector<uint32_t> first{5, 7, 9};
    d.SetPTZPresetList(&first);
    // The fourth call shows the wrap: after 9, the last entry, the tour goes back to 5.
    for (int32_t expected : {5, 7, 9, 5})
        EXPECT_EQ(d.NextPTZPreset(), expected);
    const std::vector<uint32_t> second{2, 4};
    // The tour has just given entry 0 of the old list for the second time, so its next position is
    // 1. Carried over to {2, 4} that would give 4; the expected 2 shows that a changed list starts
    // again from its first entry.
    d.SetPTZPresetList(&second);
    EXPECT_EQ(d.NextPTZPreset(), 2);
    EXPECT_EQ(d.NextPTZPreset(), 4);
    // A null pointer empties the list, which ends the tour with -1 again.
    d.SetPTZPresetList(nullptr);
    EXPECT_EQ(d.NextPTZPreset(), -1);
}

TEST(CIDevice, BaseAnswersOfTheOverriddenOperations)
{
    CIPCamera camera;
    EXPECT_EQ(camera.GetType(), kDeviceIpCamera);
    EXPECT_EQ(camera.GetChannel(0), nullptr);
    // A device without channels refuses with -1, whereas recorders and relay servers answer 0 when
    // they take a channel. Passing the camera as its own channel is harmless, since nothing is
    // stored.
    EXPECT_EQ(camera.AddChannel(&camera, 0), -1);
    EXPECT_EQ(camera.GetParent(), nullptr);
    // 0 says that no parent was attached, and GetParentType stays 0 accordingly; a CChannel
    // answers 1 here.
    EXPECT_EQ(camera.AttachParent(&camera), 0);
    EXPECT_EQ(camera.GetParentType(), 0);
    // Both answer 1 on a camera that was never configured, so 1 from this base answer does not
    // tell that an alarm connection exists.
    EXPECT_EQ(camera.ConnectAlarm(), 1);
    EXPECT_EQ(camera.DisconnectAlarm(), 1);
    EXPECT_EQ(camera.GetNVRChannels(nullptr, 0), 0);
    EXPECT_EQ(camera.RemoveChannel(0), 0);
    EXPECT_TRUE(camera.GetLoginCookie().empty());
    EXPECT_EQ(camera.GetTalkChannels(1), 1);
    EXPECT_EQ(camera.GetPTZPresets(1, nullptr, 0), 1);
    EXPECT_EQ(camera.GetServerChannels(nullptr), 0);
    EXPECT_EQ(camera.Reserved93(), 1);
    EXPECT_EQ(camera.Reserved139(), 0);
    // Not viewing, not recording.
    EXPECT_EQ(camera.GetLiveStreamIndex(), 1);
    EXPECT_EQ(camera.IsViewing(), 0);
    EXPECT_EQ(camera.IsViewStarted(), 0);
    EXPECT_EQ(camera.IsRecording(), 0);
    EXPECT_EQ(camera.IsAudioOn(), 0);
    EXPECT_EQ(camera.IsPTZCentreOn(), 0);
    // None of the calls above may count as a change, although several have names that sound like
    // modifications.
    EXPECT_EQ(camera.GetChangeMask(), 0u);
}

// A text source that notes each id it is asked for, in order, so that a test can check both the id
// chosen and the number of lookups.
class RecordingTexts : public ITextSource {
public:
    std::u16string TranslateString(int id) override
    {
        asked.push_back(id);
        // The answer ends in the last digit of the id, which ties it to the request: id 239 gives
        // "text 9".
        return u"text " + std::u16string(1, char16_t(u'0' + id % 10));
    }
    std::vector<int> asked;
};

TEST(CIDevice, TypeTextIsFetchedByStringIdAtEachCall)
{
    RecordingTexts texts;
    DeviceServices services;
    // The services hold a plain pointer to the local object, so they have to be reset before it
    // goes out of scope.
    services.texts = &texts;
    SetDeviceServices(services);
    CIDevice d;
    d.SetType(kDeviceIpCamera);
    EXPECT_EQ(d.GetTypeText(), u"text 9");
    d.SetType(kDeviceDvs);
    d.GetTypeText();
    d.SetType(kDeviceChannel);
    d.GetTypeText();
    // Asked twice without a change in between: two entries of 150 are expected, so the text is not
    // kept in the device, and a source that changes its language takes effect at the next call.
    d.GetTypeText();
    DeviceRecord r;
    // These types are put in through a record instead of SetType. The casts give the braced list
    // one element type, as enumerators mixed with the int 9 would not deduce one.
    for (int32_t type : {int32_t(kDeviceRelayServer), int32_t(kDeviceRecorder), 9}) {
        r.Type = type;
        CIDevice(r).GetTypeText();
    }
    // Seven calls leave six ids, so one of the types has no string and must not reach the text
    // source at all.
    EXPECT_EQ(texts.asked, (std::vector<int>{239, 151, 150, 150, 265, 361}));
    SetDeviceServices({});
    // The device is still a kDeviceChannel, which has a string id; with no text source set it has
    // to answer with an empty text instead of following a null pointer.
    EXPECT_TRUE(d.GetTypeText().empty());
}

}  // namespace
}  // namespace devicemodel
