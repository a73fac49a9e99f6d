#pragma once
// How long a program's GUI thread leaves its window unanswered, measured
// from outside on the X display of $DISPLAY (Xvfb in the end-to-end tests).
//
// The probe sends the window the window manager's "are you alive" message
// (_NET_WM_PING) every 20 ms and records how late each answer comes. The
// toolkit answers it on the thread that runs the window's event loop, in
// turn with the other events: a GUI thread busy or blocked for 30 s
// answers the pings of those 30 s only afterwards, and the oldest of them
// then shows the whole stall. An idle program answers in well under a
// millisecond; modal loops and message boxes answer too.
//
// A case of an end-to-end test measures the program idle and then while
// it waits on a silent peer, asserts the busy figures, and reports both
// (ReportGuiStall) for `scripts/bench gui-stall`.

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/WaitFor.h"

namespace tarvo::testsupport {

struct GuiStallFigures {
    int pings = 0;     // sent
    int answered = 0;  // of them
    // The latest answer; a ping never answered counts with its age when
    // the probe stopped.
    double longestMs = 0;
    double p99Ms = 0;
    double medianMs = 0;
};

// The bound a window must answer within while its program waits on a
// silent peer: a thread blocked on the peer misses it by far, a loaded
// machine does not come near it.
inline constexpr int kGuiAnswerMs = 2000 * kBuildSlowdown;

class GuiStallProbe {
public:
    // Starts pinging the X window (the id xdotool prints) every
    // intervalMs. Started() is false when the display cannot be opened.
    explicit GuiStallProbe(std::uint32_t window, int intervalMs = 20);
    ~GuiStallProbe();  // Stop(0)
    GuiStallProbe(const GuiStallProbe&) = delete;
    GuiStallProbe& operator=(const GuiStallProbe&) = delete;

    bool Started() const;
    // The longest delay so far, pings still unanswered counted with their
    // age. Any thread.
    double LongestMs() const;
    // Stops pinging, waits up to settleMs for the answers still out, and
    // gives the figures of every ping sent. Later calls give the same.
    GuiStallFigures Stop(int settleMs = 5000);

private:
    struct State;
    std::unique_ptr<State> m_state;
};

// The shown X windows of a program of ours whose titles match the regular
// expression, as xdotool lists them.
std::vector<std::uint32_t> ProgramWindows(const std::string& titlePattern, pid_t pid);
// The first of them; 0 when none showed within timeoutMs.
std::uint32_t FindProgramWindow(const std::string& titlePattern, pid_t pid, int timeoutMs = kPeerWaitMs);
// A shown window of the program that is not among `known` (a message box,
// say); 0 when there is none.
std::uint32_t NewProgramWindow(pid_t pid, const std::vector<std::uint32_t>& known);

// Answers a message box shown by a program under X: activates the window
// and presses Space on its focused button. True when xdotool did so.
bool AnswerMessageBox(std::uint32_t box);

// Pings the window for durationMs and gives the figures.
GuiStallFigures MeasureGuiStall(std::uint32_t window, int durationMs);

// How long a case measures its program idle: TARVO_GUI_STALL_IDLE_MS when
// set (the benchmark's longer anchor), else 2 s.
int GuiStallIdleMs();
// The program idle for GuiStallIdleMs(), once its start is over: the
// measure begins when a 300 ms stretch of pings has all been answered
// within 100 ms, or after 30 s.
GuiStallFigures MeasureIdleGui(std::uint32_t window);

// Appends a line "<case> <idle longest> <idle p99> <busy longest> <busy
// p99>" (milliseconds) to the file named by TARVO_GUI_STALL_REPORT when it
// is set; nothing otherwise.
void ReportGuiStall(const std::string& caseName, const GuiStallFigures& idle, const GuiStallFigures& busy);

}  // namespace tarvo::testsupport
