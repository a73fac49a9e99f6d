#pragma once
// A tree view as a window of its own ("SysTreeView32"), for classes that
// derive from it. Created with TVS_* styles in the low word beside the
// WS_* styles; the TreeCtrl operations act on it, and it answers its own
// reflected notifications (NM_CLICK, NM_DBLCLK, TVN_BEGINDRAG, ...) in its
// window procedure before the parent sees them. GUI thread only.

#include "ui/controls/ControlWnd.h"
#include "ui/controls/TreeCtrl.h"

namespace ui {

class TreeViewWidget;

class TreeCtrlWnd : public ControlWnd, public TreeCtrl {
public:
    TreeCtrlWnd();
    bool create(std::uint32_t style, const Rect& rect, WindowHandle parent, int id);
    TreeViewWidget* treeWidget() const;

    using ControlWnd::enableWindow;
    using ControlWnd::handle;
    using ControlWnd::setFocus;
    using ControlWnd::showWindow;
    using ControlWnd::widget;
};

}  // namespace ui
