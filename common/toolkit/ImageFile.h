#pragma once
// Pictures loaded from files and drawn stretched, for skin images that are
// drawn at any size (the tab window's buttons). GUI thread only.

#include <QImage>
#include <QString>
#include <optional>

#include "ui/Dc.h"

// Empty until a file was loaded into it; then it holds the picture, which is
// null when the path is empty or the file could not be read.
using ImageHolder = std::optional<QImage>;

// Loads the file into an empty holder and returns 1; a holder that already
// holds a picture keeps it and the result is 0.
int LoadImageFile(ImageHolder& holder, const QString& path);

// Draws the whole picture stretched into the rectangle; an empty holder or
// a null picture draws nothing.
void DrawImageStretched(const ImageHolder& holder, ui::Dc& dc, int x, int y, int width, int height);
