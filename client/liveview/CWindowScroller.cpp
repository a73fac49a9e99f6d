/*
 * Runs the PTZ-by-mouse mode as a small state machine. Mouse moves go through Track and
 * DirectionOf to SetDirection, which swaps the cursor and, while the head moves, sends a stop and
 * arms a timer for the new direction. Left clicks flip m_moving, and Send hands the commands to
 * the callback given to Start. Each way out meets in End, which only posts WM_CLOSE; the window is
 * then destroyed and postNcDestroy stops the head and deletes the object. The player must outlive
 * all of this, since its device is read up to that last step.
 */
#include "client/liveview/CWindowScroller.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <cstdlib>

#include "client/liveview/CVideoPlayer.h"
#include "devicemodel/CIDevice.h"
#include "ui/Codes.h"
#include "ui/Dc.h"
#include "ui/Messages.h"
#include "ui/Post.h"
#include "ui/WindowClass.h"

namespace client {

namespace {

// Set once the window exists and cleared in WM_DESTROY, so Start still returns null while a posted
// close is pending.
CWindowScroller* s_live = nullptr;
constexpr const char* kClassName = "TarvoWindowScroller";

// Keys and the wheel end the mode wherever they go; the wheel is eaten.
// Stands in for the keyboard and mouse hooks of the GUI thread.
class InputFilter : public QObject {
public:
    explicit InputFilter(CWindowScroller& scroller) : m_scroller(scroller) {}
    // Returning true eats the event, false lets it travel on to its target. Only the back and
    // forward buttons end the mode here; the left, middle and right ones are handled in
    // windowProc.
    bool eventFilter(QObject* target, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::KeyPress:
            m_scroller.End();
            return false;
        case QEvent::Wheel:
            m_scroller.End();
            return true;
        case QEvent::MouseButtonPress: {
            const auto button = static_cast<QMouseEvent*>(event)->button();
            if (button == Qt::BackButton || button == Qt::ForwardButton) m_scroller.End();
            return false;
        }
        default:
            return QObject::eventFilter(target, event);
        }
    }

private:
    CWindowScroller& m_scroller;
};

}  // namespace

CWindowScroller::Direction CWindowScroller::DirectionOf(int dx, int dy, int width, int height)
{
    // Both offsets must be below the radius, so the neutral zone is a square: (16, 16) is neutral,
    // (17, 0) is right.
    if (std::abs(dx) < kNeutralRadius && std::abs(dy) < kNeutralRadius) return kNeutral;
    // Scaling dy by the aspect ratio puts the borders between directions on the player's
    // diagonals. In a 400 x 200 player the ratio is 2, so (50, 30) compares 50 with 60 and gives
    // down, while (70, 30) gives right. A tie counts as vertical.
    const double ratio = height > 0 ? double(width) / double(height) : 1.0;
    if (std::abs(dx) > std::abs(dy * ratio)) return dx < 0 ? kLeft : kRight;
    return dy > 0 ? kDown : kUp;
}

QImage CWindowScroller::Figure(Direction direction, bool cursor)
{
    QImage image(32, 32, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    // The figure's centre: (16, 16) on the icon, (15, 16) on the cursors.
    p.translate(cursor ? 15.5 : 16.5, 16.5);
    QPainterPath path;
    QPolygonF diamond;
    diamond << QPointF(0, -2.5) << QPointF(2.5, 0) << QPointF(0, 2.5) << QPointF(-2.5, 0);
    path.addPolygon(diamond);
    path.closeSubpath();
    // Arrows 6 deep with an 11-pixel base, tips 12 from the centre: up,
    // down, left, right by rotation.
    const double turns[] = {0, 180, 270, 90};
    // The turns follow the order of the Direction values from kUp, hence the index d - 1. A
    // neutral cursor keeps all four arrows.
    for (int d = kUp; d <= kRight; ++d) {
        if (cursor && direction != kNeutral && d != direction) continue;
        QPolygonF arrow;
        arrow << QPointF(0, -12) << QPointF(5.5, -6) << QPointF(-5.5, -6);
        path.addPolygon(QTransform().rotate(turns[d - 1]).map(arrow));
        path.closeSubpath();
    }
    // The white pass with its 2-pixel pen goes first; the black fill on top leaves only the
    // outline showing.
    if (cursor) {
        p.setPen(QPen(Qt::white, 2.0));
        p.setBrush(Qt::white);
        p.drawPath(path);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
    } else {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x80, 0x80, 0x80));
    }
    p.drawPath(path);
    return image;
}

CWindowScroller::CWindowScroller(CVideoPlayer& player, Sender sender) : m_player(player), m_sender(std::move(sender))
{
    for (int d = kNeutral; d <= kRight; ++d)
        m_cursors[size_t(d)] = ui::Cursor::fromImage(Figure(Direction(d), true), ui::Point{15, 15});
    m_icon = Figure(kNeutral, false);
}

CWindowScroller::~CWindowScroller() = default;

CWindowScroller* CWindowScroller::Live() { return s_live; }

CWindowScroller* CWindowScroller::Start(CVideoPlayer& player, Sender sender)
{
    if (s_live) return nullptr;
    static const bool registered = [] {
        ui::WindowClass wc;
        wc.name = QString::fromLatin1(kClassName);
        return ui::WindowClass::registerClass(wc);
    }();
    (void)registered;
    auto* scroller = new CWindowScroller(player, std::move(sender));
    const ui::Rect client = player.getClientRect();
    scroller->m_centre = player.clientToScreen(ui::Point{client.width() / 2, client.height() / 2});
    const ui::Point c = scroller->m_centre;
    if (!scroller->create(QString::fromLatin1(kClassName), QString(), ui::WS_POPUP | ui::WS_VISIBLE,
                          ui::Rect{c.x - 17, c.y - 17, c.x - 17 + kSize, c.y - 17 + kSize}, player.handle())) {
        delete scroller;
        return nullptr;
    }
    player.setFocus();
    s_live = scroller;
    scroller->m_inputFilter = std::make_unique<InputFilter>(*scroller);
    QCoreApplication::instance()->installEventFilter(scroller->m_inputFilter.get());
    // With the capture, moves over the whole player arrive here although the window is only 36
    // pixels wide.
    scroller->setCapture();
    scroller->Track(c);
    return scroller;
}

void CWindowScroller::End()
{
    // The flag is set before the capture is released, because the release can bring
    // WM_CAPTURECHANGED, which calls End again. Closing by a posted message also matters to
    // InputFilter: it may be the caller, and destroying the window at once would delete it inside
    // its own eventFilter.
    if (m_ended) return;
    m_ended = true;
    if (ui::getCapture() == handle()) ui::releaseCapture();
    // The window goes once the message that ended the mode is handled.
    postMessage(ui::WM_CLOSE);
}

// A start needs a view that has started; the stop by a second click asks only that the device is
// viewing.
bool CWindowScroller::DeviceReady(bool started) const
{
    devicemodel::CIDevice* device = m_player.Device();
    return device && device->IsViewing() && (!started || device->IsViewStarted());
}

void CWindowScroller::Send(int32_t command)
{
    if (devicemodel::CIDevice* device = m_player.Device()) m_sender(*device, command);
}

void CWindowScroller::SetDirection(Direction direction)
{
    // Mouse moves call this constantly; without this return each one would send another stop and
    // put off the restart.
    if (direction == m_direction) return;
    m_direction = direction;
    if (ui::isWindow(handle())) ui::setCursor(m_cursors[size_t(direction)]);
    // The direction and cursor are already updated, so a later click uses the current direction
    // even if nothing is sent now.
    if (!m_moving || !DeviceReady(true)) return;
    // Direction values double as command codes, and kNeutral is the stop.
    Send(kNeutral);
    // The new direction follows the stop after a pause, by a timer: the
    // GUI does not wait.
    if (direction == kNeutral) return;
    if (ui::isWindow(handle()))
        setTimer(kRestartTimer, kRestartMs);
}

void CWindowScroller::Track(ui::Point screen)
{
    const ui::Rect client = m_player.getClientRect();
    if (client.height() == 0) return;
    SetDirection(DirectionOf(screen.x - m_centre.x, screen.y - m_centre.y, client.width(), client.height()));
}

void CWindowScroller::Paint()
{
    ui::Dc* dc = beginPaint();
    if (!dc) return;
    if (QPainter* p = dc->painter()) {
        p->setRenderHint(QPainter::Antialiasing);
        const ui::ColorRef window = ui::sysColor(ui::COLOR_WINDOW);
        p->setPen(Qt::NoPen);
        // A ColorRef keeps red in its lowest byte, so the channels are taken apart from the low
        // end.
        p->setBrush(QColor(window & 0xFF, (window >> 8) & 0xFF, (window >> 16) & 0xFF));
        p->drawEllipse(QRectF(1, 1, 33, 33));
    }
    dc->drawImage(1, 1, m_icon);
    endPaint();
}

ui::LResult CWindowScroller::windowProc(ui::MsgId message, ui::WParam w, ui::LParam l)
{
    switch (message) {
    case ui::WM_CREATE:
        setWindowRgn(QRegion(0, 0, kSize, kSize, QRegion::Ellipse));
        return 0;
    case ui::WM_PAINT:
        Paint();
        return 0;
    case ui::WM_SETCURSOR:
        ui::setCursor(m_cursors[size_t(m_direction)]);
        // A nonzero result says the cursor is set and keeps default handling from replacing it.
        return 1;
    case ui::WM_MOUSEMOVE: {
        const ui::Point screen = clientToScreen(ui::pointFromLParam(l));
        if (!m_player.getWindowRect().contains(screen)) {
            End();
            return 0;
        }
        Track(screen);
        return 0;
    }
    case ui::WM_LBUTTONDOWN:
        // A click in the neutral zone sets m_moving too; leaving the zone then sends a stop and
        // starts the head 200 ms later.
        if (!m_moving) {
            if (DeviceReady(true)) {
                Send(m_direction);
                m_moving = true;
            }
        } else {
            m_moving = false;
            // A restart still pending from a direction change must not follow the stop.
            killTimer(kRestartTimer);
            if (DeviceReady(false)) Send(kNeutral);
        }
        return 0;
    case ui::WM_LBUTTONUP:
        return 0;
    case ui::WM_MBUTTONDOWN:
    case ui::WM_RBUTTONDOWN:
        End();
        return 0;
    case ui::WM_TIMER:
        if (w == kRestartTimer) {
            // The timer would repeat, so it is killed at its first tick. The direction is read
            // now, not when the timer was set: after a quick change from left to up, only up is
            // sent.
            killTimer(kRestartTimer);
            if (m_moving && m_direction != kNeutral && DeviceReady(true)) Send(m_direction);
            return 0;
        }
        break;
    case ui::WM_CAPTURECHANGED:
        End();
        return 0;
    case ui::WM_CLOSE:
        destroyWindow();
        return 0;
    case ui::WM_DESTROY:
        // The filter goes before the object that owns it and that it refers to.
        if (m_inputFilter) QCoreApplication::instance()->removeEventFilter(m_inputFilter.get());
        if (s_live == this) s_live = nullptr;
        ui::post(m_player.handle(), ui::registerWindowMessage(kDestroyedMessage), 0, 0);
        break;
    default:
        break;
    }
    return Wnd::windowProc(message, w, l);
}

// SetDirection must run while m_moving is still set, or it would send no stop. The window is gone
// by now, so its isWindow checks skip the cursor and the timer.
void CWindowScroller::postNcDestroy()
{
    // Gone: a moving head stops.
    SetDirection(kNeutral);
    m_moving = false;
    delete this;
}

}  // namespace client
