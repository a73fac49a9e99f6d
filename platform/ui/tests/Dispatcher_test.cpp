/*
 * Exercises the paths by which messages and calls reach windows from worker threads: posts, sends
 * with a timeout and callables handed to the GUI thread. The test body runs on the GUI thread
 * itself, so it has to pump or wait before a worker's request can be served. RecordingWnd logs
 * what its procedure receives and answers with a value the sender can check. Further tests cover
 * registered message numbers, the pointer position that messages carry, and the idle queue with
 * its passes.
 */
#include "ui/Dispatcher.h"

#include <gtest/gtest.h>

#include <QThread>
#include <atomic>
#include <thread>
#include <vector>

#include "ui/Codes.h"
#include "ui/Idle.h"
#include "ui/testing/Input.h"
#include "ui/testing/MessageLog.h"
#include "ui/testing/PumpUntil.h"

using namespace ui;
using ui::testing::MessageLog;
using ui::testing::pumpUntil;

namespace {

constexpr MsgId kMsg = WM_USER + 5;

// Logs kMsg as (w, l) pairs and answers w * 2, so a send of 21 must return 42; other messages go
// on to Wnd. The vector has no lock, which holds only while the procedure runs on the GUI thread,
// where the tests also read it.
class RecordingWnd : public Wnd {
public:
    LResult windowProc(MsgId m, WParam w, LParam l) override
    {
        if (m == kMsg) {
            // Sticky: one delivery on a wrong thread leaves it false, whatever follows.
            onGuiThread = onGuiThread && Dispatcher::isGuiThread();
            received.emplace_back(w, l);
            return static_cast<LResult>(w * 2);
        }
        return Wnd::windowProc(m, w, l);
    }
    std::vector<std::pair<WParam, LParam>> received;
    bool onGuiThread = true;
};

TEST(Dispatcher, PostsFromWorkersArriveOnGuiThreadInOrderPerThread)
{
    RecordingWnd wnd;
    ASSERT_TRUE(wnd.create("T", "", 0, Rect{0, 0, 10, 10}, WindowHandle::None));
    constexpr int kThreads = 4;
    constexpr int kPerThread = 200;
    std::vector<std::thread> workers;
    const WindowHandle h = wnd.handle();
    for (int t = 0; t < kThreads; ++t)
        workers.emplace_back([h, t] {
            // A failed ASSERT returns from the lambda only, so it ends this worker's loop and not
            // the test.
            for (int i = 0; i < kPerThread; ++i) ASSERT_TRUE(post(h, kMsg, static_cast<WParam>(t), i));
        });
    // Joining before any pump works because post does not wait for the GUI thread; all 4 * 200 =
    // 800 messages are queued by now.
    for (auto& w : workers) w.join();
    ASSERT_TRUE(pumpUntil([&] { return wnd.received.size() == kThreads * kPerThread; }));
    EXPECT_TRUE(wnd.onGuiThread);
    // Starting at -1 makes 0 the first value expected from each thread. A gap, a repeat or a swap
    // within one thread fails, while any interleaving between threads passes.
    std::vector<LParam> last(kThreads, -1);
    for (const auto& [w, l] : wnd.received) {
        EXPECT_EQ(l, last[w] + 1) << "thread " << w;
        last[w] = l;
    }
}

TEST(Dispatcher, SendFromWorkerReturnsProcedureResult)
{
    RecordingWnd wnd;
    ASSERT_TRUE(wnd.create("T", "", 0, Rect{0, 0, 10, 10}, WindowHandle::None));
    std::atomic<bool> done{false};
    LResult result = 0;
    bool ok = false;
    std::thread worker([&] {
        ok = sendTimeout(wnd.handle(), kMsg, 21, 0, &result, 2000);
        done = true;
    });
    // The worker stays blocked in its send until the procedure has run, so the pump must come
    // before the join; the other way round the send would run into its 2000 ms limit.
    EXPECT_TRUE(pumpUntil([&] { return done.load(); }));
    // The join also orders the worker's writes to the plain ok and result before the reads below.
    worker.join();
    EXPECT_TRUE(ok);
    EXPECT_EQ(result, 42);
}

TEST(Dispatcher, SendFromWorkerTimesOutWhileGuiBlockedAndNeverRuns)
{
    RecordingWnd wnd;
    ASSERT_TRUE(wnd.create("T", "", 0, Rect{0, 0, 10, 10}, WindowHandle::None));
    bool ok = true;
    std::thread worker([&] { ok = sendTimeout(wnd.handle(), kMsg, 1, 0, nullptr, 30); });
    worker.join();  // the GUI thread serves nothing meanwhile
    EXPECT_FALSE(ok);
    // A send that timed out must be withdrawn, not merely late, so two passes give a leftover the
    // chance to show up.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_TRUE(wnd.received.empty());
}

TEST(Dispatcher, WaitServingSendsLetsAWorkerSendComplete)
{
    RecordingWnd wnd;
    ASSERT_TRUE(wnd.create("T", "", 0, Rect{0, 0, 10, 10}, WindowHandle::None));
    std::atomic<bool> finished{false};
    std::thread worker([&] {
        sendTimeout(wnd.handle(), kMsg, 3, 0, nullptr, 2000);
        finished = true;
    });
    // Blocks the GUI thread yet still serves the worker's send, so no event pump is needed;
    // finished is set after the send has returned.
    EXPECT_TRUE(waitServingSends([&] { return finished.load(); }, 2000));
    worker.join();
    ASSERT_EQ(wnd.received.size(), 1u);
}

TEST(Dispatcher, PostsToDeadWindowsAreRefusedOrDroppedWithPayloadFreed)
{
    auto wnd = std::make_unique<RecordingWnd>();
    ASSERT_TRUE(wnd->create("T", "", 0, Rect{0, 0, 10, 10}, WindowHandle::None));
    const WindowHandle h = wnd->handle();
    int freed = 0;
    ASSERT_TRUE(post(h, kMsg, 1, 0, [&] { ++freed; }));
    // The post is still queued here, so it can no longer be delivered and its cleanup callback has
    // to run instead, once.
    wnd->destroyWindow();
    EXPECT_EQ(wnd->handle(), WindowHandle::None);
    QCoreApplication::processEvents();
    EXPECT_TRUE(wnd->received.empty());
    EXPECT_EQ(freed, 1);
    // A refused post does not run the callback, so the payload stays with the caller and freed
    // remains 1.
    EXPECT_FALSE(post(h, kMsg, 1, 0, [&] { ++freed; }));
    EXPECT_EQ(freed, 1);
    EXPECT_FALSE(sendTimeout(h, kMsg, 1, 0));
}

TEST(Dispatcher, DeliveredPayloadIsNotFreedByTheLayer)
{
    RecordingWnd wnd;
    ASSERT_TRUE(wnd.create("T", "", 0, Rect{0, 0, 10, 10}, WindowHandle::None));
    int freed = 0;
    ASSERT_TRUE(post(wnd.handle(), kMsg, 1, 0, [&] { ++freed; }));
    ASSERT_TRUE(pumpUntil([&] { return !wnd.received.empty(); }));
    // Once the procedure has the message, the payload is its to free.
    EXPECT_EQ(freed, 0);
}

TEST(Dispatcher, InvokeOnGuiRunsOnGuiThread)
{
    std::atomic<bool> done{false};
    bool onGui = false;
    std::thread worker([&] {
        // Relies on invokeOnGui returning after the callable has run: done is set next, and onGui
        // is read after the join.
        invokeOnGui([&] { onGui = Dispatcher::isGuiThread(); });
        done = true;
    });
    EXPECT_TRUE(pumpUntil([&] { return done.load(); }));
    worker.join();
    EXPECT_TRUE(onGui);
}

TEST(Dispatcher, RegisteredMessagesAreStableAndInRange)
{
    const MsgId a = registerWindowMessage("TarvoTestMessage");
    EXPECT_GE(a, kRegisteredMessageFirst);
    // Names are matched without regard to case.
    EXPECT_EQ(registerWindowMessage("tarvotestmessage"), a);
    EXPECT_NE(registerWindowMessage("TarvoOtherMessage"), a);
}

// A window touched from a worker corrupts the layer silently; every build
// stops the process at the first such call, naming it.
TEST(DispatcherDeathTest, GuiCallsFromAWorkerAbortWithAMessage)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        // The name the abort message reports, which can differ from the method called: moveWindow
        // is reported as setWindowPos.
        const char* name;
        std::function<void(Wnd&)> call;
    };
    const Case cases[] = {
        {"send", [](Wnd& w) { w.sendMessage(kMsg, 1, 0); }},
        {"create", [](Wnd&) { RecordingWnd other; other.create("T", "", 0, Rect{0, 0, 5, 5}, WindowHandle::None); }},
        {"destroyWindow", [](Wnd& w) { w.destroyWindow(); }},
        {"setWindowPos", [](Wnd& w) { w.moveWindow(1, 1, 5, 5); }},
        {"setTimer", [](Wnd& w) { w.setTimer(1, 10); }},
    };
    RecordingWnd wnd;
    ASSERT_TRUE(wnd.create("T", "", 0, Rect{0, 0, 10, 10}, WindowHandle::None));
    for (const Case& c : cases) {
        EXPECT_DEATH(
            {
                std::thread worker([&] { c.call(wnd); });
                worker.join();
            },
            std::string("ui: ") + c.name + " called outside the GUI thread")
            << c.name;
    }
}

// Messages made while no input arrives carry the pointer position of the
// last input event, without asking the window system.
TEST(Dispatcher, MessagesCarryThePointerPositionOfTheLastInput)
{
    MessageLog wnd;
    std::vector<Point> seen;
    wnd.handler = [&](MsgId m, WParam, LParam, LResult&) {
        if (m == kMsg || m == WM_MOUSEMOVE || m == WM_KEYDOWN) seen.push_back(messagePos());
        return false;
    };
    ASSERT_TRUE(wnd.create("T", "", WS_VISIBLE | WS_POPUP, Rect{40, 30, 140, 130}, WindowHandle::None));
    ui::testing::Input::move(wnd.handle(), Point{7, 9});
    const Point at = ui::testing::Input::screenPoint(wnd.handle(), Point{7, 9});
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), at);
    // No pointer input follows: the direct send, the post and the key press add one position each,
    // and all three must equal that of the move.
    seen.clear();
    wnd.sendMessage(kMsg);
    ASSERT_TRUE(post(wnd.handle(), kMsg, 0, 0));
    ASSERT_TRUE(pumpUntil([&] { return seen.size() == 2; }));
    ui::testing::Input::key(wnd.handle(), Qt::Key_A);
    EXPECT_EQ(seen, (std::vector<Point>{at, at, at}));
}

TEST(Dispatcher, IdleRunsEachKeyOnceInRequestOrderAndLaterRequestsNextTime)
{
    std::vector<std::string> ran;
    int a = 0, b = 0;
    Idle::request(&a, [&] { ran.push_back("a1"); });
    Idle::request(&b, [&] {
        ran.push_back("b");
        // Requested while a pass is running, so it waits for the next pass.
        Idle::request(&b, [&] { ran.push_back("b again"); });
    });
    // Replaces the callable pending under this key but keeps its place in the order: a2 runs
    // before b, and a1 not at all.
    Idle::request(&a, [&] { ran.push_back("a2"); });
    EXPECT_TRUE(ran.empty());
    ASSERT_TRUE(Idle::runPending());
    EXPECT_EQ(ran, (std::vector<std::string>{"a2", "b"}));
    ASSERT_TRUE(Idle::runPending());
    EXPECT_EQ(ran.back(), "b again");
    Idle::request(&a, [&] { ran.push_back("cancelled"); });
    Idle::cancel(&a);
    // The only entry was cancelled, and a pass with nothing to run reports false.
    EXPECT_FALSE(Idle::runPending());
    // Without anyone running it, the pass comes once the queue is handled.
    Idle::request(&a, [&] { ran.push_back("by itself"); });
    ASSERT_TRUE(pumpUntil([&] { return ran.back() == "by itself"; }));
}

}  // namespace
