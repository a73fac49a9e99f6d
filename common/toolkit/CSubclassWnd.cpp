/*
 * Lets several objects intercept one window's messages through a single installed procedure.
 * SubclassWndProc looks up the newest hook in the shared map and calls its WindowProc; each
 * default WindowProc passes the message to the next older hook, and the oldest calls the window's
 * original procedure. Each hook carries a copy of that original, so whichever one leaves last can
 * restore it.
 */
#include "toolkit/CSubclassWnd.h"

#include "ui/Dispatcher.h"

CSubclassWnd::CSubclassWnd() = default;

CSubclassWnd::~CSubclassWnd()
{
    if (m_hWnd != ui::WindowHandle::None) HookWindow(ui::WindowHandle::None);
}

const ui::WndProcPtr& SubclassWndProcPtr()
{
    static const ui::WndProcPtr proc = std::make_shared<const ui::WndProc>(&SubclassWndProc);
    return proc;
}

int CSubclassWnd::HookWindow(ui::WindowHandle hWnd)
{
    CSubclassWndMap& map = CSubclassWndMap::GetHookMap();
    if (hWnd != ui::WindowHandle::None) {
        // The lookup must come before SetAt, or the object would find itself as its own next hook.
        m_pNextHook = map.Lookup(hWnd);
        map.SetAt(hWnd, this);
        if (m_pNextHook)
            m_pfnPrevProc = m_pNextHook->m_pfnPrevProc;
        else
            m_pfnPrevProc = ui::subclassWindow(hWnd, SubclassWndProcPtr());
    } else if (m_hWnd != ui::WindowHandle::None) {
        // Remove reads m_hWnd and m_pfnPrevProc, so both are cleared only afterwards.
        map.Remove(this);
        m_pfnPrevProc = nullptr;
    }
    m_hWnd = hWnd;
    return 1;
}

ui::LResult CSubclassWnd::WindowProc(ui::MsgId msg, ui::WParam wp, ui::LParam lp)
{
    if (m_pNextHook) return m_pNextHook->WindowProc(msg, wp, lp);
    return ui::callWindowProc(m_pfnPrevProc, m_hWnd, msg, wp, lp);
}

CSubclassWndMap& CSubclassWndMap::GetHookMap()
{
    static CSubclassWndMap map;
    return map;
}

CSubclassWnd* CSubclassWndMap::Lookup(ui::WindowHandle hWnd) const
{
    auto it = m_map.find(hWnd);
    return it == m_map.end() ? nullptr : it->second;
}

void CSubclassWndMap::Remove(CSubclassWnd* hook)
{
    CSubclassWnd* head = Lookup(hook->m_hWnd);
    if (head == hook) {
        if (hook->m_pNextHook) {
            m_map[hook->m_hWnd] = hook->m_pNextHook;
        } else {
            m_map.erase(hook->m_hWnd);
            ui::subclassWindow(hook->m_hWnd, hook->m_pfnPrevProc);
        }
        return;
    }
    // In a chain C, B, A, removing B points C at A; the map still names C.
    for (CSubclassWnd* h = head; h; h = h->m_pNextHook) {
        if (h->m_pNextHook == hook) {
            h->m_pNextHook = hook->m_pNextHook;
            return;
        }
    }
}

ui::LResult SubclassWndProc(ui::WindowHandle hWnd, ui::MsgId msg, ui::WParam wp, ui::LParam lp)
{
    ui::Dispatcher& dispatcher = ui::Dispatcher::instance();
    ui::Msg current = dispatcher.currentMessage();
    // The dispatcher's current message is swapped for this one and put back at the end, so nested
    // messages do not disturb the outer one.
    current.hwnd = hWnd;
    current.message = msg;
    current.wParam = wp;
    current.lParam = lp;
    const ui::Msg saved = dispatcher.exchangeCurrentMessage(current);
    CSubclassWndMap& map = CSubclassWndMap::GetHookMap();
    CSubclassWnd* head = map.Lookup(hWnd);
    ui::LResult result = 0;
    if (msg == ui::WM_NCDESTROY) {
        // Copied first, because unhooking clears the hook's pointer. The hooks are detached
        // without seeing this message, which goes straight to the original procedure.
        const ui::WndProcPtr own = head ? head->m_pfnPrevProc : ui::WndProcPtr();
        while (CSubclassWnd* h = map.Lookup(hWnd)) h->HookWindow(ui::WindowHandle::None);
        result = ui::callWindowProc(own, hWnd, msg, wp, lp);
    } else if (head) {
        result = head->WindowProc(msg, wp, lp);
    } else {
        result = ui::defWindowProc(hWnd, msg, wp, lp);
    }
    dispatcher.exchangeCurrentMessage(saved);
    return result;
}
