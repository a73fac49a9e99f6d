// Rewind3's channel time bars painted: the time-bar form at 1920 x 200
// pixels with four rows full of one-minute records whose type changes every
// minute (1,440 spans a row, the most a row can hold), rendered into an
// image, beside a plain QPainter filling the same spans and the same
// background on an image of the same size. Five rounds of 40 paints each,
// ours and the anchor alternating paint by paint, the first to go
// alternating from round to round; figures are medians of all 200 paints.
// Goals, one line each over the rounds (median [min-max]): the form's
// round median at most twice the anchor's of the same round, and at most
// 8 ms.

#include <QApplication>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "bench/BenchRounds.h"
#include "lang/CLanguage2.h"
#include "rewind3/ChannelRows.h"
#include "rewind3/windows/CChannelForm.h"
#include "rewind3/windows/CVQPlayerApp.h"
#include "toolkit/Skin.h"
#include "ui/Dc.h"
#include "ui/testing/MessageLog.h"

void registerRewind3Dialogs();
void registerRewind3Resources();

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kWidth = 1920;
constexpr int kHeight = 200;
constexpr int kRounds = 5;
constexpr int kPaintsPerRound = 40;
constexpr int kTypeCodes[6] = {9, 1, 2, 8, 4, 7};  // the sources' record type codes

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The spans the form fills, from the same minute maps and with the same
// pixel rule: every run of marked minutes of one type in one row.
struct Span {
    QRect rect;
    QColor colour;
};

std::vector<Span> AnchorSpans(const rewind3::ChannelRows& rows, const ui::Rect& bar)
{
    std::vector<Span> spans;
    const int rowHeight = bar.height() / rewind3::ChannelRows::kRows;
    const float minuteWidth = static_cast<float>(bar.width()) / rewind3::kMinutesPerDay;
    const auto x = [&](int minute) { return static_cast<int>(static_cast<float>(minute) * minuteWidth + bar.left); };
    for (int k = 0; k < rows.UsedRowCount(); ++k) {
        const int top = bar.top + k * rowHeight;
        for (std::size_t t = 0; t < rewind3::kRecordTypeBits.size(); ++t) {
            const auto& map = rows.Row(k).maps[t];
            for (int m = 0; m < rewind3::kMinutesPerDay;) {
                if (!map[static_cast<std::size_t>(m)]) {
                    ++m;
                    continue;
                }
                int close = m;
                while (close < rewind3::kMinutesPerDay && map[static_cast<std::size_t>(close)])
                    ++close;
                const int x0 = x(m) + 1;
                const int x1 = std::max(x(close), x0 + 1);
                spans.push_back({QRect(x0, top + 5, x1 - x0, rowHeight - 10),
                                 ui::toQColor(rewind3::kRecordTypeColours[t])});
                m = close;
            }
        }
    }
    return spans;
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen")
                                                                    : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    QApplication::setFont(QFont(QStringLiteral("WenQuanYi Micro Hei"), 9));
    registerRewind3Dialogs();
    registerRewind3Resources();
    CLanguage2::instance()->SetInitLang(CVQPlayerApp::kProgramNumber);
    SetSkin(2052);

    ui::testing::MessageLog view;
    if (!view.create("T", "", ui::WS_POPUP | ui::WS_VISIBLE, ui::Rect{0, 0, kWidth, kHeight}, ui::WindowHandle::None))
        return 1;
    CChannelForm form;
    form.SetHooks({view.handle(), [](int) {}, [](int) {}, [](int, int, int, int, const std::string&) {}});
    if (!form.Create(view.handle()))
        return 1;
    form.moveWindow(0, 0, kWidth, kHeight);

    std::vector<rewind3::RecordItem> items;
    for (int channel = 1; channel <= 4; ++channel) {
        for (int m = 0; m < rewind3::kMinutesPerDay; ++m)
            items.push_back({channel, m * 60, m * 60 + 59, static_cast<uint32_t>(kTypeCodes[(m + channel - 1) % 6]), 0, {}});
    }
    form.LoadRecordItems(items);
    QApplication::processEvents();
    const ui::Rect bar = form.BarRect();
    const std::vector<Span> spans = AnchorSpans(form.Rows(), bar);

    QImage ours(kWidth, kHeight, QImage::Format_RGB32);
    QImage anchor(kWidth, kHeight, QImage::Format_RGB32);
    const QColor background = ui::toQColor(CChannelForm::kBackground);
    const auto paintOurs = [&] {
        const auto t0 = Clock::now();
        // The form's own painting; its child controls are left out.
        form.widget()->render(&ours, QPoint(), QRegion(), QWidget::DrawWindowBackground);
        return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    };
    const auto paintAnchor = [&] {
        const auto t0 = Clock::now();
        {
            QPainter p(&anchor);
            p.fillRect(anchor.rect(), background);
            for (const Span& s : spans)
                p.fillRect(s.rect, s.colour);
        }
        return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    };
    std::vector<double> oursMs, anchorMs, roundOursMs, roundRatios;
    for (int round = 0; round < kRounds; ++round) {
        std::vector<double> o, a;
        for (int i = 0; i < kPaintsPerRound; ++i) {
            if (round % 2) {
                a.push_back(paintAnchor());
                o.push_back(paintOurs());
            } else {
                o.push_back(paintOurs());
                a.push_back(paintAnchor());
            }
        }
        oursMs.insert(oursMs.end(), o.begin(), o.end());
        anchorMs.insert(anchorMs.end(), a.begin(), a.end());
        roundOursMs.push_back(Median(o));
        roundRatios.push_back(Median(o) / Median(a));
    }
    // Both images must show the same bars.
    const int y = bar.top + 15;
    int differing = 0;
    for (int x = bar.left + 2; x < bar.right - 2; ++x)
        differing += ours.pixel(x, y) != anchor.pixel(x, y);

    const double o = Median(oursMs), a = Median(anchorMs);
    std::printf("time bars, 4 rows x 1,440 one-minute records, %zu spans at %d px (bar %d px), median of %d paints\n",
                spans.size(), kWidth, bar.width(), kRounds * kPaintsPerRound);
    std::printf("  form %.2f ms, QPainter fill %.2f ms, ratio %.2f\n", o, a, o / a);
    std::printf("  pixels of the first row that differ from the anchor's: %d of %d\n", differing,
                bar.width() - 4);
    benchanchor::PrintGoal("rewind3 time bars", "ours_per_qpainter", roundRatios, {benchanchor::Goal::kAtMost, 2});
    benchanchor::PrintGoal("rewind3 time bars", "form_ms", roundOursMs, {benchanchor::Goal::kAtMost, 8});
    form.destroyWindow();
    view.destroyWindow();
    return 0;
}
