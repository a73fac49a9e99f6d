#pragma once
// Small services that the playback windows share: the path text Devlink
// takes, the operator's message boxes, the speed names.

#include <QString>
#include <string>

#include "playback/PlayerViewHost.h"
#include "ui/UiTypes.h"

namespace playback {

// Window messages between the playback windows.
inline constexpr unsigned WM_SPEED_SELECTED = 400;   // wParam: speed index -4..4
inline constexpr unsigned WM_IMAGE_SELECTED = 1044;  // wParam: single-file window index
inline constexpr unsigned WM_IMAGE_DBLCLK = 1045;    // wParam: single-file window index
inline constexpr unsigned WM_ITEM_DROPPED = 1334;    // wParam: const RecordPathDrop*, lParam: the window
inline constexpr unsigned WM_SEEK_CLICKED = 1424;    // wParam: hundredths of a second

// What message 1334 carries: the record file path dragged onto a
// single-file window inside this program. Sent, never posted: it lives on
// the sender's stack.
struct RecordPathDrop {
    QString path;
};

// The path as Devlink takes it (UTF-8), or empty when it has `limit` bytes
// or more with its terminating zero.
std::string DevlinkPath(const QString& path, std::size_t limit = 260);

// The operator's message box for an outcome: 112 with the path and the
// caption 114, information icon; any other string with an empty caption and
// the exclamation icon. Nothing for string 0.
void ShowPlayerMessage(ui::WindowHandle owner, const PlayerMessage& message);

// The speed name of Devlink's speed index -4..4: "1/16x" .. "16x".
QString SpeedName(int speedIndex);

}  // namespace playback
