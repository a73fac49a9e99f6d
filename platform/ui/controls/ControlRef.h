#pragma once
// Base of the control wrappers: a non-owning reference to a control window
// by handle. Each call checks the handle; on a dead handle or a control of
// another kind, calls do nothing and return empty values. Wrapper setters
// send no notifications (as the program's own changes do not).
// GUI thread only.

#include <QWidget>

#include "ui/UiTypes.h"
#include "ui/WindowRegistry.h"
#include "ui/Wnd.h"

namespace ui {

// The widget of a control: the registered one, or the control inside a
// control window of the layer (TreeCtrlWnd, ListCtrlWnd).
QWidget* controlWidget(WindowHandle h);

class ControlRef {
public:
    explicit ControlRef(WindowHandle h = WindowHandle::None) : handle_(h) {}
    WindowHandle handle() const { return owner_ ? owner_->handle() : handle_; }
    bool isValid() const { return widget() != nullptr; }
    QWidget* widget() const { return controlWidget(handle()); }
    void setFocus() const
    {
        if (QWidget* w = widget()) w->setFocus(Qt::OtherFocusReason);
    }
    void enableWindow(bool enable) const
    {
        if (QWidget* w = widget()) w->setEnabled(enable);
    }
    void showWindow(bool show) const
    {
        if (QWidget* w = widget()) w->setVisible(show);
    }

protected:
    // A reference that follows the handle of a window (control windows).
    explicit ControlRef(const Wnd* owner) : owner_(owner) {}
    template <class T>
    T* as() const
    {
        return dynamic_cast<T*>(widget());
    }

private:
    WindowHandle handle_ = WindowHandle::None;
    const Wnd* owner_ = nullptr;
};

}  // namespace ui
