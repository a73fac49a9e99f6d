/*
 * Plays one recorded file at a time in its own window, with a video child, a seek bar and a strip
 * of painted buttons. Mouse clicks and the space key end in RunButton, where m_bOpen and m_bStep
 * decide what a button may do. OpenPath first calls Stop, then opens the file and starts the
 * timer, whose ticks move the seek bar and the time text. m_handle is nonzero while a file is
 * open, in normal play as well as in step mode. Layout computes the rectangles that painting and
 * hit tests share, so it must run after a change of size or file.
 */
#include "rewind3/windows/CPopVideoPane.h"

#include <QPainter>
#include <QPolygon>
#include <chrono>
#include <ctime>
#include <thread>

#include "devlink/devlink.h"
#include "devlink/replay.h"
#include "devlink/view.h"
#include "lang/CLanguage2.h"
#include "playback/Snapshot.h"
#include "playback/windows/PlayerWindowSupport.h"
#include "rewind3/PlayTimeText.h"
#include "textids/Rewind3.h"
#include "toolkit/Skin.h"
#include "ui/Clock.h"
#include "ui/Dc.h"
#include "ui/Post.h"

namespace {

constexpr std::size_t kOpenPathLimit = 260;  // with the terminating zero
constexpr int kReopenPause_ms = 100;

// The left edge of a button's glyph in its skin picture.
int GlyphLeft(int button, bool playing)
{
    // The speed field has no glyph because Paint writes text there. A result of -1 makes DrawGlyph
    // use its own shapes instead of a picture.
    switch (button) {
    case CPopVideoPane::kPlay: return playing ? 70 : 0;  // pause in 198, play in 200
    case CPopVideoPane::kStop: return 123;
    case CPopVideoPane::kStep: return 176;
    case CPopVideoPane::kFull: return 314;
    case CPopVideoPane::kAudio: return 415;
    case CPopVideoPane::kSnapshot: return 577;
    default: return -1;
    }
}

// Left edges of the buttons in the strip, by button index (speed is two
// buttons wide).
struct ButtonSpan {
    int button;
    int left;
    int right;
};
// Offsets from the client's left edge: buttons are 26 wide with gaps of 13, and speed is 52 wide.
// Layout and ButtonAt both read this table, so a button moved here moves on screen and for the
// mouse alike.
constexpr ButtonSpan kSpans[] = {
    {CPopVideoPane::kPlay, 10, 36},
    {CPopVideoPane::kStop, 49, 75},
    {CPopVideoPane::kStep, 88, 114},
    {CPopVideoPane::kFull, 127, 153},
    {CPopVideoPane::kAudio, 166, 192},
    {CPopVideoPane::kSnapshot, 205, 231},
    {CPopVideoPane::kSpeed, 244, 296},
};

}  // namespace

CPopVideoPane::CPopVideoPane(std::function<std::string()> captureFolder)
    : ui::Dialog(kTemplateId), m_captureFolder(std::move(captureFolder))
{
}

CPopVideoPane::~CPopVideoPane()
{
    // Stop sets m_handle to 0, so a file that was already stopped is not closed twice.
    if (m_handle)
        DURED_CloseFile(m_handle);
}

bool CPopVideoPane::Create(ui::WindowHandle owner)
{
    // Hidden until a file is opened in it.
    return createHidden(owner);
}

bool CPopVideoPane::onInitDialog()
{
    m_buttonSkin = LoadSkinBitmap(kButtonSkin);
    m_playSkin = LoadSkinBitmap(kPlaySkin);
    m_video.m_emptyColour = kVideoColour;
    m_video.m_selectedColour = kVideoColour;
    // Both children start with an empty rectangle; the Layout call below gives them their places.
    m_video.create(QStringLiteral("Static"), QString(), ui::WS_CHILD | ui::WS_VISIBLE, ui::Rect{}, handle(), 0xFFFF);
    m_video.AttachSink();
    // A Static control lets mouse input through to its parent unless it has SS_NOTIFY, and the
    // seek bar needs its own clicks.
    m_seekBar.create(QStringLiteral("Static"), QString(), ui::WS_CHILD | ui::WS_VISIBLE | ui::SS_NOTIFY, ui::Rect{},
                     handle());
    Layout();
    modifyStyle(0, ui::WS_THICKFRAME);
    m_video.showWindow(ui::SW_SHOW);
    return true;
}

const ui::Rect& CPopVideoPane::ButtonRect(int button) const
{
    static const ui::Rect kNoRect{};
    // An index outside 0 to 7 gets an empty rectangle instead of a read beyond m_buttons.
    return button >= 0 && button < 8 ? m_buttons[button] : kNoRect;
}

void CPopVideoPane::Layout()
{
    const ui::Rect c = getClientRect();
    const int h = c.bottom - kStripHeight - kSeekHeight - c.top;
    const int w = c.right - c.left;
    m_videoRect = ui::Rect{c.left, c.top, c.right, c.top + (h > 0 ? h : 0)};
    StreamInfo info{};
    // Without an open file, or before the picture size is known, the video keeps the whole area
    // above the seek bar. The size checks also keep the divisions below from dividing by zero.
    if (m_handle && DURED_GetClientParam(m_handle, &info) && info.width > 0 && info.height > 0 && h > 0 && w > 0) {
        // Fits the picture without distortion. If it is taller in shape than the area, it gets the
        // full height and is centred sideways: 1920 x 1080 in an area of 800 x 400 has 0.5625 >
        // 0.5, so the width is 400 * 1920 / 1080 = 711 and the video runs from 44 to 755.
        // Otherwise it gets the full width and is centred vertically.
        if (static_cast<double>(info.height) / info.width > static_cast<double>(h) / w) {
            const int width = h * info.width / info.height;
            m_videoRect = ui::Rect{c.left + (w - width) / 2, c.top, c.left + (w - width) / 2 + width, c.top + h};
        } else {
            const int height = w * info.height / info.width;
            m_videoRect = ui::Rect{c.left, c.top + (h - height) / 2, c.right, c.top + (h - height) / 2 + height};
        }
    }
    if (m_video)
        m_video.moveWindow(m_videoRect);
    if (m_seekBar)
        m_seekBar.moveWindow(c.left, c.bottom - kStripHeight - kSeekHeight, w, kSeekHeight);
    const int top = c.bottom - kStripHeight + 2;
    const int bottom = c.bottom - 2;
    for (const ButtonSpan& span : kSpans)
        m_buttons[span.button] = ui::Rect{c.left + span.left, top, c.left + span.right, bottom};
    m_timeRect = ui::Rect{c.right - 20 - kTimeWidth, top, c.right - 20, bottom};
}

QString CPopVideoPane::TimeText() const
{
    return QString::fromStdString(rewind3::FormatPaneTimes(m_current, m_total));
}

int CPopVideoPane::ButtonAt(ui::Point client) const
{
    for (const ButtonSpan& span : kSpans)
        if (m_buttons[span.button].contains(client))
            return span.button;
    return kNone;
}

void CPopVideoPane::RepaintButton(int button) const
{
    if (button >= 0 && button < 8)
        invalidateRect(m_buttons[button], false);
}

void CPopVideoPane::OpenPath(const QString& path)
{
    // Closes the file that is still open, as m_handle is about to be overwritten.
    Stop();
    m_path = path;
    const std::string ansi = playback::DevlinkPath(path, kOpenPathLimit);
    const std::intptr_t h = DURED_OpenFile(ansi.c_str(), ui::toU32(m_video.handle()), 0, 0);
    if (!h) {
        // The title receives the path even on failure, because the Play button opens whatever path
        // the title holds. Pressing Play therefore tries the same file again.
        setWindowText(path);
        return;
    }
    m_handle = h;
    // The speed belongs to the pane and outlives a file, so a newly opened handle has to be told
    // about it.
    DURED_SetSpeed(h, m_speed);
    m_bOpen = true;
    m_video.m_bPicture = true;
    // Has to follow the assignment of m_handle, through which Layout asks for the picture size.
    Layout();
    invalidate();
    setWindowText(path);
    setTimer(kTimer, kTimerInterval_ms);
}

// Returns the pane to its idle state and may be called with nothing open, as OpenPath does.
// m_path, the title and m_speed stay, so Play can open the same file again at the same speed.
void CPopVideoPane::Stop()
{
    killTimer(kTimer);
    if (m_handle)
        DURED_CloseFile(m_handle);
    // Cleared before Layout below, which would otherwise ask Devlink about a closed file.
    m_handle = 0;
    m_bAudio = m_bStep = m_bPaused = m_bOpen = false;
    m_video.m_bPicture = false;
    if (m_video.m_sink)
        m_video.m_sink->clear();
    m_seekBar.SetPos(0);
    m_pendingSeek = 0;
    m_current = m_total = 0;
    if (handle() != ui::WindowHandle::None) {
        Layout();
        invalidate();
        m_video.invalidate();
        m_seekBar.invalidate();
    }
}

void CPopVideoPane::PauseOrContinue()
{
    if (m_handle) {
        if (!m_bPaused) {
            DURED_ReplayPause(m_handle);
            // With the timer stopped, no tick polls the replay time during the pause; continuing
            // starts it again.
            killTimer(kTimer);
        } else {
            DURED_ReplayContinue(m_handle);
            setTimer(kTimer, kTimerInterval_ms);
        }
    }
    m_bPaused = !m_bPaused;
}

void CPopVideoPane::RunButton(int button)
{
    switch (button) {
    case kPlay:
        // Play has three meanings: pause or continue in normal play, leave step mode, or open the
        // file named in the title. Leaving step mode closes the file and opens m_path again,
        // without seeking back to the former position. The short sleep between the two blocks the
        // GUI thread.
        if (m_bOpen) {
            PauseOrContinue();
        } else if (m_bStep) {
            Stop();
            std::this_thread::sleep_for(std::chrono::milliseconds(kReopenPause_ms));
            OpenPath(m_path);
        } else {
            OpenPath(getWindowText());
        }
        break;
    case kStop:
        if (m_bOpen || m_bStep)
            Stop();
        break;
    case kStep:
        // The first step leaves normal play by swapping m_bOpen for m_bStep. Speed, sound and
        // snapshot then do nothing until Play opens the file again, while Stop works in both
        // modes.
        if (m_bOpen) {
            DURED_ReplayStepByStep(m_handle, 1, 0);
            m_bStep = true;
            m_bOpen = false;
        } else if (m_bStep) {
            DURED_ReplayStepByStep(m_handle, 1, 0);
        }
        break;
    case kSpeed:
        if (m_bOpen) {
            // The speed window is created at its first use and shown again later. It answers with
            // WM_SPEED_SELECTED, handled in windowProc.
            if (!m_speedDlg)
                m_speedDlg.Create(handle());
            const ui::Rect window = getWindowRect();
            const ui::Rect& b = m_buttons[kSpeed];
            m_speedDlg.ShowAt(ui::Point{window.left + b.left, window.top + b.top - 180});
        }
        break;
    case kFull:
        sendMessage(ui::WM_SYSCOMMAND, isZoomed() ? ui::SC_RESTORE : ui::SC_MAXIMIZE, 0);
        break;
    case kAudio:
        if (m_bOpen) {
            const int ok = m_bAudio ? DURED_ClientStopAudio(m_handle) : DURED_ClientPlayAudio(m_handle);
            // The flag flips only when Devlink reports success, so the frame drawn around the
            // button shows the real sound state.
            if (ok)
                m_bAudio = !m_bAudio;
        }
        break;
    case kSnapshot:
        if (m_bOpen)
            TakeSnapshot();
        break;
    default:
        break;
    }
}

void CPopVideoPane::TakeSnapshot()
{
    const std::intptr_t h = m_handle;
    const std::string folder = m_captureFolder ? m_captureFolder() : std::string();
    // The shared helper gets the folder, the time and a function that captures to a given path. A
    // path that converts to an empty string counts as a failed capture, and the outcome comes back
    // as the message to show.
    const playback::PlayerMessage message =
        playback::TakeSnapshot(folder, std::time(nullptr), [h](const std::string& path) {
            const std::string ansi = playback::DevlinkPath(QString::fromStdString(path));
            return !ansi.empty() && DURED_ClientCapturePicture(h, ansi.c_str()) != 0;
        });
    playback::ShowPlayerMessage(handle(), message);
}

void CPopVideoPane::OnTimer()
{
    const int current = DURED_ReplayCurTime(m_handle);
    const int total = DURED_ReplayTotalTime(m_handle);
    // At the end of the file Stop resets times and seek bar, and the return keeps the values just
    // read from being written over that reset.
    if (DURED_ReplayIsEnd(m_handle)) {
        Stop();
        return;
    }
    m_current = current;
    m_total = total;
    // Devlink reports whole seconds and the seek bar counts hundredths, so 90 s becomes 9000.
    m_seekBar.SetRange(total * 100);
    int position = current * 100;
    // Keeps the bar from jumping back after a click. A click at 1550 seeks to second 15; a tick
    // that reads 15 gives 1500, which is not past 1550, so the bar stays at 1550. When 16 is read,
    // 1600 is past it and the bar follows the replay again.
    if (m_pendingSeek) {
        if (position <= m_pendingSeek)
            position = m_pendingSeek;
        else
            m_pendingSeek = 0;
    }
    m_seekBar.SetPos(position);
    m_seekBar.invalidate();
    invalidateRect(m_timeRect, false);
}

void CPopVideoPane::ArrowSeek(int delta_s)
{
    const std::uint32_t now = ui::Clock::current().tickCount();
    // Limits how often a held arrow key seeks. The unsigned difference stays right when the tick
    // count wraps: from 0xFFFFFFF0 to 0x10 it is 32 ms. m_arrowSeen lets the first key through,
    // when there is no earlier time to compare with.
    if (m_arrowSeen && now - m_lastArrow_ms < kArrowInterval_ms)
        return;
    // Arrow keys seek in normal play with speed value 0. A refused key does not restart the
    // interval.
    if (!m_handle || !m_bOpen || m_speed != 0)
        return;
    m_arrowSeen = true;
    m_lastArrow_ms = now;
    int target = DURED_ReplayCurTime(m_handle) + delta_s;
    if (target < 0)
        target = 0;
    DURED_ReplaySeek(m_handle, target);
    m_seekBar.SetPos(target * 100);
    m_seekBar.invalidate();
}

void CPopVideoPane::UpdateToolTip(ui::Point client)
{
    if (!m_toolTip) {
        m_toolTip.create(handle());
        // One tool covers the client area, and its text is exchanged as the mouse moves from
        // button to button.
        m_toolTip.addTool(handle(), QString(), getClientRect());
        m_toolTip.activate(false);
    }
    const int button = ButtonAt(client);
    // Mouse moves within the same button end here, so the text is not looked up again.
    if (button == m_hovered)
        return;
    m_hovered = button;
    CLanguage2& lang = *CLanguage2::instance();
    QString text;
    switch (button) {
    case kPlay: text = lang.TranslateString(m_bOpen ? 4 : 3); break;
    case kStop: text = lang.TranslateString(textids::rewind3::kStop); break;
    case kStep: text = lang.TranslateString(textids::rewind3::kStep); break;
    case kSpeed:
        text = lang.TranslateString(textids::rewind3::kFast) + QLatin1Char('|') +
               lang.TranslateString(textids::rewind3::kSlow);
        break;
    case kFull: text = lang.TranslateString(textids::rewind3::kFullScreen); break;
    case kAudio: text = lang.TranslateString(textids::rewind3::kSound); break;
    case kSnapshot: text = lang.TranslateString(textids::rewind3::kSnapshot); break;
    default: break;
    }
    // Between buttons the tip is switched off and its text forgotten, so coming back to the same
    // button switches it on again.
    if (text.isEmpty()) {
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

void CPopVideoPane::DrawGlyph(ui::Dc& dc, int button) const
{
    const ui::Rect& r = m_buttons[button];
    const bool playing = m_bOpen && !m_bPaused;
    // The picture for Play while idle or paused comes from a skin of its own; the pause glyph and
    // the other buttons share m_buttonSkin.
    const QImage& picture = button == kPlay && !playing ? m_playSkin : m_buttonSkin;
    const int left = GlyphLeft(button, playing);
    // A skin that failed to load, or is too narrow to hold the whole glyph, falls back to the
    // drawn shape. The last argument of drawImage is true when button and glyph differ in size.
    if (!picture.isNull() && left >= 0 && left + kGlyphSize <= picture.width())
        dc.drawImage(r, picture, ui::Rect{left, 0, left + kGlyphSize, picture.height()},
                     r.width() != kGlyphSize || r.height() != picture.height());
    else
        DrawOwnGlyph(dc, button);
    // Step mode and sound are shown as active by an outline with an empty brush, which leaves the
    // glyph visible.
    if ((button == kStep && m_bStep) || (button == kAudio && m_bAudio)) {
        const ui::BrushDesc oldBrush = dc.selectBrush(ui::BrushDesc{0, true});
        const ui::PenDesc oldPen = dc.selectPen(ui::PenDesc{kTextColour, 1, false});
        dc.rectangle(r);
        dc.selectBrush(oldBrush);
        dc.selectPen(oldPen);
    }
}

// Shapes are placed around the centre of the button. The painter's state is saved and restored
// because Paint goes on drawing with the same device context.
void CPopVideoPane::DrawOwnGlyph(ui::Dc& dc, int button) const
{
    const ui::Rect& r = m_buttons[button];
    QPainter* p = dc.painter();
    const QColor ink(0xF0, 0xF0, 0xF0);
    const int cx = (r.left + r.right) / 2;
    const int cy = (r.top + r.bottom) / 2;
    p->save();
    p->setRenderHint(QPainter::Antialiasing, true);
    p->setPen(Qt::NoPen);
    p->setBrush(ink);
    switch (button) {
    case kPlay:
        if (m_bOpen && !m_bPaused) {
            p->drawRect(cx - 6, cy - 7, 4, 14);
            p->drawRect(cx + 2, cy - 7, 4, 14);
        } else {
            p->drawPolygon(QPolygon({QPoint(cx - 5, cy - 8), QPoint(cx + 7, cy), QPoint(cx - 5, cy + 8)}));
        }
        break;
    case kStop:
        p->drawRect(cx - 6, cy - 6, 12, 12);
        break;
    case kStep:
        p->drawPolygon(QPolygon({QPoint(cx - 7, cy - 7), QPoint(cx + 3, cy), QPoint(cx - 7, cy + 7)}));
        p->drawRect(cx + 4, cy - 7, 3, 14);
        break;
    case kFull:
        p->setBrush(Qt::NoBrush);
        p->setPen(QPen(ink, 2));
        p->drawRect(cx - 7, cy - 6, 14, 12);
        break;
    case kAudio:
        p->drawPolygon(QPolygon({QPoint(cx - 7, cy - 3), QPoint(cx - 3, cy - 3), QPoint(cx + 2, cy - 8),
                                 QPoint(cx + 2, cy + 8), QPoint(cx - 3, cy + 3), QPoint(cx - 7, cy + 3)}));
        if (m_bAudio)
            p->drawRect(cx + 4, cy - 5, 2, 10);
        break;
    case kSnapshot:
        p->drawRoundedRect(cx - 8, cy - 5, 16, 11, 2, 2);
        p->setBrush(QColor(0x7A, 0x7A, 0x7A));
        p->drawEllipse(QPoint(cx, cy), 3, 3);
        break;
    default:
        break;
    }
    p->restore();
}

void CPopVideoPane::Paint(ui::Dc& dc)
{
    const ui::Rect c = getClientRect();
    // Everything is drawn into memory and copied in one step, which avoids flicker, as
    // WM_ERASEBKGND clears nothing here.
    ui::MemDc mem(c.width(), c.height(), kVideoColour);
    mem.fillSolidRect(ui::Rect{0, 0, c.width(), c.height() - kStripHeight}, kVideoColour);
    mem.fillSolidRect(ui::Rect{0, c.height() - kStripHeight, c.width(), c.height()}, kStripColour);
    // The pressed colour goes down before the glyphs so that they stay visible on top of it.
    if (m_bPressed && m_pressed != kNone)
        mem.fillSolidRect(m_buttons[m_pressed], kPressedColour);
    for (int button : {kPlay, kStop, kStep, kFull, kAudio, kSnapshot})
        DrawGlyph(mem, button);
    mem.setTextColor(kTextColour);
    mem.setBkMode(ui::TRANSPARENT);
    mem.drawText(playback::SpeedName(m_speed), m_buttons[kSpeed], ui::DT_CENTER | ui::DT_VCENTER | ui::DT_SINGLELINE);
    mem.drawText(TimeText(), m_timeRect, ui::DT_CENTER | ui::DT_VCENTER | ui::DT_SINGLELINE);
    dc.bitBlt(0, 0, c.width(), c.height(), mem, 0, 0);
}

bool CPopVideoPane::preTranslateMessage(ui::Msg& msg)
{
    // The tip sees the message first, since several keys below return before the base class is
    // reached.
    if (m_toolTip)
        m_toolTip.relayEvent(msg);
    if (msg.message == ui::WM_KEYDOWN) {
        switch (msg.wParam) {
        case ui::VK_RIGHT:
            ArrowSeek(kArrowStep_s);
            break;
        case ui::VK_LEFT:
            ArrowSeek(-kArrowStep_s);
            break;
        case ui::VK_SPACE:
            RunButton(kPlay);
            RepaintButton(kPlay);
            return true;
        case ui::VK_ESCAPE:
            if (isZoomed())
                sendMessage(ui::WM_SYSCOMMAND, ui::SC_RESTORE, 0);
            // Escape is consumed even when the window is not maximised, so the dialog's own
            // handling of that key does not see it. The arrow keys, by contrast, go on to the base
            // class.
            return true;
        default:
            break;
        }
    }
    return Dialog::preTranslateMessage(msg);
}

ui::LResult CPopVideoPane::windowProc(ui::MsgId message, ui::WParam w, ui::LParam l)
{
    switch (message) {
    case ui::WM_SIZE: {
        const ui::LResult r = Dialog::windowProc(message, w, l);
        Layout();
        invalidate();
        return r;
    }
    case ui::WM_PAINT:
        if (ui::Dc* dc = beginPaint())
            Paint(*dc);
        return 0;
    case ui::WM_ERASEBKGND:
        return 0;
    case ui::WM_LBUTTONDOWN: {
        m_bPressed = true;
        const int button = ButtonAt(ui::pointFromLParam(l));
        if (button != kNone) {
            // The press only marks the button; the action runs on release and goes to the button
            // that was pressed, wherever the mouse is by then.
            m_pressed = button;
            RepaintButton(button);
        }
        return 0;
    }
    case ui::WM_LBUTTONUP:
        if (m_bPressed) {
            m_bPressed = false;
            const int button = m_pressed;
            // A press outside the buttons leaves kNone here, for which RunButton and RepaintButton
            // do nothing.
            RunButton(button);
            RepaintButton(button);
            m_pressed = kNone;
        }
        return 0;
    case ui::WM_LBUTTONDBLCLK: {
        const ui::Point pt = ui::pointFromLParam(l);
        if (m_buttons[kStep].contains(pt)) {
            // The second press of a quick pair arrives as a double-click instead of
            // WM_LBUTTONDOWN. Posting it again as a press makes fast clicking on Step count fully.
            postMessage(ui::WM_LBUTTONDOWN, w, l);
        } else if (pt.y < getClientRect().bottom - kStripHeight - kSeekHeight) {
            RunButton(kFull);
            RepaintButton(kFull);
        }
        return 0;
    }
    case ui::WM_MOUSEMOVE:
        UpdateToolTip(ui::pointFromLParam(l));
        return 0;
    case ui::WM_TIMER:
        // A tick still queued when Stop ran finds m_handle at 0 and is dropped.
        if (w == kTimer && m_handle)
            OnTimer();
        return 0;
    case ui::WM_CLOSE:
        Stop();
        // Closing hides the window instead of destroying it, so the next file can open in the same
        // pane.
        showWindow(ui::SW_HIDE);
        return 0;
    case playback::WM_SPEED_SELECTED:
        // The cast through a signed type of pointer width brings back negative speeds.
        m_speed = static_cast<int>(static_cast<std::intptr_t>(w));
        if (m_handle)
            DURED_SetSpeed(m_handle, m_speed);
        RepaintButton(kSpeed);
        return 0;
    case playback::WM_SEEK_CLICKED:
        if (m_handle) {
            // The position comes in hundredths and the seek takes whole seconds, so 1550 seeks to
            // 15. The exact value is kept in m_pendingSeek for OnTimer.
            DURED_ReplaySeek(m_handle, static_cast<int>(w / 100));
            m_seekBar.SetPos(static_cast<int>(w));
            m_pendingSeek = static_cast<int>(w);
            m_seekBar.invalidate();
        }
        return 0;
    default:
        return Dialog::windowProc(message, w, l);
    }
}
