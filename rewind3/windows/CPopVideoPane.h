#pragma once
// The pop-up playback pane (dialog 214): one local record file plays in a
// resizable top-level window with the video on top, the seek bar
// (CPlayPane) below it and a strip of painted buttons at the bottom: play
// or pause, stop, single step, full window, audio, snapshot, speed, with
// the current and total time. A 500 ms timer moves the time and the seek
// bar; the pane stops by itself at the end of the file. The button glyphs
// come from the program's skin pictures 198 and 200 and are drawn by the
// pane itself when a picture is missing.
//
// GUI thread only; Devlink draws into the video area from its own thread.

#include <QImage>
#include <QString>
#include <cstdint>
#include <functional>
#include <string>

#include "playback/windows/CVideoWnd.h"
#include "rewind3/windows/CPlayPane.h"
#include "rewind3/windows/CSpeedCfgDlg.h"
#include "ui/Dialog.h"
#include "ui/ToolTipCtrl.h"

class CPopVideoPane : public ui::Dialog {
public:
    static constexpr int kTemplateId = 214;
    static constexpr int kStripHeight = 30;
    static constexpr int kSeekHeight = 10;
    static constexpr int kButtonWidth = 26;
    static constexpr int kButtonGap = 13;
    static constexpr int kTimeWidth = 80;
    static constexpr unsigned kTimer = 1;
    static constexpr unsigned kTimerInterval_ms = 500;
    static constexpr std::uint32_t kArrowInterval_ms = 200;
    static constexpr int kArrowStep_s = 6;
    // Skin pictures (resources/rewind3/skin): the button glyphs, each
    // kGlyphSize wide at its own left edge, and the play glyph.
    static constexpr int kButtonSkin = 198;
    static constexpr int kPlaySkin = 200;
    static constexpr int kGlyphSize = 26;

    // Button indexes.
    enum Button : int { kNone = -1,
                        kPlay = 0,
                        kStop = 1,
                        kStep = 2,
                        kSpeed = 3,
                        kFull = 4,
                        kAudio = 6,
                        kSnapshot = 7 };

    static constexpr ui::ColorRef kStripColour = ui::rgb(0x7A, 0x7A, 0x7A);
    static constexpr ui::ColorRef kPressedColour = ui::rgb(0xFD, 0x7E, 0x0E);
    static constexpr ui::ColorRef kTextColour = ui::rgb(0x16, 0x16, 0x16);
    static constexpr ui::ColorRef kVideoColour = ui::rgb(0x3C, 0x3C, 0x3C);

    // `captureFolder` gives the folder snapshots go under.
    explicit CPopVideoPane(std::function<std::string()> captureFolder = {});
    ~CPopVideoPane() override;

    // Creates the pane, hidden, owned by `owner`.
    bool Create(ui::WindowHandle owner);
    // Stops what plays and plays the file; on failure only the caption
    // becomes the path.
    void OpenPath(const QString& path);
    void Stop();
    // The action of a button, as its release runs it.
    void RunButton(int button);

    // State the tests read.
    std::intptr_t FileHandle() const { return m_handle; }
    bool IsOpen() const { return m_bOpen; }
    bool IsPaused() const { return m_bPaused; }
    bool IsStepping() const { return m_bStep; }
    bool IsAudioOn() const { return m_bAudio; }
    int Speed() const { return m_speed; }
    QString TimeText() const;
    const ui::Rect& ButtonRect(int button) const;
    const ui::Rect& VideoRect() const { return m_videoRect; }
    CPlayPane& SeekBar() { return m_seekBar; }
    CVideoWnd& VideoArea() { return m_video; }
    CSpeedCfgDlg& SpeedPopup() { return m_speedDlg; }
    const QString& ToolTipText() const { return m_tipText; }

    ui::LResult windowProc(ui::MsgId message, ui::WParam w, ui::LParam l) override;
    bool preTranslateMessage(ui::Msg& msg) override;

protected:
    bool onInitDialog() override;

private:
    void Layout();
    void Paint(ui::Dc& dc);
    void DrawGlyph(ui::Dc& dc, int button) const;
    void DrawOwnGlyph(ui::Dc& dc, int button) const;
    void PauseOrContinue();
    void OnTimer();
    void ArrowSeek(int delta_s);
    void TakeSnapshot();
    void UpdateToolTip(ui::Point client);
    int ButtonAt(ui::Point client) const;
    void RepaintButton(int button) const;

    std::function<std::string()> m_captureFolder;
    CVideoWnd m_video;
    CPlayPane m_seekBar;
    CSpeedCfgDlg m_speedDlg;
    ui::ToolTipCtrl m_toolTip;
    QString m_tipText;
    // The skin's glyphs, loaded with the window; a null picture leaves its
    // glyphs to DrawOwnGlyph.
    QImage m_buttonSkin;
    QImage m_playSkin;

    std::intptr_t m_handle = 0;
    bool m_bOpen = false;
    bool m_bAudio = false;
    bool m_bStep = false;
    bool m_bPaused = false;
    int m_speed = 0;
    int m_current = 0;  // seconds
    int m_total = 0;
    int m_pressed = kNone;
    int m_hovered = kNone;
    bool m_bPressed = false;
    QString m_path;
    std::uint32_t m_lastArrow_ms = 0;
    bool m_arrowSeen = false;
    int m_pendingSeek = 0;  // hundredths of a second; 0 none

    ui::Rect m_videoRect;
    ui::Rect m_timeRect;
    ui::Rect m_buttons[8]{};
};
