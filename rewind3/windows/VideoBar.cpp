/*
 * Holds the control bar's geometry and rules without touching a window. Layout fills the
 * rectangles, HitTest turns a point into a button index, and ReleaseCommand turns that index and
 * the play state into the command to post. Layout must run before HitTest, since the rectangles
 * start out empty. The remaining functions depend only on their arguments, so the same input gives
 * the same answer.
 */
#include "rewind3/windows/VideoBar.h"

#include "rewind3/PlayerCommands.h"

namespace rewind3 {

namespace {

// The buttons from the left, in the bar's order; speed is two buttons wide,
// the clip start and end buttons are followed by their time texts.
constexpr std::array<int, 10> kLeftRow{kBarPlay, kBarStop, kBarStep, kBarFullScreen, kBarSound,
                                       kBarSnapshot, kBarSpeed, kBarClipStart, kBarClipEnd, kBarClip};

}  // namespace

// Two groups are placed: a row running from the left edge, and the set-time button with the play
// time at the right edge. For a client area 1000 wide and 600 high the buttons span 572 to 598;
// play lies at 10 to 36, stop starts at 49, speed covers 244 to 296, and the clip start text 348
// to 408. On the right, set time lies at 869 to 895 and the play time at 900 to 980.
void VideoBar::Layout(const ui::Rect& client)
{
    const int top = client.bottom - 28;
    const int bottom = client.bottom - 2;
    int x = client.left + 10;
    for (const int button : kLeftRow) {
        const int width = button == kBarSpeed ? 2 * kButton : kButton;
        buttons[static_cast<std::size_t>(button)] = {x, top, x + width, bottom};
        x += width + kSpacing;
        if (button == kBarClipStart || button == kBarClipEnd) {
            (button == kBarClipStart ? clipStartText : clipEndText) = {x, top, x + kClipTimeWidth, bottom};
            x += kClipTimeWidth + kSpacing;
        }
    }
    playTimeText = {client.right - 20 - kTimeWidth, top, client.right - 20, bottom};
    buttons[kBarSetTime] = {playTimeText.left - 5 - kButton, top, playTimeText.left - 5, bottom};
    // Index 5 names no button, so its rectangle stays empty and HitTest passes over it too.
    buttons[5] = {};
}

bool VideoBar::WorksInGrid(int button)
{
    return button == kBarPlay || button == kBarStop || button == kBarFullScreen || button == kBarSetTime;
}

int VideoBar::HitTest(ui::Point point, bool onePane, bool all) const
{
    for (int button = 0; button < static_cast<int>(buttons.size()); ++button) {
        if (button == 5 || !buttons[static_cast<std::size_t>(button)].contains(point))
            continue;
        // A button that does not work in the current layout is treated as if it were not there, so
        // the search goes on and usually ends at -1.
        if (all || onePane || WorksInGrid(button))
            return button;
    }
    return -1;
}

int VideoBar::StripX(int button)
{
    switch (button) {
    case kBarPlay: return 70;  // the pause cell; the play icon is a picture of its own
    case kBarStop: return 123;
    case kBarStep: return 176;
    case kBarSpeed: return 272;
    case kBarFullScreen: return 314;
    case kBarSound: return 415;
    case kBarSnapshot: return 577;
    case kBarClipStart: return 629;
    case kBarClipEnd: return 728;
    case kBarSetTime: return 1;
    default: return -1;
    }
}

int VideoBar::TipString(int button, const PlayState& state)
{
    switch (button) {
    case kBarPlay: return state.paused ? 3 : 4;
    case kBarStop: return 5;
    case kBarStep: return 8;
    case kBarSpeed: return 7;  // followed by '|' and string 6
    case kBarFullScreen: return 126;
    case kBarSound: return 9;
    case kBarSnapshot: return 10;
    case kBarClipStart: return 63;
    case kBarClipEnd: return 64;
    case kBarSetTime: return 66;
    case kBarClip: return 65;
    default: return 0;
    }
}

std::string VideoBar::SpeedLabel(int speed)
{
    // Ordered from fastest to slowest, hence the index 4 - speed: speed 4 gives index 0 (16x), 0
    // gives 4 (1x) and -4 gives 8 (1/16x). A speed outside that range is labelled 1x.
    static constexpr std::array<const char*, 9> kLabels{"16x", "8x", "4x", "2x", "1x", "1/2x", "1/4x", "1/8x", "1/16x"};
    const int index = 4 - speed;
    return index >= 0 && index < 9 ? kLabels[static_cast<std::size_t>(index)] : "1x";
}

std::optional<BarCommand> ReleaseCommand(int button, bool onePane, const PlayState& state)
{
    switch (button) {
    case kBarPlay:
        // While playing, the button posts a pause command whose lParam is 1 if playback is already
        // paused and 0 if it is running. Otherwise it posts play, and leaving step mode asks for a
        // restart to be sent first.
        if (state.playing)
            return BarCommand{PLAYCMD_PAUSE, state.paused ? 1 : 0};
        return BarCommand{PLAYCMD_PLAY, 0, state.stepping};
    case kBarStop:
        // Stepping counts as something to stop even when playing is false; when neither is set,
        // the release posts nothing.
        if (state.playing || state.stepping)
            return BarCommand{PLAYCMD_STOP, 0};
        return std::nullopt;
    case kBarStep:
        return onePane ? std::optional(BarCommand{PLAYCMD_STEP, 0}) : std::nullopt;
    case kBarFullScreen:
        return BarCommand{PLAYCMD_FULLSCREEN, 0};
    case kBarSound:
        return onePane && state.playing ? std::optional(BarCommand{PLAYCMD_SOUND, 0}) : std::nullopt;
    // A snapshot needs a picture from playing or stepping, and like the other buttons tied to a
    // single channel it needs the one-pane layout.
    case kBarSnapshot:
        return onePane && (state.playing || state.stepping) ? std::optional(BarCommand{PLAYCMD_SNAPSHOT, 0})
                                                            : std::nullopt;
    case kBarClipStart:
        return onePane ? std::optional(BarCommand{PLAYCMD_CLIP_START, 0}) : std::nullopt;
    case kBarClipEnd:
        return onePane ? std::optional(BarCommand{PLAYCMD_CLIP_END, 0}) : std::nullopt;
    case kBarClip:
        return onePane ? std::optional(BarCommand{PLAYCMD_EXPORT, 0}) : std::nullopt;
    default:
        return std::nullopt;  // speed and set time open windows of their own
    }
}

bool OpensSpeedPopup(bool onePane, const PlayState& state)
{
    return onePane && state.playing && !state.paused;
}

BarCommand SpaceCommand(const PlayState& state)
{
    // Carries the same lParam as the play button: 1 when already paused, 0 when running.
    return state.playing ? BarCommand{PLAYCMD_PAUSE, state.paused ? 1 : 0} : BarCommand{PLAYCMD_PLAY, 0};
}

}  // namespace rewind3
