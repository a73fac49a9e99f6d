/*
 * Paints one line of text over whatever the parent has drawn: creation sets the font and turns
 * opaque painting off, and SetText stores a new text and invalidates, so the change appears with
 * the next paint.
 */
#include "toolkit/CColorStatic.h"

ui::LResult CColorStatic::windowProc(ui::MsgId message, ui::WParam w, ui::LParam l)
{
    switch (message) {
    case ui::WM_CREATE:
        setOpaquePaint(false);  // transparent background: the parent shows through
        textFont = ui::LogFont{};
        textFont.height = 15;
        textFont.weight = 400;
        textFont.face = QStringLiteral("Arial");
        break;
    case ui::WM_ERASEBKGND:
        // Reported as erased, because a filled background would hide the parent.
        return 1;
    case ui::WM_PAINT:
        if (ui::Dc* dc = beginPaint()) {
            dc->setBkMode(ui::TRANSPARENT);
            dc->setTextColor(textColor);
            const ui::LogFont old = dc->selectFont(textFont);
            dc->drawText(text, getClientRect(), ui::DT_CENTER | ui::DT_TOP | ui::DT_SINGLELINE | ui::DT_NOPREFIX);
            dc->selectFont(old);
        }
        endPaint();
        return 0;
    default:
        break;
    }
    return Wnd::windowProc(message, w, l);
}

void CColorStatic::SetText(const QString& t)
{
    text = t;
    invalidate();
}
