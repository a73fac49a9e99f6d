/*
 * Times a window's answers to numbered pings and turns the delays into figures for the end-to-end
 * tests. The probe's constructor opens its own X connection and starts a thread that sends pings
 * and collects answers. The thread shares two vectors with the callers, one entry per ping, under
 * a mutex, so a caller can read figures while pings run. Stop must end that thread before the
 * connection is closed. The free functions find windows through xdotool, run a probe for a set
 * time and write the result out.
 */
#include "support/GuiStall.h"

#include <poll.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "support/RunProgram.h"
#include "support/XWindows.h"

namespace tarvo::testsupport {
namespace {

using Clock = std::chrono::steady_clock;

// Marks our pings apart from a window manager's (in the message's fourth
// word; the fifth carries the ping's number).
constexpr std::uint32_t kProbeMark = 0x53544C4C;

// Keeps fractions, since an idle program answers in less than a millisecond.
double MsBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// Waits for the server's reply. The atom is created when no client has named it yet; a failed
// request gives XCB_ATOM_NONE.
xcb_atom_t Atom(xcb_connection_t* connection, const char* name)
{
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return atom;
}

// The value below which `share` of the sorted values lie.
double Percentile(const std::vector<double>& sorted, double share)
{
    if (sorted.empty())
        return 0;
    // Rounds to the nearest position: of 5 values the median is index 2 (0.5 * 4 + 0.5 = 2.5, cut
    // to 2) and the 99th percentile index 4 (4.46).
    const auto index = static_cast<size_t>(share * static_cast<double>(sorted.size() - 1) + 0.5);
    return sorted[std::min(index, sorted.size() - 1)];
}

}  // namespace

// Lives on the heap behind the probe's pointer, so the reference the thread holds stays valid
// until Stop has joined it.
struct GuiStallProbe::State {
    std::uint32_t window = 0;
    int intervalMs = 20;
    xcb_connection_t* connection = nullptr;
    xcb_window_t root = 0;
    xcb_atom_t protocols = XCB_ATOM_NONE;
    xcb_atom_t ping = XCB_ATOM_NONE;
    std::thread thread;
    bool started = false;
    std::atomic<bool> sending{true};
    std::atomic<int> settleMs{0};

    mutable std::mutex lock;  // guards sent and answered
    std::vector<Clock::time_point> sent;
    std::vector<double> answeredMs;  // by ping number; <0 not yet
    // Set by Stop once the thread has been joined; from then on the figures no longer change.
    bool stopped = false;
    GuiStallFigures figures;

    void Send()
    {
        std::uint32_t number = 0;
        {
            // The ping is entered before it is sent, so its answer finds an entry however fast it
            // comes. Its number is its index in both vectors.
            std::lock_guard g(lock);
            number = static_cast<std::uint32_t>(sent.size());
            sent.push_back(Clock::now());
            answeredMs.push_back(-1);
        }
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window;
        event.type = protocols;
        event.data.data32[0] = ping;
        event.data.data32[1] = XCB_CURRENT_TIME;
        event.data.data32[2] = window;
        event.data.data32[3] = kProbeMark;
        event.data.data32[4] = number;
        // With an empty event mask the server delivers the event to the client that created the
        // window.
        xcb_send_event(connection, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
        xcb_flush(connection);
    }

    // Takes the answers that have come (and drops every other event).
    void Receive()
    {
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
            // The top bit marks events sent by another client, as these answers are, and is masked
            // off before comparing.
            if ((event->response_type & 0x7F) == XCB_CLIENT_MESSAGE) {
                const auto* message = reinterpret_cast<const xcb_client_message_event_t*>(event);
                // An answer is addressed to the root window, so the window that was pinged is read
                // from the message's data.
                if (message->type == protocols && message->data.data32[0] == ping &&
                    message->data.data32[2] == window && message->data.data32[3] == kProbeMark) {
                    const std::uint32_t number = message->data.data32[4];
                    std::lock_guard g(lock);
                    // Keeps the first answer to a ping and ignores numbers never sent.
                    if (number < sent.size() && answeredMs[number] < 0)
                        answeredMs[number] = MsBetween(sent[number], Clock::now());
                }
            }
            std::free(event);
        }
    }

    // True also when nothing was sent, so the settling time then ends at once.
    bool AllAnswered() const
    {
        std::lock_guard g(lock);
        return std::none_of(answeredMs.begin(), answeredMs.end(), [](double ms) { return ms < 0; });
    }

    void Run()
    {
        const int fd = xcb_get_file_descriptor(connection);
        auto next = Clock::now();
        Clock::time_point settleEnd{};
        for (;;) {
            const auto now = Clock::now();
            if (sending && now >= next) {
                Send();
                next += std::chrono::milliseconds(intervalMs);
                if (next < now)
                    next = now;  // this thread was late itself: no burst to catch up
            }
            if (!sending) {
                // The settling time starts when the thread first sees that sending has ended; a
                // zero settleEnd means not yet.
                if (settleEnd == Clock::time_point{})
                    settleEnd = now + std::chrono::milliseconds(settleMs.load());
                if (now >= settleEnd || AllAnswered())
                    return;
            }
            const auto until = sending ? next : settleEnd;
            pollfd p{fd, POLLIN, 0};
            // At least 1 ms: a negative timeout would make poll wait without end, and zero would
            // spin. Stop does not wake the poll, so the thread may notice it up to one interval
            // late.
            poll(&p, 1, std::max(1, static_cast<int>(MsBetween(Clock::now(), until))));
            Receive();
            if (xcb_connection_has_error(connection))
                return;
        }
    }

    // A thread blocked for 100 ms with pings every 20 ms gives delays of about 100, 80, 60, 40 and
    // 20: longest 100, median 60. An unanswered ping counts up to `end`, so a stall still going on
    // shows too.
    GuiStallFigures Figures(Clock::time_point end) const
    {
        std::lock_guard g(lock);
        GuiStallFigures f;
        f.pings = static_cast<int>(sent.size());
        std::vector<double> delays;
        for (size_t i = 0; i < sent.size(); ++i) {
            if (answeredMs[i] >= 0)
                ++f.answered;
            delays.push_back(answeredMs[i] >= 0 ? answeredMs[i] : MsBetween(sent[i], end));
        }
        std::sort(delays.begin(), delays.end());
        if (!delays.empty())
            f.longestMs = delays.back();
        f.p99Ms = Percentile(delays, 0.99);
        f.medianMs = Percentile(delays, 0.5);
        return f;
    }
};

GuiStallProbe::GuiStallProbe(std::uint32_t window, int intervalMs) : m_state(std::make_unique<State>())
{
    State& s = *m_state;
    s.window = window;
    s.intervalMs = intervalMs;
    s.connection = xcb_connect(nullptr, nullptr);
    // xcb_connect gives an object even on failure, which the destructor still has to disconnect.
    // Without a thread, Stop returns zero figures.
    if (xcb_connection_has_error(s.connection) || window == 0)
        return;
    s.root = xcb_setup_roots_iterator(xcb_get_setup(s.connection)).data->root;
    s.protocols = Atom(s.connection, "WM_PROTOCOLS");
    s.ping = Atom(s.connection, "_NET_WM_PING");
    // The answers go to the root window for those that watch its structure.
    const std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    // Selected before the thread sends its first ping, or early answers would be missed. It
    // changes this connection's mask only.
    xcb_change_window_attributes(s.connection, s.root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(s.connection);
    s.thread = std::thread([&s] { s.Run(); });
    s.started = true;
}

GuiStallProbe::~GuiStallProbe()
{
    Stop(0);
    xcb_disconnect(m_state->connection);
}

bool GuiStallProbe::Started() const { return m_state->started; }

double GuiStallProbe::LongestMs() const { return m_state->Figures(Clock::now()).longestMs; }

GuiStallFigures GuiStallProbe::Stop(int settleMs)
{
    State& s = *m_state;
    if (s.stopped)
        return s.figures;
    // Stored before sending is cleared, because the thread reads it as soon as it sees that
    // sending has ended.
    s.settleMs = settleMs;
    s.sending = false;
    if (s.thread.joinable())
        s.thread.join();
    s.figures = s.Figures(Clock::now());
    s.stopped = true;
    return s.figures;
}

std::vector<std::uint32_t> ProgramWindows(const std::string& titlePattern, pid_t pid)
{
    std::vector<std::uint32_t> windows;
    // With --all a window must meet both the pid and the title condition.
    for (const std::string& window :
         SearchWindows({"--all", "--onlyvisible", "--pid", std::to_string(pid), "--name", titlePattern}))
        windows.push_back(static_cast<std::uint32_t>(std::stoul(window)));
    return windows;
}

std::uint32_t FindProgramWindow(const std::string& titlePattern, pid_t pid, int timeoutMs)
{
    std::uint32_t window = 0;
    // The last look stays in `window`, which is 0 after a timeout.
    WaitFor(
        [&] {
            const std::vector<std::uint32_t> windows = ProgramWindows(titlePattern, pid);
            window = windows.empty() ? 0 : windows.front();
            return window != 0;
        },
        timeoutMs);
    return window;
}

std::uint32_t NewProgramWindow(pid_t pid, const std::vector<std::uint32_t>& known)
{
    // The empty pattern matches every title. `known` has to be listed before the step that opens
    // the new window.
    for (const std::uint32_t window : ProgramWindows("", pid))
        if (std::find(known.begin(), known.end(), window) == known.end())
            return window;
    return 0;
}

bool AnswerMessageBox(std::uint32_t box)
{
    // The key goes to whatever has the focus, so it is not pressed when activation failed.
    return ActivateWindow(std::to_string(box)) && RunProgram({"xdotool", "key", "space"}) == 0;
}

GuiStallFigures MeasureGuiStall(std::uint32_t window, int durationMs)
{
    GuiStallProbe probe(window);
    std::this_thread::sleep_for(std::chrono::milliseconds(durationMs));
    // Waits up to the default 5 s more for late answers, so the call can outlast durationMs.
    return probe.Stop();
}

int GuiStallIdleMs()
{
    const char* value = std::getenv("TARVO_GUI_STALL_IDLE_MS");
    const int ms = value ? std::atoi(value) : 0;
    // Text that is no number, zero and negative values all fall back to 2000.
    return ms > 0 ? ms : 2000;
}

GuiStallFigures MeasureIdleGui(std::uint32_t window)
{
    const auto end = Clock::now() + std::chrono::seconds(30);
    // The limit is checked between stretches only, so a slow last one can run past 30 s.
    while (Clock::now() < end && MeasureGuiStall(window, 300).longestMs >= 100) {
    }
    return MeasureGuiStall(window, GuiStallIdleMs());
}

void ReportGuiStall(const std::string& caseName, const GuiStallFigures& idle, const GuiStallFigures& busy)
{
    const char* file = std::getenv("TARVO_GUI_STALL_REPORT");
    if (!file || !*file)
        return;
    char line[256];
    std::snprintf(line, sizeof line, "%s %.1f %.1f %.1f %.1f\n", caseName.c_str(), idle.longestMs, idle.p99Ms,
                  busy.longestMs, busy.p99Ms);
    // Appending lets several cases gather in one report.
    std::ofstream(file, std::ios::app) << line;
}

}  // namespace tarvo::testsupport
