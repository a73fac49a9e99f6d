// The PTZ bar, the preset dialog and the preset tour dialog with real device
// objects viewing the simulated camera and the simulated recorder through
// Devlink: what each button sends, in which order, and what the recorder
// keeps of the presets.

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <vector>

#include "client/liveview/CPTZBar.h"
#include "client/liveview/CPresetCfgDlg.h"
#include "client/liveview/CRoundTourDlg.h"
#include "client/liveview/PtzCommandQueue.h"
#include "devicemodel/CChannel.h"
#include "devicemodel/CIPCamera.h"
#include "devicemodel/CNVR.h"
#include "devicemodel/tests/CameraPeer.h"
#include "devicemodel/tests/FakeDevlink.h"
#include "devlink/recorder.h"
#include "lang/CLanguage2.h"
#include "sim/SimCamera.h"
#include "sim/SimRecorder.h"
#include "sim/SimServer.h"
#include "toolkit/Skin.h"
#include "ui/Codes.h"
#include "ui/MessageBox.h"
#include "ui/Messages.h"
#include "ui/controls/ComboBox.h"
#include "ui/controls/ListCtrl.h"
#include "ui/controls/SliderCtrl.h"
#include "ui/testing/ManualTimerService.h"
#include "ui/testing/PumpUntil.h"
#include "video/VideoSink.h"

// Drives the PTZ bar and its dialogs with window messages against a simulated camera and recorder
// on loopback ports, then compares what those received with what the buttons should send. Requests
// run on other threads, so a test first waits for the queue or pumps events, and only then reads
// the simulator's state. PtzTest supplies the camera, the parent window and the host;
// RecorderPtzTest adds a recorder with one channel, and PresetDialogTest a request queue of its
// own. Helper classes can hold back a poll pause or a camera request, or offer a port that never
// replies, to fix the moment at which something is closed or deleted.
void registerClientDialogs();

namespace client {
namespace {

using ui::testing::pumpUntil;
using Command = std::array<int, 3>;  // channel code, command, value
using Commands = std::vector<Command>;
// An upper limit for waits that normally end much sooner, once their condition holds.
constexpr int kWaitMs = 20000;
constexpr auto kSent = std::chrono::milliseconds(10000);
// Ties the stream to its sink: registerSink, StartView and unregisterSink must be given the same
// value.
constexpr uint32_t kWindow = 0x6e01;

// Takes the frames and drops them. The tests need a stream that runs, not a picture, so a fixed
// size is enough.
class NullSink : public video::VideoSink {
public:
    void present(std::shared_ptr<const video::Frame>) override {}
    bool redraw() override { return false; }
    video::SinkGeometry geometry() const override { return {320, 240, true}; }
    void clear() override {}
};

// Records what the bar and the tour dialog ask of their host. It can refuse a row write or keep a
// pause request waiting, so that a test can act in between.
class Host : public IPtzBarHost {
public:
    devicemodel::CIDevice* SelectedDevice() override { return selected; }
    bool UpdateDevice(devicemodel::CIDevice& device, const std::function<void(devicemodel::CIDevice&)>& change) override
    {
        // Noted before the refusal is looked at, so the list holds refused attempts as well.
        updated.push_back(&device);
        if (refuseWrites)
            return false;
        change(device);
        return true;
    }
    // Stands still at once unless held back (HoldPause): then the pause
    // comes with GrantPause, or the request is withdrawn.
    bool PausePtzPoll(std::stop_token stop) override
    {
        // Blocks its caller while the pause is held, and GrantPause comes from the test's thread,
        // so the request has to run on another thread.
        std::unique_lock lock(m_lock);
        // Counted before the wait: a test that sees the number rise knows that the request has
        // arrived, even while it is held back.
        ++pauses;
        // Returns the value of the condition: true once the pause is granted, false when the stop
        // token ends the wait while it is still held.
        return m_changed.wait(lock, stop, [&] { return !m_held; });
    }
    void ResumePtzPoll() override { ++resumes; }
    void HoldPause()
    {
        std::lock_guard lock(m_lock);
        m_held = true;
    }
    void GrantPause()
    {
        std::lock_guard lock(m_lock);
        m_held = false;
        m_changed.notify_all();
    }
    void ShowErrorBox(int stringId) override { errors.push_back(stringId); }

    devicemodel::CIDevice* selected = nullptr;
    std::vector<devicemodel::CIDevice*> updated;
    bool refuseWrites = false;  // the row write fails: the device keeps its values
    // Atomic because the test's thread polls them while a pause request is counted on another
    // thread.
    std::atomic<int> pauses{0}, resumes{0};
    std::vector<int> errors;

private:
    std::mutex m_lock;
    // The wait that takes a stop token exists only in condition_variable_any, not in
    // condition_variable.
    std::condition_variable_any m_changed;
    bool m_held = false;
};

// Pumps events until the client of the live stream runs; false when the time limit passes first.
bool Playing(devicemodel::CIDevice& device)
{
    return pumpUntil([&] { return device.GetClientState(device.GetLiveStreamIndex()) == devicemodel::kClientRunning; }, kWaitMs);
}

// A loopback port that accepts connections (the kernel completes them)
// and never reads or writes: a device that does not answer.
class SilentPort {
public:
    SilentPort()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        // The order matters: bind with port 0 lets the kernel choose a free port, listen lets
        // connections complete without accept, and getsockname then tells which port it was. A
        // failure at any step leaves m_port at 0.
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(m_fd, 8) != 0 || ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        m_port = ntohs(address.sin_port);
    }
    ~SilentPort()
    {
        if (m_fd >= 0) ::close(m_fd);
    }
    SilentPort(const SilentPort&) = delete;
    SilentPort& operator=(const SilentPort&) = delete;
    // 0 when it could not be opened.
    uint16_t Port() const { return m_port; }
    // A connection is waiting to be accepted.
    bool Connected() const
    {
        // A listening socket becomes readable when a connection waits in its backlog. The time-out
        // of 0 makes this a plain look, and as nothing accepts the connection it stays there to be
        // seen.
        pollfd p{m_fd, POLLIN, 0};
        return ::poll(&p, 1, 0) == 1;
    }

private:
    int m_fd = -1;
    uint16_t m_port = 0;
};

// A camera that says when it is freed. While held, its PTZ requests wait
// before they go out, as a request to a camera that has not answered yet.
class WatchedCamera : public devicemodel::CIPCamera {
public:
    explicit WatchedCamera(std::atomic<bool>& freed) : m_freed(freed) {}
    ~WatchedCamera() override { m_freed = true; }

    void Hold()
    {
        std::lock_guard lock(m_lock);
        m_held = true;
    }
    // A request waits; false when none came within the limit.
    bool WaitRequest()
    {
        std::unique_lock lock(m_lock);
        // Looks at the number of waiting requests, not at an event, so a request that arrived
        // before this call is found too.
        return m_changed.wait_for(lock, std::chrono::milliseconds(kWaitMs), [&] { return m_waiting > 0; });
    }
    void Answer()
    {
        std::lock_guard lock(m_lock);
        m_held = false;
        m_changed.notify_all();
    }
    // Reports the request as waiting, stays here while the camera is held, then sends the real
    // request with the lock released. When nothing is held it passes straight through, so tests
    // that never call Hold see an ordinary camera.
    int32_t PTZControl(int32_t command, int32_t value) override
    {
        {
            std::unique_lock lock(m_lock);
            ++m_waiting;
            m_changed.notify_all();
            m_changed.wait(lock, [&] { return !m_held; });
            --m_waiting;
        }
        return devicemodel::CIPCamera::PTZControl(command, value);
    }

private:
    // Refers to a flag outside the object, because the tests read it after the camera has been
    // destroyed. The flag has to outlive the camera.
    std::atomic<bool>& m_freed;
    std::mutex m_lock;
    // Shared by two kinds of waiters, the test in WaitRequest and the request in PTZControl, so it
    // is signalled with notify_all and each checks its own condition.
    std::condition_variable m_changed;
    bool m_held = false;
    int m_waiting = 0;
};

class PtzTest : public ::testing::Test, protected devicemodel::testing::CameraPeer {
protected:
    // Runs once per suite, not per test. The derived fixtures inherit it, so each of their suites
    // writes and removes the clip itself.
    static void SetUpTestSuite() { WriteClip("client_ptz"); }
    static void TearDownTestSuite() { RemoveClip(); }

    void SetUp() override
    {
        // Runs once per process. The derived fixtures come through this same function and share
        // the static.
        static const bool registered = [] {
            registerClientDialogs();
            CLanguage2::instance()->SetInitLang(6);
            SetSkin(2052);
            SetSkinFolder(QStringLiteral(CLIENT_SKIN_DIR));
            return true;
        }();
        (void)registered;
        devicemodel::DeviceServices services;
        services.frame = &frame;
        devicemodel::SetDeviceServices(services);
        video::registerSink(kWindow, std::make_shared<NullSink>());
        // An ASSERT inside StartCamera leaves only that function; this wrapper ends SetUp as well.
        ASSERT_NO_FATAL_FAILURE(StartCamera());
        ASSERT_TRUE(parent.create("PtzTestParent", "", ui::WS_POPUP, ui::Rect{0, 0, 220, 640}, ui::WindowHandle::None));
    }
    void TearDown() override
    {
        // The order follows who uses whom: the bar goes while the devices it was shown still
        // exist, channels go before the recorder they are attached to, and the simulated camera
        // stops only after the objects that talk to it.
        bar.reset();
        parent.destroyWindow();
        channels.clear();
        nvr.reset();
        camera.reset();
        StopCamera();
        video::unregisterSink(kWindow);
        devicemodel::SetDeviceServices({});
    }

    // The camera viewed on its main stream (channel code 0).
    WatchedCamera& ViewCamera()
    {
        camera = std::make_unique<WatchedCamera>(cameraFreed);
        PointAtCamera(*camera);
        // EXPECT and not ASSERT, since ASSERT returns without a value and this function has to
        // return a reference.
        EXPECT_NE(camera->StartView(kWindow, 1), 0);
        EXPECT_TRUE(Playing(*camera));
        // The cast holds because the object was created as a WatchedCamera a few lines above; the
        // fixture keeps it under its base type.
        return static_cast<WatchedCamera&>(*camera);
    }
    CPTZBar& MakeBar(devicemodel::CIDevice* selected)
    {
        host.selected = selected;
        // A second call in the same test builds the new bar first and destroys the old one on
        // assignment, so for a moment both exist.
        bar = std::make_unique<CPTZBar>(host);
        EXPECT_TRUE(bar->Create(parent.handle()));
        return *bar;
    }
    // What the camera got besides the zoom queries its stream source sends
    // on its own, from `from` on.
    Commands CameraCommands(size_t from = 0) const
    {
        Commands out;
        const Commands all = sim.State().ptzCommands;
        // `from` counts the unfiltered log, zoom queries included. Take it from
        // ptzCommands.size(), not from the size of an earlier result of this function.
        for (size_t i = from; i < all.size(); ++i)
            if (all[i][1] != 22) out.push_back(all[i]);
        return out;
    }
    // Goes to the bar directly and passes over the button widget; the test with the held button
    // covers the mouse path.
    void Press(int id) { bar->sendMessage(CUniButton::kPressMessage, ui::WParam(id), 0); }
    void Release(int id) { bar->sendMessage(CUniButton::kReleaseMessage, ui::WParam(id), 0); }
    // The high word of the parameter stays 0, which is the notification code of a button click.
    void Click(int id) { bar->sendMessage(ui::WM_COMMAND, ui::WParam(id), 0); }
    // Waits until nothing of this device is queued or running. Without it a test could read the
    // simulator before the last command has arrived.
    bool Sent(devicemodel::CIDevice& device) { return bar->WaitSent(device.GetID(), kSent); }

    devicemodel::testing::RecordingFrame frame;
    ui::Wnd parent;
    Host host;
    std::atomic<bool> cameraFreed{false};
    std::unique_ptr<devicemodel::CIPCamera> camera;
    std::unique_ptr<devicemodel::CNVR> nvr;
    std::vector<std::unique_ptr<devicemodel::CChannel>> channels;
    std::unique_ptr<CPTZBar> bar;
};

TEST_F(PtzTest, EveryButtonSendsItsCodeAtPressAndStopAtRelease)
{
    devicemodel::CIPCamera& device = ViewCamera();
    MakeBar(&device);
    // Entry "31" (index 15) is speed 31, the initial one.
    EXPECT_EQ(ui::ComboBox(bar->getDlgItem(CPTZBar::kSpeedCombo)).getLBText(15), "31");
    EXPECT_EQ(bar->Speed(), 31);
    const struct {
        int id;
        int code;
    } buttons[] = {
        {CPTZBar::kUp, 1},
        {CPTZBar::kDown, 2},
        {CPTZBar::kLeft, 3},
        {CPTZBar::kRight, 4},
        {CPTZBar::kUpLeft, 5},
        {CPTZBar::kDownLeft, 6},
        {CPTZBar::kUpRight, 7},
        {CPTZBar::kDownRight, 8},
        {CPTZBar::kZoomIn, 9},
        {CPTZBar::kZoomOut, 10},
        {CPTZBar::kFocusNear, 11},
        {CPTZBar::kFocusFar, 12},
        {CPTZBar::kIrisClose, 13},
        {CPTZBar::kIrisOpen, 14},
    };
    Commands expected;
    // Taken after the stream has started, so commands that the camera got while starting do not
    // count.
    const size_t from = sim.State().ptzCommands.size();
    for (const auto& b : buttons) {
        Press(b.id);
        Release(b.id);
        // Up, for example, must give {0, 1, 31} and then {0, 0, 31}: the stop is command 0 and
        // carries the speed too.
        expected.push_back({0, b.code, 31});
        expected.push_back({0, 0, 31});
    }
    // Centre: 18, then 19, and nothing at release.
    Press(CPTZBar::kCentre);
    Release(CPTZBar::kCentre);
    Press(CPTZBar::kCentre);
    Release(CPTZBar::kCentre);
    expected.push_back({0, 18, 31});
    expected.push_back({0, 19, 31});
    // By now 14 buttons with two commands each and two from the centre button are due, 30 in all.
    ASSERT_TRUE(Sent(device));
    EXPECT_EQ(CameraCommands(from), expected);

    // Every speed entry shows the speed it sends: index k is 2k + 1.
    const ui::ComboBox speeds(bar->getDlgItem(CPTZBar::kSpeedCombo));
    ASSERT_EQ(speeds.getCount(), 32);
    for (int k = 0; k < speeds.getCount(); ++k) {
        speeds.setCurSel(k);
        // Setting the selection does not tell the bar, so the test sends the notice itself: the
        // code in the high word, the combo's number in the low word.
        bar->sendMessage(ui::WM_COMMAND, ui::WParam((ui::CBN_SELCHANGE << 16) | CPTZBar::kSpeedCombo), 0);
        // Index 0 gives speed 1, index 15 gives 31 and the last one, 31, gives 63.
        EXPECT_EQ(bar->Speed(), 2 * k + 1);
        EXPECT_EQ(speeds.getLBText(k), QString::number(bar->Speed()));
    }
}

TEST_F(PtzTest, AHeldButtonOfTheBarSendsOneAtPressAndZeroAtRelease)
{
    devicemodel::CIPCamera& device = ViewCamera();
    MakeBar(&device);
    parent.showWindow(ui::SW_SHOW);
    const size_t from = sim.State().ptzCommands.size();
    // Works on the widget with mouse events, so the button's own translation into press and
    // release messages is covered as well.
    QWidget* up = bar->Button(CPTZBar::kUp).widget();
    ASSERT_NE(up, nullptr);
    const QPoint middle(up->width() / 2, up->height() / 2);
    QTest::mousePress(up, Qt::LeftButton, {}, middle);
    QTest::mouseRelease(up, Qt::LeftButton, {}, middle);
    ASSERT_TRUE(Sent(device));
    // Exactly one command for the press and one for the release: holding the button does not
    // repeat the command.
    EXPECT_EQ(CameraCommands(from), (Commands{{0, 1, 31}, {0, 0, 31}}));
}

TEST_F(PtzTest, ADeviceThatIsNotPlayingGetsNothing)
{
    devicemodel::CIPCamera& device = ViewCamera();
    // Points at the same simulated server as the playing camera but never gets StartView, so its
    // client does not run. Only that difference keeps its commands back.
    devicemodel::CIPCamera idle;
    idle.SetID(140);
    idle.SetHost(u"127.0.0.1");
    idle.SetRtspPort(server.Port());
    MakeBar(&idle);
    const size_t from = sim.State().ptzCommands.size();
    Press(CPTZBar::kUp);
    Release(CPTZBar::kUp);
    Click(CPTZBar::kGotoPreset);
    Click(CPTZBar::kOneKeyFocus);
    host.selected = &device;  // then the playing one: only its command arrives
    Click(CPTZBar::kOneKeyFocus);
    ASSERT_TRUE(Sent(device));
    // One-key focus is command 20 with value 0. The four actions on the idle camera would show up
    // here as further entries.
    EXPECT_EQ(CameraCommands(from), (Commands{{0, 20, 0}}));
}

TEST_F(PtzTest, PresetsFocusLensAndTheZoomSlider)
{
    devicemodel::CIPCamera& device = ViewCamera();
    MakeBar(&device);
    const size_t from = sim.State().ptzCommands.size();
    bar->setDlgItemText(CPTZBar::kPresetEdit, "5");
    bar->setDlgItemText(CPTZBar::kPresetEdit, "0");  // kept: 5
    EXPECT_EQ(bar->getDlgItemText(CPTZBar::kPresetEdit), "5");
    Click(CPTZBar::kSetPreset);
    Click(CPTZBar::kGotoPreset);
    Click(CPTZBar::kClearPreset);
    Click(CPTZBar::kOneKeyFocus);
    Click(CPTZBar::kLensInit);
    EXPECT_EQ(bar->getDlgItemText(CPTZBar::kZoomLabel), "1.0X");

    ui::SliderCtrl slider(bar->getDlgItem(CPTZBar::kZoomSlider));
    slider.setPos(20);
    // As with a native slider, the message names the kind of movement in the first parameter and
    // the slider's handle in the second.
    bar->sendMessage(ui::WM_HSCROLL, ui::WParam(ui::TB_THUMBPOSITION), ui::LParam(uint32_t(slider.handle())));
    // The label is 1.0 plus a tenth per slider step, so position 20 reads 3.0X.
    EXPECT_EQ(bar->getDlgItemText(CPTZBar::kZoomLabel), "3.0X");
    ASSERT_TRUE(Sent(device));
    // The preset commands carry the number 5 from the edit field, the focus and lens commands
    // carry 0, and the zoom command 26 carries the slider position.
    EXPECT_EQ(CameraCommands(from), (Commands{{0, 17, 5}, {0, 15, 5}, {0, 16, 5}, {0, 20, 0}, {0, 21, 0}, {0, 26, 20}}));
}

TEST_F(PtzTest, ZoomReadBackEndsAfterThreeEqualStepsOrTwentyOneReads)
{
    // Created before the bar, so that the read-back timer runs on time that the test moves by
    // hand.
    ui::testing::ManualTimerService timers;
    devicemodel::CIPCamera& device = ViewCamera();
    MakeBar(&device);
    const auto tick = [&] {
        // Remembered before the time moves, so an answer that comes back at once still counts as a
        // change.
        const int before = bar->ZoomReads();
        timers.advance(CPTZBar::kReadBackMs);
        // A period ends either with one more read or with the timer stopped. Waiting for the read
        // alone would hang on the period that ends the timer.
        return pumpUntil([&] { return bar->ZoomReads() != before || !timers.isRunning(bar->handle(), 1); }, kWaitMs);
    };

    // The camera keeps answering 7: read, then three equal reads.
    Press(CPTZBar::kZoomIn);
    Release(CPTZBar::kZoomIn);
    ASSERT_TRUE(timers.isRunning(bar->handle(), CPTZBar::kReadBackTimer));
    int reads = 0;
    // The limit of 30 lies above both expected counts and keeps a timer that never stops from
    // looping for ever.
    while (timers.isRunning(bar->handle(), CPTZBar::kReadBackTimer) && reads < 30) {
        ASSERT_TRUE(tick());
        ++reads;
    }
    EXPECT_EQ(reads, 4);

    // A zoom that keeps moving: 21 reads.
    Press(CPTZBar::kZoomOut);
    Release(CPTZBar::kZoomOut);
    reads = 0;
    while (timers.isRunning(bar->handle(), CPTZBar::kReadBackTimer) && reads < 30) {
        devsim::SimCameraState state = sim.State();
        // Set before the tick, so the next read sees it. The steps go 4, 3, 4 and so on; two reads
        // in a row never match, and only the limit on the number of reads can end the series.
        state.zoomStep = reads % 2 ? 3 : 4;
        sim.SetState(state);
        ASSERT_TRUE(tick());
        ++reads;
    }
    EXPECT_EQ(reads, 21);
}

TEST_F(PtzTest, ZoomLabelFollowsTheDeviceWithinTheSliderRange)
{
    devicemodel::CIPCamera& device = ViewCamera();
    // Nothing is selected here: the label depends on the device passed to UpdateZoomLabel, not on
    // the host's selection.
    MakeBar(nullptr);
    const struct {
        int step;
        const char* label;
        // Step 7 reads 1.7X, and 45 is cut to 4.0X, the label of step 30. A step of -1 means no
        // slider.
        bool slider;
    } cases[] = {{7, "1.7X", true}, {0, "1.0X", true}, {45, "4.0X", true}, {-1, "1.0X", false}};
    for (const auto& c : cases) {
        devsim::SimCameraState state = sim.State();
        state.zoomStep = c.step;
        sim.SetState(state);
        // Command 22 asks the camera for its zoom step and leaves the answer in the device object,
        // where UpdateZoomLabel finds it. Sent directly and not through the bar, it is complete
        // when the call returns.
        ASSERT_EQ(device.PTZControl(22, 0), 1);
        bar->UpdateZoomLabel(&device);
        EXPECT_EQ(bar->ZoomLabel(), c.label) << c.step;
        EXPECT_EQ(!bar->control(CPTZBar::kZoomSlider)->isHidden(), c.slider) << c.step;
        // The slider and the zoom button replace each other: one is hidden exactly when the other
        // is shown.
        EXPECT_EQ(bar->control(CPTZBar::kZoomIn)->isHidden(), c.slider) << c.step;
    }
}

TEST_F(PtzTest, ThePollCheckSavesTheZoomLabelsDevice)
{
    devicemodel::CIPCamera& device = ViewCamera();
    MakeBar(&device);
    // Decides which device the check box acts on; without this call the bar has no zoom-label
    // device.
    bar->UpdateZoomLabel(&device);
    // Only sets the mark. The click message that follows makes the bar act on it.
    bar->checkDlgButton(CPTZBar::kPollCheck, true);
    Click(CPTZBar::kPollCheck);
    EXPECT_EQ(device.GetPTZEnableAutoPoll(), 1);
    // The change went through the host's UpdateDevice, once, and not straight into the device.
    EXPECT_EQ(host.updated, (std::vector<devicemodel::CIDevice*>{&device}));
}

// A device deleted while its request waits for the camera's answer: the
// bar lets go of it at once, and the object lives on until the request has
// ended.
TEST_F(PtzTest, AReleasedDeviceIsFreedOnlyOnceItsRequestHasEnded)
{
    WatchedCamera& device = ViewCamera();
    MakeBar(&device);
    bar->UpdateZoomLabel(&device);
    // Must come before the press, or the request could pass before the test gets to look.
    device.Hold();
    Press(CPTZBar::kUp);
    // Makes sure that the request is running and not merely queued: PtzCommandQueue::Release drops
    // queued work, and then nothing would keep the camera alive.
    ASSERT_TRUE(device.WaitRequest());

    // Kept as a number, because the queue is asked about this device after the object itself is
    // gone.
    const uint32_t id = device.GetID();
    std::vector<std::unique_ptr<devicemodel::CIDevice>> gone;
    // Leaves the fixture's pointer empty. The reference `device` stays usable only as long as the
    // running request keeps the object alive.
    gone.push_back(std::move(camera));
    bar->ReleaseDevices(std::move(gone));
    EXPECT_FALSE(cameraFreed);
    host.selected = nullptr;
    Release(CPTZBar::kUp);                                     // no device of the last command
    bar->sendMessage(ui::WM_COMMAND, CPTZBar::kRoundTour, 0);  // no zoom-label device: no dialog
    // A limit of 0 only asks: false means that the request is still running.
    EXPECT_FALSE(bar->WaitSent(id, std::chrono::milliseconds(0)));
    EXPECT_FALSE(cameraFreed);
    device.Answer();  // the request ends; then the object goes
    EXPECT_TRUE(bar->WaitSent(id, std::chrono::milliseconds(kWaitMs)));
    // No further wait is needed. Behind a running request PtzCommandQueue::Release leaves an empty
    // work item that holds the objects, and the lane counts as idle only after that item has been
    // destroyed.
    EXPECT_TRUE(cameraFreed);
}

TEST_F(PtzTest, BelowSixHundredPixelsTheBarScrolls)
{
    MakeBar(nullptr);
    // The position of one button stands for the whole content, which moves up as the bar scrolls
    // down.
    const auto top = [&] { return bar->control(CPTZBar::kUp)->geometry().top(); };
    bar->moveWindow(0, 0, 200, 700);
    const int home = top();
    bar->moveWindow(0, 0, 200, 400);
    bar->sendMessage(ui::WM_VSCROLL, ui::SB_LINEDOWN, 0);
    EXPECT_EQ(top(), home - 10);
    // One notch down, -120, goes into the high word. The cast to 16 bits keeps the sign from
    // spreading into the bits above. It moves 10 pixels, like a line click.
    bar->sendMessage(ui::WM_MOUSEWHEEL, ui::WParam(uint16_t(-120)) << 16, 0);
    EXPECT_EQ(top(), home - 20);
    bar->sendMessage(ui::WM_VSCROLL, ui::SB_PAGEDOWN, 0);  // page clicks do nothing
    EXPECT_EQ(top(), home - 20);
    bar->sendMessage(ui::WM_VSCROLL, ui::WParam(ui::SB_THUMBTRACK) | (5000u << 16), 0);
    // The thumb asks for 5000, but the content moves 201 pixels, the limit at this height.
    EXPECT_EQ(top(), home - (750 - 400 - 150 + 1));  // at most the scroll limit
    bar->sendMessage(ui::WM_MOUSEWHEEL, ui::WParam(120) << 16, 0);
    // One notch up from the limit: 201 becomes 191, so the refused part of the 5000 was not
    // remembered.
    EXPECT_EQ(top(), home - (750 - 400 - 150 + 1) + 10);
    bar->moveWindow(0, 0, 200, 650);  // tall enough: back to the top
    EXPECT_EQ(top(), home);
}

// In either language every shown button of the bar holds its whole caption
// in the language's font, the lens buttons of a camera that reports its
// zoom among them.
TEST_F(PtzTest, EveryCaptionFitsItsButtonInEitherLanguage)
{
    // The language belongs to a singleton that the other tests share, so it is put back at the
    // end.
    const uint32_t before = CLanguage2::instance()->GetLangID();
    for (const uint32_t lang : {1033u, 2052u}) {
        ASSERT_TRUE(CLanguage2::instance()->SetLang(lang));
        // Built anew after each change of language, so that its captions and layout come from that
        // language.
        MakeBar(nullptr);
        bar->ShowZoomSlider(true);
        const QFontMetrics metrics(CLanguage2::instance()->GetCurrentFont());
        for (const QPushButton* button : bar->widget()->findChildren<QPushButton*>()) {
            if (button->isHidden() || button->text().isEmpty()) continue;
            // The text must leave at least 8 pixels of the button's width free.
            EXPECT_LE(metrics.horizontalAdvance(button->text()) + 8, button->width())
                << lang << " " << button->text().toStdString();
        }
    }
    CLanguage2::instance()->SetLang(before);
}

// ---- Recorder channels.

class RecorderPtzTest : public PtzTest {
protected:
    void SetUp() override
    {
        // Comes first, because the recorder's state below needs the port of the server that the
        // base fixture starts.
        PtzTest::SetUp();
        devsim::SimRecorderState state;
        state.cameras = {{1, "20.1.168.192"}};
        // The recorder names the simulated camera's server as its stream port, so the channel
        // plays the same clip.
        state.rtspPort = server.Port();
        state.presets[1] = {{1, "gate"}, {2, "yard"}, {3, "door"}};
        // The number that the next added preset gets, which is why "porch" becomes preset 4 in the
        // dialog test.
        state.nextPreset = 4;
        recorder.SetState(state);
        ASSERT_TRUE(recorderServer.Start());
        devicemodel::DeviceRecord row;
        row.Type = devicemodel::kDeviceRecorder;
        row.ID = 500;
        row.HostType = devicemodel::kHostAddress;
        row.Host = u"127.0.0.1";
        row.Protocol = TRANSPORT_RTSP_UDP;
        row.HttpPort = recorderServer.Port();
        row.User = u"admin";
        row.Password = u"12345";
        row.ChannelCount = 16;
        nvr = std::make_unique<devicemodel::CNVR>(row);
        auto list = std::make_unique<NVRChannelList>();
        std::memset(list.get(), 0, sizeof *list);
        ASSERT_EQ(nvr->GetNVRChannels(list.get(), 1), 1);
        nvr->SetLoginCookie(u"5e0d7a13");
        // The stream port comes from the recorder's own answer to GetNVRChannels, so that call has
        // to succeed first.
        nvr->SetRtspPort(list->rtspPort);
        devicemodel::DeviceRecord channelRow;
        channelRow.Type = devicemodel::kDeviceChannel;
        channelRow.ID = 511;
        channelRow.HostType = devicemodel::kHostAddress;
        channelRow.Host = u"192.168.1.20";  // the recorder's camera; the stream comes from the recorder
        channelRow.Protocol = TRANSPORT_RTSP_TCP;
        channelRow.ChannelNum = 1;
        channels.push_back(std::make_unique<devicemodel::CChannel>(channelRow));
        channel = channels.back().get();
        // The channel must know its recorder and the recorder its channel; both sides are linked
        // here before any test views it.
        ASSERT_EQ(channel->AttachParent(nvr.get()), 1);
        ASSERT_EQ(nvr->AddChannel(channel, 0), 0);
    }
    void TearDown() override
    {
        // The devices are freed while the recorder still answers; only then does its server stop.
        PtzTest::TearDown();
        recorderServer.Stop();
    }
    devicemodel::CChannel& ViewChannel()
    {
        EXPECT_NE(channel->StartView(kWindow, 1), 0);
        EXPECT_TRUE(Playing(*channel)) << channel->GetClientState(channel->GetLiveStreamIndex()) << " " << channel->GetLiveStreamIndex() << " " << channel->IsViewing();
        return *channel;
    }
    // The numbers of the presets that the recorder itself holds for channel 1, whatever a dialog
    // may show. Empty when it has no entry for the channel.
    std::vector<int> Presets()
    {
        std::vector<int> out;
        const devsim::SimRecorderState state = recorder.State();
        if (state.presets.count(1))
            for (const auto& p : state.presets.at(1)) out.push_back(p.preset);
        return out;
    }

    devsim::SimRecorder recorder;
    // Built on `recorder` and so declared after it, which also makes it go first.
    devsim::SimServer recorderServer{recorder};
    devicemodel::CChannel* channel = nullptr;
};

TEST_F(RecorderPtzTest, ButtonsSendTheRecorderCodesAndNoStop)
{
    devicemodel::CChannel& device = ViewChannel();
    MakeBar(&device);
    EXPECT_TRUE(CPTZBar::IsRecorderChannel(device));
    const struct {
        int id;
        int code;
        int value;
    } cases[] = {{CPTZBar::kLeft, 4, 1}, {CPTZBar::kUpRight, 9, 1}, {CPTZBar::kCentre, 16, 1}, {CPTZBar::kZoomOut, 400, -1}, {CPTZBar::kFocusFar, 200, 1}, {CPTZBar::kIrisClose, 100, -1}};
    std::vector<std::vector<int>> expected;
    for (const auto& c : cases) {
        Press(c.id);
        Release(c.id);
        // One entry per button, with the channel, the code and the value twice. A release that
        // sent something would make the log longer than this list.
        expected.push_back({1, c.code, c.value, c.value});
    }
    ASSERT_TRUE(Sent(device));
    EXPECT_EQ(recorder.State().ptzCommands, expected);

    // Go to and clear go through the recorder.
    bar->setDlgItemText(CPTZBar::kPresetEdit, "2");
    Click(CPTZBar::kGotoPreset);
    Click(CPTZBar::kClearPreset);
    ASSERT_TRUE(Sent(device));
    EXPECT_EQ(recorder.State().presetCommands.size(), 2u);
    // Only preset 2 was cleared; going to it changed nothing in the list.
    EXPECT_EQ(Presets(), (std::vector<int>{1, 3}));
}

// The preset dialog's requests run on the channel's PTZ queue; the dialog
// is busy until their answers are back.
class PresetDialogTest : public RecorderPtzTest {
protected:
    CPresetCfgDlg::Sender Sender()
    {
        // The dialog knows neither the queue nor the channel's number; it hands its work to this
        // function, which runs it on the channel's lane.
        return [this](std::function<void()> work) { queue.Push(channel->GetID(), std::move(work)); };
    }
    static bool Settled(ui::Dialog& d)
    {
        return pumpUntil([&] { return !static_cast<CPresetCfgDlg&>(d).Busy(); }, kWaitMs);
    }
    // Each row as number=name, so one comparison covers both columns.
    static QStringList Rows(ui::Dialog& d)
    {
        ui::ListCtrl list(d.getDlgItem(CPresetCfgDlg::kList));
        QStringList rows;
        for (int row = 0; row < list.getItemCount(); ++row)
            rows << list.getItemText(row, 0) + "=" + list.getItemText(row, 1);
        return rows;
    }
    std::vector<int> errors;
    PtzCommandQueue queue;  // after the recorder's server: its requests end first
};

TEST_F(PresetDialogTest, ListsAddsRenamesAndDeletes)
{
    std::vector<QString> boxes;
    // Any message box is answered and noted, so an unexpected one fails the test at the end and
    // does not block it.
    ui::setMessageBoxHook([&](const ui::MessageBoxRequest& r) {
        boxes.push_back(r.text);
        return ui::IDOK;
    });
    QStringList shown;
    // Runs while doModal has the dialog open, so it must also end the dialog, or doModal would not
    // return.
    ui::Dialog::setOpenHook([&](ui::Dialog& d) {
        ASSERT_TRUE(Settled(d));
        shown << Rows(d);
        ui::ListCtrl list(d.getDlgItem(CPresetCfgDlg::kList));
        // Add "porch", rename row 0 to "front".
        d.setDlgItemText(CPresetCfgDlg::kName, "porch");
        d.sendMessage(ui::WM_COMMAND, CPresetCfgDlg::kAdd, 0);
        // Still busy straight after the message, because the answer can reach the dialog only when
        // events are pumped.
        EXPECT_TRUE(static_cast<CPresetCfgDlg&>(d).Busy());
        EXPECT_FALSE(d.control(CPresetCfgDlg::kAdd)->isEnabled());
        ASSERT_TRUE(Settled(d));
        EXPECT_TRUE(d.control(CPresetCfgDlg::kAdd)->isEnabled());
        list.setItemState(0, ui::LVIS_SELECTED, ui::LVIS_SELECTED);
        d.setDlgItemText(CPresetCfgDlg::kName, "front");
        d.sendMessage(ui::WM_COMMAND, CPresetCfgDlg::kModify, 0);
        ASSERT_TRUE(Settled(d));
        shown << list.getItemText(3, 0) + "=" + list.getItemText(3, 1) << list.getItemText(0, 1);
        // Delete 1, 2 and 3, of which the recorder no longer knows 2.
        devsim::SimRecorderState state = recorder.State();
        // Removes preset 2 behind the dialog's back. The dialog still lists it, and its deletion
        // has to fail.
        state.presets[1].erase(state.presets[1].begin() + 1);
        recorder.SetState(state);
        for (int row = 0; row < 3; ++row) list.setCheck(row, true);
        d.sendMessage(ui::WM_COMMAND, CPresetCfgDlg::kDelete, 0);
        ASSERT_TRUE(Settled(d));
        // Row 2 stays because the recorder refused it; 1 and 3 are gone, and 4 was not checked.
        for (int row = 0; row < list.getItemCount(); ++row) shown << list.getItemText(row, 0);
        d.endDialog(ui::IDCANCEL);
    });
    CPresetCfgDlg dialog(
        *channel, Sender(), [&](int id) { errors.push_back(id); }, ui::WindowHandle::None);
    dialog.doModal();
    // The hooks are global and refer to locals of this test, so they are taken out before it ends.
    ui::Dialog::setOpenHook(nullptr);
    ui::setMessageBoxHook(nullptr);
    EXPECT_EQ(shown, (QStringList{"1=gate", "2=yard", "3=door", "4=porch", "front", "2", "4"}));
    // One error for the one refused preset; the other two deletions went through in spite of it.
    EXPECT_EQ(errors, (std::vector<int>{CPresetCfgDlg::kStrDeleteFailed}));
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(Presets(), (std::vector<int>{4}));
    const devsim::SimRecorderState state = recorder.State();
    ASSERT_EQ(state.presets.at(1).size(), 1u);
    EXPECT_EQ(state.presets.at(1)[0].name, "porch");
}

TEST_F(PresetDialogTest, ReportsAListItCannotGet)
{
    recorderServer.Stop();
    // Starts at -1 so that an empty list can be told from a hook that never ran.
    int rows = -1;
    ui::Dialog::setOpenHook([&](ui::Dialog& d) {
        ASSERT_TRUE(Settled(d));
        rows = ui::ListCtrl(d.getDlgItem(CPresetCfgDlg::kList)).getItemCount();
        d.endDialog(ui::IDCANCEL);
    });
    CPresetCfgDlg dialog(
        *channel, Sender(), [&](int id) { errors.push_back(id); }, ui::WindowHandle::None);
    dialog.doModal();
    ui::Dialog::setOpenHook(nullptr);
    EXPECT_EQ(rows, 0);
    EXPECT_EQ(errors, (std::vector<int>{CPresetCfgDlg::kStrGetFailed}));
}

// A recorder that takes the connection and never answers: the dialog is
// busy, the GUI keeps running, and the dialog closes at once on Cancel; the
// late answer goes nowhere.
TEST_F(PresetDialogTest, ARecorderThatNeverAnswersLeavesTheGuiResponsive)
{
    SilentPort silent;
    ASSERT_NE(silent.Port(), 0);
    // Only the port for requests changes, so the channel and its recorder object stay as the
    // fixture set them up.
    nvr->SetHttpPort(silent.Port());
    const auto connected = [&silent] { return silent.Connected(); };
    bool busy = false;
    bool timerRan = false;
    ui::Dialog::setOpenHook([&](ui::Dialog& d) {
        // The request has reached the silent recorder.
        ASSERT_TRUE(pumpUntil(connected, kWaitMs));
        busy = static_cast<CPresetCfgDlg&>(d).Busy() && !d.control(CPresetCfgDlg::kList)->isEnabled();
        // A timer of 0 ms fires only when the event loop runs, so it shows that the pending
        // request does not block this thread.
        QTimer::singleShot(0, [&] { timerRan = true; });
        pumpUntil([&] { return timerRan; }, kWaitMs);
        d.sendMessage(ui::WM_COMMAND, ui::makeWParam(ui::IDCANCEL, ui::BN_CLICKED), 0);
    });
    CPresetCfgDlg dialog(
        *channel, Sender(), [&](int id) { errors.push_back(id); }, ui::WindowHandle::None);
    EXPECT_EQ(dialog.doModal(), ui::IDCANCEL);
    ui::Dialog::setOpenHook(nullptr);
    EXPECT_TRUE(busy);
    EXPECT_TRUE(timerRan);
    // Closed while the request is still out: the dialog did not wait for it.
    EXPECT_FALSE(queue.WaitIdle(channel->GetID(), std::chrono::milliseconds(0)));
    // The request ends by Devlink's time-out; its answer finds no dialog.
    EXPECT_TRUE(queue.WaitIdle(channel->GetID(), std::chrono::seconds(30)));
    // Delivers whatever the late answer may have posted; without it the check for no errors would
    // prove nothing.
    QCoreApplication::processEvents();
    EXPECT_TRUE(errors.empty());
}

TEST(PresetName, RecorderNamesThatCannotBeShownStayEmpty)
{
    char name[128] = {};
    std::strcpy(name, "gate");
    EXPECT_EQ(CPresetCfgDlg::PresetName(name, sizeof name), "gate");
    std::memset(name, 'a', sizeof name);  // no terminator
    EXPECT_EQ(CPresetCfgDlg::PresetName(name, sizeof name), "");
    std::string longName(200, 'b');  // 200 characters in a larger field
    // Terminated, but 200 characters are too many: the length has a limit of its own, apart from
    // the size of the field.
    EXPECT_EQ(CPresetCfgDlg::PresetName(longName.c_str(), longName.size() + 1), "");
    name[127] = 0;  // 127 characters fit
    EXPECT_EQ(CPresetCfgDlg::PresetName(name, sizeof name).size(), 127);
}

// ---- The preset tour.

TEST_F(PtzTest, RoundTourEditsTheTourAndSavesWhileThePollStandsStill)
{
    devicemodel::CIPCamera device;
    device.SetID(150);
    device.SetPTZPollInterval(10);
    // Not in rising order, so the saved result also shows that the tour keeps its sequence.
    const std::vector<uint32_t> tour{3, 1};
    device.SetPTZPresetList(&tour);
    std::vector<QString> boxes;
    ui::setMessageBoxHook([&](const ui::MessageBoxRequest& r) {
        boxes.push_back(r.text);
        return ui::IDOK;
    });
    QString interval;
    bool okAtStart = true, okAfterAdd = false;
    // Each starts at the opposite of what is expected, so a hook that never ran or stopped early
    // fails the test.
    bool applying = false, okWhileApplying = true, savedEarly = true, okAfterApply = true;
    bool keptAfterRefusal = false, okAfterRefusal = false;
    std::vector<int32_t> afterRefusals;
    ui::Dialog::setOpenHook([&](ui::Dialog& d) {
        ui::ComboBox combo(d.getDlgItem(CRoundTourDlg::kInterval));
        interval = combo.getLBText(combo.getCurSel());
        okAtStart = d.control(ui::IDOK)->isEnabled();
        auto& dialog = static_cast<CRoundTourDlg&>(d);
        const auto add = [&](int preset) {
            d.setDlgItemText(CRoundTourDlg::kPreset, QString::number(preset));
            d.sendMessage(ui::WM_COMMAND, CRoundTourDlg::kAdd, 0);
        };
        add(3);  // in the tour already
        okAfterAdd = d.control(ui::IDOK)->isEnabled();
        // Starts with the two presets 3 and 1 and takes new numbers from 100 up. They stay below
        // 500, so 500 is refused because the tour is full and not as a duplicate.
        for (int preset = 100; dialog.Tour().size() < CRoundTourDlg::kMaxPresets; ++preset) add(preset);
        add(500);  // the 101st
        afterRefusals = dialog.Tour();
        // Delete all but 3 and 1, add 2, choose 35 s.
        ui::ListCtrl list(d.getDlgItem(CRoundTourDlg::kList));
        while (list.getItemCount() > 2) {
            // Row 2 each time, since the rows behind a deleted one move up. Rows 0 and 1, the
            // presets 3 and 1, are never touched.
            list.setItemState(2, ui::LVIS_SELECTED, ui::LVIS_SELECTED);
            d.sendMessage(ui::WM_COMMAND, CRoundTourDlg::kDelete, 0);
        }
        add(2);
        combo.setCurSel(combo.findStringExact(-1, "35"));
        // First the row is refused: the device keeps its tour, the dialog
        // its edit and OK, to try again.
        host.refuseWrites = true;
        d.sendMessage(ui::WM_COMMAND, ui::IDOK, 0);
        // The pause is given back after a refused write too, so the first resume marks the end of
        // this attempt.
        ASSERT_TRUE(pumpUntil([&] { return host.resumes == 1; }, kWaitMs));
        keptAfterRefusal = device.GetPTZPresetList() == tour && device.GetPTZPollInterval() == 10;
        okAfterRefusal = d.control(ui::IDOK)->isEnabled();
        host.refuseWrites = false;
        // The host noted the refused attempt as well; left in, it would look like an early save
        // below.
        host.updated.clear();
        // The poll thread is busy with a device: the dialog waits for it
        // and stays usable; nothing is saved yet, and a second OK is refused.
        host.HoldPause();
        d.sendMessage(ui::WM_COMMAND, ui::IDOK, 0);
        // The first OK made one pause request, so the count of 2 means that the second has arrived
        // and is being held.
        ASSERT_TRUE(pumpUntil([&] { return host.pauses == 2; }, kWaitMs));
        applying = dialog.Applying() && !d.control(ui::IDOK)->isEnabled();
        add(4);  // still editable; OK stays off while it waits
        okWhileApplying = d.control(ui::IDOK)->isEnabled();
        d.sendMessage(ui::WM_COMMAND, ui::IDOK, 0);
        savedEarly = device.GetPTZPollInterval() != 10 || !host.updated.empty();
        host.GrantPause();
        ASSERT_TRUE(pumpUntil([&] { return !dialog.Applying(); }, kWaitMs));
        okAfterApply = d.control(ui::IDOK)->isEnabled();
        // OK applies the tour and leaves the dialog open, so the hook has to close it.
        d.endDialog(ui::IDCANCEL);
    });
    CRoundTourDlg dialog(device, host, ui::WindowHandle::None);
    dialog.doModal();
    ui::Dialog::setOpenHook(nullptr);
    ui::setMessageBoxHook(nullptr);
    EXPECT_EQ(interval, "10");
    EXPECT_FALSE(okAtStart);
    EXPECT_FALSE(okAfterAdd);  // a duplicate changes nothing
    EXPECT_EQ(afterRefusals.size(), CRoundTourDlg::kMaxPresets);
    EXPECT_EQ(std::count(afterRefusals.begin(), afterRefusals.end(), 500), 0);
    EXPECT_TRUE(boxes.empty());
    EXPECT_TRUE(applying);
    EXPECT_FALSE(okWhileApplying);
    EXPECT_FALSE(savedEarly);
    EXPECT_FALSE(okAfterApply);
    // What the dialog showed when the pause came, the preset added meanwhile too.
    EXPECT_EQ(device.GetPTZPollInterval(), 35);
    EXPECT_EQ(device.GetPTZPresetList(), (std::vector<uint32_t>{3, 1, 2, 4}));
    EXPECT_EQ(host.updated, (std::vector<devicemodel::CIDevice*>{&device}));
    EXPECT_TRUE(keptAfterRefusal);
    EXPECT_TRUE(okAfterRefusal);
    // One pause for each of the two accepted OKs; the OK pressed during the wait asked for none.
    EXPECT_EQ(host.pauses, 2);
    EXPECT_EQ(host.resumes, 2);
}

// Closing the dialog (or the device going) while OK waits for the poll
// thread withdraws the request: nothing is saved and no pause is left held.
TEST_F(PtzTest, RoundTourClosedWhileWaitingForThePollSavesNothing)
{
    devicemodel::CIPCamera& device = ViewCamera();
    device.SetPTZPollInterval(10);
    MakeBar(&device);
    // The tour button opens the dialog for the zoom label's device, so that device is set first.
    bar->UpdateZoomLabel(&device);
    host.HoldPause();
    const struct {
        const char* how;
        std::function<void(ui::Dialog&)> close;
    } cases[] = {
        {"cancel", [](ui::Dialog& d) { d.sendMessage(ui::WM_COMMAND, ui::IDCANCEL, 0); }},
        {"device deleted",
         [&](ui::Dialog&) {
             std::vector<std::unique_ptr<devicemodel::CIDevice>> gone;
             gone.push_back(std::move(camera));
             bar->ReleaseDevices(std::move(gone));
         }},
    };
    // Deleting the device has to be the last case, since the camera is gone after it. The pause
    // stays held through both.
    for (const auto& c : cases) {
        const int pausesBefore = host.pauses;
        bool closed = false;
        ui::Dialog::setOpenHook([&](ui::Dialog& d) {
            // Gives the dialog an edit that would be seen if it were saved after all.
            ui::ComboBox(d.getDlgItem(CRoundTourDlg::kInterval)).setCurSel(6);
            d.sendMessage(ui::WM_COMMAND, ui::IDOK, 0);
            // Closes only once the request really waits in the host; closed earlier, the case
            // would not test the withdrawal.
            ASSERT_TRUE(pumpUntil([&] { return host.pauses == pausesBefore + 1; }, kWaitMs));
            c.close(d);
            closed = true;
        });
        Click(CPTZBar::kRoundTour);  // returns once the dialog has closed
        ui::Dialog::setOpenHook(nullptr);
        EXPECT_TRUE(closed) << c.how;
        EXPECT_TRUE(host.updated.empty()) << c.how;
        // A withdrawn request returned false and never got the pause, so there is nothing to
        // resume.
        EXPECT_EQ(host.resumes, 0) << c.how;
    }
    EXPECT_TRUE(cameraFreed);
}

}  // namespace
}  // namespace client
