#pragma once
// Tree view wrapper. Items are opaque pointer-sized values, valid while the
// item exists; 0 is "no item". TVI_ROOT, TVI_FIRST and TVI_LAST place new
// items. Program changes raise no notifications.

#include <QString>
#include <cstdint>

#include "ui/controls/ControlRef.h"

class QTreeWidgetItem;

namespace ui {

using TreeItem = std::uintptr_t;
inline constexpr TreeItem TVI_ROOT = static_cast<TreeItem>(-0x10000);
inline constexpr TreeItem TVI_FIRST = static_cast<TreeItem>(-0x0FFFF);
inline constexpr TreeItem TVI_LAST = static_cast<TreeItem>(-0x0FFFE);

class TreeCtrl : public ControlRef {
public:
    using ControlRef::ControlRef;

    // After: TVI_FIRST, TVI_LAST or a sibling; 0 on failure.
    TreeItem insertItem(const QString& text, TreeItem parent = TVI_ROOT, TreeItem after = TVI_LAST) const;
    bool deleteItem(TreeItem item) const;
    bool deleteAllItems() const;
    int getCount() const;
    QString getItemText(TreeItem item) const;
    bool setItemText(TreeItem item, const QString& text) const;
    bool setItemData(TreeItem item, std::uintptr_t data) const;
    std::uintptr_t getItemData(TreeItem item) const;
    TreeItem getRootItem() const;
    TreeItem getChildItem(TreeItem item) const;
    TreeItem getNextSiblingItem(TreeItem item) const;
    TreeItem getParentItem(TreeItem item) const;
    TreeItem getSelectedItem() const;
    bool selectItem(TreeItem item) const;
    bool expand(TreeItem item, unsigned code) const;  // TVE_EXPAND / TVE_COLLAPSE
    bool itemHasChildren(TreeItem item) const;

private:
    QTreeWidgetItem* item(TreeItem t) const;  // null unless t is an item of this tree
};

}  // namespace ui
