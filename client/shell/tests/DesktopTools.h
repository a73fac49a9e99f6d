#pragma once
// The X desktop as the Client's desktop tests see it: xdotool's answers,
// the visible windows by exact name, the screen by ImageMagick's import,
// and the frame closed as the operator closes it. The test target defines
// TARVO_ARTIFACT_DIR for the screen shots.

#include <gtest/gtest.h>

#include <unistd.h>

#include <QImage>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/CaptureProgram.h"
#include "support/PeerProcess.h"
#include "support/WaitFor.h"
#include "support/XWindows.h"

namespace client::testing {

// A file of this process in the temporary folder for one program's output.
inline std::filesystem::path DesktopScratch(const char* suffix)
{
    return std::filesystem::temp_directory_path() / ("client_desktop_" + std::to_string(getpid()) + suffix);
}

// The lines xdotool prints; none when it failed.
inline std::vector<std::string> XdotoolLines(std::vector<std::string> args)
{
    args.insert(args.begin(), "xdotool");
    const tarvo::testsupport::ProgramOutput run = tarvo::testsupport::CaptureProgram(std::move(args));
    std::vector<std::string> lines;
    std::istringstream in(run.out);
    for (std::string line; run.status == 0 && std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The first line xdotool prints; empty when it failed.
inline std::string Xdotool(std::vector<std::string> args)
{
    const std::vector<std::string> lines = XdotoolLines(std::move(args));
    return lines.empty() ? std::string() : lines.front();
}

// The visible windows whose name is exactly `name`, now.
inline std::vector<std::string> SearchWindows(const std::string& name)
{
    return tarvo::testsupport::SearchWindows({"--onlyvisible", "--name", "^" + name + "$"});
}

inline int WindowCount(const std::string& name) { return static_cast<int>(SearchWindows(name).size()); }

// The visible window whose name is exactly `name`, waited for; empty when
// none came.
inline std::string Window(const std::string& name)
{
    std::vector<std::string> ids;
    tarvo::testsupport::WaitFor([&] { return !(ids = SearchWindows(name)).empty(); }, tarvo::testsupport::kPeerWaitMs);
    return ids.empty() ? std::string() : ids.front();
}

// No visible window has exactly this name, waited for.
inline bool Gone(const std::string& name)
{
    return tarvo::testsupport::WaitFor([&] { return SearchWindows(name).empty(); }, tarvo::testsupport::kPeerWaitMs);
}

// What xprop prints of a property (of the root window for "root"); empty
// when it failed.
inline std::string XpropText(const std::string& window, const char* property)
{
    std::vector<std::string> args{"xprop"};
    if (window == "root")
        args.push_back("-root");
    else
        args.insert(args.end(), {"-id", window});
    args.push_back(property);
    const tarvo::testsupport::ProgramOutput run = tarvo::testsupport::CaptureProgram(std::move(args));
    return run.status == 0 ? run.out : std::string();
}

// Whether the window manager keeps the window above the normal ones.
inline bool KeptOnTop(const std::string& window)
{
    return XpropText(window, "_NET_WM_STATE").find("_NET_WM_STATE_ABOVE") != std::string::npos;
}

// Whether the window manager stacks `upper` above `lower` now (the root's
// _NET_CLIENT_LIST_STACKING lists the windows bottom to top).
inline bool StackedAbove(const std::string& upper, const std::string& lower)
{
    const std::string text = XpropText("root", "_NET_CLIENT_LIST_STACKING");
    const auto at = text.find("# ");
    if (at == std::string::npos) return false;
    std::vector<unsigned long> order;
    std::istringstream ids(text.substr(at + 2));
    for (std::string id; std::getline(ids, id, ',');) order.push_back(std::stoul(id, nullptr, 0));
    const auto u = std::find(order.begin(), order.end(), std::stoul(upper));
    const auto l = std::find(order.begin(), order.end(), std::stoul(lower));
    return u != order.end() && l != order.end() && u > l;
}

// The whole screen as it is now; null when import failed.
inline QImage Screen()
{
    const std::filesystem::path shot = DesktopScratch(".png");
    QImage image;
    if (tarvo::testsupport::GrabWindow("root", shot))
        image.load(QString::fromStdString(shot.string()));
    std::filesystem::remove(shot);
    return image;
}

// Keeps the screen in <artifacts>/<name>.png; the file's path.
inline std::filesystem::path SaveScreenShot(const std::string& name)
{
    const std::filesystem::path shot = std::filesystem::path(TARVO_ARTIFACT_DIR) / (name + ".png");
    EXPECT_TRUE(tarvo::testsupport::KeepScreenShot(shot)) << shot;
    return shot;
}

// Gives the frame a menu command as the operator does: the menu's key,
// then the item's key.
inline void MenuKeys(const std::string& frame, const char* menuKey, const char* itemKey)
{
    tarvo::testsupport::ActivateWindow(frame);
    Xdotool({"key", "--clearmodifiers", menuKey});
    Xdotool({"key", "--clearmodifiers", itemKey});
}

// Opens a menu item by its keys from the frame, again (from a closed menu)
// until the window of that title shows: the frame may not yet take the
// first keys.
inline bool OpenFromMenu(const std::string& frame, const char* menuKey, const char* itemKey, const std::string& title)
{
    return tarvo::testsupport::WaitFor(
        [&] {
            Xdotool({"key", "Escape", "Escape"});
            MenuKeys(frame, menuKey, itemKey);
            return tarvo::testsupport::WaitFor([&] { return !SearchWindows(title).empty(); }, 5000);
        },
        tarvo::testsupport::kPeerWaitMs);
}

// Closes the frame window as the operator does (Alt+F4, then Enter on the
// question); the Client's exit status, -1 when the question did not come.
inline int CloseConfirmed(tarvo::testsupport::PeerProcess& client, const std::string& frame)
{
    const bool active = tarvo::testsupport::ActivateWindow(frame);
    Xdotool({"key", "--clearmodifiers", "alt+F4"});
    if (!tarvo::testsupport::WaitFor([&] { return WindowCount("Tarvo_Pro") == 2; }, tarvo::testsupport::kPeerWaitMs)) {
        // What the screen showed instead, and whether the frame had the focus.
        const std::filesystem::path shot = SaveScreenShot("client-close-question-missing");
        ADD_FAILURE() << "no close question after Alt+F4; the frame " << (active ? "was" : "was not")
                      << " the active window; the screen: " << shot;
        return -1;
    }
    Xdotool({"key", "Return"});
    return client.Wait();
}

}  // namespace client::testing
