// The frame's operations over the device map, on a map of device objects
// whose viewing and recording states the tests set.

#include <gtest/gtest.h>

#include <vector>

#include "client/shell/DeviceMapOperations.h"
#include "devicemodel/CChannel.h"
#include "devicemodel/CIPCamera.h"
#include "devicemodel/CNVR.h"
#include "devicemodel/DeviceMap.h"
#include "devicemodel/IVideoPaneSet.h"

namespace client {
namespace {

// Builds the record a device object is constructed from. Only the fields set here are chosen by
// the tests; a channel is made without a host, so the address defaults to an empty host and port
// 554.
devicemodel::DeviceRecord Record(devicemodel::DeviceType type, uint32_t id, const char16_t* name, const char16_t* host = u"", int rtsp = 554)
{
    devicemodel::DeviceRecord r;
    r.Type = type;
    r.ID = id;
    r.Name = name;
    r.Host = host;
    r.RtspPort = rtsp;
    return r;
}

// A camera whose states the test sets, counting the sessions it is asked to end.
class TestCamera : public devicemodel::CIPCamera {
public:
    using devicemodel::CIPCamera::CIPCamera;
    // The operations under test see exactly what the test last wrote into viewing and recording;
    // nothing else in this class changes these two.
    int32_t IsViewing() const override { return viewing; }
    int32_t IsRecording() const override { return recording; }
    // Keeps the stream numbers in the order of the calls, so a test can check both which sessions
    // were ended and in what sequence.
    int32_t StopSession(int32_t stream) override
    {
        stopped.push_back(stream);
        return 1;
    }
    int32_t viewing = 0;
    int32_t recording = 0;
    std::vector<int32_t> stopped;
};

// Notes the calls instead of acting on them. It never resets a camera's viewing or recording, so a
// device "stopped" through it still counts as running for the next operation.
class PaneCalls : public devicemodel::IVideoPaneSet {
public:
    void StopDevice(devicemodel::CIDevice* device, int forget) override { stops.push_back({device->GetID(), forget}); }
    void RecordDevice(devicemodel::CIDevice* device, int on, int a, int b) override
    {
        // The three flags are folded into one sum: {20, 0} stands for a call on device 20 whose
        // flags add up to 0.
        records.push_back({device->GetID(), on + a + b});
    }
    void RestartDevice(devicemodel::CIDevice*, int, int) override {}
    void UpdateDeviceCaption(devicemodel::CIDevice*) override {}
    std::vector<std::pair<uint32_t, int>> stops, records;
};

class DeviceMapOperationsTest : public ::testing::Test {
protected:
    // Registers the camera and hands back the same pointer, so a test can set states and read
    // results after the map has it; the tests never delete it themselves.
    TestCamera* Camera(uint32_t id, const char16_t* name, const char16_t* host, int rtsp = 554)
    {
        auto* camera = new TestCamera(Record(devicemodel::kDeviceIpCamera, id, name, host, rtsp));
        map.Register(camera);
        return camera;
    }
    // GoogleTest builds a new fixture for each test, so every test starts from its own map and may
    // reuse the ids 10, 20 and 30.
    devicemodel::DeviceMap map{tarvo::store::ConnectionHandle{}, devicemodel::DeviceMap::Services{}};
};

TEST_F(DeviceMapOperationsTest, NameIsUniqueUnlessAnotherDeviceThatIsNoChannelBearsItExactly)
{
    Camera(10, u"Gate", u"10.0.0.1");
    map.Register(new devicemodel::CNVR(Record(devicemodel::kDeviceRecorder, 20, u"Store", u"10.0.0.2")));
    map.Register(new devicemodel::CChannel(Record(devicemodel::kDeviceChannel, 21, u"Hall")));
    struct Case {
        const char16_t* name;
        // The device left out of the comparison; 0 matches none of the registered ids, as for a
        // device not yet added.
        uint32_t id;
        int unique;
    } cases[] = {
        {u"Gate", 0, 0},    // a new device
        {u"Gate", 10, 1},   // the device itself, unchanged
        {u"Gate", 20, 0},   // another device
        {u"gate", 0, 1},    // case counts
        {u"Store", 10, 0},  // a recorder counts
        {u"Hall", 0, 1},    // a channel does not
        {u"Gate ", 0, 1},
    };
    // The message narrows the first four characters only, so "Store" prints as "Stor" and "Gate "
    // looks like "Gate"; names added to the table need at least that length.
    for (const Case& c : cases)
        EXPECT_EQ(IsDeviceNameUnique(map, c.name, c.id), c.unique) << std::string(c.name, c.name + 4) << " " << c.id;
}

TEST_F(DeviceMapOperationsTest, AddressIsUniqueUnlessAnotherDeviceHasTheSameHostAndRtspPort)
{
    Camera(10, u"A", u"10.0.0.1", 554);
    Camera(20, u"B", u"cam.example", 8554);
    struct Case {
        const char16_t* host;
        int port;
        uint32_t id;
        int unique;
    } cases[] = {
        {u"10.0.0.1", 554, 0, 0},
        {u"10.0.0.1", 554, 10, 1},
        {u"10.0.0.1", 555, 0, 1},
        {u"cam.example", 8554, 10, 0},
        {u"CAM.example", 8554, 0, 1},
        {u"10.0.0.2", 554, 0, 1},
    };
    for (const Case& c : cases) EXPECT_EQ(IsDeviceAddressUnique(map, c.host, c.port, c.id), c.unique);
}

TEST_F(DeviceMapOperationsTest, LookUpsAnswerNothingForAnUnknownId)
{
    Camera(10, u"Gate", u"10.0.0.1");
    EXPECT_EQ(GetDeviceName(map, 10), u"Gate");
    EXPECT_EQ(GetDeviceName(map, 30), u"");
    EXPECT_NE(FindDevice(map, 10), nullptr);
    EXPECT_EQ(FindDevice(map, 30), nullptr);
}

TEST_F(DeviceMapOperationsTest, ClearingALinkageOrScheduleTouchesOnlyItsReferences)
{
    TestCamera* a = Camera(10, u"A", u"10.0.0.1");
    TestCamera* b = Camera(20, u"B", u"10.0.0.2");
    auto* recorder = new devicemodel::CNVR(Record(devicemodel::kDeviceRecorder, 30, u"R", u"10.0.0.3"));
    map.Register(recorder);
    // Linkage 7 sits in two slots of one camera and one of another, so clearing must go through
    // all slots of all devices; the 8 in slot 5 shows that other linkages stay.
    a->SetTrigger(0, 7);
    a->SetTrigger(11, 7);
    a->SetTrigger(5, 8);
    b->SetTrigger(1, 7);
    a->SetRecScheduleID(3);
    b->SetRecScheduleID(4);

    ClearLinkageReferences(map, 7);
    EXPECT_EQ(a->GetTrigger(0), 0);
    EXPECT_EQ(a->GetTrigger(11), 0);
    EXPECT_EQ(a->GetTrigger(5), 8);
    EXPECT_EQ(b->GetTrigger(1), 0);

    ClearScheduleReferences(map, 3);
    EXPECT_EQ(a->GetRecScheduleID(), 0);
    EXPECT_EQ(b->GetRecScheduleID(), 4);
}

TEST_F(DeviceMapOperationsTest, StopsGoThroughThePanesForTheDevicesThatRunInAscendingId)
{
    // Registered as 30, 10, 20, so the expected 10 before 30 cannot come from the order of
    // registration.
    TestCamera* c30 = Camera(30, u"C", u"10.0.0.3");
    TestCamera* c10 = Camera(10, u"A", u"10.0.0.1");
    TestCamera* c20 = Camera(20, u"B", u"10.0.0.2");
    c30->viewing = 1;
    c10->viewing = 1;
    c10->SetMonitorIndex(1);
    c20->recording = 1;
    PaneCalls panes;

    EXPECT_EQ(IsAnyDeviceViewing(map), 1);
    StopRecordingDevices(map, panes);
    EXPECT_EQ(panes.records, (std::vector<std::pair<uint32_t, int>>{{20, 0}}));
    StopAllLiveView(map, panes);
    EXPECT_EQ(panes.stops, (std::vector<std::pair<uint32_t, int>>{{10, 0}, {30, 0}}));
    // The calls are appended, so the earlier two would otherwise mix with those of the next stop;
    // both cameras still report viewing.
    panes.stops.clear();
    StopAllLiveView(map, panes, 1);  // the pane of monitor 1 only
    EXPECT_EQ(panes.stops, (std::vector<std::pair<uint32_t, int>>{{10, 0}}));

    // Camera 20 is still recording here, so the 0 below also shows that recording alone does not
    // count as viewing.
    c10->viewing = c30->viewing = 0;
    EXPECT_EQ(IsAnyDeviceViewing(map), 0);
}

TEST_F(DeviceMapOperationsTest, DisconnectEndsBothSessionsOfEveryDevice)
{
    TestCamera* a = Camera(10, u"A", u"10.0.0.1");
    TestCamera* b = Camera(20, u"B", u"10.0.0.2");
    // Neither camera is viewing or recording, yet streams 0 and 1 are both ended: the disconnect
    // does not depend on those states.
    DisconnectAllDevice(map);
    EXPECT_EQ(a->stopped, (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(b->stopped, (std::vector<int32_t>{0, 1}));
}

}  // namespace
}  // namespace client
