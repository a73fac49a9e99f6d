#pragma once
// The video area of a playback window: Devlink draws the pictures of the
// file opened into this window (its handle is the video window of
// DURED_OpenFile) through the window's video sink. While no picture is
// shown it is filled with the empty colour, or the selected colour while
// the selected flag is set. File drops on it go to its parent.

#include <memory>

#include "ui/WidgetVideoSink.h"
#include "ui/Wnd.h"

class CVideoWnd : public ui::Wnd {
public:
    // Replaces a template control (or is created as a child) and makes the
    // sink.
    void AttachSink();

    ui::LResult windowProc(ui::MsgId message, ui::WParam w, ui::LParam l) override;

    bool m_bPicture = false;   // a file is open: Devlink paints
    bool m_bSelected = false;  // set by the owner
    // Black, as every player of the suite shows no picture.
    ui::ColorRef m_emptyColour = 0;
    ui::ColorRef m_selectedColour = ui::rgb(0xC8, 0xC8, 0xF0);
    std::shared_ptr<ui::WidgetVideoSink> m_sink;
};
