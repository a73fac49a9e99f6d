// The stall probe against a window of this process under Xvfb: every ping
// of a serving window is answered, a GUI thread held for 1.5 s shows a
// stall at least that long, and the program's windows are found by title,
// or as new ones.

#include <gtest/gtest.h>

#include <unistd.h>

#include <QApplication>
#include <QWidget>
#include <chrono>
#include <future>
#include <thread>

#include "support/GuiStall.h"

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
    EXPECT_GE(probe.LongestMs(), 1400);  // the pings still out count with their age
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

}  // namespace
