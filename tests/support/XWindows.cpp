/*
 * Looks at and drives the display in two ways: xdotool, xwininfo and ImageMagick run as child
 * processes, while the clipboard is read over an xcb connection of its own. A program that fails
 * becomes an empty text, a zero or false for the caller. Waits run against steady-clock deadlines,
 * mostly through WaitFor. TypeIntoChooser joins both ways, typing with xdotool and reading back
 * with ClipboardText. Pictures pass through files, which are then compared by bytes, counted for
 * colours or kept.
 */
#include "support/XWindows.h"

#include <poll.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>

#include "support/CaptureProgram.h"
#include "support/KeptFiles.h"
#include "support/RunProgram.h"
#include "support/TestFiles.h"
#include "support/WaitFor.h"

namespace tarvo::testsupport {
namespace {

// Runs the program; its standard output, and whether it ended with an X
// error (Xlib's default handler prints it and exits).
std::string Run(const std::vector<std::string>& args, bool& xError)
{
    const ProgramOutput run = CaptureProgram(args);
    // A nonzero status alone does not ask for a retry: SearchWindows repeats a walk that an X
    // error broke, but takes other failures as no match.
    xError = run.status != 0 && run.err.find("X Error") != std::string::npos;
    return run.status == 0 ? run.out : std::string();
}

xcb_atom_t Atom(xcb_connection_t* connection, const char* name)
{
    // The 0 (only_if_exists off) makes the server create a name it does not know yet, so a missing
    // reply means the request failed. xcb allocates replies with malloc, hence std::free.
    const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(connection,
                              xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
                              nullptr),
        &std::free);
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

// The SelectionNotify that answers our request; null when none came before `end`.
std::unique_ptr<xcb_generic_event_t, decltype(&std::free)> WaitForSelectionNotify(
    xcb_connection_t* connection, std::chrono::steady_clock::time_point end)
{
    for (;;) {
        // Empties xcb's own queue before sleeping: an event already read from the socket would not
        // wake the poll below.
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
            // The top bit marks an event sent by another client, as a selection owner's answer is:
            // 31 arrives as 159, and the mask gives 31 again.
            if ((event->response_type & 0x7f) == XCB_SELECTION_NOTIFY)
                return {event, &std::free};
            std::free(event);
        }
        // Worked out anew each round, so unrelated events cannot stretch the wait. Less than a
        // millisecond left rounds down to zero and ends it.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0 || xcb_connection_has_error(connection))
            return {nullptr, &std::free};
        // The result of the poll is not needed: after data, a timeout or a signal, the loop looks
        // at the queue and the clock again.
        pollfd fd{xcb_get_file_descriptor(connection), POLLIN, 0};
        ::poll(&fd, 1, static_cast<int>(left.count()));
    }
}

}  // namespace

std::vector<std::string> SearchWindows(const std::vector<std::string>& args)
{
    std::vector<std::string> command = {"xdotool", "search"};
    command.insert(command.end(), args.begin(), args.end());
    // A display that fails every walk for minutes is broken: give up then.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPeerWaitMs);
    std::string text;
    // xError starts true so that the search runs at least once. If the time runs out on an X
    // error, Run has given an empty text and no windows are listed.
    for (bool xError = true; xError && std::chrono::steady_clock::now() < end;)
        text = Run(command, xError);
    std::vector<std::string> windows;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        if (!line.empty())
            windows.push_back(line);
    return windows;
}

std::string SearchWindow(const std::vector<std::string>& args)
{
    const std::vector<std::string> windows = SearchWindows(args);
    return windows.empty() ? std::string() : windows.front();
}

bool WindowGone(const std::string& window)
{
    bool xError = false;
    // For a destroyed window xwininfo fails and Run gives an empty text, which lacks "IsViewable"
    // just as the report on an unmapped window does.
    const std::string info = Run({"xwininfo", "-id", window}, xError);
    return info.find("IsViewable") == std::string::npos;
}

std::string ClipboardText(int timeout_ms)
{
    // Taken before connecting, so that connecting and looking up the atoms count against the
    // timeout too.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    const std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> connection(xcb_connect(nullptr, nullptr),
                                                                                  &xcb_disconnect);
    // xcb_connect does not return null; a failed connection is an object in the error state, which
    // must still be disconnected.
    xcb_connection_t* c = connection.get();
    if (xcb_connection_has_error(c))
        return {};
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t requestor = xcb_generate_id(c);
    // A window that is not mapped, there to own the property the text is delivered into and to
    // receive the notification.
    xcb_create_window(c, XCB_COPY_FROM_PARENT, requestor, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    const xcb_atom_t property = Atom(c, "TARVO_CLIPBOARD_TEXT");
    xcb_convert_selection(c, requestor, Atom(c, "CLIPBOARD"), Atom(c, "UTF8_STRING"), property, XCB_CURRENT_TIME);
    // Sends the buffered request. Polling for events does not flush, so without this the wait
    // would run to its end unanswered.
    xcb_flush(c);
    const auto event = WaitForSelectionNotify(c, end);
    // A notification without a property means that nobody owns the selection or that the owner
    // cannot give it as UTF8_STRING.
    if (!event || reinterpret_cast<const xcb_selection_notify_event_t*>(event.get())->property == XCB_ATOM_NONE)
        return {};
    // The length counts four-byte units, so up to 262,144 bytes are read; the 1 has the server
    // delete the property once it is read to its end.
    const std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
        xcb_get_property_reply(c, xcb_get_property(c, 1, requestor, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 16),
                               nullptr),
        &std::free);
    // Text has 8-bit units. An owner that starts an incremental transfer leaves a 32-bit property
    // instead, which reads as empty here.
    if (!reply || reply->format != 8)
        return {};
    return std::string(static_cast<const char*>(xcb_get_property_value(reply.get())),
                       static_cast<std::size_t>(xcb_get_property_value_length(reply.get())));
}

bool ActivateWindow(const std::string& window)
{
    const auto active = [&] {
        const ProgramOutput run = CaptureProgram({"xdotool", "getactivewindow"});
        return run.status == 0 && run.out.substr(0, run.out.find('\n')) == window;
    };
    // Another window can take the focus after ours got it (a program's
    // window mapped just then): the request is sent again while ours is not
    // active, but only after the window manager has had time to handle the
    // last one, so that no request is left pending once ours is active.
    constexpr int kHandled_ms = 5000 * kBuildSlowdown;
    // Looked at after each wait of kHandled_ms that failed, so the whole can last one such round
    // longer than kPeerWaitMs.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPeerWaitMs);
    while (!active()) {
        if (RunProgram({"xdotool", "windowactivate", "--sync", window}) != 0)
            return false;
        if (WaitFor(active, kHandled_ms))
            return true;
        if (std::chrono::steady_clock::now() > deadline)
            return false;
    }
    return true;
}

bool TypeIntoChooser(const std::string& chooser, const std::string& text, int timeout_ms)
{
    return WaitFor(
        [&] {
            // The order matters: activate, select the old text so that typing replaces it, then
            // select and copy the result. A failed step skips the rest and the next round starts
            // from the activation. The clipboard has its own limit of 5 seconds, so a round begun
            // just before timeout_ms can end after it.
            return RunProgram({"xdotool", "windowactivate", "--sync", chooser}) == 0 &&
                   RunProgram({"xdotool", "key", "ctrl+a", "type", "--delay", "20", text}) == 0 &&
                   RunProgram({"xdotool", "key", "ctrl+a", "ctrl+c"}) == 0 && ClipboardText(5000) == text;
        },
        timeout_ms);
}

bool GrabWindow(const std::string& window, const std::filesystem::path& to, const std::string& crop)
{
    std::vector<std::string> command = {"import", "-window", window};
    if (!crop.empty())
        command.insert(command.end(), {"-crop", crop});
    command.push_back(to.string());
    return RunProgram(command) == 0;
}

int ColoursShown(const std::string& window, const std::string& crop, const std::filesystem::path& scratch)
{
    if (!GrabWindow(window, scratch, crop))
        return 0;
    // "%k" prints the number of unique colours in the picture.
    const ProgramOutput count = CaptureProgram({"identify", "-format", "%k", scratch.string()});
    return count.status == 0 ? std::atoi(count.out.c_str()) : 0;
}

bool WaitForScreenAtRest(const std::filesystem::path& scratch)
{
    // Without the time chunks, two grabs of the same screen are the same
    // bytes.
    const std::filesystem::path earlier = scratch.string() + ".earlier";
    const auto grab = [](const std::filesystem::path& to) {
        return RunProgram({"import", "-window", "root", "-define", "png:exclude-chunk=date,time", to.string()}) == 0;
    };
    // Each round turns the last grab into the earlier one and takes a new one. When neither file
    // exists at first, the rename fails and the earlier picture reads as empty, which no
    // successful grab equals, so at least two grabs are made.
    const bool still = WaitFor(
        [&] {
            std::error_code ignored;
            std::filesystem::rename(scratch, earlier, ignored);
            return grab(scratch) && ReadFile(scratch) == ReadFile(earlier);
        },
        kPeerWaitMs);
    std::error_code ignored;
    std::filesystem::remove(scratch, ignored);
    std::filesystem::remove(earlier, ignored);
    return still;
}

bool KeepScreenShot(const std::filesystem::path& shot)
{
    std::error_code error;
    std::filesystem::create_directories(shot.parent_path(), error);
    // Removed first so that a failed grab does not leave an older picture that looks like this
    // run's.
    std::filesystem::remove(shot, error);
    // On failure file_size gives the largest value, which passes the size test, so the error is
    // checked after it.
    if (!GrabWindow("root", shot) || std::filesystem::file_size(shot, error) <= 2000 || error)
        return false;
    // Among the files a failed run keeps, too.
    if (const std::filesystem::path kept = KeptFilesFolder("screenshots"); !kept.empty()) {
        const std::filesystem::path copy = kept / shot.filename();
        // A hard link cannot replace an existing file. It also fails across file systems, where a
        // copy is made instead; a failure to keep this second file does not change the result.
        std::filesystem::remove(copy, error);
        std::filesystem::create_hard_link(shot, copy, error);
        if (error)
            std::filesystem::copy_file(shot, copy, error);
    }
    return true;
}

}  // namespace tarvo::testsupport
