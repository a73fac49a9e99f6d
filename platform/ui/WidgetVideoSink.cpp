#include "ui/WidgetVideoSink.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QWidget>
#include <cstdlib>

#include "ui/Dc.h"
#include "ui/WindowRegistry.h"
#include "ui/Wnd.h"
#include "video/Scaler.h"

namespace ui {

QImage WidgetVideoSink::toImage(const video::Frame& f) {
    if (f.width <= 0 || f.height <= 0 || f.planes[0] == nullptr) return {};
    if (f.format == video::PixelFormat::BGRA32) {
        // B, G, R, A in memory is 0xAARRGGBB on little-endian: Qt's RGB32.
        QImage view(f.planes[0], f.width, f.height, f.strides[0], QImage::Format_RGB32);
        return view.copy();
    }
    // Planar pictures are converted with libswscale's vector code, on the
    // presenting thread (one converter per thread), into rows with room
    // behind them.
    thread_local video::Scaler converter;
    const int stride = video::Scaler::PaddedBgraStride(f.width);
    auto* pixels = static_cast<uchar*>(std::aligned_alloc(64, video::Scaler::PaddedBgraBytes(f.width, f.height)));
    if (pixels == nullptr) return {};
    QImage out(pixels, f.width, f.height, stride, QImage::Format_RGB32, [](void* p) { std::free(p); }, pixels);
    if (!converter.ConvertPlanar(f, pixels, stride)) return {};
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
