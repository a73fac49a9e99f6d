/*
 * Hosts a tab window that fills the whole view. AddTab moves an existing window under the tab
 * window and gives it a tab, and ShowTab and SetTabTitle then work on those tabs. windowProc
 * creates the tab window with the view and keeps it at the view's size, so Create must have
 * succeeded before a tab can be added.
 */
#include "client/shell/CVQ_OstrelView.h"

#include "ui/Codes.h"
#include "ui/Messages.h"
#include "ui/WindowClass.h"

bool CVQ_OstrelView::Create(ui::WindowHandle frame, int id)
{
    ui::WindowClass wc;
    wc.name = QString::fromLatin1(kClassName);
    ui::WindowClass::registerClass(wc);
    // The empty rectangle is enough here: WM_SIZE sizes the tab window once the frame lays out the
    // view.
    return create(wc.name, QString(), ui::WS_CHILD | ui::WS_VISIBLE | ui::WS_CLIPSIBLINGS | ui::WS_CLIPCHILDREN,
                  ui::Rect{}, frame, id);
}

void CVQ_OstrelView::AddTab(ui::Wnd* window, const QString& title, int image, int position)
{
    if (window) AddTab(window->handle(), title, image, position);
}

void CVQ_OstrelView::AddTab(ui::WindowHandle window, const QString& title, int image, int position)
{
    // A dead handle on either side is ignored without a word to the caller.
    if (!ui::isWindow(window) || !ui::isWindow(m_wndTab.handle())) return;
    ui::setParent(window, m_wndTab.handle());
    m_wndTab.InsertTab(window, title, image, position);
}

void CVQ_OstrelView::SetTabTitle(int index, const QString& title) { m_wndTab.SetTabTitle(index, title); }

void CVQ_OstrelView::ShowTab(ui::WindowHandle window)
{
    if (m_wndTab.HasTab(window)) m_wndTab.SetActiveTab(window);
}

ui::LResult CVQ_OstrelView::windowProc(ui::MsgId message, ui::WParam w, ui::LParam l)
{
    switch (message) {
    case ui::WM_CREATE:
        // Returning -1 from WM_CREATE cancels the creation, so no view exists without its tab
        // window.
        if (Wnd::windowProc(message, w, l) == -1) return -1;
        // 0x52000000: a visible child that clips its children.
        if (!m_wndTab.Create(ui::WS_CHILD | ui::WS_VISIBLE | ui::WS_CLIPCHILDREN, ui::Rect{}, handle(), kTabWndId))
            return -1;
        return 0;
    case ui::WM_SIZE:
        // A size message may arrive while there is no tab window yet.
        if (ui::isWindow(m_wndTab.handle())) {
            const ui::Rect r = getClientRect();
            m_wndTab.setWindowPos(ui::WindowHandle::None, 0, 0, r.width(), r.height(),
                                  ui::SWP_NOZORDER | ui::SWP_NOREDRAW);
        }
        return 0;
    case ui::WM_ERASEBKGND:
        // Nonzero reports the background as erased, which avoids flicker under the tab window.
        return 1;
    default:
        return Wnd::windowProc(message, w, l);
    }
}
