#pragma once
// A report list view as a window of its own ("SysListView32"), for classes
// that derive from it. Created with LVS_* styles in the low word beside the
// WS_* styles; setExtendedStyle adds the LVS_EX_* ones. The ListCtrl
// operations act on it, and it answers its own reflected notifications
// (NM_CLICK, LVN_COLUMNCLICK, NM_CUSTOMDRAW, ...) in its window procedure
// before the parent sees them. GUI thread only.

#include "ui/controls/ControlWnd.h"
#include "ui/controls/ListCtrl.h"

namespace ui {

class ListViewWidget;

class ListCtrlWnd : public ControlWnd, public ListCtrl {
public:
    ListCtrlWnd();
    bool create(std::uint32_t style, const Rect& rect, WindowHandle parent, int id);
    ListViewWidget* listWidget() const;

    using ControlWnd::enableWindow;
    using ControlWnd::handle;
    using ControlWnd::setFocus;
    using ControlWnd::showWindow;
    using ControlWnd::widget;
};

}  // namespace ui
