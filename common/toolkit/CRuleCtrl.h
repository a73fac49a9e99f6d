#pragma once
// A ruler-shaped slider on a static control: a row of ticks with labels
// and a triangular thumb under the chosen tick. Dragging over it does not
// move the thumb: each tick the pointer reaches is posted to the parent
// (message 2025, wParam the tick's index), which decides and calls
// SetPos. The owner sets the range, mode and look fields before the
// control shows. A range of no ticks beyond the first (maxTick not above
// minTick) draws one tick and reports nothing. Labels that would not fit
// beside each other are thinned to every 2nd, 5th, 10th ... one, counted
// from 0 (from "1" for speed factors), each centred under its tick. GUI
// thread only.

#include <QString>
#include <vector>

#include "ui/Dc.h"
#include "ui/Wnd.h"

class CRuleCtrl : public ui::Wnd {
public:
    static constexpr ui::MsgId kTickMessage = 2025;

    virtual const char* GetRuntimeClassName() const { return "CRuleCtrl"; }

    // Selects the tick and places the thumb under it.
    void SetPos(int tick);
    // The label of a value: mode 0 the number, mode 1 a speed factor
    // ("1/16" ... "1" ... "16" around the middle), other modes nothing.
    QString LabelOf(int value) const;
    // The x of each tick in client coordinates, first to last.
    std::vector<int> TickPositions() const;
    // The rows of the ruler, client coordinates: the ticks run down from
    // tickTop (half ticks from halfTickTop) to middle, the groove and the
    // thumb stand at grooveTop, thumbHeight high, and the labels in the rows
    // from labelTop to the bottom. A ruler tall enough has them where its
    // halves put them (the groove 2 below the middle, the labels at the
    // bottom); a lower one lifts the groove, and the ticks with it, above
    // the labels' rows, so that the groove never runs through a label.
    struct Rows {
        int tickTop, halfTickTop, middle, grooveTop, labelTop;
    };
    Rows Bands() const;

    ui::LResult windowProc(ui::MsgId message, ui::WParam w, ui::LParam l) override;

    int pos = 0;
    int minTick = 0;
    int maxTick = 10;
    int thumbWidth = 16;
    bool halfTicks = true;
    ui::Rect thumbRect;
    int fontSize = 100;  // tenths of a point
    int thumbHeight = 8;
    int labelMode = 0;
    bool dragging = false;
    ui::ColorRef backColor = ui::sysColor(ui::COLOR_BTNFACE);

private:
    // The number of steps between the first and last tick; 0 when the
    // range holds a single tick.
    int steps() const { return maxTick > minTick ? maxTick - minTick : 0; }
    int step() const;
    int firstTickX() const;
    // Every how many labels one is drawn, so that none touches the next.
    int labelEvery(const ui::Dc& dc) const;
    // The labels' font.
    ui::LogFont labelFont() const;
    void paint();
    void onMove(ui::Point p);
};
