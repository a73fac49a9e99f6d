/*
 * Draws a four-state picture button and tracks the pointer over it. Mouse messages set the hover
 * and tracking flags and invalidate the button; the repaint then asks StateImage which quarter of
 * the strip to draw. LoadBitmap supplies the pictures and sets the window's size, so the window
 * has to be created first. The tooltip is made on demand, and the hover cursor is shared by the
 * whole process.
 */
#include "playback/windows/CHoverButton.h"

#include "ui/Dc.h"

namespace {

std::optional<ui::Cursor>& HoverCursor()
{
    // A function-local static is built on first use, so it is ready whatever the order of static
    // initialisation.
    static std::optional<ui::Cursor> cursor;
    return cursor;
}

constexpr std::uint32_t kButtonTypeBits = 0x1F;
constexpr std::uint32_t kOwnerDrawStyle = 0x0B;  // BS_OWNERDRAW

}  // namespace

void CHoverButton::SetHoverCursor(std::optional<ui::Cursor> cursor)
{
    HoverCursor() = std::move(cursor);
}

CHoverButton::CHoverButton() = default;

CHoverButton::~CHoverButton() = default;

bool CHoverButton::Create(const QString& text, std::uint32_t style, const ui::Rect& rect, ui::WindowHandle parent,
                          int id)
{
    if (!create(text, (style & ~kButtonTypeBits) | kOwnerDrawStyle, rect, parent, id))
        return false;
    setOpaquePaint(false);
    return true;
}

bool CHoverButton::LoadBitmap(const QImage& strip)
{
    if (strip.isNull())
        return false;
    // A strip of 96 by 20 gives states of 24 by 20.
    m_nWidth = strip.width() / 4;
    m_nHeight = strip.height();
    setWindowPos(ui::WindowHandle::None, 0, 0, m_nWidth, m_nHeight, ui::SWP_NOMOVE | ui::SWP_NOZORDER);
    m_images.deleteImageList();
    m_images.create(m_nWidth, m_nHeight, ui::ILC_COLOR24, 1, 0);
    m_images.add(strip, kMaskColour);
    invalidate();
    return true;
}

void CHoverButton::EnsureToolTip()
{
    if (m_toolTip)
        return;
    m_toolTip = std::make_unique<ui::ToolTipCtrl>();
    m_toolTip->create(handle(), 0);
    // Stays inactive until there is a text or the pointer enters.
    m_toolTip->activate(false);
}

void CHoverButton::SetToolTipText(const QString* text)
{
    if (!text)
        return;
    EnsureToolTip();
    // The tool is added once; later calls only replace its text.
    if (m_toolTip->getToolCount() == 0)
        m_toolTip->addTool(handle(), *text, getClientRect(), kToolId);
    m_toolTip->updateTipText(*text, handle(), kToolId);
    m_toolTip->activate(true);
}

bool CHoverButton::preTranslateMessage(ui::Msg& msg)
{
    EnsureToolTip();
    m_toolTip->relayEvent(msg);
    return ui::OwnerDrawButton::preTranslateMessage(msg);
}

int CHoverButton::StateImage(unsigned itemState) const
{
    // The order matters: a latched button shows the pressed picture even while it is disabled, and
    // a disabled one never shows hover.
    if ((itemState & ui::ODS_SELECTED) || m_bLatched)
        return kPressed;
    if (itemState & ui::ODS_DISABLED)
        return kDisabled;
    return m_bHover ? kHover : kNormal;
}

bool CHoverButton::drawItem(ui::DrawItemInfo& dis)
{
    if (dis.dc && m_images.isValid())
        m_images.draw(*dis.dc, StateImage(dis.itemState), ui::Point{0, 0}, ui::ILD_NORMAL);
    return true;
}

ui::LResult CHoverButton::windowProc(ui::MsgId message, ui::WParam w, ui::LParam l)
{
    switch (message) {
    case ui::WM_MOUSEMOVE:
        // Move messages keep coming while the pointer is inside, so only the first one asks for
        // tracking and repaints. If the request fails, the flag stays false and the next move
        // tries again.
        if (!m_bTracking) {
            m_bHover = true;
            if (m_toolTip)
                m_toolTip->activate(true);
            m_bTracking = trackMouseEvent(ui::TME_HOVER | ui::TME_LEAVE, 1);
            invalidate();
        }
        break;
    case ui::WM_MOUSELEAVE:
        if (m_toolTip)
            m_toolTip->activate(false);
        // Leaving ends the tracking request, so the flag is cleared to let the next entry ask
        // anew.
        m_bTracking = false;
        m_bHover = false;
        invalidate();
        return 0;
    case ui::WM_MOUSEHOVER:
    case ui::WM_ERASEBKGND:
        return 0;
    case ui::WM_SETCURSOR:
        if (HoverCursor()) {
            // Returning 1 ends the handling here; the default would set its own cursor over this
            // one.
            ui::setCursor(*HoverCursor());
            return 1;
        }
        break;
    default:
        break;
    }
    return ui::OwnerDrawButton::windowProc(message, w, l);
}
