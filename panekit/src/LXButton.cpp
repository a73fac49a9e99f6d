/*
 * Draws push, check and radio buttons and turns mouse input into a WM_COMMAND for the parent. Each
 * WindowProc() handles its own messages and passes the rest down: check and radio buttons to
 * LXBoxButton, and both it and LXButton ask commonMessage() first for focus, enabling, mouse moves
 * and double clicks. Handlers only change the state flags and invalidate; OnPaint() later picks
 * colours from those flags and draws into a memory context that is copied to the window in one
 * step. The click itself is reported on release, through OnLButtonUp().
 */
#include "panekit/LXButton.h"

#include "ui/Messages.h"

namespace {

constexpr ui::ColorRef kAccent = 0xEB8318;
constexpr ui::ColorRef kNeutral = 0xC8C8C8;
constexpr ui::ColorRef kFace = 0xE0E0E0;
constexpr ui::ColorRef kPressedFace = 0xFFE6C6;
constexpr ui::ColorRef kHoverFace = 0xF2EFEA;
constexpr ui::ColorRef kDisabledFace = 0xCCCCCC;
constexpr ui::ColorRef kDisabledText = 0x7A7A7A;
constexpr ui::ColorRef kBoxBackground = 0xF0F0F0;
constexpr int kMaxCaption = 1024;

}  // namespace

LXButton::~LXButton() { ReleaseWindow(); }

// Both name arguments are ignored: the window class is fixed and the caption starts empty, so a
// caller sets the text after creation.
int LXButton::Create(std::uint32_t exStyle, const char16_t* /*className*/, const char16_t* /*windowName*/,
                     std::uint32_t style, LXRect rect, ui::WindowHandle parent)
{
    return LXWindow::Create(exStyle, u"LXButton", u"", style | ui::WS_CHILD, rect.left, rect.top, rect.right,
                            rect.bottom, parent);
}

LXString LXButton::caption() const
{
    LXString text;
    GetWindowTextW(text, kMaxCaption);
    return text;
}

// The low word of wParam carries the control id, cut to 16 bits (0x12345 is sent as 0x2345), and
// the high word stays 0, which is BN_CLICKED in Win32. The handle passes through an unsigned type
// so that widening it to lParam cannot extend a sign bit.
void LXButton::notifyClick() const
{
    const ui::WindowHandle parent = getParent();
    if (parent == ui::WindowHandle::None) return;
    ui::sendMessage(parent, ui::WM_COMMAND, static_cast<ui::WParam>(getDlgCtrlId() & 0xFFFF),
                    static_cast<ui::LParam>(static_cast<std::uint32_t>(handle())));
}

int LXButton::OnLButtonDown(unsigned /*flags*/, LXPoint /*p*/)
{
    m_bPressed = 1;
    SetCapture();
    SetFocus();
    Invalidate(false);
    return 1;
}

// Flags are reset and the capture released before the parent is told, so its handler finds the
// button already up. Clearing m_bHover makes the next mouse move arm leave tracking again.
int LXButton::OnLButtonUp(unsigned /*flags*/, LXPoint /*p*/)
{
    m_bPressed = 0;
    m_bHover = 0;
    releaseCapture();
    Invalidate(false);
    notifyClick();  // wherever the button came up
    return 1;
}

int LXButton::OnMouseMove(unsigned /*flags*/, LXPoint /*p*/)
{
    // Tracking is requested once per entry; m_bHover stays set until the mouse leaves or the
    // button is released, which spares a repaint on each move.
    if (!m_bHover) {
        trackMouseEvent(ui::TME_LEAVE, 10);
        m_bHover = 1;
        Invalidate(false);
    }
    return 1;
}

int LXButton::OnMouseLeave(unsigned /*flags*/, long /*data*/)
{
    m_bHover = 0;
    Invalidate(false);
    return 1;
}

// The press is dropped along with the focus, so the button isn't left drawn as pressed when the
// focus goes elsewhere before the release.
int LXButton::LoseFocus()
{
    m_bPressed = 0;
    m_bFocus = 0;
    Invalidate(false);
    return 1;
}

// Returns true with the answer in result for a message it takes; on false the calling WindowProc()
// goes on with its own switch.
bool LXButton::commonMessage(ui::MsgId message, ui::WParam w, ui::LParam l, int& result)
{
    switch (message) {
    case ui::WM_SETFOCUS:
        m_bFocus = 1;
        Invalidate(false);
        result = 0;
        return true;
    case ui::WM_KILLFOCUS:
        LoseFocus();
        result = 0;
        return true;
    case ui::WM_ENABLE:
        // Only a wParam of exactly 1 enables the button.
        m_bDisabled = w == 1 ? 0 : 1;
        Invalidate(false);
        result = 0;
        return true;
    case ui::WM_MOUSEMOVE:
        result = OnMouseMove(static_cast<unsigned>(w), LXPoint(ui::pointFromLParam(l)));
        return true;
    case ui::WM_LBUTTONDBLCLK:
        // Posted rather than handled here, so the press comes back through the WindowProc() of the
        // actual class: a check button toggles on the second click too.
        PostMessageW(ui::WM_LBUTTONDOWN, w, l);
        result = 1;
        return true;
    default:
        return false;
    }
}

int LXButton::WindowProc(ui::MsgId message, ui::WParam w, ui::LParam l)
{
    int result = 0;
    if (commonMessage(message, w, l, result)) return result;
    const LXPoint p(ui::pointFromLParam(l));
    switch (message) {
    case ui::WM_PAINT:
        return OnPaint();
    case ui::WM_LBUTTONDOWN:
        return OnLButtonDown(static_cast<unsigned>(w), p);
    case ui::WM_LBUTTONUP:
        return OnLButtonUp(static_cast<unsigned>(w), p);
    case ui::WM_ERASEBKGND:
    case ui::WM_NCPAINT:
        return 1;
    case ui::WM_MOUSELEAVE:
        return OnMouseLeave(0, 0);
    default:
        return 0;
    }
}

int LXButton::OnPaint()
{
    LXPaintDC paint(this);
    if (!paint.GetDC()) return 1;
    LXRect client = getClientRect();
    LXMemDC mem(&paint, client);
    int penWidth = 1;
    ui::ColorRef pen = kNeutral, face = kFace, text = 0x000000;
    // The order of the tests sets the priority: focus hides the disabled and hover looks, and
    // within focus a press changes only the face colour.
    if (m_bFocus) {
        penWidth = 2, pen = kAccent, face = m_bPressed ? kPressedFace : kFace;
    } else if (m_bDisabled) {
        face = kDisabledFace, text = kDisabledText;
    } else if (m_bPressed) {
        penWidth = 2, pen = kAccent, face = kPressedFace;
    } else if (m_bHover) {
        pen = kAccent, face = kHoverFace;
    }
    mem.FillSolidRect(client, face);
    LXRect frame = client;
    // The focus pen is 2 wide, so the frame moves in by one to keep the line inside the client
    // area.
    if (m_bFocus) frame.DeflateRect(1, 1);
    mem.SelectObject(LXPen(PS_SOLID, penWidth, pen));
    mem.SelectObject(LXBrush(ui::BrushDesc{0, true}));
    mem.Rectangle(frame);
    mem.SelectObject(*GetFont());
    mem.SetBkMode(ui::TRANSPARENT);
    mem.SetTextColor(text);
    mem.DrawTextW(caption(), -1, &client, ui::DT_CENTER | ui::DT_VCENTER | ui::DT_SINGLELINE);
    paint.BitBlt(0, 0, client.Width(), client.Height(), mem, 0, 0);
    return 1;
}

LXBoxButton::LXBoxButton(int uncheckedSkin, int checkedSkin)
    : m_pUncheckImage(std::make_unique<LXPicture>()), m_pCheckImage(std::make_unique<LXPicture>())
{
    m_pUncheckImage->Load(uncheckedSkin, u"PNG", nullptr);
    m_pCheckImage->Load(checkedSkin, u"PNG", nullptr);
}

// Returns the earlier value and only repaints; the parent gets no WM_COMMAND for a change made in
// code.
int LXBoxButton::SetCheck(int check)
{
    const int previous = m_nCheck;
    m_nCheck = check;
    Invalidate(false);
    return previous;
}

// Presses and releases have no case here: LXCheckButton and LXRadioButton take them before calling
// this.
int LXBoxButton::WindowProc(ui::MsgId message, ui::WParam w, ui::LParam l)
{
    int result = 0;
    if (commonMessage(message, w, l, result)) return result;
    switch (message) {
    case ui::WM_PAINT:
    case ui::WM_ERASEBKGND:
        return OnPaint();
    case ui::WM_MOUSELEAVE:
        OnMouseLeave(0, 0);
        return 0;
    default:
        return 0;
    }
}

int LXBoxButton::OnPaint()
{
    LXPaintDC paint(this);
    if (!paint.GetDC()) return 1;
    const LXRect client = getClientRect();
    LXMemDC mem(&paint, client);
    ui::ColorRef pen = kNeutral, brush = kBoxBackground, text = 0x000000;
    if (m_bFocus) {
        pen = kAccent;
    } else if (m_bDisabled) {
        brush = kDisabledFace, text = kDisabledText;
    } else if (m_bPressed || m_bHover) {
        pen = kAccent;
    }
    mem.FillSolidRect(client, brush);
    const int H = client.Height();
    // A checked button whose checked picture did not load falls back to the unchecked one.
    const LXPicture* shown = m_nCheck && m_pCheckImage->IsLoaded() ? m_pCheckImage.get() : m_pUncheckImage.get();
    // The box and the text are placed by the unchecked picture.
    const int w = m_pUncheckImage->GetWidth(), h = m_pUncheckImage->GetHeight();
    // The picture is centred in a square as wide as the client height: with a height of 20 and a
    // 16 x 16 picture it starts 2 in from the left and top.
    if (shown->IsLoaded()) shown->Draw(mem.GetDC(), client.left + (H - w) / 2, client.top + (H - h) / 2);
    mem.SelectObject(LXPen(PS_SOLID, 1, pen));
    if (m_bHover) {
        mem.SelectObject(LXBrush(ui::BrushDesc{0, true}));
        mem.RoundRect(LXRect(client.left, client.top, client.left + H, client.top + H), 2, 2);
    }
    // The text starts 5 past that square, at 25 for a height of 20, or at the left edge when there
    // is no picture.
    LXRect area(shown->IsLoaded() ? client.left + H + 5 : client.left, client.top, client.right, client.bottom);
    if (m_bFocus) {
        mem.SelectObject(LXBrush(brush));
        mem.RoundRect(area, 2, 2);
    }
    mem.SelectObject(*GetFont());
    mem.SetBkMode(ui::TRANSPARENT);
    mem.SetTextColor(text);
    mem.DrawTextW(caption(), -1, &area, ui::DT_LEFT | ui::DT_VCENTER | ui::DT_SINGLELINE);
    paint.BitBlt(0, 0, client.Width(), client.Height(), mem, 0, 0);
    return 1;
}

LXCheckButton::LXCheckButton() : LXBoxButton(110, 111) {}

// Released here while the object is still an LXCheckButton; once a base destructor runs, virtual
// calls no longer reach this class.
LXCheckButton::~LXCheckButton() { ReleaseWindow(); }

int LXCheckButton::WindowProc(ui::MsgId message, ui::WParam w, ui::LParam l)
{
    switch (message) {
    case ui::WM_NCPAINT:
        return 1;
    case ui::WM_LBUTTONDOWN:
        // The check flips on the press and the command follows on the release, so the parent reads
        // the new value.
        m_nCheck = m_nCheck ? 0 : 1;
        Invalidate(false);
        return 1;
    case ui::WM_LBUTTONUP:
        return OnLButtonUp(static_cast<unsigned>(w), LXPoint(ui::pointFromLParam(l)));
    default:
        return LXBoxButton::WindowProc(message, w, l);
    }
}

LXRadioButton::LXRadioButton() : LXBoxButton(126, 127) {}

LXRadioButton::~LXRadioButton() { ReleaseWindow(); }

int LXRadioButton::WindowProc(ui::MsgId message, ui::WParam w, ui::LParam l)
{
    switch (message) {
    case ui::WM_LBUTTONDOWN:
        Invalidate(false);
        return 1;
    case ui::WM_LBUTTONUP:
        // Set before OnLButtonUp() sends the command. It is never toggled, so clicking a checked
        // radio button leaves it checked and still notifies.
        m_nCheck = 1;
        return OnLButtonUp(static_cast<unsigned>(w), LXPoint(ui::pointFromLParam(l)));
    default:
        return LXBoxButton::WindowProc(message, w, l);
    }
}
