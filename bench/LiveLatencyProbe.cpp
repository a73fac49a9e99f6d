// live_latency_probe: reads the frame numbers that the latency benchmark's
// cameras burn into their pictures from the screen of an X server, and
// tells when each number first shows (scripts/bench live-latency,
// LiveLatency_bench.py).
//
//   live_latency_probe --strips N [--find-seconds S]
//
// A picture's number is a strip of 16 equal blocks across its top: white,
// black, 12 data blocks (white = 1: the 11-bit number, highest bit first,
// then a parity block that makes the white data blocks even), black, white.
// The probe first finds N such strips anywhere on the screen (whatever each
// window's size, scaling or letterboxing), by whole-screen grabs, until two
// grabs in a row find the same N; it prints them in reading order (rows of
// windows from the top, each row from the left), one line each,
// "strip I X0 X1 Y", then "ready". From then on it grabs, as often as it
// can, only the screen rows it samples (one X shared-memory image per row),
// reads each strip's number at its blocks' centres and keeps the time
// (CLOCK_MONOTONIC, after the grab) when a strip's number changed to a
// well-formed one. On SIGTERM or SIGINT it prints "seen I NUMBER NS" per
// change, then "sweeps COUNT P50_US P99_US MAX_US" (the time of one pass
// over every sampled row) and "misreads COUNT" (readings that were not well
// formed: a picture half drawn or a window covered), and ends.
//
// Exit status: 0 after a run, 1 when the strips were not found in time or
// the X server cannot be used, 2 for wrong usage.

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr int kCells = 16;
constexpr int kNumberBits = 11;
constexpr int kMinCellPixels = 3;

std::atomic<bool> g_stop{false};

void OnSignal(int) { g_stop = true; }

int64_t NowNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

enum class Tone { White,
                  Black,
                  Other };

// White and black as decoded video shows them: grey levels, the scaler's
// blends between blocks taking the nearer side; coloured pixels are
// neither.
Tone ToneOf(uint32_t pixel)
{
    const int r = int(pixel >> 16 & 0xFF), g = int(pixel >> 8 & 0xFF), b = int(pixel & 0xFF);
    const int hi = std::max({r, g, b}), lo = std::min({r, g, b});
    if (hi - lo > 60)
        return Tone::Other;
    return r * 77 + g * 150 + b * 29 >= 128 * 256 ? Tone::White : Tone::Black;
}

// An X shared-memory image of the root window's width and some rows.
class Grab {
public:
    Grab(Display* display, int width, int height) : m_display(display)
    {
        const int screen = DefaultScreen(display);
        m_image = XShmCreateImage(display, DefaultVisual(display, screen), unsigned(DefaultDepth(display, screen)),
                                  ZPixmap, nullptr, &m_shm, unsigned(width), unsigned(height));
        if (!m_image || m_image->bits_per_pixel != 32)
            return;
        m_shm.shmid = shmget(IPC_PRIVATE, size_t(m_image->bytes_per_line) * size_t(height), IPC_CREAT | 0600);
        if (m_shm.shmid < 0)
            return;
        m_shm.shmaddr = m_image->data = static_cast<char*>(shmat(m_shm.shmid, nullptr, 0));
        m_shm.readOnly = False;
        if (m_shm.shmaddr == reinterpret_cast<char*>(-1) || !XShmAttach(display, &m_shm))
            return;
        XSync(display, False);
        shmctl(m_shm.shmid, IPC_RMID, nullptr);  // gone once both sides detach
        m_ok = true;
    }
    ~Grab()
    {
        if (m_ok)
            XShmDetach(m_display, &m_shm);
        if (m_image)
            XDestroyImage(m_image);
        if (m_shm.shmaddr && m_shm.shmaddr != reinterpret_cast<char*>(-1))
            shmdt(m_shm.shmaddr);
    }
    Grab(const Grab&) = delete;
    Grab& operator=(const Grab&) = delete;

    bool ok() const { return m_ok; }
    // The rows from y of the root window.
    bool Take(int y) { return XShmGetImage(m_display, DefaultRootWindow(m_display), m_image, 0, y, AllPlanes); }
    uint32_t At(int x, int row) const
    {
        return reinterpret_cast<const uint32_t*>(m_image->data + ptrdiff_t(row) * m_image->bytes_per_line)[x];
    }
    int width() const { return m_image->width; }
    int height() const { return m_image->height; }

private:
    Display* m_display;
    XShmSegmentInfo m_shm{};
    XImage* m_image = nullptr;
    bool m_ok = false;
};

struct Strip {
    int x0 = 0, x1 = 0;  // the first pixel of the first block, one past the last of the last
    int top = 0, bottom = 0;
    int Y() const { return (top + bottom) / 2; }
};

// The number a row of the grab shows between x0 and x1, when well formed:
// each block read at its centre, where it is clear of the blends at its
// edges, and then only when clearly white or black.
std::optional<int> ReadNumber(const Grab& grab, int row, int x0, int x1)
{
    const double cell = double(x1 - x0) / kCells;
    Tone tones[kCells];
    for (int i = 0; i < kCells; ++i) {
        const uint32_t pixel = grab.At(std::min(x1 - 1, int(x0 + (i + 0.5) * cell)), row);
        const int level = int(pixel >> 16 & 0xFF) * 77 + int(pixel >> 8 & 0xFF) * 150 + int(pixel & 0xFF) * 29;
        tones[i] = ToneOf(pixel);
        if (level > 64 * 256 && level < 192 * 256)
            tones[i] = Tone::Other;
    }
    if (tones[0] != Tone::White || tones[1] != Tone::Black || tones[14] != Tone::Black ||
        tones[15] != Tone::White)
        return std::nullopt;
    int number = 0, ones = 0;
    for (int i = 2; i < 2 + kNumberBits + 1; ++i) {
        if (tones[i] == Tone::Other)
            return std::nullopt;
        const int bit = tones[i] == Tone::White ? 1 : 0;
        ones += bit;
        if (i < 2 + kNumberBits)
            number = number << 1 | bit;
    }
    if (ones % 2 != 0)
        return std::nullopt;
    return number;
}

struct Run {
    int start, end;  // end: one past
    Tone tone;
};

// Strips that start on this row of the grab: a white block, then blocks of
// white and black whose edges all fall on the block grid, ending with a
// black and a white block, well formed when read.
std::vector<std::pair<int, int>> StripsOnRow(const Grab& grab, int row)
{
    std::vector<Run> runs;
    for (int x = 0; x < grab.width(); ++x) {
        const Tone t = ToneOf(grab.At(x, row));
        if (runs.empty() || runs.back().tone != t)
            runs.push_back({x, x + 1, t});
        else
            runs.back().end = x + 1;
    }
    std::vector<std::pair<int, int>> found;
    for (size_t first = 0; first < runs.size(); ++first) {
        if (runs[first].tone != Tone::White)
            continue;
        for (size_t last = first + 2; last < runs.size() && runs[last - 1].tone != Tone::Other; ++last) {
            if (runs[last].tone != Tone::White || runs[last - 1].tone != Tone::Black)
                continue;
            const int x0 = runs[first].start, x1 = runs[last].end;
            const double cell = double(x1 - x0) / kCells;
            if (cell < kMinCellPixels)
                continue;
            const auto near = [&](int length) { return length >= 0.5 * cell && length <= 1.5 * cell; };
            if (!near(runs[first].end - runs[first].start) || !near(runs[last].end - runs[last].start))
                continue;
            bool onGrid = true;
            for (size_t r = first + 1; r <= last && onGrid; ++r) {
                const double cells = (runs[r].start - x0) / cell;
                onGrid = std::abs(cells - std::round(cells)) <= 0.35;
            }
            if (onGrid && ReadNumber(grab, row, x0, x1)) {
                found.push_back({x0, x1});
                first = last;
                break;
            }
        }
    }
    return found;
}

// Every strip on the screen: rows of the same span, one under the other,
// at least three rows high.
std::vector<Strip> FindStrips(Grab& screen)
{
    std::vector<Strip> open, done;
    if (!screen.Take(0))
        return {};
    for (int y = 0; y < screen.height(); ++y) {
        std::vector<Strip> still;
        for (const auto& [x0, x1] : StripsOnRow(screen, y)) {
            auto same = std::find_if(open.begin(), open.end(), [&](const Strip& s) {
                return std::abs(s.x0 - x0) <= 2 && std::abs(s.x1 - x1) <= 2;
            });
            if (same != open.end()) {
                same->bottom = y;
                still.push_back(*same);
                open.erase(same);
            } else {
                still.push_back({x0, x1, y, y});
            }
        }
        for (const Strip& s : open)
            if (s.bottom - s.top >= 2)
                done.push_back(s);
        open = std::move(still);
    }
    for (const Strip& s : open)
        if (s.bottom - s.top >= 2)
            done.push_back(s);
    // Reading order: rows of windows (strips within a few pixels of the
    // row's first), each from the left.
    std::sort(done.begin(), done.end(), [](const Strip& a, const Strip& b) { return a.Y() < b.Y(); });
    for (size_t i = 0; i < done.size();) {
        size_t j = i;
        while (j < done.size() && done[j].Y() - done[i].Y() <= 4)
            ++j;
        std::sort(done.begin() + ptrdiff_t(i), done.begin() + ptrdiff_t(j),
                  [](const Strip& a, const Strip& b) { return a.x0 < b.x0; });
        i = j;
    }
    return done;
}

bool SameStrips(const std::vector<Strip>& a, const std::vector<Strip>& b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](const Strip& s, const Strip& t) {
               return s.x0 == t.x0 && s.x1 == t.x1 && std::abs(s.Y() - t.Y()) <= 1;
           });
}

int64_t Percentile(std::vector<int64_t> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(p * double(values.size())))];
}

int Usage()
{
    std::fputs("usage: live_latency_probe --strips N [--find-seconds S]\n", stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    int wanted = 0;
    int findSeconds = 120;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (i + 1 >= argc)
            return Usage();
        if (option == "--strips")
            wanted = std::atoi(argv[++i]);
        else if (option == "--find-seconds")
            findSeconds = std::atoi(argv[++i]);
        else
            return Usage();
    }
    if (wanted < 1)
        return Usage();
    std::signal(SIGTERM, OnSignal);
    std::signal(SIGINT, OnSignal);

    Display* display = XOpenDisplay(nullptr);
    if (!display || !XShmQueryExtension(display)) {
        std::fputs("live_latency_probe: no X server with shared memory images\n", stderr);
        return 1;
    }
    const int width = DisplayWidth(display, DefaultScreen(display));
    const int height = DisplayHeight(display, DefaultScreen(display));

    std::vector<Strip> strips;
    {
        Grab screen(display, width, height);
        if (!screen.ok()) {
            std::fputs("live_latency_probe: cannot grab the screen\n", stderr);
            return 1;
        }
        const int64_t deadline = NowNs() + int64_t(findSeconds) * 1000000000;
        std::vector<Strip> last;
        while (!g_stop) {
            std::vector<Strip> now = FindStrips(screen);
            if (int(now.size()) == wanted && SameStrips(now, last)) {
                strips = std::move(now);
                break;
            }
            last = std::move(now);
            if (NowNs() > deadline) {
                std::fprintf(stderr, "live_latency_probe: found %zu strips of %d\n", last.size(), wanted);
                return 1;
            }
            timespec pause{0, 100000000};
            nanosleep(&pause, nullptr);
        }
    }
    if (strips.empty())
        return 1;
    for (size_t i = 0; i < strips.size(); ++i)
        std::printf("strip %zu %d %d %d\n", i, strips[i].x0, strips[i].x1, strips[i].Y());
    std::printf("ready\n");
    std::fflush(stdout);

    // One row grab per screen row sampled, the strips read from it.
    std::map<int, std::vector<size_t>> rows;
    for (size_t i = 0; i < strips.size(); ++i)
        rows[strips[i].Y()].push_back(i);
    auto row = std::make_unique<Grab>(display, width, 1);
    if (!row->ok())
        return 1;
    struct Seen {
        size_t strip;
        int number;
        int64_t ns;
    };
    std::vector<Seen> seen;
    seen.reserve(1 << 20);
    std::vector<int> shown(strips.size(), -1);
    std::vector<int64_t> sweeps;
    sweeps.reserve(1 << 22);
    uint64_t misreads = 0;
    while (!g_stop) {
        const int64_t start = NowNs();
        for (const auto& [y, members] : rows) {
            if (!row->Take(y))
                return 1;
            const int64_t at = NowNs();
            for (size_t i : members) {
                const std::optional<int> number = ReadNumber(*row, 0, strips[i].x0, strips[i].x1);
                if (!number) {
                    ++misreads;
                } else if (*number != shown[i]) {
                    shown[i] = *number;
                    seen.push_back({i, *number, at});
                }
            }
        }
        if (sweeps.size() < sweeps.capacity())
            sweeps.push_back(NowNs() - start);
    }
    for (const Seen& s : seen)
        std::printf("seen %zu %d %lld\n", s.strip, s.number, static_cast<long long>(s.ns));
    std::printf("sweeps %zu %lld %lld %lld\n", sweeps.size(), static_cast<long long>(Percentile(sweeps, 0.5) / 1000),
                static_cast<long long>(Percentile(sweeps, 0.99) / 1000),
                static_cast<long long>(Percentile(sweeps, 1.0) / 1000));
    std::printf("misreads %llu\n", static_cast<unsigned long long>(misreads));
    row.reset();
    XCloseDisplay(display);
    return 0;
}
