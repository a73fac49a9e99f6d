/*
 * Draws a slider from skin pictures and turns presses and keys into messages posted to the parent.
 * m_position is the value, held within the range by SetPos; m_thumbPixel is the thumb's centre,
 * worked out from it by PosToPixel. The thumb's width enters that conversion, and SetBitmapThumb
 * places the thumb at position 0, so the pictures should be loaded before a position is set.
 */
#include "rewind2/windows/CVQMediaSlider.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "rewind2/windows/CMemDC.h"
#include "toolkit/Skin.h"
#include "ui/Cursor.h"
#include "ui/Dc.h"
#include "ui/Messages.h"
#include "ui/Post.h"

namespace rewind2 {

namespace {

// The ends of the channel pictures drawn at their own size.
constexpr int kCap = 4;
// The columns of the channel pictures stretched between the ends.
constexpr int kMiddleFrom = 4;
// Exclusive, so the ten columns 4 to 13 are stretched.
constexpr int kMiddleTo = 14;
// In units of the position, not pixels.
constexpr int kKeyStep = 5;

// The picture with every pixel of its top-left colour made transparent.
QImage MaskedByCorner(const QImage& picture)
{
    QImage masked = picture.convertToFormat(QImage::Format_ARGB32);
    // Alpha is forced to opaque here and in the comparison below, so only the colour decides. The
    // picture must not be null, which SetBitmapThumb checks first.
    const QRgb key = masked.pixel(0, 0) | 0xFF000000u;
    for (int y = 0; y < masked.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(masked.scanLine(y));
        for (int x = 0; x < masked.width(); ++x)
            if ((line[x] | 0xFF000000u) == key)
                line[x] = 0;
    }
    return masked;
}

}  // namespace

bool CVQMediaSlider::SetBitmapChannel()
{
    m_channel = LoadSkinBitmap(kBitmapChannel);
    if (m_channel.isNull())
        return false;
    m_played = LoadSkinBitmap(kBitmapPlayed);
    if (m_played.isNull()) {
        // Paint tests m_channel alone before drawing both pictures, so the two are kept together
        // or not at all.
        m_channel = QImage();
        return false;
    }
    return true;
}

bool CVQMediaSlider::SetBitmapThumb()
{
    const QImage thumb = LoadSkinBitmap(kBitmapThumb);
    const QImage active = LoadSkinBitmap(kBitmapActiveThumb);
    // Both pictures are loaded into locals first; a failure leaves the present thumb unchanged.
    if (thumb.isNull() || active.isNull())
        return false;
    m_thumb = MaskedByCorner(thumb);
    m_activeThumb = MaskedByCorner(active);
    m_thumbWidth = m_thumb.width();
    m_width = getClientRect().width();
    m_thumbSet = true;
    m_thumbPixel = PosToPixel(0);
    return true;
}

void CVQMediaSlider::SetRange(int minimum, int maximum)
{
    m_minimum = minimum;
    m_maximum = maximum;
    // Pulls the position into the new range and recomputes the thumb's place.
    SetPos(m_position);
}

void CVQMediaSlider::SetMargins(int left, int top, int right)
{
    m_marginLeft = left;
    m_marginTop = top;
    m_marginRight = right;
    m_thumbPixel = PosToPixel(m_position);
    invalidate();
}

void CVQMediaSlider::SetPos(int position)
{
    // The minimum is applied last and wins if the range is reversed. In a range of 0 to 100, 120
    // becomes 100.
    m_position = std::max(std::min(position, m_maximum), m_minimum);
    m_thumbPixel = PosToPixel(m_position);
    invalidate();
}

void CVQMediaSlider::EnableSlider(bool enabled)
{
    m_enabled = enabled;
    invalidate();
}

int CVQMediaSlider::PosToPixel(int position) const
{
    // An empty range would divide by zero below; the thumb rests at the left end instead.
    if (m_maximum == m_minimum)
        return m_marginLeft + m_thumbWidth / 2;
    const double share = static_cast<double>(position - m_minimum) / (m_maximum - m_minimum);
    // Half the thumb's width leads to its centre, and 0.5 rounds. With Travel() at 200, no left
    // margin, a thumb of 10 and a range of 0 to 100, position 50 gives 105.5, cut to 105;
    // PixelToPos turns 105 back into 50.
    return static_cast<int>(share * Travel() + m_marginLeft + m_thumbWidth * 0.5 + 0.5);
}

int CVQMediaSlider::PixelToPos(int pixel) const
{
    // No room for the thumb to move, so there is nothing to divide by.
    if (Travel() <= 0)
        return m_minimum;
    const double share = (pixel - m_marginLeft - m_thumbWidth * 0.5) / Travel();
    return static_cast<int>(share * (m_maximum - m_minimum) + m_minimum + 0.5);
}

void CVQMediaSlider::Notify(ui::MsgId message, int position) const
{
    // Posted rather than sent, so the parent acts after the slider's own handler has gone on.
    ui::post(getParent(), message, static_cast<ui::WParam>(getDlgCtrlId()), position);
}

void CVQMediaSlider::Paint()
{
    ui::Dc* target = beginPaint();
    if (!target)
        return;
    const ui::Rect client = getClientRect();
    if (!client.isEmpty()) {
        CMemDC dc(*target, client);
        const int p = m_thumbPixel;
        const int w = m_width;
        if (!m_channel.isNull()) {
            // Played left of the thumb, unplayed right of it, each with
            // its ends at their own size.
            const int h = m_channel.height();
            dc.drawImage(ui::Rect{0, 0, kCap, h}, m_played, ui::Rect{0, 0, kCap, h});
            // Reaches kCap pixels past the thumb's centre; the unplayed part drawn next starts at
            // p and covers the excess, so the order matters.
            dc.drawImage(ui::Rect{kCap, 0, kCap + p, h}, m_played, ui::Rect{kMiddleFrom, 0, kMiddleTo, h});
            dc.drawImage(ui::Rect{p, 0, w, h}, m_channel, ui::Rect{kMiddleFrom, 0, kMiddleTo, h});
            const int cw = m_channel.width();
            dc.drawImage(ui::Rect{w - kCap, 0, w, h}, m_channel, ui::Rect{cw - kCap, 0, cw, h});
        }
        // A disabled slider shows its channel without a thumb.
        if (m_thumbSet && m_enabled)
            dc.drawImage(p - m_thumbWidth / 2, m_marginTop, m_dragging ? m_activeThumb : m_thumb);
    }
    endPaint();
}

void CVQMediaSlider::OnButtonDown(int x)
{
    setFocus();
    m_dragging = true;
    const int current = PosToPixel(m_position);
    int d = x - current;
    // A press on the thumb keeps its offset, so t equals the current centre and nothing is posted.
    // With a thumb of 10 at 105, a press at 108 gives d = 3 and t = 105; one at 150 gives d = 0
    // and t = 150.
    if (std::abs(d) > m_thumbWidth / 2)
        d = 0;  // beside the thumb: the thumb centres there
    const int low = m_marginLeft + m_thumbWidth / 2;
    const int high = m_width - m_marginRight - m_thumbWidth / 2;
    const int t = std::max(low, std::min(x - d, high));
    if (t != current) {
        const int position = PixelToPos(t);
        Notify(kClickMessage, position);
        if (m_dragging && m_enabled) {
            SetPos(position);
            // SetPos has moved the thumb to the pixel of the whole position; this puts it back
            // under the press. With few positions on a long channel the two can lie many pixels
            // apart.
            m_thumbPixel = t;
            Notify(kMoveMessage, m_position);
        }
    }
    invalidate();
}

bool CVQMediaSlider::OnKey(int key)
{
    switch (key) {
    case ui::VK_SPACE:
        // The position does not change, yet the key message below is posted for this key too.
        ui::post(getParent(), ui::WM_COMMAND, kPlayCommand, 0);
        break;
    case ui::VK_PRIOR:
        // Steps may pass the ends of the range, as SetPos clamps them.
        SetPos(m_position - m_pageSize);
        break;
    case ui::VK_NEXT:
        SetPos(m_position + m_pageSize);
        break;
    case ui::VK_END:
        SetPos(m_maximum);
        break;
    case ui::VK_HOME:
        SetPos(m_minimum);
        break;
    case ui::VK_LEFT:
    case ui::VK_UP:
        SetPos(m_position - kKeyStep);
        break;
    case ui::VK_RIGHT:
    case ui::VK_DOWN:
        SetPos(m_position + kKeyStep);
        break;
    default:
        // Tells windowProc to hand the key to the base class.
        return false;
    }
    Notify(kKeyMessage, m_position);
    return true;
}

ui::LResult CVQMediaSlider::windowProc(ui::MsgId message, ui::WParam w, ui::LParam l)
{
    switch (message) {
    case ui::WM_CREATE:
        modifyStyle(0, ui::SS_NOTIFY);  // the control takes the mouse
        break;
    case ui::WM_ERASEBKGND:
        return 1;
    case ui::WM_PAINT:
        Paint();
        return 0;
    case ui::WM_SIZE:
        m_width = getClientRect().width();
        // The position stays; only its pixel depends on the new width.
        m_thumbPixel = PosToPixel(m_position);
        break;
    case ui::WM_LBUTTONDOWN:
    case ui::WM_LBUTTONDBLCLK:
        if (m_enabled)
            OnButtonDown(ui::pointFromLParam(l).x);
        return 0;
    case ui::WM_LBUTTONUP:
        if (m_enabled)
            m_dragging = false;  // the active thumb shows until the next repaint
        return 0;
    case ui::WM_MOUSEMOVE:
        // Takes the focus as soon as the mouse is over the slider, so its keys work without a
        // click. Moving does not drag the thumb.
        setFocus();
        return 0;
    case ui::WM_KEYDOWN:
        // Keys of a disabled slider and keys without a meaning here go on to the base class.
        if (m_enabled && OnKey(static_cast<int>(w)))
            return 0;
        break;
    case ui::WM_SETCURSOR:
        ui::setCursor(ui::loadCursor(ui::IDC_HAND));
        return 1;
    default:
        break;
    }
    return Wnd::windowProc(message, w, l);
}

}  // namespace rewind2
