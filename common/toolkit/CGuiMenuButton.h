#pragma once
// The button of one menu-bar title: a flat face in the bar's colour that
// lights up under the mouse, with the title text running across or, on a
// bar docked at a side, downwards. A left press is handed to the bar (the
// button hides itself and the bar gets WM_LBUTTONDOWN with wParam its
// control ID + 100 and the screen point in lParam). GUI thread only.

#include "toolkit/CGuiToolButton.h"

class CGuiMenuButton : public CGuiToolButton {
public:
    const char* GetRuntimeClassName() const override { return "CGuiMenuButton"; }

    ui::LResult windowProc(ui::MsgId message, ui::WParam w, ui::LParam l) override;

    bool m_bHorizontal = true;
    // The font of titles that run downwards (the menu bar's vertical font).
    ui::LogFont m_fontVert;

protected:
    bool drawItem(ui::DrawItemInfo& dis) override;
};

// Draws a title downwards from (x, y), the top-right corner of its turned
// text, with the mnemonic underlined; the text's "&" are dropped. Shared
// by the menu bar's lit and pressed titles.
void DrawVerticalTitle(ui::Dc& dc, const QString& text, const ui::LogFont& font, int x, int y);
