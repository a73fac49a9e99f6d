/*
 * Plays both sides of the bridge in one process: windows of this program are published by
 * IpcBridge, and IpcClient finds them and sends to them as another program would. Client calls
 * that wait for an answer run on a second thread, because the answer comes from this thread while
 * it pumps messages. Class names carry the process id, which keeps test runs going on at the same
 * time from finding each other's windows. The bridge and the main window are global, so each test
 * stops the bridge at its end, and those that set a main window reset it.
 */
#include "ui/IpcBridge.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <QWidget>
#include <atomic>
#include <cstring>
#include <mutex>
#include <numeric>
#include <thread>

#include "ipc/IpcClient.h"
#include "ui/Wnd.h"
#include "ui/testing/MessageLog.h"
#include "ui/testing/PumpUntil.h"

using namespace ui;
using ui::testing::MessageLog;

namespace {

// Other programs reach only the main window, only with what the table
// lists, each kind as itself: a post of the copy-data message number, whose
// lParam would be taken for a pointer, is refused like any unlisted one.
TEST(IpcBridge, OtherProgramsReachTheMainWindowOnlyWithWhatTheTableLists)
{
    // Both windows get the same class, so their titles alone tell them apart for findWindow().
    MessageLog wnd, other;
    std::string copied;
    // Starts at 1 so that the 0 expected later must have been written by the handler; the client
    // passes 77 as the sender.
    WParam copySender = 1;
    wnd.handler = [&](MsgId m, WParam w, LParam l, LResult& r) {
        if (m != WM_COPYDATA) return false;
        const auto* cd = reinterpret_cast<const CopyData*>(l);
        copied.assign(static_cast<const char*>(cd->lpData), cd->cbData);
        copySender = w;
        // The answer is derived from the request, so 34358 + 1 = 34359 at the client proves the
        // result came from here.
        r = static_cast<LResult>(cd->dwData + 1);
        return true;
    };
    const QString cls = QStringLiteral("BridgeTest%1").arg(getpid());
    ASSERT_TRUE(wnd.create(cls, "Bridge window", WS_OVERLAPPEDWINDOW, Rect{0, 0, 10, 10}, WindowHandle::None));
    ASSERT_TRUE(other.create(cls, "Other window", WS_OVERLAPPEDWINDOW, Rect{0, 0, 10, 10}, WindowHandle::None));
    setMainWnd(wnd.handle());
    std::mutex linesMutex;
    std::vector<std::string> lines;
    // Each entry names a kind and a number. Activation has no number, hence the 0.
    ASSERT_TRUE(IpcBridge::instance().start({{ipc::FrameKind::Post, 6025, {}},
                                             {ipc::FrameKind::CopyData, 34358, {}},
                                             {ipc::FrameKind::Activate, 0, {}}},
                                            [&](const std::string& line) {
                                                // Keeps the list whole whichever thread the bridge
                                                // reports from.
                                                std::lock_guard lock(linesMutex);
                                                lines.push_back(line);
                                            }));
    const ipc::RemoteWindow remote = ipc::IpcClient::findWindow(cls.toStdString(), "Bridge window");
    const ipc::RemoteWindow remoteOther = ipc::IpcClient::findWindow(cls.toStdString(), "Other window");
    ASSERT_TRUE(remote);
    ASSERT_TRUE(remoteOther);
    EXPECT_EQ(remote.handle, toU32(wnd.handle()));

    std::atomic<bool> done{false};
    std::optional<std::int64_t> result, refusedResult;
    // sendCopyData() waits for its answer, so calling it on this thread would stop the very
    // pumping that produces the answer. The requests to be refused go first, which gives one
    // wrongly let through its chance to show up before the checks.
    std::thread sender([&] {
        ipc::IpcClient::postMessage(remote, 1524, 0, 0);                      // not listed
        ipc::IpcClient::postMessage(remote, WM_COPYDATA, 0, 0x7F0012345678);  // a made-up pointer
        ipc::IpcClient::postMessage(remoteOther, 6025, 5, 6);                 // not the main window
        ipc::IpcClient::activate(remoteOther);
        refusedResult = ipc::IpcClient::sendCopyData(remote, 0, 34357, "abc", 3, 60000);
        ipc::IpcClient::postMessage(remote, 6025, 3, 4);
        result = ipc::IpcClient::sendCopyData(remote, 77, 34358, "abc", 3, 60000);
        done = true;
    });
    // Both conditions are needed: done says the client calls have returned, yet the posted message
    // may still be waiting in the queue.
    EXPECT_TRUE(ui::testing::pumpUntil([&] { return done.load() && !wnd.only(6025).empty(); }, 60000));
    // The two results are plain variables written by the sender, so they are read after the join.
    sender.join();
    EXPECT_TRUE(wnd.only(1524).empty());
    EXPECT_TRUE(other.only(6025).empty());
    EXPECT_FALSE(other.isWindowVisible());
    ASSERT_EQ(wnd.only(6025).size(), 1u);
    EXPECT_EQ(wnd.only(6025)[0].w, 3u);
    EXPECT_EQ(wnd.only(6025)[0].l, 4);
    // A refusal is an answer of 0 and not a missing result, so the client does not sit out its
    // timeout.
    ASSERT_EQ(refusedResult, std::optional<std::int64_t>(0));
    ASSERT_EQ(result, std::optional<std::int64_t>(34359));
    // One copy-data request arrived: neither the posted number nor the unlisted 34357 was turned
    // into one.
    EXPECT_EQ(wnd.count(WM_COPYDATA), 1);
    EXPECT_EQ(copied, "abc");
    EXPECT_EQ(copySender, 0u) << "the sender's window is none of this program's";

    // Brought to the front on request.
    EXPECT_FALSE(wnd.isWindowVisible());
    // The join comes before any pumping, so activate() has to return without waiting for the
    // window.
    std::thread([&] { ipc::IpcClient::activate(remote); }).join();
    EXPECT_TRUE(ui::testing::pumpUntil([&] { return wnd.isWindowVisible(); }, 60000));
    IpcBridge::instance().stop();
    setMainWnd(WindowHandle::None);
    EXPECT_FALSE(ipc::IpcClient::findWindow(cls.toStdString(), ""));

    std::lock_guard lock(linesMutex);
    const std::string all = std::accumulate(lines.begin(), lines.end(), std::string(),
                                            [](std::string a, const std::string& b) { return a + b + "\n"; });
    // One line for each refusal: two unlisted posts, a post and an activation for the wrong
    // window, and one copy-data number. Accepted requests leave no line.
    EXPECT_EQ(lines.size(), 5u) << all;
    for (const char* refused : {"message 1524 ", "message 74 (0x4A)", "message 6025 (0x1789) to a window other",
                                "a request to bring a window to the front to a window other", "copy-data 34357 "})
        EXPECT_NE(all.find(refused), std::string::npos) << refused << " in\n"
                                                        << all;
}

// A second start raises the first one's window: a maximised one stays
// maximised, and a minimised one comes back as it was before.
TEST(IpcBridge, ActivationKeepsAMaximisedWindowMaximised)
{
    MessageLog wnd, other;
    const QString cls = QStringLiteral("BridgeRaise%1").arg(getpid());
    ASSERT_TRUE(wnd.create(cls, "Raised window", WS_OVERLAPPEDWINDOW, Rect{0, 0, 300, 200}, WindowHandle::None));
    ASSERT_TRUE(other.create("BridgeOther", "Other", WS_OVERLAPPEDWINDOW | WS_VISIBLE, Rect{0, 0, 300, 200},
                             WindowHandle::None));
    setMainWnd(wnd.handle());
    ASSERT_TRUE(IpcBridge::instance().start({{ipc::FrameKind::Activate, 0, {}}}));
    wnd.showWindow(SW_SHOWMAXIMIZED);
    const ipc::RemoteWindow remote = ipc::IpcClient::findWindow(cls.toStdString(), "Raised window");
    ASSERT_TRUE(remote);
    QWidget* w = wnd.widget();
    // SW_SHOWNORMAL is just a label for the round in which the window stays as it is; it is never
    // passed to showWindow(). The second round minimises the maximised window first.
    for (int cmd : {SW_SHOWNORMAL, SW_MINIMIZE}) {
        SCOPED_TRACE(cmd);
        if (cmd == SW_MINIMIZE) wnd.showWindow(SW_MINIMIZE);
        other.widget()->activateWindow();
        // Waits until the activation is really gone, or the wait after activate() could succeed on
        // the old state.
        ASSERT_TRUE(ui::testing::pumpUntil([&] { return !w->isActiveWindow(); }));
        std::thread([&] { ipc::IpcClient::activate(remote); }).join();
        EXPECT_TRUE(ui::testing::pumpUntil([&] { return w->isActiveWindow() && !w->isMinimized(); }));
        // Minimised and maximised are separate state flags in Qt, so raising has to clear the
        // first and keep the second.
        EXPECT_TRUE(w->isMaximized());
    }
    IpcBridge::instance().stop();
    setMainWnd(WindowHandle::None);
}

// Other programs see top-level windows come, change their titles and go
// without the program publishing by hand; child windows are not listed.
TEST(IpcBridge, TopLevelChangesArePublishedAtIdle)
{
    const std::string cls = "BridgeAuto" + std::to_string(getpid());
    // Neither a table nor a main window is set, as being listed does not depend on either.
    ASSERT_TRUE(IpcBridge::instance().start());
    const auto published = [&](const std::string& text) {
        return ui::testing::pumpUntil([&] { return bool(ipc::IpcClient::findWindow(cls, text)); }, 5000);
    };
    {
        // The windows live in this block so that leaving it destroys them while the bridge still
        // runs.
        MessageLog top, child;
        ASSERT_TRUE(top.create(QString::fromStdString(cls), "first", WS_POPUP, Rect{0, 0, 10, 10}, WindowHandle::None));
        // The child has the listed window's class, so nothing but its being a child can keep it
        // out.
        ASSERT_TRUE(child.create(QString::fromStdString(cls), "child", WS_CHILD, Rect{0, 0, 5, 5}, top.handle()));
        EXPECT_TRUE(published("first"));
        top.setWindowText("second");
        EXPECT_TRUE(published("second"));
        EXPECT_FALSE(ipc::IpcClient::findWindow(cls, "first"));
        // Checked after two publications, so the child is missing for good and not merely late.
        EXPECT_FALSE(ipc::IpcClient::findWindow(cls, "child"));
    }
    EXPECT_TRUE(ui::testing::pumpUntil([&] { return !ipc::IpcClient::findWindow(cls, ""); }, 5000));
    IpcBridge::instance().stop();
}

}  // namespace
