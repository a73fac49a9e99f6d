/*
 * Creates a TreeViewWidget, hands it to createControl as the content of a "SysTreeView32" window,
 * and finds it again through the handle.
 */
#include "ui/controls/TreeCtrlWnd.h"

#include "ui/controls/TreeViewWidget.h"

namespace ui {

// ControlWnd is the first base and so is already built when TreeCtrl receives this pointer.
TreeCtrlWnd::TreeCtrlWnd() : TreeCtrl(static_cast<const Wnd*>(this)) {}

bool TreeCtrlWnd::create(std::uint32_t style, const Rect& rect, WindowHandle parent, int id)
{
    auto* tree = new TreeViewWidget;
    tree->setFrameShape(QFrame::NoFrame);  // the window's own border, if any
    tree->setTreeStyle(style & 0xFFFF);
    return createControl(tree, QStringLiteral("SysTreeView32"), style, rect, parent, id);
}

TreeViewWidget* TreeCtrlWnd::treeWidget() const { return dynamic_cast<TreeViewWidget*>(controlWidget(handle())); }

}  // namespace ui
