/*
 * One object answers the callbacks of four frame parts, so a part depends on its own small
 * interface and not on the frame's full type. Requests that several interfaces share, such as
 * finding a device or checking a right, are declared once here and serve each interface that asks.
 * Its only data member is the reference to the frame.
 */
#pragma once
// What the frame's parts use of the main frame: the alarm windows, the
// device groups, the live view and the electronic maps each see it through
// their own Host (see CMainFrameParts.cpp).

#include "client/shell/CMainFrame.h"
#include "client/shell/FrameAlarms.h"
#include "client/shell/FrameGroups.h"
#include "client/shell/FrameLiveView.h"
#include "client/shell/FrameMaps.h"

// As a nested class of CMainFrame it may use the frame's private members, which lets the frame
// serve its parts without widening its public interface.
class CMainFrame::PartsHost final : public FrameAlarms::Host,
                                    public FrameGroups::Host,
                                    public FrameLiveView::Host,
                                    public FrameMaps::Host {
public:
    // The reference can't be reseated, so the frame must outlive this object and the parts that
    // call through it.
    explicit PartsHost(CMainFrame& frame) : m_frame(frame) {}

    // Shared by several parts.
    ui::WindowHandle FrameWindow() const override;
    devicemodel::CIDevice* FindDevice(uint32_t id) const override;
    std::u16string GetDeviceName(uint32_t id) const override;
    bool CheckRight(uint32_t right, bool showMessage) override;
    devicemodel::IOperationLog& OperationLog() override;
    int PlayMode() const override;
    int PaneCount() const override;
    bool EnterFullScreen(ui::WindowHandle window) override;
    void LeaveFullScreen() override;
    // FrameAlarms::Host
    std::optional<char> RecordDriveLetter() const override;
    std::time_t Now() const override;
    CVQ_OstrelView* CentreView() const override;
    ui::WindowHandle LivePane0() const override;
    ui::WindowHandle MapViewWindow() const override;
    ui::WindowHandle DeviceViewWindow() const override;
    void ShowAlarmOnMap(uint32_t deviceId) override;
    // FrameGroups::Host
    client::CVideoPane* LivePane(int index) const override;
    void StopPaneLiveView(int paneIndex) override;
    devicemodel::DeviceMap& Devices() override;
    client::CGroupTree& GroupTree() override;
    // FrameLiveView::Host
    client::IGroupSlots* Groups() override;
    client::LocalCfgRecord LocalConfig() const override;
    void ShowMessage(int32_t stringId) override;
    void StopAllLiveView() override;
    void RefreshZoomLabel(devicemodel::CIDevice* device) override;
    void PtzCommand(devicemodel::CIDevice& device, int32_t command) override;
    // Whatever the work captures by reference has to stay alive until the work has run.
    void DeviceCommand(devicemodel::CIDevice& device, std::function<void()> work) override;
    // FrameMaps::Host
    client::CMapTree& MapTree() override;
    client::CElectroMapView& MapView() override;
    devicemodel::EMapList* EMaps() override;
    // The caller gives up ownership of the list by moving it in, while EMaps() hands out a plain
    // pointer.
    void SetEMaps(std::unique_ptr<devicemodel::EMapList> maps) override;
    devicemodel::IMessageBox& Messages() override;
    devicemodel::ITextSource& Texts() override;
    client::CPopPlayer* AlarmPopup(uint32_t deviceId) override;
    void RepaintFrame() override;

private:
    CMainFrame& m_frame;
};
