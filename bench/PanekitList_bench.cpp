// Panekit's report list beside QTableView over QStandardItemModel with the
// same rows, in the same run (offscreen): 100,000 rows of 6 columns in a
// 1280 x 800 view. Filling every cell (the list with redrawing off, then
// on: one layout); the time per frame while scrolling down (one position
// of each view's own scroll bar, then the view rendered whole into an
// image), median of 100 frames, at the top, the middle and the end, for
// the list in pages of 1000 rows and as one 100,000-row page; and a sort
// by a header click on a text and on an integer column. Goals: each frame
// at most QTableView's, fill and sort at most 2 times.
// Usage: scripts/bench panekit-list

#include <QApplication>
#include <QHeaderView>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTableView>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "panekit/LXApp.h"
#include "panekit/LXListCtrl.h"
#include "panekit/LXScrollCtrl.h"
#include "ui/Messages.h"

using Clock = std::chrono::steady_clock;

namespace {

constexpr int kRows = 100000, kColumns = 6, kFrames = 100;

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Row i's cells: a name, a number, a real, a date, a time and a note.
QString cell(int i, int c) {
    switch (c) {
    case 0: return QStringLiteral("Camera %1").arg((i * 7919) % kRows, 5, 10, QLatin1Char('0'));
    case 1: return QString::number((i * 104729) % kRows);
    case 2: return QStringLiteral("%1.%2").arg(i % 97).arg(i % 10);
    case 3: return QStringLiteral("2024/%1/%2").arg(1 + i % 12).arg(1 + i % 28);
    case 4: return QStringLiteral("%1:%2:%3").arg(i % 24).arg(i % 60).arg((i * 7) % 60);
    default: return QStringLiteral("note %1").arg(i);
    }
}

struct Figures {
    double fill = 0;
    double frame[3] = {};        // top, middle, end
    double oneFrame[3] = {};     // the list as one page
    double sortText = 0, sortNumber = 0;
};

double listFrames(LXListCtrl& list) {
    std::vector<double> frames;
    LXScrollCtrl* bar = list.GetVScrollCtrl();
    for (int i = 0; i < kFrames && bar; ++i) {
        const auto start = Clock::now();
        const int pos = std::min(bar->m_nMax, bar->m_nPos + 1);
        bar->m_nPos = pos;
        list.SendMessageW(ui::WM_VSCROLL, ui::makeWParam(1, pos), 0);
        list.widget()->grab();
        frames.push_back(msSince(start));
    }
    return median(frames);
}

// Frames at the top, middle and end of what the list shows.
void listPositions(LXListCtrl& list, double out[3], bool paged) {
    for (int at = 0; at < 3; ++at) {
        if (paged) {
            list.SendMessageW(LXListCtrl::kFirstPageMessage, 0);
            for (int p = 0; p < at * 49; ++p) list.SendMessageW(LXListCtrl::kNextPageMessage, 0);
            if (at == 2) list.SendMessageW(LXListCtrl::kLastPageMessage, 0);
        }
        LXScrollCtrl* bar = list.GetVScrollCtrl();
        if (!bar) continue;
        const int pos = at == 0 ? 0 : at == 1 ? bar->m_nMax / 2 : std::max(0, bar->m_nMax - kFrames);
        bar->m_nPos = pos;
        list.SendMessageW(ui::WM_VSCROLL, ui::makeWParam(0, pos), 0);
        out[at] = listFrames(list);
    }
}

Figures panekitList() {
    Figures f;
    LXListCtrl list;
    list.Create(0, nullptr, u"", ui::WS_POPUP | ui::WS_VISIBLE, LXRect(0, 0, 1280, 800), ui::WindowHandle::None);
    for (int c = 0; c < kColumns; ++c) list.InsertColumn(LXString::FromQString(QStringLiteral("Column %1").arg(c)), 200, 0, c == 1 ? 1 : 3, 0);
    std::vector<std::vector<LXString>> texts(kRows, std::vector<LXString>(kColumns));
    for (int i = 0; i < kRows; ++i)
        for (int c = 0; c < kColumns; ++c) texts[i][c] = LXString::FromQString(cell(i, c));
    auto start = Clock::now();
    list.SetRedraw(0);
    for (int i = 0; i < kRows; ++i) {
        list.InsertItem(texts[i][0], 0, static_cast<std::uint32_t>(i));
        for (int c = 1; c < kColumns; ++c) list.SetItem(c, texts[i][c], 0);
    }
    list.SetRedraw(1);
    f.fill = msSince(start);
    listPositions(list, f.frame, true);
    list.SetPageFlag(0, kRows);  // one page of every row
    listPositions(list, f.oneFrame, false);
    start = Clock::now();
    list.SendMessageW(LXHeaderCtrl::kColumnClickedMessage, 0);
    f.sortText = msSince(start);
    start = Clock::now();
    list.SendMessageW(LXHeaderCtrl::kColumnClickedMessage, 1);
    f.sortNumber = msSince(start);
    return f;
}

Figures qtTable() {
    Figures f;
    QStandardItemModel model;
    QTableView view;
    view.resize(1280, 800);
    view.setModel(&model);
    view.show();
    std::vector<std::vector<QString>> texts(kRows, std::vector<QString>(kColumns));
    for (int i = 0; i < kRows; ++i)
        for (int c = 0; c < kColumns; ++c) texts[i][c] = cell(i, c);
    auto start = Clock::now();
    model.setColumnCount(kColumns);
    for (int i = 0; i < kRows; ++i) {
        QList<QStandardItem*> row;
        for (int c = 0; c < kColumns; ++c) {
            auto* item = new QStandardItem;
            if (c == 1) item->setData(texts[i][c].toInt(), Qt::DisplayRole);
            else item->setText(texts[i][c]);
            row.append(item);
        }
        model.appendRow(row);
    }
    QApplication::processEvents();
    f.fill = msSince(start);
    QScrollBar* bar = view.verticalScrollBar();
    for (int at = 0; at < 3; ++at) {
        bar->setValue(at == 0 ? 0 : at == 1 ? bar->maximum() / 2 : std::max(0, bar->maximum() - kFrames));
        std::vector<double> frames;
        for (int i = 0; i < kFrames; ++i) {
            const auto s = Clock::now();
            bar->setValue(bar->value() + bar->singleStep());
            view.viewport()->grab();
            frames.push_back(msSince(s));
        }
        f.frame[at] = f.oneFrame[at] = median(frames);
    }
    start = Clock::now();
    view.sortByColumn(0, Qt::AscendingOrder);
    QApplication::processEvents();
    f.sortText = msSince(start);
    start = Clock::now();
    view.sortByColumn(1, Qt::AscendingOrder);
    QApplication::processEvents();
    f.sortNumber = msSince(start);
    return f;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qapp(argc, argv);
    LXApp app;
    app.InitInstance(nullptr, nullptr, nullptr, 1);
    const Figures ours = panekitList();
    const Figures anchor = qtTable();
    const auto line = [](const char* step, double a, double b) {
        std::printf("  %-34s panekit %10.2f ms   QTableView %10.2f ms   ratio %5.2f\n", step, a, b, b > 0 ? a / b : 0.0);
    };
    std::printf("100,000 rows x 6 columns, 1280 x 800\n");
    line("fill", ours.fill, anchor.fill);
    const char* at[] = {"top", "middle", "end"};
    char step[64];
    for (int i = 0; i < 3; ++i) {
        std::snprintf(step, sizeof step, "frame, pages of 1000, %s", at[i]);
        line(step, ours.frame[i], anchor.frame[i]);
    }
    for (int i = 0; i < 3; ++i) {
        std::snprintf(step, sizeof step, "frame, one page, %s", at[i]);
        line(step, ours.oneFrame[i], anchor.oneFrame[i]);
    }
    line("sort, text column", ours.sortText, anchor.sortText);
    line("sort, integer column", ours.sortNumber, anchor.sortNumber);
    app.ExitInstance();
    return 0;
}
