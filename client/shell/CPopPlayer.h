#pragma once
// A pop-up player: a small top-level window (template 196, caption "视频窗口")
// that shows one device's live video through a Devlink client of its own,
// independent of the device object's sessions. The frame owns six, created
// hidden; it shows a device in one when an alarm's linkage asks for pop-up
// video (CMainFrame::ShowAlarmPopup). Control 1094 is the video window:
// Devlink draws into its sink, its handle goes in the start block.
//
// A device given by host name is resolved on the player's worker; the
// client starts when the address comes back, unless the player was closed
// or given another device meanwhile. One lookup runs at a time: a start
// made meanwhile waits for it without holding up the GUI (only the newest
// such start), then has its own host looked up. A player that goes while a
// lookup waits on a silent name server leaves it to end by itself. A
// missing device, a name that does not resolve or a refused start leave the
// window without video. GUI thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "devlink/devlink.h"
#include "ui/Dialog.h"
#include "ui/WorkerQueue.h"

namespace devicemodel {
class CIDevice;
}  // namespace devicemodel

namespace ui {
class WidgetVideoSink;
}

namespace client {

// The video window of a pop-up player.
class CPopVideo : public ui::Wnd {
public:
    static constexpr const char* kClassName = "TarvoPopVideo";
    static void RegisterClass();
    // Creates the sink; after the window exists.
    void AttachSink();
    ui::WidgetVideoSink* Sink() const { return m_sink.get(); }
    ui::LResult windowProc(ui::MsgId message, ui::WParam w, ui::LParam l) override;

private:
    std::shared_ptr<ui::WidgetVideoSink> m_sink;
};

// What the start of a pop-up player's client needs: the block, whether it
// goes through a relay server (with the device channel it names there), and
// the host still to be resolved (empty: the address is in the block).
struct PopupStart {
    ClientStartParams block{};
    bool relayed = false;
    int deviceChannel = 0;
    std::u16string hostToResolve;
    uint32_t port = 0;
};

// The start of the device's pop-up client, for the video window. A direct
// device: its protocol, channel code 4 x play stream + channel - 1, its
// host and RTSP port, user and password; a relayed one (GetTransType not
// 0): transport 1, the relay channel, the relay host and port, no
// credentials, device channel channel + 4 x play stream. A text too long
// for its field stays empty. A host name (host type 2) is left to resolve.
PopupStart BuildPopupStart(const devicemodel::CIDevice& device, uintptr_t videoWindow);
// Puts "host:port" into the block's address field (the direct limit of
// 127 bytes or the relay field's whole 161); false when it does not fit.
bool PutPopupAddress(PopupStart& start, const std::u16string& host);

class CPopPlayer : public ui::Dialog {
public:
    static constexpr int kTemplateId = 196;
    static constexpr int kVideoId = 1094;

    using FindDevice = std::function<devicemodel::CIDevice*(uint32_t)>;
    // A host name to its dotted address, empty when it does not resolve;
    // runs on the player's worker, which may outlive the player: it owns
    // what it uses.
    using Resolve = std::function<std::string(const std::string&)>;

    explicit CPopPlayer(FindDevice findDevice, Resolve resolve = nullptr);
    ~CPopPlayer() override;

    // Creates the window hidden, owned by the frame window.
    bool Create(ui::WindowHandle owner);

    // Starts the device's video (a client already running is stopped
    // first). An unknown ID does nothing.
    void StartPlay(uint32_t deviceId);

    bool InUse() const { return m_inUse != 0; }
    void SetInUse(bool inUse) { m_inUse = inUse ? 1 : 0; }
    uint32_t DeviceId() const { return static_cast<uint32_t>(m_deviceId); }
    intptr_t Client() const { return m_client; }
    CPopVideo& Video() { return m_video; }

    ui::LResult windowProc(ui::MsgId message, ui::WParam w, ui::LParam l) override;

protected:
    bool onInitDialog() override;
    void onCancel() override;

private:
    void StartClient(PopupStart& start);
    void StopClient();
    void Close();
    // Looks up the host of the pending start.
    void LookUp();
    void OnHostResolved(uint64_t serial, const std::string& address);
    void LayoutVideo();

    intptr_t m_client = 0;
    int32_t m_inUse = 0;
    int32_t m_deviceId = 0;

    FindDevice m_findDevice;
    Resolve m_resolve;
    CPopVideo m_video;
    uint64_t m_serial = 0;                  // raised by every start and close
    std::unique_ptr<PopupStart> m_pending;  // waiting for its host's address
    std::string m_pendingHost;              // that host, in the system code page
    // A lookup cannot be interrupted: the player does not wait for it.
    ui::WorkerQueue m_lookup{ui::WorkerQueue::RunningJob::abandon};
};

}  // namespace client
