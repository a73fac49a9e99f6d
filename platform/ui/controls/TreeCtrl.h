#pragma once
// Tree view wrapper. Items are opaque pointer-sized values, valid while the
// item exists; 0 is "no item". TVI_ROOT, TVI_FIRST and TVI_LAST place new
// items. Program changes raise no notifications.
//
// Images: an item shows image `image` of the normal image list, `selected`
// while selected (both 0 unless given), and state image n (bits 12..15 of
// its state) of the state image list. Points are in the client area.

#include <QString>
#include <cstdint>

#include "ui/controls/ControlRef.h"
#include "ui/controls/ImageList.h"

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
    TreeItem insertItem(const QString& text, int image, int selectedImage, TreeItem parent = TVI_ROOT,
                        TreeItem after = TVI_LAST) const;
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
    TreeItem getPrevSiblingItem(TreeItem item) const;
    TreeItem getParentItem(TreeItem item) const;
    TreeItem getSelectedItem() const;
    bool selectItem(TreeItem item) const;
    bool expand(TreeItem item, unsigned code) const;  // TVE_EXPAND / TVE_COLLAPSE / TVE_TOGGLE
    bool itemHasChildren(TreeItem item) const;
    bool ensureVisible(TreeItem item) const;

    // TVSIL_NORMAL or TVSIL_STATE; returns the list used before.
    ImageList setImageList(const ImageList& list, int which) const;
    ImageList getImageList(int which) const;
    bool setItemImage(TreeItem item, int image, int selectedImage) const;
    bool getItemImage(TreeItem item, int& image, int& selectedImage) const;
    // TVIS_BOLD, TVIS_CUT, TVIS_DROPHILITED, TVIS_OVERLAYMASK and
    // TVIS_STATEIMAGEMASK are kept; TVIS_EXPANDED expands or collapses and
    // TVIS_SELECTED selects.
    bool setItemState(TreeItem item, unsigned state, unsigned mask) const;
    unsigned getItemState(TreeItem item, unsigned mask) const;
    // Check boxes (TVS_CHECKBOXES): state image 2 ticked, 1 clear.
    bool setCheck(TreeItem item, bool checked) const;
    bool getCheck(TreeItem item) const;

    // The item at a client point with TVHT_* flags; 0 for none.
    TreeItem hitTest(Point client, unsigned* flags = nullptr) const;
    // The item's row (textOnly: its label) in client coordinates; false
    // when the item is not shown (a collapsed parent).
    bool getItemRect(TreeItem item, Rect& r, bool textOnly) const;

    // Sorts the children of parent (TVI_ROOT: the top level) by their item
    // data: cmp(a, b, sortData) < 0 puts a first; equal ones keep their
    // order; a comparison that never answers "equal" is safe. Their
    // children move with them, expanded as they were.
    bool sortChildrenCB(TreeItem parent, int (*cmp)(LParam, LParam, LParam), LParam sortData) const;

    // Drag and drop feedback: the highlighted drop target (0 clears it) and
    // the insert mark before or after an item (0 clears it).
    bool selectDropTarget(TreeItem item) const;
    TreeItem getDropHilightItem() const;
    bool setInsertMark(TreeItem item, bool after = true) const;
    ColorRef setInsertMarkColor(ColorRef color) const;
    // A picture of the item's image and label in a one-image list, for
    // ImageList::beginDrag; invalid for a bad item.
    ImageList createDragImage(TreeItem item) const;

    // Label editing (TVS_EDITLABELS; see TreeViewWidget::editLabel): starts
    // an edit of the item's label; sets the longest text it takes; ends it
    // as Enter (cancel false) or Esc would.
    bool editLabel(TreeItem item) const;
    bool setLabelEditLimit(int maxChars) const;
    bool endEditLabelNow(bool cancel) const;

private:
    QTreeWidgetItem* item(TreeItem t) const;  // null unless t is an item of this tree
};

}  // namespace ui
