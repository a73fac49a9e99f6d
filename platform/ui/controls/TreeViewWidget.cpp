#include "ui/controls/TreeViewWidget.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QTreeWidgetItemIterator>

#include "ui/Codes.h"
#include "ui/Dc.h"
#include "ui/MessageStructs.h"

namespace ui {
namespace {

// Kept beside the TVIS_ bits of an item: where its insert mark is.
constexpr unsigned kInsertBefore = 0x10000;
constexpr unsigned kInsertAfter = 0x20000;

}  // namespace

TreeViewWidget::TreeViewWidget(QWidget* parent) : ItemViewWidget(parent) {
    setHeaderHidden(true);
    setColumnCount(1);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setTreeStyle(TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT);
    connect(this, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* now, QTreeWidgetItem* before) {
        if (quiet) return;
        notifyTree(TVN_SELCHANGED, before, now, pendingAction_);
    });
    auto expanding = [this](QTreeWidgetItem* item, bool expand) {
        if (quiet) return;
        if (notifyTree(TVN_ITEMEXPANDING, nullptr, item, expand ? TVE_EXPAND : TVE_COLLAPSE) != 0) {
            quiet = true;
            item->setExpanded(!expand);
            quiet = false;
        }
    };
    connect(this, &QTreeWidget::itemExpanded, this, [expanding](QTreeWidgetItem* i) { expanding(i, true); });
    connect(this, &QTreeWidget::itemCollapsed, this, [expanding](QTreeWidgetItem* i) { expanding(i, false); });
}

void TreeViewWidget::setTreeStyle(std::uint32_t style) {
    style_ = style;
    setRootIsDecorated((style & TVS_LINESATROOT) != 0);
    setDragEnabled(!(style & TVS_DISABLEDRAGDROP));
    setFullRowSelect((style & TVS_FULLROWSELECT) != 0);
    setCheckBoxes((style & TVS_CHECKBOXES) != 0);
}

int TreeViewWidget::levelOf(const QTreeWidgetItem* item) {
    int level = 0;
    for (const QTreeWidgetItem* p = item ? item->parent() : nullptr; p; p = p->parent()) ++level;
    return level;
}

LResult TreeViewWidget::notifyTree(int code, QTreeWidgetItem* oldItem, QTreeWidgetItem* newItem, unsigned action,
                                   QPoint viewportPt) {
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

LResult TreeViewWidget::customDraw(unsigned stage, Dc& dc, const QRect& rect, QTreeWidgetItem* item, int,
                                   ColorRef& text, ColorRef& bk) const {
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

QTreeWidgetItem* TreeViewWidget::hitTest(Point client, unsigned* flags) const {
    const QPoint vp = toViewport(client);
    unsigned f = 0;
    if (vp.y() < 0) f |= TVHT_ABOVE;
    else if (vp.y() >= viewport()->height()) f |= TVHT_BELOW;
    if (vp.x() < 0) f |= TVHT_TOLEFT;
    else if (vp.x() >= viewport()->width()) f |= TVHT_TORIGHT;
    QTreeWidgetItem* item = f ? nullptr : rowAt(vp.y());
    if (f == 0 && !item) f = TVHT_NOWHERE;
    if (item) {
        const Parts p = partsOf(item, 0);
        const int x = vp.x();
        if (x < p.cell.left()) {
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

QTreeWidgetItem* TreeViewWidget::markedItem(unsigned bit) const {
    for (QTreeWidgetItemIterator it(const_cast<TreeViewWidget*>(this)); *it; ++it)
        if (storedState(*it) & bit) return *it;
    return nullptr;
}

void TreeViewWidget::setDropHighlight(QTreeWidgetItem* item) {
    if (QTreeWidgetItem* old = markedItem(TVIS_DROPHILITED); old && old != item) setStoredState(old, 0, TVIS_DROPHILITED);
    if (item) setStoredState(item, TVIS_DROPHILITED, TVIS_DROPHILITED);
}

QTreeWidgetItem* TreeViewWidget::dropHighlight() const { return markedItem(TVIS_DROPHILITED); }

void TreeViewWidget::setInsertMark(QTreeWidgetItem* item, bool after) {
    if (QTreeWidgetItem* old = markedItem(kInsertBefore | kInsertAfter)) setStoredState(old, 0, kInsertBefore | kInsertAfter);
    if (item) setStoredState(item, after ? kInsertAfter : kInsertBefore, kInsertBefore | kInsertAfter);
}

ColorRef TreeViewWidget::setInsertMarkColor(ColorRef c) {
    viewport()->update();
    return std::exchange(insertMarkColor_, c);
}

void TreeViewWidget::decorateRow(QPainter* painter, const QRect& row, const QTreeWidgetItem* item) const {
    const unsigned mark = storedState(item) & (kInsertBefore | kInsertAfter);
    if (!mark) return;
    const Parts p = partsOf(item, 0);
    const int y = mark == kInsertAfter ? row.bottom() - 1 : row.top();
    painter->fillRect(QRect(p.cell.left(), y, row.right() - p.cell.left() + 1, 2), toQColor(insertMarkColor_));
}

void TreeViewWidget::drawBranches(QPainter* painter, const QRect& rect, const QModelIndex& index) const {
    if (style_ & TVS_HASBUTTONS) QTreeWidget::drawBranches(painter, rect, index);
}

void TreeViewWidget::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::RightButton) return;  // no selection on a right press
    if (e->button() == Qt::LeftButton) pressPos_ = e->position().toPoint();
    pendingAction_ = TVC_BYMOUSE;
    ItemViewWidget::mousePressEvent(e);
    pendingAction_ = TVC_UNKNOWN;
}

void TreeViewWidget::mouseReleaseEvent(QMouseEvent* e) {
    QPointer<TreeViewWidget> self(this);
    QTreeWidget::mouseReleaseEvent(e);
    if (!self) return;
    const QPoint pt = e->position().toPoint();
    QTreeWidgetItem* item = itemAt(pt);
    if (e->button() == Qt::LeftButton) notifyTree(NM_CLICK, nullptr, item, 0, pt);
    if (e->button() == Qt::RightButton) notifyTree(NM_RCLICK, nullptr, item, 0, pt);
}

void TreeViewWidget::mouseDoubleClickEvent(QMouseEvent* e) {
    // The parent answers first; only a zero answer lets the item expand or collapse.
    const QPoint pt = e->position().toPoint();
    QPointer<TreeViewWidget> self(this);
    const LResult r = e->button() == Qt::LeftButton ? notifyTree(NM_DBLCLK, nullptr, itemAt(pt), 0, pt) : 0;
    if (!self || r != 0) return;
    pendingAction_ = TVC_BYMOUSE;
    QTreeWidget::mouseDoubleClickEvent(e);
    pendingAction_ = TVC_UNKNOWN;
}

void TreeViewWidget::keyPressEvent(QKeyEvent* e) {
    pendingAction_ = TVC_BYKEYBOARD;
    ItemViewWidget::keyPressEvent(e);
    pendingAction_ = TVC_UNKNOWN;
}

bool TreeViewWidget::editLabel(QTreeWidgetItem* item) {
    if (!(style_ & TVS_EDITLABELS) || !item || labelEditor_) return false;
    labelLimit_ = 0;
    NmTvDispInfo info;
    info.hdr.code = TVN_BEGINLABELEDIT;
    info.item = reinterpret_cast<std::uintptr_t>(item);
    info.lParam = static_cast<std::uintptr_t>(item->data(0, Qt::UserRole).toULongLong());
    info.text = item->text(0);
    if (notify && notify(info.hdr) != 0) return false;
    const Qt::ItemFlags flags = item->flags();
    item->setFlags(flags | Qt::ItemIsEditable);
    editItem(item, 0);
    item->setFlags(flags);
    labelEditor_ = qobject_cast<QLineEdit*>(indexWidget(indexFromItem(item, 0)));
    if (!labelEditor_) return false;
    labelItem_ = item;
    setLabelEditLimit(labelLimit_);
    return true;
}

void TreeViewWidget::setLabelEditLimit(int maxChars) {
    labelLimit_ = maxChars;
    if (labelEditor_) labelEditor_->setMaxLength(maxChars > 0 ? maxChars : 32767);
}

void TreeViewWidget::endLabelEdit(bool cancel) {
    if (labelEditor_)
        closeEditor(labelEditor_, cancel ? QAbstractItemDelegate::RevertModelCache : QAbstractItemDelegate::SubmitModelCache);
}

void TreeViewWidget::commitData(QWidget* editor) {
    // The parent sets the label from TVN_ENDLABELEDIT.
    if (editor != labelEditor_) QTreeWidget::commitData(editor);
}

void TreeViewWidget::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) {
    if (editor && editor == labelEditor_) {
        NmTvDispInfo info;
        info.hdr.code = TVN_ENDLABELEDIT;
        info.item = reinterpret_cast<std::uintptr_t>(labelItem_);
        if (labelItem_) info.lParam = static_cast<std::uintptr_t>(labelItem_->data(0, Qt::UserRole).toULongLong());
        info.text = labelEditor_->text();
        info.cancelled = hint == QAbstractItemDelegate::RevertModelCache;
        labelEditor_ = nullptr;
        labelItem_ = nullptr;
        QTreeWidget::closeEditor(editor, hint);
        if (notify) notify(info.hdr);
        return;
    }
    QTreeWidget::closeEditor(editor, hint);
}

void TreeViewWidget::startDrag(Qt::DropActions) {
    QTreeWidgetItem* item = itemAt(pressPos_);
    if (item && !(style_ & TVS_DISABLEDRAGDROP)) notifyTree(TVN_BEGINDRAG, nullptr, item, 0, pressPos_);
}

}  // namespace ui
