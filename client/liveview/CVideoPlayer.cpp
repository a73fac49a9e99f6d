/*
 * Shows one device's live picture as a framed window with two children, a video surface and a bar
 * of five buttons. Clicks, menus and drops are passed as messages to the parent pane window, which
 * carries out the work, while the player reads the outcome back from the device's state. SetDevice
 * only attaches a device that is started elsewhere; the per-player patrol is the one place here
 * that starts views itself, through the pane set. Most changes end in LayoutSurface, which places
 * both children, so the surface and bar have no size of their own until it has run.
 */
#include "client/liveview/CVideoPlayer.h"

#include <QWidget>
#include <algorithm>
#include <cstdlib>

#include "client/liveview/CVideoPane.h"
#include "client/liveview/CVideoPaneSet.h"
#include "client/liveview/CWindowScroller.h"
#include "client/liveview/LiveViewFrame.h"
#include "devicemodel/CIDevice.h"
#include "devlink/devlink.h"
#include "skinids/Client.h"
#include "textids/Client.h"
#include "toolkit/Skin.h"
#include "toolkit/Translate.h"
#include "ui/Dc.h"
#include "ui/DropTarget.h"
#include "ui/Post.h"
#include "ui/WidgetVideoSink.h"
#include "ui/WindowClass.h"

namespace client {

namespace {

constexpr const char* kPlayerClass = "TarvoVideoPlayer";
constexpr const char* kSurfaceClass = "TarvoVideoSurface";
constexpr const char* kBarClass = "TarvoPlayerBar";
constexpr int kBarHeight = 20;

// Run by each player's Create. The static initialiser makes the registration happen once per
// process, however many players are made.
void RegisterClasses()
{
    static const bool done = [] {
        ui::WindowClass::registerClass({QString::fromLatin1(kPlayerClass), ui::CS_DBLCLKS, Qt::ArrowCursor, {}});
        ui::WindowClass::registerClass({QString::fromLatin1(kSurfaceClass), ui::CS_DBLCLKS, Qt::ArrowCursor, {}});
        ui::WindowClass::registerClass({QString::fromLatin1(kBarClass), ui::CS_DBLCLKS, Qt::ArrowCursor, {}});
        return true;
    }();
    (void)done;
}

// The halves are read as signed 16-bit numbers because a captured mouse can report points left of
// or above the window. A low word of 0xFFFB must come out as -5, not 65531.
ui::Point PointOf(ui::LParam l) { return {int16_t(ui::loWord(l)), int16_t(ui::hiWord(l))}; }

// The state of the device's live stream.
int32_t LiveState(devicemodel::CIDevice* device) { return device->GetClientState(device->GetLiveStreamIndex()); }

}  // namespace

// Parent name, a space, then the device name, such as "Hall Door". Without a parent the space
// stays in front, and a null device gives an empty string, which UpdateButtons relies on for an
// empty player.
QString DeviceCaption(devicemodel::CIDevice* device)
{
    if (!device)
        return {};
    const devicemodel::CIDevice* parent = device->GetParent();
    const QString parentName = parent ? QString::fromStdU16String(parent->GetName()) : QString();
    return parentName + QLatin1Char(' ') + QString::fromStdU16String(device->GetName());
}

// ---- CMyStatic

bool CMyStatic::Create(ui::WindowHandle parent)
{
    // Created with an empty rectangle; LayoutSurface gives the surface its place. The sink is made
    // from this window, so it has to wait until the window exists.
    if (!create(QString::fromLatin1(kSurfaceClass), QString(), ui::WS_CHILD | ui::WS_VISIBLE, ui::Rect{}, parent, 2))
        return false;
    m_sink = ui::WidgetVideoSink::create(*this);
    return true;
}

// The flag is cleared even when no device is attached, so IsZoomed cannot stay set on an empty
// player.
void CMyStatic::CancelAreaZoom()
{
    m_zoomed = 0;
    if (devicemodel::CIDevice* device = m_player.Device()) {
        device->SetLocalRect(0, 0, 0, 0);
        device->ShowLocalRect(0);
    }
}

void CMyStatic::Paint()
{
    ui::Dc* dc = beginPaint();
    if (!dc)
        return;
    const ui::Rect client = getClientRect();
    devicemodel::CIDevice* device = m_player.Device();
    // The background is filled only when the sink has not painted a picture, which avoids drawing
    // the area twice for each frame. WM_ERASEBKGND is suppressed for the same area, so this fill
    // is what covers old content.
    if (!device || !m_sink || !m_sink->paint(*dc, client))
        dc->fillSolidRect(client, kEmptyColour);
    if (device) {
        int text = 0;
        switch (LiveState(device)) {
        case devicemodel::kClientConnecting: text = 258; break;
        case devicemodel::kClientUnauthorized: text = 264; break;
        case devicemodel::kClientLost:
        case devicemodel::kClientGaveUp: text = 259; break;
        default: break;
        }
        if (text) {
            dc->setBkMode(ui::TRANSPARENT);
            // The text is not measured: it starts a fixed 40 pixels left of the middle, at x 120
            // in a surface 320 wide.
            dc->textOut(client.width() / 2 - 40, client.height() / 2, tr(text));
        }
    }
    endPaint();
}

// Area selection runs from button down to button up with the mouse captured, and m_selecting tells
// the moves of a drag from ordinary ones. It can only begin while the surface has the notify
// style, since otherwise the hit test lets the mouse through.
ui::LResult CMyStatic::windowProc(ui::MsgId message, ui::WParam w, ui::LParam l)
{
    switch (message) {
    case ui::WM_NCHITTEST:
        // Without the notify style the mouse goes to the player.
        return (getStyle() & ui::SS_NOTIFY) ? ui::HTCLIENT : ui::HTTRANSPARENT;
    case ui::WM_ERASEBKGND:
        return 1;
    case ui::WM_PAINT:
        Paint();
        return 0;
    case ui::WM_LBUTTONDOWN:
        // A second press during a drag is ignored, so the starting corner stays where the drag
        // began.
        if (!m_selecting) {
            const ui::Point p = PointOf(l);
            m_startX = p.x;
            m_startY = p.y;
            m_selecting = 1;
            setCapture();
        }
        return 0;
    case ui::WM_MOUSEMOVE:
        if (m_selecting)
            if (devicemodel::CIDevice* device = m_player.Device()) {
                const ui::Point p = PointOf(l);
                // Width and height are signed: a drag up or to the left passes negative extents.
                // The rectangle follows each move and is not set again on release.
                device->SetLocalRect(m_startX, m_startY, p.x - m_startX, p.y - m_startY);
            }
        return 0;
    case ui::WM_LBUTTONUP:
        if (m_selecting) {
            m_selecting = 0;
            releaseCapture();
            const ui::Point p = PointOf(l);
            const int width = p.x - m_startX;
            const int height = p.y - m_startY;
            // Extents are compared by size so that a drag in any direction counts: from (200,150)
            // to (80,60) gives -120 and -90, judged as 120 and 90. A smaller movement is taken as
            // a plain click and does not switch the zoom on.
            if (std::abs(width) >= kMinZoomExtent && std::abs(height) >= kMinZoomExtent) {
                m_zoomed = 1;
                if (devicemodel::CIDevice* device = m_player.Device())
                    device->ShowLocalRect(1);
            }
        }
        return 0;
    case ui::WM_LBUTTONDBLCLK:
        // Posted, not sent, so this handler has returned before the pane acts on the double click.
        ui::post(m_player.getParent(), kMsgPlayerDblClk, reinterpret_cast<ui::WParam>(&m_player), 0);
        return 0;
    case ui::WM_RBUTTONDOWN:
        ui::sendMessage(m_player.getParent(), kMsgPlayerMenu, reinterpret_cast<ui::WParam>(&m_player), l);
        return 0;
    default:
        return Wnd::windowProc(message, w, l);
    }
}

// ---- CPlayerButton

void CPlayerButton::Draw(ui::Dc& dc) const
{
    const ui::Rect r = Rect();
    if (enabled) {
        const ui::Rect outer{r.left - 2, r.top - 2, r.right + 2, r.bottom + 2};
        if (pressed)
            dc.draw3dRect(outer, ui::sysColor(ui::COLOR_BTNSHADOW), ui::sysColor(ui::COLOR_BTNHIGHLIGHT));
        else if (hover)
            dc.draw3dRect(outer, ui::sysColor(ui::COLOR_BTNHIGHLIGHT), ui::sysColor(ui::COLOR_BTNSHADOW));
    }
    if (checked)
        dc.draw3dRect({r.left - 1, r.top - 1, r.right + 1, r.bottom + 1}, 0, 0);
    if (!bitmap.isNull())
        dc.drawImage(r, bitmap, {0, 0, bitmap.width(), bitmap.height()}, true);
}

// ---- CPlayerBar

bool CPlayerBar::Create(ui::WindowHandle parent)
{
    if (!create(QString::fromLatin1(kBarClass), QString(), ui::WS_CHILD | ui::WS_VISIBLE, ui::Rect{}, parent, 3))
        return false;
    // One tool tip serves the whole bar. Its text is replaced as the pointer moves between
    // buttons, starting out empty here.
    m_tip.create(handle(), ui::TTS_ALWAYSTIP);
    m_tip.addTool(handle(), QString());
    static constexpr int kX[] = {3, 20, 40, 60, 80};
    static constexpr int kImage[] = {47, 45, 46, 44, 48};
    for (int i = 0; i < 5; ++i) {
        CPlayerButton& b = m_buttons[size_t(i)];
        b.bar = this;
        b.x = kX[i];
        b.y = 3;
        b.bitmap = LoadSkinBitmap(kImage[i]);
    }
    return true;
}

// Gives the text for what a click would do now, so it has to be asked again after every change of
// the checked state. The stop button changes its text when the player is empty but remembers a
// last device, the same case in which Act sends kMsgBarPlay.
QString CPlayerBar::TipOf(int button) const
{
    const bool on = m_buttons[size_t(button)].checked != 0;
    switch (button) {
    case kStop: return tr(!m_player.Device() && m_player.LastDevice() ? 32824 : 205);
    case kRecord: return tr(on ? 206 : 207);
    case kSnapshot: return tr(textids::client::kSnapshot208);
    case kAudio: return tr(on ? 210 : 209);
    default: return tr(on ? 241 : 240);
    }
}

void CPlayerBar::SetButtonState(int button, int state)
{
    m_buttons[size_t(button)].checked = state;
    RepaintButton(button);
}

void CPlayerBar::RepaintButton(int button)
{
    const ui::Rect r = m_buttons[size_t(button)].Rect();
    invalidateRect({r.left - 2, r.top - 2, r.right + 2, r.bottom + 2}, false);
}

// Does what a mouse click on the record button does, for callers without a mouse event. The tip is
// updated after Act because the checked state may have changed by then.
void CPlayerBar::ClickRecord()
{
    Act(kRecord);
    m_tip.activate(false);
    m_tip.updateTipText(TipOf(kRecord), handle());
}

// Messages are sent, not posted, so the pane has finished with the command when this returns and
// callers can read the new button state. Stop also works on a device that is not viewing; the
// other buttons do nothing then.
void CPlayerBar::Act(int button)
{
    devicemodel::CIDevice* device = m_player.Device();
    const ui::WindowHandle pane = m_player.getParent();
    const auto w = reinterpret_cast<ui::WParam>(device);
    if (button == kStop) {
        if (device)
            ui::sendMessage(pane, kMsgBarStop, w, 0);
        else if (devicemodel::CIDevice* last = m_player.LastDevice())
            ui::sendMessage(pane, kMsgBarPlay, reinterpret_cast<ui::WParam>(last),
                            reinterpret_cast<ui::LParam>(&m_player));
        return;
    }
    if (!device || !device->IsViewing())
        return;
    // Indexed by button number. The first entry is a placeholder, as kStop has already returned
    // above.
    static constexpr ui::MsgId kMessage[] = {0, kMsgBarRecord, kMsgBarSnapshot, kMsgBarAudio, kMsgBarTalk};
    ui::sendMessage(pane, kMessage[button], w, 0);
}

void CPlayerBar::Paint()
{
    ui::Dc* dc = beginPaint();
    if (!dc)
        return;
    const ui::Rect client = getClientRect();
    const QImage background = LoadSkinBitmap(skinids::client::kPlayerBar);
    if (background.isNull())
        dc->fillSolidRect(client, ui::sysColor(ui::COLOR_BTNFACE));
    else
        dc->drawImage(client, background, {0, 0, background.width(), background.height()});
    for (const CPlayerButton& b : m_buttons)
        b.Draw(*dc);
    ui::LogFont font;
    font.face = QStringLiteral("Tahoma");
    font.height = 11;  // 8.5 points
    dc->selectFont(font);
    dc->setBkMode(ui::TRANSPARENT);
    dc->textOut(100, 3, m_caption);
    endPaint();
}

// Updates hover state and repaints only the buttons that changed. Leaving a hovered button also
// clears its press, so dragging off it drops the click.
void CPlayerBar::MouseMove(ui::Point p)
{
    bool changed = false;
    bool over = false;
    for (int i = 0; i < 5; ++i) {
        CPlayerButton& b = m_buttons[size_t(i)];
        const bool inside = b.Rect().contains(p);
        over = over || inside;
        if (inside != (b.hover != 0)) {
            b.hover = inside ? 1 : 0;
            if (!inside)
                b.pressed = 0;
            RepaintButton(i);
            m_tip.updateTipText(TipOf(i), handle());
            changed = true;
        }
    }
    if (changed) {
        // Capture is held while the pointer is over a button, because otherwise no move would
        // arrive once it left the bar and the button would stay highlighted. It is given up as
        // soon as the pointer is over none.
        if (over)
            setCapture();
        else if (getCapture() == handle())
            releaseCapture();
    }
    m_tip.activate(over);
}

ui::LResult CPlayerBar::windowProc(ui::MsgId message, ui::WParam w, ui::LParam l)
{
    switch (message) {
    case ui::WM_ERASEBKGND:
        return 1;
    case ui::WM_PAINT:
        Paint();
        return 0;
    case ui::WM_MOUSEMOVE:
        MouseMove(PointOf(l));
        return 0;
    case ui::WM_LBUTTONDOWN:
    case ui::WM_LBUTTONDBLCLK:
        for (int i = 0; i < 5; ++i)
            if (m_buttons[size_t(i)].Rect().contains(PointOf(l))) {
                m_buttons[size_t(i)].pressed = 1;
                RepaintButton(i);
                setCapture();
                // With CS_DBLCLKS the second press of a quick pair arrives as a double click. It
                // is completed at once as a click of its own; the real button up that follows
                // finds no pressed button and does nothing.
                if (message == ui::WM_LBUTTONDBLCLK)
                    return windowProc(ui::WM_LBUTTONUP, w, l);
                break;
            }
        return 0;
    case ui::WM_LBUTTONUP:
        for (int i = 0; i < 5; ++i) {
            CPlayerButton& b = m_buttons[size_t(i)];
            if (!b.pressed)
                continue;
            const bool inside = b.Rect().contains(PointOf(l));
            b.hover = inside ? 1 : 0;
            if (!inside && getCapture() == handle())
                releaseCapture();
            // The press is cleared before Act, since the pane's handler runs inside that call and
            // may cause the bar to repaint.
            b.pressed = 0;
            RepaintButton(i);
            Act(i);  // whether or not the pointer is still over it
            // These three have a tip that depends on the checked state, so it is fetched again
            // after Act.
            if (i == kRecord || i == kAudio || i == kTalk) {
                m_tip.activate(false);
                m_tip.updateTipText(TipOf(i), handle());
            }
            break;
        }
        return 0;
    default:
        return Wnd::windowProc(message, w, l);
    }
}

// ---- CPlayerDropTarget

bool CPlayerDropTarget::Register()
{
    return ui::DropTarget::registerDevices(
               m_player.handle(), [this](uint32_t id, ui::Point) { return CanDrop(id); },
               [this](uint32_t id, ui::Point) { Drop(id); }) != nullptr;
}

// Only channels and IP cameras can be shown. An ID that the frame no longer knows is refused as
// well.
bool CPlayerDropTarget::CanDrop(uint32_t deviceId) const
{
    const devicemodel::CIDevice* device = m_player.Pane().Frame().FindDevice(deviceId);
    return device && (device->GetType() == devicemodel::kDeviceChannel || device->GetType() == devicemodel::kDeviceIpCamera);
}

// Patrol is checked first, so during a patrol the user gets the message whatever was dropped. The
// device is then looked up afresh by ID, as it may have gone since the drag began, and CanDrop
// ensures that the pane is not sent a null device.
bool CPlayerDropTarget::Drop(uint32_t deviceId)
{
    ILiveViewFrame& frame = m_player.Pane().Frame();
    if (frame.PlayMode() == kPlayPatrolPane || frame.PlayMode() == kPlayPatrolPlayer) {
        frame.ShowMessage(211);
        return false;
    }
    if (!CanDrop(deviceId))
        return false;
    ui::sendMessage(m_player.getParent(), kMsgDropDevice, reinterpret_cast<ui::WParam>(frame.FindDevice(deviceId)),
                    reinterpret_cast<ui::LParam>(&m_player));
    return true;
}

// ---- CVideoPlayer

CVideoPlayer::CVideoPlayer(CVideoPane& pane) : m_pane(pane) {}

// The window is destroyed in the destructor body, while the surface and bar members still exist;
// members are destroyed only after it, and the child windows belong to them.
CVideoPlayer::~CVideoPlayer() { destroyWindow(); }

bool CVideoPlayer::Create(ui::WindowHandle parent, int id)
{
    RegisterClasses();
    // Made without WS_VISIBLE, so the creator decides when the player appears. WS_CLIPCHILDREN
    // keeps Paint from drawing over the video and the bar.
    return create(QString::fromLatin1(kPlayerClass), QString(), ui::WS_CHILD | ui::WS_CLIPCHILDREN, ui::Rect{}, parent,
                  id);
}

uint32_t CVideoPlayer::SurfaceWindow() const { return ui::toU32(m_surface.handle()); }

QString CVideoPlayer::CaptionOf(devicemodel::CIDevice* device) const { return DeviceCaption(device); }

// Attaches a device, or empties the player when given null, and brings caption, record button and
// layout into line. It starts and stops no view, and leaves the audio and talk buttons to
// UpdateButtons.
void CVideoPlayer::SetDevice(devicemodel::CIDevice* device)
{
    m_device = device;
    // Both pointers move together here, so after SetDevice(nullptr) there is nothing to play
    // again. PatrolPlayerStep clears m_device alone, which keeps the last device.
    m_lastDevice = device;
    if (!device) {
        m_bar.SetButtonState(CPlayerBar::kRecord, 0);
        m_bar.SetCaption({});
        m_bar.invalidate();
        m_surface.invalidate();
        return;
    }
    // m_device must already be set at this point, because UpdateCaption ignores any device but the
    // attached one.
    if (LiveState(device) != devicemodel::kClientRunning)
        UpdateCaption(device);
    else if (device->IsViewing())
        LayoutSurface();
    m_bar.SetButtonState(CPlayerBar::kRecord, device->IsRecording() ? 1 : 0);
    m_bar.SetCaption(CaptionOf(device));
    m_bar.invalidate();
    m_surface.invalidate();
}

// May be called for a device this player has stopped showing, for instance when a delayed start
// completes; such calls are dropped.
void CVideoPlayer::UpdateCaption(devicemodel::CIDevice* device)
{
    if (!device || device != m_device)
        return;
    m_bar.SetCaption(CaptionOf(device));
    m_bar.invalidate();
    LayoutSurface();
    m_surface.invalidate();
}

void CVideoPlayer::UpdateButtons()
{
    devicemodel::CIDevice* device = m_device;
    m_bar.SetButtonState(CPlayerBar::kRecord, device && device->IsRecording() ? 1 : 0);
    m_bar.SetButtonState(CPlayerBar::kAudio, device && device->IsAudioOn() ? 1 : 0);
    m_bar.SetButtonState(CPlayerBar::kTalk, device && device->IsTalkOn() ? 1 : 0);
    m_bar.SetCaption(CaptionOf(device));
    m_bar.invalidate();
}

// Fits the surface inside the one-pixel frame and above the bar. With aspect keeping on and stream
// size known, margins centre the picture. For a 402 by 322 client with the bar shown, 400 by 300
// is free; a 1280 by 720 stream gives r = 1.78, wider than 1.33, so my = (300 - 225) / 2 = 37 and
// the surface becomes 400 by 226 at (1,38). Without stream parameters it fills the free area.
void CVideoPlayer::LayoutSurface()
{
    if (handle() == ui::WindowHandle::None)
        return;
    const ui::Rect client = getClientRect();
    const int width = client.width() - 2;
    const int height = client.height() - (m_showPlayBar ? kBarHeight + 2 : 2);
    int mx = 0, my = 0;
    StreamInfo info{};
    if (m_defaultAspect && m_device && width > 0 && height > 0 && m_device->GetClientParam(&info) && info.height) {
        // A ratio set on the player wins over the stream's own, but only when both of its parts
        // are non-zero.
        const double r = (m_ratioWidth && m_ratioHeight) ? double(m_ratioWidth) / m_ratioHeight
                                                         : double(info.width) / info.height;
        if (double(width) / height > r)
            mx = int((width - height * r) / 2);
        else
            my = int((height - width / r) / 2);
    }
    m_surface.moveWindow(1 + mx, 1 + my, width - 2 * mx, height - 2 * my);
    // The bar takes over the side margins so that it lines up with the picture, but not the upper
    // and lower ones: it stays at the bottom edge.
    if (m_showPlayBar)
        m_bar.moveWindow(1 + mx, client.height() - (kBarHeight + 1), width - 2 * mx, kBarHeight);
}

// Only the four one-pixel edges are invalidated, so a change of selection does not repaint the
// video. Selecting a player that is already selected refreshes the frame's zoom label instead.
void CVideoPlayer::SetSelected(bool selected)
{
    if (selected != (m_selected != 0)) {
        const ui::Rect r = getClientRect();
        invalidateRect({r.left, r.top, r.right, r.top + 1}, false);
        invalidateRect({r.left, r.bottom - 1, r.right, r.bottom}, false);
        invalidateRect({r.left, r.top, r.left + 1, r.bottom}, false);
        invalidateRect({r.right - 1, r.top, r.right, r.bottom}, false);
    } else if (selected) {
        m_pane.Frame().RefreshZoomLabel(m_device);
    }
    m_selected = selected ? 1 : 0;
}

// Returns the display to its empty look without touching m_device. PatrolPlayerStep clears that
// pointer first, so that LayoutSurface does not size the surface for the device being left.
void CVideoPlayer::ResetDisplay()
{
    m_bar.SetButtonState(CPlayerBar::kRecord, 0);
    m_bar.SetButtonState(CPlayerBar::kAudio, 0);
    m_bar.SetButtonState(CPlayerBar::kTalk, 0);
    m_bar.SetCaption({});
    LayoutSurface();
    // Without this the last picture of the previous device could be painted again once another
    // device is attached.
    if (ui::WidgetVideoSink* sink = m_surface.Sink())
        sink->clear();
    m_surface.invalidate();
    m_bar.invalidate();
}

void CVideoPlayer::SetShowPlayBar(bool show)
{
    m_showPlayBar = show ? 1 : 0;
    m_bar.showWindow(show ? ui::SW_SHOW : ui::SW_HIDE);
    LayoutSurface();
}

void CVideoPlayer::SetDefaultAspect(bool on)
{
    m_defaultAspect = on ? 1 : 0;
    // Switching the setting either way also drops a fixed ratio, so the stream's own proportions
    // apply again.
    m_ratioHeight = m_ratioWidth = 0;
    LayoutSurface();
}

// The first fill survives only as the one-pixel frame that shows the selection. The inner fill is
// seen just where no child lies, such as the margins LayoutSurface leaves.
void CVideoPlayer::Paint()
{
    ui::Dc* dc = beginPaint();
    if (!dc)
        return;
    const ui::Rect client = getClientRect();
    dc->fillSolidRect(client, m_selected ? kSelectedColour : kPaneColour);
    const ui::Rect inside{1, 1, client.right - 1, client.bottom - 1};
    dc->fillSolidRect(inside, m_device && !m_device->IsViewing() ? kPaneColour : kEmptyColour);
    endPaint();
}

void CVideoPlayer::SendToPane(ui::MsgId message, ui::LParam l)
{
    ui::sendMessage(getParent(), message, reinterpret_cast<ui::WParam>(this), l);
}

ui::LResult CVideoPlayer::windowProc(ui::MsgId message, ui::WParam w, ui::LParam l)
{
    switch (message) {
    case ui::WM_CREATE:
        // Returning -1 makes the window's creation fail, so a player does not exist without its
        // surface and bar. A failed drop registration is tolerated.
        if (!m_surface.Create(handle()) || !m_bar.Create(handle()))
            return -1;
        m_dropTarget.Register();
        return 0;
    case ui::WM_SIZE:
        LayoutSurface();
        return 0;
    case ui::WM_ERASEBKGND:
        return 1;
    case ui::WM_PAINT:
        Paint();
        return 0;
    case ui::WM_LBUTTONDOWN:
        SetSelected(true);
        SendToPane(kMsgPlayerDown, l);
        return 0;
    case ui::WM_RBUTTONDOWN:
        SetSelected(true);
        SendToPane(kMsgPlayerMenu, l);
        return 0;
    case ui::WM_LBUTTONDBLCLK:
        SendToPane(kMsgPlayerDblClk, l);
        return 0;
    case ui::WM_MBUTTONDOWN:  // PTZ by mouse
        // The callback captures this player, so it must not run after the player is gone.
        CWindowScroller::Start(*this, [this](devicemodel::CIDevice& device, int32_t command) {
            m_pane.Frame().PtzCommand(device, command);
        });
        return 0;
    case ui::WM_TIMER:
        if (w == kPatrolTimer)
            PatrolPlayerStep(1);
        return 0;
    default:
        return Wnd::windowProc(message, w, l);
    }
}

// Escape cancels an area zoom in single mode and leaves full screen otherwise; in single mode it
// does not end full screen. The key is not consumed and still goes to the base class.
bool CVideoPlayer::preTranslateMessage(ui::Msg& msg)
{
    if (msg.message == ui::WM_KEYDOWN && msg.wParam == ui::WParam(ui::VK_ESCAPE)) {
        if (m_pane.SingleMode()) {
            if (m_surface.IsZoomed())
                m_surface.CancelAreaZoom();
        } else if (m_pane.FullScreen()) {
            m_pane.Frame().LeaveFullScreen(m_pane);
            m_pane.SetFullScreenFlag(false);
        }
    }
    return Wnd::preTranslateMessage(msg);
}

// ---- Per-player patrol

void CVideoPlayer::RestartPatrolTimer()
{
    // The delay is in seconds and is raised to at least one: 0 gives 1000 ms, 15 gives 15000.
    // Without a group no timer is set, so resuming a stopped patrol has no effect.
    if (m_patrolGroup)
        setTimer(kPatrolTimer, unsigned(std::max(1, m_patrolGroup->PatrolDelay)) * 1000U);
}

// The group is kept as a bare pointer and must live until StopPlayerPatrol. The first step is made
// at once, from the index left behind: -1 after a stop, which leads to member 0.
void CVideoPlayer::StartPlayerPatrol(devicemodel::GroupSlot* group)
{
    m_patrolGroup = group;
    m_patrolState = 0;
    PatrolPlayerStep(1);
    RestartPatrolTimer();
}

// Moves to the next member (1) or the previous one (0), wrapping at both ends: with three members,
// 2 goes on to 0 and 0 goes back to 2. Direction 2 is accepted but stays where it is. Returns the
// index, or -1 for a bad direction, no group or a member whose device is not found.
int32_t CVideoPlayer::PatrolPlayerStep(int32_t direction)
{
    if (direction > 2 || direction < 0 || !m_patrolGroup)
        return -1;
    const int n = int(m_patrolGroup->members.size());
    int next = m_patrolIndex;
    if (n > 0) {
        if (direction == 1)
            next = m_patrolIndex + 1 >= n ? 0 : m_patrolIndex + 1;
        else if (direction == 0)
            next = m_patrolIndex <= 0 ? n - 1 : m_patrolIndex - 1;
    }
    // An empty group, or one with a single member already shown, ends here, so its picture is not
    // interrupted at every tick.
    if (next == m_patrolIndex)
        return next;
    // The old device is only detached from the surface; its view is not stopped here. When its
    // turn comes round again it may still be viewing and just needs the surface handed back.
    if (m_device)
        m_device->SetLiveWindow(0);
    m_device = nullptr;
    ResetDisplay();
    devicemodel::CIDevice* device = m_pane.Frame().FindDevice(m_patrolGroup->members[size_t(next)]);
    if (!device) {
        // The index advances past a device that is gone, so the next step tries the following
        // member and not the same one again.
        m_patrolIndex = next;
        return -1;
    }
    if (device->IsViewing()) {
        if (device->GetLiveStreamIndex() == 1) {
            device->StopView();
            m_pane.Set().StartDeviceView(*device, *this, 1);
        }
        device->SetLiveWindow(SurfaceWindow());
    } else {
        m_pane.Set().StartDeviceView(*device, *this, 1);
    }
    // Attached at once even if the start is still waiting for a host lookup; the later
    // UpdateCaption is accepted only because m_device already names this device.
    SetDevice(device);
    // State 0 is a running patrol. A step made while paused must not set the timer going again.
    if (m_patrolState == 0)
        RestartPatrolTimer();
    m_patrolIndex = next;
    return next;
}

// Goes on from the member shown, after a full delay.
void CVideoPlayer::ResumePlayerPatrol()
{
    m_patrolState = 0;
    RestartPatrolTimer();
}

void CVideoPlayer::PausePlayerPatrol()
{
    killTimer(kPatrolTimer);
    m_patrolState = 1;
}

// Unlike a pause, this forgets the group and the position, so a later start begins with the first
// member. The device on show stays attached.
void CVideoPlayer::StopPlayerPatrol()
{
    killTimer(kPatrolTimer);
    m_patrolState = -1;
    m_patrolIndex = -1;
    m_patrolGroup = nullptr;
}

}  // namespace client
