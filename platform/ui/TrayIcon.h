#pragma once
// An icon in the desktop's notification area (the tray). Clicks on it reach
// the owner window as the icon's callback message, posted with wParam = the
// icon's ID and lParam = the mouse message: a click gives WM_LBUTTONDOWN
// then WM_LBUTTONUP, a double click WM_LBUTTONDBLCLK then WM_LBUTTONUP, the
// right and middle buttons their DOWN and UP. The owner opens its own menu
// on them.
//
// Without a tray host (a desktop without notification area, a virtual X
// server) add() fails and available() is false. The icons stay wanted:
// when a host appears they are shown again, and every top-level window gets
// the registered message "TaskbarCreated", as after a restart of the
// desktop's panel. GUI thread only.

#include <QIcon>
#include <QString>
#include <functional>
#include <memory>

#include "ui/UiTypes.h"

class QSystemTrayIcon;

namespace ui {

class Wnd;

class TrayIcon {
public:
    TrayIcon();
    ~TrayIcon();  // removes the icon
    TrayIcon(const TrayIcon&) = delete;
    TrayIcon& operator=(const TrayIcon&) = delete;

    // Shows the icon with its tip (added again: changed). False without a
    // tray host; the icon then appears when one does.
    bool add(WindowHandle owner, unsigned id, MsgId callbackMessage, const QIcon& icon, const QString& tip);
    // New picture and tip; false when the icon was not added.
    bool modify(const QIcon& icon, const QString& tip);
    // Takes the icon away; false when it was not added.
    bool remove();
    bool isAdded() const { return added_; }

    // True when the desktop has a tray host.
    static bool available();
    // Tests: decides available() instead of the platform (null: the
    // platform again).
    static void setHostProbe(std::function<bool()> probe);
    // How often the layer looks for a tray host to appear.
    static constexpr unsigned kHostCheck_ms = 2000;

    // The Qt icon behind it (tests emit its activated signal as a click does).
    QSystemTrayIcon* qtIcon() const { return qt_.get(); }

private:
    friend class TrayHostWatcher;
    void showQt();

    std::unique_ptr<QSystemTrayIcon> qt_;
    WindowHandle owner_ = WindowHandle::None;
    unsigned id_ = 0;
    MsgId callback_ = 0;
    bool added_ = false;
};

// The suite's rule for closing the window of a program that keeps running
// in the tray, whose tray menu holds the only exit. With a tray host the
// window is hidden (the icon brings it back) and the result is true.
// Without one (the offscreen platform, an X server without a panel) a
// hidden window could neither come back nor end, so the tray menu's exit
// command is sent to the window instead, as WM_COMMAND with that command,
// and runs with its question and steps; the result is false. The caller
// adds its icon again before.
bool closeToTray(Wnd& window, unsigned exitCommand);

}  // namespace ui
