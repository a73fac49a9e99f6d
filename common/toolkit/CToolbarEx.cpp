/*
 * Lays a load panel over the right end of a tool bar and answers tip requests with translated
 * text. The panel is created after the bar itself, moved on each size message and repainted by
 * SetLoadText only when a value differs from the one held.
 */
#include "toolkit/CToolbarEx.h"

#include "textids/Client.h"
#include "toolkit/Translate.h"

char16_t CToolbarEx::s_tipText[CToolbarEx::kTipMax] = {};

void CToolbarEx::SetLoadText(int cpu, int network)
{
    if (cpu == m_wndLoad.cpu && network == m_wndLoad.network) return;
    m_wndLoad.cpu = cpu;
    m_wndLoad.network = network;
    m_wndLoad.invalidate();
}

ui::LResult CToolbarEx::windowProc(ui::MsgId message, ui::WParam w, ui::LParam l)
{
    switch (message) {
    case ui::WM_CREATE:
        // The bar must exist first, as it is the panel's parent; a failed creation is passed on
        // and no panel is made.
        if (ToolBar::windowProc(message, w, l) == -1) return -1;
        m_wndLoad.create(QStringLiteral("Static"), QStringLiteral("CPU:\nNetwork:"), ui::WS_CHILD | ui::WS_VISIBLE,
                         ui::Rect{}, handle(), kPanelId);
        m_wndLoad.label = tr(textids::client::kNetwork);
        return 0;
    case ui::WM_SIZE: {
        const ui::LResult r = ToolBar::windowProc(message, w, l);
        if (m_wndLoad) {
            const ui::Rect client = getClientRect();
            m_wndLoad.moveWindow(client.width() - kPanelWidth, 0, kPanelWidth, client.height());
            m_wndLoad.invalidate();
        }
        return r;
    }
    case ui::WM_REFLECT_BASE + ui::WM_NOTIFY: {
        auto* hdr = reinterpret_cast<ui::NotifyHeader*>(l);
        if (hdr->code != ui::TBN_GETINFOTIPW) break;
        auto* tip = reinterpret_cast<ui::NmTbGetInfoTip*>(hdr);
        const QString text = tr(static_cast<int>(tip->item));
        // One place is kept for the terminator, so a longer text is cut to kTipMax - 1 UTF-16
        // units.
        const qsizetype n = std::min<qsizetype>(text.size(), kTipMax - 1);
        std::copy_n(text.utf16(), n, s_tipText);
        s_tipText[n] = u'\0';
        // The caller reads the text after this handler has returned, so it must not point into the
        // local string.
        tip->text = s_tipText;
        return 1;
    }
    default:
        break;
    }
    return ToolBar::windowProc(message, w, l);
}
