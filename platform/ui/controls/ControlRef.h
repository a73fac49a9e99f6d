#pragma once
// Base of the control wrappers: a non-owning reference to a control window
// by handle. Each call checks the handle; on a dead handle or a control of
// another kind, calls do nothing and return empty values. Wrapper setters
// send no notifications (as the program's own changes do not).
// GUI thread only.

#include <QWidget>

#include "ui/UiTypes.h"
#include "ui/WindowRegistry.h"

namespace ui {

class ControlRef {
public:
    explicit ControlRef(WindowHandle h = WindowHandle::None) : handle_(h) {}
    WindowHandle handle() const { return handle_; }
    bool isValid() const { return widget() != nullptr; }
    QWidget* widget() const { return WindowRegistry::instance().widget(handle_); }
    void setFocus() const {
        if (QWidget* w = widget()) w->setFocus(Qt::OtherFocusReason);
    }
    void enableWindow(bool enable) const {
        if (QWidget* w = widget()) w->setEnabled(enable);
    }
    void showWindow(bool show) const {
        if (QWidget* w = widget()) w->setVisible(show);
    }

protected:
    template <class T>
    T* as() const {
        return dynamic_cast<T*>(widget());
    }

private:
    WindowHandle handle_;
};

}  // namespace ui
