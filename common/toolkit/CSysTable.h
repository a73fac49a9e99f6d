#pragma once
// The load panel of a main frame's tool bar: the CPU load in its upper half
// and the network load in its lower half, each as a bar in a grey 3-D frame
// (red above 70 %) with its text, "CPU:<n>%" and "<label><n>%". The parent
// shows through around the bars. GUI thread only.

#include <QString>
#include <algorithm>

#include "ui/Wnd.h"

class CSysTable : public ui::Wnd {
public:
    static constexpr ui::ColorRef kFrameColor = ui::rgb(127, 127, 127);
    static constexpr ui::ColorRef kBarColor = ui::rgb(153, 153, 185);  // a load up to 70 %
    static constexpr ui::ColorRef kHighColor = ui::rgb(255, 0, 0);     // a load above 70 %
    static constexpr int kHighAbove = 70;

    // The bar's colour for a load, and its width inside a frame whose
    // inner width is `innerWidth` (a load above 100 % fills the frame).
    static ui::ColorRef BarColor(int percent) { return percent > kHighAbove ? kHighColor : kBarColor; }
    static int BarWidth(int innerWidth, int percent) { return innerWidth * std::clamp(percent, 0, 100) / 100; }

    ui::LResult windowProc(ui::MsgId message, ui::WParam w, ui::LParam l) override;

    QString label;  // of the network load, with its colon
    int cpu = 0;
    int network = 0;

private:
    void PaintHalf(ui::Dc& dc, const ui::Rect& half, int percent, const QString& text);
};
