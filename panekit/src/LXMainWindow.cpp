/*
 * Runs a top-level window whose frame, caption and caption boxes are painted here, with an
 * optional shadow window kept alongside it. WindowProc feeds the handlers: OnCreate reads the
 * metrics, OnSize derives the frame thickness and lays out the box rectangles, and both painting
 * and hit testing read those rectangles. Pointer handlers record hover_ and pressed_ and ask for a
 * repaint, and a button release carries out the box's action. zoomed_ has to be current before a
 * layout runs, since InitSysBox places the boxes by it.
 */
#include "panekit/LXMainWindow.h"

#include <QWidget>

#include "panekit/LXApp.h"
#include "panekit/src/CaptionBoxes.h"
#include "ui/Dispatcher.h"
#include "ui/MessageLoop.h"
#include "ui/Messages.h"
#include "ui/SystemMetrics.h"

LXMainWindow::~LXMainWindow()
{
    // The window goes while shadowWindow_ still exists, so handlers that run during the release
    // can still test and use it.
    ReleaseWindow();
    shadowWindow_.reset();
}

int LXMainWindow::Create()
{
    if (!LXWindow::Create(ui::WS_EX_DRAWNFRAME, u"LXMainWindow", u"", ui::WS_OVERLAPPEDWINDOW | ui::WS_CLIPCHILDREN, 100, 100,
                          800, 600, ui::WindowHandle::None))
        return 0;
    SetNotifyMsgWindow(ui::WindowHandle::None);
    return 1;
}

// A nonzero result marks the message as dealt with; 0 lets the default handling follow, as
// WM_CLOSE relies on.
int LXMainWindow::WindowProc(ui::MsgId message, ui::WParam w, ui::LParam l)
{
    const LXPoint screen(static_cast<std::uint16_t>(l & 0xFFFF), static_cast<std::uint16_t>((l >> 16) & 0xFFFF));
    switch (message) {
    case ui::WM_CREATE:
        OnCreate();
        return 0;
    case ui::WM_SIZE:
        OnSize();
        return 0;
    case ui::WM_PAINT:
        OnPaint();
        return 1;
    case ui::WM_CLOSE:
        ui::postQuitMessage(0);
        return 0;  // the default destroys the window
    case ui::WM_ERASEBKGND:
        return 1;
    case ui::WM_SHOWWINDOW:
        if (shadowWindow_ && shadowWindow_->GetHwnd() != ui::WindowHandle::None)
            shadowWindow_->Show(w ? ui::SW_SHOW : ui::SW_HIDE);
        return 0;
    case ui::WM_GETMINMAXINFO:
        panekit::fitScreenMinMax(reinterpret_cast<ui::MinMaxInfo*>(l), frameWidth_, frameHeight_);
        return 0;
    case ui::WM_WINDOWPOSCHANGED:
        OnMove();
        return 0;
    case ui::WM_NCPAINT:
        OnNcPaint();
        return 1;
    case ui::WM_NCACTIVATE:
        OnNcActivate(w != 0);
        return 0;
    case ui::WM_NCMOUSEMOVE:
        OnNcMouseMove(screen);
        return 0;
    case ui::WM_NCLBUTTONDOWN:
        // Refreshes hover_ for the press point first, because OnNcLButtonDown copies hover_ into
        // pressed_.
        OnNcMouseMove(screen);
        OnNcLButtonDown();
        return 0;
    case ui::WM_NCLBUTTONUP:
        OnNcLButtonUp();
        return 0;
    // Returning 1 keeps the default handling from toggling the zoom a second time.
    case ui::WM_NCLBUTTONDBLCLK:
        Zoom();
        OnNcPaint();
        return 1;
    case ui::WM_SYSCOMMAND: {
        const ui::WParam command = w & 0xFFF0;
        if (command == ui::SC_RESTORE && shadowWindow_) shadowWindow_->Show(ui::SW_SHOW);
        // A press on a caption box never starts the move.
        const LXRect window = getWindowRect();
        // The press's point when the command comes from one, else the pointer's.
        const ui::Point cursor = l != 0 ? ui::pointFromLParam(l) : ui::getCursorPos();
        const LXPoint p(cursor.x - window.left, cursor.y - window.top);
        return boxAt(p) != NoBox ? 1 : 0;
    }
    case ui::WM_LBUTTONDOWN:
        PostMessageW(ui::WM_NCACTIVATE, 1, 0);
        return 0;
    default:
        return 0;
    }
}

int LXMainWindow::OnCreate()
{
    if (LXApp::m_pMsDefultFont) SetFont(LXApp::m_pMsDefultFont->Desc());
    borderW_ = ui::getSystemMetrics(ui::SM_CXBORDER);
    borderH_ = ui::getSystemMetrics(ui::SM_CYBORDER);
    captionHeight_ = ui::getSystemMetrics(ui::SM_CYCAPTION);
    boxHeight_ = captionHeight_;
    boxWidth_ = captionHeight_ * 3 / 2;
    zoomed_ = isZoomed();
    // Drops the system menu style, and with it the system's own caption buttons, which would
    // compete with the boxes drawn here.
    modifyStyle(ui::WS_SYSMENU, 0);
    frameWidth_ = frameHeight_ = 6;
    SetBorderZone(6);
    const std::uint32_t style = getStyle();
    noMaximize_ = !(style & ui::WS_MAXIMIZEBOX);
    noMinimize_ = !(style & ui::WS_MINIMIZEBOX);
    if (shadow_) {
        shadowWindow_ = std::make_unique<LXWindowShadow>();
        shadowWindow_->Create(0, this, true, false);
    }
    OnSize();
    OnMove();
    return 1;
}

// Lays the boxes out from the right edge, in window coordinates. With W 800, borders of 1, caption
// 22, frame 6 and box width 33, an unzoomed window gets close at x 765 to 798, maximize at 732 to
// 765 and minimize at 699 to 732, from y 1 to 28. When zoomed, the frame thickness replaces one
// border width at the top and right.
void LXMainWindow::InitSysBox(const LXRect& windowRect)
{
    const int W = windowRect.Width();
    const int top = zoomed_ ? frameHeight_ : borderH_;
    const int bottom = captionHeight_ + frameHeight_;
    const int right = W - borderW_ - (zoomed_ ? frameWidth_ : borderW_);
    closeBox_ = LXRect(right - boxWidth_, top, right, bottom);
    maxBox_ = LXRect(closeBox_.left - boxWidth_, top, closeBox_.left, bottom);
    minBox_ = LXRect(maxBox_.left - boxWidth_, top, maxBox_.left, bottom);
}

void LXMainWindow::OnSize()
{
    const LXRect window = getWindowRect();
    const LXRect client = getClientRect();
    // What the client area leaves over is split between two sides: an 800x600 window with a
    // 788x566 client and a 22-pixel caption has a frame of 6 both ways.
    frameWidth_ = (window.Width() - client.Width()) / 2;
    frameHeight_ = (window.Height() - captionHeight_ - client.Height()) / 2;
    InitSysBox(window);
    OnMove();
    setWindowRgn(QRegion(0, 0, window.Width(), window.Height()), false);
    Invalidate(false);
}

void LXMainWindow::OnMove()
{
    if (!shadowWindow_ || shadowWindow_->GetHwnd() == ui::WindowHandle::None) return;
    shadowWindow_->OnMove(getWindowRect());
}

void LXMainWindow::OnPaint()
{
    LXPaintDC paint(this);
    if (!paint.GetDC()) return;
    paint.FillSolidRect(getClientRect(), 0xF0F0F0);
}

int LXMainWindow::OnNcPaint()
{
    LXDC* dc = GetWindowDC();
    if (!dc) return 1;  // asked to be repainted instead
    const LXRect window = getWindowRect();
    const int W = window.Width(), H = window.Height();
    // Cuts the client area out so the full-size copy below can't paint over it: (6,28) to
    // (794,594) for an 800x600 window with frame 6 and caption 22.
    dc->GetDC()->excludeClipRect(ui::Rect{frameWidth_, frameHeight_ + captionHeight_, W - frameWidth_, H - frameHeight_});
    LXMemDC mem(dc, LXRect(0, 0, W, H));
    NcPaint(&mem, LXRect(0, 0, W, H));
    dc->BitBlt(0, 0, W, H, mem, 0, 0);
    ReleaseDC(dc);
    return 1;
}

int LXMainWindow::NcPaint(LXDC* dc, LXRect r, bool /*unused*/)
{
    panekit::SkinFrame frame;
    frame.borderWidth = borderW_;
    frame.borderHeight = borderH_;
    frame.bandBottom = captionHeight_ + frameHeight_;
    frame.titleInset = frameWidth_;
    frame.active = active_;
    frame.icon = getIcon(false);
    frame.font = GetFont()->Desc();
    frame.title = getWindowText();
    panekit::paintSkinFrame(dc, r.Width(), r.Height(), frame, [&] {
        panekit::drawCloseBox(dc, closeBox_, panekit::boxState(CloseBox, hover_, pressed_, false), active_);
        // With both flags set only the close box is drawn; with one set, both boxes appear and
        // boxState is given the flag of the unavailable one.
        if (noMaximize_ && noMinimize_) return;
        panekit::drawMaximizeBox(dc, maxBox_, panekit::boxState(MaximizeBox, hover_, pressed_, noMaximize_), active_,
                                 zoomed_);
        panekit::drawMinimizeBox(dc, minBox_, panekit::boxState(MinimizeBox, hover_, pressed_, noMinimize_), active_);
    });
    return 1;
}

void LXMainWindow::SetDlgZone()
{
    if (QWidget* w = widget()) w->update();
}

// Expects window coordinates, as InitSysBox uses; a point on an unavailable minimize or maximize
// box gives NoBox.
int LXMainWindow::boxAt(LXPoint p) const
{
    if (!noMinimize_ && minBox_.PtInRect(p)) return MinimizeBox;
    if (!noMaximize_ && maxBox_.PtInRect(p)) return MaximizeBox;
    if (closeBox_.PtInRect(p)) return CloseBox;
    return NoBox;
}

void LXMainWindow::OnNcMouseMove(LXPoint screen)
{
    const LXRect window = getWindowRect();
    const int box = boxAt(LXPoint(screen.x - window.left, screen.y - window.top));
    if (box == hover_) return;
    hover_ = box;
    SetDlgZone();
}

void LXMainWindow::OnNcLButtonDown()
{
    pressed_ = hover_;
    PostMessageW(ui::WM_NCACTIVATE, 1, 0);
    ncPressed_ = true;
}

void LXMainWindow::OnNcLButtonUp()
{
    const int box = hover_;
    ncPressed_ = false;
    // Cleared before the actions below, since Show and SendMessageW can run this window's handlers
    // before they return.
    pressed_ = NoBox;
    SetDlgZone();
    if (box == MinimizeBox) {
        if (shadowWindow_) shadowWindow_->Show(ui::SW_HIDE);
        Show(ui::SW_MINIMIZE);
    } else if (box == CloseBox) {
        if (shadowWindow_) shadowWindow_->Show(ui::SW_HIDE);
        SendMessageW(ui::WM_CLOSE, 0, 0);
    } else if (box == MaximizeBox) {
        Zoom();
    }
}

void LXMainWindow::OnNcActivate(bool active)
{
    active_ = active;
    SetDlgZone();
}

void LXMainWindow::Zoom()
{
    if (!(getStyle() & ui::WS_THICKFRAME)) return;
    if (isZoomed()) {
        if (shadowWindow_) shadowWindow_->Show(ui::SW_SHOW);
        // Set before Show, whose WM_SIZE leads through OnSize to InitSysBox, which would otherwise
        // place the boxes for the old state.
        zoomed_ = false;
        Show(ui::SW_RESTORE);
    } else {
        if (shadowWindow_) shadowWindow_->Show(ui::SW_HIDE);
        zoomed_ = true;
        Show(ui::SW_MAXIMIZE);
    }
}
