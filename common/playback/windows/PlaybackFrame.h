#pragma once
// What the main frames of both playback programs do alike: the menu bar
// with its owner-drawn menus, the status bar, top-most and full screen with
// the size limits, and the messages other programs send: copy-data 34357
// (a record query preset) and 34358 (the client identifier), and message
// 1325 (play the mapped file), which goes to the player view. Each program
// adds its own panes, commands and keys.
//
// GUI thread only.

#include <cstdint>
#include <vector>

#include "playback/CopyData.h"
#include "playback/windows/CXPMenu.h"
#include "toolkit/CAutoHideFrame.h"
#include "toolkit/CMenuBar.h"
#include "ui/Dc.h"
#include "ui/StatusBar.h"

namespace playback {

class PlaybackFrame : public CAutoHideFrame {
public:
    bool IsFullScreen() const { return m_bFullScreen; }
    bool IsTopmost() const { return m_bTopmost; }
    CMenuBar& MenuBar() { return m_menuBar; }
    const CXPMenu& XPMenu() const { return m_xpMenu; }
    ui::StatusBar& StatusBar() { return m_statusBar; }

    // Full screen on (the desktop's full screen for the frame, its bars
    // hidden: the view covers the screen) or off (back to maximised, the
    // bars shown again); leaveOnly only leaves it.
    void ToggleFullScreen(int leaveOnly = 0);

    // Esc in full screen leaves it; the menu bar's keys (Alt and its
    // letters), then the frame's.
    bool preTranslateMessage(ui::Msg& msg) override;
    // The size limits, the owner-drawn menu items, copy-data and message
    // 1325; everything else goes to the frame.
    ui::LResult windowProc(ui::MsgId message, ui::WParam w, ui::LParam l) override;

protected:
    PlaybackFrame() = default;

    void OnTopmost();
    // The menu bar's menu drawn by CXPMenu in the skin's look.
    void MakeMenuOwnerDrawn();

    // Where message 1325 goes.
    virtual ui::Wnd& PlayerView() = 0;
    // A copy-data preset (34357) and client identifier (34358).
    virtual void OnPreset(const PresetBlock& preset) = 0;
    virtual void OnClientId(std::uint32_t clientId) = 0;

    CMenuBar m_menuBar;
    CXPMenu m_xpMenu;
    ui::ClientDc m_measureDc;  // what the menu's texts are measured in
    ui::StatusBar m_statusBar;
    bool m_bTopmost = false;
    bool m_bFullScreen = false;
    ui::Rect m_savedRect;
    std::vector<ui::ControlBar*> m_fullScreenHidden;  // bars shown again when full screen ends

private:
    void OnCopyData(const ui::CopyData* data);
};

}  // namespace playback
