#pragma once
// Doubles for the live-view tests: a device whose connection operations
// count their calls, a frame with settable settings and rights, and a
// fixture with its own home folder and one pane set.

#include <gtest/gtest.h>

#include <QString>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "client/liveview/CVideoPane.h"
#include "client/liveview/CVideoPaneSet.h"
#include "client/liveview/LiveViewFrame.h"
#include "devicemodel/CIDevice.h"

namespace client::testing {

// A device without Devlink: viewing, recording, audio and talk are flags,
// and each operation counts its calls.
class FakeDevice : public devicemodel::CIDevice {
public:
    FakeDevice(uint32_t id, const std::u16string& name, int32_t type = devicemodel::kDeviceIpCamera);

    intptr_t StartView(uint32_t window, int32_t streamChoice) override;
    int32_t StopView() override;
    int32_t SetLiveWindow(uint32_t window) override;
    int32_t StartRecord(const char16_t* path, int32_t seconds) override;
    int32_t StopRecord() override;
    int32_t CapturePicture(const char16_t* path) override;
    int32_t PlayAudio(int32_t on) override;
    int32_t Talk(int32_t on) override;
    int32_t GetClientParam(StreamInfo* info) override;
    void SetLocalRect(int32_t left, int32_t top, int32_t right, int32_t bottom) override;
    void ShowLocalRect(int32_t on) override;
    devicemodel::ClientState GetClientState(int32_t streamIndex) override;
    int32_t GetLiveStreamIndex() const override { return viewing ? stream : 1; }
    int32_t IsViewing() const override { return viewing; }
    int32_t IsRecording() const override { return recording; }
    int32_t IsAudioOn() const override { return audio; }
    int32_t IsTalkOn() const override { return talk; }
    int32_t StopSession(int32_t streamIndex) override;
    devicemodel::CIDevice* GetParent() const override { return parent; }
    int32_t GetParentType() const override { return parent ? parent->GetType() : 0; }

    devicemodel::CIDevice* parent = nullptr;  // a channel's, not owned
    bool failStart = false;
    int32_t viewing = 0;
    int32_t stream = 1;
    uint32_t window = 0;
    int32_t recording = 0;
    int32_t audio = 0;
    int32_t talk = 0;
    int starts = 0, stops = 0, sessionsStopped = 0, pictures = 0;
    devicemodel::ClientState state = devicemodel::kClientRunning;
    std::u16string recordPath, picturePath;
    int32_t recordSeconds = 0;
    int32_t localRect[4] = {};
    int32_t localShown = 0;
    uint16_t pictureWidth = 0, pictureHeight = 0;
};

class FakeFrame : public ILiveViewFrame, public IGroupSlots {
public:
    int32_t PlayMode() const override { return playMode; }
    bool PanePatrolPaused() const override { return patrolPaused; }
    void SetPanePatrolPaused(bool paused) override { patrolPaused = paused; }
    IGroupSlots* Groups() override { return this; }
    int32_t PriStreamGridLimit() const override { return gridLimit; }
    std::u16string PicPath() const override { return picPath; }
    int32_t RecPacket() const override { return 30; }
    char RecordDriveLetter() const override { return 'D'; }
    bool AllRecordDrivesFull() const override { return drivesFull; }
    std::time_t Now() const override { return std::time(nullptr); }
    devicemodel::CIDevice* FindDevice(uint32_t id) const override;
    bool CheckRight(uint32_t right, bool showMessage) override;
    void ShowMessage(int32_t stringId) override { messages.push_back(stringId); }
    void StopAllLiveView() override {}
    void EnterFullScreen(CVideoPane&) override {}
    void LeaveFullScreen(CVideoPane&) override {}
    void RefreshZoomLabel(devicemodel::CIDevice*) override {}
    devicemodel::GroupSlot* Slot(int32_t paneIndex, int32_t slot) override;
    void SetGroupImage(const devicemodel::GroupSlot&, int32_t) override {}
    void MembersReordered(const devicemodel::GroupSlot&) override { ++reorders; }
    // Kept in order, as the devices' command lanes would run them; a test
    // runs them (RunCommands) on its own thread.
    void DeviceCommand(devicemodel::CIDevice&, std::function<void()> work) override { commands.push_back(std::move(work)); }
    // Runs the commands given so far and those they lead to; how many ran.
    int RunCommands();

    int32_t playMode = kPlayFree;
    bool patrolPaused = false;
    int32_t gridLimit = 4;
    std::u16string picPath = u"Picture";
    bool drivesFull = false;
    uint32_t rights = 0xFFFFFFFF;
    std::vector<int32_t> messages;
    std::map<uint32_t, std::unique_ptr<devicemodel::CIDevice>> devices;
    std::map<std::pair<int, int>, devicemodel::GroupSlot> groups;
    int reorders = 0;
    std::vector<std::function<void()>> commands;
};

class LiveViewTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // A pane set of `count` panes, each on a monitor of 800 x 600 side by side.
    void MakePanes(int count);
    FakeDevice& AddDevice(uint32_t id, const std::u16string& name, int32_t type = devicemodel::kDeviceIpCamera);
    CVideoPane& Pane(int index = 0) { return *set->Pane(index); }

    std::filesystem::path home;
    FakeFrame frame;
    std::unique_ptr<CVideoPaneSet> set;
};

}  // namespace client::testing
