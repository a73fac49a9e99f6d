#pragma once
// What the playback view's hub asks of the window that hosts it: the clock
// timer (timer 2 of the view), posting a player command to itself, the main
// frame's full screen, message boxes and the clip folder dialog. The
// playback view implements it on the window layer; tests record the calls.
// User-interface thread only.

#include <cstdint>
#include <string>

namespace playback {

// A message box for the operator: a string of the program's string table
// (0: nothing to show), with the text that fills its %s.
struct PlayerMessage {
    int stringId = 0;
    std::string argument;

    friend bool operator==(const PlayerMessage&, const PlayerMessage&) = default;
};

// The program's strings that the hub's outcomes name.
enum PlayerString : int {
    kStringNoRecords = 70,          // "无有效录像!"
    kStringSnapshotNoFolder = 111,  // "抓图失败, 创建路径失败!"
    kStringSnapshotSaved = 112,     // "抓图成功，图片保存在 %s!"
    kStringSuccess = 114,           // "成功", the caption of the box that says so
    kStringSnapshotFailed = 115,    // "抓图失败!"
    kStringWrongLogin = 264,        // "用户名或密码错误"
    kStringNoSuchUser = 363,        // ".........用户名不存在"
    kStringAlreadyLoggedIn = 364,   // "..........用户已登录"
    kStringCannotConnect = 324,     // "Fail to connect the server!"
};

class IPlayerViewHost {
public:
    virtual ~IPlayerViewHost() = default;
    // Arms (or re-arms) the play clock timer with the interval.
    virtual void SetClockTimer(unsigned interval_ms) = 0;
    virtual void KillClockTimer() = 0;
    // Milliseconds of the clock the timer runs on (wraps after 49.7 days):
    // the play clock follows it, so a late tick loses no time.
    virtual std::uint32_t TickCount() const = 0;
    // Posts WM_PLAYER_COMMAND with the code and argument to the view itself.
    virtual void PostPlayerCommand(int code, std::intptr_t arg) = 0;
    // The main frame's full screen; leaveOnly 1 only leaves it.
    virtual void ToggleFullScreen(int leaveOnly) = 0;
    virtual void ShowMessage(const PlayerMessage& message) = 0;
    // The clip folder dialog; false unless the operator confirmed a folder.
    virtual bool AskClipFolder(std::string& folder) = 0;
};

}  // namespace playback
