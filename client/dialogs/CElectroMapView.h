#pragma once
// The electronic map view (pane 20001, the centre view's tab "电子地图"):
// one site plan with an icon per placed camera. Cameras dropped from the
// device tree get an icon (one per camera, on one map at most); icons drag
// to their places while the map is unlocked; a double-click zooms the plan
// to twice its size and back; dragging the background pans. The maps and
// their icons are the frame's records (EMapList); the icon rows are table
// EMapElementInfo. Icons and their rows keep places on the unzoomed plan:
// zooming changes only where the view shows them, so no row ever holds a
// zoomed place, whatever becomes of the program. A map's picture is read
// and decoded on the view's worker: the map's icons show at once, the plan
// when its picture is in (the background wait cursor meanwhile). GUI
// thread only.

#include <QImage>
#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>

#include "client/dialogs/CDragIcon.h"
#include "client/shell/CommandIds.h"
#include "devicemodel/EMapRecord.h"
#include "devicemodel/IMapView.h"
#include "devicemodel/IOperationLog.h"
#include "store/AccessDb.h"
#include "ui/CmdTarget.h"
#include "ui/Cursor.h"
#include "ui/WorkerQueue.h"
#include "ui/Wnd.h"

namespace client {

// What the view needs of the main frame.
class IMapViewFrame {
public:
    virtual ~IMapViewFrame() = default;
    virtual std::u16string GetDeviceName(uint32_t deviceId) = 0;
    // The device's type (2 channel, 3 IP camera); 0 when there is none.
    virtual int DeviceType(uint32_t deviceId) = 0;
    // The first map holding an icon of the device, or null.
    virtual devicemodel::EMapRecord* FindEMapOfElement(uint32_t deviceId) = 0;
    virtual bool CheckRight(uint32_t right, bool showMessage) = 0;
    virtual devicemodel::IOperationLog& OperationLog() = 0;
    // The device's video in a pop-up player whose top-left corner is at
    // the screen point, on top, its size kept (an icon's double-click).
    virtual void ShowDevicePopup(uint32_t deviceId, ui::Point screen) = 0;
    // The view leaves its centre tab for the frame's pop-out window, which
    // covers the screen; false when there is no such window.
    virtual bool EnterMapFullScreen() = 0;
    // The pop-out window gives the view back to its tab.
    virtual void LeaveMapFullScreen() = 0;
};

class CElectroMapView : public ui::Wnd, public ui::CmdTarget, public devicemodel::IMapView {
public:
    static constexpr int kWindowId = 20001;
    static constexpr ui::MsgId kMsgPlaceDevice = 0x406;  // wParam x | y << 16, lParam device ID
    static constexpr uint32_t kFlagShown = 0x1;
    static constexpr uint32_t kFlagZoomed = 0x4;
    static constexpr int kZoomFactorTimesTen = 20;

    CElectroMapView(IMapViewFrame& frame, tarvo::store::ConnectionHandle conn);
    ~CElectroMapView() override;

    bool Create(ui::WindowHandle parent);

    // IMapView
    void LoadMapIcons(devicemodel::EMapRecord& map) override;
    void ShowMap(devicemodel::EMapRecord& map, int skip, int fit) override;
    void ClearMap() override;
    devicemodel::EMapRecord* ShownMap() override { return m_map; }

    // The shown map's picture is still being read.
    bool LoadingPicture() const { return m_pictureLoader.busy(); }
    // Places or moves the device's icon at the client point (drops).
    void PlaceDevice(uint32_t deviceId, ui::Point client);
    // The zoom toggle of the shown map: a zoomed plan shows a stored place
    // (x, y) at (2x + 18, 2y + 18). No row changes.
    void ToggleZoom();
    // Unzooms every zoomed map of the list (closing).
    void UnzoomAll(const std::list<std::unique_ptr<devicemodel::EMapRecord>>& maps);
    // Full screen through the frame's pop-out window, and back (32940, or
    // Esc while full screen).
    void ToggleFullScreen();
    bool FullScreen() const { return m_fullScreen; }
    // Scrolls the icon of the device into view when it is outside it.
    void ScrollToIcon(devicemodel::EMapRecord& map, uint32_t deviceId);
    void SetLocked(bool locked) { m_locked = locked; }
    bool Locked() const { return m_locked; }
    ui::Size PlanSize() const { return m_plan; }
    // Where the view shows an icon on the plan, at the current zoom.
    ui::Point ViewPlace(const CDragIcon& icon) const;
    ui::Point ScrollPosition() const { return m_scroll; }
    CDragIcon* IconOf(devicemodel::EMapRecord& map, uint32_t deviceId) const;
    // The icon last pressed or right-clicked.
    CDragIcon* CurrentIcon() const { return m_current; }
    void SetCurrentIcon(CDragIcon* icon) { m_current = icon; }

    // Icon rows.
    bool InsertIcon(const CDragIcon& icon);
    void UpdateIcon(const CDragIcon& icon);
    void DeleteIcon(devicemodel::EMapRecord& map, CDragIcon& icon);

    ui::LResult windowProc(ui::MsgId message, ui::WParam w, ui::LParam l) override;
    bool preTranslateMessage(ui::Msg& msg) override;

private:
    // The icons' bitmaps (normal, pressed, selected), read once per skin:
    // loading the maps makes every icon.
    const std::array<QImage, 3>& IconBitmaps();
    std::unique_ptr<CDragIcon> CreateIcon(uint32_t deviceId, const QString& name, const QString& label, int x, int y,
                                          bool showName, ui::ColorRef color, int type, uint32_t mapId);
    CDragIcon* IconOfWindow(ui::WindowHandle window) const;
    // Reads the shown map's picture on the worker, one at a time: a map
    // shown meanwhile has its turn when the read in hand is over.
    void LoadMapPicture();
    // The picture read for the show `serial`; a null one (missing,
    // unreadable, not BMP, JPEG or GIF) leaves the plan as it was. With
    // `fit`, icons pulled into the plan have their rows rewritten.
    void OnPictureLoaded(uint64_t serial, const QImage& picture, bool fit);
    // The plan of the picture, the icons pulled into it.
    void ApplyPicture(devicemodel::EMapRecord& map, const QImage& picture, bool fit);
    void SetScrollBars();
    void ScrollTo(ui::Point position);
    void PlaceIconWindow(CDragIcon& icon);
    // The stored place of a point of the plan at the current zoom; a zoomed
    // point maps to at least (3, 3) and stays kEdge inside the picture.
    ui::Point StoredPlace(ui::Point onPlan) const;
    void Paint();
    void OnLeftDown(ui::Point p);
    void OnMouseMove(ui::Point p);
    void OnLeftUp();
    void OnScroll(int bar, int code);
    void OnViewMenu(ui::Point p);
    void OnIconMenu(CDragIcon* icon);
    void OnIconDoubleClick(CDragIcon* icon);
    void TrackMenu(int position);
    // The icon properties dialog; what changed goes to the icon and its row.
    void EditIconProperties(CDragIcon& icon);
    void Message(int textId);

    IMapViewFrame& m_frame;
    tarvo::store::ConnectionHandle m_conn;
    QImage m_picture;
    ui::Size m_plan;
    ui::Point m_scroll;
    devicemodel::EMapRecord* m_map = nullptr;
    bool m_zoomed = false;
    bool m_locked = true;
    bool m_fullScreen = false;
    bool m_panning = false;
    ui::Point m_last;
    CDragIcon* m_current = nullptr;
    bool m_dragging = false;
    ui::Point m_grab;
    int m_nextIconId = 1;
    std::array<QImage, 3> m_iconBitmaps;
    std::optional<std::pair<int, QString>> m_iconSkin;  // the skin they were read for
    uint64_t m_showSerial = 0;                          // counts ShowMap and ClearMap
    bool m_pictureFit = false;                          // the fit of the newest ShowMap
    bool m_picturePending = false;                      // the shown map's picture waits for the worker
    // An icon to scroll into view once the plan is in (alarms).
    std::optional<uint32_t> m_scrollAfterLoad;
    std::optional<ui::WaitCursor> m_loadingCursor;
    ui::WorkerQueue m_pictureLoader;  // last: its job ends before the rest goes
};

}  // namespace client
