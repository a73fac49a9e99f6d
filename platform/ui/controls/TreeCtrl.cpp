#include "ui/controls/TreeCtrl.h"

#include <QTreeWidgetItemIterator>

#include "ui/Codes.h"
#include "ui/controls/TreeViewWidget.h"

namespace ui {
namespace {

struct Quiet {
    explicit Quiet(TreeViewWidget* w) : widget(w), was(w->quiet) { w->quiet = true; }
    ~Quiet() { widget->quiet = was; }
    TreeViewWidget* widget;
    bool was;
};

TreeItem toItem(QTreeWidgetItem* i) { return reinterpret_cast<TreeItem>(i); }

}  // namespace

QTreeWidgetItem* TreeCtrl::item(TreeItem t) const {
    auto* w = as<TreeViewWidget>();
    if (!w || t == 0) return nullptr;
    // Values are checked against the tree, so a stale one is refused rather than followed.
    for (QTreeWidgetItemIterator it(w); *it; ++it)
        if (toItem(*it) == t) return *it;
    return nullptr;
}

TreeItem TreeCtrl::insertItem(const QString& text, TreeItem parent, TreeItem after) const {
    auto* w = as<TreeViewWidget>();
    if (!w) return 0;
    Quiet q(w);
    QTreeWidgetItem* p = parent == TVI_ROOT ? nullptr : item(parent);
    if (parent != TVI_ROOT && !p) return 0;
    auto* node = new QTreeWidgetItem;
    node->setText(0, text);
    const int count = p ? p->childCount() : w->topLevelItemCount();
    int at = count;
    if (after == TVI_FIRST) {
        at = 0;
    } else if (after != TVI_LAST) {
        QTreeWidgetItem* sibling = item(after);
        if (sibling && sibling->parent() == p) at = (p ? p->indexOfChild(sibling) : w->indexOfTopLevelItem(sibling)) + 1;
    }
    if (p) p->insertChild(at, node);
    else w->insertTopLevelItem(at, node);
    return toItem(node);
}

bool TreeCtrl::deleteItem(TreeItem t) const {
    auto* w = as<TreeViewWidget>();
    QTreeWidgetItem* i = item(t);
    if (!w || !i) return false;
    Quiet q(w);
    delete i;
    return true;
}

bool TreeCtrl::deleteAllItems() const {
    auto* w = as<TreeViewWidget>();
    if (!w) return false;
    Quiet q(w);
    w->clear();
    return true;
}

int TreeCtrl::getCount() const {
    auto* w = as<TreeViewWidget>();
    int n = 0;
    if (w)
        for (QTreeWidgetItemIterator it(w); *it; ++it) ++n;
    return n;
}

QString TreeCtrl::getItemText(TreeItem t) const {
    QTreeWidgetItem* i = item(t);
    return i ? i->text(0) : QString();
}

bool TreeCtrl::setItemText(TreeItem t, const QString& text) const {
    QTreeWidgetItem* i = item(t);
    if (!i) return false;
    i->setText(0, text);
    return true;
}

bool TreeCtrl::setItemData(TreeItem t, std::uintptr_t data) const {
    QTreeWidgetItem* i = item(t);
    if (!i) return false;
    i->setData(0, Qt::UserRole, QVariant::fromValue<qulonglong>(data));
    return true;
}

std::uintptr_t TreeCtrl::getItemData(TreeItem t) const {
    QTreeWidgetItem* i = item(t);
    return i ? static_cast<std::uintptr_t>(i->data(0, Qt::UserRole).toULongLong()) : 0;
}

TreeItem TreeCtrl::getRootItem() const {
    auto* w = as<TreeViewWidget>();
    return w && w->topLevelItemCount() > 0 ? toItem(w->topLevelItem(0)) : 0;
}

TreeItem TreeCtrl::getChildItem(TreeItem t) const {
    QTreeWidgetItem* i = item(t);
    return i && i->childCount() > 0 ? toItem(i->child(0)) : 0;
}

TreeItem TreeCtrl::getNextSiblingItem(TreeItem t) const {
    auto* w = as<TreeViewWidget>();
    QTreeWidgetItem* i = item(t);
    if (!i) return 0;
    QTreeWidgetItem* p = i->parent();
    const int index = p ? p->indexOfChild(i) : w->indexOfTopLevelItem(i);
    QTreeWidgetItem* next = p ? p->child(index + 1) : w->topLevelItem(index + 1);
    return toItem(next);
}

TreeItem TreeCtrl::getParentItem(TreeItem t) const {
    QTreeWidgetItem* i = item(t);
    return i ? toItem(i->parent()) : 0;
}

TreeItem TreeCtrl::getSelectedItem() const {
    auto* w = as<TreeViewWidget>();
    return w ? toItem(w->currentItem()) : 0;
}

bool TreeCtrl::selectItem(TreeItem t) const {
    auto* w = as<TreeViewWidget>();
    if (!w) return false;
    Quiet q(w);
    QTreeWidgetItem* i = item(t);
    if (t != 0 && !i) return false;
    w->setCurrentItem(i);
    return true;
}

bool TreeCtrl::expand(TreeItem t, unsigned code) const {
    auto* w = as<TreeViewWidget>();
    QTreeWidgetItem* i = item(t);
    if (!w || !i) return false;
    Quiet q(w);
    i->setExpanded(code == TVE_EXPAND);
    return true;
}

bool TreeCtrl::itemHasChildren(TreeItem t) const {
    QTreeWidgetItem* i = item(t);
    return i && i->childCount() > 0;
}

}  // namespace ui
