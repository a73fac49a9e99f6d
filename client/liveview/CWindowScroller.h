#pragma once
// PTZ by mouse: a middle click on a player opens this small round window at
// the player's centre. It holds the mouse capture and turns the pointer's
// place relative to the centre into a direction (up, down, left, right or
// none), shown by the cursor. A left click starts the head moving that way,
// a second one stops it; a new direction while it moves stops it and, 200
// ms later, moves it the new way. Another button, a key, the wheel (which
// the player never sees) or leaving the player ends the mode, stopping a
// moving head. One exists at a time; it deletes itself when its window
// goes, after posting the registered "destroyed" message to the player.
// GUI thread only.

#include <QImage>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>

#include "ui/Cursor.h"
#include "ui/Wnd.h"

class QObject;

namespace devicemodel {
class CIDevice;
}  // namespace devicemodel

namespace client {

class CVideoPlayer;

class CWindowScroller : public ui::Wnd {
public:
    enum Direction : int32_t { kNeutral = 0,
                               kUp = 1,
                               kDown = 2,
                               kLeft = 3,
                               kRight = 4 };
    static constexpr int kSize = 36;
    static constexpr int kNeutralRadius = 17;
    static constexpr std::uintptr_t kRestartTimer = 1;
    static constexpr unsigned kRestartMs = 200;
    static constexpr const char* kDestroyedMessage =
        "RWM_OnDestroyWindowScroller{3B89C798-5382-4b00-8668-5EB1649C6294}";

    // Sends a PTZ command (code, at the PTZ bar's speed) to the device.
    using Sender = std::function<void(devicemodel::CIDevice& device, int32_t command)>;

    // Opens the window at the centre of the player's client area; null
    // when one is open already or the window cannot be made.
    static CWindowScroller* Start(CVideoPlayer& player, Sender sender);
    // The open one, or null.
    static CWindowScroller* Live();

    // The direction of a pointer dx, dy from the centre of a player of
    // width x height.
    static Direction DirectionOf(int dx, int dy, int width, int height);
    // The icon (grey) and the cursors (black with a white outline) of the
    // mode, 32 x 32: the four arrows and the diamond, or the diamond and
    // one arrow.
    static QImage Figure(Direction direction, bool cursor);

    Direction CurrentDirection() const { return m_direction; }
    bool Moving() const { return m_moving; }
    // Ends the mode (as losing the capture does); the window goes with the
    // next message.
    void End();

    ui::LResult windowProc(ui::MsgId message, ui::WParam w, ui::LParam l) override;

protected:
    void postNcDestroy() override;

private:
    CWindowScroller(CVideoPlayer& player, Sender sender);
    ~CWindowScroller() override;
    void Track(ui::Point screen);
    void SetDirection(Direction direction);
    bool DeviceReady(bool started) const;
    void Send(int32_t command);
    void Paint();

    CVideoPlayer& m_player;
    Sender m_sender;
    ui::Point m_centre;
    std::array<ui::Cursor, 5> m_cursors;
    QImage m_icon;
    Direction m_direction = kNeutral;
    bool m_moving = false;
    bool m_ended = false;
    std::unique_ptr<QObject> m_inputFilter;
};

}  // namespace client
