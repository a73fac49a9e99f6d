#pragma once
// The control bar of the channel video form without its window: where its
// buttons lie, which one a point hits in which layout, what each shows and
// which player command a released button posts. The form window
// (CChnVideoForm) draws the bar from it and carries the commands out.

#include <array>
#include <optional>
#include <string>

#include "ui/UiTypes.h"

namespace rewind3 {

enum VideoBarButton : int {
    kBarPlay = 0,
    kBarStop = 1,
    kBarStep = 2,
    kBarSpeed = 3,
    kBarFullScreen = 4,
    kBarSound = 6,
    kBarSnapshot = 7,
    kBarClipStart = 8,
    kBarClipEnd = 9,
    kBarSetTime = 10,
    kBarClip = 11,
};

// The play state the form keeps.
struct PlayState {
    bool playing = false;
    bool audio = false;
    bool stepping = false;
    bool paused = false;
    int speed = 0;  // -4..4: the factor 2^speed
};

struct VideoBar {
    static constexpr int kHeight = 30;
    static constexpr int kButton = 26;
    static constexpr int kSpacing = 13;
    static constexpr int kTimeWidth = 80;
    static constexpr int kClipTimeWidth = 7 * kButton / 3;  // 60
    static constexpr ui::ColorRef kBackground = 0x7A7A7A;
    static constexpr ui::ColorRef kPressed = 0x0E7EFD;
    static constexpr ui::ColorRef kText = 0x161616;

    // Button rectangles by button index (5 unused), then the clip start,
    // clip end and play time texts.
    std::array<ui::Rect, 12> buttons{};
    ui::Rect clipStartText, clipEndText, playTimeText;

    // The rectangles for a client area.
    void Layout(const ui::Rect& client);
    // The button under the point, -1 for none; the layout-bound buttons
    // hit only in the one-pane layout (`all` gives every button, for tips).
    int HitTest(ui::Point point, bool onePane, bool all = false) const;

    // Source x of a button's cell in the icon strip (-1: drawn otherwise).
    static int StripX(int button);
    // Whether a button works in the 2 x 2 layout.
    static bool WorksInGrid(int button);
    // The string id of the button's tip; the speed button's tip is two
    // strings (7 and 6) joined with '|'.
    static int TipString(int button, const PlayState& state);
    // "16x" .. "1/16x" for speed 4 .. -4.
    static std::string SpeedLabel(int speed);
};

// A command the form posts when a button is released: code and lParam; a
// restart is sent (synchronously) first when `restartFirst`.
struct BarCommand {
    int code = 0;
    long lParam = 0;
    bool restartFirst = false;
    friend bool operator==(const BarCommand&, const BarCommand&) = default;
};

// What releasing `button` posts in the layout and state; none when the
// button does nothing then (the speed pop-up and the set-time dialog are
// the window's own: see OpensSpeedPopup).
std::optional<BarCommand> ReleaseCommand(int button, bool onePane, const PlayState& state);
// The speed pop-up opens on a release of the speed button only in the
// one-pane layout while playing and not paused.
bool OpensSpeedPopup(bool onePane, const PlayState& state);
// Space: pause while playing, else play.
BarCommand SpaceCommand(const PlayState& state);

}  // namespace rewind3
