// Panekit's report list beside QTableView over QStandardItemModel with the
// same rows, in the same run (offscreen): 100,000 rows of 6 columns in a
// 1280 x 800 view. Filling every cell (the list with redrawing off, then
// on: one layout); the time per frame while scrolling down (one position
// of each view's own scroll bar, then the view rendered whole into an
// image) at the top, the middle and the end, for the list in pages of 1000
// rows and as one 100,000-row page; and a sort by a header click on a text
// and on an integer column. Both views run in turns, 5 rounds: each round
// fills a fresh pair, scrolls them in blocks of 20 frames, one view after
// the other, at each position, and sorts both; the view that goes first
// alternates from round to round. Figures are medians over the rounds
// (fills, sorts) and over every frame (500 a view and position), with the
// range of the rounds' own ratios beside them. Goals, one line each over
// the rounds' ratios (ours / QTableView's, paired within the round): each
// frame at most QTableView's (ratio <= 1), fill and sort at most 2 times.
// Usage: scripts/bench panekit-list

#include <QApplication>
#include <QHeaderView>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTableView>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "bench/BenchRounds.h"
#include "panekit/LXApp.h"
#include "panekit/LXListCtrl.h"
#include "panekit/LXScrollCtrl.h"
#include "ui/Messages.h"

using Clock = std::chrono::steady_clock;

namespace {

constexpr int kRows = 100000, kColumns = 6;
constexpr int kRounds = 5, kBlocks = 5, kBlockFrames = 20;
constexpr int kRoundFrames = kBlocks * kBlockFrames;

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

std::string loadAverage()
{
    std::ifstream file("/proc/loadavg");
    std::string one, five, fifteen;
    file >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

// Row i's cells: a name, a number, a real, a date, a time and a note.
QString cell(int i, int c)
{
    switch (c) {
    case 0: return QStringLiteral("Camera %1").arg((i * 7919) % kRows, 5, 10, QLatin1Char('0'));
    case 1: return QString::number((i * 104729) % kRows);
    case 2: return QStringLiteral("%1.%2").arg(i % 97).arg(i % 10);
    case 3: return QStringLiteral("2024/%1/%2").arg(1 + i % 12).arg(1 + i % 28);
    case 4: return QStringLiteral("%1:%2:%3").arg(i % 24).arg(i % 60).arg((i * 7) % 60);
    default: return QStringLiteral("note %1").arg(i);
    }
}

// The frame positions: top, middle and end.
enum { kTop,
       kMiddle,
       kEnd,
       kPositions };
const char* const kPositionNames[kPositions] = {"top", "middle", "end"};

class PanekitSide {
public:
    PanekitSide()
    {
        list_.Create(0, nullptr, u"", ui::WS_POPUP | ui::WS_VISIBLE, LXRect(0, 0, 1280, 800), ui::WindowHandle::None);
        for (int c = 0; c < kColumns; ++c)
            list_.InsertColumn(LXString::FromQString(QStringLiteral("Column %1").arg(c)), 200, 0, c == 1 ? 1 : 3, 0);
    }

    double fill(const std::vector<std::vector<LXString>>& texts)
    {
        const auto start = Clock::now();
        list_.SetRedraw(0);
        for (int i = 0; i < kRows; ++i) {
            list_.InsertItem(texts[i][0], 0, static_cast<std::uint32_t>(i));
            for (int c = 1; c < kColumns; ++c) list_.SetItem(c, texts[i][c], 0);
        }
        list_.SetRedraw(1);
        return msSince(start);
    }

    void setPaged(bool paged)
    {
        paged_ = paged;
        list_.SetPageFlag(paged ? 1 : 0, paged ? 1000 : kRows);
    }

    // The page and scroll position a position's frames start from.
    void goTo(int at)
    {
        if (paged_) {
            list_.SendMessageW(LXListCtrl::kFirstPageMessage, 0);
            for (int p = 0; p < at * 49; ++p) list_.SendMessageW(LXListCtrl::kNextPageMessage, 0);
            if (at == kEnd) list_.SendMessageW(LXListCtrl::kLastPageMessage, 0);
        }
        LXScrollCtrl* bar = list_.GetVScrollCtrl();
        const int pos = at == kTop ? 0 : at == kMiddle ? bar->m_nMax / 2
                                                       : std::max(0, bar->m_nMax - kRoundFrames);
        scroll(LXScrollCtrl::LineUp, pos);
    }

    // One position down, as the scroll bar's arrow sends it.
    double frame()
    {
        const auto start = Clock::now();
        scroll(LXScrollCtrl::LineDown, list_.GetVScrollCtrl()->m_nPos + 1);
        list_.widget()->grab();
        return msSince(start);
    }

    double sort(int column)
    {
        const auto start = Clock::now();
        list_.SendMessageW(LXHeaderCtrl::kColumnClickedMessage, static_cast<ui::WParam>(column));
        return msSince(start);
    }

private:
    void scroll(int code, int pos)
    {
        LXScrollCtrl* bar = list_.GetVScrollCtrl();
        bar->m_nPos = std::clamp(pos, 0, bar->m_nMax);
        bar->UpdateLayout();
        list_.SendMessageW(ui::WM_VSCROLL, ui::makeWParam(code, bar->m_nPos), 0);
    }

    LXListCtrl list_;
    bool paged_ = true;
};

class TableSide {
public:
    TableSide()
    {
        view_.resize(1280, 800);
        view_.setModel(&model_);
        view_.show();
    }

    double fill(const std::vector<std::vector<QString>>& texts)
    {
        const auto start = Clock::now();
        model_.setColumnCount(kColumns);
        for (int i = 0; i < kRows; ++i) {
            QList<QStandardItem*> row;
            for (int c = 0; c < kColumns; ++c) {
                auto* item = new QStandardItem;
                if (c == 1) item->setData(texts[i][c].toInt(), Qt::DisplayRole);
                else item->setText(texts[i][c]);
                row.append(item);
            }
            model_.appendRow(row);
        }
        QApplication::processEvents();
        return msSince(start);
    }

    void goTo(int at)
    {
        QScrollBar* bar = view_.verticalScrollBar();
        bar->setValue(at == kTop ? 0 : at == kMiddle ? bar->maximum() / 2
                                                     : std::max(0, bar->maximum() - kRoundFrames));
    }

    double frame()
    {
        QScrollBar* bar = view_.verticalScrollBar();
        const auto start = Clock::now();
        bar->setValue(bar->value() + bar->singleStep());
        view_.viewport()->grab();
        return msSince(start);
    }

    double sort(int column)
    {
        const auto start = Clock::now();
        view_.sortByColumn(column, Qt::AscendingOrder);
        QApplication::processEvents();
        return msSince(start);
    }

private:
    QStandardItemModel model_;
    QTableView view_;
};

// Times of one step on both sides, over the rounds.
struct Pair {
    std::vector<double> ours, anchor, ratios;
    void add(const std::vector<double>& a, const std::vector<double>& b)
    {
        ours.insert(ours.end(), a.begin(), a.end());
        anchor.insert(anchor.end(), b.begin(), b.end());
        const double mb = median(b);
        ratios.push_back(mb > 0 ? median(a) / mb : 0);
    }
    void add(double a, double b) { add(std::vector<double>{a}, std::vector<double>{b}); }
};

struct Figures {
    Pair fill, sortText, sortNumber;
    Pair frame[2][kPositions];  // [one page][position]
};

// Runs both sides of a step, the anchor first when asked.
template <class Ours, class Anchor>
void inTurns(bool anchorFirst, Ours ours, Anchor anchor)
{
    if (anchorFirst) {
        anchor();
        ours();
    } else {
        ours();
        anchor();
    }
}

// Times one step on both sides, in turns.
template <class Ours, class Anchor>
void timed(bool anchorFirst, Pair& out, Ours ours, Anchor anchor)
{
    double a = 0, b = 0;
    inTurns(
        anchorFirst, [&] { a = ours(); }, [&] { b = anchor(); });
    out.add(a, b);
}

// Frames at each position, in blocks taken in turns.
void frames(PanekitSide& ours, TableSide& anchor, bool paged, bool anchorFirst, Pair (&out)[kPositions])
{
    ours.setPaged(paged);
    for (int at = 0; at < kPositions; ++at) {
        ours.goTo(at);
        anchor.goTo(at);
        std::vector<double> a, b;
        const auto oursBlock = [&] {
            for (int i = 0; i < kBlockFrames; ++i) a.push_back(ours.frame());
        };
        const auto anchorBlock = [&] {
            for (int i = 0; i < kBlockFrames; ++i) b.push_back(anchor.frame());
        };
        for (int block = 0; block < kBlocks; ++block) inTurns(anchorFirst, oursBlock, anchorBlock);
        out[at].add(a, b);
    }
}

void runRound(int n, Figures& f, const std::vector<std::vector<LXString>>& ourTexts,
              const std::vector<std::vector<QString>>& tableTexts)
{
    PanekitSide ours;
    TableSide anchor;
    const bool anchorFirst = n % 2;
    timed(
        anchorFirst, f.fill, [&] { return ours.fill(ourTexts); }, [&] { return anchor.fill(tableTexts); });
    frames(ours, anchor, true, anchorFirst, f.frame[0]);
    frames(ours, anchor, false, anchorFirst, f.frame[1]);
    timed(
        anchorFirst, f.sortText, [&] { return ours.sort(0); }, [&] { return anchor.sort(0); });
    timed(
        anchorFirst, f.sortNumber, [&] { return ours.sort(1); }, [&] { return anchor.sort(1); });
}

void line(const char* step, const Pair& p)
{
    const double a = median(p.ours), b = median(p.anchor);
    const auto [lo, hi] = std::minmax_element(p.ratios.begin(), p.ratios.end());
    std::printf("  %-30s panekit %9.3f ms   QTableView %9.3f ms   ratio %5.2f (rounds %4.2f-%4.2f)\n", step, a, b,
                b > 0 ? a / b : 0.0, *lo, *hi);
}

void goal(const std::string& step, const Pair& p, double atMost)
{
    benchanchor::PrintGoal("panekit-list " + step, "ours_per_qtableview", p.ratios,
                           {benchanchor::Goal::kAtMost, atMost});
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qapp(argc, argv);
    LXApp app;
    app.InitInstance(nullptr, nullptr, nullptr, 1);
    std::vector<std::vector<LXString>> ourTexts(kRows, std::vector<LXString>(kColumns));
    std::vector<std::vector<QString>> tableTexts(kRows, std::vector<QString>(kColumns));
    for (int i = 0; i < kRows; ++i)
        for (int c = 0; c < kColumns; ++c) {
            tableTexts[i][c] = cell(i, c);
            ourTexts[i][c] = LXString::FromQString(tableTexts[i][c]);
        }
    const std::string loadBefore = loadAverage();
    Figures f;
    for (int n = 0; n < kRounds; ++n) runRound(n, f, ourTexts, tableTexts);
    std::printf("100,000 rows x 6 columns, 1280 x 800, %d rounds in turns; load average %s before, %s after\n", kRounds,
                loadBefore.c_str(), loadAverage().c_str());
    line("fill", f.fill);
    char step[kPositions * 2][64];
    for (int paged = 0; paged < 2; ++paged)
        for (int at = 0; at < kPositions; ++at) {
            char* name = step[paged * kPositions + at];
            std::snprintf(name, sizeof step[0], "frame, %s, %s", paged == 0 ? "pages of 1000" : "one page",
                          kPositionNames[at]);
            line(name, f.frame[paged][at]);
        }
    line("sort, text column", f.sortText);
    line("sort, integer column", f.sortNumber);
    goal("fill", f.fill, 2);
    for (int paged = 0; paged < 2; ++paged)
        for (int at = 0; at < kPositions; ++at) goal(step[paged * kPositions + at], f.frame[paged][at], 1);
    goal("sort, text column", f.sortText, 2);
    goal("sort, integer column", f.sortNumber, 2);
    app.ExitInstance();
    return 0;
}
