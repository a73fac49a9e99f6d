#pragma once
// One cell of a video pane: the surface the device's picture is drawn on
// (CMyStatic, a window with a video sink), a button bar under it
// (CPlayerBar with five CPlayerButtons) and a drop target for devices
// dragged inside the Client (CPlayerDropTarget). The player remembers the
// device it shows and the last one it showed, draws its selection frame,
// keeps the picture's aspect ratio on request and runs per-player group
// patrol. It reports every user action to its pane by window messages; the
// pane decides. GUI thread only.

#include <QImage>
#include <QString>
#include <array>
#include <cstdint>
#include <memory>

#include "ui/ToolTipCtrl.h"
#include "ui/Wnd.h"

namespace devicemodel {
class CIDevice;
struct GroupSlot;
}  // namespace devicemodel

namespace ui {
class Dc;
class WidgetVideoSink;
}  // namespace ui

namespace client {

class CPlayerBar;
class CVideoPane;
class CVideoPlayer;

// Messages of the players to their pane (wParam, lParam).
enum PaneMessage : ui::MsgId {
    kMsgDropDevice = 0x407,    // device, player
    kMsgPlayerDown = 0x446,    // player, point
    kMsgPlayerDblClk = 0x448,  // player, point or 0
    kMsgPlayerMenu = 0x449,    // player, point
    kMsgBarStop = 0x450,       // device
    kMsgBarRecord = 0x451,     // device
    kMsgBarSnapshot = 0x452,   // device
    kMsgBarAudio = 0x453,      // device
    kMsgBarTalk = 0x454,       // device
    kMsgBarPlay = 0x455,       // last device, player
};

inline constexpr ui::ColorRef kPaneColour = 0x604040;
inline constexpr ui::ColorRef kEmptyColour = 0xF0DDDD;
inline constexpr ui::ColorRef kSelectedColour = 0x0000FF;
inline constexpr std::uintptr_t kPatrolTimer = 5000;
// A drawn zoom rectangle smaller than this in either direction is dropped.
inline constexpr int kMinZoomExtent = 21;

// The video surface: Devlink draws into its sink (the window handle goes in
// the start block). It takes the mouse only in notify style, which the pane
// gives it while its player is maximised (area zoom).
class CMyStatic : public ui::Wnd {
public:
    explicit CMyStatic(CVideoPlayer& player) : m_player(player) {}
    bool Create(ui::WindowHandle parent);
    void CancelAreaZoom();
    bool IsZoomed() const { return m_zoomed != 0; }
    ui::WidgetVideoSink* Sink() const { return m_sink.get(); }
    ui::LResult windowProc(ui::MsgId message, ui::WParam w, ui::LParam l) override;

private:
    void Paint();

    CVideoPlayer& m_player;
    int32_t m_selecting = 0;
    int32_t m_zoomed = 0;
    int32_t m_startX = 0;
    int32_t m_startY = 0;
    std::shared_ptr<ui::WidgetVideoSink> m_sink;
};

// One button of the bar (no window of its own).
class CPlayerButton {
public:
    virtual ~CPlayerButton() = default;
    virtual void Draw(ui::Dc& dc) const;
    ui::Rect Rect() const { return {x, y, x + width, y + height}; }

    int32_t pressed = 0;
    int32_t enabled = 1;
    int32_t hover = 0;
    int32_t checked = 0;
    int32_t x = 0, y = 0, width = 15, height = 15;
    QString tip;
    CPlayerBar* bar = nullptr;
    QImage bitmap;
};

// The 20-pixel bar under the surface: stop/play, record, snapshot, audio
// and talk, and the caption.
class CPlayerBar : public ui::Wnd {
public:
    enum Button { kStop = 0,
                  kRecord = 1,
                  kSnapshot = 2,
                  kAudio = 3,
                  kTalk = 4 };

    explicit CPlayerBar(CVideoPlayer& player) : m_player(player) {}
    bool Create(ui::WindowHandle parent);
    void SetButtonState(int button, int state);
    int ButtonState(int button) const { return m_buttons[size_t(button)].checked; }
    void SetCaption(const QString& caption) { m_caption = caption; }
    const QString& Caption() const { return m_caption; }
    // The record button's action with its tip.
    void ClickRecord();
    const CPlayerButton& ButtonAt(int button) const { return m_buttons[size_t(button)]; }
    ui::LResult windowProc(ui::MsgId message, ui::WParam w, ui::LParam l) override;

private:
    QString TipOf(int button) const;
    void Act(int button);
    void Paint();
    void RepaintButton(int button);
    void MouseMove(ui::Point p);

    CVideoPlayer& m_player;
    std::array<CPlayerButton, 5> m_buttons;
    QString m_caption;
    ui::ToolTipCtrl m_tip;
};

// Accepts devices dragged inside this process (the layer's device drag
// carries the device ID): channels and IP cameras, not in patrol.
class CPlayerDropTarget {
public:
    explicit CPlayerDropTarget(CVideoPlayer& player) : m_player(player) {}
    bool Register();
    // Whether a drag of the device may be dropped (drives the cursor).
    bool CanDrop(uint32_t deviceId) const;
    // The drop: 0x407 to the pane, or message 211 in patrol. True when sent.
    bool Drop(uint32_t deviceId);

private:
    CVideoPlayer& m_player;
};

class CVideoPlayer : public ui::Wnd {
public:
    explicit CVideoPlayer(CVideoPane& pane);
    ~CVideoPlayer() override;

    bool Create(ui::WindowHandle parent, int id);

    void SetDevice(devicemodel::CIDevice* device);
    devicemodel::CIDevice* Device() const { return m_device; }
    devicemodel::CIDevice* LastDevice() const { return m_lastDevice; }
    void ClearDevice() { m_device = nullptr; }
    void ClearLastDevice() { m_lastDevice = nullptr; }
    void UpdateCaption(devicemodel::CIDevice* device);
    void UpdateButtons();
    void LayoutSurface();
    void SetSelected(bool selected);
    bool Selected() const { return m_selected != 0; }
    void ResetDisplay();
    void SetShowPlayBar(bool show);
    void SetDefaultAspect(bool on);
    void SetOwnRatio(uint16_t height, uint16_t width)
    {
        m_ratioHeight = height;
        m_ratioWidth = width;
    }

    // Per-player patrol.
    void StartPlayerPatrol(devicemodel::GroupSlot* group);
    int32_t PatrolPlayerStep(int32_t direction);
    void ResumePlayerPatrol();
    void PausePlayerPatrol();
    void StopPlayerPatrol();
    int32_t PatrolState() const { return m_patrolState; }
    devicemodel::GroupSlot* PatrolGroup() const { return m_patrolGroup; }

    CMyStatic& Surface() { return m_surface; }
    CPlayerBar& Bar() { return m_bar; }
    CPlayerDropTarget& DropTarget() { return m_dropTarget; }
    CVideoPane& Pane() const { return m_pane; }
    // The surface's window handle as the start block keeps it.
    uint32_t SurfaceWindow() const;

    ui::LResult windowProc(ui::MsgId message, ui::WParam w, ui::LParam l) override;
    bool preTranslateMessage(ui::Msg& msg) override;

private:
    void Paint();
    void SendToPane(ui::MsgId message, ui::LParam l);
    void RestartPatrolTimer();
    QString CaptionOf(devicemodel::CIDevice* device) const;

    CVideoPane& m_pane;
    CMyStatic m_surface{*this};
    int32_t m_showPlayBar = 1;
    CPlayerBar m_bar{*this};
    int32_t m_selected = 0;
    CPlayerDropTarget m_dropTarget{*this};
    int32_t m_patrolState = -1;
    devicemodel::GroupSlot* m_patrolGroup = nullptr;
    int32_t m_patrolIndex = -1;
    devicemodel::CIDevice* m_device = nullptr;
    devicemodel::CIDevice* m_lastDevice = nullptr;
    int32_t m_defaultAspect = 0;
    uint16_t m_ratioHeight = 0;
    uint16_t m_ratioWidth = 0;

    friend class CPlayerBar;
};

// "%s %s": the parent's name (or empty) and the device's own.
QString DeviceCaption(devicemodel::CIDevice* device);

}  // namespace client
