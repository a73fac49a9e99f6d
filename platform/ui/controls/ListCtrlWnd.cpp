/*
 * Creates a frameless list view widget and makes it this object's SysListView32 control, on which
 * the inherited list operations then act.
 */
#include "ui/controls/ListCtrlWnd.h"

#include "ui/controls/ListViewWidget.h"

namespace ui {

ListCtrlWnd::ListCtrlWnd() : ListCtrl(static_cast<const Wnd*>(this)) {}

bool ListCtrlWnd::create(std::uint32_t style, const Rect& rect, WindowHandle parent, int id)
{
    auto* list = new ListViewWidget;
    list->setFrameShape(QFrame::NoFrame);  // the window's own border, if any
    list->setListStyle(style & 0xFFFF);
    return createControl(list, QStringLiteral("SysListView32"), style, rect, parent, id);
}

// Null when the control's widget is of another type.
ListViewWidget* ListCtrlWnd::listWidget() const { return dynamic_cast<ListViewWidget*>(controlWidget(handle())); }

}  // namespace ui
