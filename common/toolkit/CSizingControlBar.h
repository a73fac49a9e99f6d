#pragma once
// A docking bar that the operator sizes by its inner edges. Docked on a
// side of its frame, its edge facing the frame's inside is a sizing edge,
// and so is each edge it shares with a neighbour in its row; the bars of a
// row share the row's length and take one thickness. Floating, it sizes
// with its floating frame from all sides and corners.
//
// A press on a sizing edge (hit codes HTLEFT 10, HTRIGHT 11, HTTOP 12,
// HTBOTTOM 15 from WM_NCHITTEST) tracks the edge with a halftone tracker
// over the frame until the button is released; then the sizes change and
// the frame lays out again at idle time (FrameWnd::delayRecalcLayout). A
// right press or the loss of the capture ends the tracking too.
//
// Only one bar tracks at a time: resizeTracking is shared by all bars and
// every bar's constructor clears it, so no bar may be made while another
// tracks. GUI thread only.

#include <QString>
#include <filesystem>
#include <vector>

#include "ui/ControlBar.h"

namespace ui {
class Dc;
class DockBar;
}  // namespace ui

class CSizingControlBar : public ui::ControlBar {
public:
    CSizingControlBar();
    ~CSizingControlBar() override;

    // Creates the bar: the CBRS_* bits of style are the bar style, the
    // others (with WS_CLIPCHILDREN) the window style.
    virtual bool CreateBar(const QString& windowName, ui::Wnd* parent, unsigned id, std::uint32_t style);
    // The same with sizeHorz, sizeVert and sizeFloat set to size first; the
    // gripper flag is not used.
    virtual bool CreateBarWithSize(const QString& windowName, ui::Wnd* parent, ui::Size size, bool gripper,
                                   unsigned id, std::uint32_t style);
    // The six sizes in [<profileName>-SCBar-<control ID>] of the profile
    // file. Loading keeps the present value when a key is missing, raises a
    // value to its minimum and lowers it to the size of the desktop.
    virtual void LoadBarSizes(const QString& profileName, const std::filesystem::path& profile);
    virtual void SaveBarSizes(const QString& profileName, const std::filesystem::path& profile);

    // Resize tracking; pt in screen coordinates.
    virtual void BeginResizeTrack(int hitCode, ui::Point pt);
    virtual void EndResizeTrack();
    virtual void TrackResizeTo(ui::Point pt);
    // Draws the tracker, or erases it when drawn (halftone, XOR meaning).
    virtual void DrawResizeTracker();
    // Draws the caption into the non-client area; the base has none.
    virtual void PaintCaption(ui::Dc& dc, const ui::Rect& client);
    // Shrinks a window rectangle to the client area for a dock bar ID and
    // marks the edge that faces the frame's inside as a sizing edge.
    virtual void CalcClientArea(ui::Rect& r, unsigned dockBarID);
    // Moves the bars of this bar's row end to end from the row's start.
    virtual void AlignRowBars();

    // Docked on one of the frame's four sides (not floating).
    bool IsDocked() const;

    ui::Size calcFixedLayout(bool stretch, bool horz) override;
    ui::Size calcDynamicLayout(int length, unsigned mode) override;
    void onUpdateCmdUI(ui::FrameWnd* target, bool disableIfNoHandler) override;
    ui::LResult windowProc(ui::MsgId message, ui::WParam w, ui::LParam l) override;

    // Edge bits of edgeFlags.
    static constexpr unsigned kEdgeLeft = 0x1;
    static constexpr unsigned kEdgeRight = 0x2;
    static constexpr unsigned kEdgeTop = 0x4;
    static constexpr unsigned kEdgeBottom = 0x8;

    unsigned edgeFlags = 0;  // the sizing edges, recomputed at each WM_NCCALCSIZE
    int hitEdge = 0;         // the edge being dragged
    ui::Size sizeHorz{200, 200};
    ui::Size sizeVert{200, 200};
    ui::Size sizeFloat{200, 200};
    ui::Size minHorz{33, 32};
    ui::Size minVert{33, 32};
    ui::Size minFloat{37, 32};
    int trackMin = 0;  // bounds of the dragged edge, screen pixels
    int trackMax = 0;
    int trackPos = 0;           // the edge position drawn last
    int trackEdgeOffset = 0;    // from the grab point to the middle of the edge
    bool keepSize = false;      // just shown: keeps its length when the row is shared next
    bool parentSizing = false;  // the frame lays out afresh: the row is shared again
    unsigned dockBarId = 0;     // control ID of the dock bar holding the bar
    int edgeWidth = 5;

    // Set while any bar tracks a resize.
    static inline bool resizeTracking = false;

protected:
    // The visible sizing bars of this bar's row, and this bar's index there
    // (-1 when it is not among them).
    std::vector<CSizingControlBar*> RowSizingBars(int* self = nullptr) const;
    // The sizing strip of an edge (window rectangle, screen coordinates);
    // empty when the edge is not a sizing edge. Other codes give the whole
    // rectangle.
    ui::Rect EdgeRect(const ui::Rect& window, int hitCode) const;
    // The edge hit at a screen point (HTLEFT, HTTOP, HTRIGHT, HTBOTTOM tried
    // in that order), or HTCLIENT.
    ui::LResult EdgeHitTest(ui::Point screen) const;

private:
    bool ShareRow(int rowLength);
    bool TracksThickness() const;
    int& LengthOf(CSizingControlBar& bar) const;
    int MinLengthOf(const CSizingControlBar& bar) const;
    void ReadDockBarId();
};
