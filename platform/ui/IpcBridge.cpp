/*
 * Connects an IPC server to the windows of this process. start() sets up the policy, the server
 * and an observer that republishes the top-level windows after changes. Each incoming frame is
 * checked against the window registry and then the policy before it is posted, sent or used to
 * bring a window forward.
 */
#include "ui/IpcBridge.h"

#include <QWidget>
#include <atomic>
#include <thread>

#include "ipc/IpcServer.h"
#include "ui/Dispatcher.h"
#include "ui/Idle.h"
#include "ui/Messages.h"
#include "ui/WindowRegistry.h"
#include "ui/Wnd.h"

namespace ui {

IpcBridge::IpcBridge() = default;
IpcBridge::~IpcBridge() = default;

IpcBridge& IpcBridge::instance()
{
    static IpcBridge* bridge = new IpcBridge;  // lives until process exit
    return *bridge;
}

bool IpcBridge::start(std::vector<ipc::Accepted> accepted, ipc::AcceptPolicy::Report report)
{
    // The handler reads policy_, so a running server has to end before the policy is replaced.
    stop();
    policy_ = std::make_unique<const ipc::AcceptPolicy>(std::move(accepted), std::move(report));
    Dispatcher::instance();
    server_ = std::make_unique<ipc::IpcServer>();
    const bool ok = server_->start([this](const ipc::Incoming& in) -> std::int64_t {
        const ipc::Frame& f = in.frame;
        const WindowHandle target = handleFromU32(f.window);
        // An unknown window and a refusal by the policy both answer 0, so the sender can't tell
        // them apart.
        if (!WindowRegistry::instance().isWindow(target)) return 0;
        if (!policy_->Accepts(in, target == getMainWnd())) return 0;
        switch (f.kind) {
        case ipc::FrameKind::Post:
            post(target, f.message, static_cast<WParam>(f.wParam), static_cast<LParam>(f.lParam));
            return 0;
        case ipc::FrameKind::CopyData: {
            CopyData cd{static_cast<std::uintptr_t>(f.dwData), static_cast<std::uint32_t>(f.payload.size()),
                        f.payload.empty() ? nullptr : f.payload.data()};
            LResult result = 0;
            if (!sendTimeout(target, WM_COPYDATA, 0, reinterpret_cast<LParam>(&cd), &result, copyDataTimeout_ms_))
                return 0;
            return result;
        }
        case ipc::FrameKind::Activate:
            // The handle is captured by value and looked up again on the GUI thread, because the
            // window may have closed in the meantime.
            invokeOnGui([target] {
                if (QWidget* w = WindowRegistry::instance().widget(target)) {
                    // A minimised window comes back as it was, maximised or
                    // not; any other keeps its state.
                    if (w->isMinimized()) w->setWindowState(w->windowState() & ~Qt::WindowMinimized);
                    w->show();
                    w->raise();
                    w->activateWindow();
                }
            });
            return 0;
        case ipc::FrameKind::Reply:
            return 0;
        }
        return 0;
    });
    if (!ok) {
        server_.reset();
        return false;
    }
    // Others look windows up by class and text: publish after each change
    // of the top-level windows, once per burst of changes.
    WindowRegistry::instance().setTopLevelObserver([this] { Idle::request(this, [this] { publish(); }); });
    // The observer reports only later changes, so the first list is published here.
    return publish();
}

void IpcBridge::stop()
{
    if (!server_) return;
    // The observer and its queued work go first, so nothing publishes through a server that is
    // stopping.
    WindowRegistry::instance().setTopLevelObserver(nullptr);
    Idle::cancel(this);
    // The server thread may wait in a send to this thread: serve it while stopping.
    ipc::IpcServer* server = server_.get();
    std::atomic<bool> stopped{false};
    // Stopping on a helper thread leaves this one free to answer; calling stop() directly could
    // leave both threads waiting for each other.
    std::thread stopper([&] {
        server->stop();
        stopped = true;
    });
    waitServingSends([&] { return stopped.load(); }, 60000);
    // Joins however the wait ended, because the helper still uses the server that is freed next.
    stopper.join();
    server_.reset();
}

bool IpcBridge::publish()
{
    if (!server_) return false;
    std::vector<ipc::WindowRecord> records;
    WindowRegistry& reg = WindowRegistry::instance();
    for (WindowHandle h : reg.find(QString(), QString()))
        records.push_back({toU32(h), reg.className(h).toStdString(), reg.text(h).toStdString()});
    return server_->publish(records);
}

}  // namespace ui
