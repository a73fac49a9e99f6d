/*
 * Runs a dialog template through a ui::Dialog host and gives the resulting window a frame, caption
 * and controls of its own. DoModal() or Create() starts the host; its init callback reaches
 * hostReady(), which subclasses the window before OnInitDialog() binds members, strips the system
 * frame and passes each child to skinChild(). LXDataExchange maps child handles to control
 * objects, some owned by the dialog and some by the caller. Later messages go through windowProc()
 * to WindowProc(), whose result of 1 ends the handling. Mouse handlers share hover_, pressed_ and
 * dragSizing_, which steer the caption boxes, dragging and resizing.
 */
#include "panekit/LXDialog.h"

#include <QComboBox>
#include <QHash>
#include <QWidget>

#include "panekit/LXApp.h"
#include "panekit/LXButton.h"
#include "panekit/LXComboBox.h"
#include "panekit/LXEdit.h"
#include "panekit/LXListBox.h"
#include "panekit/LXListCtrl.h"
#include "panekit/LXProgressCtrl.h"
#include "panekit/src/CaptionBoxes.h"
#include "ui/Cursor.h"
#include "ui/Dialog.h"
#include "ui/Messages.h"
#include "ui/SystemMetrics.h"
#include "ui/WindowRegistry.h"

namespace {

constexpr int kDefaultCaption = 26;
constexpr int kBoxBottom = 26;  // the boxes end here whatever the caption's height

// A template button's control by its type; group boxes stay as they are.
std::unique_ptr<LXWindow> makeButton(std::uint32_t style)
{
    switch (style & ui::BS_TYPEMASK) {
    // Null tells skinChild() to leave the child with its native look.
    case ui::BS_GROUPBOX:
        return nullptr;
    case 0x2:  // check boxes: plain, automatic, three-state
    case ui::BS_AUTOCHECKBOX:
    case 0x5:
    case ui::BS_AUTO3STATE:
        return std::make_unique<LXCheckButton>();
    case 0x4:  // radio buttons: plain and automatic
    case ui::BS_AUTORADIOBUTTON:
        return std::make_unique<LXRadioButton>();
    default:
        return std::make_unique<LXButton>();
    }
}

// Maps a window class name to the function that makes its control; lookups are case-sensitive.
// ComboBox is not here because skinChild() sends it to replaceCombo() before it consults this
// table.
QHash<QString, LXDialog::ControlFactory>& factories()
{
    static QHash<QString, LXDialog::ControlFactory> table = {
        // GUI thread only
        {QStringLiteral("Button"), makeButton},
        {QStringLiteral("Edit"), [](std::uint32_t) { return std::make_unique<LXEdit>(); }},
        {QStringLiteral("Static"), [](std::uint32_t) { return std::make_unique<LXStatic>(); }},
        {QStringLiteral("ListBox"), [](std::uint32_t) { return std::make_unique<LXListBox>(); }},
        {QStringLiteral("SysListView32"), [](std::uint32_t) { return std::make_unique<LXListCtrl>(); }},
        {QStringLiteral("msctls_progress32"), [](std::uint32_t) { return std::make_unique<LXProgressCtrl>(); }},
    };
    return table;
}

}  // namespace

// Deletes the adopted controls, which the exchange owns, and merely forgets the bound ones, which
// belong to whoever declared them.
void LXDataExchange::Clear()
{
    adopted_.clear();
    bound_.clear();
}

void LXDataExchange::Bind(ui::WindowHandle child, LXWindow* control) { bound_.emplace(child, control); }

// Takes ownership. A control adopted earlier under the same handle is deleted by the assignment.
void LXDataExchange::Adopt(ui::WindowHandle child, std::unique_ptr<LXWindow> control)
{
    adopted_[child] = std::move(control);
}

LXWindow* LXDataExchange::Adopted(ui::WindowHandle child) const
{
    auto it = adopted_.find(child);
    return it == adopted_.end() ? nullptr : it->second.get();
}

LXWindow* LXDataExchange::Bound(ui::WindowHandle child) const
{
    auto it = bound_.find(child);
    return it == bound_.end() ? nullptr : it->second;
}

// The ui::Dialog that runs the template; it hands the window to the
// LXDialog when WM_INITDIALOG comes.
class LXDialog::Host : public ui::Dialog {
public:
    // The owner is a plain back pointer: the dialog holds the host through host_, so the owner
    // must outlive it.
    Host(LXDialog* owner, int templateId, ui::WindowHandle parent) : ui::Dialog(templateId, parent), owner_(owner) {}

protected:
    bool onInitDialog() override
    {
        ui::Dialog::onInitDialog();
        owner_->hostReady();
        return true;
    }

private:
    LXDialog* owner_;
};

// An empty factory removes the class, and a new one replaces any present, built-in ones included.
// The table is read while a dialog initialises, so a change reaches only children skinned
// afterwards.
void LXDialog::RegisterControlClass(const QString& className, ControlFactory factory)
{
    if (factory) factories().insert(className, std::move(factory));
    else factories().remove(className);
}

LXDialog::LXDialog() = default;

LXDialog::~LXDialog()
{
    ReleaseWindow();
    // The host may still hold a live window, for instance a modeless one, and it has to go while
    // the controls in exchange_ still exist.
    if (host_ && host_->handle() != ui::WindowHandle::None) host_->destroyWindow();
    if (exchange_) exchange_->Clear();
    shadowWindow_.reset();
}

// Blocks until the dialog ends and returns the host's result, or returns -1 at once if this object
// already has a window. Initialisation runs inside doModal(), through Host::onInitDialog().
int LXDialog::DoModal(int templateId, LXWindow* parent)
{
    if (handle() != ui::WindowHandle::None) return -1;
    modal_ = true;
    host_ = std::make_unique<Host>(this, templateId, parent ? parent->GetHwnd() : ui::WindowHandle::None);
    const int result = host_->doModal();
    // Only the shadow's window goes here; the object stays. That is why Show(), OnMove() and
    // WM_SHOWWINDOW test the shadow's handle as well as its pointer.
    if (shadowWindow_) shadowWindow_->DestroyWindow();
    return result;
}

// Returns as soon as the window is made, without waiting for the dialog to end. Fails if this
// object already has a window.
bool LXDialog::Create(int templateId, LXWindow* parent)
{
    if (handle() != ui::WindowHandle::None) return false;
    const ui::WindowHandle owner = parent ? parent->GetHwnd() : ui::WindowHandle::None;
    host_ = std::make_unique<Host>(this, templateId, owner);
    return host_->createModeless(owner);
}

void LXDialog::EndDialog(int result)
{
    // The shadow is a top-level window of its own, so it has to be hidden separately or it would
    // stay on screen behind a closing dialog.
    if (shadowWindow_) shadowWindow_->Show(ui::SW_HIDE);
    if (host_) host_->endDialog(result);
}

int LXDialog::Show(int showCommand)
{
    if (shadowWindow_ && shadowWindow_->GetHwnd() != ui::WindowHandle::None) shadowWindow_->Show(showCommand);
    return LXWindow::Show(showCommand);
}

void LXDialog::hostReady()
{
    // Subclassing comes first because OnInitDialog() works on this object's own handle: its style,
    // its rectangle and its children.
    SubClassWindow(host_->handle());
    OnInitDialog();
}

// Called from DoDataExchange() to tie a member control to a template id. The exchange argument is
// ignored in favour of exchange_, which OnInitDialog() sets beforehand; an id without a child
// window is passed over.
void LXDialog::Control(LXDataExchange* /*exchange*/, int id, LXWindow& object)
{
    const ui::WindowHandle child = getDlgItem(id);
    if (child != ui::WindowHandle::None && exchange_) exchange_->Bind(child, &object);
}

// Looks among the controls the dialog made, then among the bound members. Gives null before
// OnInitDialog(), for an unknown id, and for a child with no control object, such as a group box
// that was left alone.
LXWindow* LXDialog::GetDlgItem(int id) const
{
    const ui::WindowHandle child = getDlgItem(id);
    if (child == ui::WindowHandle::None || !exchange_) return nullptr;
    if (LXWindow* adopted = exchange_->Adopted(child)) return adopted;
    return exchange_->Bound(child);
}

int LXDialog::OnInitDialog()
{
    exchange_ = std::make_unique<LXDataExchange>();
    // Members are bound before any child is skinned, so that skinChild() finds the caller's object
    // and doesn't make another.
    DoDataExchange(exchange_.get());
    if (LXApp::m_pMsDefultFont) SetFont(LXApp::m_pMsDefultFont->Desc());
    const std::uint32_t style = getStyle();
    if (style & ui::WS_CHILD) {
        zoomed_ = false;
        modifyStyle(0, ui::WS_CLIPCHILDREN);
        // A child dialog has no caption or frame. The zero caption height also keeps skinChild()
        // from moving the controls and makes PaintDC() fill the background plainly.
        borderW_ = borderH_ = captionHeight_ = frameWidth_ = frameHeight_ = 0;
        closeWidth_ = closeHeight_ = maxWidth_ = maxHeight_ = minWidth_ = minHeight_ = 0;
        noMaximize_ = noMinimize_ = true;
    } else {
        borderW_ = ui::getSystemMetrics(ui::SM_CXBORDER);
        borderH_ = ui::getSystemMetrics(ui::SM_CYBORDER);
        // A height set beforehand is kept; only zero takes the default. The boxes are half as wide
        // again as the caption is high: 26 * 3 / 2 = 39.
        if (captionHeight_ == 0) captionHeight_ = kDefaultCaption;
        closeHeight_ = maxHeight_ = minHeight_ = captionHeight_;
        closeWidth_ = maxWidth_ = minWidth_ = captionHeight_ * 3 / 2;
        noMaximize_ = !(style & ui::WS_MAXIMIZEBOX);
        noMinimize_ = !(style & ui::WS_MINIMIZEBOX);
        // The window manager's frame goes; the dialog paints its own frame
        // and caption in a client area grown by the caption's height.
        const LXRect before = getWindowRect();
        modifyStyle(ui::WS_CAPTION | ui::WS_SYSMENU | ui::WS_THICKFRAME | ui::WS_BORDER,
                    ui::WS_POPUP | ui::WS_CLIPCHILDREN);
        modifyStyleEx(0, ui::WS_EX_DRAWNFRAME, ui::SWP_FRAMECHANGED);
        MoveWindow(before.left, before.top, before.Width(), before.Height() + captionHeight_, true);
        zoomed_ = isZoomed();
        frameWidth_ = frameHeight_ = 6;
        SetBorderZone(6);
        if (shadow_) {
            shadowWindow_ = std::make_unique<LXWindowShadow>();
            shadowWindow_->Create(0, this, true, false);
        }
        // Places the caption boxes and the shadow; it needs the borders and box sizes set above.
        OnSize();
        OnMove();
    }
    // Child windows only: the windows the dialog owns (its shadow) are
    // top-level windows of their own.
    ui::WindowRegistry& reg = ui::WindowRegistry::instance();
    for (ui::WindowHandle child : reg.children(handle()))
        if (reg.style(child) & ui::WS_CHILD) skinChild(child);
    return 1;
}

// Moves one child below the caption and gives it a control object. The move comes before the early
// returns, so group boxes and children of unknown classes shift together with the rest.
void LXDialog::skinChild(ui::WindowHandle child)
{
    if (captionHeight_ > 0) {
        // Below the caption band.
        const ui::Rect r = ui::windowSnapshot(child).windowRect;
        const ui::Point at = screenToClient(ui::Point{r.left, r.top});
        ui::setWindowPos(child, ui::WindowHandle::None, at.x, at.y + captionHeight_, 0, 0,
                         ui::SWP_NOSIZE | ui::SWP_NOZORDER | ui::SWP_NOACTIVATE);
    }
    if (ui::WindowRegistry::instance().object(child)) return;  // bound to an object already
    LXWindow* control = exchange_->Bound(child);
    if (!control && ui::WindowRegistry::instance().className(child) == u"ComboBox") {
        replaceCombo(child);
        return;
    }
    if (!control) {
        auto factory = factories().find(ui::WindowRegistry::instance().className(child));
        if (factory == factories().end()) return;  // no framework control of this class: left alone
        std::unique_ptr<LXWindow> made = (*factory)(ui::WindowRegistry::instance().style(child));
        if (!made) return;
        control = made.get();
        // The exchange takes ownership while the raw pointer in control goes on naming the same
        // object for the steps below.
        exchange_->Adopt(child, std::move(made));
    }
    if (LXApp::m_pMsDefultFont) control->SetFont(LXApp::m_pMsDefultFont->Desc());
    control->SubClassWindow(child);
    // A list box paints its own frame and keeps its rows in the order given.
    if (dynamic_cast<LXListBox*>(control)) control->ModifyStyle(ui::WS_BORDER | ui::LBS_SORT, ui::WS_CLIPCHILDREN);
    // A report list saw no WM_CREATE: its header is made here.
    if (auto* list = dynamic_cast<LXListCtrl*>(control)) {
        auto header = std::make_unique<LXHeaderCtrl>();
        // release() hands the header to the list only once its window exists; otherwise the
        // unique_ptr deletes it.
        if (header->Create(0, nullptr, u"", ui::WS_CHILD, LXRect(0, 0, 0, 0), child)) list->SetHeaderCtrl(header.release());
    }
}

// Puts an LXComboBox in place of a native combo box, carrying over its rows, its font and whether
// its text can be edited.
void LXDialog::replaceCombo(ui::WindowHandle child)
{
    ui::WindowRegistry& reg = ui::WindowRegistry::instance();
    const int id = reg.ctrlId(child);
    // The two low style bits hold the combo's type. Style and rows are both read now, because the
    // native control is replaced below.
    const bool editable = (reg.style(child) & 0x3) == ui::CBS_DROPDOWN;
    QStringList rows;
    if (const auto* box = host_->control<QComboBox>(id))
        for (int i = 0; i < box->count(); ++i) rows << box->itemText(i);
    auto combo = std::make_unique<LXComboBox>();
    LXWindow::RegisterWindowClass(u"LXComboBox");
    if (!host_->replaceDlgItem(id, *combo, QStringLiteral("LXComboBox"))) return;
    if (LXApp::m_pMsDefultFont) combo->SetFont(LXApp::m_pMsDefultFont->Desc());
    // The button: the square at the right end.
    const LXRect r = combo->getClientRect();
    // In a client area of 120 by 22 the button runs from x 98 to 120.
    combo->SetButtonRect(LXRect(r.right - r.Height(), 0, r.right, r.Height()));
    for (const QString& row : rows) combo->AddString(LXString::FromQString(row), 0);
    if (editable) combo->SetReadOnly(0);
    // Read before the move empties combo. The control is filed under its new window's handle,
    // since child named the window that was replaced.
    const ui::WindowHandle made = combo->GetHwnd();
    exchange_->Adopt(made, std::move(combo));
}

ui::LResult LXDialog::windowProc(ui::MsgId message, ui::WParam w, ui::LParam l)
{
    // The dialog procedure: what WindowProc() leaves, then the template's.
    if (!Dispatching()) return LXWindow::windowProc(message, w, l);
    // Only a result of 1 stops here. Handlers that return 0, such as those for size and mouse
    // messages, still let the message go on to the cases below and to DefaultProc().
    if (WindowProc(message, w, l) == 1) return 1;
    switch (message) {
    case ui::WM_ERASEBKGND:
    case ui::WM_NCPAINT:
        return 1;
    // For the colour messages l carries the child's handle and w its drawing context; the brush
    // handle returned paints the control's background.
    case ui::WM_CTLCOLOREDIT: {
        const auto child = static_cast<ui::WindowHandle>(static_cast<std::uint32_t>(l));
        const bool readOnly = ui::WindowRegistry::instance().style(child) & ui::ES_READONLY;
        return (readOnly ? LXApp::m_dlg_edit_readonly_brush : LXApp::m_dlg_edit_brush).Handle();
    }
    case ui::WM_CTLCOLORLISTBOX:
    case ui::WM_CTLCOLORBTN:
        if (auto* dc = reinterpret_cast<ui::Dc*>(w)) dc->setBkColor(0xE0E0E0);
        return LXApp::m_dlg_edit_brush.Handle();
    case ui::WM_CTLCOLORSTATIC:
        if (auto* dc = reinterpret_cast<ui::Dc*>(w)) dc->setBkMode(ui::TRANSPARENT);
        return LXApp::m_dlg_static_brush.Handle();
    default:
        return DefaultProc(message, w, l);
    }
}

int LXDialog::WindowProc(ui::MsgId message, ui::WParam w, ui::LParam l)
{
    // The coordinates are signed 16-bit halves: 0xFFFF must read as -1, a point just left of or
    // above the client area, not as 65535.
    const auto x = static_cast<std::int16_t>(l & 0xFFFF), y = static_cast<std::int16_t>((l >> 16) & 0xFFFF);
    switch (message) {
    case ui::WM_SIZE:
        OnSize();
        return 0;
    case ui::WM_PAINT:
        return OnPaint();
    case ui::WM_CLOSE:
        // Closing is turned into the Cancel command, so the close box, the system and a Cancel
        // button all take one path.
        SendMessageW(ui::WM_COMMAND, ui::IDCANCEL, 0);
        return 1;
    case ui::WM_NCPAINT:
        return 1;
    case ui::WM_SHOWWINDOW:
        if (shadowWindow_ && shadowWindow_->GetHwnd() != ui::WindowHandle::None) shadowWindow_->Show(w ? ui::SW_SHOW : ui::SW_HIDE);
        return 0;
    case ui::WM_SETCURSOR:
        return OnSetCursor();
    case ui::WM_GETMINMAXINFO:
        panekit::fitScreenMinMax(reinterpret_cast<ui::MinMaxInfo*>(l), frameWidth_, frameHeight_);
        return 0;
    case ui::WM_WINDOWPOSCHANGED:
        OnMove();
        return 0;
    case ui::WM_NCACTIVATE:
        OnNcActivate(w != 0);
        return 0;
    case ui::WM_NCLBUTTONDBLCLK:
        Zoom();
        return 1;
    case ui::WM_MOUSEMOVE:
        OnMouseMove(LXPoint(x, y));
        return 0;
    case ui::WM_LBUTTONDOWN:
        OnLButtonDown(LXPoint(x, y));
        return 0;
    case ui::WM_LBUTTONUP:
        OnLButtonUp(LXPoint(x, y));
        return 0;
    case ui::WM_LBUTTONDBLCLK:
        OnLButtonDBclick(LXPoint(x, y));
        return 0;
    case ui::WM_MOUSELEAVE:
        return OnMouseLeave();
    default:
        return 0;
    }
}

// Lays the boxes out from the right edge, each starting where the last ended. With a width of 400,
// a border of 1 and boxes 39 wide, close spans 360 to 399, maximize 321 to 360 and minimize 282 to
// 321.
void LXDialog::InitSysBox(const LXRect& r)
{
    const int right = r.Width() - borderW_;
    closeBox_ = LXRect(right - closeWidth_, borderH_, right, borderW_ + kBoxBottom);
    maxBox_ = LXRect(closeBox_.left - maxWidth_, borderH_, closeBox_.left, borderW_ + kBoxBottom);
    minBox_ = LXRect(maxBox_.left - minWidth_, borderH_, maxBox_.left, borderW_ + kBoxBottom);
}

void LXDialog::OnSize()
{
    LXRect client;
    if (!GetClientRect(client)) return;
    InitSysBox(client);
    OnMove();
    // No frame of the window manager's to clip away: the client area is
    // the whole window.
    Invalidate(false);
}

// Gives the shadow the client rectangle in screen coordinates. It carries the size as well as the
// place, which is why OnSize() calls this too.
void LXDialog::OnMove()
{
    if (!shadowWindow_ || shadowWindow_->GetHwnd() == ui::WindowHandle::None) return;
    LXRect client;
    GetClientRect(client);
    ClientToScreen(client);
    shadowWindow_->OnMove(client);
}

int LXDialog::ProcNCCalcSize(ui::MsgId /*message*/, ui::WParam w, ui::LParam l)
{
    frameWidth_ = frameHeight_ = 1;
    if (l == 0) return 0;
    const auto shrunk = [this](ui::Rect r) {
        r.left += 1;
        r.top += 30;
        r.right -= frameWidth_;
        r.bottom -= frameHeight_;
        return r;
    };
    if (w != 0) {
        auto* p = reinterpret_cast<ui::NcCalcSizeParams*>(l);
        p->rgrc[2] = shrunk(p->rgrc[0]);
    } else {
        auto* r = reinterpret_cast<ui::Rect*>(l);
        *r = shrunk(*r);
    }
    return 0;
}

int LXDialog::OnPaint()
{
    LXPaintDC paint(this);
    if (!paint.GetDC()) return 1;
    LXRect client;
    GetClientRect(client);
    LXMemDC mem(&paint, client);
    // Everything is drawn off screen and copied in one step, so the caption and background don't
    // flicker. WM_ERASEBKGND can then be answered without erasing.
    PaintDC(&mem, client);
    paint.BitBlt(0, 0, client.Width(), client.Height(), mem, 0, 0);
    return 1;
}

void LXDialog::PaintDC(LXDC* dc, LXRect r)
{
    panekit::SkinFrame frame;
    frame.borderWidth = borderW_;
    frame.borderHeight = borderH_;
    frame.bandBottom = borderW_ + captionHeight_;
    frame.titleInset = frameWidth_;
    frame.active = active_;
    frame.icon = getIcon(false);
    frame.font = GetFont()->Desc();
    frame.title = getWindowText();
    panekit::paintSkinFrame(dc, r.Width(), r.Height(), frame, [&] {
        DrawCloseRect(dc, closeBox_, panekit::boxState(CloseBox, hover_, pressed_, false));
        // With just one of the two unavailable, both are still drawn, and boxState() is told which
        // one is disabled.
        if (noMaximize_ && noMinimize_) return;  // the close box alone
        DrawMaxRect(dc, maxBox_, panekit::boxState(MaximizeBox, hover_, pressed_, noMaximize_));
        DrawMinRect(dc, minBox_, panekit::boxState(MinimizeBox, hover_, pressed_, noMinimize_));
    });
    // Painted after the skin frame, so that a child dialog shows a plain background inside its
    // border.
    if (captionHeight_ == 0) dc->FillSolidRect(LXRect(borderW_, borderW_, r.Width() - borderW_, r.Height() - borderW_), 0xF0F0F0);
}

void LXDialog::DrawCloseRect(LXDC* dc, const LXRect& r, int state) { panekit::drawCloseBox(dc, r, state, active_); }

void LXDialog::DrawMaxRect(LXDC* dc, const LXRect& r, int state)
{
    panekit::drawMaximizeBox(dc, r, state, active_, zoomed_);
}

void LXDialog::DrawMinRect(LXDC* dc, const LXRect& r, int state) { panekit::drawMinimizeBox(dc, r, state, active_); }

// A disabled box counts as no box, so it neither lights up nor reacts, and its area belongs to the
// caption for dragging.
int LXDialog::boxAt(LXPoint p) const
{
    if (!noMinimize_ && minBox_.PtInRect(p)) return MinimizeBox;
    if (!noMaximize_ && maxBox_.PtInRect(p)) return MaximizeBox;
    if (closeBox_.PtInRect(p)) return CloseBox;
    return NoBox;
}

void LXDialog::invalidateBoxes() const
{
    InvalidateRect(&closeBox_, false);
    InvalidateRect(&maxBox_, false);
    InvalidateRect(&minBox_, false);
}

void LXDialog::OnMouseMove(LXPoint p)
{
    if (!mouseTracking_) {
        // A leave request serves once. mouseTracking_ keeps it from being repeated at each move,
        // and OnMouseLeave() clears the flag so that the next entry asks again.
        trackMouseEvent(ui::TME_LEAVE, 10);
        mouseTracking_ = true;
        invalidateBoxes();
    }
    const int box = boxAt(p);
    if (box != hover_) {
        hover_ = box;
        invalidateBoxes();
    }
    if (resizable_) Resize(this, p);
}

int LXDialog::OnMouseLeave()
{
    mouseTracking_ = false;
    invalidateBoxes();
    return 1;
}

bool LXDialog::inCaptionDragArea(LXPoint p, int box) const
{
    if (box != NoBox) return false;
    LXRect client;
    GetClientRect(client);
    // The top strip belongs to resizing while that is possible. With a border zone of 6, dragging
    // works from y 6 to 26; for a dialog that can't be resized it starts at 0. A maximized dialog
    // has no drag area.
    const int zone = resizable_ ? BorderZone() : 0;
    return p.x >= 0 && p.x <= client.Width() && p.y >= zone && p.y <= kBoxBottom && !zoomed_;
}

void LXDialog::OnLButtonDown(LXPoint p)
{
    if (resizable_) {
        StartResize(this, p);
        // Resizing is tried first, and a press that starts it must not also begin a caption drag.
        dragSizing_ = IsResizing();
    }
    const int box = boxAt(p);
    if (inCaptionDragArea(p, box) && !dragSizing_) {
        const LXPoint screen = clientToScreen(ui::Point(p));
        // A press on the painted caption is passed on as one on a real caption, in screen
        // coordinates, so the system moves the window. It is posted, so this handler finishes its
        // own state first.
        PostMessageW(ui::WM_NCLBUTTONDOWN, static_cast<ui::WParam>(ui::HTCAPTION), ui::makeLParam(screen.x, screen.y));
    }
    pressed_ = hover_;
    invalidateBoxes();
}

void LXDialog::OnLButtonUp(LXPoint /*p*/)
{
    const int box = hover_;
    if (dragSizing_) {
        dragSizing_ = false;
        EndResize(this);
    }
    pressed_ = NoBox;
    invalidateBoxes();
    if (box == MinimizeBox) {
        if (shadowWindow_) shadowWindow_->Show(ui::SW_HIDE);
        SendMessageW(ui::WM_SYSCOMMAND, ui::SC_MINIMIZE, 0);
    } else if (box == CloseBox) {
        if (shadowWindow_) shadowWindow_->Show(ui::SW_HIDE);
        // Nothing in this object is touched after the message, as the resulting Cancel command may
        // end the dialog.
        SendMessageW(ui::WM_CLOSE, 0, 0);
    } else if (box == MaximizeBox) {
        Zoom();
    }
}

void LXDialog::OnLButtonDBclick(LXPoint p)
{
    if (inCaptionDragArea(p, boxAt(p))) Zoom();
}

int LXDialog::OnSetCursor()
{
    // Zero means that no sizing cursor applies; returning 0 lets the default handling choose the
    // cursor. A result of 1 keeps it from overriding the one set here.
    if (LXSizeBox::Cursor() == 0) return 0;
    ui::setCursor(ui::loadCursor(LXSizeBox::Cursor()));
    return 1;
}

int LXDialog::OnNcActivate(bool active)
{
    active_ = active;
    Invalidate(false);
    return 1;
}

// Switches between the work area and the rectangle saved on the way up. OnInitDialog() strips the
// frame's style bits but not the maximize bit, so the test still tells whether the template
// allowed it. Resizing is off while the dialog is maximized.
void LXDialog::Zoom()
{
    if (!(getStyle() & ui::WS_MAXIMIZEBOX)) return;
    if (zoomed_) {
        if (shadowWindow_) shadowWindow_->Show(ui::SW_SHOW);
        MoveWindow(restoreRect_, true);
        zoomed_ = false;
        resizable_ = true;
    } else {
        GetWindowRect(restoreRect_);
        if (shadowWindow_) shadowWindow_->Show(ui::SW_HIDE);
        const LXRect work = ui::workArea();
        MoveWindow(work, true);  // no hidden frame to push outside it
        zoomed_ = true;
        resizable_ = false;
    }
    Invalidate(true);
}
