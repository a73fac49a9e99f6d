#pragma once
// The PTZ bar (template 250), a page of the main frame's docking bar: it
// steers the pan-tilt-zoom head of the device in the selected player of the
// pane that the view's active tab shows. Directions, zoom, focus and iris
// move while their button is held; the zoom slider, presets, one-key focus,
// lens initialisation, the preset tour dialog and the auto-poll check act
// on a click. Cameras, encoders and relay channels get PTZControl's codes,
// a recorder's channels the recorder's codes and presets through the
// recorder.
//
// Every device request goes through a per-device queue on a worker
// (PtzCommandQueue), so a device that does not answer never holds up the
// GUI; replies come back as messages to the bar. GUI thread only.

#include <QString>
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <stop_token>
#include <vector>

#include "client/liveview/PtzCommandQueue.h"
#include "toolkit/CUniButton.h"
#include "ui/Dialog.h"
#include "ui/GdiObjects.h"

namespace devicemodel {
class CIDevice;
}  // namespace devicemodel

namespace client {

// What the bar needs of the main frame.
class IPtzBarHost {
public:
    virtual ~IPtzBarHost() = default;
    // The device of the selected player in the pane of the view's active
    // tab; null when there is none.
    virtual devicemodel::CIDevice* SelectedDevice() = 0;
    // Sets new values on the device with `change` and writes its row; false
    // when the row could not be written (the device keeps its values and
    // the operator was told).
    virtual bool UpdateDevice(devicemodel::CIDevice& device, const std::function<void(devicemodel::CIDevice&)>& change) = 0;
    // The PTZ auto-poll thread's pause pair (see IDeviceFrame), asked from
    // a worker: waits until the thread stands still, which may take a
    // device's answer; false when `stop` is asked for first. Any thread.
    virtual bool PausePtzPoll(std::stop_token stop) = 0;
    virtual void ResumePtzPoll() = 0;
    // The application's error box with the text of the string.
    virtual void ShowErrorBox(int stringId) = 0;
};

class CPTZBar : public ui::Dialog {
public:
    static constexpr int kTemplateId = 250;
    static constexpr int kPageId = 50000;

    // Control IDs.
    enum : int {
        kUp = 1596,
        kDown = 1607,
        kLeft = 1462,
        kRight = 1463,
        kCentre = 1624,
        kUpLeft = 1628,
        kDownLeft = 1626,
        kUpRight = 1625,
        kDownRight = 1627,
        kZoomIn = 1597,
        kZoomOut = 1573,
        kFocusFar = 1599,
        kFocusNear = 1598,
        kIrisOpen = 1600,
        kIrisClose = 1601,
        kSpeedCombo = 1685,
        kPresetEdit = 1330,
        kZoomSlider = 1608,
        kZoomLabel = 1338,
        kZoomCaption = 1337,
        kZoomButtonsCaption = 1209,
        kPollCheck = 1288,
        kSetPreset = 1671,
        kGotoPreset = 1110,
        kClearPreset = 1672,
        kRoundTour = 1610,
        kOneKeyFocus = 1611,
        kLensInit = 1612,
        kDefault = 1609,
        kBrightness = 1602,
        kContrast = 1603,
        kSaturation = 1604,
    };
    static constexpr std::uintptr_t kReadBackTimer = 1;
    static constexpr unsigned kReadBackMs = 1000;
    static constexpr int kScrollHeight = 600;
    static constexpr ui::ColorRef kBackground = 0xF0DDDD;

    explicit CPTZBar(IPtzBarHost& host);
    ~CPTZBar() override;

    // Creates the bar as a child of the docking bar's page host.
    bool Create(ui::WindowHandle parent);

    // Shows the zoom of a viewing, playing device (a player was selected,
    // a device swapped in or connected) and the auto-poll check.
    void UpdateZoomLabel(devicemodel::CIDevice* device);
    // On: the zoom slider with its label, one-key focus and lens
    // initialisation; off: the zoom buttons.
    void ShowZoomSlider(bool on);
    // After a language change: the bar's texts again.
    void Retranslate();

    // Queues PTZControl (command, current speed) for the device (PTZ by
    // mouse).
    void Command(devicemodel::CIDevice& device, int32_t command) { Sent(device, command, m_speed); }
    int32_t Speed() const { return m_speed; }
    int32_t Preset() const { return m_preset; }
    QString ZoomLabel() const { return m_zoomLabel; }
    // Zoom reads since the read-back started.
    int32_t ZoomReads() const { return m_reads; }
    // Devices taken out of the device map (a device with its channels):
    // the bar lets go of them, their queued requests are dropped, and the
    // objects are freed once no request of theirs is being sent any more.
    void ReleaseDevices(std::vector<std::unique_ptr<devicemodel::CIDevice>> objects);
    // Queues `work` for the device, behind its requests queued already (the
    // panes' alarm output goes here too); it runs on the device's thread and
    // reports back by posting. The device lives until the work has ended.
    void Send(devicemodel::CIDevice& device, std::function<void()> work);
    // Tests: the requests of every device have been sent.
    bool WaitSent(uint32_t deviceId, std::chrono::milliseconds limit) { return m_queue.WaitIdle(deviceId, limit); }
    CUniButton& Button(int id);

    ui::LResult windowProc(ui::MsgId message, ui::WParam w, ui::LParam l) override;

    // The viewing, playing device of the selected player, else null.
    devicemodel::CIDevice* TargetDevice() const;
    static bool IsRecorderChannel(const devicemodel::CIDevice& device);

protected:
    bool onInitDialog() override;
    void doDataExchange(ui::DataExchange& dx) override;
    void onOK() override {}
    void onCancel() override {}

private:
    struct Code {
        int id;
        int32_t camera;    // PTZControl code; -1 none
        int32_t recorder;  // recorder code; 0 none
        int32_t recorderValue;
    };
    static const Code* CodeOf(int id);

    void Pressed(int id);
    void Released(int id);
    void ZoomSlider(int code);
    void ReadBackTick();
    void ZoomRead(int32_t step);
    void ResetReadBack();
    void PresetCommand(int id);
    void PresetEdited();
    void OneKeyFocus();
    void LensInit();
    void RoundTour();
    // Runs a preset dialog for the device (modal).
    void RunDialog(ui::Dialog& dialog, devicemodel::CIDevice& device);
    void PollCheck();
    void DefaultPicture();
    void SpeedChanged();
    void Sent(devicemodel::CIDevice& device, int32_t command, int32_t value);

    void ScrollTo(int pos);
    void Resized(int height);
    void VScroll(int code, int thumb);

    IPtzBarHost& m_host;
    std::array<CUniButton, 15> m_buttons;
    int32_t m_speed = 31;
    int32_t m_preset = 1;
    int32_t m_lastPreset = 1;
    ui::Brush m_brush;
    devicemodel::CIDevice* m_lastDevice = nullptr;
    devicemodel::CIDevice* m_zoomDevice = nullptr;
    int32_t m_poll = 0;
    int32_t m_reads = 0;
    float m_lastStep = 1.0f;
    int32_t m_equalReads = 0;
    bool m_readPending = false;
    int32_t m_lastLens = 0;
    QString m_zoomLabel = QStringLiteral("1.0X");
    int m_scrollPos = 0;
    int m_scrollMax = 0;
    bool m_inExchange = false;
    ui::MsgId m_msgZoomRead = 0;
    ui::MsgId m_msgPicture = 0;
    ui::Dialog* m_dialog = nullptr;  // the preset dialog open, if any
    devicemodel::CIDevice* m_dialogDevice = nullptr;
    PtzCommandQueue m_queue;  // last: its workers end before the rest goes
};

// "%.1fX" of (step + 10) / 10.
QString ZoomText(int32_t step);

}  // namespace client
