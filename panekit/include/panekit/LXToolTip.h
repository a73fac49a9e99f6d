#pragma once
// LXToolTip: the one tooltip of the process, a small framed box with one
// line of text. TrackPopup() arms it for a control; when the delay ends
// with the pointer still over that control, it shows below the control
// (above it near the screen's bottom), at the pointer's x, kept on the
// screen. A top-most tool window that never takes the focus. It lives
// from the first getInstance() until LXApp::ExitInstance(). GUI thread
// only.

#include <vector>

#include "panekit/LXWindow.h"

class PANEKIT_API LXToolTip : public LXWindow {
public:
    static constexpr std::uintptr_t kShowTimer = 1;

    // The instance, made (and its window created) on first use.
    static LXToolTip* getInstance();
    // Destroys the instance and its window; the next getInstance() makes
    // a new one. LXApp::ExitInstance() calls it.
    static void DestroyInstance();

    ~LXToolTip() override;

    // The tooltip's window on the desktop; 1, or 0 without a window.
    int Create();
    using LXWindow::Create;

    // 0 when the window is registered already, else 1 (a null text is kept empty).
    int AddTool(LXWindow* window, const char16_t* text);
    // 1, also when the window was not registered.
    int DeleteTool(LXWindow* window);
    // The text shown; repaints.
    void SetText(const char16_t* text);
    const LXString& GetText() const { return m_strText; }
    // Arms the tip for the control: after the delay (ms) it shows when the
    // pointer is over the control's window rectangle.
    void TrackPopup(LXWindow* window, int delay);
    // 0 hides the tip and disarms it; else shows it. 1.
    int Show(int showCommand) override;

    int WindowProc(ui::MsgId message, ui::WParam w, ui::LParam l) override;
    virtual int OnPaint();
    void OnTimer(int id);
    int OnSize(unsigned type, int cx, int cy);

private:
    struct Tool {
        LXWindow* window;
        LXString text;
    };
    LXToolTip() = default;

    std::vector<Tool> m_vecTools;
    LXString m_strText;
    LXWindow* m_pTarget = nullptr;
};
