/*
 * Wraps a ui::Wnd in calls that mostly answer 1 for success and 0 for failure, and routes its
 * messages through an overridable WindowProc. A window comes from Create, which makes one, or from
 * SubClassWindow, which adopts one that exists; ownProc_ is set just for the adopted kind and
 * decides how ReleaseWindow lets go. Messages run from windowProc to dispatch, then to WindowProc,
 * and reach DefaultProc unless WindowProc answers 1. Clearing dispatching_ cuts WindowProc out of
 * that path, which teardown depends on.
 */
#include "panekit/LXWindow.h"

#include <QWidget>

#include "panekit/LXApp.h"
#include "ui/Messages.h"
#include "ui/SystemMetrics.h"
#include "ui/WindowClass.h"

LXWindow::LXWindow()
{
    // The description is taken once, at construction. A window built while either application font
    // is missing gets a default LogFont and keeps it until SetFont is called.
    if (LXApp::m_pDlgFont && LXApp::m_pMsDefultFont) font_ = LXFont(LXApp::m_pMsDefultFont->Desc());
    else font_ = LXFont(ui::LogFont{});
}

LXWindow::~LXWindow() { ReleaseWindow(); }

void LXWindow::ReleaseWindow()
{
    // From here messages take the default way.
    dispatching_ = false;
    // With no window there is nothing to undo, so a second call ends here.
    const ui::WindowHandle h = handle();
    if (h == ui::WindowHandle::None) return;
    if (ownProc_) {
        // An adopted window lives on without this object.
        if (ui::isWindow(h)) ui::subclassWindow(h, previous_);
        // Detaching comes after the old procedure is back in place. The installed lambda holds a
        // raw this, so it must not stay on a window that outlives the object.
        detach();
        ownProc_.reset();
        previous_.reset();
    } else {
        destroyWindow();
    }
}

int LXWindow::Show(int showCommand)
{
    showWindow(showCommand);
    updateWindow();
    return 1;
}

// Takes a position and a size, while createEx wants edges: x 10 with width 100 gives a right edge
// of 110. Null className or text becomes an empty string.
int LXWindow::Create(std::uint32_t exStyle, const char16_t* className, const char16_t* text, std::uint32_t style, int x,
                     int y, int width, int height, ui::WindowHandle parent, int menu, LXModule /*module*/,
                     void* /*param*/)
{
    RegisterWindowClass(className);  // again on every call, as the class may have changed
    const QString name = className ? QString::fromUtf16(className) : QString();
    const QString title = text ? QString::fromUtf16(text) : QString();
    if (!createEx(exStyle, name, title, style, ui::Rect{x, y, x + width, y + height}, parent, menu)) return 0;
    // Set only once the window exists, so a failed call leaves the earlier target alone.
    // NotifyMessage prefers this handle to the current parent, so a later SetParent does not
    // redirect notifications.
    notify_ = parent;
    return 1;
}

void LXWindow::RegisterWindowClass(const char16_t* className)
{
    ui::WindowClass wc;
    wc.name = className ? QString::fromUtf16(className) : QString();
    wc.style = ui::CS_VREDRAW | ui::CS_HREDRAW | ui::CS_DBLCLKS;
    wc.cursor = Qt::ArrowCursor;
    wc.background = ui::sysColor(ui::COLOR_WINDOW);
    ui::WindowClass::registerClass(wc);
}

// Adopts a window only while this object holds none; a refused attach changes nothing else. The
// procedure it replaces is kept in previous_, both for DefaultProc to call and for ReleaseWindow
// to restore.
int LXWindow::SubClassWindow(ui::WindowHandle h)
{
    if (handle() != ui::WindowHandle::None || !attach(h)) return 0;
    ownProc_ = std::make_shared<const ui::WndProc>([this](ui::WindowHandle hw, ui::MsgId m, ui::WParam w, ui::LParam l) {
        // Once dispatching_ is off, messages skip this object's handlers and go straight to the
        // earlier procedure, which covers those arriving while ReleaseWindow is at work.
        return dispatching_ ? windowProc(m, w, l) : ui::callWindowProc(previous_, hw, m, w, l);
    });
    previous_ = ui::subclassWindow(h, ownProc_);
    return 1;
}

ui::LResult LXWindow::windowProc(ui::MsgId message, ui::WParam w, ui::LParam l) { return dispatch(message, w, l); }

// WindowProc answers 1 for "handled", and the sender then gets 0. Any other answer is dropped and
// DefaultProc supplies the result, so a handler that must return its own value to the sender has
// to override windowProc.
ui::LResult LXWindow::dispatch(ui::MsgId message, ui::WParam w, ui::LParam l)
{
    if (dispatching_ && WindowProc(message, w, l) == 1) return 0;
    return DefaultProc(message, w, l);
}

// WM_CREATE and WM_NCACTIVATE are settled before previous_ is looked at, so an adopted window's
// old procedure does not get them from here. For WM_NCACTIVATE the answer is 1 only when a window
// that is not minimised is being deactivated (w is 0).
ui::LResult LXWindow::DefaultProc(ui::MsgId message, ui::WParam w, ui::LParam l)
{
    if (message == ui::WM_CREATE) return 0;
    // The framework's windows paint their own non-client area.
    if (message == ui::WM_NCACTIVATE) return isIconic() ? 0 : (w == 0 ? 1 : 0);
    if (previous_) return ui::callWindowProc(previous_, handle(), message, w, l);
    return ui::Wnd::windowProc(message, w, l);
}

ui::LResult LXWindow::NotifyMessage(ui::MsgId m, ui::WParam w, ui::LParam l) const
{
    // The target given to Create wins; without one, the parent of the moment is asked for. With
    // neither, the message is dropped and the result is 0.
    const ui::WindowHandle target = notify_ != ui::WindowHandle::None ? notify_ : getParent();
    return target == ui::WindowHandle::None ? 0 : ui::sendMessage(target, m, w, l);
}

// Returns the length copied. A maxCount of 5 yields at most 4 characters and 1 empties the text,
// while 0 or less returns 0 and leaves the caller's string as it was.
int LXWindow::GetWindowTextW(LXString& text, int maxCount) const
{
    if (maxCount <= 0) return 0;
    const LXString all = LXString::FromQString(getWindowText());
    text = all.Left(maxCount - 1);  // room for the terminator, as a buffer of maxCount would keep
    return text.Length();
}

int LXWindow::SetWindowTextW(const char16_t* text)
{
    setWindowText(text ? QString::fromUtf16(text) : QString());
    invalidate(true);
    return 1;
}

int LXWindow::SetWindowTextW(const LXString& text)
{
    setWindowText(text.ToQString());
    return 1;
}

// Stores the font without asking for a repaint. The former description is copied out before Set
// overwrites it, so a caller can hand it back later.
ui::LogFont LXWindow::SetFont(const ui::LogFont& font)
{
    const ui::LogFont previous = font_.Desc();
    font_.Set(font);
    return previous;
}

int LXWindow::GetClientRect(LXRect& r) const
{
    if (!ui::isWindow(handle())) return 0;
    r = getClientRect();
    return 1;
}

// With other given, the result counts from that window's top left corner: a window at (120, 80)
// beside one at (100, 50) yields (20, 30), with its size unchanged. If either window is gone, r is
// not touched.
int LXWindow::GetWindowRect(LXRect& r, const LXWindow* other) const
{
    if (!ui::isWindow(handle()) || (other && !ui::isWindow(other->handle()))) return 0;
    r = getWindowRect();
    if (other) {
        const ui::Rect o = other->getWindowRect();
        r.OffsetRect(-o.left, -o.top);
    }
    return 1;
}

int LXWindow::ClientToWindow(ui::WindowHandle other, LXPoint& p) const
{
    if (!ui::isWindow(handle()) || !ui::isWindow(other)) return 0;
    const ui::Rect mine = getWindowRect();
    const ui::Rect theirs = ui::windowSnapshot(other).windowRect;
    p.x += mine.left - theirs.left;
    p.y += mine.top - theirs.top;
    return 1;
}

int LXWindow::ScreenToClient(LXPoint& p) const
{
    if (!ui::isWindow(handle())) return 0;
    p = screenToClient(ui::Point(p));
    return 1;
}

int LXWindow::ClientToScreen(LXPoint& p) const
{
    if (!ui::isWindow(handle())) return 0;
    p = clientToScreen(ui::Point(p));
    return 1;
}

int LXWindow::ClientToScreen(LXRect& r) const
{
    if (!ui::isWindow(handle())) return 0;
    // Only the client origin is converted and the rectangle is shifted by it, so its width and
    // height stay the same.
    const ui::Point origin = clientToScreen(ui::Point{0, 0});
    r.OffsetRect(origin.x, origin.y);
    return 1;
}

int LXWindow::MoveWindow(int x, int y, int width, int height, bool repaint)
{
    return moveWindow(x, y, width, height, repaint) ? 1 : 0;
}

int LXWindow::MoveWindow(LXRect r, bool repaint) { return MoveWindow(r.left, r.top, r.Width(), r.Height(), repaint); }

int LXWindow::SetWindowPos(ui::WindowHandle insertAfter, int x, int y, int width, int height, unsigned flags)
{
    return setWindowPos(insertAfter, x, y, width, height, flags) ? 1 : 0;
}

int LXWindow::SetWindowPos(ui::WindowHandle insertAfter, const LXRect& r, unsigned flags)
{
    return SetWindowPos(insertAfter, r.left, r.top, r.Width(), r.Height(), flags);
}

// Halves what is left of the full-screen area: 800 across and a window of 300 give x = 250. A
// window larger than the area gets a negative position, so it overhangs both sides equally.
int LXWindow::CenterWindow(ui::WindowHandle insertAfter)
{
    const ui::Rect w = getWindowRect();
    const int x = (ui::getSystemMetrics(ui::SM_CXFULLSCREEN) - w.width()) / 2;
    const int y = (ui::getSystemMetrics(ui::SM_CYFULLSCREEN) - w.height()) / 2;
    return SetWindowPos(insertAfter, x, y, w.width(), w.height(), 0);
}

int LXWindow::ScrollWindow(int dx, int dy, const LXRect* scroll, const LXRect* clip) const
{
    // The converted rectangles are locals that last through the call, and a null argument has to
    // stay null rather than turn into an empty rectangle.
    const ui::Rect s = scroll ? ui::Rect(*scroll) : ui::Rect{};
    const ui::Rect c = clip ? ui::Rect(*clip) : ui::Rect{};
    return scrollWindow(dx, dy, scroll ? &s : nullptr, clip ? &c : nullptr) ? 1 : 0;
}

void LXWindow::InvalidateRect(const LXRect* r, bool erase) const
{
    if (r) invalidateRect(*r, erase);
    else invalidate(erase);
}

// WS_THICKFRAME passed alone as either argument never reaches the window style; it only switches
// resizable_. The test is for equality, so the bit combined with others takes the ordinary way
// below.
int LXWindow::ModifyStyle(std::uint32_t remove, std::uint32_t add)
{
    if (remove == ui::WS_THICKFRAME || add == ui::WS_THICKFRAME) {
        resizable_ = add == ui::WS_THICKFRAME;
        return 1;
    }
    return modifyStyle(remove, add) ? 1 : 0;
}

void LXWindow::SetIcon(const QIcon& icon)
{
    icon_ = icon;
    setIcon(icon, true);
    setIcon(icon, false);
}

void LXWindow::SetIcon(int resourceId)
{
    if (!LXApp::m_hInstance) return;
    // m_hInstance is used as a folder path here: with "skin" and ID 5 the picture is
    // skin/ICON/5.png.
    SetIcon(QIcon(QStringLiteral("%1/ICON/%2.png").arg(QString::fromUtf8(LXApp::m_hInstance)).arg(resourceId)));
}

// The parent is read back to learn whether the change took, and parentObject_ follows only if it
// did. Passing null detaches the window and also returns null, so in that case the result does not
// tell success from failure.
LXWindow* LXWindow::SetParent(LXWindow* parent)
{
    const ui::WindowHandle target = parent ? parent->handle() : ui::WindowHandle::None;
    setParent(target);
    if (getParent() != target) return nullptr;
    parentObject_ = parent;
    return parent;
}

// The window owns the returned LXDC. Each call first destroys the previous one, so a pointer from
// an earlier call must not be used again.
LXDC* LXWindow::GetWindowDC()
{
    windowDc_.reset();
    if (ui::Dc* dc = getWindowDc()) {
        windowDc_ = std::make_unique<LXDC>(dc);
        return windowDc_.get();
    }
    // Outside WM_NCPAINT the frame is drawn by asking for it to be painted.
    if (QWidget* w = widget()) w->update();
    return nullptr;
}

// Accepts only the pointer last handed out by GetWindowDC; null or any other LXDC gives 0 and is
// left alone.
int LXWindow::ReleaseDC(LXDC* dc)
{
    if (!dc || dc != windowDc_.get()) return 0;
    windowDc_.reset();
    return 1;
}
