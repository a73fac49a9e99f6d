/*
 * Keeps a list of panes and computes their places afresh from the stored widths and the client
 * width whenever a rectangle is needed. Measuring, bar height and painting all use the same font,
 * so a pane's width matches the text drawn in it. Idle updates reach the panes through a small
 * adapter that turns handler calls into style and text changes; these repaint the bar, or one pane
 * when nothing else moves. Setting the indicators replaces all panes, so styles and widths have to
 * be given afterwards.
 */
#include "ui/StatusBar.h"

#include <QFontMetrics>

#include "ui/CmdUI.h"
#include "ui/FrameWnd.h"

namespace ui {
namespace {

// A pane's state from its ID's update handler.
class PaneCmdUI : public CmdUI {
public:
    PaneCmdUI(StatusBar& bar, unsigned commandId, int itemIndex) : CmdUI(commandId, itemIndex), bar_(bar) {}
    void enable(bool on) override
    {
        enableChanged_ = true;
        const unsigned style = bar_.getPaneStyle(index);
        bar_.setPaneStyle(index, on ? style & ~SBPS_DISABLED : style | SBPS_DISABLED);
    }
    void setCheck(int check) override
    {
        const unsigned style = bar_.getPaneStyle(index);
        bar_.setPaneStyle(index, check ? style | SBPS_POPOUT : style & ~SBPS_POPOUT);
    }
    void setText(const QString& text) override
    {
        // Setting a text repaints the pane even when it is the same, so the comparison spares a
        // repaint on each idle update.
        if (bar_.getPaneText(index) != text) bar_.setPaneText(index, text);
    }

private:
    StatusBar& bar_;
};

}  // namespace

StatusBar::StatusBar() = default;

StatusBar::~StatusBar() = default;

bool StatusBar::create(WindowHandle parent, std::uint32_t style, unsigned id)
{
    setBorders(0, 2, 0, 1);
    return createBar(parent, style, id);
}

int StatusBar::textWidth(const QString& text) const
{
    return QFontMetrics(Dc::toQFont(font_)).horizontalAdvance(text);
}

bool StatusBar::setIndicators(const std::vector<unsigned>& ids, const std::function<QString(unsigned)>& textOf)
{
    panes_.clear();
    for (unsigned id : ids) {
        Pane pane;
        pane.id = id;
        if (id != ID_SEPARATOR && textOf) pane.text = textOf(id);
        pane.width = textWidth(pane.text);
        panes_.push_back(pane);
    }
    invalidate();
    return true;
}

int StatusBar::commandToIndex(unsigned id) const
{
    // With duplicate IDs, separators included, the first pane wins.
    for (int i = 0; i < getCount(); ++i)
        if (panes_[static_cast<std::size_t>(i)].id == id) return i;
    return -1;
}

unsigned StatusBar::getItemId(int index) const { return valid(index) ? panes_[static_cast<std::size_t>(index)].id : 0; }

Rect StatusBar::getItemRect(int index) const
{
    if (!valid(index)) return {};
    const Rect client = getClientRect();
    int stretch = -1;
    // Gaps lie only between panes, so there is one fewer than there are panes. Example: widths 0
    // (stretching), 30 and 40 in a client 200 wide need 4 + 6 + 36 + 46 = 92, leaving 108 extra;
    // the panes then span 0 to 114, 116 to 152 and 154 to 200.
    int fixed = kGap * (getCount() - 1);
    for (int i = 0; i < getCount(); ++i) {
        const Pane& p = panes_[static_cast<std::size_t>(i)];
        fixed += p.width + 2 * kPaneMargin;
        // Only the first stretching pane gets the extra room; a later one keeps its own width.
        if (stretch < 0 && (p.style & SBPS_STRETCH)) stretch = i;
    }
    // In a client too narrow for the panes nothing shrinks: the last ones run past the right edge.
    const int extra = std::max(0, client.width() - fixed);
    int x = 0;
    // Needs no end test, as the index was checked above and the loop returns on reaching it.
    for (int i = 0;; ++i) {
        const int w = panes_[static_cast<std::size_t>(i)].width + 2 * kPaneMargin + (i == stretch ? extra : 0);
        if (i == index) return Rect{x, 0, x + w, client.height()};
        x += w + kGap;
    }
}

void StatusBar::setPaneInfo(int index, unsigned id, unsigned style, int width)
{
    if (!valid(index)) return;
    Pane& p = panes_[static_cast<std::size_t>(index)];
    p.id = id;
    p.style = style;
    p.width = std::max(0, width);
    invalidate();
}

void StatusBar::getPaneInfo(int index, unsigned& id, unsigned& style, int& width) const
{
    // A bad index leaves the caller's variables untouched.
    if (!valid(index)) return;
    const Pane& p = panes_[static_cast<std::size_t>(index)];
    id = p.id;
    style = p.style;
    width = p.width;
}

unsigned StatusBar::getPaneStyle(int index) const { return valid(index) ? panes_[static_cast<std::size_t>(index)].style : 0; }

void StatusBar::setPaneStyle(int index, unsigned style)
{
    // Update handlers set the style again at idle time, so an unchanged one must not repaint the
    // bar.
    if (!valid(index) || panes_[static_cast<std::size_t>(index)].style == style) return;
    panes_[static_cast<std::size_t>(index)].style = style;
    invalidate();  // a stretching pane moves the others
}

bool StatusBar::setPaneText(int index, const QString& text, bool update)
{
    if (!valid(index)) return false;
    Pane& p = panes_[static_cast<std::size_t>(index)];
    p.text = text;
    // Widths only grow here: a shorter text keeps the pane's width, so its neighbours stay put.
    // Widening repaints the whole bar even when update is false.
    if (const int need = textWidth(text); !(p.style & SBPS_STRETCH) && need > p.width) {
        p.width = need;
        invalidate();  // the panes beside it move
    } else if (update) {
        invalidateRect(getItemRect(index));
    }
    return true;
}

QString StatusBar::getPaneText(int index) const { return valid(index) ? panes_[static_cast<std::size_t>(index)].text : QString(); }

Size StatusBar::calcFixedLayout(bool stretch, bool horz)
{
    Size size = ControlBar::calcFixedLayout(stretch, horz);
    size.cy += QFontMetrics(Dc::toQFont(font_)).height() + 4;
    return size;
}

void StatusBar::onUpdateCmdUI(FrameWnd* target, bool)
{
    // An indicator without a handler is left alone: nothing greys it.
    for (int i = 0; i < getCount(); ++i) {
        const unsigned id = panes_[static_cast<std::size_t>(i)].id;
        if (id == ID_SEPARATOR) continue;
        PaneCmdUI ui(*this, id, i);
        ui.doUpdate(*target, false);
    }
}

void StatusBar::paint(Dc& dc)
{
    const LogFont oldFont = dc.selectFont(font_);
    dc.setBkMode(TRANSPARENT);
    dc.setTextColor(sysColor(COLOR_BTNTEXT));
    for (int i = 0; i < getCount(); ++i) {
        const Pane& p = panes_[static_cast<std::size_t>(i)];
        const Rect r = getItemRect(i);
        // The light colour comes first for a raised box and second for a sunken one. SBPS_POPOUT
        // is tested first, so it wins over SBPS_NOBORDERS.
        if (p.style & SBPS_POPOUT) dc.draw3dRect(r, sysColor(COLOR_BTNHIGHLIGHT), sysColor(COLOR_BTNSHADOW));
        else if (!(p.style & SBPS_NOBORDERS)) dc.draw3dRect(r, sysColor(COLOR_BTNSHADOW), sysColor(COLOR_BTNHIGHLIGHT));
        // Comes after the border, so a disabled pane keeps its box.
        if (p.style & SBPS_DISABLED) continue;
        const Rect text{r.left + kPaneMargin, r.top + 1, r.right - kPaneMargin, r.bottom - 1};
        dc.drawText(p.text, text, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
    }
    dc.selectFont(oldFont);
}

LResult StatusBar::windowProc(MsgId message, WParam w, LParam l)
{
    switch (message) {
    case WM_PAINT:
        if (Dc* dc = beginPaint()) paint(*dc);
        return 0;
    case WM_SIZE:
        // A new width moves the stretching pane's right edge and the panes after it, so the whole
        // bar is repainted before the base class handles the message.
        invalidate();
        break;
    default:
        break;
    }
    return ControlBar::windowProc(message, w, l);
}

}  // namespace ui
