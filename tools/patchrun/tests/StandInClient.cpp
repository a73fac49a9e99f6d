// A stand-in for the Client in Patchrun's tests: a top-level window titled
// as its argument says, published to the suite's other programs, that takes
// message 6025 only from the Patchrun beside it, as the Client does. On
// 6025 it prints "closing" and ends a moment later, as the Client takes a
// while to close; with a second argument "hang" it never ends (a Client
// stuck at its exit).
// Prints "ready" once other programs can find the window.

#include <QApplication>
#include <QTimer>
#include <cstdio>
#include <cstring>

#include "ipc/IpcClient.h"
#include "ui/Codes.h"
#include "ui/IpcBridge.h"
#include "ui/Wnd.h"

namespace {

constexpr ui::MsgId kCloseMessage = 6025;
constexpr int kClosingTime_ms = 500;

class StandInWindow : public ui::Wnd {
public:
    bool hang = false;

    ui::LResult windowProc(ui::MsgId message, ui::WParam w, ui::LParam l) override
    {
        if (message == kCloseMessage) {
            std::printf("closing\n");
            std::fflush(stdout);
            if (!hang)
                QTimer::singleShot(kClosingTime_ms, [] { QCoreApplication::exit(0); });
            return 0;
        }
        return ui::Wnd::windowProc(message, w, l);
    }
};

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2 && !(argc == 3 && std::strcmp(argv[2], "hang") == 0))
        return 2;
    QApplication app(argc, argv);
    const QString title = QString::fromUtf8(argv[1]);
    StandInWindow window;
    window.hang = argc == 3;
    if (!window.create(QStringLiteral("TarvoClient"), title, ui::WS_POPUP, ui::Rect{0, 0, 200, 100},
                       ui::WindowHandle::None))
        return 1;
    ui::setMainWnd(window.handle());
    if (!ui::IpcBridge::instance().start({{ipc::FrameKind::Post, kCloseMessage, {ipc::kPatchrunProgram}}}))
        return 1;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (ipc::IpcClient::findWindow("", argv[1])) {
            poll.stop();
            std::printf("ready\n");
            std::fflush(stdout);
        }
    });
    poll.start(20);
    const int code = QApplication::exec();
    ui::IpcBridge::instance().stop();
    return code;
}
