#pragma once
// The login dialog's bitmap button: an owner-drawn button showing the up,
// down, focus or disabled picture for its state, with its text centred
// over the picture (one pixel lower and to the right while pressed), in
// black or white, whichever stands out from the middle of the picture.

#include <QImage>

#include "ui/OwnerDrawButton.h"

class CVQBitmapButton : public ui::OwnerDrawButton {
public:
    // Pictures for the states; a null picture falls back to `up`.
    void LoadBitmaps(const QImage& up, const QImage& down = {}, const QImage& focus = {}, const QImage& disabled = {});

protected:
    bool drawItem(ui::DrawItemInfo& dis) override;

private:
    QImage m_up, m_down, m_focus, m_disabled;
};
