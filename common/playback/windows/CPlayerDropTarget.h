#pragma once
// The drop target of a single-file window's video area: a record file path
// dragged from a list of this program (ui::makeRecordPathMime) is sent to
// the window's parent, the playback view, as message 1334 with the path
// and the window. Drags from other programs carry no such path and are
// refused; dropped files are the window's own WM_DROPFILES.

#include "ui/UiTypes.h"

class CPlayerDropTarget {
public:
    // Registers the target on the video area of the owner window.
    bool Register(ui::WindowHandle videoArea, ui::WindowHandle owner);

private:
    ui::WindowHandle m_owner = ui::WindowHandle::None;
};
