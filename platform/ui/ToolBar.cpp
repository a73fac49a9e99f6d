/*
 * Lays out, draws and hit-tests a strip of picture buttons and turns a click into WM_COMMAND for
 * the owner. Button rectangles are not stored: layout() works them out from the button list and a
 * row width, and painting, hit testing and tips pass it the same currentWrap(), so they agree. The
 * tip control does hold copies, so a change to the buttons, their size or the row width has to be
 * followed by updateTools(). Tip texts are fetched late: the tip control sends WM_NOTIFY to the
 * bar, which passes the question on through notify().
 */
#include "ui/ToolBar.h"

#include <climits>

#include "ui/CmdUI.h"
#include "ui/Dc.h"
#include "ui/FrameWnd.h"
#include "ui/Resources.h"
#include "ui/ToolTipCtrl.h"

namespace ui {
namespace {

constexpr int kNoWrap = INT_MAX;

// A button's state from its command's update handler.
class ButtonCmdUI : public CmdUI {
public:
    ButtonCmdUI(ToolBar& bar, unsigned commandId, int itemIndex) : CmdUI(commandId, itemIndex), bar_(bar) {}
    void enable(bool on) override
    {
        enableChanged_ = true;
        const unsigned style = bar_.getButtonStyle(index);
        // setButtonStyle() returns early when the style is unchanged, so repeated idle updates
        // cause no repaint.
        bar_.setButtonStyle(index, on ? style & ~TBBS_DISABLED : style | TBBS_DISABLED);
    }
    void setCheck(int check) override
    {
        if (check == 2) return;  // no indeterminate look
        const unsigned style = bar_.getButtonStyle(index);
        bar_.setButtonStyle(index, check ? style | TBBS_CHECKED : style & ~TBBS_CHECKED);
    }
    void setText(const QString&) override {}  // buttons show no text

private:
    ToolBar& bar_;
};

}  // namespace

ToolBar::ToolBar() : mruWrap_(kNoWrap) {}

ToolBar::~ToolBar()
{
    tips_.reset();  // its window goes before the bar's
    destroyWindow();
}

bool ToolBar::create(WindowHandle parent, std::uint32_t ctrlStyle, std::uint32_t style, unsigned id)
{
    if (!createBar(parent, style, id)) return false;
    modifyStyle(0, ctrlStyle);
    // TBSTYLE_TRANSPARENT may come later (modifyStyle); the bar erases its
    // own background unless it has it.
    setOpaquePaint(false);
    // Needs the window: buttons set before create() have no tips yet, as updateTools() returns
    // early without a handle.
    updateTools();
    return true;
}

bool ToolBar::loadToolBar(int id)
{
    const std::optional<ToolBarResource> res = ui::loadToolBar(id);
    if (!res) return false;
    // A resource without an image width keeps the present size. Images of 16 x 15 with the padding
    // of 7 make buttons of 23 x 22.
    const Size image = res->imageSize.cx > 0 ? res->imageSize : imageSize_;
    setSizes(Size{image.cx + kButtonPadding.cx, image.cy + kButtonPadding.cy}, image);
    if (!res->picture.isNull()) {
        ImageList list;
        if (list.create(res->picture, image.cx, 1, CLR_NONE)) setImageList(list);
    }
    setButtons(res->commands);
    return true;
}

void ToolBar::setButtons(const std::vector<unsigned>& ids)
{
    buttons_.clear();
    int image = 0;
    for (unsigned id : ids) {
        Button b;
        b.id = id;
        b.style = id == 0 ? TBBS_SEPARATOR : TBBS_BUTTON;
        // Separators use up no picture: the IDs 100, 0, 101 get the images 0, -1, 1.
        b.image = id == 0 ? -1 : image++;
        buttons_.push_back(b);
    }
    // Both are indexes into the old list. They are reset directly, so no TBN_HOTITEMCHANGE goes
    // out for buttons that are gone.
    hot_ = pressed_ = -1;
    updateTools();
    invalidate();
    if (FrameWnd* frame = getDockingFrame()) frame->delayRecalcLayout();
}

void ToolBar::setButtonInfo(int index, unsigned id, unsigned style, int image)
{
    if (!valid(index)) return;
    buttons_[static_cast<std::size_t>(index)] = Button{id, style, image};
    updateTools();
    invalidate();
}

void ToolBar::getButtonInfo(int index, unsigned& id, unsigned& style, int& image) const
{
    if (!valid(index)) return;
    const Button& b = buttons_[static_cast<std::size_t>(index)];
    id = b.id;
    style = b.style;
    image = b.image;
}

unsigned ToolBar::getButtonStyle(int index) const { return valid(index) ? buttons_[static_cast<std::size_t>(index)].style : 0; }

void ToolBar::setButtonStyle(int index, unsigned style)
{
    if (!valid(index) || buttons_[static_cast<std::size_t>(index)].style == style) return;
    buttons_[static_cast<std::size_t>(index)].style = style;
    // The style is stored before the notification goes out, so a handler that reads the button
    // sees it disabled. If the handler refuses, the index stays hot, but paint() gives a disabled
    // button no hot look.
    if (style & TBBS_DISABLED && hot_ == index) changeHot(-1, HICF_OTHER);
    invalidateRect(getItemRect(index));
}

unsigned ToolBar::getItemId(int index) const { return valid(index) ? buttons_[static_cast<std::size_t>(index)].id : 0; }

int ToolBar::commandToIndex(unsigned id) const
{
    for (int i = 0; i < getCount(); ++i)
        if (!isSeparator(i) && buttons_[static_cast<std::size_t>(i)].id == id) return i;
    return -1;
}

// The upper bound is applied last and wins over a larger lower one: a button 23 wide with the
// bounds 30 and 25 goes to 30, then to 25.
int ToolBar::buttonWidth() const
{
    int w = buttonSize_.cx;
    if (minWidth_ > 0) w = std::max(w, minWidth_);
    if (maxWidth_ > 0) w = std::min(w, maxWidth_);
    return w;
}

// Returns one rectangle per button, in the order of buttons_, so callers can use the same index
// for both. A wrap no wider than a button means a column. Otherwise rows are filled: with buttons
// of 23 x 22 and a wrap of 60, two buttons and a separator take x from 0 to 54; the next button
// would end at 77, so it starts a row at y 22.
std::vector<Rect> ToolBar::layout(int wrap, Size* total) const
{
    std::vector<Rect> rects;
    const bool column = wrap <= buttonWidth();
    int x = 0, y = 0, right = 0;
    for (int i = 0; i < getCount(); ++i) {
        const bool separator = isSeparator(i);
        if (column) {
            const int h = separator ? kSeparator : buttonSize_.cy;
            rects.push_back(Rect{0, y, buttonWidth(), y + h});
            y += h;
            right = buttonWidth();
            continue;
        }
        const int w = separator ? kSeparator : buttonWidth();
        if (x > 0 && x + w > wrap) {
            x = 0;
            y += buttonSize_.cy;
        }
        // The empty rectangle is still pushed to keep the indexes in step. A separator that opens
        // the whole bar keeps its width.
        if (separator && x == 0 && i > 0) {
            rects.push_back(Rect{});  // a separator that would start a row takes no room
            continue;
        }
        rects.push_back(Rect{x, y, x + w, y + buttonSize_.cy});
        x += w;
        right = std::max(right, x);
    }
    // In a column y is already past the last item; in rows it is the top of the last row, whose
    // height is added here.
    if (total) *total = getCount() == 0 ? Size{} : Size{right, column ? y : y + buttonSize_.cy};
    return rects;
}

// Adds the borders to the size of the buttons. calcInsideRect() is given an empty rectangle, so
// what it takes off shows as a negative width and height: if it takes 4 pixels, 100 - (-4) gives
// 104.
Size ToolBar::sizeFor(int wrap) const
{
    Size s;
    layout(wrap, &s);
    Rect inside;
    calcInsideRect(inside, wrap > buttonWidth());
    return Size{s.cx - inside.width(), s.cy - inside.height()};
}

int ToolBar::currentWrap() const
{
    if (isFloating()) return mruWrap_;
    // The button width itself is the value that layout() takes for a column.
    return isHorz() ? kNoWrap : buttonWidth();
}

Rect ToolBar::getItemRect(int index) const
{
    if (!valid(index)) return {};
    return layout(currentWrap(), nullptr)[static_cast<std::size_t>(index)];
}

int ToolBar::toolHitTest(Point client) const
{
    const std::vector<Rect> rects = layout(currentWrap(), nullptr);
    for (int i = 0; i < getCount(); ++i)
        if (!isSeparator(i) && rects[static_cast<std::size_t>(i)].contains(client)) return i;
    return -1;
}

void ToolBar::setSizes(Size button, Size image)
{
    buttonSize_ = button;
    imageSize_ = image;
    updateTools();
    invalidate();
    if (FrameWnd* frame = getDockingFrame()) frame->delayRecalcLayout();
}

void ToolBar::setButtonWidth(int minWidth, int maxWidth)
{
    minWidth_ = minWidth;
    maxWidth_ = maxWidth;
    updateTools();
    invalidate();
}

void ToolBar::setImageList(const ImageList& list)
{
    images_ = list;
    invalidate();
}

void ToolBar::setHotImageList(const ImageList& list)
{
    hotImages_ = list;
    invalidate();
}

void ToolBar::setHotItem(int index) { changeHot(valid(index) && !isSeparator(index) ? index : -1, HICF_OTHER); }

LResult ToolBar::notify(NotifyHeader& hdr, int code)
{
    hdr.hwndFrom = handle();
    hdr.idFrom = static_cast<std::uintptr_t>(getDlgCtrlId());
    hdr.code = code;
    const auto l = reinterpret_cast<LParam>(&hdr);
    // Kept in a local because the reflection handler may destroy the window; the owner is then not
    // asked. A non-zero reflected answer also ends the matter before the owner.
    const WindowHandle self = handle();
    if (const LResult r = ui::sendMessage(self, WM_REFLECT_BASE + WM_NOTIFY, hdr.idFrom, l)) return r;
    if (!isWindow(self)) return 0;
    return ui::sendMessage(getOwner(), WM_NOTIFY, hdr.idFrom, l);
}

void ToolBar::changeHot(int index, unsigned flags)
{
    if (index == hot_) return;
    NmTbHotItem nm;
    nm.idOld = valid(hot_) ? getItemId(hot_) : 0;
    nm.idNew = valid(index) ? getItemId(index) : 0;
    // Entering and leaving follow from the two indexes: the mouse going from no button to one
    // gives 0x11, going off the buttons 0x21.
    nm.flags = flags | (hot_ < 0 ? HICF_ENTERING : 0) | (index < 0 ? HICF_LEAVING : 0);
    if (notify(nm.hdr, TBN_HOTITEMCHANGE) != 0) return;  // refused
    const int old = std::exchange(hot_, index);
    if (valid(old)) invalidateRect(getItemRect(old));
    if (valid(index)) invalidateRect(getItemRect(index));
}

QString ToolBar::tipText(unsigned id)
{
    char16_t buffer[kTipMax] = {};
    NmTbGetInfoTip nm;
    nm.text = buffer;
    nm.textMax = kTipMax;
    nm.item = id;
    notify(nm.hdr, TBN_GETINFOTIPW);
    if (!nm.text) return QString();
    // Our own buffer is read within its room; a text the receiver points to
    // ends at its NUL.
    std::size_t n = 0;
    while ((nm.text != buffer || n < kTipMax) && nm.text[n] != u'\0') ++n;
    // fromUtf16() copies, so the text outlives the local buffer.
    return QString::fromUtf16(nm.text, static_cast<qsizetype>(n));
}

void ToolBar::setBarStyle(std::uint32_t style)
{
    ControlBar::setBarStyle(style);
    updateTools();
}

void ToolBar::updateTools()
{
    if (!(getBarStyle() & CBRS_TOOLTIPS) || handle() == WindowHandle::None) return;
    if (!tips_) {
        tips_ = std::make_unique<ToolTipCtrl>();
        if (!tips_->create(handle())) {
            tips_.reset();
            return;
        }
    }
    // The old IDs come from toolIds_, since buttons_ may hold a different set by now. Deleting a
    // tool also hides its tip if that is showing.
    for (unsigned id : toolIds_) tips_->delTool(handle(), id);
    toolIds_.clear();
    const std::vector<Rect> rects = layout(currentWrap(), nullptr);
    for (int i = 0; i < getCount(); ++i) {
        if (isSeparator(i)) continue;
        ToolTipCtrl::ToolInfo tool;
        tool.window = handle();
        tool.id = getItemId(i);
        tool.rect = rects[static_cast<std::size_t>(i)];
        // The text is asked for when the tip is due, through TTN_GETDISPINFO in windowProc().
        tool.textCallback = true;
        tips_->addTool(tool);
        toolIds_.push_back(tool.id);
    }
}

Size ToolBar::calcFixedLayout(bool stretch, bool horz)
{
    Size s = sizeFor(horz ? kNoWrap : buttonWidth());
    if (stretch) (horz ? s.cx : s.cy) = 32767;
    return s;
}

// For a floating bar, length is a height with LM_LENGTHY and a width without it; a negative length
// or LM_MRUWIDTH falls back to the committed wrap. Without LM_COMMIT the call just measures and
// the bar stays as it is.
Size ToolBar::calcDynamicLayout(int length, unsigned mode)
{
    if (mode & (LM_HORZDOCK | LM_VERTDOCK)) return calcFixedLayout((mode & LM_STRETCH) != 0, (mode & LM_HORZDOCK) != 0);
    int wrap = mruWrap_;
    if (length >= 0 && !(mode & LM_MRUWIDTH)) {
        if (mode & LM_LENGTHY) {
            // The narrowest rows that fit the height.
            Size widest;
            layout(kNoWrap, &widest);
            wrap = widest.cx;
            // The first width that fits is taken; if none does, one row remains. Five buttons of
            // 23 x 22, no borders, height 50: a width of 23 needs 110, 46 needs 66, 69 needs 44,
            // so 69 is chosen.
            for (int w = buttonWidth(); w < widest.cx; w += buttonWidth())
                if (sizeFor(w).cy <= length) {
                    wrap = w;
                    break;
                }
        } else {
            Rect inside;
            calcInsideRect(inside, true);
            // length is the outer width; the inside width is negative here, so adding it takes the
            // borders off.
            wrap = std::max(buttonWidth(), length + inside.width());
        }
    }
    // The extra pixel matters: layout() reads a wrap equal to the button width as a column.
    wrap = std::max(wrap, buttonWidth() + 1);  // floating bars stay in rows
    if (mode & LM_COMMIT) {
        mruWrap_ = wrap;
        updateTools();
        invalidate();
    }
    return sizeFor(wrap);
}

void ToolBar::onUpdateCmdUI(FrameWnd* target, bool disableIfNoHandler)
{
    for (int i = 0; i < getCount(); ++i) {
        if (isSeparator(i)) continue;
        ButtonCmdUI ui(*this, getItemId(i), i);
        ui.doUpdate(*target, disableIfNoHandler);
    }
}

bool ToolBar::preTranslateMessage(Msg& msg)
{
    if (tips_ && msg.hwnd == handle() && msg.message >= WM_MOUSEMOVE && msg.message <= WM_MOUSEWHEEL) tips_->relayEvent(msg);
    return ControlBar::preTranslateMessage(msg);
}

void ToolBar::paint(Dc& dc)
{
    const std::vector<Rect> rects = layout(currentWrap(), nullptr);
    const bool flat = (getStyle() & TBSTYLE_FLAT) != 0;
    const ColorRef light = sysColor(COLOR_BTNHIGHLIGHT), shadow = sysColor(COLOR_BTNSHADOW);
    for (int i = 0; i < getCount(); ++i) {
        const Rect& r = rects[static_cast<std::size_t>(i)];
        const Button& b = buttons_[static_cast<std::size_t>(i)];
        if (r.isEmpty()) continue;
        if (b.style & TBBS_SEPARATOR) {
            if (!flat) continue;
            if (r.width() == kSeparator) {  // between buttons of a row
                const int x = r.left + kSeparator / 2 - 1;
                dc.fillSolidRect(Rect{x, r.top + 2, x + 1, r.bottom - 2}, shadow);
                dc.fillSolidRect(Rect{x + 1, r.top + 2, x + 2, r.bottom - 2}, light);
            } else {
                const int y = r.top + kSeparator / 2 - 1;
                dc.fillSolidRect(Rect{r.left + 2, y, r.right - 2, y + 1}, shadow);
                dc.fillSolidRect(Rect{r.left + 2, y + 1, r.right - 2, y + 2}, light);
            }
            continue;
        }
        const bool disabled = (b.style & TBBS_DISABLED) != 0;
        // Sunken for a state set in the style, or for a mouse press while the pointer is still on
        // the button.
        const bool down = (b.style & (TBBS_PRESSED | TBBS_CHECKED)) || (i == pressed_ && pressedInside_);
        const bool hot = i == hot_ && !disabled;
        if (down) dc.draw3dRect(r, shadow, light);
        else if (hot || !flat) dc.draw3dRect(r, light, shadow);
        const ImageList& list = hot && hotImages_.isValid() ? hotImages_ : images_;
        if (!list.isValid() || b.image < 0) continue;
        const Size image = list.getIconSize();
        // Centred, with an odd pixel left over at the right and bottom: a 16 x 15 image in a 23 x
        // 22 button starts 3 pixels in.
        Point at{r.left + (r.width() - image.cx) / 2, r.top + (r.height() - image.cy) / 2};
        if (down) at = Point{at.x + 1, at.y + 1};
        if (disabled) dc.drawState(at, list.image(b.image), DSS_DISABLED);
        else list.draw(dc, b.image, at, ILD_TRANSPARENT);
    }
}

LResult ToolBar::windowProc(MsgId message, WParam w, LParam l)
{
    switch (message) {
    case WM_PAINT:
        if (Dc* dc = beginPaint()) paint(*dc);
        return 0;
    case WM_ERASEBKGND:
        if (getStyle() & TBSTYLE_TRANSPARENT) return 1;  // the parent's background stays
        break;
    case WM_NCPAINT:
        // Returns without the base class, so just the borders and the gripper are drawn. The
        // rectangle starts at 0, 0 because the Dc covers the whole window.
        if (getStyle() & TBSTYLE_TRANSPARENT) {
            if (Dc* dc = getWindowDc()) {
                const Rect window = getWindowRect();
                Rect r{0, 0, window.width(), window.height()};
                drawBorders(*dc, r);
                drawGripper(*dc, r);
            }
            return 0;
        }
        break;
    case WM_SIZE:
        updateTools();  // docked elsewhere, the buttons run another way
        invalidate();
        break;
    case WM_MOUSEMOVE: {
        const int at = toolHitTest(pointFromLParam(l));
        // While a button is held the hot item stays put; moving off the button and back just flips
        // its sunken look.
        if (pressed_ >= 0) {
            if ((at == pressed_) != pressedInside_) {
                pressedInside_ = at == pressed_;
                invalidateRect(getItemRect(pressed_));
            }
        } else if (getStyle() & TBSTYLE_FLAT) {
            changeHot(at >= 0 && !(getButtonStyle(at) & TBBS_DISABLED) ? at : -1, HICF_MOUSE);
            if (hot_ >= 0) trackMouseEvent(TME_LEAVE);
        }
        break;
    }
    case WM_MOUSELEAVE:
        if (pressed_ < 0) changeHot(-1, HICF_MOUSE);
        return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
        const int at = toolHitTest(pointFromLParam(l));
        if (at < 0) break;  // the bar's own: a drag
        // Swallowed, so a press on a disabled button does not start a drag.
        if (getButtonStyle(at) & TBBS_DISABLED) return 0;
        pressed_ = at;
        pressedInside_ = true;
        setCapture();
        invalidateRect(getItemRect(at));
        return 0;
    }
    case WM_LBUTTONUP: {
        if (pressed_ < 0) break;
        // Cleared before releaseCapture(), so that a WM_CAPTURECHANGED it causes finds no press to
        // cancel.
        const int index = std::exchange(pressed_, -1);
        const bool inside = std::exchange(pressedInside_, false) && toolHitTest(pointFromLParam(l)) == index;
        if (getCapture() == handle()) releaseCapture();
        invalidateRect(getItemRect(index));
        if (!inside || (getButtonStyle(index) & TBBS_DISABLED)) return 0;
        if (getButtonStyle(index) & TBBS_CHECKBOX) setButtonStyle(index, getButtonStyle(index) ^ TBBS_CHECKED);
        // Comes last: the command's handler may destroy the bar, and nothing after this call uses
        // its members.
        ui::sendMessage(getOwner(), WM_COMMAND, makeWParam(static_cast<int>(getItemId(index)), BN_CLICKED),
                        static_cast<LParam>(toU32(handle())));
        return 0;
    }
    case WM_CAPTURECHANGED:
        // lParam names the window that takes the capture. If it is another one, the press is
        // dropped and no command is sent.
        if (pressed_ >= 0 && WindowHandle(static_cast<std::uint32_t>(l)) != handle()) {
            invalidateRect(getItemRect(pressed_));
            pressed_ = -1;
            pressedInside_ = false;
        }
        break;
    case WM_NOTIFY: {
        auto* hdr = reinterpret_cast<NotifyHeader*>(l);
        if (hdr->code != TTN_GETDISPINFO || !tips_ || hdr->hwndFrom != tips_->handle()) break;
        reinterpret_cast<NmTtDispInfo*>(l)->text = tipText(static_cast<unsigned>(hdr->idFrom));
        return 0;
    }
    default:
        break;
    }
    return ControlBar::windowProc(message, w, l);
}

}  // namespace ui
