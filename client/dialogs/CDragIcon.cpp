/*
 * Shows one picture in a child window cut to that picture's outline and keeps a text label, a
 * sibling window, centred beneath it. The label is created during WM_CREATE, so Create comes
 * before the calls that place or show it. The window's last position and the normal picture's size
 * decide where the label goes. While blinking, the timer merely requests a repaint and WM_PAINT
 * swaps the picture; mouse clicks are posted to the parent with the window handle.
 */
#include "client/dialogs/CDragIcon.h"

#include <QFontMetrics>

#include "ui/Codes.h"
#include "ui/Dc.h"
#include "ui/Messages.h"
#include "ui/PictureRegion.h"
#include "ui/Post.h"

namespace client {

namespace {

constexpr int kLabelId = 0xFFFF;
constexpr ui::ColorRef kWhite = 0xFFFFFF;

}  // namespace

CDragIcon::CDragIcon() = default;

CDragIcon::~CDragIcon() { DestroyIconWindow(); }

bool CDragIcon::Create(ui::WindowHandle parent, int id)
{
    return create(QStringLiteral("TarvoMapIcon"), QString(), ui::WS_CHILD | ui::WS_CLIPCHILDREN, ui::Rect{}, parent,
                  id);
}

void CDragIcon::DestroyIconWindow()
{
    if (ui::isWindow(m_label.handle())) m_label.destroyWindow();
    if (ui::isWindow(handle())) destroyWindow();
}

bool CDragIcon::SetBitmaps(const QImage& normal, const QImage& second, const QImage& alternate)
{
    // Checked before anything is assigned, so a rejected call leaves the earlier pictures, size
    // and region in place.
    if (normal.isNull() || second.isNull() || alternate.isNull()) return false;
    m_normal = normal;
    m_second = second;
    m_alternate = alternate;
    m_current = &m_normal;
    // Size and region come from the normal picture alone; a larger alternate picture is clipped to
    // them. The label does not move here, but at the next SetLabelText or MoveTo.
    setWindowPos(ui::WindowHandle::None, 0, 0, normal.width(), normal.height(),
                 ui::SWP_NOZORDER | ui::SWP_NOACTIVATE | ui::SWP_NOMOVE);
    setWindowRgn(ui::pictureRegion(normal, kWhite));
    return true;
}

void CDragIcon::SetShowName(bool show)
{
    m_showName = show;
    m_label.showWindow(show && isWindowVisible() ? ui::SW_SHOW : ui::SW_HIDE);
}

void CDragIcon::SetTextColor(ui::ColorRef color)
{
    m_textColor = color;
    m_label.textColor = color;
    m_label.invalidate();
}

void CDragIcon::SetLabelText(const QString& text)
{
    // Stored before PlaceLabel, which measures this text to size the label.
    m_label.text = text;
    PlaceLabel();
    m_label.SetText(text);
}

void CDragIcon::PlaceLabel()
{
    QFont font(m_label.textFont.face);
    font.setPixelSize(m_label.textFont.height);
    const QFontMetrics metrics(font);
    const int width = metrics.horizontalAdvance(m_label.text) + 4;
    // With the icon at x 100, a picture 32 wide and text 56 wide, the label is 60 wide and left is
    // 100 + (32 - 60) / 2 = 86, so it overhangs by 14 on both sides.
    const int left = m_windowAt.x + (m_normal.width() - width) / 2;
    m_label.setWindowPos(ui::WindowHandle::None, left, m_windowAt.y + m_normal.height(), width, metrics.height() + 2,
                         ui::SWP_NOZORDER | ui::SWP_NOACTIVATE);
}

void CDragIcon::MoveTo(int x, int y)
{
    m_windowAt = ui::Point{x, y};
    setWindowPos(ui::WindowHandle::None, x, y, 0, 0, ui::SWP_NOSIZE | ui::SWP_NOZORDER | ui::SWP_NOACTIVATE);
    PlaceLabel();
}

void CDragIcon::ShowIcon(bool show)
{
    showWindow(show ? ui::SW_SHOW : ui::SW_HIDE);
    m_label.showWindow(show && m_showName ? ui::SW_SHOW : ui::SW_HIDE);
}

void CDragIcon::StartBlinking()
{
    if (m_blinking) return;
    setTimer(kBlinkTimer, kBlinkMs);
    m_current = &m_normal;
    m_blinking = true;
    invalidate();
}

void CDragIcon::StopBlinking()
{
    if (!m_blinking) return;
    killTimer(kBlinkTimer);
    m_blinking = false;
    m_current = &m_normal;
    invalidate();
}

ui::LResult CDragIcon::windowProc(ui::MsgId message, ui::WParam w, ui::LParam l)
{
    switch (message) {
    case ui::WM_CREATE: {
        const ui::LResult r = Wnd::windowProc(message, w, l);
        if (r == -1) return r;
        m_label.create(QStringLiteral("TarvoMapLabel"), QString(), ui::WS_CHILD, ui::Rect{}, getParent(), kLabelId);
        return r;
    }
    case ui::WM_ERASEBKGND:
        return 1;
    case ui::WM_PAINT:
        if (ui::Dc* dc = beginPaint()) {
            // Swaps on each paint while blinking, whatever caused the paint. StartBlinking resets
            // to the normal picture, so the first blinking paint shows the alternate one.
            if (m_blinking) m_current = m_current == &m_normal ? &m_alternate : &m_normal;
            if (!m_current->isNull()) dc->drawImage(0, 0, *m_current);
        }
        endPaint();
        return 0;
    case ui::WM_TIMER:
        if (w == kBlinkTimer) invalidate();
        break;
    case ui::WM_LBUTTONDOWN: {
        StopBlinking();
        const ui::Rect c = getClientRect();
        // Sends the centre of the icon, not the click point: a 32 by 32 window gives 16 | 16 <<
        // 16.
        ui::post(getParent(), kMsgPressed, ui::toU32(handle()),
                 static_cast<ui::LParam>((c.width() / 2) | ((c.height() / 2) << 16)));
        return 0;
    }
    case ui::WM_LBUTTONDBLCLK:
        ui::post(getParent(), kMsgDoubleClicked, ui::toU32(handle()), l);
        return 0;
    case ui::WM_RBUTTONDOWN:
        ui::post(getParent(), kMsgRightClicked, ui::toU32(handle()), 0);
        return 0;
    case ui::WM_DESTROY:
        if (m_blinking) killTimer(kBlinkTimer);
        m_blinking = false;
        break;
    default:
        break;
    }
    return Wnd::windowProc(message, w, l);
}

}  // namespace client
