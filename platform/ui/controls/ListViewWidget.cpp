#include "ui/controls/ListViewWidget.h"

#include <QHeaderView>
#include <QMouseEvent>

#include "ui/Codes.h"

namespace ui {

ListViewWidget::ListViewWidget(QWidget* parent) : QTreeWidget(parent) {
    setRootIsDecorated(false);
    setUniformRowHeights(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setAllColumnsShowFocus(true);
    setColumnCount(0);
    header()->setSectionsClickable(true);
    header()->setStretchLastSection(false);
    connect(this, &QTreeWidget::itemSelectionChanged, this, [this] { selectionMoved(); });
    connect(this, &QTreeWidget::currentItemChanged, this, [this] { selectionMoved(); });
    connect(header(), &QHeaderView::sectionClicked, this, [this](int column) {
        NmListView nm;
        nm.iItem = -1;
        nm.iSubItem = column;
        if (notify) notify(LVN_COLUMNCLICK, nm);
    });
    connect(this, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int column) {
        if (quiet || column != 0 || !(item->flags() & Qt::ItemIsUserCheckable)) return;
        const int row = indexOfTopLevelItem(item);
        // Check state is state image 2 (checked) or 1 (clear) in bits 12..15.
        const unsigned now = item->checkState(0) == Qt::Checked ? 0x2000u : 0x1000u;
        emitNotify(LVN_ITEMCHANGED, row, now, now == 0x2000u ? 0x1000u : 0x2000u, LVIF_STATE);
    });
}

unsigned ListViewWidget::stateOf(int row) const {
    QTreeWidgetItem* item = topLevelItem(row);
    if (!item) return 0;
    unsigned s = 0;
    if (item->isSelected()) s |= LVIS_SELECTED;
    if (currentItem() == item) s |= LVIS_FOCUSED;
    return s;
}

void ListViewWidget::emitNotify(int code, int row, unsigned newState, unsigned oldState, unsigned changed) {
    if (!notify) return;
    NmListView nm;
    nm.iItem = row;
    nm.uNewState = newState;
    nm.uOldState = oldState;
    nm.uChanged = changed;
    if (QTreeWidgetItem* item = topLevelItem(row))
        nm.lParam = static_cast<std::uintptr_t>(item->data(0, Qt::UserRole).toULongLong());
    notify(code, nm);
}

void ListViewWidget::resync() {
    states_.assign(static_cast<std::size_t>(topLevelItemCount()), 0);
    for (int row = 0; row < topLevelItemCount(); ++row) states_[static_cast<std::size_t>(row)] = stateOf(row);
}

void ListViewWidget::selectionMoved() {
    const int n = topLevelItemCount();
    states_.resize(static_cast<std::size_t>(n), 0);
    for (int row = 0; row < n; ++row) {
        const unsigned now = stateOf(row);
        const unsigned before = states_[static_cast<std::size_t>(row)];
        if (now == before) continue;
        states_[static_cast<std::size_t>(row)] = now;
        if (!quiet) emitNotify(LVN_ITEMCHANGED, row, now, before, LVIF_STATE);
    }
}

void ListViewWidget::mouseReleaseEvent(QMouseEvent* e) {
    QTreeWidget::mouseReleaseEvent(e);
    const QModelIndex index = indexAt(e->position().toPoint());
    NmListView nm;
    nm.iItem = index.isValid() ? index.row() : -1;
    nm.iSubItem = index.isValid() ? index.column() : 0;
    nm.ptAction = Point{e->position().toPoint().x(), e->position().toPoint().y()};
    if (notify && e->button() == Qt::LeftButton) notify(NM_CLICK, nm);
    if (notify && e->button() == Qt::RightButton) notify(NM_RCLICK, nm);
}

void ListViewWidget::mouseDoubleClickEvent(QMouseEvent* e) {
    QTreeWidget::mouseDoubleClickEvent(e);
    const QModelIndex index = indexAt(e->position().toPoint());
    NmListView nm;
    nm.iItem = index.isValid() ? index.row() : -1;
    nm.iSubItem = index.isValid() ? index.column() : 0;
    nm.ptAction = Point{e->position().toPoint().x(), e->position().toPoint().y()};
    if (notify) notify(NM_DBLCLK, nm);
}

}  // namespace ui
