/*
 * Runs a tree by the rules of a Win32 tree view: it handles mouse and keys itself and reports to
 * the owner through `notify`. The input handlers find an item with hitTest or take the current
 * one, then go through expandByUser or selectByUser, which change the tree and cause the
 * notification. The owner's handler may delete items or the widget during such a call, so code
 * that goes on afterwards holds items as persistent indexes and the widget as a QPointer. Apart
 * from that, changes to the rows queue a fit that sets the width of the single column.
 */
#include "ui/controls/TreeViewWidget.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QTreeWidgetItemIterator>

#include "ui/Codes.h"
#include "ui/Dc.h"
#include "ui/MessageStructs.h"
#include "ui/TextFit.h"

namespace ui {
namespace {

// Kept beside the TVIS_ bits of an item: where its insert mark is.
constexpr unsigned kInsertBefore = 0x10000;
constexpr unsigned kInsertAfter = 0x20000;

}  // namespace

TreeViewWidget::TreeViewWidget(QWidget* parent) : ItemViewWidget(parent)
{
    setHeaderHidden(true);
    setColumnCount(1);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setTreeStyle(TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT);
    // With one column the first section is also the last; if it stretched, it would follow the
    // view's width and override what fitColumn sets.
    header()->setStretchLastSection(false);
    // Rows, texts, a reset and opening or closing can all change which shown item is the widest.
    // The two row signals share a signature and fit one loop; dataChanged has another and needs
    // its own connect.
    for (const auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        connect(model(), signal, this, [this] { scheduleFit(); });
    connect(model(), &QAbstractItemModel::dataChanged, this, [this] { scheduleFit(); });
    connect(model(), &QAbstractItemModel::modelReset, this, [this] { scheduleFit(); });
    connect(this, &QTreeView::expanded, this, [this] { scheduleFit(); });
    connect(this, &QTreeView::collapsed, this, [this] { scheduleFit(); });
    scheduleFit();
    connect(this, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* now, QTreeWidgetItem* before) {
        // Changes made while `quiet` is set go unreported. Qt passes the new item first, while
        // notifyTree takes the old one first. pendingAction_ carries the cause set by selectByUser
        // or keyPressEvent.
        if (quiet) return;
        notifyTree(TVN_SELCHANGED, before, now, pendingAction_);
    });
}

// Measures the items whose ancestors are all expanded, hidden ones left out. With an indentation
// of 20 and lines at the root, an item at level 2 starts at 20 * 3 = 60; a label offset of 18 and
// a text of 50 then give 60 + 18 + 50 + 4 = 132.
int TreeViewWidget::shownItemsWidth() const
{
    int widest = 0;
    for (QTreeWidgetItemIterator it(const_cast<TreeViewWidget*>(this)); *it; ++it) {
        const QTreeWidgetItem* item = *it;
        bool shown = true;
        for (const QTreeWidgetItem* p = item->parent(); p && shown; p = p->parent()) shown = p->isExpanded();
        if (!shown || item->isHidden()) continue;
        // The cell starts after the item's indentation (and the root's
        // column with lines at the root); the label after its images.
        const int indent = indentation() * (levelOf(item) + (rootIsDecorated() ? 1 : 0));
        // The cell measured is 65536 wide instead of the present column, so the result does not
        // depend on the width it is used to set.
        const Parts parts = partsIn(item, 0, QRect(0, 0, 1 << 16, 20));
        QFont f = font();
        f.setBold(f.bold() || (storedState(item) & TVIS_BOLD));
        widest = std::max(widest, indent + parts.label.left() + textWidth(f, item->text(0)) + 4);
    }
    return widest;
}

void TreeViewWidget::scheduleFit()
{
    // Many changes in a row cost one fit: the first queues it and the others return here until it
    // has run.
    if (fitPending_) return;
    fitPending_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before the fit, so a change made during it can queue another.
            fitPending_ = false;
            fitColumn();
        },
        Qt::QueuedConnection);
}

void TreeViewWidget::fitColumn()
{
    const int need = shownItemsWidth();
    // Only a tree with a "ctrlId" property that is visible within its window may grow. With a
    // viewport of 150 and a need of 180 it asks for 30 more.
    if (const int lack = need - viewport()->width(); lack > 0 && property("ctrlId").isValid() && isVisibleTo(window()))
        growIntoFreeRoom(this, lack);
    // The viewport width is read again because growing may have changed it. Where it is still too
    // narrow, the need wins and the view scrolls sideways.
    header()->resizeSection(0, std::max(viewport()->width(), need));
}

void TreeViewWidget::resizeEvent(QResizeEvent* e)
{
    ItemViewWidget::resizeEvent(e);
    // Sets the section directly instead of calling fitColumn, which could resize the widget again
    // from inside its own resize.
    header()->resizeSection(0, std::max(viewport()->width(), shownItemsWidth()));
}

void TreeViewWidget::setTreeStyle(std::uint32_t style)
{
    style_ = style;
    setRootIsDecorated((style & TVS_LINESATROOT) != 0);
    setFullRowSelect((style & TVS_FULLROWSELECT) != 0);
    setCheckBoxes((style & TVS_CHECKBOXES) != 0);
}

int TreeViewWidget::levelOf(const QTreeWidgetItem* item)
{
    int level = 0;
    for (const QTreeWidgetItem* p = item ? item->parent() : nullptr; p; p = p->parent()) ++level;
    return level;
}

// The item pointers themselves serve as item handles, and the new item's Qt::UserRole value goes
// along as its data. Without a `notify` the answer is 0, which callers take as consent. Handlers
// run inside this call, so an item pointer held by the caller may be stale once it returns.
LResult TreeViewWidget::notifyTree(int code, QTreeWidgetItem* oldItem, QTreeWidgetItem* newItem, unsigned action,
                                   QPoint viewportPt)
{
    if (!notify) return 0;
    NmTreeView nm;
    nm.hdr.code = code;
    nm.action = action;
    nm.itemOld = reinterpret_cast<std::uintptr_t>(oldItem);
    nm.itemNew = reinterpret_cast<std::uintptr_t>(newItem);
    if (newItem) nm.itemNewData = static_cast<std::uintptr_t>(newItem->data(0, Qt::UserRole).toULongLong());
    nm.ptDrag = toClient(viewportPt);
    return notify(nm.hdr);
}

// `text` and `bk` go both ways: they are the colours proposed to the owner, and whatever its
// handler left in the structure is copied back. The rectangle is moved from viewport to client
// coordinates, with right and bottom exclusive. Without an item the item fields keep their
// defaults.
LResult TreeViewWidget::customDraw(unsigned stage, Dc& dc, const QRect& rect, QTreeWidgetItem* item, int,
                                   ColorRef& text, ColorRef& bk) const
{
    if (!notify) return CDRF_DODEFAULT;
    NmTvCustomDraw cd;
    cd.nmcd.hdr.code = NM_CUSTOMDRAW;
    cd.nmcd.drawStage = stage;
    cd.nmcd.dc = &dc;
    const Point tl = toClient(rect.topLeft());
    cd.nmcd.rc = Rect{tl.x, tl.y, tl.x + rect.width(), tl.y + rect.height()};
    if (item) {
        cd.nmcd.itemSpec = reinterpret_cast<std::uintptr_t>(item);
        cd.nmcd.itemlParam = static_cast<std::uintptr_t>(item->data(0, Qt::UserRole).toULongLong());
        cd.nmcd.itemState = (item->isSelected() ? CDIS_SELECTED : 0u) | (item == currentItem() && hasFocus() ? CDIS_FOCUS : 0u);
        cd.iLevel = levelOf(item);
    }
    cd.clrText = text;
    cd.clrTextBk = bk;
    const LResult r = notify(cd.nmcd.hdr);
    text = cd.clrText;
    bk = cd.clrTextBk;
    return r;
}

QTreeWidgetItem* TreeViewWidget::hitTest(Point client, unsigned* flags) const
{
    const QPoint vp = toViewport(client);
    unsigned f = 0;
    // The outside flags can combine, such as above and to the left; a point inside the viewport
    // ends with exactly one flag.
    if (vp.y() < 0) f |= TVHT_ABOVE;
    else if (vp.y() >= viewport()->height()) f |= TVHT_BELOW;
    if (vp.x() < 0) f |= TVHT_TOLEFT;
    else if (vp.x() >= viewport()->width()) f |= TVHT_TORIGHT;
    // The row is found by height alone, so a point beside the label still yields its item, and the
    // tests below tell the parts of the row apart.
    QTreeWidgetItem* item = f ? nullptr : rowAt(vp.y());
    if (f == 0 && !item) f = TVHT_NOWHERE;
    if (item) {
        const Parts p = partsOf(item, 0);
        const int x = vp.x();
        if (x < p.cell.left()) {
            // The button takes the last indentation column before the cell. With the cell at 40
            // and an indentation of 20, x from 20 to 39 is the button and anything further left is
            // indent. A top-level item has a button only when the root is decorated.
            const bool hasButton = (style_ & TVS_HASBUTTONS) && item->childCount() > 0 && (rootIsDecorated() || item->parent());
            f = hasButton && x >= p.cell.left() - indentation() ? TVHT_ONITEMBUTTON : TVHT_ONITEMINDENT;
        } else if (!p.stateIcon.isEmpty() && x <= p.stateIcon.right()) {
            f = TVHT_ONITEMSTATEICON;
        } else if (!p.icon.isEmpty() && x <= p.icon.right()) {
            f = TVHT_ONITEMICON;
        } else if (x <= p.label.right()) {
            f = TVHT_ONITEMLABEL;
        } else {
            f = TVHT_ONITEMRIGHT;
        }
    }
    if (flags) *flags = f;
    return item;
}

// No pointer to the marked item is kept, so none can outlive it; the price is a walk through the
// tree up to the first item that has one of the bits.
QTreeWidgetItem* TreeViewWidget::markedItem(unsigned bit) const
{
    for (QTreeWidgetItemIterator it(const_cast<TreeViewWidget*>(this)); *it; ++it)
        if (storedState(*it) & bit) return *it;
    return nullptr;
}

void TreeViewWidget::setDropHighlight(QTreeWidgetItem* item)
{
    if (QTreeWidgetItem* old = markedItem(TVIS_DROPHILITED); old && old != item) setStoredState(old, 0, TVIS_DROPHILITED);
    if (item) setStoredState(item, TVIS_DROPHILITED, TVIS_DROPHILITED);
}

QTreeWidgetItem* TreeViewWidget::dropHighlight() const { return markedItem(TVIS_DROPHILITED); }

void TreeViewWidget::setInsertMark(QTreeWidgetItem* item, bool after)
{
    if (QTreeWidgetItem* old = markedItem(kInsertBefore | kInsertAfter)) setStoredState(old, 0, kInsertBefore | kInsertAfter);
    // The mask names both bits, so a mark before the item replaces one after it and the other way
    // round.
    if (item) setStoredState(item, after ? kInsertAfter : kInsertBefore, kInsertBefore | kInsertAfter);
}

ColorRef TreeViewWidget::setInsertMarkColor(ColorRef c)
{
    // update() only schedules the painting, so the new colour is in place by the time the mark is
    // drawn.
    viewport()->update();
    return std::exchange(insertMarkColor_, c);
}

void TreeViewWidget::decorateRow(QPainter* painter, const QRect& row, const QTreeWidgetItem* item) const
{
    const unsigned mark = storedState(item) & (kInsertBefore | kInsertAfter);
    if (!mark) return;
    const Parts p = partsOf(item, 0);
    // The mark is two pixels high and stays within the row. For a row from 40 to 59 the mark after
    // it covers 58 and 59, the one before it 40 and 41.
    const int y = mark == kInsertAfter ? row.bottom() - 1 : row.top();
    painter->fillRect(QRect(p.cell.left(), y, row.right() - p.cell.left() + 1, 2), toQColor(insertMarkColor_));
}

void TreeViewWidget::drawBranches(QPainter* painter, const QRect& rect, const QModelIndex& index) const
{
    // The lines go first so that the buttons, which the base class draws, lie on top of them.
    if (style_ & TVS_HASLINES) drawLines(painter, rect, itemFromIndex(index));
    if (style_ & TVS_HASBUTTONS) QTreeWidget::drawBranches(painter, rect, index);
}

void TreeViewWidget::drawLines(QPainter* painter, const QRect& rect, const QTreeWidgetItem* item) const
{
    if (!item) return;
    const int indent = indentation();
    // A root item has a column of its own only with lines at the root.
    if (!item->parent() && !rootIsDecorated()) return;
    const QBrush dots(toQColor(sysColor(COLOR_GRAYTEXT)), Qt::Dense4Pattern);  // every other pixel
    const auto vertical = [&](int left, int top, int bottom) {
        painter->fillRect(QRect(left + indent / 2, top, 1, bottom - top), dots);
    };
    const auto hasNextSibling = [this](const QTreeWidgetItem* i) {
        const QTreeWidgetItem* p = i->parent();
        const int count = p ? p->childCount() : topLevelItemCount();
        return (p ? p->indexOfChild(const_cast<QTreeWidgetItem*>(i)) : indexOfTopLevelItem(const_cast<QTreeWidgetItem*>(i))) + 1 < count;
    };
    const int middle = rect.top() + rect.height() / 2;
    // The item's own column: a line from its parent or the sibling above
    // down to its middle, on to the sibling below, and across to the item.
    int left = rect.right() + 1 - indent;
    const bool above = item->parent() || indexOfTopLevelItem(const_cast<QTreeWidgetItem*>(item)) > 0;
    // The bottom is exclusive, hence the + 1. In a row from 100 to 119 the middle is 110: a last
    // child's line covers 100 to 110, and the first top-level item's line starts at 110 because
    // nothing is above it.
    vertical(left, above ? rect.top() : middle, hasNextSibling(item) ? rect.bottom() + 1 : middle + 1);
    painter->fillRect(QRect(left + indent / 2, middle, indent - indent / 2, 1), dots);
    // Each outer column: a line through the row where that ancestor has a
    // sibling below it.
    for (const QTreeWidgetItem* a = item->parent(); a && (a->parent() || rootIsDecorated()); a = a->parent()) {
        // Moves one column out for each ancestor. With a branch area of 60 and an indentation of
        // 20 the item's own column starts at 40, its parent's at 20 and the next at 0.
        left -= indent;
        if (hasNextSibling(a)) vertical(left, rect.top(), rect.bottom() + 1);
    }
}

bool TreeViewWidget::expandByUser(QTreeWidgetItem* item, bool expand)
{
    if (!item || item->isExpanded() == expand || (expand && item->childCount() == 0)) return false;
    // The persistent index becomes invalid if the handler removes the item, which a plain pointer
    // would not show.
    const QPersistentModelIndex index(indexFromItem(item));
    QPointer<TreeViewWidget> self(this);
    if (notifyTree(TVN_ITEMEXPANDING, nullptr, item, expand ? TVE_EXPAND : TVE_COLLAPSE) != 0) return false;
    if (!self || !index.isValid()) return false;  // the owner removed it
    itemFromIndex(index)->setExpanded(expand);
    return true;
}

void TreeViewWidget::expandSubtreeByUser(QTreeWidgetItem* item)
{
    // An item that is already open is not asked about again, but its children still are. A refusal
    // leaves everything below that item untouched.
    if (item->childCount() == 0 || (!item->isExpanded() && !expandByUser(item, true))) return;
    // Collected after the expansion, so children the owner adds while answering TVN_ITEMEXPANDING
    // are included. Each may vanish while an earlier one is handled, and is looked up again before
    // use.
    std::vector<QPersistentModelIndex> children;
    for (int i = 0; i < item->childCount(); ++i) children.emplace_back(indexFromItem(item->child(i)));
    QPointer<TreeViewWidget> self(this);
    for (const QPersistentModelIndex& child : children) {
        if (!self) return;
        if (QTreeWidgetItem* c = itemFromIndex(child)) expandSubtreeByUser(c);
    }
}

void TreeViewWidget::selectByUser(QTreeWidgetItem* item, unsigned action)
{
    // setCurrentItem emits currentItemChanged before it returns, and the handler connected in the
    // constructor reads this value. If the item is already current, nothing is emitted and no
    // TVN_SELCHANGED goes out.
    pendingAction_ = action;
    setCurrentItem(item);
    pendingAction_ = TVC_UNKNOWN;
}

void TreeViewWidget::mousePressEvent(QMouseEvent* e)
{
    // A right press does not select; only the left button acts on a press.
    pressed_ = QPersistentModelIndex();
    dragging_ = false;
    clickArmed_ = e->button() == Qt::LeftButton;
    if (!clickArmed_) return;
    const QPoint pt = e->position().toPoint();
    unsigned flags = 0;
    QTreeWidgetItem* item = hitTest(toClient(pt), &flags);
    // A press on empty space stays armed without a pressed item, so its release sends NM_CLICK and
    // leaves the selection alone.
    if (!item) return;
    if (flags & TVHT_ONITEMBUTTON) {
        // The button has acted on the press, so the release must not count as a click as well.
        clickArmed_ = false;
        expandByUser(item, !item->isExpanded());
        return;
    }
    if ((flags & TVHT_ONITEMSTATEICON) && checkBoxes()) toggleCheck(item);
    if ((flags & TVHT_ONITEM) || (fullRowSelect_ && (flags & (TVHT_ONITEMINDENT | TVHT_ONITEMRIGHT)))) {
        pressed_ = QPersistentModelIndex(indexFromItem(item));
        pressPos_ = pt;
    }
}

void TreeViewWidget::mouseMoveEvent(QMouseEvent* e)
{
    // With the left button down the base class is kept out, as it would select or drag by its own
    // rules.
    if (!(e->buttons() & Qt::LeftButton)) {
        QTreeWidget::mouseMoveEvent(e);  // hovering
        return;
    }
    QTreeWidgetItem* item = itemFromIndex(pressed_);
    if (!item || dragging_ || (e->position().toPoint() - pressPos_).manhattanLength() < QApplication::startDragDistance())
        return;
    // Set even when the style forbids dragging: the gesture is still no click, and the flag limits
    // TVN_BEGINDRAG to one for each press. The point reported is where the press began.
    dragging_ = true;
    if (!(style_ & TVS_DISABLEDRAGDROP)) notifyTree(TVN_BEGINDRAG, nullptr, item, 0, pressPos_);
}

void TreeViewWidget::mouseReleaseEvent(QMouseEvent* e)
{
    const QPoint pt = e->position().toPoint();
    if (e->button() == Qt::RightButton) {
        notifyTree(NM_RCLICK, nullptr, itemAt(pt), 0, pt);
        return;
    }
    if (e->button() != Qt::LeftButton) return;
    QTreeWidgetItem* pressed = itemFromIndex(pressed_);
    pressed_ = QPersistentModelIndex();
    const bool dragged = std::exchange(dragging_, false);
    // The press state is reset before any notification goes out, and a release that ends a drag
    // neither selects nor clicks.
    if (!std::exchange(clickArmed_, false) || dragged) return;
    QPointer<TreeViewWidget> self(this);
    if (pressed) selectByUser(pressed, TVC_BYMOUSE);
    // The click names the item now under the pointer, looked up after the selection handlers have
    // run, as they may have changed the rows.
    if (self) notifyTree(NM_CLICK, nullptr, itemAt(pt), 0, pt);
}

void TreeViewWidget::mouseDoubleClickEvent(QMouseEvent* e)
{
    pressed_ = QPersistentModelIndex();
    clickArmed_ = false;  // the release that follows is no click
    if (e->button() != Qt::LeftButton) return;
    const QPoint pt = e->position().toPoint();
    unsigned flags = 0;
    QTreeWidgetItem* item = hitTest(toClient(pt), &flags);
    if (item && (flags & TVHT_ONITEMBUTTON)) {
        // Qt delivers the second press of a quick pair as a double click, so the button has to act
        // here too or every other fast click would be lost.
        expandByUser(item, !item->isExpanded());
        return;
    }
    // The parent answers first; only a zero answer lets the item expand or collapse.
    const QPersistentModelIndex index(indexFromItem(item));
    QPointer<TreeViewWidget> self(this);
    const LResult r = notifyTree(NM_DBLCLK, nullptr, itemAt(pt), 0, pt);
    if (!self || r != 0 || !index.isValid() || !(flags & TVHT_ONITEM)) return;
    QTreeWidgetItem* now = itemFromIndex(index);
    expandByUser(now, !now->isExpanded());
}

void TreeViewWidget::keyPressEvent(QKeyEvent* e)
{
    // The keys that open and close items ask the owner first, as a click
    // on a button does.
    if (QTreeWidgetItem* item = currentItem()) {
        switch (e->key()) {
        case Qt::Key_Right:
            // These keys return without reaching the base class, which would open or close the
            // item without asking the owner.
            if (item->childCount() == 0) return;
            if (!item->isExpanded()) expandByUser(item, true);
            else selectByUser(item->child(0), TVC_BYKEYBOARD);
            return;
        case Qt::Key_Left:
            if (item->isExpanded() && item->childCount() > 0) expandByUser(item, false);
            else if (item->parent()) selectByUser(item->parent(), TVC_BYKEYBOARD);
            return;
        case Qt::Key_Plus:
            expandByUser(item, true);
            return;
        case Qt::Key_Minus:
            expandByUser(item, false);
            return;
        case Qt::Key_Asterisk:
            expandSubtreeByUser(item);
            return;
        default:
            break;
        }
    }
    // Keys such as Up and Down move the selection inside the base class, so the cause is set
    // around that call.
    pendingAction_ = TVC_BYKEYBOARD;
    ItemViewWidget::keyPressEvent(e);
    pendingAction_ = TVC_UNKNOWN;
}

bool TreeViewWidget::editLabel(QTreeWidgetItem* item)
{
    if (!(style_ & TVS_EDITLABELS) || !item || labelEditor_) return false;
    // Reset before the owner is asked: its handler may call setLabelEditLimit before an editor
    // exists, and the value is kept and applied once the editor is open.
    labelLimit_ = 0;
    NmTvDispInfo info;
    info.hdr.code = TVN_BEGINLABELEDIT;
    info.item = reinterpret_cast<std::uintptr_t>(item);
    info.lParam = static_cast<std::uintptr_t>(item->data(0, Qt::UserRole).toULongLong());
    info.text = item->text(0);
    if (notify && notify(info.hdr) != 0) return false;
    const Qt::ItemFlags flags = item->flags();
    // editItem opens an editor only on an editable item. The flag is lent for this call and then
    // taken back, so Qt's own triggers cannot start an edit.
    item->setFlags(flags | Qt::ItemIsEditable);
    editItem(item, 0);
    item->setFlags(flags);
    labelEditor_ = qobject_cast<QLineEdit*>(indexWidget(indexFromItem(item, 0)));
    if (!labelEditor_) return false;
    labelItem_ = item;
    setLabelEditLimit(labelLimit_);
    return true;
}

void TreeViewWidget::setLabelEditLimit(int maxChars)
{
    labelLimit_ = maxChars;
    // 32767 is QLineEdit's own default length, which zero or a negative limit restores.
    if (labelEditor_) labelEditor_->setMaxLength(maxChars > 0 ? maxChars : 32767);
}

void TreeViewWidget::endLabelEdit(bool cancel)
{
    if (labelEditor_)
        closeEditor(labelEditor_, cancel ? QAbstractItemDelegate::RevertModelCache : QAbstractItemDelegate::SubmitModelCache);
}

// Submitting would otherwise write the typed text into the item before the owner has seen it.
void TreeViewWidget::commitData(QWidget* editor)
{
    // The parent sets the label from TVN_ENDLABELEDIT.
    if (editor != labelEditor_) QTreeWidget::commitData(editor);
}

void TreeViewWidget::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint)
{
    if (editor && editor == labelEditor_) {
        NmTvDispInfo info;
        info.hdr.code = TVN_ENDLABELEDIT;
        info.item = reinterpret_cast<std::uintptr_t>(labelItem_);
        if (labelItem_) info.lParam = static_cast<std::uintptr_t>(labelItem_->data(0, Qt::UserRole).toULongLong());
        // Read while the edit still exists, since the base class disposes of the editor on closing
        // it.
        info.text = labelEditor_->text();
        info.cancelled = hint == QAbstractItemDelegate::RevertModelCache;
        // Cleared before the base call, so a second close of the same editor sends no second
        // TVN_ENDLABELEDIT, and before the notification, so the handler may start a new edit.
        labelEditor_ = nullptr;
        labelItem_ = nullptr;
        QTreeWidget::closeEditor(editor, hint);
        if (notify) notify(info.hdr);
        return;
    }
    QTreeWidget::closeEditor(editor, hint);
}

}  // namespace ui
