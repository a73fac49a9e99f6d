#pragma once
// The shape of a skinned window drawn on a picture of its own size, for
// Wnd::setWindowRgn(). Any thread.

#include <QImage>
#include <QRegion>

#include "ui/UiTypes.h"

namespace ui {

// The picture's rectangle less, in every column, the run of `key` pixels
// from the top edge down to half the height and the run from the bottom
// edge up to half the height: key-coloured corners and edges fall away,
// the key colour inside the picture stays.
QRegion pictureRegion(const QImage& picture, ColorRef key);

}  // namespace ui
