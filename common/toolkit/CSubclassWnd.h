#pragma once
// Hooks on windows owned by others. Several hook objects may hook one
// window; they form a chain, newest first, whose head is kept in one
// process-wide map. The window's procedure is replaced by SubclassWndProc
// when the first hook arrives and restored when the last one leaves.
// GUI thread only; nothing is locked.

#include <unordered_map>

#include "ui/Wnd.h"

class CSubclassWnd {
public:
    CSubclassWnd();
    virtual ~CSubclassWnd();
    CSubclassWnd(const CSubclassWnd&) = delete;
    CSubclassWnd& operator=(const CSubclassWnd&) = delete;

    // The class name of the run-time class information.
    virtual const char* GetRuntimeClassName() const { return "CSubclassWnd"; }

    // Hooks the window (a null handle unhooks this object). Always TRUE.
    int HookWindow(ui::WindowHandle hWnd);

    // The default passes the message to the next older hook, or to the
    // window's own procedure after the oldest.
    virtual ui::LResult WindowProc(ui::MsgId msg, ui::WParam wp, ui::LParam lp);

    ui::WindowHandle m_hWnd = ui::WindowHandle::None;
    ui::WndProcPtr m_pfnPrevProc;
    CSubclassWnd* m_pNextHook = nullptr;
};

// Window handle -> newest hook of that window.
class CSubclassWndMap {
public:
    static CSubclassWndMap& GetHookMap();

    CSubclassWnd* Lookup(ui::WindowHandle hWnd) const;
    void SetAt(ui::WindowHandle hWnd, CSubclassWnd* hook) { m_map[hWnd] = hook; }
    // Takes one hook out of its window's chain.
    void Remove(CSubclassWnd* hook);
    bool Contains(ui::WindowHandle hWnd) const { return m_map.count(hWnd) != 0; }

private:
    CSubclassWndMap() = default;
    std::unordered_map<ui::WindowHandle, CSubclassWnd*> m_map;
};

// The procedure installed on every hooked window.
ui::LResult SubclassWndProc(ui::WindowHandle hWnd, ui::MsgId msg, ui::WParam wp, ui::LParam lp);
// The same procedure as the shared object the window layer compares.
const ui::WndProcPtr& SubclassWndProcPtr();
