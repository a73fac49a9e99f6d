#pragma once
// The Client's centre view: one tab window (child 20000) filling it, into
// which the main frame puts its large panes as tabs (the live-view panes,
// the device state list, the electronic map, the remote configuration
// page). The tab window covers the view, so the view paints nothing.
// GUI thread only.

#include <QString>

#include "toolkit/CGuiTabWnd.h"
#include "ui/Wnd.h"

class CVQ_OstrelView : public ui::Wnd {
public:
    static constexpr const char* kClassName = "TarvoClientView";
    static constexpr int kTabWndId = 20000;

    // Creates the view as a child of the frame (clipping siblings and
    // children) with the tab window inside.
    bool Create(ui::WindowHandle frame, int id);

    // Makes the window a child of the tab window and inserts its tab at the
    // position (clipped to the tab count).
    void AddTab(ui::Wnd* window, const QString& title, int image, int position);
    void AddTab(ui::WindowHandle window, const QString& title, int image, int position);
    // Renames the tab at the index (after a change of language).
    void SetTabTitle(int index, const QString& title);
    // Makes the window's tab the active one; nothing when it has none.
    void ShowTab(ui::WindowHandle window);

    CGuiTabWnd& TabWnd() { return m_wndTab; }
    const CGuiTabWnd& TabWnd() const { return m_wndTab; }

    ui::LResult windowProc(ui::MsgId message, ui::WParam w, ui::LParam l) override;

private:
    CGuiTabWnd m_wndTab;
};
