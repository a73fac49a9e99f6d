/*
 * Holds one on/off flag and paints it as a picture, or as a plain drawn box while no picture is
 * set, with the window text to its right. Setting the colour or the state stores the value and
 * asks for a repaint, so the drawing itself happens in WM_PAINT. A mouse press flips the flag and
 * reports it to the parent, whereas SetCheck changes it without a message.
 */
#include "rewind3/windows/CColorCheckBox.h"

#include <QFontMetrics>

#include "ui/Codes.h"
#include "ui/Dc.h"
#include "ui/Post.h"

void CColorCheckBox::SetImages(const QImage& unchecked, const QImage& checked)
{
    m_unchecked = unchecked;
    m_checkedImage = checked;
}

void CColorCheckBox::SetTextColour(ui::ColorRef colour)
{
    m_textColour = colour;
    if (*this)
        invalidate();
}

namespace {

// The text right of the box, in its own font.
constexpr int kTextLeft = 20;
constexpr int kTextRightMargin = 4;
const ui::LogFont& TextFont()
{
    static const ui::LogFont font{12, 400, false, false, 0, QStringLiteral("SimSun")};
    return font;
}

}  // namespace

// Measures with the font that WM_PAINT selects, so both must keep using TextFont. Text 50 pixels
// wide needs 20 + 50 + 4 = 74.
int CColorCheckBox::NeededWidth() const
{
    return kTextLeft + QFontMetrics(ui::Dc::toQFont(TextFont())).horizontalAdvance(getWindowText()) + kTextRightMargin;
}

void CColorCheckBox::SetCheck(bool checked)
{
    m_checked = checked;
    if (*this)
        invalidate();
}

ui::LResult CColorCheckBox::windowProc(ui::MsgId message, ui::WParam w, ui::LParam l)
{
    switch (message) {
    case ui::WM_ERASEBKGND:
        return 1;
    case ui::WM_PAINT:
        if (ui::Dc* dc = beginPaint()) {
            const ui::Rect client = getClientRect();
            // The margin that centres the box vertically is also its left margin: a client height
            // of 20 gives m = 2 and a box from 2 to 18, clear of the text at 20.
            const int m = (client.height() - kImageSize) / 2;
            const ui::Rect box{client.left + m, client.top + m, client.left + m + kImageSize,
                               client.top + m + kImageSize};
            const QImage& image = m_checked ? m_checkedImage : m_unchecked;
            if (!image.isNull()) {
                dc->drawImage(box, image, ui::Rect{0, 0, kImageSize, kImageSize}, true);
            } else {
                dc->selectBrush(ui::BrushDesc{0xFFFFFF, false});
                dc->selectPen(ui::PenDesc{m_textColour, 1});
                dc->rectangle(box);
                if (m_checked)
                    dc->fillSolidRect(ui::Rect{box.left + 4, box.top + 4, box.right - 4, box.bottom - 4},
                                      m_textColour);
            }
            dc->setBkMode(ui::TRANSPARENT);
            dc->setTextColor(m_textColour);
            dc->selectFont(TextFont());
            dc->drawText(getWindowText(), ui::Rect{client.left + kTextLeft, client.top, client.right, client.bottom},
                         ui::DT_VCENTER | ui::DT_SINGLELINE);
        }
        return 0;
    case ui::WM_LBUTTONDOWN:
        m_checked = !m_checked;
        invalidate();
        // Posted after the flip, so IsChecked already agrees with lParam when the parent handles
        // it.
        ui::post(getParent(), WM_TYPE_CHECKED, static_cast<ui::WParam>(getDlgCtrlId()), m_checked ? 1 : 0);
        return Wnd::windowProc(message, w, l);
    default:
        return Wnd::windowProc(message, w, l);
    }
}
