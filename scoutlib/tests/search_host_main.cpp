// A program that calls the search dialog the way the suite's programs do:
// a main window of its own, popupSearch with that window, and each record
// it is sent (message 1522) printed as one line of JSON on standard output
// while the dialog sends it. "closed" follows when the dialog has closed.
// For the end-to-end test under Xvfb.

#include <QApplication>
#include <QFont>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>

#include "scoutlib/IDeviceSeach.h"
#include "ui/Wnd.h"

namespace {

class MainWnd : public ui::Wnd {
public:
    ui::LResult windowProc(ui::MsgId message, ui::WParam w, ui::LParam l) override
    {
        if (message != kDeviceSearchAddMessage)
            return ui::Wnd::windowProc(message, w, l);
        QJsonObject json;
        for (const auto& [key, p] : *reinterpret_cast<const DevicePropertyMap*>(l)) {
            json[QString::fromStdString(key)] =
                p.kind == DeviceProperty::kNumber ? QJsonValue(p.number) : QJsonValue(p.text);
        }
        std::printf("%s\n", QJsonDocument(json).toJson(QJsonDocument::Compact).constData());
        std::fflush(stdout);
        return 0;
    }
};

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setFont(QFont(QStringLiteral("WenQuanYi Micro Hei"), 9));
    MainWnd main;
    if (!main.create("ScoutHost", "Scout host", ui::WS_POPUP | ui::WS_CAPTION | ui::WS_SYSMENU | ui::WS_VISIBLE, ui::Rect{100, 100, 900, 700},
                     ui::WindowHandle::None))
        return 1;
    IDeviceSeach search;
    search.popupSearch(main.handle());
    std::printf("closed\n");
    std::fflush(stdout);
    return 0;
}
