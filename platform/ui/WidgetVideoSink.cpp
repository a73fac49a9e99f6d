#include "ui/WidgetVideoSink.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QWidget>
#include <algorithm>

#include "ui/Dc.h"
#include "ui/WindowRegistry.h"
#include "ui/Wnd.h"

namespace ui {
namespace {

inline std::uint32_t packRgb(int r, int g, int b) {
    return 0xFF000000u | (static_cast<std::uint32_t>(std::clamp(r, 0, 255)) << 16) |
           (static_cast<std::uint32_t>(std::clamp(g, 0, 255)) << 8) | static_cast<std::uint32_t>(std::clamp(b, 0, 255));
}

// BT.601 limited range to 8-bit RGB.
inline std::uint32_t yuvToRgb(int y, int u, int v) {
    const int c = std::max(0, y - 16) * 298;
    const int d = u - 128;
    const int e = v - 128;
    return packRgb((c + 409 * e + 128) >> 8, (c - 100 * d - 208 * e + 128) >> 8, (c + 516 * d + 128) >> 8);
}

// BT.601 full range (JPEG) to 8-bit RGB.
inline std::uint32_t fullRangeYuvToRgb(int y, int u, int v) {
    const int c = y * 256;
    const int d = u - 128;
    const int e = v - 128;
    return packRgb((c + 359 * e + 128) >> 8, (c - 88 * d - 183 * e + 128) >> 8, (c + 454 * d + 128) >> 8);
}

}  // namespace

QImage WidgetVideoSink::toImage(const video::Frame& f) {
    if (f.width <= 0 || f.height <= 0 || f.planes[0] == nullptr) return {};
    if (f.format == video::PixelFormat::BGRA32) {
        // B, G, R, A in memory is 0xAARRGGBB on little-endian: Qt's RGB32.
        QImage view(f.planes[0], f.width, f.height, f.strides[0], QImage::Format_RGB32);
        return view.copy();
    }
    const bool yv12 = f.format == video::PixelFormat::YV12;
    const std::uint8_t* uPlane = yv12 ? f.planes[2] : f.planes[1];
    const std::uint8_t* vPlane = yv12 ? f.planes[1] : f.planes[2];
    const int uStride = yv12 ? f.strides[2] : f.strides[1];
    const int vStride = yv12 ? f.strides[1] : f.strides[2];
    if (uPlane == nullptr || vPlane == nullptr) return {};
    QImage out(f.width, f.height, QImage::Format_RGB32);
    for (int y = 0; y < f.height; ++y) {
        auto* dst = reinterpret_cast<std::uint32_t*>(out.scanLine(y));
        const std::uint8_t* yRow = f.planes[0] + static_cast<std::ptrdiff_t>(y) * f.strides[0];
        const std::uint8_t* uRow = uPlane + static_cast<std::ptrdiff_t>(y / 2) * uStride;
        const std::uint8_t* vRow = vPlane + static_cast<std::ptrdiff_t>(y / 2) * vStride;
        if (f.fullRange)
            for (int x = 0; x < f.width; ++x) dst[x] = fullRangeYuvToRgb(yRow[x], uRow[x / 2], vRow[x / 2]);
        else
            for (int x = 0; x < f.width; ++x) dst[x] = yuvToRgb(yRow[x], uRow[x / 2], vRow[x / 2]);
    }
    return out;
}

WidgetVideoSink::WidgetVideoSink(WindowHandle window) : window_(window) {}

std::shared_ptr<WidgetVideoSink> WidgetVideoSink::create(const Wnd& window) {
    std::shared_ptr<WidgetVideoSink> sink(new WidgetVideoSink(window.handle()));
    video::registerSink(toU32(window.handle()), sink);
    return sink;
}

WidgetVideoSink::~WidgetVideoSink() {
    if (video::findSink(toU32(window_)).get() == nullptr) video::unregisterSink(toU32(window_));
}

void WidgetVideoSink::present(std::shared_ptr<const video::Frame> frame) {
    if (!frame) return;
    QImage image = toImage(*frame);
    const auto& s = frame->source;
    const QRect source = s.isEmpty() ? QRect() : QRect(s.left, s.top, s.right - s.left, s.bottom - s.top);
    {
        std::lock_guard lock(mutex_);
        image_ = std::move(image);
        source_ = source;
    }
    queueRepaint();
}

bool WidgetVideoSink::redraw() {
    {
        std::lock_guard lock(mutex_);
        if (image_.isNull()) return false;
    }
    queueRepaint();
    return true;
}

void WidgetVideoSink::clear() {
    {
        std::lock_guard lock(mutex_);
        image_ = QImage();
    }
    queueRepaint();
}

video::SinkGeometry WidgetVideoSink::geometry() const {
    const WindowSnapshot s = WindowRegistry::instance().snapshot(window_);
    return video::SinkGeometry{s.clientRect.width(), s.clientRect.height(), s.visible};
}

void WidgetVideoSink::queueRepaint() {
    if (repaintQueued_.exchange(true)) return;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) {
        repaintQueued_ = false;
        return;
    }
    std::weak_ptr<WidgetVideoSink> weak = weak_from_this();
    QMetaObject::invokeMethod(
        app,
        [weak] {
            auto self = weak.lock();
            if (!self) return;
            self->repaintQueued_ = false;
            if (QWidget* w = WindowRegistry::instance().widget(self->window_)) w->update();
        },
        Qt::QueuedConnection);
}

QImage WidgetVideoSink::newestImage() const {
    std::lock_guard lock(mutex_);
    return image_;
}

bool WidgetVideoSink::paint(Dc& dc, const Rect& target) {
    QImage image;
    QRect source;
    {
        std::lock_guard lock(mutex_);
        image = image_;
        source = source_;
    }
    if (image.isNull()) return false;
    if (source.isEmpty()) source = image.rect();
    QPainter* p = dc.painter();
    const QRect t(target.left, target.top, target.width(), target.height());
    if (t.size() == source.size()) {
        p->drawImage(t.topLeft(), image, source);
    } else {
        p->save();
        p->setRenderHint(QPainter::SmoothPixmapTransform, true);
        p->drawImage(t, image, source);
        p->restore();
    }
    return true;
}

}  // namespace ui
