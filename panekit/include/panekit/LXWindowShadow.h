#pragma once
// LXWindowShadow: a soft shadow around a skinned window - a layered tool
// window owned by it, 10 pixels larger on every side, whose region is only
// the ring outside the owner (or, offset, a band 5 pixels to the right and
// below). Clicks on it go to the owner. Without a compositing manager (the
// offscreen platform, a bare X server) it paints its picture but is not
// shown, as a translucent window would show over black there.
// LXShadowBorder paints an eight-piece frame from the skins into a context.
// GUI thread only.

#include <array>

#include "panekit/LXPicture.h"
#include "panekit/LXWindow.h"

class PANEKIT_API LXWindowShadow : public LXWindow {
public:
    static constexpr int kSurround = 10;
    static constexpr int kOffset = 5;
    static constexpr int kConstantAlpha = 127;

    LXWindowShadow() = default;
    ~LXWindowShadow() override = default;

    // Template 0 only (a plain pop-up); surround 1 rings the owner, 0 is the
    // offset shadow; inset 1 keeps a right and bottom band only. 1, or 0
    // when no window was made (or a template was asked for).
    int Create(int templateId, ui::WindowHandle owner, bool surround, bool inset);
    int Create(int templateId, LXWindow* owner, bool surround, bool inset);
    // Places the shadow for the owner's rectangle (screen coordinates).
    void OnMove(const LXRect& ownerRect);
    int Show(int showCommand) override;

    int WindowProc(ui::MsgId message, ui::WParam w, ui::LParam l) override;
    virtual int OnInitDialog() { return 0; }
    virtual int OnPaint();
    int OnEraseBkgnd() { return 1; }

    // The picture it shows (premultiplied ARGB, the constant alpha aside).
    QImage Picture() const { return layeredImage(); }

protected:
    ui::LResult windowProc(ui::MsgId message, ui::WParam w, ui::LParam l) override;

private:
    using LXWindow::Create;
    void paintShadow();

    bool surround_ = true;
    bool inset_ = false;
    bool painting_ = false;
    LXRect placed_;  // where Create() and OnMove() put the window
    std::array<std::unique_ptr<LXPicture>, 16> pictures_;
};

class PANEKIT_API LXShadowBorder {
public:
    LXShadowBorder() = default;
    ~LXShadowBorder() { Release(); }
    LXShadowBorder(const LXShadowBorder&) = delete;
    LXShadowBorder& operator=(const LXShadowBorder&) = delete;

    int Create();
    void Release();
    // The frame inside {0, 0, width, height} of the rectangle (its left and
    // top are not an offset): corners at their size, edges stretched
    // between them once.
    void Draw(ui::Dc* dc, const LXRect& r) const;
    void Draw(ui::Dc* dc, int l, int t, int r, int b) const { Draw(dc, LXRect(l, t, r, b)); }

private:
    std::array<std::unique_ptr<LXPicture>, 16> pictures_;
};
