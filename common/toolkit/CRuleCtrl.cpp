/*
 * Draws a ruler with ticks, labels and a thumb, and turns mouse drags into tick numbers for the
 * parent. The layout is worked out afresh from the client area and the step count, so painting and
 * hit testing share the same tick positions. A drag does not move the thumb: the parent is told
 * the tick, and the thumb moves when SetPos is called.
 */
#include "toolkit/CRuleCtrl.h"

#include <algorithm>
#include <cstdlib>

#include "ui/Dc.h"
#include "ui/Post.h"

namespace {

constexpr ui::ColorRef kGrey = ui::rgb(127, 127, 127);
constexpr ui::ColorRef kLight = ui::rgb(222, 222, 222);

}  // namespace

// One thumb width is kept free so that the thumb fits at both end ticks. A client width of 325, a
// thumb of 20 and 10 steps give 305 / 10 = 30; without steps the result is 0.
int CRuleCtrl::step() const
{
    const ui::Rect c = getClientRect();
    const int n = steps();
    return n > 0 ? (c.right - thumbWidth - c.left) / n : 0;
}

// Centres what the division in step() left over: 325 - 300 = 25 puts the first tick at 12.
int CRuleCtrl::firstTickX() const
{
    const ui::Rect c = getClientRect();
    return c.left + (c.right - step() * steps() - c.left) / 2;
}

std::vector<int> CRuleCtrl::TickPositions() const
{
    std::vector<int> xs;
    const int x0 = firstTickX(), s = step();
    for (int i = 0; i <= steps(); ++i) xs.push_back(x0 + i * s);
    return xs;
}

ui::LogFont CRuleCtrl::labelFont() const
{
    ui::LogFont font;
    // A size of 90 gives 90 * 96 / 720 = 12 pixels; the minus sign asks for character height
    // instead of cell height.
    font.height = -(fontSize * 96 / 720);  // tenths of a point at 96 dots per inch
    font.face = QStringLiteral("MS Shell Dlg");
    return font;
}

// Laid out from the bottom up, each row giving way to the one below it. At height 80 with 12-pixel
// labels and a thumb 8 high, the groove is at 42, the tick ends at 40 and the tick tops at 20 and
// 30. At height 40 the labels push the groove from 22 to 20 and the tick ends to 18.
CRuleCtrl::Rows CRuleCtrl::Bands() const
{
    const ui::Rect c = getClientRect();
    const int height = c.bottom - c.top;
    ui::ClientDc dc;
    dc.selectFont(labelFont());
    Rows r;
    r.labelTop = c.bottom - dc.getTextExtent(QStringLiteral("0")).cy;
    r.grooveTop = std::min(c.top + height / 2 + 2, r.labelTop - thumbHeight);
    r.middle = std::min(c.bottom - height / 2, r.grooveTop - 2);
    r.tickTop = std::min(c.top + height / 4, r.middle - 4);
    r.halfTickTop = std::min(c.top + 3 * height / 8, r.middle - 2);
    return r;
}

void CRuleCtrl::SetPos(int tick)
{
    pos = tick;
    const ui::Rect c = getClientRect();
    const int x = firstTickX() + pos * step();
    // On the groove, as tall as the halves of a tall ruler make it.
    const int top = Bands().grooveTop;
    const int height = (c.bottom - (c.bottom - c.top) / 4) - (c.top + 2 + (c.bottom - c.top) / 2);
    thumbRect = ui::Rect{x - thumbWidth / 2, top, x + thumbWidth / 2, top + height};
    invalidate();
}

QString CRuleCtrl::LabelOf(int value) const
{
    if (labelMode == 0) return QString::number(value);
    if (labelMode != 1) return QString();
    const int middle = steps() / 2;
    // The cap keeps the shift below within qint64. With 8 steps the middle is 4, so value 2 reads
    // 1/4 and value 6 reads 4.
    const int power = std::min(std::abs(value - middle), 62);
    const qint64 factor = qint64{1} << power;
    if (value == middle) return QStringLiteral("1");
    return value < middle ? QStringLiteral("1/%1").arg(factor) : QString::number(factor);
}

int CRuleCtrl::labelEvery(const ui::Dc& dc) const
{
    const int labelStep = (halfTicks ? 2 : 1) * step();
    const int labels = halfTicks ? steps() / 2 + 1 : steps() + 1;
    if (labelStep <= 0 || labels <= 1) return 1;
    int widest = 0;
    for (int value = 0; value < labels; ++value) widest = std::max(widest, dc.getTextExtent(LabelOf(value)).cx);
    // With labels 8 pixels apart and 18 needed, 1 and 2 give 8 and 16, so every fifth value is
    // labelled. The result is at least 1, which paint() needs as it divides by it.
    const int needed = widest + std::max(2, dc.getTextExtent(QStringLiteral(" ")).cx);
    // 1, 2, 5, 10, 20, 50, ... until the labels are that far apart; a
    // ruler too narrow even for two keeps only the label at 0 (or "1").
    for (int every = 1;; every *= 10)
        for (const int k : {every, 2 * every, 5 * every})
            if (k * labelStep >= needed || k >= labels) return k;
}

void CRuleCtrl::paint()
{
    ui::Dc* target = beginPaint();
    if (!target) return;
    const ui::Rect c = getClientRect();
    if (c.isEmpty()) return;
    ui::MemDc dc(c.width(), c.height(), backColor);
    dc.selectFont(labelFont());

    const Rows rows = Bands();
    const int middle = rows.middle;
    const std::vector<int> ticks = TickPositions();
    const int s = step();
    const int grooveTop = rows.grooveTop;
    dc.draw3dRect(ui::Rect{ticks.front() - 1, grooveTop, ticks.back() + 2, grooveTop + thumbHeight}, kGrey, kLight);

    dc.selectPen(ui::PenDesc{kGrey, 1});
    dc.setTextColor(kGrey);
    dc.setBkMode(ui::TRANSPARENT);
    const int every = labelEvery(dc);
    const int labelStep = halfTicks ? 2 * s : s;
    const int halfBox = std::max(s, every * labelStep / 2);
    // Labels are counted from here in both directions, so the anchor keeps its label: with anchor
    // 6 and every fifth value, 1, 6 and 11 are labelled.
    const int anchor = labelMode == 1 ? steps() / 2 : 0;  // "1" of the speeds, else 0
    for (int i = 0; i < static_cast<int>(ticks.size()); ++i) {
        const int x = ticks[static_cast<std::size_t>(i)];
        const bool half = halfTicks && (i % 2 == 1);
        dc.moveTo(x, half ? rows.halfTickTop : rows.tickTop);
        dc.lineTo(x, middle);
        const int value = halfTicks ? i / 2 : i;
        if (half || (value - anchor) % every != 0) continue;
        dc.drawText(LabelOf(value), ui::Rect{x - halfBox, std::max(middle, rows.labelTop), x + halfBox, c.bottom},
                    ui::DT_CENTER | ui::DT_BOTTOM | ui::DT_SINGLELINE);
    }

    // The thumb: a triangle pointing up, black, with a grey inside.
    const int centre = (thumbRect.left + thumbRect.right) / 2;
    for (int j = 0; j < thumbHeight; ++j)
        dc.fillSolidRect(ui::Rect{centre - j, thumbRect.top + j, centre + j + 1, thumbRect.top + j + 1}, ui::rgb(0, 0, 0));
    // One row lower and two rows shorter than the black triangle, which leaves a black edge one
    // pixel wide.
    for (int j = 0; j < thumbHeight - 2; ++j)
        dc.fillSolidRect(ui::Rect{centre - j, thumbRect.top + 1 + j, centre + j + 1, thumbRect.top + 2 + j}, kGrey);

    target->bitBlt(0, 0, c.width(), c.height(), dc, 0, 0);
    endPaint();
}

void CRuleCtrl::onMove(ui::Point p)
{
    if (!dragging || steps() == 0) return;
    const std::vector<int> ticks = TickPositions();
    // With ticks 30 apart, a pointer 12 pixels from a tick selects it. Beyond the end ticks by
    // more than half a step nothing is posted.
    const int half = step() / 2;
    for (int i = 0; i < static_cast<int>(ticks.size()); ++i)
        if (std::abs(ticks[static_cast<std::size_t>(i)] - p.x) <= half && i != pos)
            ui::post(getParent(), kTickMessage, static_cast<ui::WParam>(i), 0);
}

ui::LResult CRuleCtrl::windowProc(ui::MsgId message, ui::WParam w, ui::LParam l)
{
    switch (message) {
    case ui::WM_CREATE:
        // The control takes the mouse.
        modifyStyle(0, ui::SS_NOTIFY);
        break;
    case ui::WM_SIZE:
        // The thumb's rectangle depends on the client size, so it is worked out again for the same
        // tick.
        SetPos(pos);
        break;
    case ui::WM_ERASEBKGND:
        return 1;
    case ui::WM_PAINT:
        paint();
        return 0;
    case ui::WM_LBUTTONDBLCLK:
        // The second press of a quick pair arrives as a double click; passing it on as a press
        // lets it start a drag too.
        postMessage(ui::WM_LBUTTONDOWN, w, l);
        return 0;
    case ui::WM_LBUTTONDOWN:
        dragging = true;
        // Moves keep arriving while the pointer is outside the control.
        setCapture();
        onMove(ui::pointFromLParam(l));
        return 0;
    case ui::WM_MOUSEMOVE:
        onMove(ui::pointFromLParam(l));
        return 0;
    case ui::WM_LBUTTONUP:
        dragging = false;
        if (ui::getCapture() == handle()) releaseCapture();
        return 0;
    default:
        break;
    }
    return Wnd::windowProc(message, w, l);
}
