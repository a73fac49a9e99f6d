#pragma once
// The pop-out window: one top-level window of the frame (template 176,
// resizable, with minimise and maximise boxes) that takes over one of the
// centre view's tab pages - the first video pane, the electronic map or
// the device state page - as a window of its own, and shows the video pane
// full screen.
//
// The frame moves a page in when its tab is removed (0x428) through
// AttachWindow; the window gives a page back by kMsgGiveBack (0x429,
// wParam the page) to the frame, when a second page comes, when it is
// closed and when full screen ends. Full screen covers the primary screen;
// the window's normal geometry comes back afterwards (a maximised window
// returns in its normal size). How a full-screen window is stacked is the
// window manager's. GUI thread only.

#include <cstdint>

#include "ui/Dialog.h"

class CPopWndPane : public ui::Dialog {
public:
    static constexpr int kTemplateId = 176;
    static constexpr ui::MsgId kMsgGiveBack = 0x429;
    static constexpr int kMinWidth = 800;
    static constexpr int kMinHeight = 600;
    // The styles full screen takes away: caption and sizing border.
    static constexpr uint32_t kFrameStyles = 0xC40000;

    CPopWndPane() : ui::Dialog(kTemplateId) {}
    ~CPopWndPane() override;

    // Creates the window hidden; the frame window takes the pages back.
    bool Create(ui::WindowHandle frame);

    // Hosts the window: a window hosted already goes back to the frame
    // first (posted). The window becomes a child sized to the client area
    // and shows.
    void AttachWindow(ui::WindowHandle window);
    void EnterFullScreen();
    // Gives the hosted window back (sent) and hides the pop-out window.
    void LeaveFullScreen();

    bool IsFullScreen() const { return m_fullScreen != 0; }
    ui::WindowHandle Hosted() const { return m_hosted; }
    // The geometry kept for the end of full screen (screen coordinates).
    const ui::Rect& SavedGeometry() const { return m_normalGeometry; }

    ui::LResult windowProc(ui::MsgId message, ui::WParam w, ui::LParam l) override;

protected:
    bool onInitDialog() override;
    void onCancel() override;

private:
    void FitHosted();
    void OnClose();

    int32_t m_fullScreen = 0;
    ui::Rect m_normalGeometry;
    ui::WindowHandle m_hosted = ui::WindowHandle::None;
    ui::WindowHandle m_frame = ui::WindowHandle::None;
};
