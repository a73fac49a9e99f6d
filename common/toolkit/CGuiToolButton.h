#pragma once
// A flat button drawn by the program that lights up while the mouse is
// over it: the hot state is set by a move inside the button (while its
// top-level window is active and enabled) and cleared by a 50 ms check of
// the pointer once it has left. A tool tip can be attached. Derived
// classes draw the face (drawItem). GUI thread only.
//
// WM_SETFONT takes the LogFont pointed to by wParam (a copy is kept).

#include <QString>
#include <memory>

#include "toolkit/GuiDrawLayer.h"
#include "ui/Dc.h"
#include "ui/OwnerDrawButton.h"

namespace ui {
class ToolTipCtrl;
}

class CGuiToolButton : public ui::OwnerDrawButton {
public:
    CGuiToolButton();
    ~CGuiToolButton() override;

    virtual const char* GetRuntimeClassName() const { return "CGuiToolButton"; }

    // Stores the drawing style and whether the face is transparent, and repaints.
    void SetStyle(int style, bool transparent = true);
    // The caption and its extent in the button's font (width less 7).
    void SetCaption(const QString& text);
    // An empty text switches the tip off.
    void SetToolTip(const QString& text);
    bool IsHot() const { return m_bHot; }

    bool preTranslateMessage(ui::Msg& msg) override;
    ui::LResult windowProc(ui::MsgId message, ui::WParam w, ui::LParam l) override;

    int m_nStyle = GuiDrawLayer::kStyleClassic;
    bool m_bTransparent = true;
    std::unique_ptr<ui::ToolTipCtrl> m_toolTip;
    QString m_strCaption;
    ui::Size m_sizeText;  // the caption's extent, its width less 7
    ui::ColorRef m_crFace;
    bool m_bHot = false;
    ui::ColorRef m_crText = 0;
    ui::LogFont m_font;

protected:
    static constexpr std::uintptr_t kHoverTimer = 1;
    static constexpr unsigned kHoverCheck_ms = 50;
    // Clears the hot state and repaints the button and what lies under it.
    void leaveHot();
    void repaintWithParent();
};
