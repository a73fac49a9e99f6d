/*
 * Keeps a list of rectangles and shows them as one combined region in a single overlay widget.
 * Toggling or clearing changes the list, then the region is rebuilt from the whole list, so
 * nothing is undone on screen piece by piece. The overlay is made when there is first something to
 * show and hidden, not deleted, when nothing is left.
 */
#include "ui/Tracker.h"

#include <QPainter>
#include <QRegion>
#include <QWidget>
#include <algorithm>

#include "ui/WindowRegistry.h"

namespace ui {
namespace {

QRect toQRect(const Rect& r) { return QRect(r.left, r.top, r.width(), r.height()); }

// A frame is the rectangle minus its deflated copy: {0, 0, 10, 10} with thickness 2 loses {2, 2,
// 8, 8}. With thickness 5 the inner part is empty and the whole rectangle is filled.
QRegion shapeRegion(const Tracker::Shape& s)
{
    QRegion outer(toQRect(s.rect));
    if (s.thickness <= 0) return outer;
    Rect inner = s.rect;
    inner.deflate(s.thickness, s.thickness);
    return inner.isEmpty() ? outer : outer.subtracted(QRegion(toQRect(inner)));
}

// Paints the halftone over its region (widget coordinates).
class Overlay : public QWidget {
public:
    using QWidget::QWidget;
    QRegion region;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setClipRegion(region);
        p.fillRect(rect(), QBrush(Qt::black, Qt::Dense4Pattern));
    }
};

}  // namespace

Tracker::Tracker() = default;

Tracker::Tracker(WindowHandle window) : window_(window) {}

// An overlay over a window is a child of its host and may have been deleted with it; the QPointer
// is then null, and deleting null does nothing.
Tracker::~Tracker() { delete overlay_.data(); }

void Tracker::toggle(const Rect& r, int thickness)
{
    const Shape shape{r, thickness};
    if (auto it = std::find(shapes_.begin(), shapes_.end(), shape); it != shapes_.end()) shapes_.erase(it);
    else shapes_.push_back(shape);
    repaint();
}

void Tracker::clear()
{
    shapes_.clear();
    repaint();
}

std::vector<Rect> Tracker::rects() const
{
    std::vector<Rect> out;
    for (const Shape& s : shapes_) out.push_back(s.rect);
    return out;
}

void Tracker::repaint()
{
    QRegion screen;
    // A pixel shows when an odd number of shapes cover it, so the region can be empty while
    // shapes_ is not.
    for (const Shape& s : shapes_) screen = screen.xored(shapeRegion(s));
    if (screen.isEmpty()) {
        if (overlay_) overlay_->hide();
        return;
    }
    QWidget* host = nullptr;
    if (window_ != WindowHandle::None) {
        host = WindowRegistry::instance().widget(window_);
        if (!host) return;  // the window is gone: nothing to draw on
    }
    auto* overlay = static_cast<Overlay*>(overlay_.data());
    if (!overlay) {
        if (host) {
            overlay = new Overlay(host);
        } else {
            // The tool-tip kind: shown without being activated (also on
            // platforms that activate every other window they show) and
            // above other windows, outside the window manager's care.
            overlay = new Overlay(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                                               Qt::WindowDoesNotAcceptFocus | Qt::WindowTransparentForInput);
            overlay->setAttribute(Qt::WA_ShowWithoutActivating);
        }
        overlay->setAttribute(Qt::WA_TransparentForMouseEvents);
        overlay_ = overlay;
    }
    if (host) {
        overlay->setGeometry(host->rect());
        // From screen to overlay coordinates: with the host at (100, 50), a left edge at 120
        // becomes 20.
        overlay->region = screen.translated(-host->mapToGlobal(QPoint(0, 0)));
        overlay->raise();  // above children made since it was last shown
    } else {
        const QRect bounds = screen.boundingRect();
        overlay->setGeometry(bounds);
        overlay->region = screen.translated(-bounds.topLeft());
        // The mask cuts the window to the shapes, so the gaps inside the bounding box stay
        // uncovered.
        overlay->setMask(overlay->region);
    }
    overlay->show();
    overlay->update();
}

}  // namespace ui
