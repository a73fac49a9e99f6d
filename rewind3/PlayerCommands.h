#pragma once
// WM_PLAYER_COMMAND, which the channel video form and the channel time-bar
// form post to the playback view: the command code in wParam, its argument
// in lParam.

namespace rewind3 {

inline constexpr unsigned WM_PLAYER_COMMAND = 10452;

enum PlayerCommand : int {
    PLAYCMD_PLAY = 0,         // 0
    PLAYCMD_PAUSE = 1,        // the form's paused flag before the command
    PLAYCMD_STOP = 2,         // 0, or a second of the day to play from
    PLAYCMD_RESTART = 3,      // 1 to play again
    PLAYCMD_SEEK = 4,         // second of the day
    PLAYCMD_STEP = 5,         // 0
    PLAYCMD_SPEED = 6,        // speed exponent -4..4
    PLAYCMD_FULLSCREEN = 7,   // 0 toggle, 1 only leave
    PLAYCMD_SOUND = 9,        // 0
    PLAYCMD_SNAPSHOT = 10,    // 0
    PLAYCMD_LAYOUT = 11,      // channel shown alone, 0 for all, -1 for none
    PLAYCMD_CLIP_START = 12,  // 0
    PLAYCMD_CLIP_END = 13,    // 0
    PLAYCMD_EXPORT = 14,      // 0
    PLAYCMD_FORWARD = 15,     // not read
    PLAYCMD_BACKWARD = 16,    // not read
};

// Process-wide query mode that the forms read: which source the last query
// asked, and so how its items play.
enum QueryMode : int {
    kQueryLocal = 0,
    kQueryRecordServer = 1,
    kQueryRecorder = 2,
};

}  // namespace rewind3
