#include "ui/WindowClass.h"

#include <map>

#include "ui/Codes.h"

namespace ui {
namespace {
std::map<QString, WindowClass>& classes()
{
    // The classes the system provides; programs add their own. GUI thread only.
    static std::map<QString, WindowClass> map{
        {QStringLiteral("static"), WindowClass{QStringLiteral("Static"), CS_DBLCLKS, Qt::ArrowCursor, std::nullopt}},
    };
    return map;
}
}  // namespace

bool WindowClass::registerClass(const WindowClass& wc)
{
    if (wc.name.isEmpty()) return false;
    classes()[wc.name.toLower()] = wc;
    return true;
}

WindowClass WindowClass::find(const QString& name)
{
    auto it = classes().find(name.toLower());
    if (it != classes().end()) return it->second;
    WindowClass wc;
    wc.name = name;
    return wc;
}

}  // namespace ui
