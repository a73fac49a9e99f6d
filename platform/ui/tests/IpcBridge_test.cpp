#include "ui/IpcBridge.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <QWidget>
#include <atomic>
#include <cstring>
#include <thread>

#include "ipc/IpcClient.h"
#include "testing/MessageLog.h"
#include "testing/PumpUntil.h"

using namespace ui;
using ui::testing::MessageLog;

namespace {

TEST(IpcBridge, OtherProgramsReachPublishedWindowsThroughThePolicy) {
    MessageLog wnd;
    std::string copied;
    wnd.handler = [&](MsgId m, WParam, LParam l, LResult& r) {
        if (m != WM_COPYDATA) return false;
        const auto* cd = reinterpret_cast<const CopyData*>(l);
        copied.assign(static_cast<const char*>(cd->lpData), cd->cbData);
        r = static_cast<LResult>(cd->dwData + 1);
        return true;
    };
    const QString cls = QStringLiteral("BridgeTest%1").arg(getpid());
    ASSERT_TRUE(wnd.create(cls, "Bridge window", 0, Rect{0, 0, 10, 10}, WindowHandle::None));
    ASSERT_TRUE(IpcBridge::instance().start([](WindowHandle, MsgId m, const std::string& exe) {
        return m != 1524 && !exe.empty();  // 1524 is never taken from outside
    }));
    const ipc::RemoteWindow remote = ipc::IpcClient::findWindow(cls.toStdString(), "Bridge window");
    ASSERT_TRUE(remote);
    EXPECT_EQ(remote.handle, toU32(wnd.handle()));

    std::atomic<bool> done{false};
    std::optional<std::int64_t> result;
    std::thread other([&] {
        ipc::IpcClient::postMessage(remote, 1524, 0, 0);
        ipc::IpcClient::postMessage(remote, 6025, 3, 4);
        result = ipc::IpcClient::sendCopyData(remote, 0, 34358, "abc", 3, 2000);
        done = true;
    });
    EXPECT_TRUE(ui::testing::pumpUntil([&] { return done.load() && !wnd.only(6025).empty(); }));
    other.join();
    EXPECT_TRUE(wnd.only(1524).empty());
    ASSERT_EQ(wnd.only(6025).size(), 1u);
    EXPECT_EQ(wnd.only(6025)[0].w, 3u);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(*result, 34359);
    EXPECT_EQ(copied, "abc");
    IpcBridge::instance().stop();
    EXPECT_FALSE(ipc::IpcClient::findWindow(cls.toStdString(), ""));
}

// A second start raises the first one's window: a maximised one stays
// maximised, and a minimised one comes back as it was before.
TEST(IpcBridge, ActivationKeepsAMaximisedWindowMaximised) {
    MessageLog wnd, other;
    const QString cls = QStringLiteral("BridgeRaise%1").arg(getpid());
    ASSERT_TRUE(wnd.create(cls, "Raised window", WS_OVERLAPPEDWINDOW, Rect{0, 0, 300, 200}, WindowHandle::None));
    ASSERT_TRUE(other.create("BridgeOther", "Other", WS_OVERLAPPEDWINDOW | WS_VISIBLE, Rect{0, 0, 300, 200},
                             WindowHandle::None));
    ASSERT_TRUE(IpcBridge::instance().start([](WindowHandle, MsgId, const std::string&) { return true; }));
    wnd.showWindow(SW_SHOWMAXIMIZED);
    const ipc::RemoteWindow remote = ipc::IpcClient::findWindow(cls.toStdString(), "Raised window");
    ASSERT_TRUE(remote);
    QWidget* w = wnd.widget();
    for (int cmd : {SW_SHOWNORMAL, SW_MINIMIZE}) {
        SCOPED_TRACE(cmd);
        if (cmd == SW_MINIMIZE) wnd.showWindow(SW_MINIMIZE);
        other.widget()->activateWindow();
        ASSERT_TRUE(ui::testing::pumpUntil([&] { return !w->isActiveWindow(); }));
        std::thread([&] { ipc::IpcClient::activate(remote); }).join();
        EXPECT_TRUE(ui::testing::pumpUntil([&] { return w->isActiveWindow() && !w->isMinimized(); }));
        EXPECT_TRUE(w->isMaximized());
    }
    IpcBridge::instance().stop();
}

// Other programs see top-level windows come, change their titles and go
// without the program publishing by hand; child windows are not listed.
TEST(IpcBridge, TopLevelChangesArePublishedAtIdle) {
    const std::string cls = "BridgeAuto" + std::to_string(getpid());
    ASSERT_TRUE(IpcBridge::instance().start());
    const auto published = [&](const std::string& text) {
        return ui::testing::pumpUntil([&] { return bool(ipc::IpcClient::findWindow(cls, text)); }, 5000);
    };
    {
        MessageLog top, child;
        ASSERT_TRUE(top.create(QString::fromStdString(cls), "first", WS_POPUP, Rect{0, 0, 10, 10}, WindowHandle::None));
        ASSERT_TRUE(child.create(QString::fromStdString(cls), "child", WS_CHILD, Rect{0, 0, 5, 5}, top.handle()));
        EXPECT_TRUE(published("first"));
        top.setWindowText("second");
        EXPECT_TRUE(published("second"));
        EXPECT_FALSE(ipc::IpcClient::findWindow(cls, "first"));
        EXPECT_FALSE(ipc::IpcClient::findWindow(cls, "child"));
    }
    EXPECT_TRUE(ui::testing::pumpUntil([&] { return !ipc::IpcClient::findWindow(cls, ""); }, 5000));
    IpcBridge::instance().stop();
}

}  // namespace
