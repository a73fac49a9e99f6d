/*
 * Plays one device's live video in a pop-up window through a Devlink client of the player's own.
 * StartPlay stops the running client, has BuildPopupStart fill a start block from the device, and
 * either starts at once or leaves the block in m_pending while the worker looks up the host name.
 * The answer comes back through OnHostResolved, which completes the address and starts the client.
 * m_serial ties an answer to the start that asked for it: StartPlay and Close both raise it, so an
 * answer under an older number starts nothing.
 */
#include "client/shell/CPopPlayer.h"

#include <cstring>

#include "devicemodel/CIDevice.h"
#include "devicemodel/DevlinkCalls.h"
#include "devicemodel/HostLookup.h"
#include "lang/CLanguage2.h"
#include "store/CommonHelpers.h"
#include "ui/Codes.h"
#include "ui/Dc.h"
#include "ui/Messages.h"
#include "ui/WidgetVideoSink.h"
#include "ui/WindowClass.h"

namespace client {

namespace {

constexpr int kDirectAddressBytes = 127;
constexpr int kUserBytes = 33;
constexpr int kPasswordBytes = 63;
constexpr int kHostNameType = 2;
constexpr ui::ColorRef kNoVideo = 0x000000;

std::u16string Widen(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

}  // namespace

// ---- CPopVideo

void CPopVideo::RegisterClass()
{
    // The static initialiser registers the window class on the first call only, so each player can
    // call this before it creates its window.
    static const bool done = [] {
        ui::WindowClass::registerClass({QString::fromLatin1(kClassName), 0, Qt::ArrowCursor, {}});
        return true;
    }();
    (void)done;
}

void CPopVideo::AttachSink() { m_sink = ui::WidgetVideoSink::create(*this); }

ui::LResult CPopVideo::windowProc(ui::MsgId message, ui::WParam w, ui::LParam l)
{
    if (message == ui::WM_PAINT) {
        if (ui::Dc* dc = beginPaint()) {
            const ui::Rect client = getClientRect();
            // Without a sink, or when the sink paints nothing, the area is filled black so that no
            // stale pixels stay.
            if (!m_sink || !m_sink->paint(*dc, client)) dc->fillSolidRect(client, kNoVideo);
            endPaint();
        }
        return 0;
    }
    // Claims the background as erased; WM_PAINT covers the whole client area, and a separate erase
    // would flicker between frames.
    if (message == ui::WM_ERASEBKGND) return 1;
    return ui::Wnd::windowProc(message, w, l);
}

// ---- The start block

PopupStart BuildPopupStart(const devicemodel::CIDevice& device, uintptr_t videoWindow)
{
    PopupStart start;
    ClientStartParams& block = start.block;
    block.viewFlag = 1;
    block.videoWindow = videoWindow;
    // Channel 3 with play stream 1 gives device channel 3 + 4 = 7 through a relay, but channel
    // code 4 + 3 - 1 = 6 directly, because the direct code counts from 0.
    const int32_t stream = device.GetPlayStreamMode();
    std::u16string host;
    if (device.GetTransType() != 0) {
        start.relayed = true;
        start.deviceChannel = device.GetChannelNum() + 4 * stream;
        block.transport = TRANSPORT_RTSP_TCP;
        block.channelCode = device.GetTransChannelID();
        host = device.GetTransSvrHost();
        start.port = static_cast<uint32_t>(device.GetTransSvrPort());
    } else {
        block.transport = static_cast<uint16_t>(device.GetProtocol() & 0xFFFF);
        block.channelCode = 4 * stream + device.GetChannelNum() - 1;
        host = device.GetHost();
        start.port = static_cast<uint32_t>(device.GetRtspPort());
        tarvo::store::WideToAnsi(block.user, kUserBytes, device.GetUser());
        tarvo::store::WideToAnsi(block.password, kPasswordBytes, device.GetPassword());
    }
    // A name is only noted here, since resolving can block; any other host goes straight into the
    // block. A failed put is not reported: the address stays empty and StartClient checks for
    // that.
    if (device.GetHostType() == kHostNameType)
        start.hostToResolve = host;
    else
        PutPopupAddress(start, host);
    return start;
}

bool PutPopupAddress(PopupStart& start, const std::u16string& host)
{
    const int limit = start.relayed ? int(sizeof start.block.address) : kDirectAddressBytes;
    const std::u16string address = host + u":" + Widen(std::to_string(start.port));
    return tarvo::store::WideToAnsi(start.block.address, limit, address) != 0;
}

// ---- CPopPlayer

CPopPlayer::CPopPlayer(FindDevice findDevice, Resolve resolve)
    : ui::Dialog(kTemplateId),
      m_findDevice(std::move(findDevice)),
      m_resolve(resolve ? std::move(resolve) : [](const std::string& name) { return devicemodel::ResolveIPv4(name.c_str()); })
{
}

CPopPlayer::~CPopPlayer()
{
    // The client draws into the video window, so it is stopped before that window is destroyed.
    StopClient();
    if (ui::isWindow(handle())) destroyWindow();
}

bool CPopPlayer::Create(ui::WindowHandle owner)
{
    // The class has to be registered before onInitDialog puts a window of that class in place of
    // the template's control.
    CPopVideo::RegisterClass();
    return createHidden(owner, ui::WS_POPUP | ui::WS_CAPTION | ui::WS_SYSMENU);
}

bool CPopPlayer::onInitDialog()
{
    CLanguage2::instance()->TranslateDialog(handle(), kTemplateId);
    if (replaceDlgItem(kVideoId, m_video, QString::fromLatin1(CPopVideo::kClassName))) m_video.AttachSink();
    return ui::Dialog::onInitDialog();
}

void CPopPlayer::LayoutVideo()
{
    // WM_SIZE can arrive before the video control has been replaced.
    if (!ui::isWindow(m_video.handle())) return;
    const ui::Rect client = getClientRect();
    m_video.moveWindow(0, 0, client.width(), client.height());
}

void CPopPlayer::StartPlay(uint32_t deviceId)
{
    // Raising the serial and dropping the pending start come first, so a lookup still running for
    // the previous device can no longer start a client, even if the new ID is unknown.
    ++m_serial;
    m_pending.reset();
    StopClient();
    const devicemodel::CIDevice* device = m_findDevice ? m_findDevice(deviceId) : nullptr;
    if (!device) return;
    m_deviceId = static_cast<int32_t>(deviceId);
    // Clears the previous device's last picture, which would otherwise stay until the new video
    // arrives.
    if (ui::WidgetVideoSink* sink = m_video.Sink()) sink->clear();
    m_video.invalidate();
    auto start = std::make_unique<PopupStart>(BuildPopupStart(*device, ui::toU32(m_video.handle())));
    if (start->hostToResolve.empty()) {
        StartClient(*start);
        return;
    }
    char host[256] = {};
    if (!tarvo::store::WideToAnsi(host, int(sizeof host), start->hostToResolve)) return;
    m_pending = std::move(start);
    m_pendingHost = host;
    // While a lookup runs, the new start only waits in m_pending. Say start 1 is being looked up
    // when start 2 comes: the answer for 1 no longer matches the serial, and OnHostResolved then
    // looks up the host of 2.
    if (!m_lookup.busy()) LookUp();
}

void CPopPlayer::LookUp()
{
    // The resolver may take seconds.
    m_lookup.run([resolve = m_resolve, name = m_pendingHost](std::stop_token) { return resolve(name); },
                 [this, serial = m_serial](const std::string& address) { OnHostResolved(serial, address); });
}

void CPopPlayer::OnHostResolved(uint64_t serial, const std::string& address)
{
    if (serial != m_serial) {
        // Closed or given another device meanwhile: a start still waiting
        // for its host has its turn now.
        if (m_pending) LookUp();
        return;
    }
    if (!m_pending) return;
    // Taken out of m_pending before the checks, so a failed lookup leaves nothing waiting.
    std::unique_ptr<PopupStart> start = std::move(m_pending);
    if (address.empty() || !PutPopupAddress(*start, Widen(address))) return;
    StartClient(*start);
}

void CPopPlayer::StartClient(PopupStart& start)
{
    // An empty address means that the host did not fit its field.
    if (start.block.address[0] == '\0') return;
    const devicemodel::DevlinkCalls& devlink = devicemodel::Devlink();
    m_client = start.relayed ? devlink.ClientStartTrans(&start.block, start.deviceChannel, 1)
                             : devlink.ClientStart(&start.block);
}

void CPopPlayer::StopClient()
{
    if (!m_client) return;
    devicemodel::Devlink().ClientStop(m_client);
    // Zeroing the handle makes a further call do nothing; Close, WM_DESTROY and the destructor can
    // all follow one another.
    m_client = 0;
}

void CPopPlayer::Close()
{
    // Makes the answer of a lookup still running stale, so that no client starts behind the hidden
    // window.
    ++m_serial;
    m_pending.reset();
    showWindow(ui::SW_HIDE);
    m_inUse = 0;
    m_deviceId = 0;
    StopClient();
}

void CPopPlayer::onCancel() { Close(); }

ui::LResult CPopPlayer::windowProc(ui::MsgId message, ui::WParam w, ui::LParam l)
{
    switch (message) {
    // Handled without the base class: the window is hidden, not destroyed, and can serve the next
    // start.
    case ui::WM_CLOSE:
        Close();
        return 0;
    case ui::WM_SIZE:
        LayoutVideo();
        break;
    case ui::WM_DESTROY:
        StopClient();
        m_deviceId = 0;
        break;
    default:
        break;
    }
    return ui::Dialog::windowProc(message, w, l);
}

}  // namespace client
