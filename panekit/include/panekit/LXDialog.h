#pragma once
// LXDialog: a dialog template of the program (resources/<program>/dialogs/,
// run by a ui::Dialog) shown as a skinned window: no window manager's
// frame; a painted caption band with the icon, the title and the
// minimise, maximise (restore) and close boxes; a one-pixel frame in the
// accent colour while active; dragging by the caption, resizing by the
// border zone when resizable, zooming to the work area; an optional drop
// shadow. Each standard child is adopted by the framework's control of its
// class (the table RegisterControlClass() fills; classes without one are
// left alone) unless DoDataExchange() bound it to a control of the dialog's
// own. GUI thread only.

#include <functional>
#include <map>
#include <memory>

#include "panekit/LXSizeBox.h"
#include "panekit/LXWindow.h"
#include "panekit/LXWindowShadow.h"

namespace ui {
class Dialog;
}

// The controls of a dialog by child window: the ones the skinning made
// (owned) and the ones the dialog bound (not owned).
class PANEKIT_API LXDataExchange {
public:
    LXDataExchange() = default;
    virtual ~LXDataExchange() { Clear(); }
    LXDataExchange(const LXDataExchange&) = delete;
    LXDataExchange& operator=(const LXDataExchange&) = delete;

    // Deletes the adopted controls and forgets the bound ones.
    void Clear();
    // A handle already bound keeps its first object.
    void Bind(ui::WindowHandle child, LXWindow* control);
    void Adopt(ui::WindowHandle child, std::unique_ptr<LXWindow> control);
    LXWindow* Adopted(ui::WindowHandle child) const;
    LXWindow* Bound(ui::WindowHandle child) const;

private:
    std::map<ui::WindowHandle, std::unique_ptr<LXWindow>> adopted_;
    std::map<ui::WindowHandle, LXWindow*> bound_;
};

class PANEKIT_API LXDialog : public LXWindow, public LXSizeBox {
public:
    // Caption boxes: what the mouse is over or pressed.
    enum Box { NoBox = 0,
               MinimizeBox = 2,
               MaximizeBox = 3,
               CloseBox = 5 };
    // Makes the framework's control for a child of the class with the style.
    using ControlFactory = std::function<std::unique_ptr<LXWindow>(std::uint32_t style)>;

    // The framework's controls by Windows class name ("Button", "Edit",
    // "ComboBox", "Static", "ListBox", "SysListView32",
    // "msctls_progress32"); filled by the control families.
    static void RegisterControlClass(const QString& className, ControlFactory factory);

    LXDialog();
    ~LXDialog() override;

    // Runs the template of the program modally; the value given to
    // EndDialog() (IDCANCEL from the close box), -1 for a missing template.
    int DoModal(int templateId, LXWindow* parent);
    // Modeless; false when the dialog has a window or the template is missing.
    bool Create(int templateId, LXWindow* parent);
    void EndDialog(int result);
    int Show(int showCommand) override;

    int WindowProc(ui::MsgId message, ui::WParam w, ui::LParam l) override;
    virtual int OnInitDialog();
    // Paints the whole client area.
    virtual void PaintDC(LXDC* dc, LXRect r);
    virtual void DoDataExchange(LXDataExchange* exchange) { (void)exchange; }

    // Binds the child with the ID to the object (see DoDataExchange()).
    void Control(LXDataExchange* exchange, int id, LXWindow& object);
    LXDataExchange* GetDataExchange() { return exchange_.get(); }
    // The adopted control of the child, else the bound one, else null.
    LXWindow* GetDlgItem(int id) const;

    // For a WM_NCCALCSIZE handler of a derived dialog (the dialog installs
    // none): frame width and height become 1, and the proposed rectangle
    // (rgrc[0] with wParam 1, else the ui::Rect lParam points to) shrinks by
    // 1 at the left, 30 at the top and the frame at the right and bottom;
    // with wParam 1 the result goes to rgrc[2]. 0: the layer keeps no
    // last-error value.
    int ProcNCCalcSize(ui::MsgId message, ui::WParam w, ui::LParam l);

    int GetCaptionHeight() const { return captionHeight_; }
    void SetCaptionHeight(int height) { captionHeight_ = height; }
    int GetFrameWidth() const { return frameWidth_; }
    int GetFrameHeight() const { return frameHeight_; }
    int GetBorderWidth() const { return borderW_; }
    int GetBorderHeight() const { return borderH_; }
    const LXRect& GetCloseBox() const { return closeBox_; }
    const LXRect& GetMaxBox() const { return maxBox_; }
    const LXRect& GetMinBox() const { return minBox_; }
    bool IsZoomedIn() const { return zoomed_; }
    LXWindowShadow* GetShadow() const { return shadowWindow_.get(); }

protected:
    ui::LResult windowProc(ui::MsgId message, ui::WParam w, ui::LParam l) override;

    void Zoom();
    void InitSysBox(const LXRect& r);
    void DrawCloseRect(LXDC* dc, const LXRect& r, int state);
    void DrawMaxRect(LXDC* dc, const LXRect& r, int state);
    void DrawMinRect(LXDC* dc, const LXRect& r, int state);

    void OnSize();
    void OnMove();
    int OnPaint();
    int OnNcActivate(bool active);
    void OnMouseMove(LXPoint p);
    int OnMouseLeave();
    void OnLButtonDown(LXPoint p);
    void OnLButtonUp(LXPoint p);
    void OnLButtonDBclick(LXPoint p);
    int OnSetCursor();

private:
    using LXWindow::Create;
    class Host;
    friend class Host;
    void hostReady();
    void skinChild(ui::WindowHandle child);
    // A template combo box gives way to an LXComboBox with its rows.
    void replaceCombo(ui::WindowHandle child);
    int boxAt(LXPoint p) const;
    bool inCaptionDragArea(LXPoint p, int box) const;
    void invalidateBoxes() const;

    std::unique_ptr<Host> host_;
    std::unique_ptr<LXWindowShadow> shadowWindow_;
    std::unique_ptr<LXDataExchange> exchange_;
    bool modal_ = false;
    int hover_ = NoBox;
    int pressed_ = NoBox;
    int borderW_ = 0;  // the painted frame
    int borderH_ = 0;
    int frameWidth_ = 0;
    int frameHeight_ = 0;
    int captionHeight_ = 0;
    int closeWidth_ = 0, closeHeight_ = 0, maxWidth_ = 0, maxHeight_ = 0, minWidth_ = 0, minHeight_ = 0;
    LXRect closeBox_, maxBox_, minBox_;
    bool noMaximize_ = false;
    bool noMinimize_ = false;
    bool dragSizing_ = false;
    bool zoomed_ = false;
    LXRect restoreRect_;
};
