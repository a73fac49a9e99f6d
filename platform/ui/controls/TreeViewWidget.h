#pragma once
// The widget of a tree view (for dialog templates: a custom widget
// "ui::TreeViewWidget"). Reports through `notify`: TVN_SELCHANGED when the
// operator moves the selection (TVC_BYMOUSE or TVC_BYKEYBOARD),
// TVN_ITEMEXPANDING when the operator expands or collapses an item (a
// non-zero answer undoes it), NM_CLICK/NM_RCLICK on release, NM_DBLCLK
// before the double click expands or collapses (a non-zero answer keeps the
// item as it is), TVN_BEGINDRAG when a press on an item moves past the drag
// distance, and NM_CUSTOMDRAW while painting. A right press does not select.

#include <QLineEdit>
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
    void keyPressEvent(QKeyEvent* e) override;
    void startDrag(Qt::DropActions) override;
    void drawBranches(QPainter* painter, const QRect& rect, const QModelIndex& index) const override;
    void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;
    void commitData(QWidget* editor) override;
    LResult customDraw(unsigned stage, Dc& dc, const QRect& viewportRect, QTreeWidgetItem* item, int column,
                       ColorRef& text, ColorRef& bk) const override;
    void checkToggled(QTreeWidgetItem*, unsigned) override {}
    bool isList() const override { return false; }
    void decorateRow(QPainter* painter, const QRect& row, const QTreeWidgetItem* item) const override;

private:
    LResult notifyTree(int code, QTreeWidgetItem* oldItem, QTreeWidgetItem* newItem, unsigned action, QPoint viewportPt = {});
    QTreeWidgetItem* markedItem(unsigned bit) const;

    std::uint32_t style_ = 0;
    unsigned pendingAction_ = 0;
    QPoint pressPos_;  // viewport point of the last left press
    ColorRef insertMarkColor_ = 0;
    QPointer<QLineEdit> labelEditor_;
    QTreeWidgetItem* labelItem_ = nullptr;
    int labelLimit_ = 0;
};

}  // namespace ui
