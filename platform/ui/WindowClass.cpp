#include "ui/WindowClass.h"

#include <map>

namespace ui {
namespace {
std::map<QString, WindowClass>& classes() {
    static std::map<QString, WindowClass> map;  // GUI thread only
    return map;
}
}  // namespace

bool WindowClass::registerClass(const WindowClass& wc) {
    if (wc.name.isEmpty()) return false;
    classes()[wc.name.toLower()] = wc;
    return true;
}

WindowClass WindowClass::find(const QString& name) {
    auto it = classes().find(name.toLower());
    if (it != classes().end()) return it->second;
    WindowClass wc;
    wc.name = name;
    return wc;
}

}  // namespace ui
