/*
 * Plays recorded channels in video panes, from local files or as a network replay, and turns
 * clicks and keys into player commands posted to the parent window. m_channels and m_handles share
 * the pane index: the channel a pane belongs to and its open stream, 0 for none; one m_state
 * serves the whole form. PlayLocal opens a file at once, while StartReplay first looks up the host
 * and StartReplayAt opens the stream when the address arrives, unless a stop or a newer start came
 * between. Paint draws the bar from the stored state, so changes to it are followed by a repaint.
 */
#include "rewind3/windows/CChnVideoForm.h"

#include <cstring>

#include "devlink/devlink.h"
#include "devlink/replay.h"
#include "devlink/view.h"
#include "lang/CLanguage2.h"
#include "playback/windows/PlayerWindowSupport.h"
#include "rewind3/PlayerCommands.h"
#include "rewind3/windows/CSetTimeDlg.h"
#include "textids/Rewind3.h"
#include "toolkit/Skin.h"
#include "ui/Clock.h"
#include "ui/Codes.h"
#include "ui/Dc.h"
#include "ui/Post.h"

using rewind3::VideoBar;

namespace {

constexpr int kStripImage = 198;
constexpr int kPlayImage = 200;
constexpr int kGreyStripImage = 202;
constexpr int kClipImage = 212;
constexpr int kCell = 26;
constexpr std::uint32_t kArrowInterval_ms = 200;
constexpr unsigned kBarTextFormat = ui::DT_CENTER | ui::DT_VCENTER | ui::DT_SINGLELINE;

// Fields of the replay start block; a longer text refuses the replay
// rather than going out empty or cut.
constexpr std::size_t kAddressField = 126;
constexpr std::size_t kKeyField = 19;

// Hours are not wrapped: 3725 gives 01:02:05 and 86400 gives 24:00:00.
QString TimeText(int secondOfDay)
{
    return QString::asprintf("%02d:%02d:%02d", secondOfDay / 3600, secondOfDay % 3600 / 60, secondOfDay % 60);
}

}  // namespace

CChnVideoForm::CChnVideoForm() : ui::Dialog(kTemplateId)
{
    m_strip = LoadSkinBitmap(kStripImage);
    m_greyStrip = LoadSkinBitmap(kGreyStripImage);
    m_playIcon = LoadSkinBitmap(kPlayImage);
    m_clipIcon = LoadSkinBitmap(kClipImage);
    m_services.showMessage = [this](int id) { Message(id); };
    m_services.resolve = rewind3::ResolveIPv4;
}

CChnVideoForm::~CChnVideoForm()
{
    // Every clip started is stopped once, so that its file is whole: the
    // stop under way is waited for, and those the queue drops, like the
    // clip that runs, are stopped here. No completion runs any more.
    m_clipStops.cancel();
    for (const std::intptr_t clip : m_unstopped->TakeAll())
        DURED_ClientReplayStopClip(clip);
    if (m_clipHandle)
        DURED_ClientReplayStopClip(m_clipHandle);
    for (int pane = 0; pane < kPaneCount; ++pane)
        ClosePane(pane);
}

// Replaces the services as a whole. StartReplay uses resolve without a test, so a missing one gets
// the constructor's default again; showTip may stay empty, as OnClientEvent tests it.
void CChnVideoForm::SetServices(Services services)
{
    if (!services.showMessage)
        services.showMessage = [this](int id) { Message(id); };
    if (!services.resolve)
        services.resolve = rewind3::ResolveIPv4;
    m_services = std::move(services);
}

bool CChnVideoForm::Create(ui::WindowHandle parent)
{
    if (!createChild(parent))
        return false;
    showWindow(ui::SW_SHOW);
    return true;
}

bool CChnVideoForm::onInitDialog()
{
    // Keeps the form's own painting out of the pane windows, which it would otherwise draw over.
    modifyStyle(0, ui::WS_CLIPCHILDREN);
    for (int pane = 0; pane < kPaneCount; ++pane) {
        CVideoWnd& video = m_panes[static_cast<std::size_t>(pane)];
        video.create(QStringLiteral("Static"), QString(), ui::WS_CHILD | ui::WS_VISIBLE, ui::Rect{}, handle(),
                     kFirstPaneId + pane);
        video.m_emptyColour = 0;
        video.AttachSink();
    }
    // The panes were created with empty rectangles; a size message run by hand gives them their
    // places.
    windowProc(ui::WM_SIZE, 0, 0);
    return true;
}

// ---- Panes and play state ---------------------------------------------

int CChnVideoForm::PaneOfChannel(int channel) const
{
    // The first match wins. A pane without a channel holds 0, so asking for 0 finds the first such
    // pane.
    for (int pane = 0; pane < kPaneCount; ++pane)
        if (m_channels[static_cast<std::size_t>(pane)] == channel)
            return pane;
    return -1;
}

int CChnVideoForm::PlayPaneOf(int channel) const
{
    // With one pane shown only the selected one may play, so a channel held by a hidden pane gives
    // -1 and its start is dropped.
    if (m_onePane)
        return m_channels[static_cast<std::size_t>(m_selected)] == channel ? m_selected : -1;
    return PaneOfChannel(channel);
}

void CChnVideoForm::SetPaneChannels(const std::vector<int>& channels)
{
    // Panes left over keep 0, for no channel, and channels beyond the last pane are ignored. Only
    // the assignment changes; open streams stay in their panes.
    m_channels.fill(0);
    for (std::size_t i = 0; i < channels.size() && i < m_channels.size(); ++i)
        m_channels[i] = channels[i];
}

void CChnVideoForm::ClosePane(int pane)
{
    std::intptr_t& h = m_handles[static_cast<std::size_t>(pane)];
    if (!h)
        return;
    // The closing call must match the one that opened the handle, so Mode() has to be the same
    // here as it was at the start of the stream.
    if (Mode() == rewind3::kQueryLocal)
        DURED_CloseFile(h);
    else
        DURED_ClientStop(h);
    // Zero marks the pane as free, so a second close of it does nothing.
    h = 0;
    CVideoWnd& video = m_panes[static_cast<std::size_t>(pane)];
    video.m_bPicture = false;
    if (video)
        video.invalidate();
}

void CChnVideoForm::PlayLocal(const std::string& path, int channel, int offsetSeconds)
{
    // Closes the channel's old stream before its handle is overwritten below. In the one-pane
    // layout this also clears the play flags, so playing can be set only afterwards.
    StopChannel(channel);
    const int pane = PlayPaneOf(channel);
    if (pane < 0)
        return;
    // The limit counts the terminating null: 259 characters pass, 260 do not.
    const std::string devlinkPath = path.size() + 1 > 260 ? std::string() : path;
    CVideoWnd& video = m_panes[static_cast<std::size_t>(pane)];
    const std::intptr_t h = DURED_OpenFile(devlinkPath.c_str(), ui::toU32(video.handle()), offsetSeconds, 0);
    if (!h)
        return;
    m_handles[static_cast<std::size_t>(pane)] = h;
    video.m_bPicture = true;
    // The new stream takes over the speed held in m_state.
    DURED_SetSpeed(h, m_state.speed);
    m_state.playing = true;
    RepaintBar();
}

void CChnVideoForm::StartReplay(const rewind3::ReplaySource& source, int channel, const std::string& startKey,
                                int recordId)
{
    // The serial tells a current lookup from an overtaken one. If channel 3 is started as 7 and
    // again as 8, the map holds 8, and the answer to 7 is dropped when it arrives.
    const std::uint64_t start = ++m_lookupSerial;
    m_replayStarts[channel] = start;
    // The source, the key and the resolver are captured by value, because the caller's objects may
    // be gone, or the services replaced, before the lookup ends.
    m_lookups.run([resolve = m_services.resolve, host = source.host](std::stop_token) { return resolve(host); },
                  [this, start, source, channel, startKey, recordId](const std::optional<std::string>& address) {
                      // Stopped meanwhile, or given a newer start.
                      const auto pending = m_replayStarts.find(channel);
                      if (pending == m_replayStarts.end() || pending->second != start)
                          return;
                      // Removed on a failed lookup too, so that an entry lasts no longer than the
                      // lookup it belongs to.
                      m_replayStarts.erase(pending);
                      if (address)
                          StartReplayAt(*address, source, channel, startKey, recordId);
                  });
}

void CChnVideoForm::StartReplayAt(const std::string& address, const rewind3::ReplaySource& source, int channel,
                                  const std::string& startKey, int recordId)
{
    const std::string target = address + ":" + std::to_string(static_cast<unsigned>(source.port));
    ClientStartParams params;
    // The zeroed block supplies the terminators: the texts are copied below without one, which is
    // why user and password must be shorter than their fields.
    std::memset(&params, 0, sizeof params);
    // A login that does not fit the start block is refused: sent empty it
    // would only be turned away by the server, or worse, accepted.
    if (source.user.size() >= sizeof params.user || source.password.size() >= sizeof params.password ||
        target.size() > kAddressField || startKey.size() > kKeyField)
        return;
    // The pane is chosen only now, because the layout or the assignment may have changed during
    // the lookup.
    const int pane = PlayPaneOf(channel);
    if (pane < 0)
        return;
    CVideoWnd& video = m_panes[static_cast<std::size_t>(pane)];
    params.transport = 1;
    params.viewFlag = 1;
    params.channelCode = channel;
    params.videoWindow = ui::toU32(video.handle());
    params.deviceKind = 2;
    params.bufferingDelay = 0;
    params.userValue = static_cast<std::intptr_t>(ui::toU32(handle()));
    std::memcpy(params.address, target.data(), target.size());
    std::memcpy(params.user, source.user.data(), source.user.size());
    std::memcpy(params.password, source.password.data(), source.password.size());
    const std::intptr_t h = DURED_ClientNVRReplay(&params, startKey.c_str(), recordId, m_state.speed);
    m_handles[static_cast<std::size_t>(pane)] = h;
    // Playing only when a replay started: a refused replay leaves the form
    // idle, so the play button does not claim otherwise.
    if (!h)
        return;
    video.m_bPicture = true;
    m_state.playing = true;
    RepaintBar();
}

void CChnVideoForm::UpdateReplayTime(int channel, const std::string& startKey)
{
    const std::string key = startKey.size() > 18 ? std::string() : startKey;
    // Panes that have the channel but no stream are passed over; the first one with a stream gets
    // the new time.
    for (int pane = 0; pane < kPaneCount; ++pane)
        if (m_channels[static_cast<std::size_t>(pane)] == channel && m_handles[static_cast<std::size_t>(pane)]) {
            DURED_ClientNVRUpdateReplayTime(m_handles[static_cast<std::size_t>(pane)], key.c_str());
            return;
        }
}

void CChnVideoForm::StopAll()
{
    // Dropping the pending starts keeps a lookup that ends later from opening a stream after the
    // stop.
    m_replayStarts.clear();
    for (int pane = 0; pane < kPaneCount; ++pane)
        ClosePane(pane);
    m_playTime = 0;
    m_state = {};
    if (*this)
        invalidate();
}

void CChnVideoForm::StopAllExcept(int channel)
{
    // A start still pending for the kept channel may complete; those of the other channels go with
    // their streams.
    std::erase_if(m_replayStarts, [channel](const auto& start) { return start.first != channel; });
    for (int pane = 0; pane < kPaneCount; ++pane)
        if (m_channels[static_cast<std::size_t>(pane)] != channel)
            ClosePane(pane);
    // playing is left as it was, since the kept channel may still be running.
    m_state.audio = m_state.stepping = m_state.paused = false;
    m_state.speed = 0;
    RepaintBar();
}

void CChnVideoForm::StopChannel(int channel)
{
    if (channel < 0)
        return;
    m_replayStarts.erase(channel);
    for (int pane = 0; pane < kPaneCount; ++pane)
        if (m_channels[static_cast<std::size_t>(pane)] == channel)
            ClosePane(pane);
    // In the grid other channels may still be playing, so the shared state is left alone; with one
    // pane shown it is cleared.
    if (!m_onePane)
        return;
    m_state.playing = m_state.audio = m_state.stepping = m_state.paused = false;
    if (*this)
        invalidate();
}

void CChnVideoForm::TogglePause()
{
    const bool local = Mode() == rewind3::kQueryLocal;
    // Reads paused as it was before the call, so the flag may be turned over only after the last
    // stream was handled. In the grid all streams pause together.
    const auto apply = [&](std::intptr_t h) {
        if (!h)
            return;
        if (local)
            m_state.paused ? DURED_ReplayContinue(h) : DURED_ReplayPause(h);
        else
            DURED_ClientNVRReplayPause(h, m_state.paused ? 0 : 1);
    };
    if (m_onePane)
        apply(m_handles[static_cast<std::size_t>(m_selected)]);
    else
        for (const std::intptr_t h : m_handles)
            apply(h);
    m_state.paused = !m_state.paused;
    RepaintBar();
}

void CChnVideoForm::Step()
{
    // stepping has to be accepted too: the first step clears playing, and without this the second
    // step would be refused.
    if (!m_state.playing && !m_state.stepping)
        return;
    const std::intptr_t h = m_handles[static_cast<std::size_t>(m_selected)];
    if (h) {
        if (Mode() == rewind3::kQueryLocal)
            DURED_ReplayStepByStep(h, 1, 0);
        else
            DURED_ClientNVRReplayStepByStep(h);
    }
    m_state.stepping = true;
    m_state.playing = false;
    RepaintBar();
}

int CChnVideoForm::ToggleAudioResult()
{
    const std::intptr_t h = m_handles[static_cast<std::size_t>(m_selected)];
    if (!h)
        return 0;
    // The flag turns over only when the library accepts the call, so a refusal leaves the frame
    // round the sound button as it was.
    if ((m_state.audio ? DURED_ClientStopAudio(h) : DURED_ClientPlayAudio(h)) == 0)
        return 0;
    m_state.audio = !m_state.audio;
    RepaintBar();
    return 1;
}

bool CChnVideoForm::CaptureSelectedPane(const std::string& path)
{
    const std::intptr_t h = m_handles[static_cast<std::size_t>(m_selected)];
    return h && DURED_ClientCapturePicture(h, path.c_str()) == 1;
}

void CChnVideoForm::SetPlaying(bool playing)
{
    m_state.playing = playing;
    RepaintBar();
}

void CChnVideoForm::SetPlayTime(int secondOfDay)
{
    m_playTime = secondOfDay;
    RepaintBar();
}

// ---- Layout -------------------------------------------------------------

void CChnVideoForm::SetLayout(int channelCount)
{
    // More channels than panes leave the layout as it is; 1 gives the single pane, other counts
    // the grid.
    if (channelCount > kPaneCount)
        return;
    m_onePane = channelCount == 1;
    // SetPaneChannels puts its first channel into pane 0, so that is the one to show.
    if (m_onePane)
        m_selected = 0;
    LayoutPanes(true);
    if (*this)
        invalidate();
}

void CChnVideoForm::LayoutPanes(bool show)
{
    if (!*this)
        return;
    const ui::Rect client = getClientRect();
    if (m_onePane) {
        for (int pane = 0; pane < kPaneCount; ++pane) {
            CVideoWnd& video = m_panes[static_cast<std::size_t>(pane)];
            if (!video)
                continue;
            // Hidden panes are not moved; they get their places again when the grid returns.
            if (pane == m_selected)
                video.moveWindow(client.left, client.top, client.width(), client.height() - VideoBar::kHeight);
            if (show)
                video.showWindow(pane == m_selected ? ui::SW_SHOW : ui::SW_HIDE);
        }
    } else {
        // One pixel stays free between the panes, where the form's gap colour shows. A client
        // width of 641 gives w = 320, with columns starting at 0 and 321.
        const int w = (client.width() - 1) / 2;
        const int h = (client.height() - 1 - VideoBar::kHeight) / 2;
        for (int pane = 0; pane < kPaneCount; ++pane) {
            CVideoWnd& video = m_panes[static_cast<std::size_t>(pane)];
            if (!video)
                continue;
            // pane % 2 is the column and pane / 2 the row, so pane 2 starts the second row.
            video.moveWindow(client.left + (w + 1) * (pane % 2), client.top + (h + 1) * (pane / 2), w, h);
            if (show)
                video.showWindow(ui::SW_SHOW);
        }
    }
    m_bar.Layout(client);
}

void CChnVideoForm::ToggleLayout()
{
    m_onePane = !m_onePane;
    LayoutPanes(true);
    // The parent gets the channel of the single pane, -1 when that pane has none, or 0 for the
    // grid.
    Post(rewind3::PLAYCMD_LAYOUT,
         m_onePane ? (m_channels[static_cast<std::size_t>(m_selected)] ? m_channels[static_cast<std::size_t>(m_selected)]
                                                                       : -1)
                   : 0);
    invalidate();
}

// ---- Painting -----------------------------------------------------------

void CChnVideoForm::RepaintBar()
{
    if (!*this)
        return;
    const ui::Rect client = getClientRect();
    // Only the strip of the bar is marked for redrawing, so that a change of play time does not
    // touch the area of the panes.
    invalidateRect(ui::Rect{client.left, client.bottom - VideoBar::kHeight, client.right, client.bottom}, false);
}

void CChnVideoForm::DrawCell(ui::Dc& dc, const QImage& strip, int button, int sourceX) const
{
    if (strip.isNull() || sourceX < 0)
        return;
    dc.drawImage(m_bar.buttons[static_cast<std::size_t>(button)], strip,
                 ui::Rect{sourceX, 0, sourceX + kCell, kCell}, true);
}

void CChnVideoForm::Paint(ui::Dc& dc)
{
    const ui::Rect client = getClientRect();
    dc.fillSolidRect(ui::Rect{client.left, client.top, client.right, client.bottom - VideoBar::kHeight}, kGapColour);
    dc.fillSolidRect(ui::Rect{client.left, client.bottom - VideoBar::kHeight, client.right, client.bottom},
                     VideoBar::kBackground);
    dc.selectFont(ui::LogFont{-15, 700, false, false, 0, QStringLiteral("Arial")});
    dc.setBkMode(ui::TRANSPARENT);
    dc.setTextColor(VideoBar::kText);
    // Filled before the pictures are drawn, so that they lie on top of the highlight.
    if (m_mouseDown && m_pressed >= 0)
        dc.fillSolidRect(m_bar.buttons[static_cast<std::size_t>(m_pressed)], VideoBar::kPressed);

    // TogglePause leaves playing set, so paused has to be tested as well.
    const bool showPlay = m_state.paused || !m_state.playing;
    if (showPlay && !m_playIcon.isNull())
        dc.drawImage(m_bar.buttons[rewind3::kBarPlay], m_playIcon, ui::Rect{0, 0, kCell, kCell}, true);
    else
        DrawCell(dc, m_strip, rewind3::kBarPlay, VideoBar::StripX(rewind3::kBarPlay));
    for (const int button : {rewind3::kBarStop, rewind3::kBarFullScreen, rewind3::kBarSetTime})
        DrawCell(dc, m_strip, button, VideoBar::StripX(button));
    // Stepping, sound and snapshots work on the selected pane alone, so these buttons are grey in
    // the grid.
    for (const int button : {rewind3::kBarStep, rewind3::kBarSound, rewind3::kBarSnapshot})
        DrawCell(dc, m_onePane ? m_strip : m_greyStrip, button, VideoBar::StripX(button));

    dc.selectBrush(ui::BrushDesc{0, true});
    dc.selectPen(ui::PenDesc{VideoBar::kText, 1});
    if (m_state.stepping)
        dc.rectangle(m_bar.buttons[rewind3::kBarStep]);
    if (m_state.audio)
        dc.rectangle(m_bar.buttons[rewind3::kBarSound]);

    const ui::Rect& speed = m_bar.buttons[rewind3::kBarSpeed];
    if (m_onePane) {
        dc.drawText(QString::fromStdString(VideoBar::SpeedLabel(m_state.speed)), speed, kBarTextFormat);
    } else if (!m_greyStrip.isNull()) {
        // The picture takes the middle half of the button: with left 100 and width 52 it runs from
        // 113 to 139.
        const int sx = VideoBar::StripX(rewind3::kBarSpeed);
        dc.drawImage(ui::Rect{speed.left + speed.width() / 4, speed.top, speed.left + speed.width() / 4 + speed.width() / 2,
                              speed.bottom},
                     m_greyStrip, ui::Rect{sx, 0, sx + kCell, kCell}, true);
    }

    if (m_onePane) {
        DrawCell(dc, m_strip, rewind3::kBarClipStart, VideoBar::StripX(rewind3::kBarClipStart));
        DrawCell(dc, m_strip, rewind3::kBarClipEnd, VideoBar::StripX(rewind3::kBarClipEnd));
        dc.drawText(TimeText(m_clipStart), m_bar.clipStartText, kBarTextFormat);
        dc.drawText(TimeText(m_clipEnd), m_bar.clipEndText, kBarTextFormat);
        const ui::Rect& clip = m_bar.buttons[rewind3::kBarClip];
        // At 100 percent the icon returns even while ClipRunning() still holds.
        if (!ClipRunning() || m_clipPercent == 100) {
            if (!m_clipIcon.isNull())
                dc.drawImage(clip, m_clipIcon, ui::Rect{0, 0, kCell, kCell}, true);
        } else {
            dc.drawText(QString::asprintf("%d%%", m_clipPercent), clip, kBarTextFormat);
        }
    }
    dc.drawText(TimeText(m_playTime), m_bar.playTimeText, kBarTextFormat);
}

// ---- Mouse, keys and commands -------------------------------------------

void CChnVideoForm::Post(int code, long lParam)
{
    // Posted rather than sent, so the parent acts on the command only after the current handler
    // has returned.
    ui::post(getParent(), rewind3::WM_PLAYER_COMMAND, static_cast<ui::WParam>(code),
             static_cast<ui::LParam>(lParam));
}

void CChnVideoForm::OnButtonUp()
{
    if (!m_mouseDown)
        return;
    m_mouseDown = false;
    // Taken over and cleared before a popup, dialog or command runs, so that the button is not
    // drawn pressed meanwhile.
    const int pressed = m_pressed;
    m_pressed = -1;
    RepaintBar();
    if (pressed == rewind3::kBarSpeed) {
        if (rewind3::OpensSpeedPopup(m_onePane, m_state))
            OpenSpeedPopup();
        return;
    }
    if (pressed == rewind3::kBarSetTime) {
        RunSetTimeDialog();
        return;
    }
    if (const auto command = rewind3::ReleaseCommand(pressed, m_onePane, m_state)) {
        // Sent, not posted: the parent has dealt with the restart before the actual command enters
        // its queue.
        if (command->restartFirst)
            ui::sendMessage(getParent(), rewind3::WM_PLAYER_COMMAND, rewind3::PLAYCMD_RESTART, 1);
        Post(command->code, command->lParam);
    }
}

void CChnVideoForm::OpenSpeedPopup()
{
    if (!m_speedPopup)
        m_speedPopup.Create(handle());
    const ui::Rect& speed = m_bar.buttons[rewind3::kBarSpeed];
    const ui::Point origin = clientToScreen(ui::Point{0, 0});
    // Button places are client coordinates, so the screen origin is added: an origin y of 500 and
    // a button top of 400 put the top of the popup at 720.
    m_speedPopup.ShowAt(ui::Point{origin.x + speed.left, origin.y + speed.top - 180});
}

void CChnVideoForm::RunSetTimeDialog()
{
    CSetTimeDlg dlg(handle());
    // QTime takes hours up to 23, so a play time of 86400 has to wrap to 00:00:00.
    dlg.m_time = QTime(m_playTime / 3600 % 24, m_playTime % 3600 / 60, m_playTime % 60);
    if (dlg.doModal() != ui::IDOK)
        return;
    // Back to seconds of the day: 01:02:05 becomes 62 * 60 + 5 = 3725.
    Post(rewind3::PLAYCMD_SEEK, (dlg.m_time.hour() * 60 + dlg.m_time.minute()) * 60 + dlg.m_time.second());
}

void CChnVideoForm::OnSpeedSelected(int speed)
{
    // Kept even without an open stream, since PlayLocal and StartReplayAt pass it to the next one.
    // The parent hears of it only when the selected pane has a stream.
    m_state.speed = speed;
    const std::intptr_t h = m_handles[static_cast<std::size_t>(m_selected)];
    if (h) {
        if (Mode() == rewind3::kQueryLocal)
            DURED_SetSpeed(h, speed);
        else
            DURED_ClientNVRReplaySpeed(h, speed);
        Post(rewind3::PLAYCMD_SPEED, speed);
    }
    RepaintBar();
}

void CChnVideoForm::OnMouseMove(ui::Point point)
{
    if (!m_toolTip) {
        m_toolTip.create(handle());
        m_toolTip.activate(false);
    }
    // One tool covers the whole form; its text is exchanged as the mouse goes from button to
    // button.
    if (m_toolTip.getToolCount() == 0)
        m_toolTip.addTool(handle(), QString(), getClientRect());
    const int button = m_bar.HitTest(point, m_onePane, true);
    if (button >= 0 && button == m_hover)
        return;
    if (button < 0) {
        // Leaving a button takes two moves: the first only forgets the hover, the next clears and
        // hides the tip.
        if (m_hover != -1) {
            m_hover = -1;
            return;
        }
        m_tipText.clear();
        m_toolTip.updateTipText(QString(), handle());
        m_toolTip.activate(false);
        return;
    }
    m_hover = button;
    CLanguage2& lang = *CLanguage2::instance();
    QString text = lang.TranslateString(VideoBar::TipString(button, m_state));
    if (button == rewind3::kBarSpeed)
        text += QLatin1Char('|') + lang.TranslateString(textids::rewind3::kSlow);
    // The text is unchanged when, for instance, the mouse returns to the same button before the
    // tip was cleared.
    if (text != m_tipText) {
        m_tipText = text;
        m_toolTip.updateTipText(text, handle());
        m_toolTip.activate(true);
    }
}

void CChnVideoForm::OnDoubleClick(ui::WParam w, ui::Point point)
{
    // getWindowRect gives screen coordinates, so the click is converted before it is compared.
    const ui::Point screen = clientToScreen(point);
    if (m_onePane) {
        if (m_panes[static_cast<std::size_t>(m_selected)].getWindowRect().contains(screen))
            ToggleLayout();
    } else {
        for (int pane = 0; pane < kPaneCount; ++pane)
            if (m_panes[static_cast<std::size_t>(pane)].getWindowRect().contains(screen)) {
                // Set before the toggle, because ToggleLayout enlarges the selected pane and
                // reports its channel.
                m_selected = pane;
                ToggleLayout();
                break;
            }
    }
    // Windows delivers the second of two quick presses as a double click; handing it back as an
    // ordinary press lets quick clicks on the step button count one by one.
    if (m_onePane && m_bar.buttons[rewind3::kBarStep].contains(point))
        postMessage(ui::WM_LBUTTONDOWN, w, ui::makeLParam(point.x, point.y));
}

void CChnVideoForm::OnClientEvent(std::intptr_t h, int code, int value)
{
    // Other events are ignored. windowProc takes the code from the low word and the value from the
    // high word, so this one arrives as 0x90100.
    if (code != 256 || value != 9)
        return;
    // Stays 0 when the handle belongs to no pane, for example because the pane was closed before
    // the event came.
    int channel = 0;
    for (int pane = 0; pane < kPaneCount; ++pane)
        if (m_handles[static_cast<std::size_t>(pane)] == h)
            channel = m_channels[static_cast<std::size_t>(pane)];
    QString formatted = CLanguage2::instance()->TranslateString(kStringChannelBusy);
    formatted.replace(QStringLiteral("%d"), QString::number(channel));
    if (m_services.showTip)
        m_services.showTip(formatted);
}

bool CChnVideoForm::preTranslateMessage(ui::Msg& msg)
{
    if (m_toolTip)
        m_toolTip.relayEvent(msg);
    if (msg.message == ui::WM_KEYDOWN) {
        switch (msg.wParam) {
        case ui::VK_ESCAPE:
            Post(rewind3::PLAYCMD_FULLSCREEN, 1);
            return true;  // never closes the form
        case ui::VK_RIGHT:
        case ui::VK_LEFT:
            if (Mode() == rewind3::kQueryLocal) {
                const std::uint32_t now = ui::Clock::current().tickCount();
                // Limits the repeat of a held key. After a command at tick 1000 a key at 1200 is
                // dropped and one at 1201 passes; a dropped key does not move m_lastArrow, so the
                // commands keep coming.
                if (!m_arrowSeen || now - m_lastArrow > kArrowInterval_ms) {
                    m_arrowSeen = true;
                    m_lastArrow = now;
                    Post(msg.wParam == ui::VK_RIGHT ? rewind3::PLAYCMD_FORWARD : rewind3::PLAYCMD_BACKWARD, 1);
                }
            }
            // Arrow keys still go on to the dialog's own handling, whereas Escape and Space end
            // here.
            break;
        case ui::VK_SPACE: {
            const rewind3::BarCommand command = rewind3::SpaceCommand(m_state);
            Post(command.code, command.lParam);
            RepaintBar();
            return true;
        }
        default:
            break;
        }
    }
    return Dialog::preTranslateMessage(msg);
}

ui::LResult CChnVideoForm::windowProc(ui::MsgId message, ui::WParam w, ui::LParam l)
{
    switch (message) {
    case ui::WM_SIZE: {
        const ui::LResult r = Dialog::windowProc(message, w, l);
        // A resize changes only the places of the panes, not which of them are visible.
        LayoutPanes(false);
        invalidate();
        return r;
    }
    case ui::WM_ERASEBKGND:
        // Paint fills the whole client area, so nothing needs erasing first.
        return 0;
    case ui::WM_PAINT:
        if (ui::Dc* dc = beginPaint())
            Paint(*dc);
        return 0;
    case ui::WM_LBUTTONDOWN: {
        m_mouseDown = true;
        const int button = m_bar.HitTest(ui::pointFromLParam(l), m_onePane);
        if (button >= 0) {
            m_pressed = button;
            RepaintBar();
        }
        return 0;
    }
    case ui::WM_LBUTTONUP:
        OnButtonUp();
        return 0;
    case ui::WM_LBUTTONDBLCLK:
        OnDoubleClick(w, ui::pointFromLParam(l));
        return 0;
    case ui::WM_MOUSEMOVE:
        OnMouseMove(ui::pointFromLParam(l));
        return 0;
    case playback::WM_SPEED_SELECTED:
        // The cast goes through the signed type of pointer width, so that a negative number keeps
        // its sign.
        OnSpeedSelected(static_cast<int>(static_cast<std::intptr_t>(w)));
        return 0;
    case WM_CLIENT_EVENT:
        OnClientEvent(static_cast<std::intptr_t>(w), ui::loWord(static_cast<std::uintptr_t>(l)),
                      ui::hiWord(static_cast<std::uintptr_t>(l)));
        return 0;
    case WM_CLIP_PROGRESS:
        OnClipProgress(static_cast<int>(static_cast<std::intptr_t>(w)), static_cast<int>(l));
        return 0;
    case ui::WM_COMMAND:
        if (ui::loWord(w) == ui::IDCANCEL)
            return 0;  // Escape never closes the form
        return Dialog::windowProc(message, w, l);
    default:
        return Dialog::windowProc(message, w, l);
    }
}
