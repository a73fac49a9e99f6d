#pragma once
// One side of a frame where bars dock (IDs 0xE81B top, 0xE81C left, 0xE81D
// right, 0xE81E bottom), or the inside of a floating frame (0xE81F). The
// docked bars are its child windows, kept in rows: `bars` lists them row
// after row, and nullptr ends a row. Code that shares a row between bars
// may put row breaks into `bars`; rows without bars count for nothing.
//
// Geometry, in the dock bar's client coordinates:
// - The top, left and right dock bars keep a 2-pixel band along their top
//   (an etched line below what lies above them); the bottom and floating
//   dock bars have none.
// - Along a row the first bar starts at the dock bar's window edge (x 0, or
//   y -2 over the band of a left or right dock bar) and each next bar
//   overlaps the one before by 2 pixels, so their border lines coincide.
//   A bar placed further along (docked at a rectangle, moved by its row)
//   keeps its place; one that would pass the row's end is pulled back as
//   far as the bar before it allows.
// - Rows start at 0 across the dock bar and overlap by 2 pixels likewise.
// - The dock bar is as thick as its rows (plus the band) and takes no room
//   at all while no bar in it is visible.
// Floating dock bars lay their bars out from 0 without overlaps.
// GUI thread only.

#include <vector>

#include "ui/ControlBar.h"

namespace ui {

class DockBar : public ControlBar {
public:
    // The overlap of neighbouring bars and rows, and the top band's height.
    static constexpr int kOverlap = 2;
    static constexpr int kBand = 2;

    explicit DockBar(bool floating = false);
    ~DockBar() override;

    // Creates the dock bar with its ID (AFX_IDW_DOCKBAR_*) as a child of
    // the frame (or of the floating frame).
    bool create(FrameWnd& frame, unsigned id);

    bool isFloatingDockBar() const { return floating_; }

    // Takes the bar into this dock bar, from wherever it was. With rect
    // (screen coordinates), the bar joins the row under the rectangle's
    // top-left corner (a new row when it lies before or after all rows), in
    // front of the first bar that starts after that corner, and is placed
    // at the rectangle until the next layout; without one it starts a new
    // row at the end.
    void dockControlBar(ControlBar* bar, const Rect* rect = nullptr);
    // Takes the bar out; its row goes when it was the row's last bar.
    void removeControlBar(ControlBar* bar);

    // Index of the bar in `bars`, or -1.
    int findBar(const ControlBar* bar) const;
    // The bars of the bar's row, in order.
    std::vector<ControlBar*> rowOf(const ControlBar* bar) const;
    int getDockedCount() const;
    int getDockedVisibleCount() const;

    // Lays out the rows (moving the bars unless layoutQuery is set) and
    // answers the dock bar's size.
    Size calcFixedLayout(bool stretch, bool horz) override;

    LResult windowProc(MsgId message, WParam w, LParam l) override;

    // The bars, row after row; nullptr ends a row.
    std::vector<ControlBar*> bars;
    // The rectangle the frame offered at its last layout (frame client
    // coordinates); empty before the first one.
    Rect rectLayout;
    // Set while the frame only measures: calcFixedLayout then moves nothing
    // and carries out no delayed show.
    bool layoutQuery = false;

private:
    void normalizeRows();
    Rect barRect(const ControlBar* bar) const;  // in client coordinates

    bool floating_;
};

}  // namespace ui
