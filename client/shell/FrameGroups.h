#pragma once
// The main frame's side of the device groups: the 90 group slots, what the
// group tree and the live-view panes ask of the frame, message 0x45C (a
// group into its pane) and the group commands of the frame's menu. The
// frame owns one from its construction and is reached through Host; GUI
// thread only.

#include <cstdint>
#include <optional>

#include "client/dialogs/CGroupTree.h"
#include "client/liveview/LiveViewFrame.h"
#include "client/shell/CommandIds.h"
#include "devicemodel/GroupSlots.h"
#include "ui/UiTypes.h"

namespace devicemodel {
class DeviceMap;
class IOperationLog;
}  // namespace devicemodel

namespace client {
class CVideoPane;
}

class FrameGroups : public client::IGroupTreeFrame, public client::IGroupSlots {
public:
    static constexpr ui::MsgId kMsgOpenGroup = 0x45C;  // wParam pane * 10 + slot
    static constexpr int kMailGroups = 0x20;

    // What the groups use of the frame.
    class Host {
    public:
        virtual ~Host() = default;
        // The frame's window: message 0x45C goes to it, dialogs sit on it.
        virtual ui::WindowHandle FrameWindow() const = 0;
        virtual int PlayMode() const = 0;
        virtual int PaneCount() const = 0;
        // The live-view pane; null while there is none of that index.
        virtual client::CVideoPane* LivePane(int index) const = 0;
        virtual void StopPaneLiveView(int paneIndex) = 0;
        virtual devicemodel::CIDevice* FindDevice(uint32_t id) const = 0;
        virtual std::u16string GetDeviceName(uint32_t id) const = 0;
        virtual devicemodel::DeviceMap& Devices() = 0;
        virtual client::CGroupTree& GroupTree() = 0;
        virtual bool CheckRight(uint32_t right, bool showMessage) = 0;
        virtual devicemodel::IOperationLog& OperationLog() = 0;
    };

    FrameGroups(Host& host, devicemodel::GroupSlots::Services services);

    devicemodel::GroupSlots& Slots() { return m_slots; }
    // The slots from the database (the frame's creation), then the tree.
    void LoadGroups() { m_slots.LoadGroups(); }
    void FillGroupTree();

    // Message 0x45C; nothing for other messages.
    std::optional<ui::LResult> OnMessage(ui::MsgId message, ui::WParam w, ui::LParam l);
    // Command 33042: the group configuration dialog; the tree is filled
    // again when a group changed.
    void OnGroupConfig();
    // The device leaves its group (a device being deleted).
    void RemoveDeviceFromGroups(uint32_t deviceId);

    // client::IGroupTreeFrame
    int PlayMode() override;
    int PaneCount() override;
    bool HasDevice(uint32_t deviceId) override;
    std::u16string GetDeviceName(uint32_t deviceId) override;
    bool CheckRight(uint32_t right, bool showMessage) override;
    void OpenGroup(uintptr_t slot) override;
    void SelectPaneGroup(int direction, int value) override;
    bool EditGroupProperties(devicemodel::GroupSlot& slot) override;
    void LogGroupChange(const std::u16string& groupName) override;
    // client::IGroupSlots
    devicemodel::GroupSlot* Slot(int32_t paneIndex, int32_t slot) override;
    void SetGroupImage(const devicemodel::GroupSlot& group, int32_t image) override;
    void MembersReordered(const devicemodel::GroupSlot& group) override;

private:
    client::CGroupTree& Tree();

    Host& m_host;
    devicemodel::GroupSlots m_slots;
};
