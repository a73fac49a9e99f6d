// The stall probe against a window of this process under Xvfb: every ping
// of a serving window is answered, a GUI thread held for 1.5 s shows a
// stall at least that long, and the program's windows are found by title,
// or as new ones, also while other windows come and go.

#include <gtest/gtest.h>

#include <unistd.h>

#include <xcb/xcb.h>

#include <QApplication>
#include <QWidget>
#include <condition_variable>
#include <chrono>
#include <cstdlib>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/GuiStall.h"
#include "support/XWindows.h"

namespace {

using namespace tarvo::testsupport;

class GuiStallTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        static int argc = 1;
        static char name[] = "gui_stall_test";
        static char* argv[] = {name, nullptr};
        static QApplication app(argc, argv);
    }

    void SetUp() override
    {
        window.setWindowTitle(QStringLiteral("Stall probe target"));
        window.resize(200, 100);
        window.show();
        id = FindProgramWindow("^Stall probe target$", ::getpid());
        ASSERT_NE(id, 0u);
    }

    // Stops the probe on another thread while this one serves the window.
    static GuiStallFigures StopServing(GuiStallProbe& probe)
    {
        auto figures = std::async(std::launch::async, [&] { return probe.Stop(kPeerWaitMs); });
        while (figures.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready)
            QApplication::processEvents();
        return figures.get();
    }

    // Serves the window for `ms`.
    static void Serve(int ms)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end)
            QApplication::processEvents(QEventLoop::AllEvents, 5);
    }

    QWidget window;
    std::uint32_t id = 0;
};

TEST_F(GuiStallTest, AServingWindowAnswersEveryPing)
{
    GuiStallProbe probe(id);
    ASSERT_TRUE(probe.Started());
    Serve(500);
    const GuiStallFigures figures = StopServing(probe);
    EXPECT_GT(figures.pings, 5);
    EXPECT_EQ(figures.answered, figures.pings);
    EXPECT_LE(figures.p99Ms, figures.longestMs);
    EXPECT_LE(figures.medianMs, figures.p99Ms);
}

TEST_F(GuiStallTest, AHeldThreadShowsItsWholeStall)
{
    GuiStallProbe probe(id);
    Serve(200);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // the GUI thread held
    EXPECT_GE(probe.LongestMs(), 1400);                            // the pings still out count with their age
    Serve(200);
    const GuiStallFigures figures = StopServing(probe);
    EXPECT_EQ(figures.answered, figures.pings);
    EXPECT_GE(figures.longestMs, 1400);
}

TEST_F(GuiStallTest, WindowsAreFoundByTitleOrAsNewOnes)
{
    EXPECT_EQ(FindProgramWindow("^No such window$", ::getpid(), 300), 0u);
    const std::vector<std::uint32_t> known = ProgramWindows("", ::getpid());
    EXPECT_EQ(NewProgramWindow(::getpid(), known), 0u);
    QWidget box;
    box.setWindowTitle(QString());  // as a message box without caption
    box.show();
    std::uint32_t shown = 0;
    EXPECT_TRUE(WaitFor(
        [&] {
            QApplication::processEvents();
            return (shown = NewProgramWindow(::getpid(), known)) != 0;
        },
        kPeerWaitMs));
    EXPECT_NE(shown, id);
}

// Windows of another client that are created, mapped and destroyed as fast
// as the server takes them, as closing dialogs and menus are: as many as
// allowed, then it waits for the next allowance.
class WindowChurn {
public:
    WindowChurn() : m_connection(xcb_connect(nullptr, nullptr)), m_thread([this] { Run(); }) {}
    ~WindowChurn()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_one();
        m_thread.join();
        xcb_disconnect(m_connection);
    }
    void Allow(int windows)
    {
        {
            const std::lock_guard lock(m_mutex);
            m_allowed += windows;
        }
        m_wake.notify_one();
    }

private:
    void Run()
    {
        if (xcb_connection_has_error(m_connection))
            return;
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
        for (;;) {
            {
                std::unique_lock lock(m_mutex);
                m_wake.wait(lock, [&] { return m_stop || m_allowed > 0; });
                if (m_stop)
                    return;
                --m_allowed;
            }
            // Mapped windows, which the window manager frames, go
            // in tens.
            xcb_window_t windows[10];
            for (xcb_window_t& window : windows) {
                window = xcb_generate_id(m_connection);
                xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 20, 20, 0,
                                  XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
                xcb_map_window(m_connection, window);
            }
            for (const xcb_window_t window : windows)
                xcb_destroy_window(m_connection, window);
            // A round trip: they are gone before the next come.
            free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
        }
    }

    xcb_connection_t* m_connection;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    int m_allowed = 0;
    std::thread m_thread;
};

TEST_F(GuiStallTest, WindowsAreFoundWhileOthersComeAndGo)
{
    const std::string self = std::to_string(id);
    const std::vector<std::string> byTitle = {"--onlyvisible", "--name", "^Stall probe target$"};
    WindowChurn churn;
    for (int i = 0; i < 50; ++i) {
        churn.Allow(100);
        EXPECT_EQ(SearchWindow(byTitle), self) << "search " << i;
        churn.Allow(100);
        EXPECT_EQ(ProgramWindows("^Stall probe target$", ::getpid()), std::vector<std::uint32_t>{id}) << "search " << i;
        ASSERT_FALSE(WindowGone(self));
    }
    window.hide();
    EXPECT_TRUE(WaitFor(
        [&] {
            QApplication::processEvents();
            return WindowGone(self);
        },
        kPeerWaitMs));
    EXPECT_EQ(SearchWindow(byTitle), "");
}

}  // namespace
