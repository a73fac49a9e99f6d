#include "ui/controls/TreeViewWidget.h"

#include <QKeyEvent>
#include <QMouseEvent>

#include "ui/Codes.h"

namespace ui {

TreeViewWidget::TreeViewWidget(QWidget* parent) : QTreeWidget(parent) {
    setHeaderHidden(true);
    setColumnCount(1);
    setSelectionMode(QAbstractItemView::SingleSelection);
    connect(this, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* now, QTreeWidgetItem* before) {
        if (quiet) return;
        send(TVN_SELCHANGED, before, now, pendingAction_);
    });
    auto expanding = [this](QTreeWidgetItem* item, bool expand) {
        if (quiet) return;
        if (send(TVN_ITEMEXPANDING, nullptr, item, expand ? TVE_EXPAND : TVE_COLLAPSE) != 0) {
            quiet = true;
            item->setExpanded(!expand);
            quiet = false;
        }
    };
    connect(this, &QTreeWidget::itemExpanded, this, [expanding](QTreeWidgetItem* i) { expanding(i, true); });
    connect(this, &QTreeWidget::itemCollapsed, this, [expanding](QTreeWidgetItem* i) { expanding(i, false); });
}

LResult TreeViewWidget::send(int code, QTreeWidgetItem* oldItem, QTreeWidgetItem* newItem, unsigned action, QPoint pt) {
    if (!notify) return 0;
    NmTreeView nm;
    nm.action = action;
    nm.itemOld = reinterpret_cast<std::uintptr_t>(oldItem);
    nm.itemNew = reinterpret_cast<std::uintptr_t>(newItem);
    if (newItem) nm.itemNewData = static_cast<std::uintptr_t>(newItem->data(0, Qt::UserRole).toULongLong());
    nm.ptDrag = Point{pt.x(), pt.y()};
    return notify(code, nm);
}

void TreeViewWidget::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::RightButton) return;  // no selection on a right press
    pendingAction_ = TVC_BYMOUSE;
    QTreeWidget::mousePressEvent(e);
    pendingAction_ = TVC_UNKNOWN;
}

void TreeViewWidget::mouseReleaseEvent(QMouseEvent* e) {
    QTreeWidget::mouseReleaseEvent(e);
    QTreeWidgetItem* item = itemAt(e->position().toPoint());
    if (e->button() == Qt::LeftButton) send(NM_CLICK, nullptr, item, 0, e->position().toPoint());
    if (e->button() == Qt::RightButton) send(NM_RCLICK, nullptr, item, 0, e->position().toPoint());
}

void TreeViewWidget::mouseDoubleClickEvent(QMouseEvent* e) {
    pendingAction_ = TVC_BYMOUSE;
    QTreeWidget::mouseDoubleClickEvent(e);
    pendingAction_ = TVC_UNKNOWN;
    send(NM_DBLCLK, nullptr, itemAt(e->position().toPoint()), 0, e->position().toPoint());
}

void TreeViewWidget::keyPressEvent(QKeyEvent* e) {
    pendingAction_ = TVC_BYKEYBOARD;
    QTreeWidget::keyPressEvent(e);
    pendingAction_ = TVC_UNKNOWN;
}

}  // namespace ui
