#pragma once
// The widget of a tree view (for dialog templates: a custom widget
// "ui::TreeViewWidget"). Reports through `notify`: TVN_SELCHANGED when the
// operator moves the selection (TVC_BYMOUSE or TVC_BYKEYBOARD),
// TVN_ITEMEXPANDING before the operator expands or collapses an item (by
// its button, a double click or the keys Right, Left, +, - and *; a
// non-zero answer keeps the item as it is), NM_CLICK/NM_RCLICK on release,
// NM_DBLCLK before the double click expands or collapses (a non-zero answer
// keeps the item as it is), TVN_BEGINDRAG when a press on an item moves
// past the drag distance, and NM_CUSTOMDRAW while painting.
//
// The mouse works as the desktop's tree: a left press on an item's icon or
// label (anywhere on its row with full-row selection) selects it when the
// button comes up without a drag, so a drag leaves the selection as it
// was, and NM_CLICK follows; a press on a button opens or closes the item
// at once; a right press does not select. TVS_HASLINES draws the dotted
// lines that join each item to its parent and siblings.

#include <QLineEdit>
#include <QPersistentModelIndex>
#include <QPointer>
#include <cstdint>

#include "ui/controls/ItemViewWidget.h"

namespace ui {

class TreeViewWidget : public ItemViewWidget {
public:
    explicit TreeViewWidget(QWidget* parent = nullptr);

    // TVS_* styles: buttons, lines at the root, check boxes, full-row
    // selection, no drag. Without a call: buttons and lines at the root.
    void setTreeStyle(std::uint32_t style);
    std::uint32_t treeStyle() const { return style_; }

    // TVHT_* hit test at a point of the client area.
    QTreeWidgetItem* hitTest(Point client, unsigned* flags) const;
    // The drop target shown highlighted (one at most; null clears it).
    void setDropHighlight(QTreeWidgetItem* item);
    QTreeWidgetItem* dropHighlight() const;
    // A line before or after the item (null clears it) in the mark colour.
    void setInsertMark(QTreeWidgetItem* item, bool after);
    ColorRef setInsertMarkColor(ColorRef c);
    // Label editing (TVS_EDITLABELS): TVN_BEGINLABELEDIT, then an edit over
    // the item's label; Enter, Esc or the focus leaving end it with
    // TVN_ENDLABELEDIT. False when the style lacks it or the parent refused.
    bool editLabel(QTreeWidgetItem* item);
    // The longest text the running (or next) edit takes; 0 no limit.
    void setLabelEditLimit(int maxChars);
    // The running edit; null when none.
    QLineEdit* labelEditor() const { return labelEditor_; }
    // Ends the running edit as Enter (false) or Esc (true) would.
    void endLabelEdit(bool cancel);
    // Depth of the item; 0 at the top.
    static int levelOf(const QTreeWidgetItem* item);

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void drawBranches(QPainter* painter, const QRect& rect, const QModelIndex& index) const override;
    void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;
    void commitData(QWidget* editor) override;
    LResult customDraw(unsigned stage, Dc& dc, const QRect& viewportRect, QTreeWidgetItem* item, int column,
                       ColorRef& text, ColorRef& bk) const override;
    void checkToggled(QTreeWidgetItem*, unsigned) override {}
    bool isList() const override { return false; }
    void decorateRow(QPainter* painter, const QRect& row, const QTreeWidgetItem* item) const override;
    void resizeEvent(QResizeEvent* e) override;

private:
    // Items are never shortened, as a tree view's never are: the column is
    // as wide as the widest shown item (scrolled sideways where the view is
    // narrower). A dialog's tree first grows into the room beside it.
    void fitColumn();
    int shownItemsWidth() const;
    void scheduleFit();
    bool fitPending_ = false;
    LResult notifyTree(int code, QTreeWidgetItem* oldItem, QTreeWidgetItem* newItem, unsigned action, QPoint viewportPt = {});
    QTreeWidgetItem* markedItem(unsigned bit) const;
    void drawLines(QPainter* painter, const QRect& branches, const QTreeWidgetItem* item) const;
    // The operator opens or closes an item: TVN_ITEMEXPANDING first. False
    // when nothing changed (no children, already so, or the owner refused).
    bool expandByUser(QTreeWidgetItem* item, bool expand);
    // The item and every item below it, each asked for.
    void expandSubtreeByUser(QTreeWidgetItem* item);
    void selectByUser(QTreeWidgetItem* item, unsigned action);

    std::uint32_t style_ = 0;
    unsigned pendingAction_ = 0;
    QPersistentModelIndex pressed_;  // the item a left press may select or drag
    QPoint pressPos_;                // viewport point of that press
    bool dragging_ = false;          // the press moved past the drag distance
    bool clickArmed_ = false;        // a left press the next release completes
    ColorRef insertMarkColor_ = 0;
    QPointer<QLineEdit> labelEditor_;
    QTreeWidgetItem* labelItem_ = nullptr;
    int labelLimit_ = 0;
};

}  // namespace ui
