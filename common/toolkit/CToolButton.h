#pragma once
// A small picture button that a window draws inside itself (the tab
// window's "open all video" and "close all video"): sunken while pressed,
// raised while hot, the skin picture stretched over it. GUI thread only.

#include <QString>

#include "toolkit/ImageFile.h"
#include "ui/Dc.h"

class CToolButton {
public:
    CToolButton();
    virtual ~CToolButton();

    virtual void Draw(ui::Dc& dc);

    bool m_bPressed = false;
    bool m_bHot = false;
    ImageHolder m_pImage;
    ui::Rect m_rc{0, 0, 14, 14};  // in the holder's client coordinates
    QString m_strTip;
};
