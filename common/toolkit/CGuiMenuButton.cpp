/*
 * Paints one menu-bar title and passes presses on it to the bar. A caption keeps its "&" until it
 * is drawn: drawText and drawState handle it for a title running across, DrawVerticalTitle strips
 * it and underlines the letter itself. The hot state comes from the base class, whose windowProc
 * gets each message not taken here.
 */
#include "toolkit/CGuiMenuButton.h"

#include "ui/Dc.h"

namespace {

// The title without its "&" and the position of the mnemonic in it (-1: none).
QString stripMnemonic(const QString& text, int* mnemonic)
{
    // "&File" gives "File" and 0, "Save &As" gives "Save As" and 5, and "A&&B" gives "A&B" and -1.
    QString out;
    *mnemonic = -1;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('&') && i + 1 < text.size()) {
            ++i;
            // The size is read before the letter is appended, so it is the letter's index; a
            // second "&" does not move it.
            if (text[i] != QLatin1Char('&') && *mnemonic < 0) *mnemonic = static_cast<int>(out.size());
        } else if (text[i] == QLatin1Char('&')) {
            continue;  // a trailing "&" marks nothing
        }
        out += text[i];
    }
    return out;
}

}  // namespace

void DrawVerticalTitle(ui::Dc& dc, const QString& text, const ui::LogFont& font, int x, int y)
{
    int mnemonic = -1;
    const QString plain = stripMnemonic(text, &mnemonic);
    const ui::LogFont old = dc.selectFont(font);
    // With the font turned by -900 the text runs down from (x, y) and its
    // cell lies to the left of x.
    dc.drawText(plain, ui::Rect{x, y, x + 1, y + 1}, ui::DT_SINGLELINE | ui::DT_NOCLIP | ui::DT_NOPREFIX);
    if (mnemonic >= 0) {
        ui::LogFont upright = font;
        upright.escapement = 0;
        dc.selectFont(upright);
        // Measured with the upright font, a width across equals the distance down the turned text.
        // For "&File" the line runs from y to y plus the width of "F".
        const int from = y + dc.getTextExtent(plain.left(mnemonic)).cx;
        const int to = y + dc.getTextExtent(plain.left(mnemonic + 1)).cx;
        const int line = x - std::abs(font.height);
        const ui::PenDesc pen = dc.selectPen(ui::PenDesc{dc.textColor(), 1});
        dc.moveTo(line, from);
        dc.lineTo(line, to);
        dc.selectPen(pen);
    }
    dc.selectFont(old);
}

bool CGuiMenuButton::drawItem(ui::DrawItemInfo& dis)
{
    ui::Dc& dc = *dis.dc;
    ui::Rect r = dis.rcItem;
    const bool pressed = (dis.itemState & ui::ODS_SELECTED) != 0;
    ui::ColorRef face = pressed  ? GuiDrawLayer::GetPressedTint()
                        : m_bHot ? GuiDrawLayer::GetHighlightTint()
                                 : (m_nStyle == GuiDrawLayer::kStyleFlat ? GuiDrawLayer::GetBarColor() : m_crFace);
    if (dis.itemState == ui::ODS_SELECTED || m_bHot) {
        dc.draw3dRect(r, GuiDrawLayer::GetHighlightLight(), GuiDrawLayer::GetHighlightLight());
        r.deflate(1, 1);
    }
    dc.fillSolidRect(r, face);
    // SetCaption stores the width less 7, so a caption up to 9 wide leaves just the face.
    if (m_sizeText.cx <= 2) return true;
    dc.setBkMode(ui::TRANSPARENT);
    if (m_bHorizontal) {
        const ui::LogFont old = dc.selectFont(m_font);
        if (dis.itemState & ui::ODS_DISABLED) {
            const ui::Size extent = dc.getTextExtent(m_strCaption);
            dc.drawState(ui::Point{r.left + (r.width() - extent.cx) / 2, r.top + (r.height() - extent.cy) / 2},
                         m_strCaption, ui::DST_PREFIXTEXT | ui::DSS_DISABLED);
        } else {
            if (!m_bHot) dc.setTextColor(m_crText);
            dc.drawText(m_strCaption, r, ui::DT_CENTER | ui::DT_VCENTER | ui::DT_SINGLELINE);
        }
        dc.selectFont(old);
    } else {
        dc.setTextColor(ui::sysColor(ui::COLOR_MENUTEXT));
        // Centres the turned line: a width of 22 and a font height of 12 leave a margin of 5 on
        // both sides.
        const int margin = (r.width() - std::abs(m_fontVert.height)) / 2;
        DrawVerticalTitle(dc, m_strCaption, m_fontVert, r.right - margin, r.top + 5);
    }
    return true;
}

ui::LResult CGuiMenuButton::windowProc(ui::MsgId message, ui::WParam w, ui::LParam l)
{
    if (message == ui::WM_LBUTTONDOWN || message == ui::WM_LBUTTONDBLCLK) {
        // The bar handles the click: it opens the title's popup.
        const ui::Point screen = clientToScreen(ui::pointFromLParam(l));
        const ui::WindowHandle bar = getParent();
        const int id = getDlgCtrlId();
        // Hidden before the send, which returns only when the bar has finished with the click.
        showWindow(ui::SW_HIDE);
        ui::sendMessage(bar, ui::WM_LBUTTONDOWN, static_cast<ui::WParam>(id + 100), ui::lParamFromPoint(screen));
        return 0;
    }
    return CGuiToolButton::windowProc(message, w, l);
}
