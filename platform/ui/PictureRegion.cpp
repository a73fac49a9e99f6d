/*
 * Scans a picture column by column for the rows left after trimming the key colour from both ends,
 * and joins equal neighbours into rectangles. In a column 10 high with key pixels in rows 0 to 2
 * and 9, rows 3 to 8 stay; a column all of key keeps none.
 */
#include "ui/PictureRegion.h"

#include <algorithm>
#include <utility>

namespace ui {

QRegion pictureRegion(const QImage& picture, ColorRef key)
{
    const QImage image = picture.convertToFormat(QImage::Format_RGB32);
    const QRgb cut = qRgb(getRValue(key), getGValue(key), getBValue(key));
    const int height = image.height();
    const int half = height / 2;
    // The rows a column keeps, [top, bottom); neighbouring columns that keep
    // the same rows make one rectangle.
    auto kept = [&](int x) {
        int top = 0;
        while (top < half && image.pixel(x, top) == cut) ++top;
        int bottom = height;
        while (bottom > half && image.pixel(x, bottom - 1) == cut) --bottom;
        return std::pair{top, std::max(top, bottom)};
    };
    QRegion region;
    int start = 0;
    std::pair<int, int> rows = image.width() > 0 ? kept(0) : std::pair{0, 0};
    for (int x = 1; x <= image.width(); ++x) {
        // The pair -1,-1 matches no real column, so the last run is always added.
        const std::pair<int, int> next = x < image.width() ? kept(x) : std::pair{-1, -1};
        if (next == rows) continue;
        if (rows.second > rows.first) region += QRect(start, rows.first, x - start, rows.second - rows.first);
        start = x;
        rows = next;
    }
    return region;
}

}  // namespace ui
