#pragma once
// The main frame's side of the live view: the pane set with one pane per
// monitor, and what the panes ask of the frame (settings, rights, messages,
// the device map). The frame owns one; it lives from the frame's creation
// until the frame closes, and reaches the frame through Host. Group patrol
// runs over the frame's group slots. GUI thread only.

#include <functional>
#include <memory>

#include "client/liveview/CVideoPaneSet.h"
#include "client/liveview/LiveViewFrame.h"
#include "client/shell/LocalCfgRecord.h"

namespace client {
class FrameHousekeeping;
}

class FrameLiveView : public client::ILiveViewFrame {
public:
    // What the live view uses of the frame.
    class Host {
    public:
        virtual ~Host() = default;
        // The frame's window: the monitor configuration sits on it.
        virtual ui::WindowHandle FrameWindow() const = 0;
        virtual int32_t PlayMode() const = 0;
        virtual client::IGroupSlots* Groups() = 0;
        // The local settings as they are now.
        virtual client::LocalCfgRecord LocalConfig() const = 0;
        virtual devicemodel::CIDevice* FindDevice(uint32_t id) const = 0;
        virtual bool CheckRight(uint32_t right, bool showMessage) = 0;
        virtual void ShowMessage(int32_t stringId) = 0;
        virtual void StopAllLiveView() = 0;
        // The window full screen in the frame's pop-out window; true when
        // the pop-out covers the screen then.
        virtual bool EnterFullScreen(ui::WindowHandle window) = 0;
        virtual void LeaveFullScreen() = 0;
        // The PTZ bar, once it exists.
        virtual void RefreshZoomLabel(devicemodel::CIDevice* device) = 0;
        virtual void PtzCommand(devicemodel::CIDevice& device, int32_t command) = 0;
        virtual void DeviceCommand(devicemodel::CIDevice& device, std::function<void()> work) = 0;
    };

    FrameLiveView(Host& host, client::FrameHousekeeping& housekeeping);
    ~FrameLiveView() override;

    // One pane per monitor of the desktop; pane 0 becomes a child of
    // `pane0Parent` (the centre view's tab window). False when no pane
    // could be made.
    bool CreatePanes(ui::WindowHandle pane0Parent);
    client::CVideoPaneSet& Panes() { return m_panes; }

    // client::ILiveViewFrame
    int32_t PlayMode() const override;
    bool PanePatrolPaused() const override { return m_patrolPaused; }
    void SetPanePatrolPaused(bool paused) override { m_patrolPaused = paused; }
    client::IGroupSlots* Groups() override;
    int32_t PriStreamGridLimit() const override;
    std::u16string PicPath() const override;
    int32_t RecPacket() const override;
    char RecordDriveLetter() const override;
    bool AllRecordDrivesFull() const override;
    std::time_t Now() const override;
    devicemodel::CIDevice* FindDevice(uint32_t id) const override;
    bool CheckRight(uint32_t right, bool showMessage) override;
    void ShowMessage(int32_t stringId) override;
    void StopAllLiveView() override;
    // Full screen in the frame's pop-out window.
    void EnterFullScreen(client::CVideoPane& pane) override;
    void LeaveFullScreen(client::CVideoPane& pane) override;
    void RefreshZoomLabel(devicemodel::CIDevice* device) override { m_host.RefreshZoomLabel(device); }
    void PtzCommand(devicemodel::CIDevice& device, int32_t command) override { m_host.PtzCommand(device, command); }
    void DeviceCommand(devicemodel::CIDevice& device, std::function<void()> work) override
    {
        m_host.DeviceCommand(device, std::move(work));
    }

private:
    Host& m_host;
    client::FrameHousekeeping& m_housekeeping;
    client::CVideoPaneSet m_panes;
    bool m_patrolPaused = false;
};
