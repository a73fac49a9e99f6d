#pragma once
// The main frame's side of the electronic maps: what the map view asks of
// the frame, the map tree's five messages handed to the frame's map list
// (EMapList), and the maps' part of closing. The frame owns one from its
// construction and is reached through Host; GUI thread only.

#include <memory>
#include <optional>

#include "client/dialogs/CElectroMapView.h"
#include "ui/UiTypes.h"

namespace devicemodel {
class CIDevice;
class EMapList;
class IMessageBox;
class ITextSource;
}  // namespace devicemodel

namespace client {
class CMapTree;
class CPopPlayer;
}  // namespace client

class FrameMaps : public client::IMapViewFrame {
public:
    // What the maps use of the frame.
    class Host {
    public:
        virtual ~Host() = default;
        virtual client::CMapTree& MapTree() = 0;
        virtual client::CElectroMapView& MapView() = 0;
        // The frame's map list: null until LoadEMaps hands one over.
        virtual devicemodel::EMapList* EMaps() = 0;
        virtual void SetEMaps(std::unique_ptr<devicemodel::EMapList> maps) = 0;
        virtual devicemodel::CIDevice* FindDevice(uint32_t id) const = 0;
        virtual std::u16string GetDeviceName(uint32_t id) const = 0;
        virtual bool CheckRight(uint32_t right, bool showMessage) = 0;
        virtual devicemodel::IOperationLog& OperationLog() = 0;
        virtual devicemodel::IMessageBox& Messages() = 0;
        virtual devicemodel::ITextSource& Texts() = 0;
        // A hidden pop-up player playing the device; null when all are
        // in use.
        virtual client::CPopPlayer* AlarmPopup(uint32_t deviceId) = 0;
        // As FrameLiveView::Host.
        virtual bool EnterFullScreen(ui::WindowHandle window) = 0;
        virtual void LeaveFullScreen() = 0;
        virtual void RepaintFrame() = 0;
    };

    explicit FrameMaps(Host& host) : m_host(host) {}

    // The frame's window, which the map tree sends its messages to; set
    // as the frame is created.
    ui::WindowHandle* FrameWindow() { return &m_window; }
    void SetFrameWindow(ui::WindowHandle window) { m_window = window; }
    // The map list over the tree and the view, its maps loaded (creation).
    void LoadEMaps();
    // The map tree filled from the list (creation, after LoadEMaps).
    void FillMapTree();
    // WM_USER + 1 to + 5 of the map tree; nothing for other messages.
    std::optional<ui::LResult> OnMessage(ui::MsgId message, ui::WParam w, ui::LParam l);
    // Closing: every zoomed map unzoomed with its rows, so the next start
    // shows each icon where it was, then [EMAP] "show map id" and "map
    // state" of the shown map.
    void PrepareExit();
    // An alarm's map prompt (message 0x43D): the first map holding the
    // device's icon shown and scrolled to it, and the icon blinking.
    void ShowAlarmOnMap(uint32_t deviceId);
    // The map tree's right check.
    bool MayEditMaps();

    // client::IMapViewFrame
    std::u16string GetDeviceName(uint32_t deviceId) override;
    int DeviceType(uint32_t deviceId) override;
    devicemodel::EMapRecord* FindEMapOfElement(uint32_t deviceId) override;
    bool CheckRight(uint32_t right, bool showMessage) override;
    devicemodel::IOperationLog& OperationLog() override;
    void ShowDevicePopup(uint32_t deviceId, ui::Point screen) override;
    bool EnterMapFullScreen() override;
    void LeaveMapFullScreen() override;

private:
    Host& m_host;
    ui::WindowHandle m_window = ui::WindowHandle::None;
};
