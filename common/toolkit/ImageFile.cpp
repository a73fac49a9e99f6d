#include "toolkit/ImageFile.h"

int LoadImageFile(ImageHolder& holder, const QString& path)
{
    if (holder) return 0;
    // An empty path (no such skin entry) reads no file.
    holder = path.isEmpty() ? QImage() : QImage(path);
    return 1;
}

void DrawImageStretched(const ImageHolder& holder, ui::Dc& dc, int x, int y, int width, int height)
{
    if (!holder || holder->isNull()) return;
    dc.drawImage(ui::Rect{x, y, x + width, y + height}, *holder, ui::Rect{0, 0, holder->width(), holder->height()});
}
