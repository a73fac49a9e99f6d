/*
 * Shows one map at a time as a scrollable picture with a small child window for each placed
 * device, and keeps the icons' rows in [EMapElementInfo] in step. ShowMap switches maps: the icons
 * show at once while a worker reads the picture, and OnPictureLoaded drops results whose serial is
 * out of date. Places exist in three forms: stored picture pixels, plan pixels (stretched by zoom)
 * and client pixels (plan less m_scroll); ViewPlace, StoredPlace and PlaceIconWindow convert
 * between them. Dragging, dropping and the menus work on the shown map, and the icon commands act
 * on m_current.
 */
#include "client/dialogs/CElectroMapView.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <algorithm>
#include <ctime>
#include <utility>

#include "client/dialogs/CIconProperty.h"
#include "devicemodel/DeviceRecord.h"
#include "devicemodel/OperatorRights.h"
#include "devicemodel/TableText.h"
#include "lang/CLanguage2.h"
#include "paths/Paths.h"
#include "sharedwindows/DeviceMenu.h"
#include "skinids/Client.h"
#include "toolkit/CMenuEx.h"
#include "toolkit/Skin.h"
#include "toolkit/Translate.h"
#include "ui/CmdUI.h"
#include "ui/Codes.h"
#include "ui/Cursor.h"
#include "ui/Dc.h"
#include "ui/Dispatcher.h"
#include "ui/DropTarget.h"
#include "ui/Menu.h"
#include "ui/MessageBox.h"
#include "ui/MessageStructs.h"
#include "ui/Messages.h"
#include "ui/WindowClass.h"

namespace client {

namespace {

constexpr int kTextOnOtherMap = 194;
constexpr int kTextDatabaseFailed = 235;
constexpr int kTextLocked = 249;
constexpr int kTextModify = 155;
constexpr int kTextIconProperties = 185;
constexpr int kMailKindEMap = 8;
constexpr int kPopupIcon = 0;
constexpr int kPopupView = 5;
constexpr ui::ColorRef kBackground = 0xC0C0C0;
constexpr ui::ColorRef kNewLabelColour = 0x0000FF;
constexpr int kEdge = 40;        // an icon keeps this far inside the plan
constexpr int kDropMargin = 45;  // a dropped icon keeps this far from the far edges
// With zoom on, a stored place v shows at 2v + 18 on the plan, so 100 becomes 218. StoredPlace
// undoes it as (218 + 18) / 2 - 18 = 100; ViewPlace and StoredPlace must change together or icons
// creep with every drag.
constexpr int kZoomShift = 18;
// A dragged icon is let go once the pointer comes this close to the view's left or top edge or to
// the plan's far edges.
constexpr int kDragBorder = 20;
// The largest picture a map may decode to, in megabytes.
constexpr int kPictureLimitMb = 256;
constexpr int kLineStep = 20;

std::string Utf8(const QString& text) { return text.toStdString(); }
// IDs are unsigned in memory but bound as signed 32-bit values. The bits survive: 4294967295 is
// written as -1, and the cast in LoadMapIcons turns it back.
int32_t Column(uint32_t v) { return static_cast<int32_t>(v); }

}  // namespace

CElectroMapView::CElectroMapView(IMapViewFrame& frame, tarvo::store::ConnectionHandle conn)
    : m_frame(frame), m_conn(std::move(conn))
{
    onCommand(kCmdMapLock, [this] {
        // Only unlocking asks for the configuration right; locking again is possible without it.
        if (m_locked && !m_frame.CheckRight(devicemodel::kRightDeviceConfig, true)) return;
        m_locked = !m_locked;
    });
    onUpdateCommandUI(kCmdMapLock, [this](ui::CmdUI& ui) { ui.setCheck(m_locked ? 1 : 0); });
    onCommand(kCmdMapFullScreen, [this] { ToggleFullScreen(); });
    onUpdateCommandUI(kCmdMapFullScreen, [this](ui::CmdUI& ui) { ui.setCheck(m_fullScreen ? 1 : 0); });
    // Deleting and editing work on m_current, which OnIconMenu sets before it opens the menu.
    // Without a shown map or a current icon they do nothing.
    onCommand(kCmdMapIconDelete, [this] {
        if (!m_map || !m_current || !m_frame.CheckRight(devicemodel::kRightDeviceConfig, true)) return;
        DeleteIcon(*m_map, *m_current);
    });
    onCommand(kCmdMapIconProperties, [this] {
        if (!m_map || !m_current || !m_frame.CheckRight(devicemodel::kRightDeviceConfig, true)) return;
        EditIconProperties(*m_current);
    });
}

// The window must go while this object is still whole: once the base destructor runs, virtual
// calls no longer reach this class's windowProc and its members are gone.
CElectroMapView::~CElectroMapView() { destroyWindow(); }

bool CElectroMapView::Create(ui::WindowHandle parent)
{
    // CS_DBLCLKS is what makes Windows-style button messages report a double-click; without it the
    // view would see two plain presses and ToggleZoom would never run from the mouse.
    ui::WindowClass view;
    view.name = QStringLiteral("TarvoMapView");
    view.style = ui::CS_DBLCLKS;
    ui::WindowClass::registerClass(view);
    ui::WindowClass icon;
    icon.name = QStringLiteral("TarvoMapIcon");
    icon.style = ui::CS_DBLCLKS;
    ui::WindowClass::registerClass(icon);
    // Clipping the children keeps Paint from drawing the plan over the icon windows.
    return create(view.name, QString(), ui::WS_CHILD | ui::WS_HSCROLL | ui::WS_VSCROLL | ui::WS_CLIPCHILDREN,
                  ui::Rect{}, parent, kWindowId);
}

void CElectroMapView::Message(int textId) { ui::messageBox(handle(), tr(textId), ui::MB_OK); }

// The cast relies on the map holding CDragIcon objects, as made by CreateIcon. An icon of another
// type in the same container would make it undefined behaviour.
CDragIcon* CElectroMapView::IconOf(devicemodel::EMapRecord& map, uint32_t deviceId) const
{
    const auto it = map.icons.find(deviceId);
    return it == map.icons.end() ? nullptr : static_cast<CDragIcon*>(it->second.get());
}

// Searches the shown map alone, so a message from an icon window of another map gives null and its
// handlers ignore it.
CDragIcon* CElectroMapView::IconOfWindow(ui::WindowHandle window) const
{
    if (!m_map) return nullptr;
    for (auto& [id, icon] : m_map->icons) {
        auto* drag = static_cast<CDragIcon*>(icon.get());
        if (drag->handle() == window) return drag;
    }
    return nullptr;
}

// The three pictures are loaded on first need and again when the skin number or folder differs
// from the cached pair, so making many icons does not reload them each time.
const std::array<QImage, 3>& CElectroMapView::IconBitmaps()
{
    std::pair<int, QString> skin{GetSkinNumber(), GetSkinFolder()};
    if (m_iconSkin != skin) {
        m_iconBitmaps = {LoadSkinBitmap(skinids::client::kMapIcon), LoadSkinBitmap(skinids::client::kMapIconPressed),
                         LoadSkinBitmap(skinids::client::kMapIconSelected)};
        m_iconSkin = std::move(skin);
    }
    return m_iconBitmaps;
}

// Needs the view's window, which becomes the parent of the icon's. The caller owns the result and
// must put it into the map's icons itself; null means the icon's window could not be created.
std::unique_ptr<CDragIcon> CElectroMapView::CreateIcon(uint32_t deviceId, const QString& name, const QString& label,
                                                       int x, int y, bool showName, ui::ColorRef color, int type,
                                                       uint32_t mapId)
{
    auto icon = std::make_unique<CDragIcon>();
    if (!icon->Create(handle(), m_nextIconId++)) return nullptr;
    icon->m_name = name;
    icon->m_iconType = type;
    icon->m_deviceId = deviceId;
    icon->m_showName = showName;
    icon->m_parentMapId = mapId;
    const std::array<QImage, 3>& bitmaps = IconBitmaps();
    icon->SetBitmaps(bitmaps[0], bitmaps[1], bitmaps[2]);
    icon->SetTextColor(color);
    icon->m_x = x;
    icon->m_y = y;
    icon->SetLabelText(label);
    // Comes after m_x and m_y are set, since the window position is worked out from them.
    PlaceIconWindow(*icon);
    return icon;
}

ui::Point CElectroMapView::ViewPlace(const CDragIcon& icon) const
{
    if (!m_zoomed) return {icon.m_x, icon.m_y};
    return {2 * icon.m_x + kZoomShift, 2 * icon.m_y + kZoomShift};
}

ui::Point CElectroMapView::StoredPlace(ui::Point onPlan) const
{
    if (!m_zoomed) return onPlan;
    // Integer division toward zero, as the place was always taken back.
    const auto back = [](int v, int limit) { return std::min(std::max((v + kZoomShift) / 2 - kZoomShift, 3), limit); };
    // The lower bound of 3 is applied first and the far limit last, so on a picture narrower than
    // 43 pixels the far limit wins.
    return {back(onPlan.x, m_picture.width() - kEdge), back(onPlan.y, m_picture.height() - kEdge)};
}

// The one step from a stored place to a window position: stored 100 with zoom on is 218 on the
// plan, and with the view scrolled by 50 the window goes to 168. It has to run again whenever the
// place, m_zoomed or m_scroll changes.
void CElectroMapView::PlaceIconWindow(CDragIcon& icon)
{
    const ui::Point at = ViewPlace(icon);
    icon.MoveTo(at.x - m_scroll.x, at.y - m_scroll.y);
}

// Reads the map's icon rows and creates their windows, whether or not the map is the one shown.
// ShowMap places them again later, under that map's own zoom.
void CElectroMapView::LoadMapIcons(devicemodel::EMapRecord& map)
{
    tarvo::store::Recordset rs;
    if (!tarvo::store::OpenRecordset(m_conn, rs, "SELECT * FROM [EMapElementInfo] WHERE ([ParentMapID] = ?)",
                                     {Column(map.ID)})) {
        Message(kTextDatabaseFailed);
        return;
    }
    for (rs.MoveFirst(); !rs.IsEOF(); rs.MoveNext()) {
        const auto id = static_cast<uint32_t>(rs.GetField("LinkObjID").AsInt32());
        const QString label = QString::fromStdU16String(devicemodel::WideFromUtf8(rs.GetField("IocnName").ToText()));
        auto icon = CreateIcon(id, label, label, rs.GetField("CX").AsInt32(), rs.GetField("CY").AsInt32(),
                               rs.GetField("Is_ShowName").AsInt32() != 0,
                               static_cast<ui::ColorRef>(rs.GetField("TextRGB").AsInt32()),
                               rs.GetField("IconType").AsInt32(), map.ID);
        // When two rows name the same device, the first one read stays and the later icon is
        // destroyed here.
        if (icon && !map.icons.count(id)) map.icons.emplace(id, std::move(icon));
    }
    rs.Close();
}

namespace {

// The map's picture (BMP, JPEG or GIF by content, within the reader's
// allocation limit); null when it cannot be read. Any thread.
QImage ReadMapPicture(const std::u16string& pictureName)
{
    // An empty name would otherwise resolve to the map folder itself.
    if (pictureName.empty()) return {};
    QFile file(QString::fromStdString((tarvo::paths::MapDir() / Utf8(QString::fromStdU16String(pictureName))).string()));
    if (!file.open(QIODevice::ReadOnly)) return {};
    QImageReader reader(&file);
    // The format is judged from the bytes, not the file name, so a PNG renamed to .bmp is still
    // refused below. This must be set before format() is asked.
    reader.setDecideFormatFromContent(true);
    // A static setting in Qt, so it applies to every QImageReader in the process from here on. A
    // picture that needs more memory fails to read and comes back null.
    reader.setAllocationLimit(kPictureLimitMb);
    const QByteArray format = reader.format();
    if (format != "bmp" && format != "jpeg" && format != "gif") return {};
    return reader.read();
}

}  // namespace

// Runs one read at a time. While one is busy the request is only noted in m_picturePending, and
// OnPictureLoaded starts it when the old result arrives; several quick map changes thus end in one
// read, for the map shown last.
void CElectroMapView::LoadMapPicture()
{
    if (!m_map) return;
    if (m_pictureLoader.busy()) {
        m_picturePending = true;
        return;
    }
    m_picturePending = false;
    // Kept across a follow-up read, so the cursor does not flicker between the two.
    if (!m_loadingCursor) m_loadingCursor.emplace(ui::WaitCursor::Kind::Background);
    // The worker gets its own copy of the name and never touches m_map, which may change or be
    // cleared while it reads. The serial is that of the moment the read starts and tells later
    // whether the result still fits.
    m_pictureLoader.run([name = m_map->pictureName](std::stop_token) { return ReadMapPicture(name); },
                        [this, serial = m_showSerial, fit = m_pictureFit](const QImage& picture) {
                            OnPictureLoaded(serial, picture, fit);
                        });
}

void CElectroMapView::OnPictureLoaded(uint64_t serial, const QImage& picture, bool fit)
{
    if (serial != m_showSerial) {
        // Another map was shown meanwhile: its picture has its turn now.
        if (m_picturePending) LoadMapPicture();
        else m_loadingCursor.reset();
        return;
    }
    m_loadingCursor.reset();
    // Taken and cleared even if there is no picture, so an old scroll request cannot fire after a
    // later load.
    const std::optional<uint32_t> scrollTo = std::exchange(m_scrollAfterLoad, std::nullopt);
    if (!m_map) return;
    devicemodel::EMapRecord& map = *m_map;
    if (!picture.isNull()) ApplyPicture(map, picture, fit);
    if (scrollTo) ScrollToIcon(map, *scrollTo);
}

// Order matters: m_zoomed and m_plan must be set before SetScrollBars, which uses both to set the
// ranges and move the icons.
void CElectroMapView::ApplyPicture(devicemodel::EMapRecord& map, const QImage& picture, bool fit)
{
    m_picture = picture;
    m_zoomed = (map.flags & kFlagZoomed) != 0;
    // Bits 8 to 15 of the flags hold the zoom factor in tenths: 20 gives 2.0, and a picture 400
    // pixels wide gets a plan of 800.
    const double scale = m_zoomed ? ((map.flags >> 8) & 0xFF) / 10.0 : 1.0;
    m_plan = ui::Size{static_cast<int>(m_picture.width() * scale), static_cast<int>(m_picture.height() * scale)};
    SetScrollBars();
    invalidate();
    // Stored positions stay inside the picture.
    for (auto& [id, base] : map.icons) {
        auto* icon = static_cast<CDragIcon*>(base.get());
        const int x = std::max(0, std::min(icon->m_x, m_picture.width() - kEdge));
        const int y = std::max(0, std::min(icon->m_y, m_picture.height() - kEdge));
        if (x != icon->m_x || y != icon->m_y) {
            icon->m_x = x;
            icon->m_y = y;
            // A corrected place is written back only when the caller of ShowMap asked for fit. On
            // a picture 800 wide, an icon stored at 790 moves to 760 either way.
            if (fit) UpdateIcon(*icon);
        }
        PlaceIconWindow(*icon);
    }
}

// With skip set, showing the map that is already up does nothing; without it the picture is read
// again. A ScrollToIcon call belongs after this one, because a waiting scroll request is dropped
// here.
void CElectroMapView::ShowMap(devicemodel::EMapRecord& map, int skip, int fit)
{
    if (skip && m_map == &map) return;
    if (m_map) {
        for (auto& [id, icon] : m_map->icons) static_cast<CDragIcon*>(icon.get())->ShowIcon(false);
        m_map->flags &= ~kFlagShown;
    }
    m_current = nullptr;
    m_map = &map;
    m_zoomed = (map.flags & kFlagZoomed) != 0;  // where its icons show
    // From here on the result of any read already running counts as stale.
    ++m_showSerial;
    m_pictureFit = fit != 0;
    m_scrollAfterLoad.reset();
    // The worker reads the picture while the icons are being shown.
    LoadMapPicture();
    for (auto& [id, base] : map.icons) {
        auto* icon = static_cast<CDragIcon*>(base.get());
        PlaceIconWindow(*icon);
        icon->ShowIcon(true);
    }
    map.flags |= kFlagShown;
}

void CElectroMapView::ClearMap()
{
    if (m_map)
        for (auto& [id, icon] : m_map->icons) static_cast<CDragIcon*>(icon.get())->ShowIcon(false);
    // Makes a running read stale, and with nothing pending its arrival just ends the wait cursor
    // instead of bringing a picture back into the empty view.
    ++m_showSerial;
    m_picturePending = false;
    m_scrollAfterLoad.reset();
    m_plan = ui::Size{};
    m_picture = QImage();
    m_map = nullptr;
    m_current = nullptr;
    SetScrollBars();
    invalidate();
}

// Sets both bars from m_plan and the client size, then moves the shown icons to match. Call it
// after any change of plan size, zoom or m_scroll.
void CElectroMapView::SetScrollBars()
{
    const ui::Rect client = getClientRect();
    for (int bar : {ui::SB_HORZ, ui::SB_VERT}) {
        ui::ScrollInfo si;
        si.min = 0;
        si.max = std::max(0, (bar == ui::SB_HORZ ? m_plan.cx : m_plan.cy) - 1);
        si.page = static_cast<unsigned>(std::max(0, bar == ui::SB_HORZ ? client.width() : client.height()));
        si.pos = bar == ui::SB_HORZ ? m_scroll.x : m_scroll.y;
        // The position handed back by the bar replaces m_scroll, so the two stay equal even when
        // the bar limits it.
        const int pos = setScrollInfo(bar, si);
        (bar == ui::SB_HORZ ? m_scroll.x : m_scroll.y) = pos;
    }
    if (m_map)
        for (auto& [id, icon] : m_map->icons) PlaceIconWindow(*static_cast<CDragIcon*>(icon.get()));
}

// Limits the position so that the plan's far edge stops at the client's: a plan of 1000 in a
// client of 600 scrolls from 0 to 400, and a plan smaller than the client stays at 0. An unchanged
// position returns early without a repaint.
void CElectroMapView::ScrollTo(ui::Point position)
{
    const ui::Rect client = getClientRect();
    position.x = std::clamp(position.x, 0, std::max(0, m_plan.cx - client.width()));
    position.y = std::clamp(position.y, 0, std::max(0, m_plan.cy - client.height()));
    if (position == m_scroll) return;
    m_scroll = position;
    SetScrollBars();
    invalidate();
}

// Leaves the view alone if the icon is already in sight, otherwise centres on it as far as the
// scroll range allows. Icons of a map that is not shown are ignored.
void CElectroMapView::ScrollToIcon(devicemodel::EMapRecord& map, uint32_t deviceId)
{
    CDragIcon* icon = IconOf(map, deviceId);
    if (!icon || &map != m_map) return;
    // The plan still has its old size during a read, so the scroll would be limited wrongly.
    // OnPictureLoaded calls back here with the noted device.
    if (m_pictureLoader.busy()) {
        m_scrollAfterLoad = deviceId;  // once the plan is in
        return;
    }
    const ui::Rect client = getClientRect();
    const ui::Point at = ViewPlace(*icon);
    // The icon's corner must lie at least 25 pixels short of the far edge: at scroll 100 in a
    // client 600 wide, places 101 to 674 count as visible.
    const bool insideX = at.x > m_scroll.x && at.x < m_scroll.x + client.width() - 25;
    const bool insideY = at.y > m_scroll.y && at.y < m_scroll.y + client.height() - 25;
    if (insideX && insideY) return;
    ScrollTo(ui::Point{at.x - client.width() / 2, at.y - client.height() / 2});
}

bool CElectroMapView::InsertIcon(const CDragIcon& icon)
{
    const bool ok = tarvo::store::ExecuteSql(
        m_conn,
        "INSERT INTO [EMapElementInfo] ([IconType], [ParentMapID], [LinkObjID], [TextRGB], [Is_ShowName], [CX], "
        "[CY], [IocnName], [Describe]) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
        {icon.m_iconType, Column(icon.m_parentMapId), Column(icon.m_deviceId), Column(icon.m_textColor),
         icon.m_showName ? 1 : 0, icon.m_x, icon.m_y, Utf8(icon.m_label.text), Utf8(icon.m_name)});
    if (!ok) Message(kTextDatabaseFailed);
    return ok;
}

// The row is found by device alone, which works because PlaceDevice lets a device sit on one map
// only.
void CElectroMapView::UpdateIcon(const CDragIcon& icon)
{
    if (!tarvo::store::ExecuteSql(
            m_conn,
            "UPDATE [EMapElementInfo] SET [IconType] = ?, [ParentMapID] = ?, [LinkObjID] = ?, [TextRGB] = ?, "
            "[Is_ShowName] = ?, [CX] = ?, [CY] = ?, [IocnName] = ?, [Describe] = ? WHERE [LinkObjID] = ?",
            {icon.m_iconType, Column(icon.m_parentMapId), Column(icon.m_deviceId), Column(icon.m_textColor),
             icon.m_showName ? 1 : 0, icon.m_x, icon.m_y, Utf8(icon.m_label.text), Utf8(icon.m_name),
             Column(icon.m_deviceId)}))
        Message(kTextDatabaseFailed);
}

void CElectroMapView::DeleteIcon(devicemodel::EMapRecord& map, CDragIcon& icon)
{
    // Copied first because erase destroys the icon that the reference points to; m_current is
    // cleared before that for the same reason.
    const uint32_t id = icon.m_deviceId;
    tarvo::store::ExecuteSql(m_conn, "DELETE FROM [EMapElementInfo] WHERE([LinkObjID] = ?)", {Column(id)});
    if (m_current == &icon) m_current = nullptr;
    if (IconOf(map, id) == &icon) {
        icon.DestroyIconWindow();
        map.icons.erase(id);
    }
}

// Takes a drop point in client pixels and either creates the icon, moves it, or refuses because
// the device is on another map. A locked map or a missing right ends it before anything changes.
void CElectroMapView::PlaceDevice(uint32_t deviceId, ui::Point p)
{
    if (!m_map) return;
    if (m_locked) {
        Message(kTextLocked);
        return;
    }
    if (!m_frame.CheckRight(devicemodel::kRightDeviceConfig, true)) return;
    // Keep the icon inside the plan and clear of its edges.
    if (m_scroll.x + p.x < 5) p.x += 3;
    if (m_scroll.y + p.y < 5) p.y += 3;
    // With a plan 1000 wide, scrolled by 200, a drop at 790 is pulled back to 755, plan place 955.
    // If that plan is a zoomed 500 pixel picture, StoredPlace makes it 468 and then limits it to
    // 460.
    p.x = std::min(p.x, m_plan.cx - m_scroll.x - kDropMargin);
    p.y = std::min(p.y, m_plan.cy - m_scroll.y - kDropMargin);
    // Applied last, so on a plan too small for the margin the icon lands at plan place 0 rather
    // than before it.
    p.x = std::max(p.x, -m_scroll.x);
    p.y = std::max(p.y, -m_scroll.y);

    devicemodel::EMapRecord* holder = m_frame.FindEMapOfElement(deviceId);
    const ui::Point place = StoredPlace(ui::Point{m_scroll.x + p.x, m_scroll.y + p.y});
    if (!holder) {
        const QString name = QString::fromStdU16String(m_frame.GetDeviceName(deviceId));
        auto icon = CreateIcon(deviceId, name, name, place.x, place.y, true, kNewLabelColour, 1, m_map->ID);
        if (!icon) return;
        icon->ShowIcon(true);
        CDragIcon* placed = icon.get();
        m_map->icons.emplace(deviceId, std::move(icon));
        InsertIcon(*placed);
    } else if (holder == m_map) {
        CDragIcon* icon = IconOf(*m_map, deviceId);
        icon->m_x = place.x;
        icon->m_y = place.y;
        PlaceIconWindow(*icon);
        UpdateIcon(*icon);
    } else {
        Message(kTextOnOtherMap);
    }
}

// Keeps the zoom in the map's flags as well as in m_zoomed, so it is still there when the map is
// shown again.
void CElectroMapView::ToggleZoom()
{
    if (!m_map) return;
    devicemodel::EMapRecord& map = *m_map;
    const bool zoomIn = (map.flags & kFlagZoomed) == 0;
    if (zoomIn) {
        // The old factor bits are cleared before the new factor is put in, otherwise the two would
        // mix.
        map.flags = (map.flags & ~0xFF00u) | kFlagZoomed | (kZoomFactorTimesTen << 8);
        m_plan = ui::Size{m_plan.cx * 2, m_plan.cy * 2};
    } else {
        map.flags &= ~(kFlagZoomed | 0xFF00u);
        m_plan = ui::Size{m_plan.cx / 2, m_plan.cy / 2};
    }
    m_zoomed = zoomIn;
    SetScrollBars();
    // After zooming out the old position may lie beyond the smaller plan; this brings it back in
    // range. It returns early when nothing moves, hence the separate invalidate.
    ScrollTo(m_scroll);
    invalidate();
}

void CElectroMapView::UnzoomAll(const std::list<std::unique_ptr<devicemodel::EMapRecord>>& maps)
{
    // The shown map goes through ToggleZoom because its plan, bars and icons must shrink too. For
    // the others the flags are enough, as ShowMap reads them.
    for (const auto& map : maps) {
        if (!(map->flags & kFlagZoomed)) continue;
        if (map.get() == m_map) {
            ToggleZoom();
            continue;
        }
        map->flags &= ~(kFlagZoomed | 0xFF00u);
    }
}

void CElectroMapView::Paint()
{
    ui::Dc* dc = beginPaint();
    if (!dc) return;
    const ui::Rect client = getClientRect();
    const ui::Rect plan{-m_scroll.x, -m_scroll.y, m_plan.cx - m_scroll.x, m_plan.cy - m_scroll.y};
    dc->fillSolidRect(client, kBackground);
    // The whole picture is stretched into the plan rectangle, so zoom needs no second, enlarged
    // image.
    if (!m_picture.isNull() && m_plan.cx > 0 && m_plan.cy > 0)
        dc->drawImage(plan, m_picture, ui::Rect{0, 0, m_picture.width(), m_picture.height()}, true);
    endPaint();
}

void CElectroMapView::OnLeftDown(ui::Point p)
{
    setCapture();
    m_panning = true;
    m_last = p;
}

// An icon drag takes precedence over panning. Both end through OnLeftUp when the pointer goes too
// far, just as if the button had been released.
void CElectroMapView::OnMouseMove(ui::Point p)
{
    if (m_dragging && m_current) {
        ui::setCursor(ui::Cursor(Qt::PointingHandCursor));
        if (p.x >= kDragBorder + 1 && p.y >= kDragBorder + 1 && m_scroll.x + kDragBorder + p.x < m_plan.cx &&
            m_scroll.y + kDragBorder + p.y < m_plan.cy) {
            // Subtracting the grab point keeps the icon under the pointer where it was picked up.
            // Only memory changes here; the row is written once, when the drag ends.
            const ui::Point place = StoredPlace(ui::Point{m_scroll.x + p.x - m_grab.x, m_scroll.y + p.y - m_grab.y});
            m_current->m_x = place.x;
            m_current->m_y = place.y;
            PlaceIconWindow(*m_current);
        } else {
            OnLeftUp();
        }
        return;
    }
    if (!m_panning) return;
    const ui::Rect client = getClientRect();
    if (!client.contains(p)) {
        OnLeftUp();
        return;
    }
    ui::setCursor(ui::Cursor(Qt::PointingHandCursor));
    // The plan follows the pointer: moving from 300 to 280 raises the scroll position by 20.
    // m_last then advances, so each move counts only its own step.
    ScrollTo(ui::Point{m_scroll.x + (m_last.x - p.x), m_scroll.y + (m_last.y - p.y)});
    m_last = p;
}

// Ends a pan or a drag and is harmless when neither is running. A drag whose m_current has been
// cleared meanwhile saves nothing.
void CElectroMapView::OnLeftUp()
{
    if (getCapture() == handle()) releaseCapture();
    if (m_panning) {
        m_panning = false;
        ui::setCursor(ui::Cursor());
    }
    if (m_dragging) {
        m_dragging = false;
        if (m_current) {
            m_current->invalidate();
            UpdateIcon(*m_current);
        }
    }
}

void CElectroMapView::OnScroll(int bar, int code)
{
    ui::ScrollInfo si;
    getScrollInfo(bar, si);
    const int page = static_cast<int>(si.page);
    int pos = si.pos;
    switch (code) {
    case ui::SB_LINEUP: pos -= kLineStep; break;
    case ui::SB_LINEDOWN: pos += kLineStep; break;
    case ui::SB_PAGEUP: pos -= page; break;
    case ui::SB_PAGEDOWN: pos += page; break;
    case ui::SB_THUMBTRACK:
    case ui::SB_THUMBPOSITION: pos = si.trackPos; break;
    case ui::SB_TOP: pos = 0; break;
    // Lies past the last valid position; ScrollTo cuts it down.
    case ui::SB_BOTTOM: pos = si.max; break;
    default: return;
    }
    ScrollTo(bar == ui::SB_HORZ ? ui::Point{pos, m_scroll.y} : ui::Point{m_scroll.x, pos});
}

// The dialog works on a copied record, so Cancel leaves the icon untouched. On OK the row and an
// operation log entry are written even if no value differs.
void CElectroMapView::EditIconProperties(CDragIcon& icon)
{
    EMapElementRecord record;
    record.LinkObjID = icon.m_deviceId;
    record.IconType = icon.m_iconType;
    record.Is_ShowName = icon.m_showName;
    record.TextRGB = icon.m_textColor;
    record.IocnName = icon.m_label.text;
    record.Describe = icon.m_name;
    CIconProperty dialog(handle(), record, QString::fromStdU16String(m_frame.GetDeviceName(icon.m_deviceId)));
    if (dialog.doModal() != ui::IDOK) return;
    if (dialog.ShowName() != icon.m_showName) icon.SetShowName(dialog.ShowName());
    if (dialog.LabelText() != icon.m_label.text) icon.SetLabelText(dialog.LabelText());
    if (dialog.Color() != icon.m_textColor) icon.SetTextColor(dialog.Color());
    UpdateIcon(icon);

    devicemodel::OperationLogRecord entry;
    entry.time = static_cast<int64_t>(std::time(nullptr));
    entry.user = m_frame.OperationLog().LoggedInUser();
    entry.operation = tr(kTextModify).toStdU16String();
    entry.detail = entry.operation + u" " + tr(kTextIconProperties).toStdU16String();
    m_frame.OperationLog().WriteOperationLog(entry, kMailKindEMap);
}

// The position picks one popup of the shared context menu. Its commands go to this window, where
// the handlers from the constructor take them.
void CElectroMapView::TrackMenu(int position)
{
    CMenuEx menu;
    menu.m_bPopup = true;
    if (!menu.LoadMenu(kMenuContext)) return;
    CLanguage2::instance()->TranslateMenu(*menu.GetMenu(), kMenuContext);
    CMenuEx* popup = menu.GetSubMenu(position);
    if (!popup) return;
    const ui::Point at = ui::getCursorPos();
    ui::trackPopupMenu(*popup->GetMenu(), ui::TPM_RIGHTBUTTON, at.x, at.y, handle());
}

void CElectroMapView::ToggleFullScreen()
{
    if (m_fullScreen) {
        m_fullScreen = false;
        m_frame.LeaveMapFullScreen();
        return;
    }
    // The frame may refuse, in which case the view stays as it was and takes no focus.
    m_fullScreen = m_frame.EnterMapFullScreen();
    // Esc comes to the view to end it.
    if (m_fullScreen) setFocus();
}

void CElectroMapView::OnIconDoubleClick(CDragIcon* icon)
{
    // An unlocked map is being edited: its icons do not open video.
    if (!icon || !m_locked) return;
    m_current = icon;
    m_frame.ShowDevicePopup(icon->m_deviceId, ui::getCursorPos());
}

// Esc is consumed only in full screen; otherwise it goes the normal way.
bool CElectroMapView::preTranslateMessage(ui::Msg& msg)
{
    if (m_fullScreen && msg.message == ui::WM_KEYDOWN && msg.wParam == ui::WParam(ui::VK_ESCAPE)) {
        ToggleFullScreen();
        return true;
    }
    return Wnd::preTranslateMessage(msg);
}

void CElectroMapView::OnIconMenu(CDragIcon* icon)
{
    if (!icon) return;
    m_current = icon;
    icon->invalidate();
    TrackMenu(kPopupIcon);
}

ui::LResult CElectroMapView::windowProc(ui::MsgId message, ui::WParam w, ui::LParam l)
{
    switch (message) {
    case ui::WM_CREATE: {
        const ui::LResult r = Wnd::windowProc(message, w, l);
        if (r == -1) return r;
        ui::DropTarget::registerDevices(
            handle(),
            [this](uint32_t id, ui::Point) {
                // Only camera channels and IP cameras are accepted as drops, so servers and
                // recorders cannot be put on a map this way.
                const int type = m_frame.DeviceType(id);
                return type == devicemodel::kDeviceChannel || type == devicemodel::kDeviceIpCamera;
            },
            [this](uint32_t id, ui::Point at) { PlaceDevice(id, at); });
        return r;
    }
    case ui::WM_SIZE:
        // A larger client can leave the old position beyond the new range, so it is limited again
        // after the bars are set.
        SetScrollBars();
        ScrollTo(m_scroll);
        break;
    case ui::WM_ERASEBKGND:
        // Paint fills the whole client area itself; erasing first would only add flicker.
        return 1;
    case ui::WM_PAINT:
        Paint();
        return 0;
    case ui::WM_HSCROLL:
    case ui::WM_VSCROLL:
        OnScroll(message == ui::WM_HSCROLL ? ui::SB_HORZ : ui::SB_VERT, ui::loWord(w));
        return 0;
    case ui::WM_MOUSEWHEEL:
        // One notch is 120 and moves three lines, 60 pixels: a delta of -240 scrolls down by 120.
        ScrollTo(ui::Point{m_scroll.x, m_scroll.y - static_cast<int16_t>(ui::hiWord(w)) / 120 * 3 * kLineStep});
        return 0;
    case ui::WM_MOUSEACTIVATE:
        setFocus();
        break;
    case ui::WM_LBUTTONDOWN:
        OnLeftDown(ui::pointFromLParam(l));
        return 0;
    case ui::WM_MOUSEMOVE:
        OnMouseMove(ui::pointFromLParam(l));
        return 0;
    case ui::WM_LBUTTONUP:
        OnLeftUp();
        return 0;
    case ui::WM_LBUTTONDBLCLK:
        ToggleZoom();
        return 0;
    case ui::WM_RBUTTONDOWN:
        TrackMenu(kPopupView);
        return 0;
    case kMsgPlaceDevice:
        // The point is packed as two signed 16-bit halves; the casts keep negative coordinates
        // negative.
        PlaceDevice(static_cast<uint32_t>(l), ui::Point{static_cast<int16_t>(ui::loWord(w)), static_cast<int16_t>(ui::hiWord(w))});
        return 0;
    case CDragIcon::kMsgPressed:
        // A press moves an icon only on an unlocked map. The view takes the capture, so the
        // following moves and the release arrive here and not at the icon's window.
        if (CDragIcon* icon = IconOfWindow(ui::handleFromU32(static_cast<std::uint32_t>(w))); icon && !m_locked) {
            m_grab = ui::Point{static_cast<int>(l & 0xFFFF), static_cast<int>((l >> 16) & 0xFFFF)};
            m_current = icon;
            // Puts the pointer back on the grabbed spot, so the first move does not make the icon
            // jump.
            ui::setCursorPos(icon->clientToScreen(m_grab));
            setCapture();
            m_dragging = true;
            icon->invalidate();
        }
        return 0;
    case CDragIcon::kMsgDoubleClicked:
        OnIconDoubleClick(IconOfWindow(ui::handleFromU32(static_cast<std::uint32_t>(w))));
        return 0;
    case CDragIcon::kMsgRightClicked:
        OnIconMenu(IconOfWindow(ui::handleFromU32(static_cast<std::uint32_t>(w))));
        return 0;
    default:
        // Messages that do not belong to the device menu give no result and go on to the base
        // class.
        if (const auto result = sharedwindows::RouteDeviceMenuMessage(message, w, l, *this)) return *result;
        break;
    }
    return Wnd::windowProc(message, w, l);
}

}  // namespace client
