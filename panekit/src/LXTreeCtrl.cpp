/*
 * Implements a scrolling tree of captions with optional images and check boxes. Parents own their
 * children, nodes_ finds a node by handle, and visibleRows flattens the open part of the tree into
 * a cached list. UpdateLayout turns that list into scroll bars, offsets and the item area, which
 * painting and hit testing then share. The cached rows hold plain node pointers, so rowsChanged
 * must follow each insertion, removal or change of expansion before the rows are read again. Mouse
 * releases and double clicks are reported to the parent window.
 */
#include "panekit/LXTreeCtrl.h"

#include <QFontMetrics>
#include <algorithm>
#include <climits>
#include <cmath>
#include <string_view>

#include "panekit/LXScrollCtrl.h"
#include "panekit/src/ControlMessages.h"
#include "panekit/src/LXConsoleLog.h"
#include "ui/Messages.h"

namespace {

constexpr ui::ColorRef kSelectedFocused = 0xFF9933;
constexpr ui::ColorRef kSelectedIdle = 0xDBCECC;
constexpr ui::ColorRef kFrame = 0xC8C8C8;
constexpr int kBar = 16;
constexpr std::uintptr_t kWheelTimer = 1, kDragTimer = 2;
constexpr char16_t kLatinEnd = 0x300;  // combining marks start here

// Characters whose advance in a caption is their own, give or take kerning
// and ligatures: Latin without combining marks, CJK ideographs and Hangul
// syllables. Other scripts may join or stack when shaped.
bool plainAdvance(char16_t c)
{
    return (c >= 0x20 && c < 0x7F) || (c >= 0xA0 && c < kLatinEnd) || (c >= 0x4E00 && c <= 0x9FFF) ||
           (c >= 0xAC00 && c <= 0xD7A3);
}

// Passing through 32 unsigned bits keeps a handle with its top bit set from being sign-extended in
// a wider WParam.
ui::WParam handleParam(ui::WindowHandle h) { return static_cast<ui::WParam>(static_cast<std::uint32_t>(h)); }

}  // namespace

LXTreeCtrl::LXTreeCtrl()
{
    borderWidth_ = 1;
    redraw_ = true;
}

LXTreeCtrl::~LXTreeCtrl()
{
    // The window goes first, so a message sent while it is being destroyed still finds the bars
    // and nodes that WindowProc touches.
    ReleaseWindow();
    vScroll_.reset();
    hScroll_.reset();
    roots_.clear();
}

int LXTreeCtrl::Create(std::uint32_t exStyle, const char16_t* /*className*/, const char16_t* windowName,
                       std::uint32_t style, LXRect rect, ui::WindowHandle parent)
{
    const int made = LXWindow::Create(exStyle, u"LXTreeCtrl", windowName, style | ui::WS_CLIPCHILDREN, rect.left,
                                      rect.top, rect.right, rect.bottom, parent);
    expandPicture_.Load(125, u"PNG", nullptr);
    collapsePicture_.Load(124, u"PNG", nullptr);
    if (expandPicture_.IsLoaded()) {
        // Both button pictures are drawn in a rectangle of this one size, taken from the expand
        // picture.
        buttonWidth_ = expandPicture_.GetWidth();
        buttonHeight_ = expandPicture_.GetHeight();
    }
    return made;
}

// InsertItem never issues handle 0, so looking up 0 gives null; the code relies on this when
// nothing is selected.
LXTreeCtrlItem* LXTreeCtrl::FindItem(std::uint32_t item) const
{
    const auto it = nodes_.find(item);
    return it == nodes_.end() ? nullptr : it->second;
}

// Appends a node as the last child of parent, or as the last root when parent is 0. An unknown
// parent or a failure to find it returns 0 and changes nothing.
std::uint32_t LXTreeCtrl::InsertItem(std::uint32_t parent, const char16_t* text, int image, std::uint32_t data)
{
    LXTreeCtrlItem* owner = nullptr;
    if (parent != 0 && !(owner = FindItem(parent))) return 0;
    auto node = std::make_unique<LXTreeCtrlItem>();
    if (const LXPicture* picture = GetImage(image)) {
        // The image size is shared by the whole control: the latest image found here sets the
        // width and height used for all rows.
        imageWidth_ = picture->GetWidth();
        imageHeight_ = picture->GetHeight();
        node->m_nImage = image;
    }
    node->m_pParent = owner;
    node->m_strText = text;
    node->m_dwData = data;
    while (nextHandle_ == 0 || nodes_.count(nextHandle_)) ++nextHandle_;
    // The loop above skips 0, which stands for no item, and handles still in nodes_, so a counter
    // that has come round again cannot issue a duplicate.
    node->m_hItem = nextHandle_++;
    captionChanged(*node);
    // The node stays at the same address when its unique_ptr moves into the vector, or when that
    // vector grows, so the index may keep a plain pointer.
    LXTreeCtrlItem* raw = node.get();
    nodes_.emplace(raw->m_hItem, raw);
    (owner ? owner->m_children : roots_).push_back(std::move(node));
    rowsChanged();
    // With redraw off the layout waits for SetRedraw, so a long run of insertions costs one layout
    // pass instead of one per item.
    if (redraw_) UpdateLayout();
    return raw->m_hItem;
}

// Prepares a node for lazy measuring: it stores a cheap upper bound and marks the exact width as
// unknown. UpdateLayout does the slow measuring only for captions whose bound could matter.
void LXTreeCtrl::captionChanged(LXTreeCtrlItem& node)
{
    const ui::LogFont& font = GetFont()->Desc();
    if (!captionMetrics_ || !(font == captionFont_)) {
        // Widths still pending belong to captions set under the old font, so they are measured
        // with its metrics before those are replaced.
        if (captionMetrics_)
            for (const auto& [handle, other] : nodes_)
                if (other->m_nTextWidth < 0)
                    other->m_nTextWidth = captionMetrics_->horizontalAdvance(other->m_strText.ToQString());
        const QFont qfont = ui::Dc::toQFont(font);
        captionMetrics_.emplace(qfont);
        advanceMetrics_.emplace(qfont);
        // Advances hold for one font only. Here -1 means not yet measured; Latin characters get a
        // flat table, the others a map filled as they turn up.
        latinAdvances_.assign(kLatinEnd, -1);
        wideAdvances_.clear();
        captionFont_ = font;
    }
    // A negative width means unknown and sends UpdateLayout to the bound first.
    node.m_nTextWidth = -1;
    node.m_nTextBound = captionBound(node.m_strText);
}

// Adds up single character advances, cached per character, to get a width the shaped caption
// should not exceed. Ten characters of 8 pixels give 80 * 9 / 8 + 2 = 92.
int LXTreeCtrl::captionBound(const LXString& text)
{
    double sum = 0;
    for (const char16_t c : std::u16string_view(static_cast<const char16_t*>(text))) {
        // The sum says nothing about text that joins or stacks, and INT_MAX makes UpdateLayout
        // measure such a caption exactly.
        if (!plainAdvance(c)) return INT_MAX;
        double& advance = c < kLatinEnd ? latinAdvances_[c] : wideAdvances_.try_emplace(c, -1).first->second;
        if (advance < 0) advance = advanceMetrics_->horizontalAdvance(QChar(c));
        sum += advance;
    }
    // Kerning and ligatures move a caption by far less than an eighth.
    return static_cast<int>(std::ceil(sum * 9 / 8)) + 2;
}

// Removes a whole subtree from the index and drops the selection if it lies inside. It frees
// nothing; the caller destroys the nodes afterwards.
void LXTreeCtrl::forget(LXTreeCtrlItem& node)
{
    for (auto& child : node.m_children) forget(*child);
    if (node.m_hItem == selection_) selection_ = 0;
    nodes_.erase(node.m_hItem);
}

int LXTreeCtrl::DeleteItem(std::uint32_t item)
{
    LXTreeCtrlItem* node = FindItem(item);
    if (!node) return 0;
    // This reads handles from the nodes, so it has to run before the erase below destroys them.
    forget(*node);
    auto& siblings = node->m_pParent ? node->m_pParent->m_children : roots_;
    // Erasing the owning pointer destroys the node with all its descendants; node must not be used
    // after this.
    std::erase_if(siblings, [node](const auto& n) { return n.get() == node; });
    rowsChanged();
    if (redraw_) UpdateLayout();
    return 1;
}

int LXTreeCtrl::DeleteAllItems()
{
    roots_.clear();
    nodes_.clear();
    rowsChanged();
    selection_ = 0;
    UpdateLayout();
    return 1;
}

int LXTreeCtrl::Expand(std::uint32_t item)
{
    LXTreeCtrlItem* node = FindItem(item);
    // A leaf has nothing to open and is refused like an unknown handle.
    if (!node || node->m_children.empty()) return 0;
    node->m_bExpanded = 1;
    rowsChanged();
    Invalidate(false);
    return 1;
}

int LXTreeCtrl::Collapse(std::uint32_t item)
{
    LXTreeCtrlItem* node = FindItem(item);
    if (!node || node->m_children.empty()) return 0;
    // Flags of nodes deeper down stay as they are, so opening this one again brings back the same
    // subtree.
    node->m_bExpanded = 0;
    rowsChanged();
    Invalidate(false);
    return 1;
}

LXString LXTreeCtrl::GetItemText(std::uint32_t item) const
{
    const LXTreeCtrlItem* node = FindItem(item);
    return node ? node->m_strText : LXString();
}

std::uint32_t LXTreeCtrl::GetItemData(std::uint32_t item) const
{
    const LXTreeCtrlItem* node = FindItem(item);
    return node ? node->m_dwData : 0;
}

int LXTreeCtrl::SetItemData(std::uint32_t item, std::uint32_t data)
{
    LXTreeCtrlItem* node = FindItem(item);
    if (!node) return 0;
    node->m_dwData = data;
    return 1;
}

int LXTreeCtrl::SetItem(std::uint32_t item, const char16_t* text, std::uint32_t data)
{
    LXTreeCtrlItem* node = FindItem(item);
    if (!node) return 0;
    node->m_strText = text;
    node->m_dwData = data;
    // The stored width and bound describe the old text and must be replaced before the next
    // layout.
    captionChanged(*node);
    Invalidate(false);
    return 1;
}

std::uint32_t LXTreeCtrl::GetParentItem(std::uint32_t item) const
{
    const LXTreeCtrlItem* node = FindItem(item);
    return node && node->m_pParent ? node->m_pParent->m_hItem : 0;
}

// Counts the steps up to a root, with roots at level 1. The result must match the level in
// visibleRows, because clicks use this one and painting uses the other. An unknown handle also
// gives 1.
int LXTreeCtrl::GetItemLevel(std::uint32_t item) const
{
    int level = 1;
    for (const LXTreeCtrlItem* node = FindItem(item); node && node->m_pParent; node = node->m_pParent) ++level;
    return level;
}

int LXTreeCtrl::GetChildItemCount(std::uint32_t item) const
{
    if (item == 0) return static_cast<int>(roots_.size());
    const LXTreeCtrlItem* node = FindItem(item);
    return node ? static_cast<int>(node->m_children.size()) : 0;
}

// Counts the rows under node as if node itself were open, or the rows of the whole tree for null.
// Closed descendants count as one row each.
int LXTreeCtrl::GetVisibleItemCount(const LXTreeCtrlItem* node) const
{
    const auto& list = node ? node->m_children : roots_;
    int count = 0;
    for (const auto& child : list) {
        ++count;
        if (child->m_bExpanded && !child->m_children.empty()) count += GetVisibleItemCount(child.get());
    }
    return count;
}

// Returns the rows in display order, rebuilding them only after a change. The walk is depth first
// with its own stack, so deep trees use no call recursion here.
const std::vector<LXTreeCtrl::Row>& LXTreeCtrl::visibleRows() const
{
    if (!rowsDirty_) return rows_;
    rows_.clear();
    struct Frame {
        const std::vector<std::unique_ptr<LXTreeCtrlItem>>* list;
        std::size_t next;
    };
    std::vector<Frame> stack{{&roots_, 0}};
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.next >= top.list->size()) {
            stack.pop_back();
            continue;
        }
        // The index moves on before the push below, which may reallocate the stack and leave top
        // dangling.
        LXTreeCtrlItem& node = *(*top.list)[top.next++];
        // The stack depth is the level: an open root A with child B, followed by root C, gives A
        // at 1, B at 2 and C at 1.
        rows_.push_back(Row{&node, static_cast<int>(stack.size())});
        if (node.m_bExpanded && !node.m_children.empty()) stack.push_back({&node.m_children, 0});
    }
    rowsDirty_ = false;
    return rows_;
}

// Only the ancestors matter; a closed node is itself still visible.
bool LXTreeCtrl::isVisible(const LXTreeCtrlItem* node) const
{
    for (const LXTreeCtrlItem* p = node->m_pParent; p; p = p->m_pParent)
        if (!p->m_bExpanded) return false;
    return true;
}

int LXTreeCtrl::GetVisibleIndex(std::uint32_t item) const
{
    const LXTreeCtrlItem* node = FindItem(item);
    // Testing the ancestors first spares a hidden node the search through all rows.
    if (!node || !isVisible(node)) return -1;
    const std::vector<Row>& rows = visibleRows();
    const auto it = std::find_if(rows.begin(), rows.end(), [node](const Row& r) { return r.node == node; });
    return it == rows.end() ? -1 : static_cast<int>(it - rows.begin());
}

LXTreeCtrlItem* LXTreeCtrl::itemAtRow(int wanted) const
{
    const std::vector<Row>& rows = visibleRows();
    return wanted >= 0 && wanted < static_cast<int>(rows.size()) ? rows[static_cast<std::size_t>(wanted)].node : nullptr;
}

// Finds the row by height alone and ignores x. With the area starting at 1, rows 20 high and
// firstRow_ at 5, y = 47 gives 46 / 20 + 5 = row 7. The button handlers check y against items_
// beforehand, because division rounds toward zero and would put a point just above the area in the
// first row.
std::uint32_t LXTreeCtrl::GetItemFromPoint(LXPoint p) const
{
    if (rowHeight_ <= 0) return 0;
    const LXTreeCtrlItem* node = itemAtRow((p.y - items_.top) / rowHeight_ + firstRow_);
    return node ? node->m_hItem : 0;
}

// A row scrolled out of view still gets a rectangle, which then lies outside items_. Only an
// unknown item or one under a closed parent returns 0, and r is then left untouched.
int LXTreeCtrl::GetItemRect(std::uint32_t item, LXRect& r) const
{
    const int index = GetVisibleIndex(item);
    if (index < 0) return 0;
    const int top = items_.top + (index - firstRow_) * rowHeight_;
    r = LXRect(items_.left, top, items_.right, top + rowHeight_);
    return 1;
}

int LXTreeCtrl::SetCheckFlag(int flag)
{
    const int previous = checkFlag_;
    checkFlag_ = flag;
    if (flag) {
        uncheckedPicture_ = std::make_unique<LXPicture>();
        checkedPicture_ = std::make_unique<LXPicture>();
        uncheckedPicture_->Load(110, u"PNG", nullptr);
        checkedPicture_->Load(111, u"PNG", nullptr);
        checkWidth_ = uncheckedPicture_->GetWidth();
        checkHeight_ = checkedPicture_->GetHeight();
    } else {
        uncheckedPicture_.reset();
        checkedPicture_.reset();
        // UpdateLayout adds checkWidth_ without looking at checkFlag_, so the sizes must be zero
        // while the boxes are off.
        checkWidth_ = checkHeight_ = 0;
    }
    return previous;
}

int LXTreeCtrl::SetCheckAll(int /*flag*/)
{
    InvalidateRect(&items_, false);
    return 1;
}

int LXTreeCtrl::SetHasButton(int flag)
{
    const int previous = hasButton_;
    hasButton_ = flag;
    Invalidate(false);
    return previous;
}

int LXTreeCtrl::SetItemHeight(int height)
{
    const int previous = rowHeight_;
    // Odd heights go up to the next even number, for example 21 to 22.
    rowHeight_ = height % 2 ? height + 1 : height;
    return previous;
}

// Lays out in both directions; turning redraw on thereby catches up with items inserted or deleted
// while it was off.
int LXTreeCtrl::SetRedraw(int redraw)
{
    const int previous = redraw_ ? 1 : 0;
    redraw_ = redraw != 0;
    UpdateLayout();
    return previous;
}

// The largest value firstRow_ takes from the bar: its last position times the rows each position
// stands for.
int LXTreeCtrl::lastFirstRow() const { return vScroll_ ? vScroll_->m_nMax * rowsPerPos_ : 0; }

// Decides on both bars, places them, converts their positions into offsets and ends with the item
// area. The horizontal bar is decided first because its height reduces the rows that fit. Returns
// 0 only when a bar cannot be created, and items_ then keeps its former value.
int LXTreeCtrl::UpdateLayout()
{
    // Items may be inserted before the window exists; there is nothing to lay out yet.
    if (handle() == ui::WindowHandle::None) return 1;
    const LXRect client = getClientRect();
    const int b = borderWidth_;
    // The widest row matters only when it is wider than the client: a
    // caption is measured when its bound reaches beyond both the client and
    // the widest row measured so far, so the bar and its range come out as
    // if every caption were measured.
    const int fits = client.Width() - b;
    int widest = 0;
    const std::vector<Row>& rows = visibleRows();
    const int visible = static_cast<int>(rows.size());
    for (const Row& r : rows) {
        LXTreeCtrlItem& node = *r.node;
        // All of the row's width except the caption. With buttons 9 wide, a border of 1, level 3,
        // no check box and images 16 wide, it is 9 + 1 + 14 * 2 + 0 + 16 + 18 = 72.
        const int rest = buttonWidth_ + b + (buttonWidth_ + 5) * (r.level - 1) + checkWidth_ + imageWidth_ + 18;
        if (node.m_nTextWidth < 0) {
            // In a client 300 wide with a border of 1, fits is 299. With a rest of 72 and no wider
            // row so far, a bound up to 227 is skipped, since such a row cannot call for a bar.
            if (node.m_nTextBound <= std::max(widest, fits) - rest) continue;
            // captionChanged has run for each inserted node, so the metrics exist and belong to
            // the font this width is due in.
            node.m_nTextWidth = captionMetrics_->horizontalAdvance(node.m_strText.ToQString());
        }
        widest = std::max(widest, rest + node.m_nTextWidth);
    }
    const bool needH = client.Width() < b + widest;
    if (!needH && hBar_) {
        if (hScroll_) {
            hScroll_->m_nPos = 0;
            hScroll_->Show(ui::SW_HIDE);
        }
        // Without a bar the user could not scroll back, so the offset has to return to zero with
        // it.
        hOffset_ = pixelsPerPos_ = 0;
    }
    hBar_ = needH;
    hBarHeight_ = needH ? kBar : 0;
    LXConsoleLog::instance().Trace("visibleItems:%d\n", visible);
    // Only whole rows count. A client 202 high with a border of 1, a horizontal bar and rows of 20
    // fits (202 - 2 - 16) / 20 = 9. A row height of zero must not reach the division.
    const int fit = rowHeight_ > 0 ? (client.Height() - 2 * b - hBarHeight_) / rowHeight_ : 0;
    const bool needV = fit < visible;
    if (!needV && vBar_) {
        if (vScroll_) {
            vScroll_->m_nPos = 0;
            vScroll_->Show(ui::SW_HIDE);
        }
        firstRow_ = rowsPerPos_ = 0;
    }
    vBar_ = needV;
    vBarWidth_ = needV ? kBar : 0;

    if (hBar_) {
        // A bar is made when first needed and afterwards only hidden, moved and shown again.
        if (!hScroll_) hScroll_ = std::make_unique<LXScrollCtrl>();
        const int x = client.left + b;
        if (hScroll_->GetHwnd() == ui::WindowHandle::None &&
            !hScroll_->CreateScroll(handle(), LXScrollCtrl::Horizontal, x, client.bottom - b - kBar,
                                    std::max(0, client.right - vBarWidth_ - b - x), kBar))
            return 0;
        hScroll_->MoveWindow(x, client.bottom - b - kBar, std::max(0, client.right - vBarWidth_ - b - x), kBar);
        int hidden = widest - client.right;
        hScroll_->SetScrollRange(hidden);
        // One bar position can stand for several pixels: 300 hidden pixels over 100 positions make
        // 3 each. An empty range gives 0 instead of a division by zero.
        pixelsPerPos_ = hScroll_->m_nMax > 0 ? (widest - client.right) / hScroll_->m_nMax : 0;
        // The range may have shrunk since the last pass, so the old position is cut to fit before
        // the offset is derived from it.
        hScroll_->m_nPos = std::min(hScroll_->m_nPos, hScroll_->m_nMax);
        hOffset_ = pixelsPerPos_ * hScroll_->m_nPos;
        hScroll_->UpdateLayout();
        hScroll_->Show(ui::SW_SHOW);
    }
    if (vBar_) {
        if (!vScroll_) vScroll_ = std::make_unique<LXScrollCtrl>();
        const int height = client.Height() - hBarHeight_ - 2 * b;
        if (vScroll_->GetHwnd() == ui::WindowHandle::None &&
            !vScroll_->CreateScroll(handle(), LXScrollCtrl::Vertical, client.right - b - kBar, client.top + b, kBar, height))
            return 0;
        vScroll_->MoveWindow(client.right - b - kBar, client.top + b, kBar, height);
        const int hidden = visible - fit;
        int count = hidden;
        // Offers hidden, then hidden + 1 and so on up to hidden + fit, until SetScrollRange
        // returns zero or less. With 25 rows and 9 fitting, that is 16 up to 25. If none satisfies
        // it, the last range offered stays.
        for (int tries = 0; tries <= fit; ++tries, count = hidden + tries) {
            int n = count;
            if (vScroll_->SetScrollRange(n) <= 0) break;
        }
        // With 16 hidden rows and 8 positions, each position moves 2 rows, so position 3 makes row
        // 6 the first one shown.
        rowsPerPos_ = vScroll_->m_nMax > 0 ? hidden / vScroll_->m_nMax : 0;
        vScroll_->m_nPos = std::min(vScroll_->m_nPos, vScroll_->m_nMax);
        firstRow_ = rowsPerPos_ * vScroll_->m_nPos;
        vScroll_->UpdateLayout();
        vScroll_->Show(ui::SW_SHOW);
    }
    // What the border and bars leave over. Painting, hit testing and partial repaints all work
    // from this rectangle.
    items_ = LXRect(client.left + b, client.top + b, client.right - b - vBarWidth_, client.bottom - b - hBarHeight_);
    Invalidate(false);
    return 1;
}

int LXTreeCtrl::OnSize(unsigned /*type*/, int /*cx*/, int /*cy*/) { return UpdateLayout(); }

// Left edge of a row's button after scrolling. With items_.left at 1, buttons 9 wide, level 3 and
// an offset of 10, it is 1 + 2 + 28 - 10 = 21.
int LXTreeCtrl::rowLeft(int level) const { return items_.left + 2 + (level - 1) * (buttonWidth_ + 5) - hOffset_; }

// Painting and clicking both use this rectangle and checkRect, so what is drawn is also what
// reacts.
LXRect LXTreeCtrl::buttonRect(int level, int top) const
{
    const int x = rowLeft(level), y = top + (rowHeight_ - buttonHeight_) / 2;
    return LXRect(x, y, x + buttonWidth_, y + buttonHeight_);
}

LXRect LXTreeCtrl::checkRect(int level, int top) const
{
    const int x = rowLeft(level) + buttonWidth_ + 2, y = top + (rowHeight_ - checkHeight_) / 2;
    return LXRect(x, y, x + checkWidth_, y + checkHeight_);
}

int LXTreeCtrl::OnPaint()
{
    LXPaintDC paint(this);
    if (!paint.GetDC() || !redraw_) return 1;
    // Straight into the window's backing store, which keeps half-drawn
    // frames off the screen: no window-sized image to fill and copy.
    const LXRect client = getClientRect();
    LXDC& mem = paint;
    const int b = borderWidth_;
    mem.FillSolidRect(client, 0xFFFFFF);
    mem.SelectObject(*GetFont());
    mem.SetBkMode(ui::TRANSPARENT);
    // A cut-off last row is drawn only if more than half of it shows. With the area ending at 185
    // and rows of 20, a row at 161 is drawn and one at 181 is not.
    const int stopAt = items_.bottom - rowHeight_ / 2;
    const std::vector<Row>& rows = visibleRows();
    for (int row = std::max(0, firstRow_); row < static_cast<int>(rows.size()); ++row) {
        LXTreeCtrlItem& n = *rows[static_cast<std::size_t>(row)].node;
        const int level = rows[static_cast<std::size_t>(row)].level;
        const int top = items_.top + (row - firstRow_) * rowHeight_;
        if (top >= stopAt) break;
        const bool selected = n.m_hItem == selection_;
        ui::ColorRef fill = 0xFFFFFF, text = 0x000000;
        if (selected) {
            fill = focused_ ? kSelectedFocused : kSelectedIdle;
            // White text goes with the focused colour only; an idle selection keeps black text on
            // its paler fill.
            if (focused_) text = 0xFFFFFF;
        }
        mem.FillSolidRect(LXRect(items_.left, top, items_.right, top + rowHeight_), fill);
        const int left = rowLeft(level);
        if (!n.m_children.empty()) {
            const LXPicture& button = n.m_bExpanded ? collapsePicture_ : expandPicture_;
            if (button.IsLoaded()) button.Draw(mem.GetDC(), buttonRect(level, top));
        }
        int x = left + buttonWidth_ + 5;
        if (checkFlag_) {
            const LXPicture* box = n.m_bChecked ? checkedPicture_.get() : uncheckedPicture_.get();
            if (box && box->IsLoaded()) box->Draw(mem.GetDC(), checkRect(level, top));
            x += checkWidth_ + 2;
        }
        if (n.m_nImage != -1) {
            if (const LXPicture* picture = GetImage(n.m_nImage)) {
                const int px = left + buttonWidth_ + 2 + (checkFlag_ ? checkWidth_ + 2 : 0);
                picture->Draw(mem.GetDC(), px, top + (rowHeight_ - imageHeight_) / 2, imageWidth_, imageHeight_);
            }
            x += imageWidth_ + 2;
        }
        mem.SetTextColor(text);
        LXRect caption(x, top, items_.right, top + rowHeight_);
        mem.DrawTextW(n.m_strText, -1, &caption, ui::DT_LEFT | ui::DT_VCENTER | ui::DT_SINGLELINE);
    }
    if (b > 0) {
        // The last row may reach below items_. This clears the strip kept for the horizontal bar,
        // which has no height without one, and the frame drawn next covers the border.
        mem.FillSolidRect(LXRect(items_.left, items_.bottom, client.right - b, client.bottom - b), 0xFFFFFF);
        mem.SelectObject(LXPen(PS_SOLID, b, kFrame));
        mem.SelectObject(LXBrush(ui::BrushDesc{0, true}));
        mem.Rectangle(client);
    }
    return 1;
}

// Selects the row under the pointer, then toggles its check box or its button if the press hit one
// of them.
void LXTreeCtrl::OnLButtonDown(unsigned /*flags*/, LXPoint p)
{
    // Remembers that the press began here; release reports nothing without it.
    buttonDown_ = true;
    SetFocus();
    if (p.y > items_.top && p.y < items_.bottom) {
        // A press below the last row finds no item and so clears the selection.
        selection_ = GetItemFromPoint(p);
        InvalidateRect(&items_, false);
    }
    LXTreeCtrlItem* node = FindItem(selection_);
    LXRect row;
    // A press outside the item area leaves the old selection, which must not be toggled from
    // there.
    if (!node || !GetItemRect(selection_, row) || !row.PtInRect(p)) return;
    const int level = GetItemLevel(selection_);
    if (checkFlag_ && checkRect(level, row.top).PtInRect(p)) {
        node->m_bChecked = node->m_bChecked ? 0 : 1;
        Invalidate(false);
        return;
    }
    if (!node->m_children.empty() && buttonRect(level, row.top).PtInRect(p)) {
        node->m_bExpanded = node->m_bExpanded ? 0 : 1;
        rowsChanged();
        // Opening or closing changes the number of rows and the widest one, so the bars may have
        // to come or go.
        UpdateLayout();
    }
}

void LXTreeCtrl::OnRButtonDown(unsigned /*flags*/, LXPoint p)
{
    buttonDown_ = true;
    SetFocus();
    if (p.y > items_.top && p.y < items_.bottom) {
        selection_ = GetItemFromPoint(p);
        InvalidateRect(&items_, false);
    }
}

// Reports the end of a click to the parent with this control's handle and the selected item, which
// is 0 if there is none.
void LXTreeCtrl::release(bool fromTheLeft)
{
    if (!buttonDown_) return;
    buttonDown_ = false;
    InvalidateRect(&items_, false);
    const ui::WindowHandle parent = getParent();
    // The message goes out last, after the state is settled, so the parent may change the tree
    // while handling it.
    if (parent != ui::WindowHandle::None)
        ui::sendMessage(parent, fromTheLeft ? kLeftReleased : kRightReleased, handleParam(handle()),
                        static_cast<ui::LParam>(selection_));
}

void LXTreeCtrl::OnLButtonUp(unsigned /*flags*/, LXPoint /*p*/) { release(true); }

void LXTreeCtrl::OnRButtonUp(unsigned /*flags*/, LXPoint /*p*/) { release(false); }

void LXTreeCtrl::OnLButtonDBClick(unsigned /*flags*/, LXPoint /*p*/)
{
    // Works on the current selection and not on the point, which is ignored.
    LXTreeCtrlItem* node = FindItem(selection_);
    if (!node) return;
    if (!node->m_children.empty()) {
        node->m_bExpanded = node->m_bExpanded ? 0 : 1;
        rowsChanged();
        UpdateLayout();
    }
    // The parent hears of leaves too, and only after the new layout is in place.
    const ui::WindowHandle parent = getParent();
    if (parent != ui::WindowHandle::None)
        ui::sendMessage(parent, kDoubleClicked, handleParam(handle()), static_cast<ui::LParam>(selection_));
}

void LXTreeCtrl::OnMouseMove(unsigned /*flags*/, LXPoint /*p*/)
{
    // One leave request is enough until OnMouseLeave clears the flag; the next move then asks
    // again.
    if (mouseTracking_) return;
    trackMouseEvent(ui::TME_LEAVE, 10);
    mouseTracking_ = true;
    InvalidateRect(&items_, false);
}

void LXTreeCtrl::OnMouseLeave()
{
    mouseTracking_ = false;
    hot_ = -1;
    InvalidateRect(&items_, false);
}

void LXTreeCtrl::OnMouseWheel(unsigned keys, short delta)
{
    if (keys != 0) return;
    if (vBar_) {
        // A new wheel step replaces the running one, and a pending drag must not pull the view
        // back to its own target.
        KillTimer(kWheelTimer);
        KillTimer(kDragTimer);
        dragTimer_ = false;
        wheelDelta_ = delta;
        wheelTicks_ = 0;
        SetTimer(kWheelTimer, 20);
    } else if (hBar_ && hScroll_) {
        // Without a vertical bar the wheel moves sideways, one position per message, and stops at
        // either end.
        if (delta <= 0 && hOffset_ < pixelsPerPos_ * hScroll_->m_nMax) ++hScroll_->m_nPos;
        else if (delta > 0 && hOffset_ > 0) --hScroll_->m_nPos;
        else return;
        hOffset_ = pixelsPerPos_ * hScroll_->m_nPos;
        hScroll_->UpdateLayout();
        InvalidateRect(&items_, false);
    }
}

void LXTreeCtrl::OnTimer(unsigned id)
{
    if (id == kWheelTimer) {
        // Ticks 1 to 10 may each move one position and the eleventh stops the timer, so one wheel
        // step glides up to ten positions in about 200 ms.
        if (wheelTicks_++ >= 10) {
            KillTimer(kWheelTimer);
            return;
        }
        if (!vScroll_) return;
        if (wheelDelta_ < 0 && firstRow_ < lastFirstRow()) {
            ++vScroll_->m_nPos;
        } else if (wheelDelta_ > 0 && firstRow_ > 0) {
            --vScroll_->m_nPos;
        } else {
            return;
        }
        // The bar position leads and the first row follows from it, so the two cannot drift apart.
        firstRow_ = vScroll_->m_nPos * rowsPerPos_;
        vScroll_->UpdateLayout();
        InvalidateRect(&items_, false);
    } else if (id == kDragTimer && firstRow_ != dragTarget_) {
        // Drag messages only store a target; applying it here limits repaints to one per tick,
        // however fast they arrive.
        firstRow_ = dragTarget_;
        InvalidateRect(&items_, false);
    }
}

void LXTreeCtrl::OnVScroll(unsigned code, unsigned position)
{
    // Line and page steps take effect at once, while dragging goes through the timer.
    if (code <= LXScrollCtrl::PageDown) {
        firstRow_ = static_cast<int>(position) * rowsPerPos_;
        InvalidateRect(&items_, false);
    } else if (code == LXScrollCtrl::ThumbDragged) {
        dragTarget_ = static_cast<int>(position) * rowsPerPos_;
        if (!dragTimer_) {
            dragTimer_ = true;
            SetTimer(kDragTimer, 10);
        }
    } else if (code == LXScrollCtrl::ThumbReleased) {
        // The last target may have arrived after the last tick, so it is compared once more before
        // the drag ends.
        KillTimer(kDragTimer);
        if (dragTimer_ && firstRow_ != dragTarget_) {
            firstRow_ = dragTarget_;  // the last drag step lands
            InvalidateRect(&items_, false);
        }
        dragTimer_ = false;
    }
}

void LXTreeCtrl::OnHScroll(unsigned code, unsigned position)
{
    // Sideways dragging moves the view directly, so the release has nothing left to apply.
    if (code == LXScrollCtrl::ThumbReleased || code > LXScrollCtrl::ThumbDragged) return;
    hOffset_ = static_cast<int>(position) * pixelsPerPos_;
    InvalidateRect(&items_, false);
}

int LXTreeCtrl::WindowProc(ui::MsgId message, ui::WParam w, ui::LParam l)
{
    const LXPoint p(ui::pointFromLParam(l));
    int result = 0;
    // Messages handled by this shared helper never reach the switch below.
    if (panekit::listControlMessage(*this, message, w, p, result)) return result;
    switch (message) {
    case ui::WM_SIZE:
        OnSize(static_cast<unsigned>(w), p.x, p.y);
        return 0;
    case ui::WM_SETFOCUS:
    case ui::WM_KILLFOCUS:
        focused_ = message == ui::WM_SETFOCUS;
        // The colour of the selected row depends on the focus, so a change needs a repaint.
        Invalidate(false);
        return 0;
    case ui::WM_NCDESTROY:
        roots_.clear();
        nodes_.clear();
        // The cached rows still point at the nodes just destroyed and must not be used again.
        rowsChanged();
        vScroll_.reset();
        hScroll_.reset();
        return 0;
    case ui::WM_VSCROLL:
        OnVScroll(ui::loWord(w), ui::hiWord(w));
        return 1;
    case ui::WM_HSCROLL:
        OnHScroll(ui::loWord(w), ui::hiWord(w));
        return 1;
    case ui::WM_MOUSEWHEEL:
        OnMouseWheel(ui::loWord(w), static_cast<short>(ui::hiWord(w)));
        return 0;
    case kCheckAll:
        SetCheckAll(static_cast<int>(w));
        return 0;
    default:
        return 0;
    }
}
