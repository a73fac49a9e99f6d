#include "ui/WidgetVideoSink.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QWidget>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" {
#include <libswscale/swscale.h>
}

#include "ui/Dc.h"
#include "ui/WindowRegistry.h"
#include "ui/Wnd.h"

namespace ui {
namespace {

struct SwsFree {
    void operator()(SwsContext* c) const { sws_freeContext(c); }
};
// Each presenting thread keeps the scaler of its last geometry, and what its
// colour tables were last built for.
thread_local std::unique_ptr<SwsContext, SwsFree> t_scaler;
struct ScalerSetup {
    int srcWidth = 0, srcHeight = 0, dstWidth = 0, dstHeight = 0;
    AVPixelFormat format = AV_PIX_FMT_NONE;
    bool fullRange = false;
    bool operator==(const ScalerSetup&) const = default;
};
thread_local ScalerSetup t_setup;

std::atomic<std::uint64_t> g_presented{0};
std::atomic<std::uint64_t> g_shown{0};
// Width in the high half, height in the low one.
std::atomic<std::uint64_t> g_lastPresented{0};

// A BGRA picture's part at its own size: its rows copied with the unused
// fourth byte made opaque, as the scaler would convert it (which takes it
// many times longer).
QImage opaqueCopy(const video::Frame& f, const QRect& part)
{
    QImage out(part.size(), QImage::Format_RGB32);
    if (out.isNull()) return {};
    for (int y = 0; y < part.height(); ++y) {
        const std::uint8_t* row = f.planes[0] + static_cast<std::ptrdiff_t>(part.top() + y) * f.strides[0] + part.left() * 4;
        auto* to = reinterpret_cast<std::uint32_t*>(out.scanLine(y));
        for (int x = 0; x < part.width(); ++x) {
            std::uint32_t pixel;
            std::memcpy(&pixel, row + 4 * x, sizeof pixel);
            to[x] = pixel | 0xFF000000u;  // B, G, R, A in memory: 0xAARRGGBB
        }
    }
    return out;
}

// An opaque BGRA picture's part at its own size without a copy: the image
// shows the frame's memory (frames are never written once presented) and
// holds the frame's storage while it lives.
QImage shownAsItIs(const video::Frame& f, const QRect& part)
{
    const std::uint8_t* first = f.planes[0] + static_cast<std::ptrdiff_t>(part.top()) * f.strides[0] + part.left() * 4;
    auto* hold = new std::shared_ptr<const void>(f.storage);
    return QImage(
        first, part.width(), part.height(), f.strides[0], QImage::Format_RGB32,
        [](void* p) { delete static_cast<std::shared_ptr<const void>*>(p); }, hold);
}

}  // namespace

QImage WidgetVideoSink::toImage(const video::Frame& f, QSize size)
{
    if (f.width <= 0 || f.height <= 0 || f.planes[0] == nullptr) return {};
    const bool planar = f.format != video::PixelFormat::BGRA32;
    QRect part(0, 0, f.width, f.height);
    if (!f.source.isEmpty()) {
        part = QRect(f.source.left, f.source.top, f.source.right - f.source.left, f.source.bottom - f.source.top)
                   .intersected(part);
        if (planar) part.moveTopLeft(QPoint(part.left() & ~1, part.top() & ~1));  // on whole chroma samples
        if (part.isEmpty()) return {};
    }
    if (size.isEmpty()) size = part.size();
    if (!planar && size == part.size()) return f.opaque && f.storage ? shownAsItIs(f, part) : opaqueCopy(f, part);

    // The planes of the part: Y, U, V (or BGRA alone), their strides, and
    // per plane the bytes of a row and the rows per two luma rows.
    const std::uint8_t* src[4] = {};
    int srcStride[4] = {};
    int rowBytes[3] = {};
    int vertical[3] = {2, 1, 1};
    int planes = 3;
    AVPixelFormat srcFormat = AV_PIX_FMT_YUV420P;
    if (planar) {
        const bool yv12 = f.format == video::PixelFormat::YV12;
        const int order[3] = {0, yv12 ? 2 : 1, yv12 ? 1 : 2};
        for (int i = 0; i < 3; ++i) {
            const int p = order[i];
            if (f.planes[p] == nullptr) return {};
            const int shift = i == 0 ? 0 : 1;
            src[i] = f.planes[p] + static_cast<std::ptrdiff_t>(part.top() >> shift) * f.strides[p] +
                     (part.left() >> shift);
            srcStride[i] = f.strides[p];
            rowBytes[i] = (part.width() + shift) >> shift;
        }
    } else {
        planes = 1;
        vertical[0] = 2;
        srcFormat = AV_PIX_FMT_BGR0;  // the fourth byte is not used
        src[0] = f.planes[0] + static_cast<std::ptrdiff_t>(part.top()) * f.strides[0] + part.left() * 4;
        srcStride[0] = f.strides[0];
        rowBytes[0] = part.width() * 4;
    }

    // The vector converter takes even heights of 4:2:0 pictures only;
    // others would go through the general one, which blends chroma rows. An
    // odd picture is converted with its last row twice, into the spare row
    // when it keeps its size.
    const int height = planar ? (part.height() + 1) & ~1 : part.height();
    const QSize scaled = size == part.size() ? QSize(size.width(), height) : size;

    // B, G, R, A in memory is 0xAARRGGBB on little-endian: Qt's RGB32.
    SwsContext* scaler = sws_getCachedContext(t_scaler.release(), part.width(), height, srcFormat,
                                              scaled.width(), scaled.height(), AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr,
                                              nullptr, nullptr);
    t_scaler.reset(scaler);
    if (!scaler) return {};
    // Pictures of the full (JPEG) range, such as motion JPEG, are converted
    // by that range; building the tables costs, so only when something changed.
    const ScalerSetup setup{part.width(), height, scaled.width(), scaled.height(), srcFormat, planar && f.fullRange};
    if (!(setup == t_setup)) {
        t_setup = {};
        if (planar) {
            const int* bt601 = sws_getCoefficients(SWS_CS_ITU601);
            if (sws_setColorspaceDetails(scaler, bt601, setup.fullRange ? 1 : 0, bt601, 1, 0, 1 << 16, 1 << 16) < 0)
                return {};
        }
        t_setup = setup;
    }
    // The scaler's vector code reads and writes past the end of a row.
    // Output rows are aligned with a spare row after them; the last input
    // rows are scaled from a copy with room after each.
    constexpr int kRoom = 64;
    const int stride = (size.width() * 4 + kRoom - 1) & ~(kRoom - 1);
    auto* pixels = static_cast<uchar*>(std::aligned_alloc(kRoom, static_cast<std::size_t>(stride) * (size.height() + 1)));
    if (!pixels) return {};
    QImage out(
        pixels, size.width(), size.height(), stride, QImage::Format_RGB32, [](void* p) { std::free(p); }, pixels);
    std::uint8_t* dst[4] = {pixels};
    const int dstStride[4] = {stride};

    // Enough last rows that reading past the first slice stays inside the
    // planes: kRoom bytes of each plane follow the first slice's last row.
    int tailPairs = 1;  // pairs of luma rows
    for (int i = 0; i < planes; ++i) {
        const int bytesPerLumaRow = std::max(1, srcStride[i] * vertical[i] / 2);  // a chroma row of 1 byte: 0
        tailPairs = std::max(tailPairs, (kRoom + bytesPerLumaRow - 1) / bytesPerLumaRow);
    }
    const int split = std::max(0, (height - 2 * tailPairs) & ~1);
    if (split > 0) sws_scale(scaler, src, srcStride, 0, split, dst, dstStride);
    std::vector<std::uint8_t> tail;
    const std::uint8_t* tailSrc[4] = {};
    int tailStride[4] = {};
    std::size_t offsets[3] = {};
    for (int i = 0; i < planes; ++i) {
        const int first = split * vertical[i] / 2;
        const int rows = ((height * vertical[i] + 1) / 2) - first;
        const int last = ((part.height() * vertical[i] + 1) / 2) - 1;
        tailStride[i] = rowBytes[i] + kRoom;
        offsets[i] = tail.size();
        tail.resize(tail.size() + static_cast<std::size_t>(tailStride[i]) * rows + kRoom);
        for (int r = 0; r < rows; ++r)
            std::memcpy(&tail[offsets[i] + static_cast<std::size_t>(r) * tailStride[i]],
                        src[i] + static_cast<std::ptrdiff_t>(std::min(first + r, last)) * srcStride[i], static_cast<std::size_t>(rowBytes[i]));
    }
    for (int i = 0; i < planes; ++i) tailSrc[i] = tail.data() + offsets[i];
    sws_scale(scaler, tailSrc, tailStride, split, height - split, dst, dstStride);
    return out;
}

WidgetVideoSink::WidgetVideoSink(WindowHandle window) : window_(window) {}

std::shared_ptr<WidgetVideoSink> WidgetVideoSink::create(const Wnd& window)
{
    std::shared_ptr<WidgetVideoSink> sink(new WidgetVideoSink(window.handle()));
    video::registerSink(toU32(window.handle()), sink);
    return sink;
}

WidgetVideoSink::~WidgetVideoSink()
{
    if (video::findSink(toU32(window_)).get() == nullptr) video::unregisterSink(toU32(window_));
}

void WidgetVideoSink::present(std::shared_ptr<const video::Frame> frame)
{
    if (!frame) return;
    const WindowSnapshot window = WindowRegistry::instance().snapshot(window_);
    QImage image = toImage(*frame, QSize(window.clientRect.width(), window.clientRect.height()));
    if (!image.isNull()) {
        g_presented.fetch_add(1, std::memory_order_relaxed);
        g_lastPresented.store(std::uint64_t(std::uint32_t(image.width())) << 32 | std::uint32_t(image.height()),
                              std::memory_order_relaxed);
    }
    {
        std::lock_guard lock(mutex_);
        image_ = std::move(image);
        ++imageSerial_;
    }
    queueRepaint();
}

bool WidgetVideoSink::redraw()
{
    {
        std::lock_guard lock(mutex_);
        if (image_.isNull()) return false;
    }
    queueRepaint();
    return true;
}

void WidgetVideoSink::clear()
{
    {
        std::lock_guard lock(mutex_);
        image_ = QImage();
        ++imageSerial_;
    }
    queueRepaint();
}

video::SinkGeometry WidgetVideoSink::geometry() const
{
    const WindowSnapshot s = WindowRegistry::instance().snapshot(window_);
    return video::SinkGeometry{s.clientRect.width(), s.clientRect.height(), s.visible};
}

void WidgetVideoSink::queueRepaint()
{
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

WidgetVideoSink::Totals WidgetVideoSink::totals()
{
    const std::uint64_t last = g_lastPresented.load(std::memory_order_relaxed);
    return {g_presented.load(std::memory_order_relaxed), g_shown.load(std::memory_order_relaxed),
            QSize(int(last >> 32), int(std::uint32_t(last)))};
}

QImage WidgetVideoSink::newestImage() const
{
    std::lock_guard lock(mutex_);
    return image_;
}

bool WidgetVideoSink::paint(Dc& dc, const Rect& target)
{
    QImage image;
    std::uint64_t serial = 0;
    {
        std::lock_guard lock(mutex_);
        image = image_;
        serial = imageSerial_;
    }
    if (image.isNull()) return false;
    if (serial != shownSerial_) {
        shownSerial_ = serial;
        g_shown.fetch_add(1, std::memory_order_relaxed);
    }
    QPainter* p = dc.painter();
    const QRect t(target.left, target.top, target.width(), target.height());
    if (t.size() == image.size()) {
        p->drawImage(t.topLeft(), image);
    } else {
        p->save();
        p->setRenderHint(QPainter::SmoothPixmapTransform, true);
        p->drawImage(t, image);
        p->restore();
    }
    return true;
}

}  // namespace ui
