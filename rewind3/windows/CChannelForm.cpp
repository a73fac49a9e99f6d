/*
 * Draws a day of recordings as rows of coloured bars over an hour scale and lets the user drag a
 * marker through it to move playback. m_rows holds the channels, the type mask, the zoom and the
 * first hour shown; this class turns those into pixels and mouse positions back into minutes.
 * BarRect is the base of that arithmetic, and it depends on m_barRight, which WM_SIZE sets. The
 * marker is kept both as minutes and as a rectangle, so zooming, paging and resizing each place it
 * again from the minutes. Hooks and posted commands steer playback.
 */
#include "rewind3/windows/CChannelForm.h"

#include <QComboBox>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <algorithm>
#include <cmath>

#include "lang/CLanguage2.h"
#include "rewind3/PlayerCommands.h"
#include "toolkit/Skin.h"
#include "ui/Codes.h"
#include "ui/Cursor.h"
#include "ui/Dc.h"
#include "ui/Post.h"

namespace {

constexpr int kUncheckedImage = 205;
constexpr int kCheckedImage = 206;
constexpr int kEarlierImage = 215;
constexpr int kLaterImage = 216;

}  // namespace

CChannelForm::CChannelForm() : ui::Dialog(kTemplateId)
{
    m_earlierImage = LoadSkinBitmap(kEarlierImage);
    m_laterImage = LoadSkinBitmap(kLaterImage);
}

bool CChannelForm::Create(ui::WindowHandle parent)
{
    if (!createChild(parent))
        return false;
    showWindow(ui::SW_SHOW);
    return true;
}

void CChannelForm::SetHooks(Hooks hooks)
{
    m_hooks = std::move(hooks);
    // m_hooks is read here, not the parameter, which has just been moved from. The rows get these
    // two hooks; view and setPlayClock are used by this class.
    m_rows.SetPlayer({m_hooks.stopChannel, m_hooks.playItem});
}

bool CChannelForm::onInitDialog()
{
    CLanguage2::instance()->TranslateDialog(handle(), kTemplateId);
    const QImage unchecked = LoadSkinBitmap(kUncheckedImage);
    const QImage checked = LoadSkinBitmap(kCheckedImage);
    for (int i = 0; i < static_cast<int>(m_boxes.size()); ++i) {
        CColorCheckBox& box = m_boxes[static_cast<std::size_t>(i)];
        replaceDlgItem(kFirstTypeBox + i, box, QStringLiteral("Static"), ui::SS_NOTIFY);
        box.SetImages(unchecked, checked);
        // Box and colour share the index, so the boxes must stand in the order of
        // kRecordTypeColours. The select-all box gets no legend colour.
        if (i < rewind3::ChannelRows::kSelectAllBox)
            box.SetTextColour(rewind3::LegendTextColour(rewind3::kRecordTypeColours[static_cast<std::size_t>(i)],
                                                        kBackground));
    }
    FillZoomCombo();
    onCommand(ui::CBN_SELCHANGE, kZoomCombo, [this] {
        if (auto* combo = control<QComboBox>(kZoomCombo))
            SelectZoom(combo->currentIndex());
    });
    SetTypeCheck(kSelectAllBox, true);
    // The size handler is run by hand once the boxes and the combo are set up, since it sets
    // m_barRight and lays the controls out.
    windowProc(ui::WM_SIZE, 0, 0);
    return true;
}

// ---- Rows ---------------------------------------------------------------

void CChannelForm::LoadRecordItems(const std::vector<rewind3::RecordItem>& items)
{
    m_rows.LoadRecordItems(items);
    if (*this)
        invalidate();
}

void CChannelForm::LoadRows(const std::vector<rewind3::BarRow>& rows)
{
    m_rows.LoadRows(rows);
    if (*this)
        invalidate();
}

void CChannelForm::RebuildBars(int rowCount, bool translateTypes)
{
    m_rows.RebuildBars(rowCount, translateTypes);
    if (*this)
        invalidate();
}

void CChannelForm::SelectChannel(int channel)
{
    m_rows.SelectChannel(channel);
    if (*this)
        invalidate();
}

// position is in seconds and goes to m_rows by reference, so the marker is placed from whatever
// value comes back. During a drag the marker stays with the mouse.
int CChannelForm::AdvanceTo(float& position, int keepReplay)
{
    const int count = m_rows.AdvanceTo(position, keepReplay);
    if (m_dragging)
        return count;
    PlaceMarker(position / 60.0f, true);
    return count;
}

void CChannelForm::SetTypeCheck(int controlId, bool checked)
{
    const int box = controlId - kFirstTypeBox;
    if (box < 0 || box > rewind3::ChannelRows::kSelectAllBox)
        return;
    const bool changed = m_rows.SetTypeCheck(box, checked);
    // One click may alter several boxes, so all are read back from m_rows, even when nothing
    // changed, which keeps the clicked box in step.
    for (int i = 0; i < static_cast<int>(m_boxes.size()); ++i)
        m_boxes[static_cast<std::size_t>(i)].SetCheck(m_rows.TypeBoxChecked(i));
    if (!changed)
        return;
    if (*this)
        invalidate();
    PostToView(rewind3::PLAYCMD_STOP, 0);
}

void CChannelForm::SelectZoom(int selection)
{
    if (!m_rows.SetZoomSelection(selection))
        return;
    // Drops a half-finished press on a paging button, so that the next button release does not
    // page as well.
    m_pressed = -1;
    PlaceMarker(m_positionMinutes, false);
    if (*this)
        invalidate();
}

// ---- Geometry -----------------------------------------------------------

ui::Rect CChannelForm::BarRect() const
{
    const ui::Rect client = *this ? getClientRect() : ui::Rect{};
    const int left = client.left + kLabelWidth;
    const int hours = m_rows.Hours();
    const float perHour = static_cast<float>(m_barRight - left) / static_cast<float>(hours);
    return {left, client.top + kScaleHeight, left + static_cast<int>(perHour * static_cast<float>(hours)),
            client.bottom - kBottomHeight};
}

float CChannelForm::MinuteWidth() const
{
    return MinuteWidth(BarRect());
}

float CChannelForm::MinuteWidth(const ui::Rect& bar) const
{
    return static_cast<float>(bar.width()) / static_cast<float>(m_rows.Hours() * 60);
}

float CChannelForm::XOfMinute(float minute) const
{
    return XOfMinute(minute, BarRect());
}

// Not clamped: a minute outside the hours shown gives an x outside the bar, which PlaceMarker
// relies on. With the view starting at hour 6 and 2 pixels a minute, minute 400 lies (400 - 360) *
// 2 = 80 pixels right of bar.left.
float CChannelForm::XOfMinute(float minute, const ui::Rect& bar) const
{
    return (minute - static_cast<float>(m_rows.StartHour() * 60)) * MinuteWidth(bar) + static_cast<float>(bar.left);
}

// Places the marker's left edge at the given minute. With round set, as during playback, a repaint
// is asked for only when the pixel changes; without it the rectangle is always rebuilt, because
// zoom, paging or a new size may have changed the bar around it.
void CChannelForm::PlaceMarker(float minutes, bool round)
{
    m_positionMinutes = minutes;
    const ui::Rect bar = BarRect();
    float fx = XOfMinute(minutes);
    // Rounds up from a tenth of a pixel on: 100.2 gives 1002, remainder 2, and so 101, while
    // 100.05 leaves about 0.5 and is cut to 100.
    if (round && std::fmod(fx * 10.0f, 10.0f) >= 1.0f)
        fx += 1.0f;
    const int x = static_cast<int>(fx);
    if (round && x == m_marker.left)
        return;
    // Outside the bar the rectangle has no width, so there is nothing to draw or grab while the
    // marker's time is off the page.
    const bool inside = x >= bar.left && x <= bar.right;
    m_marker = {x, bar.top, inside ? x + kMarkerWidth : x, bar.bottom};
    if (*this)
        invalidate();
}

// Centres the marker under the mouse and returns its time in minutes. The time is taken from the
// left edge, the same edge PlaceMarker sets: at 0.5 pixels a minute, a left edge 100 pixels into a
// bar starting at hour 0 means minute 200, or 3:20.
float CChannelForm::PlaceMarkerAt(int x)
{
    const ui::Rect bar = BarRect();
    int left = x - kMarkerWidth / 2;
    // Close to an end, or beyond it, the marker sits flush with that end, so the start of the view
    // can be reached exactly.
    if (x < bar.left + 2)
        left = bar.left;
    else if (x > bar.right - 2)
        left = bar.right - kMarkerWidth;
    m_marker = {left, bar.top, left + kMarkerWidth, bar.bottom};
    const float width = MinuteWidth();
    m_positionMinutes = width > 0 ? static_cast<float>(left - bar.left) / width +
                                        static_cast<float>(m_rows.StartHour() * 60)
                                  : 0.0f;
    return m_positionMinutes;
}

// ---- Painting -----------------------------------------------------------

void CChannelForm::Paint(ui::Dc& dc)
{
    const ui::Rect client = getClientRect();
    const ui::Rect bar = BarRect();
    const int hours = m_rows.Hours();
    const int startHour = m_rows.StartHour();
    dc.selectFont(ui::LogFont{12, 400, false, false, 0, QStringLiteral("SimSun")});
    dc.setBkMode(ui::TRANSPARENT);
    dc.setTextColor(kGridColour);

    dc.fillSolidRect(ui::Rect{client.left, client.top, client.right, client.top + kScaleHeight}, kBackground);
    dc.fillSolidRect(ui::Rect{client.left, client.top + 1, client.right, client.top + kScaleHeight - 1}, kScaleColour);
    const auto drawButton = [&](const ui::Rect& r, const QImage& image, bool pressed) {
        ui::Rect at = r;
        if (pressed)
            at.offset(1, 1);
        if (!image.isNull())
            dc.drawImage(at, image, ui::Rect{0, 0, image.width(), image.height()}, true);
    };
    drawButton(m_earlier, m_earlierImage, m_pressed == 2);
    drawButton(m_later, m_laterImage, m_pressed == 3);
    for (int h = startHour; h <= startHour + hours; ++h) {
        int x = (h - startHour) * bar.width() / hours + bar.left;
        x -= h <= 9 ? 3 : (h == hours ? 12 : 7);
        dc.drawText(QString::number(h), ui::Rect{x, client.top, x + 30, client.top + kScaleHeight},
                    ui::DT_SINGLELINE | ui::DT_BOTTOM);
    }

    dc.fillSolidRect(ui::Rect{client.left, client.top + kScaleHeight, client.right, client.bottom}, kBackground);
    dc.selectPen(ui::PenDesc{kGridColour, 1});
    const int rowHeight = bar.height() / rewind3::ChannelRows::kRows;
    for (int r = 0; r <= rewind3::ChannelRows::kRows; ++r) {
        const int y = rowHeight * r + bar.top;
        dc.moveTo(client.left, y);
        dc.lineTo(bar.right, y);
    }
    for (int h = 0; h <= hours; ++h) {
        const int x = bar.width() / hours * h + bar.left;
        dc.moveTo(x, bar.top);
        dc.lineTo(x, bar.bottom);
    }

    const int firstMinute = startHour * 60;
    const int lastMinute = std::min((startHour + hours) * 60, rewind3::kMinutesPerDay);
    for (int k = 0; k < m_rows.UsedRowCount(); ++k) {
        const rewind3::ChannelRow& row = m_rows.Row(k);
        if (!row.shown)
            continue;
        const int top = bar.top + k * rowHeight;
        dc.drawText(QString::fromStdString(row.label), ui::Rect{client.left, top + 5, client.left + kLabelWidth, top + rowHeight - 5},
                    ui::DT_CENTER | ui::DT_VCENTER | ui::DT_SINGLELINE);
        // Types are filled one after another over the same height, so where two share a minute the
        // later one in the table covers the earlier.
        for (std::size_t t = 0; t < rewind3::kRecordTypeBits.size(); ++t) {
            if ((rewind3::kRecordTypeBits[t] & m_rows.TypeMask()) == 0)
                continue;
            const auto& map = row.maps[t];
            int open = -1;
            // Joins neighbouring marked minutes into one bar: minutes 60 to 64 open at 60 and
            // close at 65. A run that reaches the last visible minute is closed there at m + 1;
            // the extra pass at lastMinute itself counts as unmarked and does not read the map.
            for (int m = firstMinute; m <= lastMinute; ++m) {
                const bool marked = m < lastMinute && map[static_cast<std::size_t>(m)] != 0;
                if (marked && open < 0)
                    open = m;
                if ((!marked || m == lastMinute - 1) && open >= 0) {
                    const int close = marked ? m + 1 : m;
                    // At 0.5 pixels a minute, from hour 0, a single minute may vanish or keep one
                    // pixel: minute 60 runs from 31 to 30 pixels past the bar's left and is
                    // skipped, minute 61 from 31 to 31 and is widened to one pixel.
                    const int x0 = static_cast<int>(XOfMinute(static_cast<float>(open), bar)) + 1;
                    const int x1 = static_cast<int>(XOfMinute(static_cast<float>(close), bar));
                    if (x1 >= x0)
                        dc.fillSolidRect(ui::Rect{x0, top + 5, std::max(x1, x0 + 1), top + rowHeight - 5},
                                         rewind3::kRecordTypeColours[t]);
                    open = -1;
                }
            }
        }
    }
    dc.fillSolidRect(m_marker, m_markerHover ? (m_dragging ? kMarkerDragged : kMarkerHover) : kMarker);
}

// ---- Mouse --------------------------------------------------------------

void CChannelForm::PostToView(int code, long lParam)
{
    if (m_hooks.view != ui::WindowHandle::None)
        ui::post(m_hooks.view, rewind3::WM_PLAYER_COMMAND, static_cast<ui::WParam>(code),
                 static_cast<ui::LParam>(lParam));
}

void CChannelForm::OnMouseMove(ui::Point point)
{
    if (m_dragging) {
        const float minutes = PlaceMarkerAt(point.x);
        if (m_hooks.setPlayClock)
            m_hooks.setPlayClock(static_cast<int>(minutes * 60.0f));
        invalidate();
        return;
    }
    const ui::Rect bar = BarRect();
    const bool overMarker = m_marker.contains(point);
    if (overMarker != m_markerHover) {
        m_markerHover = overMarker;
        invalidate();
    }
    if (!m_toolTip) {
        m_toolTip.create(handle());
        m_toolTip.activate(false);
    }
    if (m_toolTip.getToolCount() == 0)
        m_toolTip.addTool(handle(), QString(), getClientRect());
    QString text;
    if (point.x <= kLabelWidth && point.y >= kScaleHeight && point.y < bar.bottom) {
        // At least 1, so that a very low window does not divide by zero. The remainder of this
        // division can give a k past the last row, hence the range check.
        const int rowHeight = std::max(1, (bar.bottom - kScaleHeight) / rewind3::ChannelRows::kRows);
        const int k = (point.y - kScaleHeight) / rowHeight;
        if (k >= 0 && k < rewind3::ChannelRows::kRows)
            text = QString::fromStdString(m_rows.Row(k).label);
    } else if (bar.contains(point)) {
        const float width = MinuteWidth();
        const int x = std::clamp(point.x, bar.left, bar.right);
        const int seconds = width > 0 ? static_cast<int>(((static_cast<float>(x - bar.left) / width) +
                                                          static_cast<float>(m_rows.StartHour() * 60)) *
                                                         60.0f)
                                      : 0;
        text = QString::asprintf("%d:%d:%d", seconds / 3600, seconds % 3600 / 60, seconds % 60);
    }
    if (text.isEmpty()) {
        // Forgotten as well as hidden; otherwise coming back to the same text would find it
        // unchanged below and leave the tip off.
        m_tipText.clear();
        m_toolTip.activate(false);
        return;
    }
    if (text != m_tipText) {
        m_tipText = text;
        m_toolTip.updateTipText(text, handle());
        m_toolTip.activate(true);
    }
}

bool CChannelForm::preTranslateMessage(ui::Msg& msg)
{
    if (m_toolTip)
        m_toolTip.relayEvent(msg);
    return Dialog::preTranslateMessage(msg);
}

void CChannelForm::FillZoomCombo()
{
    auto* combo = control<QComboBox>(kZoomCombo);
    if (!combo)
        return;
    // Read before clear() loses it; an empty combo reports -1, which becomes the first entry.
    const int selected = std::max(0, combo->currentIndex());
    combo->clear();
    const QString hours = CLanguage2::instance()->TranslateString(kStringHours);
    // SelectZoom passes on only the index, so this order has to agree with the one m_rows uses.
    for (const int h : {24, 12, 6, 3})
        combo->addItem(QStringLiteral("%1 %2").arg(h).arg(hours));
    combo->setCurrentIndex(selected);
}

namespace {

// The box 68 pixels wide, wider where its widest hour needs it. Qt's size
// hint will not do: it is measured once, in the first language, and at the
// hint's own height, where the style's arrow takes less of the width than
// in this 16 pixel box. The field beside the arrow is measured at the
// box's own height.
int ZoomComboWidth(const QComboBox& combo)
{
    constexpr int kLeast = 68;
    int widest = 0;
    for (int i = 0; i < combo.count(); ++i)
        widest = std::max(widest, combo.fontMetrics().horizontalAdvance(combo.itemText(i)) + 4);
    QStyleOptionComboBox option;
    option.initFrom(&combo);
    option.rect = QRect(0, 0, kLeast, 16);
    const QRect field = combo.style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, &combo);
    // What the frame and arrow take is 68 minus the field. Were the field 48 and the widest text
    // 54 with its margin, the box would be 54 + 20 = 74.
    return std::max(kLeast, widest + kLeast - field.width());
}

}  // namespace

void CChannelForm::LayoutControls()
{
    const ui::Rect client = getClientRect();
    // The zoom box, and the paging button beside it.
    int comboRight = client.left + 68;
    if (auto* combo = control<QComboBox>(kZoomCombo)) {
        comboRight = client.left + ZoomComboWidth(*combo);
        ui::setWindowPos(getDlgItem(kZoomCombo), ui::WindowHandle::None, client.left, client.top + 2,
                         comboRight - client.left, 16, ui::SWP_NOZORDER);
    }
    m_earlier = {comboRight + 5, client.top + 2, comboRight + 25, client.top + 22};
    m_later = {client.right - 25, client.top + 2, client.right - 5, client.top + 22};
    const int y = client.bottom - kBottomHeight + 5;
    const std::array<int, 7> order{6, 0, 1, 2, 3, 4, 5};  // "Select All" first
    // The boxes 120 pixels wide and 130 apart; a box whose text needs
    // more is as wide as it needs, and the boxes after it move on.
    int x = client.left + 5;
    for (const int index : order) {
        CColorCheckBox& box = m_boxes[static_cast<std::size_t>(index)];
        if (!box)
            continue;
        const int width = std::max(120, box.NeededWidth());
        box.moveWindow(x, y, width, 20);
        x += width + 10;
    }
}

// The order matters: the layout measures texts that the two calls before it replace.
void CChannelForm::Retranslate()
{
    CLanguage2::instance()->TranslateDialog(handle(), kTemplateId);
    FillZoomCombo();
    LayoutControls();
    invalidate();
}

ui::LResult CChannelForm::windowProc(ui::MsgId message, ui::WParam w, ui::LParam l)
{
    switch (message) {
    case ui::WM_SIZE: {
        const ui::LResult r = Dialog::windowProc(message, w, l);
        if (!*this)
            return r;
        const ui::Rect client = getClientRect();
        // Has to come before the rest: BarRect reads m_barRight, and the rows' bar width and the
        // marker follow from it.
        m_barRight = client.right - 30;
        m_rows.SetBarWidth(static_cast<float>(BarRect().width()));
        PlaceMarker(m_positionMinutes, false);
        LayoutControls();
        invalidate();
        return r;
    }
    case ui::WM_ERASEBKGND:
        // Paint covers the whole client area itself, so erasing first would only add flicker.
        return 0;
    case ui::WM_PAINT:
        if (ui::Dc* dc = beginPaint())
            Paint(*dc);
        return 0;
    case ui::WM_LBUTTONDOWN: {
        const ui::Point point = ui::pointFromLParam(l);
        if (!m_dragging && m_marker.contains(point)) {
            m_dragging = true;
            m_markerHover = true;
            // Keeps the moves and the release coming when the mouse leaves the window during the
            // drag.
            setCapture();
            ui::setCursor(ui::loadCursor(ui::IDC_HAND));
            PostToView(rewind3::PLAYCMD_STOP, 0);
            invalidate();
        } else if (m_earlier.contains(point)) {
            m_pressed = 2;
            invalidate();
        } else if (m_later.contains(point)) {
            m_pressed = 3;
            invalidate();
        }
        return 0;
    }
    case ui::WM_LBUTTONUP:
        if (m_dragging) {
            m_dragging = false;
            ui::setCursor(ui::loadCursor(ui::IDC_ARROW));
            const float minutes = PlaceMarkerAt(ui::pointFromLParam(l).x);
            if (m_hooks.setPlayClock)
                m_hooks.setPlayClock(static_cast<int>(minutes * 60.0f));
            PostToView(rewind3::PLAYCMD_PLAY, 0);
            ui::releaseCapture();
        }
        // The page turns wherever the mouse button is let go, since the release point is not
        // tested against the paging button.
        if (m_pressed == 2)
            m_rows.PageEarlier();
        else if (m_pressed == 3)
            m_rows.PageLater();
        // Paging changes the first hour, so the same minute may now lie at another pixel.
        if (m_pressed >= 0)
            PlaceMarker(m_positionMinutes, false);
        m_pressed = -1;
        invalidate();
        return 0;
    case ui::WM_LBUTTONDBLCLK: {
        const ui::Point point = ui::pointFromLParam(l);
        if (BarRect().contains(point)) {
            const float minutes = PlaceMarkerAt(point.x);
            // Unlike the other stop commands, this one carries the chosen position in seconds, so
            // minute 200 goes as 12000.
            PostToView(rewind3::PLAYCMD_STOP, static_cast<long>(minutes * 60.0f));
            invalidate();
        }
        return 0;
    }
    case ui::WM_MOUSEMOVE:
        OnMouseMove(ui::pointFromLParam(l));
        return 0;
    case CColorCheckBox::WM_TYPE_CHECKED:
        SetTypeCheck(static_cast<int>(w), l != 0);
        return 0;
    default:
        return Dialog::windowProc(message, w, l);
    }
}
