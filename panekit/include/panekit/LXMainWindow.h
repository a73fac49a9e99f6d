#pragma once
// LXMainWindow: the program's skinned main window. It keeps a Windows
// frame of its own (the window layer draws it in place of the window
// manager's, with the hit codes, so a caption press moves the window and
// an edge press sizes it) and paints over it on every non-client paint: a
// frame line, a white caption band with the icon, the title and the
// minimise, maximise (restore) and close boxes, driven by the non-client
// mouse messages. Closing it ends the program's message loop with 0.
// GUI thread only.

#include <memory>

#include "panekit/LXSizeBox.h"
#include "panekit/LXWindow.h"
#include "panekit/LXWindowShadow.h"

class PANEKIT_API LXMainWindow : public LXWindow, public LXSizeBox {
public:
    enum Box { NoBox = 0,
               MinimizeBox = 2,
               MaximizeBox = 3,
               CloseBox = 5 };

    LXMainWindow() = default;
    ~LXMainWindow() override;

    // A window of the class "LXMainWindow": WS_OVERLAPPEDWINDOW and
    // WS_CLIPCHILDREN, no text, a default place. 1, or 0.
    int Create();
    int WindowProc(ui::MsgId message, ui::WParam w, ui::LParam l) override;

    // Paints frame, caption and boxes into a context of the window's size.
    int NcPaint(LXDC* dc, LXRect r, bool unused = false);
    // Repaints the non-client area.
    void SetDlgZone();

    const LXRect& GetCloseBox() const { return closeBox_; }  // window coordinates
    const LXRect& GetMaxBox() const { return maxBox_; }
    const LXRect& GetMinBox() const { return minBox_; }
    int GetCaptionHeight() const { return captionHeight_; }
    int GetFrameWidth() const { return frameWidth_; }
    int GetFrameHeight() const { return frameHeight_; }
    LXWindowShadow* GetShadow() const { return shadowWindow_.get(); }

protected:
    void Zoom();
    void InitSysBox(const LXRect& windowRect);
    int OnCreate();
    void OnSize();
    void OnMove();
    void OnPaint();
    int OnNcPaint();
    void OnNcActivate(bool active);
    void OnNcMouseMove(LXPoint screen);
    void OnNcLButtonDown();
    void OnNcLButtonUp();

private:
    using LXWindow::Create;
    int boxAt(LXPoint inWindow) const;

    std::unique_ptr<LXWindowShadow> shadowWindow_;
    int hover_ = NoBox;
    int pressed_ = NoBox;
    int borderW_ = 0;
    int borderH_ = 0;
    int frameWidth_ = 6;
    int frameHeight_ = 6;
    int captionHeight_ = 0;
    int boxWidth_ = 0;
    int boxHeight_ = 0;
    LXRect closeBox_, maxBox_, minBox_;
    bool noMaximize_ = false;
    bool noMinimize_ = false;
    bool ncPressed_ = false;
    bool zoomed_ = false;
};
