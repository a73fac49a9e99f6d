/*
 * Prints the video sinks' running totals from a repeating timer when an environment variable asks
 * for it.
 */
#include "ui/VideoSinkReport.h"

#include <QCoreApplication>
#include <QTimer>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>

#include "ui/WidgetVideoSink.h"

namespace ui {

void startVideoSinkReport()
{
    const char* asked = std::getenv("TARVO_VIDEO_SINK_REPORT");
    QCoreApplication* app = QCoreApplication::instance();
    if (asked == nullptr || *asked == '\0' || app == nullptr) return;
    // Owned by the application object, which deletes it at its own end.
    auto* timer = new QTimer(app);
    QObject::connect(timer, &QTimer::timeout, [] {
        const WidgetVideoSink::Totals t = WidgetVideoSink::totals();
        std::printf("video-sinks presented %" PRIu64 " shown %" PRIu64 " size %dx%d\n", t.presented, t.shown,
                    t.lastPresented.width(), t.lastPresented.height());
        // Output to a pipe or file is usually block-buffered; the flush delivers each line at
        // once.
        std::fflush(stdout);
    });
    timer->start(1000);
}

}  // namespace ui
