#pragma once
// The speed pop-up (dialog 203) of the pop-up playback pane and of the
// channel video form: nine rows "16x" down to "1/16x"; row i stands for
// Devlink's speed index 4 - i. Releasing the mouse over a row posts 400
// (WM_SPEED_SELECTED, wParam the index) to the owner and hides the pop-up;
// a click anywhere else only hides it. The owner creates it once and shows
// it again each time.

#include <array>

#include "ui/Dialog.h"

class CSpeedCfgDlg : public ui::Dialog {
public:
    static constexpr int kTemplateId = 203;
    // The pop-up's width: 40 pixels, wider where a speed's name needs it.
    static int Width();
    static constexpr int kRows = 9;
    static constexpr ui::ColorRef kBackground = ui::rgb(0x7A, 0x7A, 0x7A);
    static constexpr ui::ColorRef kHover = ui::rgb(0xFD, 0x7E, 0x0E);

    CSpeedCfgDlg() : ui::Dialog(kTemplateId) {}

    // Creates the pop-up (hidden) for the owner.
    bool Create(ui::WindowHandle owner);
    // Shows it topmost, 40 x 180, at the screen point, with the mouse captured.
    void ShowAt(ui::Point topLeft);

    // The row at the client point, -1 for none.
    int RowAt(ui::Point client) const;
    int HoveredRow() const { return m_hover; }
    const ui::Rect& RowRect(int row) const { return m_rows[static_cast<std::size_t>(row)]; }

    ui::LResult windowProc(ui::MsgId message, ui::WParam w, ui::LParam l) override;

private:
    void Layout();
    void Close();

    std::array<ui::Rect, kRows> m_rows{};
    int m_hover = -1;
    ui::WindowHandle m_owner = ui::WindowHandle::None;
};
