#pragma once
// A caption in a colour: the text centred at the top of the window, drawn
// transparently in textColor with textFont. GUI thread only.

#include <QString>

#include "ui/Dc.h"
#include "ui/Wnd.h"

class CColorStatic : public ui::Wnd {
public:
    ui::LResult windowProc(ui::MsgId message, ui::WParam w, ui::LParam l) override;
    // Sets the text and redraws.
    void SetText(const QString& t);

    ui::ColorRef textColor = ui::rgb(255, 0, 0);
    QString text;
    ui::LogFont textFont;  // made at WM_CREATE: "Arial", 15 pixels, normal weight
};
