// Panekit's tree control beside QTreeWidget with the same nodes, in the
// same run (offscreen): a tree of 10,000 children under one parent, and
// one of 100,000 nodes in 1,000 groups. For each: inserting every node
// (the tree with redrawing off, then on: one layout), expanding every
// group, and the time per frame while scrolling down (one step of each
// view's own scroll bar, then the view rendered whole into an image),
// median of 100 frames. Both trees run in turns, five rounds, the first to
// go alternating; figures are medians over the rounds, with the range of
// the rounds' own ratios. Goal: at most 2 times QTreeWidget at each step,
// one goal line per tree and step over the rounds' ratios (ours /
// QTreeWidget's, paired within the round).
// Usage: scripts/bench panekit-tree

#include <QApplication>
#include <QScrollBar>
#include <QTreeWidget>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "bench/BenchRounds.h"
#include "panekit/LXApp.h"
#include "panekit/LXScrollCtrl.h"
#include "panekit/LXTreeCtrl.h"
#include "ui/Messages.h"

using Clock = std::chrono::steady_clock;

namespace {

constexpr int kFrames = 100, kRounds = 5;

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct Figures {
    double insert = 0, expand = 0, frame = 0;
};

Figures panekitTree(int groups, int children)
{
    Figures f;
    LXTreeCtrl tree;
    tree.Create(0, nullptr, u"", ui::WS_POPUP | ui::WS_VISIBLE, LXRect(0, 0, 400, 600), ui::WindowHandle::None);
    std::vector<std::uint32_t> parents;
    auto start = Clock::now();
    tree.SetRedraw(0);
    LXString text;
    for (int g = 0; g < groups; ++g) {
        text.Format(u"Group %d", g);
        const std::uint32_t parent = tree.InsertItem(0, text, -1, 0);
        parents.push_back(parent);
        for (int c = 0; c < children; ++c) {
            text.Format(u"Camera %d-%d", g, c);
            tree.InsertItem(parent, text, -1, 0);
        }
    }
    tree.SetRedraw(1);
    f.insert = msSince(start);
    start = Clock::now();
    tree.SetRedraw(0);
    for (const std::uint32_t p : parents) tree.Expand(p);
    tree.SetRedraw(1);
    f.expand = msSince(start);
    std::vector<double> frames;
    LXScrollCtrl* bar = tree.GetVScrollCtrl();
    for (int i = 0; i < kFrames && bar; ++i) {
        start = Clock::now();
        const int pos = std::min(bar->m_nMax, bar->m_nPos + 1);
        bar->m_nPos = pos;
        tree.SendMessageW(ui::WM_VSCROLL, ui::makeWParam(1, pos), 0);
        tree.widget()->grab();
        frames.push_back(msSince(start));
    }
    f.frame = frames.empty() ? 0 : median(frames);
    return f;
}

Figures qtTree(int groups, int children)
{
    Figures f;
    QTreeWidget tree;
    tree.setHeaderHidden(true);
    tree.resize(400, 600);
    tree.show();
    std::vector<QTreeWidgetItem*> parents;
    auto start = Clock::now();
    for (int g = 0; g < groups; ++g) {
        auto* parent = new QTreeWidgetItem(&tree, QStringList{QStringLiteral("Group %1").arg(g)});
        parents.push_back(parent);
        for (int c = 0; c < children; ++c) new QTreeWidgetItem(parent, QStringList{QStringLiteral("Camera %1-%2").arg(g).arg(c)});
    }
    QApplication::processEvents();
    f.insert = msSince(start);
    start = Clock::now();
    tree.expandAll();
    QApplication::processEvents();
    f.expand = msSince(start);
    std::vector<double> frames;
    QScrollBar* bar = tree.verticalScrollBar();
    for (int i = 0; i < kFrames; ++i) {
        start = Clock::now();
        bar->setValue(bar->value() + bar->singleStep());
        tree.viewport()->grab();
        frames.push_back(msSince(start));
    }
    f.frame = median(frames);
    return f;
}

std::string loadAverage()
{
    std::ifstream file("/proc/loadavg");
    std::string one, five, fifteen;
    file >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

void measure(const char* name, const std::string& row, int groups, int children)
{
    std::vector<Figures> ours, anchor;
    for (int n = 0; n < kRounds; ++n) {
        if (n % 2) {
            anchor.push_back(qtTree(groups, children));
            ours.push_back(panekitTree(groups, children));
        } else {
            ours.push_back(panekitTree(groups, children));
            anchor.push_back(qtTree(groups, children));
        }
    }
    std::printf("%s (load average %s)\n", name, loadAverage().c_str());
    const auto line = [&](const char* step, double Figures::*field) {
        std::vector<double> a, b, ratios;
        for (int n = 0; n < kRounds; ++n) {
            a.push_back(ours[n].*field);
            b.push_back(anchor[n].*field);
            ratios.push_back(b.back() > 0 ? a.back() / b.back() : 0);
        }
        const double ma = median(a), mb = median(b);
        const auto [lo, hi] = std::minmax_element(ratios.begin(), ratios.end());
        std::printf("  %-22s panekit %10.3f ms   QTreeWidget %10.3f ms   ratio %5.2f (rounds %4.2f-%4.2f)\n", step, ma,
                    mb, mb > 0 ? ma / mb : 0.0, *lo, *hi);
        return ratios;
    };
    const auto goal = [&](const char* step, double Figures::*field) {
        benchanchor::PrintGoal("panekit-tree " + row + ", " + step, "ours_per_qtreewidget", line(step, field),
                               {benchanchor::Goal::kAtMost, 2});
    };
    goal("insert", &Figures::insert);
    goal("expand all", &Figures::expand);
    goal("frame while scrolling", &Figures::frame);
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qapp(argc, argv);
    LXApp app;
    app.InitInstance(nullptr, nullptr, nullptr, 1);
    // One parent with 10,000 children; 1,000 groups of 99 (100,000 nodes).
    measure("10,000 children under one parent", "10,000 children", 1, 10000);
    measure("100,000 nodes in 1,000 groups", "100,000 nodes", 1000, 99);
    app.ExitInstance();
    return 0;
}
