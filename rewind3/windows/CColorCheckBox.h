#pragma once
// A check box drawn by the program: the checked or unchecked picture, then
// its text in 9-point SimSun, on its parent's background. A click toggles
// it and posts WM_TYPE_CHECKED (1224: wParam the control id, lParam the new
// state) to the parent. The time-bar form's record type boxes.
//
// GUI thread only.

#include <QImage>

#include "ui/Wnd.h"

class CColorCheckBox : public ui::Wnd {
public:
    static constexpr unsigned WM_TYPE_CHECKED = 1224;
    static constexpr int kImageSize = 16;

    void SetImages(const QImage& unchecked, const QImage& checked);
    void SetTextColour(ui::ColorRef colour);
    void SetCheck(bool checked);
    bool IsChecked() const { return m_checked; }
    // The width that shows the box and its whole text.
    int NeededWidth() const;

    ui::LResult windowProc(ui::MsgId message, ui::WParam w, ui::LParam l) override;

private:
    bool m_checked = false;
    ui::ColorRef m_textColour = 0x161616;
    QImage m_unchecked, m_checkedImage;
};
