#pragma once
// A single-file playback window (dialog 135): a video area (CVideoWnd,
// control 1005) over a one-line title strip (control 1004) showing the
// path of the file that plays. Its owner creates up to four, gives each its
// index and drives them (open, play or pause, stop, reopen, snapshot); the
// window reports clicks to its parent (1044 selected, 1045 double-clicked),
// plays files dropped on it, forwards record paths dragged onto its video
// area (1334, see CPlayerDropTarget) and offers an owner-drawn context menu
// (menu 185, CXPMenu).
//
// Rewind3 and Rewind2 share the class; Options holds where they differ.
// GUI thread only; Devlink draws into the video area from its own thread.

#include <QString>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "playback/windows/CPlayerDropTarget.h"
#include "playback/windows/CVideoWnd.h"
#include "playback/windows/CXPMenu.h"
#include "ui/Dialog.h"
#include "ui/Menu.h"

// What the window asks of its owner for its menu commands.
class IImageDlgOwner {
public:
    virtual ~IImageDlgOwner() = default;
    // 32820 "开启播放".
    virtual void TogglePanePlay(class CImageDlg& window) = 0;
    // 32821 "停止播放".
    virtual void StopPane(CImageDlg& window) = 0;
    // 32822 "停止所有播放".
    virtual void StopAllPanes() = 0;
    // 32823 "全屏显示" and its check mark.
    virtual void ToggleFullScreen() = 0;
    virtual bool IsFullScreen() const = 0;
};

class CImageDlg : public ui::Dialog {
public:
    static constexpr int kTemplateId = 135;
    static constexpr int kTitleId = 1004;
    static constexpr int kVideoId = 1005;
    static constexpr int kMenuId = 185;
    static constexpr unsigned kCmdPlay = 32820;
    static constexpr unsigned kCmdStop = 32821;
    static constexpr unsigned kCmdStopAll = 32822;
    static constexpr unsigned kCmdFullScreen = 32823;

    struct Options {
        // Rewind2 keeps a file whose total time is 0 open.
        bool acceptZeroLength = false;
    };

    CImageDlg();
    explicit CImageDlg(Options options);
    ~CImageDlg() override;

    // Creates and shows the window as a child of `parent` with its index.
    bool Create(ui::WindowHandle parent, int index, IImageDlgOwner* owner);

    // The owner's windows and the current one, shared by all windows.
    static void SetWindowList(std::span<CImageDlg* const> windows);
    static int CurrentIndex() { return s_current; }

    // Plays the file: 1, or 0 for an empty, too long or unplayable path.
    int OpenPath(const QString& path);
    // Toggle 0: closes what is open and opens the path. Toggle 1: opens
    // the path when nothing is open (1), pauses a playing file (2) or
    // continues a paused one (1).
    int PlayPause(const QString& path, bool toggle);
    // Plays the remembered path again from its start; 0 without one.
    int OpenFile();
    void Stop();
    void Close();
    // A snapshot of the open file under the folder, with the operator's
    // message; nothing without a file.
    void Snapshot(const std::string& captureFolder);
    // Menu 185 translated, its first pop-up without "停止播放" while the
    // window is stopped, else without "开启播放".
    std::unique_ptr<ui::Menu> BuildContextMenu() const;

    int m_index = -1;
    std::intptr_t m_handle = 0;
    bool m_bStopped = false;
    bool m_bPaused = false;
    bool m_bPlaying = false;
    bool m_bAudio = false;
    bool m_bStep = false;
    int m_totalTime = 0;
    QString m_path;
    int m_speed = 0;
    CVideoWnd m_video;

    ui::LResult windowProc(ui::MsgId message, ui::WParam w, ui::LParam l) override;
    bool preTranslateMessage(ui::Msg& msg) override;

protected:
    bool onInitDialog() override;
    bool onCommand(ui::WParam w, ui::LParam l) override;

private:
    class TitleStrip : public ui::Wnd {
    public:
        ui::LResult windowProc(ui::MsgId message, ui::WParam w, ui::LParam l) override;
    };

    // Opens the path into the video area; the handle, or 0.
    std::intptr_t OpenIntoVideo(const QString& path);
    void Select();
    void RepaintIfEmpty() const;
    void ShowContextMenu(ui::Point client);
    void SetTitle(const QString& text);

    const Options m_options;
    IImageDlgOwner* m_owner = nullptr;
    TitleStrip m_title;
    CPlayerDropTarget m_dropTarget;
    CXPMenu* m_contextMenu = nullptr;  // the owner-drawn context menu while it is open

    static std::span<CImageDlg* const> s_windows;
    static int s_current;
};
