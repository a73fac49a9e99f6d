/*
 * Turns button presses, slider moves and preset edits into camera commands for the selected device
 * while its live stream runs. The commands are queued under the device's ID, and answers come back
 * to windowProc as registered window messages. Cameras and recorder channels take different calls,
 * so most handlers branch on IsRecorderChannel. After a zoom, a timer repeats a zoom query until
 * the reported step settles. Queued work holds plain device pointers, so devices must be given up
 * through ReleaseDevices, which also clears the pointers the bar remembers.
 */
#include "client/liveview/CPTZBar.h"

#include <QWidget>
#include <algorithm>

#include "client/liveview/CPresetCfgDlg.h"
#include "client/liveview/CRoundTourDlg.h"
#include "devicemodel/CIDevice.h"
#include "toolkit/Skin.h"
#include "toolkit/Translate.h"
#include "ui/Codes.h"
#include "ui/DataExchange.h"
#include "ui/Dc.h"
#include "ui/Messages.h"
#include "ui/Post.h"
#include "ui/WindowRegistry.h"
#include "ui/controls/ComboBox.h"
#include "ui/controls/SliderCtrl.h"

namespace client {

namespace {

// Command codes for PTZControl. CodeOf's table repeats the zoom codes 9 and 10 as plain numbers
// and Pressed compares them with these constants, so both places must change together.
constexpr int32_t kCmdStop = 0;
constexpr int32_t kCmdZoomIn = 9;
constexpr int32_t kCmdZoomOut = 10;
constexpr int32_t kCmdGoto = 15;
constexpr int32_t kCmdClear = 16;
constexpr int32_t kCmdSet = 17;
// Pressed also sends this value plus one, 19, when the device reports its centre flag as on.
constexpr int32_t kCmdCentre = 18;
constexpr int32_t kCmdOneKeyFocus = 20;
constexpr int32_t kCmdLensInit = 21;
constexpr int32_t kCmdZoomQuery = 22;
constexpr int32_t kCmdZoomTo = 26;
// Highest slider step; ZoomText shows it as 4.0X.
constexpr int32_t kZoomMax = 30;
constexpr int kSpeedIndex = 15;
constexpr int kLineStep = 10;
// The scroll range is this minus the height. With the page of 150 the last reachable position is
// 601 minus the height: at height 500 the range ends at 250 and scrolling stops at 101.
constexpr int kScrollSlack = 750;
constexpr int kScrollPage = 150;

// The buttons with their skin pictures (normal, pressed, hover, disabled)
// and shape codes.
struct ButtonLook {
    int id;
    int images[4];
    int shape;
};
// The position in this table is also the index into m_buttons, so the array needs at least as many
// entries, and both are walked in this order.
constexpr ButtonLook kLooks[] = {
    {CPTZBar::kUp, {43, 41, 42, 42}, 1},
    {CPTZBar::kDown, {22, 20, 21, 21}, 1},
    {CPTZBar::kLeft, {28, 26, 27, 27}, 2},
    {CPTZBar::kRight, {40, 38, 39, 39}, 2},
    {CPTZBar::kCentre, {19, 17, 18, 18}, 1},
    {CPTZBar::kUpLeft, {31, 29, 30, 30}, 3},
    {CPTZBar::kDownLeft, {25, 23, 24, 24}, 3},
    {CPTZBar::kUpRight, {34, 32, 33, 33}, 3},
    {CPTZBar::kDownRight, {37, 35, 36, 36}, 3},
    {CPTZBar::kZoomIn, {11, 10, 11, 11}, 3},
    {CPTZBar::kFocusFar, {11, 10, 11, 11}, 3},
    {CPTZBar::kIrisOpen, {11, 10, 11, 11}, 3},
    {CPTZBar::kZoomOut, {13, 12, 13, 13}, 3},
    {CPTZBar::kFocusNear, {13, 12, 13, 13}, 3},
    {CPTZBar::kIrisClose, {13, 12, 13, 13}, 3},
};

}  // namespace

// Step 0 is 1.0X and each step adds a tenth: step 15 gives 2.5X.
QString ZoomText(int32_t step) { return QString::asprintf("%.1fX", (step + 10) / 10.0); }

// Looks up the camera command, the recorder command and the recorder's value for a button; null
// for an ID not in the table. Recorder diagonals are the sum of their two directions (up 1 plus
// left 4 is 5), while zoom, focus and iris use one code per pair and the sign of the value for the
// direction.
const CPTZBar::Code* CPTZBar::CodeOf(int id)
{
    static constexpr Code kCodes[] = {
        {kUp, 1, 1, 1},
        {kDown, 2, 2, 1},
        {kLeft, 3, 4, 1},
        {kRight, 4, 8, 1},
        {kUpLeft, 5, 5, 1},
        {kDownLeft, 6, 6, 1},
        {kUpRight, 7, 9, 1},
        {kDownRight, 8, 10, 1},
        {kZoomIn, 9, 400, 1},
        {kZoomOut, 10, 400, -1},
        {kFocusNear, 11, 200, -1},
        {kFocusFar, 12, 200, 1},
        {kIrisClose, 13, 100, -1},
        {kIrisOpen, 14, 100, 1},
        {kCentre, kCmdCentre, 16, 1},
    };
    for (const Code& code : kCodes)
        if (code.id == id) return &code;
    return nullptr;
}

CPTZBar::CPTZBar(IPtzBarHost& host) : Dialog(kTemplateId), m_host(host)
{
    // windowProc recognises the replies to queued work by these two numbers, so they are
    // registered before the window exists.
    m_msgZoomRead = ui::registerWindowMessage("TarvoPtzZoomRead");
    m_msgPicture = ui::registerWindowMessage("TarvoPtzPicture");
    onCommand(ui::CBN_SELCHANGE, kSpeedCombo, [this] { SpeedChanged(); });
    onCommand(ui::EN_CHANGE, kPresetEdit, [this] { PresetEdited(); });
    // The ID is captured by value because the handler runs long after the loop variable is gone.
    for (int id : {kSetPreset, kGotoPreset, kClearPreset})
        onCommand(ui::BN_CLICKED, id, [this, id] { PresetCommand(id); });
    onCommand(ui::BN_CLICKED, kOneKeyFocus, [this] { OneKeyFocus(); });
    onCommand(ui::BN_CLICKED, kLensInit, [this] { LensInit(); });
    onCommand(ui::BN_CLICKED, kRoundTour, [this] { RoundTour(); });
    onCommand(ui::BN_CLICKED, kPollCheck, [this] { PollCheck(); });
    onCommand(ui::BN_CLICKED, kDefault, [this] { DefaultPicture(); });
}

CPTZBar::~CPTZBar() = default;

bool CPTZBar::Create(ui::WindowHandle parent) { return createChild(parent); }

CUniButton& CPTZBar::Button(int id)
{
    for (size_t i = 0; i < std::size(kLooks); ++i)
        if (kLooks[i].id == id) return m_buttons[i];
    // An unknown ID gets the first button, so the returned reference is always valid.
    return m_buttons[0];
}

void CPTZBar::Retranslate()
{
    CLanguage2::instance()->TranslateDialog(handle(), kTemplateId);
    invalidate();
}

bool CPTZBar::onInitDialog()
{
    Dialog::onInitDialog();
    CLanguage2::instance()->TranslateDialog(handle(), kTemplateId);
    const int height = getClientRect().height();
    if (height < kScrollHeight) {
        m_scrollMax = kScrollHeight - height;
        setScrollRange(ui::SB_VERT, 0, m_scrollMax);
    }
    for (size_t i = 0; i < std::size(kLooks); ++i) {
        const ButtonLook& look = kLooks[i];
        CUniButton& button = m_buttons[i];
        // A control that cannot be replaced is skipped, and the other buttons are still set up.
        if (!replaceDlgItem(look.id, button, CUniButton::kClassName)) continue;
        button.SetImages(LoadSkinBitmap(look.images[0]), LoadSkinBitmap(look.images[1]),
                         LoadSkinBitmap(look.images[2]), LoadSkinBitmap(look.images[3]), 0, look.shape);
        button.sendPressRelease = 1;
    }
    ui::ComboBox speeds(getDlgItem(kSpeedCombo));
    speeds.setCurSel(0);
    const int picture[] = {127, 96, 112};
    for (int i = 0; i < 3; ++i) {
        // The three picture sliders are addressed as kBrightness plus 0, 1 and 2, so their control
        // IDs must stay consecutive, in the order brightness, contrast, saturation.
        ui::SliderCtrl slider(getDlgItem(kBrightness + i));
        slider.setRange(0, 255);
        slider.setPos(picture[i]);
    }
    ui::SliderCtrl(getDlgItem(kZoomSlider)).setRange(0, kZoomMax);
    m_zoomLabel = QStringLiteral("1.0X");
    speeds.setCurSel(kSpeedIndex);
    // Called directly so that m_speed matches the selected entry from the start: index 15 gives
    // speed 31.
    SpeedChanged();
    m_brush.createSolidBrush(kBackground);
    ShowZoomSlider(false);
    // Filling the preset box can raise EN_CHANGE; the flag keeps PresetEdited from taking it for
    // typing.
    m_inExchange = true;
    updateData(false);
    m_inExchange = false;
    return true;
}

void CPTZBar::doDataExchange(ui::DataExchange& dx)
{
    // The three values travel together, so refreshing the check box or the label also rewrites the
    // preset box. That is why callers set m_inExchange around updateData.
    dx.integer(kPresetEdit, m_preset);
    dx.check(kPollCheck, m_poll);
    dx.text(kZoomLabel, m_zoomLabel);
}

// The zoom buttons and the zoom slider with its extras exclude each other: showing one group hides
// the other.
void CPTZBar::ShowZoomSlider(bool on)
{
    for (int id : {kZoomOut, kZoomIn, kZoomButtonsCaption})
        ui::showWindow(getDlgItem(id), on ? ui::SW_HIDE : ui::SW_SHOW);
    for (int id : {kZoomSlider, kLensInit, kOneKeyFocus, kZoomCaption, kZoomLabel})
        ui::showWindow(getDlgItem(id), on ? ui::SW_SHOW : ui::SW_HIDE);
}

// True only when there is a parent of the recorder type, so callers may use GetParent() without a
// null check afterwards.
bool CPTZBar::IsRecorderChannel(const devicemodel::CIDevice& device)
{
    const devicemodel::CIDevice* parent = device.GetParent();
    return device.GetType() == devicemodel::kDeviceChannel && parent && parent->GetType() == devicemodel::kDeviceRecorder;
}

namespace {
bool Playing(devicemodel::CIDevice& device)
{
    return device.IsViewing() && device.GetClientState(device.GetLiveStreamIndex()) == devicemodel::kClientRunning;
}
}  // namespace

// Null when nothing is selected or the selected device is not playing, so one null check covers
// both cases for the callers.
devicemodel::CIDevice* CPTZBar::TargetDevice() const
{
    devicemodel::CIDevice* device = m_host.SelectedDevice();
    return device && Playing(*device) ? device : nullptr;
}

void CPTZBar::UpdateZoomLabel(devicemodel::CIDevice* device)
{
    if (!device || !Playing(*device)) return;
    // Remembered for the round tour and the poll check box, which work on this device and not on
    // the current selection. A device that is not playing leaves the earlier one in place.
    m_zoomDevice = device;
    m_poll = device->GetPTZEnableAutoPoll();
    if (!IsRecorderChannel(*device)) {
        const int32_t step = device->GetZoomStep();
        // A negative step brings back the plain zoom buttons; zero or more shows the slider.
        ShowZoomSlider(step >= 0);
        const int32_t shown = std::clamp(step, 0, kZoomMax);  // a device may report anything
        m_zoomLabel = ZoomText(shown);
        ui::SliderCtrl(getDlgItem(kZoomSlider)).setPos(shown);
    }
    m_inExchange = true;
    updateData(false);
    m_inExchange = false;
}

// Takes over the objects and hands them to the queue, which may still hold work with plain
// pointers to them. The bar's own pointers are cleared first, so no later click or timer tick
// reaches a released device.
void CPTZBar::ReleaseDevices(std::vector<std::unique_ptr<devicemodel::CIDevice>> objects)
{
    std::vector<uint32_t> ids;
    for (const std::unique_ptr<devicemodel::CIDevice>& object : objects) {
        ids.push_back(object->GetID());
        for (devicemodel::CIDevice** held : {&m_lastDevice, &m_zoomDevice})
            if (*held == object.get()) *held = nullptr;
        // A preset dialog open on it closes before the object can go.
        if (m_dialog && m_dialogDevice == object.get()) m_dialog->endDialog(ui::IDCANCEL);
    }
    // A recorder channel's requests use its recorder too: the device and
    // its channels go together, after the last of them.
    m_queue.Release(ids, std::make_shared<std::vector<std::unique_ptr<devicemodel::CIDevice>>>(std::move(objects)));
}

// The work usually captures the device as a plain pointer. It stays valid because ReleaseDevices
// passes ownership to the same queue under the same ID.
void CPTZBar::Send(devicemodel::CIDevice& device, std::function<void()> work) { m_queue.Push(device.GetID(), std::move(work)); }

void CPTZBar::Sent(devicemodel::CIDevice& device, int32_t command, int32_t value)
{
    devicemodel::CIDevice* target = &device;
    // Command and value are captured now, so a later change of speed does not alter a command
    // already waiting.
    Send(device, [target, command, value] { target->PTZControl(command, value); });
}

void CPTZBar::Pressed(int id)
{
    // A new movement ends the zoom polling of the previous one.
    killTimer(kReadBackTimer);
    devicemodel::CIDevice* device = TargetDevice();
    // Stored even when null, so that the matching release does nothing if the press had no target.
    m_lastDevice = device;
    if (!device) return;
    const Code* code = CodeOf(id);
    if (!code) return;
    if (IsRecorderChannel(*device)) {
        const devicemodel::CIDevice* recorder = device->GetParent();
        // The text is copied into the queued work, so the pointer passed to NVRPTZControl stays
        // valid when the work runs, even if the recorder's value has changed by then.
        const std::u16string text = recorder->GetLoginCookie();
        const int32_t number = recorder->GetField37();
        Send(*device, [device, code, text, number] {
            device->NVRPTZControl(code->recorder, code->recorderValue, text.c_str(), number);
        });
        return;
    }
    if (id == kCentre) {
        // The device's centre flag says which of the two it is; read it
        // where the previous centre command has been sent already.
        const int32_t speed = m_speed;
        Send(*device, [device, speed] { device->PTZControl(kCmdCentre + (device->IsPTZCentreOn() ? 1 : 0), speed); });
        return;
    }
    // Released looks at this to decide whether the zoom step should be read back.
    if (code->camera == kCmdZoomIn || code->camera == kCmdZoomOut) m_lastLens = code->camera;
    Sent(*device, code->camera, m_speed);
}

void CPTZBar::Released(int id)
{
    // The stop goes to the device that got the press, even if another one has been selected while
    // the button was down.
    devicemodel::CIDevice* device = m_lastDevice;
    // No stop is sent for the centre button, for a recorder channel or for a device that has
    // stopped playing.
    if (!device || id == kCentre || !Playing(*device) || IsRecorderChannel(*device)) return;
    Sent(*device, kCmdStop, m_speed);
    ResetReadBack();
    if (m_lastLens == kCmdZoomIn || m_lastLens == kCmdZoomOut || m_lastLens == kCmdZoomTo)
        setTimer(kReadBackTimer, kReadBackMs);
}

// Starts a new series of readings. The last step and the pending flag are kept, since a query may
// still be on its way.
void CPTZBar::ResetReadBack()
{
    m_reads = 0;
    m_equalReads = 0;
}

void CPTZBar::ZoomSlider(int code)
{
    const int position = ui::SliderCtrl(getDlgItem(kZoomSlider)).getPos() & 0xFF;
    m_zoomLabel = ZoomText(position);
    setDlgItemText(kZoomLabel, m_zoomLabel);
    // While the thumb is dragged only the label follows; the camera gets a command on a page step
    // or when the thumb is let go.
    if (code != ui::TB_PAGEUP && code != ui::TB_PAGEDOWN && code != ui::TB_THUMBPOSITION) return;
    devicemodel::CIDevice* device = TargetDevice();
    if (!device) return;
    Sent(*device, kCmdZoomTo, position);
    ResetReadBack();
    setTimer(kReadBackTimer, kReadBackMs);
}

void CPTZBar::ReadBackTick()
{
    devicemodel::CIDevice* device = TargetDevice();
    // One query at a time: a device that is slow to answer is not asked
    // again before it has.
    if (!device || m_readPending) return;
    m_readPending = true;
    // The handle and message number are copied so that the queued work does not touch the bar
    // object, which may be gone when it runs.
    const ui::WindowHandle bar = handle();
    const ui::MsgId reply = m_msgZoomRead;
    Send(*device, [device, bar, reply] {
        device->PTZControl(kCmdZoomQuery, 0);
        // A negative step survives the trip through wParam because windowProc casts it back to 32
        // bits.
        ui::post(bar, reply, static_cast<ui::WParam>(device->GetZoomStep()), 0);
    });
}

void CPTZBar::ZoomRead(int32_t step)
{
    // Clearing the flag allows the next timer tick to send another query.
    m_readPending = false;
    ++m_reads;
    if (static_cast<float>(step) == m_lastStep) {
        ++m_equalReads;
    } else {
        m_lastStep = static_cast<float>(step);
        m_equalReads = 0;
    }
    // Polling ends at the third repeat in a row or at the 21st reading. After a different value,
    // readings 5, 5, 5, 5 count 0, 1, 2, 3 repeats and stop at the fourth.
    if (m_reads > 20 || m_equalReads > 2) {
        ResetReadBack();
        killTimer(kReadBackTimer);
    }
}

void CPTZBar::PresetEdited()
{
    if (m_inExchange) return;
    bool ok = false;
    const int value = getDlgItemText(kPresetEdit).toInt(&ok);
    if (!ok) return;  // still being typed
    if (value <= 0) {
        // Putting the old number back changes the text again; the flag stops this handler from
        // running on its own edit. After 5, typing 0 shows 5 again.
        m_inExchange = true;
        setDlgItemText(kPresetEdit, QString::number(m_lastPreset));
        m_inExchange = false;
        return;
    }
    m_lastPreset = value;
}

void CPTZBar::PresetCommand(int id)
{
    m_inExchange = true;
    const bool read = updateData(true);
    m_inExchange = false;
    // Without a readable number in the box no command is sent.
    if (!read) return;
    devicemodel::CIDevice* device = TargetDevice();
    if (!device) return;
    const int32_t preset = m_preset;
    if (IsRecorderChannel(*device)) {
        if (id == kSetPreset) {
            // For a recorder channel, setting a preset opens a dialog that sends its requests
            // through the bar's queue, so they are keyed by the channel like the other commands.
            CPresetCfgDlg dialog(
                *device, [this, device](std::function<void()> work) { Send(*device, std::move(work)); },
                [this](int stringId) { m_host.ShowErrorBox(stringId); }, handle());
            RunDialog(dialog, *device);
            return;
        }
        // Going to or removing a preset is a call on the recorder with the channel number, but it
        // is queued under the channel's ID.
        devicemodel::CIDevice* recorder = device->GetParent();
        const int32_t channel = device->GetChannelNum();
        const bool go = id == kGotoPreset;
        Send(*device, [recorder, channel, preset, go] {
            if (go)
                recorder->GotoPTZPreset(channel, preset, 0);
            else
                recorder->RemovePTZPreset(channel, preset, 0);
        });
        return;
    }
    Sent(*device, id == kSetPreset ? kCmdSet : id == kGotoPreset ? kCmdGoto
                                                                 : kCmdClear,
         preset);
}

void CPTZBar::OneKeyFocus()
{
    if (devicemodel::CIDevice* device = TargetDevice()) Sent(*device, kCmdOneKeyFocus, 0);
}

void CPTZBar::LensInit()
{
    devicemodel::CIDevice* device = TargetDevice();
    if (!device) return;
    Sent(*device, kCmdLensInit, 0);
    ResetReadBack();
    // The label and slider go to step 0 at once, without waiting for the device to answer.
    m_zoomLabel = ZoomText(0);
    setDlgItemText(kZoomLabel, m_zoomLabel);
    ui::SliderCtrl(getDlgItem(kZoomSlider)).setPos(0);
    setTimer(kReadBackTimer, kReadBackMs);
}

void CPTZBar::RoundTour()
{
    // Works on the device last shown by UpdateZoomLabel, so it does not need a running stream at
    // the time of the click.
    if (!m_zoomDevice) return;
    CRoundTourDlg dialog(*m_zoomDevice, m_host, handle());
    RunDialog(dialog, *m_zoomDevice);
}

// Messages are still handled while the modal dialog runs, so ReleaseDevices may be called
// meanwhile. These two members let it find and close the dialog; they are cleared before the
// caller's dialog object goes away.
void CPTZBar::RunDialog(ui::Dialog& dialog, devicemodel::CIDevice& device)
{
    m_dialog = &dialog;
    m_dialogDevice = &device;
    dialog.doModal();
    m_dialog = nullptr;
    m_dialogDevice = nullptr;
}

void CPTZBar::PollCheck()
{
    m_inExchange = true;
    updateData(true);
    m_inExchange = false;
    if (!m_zoomDevice) return;
    const int poll = m_poll;
    // If the host does not accept the update, the check box returns to the value the device still
    // holds.
    if (!m_host.UpdateDevice(*m_zoomDevice, [poll](devicemodel::CIDevice& d) { d.SetPTZEnableAutoPoll(poll); })) {
        m_poll = m_zoomDevice->GetPTZEnableAutoPoll();
        m_inExchange = true;
        updateData(false);
        m_inExchange = false;
    }
}

void CPTZBar::DefaultPicture()
{
    devicemodel::CIDevice* device = TargetDevice();
    if (!device) return;
    const ui::WindowHandle bar = handle();
    const ui::MsgId reply = m_msgPicture;
    Send(*device, [device, bar, reply] {
        // The defaults are requested first and then read back, so the sliders show what the device
        // reports. If the reading fails no message is posted and they stay as they are.
        device->SetVideoParam(0, 0, 0, 1);
        uint8_t brightness = 0, contrast = 0, saturation = 0;
        // The three bytes share one wParam: 127, 96 and 112 travel as 0x7F6070 and are split again
        // in windowProc.
        if (device->GetVideoParam(&brightness, &contrast, &saturation))
            ui::post(bar, reply, (ui::WParam(brightness) << 16) | (ui::WParam(contrast) << 8) | saturation, 0);
    });
}

// Entry k shows the speed it sends, 2k + 1: 1 to 63, the heads' range.
void CPTZBar::SpeedChanged()
{
    const int index = ui::ComboBox(getDlgItem(kSpeedCombo)).getCurSel();
    // Without a selection the index is negative and the earlier speed is kept.
    if (index >= 0) m_speed = 2 * index + 1;
}

// ---- Scrolling: below 600 pixels the content scrolls.

void CPTZBar::ScrollTo(int pos)
{
    // A positive difference moves the child windows up: going from 0 to 30 puts a control at top
    // 100 to 70. Positions are relative, so m_scrollPos must change together with the children.
    const int delta = pos - m_scrollPos;
    if (delta == 0) return;
    m_scrollPos = pos;
    for (ui::WindowHandle child : ui::WindowRegistry::instance().children(handle())) {
        const ui::Rect r = screenToClient(ui::windowSnapshot(child).windowRect);
        ui::setWindowPos(child, ui::WindowHandle::None, r.left, r.top - delta, 0, 0,
                         ui::SWP_NOSIZE | ui::SWP_NOZORDER | ui::SWP_NOACTIVATE);
    }
    setScrollPos(ui::SB_VERT, m_scrollPos);
}

void CPTZBar::Resized(int height)
{
    if (height >= kScrollHeight) {
        // The controls return to their unscrolled places before the range is removed.
        ScrollTo(0);
        m_scrollMax = 0;
        setScrollRange(ui::SB_VERT, 0, 0);
        return;
    }
    // Limited to the current position, so scrolling back never goes below 0.
    const int back = std::min(height - kScrollHeight + m_scrollMax, m_scrollPos);
    if (back > 0) ScrollTo(m_scrollPos - back);
    m_scrollMax = kScrollSlack - height;
    ui::ScrollInfo si;
    si.mask = ui::SIF_RANGE | ui::SIF_PAGE;
    si.min = 0;
    si.max = m_scrollMax;
    si.page = kScrollPage;
    setScrollInfo(ui::SB_VERT, si);
}

void CPTZBar::VScroll(int code, int thumb)
{
    ui::ScrollInfo si;
    si.mask = ui::SIF_ALL;
    if (!getScrollInfo(ui::SB_VERT, si) || si.max <= 0) return;
    // The thumb covers a page, so the last position is the maximum minus page plus one: 250 with
    // page 150 gives 101. A page of 0 leaves the full range.
    const int limit = std::max(0, si.max - std::max(0, int(si.page) - 1));
    int pos = m_scrollPos;
    switch (code) {
    case ui::SB_LINEUP: pos -= kLineStep; break;
    case ui::SB_LINEDOWN: pos += kLineStep; break;
    case ui::SB_THUMBTRACK:
    case ui::SB_THUMBPOSITION: pos = thumb; break;
    default: return;  // page clicks do nothing
    }
    // Steps and thumb positions are both limited here, so ScrollTo gets no position outside the
    // range.
    ScrollTo(std::clamp(pos, 0, limit));
}

ui::LResult CPTZBar::windowProc(ui::MsgId message, ui::WParam w, ui::LParam l)
{
    if (message == CUniButton::kPressMessage) {
        Pressed(static_cast<int>(w));
        return 0;
    }
    if (message == CUniButton::kReleaseMessage) {
        Released(static_cast<int>(w));
        return 0;
    }
    // The second test keeps message 0 from matching if the registration gave no number.
    if (message == m_msgZoomRead && m_msgZoomRead) {
        ZoomRead(static_cast<int32_t>(w));
        return 0;
    }
    if (message == m_msgPicture && m_msgPicture) {
        const int values[] = {int((w >> 16) & 0xFF), int((w >> 8) & 0xFF), int(w & 0xFF)};
        for (int i = 0; i < 3; ++i) ui::SliderCtrl(getDlgItem(kBrightness + i)).setPos(values[i]);
        return 0;
    }
    switch (message) {
    case ui::WM_TIMER:
        if (w == kReadBackTimer) {
            ReadBackTick();
            return 0;
        }
        break;
    case ui::WM_HSCROLL:
        // Other horizontal sliders are told apart by their handle and go to the base class.
        if (ui::handleFromU32(static_cast<uint32_t>(l)) == getDlgItem(kZoomSlider)) {
            ZoomSlider(ui::loWord(w));
            return 0;
        }
        break;
    case ui::WM_VSCROLL:
        // A zero lParam means the dialog's own scroll bar, not a child control.
        if (l == 0) {
            VScroll(ui::loWord(w), static_cast<int16_t>(ui::hiWord(w)));
            return 0;
        }
        break;
    case ui::WM_MOUSEWHEEL:
        // Only the sign of the wheel movement counts: each message scrolls by one line step of 10
        // pixels.
        VScroll(static_cast<int16_t>(ui::hiWord(w)) < 0 ? ui::SB_LINEDOWN : ui::SB_LINEUP, 0);
        return 0;
    case ui::WM_SIZE:
        Resized(ui::hiWord(static_cast<std::uintptr_t>(l)));
        // Leaves the switch instead of returning, so the base class sees the new size too.
        break;
    case ui::WM_CTLCOLORDLG:
    case ui::WM_CTLCOLORSTATIC: {
        auto* dc = reinterpret_cast<ui::Dc*>(w);
        dc->setBkColor(kBackground);
        // The brush handle is the answer to the colour message; it has the same colour as the text
        // background set above.
        return m_brush.handle();
    }
    default:
        break;
    }
    return Dialog::windowProc(message, w, l);
}

}  // namespace client
