#pragma once
// The main frame's alarm windows: the six pop-up players that alarms (and
// the electronic map) open, the pop-out window that takes over a centre
// tab or shows the video pane full screen, and the frame messages they
// answer:
//   kMsgAlarmPopup (0x43C)  the device's video in a pop-up player;
//   kMsgAlarmOnMap (0x43D)  the device's icon blinking on its e-map;
//   kMsgAlarmRecord (0x43E) the device's alarm recording;
//   kMsgTabDeleted (0x428)  a removed centre tab moves into the pop-out
//                           window (pane 0, the e-map, the device state);
//   kMsgGiveBack (0x429)    the pop-out window gives a page back: it goes
//                           back to its tab and becomes the active one.
// The frame owns one from its creation until it closes and reaches it
// through Host. GUI thread only.

#include <array>
#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client/shell/CPopPlayer.h"
#include "client/shell/CPopWndPane.h"

class CVQ_OstrelView;

class FrameAlarms {
public:
    static constexpr int kPopupCount = 6;
    static constexpr ui::MsgId kMsgTabDeleted = 0x428;

    // What the alarm windows use of the frame.
    class Host {
    public:
        virtual ~Host() = default;
        // The frame's window: the owner of the players and the pop-out.
        virtual ui::WindowHandle FrameWindow() const = 0;
        virtual devicemodel::CIDevice* FindDevice(uint32_t id) const = 0;
        virtual std::u16string GetDeviceName(uint32_t id) const = 0;
        // The drive alarm recordings go to; none before the live view
        // exists.
        virtual std::optional<char> RecordDriveLetter() const = 0;
        virtual std::time_t Now() const = 0;
        // The centre view with its tabs; null before it exists.
        virtual CVQ_OstrelView* CentreView() const = 0;
        virtual int PaneCount() const = 0;
        // The windows the pop-out can host: pane 0 of the live view (None
        // while there is none), the e-map view and the device state.
        virtual ui::WindowHandle LivePane0() const = 0;
        virtual ui::WindowHandle MapViewWindow() const = 0;
        virtual ui::WindowHandle DeviceViewWindow() const = 0;
        virtual void ShowAlarmOnMap(uint32_t deviceId) = 0;
    };

    explicit FrameAlarms(Host& host);
    ~FrameAlarms();
    FrameAlarms(const FrameAlarms&) = delete;
    FrameAlarms& operator=(const FrameAlarms&) = delete;

    // The pop-up players (hidden) and the pop-out window, owned by the
    // frame window.
    void Create();

    // The pop-up player that shows the device: the one that shows it
    // already, else the first hidden one, titled with the device's name,
    // made top-most, placed where it covers no open pop-up (PopupPlace) and
    // shown when `show` is set, playing the device. Null when all six are
    // visible (the pop-up is skipped).
    client::CPopPlayer* ShowAlarmPopup(uint32_t deviceId, bool show);
    // Where a pop-up of the size (its window's, its frame not counted)
    // goes on the work area: the first place, row by row from the top left,
    // in steps of its framed size, whose framed rectangle meets none of
    // `open` (framed alike); when there is none, the first of those places
    // moved down and right by captions that no open pop-up has for its top
    // left corner, kept on the work area. The top left of its window.
    static ui::Point PopupPlace(const ui::Rect& workArea, int width, int height, const std::vector<ui::Rect>& open);
    // Every pop-up player of the device gets the title.
    void SetPopupTitle(uint32_t deviceId, const std::u16string& text);
    // Every visible pop-up player goes top-most or not (no move, no size).
    void SetPopupsZOrder(bool topMost);
    // Closes the pop-up players of the device (a deleted device).
    void ClosePopupPlayers(uint32_t deviceId);

    // The alarm recording of the device (CMainFrame::StartLinkedRecording).
    void StartLinkedRecording(uint32_t deviceId, int32_t alarmType, int32_t seconds);

    // Full screen of the video pane: its tab goes (the pane moves into the
    // pop-out window), then the window covers the screen. Leaving gives the
    // pane back.
    void EnterFullScreen(ui::WindowHandle pane);
    void LeaveFullScreen();
    // After a language change: the pop-out window's caption again, from
    // the page it hosts.
    void RetranslateCaption();

    // The frame's messages above; nothing for the others.
    std::optional<ui::LResult> Handle(ui::MsgId message, ui::WParam w, ui::LParam l);

    client::CPopPlayer& Popup(int i) { return *m_popups[static_cast<size_t>(i)]; }
    CPopWndPane& PopOut() { return m_popOut; }

private:
    // The caption string of a page the pop-out window can host.
    std::optional<int> CaptionOf(ui::WindowHandle window) const;
    void OnTabDeleted(ui::WindowHandle window);
    void OnGiveBack(ui::WindowHandle window);

    Host& m_host;
    std::array<std::unique_ptr<client::CPopPlayer>, kPopupCount> m_popups;
    CPopWndPane m_popOut;
};
