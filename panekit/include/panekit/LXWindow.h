#pragma once
// LXWindow: the base of every framework window. It is a ui::Wnd whose one
// window procedure hands each message to the virtual WindowProc(): a
// result of 1 means handled (the message answers 0), anything else lets
// the default processing run - the procedure that SubClassWindow()
// replaced, else the layer's. A window is made by Create() or adopted by
// SubClassWindow(). When the object goes, its window goes first, and no
// message reaches the object's derived part after that part is gone.
// Window objects are not copied. GUI thread only.

#include <QIcon>
#include <memory>

#include "panekit/LXDraw.h"
#include "panekit/LXGeometry.h"
#include "panekit/LXString.h"
#include "panekit/PanekitExport.h"
#include "ui/Wnd.h"

using LXModule = const char*;

// The root of the window hierarchy; it has no members.
class PANEKIT_API LXMessageMap {};

class PANEKIT_API LXWindow : public LXMessageMap, public ui::Wnd {
public:
    // The window's font is the application's default font once
    // LXApp::InitInstance() ran, else the layer's default.
    LXWindow();
    ~LXWindow() override;

    virtual int Show(int showCommand);
    // Registers the class (double clicks, arrow cursor, window-colour
    // background) and creates the window; menu is a child's control ID;
    // module and param are not used. 1, or 0 when no window resulted.
    virtual int Create(std::uint32_t exStyle, const char16_t* className, const char16_t* text, std::uint32_t style,
                       int x, int y, int width, int height, ui::WindowHandle parent, int menu = 0,
                       LXModule module = nullptr, void* param = nullptr);
    // The derived class's handler: 1 handled, anything else passes on.
    virtual int WindowProc(ui::MsgId message, ui::WParam w, ui::LParam l) = 0;
    // Adopts a window made elsewhere (a dialog's control): this object's
    // WindowProc() sees its messages first, the previous procedure the
    // rest. 1, or 0 for a dead handle or when this object has a window.
    virtual int SubClassWindow(ui::WindowHandle h);

    int DestroyWindow() { return destroyWindow() ? 1 : 0; }
    ui::WindowHandle GetHwnd() const { return handle(); }
    // Replaces the stored handle and nothing else.
    void SetHwnd(ui::WindowHandle h) { bindHandle(h); }
    ui::WindowHandle SetNotifyMsgWindow(ui::WindowHandle h) { return notify_ = h; }
    ui::LResult SendMessageW(ui::MsgId m, ui::WParam w = 0, ui::LParam l = 0) const { return sendMessage(m, w, l); }
    int PostMessageW(ui::MsgId m, ui::WParam w = 0, ui::LParam l = 0) const { return postMessage(m, w, l) ? 1 : 0; }

    // Text and font.
    int GetWindowTextW(LXString& text, int maxCount) const;
    int SetWindowTextW(const char16_t* text);  // and invalidates the window
    int SetWindowTextW(const LXString& text);  // the text only
    // Replaces the font; returns the previous one.
    ui::LogFont SetFont(const ui::LogFont& font);
    LXFont* GetFont() { return &font_; }

    // Geometry.
    int GetClientRect(LXRect& r) const;
    // Screen coordinates; relative to other's window rectangle when given.
    int GetWindowRect(LXRect& r, const LXWindow* other = nullptr) const;
    int ClientToWindow(ui::WindowHandle other, LXPoint& p) const;
    int ScreenToClient(LXPoint& p) const;
    int ClientToScreen(LXPoint& p) const;
    int ClientToScreen(LXRect& r) const;
    int MoveWindow(int x, int y, int width, int height, bool repaint = true);
    int MoveWindow(LXRect r, bool repaint = true);
    int SetWindowPos(ui::WindowHandle insertAfter, int x, int y, int width, int height, unsigned flags);
    int SetWindowPos(ui::WindowHandle insertAfter, const LXRect& r, unsigned flags);
    // Centres the window in the full-screen client area, size unchanged.
    int CenterWindow(ui::WindowHandle insertAfter);
    // Moves the drawn client area by (dx, dy): the whole area with its
    // children when scroll is null, else that rectangle; nothing changes
    // outside clip when given. The uncovered strip is repainted.
    int ScrollWindow(int dx, int dy, const LXRect* scroll = nullptr, const LXRect* clip = nullptr) const;
    void Invalidate(bool erase = true) const { invalidate(erase); }
    void InvalidateRect(const LXRect* r, bool erase = true) const;
    int IsWindowVisible() const { return isWindowVisible() ? 1 : 0; }
    int GetDlgCtrlID() const { return getDlgCtrlId(); }

    // Style and state. Exactly WS_THICKFRAME as either argument sets or
    // clears the resizable flag (the framework's own edge sizing) and
    // leaves the style; else the style changes.
    int ModifyStyle(std::uint32_t remove, std::uint32_t add);
    void SetBorderWidth(int width) { borderWidth_ = width; }
    void ShowShadow(bool show) { shadow_ = show; }
    ui::WindowHandle SetCapture() const { return setCapture(); }
    ui::WindowHandle SetFocus() const { return setFocus(); }
    std::uintptr_t SetTimer(std::uintptr_t id, unsigned elapse_ms) const { return setTimer(id, elapse_ms); }
    int KillTimer(std::uintptr_t id) const { return killTimer(id) ? 1 : 0; }
    void SetIcon(const QIcon& icon);
    // The icon "<module>/ICON/<id>.png" of LXApp::m_hInstance.
    void SetIcon(int resourceId);
    // Sets the parent; the new parent object when the layer reports the
    // move, else null.
    LXWindow* SetParent(LXWindow* parent);

    // The whole window's context inside WM_NCPAINT; elsewhere null, and the
    // window's frame is repainted soon (a non-client repaint request).
    LXDC* GetWindowDC();
    int ReleaseDC(LXDC* dc);

    bool IsResizable() const { return resizable_; }
    bool IsShadowShown() const { return shadow_; }

    // Registers a window class of the framework (double clicks, arrow
    // cursor, window-colour background), as Create() does.
    static void RegisterWindowClass(const char16_t* className);

protected:
    ui::LResult windowProc(ui::MsgId message, ui::WParam w, ui::LParam l) override;
    // Ends this object's hold on its window before its derived part goes:
    // WindowProc() sees nothing more, an adopted window gets its previous
    // procedure back and lives on, a window made by Create() is destroyed.
    // The destructor does it; a derived class whose members the window's
    // last messages could touch calls it first in its own destructor.
    void ReleaseWindow();
    // False once ReleaseWindow() ran: overrides of windowProc() pass on.
    bool Dispatching() const { return dispatching_; }
    ui::LResult NotifyMessage(ui::MsgId m, ui::WParam w, ui::LParam l) const;

    bool mouseTracking_ = false;
    bool resizable_ = false;
    bool active_ = false;
    bool shadow_ = false;
    bool redraw_ = true;
    int borderWidth_ = 0;

    // The default processing of a message WindowProc() did not handle: the
    // procedure SubClassWindow() replaced, else the layer's.
    ui::LResult DefaultProc(ui::MsgId message, ui::WParam w, ui::LParam l);

private:
    // One message through WindowProc() and the default processing.
    ui::LResult dispatch(ui::MsgId message, ui::WParam w, ui::LParam l);

    ui::WndProcPtr previous_;  // what SubClassWindow() replaced
    ui::WndProcPtr ownProc_;   // the procedure SubClassWindow() installed
    LXWindow* parentObject_ = nullptr;
    LXFont font_;
    std::unique_ptr<LXDC> windowDc_;
    QIcon icon_;
    ui::WindowHandle notify_ = ui::WindowHandle::None;
    bool dispatching_ = true;  // false once the destructor runs
};
