/*
 * Shows a single translated notice on a plain face-coloured page. The text is loaded when the
 * dialog initialises and drawn on each paint message.
 */
#include "client/shell/CExplorerWnd.h"

#include "toolkit/Translate.h"
#include "ui/Codes.h"
#include "ui/Dc.h"
#include "ui/Messages.h"

CExplorerWnd::CExplorerWnd() : ui::Dialog(kTemplateId) {}

ui::LResult CExplorerWnd::windowProc(ui::MsgId message, ui::WParam w, ui::LParam l)
{
    switch (message) {
    case ui::WM_INITDIALOG:
        // Only stores the text; the break lets the base class still do its own initialisation.
        m_notice = tr(kNoticeTextId);
        break;
    case ui::WM_ERASEBKGND:
        // Claims the background as erased, which avoids flicker before Paint fills it.
        return 1;
    case ui::WM_PAINT:
        Paint();
        return 0;
    default:
        break;
    }
    return Dialog::windowProc(message, w, l);
}

void CExplorerWnd::Paint()
{
    ui::Dc* dc = beginPaint();
    if (!dc) return;
    // The window does not erase its background: the notice's paint covers it.
    dc->fillSolidRect(getClientRect(), ui::sysColor(ui::COLOR_BTNFACE));
    ui::LogFont font;
    font.face = QStringLiteral("Arial");
    font.height = 20;
    font.weight = 700;
    const ui::LogFont old = dc->selectFont(font);
    dc->setBkMode(ui::TRANSPARENT);
    dc->textOut(5, 5, m_notice);
    // Puts the previous font back before painting ends.
    dc->selectFont(old);
    endPaint();
}
