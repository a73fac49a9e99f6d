/*
 * Draws soft shadows from picture skins, either as a translucent window that follows an owner or
 * as a frame painted into a caller's device context. For the window, Create loads the skins and
 * OnMove places it; both record the target in placed_ before moving, because the WM_SIZE that
 * follows runs paintShadow, which reads it. The picture is pushed as a layered image, not drawn in
 * OnPaint. LXShadowBorder shares the skin loading and slot layout but has no window: call its
 * Create before Draw.
 */
#include "panekit/LXWindowShadow.h"

#include <QRegion>

#include "ui/Messages.h"

namespace {

// Slots of the shadow's and the border's pictures, and the skins in them.
constexpr std::pair<int, int> kShadowSkins[] = {{0, 113}, {1, 112}, {2, 115}, {3, 114}, {4, 118}, {5, 116}, {6, 119}, {7, 117}, {10, 120}, {11, 121}, {15, 122}};
// Slots 0 to 3 are the corners top left, bottom left, top right and bottom right; 4 to 7 are the
// left, top, right and bottom edges. The shadow's table adds 10, 11 and 15 for the right strip,
// bottom strip and corner of the offset form.
constexpr std::pair<int, int> kBorderSkins[] = {{0, 135}, {1, 134}, {2, 136}, {3, 122}, {4, 65535}, {5, 137}, {6, 120}, {7, 121}};

// Every slot gets a picture object first, so one that the table leaves out, such as 8, is not null
// but simply has nothing loaded. Load results are not looked at.
template <std::size_t N>
void loadSkins(std::array<std::unique_ptr<LXPicture>, 16>& pictures, const std::pair<int, int> (&skins)[N])
{
    for (auto& p : pictures) p = std::make_unique<LXPicture>();
    for (const auto& [slot, id] : skins) pictures[static_cast<std::size_t>(slot)]->Load(id, u"PNG", nullptr);
}

// A released slot counts as size 0, which lets the layout sums run without null checks.
int width(const std::unique_ptr<LXPicture>& p) { return p ? p->GetWidth() : 0; }
int height(const std::unique_ptr<LXPicture>& p) { return p ? p->GetHeight() : 0; }

// At its own size, or stretched to w x h (nothing for an empty span).
void draw(ui::Dc* dc, const std::unique_ptr<LXPicture>& p, int x, int y)
{
    if (p) p->Draw(dc, x, y);
}

void draw(ui::Dc* dc, const std::unique_ptr<LXPicture>& p, int x, int y, int w, int h)
{
    if (p && w > 0 && h > 0) p->Draw(dc, x, y, w, h);
}

}  // namespace

// Works once per object and only for template 0. Without an owner the window stays at size 0 by 0
// until OnMove places it.
int LXWindowShadow::Create(int templateId, ui::WindowHandle owner, bool surround, bool inset)
{
    if (templateId != 0 || handle() != ui::WindowHandle::None) return 0;
    if (!LXWindow::Create(ui::WS_EX_LAYERED | ui::WS_EX_TOOLWINDOW, u"LXWindowShadow", u"", ui::WS_POPUP, 0, 0, 0, 0,
                          owner))
        return 0;
    surround_ = surround;
    inset_ = inset;
    // The skins have to be in place before the move below, since its WM_SIZE paints with them.
    loadSkins(pictures_, kShadowSkins);
    if (owner != ui::WindowHandle::None) {
        placed_ = ui::windowSnapshot(owner).windowRect;
        placed_.InflateRect(kSurround, kSurround);
        MoveWindow(placed_, true);
    }
    return 1;
}

int LXWindowShadow::Create(int templateId, LXWindow* owner, bool surround, bool inset)
{
    return Create(templateId, owner ? owner->GetHwnd() : ui::WindowHandle::None, surround, inset);
}

// The owner reports its new rectangle here. Surround mode grows it by kSurround on each side;
// otherwise it is shifted by kOffset at the same size, so the shadow shows at the right and
// bottom.
void LXWindowShadow::OnMove(const LXRect& ownerRect)
{
    if (handle() == ui::WindowHandle::None) return;
    placed_ = ownerRect;
    if (surround_) placed_.InflateRect(kSurround, kSurround);
    else placed_.OffsetRect(kOffset, kOffset);
    SetWindowPos(ui::WindowHandle::None, placed_, ui::SWP_NOACTIVATE);
}

int LXWindowShadow::Show(int showCommand)
{
    // Shown only where translucency is real; hiding always works.
    if (showCommand != ui::SW_HIDE && !ui::compositingActive()) return 1;
    // A plain SW_SHOW would activate the shadow and take activation from its owner, so it is
    // swapped for the form that does not.
    showWindow(showCommand == ui::SW_SHOW ? ui::SW_SHOWNOACTIVATE : showCommand);
    return 1;
}

// Only marks the window as painted; the visible picture was handed over by updateLayeredWindow.
int LXWindowShadow::OnPaint()
{
    beginPaint();
    endPaint();
    return 1;
}

// Differs from LXWindow::dispatch in returning 1, not 0, for handled messages. WM_NCHITTEST needs
// this, as 1 is the code for the client area. Unhandled ones go straight to ui::Wnd, past
// LXWindow::DefaultProc.
ui::LResult LXWindowShadow::windowProc(ui::MsgId message, ui::WParam w, ui::LParam l)
{
    if (Dispatching() && WindowProc(message, w, l) == 1) return 1;
    return ui::Wnd::windowProc(message, w, l);
}

int LXWindowShadow::WindowProc(ui::MsgId message, ui::WParam w, ui::LParam l)
{
    switch (message) {
    case ui::WM_SIZE:
        // The 0 below lets the default handling of WM_SIZE run as well.
        paintShadow();
        return 0;
    case ui::WM_SETFOCUS:
    case ui::WM_NCHITTEST:
        return 1;  // never the focus; every hit is client area
    case ui::WM_LBUTTONDOWN:
    case ui::WM_LBUTTONUP:
        // The owner gets the click with w and l as they came; without an owner the click is
        // swallowed.
        if (getParent() != ui::WindowHandle::None) ui::sendMessage(getParent(), message, w, l);
        return 1;
    case ui::WM_NCDESTROY:
        for (auto& p : pictures_) p.reset();
        return 0;
    default:
        return 0;
    }
}

void LXWindowShadow::paintShadow()
{
    if (painting_) return;  // pushing the picture sizes the window again
    // The client area is the whole window, and up to date inside WM_SIZE.
    const ui::Rect client = getClientRect();
    const int W = client.width(), H = client.height();
    if (W <= 0 || H <= 0) return;
    // Must be cleared again on the way out, or no later WM_SIZE would repaint.
    painting_ = true;
    // Where the shadow is being put (a hidden window's own idea of its
    // place may lag behind).
    const ui::Point origin{placed_.left, placed_.top};
    // Only the ring outside the owner exists.
    const QRect inner = inset_ ? QRect(0, 0, W - kOffset, H - kOffset)
                               : QRect(kSurround, kSurround, W - 2 * kSurround, H - 2 * kSurround);
    // In surround mode the hole is the owner's own area: an owner 200 wide makes W = 200 + 2 *
    // kSurround, and taking the margins off leaves 200 again. With inset_ the hole starts at the
    // top left, leaving strips kOffset wide at the right and bottom.
    setWindowRgn(QRegion(0, 0, W, H).subtracted(QRegion(inner)), false);
    ui::MemDc mem(W, H, ui::MemDc::Transparent{});
    if (surround_) {
        // The top left corner's width stands for the corner size on both axes and at both ends.
        // With W = 200 and e = 12 the top edge runs 176 pixels from x = 12; if W is below 2 * e,
        // draw skips it.
        const int e = width(pictures_[0]);
        draw(&mem, pictures_[0], 0, 0);
        draw(&mem, pictures_[1], 0, H - height(pictures_[1]));
        draw(&mem, pictures_[2], W - width(pictures_[2]), 0);
        draw(&mem, pictures_[3], W - width(pictures_[3]), H - height(pictures_[3]));
        draw(&mem, pictures_[5], e, 0, W - 2 * e, height(pictures_[5]));
        draw(&mem, pictures_[7], e, H - height(pictures_[7]), W - 2 * e, height(pictures_[7]));
        draw(&mem, pictures_[4], 0, e, width(pictures_[4]), H - 2 * e);
        draw(&mem, pictures_[6], W - width(pictures_[6]), e, width(pictures_[6]), H - 2 * e);
    } else {
        const int cw = width(pictures_[15]), ch = height(pictures_[15]);
        const int bh = height(pictures_[11]), rw = width(pictures_[10]);
        // Three quarters of the corner lie inside the window: with W = 100 and cw = 20, cx is 85
        // and the last 5 columns fall outside.
        const int cx = W - cw * 3 / 4, cy = H - ch * 3 / 4;
        if (pictures_[15] && pictures_[15]->IsLoaded()) {
            // A corner past the left or top edge is cut there.
            const int sx = std::max(0, -cx), sy = std::max(0, -cy);
            // With W = 10 and cw = 20, cx is -5, so sx is 5 and the remaining 15 columns are drawn
            // at x = 0.
            pictures_[15]->Draw(&mem, std::max(0, cx), std::max(0, cy), cw - sx, ch - sy, sx, sy, cw - sx, ch - sy);
        }
        // The strip runs under the corner to avoid a gap: W = 100 and cw = 20 make it 91 wide,
        // past the corner's start at 85.
        if (W - cw / 2 >= 0) draw(&mem, pictures_[11], 0, H - bh * 3 / 4, W - cw / 2 + 1, bh);
        if (H - ch / 2 + 1 >= 1) draw(&mem, pictures_[10], W - rw * 3 / 4, 0, rw, H - ch / 2 + 1);
    }
    updateLayeredWindow(origin, *mem.image(), kConstantAlpha);
    painting_ = false;
}

int LXShadowBorder::Create()
{
    loadSkins(pictures_, kBorderSkins);
    return 1;
}

// Draw does nothing after this until Create loads the pictures again.
void LXShadowBorder::Release()
{
    for (auto& p : pictures_) p.reset();
}

// Only the size of r is used; the frame starts at the origin of dc. As in paintShadow, one corner
// width sets where the edges begin and end.
void LXShadowBorder::Draw(ui::Dc* dc, const LXRect& r) const
{
    if (!pictures_[0]) return;
    const int W = r.Width(), H = r.Height(), c = width(pictures_[0]);
    draw(dc, pictures_[0], 0, 0);
    draw(dc, pictures_[1], 0, H - height(pictures_[1]));
    draw(dc, pictures_[2], W - width(pictures_[2]), 0);
    draw(dc, pictures_[3], W - width(pictures_[3]), H - height(pictures_[3]));
    draw(dc, pictures_[5], c, 0, W - 2 * c, height(pictures_[5]));
    draw(dc, pictures_[7], c, H - height(pictures_[7]), W - 2 * c, height(pictures_[7]));
    draw(dc, pictures_[4], 0, c, width(pictures_[4]), H - 2 * c);
    draw(dc, pictures_[6], W - width(pictures_[6]), c, width(pictures_[6]), H - 2 * c);
}
