#pragma once
// A rebar with one band that holds a bar (the frame's tool bar): it lies
// along the top of the frame like any bar, draws a gripper at the band's
// left with RBBS_GRIPPERALWAYS and the band's background picture behind the
// child (with RBBS_FIXEDBMP the picture stays put when the band moves; it is
// tiled from the rebar's corner), and gives the child the band's room: the
// whole width after the gripper, never less than the child's minimum, and
// the child's minimum height. A band whose child is hidden takes no room,
// and neither does the rebar then. GUI thread only.

#include <QImage>
#include <QString>

#include "ui/ControlBar.h"

namespace ui {

// Rebar window style.
inline constexpr std::uint32_t RBS_BANDBORDERS = 0x0400;

// Band styles.
inline constexpr unsigned RBBS_FIXEDBMP = 0x0020;
inline constexpr unsigned RBBS_GRIPPERALWAYS = 0x0080;

// Which members of a BandInfo setBandInfo() takes.
inline constexpr unsigned RBBIM_STYLE = 0x0001;
inline constexpr unsigned RBBIM_TEXT = 0x0004;
inline constexpr unsigned RBBIM_BACKGROUND = 0x0080;
inline constexpr unsigned RBBIM_CHILDSIZE = 0x0020;
inline constexpr unsigned RBBIM_SIZE = 0x0040;
inline constexpr unsigned RBBIM_IDEALSIZE = 0x0200;

struct BandInfo {
    unsigned mask = 0;
    unsigned style = 0;
    QString text;
    QImage background;
    Size minChild;    // RBBIM_CHILDSIZE: the child's smallest width and its height
    int cx = 0;       // RBBIM_SIZE: the band's width
    int cxIdeal = 0;  // RBBIM_IDEALSIZE
};

class ReBar : public ControlBar {
public:
    // Room of the gripper, and the padding above and below the child.
    static constexpr int kGripper = 10;
    static constexpr int kPad = 2;

    ReBar();
    ~ReBar() override;

    bool create(WindowHandle parent, std::uint32_t ctrlStyle = RBS_BANDBORDERS,
                std::uint32_t style = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | CBRS_TOP,
                unsigned id = AFX_IDW_REBAR);

    // Makes the bar the band's child (the bar becomes the rebar's child and
    // loses its borders and gripper). Its minimum size starts as its own
    // horizontal size. False when the band holds a bar already.
    bool addBar(ControlBar* bar, const QString& text = {}, const QImage& background = {},
                unsigned style = RBBS_GRIPPERALWAYS | RBBS_FIXEDBMP);
    int getBandCount() const { return child() ? 1 : 0; }
    // Band 0 only.
    bool setBandInfo(int band, const BandInfo& info);
    bool getBandInfo(int band, BandInfo& info) const;
    ControlBar* bandChild() const { return child(); }
    // Where the child goes, client coordinates.
    Rect childRect() const;

    Size calcFixedLayout(bool stretch, bool horz) override;
    LResult windowProc(MsgId message, WParam w, LParam l) override;

private:
    ControlBar* child() const;  // null once its window is gone
    bool bandShown() const;
    void placeChild();
    void paint(Dc& dc);

    WindowHandle child_ = WindowHandle::None;
    BandInfo band_;
};

}  // namespace ui
