/*
 * Runs the playback window: several players share one row of buttons, a position slider, a speed
 * ruler and a time text, which act on the selected player. Clicks, window messages and the timer
 * meet in a few methods such as PlaySelected, StopSelected and Seek, which drive Devlink through
 * that player's handle. Search and download workers report through the methods under "Worker
 * threads", which turn each report into a window message, so that the GUI thread does the work on
 * lists and message boxes. Create comes first, then OnInitialUpdate, which measures the controls
 * before anything is laid out.
 */
#include "rewind2/windows/CVQPlayerView.h"

#include <QIcon>
#include <QPixmap>
#include <QPushButton>
#include <algorithm>
#include <cmath>

#include "devlink/devlink.h"
#include "devlink/replay.h"
#include "devlink/view.h"
#include "lang/CLanguage2.h"
#include "log/Log.h"
#include "playback/PlayerMapping.h"
#include "playback/windows/PlayerWindowSupport.h"
#include "rewind2/CommandLine.h"
#include "rewind2/windows/CDownLoadDlg.h"
#include "rewind2/windows/CDownLoadedDlg.h"
#include "rewind2/windows/CFileListDlg.h"
#include "toolkit/Skin.h"
#include "ui/Dc.h"
#include "ui/Dispatcher.h"
#include "ui/FileDialogs.h"
#include "ui/MessageBox.h"
#include "ui/Post.h"
#include "ui/WindowRegistry.h"
#include "ui/controls/Button.h"
#include "ui/controls/ProgressCtrl.h"

namespace rewind2 {

namespace {

constexpr unsigned WM_QUERY_RUNNING = 1331;
constexpr unsigned WM_QUERY_DONE = 1332;
constexpr unsigned WM_SHOW_TIME_SECTION = 1330;
constexpr int kStringPlay = 3;
constexpr int kStringPause = 4;
constexpr ui::ColorRef kBackground = ui::rgb(10, 10, 10);
constexpr ui::ColorRef kSelectedFrame = ui::rgb(255, 0, 0);

// Both times are in seconds. Minutes are not carried into hours: 3725 of 7200 gives 62:05/120:00.
QString TimeText(int current, int total)
{
    return QString::asprintf("%02d:%02d/%02d:%02d", current / 60, current % 60, total / 60, total % 60);
}

QString Translate(int id)
{
    return CLanguage2::instance()->TranslateString(id);
}

}  // namespace

CVQPlayerView::CVQPlayerView() : ui::Dialog(kTemplateId)
{
    for (std::size_t i = 0; i < m_players.size(); ++i) {
        m_players[i] = std::make_unique<CImageDlg>(CImageDlg::Options{.acceptZeroLength = true});
        // The list holds plain pointers to the objects m_players owns. Create passes it to
        // CImageDlg, so both must keep the same order.
        m_playerList[i] = m_players[i].get();
    }
    onCommand(ui::BN_CLICKED, kPlay, [this] { PlaySelected(); });
    onCommand(ui::BN_CLICKED, kStop, [this] { StopSelected(); });
    onCommand(ui::BN_CLICKED, kStep, [this] { StepSelected(); });
    onCommand(ui::BN_CLICKED, kSound, [this] { ToggleSound(); });
    onCommand(ui::BN_CLICKED, kSnapshot, [this] { SnapshotSelected(); });
    onCommand(ui::BN_CLICKED, kSlow, [] {});
    onCommand(ui::BN_CLICKED, kFast, [] {});
    onCommand(ui::BN_CLICKED, kExport, [this] { ExportFiles(); });
}

CVQPlayerView::~CVQPlayerView()
{
    // The workers report to this window: they end first.
    m_search.Close();
    m_downloads.StopAllDownloads();
}

// Makes the view's window and then one child window for each player. The first failure ends it
// with false, and the windows made so far stay.
bool CVQPlayerView::Create(ui::WindowHandle frame)
{
    if (!createChild(frame))
        return false;
    // The view paints the background between the players itself.
    modifyStyle(ui::WS_CLIPCHILDREN, 0);
    CImageDlg::SetWindowList(m_playerList);
    for (int i = 0; i < kPlayerCount; ++i)
        if (!Player(i).Create(handle(), i, this))
            return false;
    return true;
}

// The panes are kept as 32-bit numbers because SendTo loads them atomically on worker threads. 0
// stands for no pane.
void CVQPlayerView::SetDownloadPanes(ui::WindowHandle downloading, ui::WindowHandle downloaded)
{
    m_downloadingPane = ui::toU32(downloading);
    m_downloadedPane = ui::toU32(downloaded);
}

void CVQPlayerView::ExportFiles()
{
    ExportCheckedFiles(handle(), m_fileList, m_exportDlg, m_downloads.DownloadFolder());
}

void CVQPlayerView::ReportFileCount()
{
    if (m_fileCount && m_fileList)
        m_fileCount(m_fileList->RowCount());
}

// The picker answers with WM_TIME_SELECTED, handled in windowProc. Null detaches it, which is why
// each use of m_timeCtrl is tested first.
void CVQPlayerView::SetTimeCtrl(CTimeCtrl* picker)
{
    m_timeCtrl = picker;
    if (picker)
        picker->SetTarget(handle(), WM_TIME_SELECTED);
}

// The template only reserves the places of the ruler and the slider. The members take them over
// here, before OnInitialUpdate sets their ranges and pictures.
bool CVQPlayerView::onInitDialog()
{
    replaceDlgItem(kRuler, m_ruler, QStringLiteral("Static"));
    replaceDlgItem(kSlider, m_slider, QStringLiteral("Static"));
    return true;
}

void CVQPlayerView::SetFullScreenHandlers(std::function<void()> toggle, std::function<bool()> isOn)
{
    m_toggleFullScreen = std::move(toggle);
    m_isFullScreen = std::move(isOn);
}

// Second stage of the start-up, after Create: texts, control sizes, pictures, the first layout and
// the timer, and only then the files of the command line, since playing one already updates the
// slider and the buttons.
void CVQPlayerView::OnInitialUpdate(const std::string& commandLine)
{
    CLanguage2::instance()->TranslateDialog(handle(), kTemplateId);
    m_ruler.minTick = 0;
    // The positions 0 to 6 stand for the speeds -3 to 3. SetSpeed subtracts 3 and OnTimer adds it
    // again.
    m_ruler.maxTick = 6;
    m_ruler.fontSize = 90;
    // Every tick a whole step with its speed factor, on a slimmer groove.
    m_ruler.halfTicks = false;
    m_ruler.thumbHeight = 4;
    m_ruler.labelMode = 1;
    m_ruler.SetPos(0);

    // The sizes come from the template and are read once, before LayoutControls moves anything;
    // each later layout reuses them.
    const auto sizeOf = [this](int id) {
        const ui::WindowSnapshot s = ui::windowSnapshot(getDlgItem(id));
        return ui::Size{s.clientRect.width(), s.clientRect.height()};
    };
    m_button = sizeOf(kPlay);
    m_timeWidth = sizeOf(kTimeText).cx;
    m_sliderHeight = sizeOf(kSlider).cy;

    SetButtonPicture(kPlay, kBitmapPlay);
    SetButtonPicture(kStop, kBitmapStop);
    SetButtonPicture(kSlow, kBitmapSlow);
    SetButtonPicture(kFast, kBitmapFast);
    SetButtonPicture(kStep, kBitmapStep);
    SetButtonPicture(kSound, kBitmapSound);
    SetButtonPicture(kSnapshot, kBitmapSnapshot);
    RetranslateView();
    // Speed is set with the ruler. These two stay hidden, and LayoutControls gives them no place
    // in the button row.
    ui::Button(getDlgItem(kSlow)).showWindow(false);
    ui::Button(getDlgItem(kFast)).showWindow(false);

    const ui::Rect client = getClientRect();
    // The controls go first: this sets m_sliderTop, from which VideoArea gets the height that
    // LayoutPlayers divides.
    LayoutControls(client.width(), client.height());
    LayoutPlayers();
    setTimer(kTimer, kTimerInterval_ms);
    // Until now WM_SIZE has skipped the layout, because the control sizes were not known yet.
    m_laidOut = true;

    m_slider.SetBitmapChannel();
    m_slider.SetBitmapThumb();
    m_slider.SetRange(0, 100);
    m_slider.SetMargins(2, 3, 2);
    m_slider.SetPos(0);

    const std::vector<std::string> tokens = SplitQuotedTokens(commandLine);
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        if (IsRecordFileToken(tokens[i])) {
            m_currentFile = QString::fromStdString(tokens[i]);
            PlaySelected();
        }
        // At most four tokens are looked at, indexes 0 to 3, whether or not they name record
        // files.
        if (i == 3)
            break;
    }

    m_sliderTip.create(handle());
    m_sliderTip.addTool(getDlgItem(kSlider), QString());
}

// Cuts the button's icon out of a skin picture. When the picture is missing the button keeps its
// text, so RetranslateView and SetPlayButton write a text only where the icon is null.
void CVQPlayerView::SetButtonPicture(int id, int bitmap, bool pressed)
{
    auto* button = control<QPushButton>(id);
    if (!button)
        return;
    const QImage strip = LoadSkinBitmap(bitmap);
    if (strip.isNull())
        return;
    // Four states side by side: normal, hover, pressed, disabled.
    const int w = strip.width() / 4;
    const auto state = [&](int i) { return QPixmap::fromImage(strip.copy(i * w, 0, w, strip.height())); };
    QIcon icon;
    // A pressed button uses the pressed state for hover too, so it does not change under the
    // mouse. A strip 128 pixels wide has states of 32, and the pressed one starts at 64.
    icon.addPixmap(state(pressed ? 2 : 0), QIcon::Normal);
    icon.addPixmap(state(pressed ? 2 : 1), QIcon::Active);
    icon.addPixmap(state(3), QIcon::Disabled);
    button->setFlat(true);
    button->setIcon(icon);
    button->setIconSize(QSize(w, strip.height()));
    button->setText(QString());
}

void CVQPlayerView::RetranslateView()
{
    CLanguage2::instance()->TranslateDialog(handle(), kTemplateId);
    // Pairs of a control id and the string id of its text. A button that has a picture gets the
    // text only as its tooltip.
    const std::pair<int, int> tips[] = {{kPlay, kStringPlay}, {kStop, 5}, {kSlow, 6}, {kFast, 7}, {kStep, 8}, {kSound, 9}, {kSnapshot, 10}};
    for (const auto& [id, text] : tips)
        if (auto* button = control<QPushButton>(id)) {
            button->setToolTip(Translate(text));
            if (button->icon().isNull())
                button->setText(Translate(text));
        }
    invalidate();
}

// Places the controls from the bottom edge upwards. With cy 600, buttons 30 high and a slider 20
// high, the buttons start at 600 - 5 - 30 = 565, the slider at 565 - 10 - 20 = 535, and the video
// area ends at 525.
void CVQPlayerView::LayoutControls(int cx, int cy)
{
    const auto place = [this](int id, int x, int y, int w, int h) {
        ui::setWindowPos(getDlgItem(id), ui::WindowHandle::None, x, y, w, h, ui::SWP_NOZORDER);
    };
    const int w = m_button.cx;
    const int h = m_button.cy;
    const int top = cy - 5 - h;
    int x = 5;
    for (int id : {kPlay, kStop, kStep, kSound, kSnapshot}) {
        place(id, x, top, w, h);
        x += w;
    }
    const int timeLeft = x + 10;
    place(kTimeText, timeLeft, top + 10, m_timeWidth, h);
    place(kExport, cx - 90, top, 70, h);
    // The bar takes the width left between the time text and 5 pixels before the right edge, so it
    // grows with the window.
    place(kProgress, timeLeft + m_timeWidth + 8, top + h - 15, cx - 5 - (timeLeft + m_timeWidth + 8), 15);
    m_sliderTop = top - 10 - m_sliderHeight;
    place(kSlider, 5, m_sliderTop, cx - 10, m_sliderHeight);
    if (m_ruler)
        m_ruler.moveWindow(timeLeft + m_timeWidth + 10, top - 10, 200, h + 10 - 4);
}

ui::Rect CVQPlayerView::VideoArea() const
{
    const ui::Rect client = getClientRect();
    return ui::Rect{0, 0, client.width(), m_sliderTop - 10};
}

// Shows the selected player alone in layout 1, otherwise the first m_layout players in a square
// grid filled row by row. Players outside the layout are only hidden and keep their files.
void CVQPlayerView::LayoutPlayers()
{
    const ui::Rect area = VideoArea();
    // A very small area, as in a minimised window, leaves the players where they are. It also
    // keeps the sizes computed below from turning negative.
    if (area.width() <= 100 || area.height() <= 100)
        return;
    if (m_layout == 1) {
        for (int i = 0; i < kPlayerCount; ++i)
            if (i != m_selected)
                Player(i).showWindow(ui::SW_HIDE);
        Player(m_selected).moveWindow(1, 1, area.width() - 2, area.height() - 2);
        Player(m_selected).showWindow(ui::SW_SHOW);
        return;
    }
    // The grid has n columns and n rows, so m_layout has to be a square number; 4 gives n = 2. In
    // an area 803 wide, cw is (803 - 2 - 1) / 2 = 400 and the columns start at 1 and 402. That
    // leaves one pixel around each player for the selection frame.
    const int n = static_cast<int>(std::lround(std::sqrt(m_layout)));
    const int cw = (area.width() - n - 1) / n;
    const int ch = (area.height() - n - 1) / n;
    for (int i = 0; i < kPlayerCount; ++i) {
        CImageDlg& player = Player(i);
        if (i >= m_layout) {
            player.showWindow(ui::SW_HIDE);
            continue;
        }
        player.moveWindow((i % n) * (cw + 1) + 1, (i / n) * (ch + 1) + 1, cw, ch);
        player.showWindow(ui::SW_SHOW);
        if (!player.m_handle)
            player.invalidate();
    }
}

// Fills the video area and draws the red frame around the selected player. The frame lies one
// pixel outside the player's window, in the gap LayoutPlayers leaves, so the view must be
// invalidated whenever the selection or the layout changes.
void CVQPlayerView::Paint()
{
    ui::Dc* dc = beginPaint();
    if (!dc)
        return;
    const ui::Rect area = VideoArea();
    dc->fillSolidRect(area, kBackground);
    const ui::Rect selected = Player(m_selected).getWindowRect();
    // The player's rectangle comes in screen coordinates, while the drawing needs those of the
    // view.
    const ui::Rect frame = screenToClient(selected);
    dc->fillSolidRect(ui::Rect{frame.left - 1, frame.top - 1, frame.right + 1, frame.top}, kSelectedFrame);
    dc->fillSolidRect(ui::Rect{frame.left - 1, frame.bottom, frame.right + 1, frame.bottom + 1}, kSelectedFrame);
    dc->fillSolidRect(ui::Rect{frame.left - 1, frame.top, frame.left, frame.bottom}, kSelectedFrame);
    dc->fillSolidRect(ui::Rect{frame.right, frame.top, frame.right + 1, frame.bottom}, kSelectedFrame);
}

// The button shows what a click will do: pause while the file plays, play otherwise.
void CVQPlayerView::SetPlayButton(bool playing)
{
    SetButtonPicture(kPlay, playing ? kBitmapPause : kBitmapPlay);
    if (auto* button = control<QPushButton>(kPlay)) {
        button->setToolTip(Translate(playing ? kStringPause : kStringPlay));
        if (button->icon().isNull())
            button->setText(Translate(playing ? kStringPause : kStringPlay));
    }
}

void CVQPlayerView::SetSoundButton(bool pressed)
{
    m_soundPressed = pressed;
    SetButtonPicture(kSound, kBitmapSound, pressed);
    if (auto* button = control<QPushButton>(kSound))
        button->update();
}

void CVQPlayerView::SetTimeText(int current)
{
    setDlgItemText(kTimeText, TimeText(current, m_totalTime));
}

// Resets only what is shown. Neither the player nor m_totalTime changes here.
void CVQPlayerView::ResetControls()
{
    m_slider.SetPos(m_slider.GetRangeMin());
    setDlgItemText(kTimeText, TimeText(0, 0));
    SetPlayButton(false);
    SetSoundButton(false);
}

// Makes a player the target of the shared controls and loads them from its state, since until now
// they showed another player's length, play state and sound.
void CVQPlayerView::SelectPlayer(int index)
{
    Player(m_selected).m_video.m_bSelected = false;
    // In the grid an index beyond the visible players falls back to 0. In the single view each
    // player may be the selected one, so the index is only clamped.
    if (!(index < m_layout || m_layout == 1))
        index = 0;
    m_selected = std::clamp(index, 0, kPlayerCount - 1);
    CImageDlg& player = Selected();
    player.m_video.m_bSelected = true;
    if (player.m_handle) {
        m_totalTime = DURED_ReplayTotalTime(player.m_handle);
        m_slider.SetRange(0, m_totalTime);
        // Paused and stepping both count as not playing, so the button then offers play.
        SetPlayButton(!player.m_bPaused && !player.m_bStep);
        SetSoundButton(player.m_bAudio);
    } else {
        m_totalTime = 0;
        ResetControls();
    }
    invalidate();
}

// Starts or pauses the selected player. Its own path comes first; m_currentFile serves a player
// that has none. A stepping player is stopped beforehand, because PlayFileInPlayer does nothing
// while the selected player is in step mode.
void CVQPlayerView::PlaySelected()
{
    if (Selected().m_bStep)
        StopSelected();
    if (Selected().m_bStep)
        return;
    const QString path = Selected().m_path.isEmpty() ? m_currentFile : Selected().m_path;
    PlayFileInPlayer(m_selected, path, true);
}

// Passes on the result of PlayPause. 0 leaves the shared controls untouched, 1 shows the player as
// playing, and another value shows it as not playing. The step test and the controls belong to the
// selected player, so index should be that player.
int CVQPlayerView::PlayFileInPlayer(int index, const QString& path, bool toggle)
{
    if (Selected().m_bStep)
        return 0;
    CImageDlg& player = Player(index);
    const int result = player.PlayPause(path, toggle);
    if (result == 0)
        return 0;
    m_totalTime = DURED_ReplayTotalTime(player.m_handle);
    m_slider.SetRange(0, m_totalTime);
    SetPlayButton(result == 1);
    return result;
}

// Unlike PlaySelected, this uses the given path even when the player already has one.
void CVQPlayerView::PlayLocalFile(const QString& path)
{
    m_currentFile = path;
    PlayFileInPlayer(m_selected, path, false);
}

void CVQPlayerView::StopSelected()
{
    Selected().Stop();
    // Step mode is cleared here as well, since PlayFileInPlayer would refuse the next start while
    // it is set.
    Selected().m_bStep = false;
    ResetControls();
}

void CVQPlayerView::StopAll()
{
    for (int i = 0; i < kPlayerCount; ++i) {
        Player(i).Stop();
        Player(i).m_bStep = false;
    }
    ResetControls();
}

// Works only on an open file that is playing or already being stepped. The first step that
// succeeds during play sets m_bStep; the button then offers play, and pressing it makes
// PlaySelected stop the player before starting it.
void CVQPlayerView::StepSelected()
{
    CImageDlg& player = Selected();
    if (!player.m_handle || (!player.m_bPlaying && !player.m_bStep))
        return;
    const int result = DURED_ReplayStepByStep(player.m_handle, 1, 0);
    if (result != 0 && player.m_bPlaying)
        player.m_bStep = true;
    if (player.m_bStep)
        SetPlayButton(false);
}

void CVQPlayerView::ToggleSound()
{
    CImageDlg& player = Selected();
    if (!player.m_handle) {
        SetSoundButton(false);
        return;
    }
    // m_bAudio changes only when Devlink reports success, so after a failed call the button still
    // shows the state from before.
    if (player.m_bAudio) {
        if (DURED_ClientStopAudio(player.m_handle) != 0)
            player.m_bAudio = false;
    } else if (DURED_ClientPlayAudio(player.m_handle) != 0) {
        player.m_bAudio = true;
    }
    SetSoundButton(player.m_bAudio);
}

void CVQPlayerView::SnapshotSelected()
{
    Selected().Snapshot(m_captureFolder);
}

// Position 3 is speed 0; position 5 gives 2 and position 1 gives -2. The speed is kept in the
// player, so that OnTimer can set the ruler again after another player was selected.
void CVQPlayerView::SetSpeed(int rulerPosition)
{
    Selected().m_speed = rulerPosition - 3;
    DURED_SetSpeed(Selected().m_handle, rulerPosition - 3);
    m_ruler.SetPos(rulerPosition);
}

// Switches between the single view and the grid of four. Going back to the grid keeps the
// selection and ignores the argument.
void CVQPlayerView::SwitchLayout(int player)
{
    if (m_layout == 1) {
        m_layout = 4;
        LayoutPlayers();
        invalidate();
        return;
    }
    for (int i = 0; i < kPlayerCount; ++i)
        Player(i).showWindow(ui::SW_HIDE);
    // Both values must be set before LayoutPlayers, which shows m_selected alone in layout 1.
    // SelectPlayer then loads the controls for it.
    m_layout = 1;
    m_selected = std::clamp(player, 0, kPlayerCount - 1);
    LayoutPlayers();
    invalidate();
    SelectPlayer(player);
}

// Moves the slider, ruler and time text along with the selected player and starts files again at
// their end, so playback loops in each player.
void CVQPlayerView::OnTimer()
{
    for (int i = 0; i < kPlayerCount; ++i) {
        CImageDlg& player = Player(i);
        if (i == m_selected || !player.m_handle)
            continue;
        // The other players are reopened directly, because the shared controls do not show them.
        if (DURED_ReplayCurTime(player.m_handle) >= DURED_ReplayTotalTime(player.m_handle))
            player.OpenFile();
    }
    CImageDlg& player = Selected();
    if (!player.m_handle)
        return;
    const int current = DURED_ReplayCurTime(player.m_handle);
    m_slider.SetPos(current);
    m_ruler.SetPos(player.m_speed + 3);
    SetTimeText(current);
    // The selected player goes through stop and play instead, which also brings the slider range
    // and the buttons up to date.
    if (current >= DURED_ReplayTotalTime(player.m_handle)) {
        StopSelected();
        PlaySelected();
    }
}

// Clicks pass onlyWhenMoved: after a seek to 30, a second click at 30 only rewrites the time text.
// Keys seek each time and leave m_lastSeek and the text alone; the text follows with the next
// timer tick.
void CVQPlayerView::Seek(int position, bool onlyWhenMoved)
{
    CImageDlg& player = Selected();
    if (!player.m_handle)
        return;
    if (onlyWhenMoved) {
        if (position != m_lastSeek) {
            DURED_ReplaySeek(player.m_handle, position);
            ++m_seekCount;
            m_lastSeek = position;
        }
        SetTimeText(position);
        return;
    }
    DURED_ReplaySeek(player.m_handle, position);
    ++m_seekCount;
}

void CVQPlayerView::PlayMappedFile()
{
    const std::optional<std::string> path = playback::ReadPlayerMapping();
    if (!path)
        return;
    m_currentFile = QString::fromStdString(*path);
    PlaySelected();
}

void CVQPlayerView::OpenFileDialog()
{
    const std::optional<QString> chosen =
        ui::FileDialogs::openFile(handle(), QStringLiteral("(*.H264)|*H264|ALL(*.*)|*.*||"));
    if (!chosen || chosen->isEmpty())
        return;
    const QString path = *chosen;
    m_currentFile = path;
    // Stopping also ends step mode, in which PlayFileInPlayer would return without opening the new
    // file. A cancelled dialog never gets here, so the old file plays on.
    StopSelected();
    PlayFileInPlayer(m_selected, path, false);
}

void CVQPlayerView::Message(int stringId)
{
    ui::messageBox(handle(), Translate(stringId), QString(), ui::MB_ICONWARNING);
}

// 1 when no search is running; otherwise the user is told and the result is 0.
int CVQPlayerView::CheckNotSearching()
{
    if (!m_search.IsSearching())
        return 1;
    Message(kStringSearching);
    return 0;
}

SearchStart CVQPlayerView::StartRemoteQuery(const std::string& address, uint16_t port, const recordserver::RECSRV_QUERY& query)
{
    const SearchStart start = m_search.StartRemoteQuery(address, port, query);
    if (start.stringId)
        Message(start.stringId);
    return start;
}

int CVQPlayerView::StartLocalSearch(const LocalSearchRecord& query)
{
    return m_search.StartLocalSearch(query);
}

// Origin 0 is played straight from its path. Other entries go to StartDownload, which finds a
// local copy to play, refuses with a text, or starts a transfer whose progress arrives later
// through the worker methods. The server is the one of the last search, and nothing is fetched
// while a search is running.
void CVQPlayerView::OpenEntry(const recordserver::RECORDFILEINFO& entry)
{
    if (entry.origin == 0) {
        PlayLocalFile(QString::fromStdString(entry.path));
        return;
    }
    if (!CheckNotSearching())
        return;
    const DownloadStart start = m_downloads.StartDownload(entry.path, entry.size, m_search.LastServer());
    switch (start.kind) {
    case DownloadStart::kPlayLocal:
        PlayLocalFile(QString::fromStdString(start.localPath));
        break;
    case DownloadStart::kRefused:
        Message(start.stringId);
        break;
    case DownloadStart::kStarted:
    case DownloadStart::kNoSelection:
        break;
    }
}

// The window is selected first, because playing works on the selected player and its shared
// controls. StopPane does the same.
void CVQPlayerView::TogglePanePlay(CImageDlg& window)
{
    SelectPlayer(window.m_index);
    PlaySelected();
}

void CVQPlayerView::StopPane(CImageDlg& window)
{
    SelectPlayer(window.m_index);
    StopSelected();
}

void CVQPlayerView::ToggleFullScreen()
{
    if (m_toggleFullScreen)
        m_toggleFullScreen();
}

bool CVQPlayerView::IsFullScreen() const
{
    return m_isFullScreen && m_isFullScreen();
}

// Worker threads.

void CVQPlayerView::Send(unsigned message, ui::WParam w, ui::LParam l)
{
    if (!ui::sendTimeout(handle(), message, w, l, nullptr, kSendTimeout_ms))
        Log("Rewind2's view did not take message %u", message);
}

void CVQPlayerView::SearchStarted(const std::string& deviceName)
{
    Send(WM_SEARCH_STARTED, deviceName.empty() ? 0 : 2, reinterpret_cast<ui::LParam>(deviceName.c_str()));
}

void CVQPlayerView::SearchEntries(std::vector<recordserver::RECORDFILEINFO> entries)
{
    Send(WM_SEARCH_ENTRIES, 0, reinterpret_cast<ui::LParam>(&entries));
}

void CVQPlayerView::SearchEnded()
{
    Send(WM_SEARCH_ENDED, 0, 0);
}

// Posted rather than sent: the handler opens a message box, and the worker must not wait for the
// user to close it. DownloadFailed and ServerUnreachable post for the same reason.
void CVQPlayerView::SearchMessage(int stringId)
{
    ui::post(handle(), WM_SEARCH_MESSAGE, static_cast<ui::WParam>(stringId), 0);
}

void CVQPlayerView::SendTo(const std::atomic<std::uint32_t>& window, unsigned message, ui::WParam w, ui::LParam l)
{
    // Loaded once, so that the test and the send use the same window even if SetDownloadPanes runs
    // in between. Without a pane the report is dropped silently.
    const std::uint32_t target = window.load();
    if (target != 0 && !ui::sendTimeout(ui::handleFromU32(target), message, w, l, nullptr, kSendTimeout_ms))
        Log("Rewind2's download pane did not take message %u", message);
}

void CVQPlayerView::DownloadTaskStarted(const std::string& serverPath)
{
    SendTo(m_downloadingPane, CDownLoadDlg::WM_TASK_STARTED, 0, reinterpret_cast<ui::LParam>(&serverPath));
}

void CVQPlayerView::DownloadTaskDone(const std::string& serverPath)
{
    SendTo(m_downloadingPane, CDownLoadDlg::WM_TASK_DONE, 0, reinterpret_cast<ui::LParam>(&serverPath));
}

void CVQPlayerView::FileDownloaded(uint64_t size, const std::string& localPath)
{
    SendTo(m_downloadedPane, CDownLoadedDlg::WM_FILE_DOWNLOADED, static_cast<ui::WParam>(size),
           reinterpret_cast<ui::LParam>(&localPath));
}

void CVQPlayerView::DownloadFailed()
{
    ui::post(handle(), WM_DOWNLOAD_FAILED, 0, 0);
}

void CVQPlayerView::ServerUnreachable()
{
    ui::post(handle(), WM_SERVER_UNREACHABLE, 0, 0);
}

// Waits for a worker without blocking it. The worker may itself be waiting in Send for this
// window, so sent messages are served meanwhile. There is no upper limit: the loop runs until done
// returns true.
void CVQPlayerView::WaitServingSends(const std::function<bool()>& done)
{
    while (!ui::waitServingSends(done, 1000)) {
    }
}

bool CVQPlayerView::preTranslateMessage(ui::Msg& msg)
{
    // The tip sees each message before the dialog does, as it follows the mouse over the slider by
    // them.
    m_sliderTip.relayEvent(msg);
    return Dialog::preTranslateMessage(msg);
}

// Cases that return are finished here; those that break still go on to Dialog::windowProc.
ui::LResult CVQPlayerView::windowProc(ui::MsgId message, ui::WParam w, ui::LParam l)
{
    switch (message) {
    case WM_PLAYER_SELECTED:
        SelectPlayer(static_cast<int>(w));
        break;
    case WM_PLAYER_DBLCLK:
        SwitchLayout(static_cast<int>(w));
        break;
    case WM_DOWNLOAD_FAILED:
        Message(kStringDownloadFailed);
        break;
    case WM_SERVER_UNREACHABLE:
        Message(kStringCannotConnect);
        break;
    case WM_SEARCH_MESSAGE:
        Message(static_cast<int>(w));
        return 0;
    case WM_PLAY_MAPPED_FILE:
        PlayMappedFile();
        return 0;
    case WM_SEARCH_STARTED:
        // Both lists are emptied at the start, so that the entries appended afterwards belong to
        // this search alone. The picker stays busy until WM_SEARCH_ENDED.
        if (m_fileList)
            m_fileList->Clear();
        if (m_timeCtrl) {
            m_timeCtrl->SetBusy(true);
            m_timeCtrl->Clear();
        }
        ui::sendMessage(ui::getMainWnd(), WM_QUERY_RUNNING, 0, 0);
        return 0;
    case WM_SEARCH_ENTRIES:
        if (l) {
            const auto& entries = *reinterpret_cast<const std::vector<recordserver::RECORDFILEINFO>*>(l);
            if (m_fileList)
                m_fileList->Append(entries);
            if (m_timeCtrl)
                for (const recordserver::RECORDFILEINFO& entry : entries)
                    m_timeCtrl->AddRecord(entry);
        }
        return 0;
    case WM_TIME_SELECTED:
        if (!m_fileList)
            return 0;
        // w is either one of two marks or the address of a record, so the marks are tested first.
        // The picker's records replace the list's content between kBegin and kEnd, and the count
        // is reported at the two marks, not for each record.
        if (w == CTimeCtrl::kBegin) {
            m_fileList->Clear();
            ReportFileCount();
        } else if (w == CTimeCtrl::kEnd) {
            ReportFileCount();
        } else {
            m_fileList->Append({*reinterpret_cast<const recordserver::RECORDFILEINFO*>(w)});
        }
        return 0;
    case WM_SEARCH_ENDED:
        if (m_timeCtrl)
            m_timeCtrl->SetBusy(false);
        ui::sendMessage(ui::getMainWnd(), WM_QUERY_DONE, 0, 0);
        ui::sendMessage(ui::getMainWnd(), WM_SHOW_TIME_SECTION, 0, 0);
        ReportFileCount();
        if (m_searchEnded)
            m_searchEnded();
        return 0;
    case WM_ITEM_DROPPED:
        if (w) {
            const auto* drop = reinterpret_cast<const playback::RecordPathDrop*>(w);
            // l is the window number of the player the item was dropped on. That player is
            // selected before it plays, since PlayFileInPlayer updates the shared controls.
            for (int i = 0; i < kPlayerCount; ++i)
                if (ui::toU32(Player(i).handle()) == static_cast<std::uint32_t>(l)) {
                    SelectPlayer(i);
                    PlayFileInPlayer(i, drop->path, false);
                }
        }
        break;
    case WM_RULER_MOVED:
        SetSpeed(static_cast<int>(w));
        break;
    // A click seeks to the position the slider has taken, read from the slider itself, while a key
    // message brings its position in l.
    case WM_SLIDER_CLICKED:
        if (static_cast<int>(w) == kSlider)
            Seek(m_slider.GetPos(), true);
        return 0;
    case WM_SLIDER_KEY:
        if (static_cast<int>(w) == kSlider)
            Seek(static_cast<int>(l), false);
        return 0;
    case WM_SLIDER_TIP:
        if (static_cast<int>(w) == kSlider) {
            // Without a running file the tip is empty. Otherwise l is a time in seconds, held
            // within the file's length: 125 shows as 02:05, and in a file of 100 seconds as 01:40.
            if (!Selected().m_handle || Selected().m_bStopped) {
                m_sliderTipText.clear();
            } else {
                const int q = std::clamp(static_cast<int>(l), 0, m_totalTime);
                m_sliderTipText = QString::asprintf("%02d:%02d", q / 60, q % 60);
            }
            m_sliderTip.updateTipText(m_sliderTipText, getDlgItem(kSlider));
        }
        return 0;
    case ui::WM_TIMER:
        if (w == kTimer)
            OnTimer();
        return 0;
    case ui::WM_SIZE: {
        // The base class handles the new size first; then the controls and players are placed. l
        // carries the client width in its low word and the height in its high word.
        const ui::LResult r = Dialog::windowProc(message, w, l);
        if (m_laidOut) {
            LayoutControls(ui::loWord(static_cast<ui::WParam>(l)), ui::hiWord(static_cast<ui::WParam>(l)));
            LayoutPlayers();
        }
        return r;
    }
    case ui::WM_PAINT:
        Paint();
        return 0;
    case ui::WM_DESTROY:
        killTimer(kTimer);
        // The workers end while their target window still exists. The destructor repeats both
        // calls for a view whose window was never destroyed this way.
        m_search.Close();
        m_downloads.StopAllDownloads();
        break;
    default:
        break;
    }
    return Dialog::windowProc(message, w, l);
}

}  // namespace rewind2
