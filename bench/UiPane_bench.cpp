// The Client's pane of 72 players on the window layer, beside a plain Qt grid
// of the same build (the anchor). Runs under an X server (scripts/bench
// ui-pane starts Xvfb).
//
// Presenting: a frame holds a pane of 72 players in 9 columns and 8 rows;
// each player is a window with a video surface (a WidgetVideoSink) and a
// bar. Each surface is fed 704x576 I420 frames at 25 frames/s by its own
// thread for --seconds (10). The grid is a QWidget of 72 player widgets,
// each with a surface and a bar, fed the same frames by the same threads
// through a one-slot mailbox and update(), converted and scaled on the
// feeding thread as the sink does. Both stand side by side on the screen;
// they are fed in turns of two seconds so that a busy machine weighs on
// both alike, a pair of turns making a round (5 rounds in 10 s), the first
// to go alternating from round to round. Reported for each: frames fed and
// presented per second (presented: a new frame painted), the GUI thread's
// CPU (utime + stime of /proc/self/task/<tid>/stat) and X round trips per
// second (every reply libxcb waits for).
//
// Re-layout: the pane's resize (the pane places its players in one batch,
// each player its surface and bar) with 218 windows alive (frame, pane, 72 x
// 3), then with 2,000 more, beside the grid's resize with as many widgets,
// the two resized in turns. Five rounds, each resizing with 218 windows,
// then making the 2,000 more, resizing again and dropping them; the first
// to go alternates from round to round. Median and 90th percentile of the
// synchronous resize over all rounds, microseconds.
//
// Goals, one line each over the rounds (median [min-max]), each round's
// pane figure against the grid's of the same round: every frame presented
// (99.5 %); the pane's GUI CPU at most 1.25 times the grid's and no more
// round trips (the pane's per second less the grid's at most 0); re-layout
// flat in the window count (the round's median with 2,218 windows at most
// 1.2 times its median with 218) and within 1.5 times the grid's.

#include <sys/syscall.h>
#include <unistd.h>

#include <QApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchRounds.h"
#include "ui/Dc.h"
#include "ui/DeferWindowPos.h"
#include "ui/WidgetVideoSink.h"
#include "ui/Wnd.h"
#include "ui/testing/XReplyCounter.h"

using namespace ui;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kColumns = 9;
constexpr int kRows = 8;
constexpr int kPlayers = kColumns * kRows;
constexpr int kPictureWidth = 704;
constexpr int kPictureHeight = 576;
constexpr int kFps = 25;
constexpr int kBar = 16;
constexpr int kPaneWidth = 1800;
constexpr int kPaneHeight = 1080;
constexpr int kRelayoutRounds = 5;

// 25 different pictures: a bright bar moving over a grey ramp.
std::vector<std::shared_ptr<const video::Frame>> makePictures()
{
    std::vector<std::shared_ptr<const video::Frame>> out;
    const int w = kPictureWidth, h = kPictureHeight;
    std::vector<std::uint8_t> y(static_cast<std::size_t>(w) * h), u(static_cast<std::size_t>(w / 2) * (h / 2)),
        v(u.size());
    for (int n = 0; n < kFps; ++n) {
        for (int row = 0; row < h; ++row)
            for (int x = 0; x < w; ++x) {
                const bool bar = (x - n * w / kFps + w) % w < 40;
                y[static_cast<std::size_t>(row) * w + x] = static_cast<std::uint8_t>(bar ? 235 : 16 + (x + row) % 200);
            }
        for (std::size_t i = 0; i < u.size(); ++i) {
            u[i] = static_cast<std::uint8_t>(90 + n * 4);
            v[i] = static_cast<std::uint8_t>(200 - n * 3);
        }
        out.push_back(video::Frame::planar(video::PixelFormat::I420, w, h, {y.data(), u.data(), v.data()},
                                           {w, w / 2, w / 2}));
    }
    return out;
}

double threadCpuSeconds(pid_t tid)
{
    std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // Fields after the command, which ends with the last ')': state is field 3, utime 14, stime 15.
    std::istringstream rest(text.substr(text.rfind(')') + 2));
    std::string field;
    double ticks = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i)
        if (i >= 14) ticks += std::stod(field);
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Runs the event loop for ms, sleeping while nothing is to be done.
void runEvents(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

struct Counts {
    std::atomic<long> fed{0};
    long presented = 0;  // GUI thread
};

// ---- The pane on the window layer --------------------------------------

class SurfaceWnd : public Wnd {
public:
    explicit SurfaceWnd(Counts& c) : counts(c) {}
    LResult windowProc(MsgId m, WParam w, LParam l) override
    {
        if (m == WM_ERASEBKGND) return 1;
        if (m == WM_PAINT) {
            Dc* dc = beginPaint();
            if (dc && sink) {
                const qint64 key = sink->newestImage().cacheKey();
                if (!sink->paint(*dc, getClientRect())) {
                    dc->fillSolidRect(getClientRect(), 0);
                } else if (key != shownKey) {
                    ++counts.presented;
                    shownKey = key;
                }
            }
            return 0;
        }
        return Wnd::windowProc(m, w, l);
    }
    Counts& counts;
    std::shared_ptr<WidgetVideoSink> sink;
    qint64 shownKey = 0;
};

class BarWnd : public Wnd {
public:
    LResult windowProc(MsgId m, WParam w, LParam l) override
    {
        if (m == WM_ERASEBKGND) return 1;
        if (m == WM_PAINT) {
            if (Dc* dc = beginPaint()) dc->fillSolidRect(getClientRect(), rgb(50, 60, 70));
            return 0;
        }
        return Wnd::windowProc(m, w, l);
    }
};

class PlayerWnd : public Wnd {
public:
    explicit PlayerWnd(Counts& c) : surface(c) {}
    bool make(WindowHandle parent, const Rect& r)
    {
        if (!create("Player", QString(), WS_CHILD | WS_VISIBLE, r, parent) ||
            !surface.create("Surface", QString(), WS_CHILD | WS_VISIBLE, Rect{}, handle()) ||
            !bar.create("Bar", QString(), WS_CHILD | WS_VISIBLE, Rect{}, handle()))
            return false;
        layout();
        return true;
    }
    LResult windowProc(MsgId m, WParam w, LParam l) override
    {
        if (m == WM_SIZE && surface) layout();
        if (m == WM_ERASEBKGND) return 1;
        return Wnd::windowProc(m, w, l);
    }
    void layout()
    {
        const Rect c = getClientRect();
        surface.moveWindow(0, 0, c.width(), std::max(0, c.height() - kBar));
        bar.moveWindow(0, std::max(0, c.height() - kBar), c.width(), kBar);
    }
    SurfaceWnd surface;
    BarWnd bar;
};

class PaneWnd : public Wnd {
public:
    LResult windowProc(MsgId m, WParam w, LParam l) override
    {
        if (m == WM_SIZE) layout(loWord(static_cast<WParam>(l)), hiWord(static_cast<WParam>(l)));
        if (m == WM_ERASEBKGND) return 1;
        return Wnd::windowProc(m, w, l);
    }
    void layout(int cx, int cy)
    {
        DeferWindowPos batch(kPlayers);
        for (int i = 0; i < static_cast<int>(players.size()); ++i) {
            const Rect r = cell(i, cx, cy);
            batch.defer(players[static_cast<std::size_t>(i)]->handle(), WindowHandle::None, r.left, r.top, r.width(),
                        r.height(), SWP_NOZORDER | SWP_NOACTIVATE);
        }
        batch.end();
    }
    static Rect cell(int i, int cx, int cy)
    {
        const int col = i % kColumns, row = i / kColumns;
        return Rect{col * cx / kColumns, row * cy / kRows, (col + 1) * cx / kColumns, (row + 1) * cy / kRows};
    }
    std::vector<std::unique_ptr<PlayerWnd>> players;
};

// ---- The anchor: plain Qt widgets ---------------------------------------

class GridSurface : public QWidget {
public:
    GridSurface(QWidget* parent, Counts& c) : QWidget(parent), counts(c) { setAttribute(Qt::WA_OpaquePaintEvent); }
    // Any thread: the same conversion the sink does, then the mailbox.
    void present(const std::shared_ptr<const video::Frame>& frame)
    {
        QImage image = WidgetVideoSink::toImage(*frame, QSize(width_.load(), height_.load()));
        {
            std::lock_guard lock(mutex);
            pending = std::move(image);
        }
        if (!queued.exchange(true))
            QMetaObject::invokeMethod(
                this,
                [this] {
                    queued = false;
                    update();
                },
                Qt::QueuedConnection);
    }

protected:
    void resizeEvent(QResizeEvent*) override
    {
        width_ = width();
        height_ = height();
    }
    void paintEvent(QPaintEvent*) override
    {
        QImage image;
        {
            std::lock_guard lock(mutex);
            image = pending;
        }
        QPainter p(this);
        if (image.isNull()) {
            p.fillRect(rect(), Qt::black);
            return;
        }
        if (image.size() == size()) {
            p.drawImage(0, 0, image);
        } else {
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            p.drawImage(rect(), image);
        }
        if (image.cacheKey() != shownKey) {
            ++counts.presented;
            shownKey = image.cacheKey();
        }
    }

private:
    Counts& counts;
    std::mutex mutex;
    QImage pending;  // guarded by mutex
    std::atomic<bool> queued{false};
    std::atomic<int> width_{0}, height_{0};
    qint64 shownKey = 0;
};

class GridBar : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), QColor(70, 60, 50)); }
};

class GridPlayer : public QWidget {
public:
    GridPlayer(QWidget* parent, Counts& c) : QWidget(parent), surface(new GridSurface(this, c)), bar(new GridBar(this)) {}
    GridSurface* surface;
    GridBar* bar;

protected:
    void resizeEvent(QResizeEvent*) override
    {
        surface->setGeometry(0, 0, width(), std::max(0, height() - kBar));
        bar->setGeometry(0, std::max(0, height() - kBar), width(), kBar);
    }
};

class Grid : public QWidget {
public:
    Grid(QWidget* parent, Counts& c) : QWidget(parent)
    {
        setAttribute(Qt::WA_OpaquePaintEvent);
        for (int i = 0; i < kPlayers; ++i) players.push_back(new GridPlayer(this, c));
    }
    std::vector<GridPlayer*> players;

protected:
    void resizeEvent(QResizeEvent*) override
    {
        for (int i = 0; i < kPlayers; ++i) {
            const Rect r = PaneWnd::cell(i, width(), height());
            players[static_cast<std::size_t>(i)]->setGeometry(r.left, r.top, r.width(), r.height());
        }
    }
    void paintEvent(QPaintEvent*) override {}
};

// ---- Measuring -----------------------------------------------------------

struct Presenting {
    double seconds = 0;
    long fed = 0;
    long presented = 0;
    double guiCpu = 0;  // seconds
    std::uint64_t roundTrips = 0;
};

// Feeds every target at 25 frames/s from its own thread while the GUI
// thread runs its event loop.
void add(Presenting& total, const Presenting& part)
{
    total.seconds += part.seconds;
    total.fed += part.fed;
    total.presented += part.presented;
    total.guiCpu += part.guiCpu;
    total.roundTrips += part.roundTrips;
}

// Feeds every target at 25 frames/s from its own thread while the GUI
// thread runs its event loop.
template <class Present>
Presenting feed(Counts& counts, const std::vector<std::shared_ptr<const video::Frame>>& pictures, int seconds,
                Present present)
{
    runEvents(300);  // paints of the turn before out of the way
    counts.fed = 0;
    counts.presented = 0;
    const pid_t gui = static_cast<pid_t>(syscall(SYS_gettid));
    const double cpu0 = threadCpuSeconds(gui);
    const std::uint64_t trips0 = testing::xReplyWaits();
    const auto start = Clock::now();
    const auto end = start + std::chrono::seconds(seconds);
    std::vector<std::thread> feeders;
    for (int i = 0; i < kPlayers; ++i) {
        feeders.emplace_back([&, i] {
            // Spread over one frame time; a feeder that falls behind (a
            // busy machine) goes on from now rather than catching up in a burst.
            auto next = start + std::chrono::milliseconds(i * 40 / kPlayers);
            for (int n = i; next < end; ++n) {
                std::this_thread::sleep_until(next);
                present(i, pictures[static_cast<std::size_t>(n % kFps)]);
                ++counts.fed;
                next = std::max(next, Clock::now() - std::chrono::milliseconds(5)) + std::chrono::milliseconds(1000 / kFps);
            }
        });
    }
    runEvents(seconds * 1000);
    for (auto& t : feeders) t.join();
    runEvents(100);  // the last frames reach the screen
    Presenting r;
    r.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    r.fed = counts.fed;
    r.presented = counts.presented;
    r.guiCpu = threadCpuSeconds(gui) - cpu0;
    r.roundTrips = testing::xReplyWaits() - trips0;
    return r;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// The synchronous resizes of one side at one window count, microseconds.
struct Relayout {
    std::vector<double> us;           // every resize
    std::vector<double> roundMedian;  // each round's median
    void add(std::vector<double> round)
    {
        roundMedian.push_back(median(round));
        us.insert(us.end(), round.begin(), round.end());
    }
    double median_us() const { return median(us); }
    double p90_us() const
    {
        std::vector<double> sorted = us;
        std::sort(sorted.begin(), sorted.end());
        return sorted.empty() ? 0 : sorted[sorted.size() * 9 / 10];
    }
};

int g_resizes = 400;

// Resizes the pane and the grid in turns between two sizes, the grid first
// when asked; the synchronous part of each is timed, the paints come now
// and then, untimed. g_resizes over the rounds.
template <class ResizePane, class ResizeGrid>
void measureRelayout(bool gridFirst, ResizePane resizePane, ResizeGrid resizeGrid, Relayout& pane, Relayout& grid)
{
    std::vector<double> paneUs, gridUs;
    const auto timed = [](auto resize, int cx, int cy) {
        const auto t0 = Clock::now();
        resize(cx, cy);
        return std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
    };
    for (int i = 0; i < g_resizes / kRelayoutRounds; ++i) {
        const int shrink = (i % 2) * 120;
        const int cx = kPaneWidth - shrink, cy = kPaneHeight - shrink / 2;
        if (gridFirst) {
            gridUs.push_back(timed(resizeGrid, cx, cy));
            paneUs.push_back(timed(resizePane, cx, cy));
        } else {
            paneUs.push_back(timed(resizePane, cx, cy));
            gridUs.push_back(timed(resizeGrid, cx, cy));
        }
        if (i % 20 == 0) QCoreApplication::processEvents();
    }
    pane.add(std::move(paneUs));
    grid.add(std::move(gridUs));
}

void printPresenting(const char* name, const Presenting& r)
{
    std::printf("%-22s fed %7.1f/s  presented %7.1f/s (%5.1f %%)  GUI CPU %5.1f %%  X round trips %7.1f/s\n", name,
                r.fed / r.seconds, r.presented / r.seconds, 100.0 * r.presented / std::max(1L, r.fed),
                100.0 * r.guiCpu / r.seconds, r.roundTrips / r.seconds);
}

}  // namespace

int main(int argc, char** argv)
{
    int seconds = 10;
    std::string part;  // "presenting" or "relayout" alone (profiling); both by default
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::string(argv[i]) == "--seconds") seconds = std::max(1, std::atoi(argv[i + 1]));
        if (std::string(argv[i]) == "--part") part = argv[i + 1];
        if (std::string(argv[i]) == "--resizes") g_resizes = std::max(10 * kRelayoutRounds, std::atoi(argv[i + 1]));
    }
    const bool presenting = part != "relayout", relayout = part != "presenting";
    QApplication app(argc, argv);
    if (QGuiApplication::platformName() == "offscreen") {
        std::fprintf(stderr, "UiPane_bench needs an X server (scripts/bench ui-pane)\n");
        return 2;
    }
    const auto pictures = makePictures();
    std::printf("72 players, %dx%d I420 at %d frames/s for %d s each; pane %dx%d\n", kPictureWidth, kPictureHeight,
                kFps, seconds, kPaneWidth, kPaneHeight);

    // The pane on the window layer, at the left.
    Counts paneCounts;
    Wnd frame;
    PaneWnd paneWnd;
    frame.create("Frame", "pane", WS_POPUP | WS_VISIBLE, Rect{0, 0, kPaneWidth, kPaneHeight}, WindowHandle::None);
    paneWnd.create("Pane", QString(), WS_CHILD | WS_VISIBLE, Rect{0, 0, kPaneWidth, kPaneHeight}, frame.handle());
    for (int i = 0; i < kPlayers; ++i) {
        paneWnd.players.push_back(std::make_unique<PlayerWnd>(paneCounts));
        paneWnd.players.back()->make(paneWnd.handle(), PaneWnd::cell(i, kPaneWidth, kPaneHeight));
        paneWnd.players.back()->surface.sink = WidgetVideoSink::create(paneWnd.players.back()->surface);
    }
    // The anchor, at the right.
    Counts gridCounts;
    QWidget top;
    top.setWindowFlag(Qt::FramelessWindowHint);
    top.setGeometry(kPaneWidth + 20, 0, kPaneWidth, kPaneHeight);
    auto* grid = new Grid(&top, gridCounts);
    grid->setGeometry(0, 0, kPaneWidth, kPaneHeight);
    top.show();

    Presenting pane, anchor;
    // Per round: the pane's frames presented (%), GUI CPU over the grid's,
    // round trips per second beyond the grid's.
    std::vector<double> presentedPct, cpuRatio, tripsBeyond;
    if (presenting) {
        constexpr int kTurn = 2;  // seconds
        for (int done = 0; done < seconds; done += kTurn) {
            const int turn = std::min(kTurn, seconds - done);
            const auto feedPane = [&] {
                return feed(paneCounts, pictures, turn, [&](int i, const std::shared_ptr<const video::Frame>& f) {
                    paneWnd.players[static_cast<std::size_t>(i)]->surface.sink->present(f);
                });
            };
            const auto feedGrid = [&] {
                return feed(gridCounts, pictures, turn, [&](int i, const std::shared_ptr<const video::Frame>& f) {
                    grid->players[static_cast<std::size_t>(i)]->surface->present(f);
                });
            };
            Presenting p, g;
            if (done / kTurn % 2) {
                g = feedGrid();
                p = feedPane();
            } else {
                p = feedPane();
                g = feedGrid();
            }
            add(pane, p);
            add(anchor, g);
            presentedPct.push_back(100.0 * p.presented / std::max(1L, p.fed));
            cpuRatio.push_back(p.guiCpu / std::max(1e-9, g.guiCpu));
            tripsBeyond.push_back(p.roundTrips / p.seconds - g.roundTrips / g.seconds);
        }
    }

    Relayout pane218, pane2218, grid218, grid2218;
    if (relayout) {
        const auto resizePane = [&](int cx, int cy) { paneWnd.moveWindow(0, 0, cx, cy); };
        const auto resizeGrid = [&](int cx, int cy) { grid->resize(cx, cy); };
        for (int round = 0; round < kRelayoutRounds; ++round) {
            const bool gridFirst = round % 2;
            measureRelayout(gridFirst, resizePane, resizeGrid, pane218, grid218);
            Wnd others;
            others.create("Others", QString(), WS_POPUP, Rect{0, 0, 100, 100}, WindowHandle::None);
            std::vector<std::unique_ptr<Wnd>> more;
            QWidget otherWidgets;
            for (int i = 0; i < 1999; ++i) {
                more.push_back(std::make_unique<Wnd>());
                more.back()->create("Other", QString(), WS_CHILD, Rect{0, 0, 10, 10}, others.handle(), 1000 + i);
                new QWidget(&otherWidgets);
            }
            measureRelayout(gridFirst, resizePane, resizeGrid, pane2218, grid2218);
        }
    }
    std::printf("\nPresenting\n");
    printPresenting("pane (window layer)", pane);
    printPresenting("grid (plain Qt)", anchor);
    std::printf("\nRe-layout of the pane, microseconds (median, 90th percentile)\n");
    std::printf("%-22s 218 windows %8.1f %8.1f   2,218 windows %8.1f %8.1f\n", "pane (window layer)",
                pane218.median_us(), pane218.p90_us(), pane2218.median_us(), pane2218.p90_us());
    std::printf("%-22s 218 widgets %8.1f %8.1f   2,218 widgets %8.1f %8.1f\n", "grid (plain Qt)",
                grid218.median_us(), grid218.p90_us(), grid2218.median_us(), grid2218.p90_us());

    std::printf("\nGoals\n");
    if (presenting) {
        std::printf("grid presented %.2f %% of its frames\n", 100.0 * anchor.presented / std::max(1L, anchor.fed));
        benchanchor::PrintGoal("ui-pane presenting", "presented_pct", presentedPct,
                               {benchanchor::Goal::kAtLeast, 99.5});
        benchanchor::PrintGoal("ui-pane presenting", "gui_cpu_per_grid", cpuRatio,
                               {benchanchor::Goal::kAtMost, 1.25});
        benchanchor::PrintGoal("ui-pane presenting", "round_trips_per_s_beyond_grid", tripsBeyond,
                               {benchanchor::Goal::kAtMost, 0});
    }
    if (relayout) {
        std::vector<double> flat, vsGrid;
        for (std::size_t round = 0; round < pane218.roundMedian.size(); ++round) {
            flat.push_back(pane2218.roundMedian[round] / std::max(1e-9, pane218.roundMedian[round]));
            vsGrid.push_back(pane218.roundMedian[round] / std::max(1e-9, grid218.roundMedian[round]));
        }
        benchanchor::PrintGoal("ui-pane re-layout", "2218_per_218_windows", flat, {benchanchor::Goal::kAtMost, 1.2});
        benchanchor::PrintGoal("ui-pane re-layout", "pane_per_grid", vsGrid, {benchanchor::Goal::kAtMost, 1.5});
    }
    return 0;
}
