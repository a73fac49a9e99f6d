/*
 * Works a TreeViewWidget through TreeItem values, which are the addresses of its QTreeWidgetItems.
 * An item value given by the caller is first looked up by item(), so such calls take time in
 * proportion to the size of the tree. Inserting, deleting, selecting, expanding and sorting run
 * under a Quiet guard, which holds the widget's quiet flag for the length of the call. Item data
 * sits in Qt::UserRole of column 0, and image numbers in roles of ItemViewWidget.
 */
#include "ui/controls/TreeCtrl.h"

#include <QPainter>
#include <QTreeWidgetItemIterator>
#include <algorithm>
#include <vector>

#include "ui/Codes.h"
#include "ui/Dc.h"
#include "ui/controls/TreeViewWidget.h"

namespace ui {
namespace {

// Sets the widget's quiet flag for one scope and then puts back the value it found, not false, so
// an inner guard that ends first leaves the flag set for the outer one.
struct Quiet {
    explicit Quiet(TreeViewWidget* w) : widget(w), was(w->quiet) { w->quiet = true; }
    ~Quiet() { widget->quiet = was; }
    TreeViewWidget* widget;
    bool was;
};

TreeItem toItem(QTreeWidgetItem* i) { return reinterpret_cast<TreeItem>(i); }

// An item that was never given data holds an invalid QVariant, which converts to 0.
std::uintptr_t dataOf(const QTreeWidgetItem* i) { return static_cast<std::uintptr_t>(i->data(0, Qt::UserRole).toULongLong()); }

// Items of the subtree below `top` (top excluded) that are expanded.
void collectExpanded(QTreeWidgetItem* top, std::vector<QTreeWidgetItem*>& out)
{
    // Descends whether or not c is expanded, so an open item inside a collapsed branch is
    // collected too.
    for (int i = 0; i < top->childCount(); ++i) {
        QTreeWidgetItem* c = top->child(i);
        if (c->isExpanded()) out.push_back(c);
        collectExpanded(c, out);
    }
}

}  // namespace

// Compares addresses across the whole tree and never dereferences t. TVI_ROOT is no item and gives
// null here, so methods that accept it test for it before calling.
QTreeWidgetItem* TreeCtrl::item(TreeItem t) const
{
    auto* w = as<TreeViewWidget>();
    if (!w || t == 0) return nullptr;
    // Values are checked against the tree, so a stale one is refused rather than followed.
    for (QTreeWidgetItemIterator it(w); *it; ++it)
        if (toItem(*it) == t) return *it;
    return nullptr;
}

TreeItem TreeCtrl::insertItem(const QString& text, TreeItem parent, TreeItem after) const
{
    return insertItem(text, 0, 0, parent, after);
}

TreeItem TreeCtrl::insertItem(const QString& text, int image, int selectedImage, TreeItem parent, TreeItem after) const
{
    auto* w = as<TreeViewWidget>();
    if (!w) return 0;
    Quiet q(w);
    // A null p stands for the top level, so an unknown parent has to be told apart from TVI_ROOT
    // and refused on the next line.
    QTreeWidgetItem* p = parent == TVI_ROOT ? nullptr : item(parent);
    if (parent != TVI_ROOT && !p) return 0;
    // The node is filled before it joins the tree, so the tree emits no itemChanged for these
    // values.
    auto* node = new QTreeWidgetItem;
    node->setText(0, text);
    node->setData(0, ItemViewWidget::kImageRole, image);
    node->setData(0, ItemViewWidget::kSelectedImageRole, selectedImage);
    // With check boxes on, a new item starts with state image 1, the clear box.
    if (w->checkBoxes()) node->setData(0, ItemViewWidget::kStateRole, indexToStateImageMask(1));
    const int count = p ? p->childCount() : w->topLevelItemCount();
    int at = count;
    if (after == TVI_FIRST) {
        at = 0;
    } else if (after != TVI_LAST) {
        QTreeWidgetItem* sibling = item(after);
        // The place is one past the sibling: after the child at index 1 of 4, the new item goes to
        // index 2. If `after` is not a child of the same parent, `at` keeps the count and the item
        // goes last. Top-level siblings have a null parent, which matches a null p.
        if (sibling && sibling->parent() == p) at = (p ? p->indexOfChild(sibling) : w->indexOfTopLevelItem(sibling)) + 1;
    }
    if (p) p->insertChild(at, node);
    else w->insertTopLevelItem(at, node);
    return toItem(node);
}

bool TreeCtrl::deleteItem(TreeItem t) const
{
    auto* w = as<TreeViewWidget>();
    QTreeWidgetItem* i = item(t);
    if (!w || !i) return false;
    Quiet q(w);
    // The destructor takes the item out of its tree and deletes its children as well, so TreeItem
    // values held for the whole subtree end here.
    delete i;
    return true;
}

bool TreeCtrl::deleteAllItems() const
{
    auto* w = as<TreeViewWidget>();
    if (!w) return false;
    Quiet q(w);
    w->clear();
    return true;
}

int TreeCtrl::getCount() const
{
    auto* w = as<TreeViewWidget>();
    int n = 0;
    if (w)
        for (QTreeWidgetItemIterator it(w); *it; ++it) ++n;
    return n;
}

QString TreeCtrl::getItemText(TreeItem t) const
{
    QTreeWidgetItem* i = item(t);
    return i ? i->text(0) : QString();
}

bool TreeCtrl::setItemText(TreeItem t, const QString& text) const
{
    QTreeWidgetItem* i = item(t);
    if (!i) return false;
    i->setText(0, text);
    return true;
}

bool TreeCtrl::setItemData(TreeItem t, std::uintptr_t data) const
{
    QTreeWidgetItem* i = item(t);
    if (!i) return false;
    i->setData(0, Qt::UserRole, QVariant::fromValue<qulonglong>(data));
    return true;
}

std::uintptr_t TreeCtrl::getItemData(TreeItem t) const
{
    QTreeWidgetItem* i = item(t);
    return i ? dataOf(i) : 0;
}

TreeItem TreeCtrl::getRootItem() const
{
    auto* w = as<TreeViewWidget>();
    return w && w->topLevelItemCount() > 0 ? toItem(w->topLevelItem(0)) : 0;
}

TreeItem TreeCtrl::getChildItem(TreeItem t) const
{
    QTreeWidgetItem* i = item(t);
    return i && i->childCount() > 0 ? toItem(i->child(0)) : 0;
}

TreeItem TreeCtrl::getNextSiblingItem(TreeItem t) const
{
    auto* w = as<TreeViewWidget>();
    QTreeWidgetItem* i = item(t);
    if (!i) return 0;
    QTreeWidgetItem* p = i->parent();
    const int index = p ? p->indexOfChild(i) : w->indexOfTopLevelItem(i);
    // Past the last sibling both lookups return null, which becomes 0. A found item implies that w
    // is set, so w needs no test of its own.
    return toItem(p ? p->child(index + 1) : w->topLevelItem(index + 1));
}

TreeItem TreeCtrl::getPrevSiblingItem(TreeItem t) const
{
    auto* w = as<TreeViewWidget>();
    QTreeWidgetItem* i = item(t);
    if (!i) return 0;
    QTreeWidgetItem* p = i->parent();
    const int index = p ? p->indexOfChild(i) : w->indexOfTopLevelItem(i);
    if (index == 0) return 0;
    return toItem(p ? p->child(index - 1) : w->topLevelItem(index - 1));
}

TreeItem TreeCtrl::getParentItem(TreeItem t) const
{
    QTreeWidgetItem* i = item(t);
    return i ? toItem(i->parent()) : 0;
}

TreeItem TreeCtrl::getSelectedItem() const
{
    auto* w = as<TreeViewWidget>();
    // Selection means the tree's current item here, the same one that selectItem sets.
    return w ? toItem(w->currentItem()) : 0;
}

bool TreeCtrl::selectItem(TreeItem t) const
{
    auto* w = as<TreeViewWidget>();
    if (!w) return false;
    Quiet q(w);
    QTreeWidgetItem* i = item(t);
    // 0 is accepted and leaves the tree with no current item; a non-zero value that is not in the
    // tree fails and changes nothing.
    if (t != 0 && !i) return false;
    w->setCurrentItem(i);
    return true;
}

bool TreeCtrl::expand(TreeItem t, unsigned code) const
{
    auto* w = as<TreeViewWidget>();
    QTreeWidgetItem* i = item(t);
    if (!w || !i) return false;
    Quiet q(w);
    // TVE_TOGGLE inverts the state, TVE_EXPAND opens the item and any other code collapses it.
    i->setExpanded(code == TVE_TOGGLE ? !i->isExpanded() : code == TVE_EXPAND);
    return true;
}

bool TreeCtrl::itemHasChildren(TreeItem t) const
{
    QTreeWidgetItem* i = item(t);
    return i && i->childCount() > 0;
}

bool TreeCtrl::ensureVisible(TreeItem t) const
{
    auto* w = as<TreeViewWidget>();
    QTreeWidgetItem* i = item(t);
    if (!w || !i) return false;
    Quiet q(w);
    // Opens the ancestors only; the item's own expansion stays as it is. This comes before the
    // scroll because an item under a collapsed parent has no row to scroll to.
    for (QTreeWidgetItem* p = i->parent(); p; p = p->parent()) p->setExpanded(true);
    w->scrollToItem(i);
    return true;
}

ImageList TreeCtrl::setImageList(const ImageList& list, int which) const
{
    auto* w = as<TreeViewWidget>();
    if (!w) return ImageList();
    // Read first, since the next call replaces the list that has to be returned.
    ImageList before = w->imageList(which);
    w->setImageList(which, list);
    return before;
}

ImageList TreeCtrl::getImageList(int which) const
{
    auto* w = as<TreeViewWidget>();
    return w ? w->imageList(which) : ImageList();
}

bool TreeCtrl::setItemImage(TreeItem t, int image, int selectedImage) const
{
    QTreeWidgetItem* i = item(t);
    if (!i) return false;
    i->setData(0, ItemViewWidget::kImageRole, image);
    i->setData(0, ItemViewWidget::kSelectedImageRole, selectedImage);
    return true;
}

bool TreeCtrl::getItemImage(TreeItem t, int& image, int& selectedImage) const
{
    QTreeWidgetItem* i = item(t);
    if (!i) return false;
    image = i->data(0, ItemViewWidget::kImageRole).toInt();
    selectedImage = i->data(0, ItemViewWidget::kSelectedImageRole).toInt();
    return true;
}

bool TreeCtrl::setItemState(TreeItem t, unsigned state, unsigned mask) const
{
    auto* w = as<TreeViewWidget>();
    QTreeWidgetItem* i = item(t);
    if (!w || !i) return false;
    Quiet q(w);
    if (mask & TVIS_DROPHILITED) w->setDropHighlight((state & TVIS_DROPHILITED) ? i : nullptr);
    // Only these bits go into the stored state. Expansion, selection and the drop highlight belong
    // to the live tree and are applied by the lines around this one.
    w->setStoredState(i, state, mask & (TVIS_BOLD | TVIS_CUT | TVIS_OVERLAYMASK | TVIS_STATEIMAGEMASK));
    if (mask & TVIS_EXPANDED) i->setExpanded((state & TVIS_EXPANDED) != 0);
    if ((mask & TVIS_SELECTED) && (state & TVIS_SELECTED)) w->setCurrentItem(i);
    return true;
}

unsigned TreeCtrl::getItemState(TreeItem t, unsigned mask) const
{
    auto* w = as<TreeViewWidget>();
    QTreeWidgetItem* i = item(t);
    if (!w || !i) return 0;
    // The low 16 bits include the state image number in bits 12..15. Expansion and selection are
    // then added from the live item, so they follow what the operator did since the last
    // setItemState.
    unsigned s = ItemViewWidget::storedState(i) & 0xFFFF;
    if (i->isExpanded()) s |= TVIS_EXPANDED;
    if (i->isSelected() || w->currentItem() == i) s |= TVIS_SELECTED;
    return s & mask;
}

bool TreeCtrl::setCheck(TreeItem t, bool checked) const
{
    // The mask covers the state image alone, so bold, cut and overlay bits survive a check change.
    return setItemState(t, indexToStateImageMask(checked ? 2 : 1), TVIS_STATEIMAGEMASK);
}

// An item with no state image has index 0 and therefore reads as not checked.
bool TreeCtrl::getCheck(TreeItem t) const { return stateImageIndexOf(getItemState(t, TVIS_STATEIMAGEMASK)) == 2; }

TreeItem TreeCtrl::hitTest(Point client, unsigned* flags) const
{
    auto* w = as<TreeViewWidget>();
    if (!w) {
        if (flags) *flags = TVHT_NOWHERE;
        return 0;
    }
    return toItem(w->hitTest(client, flags));
}

bool TreeCtrl::getItemRect(TreeItem t, Rect& r, bool textOnly) const
{
    auto* w = as<TreeViewWidget>();
    QTreeWidgetItem* i = item(t);
    if (!w || !i) return false;
    const ItemViewWidget::Parts parts = w->partsOf(i, 0);
    // An empty cell means that the item has no row on display; r is then left untouched.
    if (parts.cell.isEmpty()) return false;
    // The full row spans the viewport's width and takes only its top and height from the cell.
    const QRect q = textOnly ? parts.label : QRect(0, parts.cell.top(), w->viewport()->width(), parts.cell.height());
    const Point tl = w->toClient(q.topLeft());
    // Right and bottom are exclusive, built from width and height because QRect::right() is one
    // less than left plus width: a row 20 high at top 40 gives bottom 60.
    r = Rect{tl.x, tl.y, tl.x + q.width(), tl.y + q.height()};
    return true;
}

// Takes the children out, sorts the list and puts it back. Items lose their expansion when they
// leave the view and the current item can change, so both are noted beforehand and restored
// afterwards, still under Quiet.
bool TreeCtrl::sortChildrenCB(TreeItem parent, int (*cmp)(LParam, LParam, LParam), LParam sortData) const
{
    auto* w = as<TreeViewWidget>();
    if (!w || !cmp) return false;
    QTreeWidgetItem* p = parent == TVI_ROOT ? w->invisibleRootItem() : item(parent);
    if (!p) return false;
    Quiet q(w);
    QTreeWidgetItem* current = w->currentItem();
    std::vector<QTreeWidgetItem*> expanded;
    collectExpanded(p, expanded);
    QList<QTreeWidgetItem*> children = p->takeChildren();
    // A merge sort: a comparison that is not a strict order (one that never
    // answers "equal", say) still only reorders; a quick sort could run
    // past the ends of the list.
    std::stable_sort(children.begin(), children.end(), [&](QTreeWidgetItem* a, QTreeWidgetItem* b) {
        // cmp receives the item data of both sides, not their TreeItem values. Only a negative
        // answer counts as "before"; zero and positive ones leave the pair in order.
        return cmp(static_cast<LParam>(dataOf(a)), static_cast<LParam>(dataOf(b)), sortData) < 0;
    });
    p->addChildren(children);
    for (QTreeWidgetItem* i : expanded) i->setExpanded(true);
    if (current) w->setCurrentItem(current);
    return true;
}

bool TreeCtrl::editLabel(TreeItem t) const
{
    auto* w = as<TreeViewWidget>();
    QTreeWidgetItem* i = item(t);
    return w && i && w->editLabel(i);
}

bool TreeCtrl::setLabelEditLimit(int maxChars) const
{
    auto* w = as<TreeViewWidget>();
    if (!w) return false;
    w->setLabelEditLimit(maxChars);
    return true;
}

bool TreeCtrl::endEditLabelNow(bool cancel) const
{
    auto* w = as<TreeViewWidget>();
    // Without an open editor there is nothing to end, and the answer is false.
    if (!w || !w->labelEditor()) return false;
    w->endLabelEdit(cancel);
    return true;
}

bool TreeCtrl::selectDropTarget(TreeItem t) const
{
    auto* w = as<TreeViewWidget>();
    QTreeWidgetItem* i = item(t);
    // 0 passes with a null i, which clears the highlight; a non-zero value not in the tree fails
    // and leaves the present highlight alone.
    if (!w || (t != 0 && !i)) return false;
    w->setDropHighlight(i);
    return true;
}

TreeItem TreeCtrl::getDropHilightItem() const
{
    auto* w = as<TreeViewWidget>();
    return w ? toItem(w->dropHighlight()) : 0;
}

bool TreeCtrl::setInsertMark(TreeItem t, bool after) const
{
    auto* w = as<TreeViewWidget>();
    QTreeWidgetItem* i = item(t);
    // As with the drop target, 0 removes the mark and an unknown item is refused.
    if (!w || (t != 0 && !i)) return false;
    w->setInsertMark(i, after);
    return true;
}

ColorRef TreeCtrl::setInsertMarkColor(ColorRef color) const
{
    auto* w = as<TreeViewWidget>();
    return w ? w->setInsertMarkColor(color) : 0;
}

ImageList TreeCtrl::createDragImage(TreeItem t) const
{
    auto* w = as<TreeViewWidget>();
    QTreeWidgetItem* i = item(t);
    if (!w || !i) return ImageList();
    const ImageList images = w->imageList(TVSIL_NORMAL);
    const int image = i->data(0, ItemViewWidget::kImageRole).toInt();
    const Size iconSize = images.isValid() ? images.getIconSize() : Size{};
    QFont font = w->font();
    // Set before measuring, because bold text is wider and would be cut off in a picture sized for
    // the normal weight.
    font.setBold((ItemViewWidget::storedState(i) & TVIS_BOLD) != 0);
    const QFontMetrics fm(font);
    const int textWidth = fm.horizontalAdvance(i->text(0)) + 4;
    // With a 16 pixel icon and text 40 wide, textWidth is 44 and the picture 16 + 2 + 44 = 62
    // wide; the text is drawn from x = 62 - 44 + 2 = 20. Without an icon the gap of 2 goes too.
    const int width = iconSize.cx + (iconSize.cx > 0 ? 2 : 0) + textWidth;
    const int height = std::max(iconSize.cy, fm.height());
    QImage picture(width, height, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels, so it is cleared before anything is drawn.
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    if (images.isValid() && image >= 0)
        painter.drawImage(QPoint(0, (height - iconSize.cy) / 2), images.render(image, ILD_TRANSPARENT, CLR_NONE));
    painter.setFont(font);
    painter.setPen(toQColor(sysColor(COLOR_WINDOWTEXT)));
    painter.drawText(QRect(width - textWidth + 2, 0, textWidth - 2, height), Qt::AlignLeft | Qt::AlignVCenter, i->text(0));
    // Painting has to be finished before the picture is handed to the list.
    painter.end();
    ImageList list;
    list.create(width, height, ILC_COLOR32 | ILC_MASK, 1, 1);
    list.add(picture);
    return list;
}

}  // namespace ui
