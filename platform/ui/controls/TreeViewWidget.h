#pragma once
// The widget of a tree view (for dialog templates: a custom widget
// "ui::TreeViewWidget" extending QTreeWidget). Reports through `notify`:
// TVN_SELCHANGED when the operator moves the selection (TVC_BYMOUSE or
// TVC_BYKEYBOARD), TVN_ITEMEXPANDING before the operator expands or
// collapses an item (a non-zero answer undoes it), NM_CLICK/NM_RCLICK on
// release and NM_DBLCLK. A right press does not select.

#include <QTreeWidget>
#include <functional>

#include "ui/MessageStructs.h"

namespace ui {

class TreeViewWidget : public QTreeWidget {
public:
    explicit TreeViewWidget(QWidget* parent = nullptr);

    std::function<LResult(int code, NmTreeView&)> notify;
    bool quiet = false;  // while set, program changes raise nothing

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    LResult send(int code, QTreeWidgetItem* oldItem, QTreeWidgetItem* newItem, unsigned action, QPoint pt = {});
    unsigned pendingAction_ = 0;
};

}  // namespace ui
