#pragma once
// The seek bar of the pop-up playback pane: a track with its played part.
// A click posts 1424 to the parent with the clicked position (hundredths
// of a second, range x x / width); the hand cursor shows while the mouse
// is over it.

#include "ui/Wnd.h"

class CPlayPane : public ui::Wnd {
public:
    static constexpr ui::ColorRef kBackground = ui::rgb(0x7A, 0x7A, 0x7A);
    static constexpr ui::ColorRef kTrack = ui::rgb(0x16, 0x16, 0x16);
    static constexpr ui::ColorRef kPlayed = ui::rgb(0x0D, 0x78, 0xD2);

    void SetRange(int range) { m_range = range; }
    void SetPos(int pos) { m_pos = pos; }
    int GetRange() const { return m_range; }
    int GetPos() const { return m_pos; }

    ui::LResult windowProc(ui::MsgId message, ui::WParam w, ui::LParam l) override;

private:
    int m_range = 0;  // hundredths of a second
    int m_pos = 0;
    bool m_hover = false;
};
