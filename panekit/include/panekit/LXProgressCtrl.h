#pragma once
// Small pieces of the control family: LXProgressCtrl, a flat progress
// bar; LXStatic, the skin of a static text; LXCaptionCtrl, which writes a
// heading and underlines it with a coloured bar. GUI thread only.

#include "panekit/LXWindow.h"

class PANEKIT_API LXProgressCtrl : public LXWindow {
public:
    LXProgressCtrl() = default;
    ~LXProgressCtrl() override;

    // A window of the class "LXProgress" (the rectangle's fields are x, y,
    // width and height); 1, or 0 without a window.
    int Create(std::uint32_t exStyle, const char16_t* className, const char16_t* windowName, std::uint32_t style,
               LXRect rect, ui::WindowHandle parent);
    using LXWindow::Create;

    void SetPos(int pos);  // repaints
    int GetPos() const { return m_nPos; }
    void SetRange(int range) { m_nRange = range; }  // no repaint
    int GetRange() const { return m_nRange; }
    void SetBkColor(ui::ColorRef background, ui::ColorRef bar);

    int WindowProc(ui::MsgId message, ui::WParam w, ui::LParam l) override;
    int OnPaint();
    int OnNCPaint();

private:
    int m_nRange = 0;
    int m_nPos = 0;
    ui::ColorRef m_crBk = 0xE0E0E0;
    ui::ColorRef m_crBar = 0xCC7A00;
};

// Paints an adopted static: a 0xF0F0F0 field with the text wrapped at
// words; the static's own procedure still sees every message.
class PANEKIT_API LXStatic : public LXWindow {
public:
    ~LXStatic() override;
    int WindowProc(ui::MsgId message, ui::WParam w, ui::LParam l) override;
    int OnPaint();
};

class PANEKIT_API LXCaptionCtrl {
public:
    // Writes the heading at the rectangle's top left in a bold 17-pixel
    // font, then fills a 3-pixel bar 5 pixels below it in the colour, 150
    // pixels long or the text's width + 50 when that exceeds 150 less 20;
    // the rectangle becomes the bar.
    static void Draw(LXDC* dc, LXRect& rect, const char16_t* text, ui::ColorRef colour);
    static void Draw(LXDC* dc, int left, int top, int right, int bottom, const char16_t* text, ui::ColorRef colour);
};
