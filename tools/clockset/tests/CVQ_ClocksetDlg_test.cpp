// Clockset's dialog offscreen on a real SQLCipher system database, setting
// and reading the clocks of devsim cameras over HTTP and HTTPS.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <chrono>
#include <ctime>
#include <functional>

#include "log/Log.h"
#include "sim/SimCamera.h"
#include "sim/SimServer.h"
#include "support/TestFiles.h"
#include "toolkit/Translate.h"
#include "tools/clockset/CVQ_ClocksetApp.h"
#include "tools/clockset/CVQ_ClocksetDlg.h"
#include "tools/clockset/DeviceClock.h"
#include "tools/clockset/tests/ClocksetTestHome.h"
#include "ui/Post.h"
#include "ui/TextFit.h"
#include "ui/TrayIcon.h"
#include "ui/controls/ListCtrl.h"
#include "ui/testing/ManualTimerService.h"
#include "ui/testing/MessageBoxScript.h"
#include "ui/testing/PumpUntil.h"
#include "wirelib/CurlSocket.h"
#include "wirelib/tests/TestPeers.h"

namespace {

using namespace clockset::testing;
using ui::testing::pumpUntil;

constexpr int kWait_ms = 60000;  // a loaded machine answers late, not never

// A devsim camera on a loopback port of its own.
struct Camera {
    // The simulated camera is declared before the server that refers to it, so it is built first
    // and destroyed last.
    devsim::SimCamera sim;
    devsim::SimServer server{sim};
    Camera() { server.Start(); }
};

// The callback changes just the fields a test cares about; id and name are set before it runs, so
// it could override them too.
TestDevice Dev(int id, const char* name, const std::function<void(TestDevice&)>& change = {})
{
    TestDevice d;
    d.id = id;
    d.name = name;
    if (change)
        change(d);
    return d;
}

// status is the HTTP status line's code and text, and omit names the clock fields the camera
// leaves out of its answer.
devsim::SimClockReply Reply(const char* status, std::vector<std::string> omit = {})
{
    devsim::SimClockReply reply;
    reply.status = status;
    reply.omit = std::move(omit);
    return reply;
}

// A loopback port where nothing listens.
int ClosedPort()
{
    // A server is started to get a port that can be bound, then stopped so that connections to
    // that port are refused.
    devsim::SimCamera sim;
    devsim::SimServer server(sim);
    server.Start();
    const int port = server.Port();
    server.Stop();
    return port;
}

// Gives each test its own home with database and settings, and at most one dialog on it. A test
// fills the home first and then calls Open, since the dialog reads the table, the settings and the
// selection file as it starts. Exit followed by Open stands for a restart of the program.
class ClocksetDlgTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Texts and dialog templates are loaded once for the whole suite, before any dialog is
        // made.
        CVQ_ClocksetApp::LoadResources();
        CurlSocket::globalInit();
    }
    void SetUp() override
    {
        ASSERT_TRUE(home.Created());
        // The probe claims that a tray is present, so the tests do not depend on the desktop they
        // run on.
        ui::TrayIcon::setHostProbe([] { return true; });
    }
    void TearDown() override
    {
        // The dialog goes before the probe is taken back, so it lives entirely under the pretended
        // tray.
        dlg.reset();
        ui::TrayIcon::setHostProbe(nullptr);
    }

    CVQ_ClocksetDlg& Open()
    {
        // Assigning here destroys a dialog that is still open, but only after the new one has been
        // constructed; tests therefore call Exit or reset first.
        dlg = std::make_unique<CVQ_ClocksetDlg>();
        EXPECT_TRUE(dlg->createModeless());
        return *dlg;
    }
    // The list control is looked up through dlg, so this and the helpers below need an open
    // dialog.
    ui::ListCtrl List(int id) const { return ui::ListCtrl(dlg->getDlgItem(id)); }
    // Returns the texts of one column from top to bottom. In the selected list column 0 holds the
    // device name and column 1 the result of the last synchronisation, empty until there is one.
    std::vector<QString> Column(int id, int column) const
    {
        std::vector<QString> texts;
        const ui::ListCtrl list = List(id);
        for (int row = 0; row < list.getItemCount(); ++row)
            texts.push_back(list.getItemText(row, column));
        return texts;
    }
    void SelectAll(int id) const
    {
        const ui::ListCtrl list = List(id);
        for (int row = 0; row < list.getItemCount(); ++row)
            list.setItemState(row, ui::LVIS_SELECTED, ui::LVIS_SELECTED);
    }
    void Click(int id) const { dlg->control<QAbstractButton>(id)->click(); }
    void Exit()
    {
        // OnExit is the program's regular way out, as opposed to the plain reset in TearDown;
        // tests that look at the selection file afterwards need it.
        dlg->OnExit();
        dlg.reset();
    }

    ClocksetTestHome home;
    // Declared after home so that it is destroyed first, while the home directory still exists.
    std::unique_ptr<CVQ_ClocksetDlg> dlg;
};

TEST_F(ClocksetDlgTest, ListsTheTableDevicesAndKeepsTheSelectionAcrossStarts)
{
    // The channel stands in the table before its recorder (id 9), so it can be left out only by a
    // filter that knows all recorders beforehand.
    ASSERT_TRUE(home.Add(Dev(1, "recorder channel", [&](TestDevice& d) { d.type = 2; d.parentId = 9; })));
    ASSERT_TRUE(home.Add(Dev(2, "gate", [&](TestDevice& d) { d.host = "10.0.0.5"; d.channels = 1; })));
    // Shares its address with "gate" and differs in the channel count, which is enough to make it
    // another device.
    ASSERT_TRUE(home.Add(Dev(3, "gate, four channels", [&](TestDevice& d) { d.host = "10.0.0.5"; d.channels = 4; })));
    ASSERT_TRUE(home.Add(Dev(4, "behind relay", [&](TestDevice& d) { d.transType = 1; })));
    ASSERT_TRUE(home.Add(Dev(9, "recorder", [&](TestDevice& d) { d.type = 5; })));
    ASSERT_TRUE(home.Add(Dev(10, "yard", [&](TestDevice& d) { d.host = "10.0.0.6"; })));

    Open();
    const std::vector<QString> listed = {"gate", "gate, four channels", "yard"};
    EXPECT_EQ(Column(CVQ_ClocksetDlg::kAllList, 0), listed);
    EXPECT_TRUE(Column(CVQ_ClocksetDlg::kSelectedList, 0).empty());
    SelectAll(CVQ_ClocksetDlg::kAllList);
    Click(CVQ_ClocksetDlg::kAddButton);
    // The rows are still selected, so the second press offers the same three devices again. The
    // list must stay at three rows.
    Click(CVQ_ClocksetDlg::kAddButton);
    EXPECT_EQ(Column(CVQ_ClocksetDlg::kSelectedList, 0), listed);
    // Row 2 is "yard", the third device; the two that share an address remain.
    List(CVQ_ClocksetDlg::kSelectedList).setItemState(2, ui::LVIS_SELECTED, ui::LVIS_SELECTED);
    Click(CVQ_ClocksetDlg::kRemoveButton);
    Exit();

    const fs::path file = home.Home() / "Clockset.dat";
    // The file is read directly as well, to show that the two devices were stored and not just
    // taken from the table again.
    EXPECT_EQ(ReadSelectionFile(file).size(), 2u);
    Open();
    EXPECT_EQ(Column(CVQ_ClocksetDlg::kSelectedList, 0), (std::vector<QString>{"gate", "gate, four channels"}));
    SelectAll(CVQ_ClocksetDlg::kSelectedList);
    Click(CVQ_ClocksetDlg::kRemoveButton);
    Exit();

    // An empty selection leaves no file at all rather than one with a count of zero.
    EXPECT_FALSE(fs::exists(file));
    Open();
    EXPECT_TRUE(Column(CVQ_ClocksetDlg::kSelectedList, 0).empty());
}

// A name that fills the selection record comes back whole after a restart;
// one that is longer is refused with a message when it is selected.
TEST_F(ClocksetDlgTest, LongNamesAreKeptWholeOrRefused)
{
    // 128 units fill the name field with no room for a terminator, and 129 are one too many. ASCII
    // letters make bytes and UTF-16 units equal in number here.
    const std::string full(DeviceTimeRecord::kNameUnits, 'f');
    const std::string longer(DeviceTimeRecord::kNameUnits + 1, 'l');
    ASSERT_TRUE(home.Add(Dev(1, full.c_str(), [&](TestDevice& d) { d.host = "10.0.0.5"; })));
    ASSERT_TRUE(home.Add(Dev(2, longer.c_str(), [&](TestDevice& d) { d.host = "10.0.0.6"; })));
    Open();
    {
        ui::testing::MessageBoxScript boxes;
        // Makes sure the text exists, so that the script below does not expect an empty message.
        ASSERT_FALSE(tr(CVQ_ClocksetDlg::kTextNameTooLong).isEmpty());
        boxes.expect(tr(CVQ_ClocksetDlg::kTextNameTooLong));
        // Both devices are added in one press: the refusal of the second must not keep the first
        // out.
        SelectAll(CVQ_ClocksetDlg::kAllList);
        Click(CVQ_ClocksetDlg::kAddButton);
    }
    EXPECT_EQ(Column(CVQ_ClocksetDlg::kSelectedList, 0), std::vector<QString>{QString::fromStdString(full)});
    Exit();
    Open();
    EXPECT_EQ(Column(CVQ_ClocksetDlg::kSelectedList, 0), std::vector<QString>{QString::fromStdString(full)});
}

TEST_F(ClocksetDlgTest, SynchroniseSetsEachSelectedClockAndShowsEachResult)
{
    wirelib::testing::TempDir pki;
    ASSERT_TRUE(wirelib::testing::MakeTestPki(pki.Path()));
    Camera plain, secure, refusing, untrusted;
    // One clock is two hours slow and the other a day fast, so a correction is needed in both
    // directions.
    plain.sim.WebClock().SetOffset(-7200);
    secure.sim.WebClock().SetOffset(86400);
    // good.pem is accepted with ca.pem as the DeviceCAFile, while self.pem below is not and has to
    // fail.
    ASSERT_TRUE(secure.sim.WebClock().EnableTls(pki / "good.pem", pki / "good.key"));
    ASSERT_TRUE(untrusted.sim.WebClock().EnableTls(pki / "self.pem", pki / "self.key"));
    refusing.sim.WebClock().SetReply(Reply("500 Internal Server Error"));
    // Set before Open, so the setting is there when the dialog starts.
    home.SetSetting("DeviceCAFile", pki / "ca.pem");

    ASSERT_TRUE(home.Add(Dev(1, "plain", [&](TestDevice& d) { d.httpPort = plain.server.Port(); })));
    // All five cameras are on the loopback address, so distinct channel counts are what keeps them
    // apart as devices. field37 = 1 has the camera addressed over HTTPS.
    ASSERT_TRUE(home.Add(Dev(2, "secure", [&](TestDevice& d) { d.httpPort = secure.server.Port(); d.channels = 2; d.field37 = 1; })));
    ASSERT_TRUE(home.Add(Dev(3, "unreachable", [&](TestDevice& d) { d.httpPort = ClosedPort(); d.channels = 3; })));
    ASSERT_TRUE(home.Add(Dev(4, "refusing", [&](TestDevice& d) { d.httpPort = refusing.server.Port(); d.channels = 4; })));
    ASSERT_TRUE(home.Add(Dev(5, "untrusted", [&](TestDevice& d) { d.httpPort = untrusted.server.Port(); d.channels = 5; d.field37 = 1; })));
    Open();
    SelectAll(CVQ_ClocksetDlg::kAllList);
    Click(CVQ_ClocksetDlg::kAddButton);
    Click(CVQ_ClocksetDlg::kSyncButton);

    const auto results = [&] { return Column(CVQ_ClocksetDlg::kSelectedList, 1); };
    const auto allShown = [&] {
        const std::vector<QString> texts = results();
        // The pass is over when no result cell is empty any more, whatever the results are.
        return std::count(texts.begin(), texts.end(), QString()) == 0;
    };
    ASSERT_TRUE(pumpUntil(allShown, kWait_ms));
    // The rows follow the table order. The failure of the third device does not stop the pass,
    // since the fourth and fifth have results too.
    EXPECT_EQ(results(), (std::vector<QString>{"成功", "成功", "失败", "失败", "失败"}));
    // Two seconds allow for the whole-second resolution and the time between the setting and this
    // check.
    EXPECT_LE(std::abs(plain.sim.WebClock().Now() - std::time(nullptr)), 2);
    EXPECT_LE(std::abs(secure.sim.WebClock().Now() - std::time(nullptr)), 2);
    // A single TLS request proves that the clock was set over HTTPS and without a second attempt.
    EXPECT_EQ(secure.sim.WebClock().TlsRequests(), 1);
    EXPECT_EQ(untrusted.sim.WebClock().Requests().size(), 0u);  // refused in the handshake
}

// A camera that takes the request and never answers holds the worker, and
// the devices behind it wait, until libcurl's low-speed limit gives up
// (60 s). Ending the program meanwhile does not wait for that: the request
// in hand ends and the devices behind it are not contacted.
TEST_F(ClocksetDlgTest, TheProgramEndsAtOnceWhileASilentCameraHoldsTheWorker)
{
    Camera silent, plain;
    devsim::SimClockReply mute;
    mute.silent = true;
    silent.sim.WebClock().SetReply(mute);
    ASSERT_TRUE(home.Add(Dev(1, "silent", [&](TestDevice& d) { d.httpPort = silent.server.Port(); })));
    // The second channel count makes this a device of its own beside the silent one, so it queues
    // behind it.
    ASSERT_TRUE(home.Add(Dev(2, "plain", [&](TestDevice& d) { d.httpPort = plain.server.Port(); d.channels = 2; })));
    Open();
    SelectAll(CVQ_ClocksetDlg::kAllList);
    Click(CVQ_ClocksetDlg::kAddButton);
    Click(CVQ_ClocksetDlg::kSyncButton);

    // The exit is timed only once the request has reached the camera; before that the worker might
    // still be idle and the test would prove nothing.
    ASSERT_TRUE(pumpUntil([&] { return silent.sim.WebClock().Requests().size() == 1; }, kWait_ms));
    EXPECT_TRUE(plain.sim.WebClock().Requests().empty());
    // No result is shown early: the first device is still in hand and the second has not been
    // tried.
    EXPECT_EQ(Column(CVQ_ClocksetDlg::kSelectedList, 1), (std::vector<QString>{"", ""}));
    const auto start = std::chrono::steady_clock::now();
    Exit();
    // libcurl looks at the stop about once a second; without it this is 60 s.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
    // Checked again after the exit, because the worker could have moved on to the second device
    // once the first request was cut short.
    EXPECT_TRUE(plain.sim.WebClock().Requests().empty());
}

// At 144 dpi the dialog's font is larger than the one its template was
// drawn with: the date and time boxes still show a whole date and time.
TEST_F(ClocksetDlgTest, TheClockBoxesHoldAWholeDateAndTimeInALargerFont)
{
    // The application font is shared by all tests, so it is put back as soon as the dialog has
    // been created with the larger one.
    const QFont font = QApplication::font();
    QFont larger = font;
    // 144 / 96 = 1.5, the ratio to the usual 96 dpi.
    larger.setPointSizeF(font.pointSizeF() * 1.5);
    QApplication::setFont(larger);
    Open();
    QApplication::setFont(font);
    for (const auto& [id, widest] : {std::pair{CVQ_ClocksetDlg::kDeviceDate, "0000-00-00"},
                                     std::pair{CVQ_ClocksetDlg::kDeviceTime, "00:00:00"},
                                     std::pair{CVQ_ClocksetDlg::kComputerDate, "0000-00-00"},
                                     std::pair{CVQ_ClocksetDlg::kComputerTime, "00:00:00"}}) {
        const auto* edit = dlg->control<QLineEdit>(id);
        ASSERT_NE(edit, nullptr) << id;
        // A lack of zero or less means the text fits. The edit box has to hold the whole sample
        // text, not merely its own current content.
        EXPECT_LE(ui::lineEditTextLack(*edit, QString::fromLatin1(widest)), 0) << id;
    }
}

TEST_F(ClocksetDlgTest, ReadClockShowsTheNamedDeviceClockWithMissingFieldsAsZero)
{
    Camera camera, refusing;
    // Three days ahead, so a dialog that showed the computer's date instead of the device's would
    // fail.
    camera.sim.WebClock().SetOffset(3 * 86400);
    // Without the minute field the answer still counts as a clock, with 00 for the minutes.
    camera.sim.WebClock().SetReply(Reply("200 OK", {"minute"}));
    refusing.sim.WebClock().SetReply(Reply("404 Not Found"));
    ASSERT_TRUE(home.Add(Dev(1, "camera", [&](TestDevice& d) { d.httpPort = camera.server.Port(); })));
    ASSERT_TRUE(home.Add(Dev(2, "refusing", [&](TestDevice& d) { d.httpPort = refusing.server.Port(); })));
    Open();

    dlg->setDlgItemText(CVQ_ClocksetDlg::kDeviceName, "camera");
    Click(CVQ_ClocksetDlg::kReadClockButton);
    // The read runs beside the window, so the filled time box is the sign that the answer has
    // arrived.
    ASSERT_TRUE(pumpUntil([&] { return !dlg->getDlgItemText(CVQ_ClocksetDlg::kDeviceTime).isEmpty(); }, kWait_ms));
    const std::time_t device = camera.sim.WebClock().Now();
    std::tm t{};
    // The dialog shows local time, so the expected date is broken down in the local zone as well.
    localtime_r(&device, &t);
    EXPECT_EQ(dlg->getDlgItemText(CVQ_ClocksetDlg::kDeviceDate),
              QString::asprintf("%d-%02d-%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday));
    // Hour and second are left open because the clock runs on; the middle pair must be exactly 00.
    EXPECT_TRUE(dlg->getDlgItemText(CVQ_ClocksetDlg::kDeviceTime).contains(QRegularExpression("^\\d\\d:00:\\d\\d$")))
        << dlg->getDlgItemText(CVQ_ClocksetDlg::kDeviceTime).toStdString();

    {
        ui::testing::MessageBoxScript boxes;
        boxes.expect(QStringLiteral("获取设备时间失败!"));
        dlg->setDlgItemText(CVQ_ClocksetDlg::kDeviceName, "refusing");
        Click(CVQ_ClocksetDlg::kReadClockButton);
        // The message comes later from the worker's answer, so the script has to stay in scope
        // until it has been shown.
        ASSERT_TRUE(pumpUntil([&] { return !boxes.shown().empty(); }, kWait_ms));
    }
    {
        ui::testing::MessageBoxScript none;  // no device of that name: nothing happens
        dlg->setDlgItemText(CVQ_ClocksetDlg::kDeviceName, "nobody");
        Click(CVQ_ClocksetDlg::kReadClockButton);
    }
    // Still one request: neither the read of "refusing" nor the unknown name went to the first
    // camera.
    EXPECT_EQ(camera.sim.WebClock().Requests().size(), 1u);
}

// A camera that answers only after a while: the read runs on the worker,
// the window serves its messages meanwhile with the read button disabled
// (a second read is refused), and the clock is shown once it comes. A read
// still running when the program ends is cut short.
TEST_F(ClocksetDlgTest, AClockIsReadBesideTheWindowAndASecondReadWaitsForIt)
{
    Camera slow, silent;
    // This delay lies in the server and ends after 1.5 seconds, whereas the mute reply below does
    // not end by itself.
    slow.server.SetSilence(1500);
    devsim::SimClockReply mute;
    mute.silent = true;
    silent.sim.WebClock().SetReply(mute);
    ASSERT_TRUE(home.Add(Dev(1, "slow", [&](TestDevice& d) { d.httpPort = slow.server.Port(); })));
    ASSERT_TRUE(home.Add(Dev(2, "silent", [&](TestDevice& d) { d.httpPort = silent.server.Port(); })));
    Open();
    QAbstractButton* read = dlg->control<QAbstractButton>(CVQ_ClocksetDlg::kReadClockButton);

    dlg->setDlgItemText(CVQ_ClocksetDlg::kDeviceName, "slow");
    Click(CVQ_ClocksetDlg::kReadClockButton);
    EXPECT_FALSE(read->isEnabled());
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::BusyCursor);
    // The click has returned while the camera is still silent.
    EXPECT_TRUE(dlg->getDlgItemText(CVQ_ClocksetDlg::kDeviceTime).isEmpty());
    // Called directly, because click() on a disabled button does nothing and would not reach the
    // handler's own check.
    dlg->OnReadClock();  // refused while the first runs
    ASSERT_TRUE(pumpUntil([&] { return !dlg->getDlgItemText(CVQ_ClocksetDlg::kDeviceTime).isEmpty(); }, kWait_ms));
    EXPECT_TRUE(read->isEnabled());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    // One request in all shows that the second read was dropped, not queued until the first was
    // done.
    EXPECT_EQ(slow.sim.WebClock().Requests().size(), 1u);

    dlg->setDlgItemText(CVQ_ClocksetDlg::kDeviceName, "silent");
    Click(CVQ_ClocksetDlg::kReadClockButton);
    // Waits until the read is really under way, so the exit below is measured with a request in
    // hand.
    ASSERT_TRUE(pumpUntil([&] { return silent.sim.WebClock().Requests().size() == 1; }, kWait_ms));
    const auto start = std::chrono::steady_clock::now();
    Exit();
    // libcurl looks at the stop about once a second; without it this is 60 s.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
}

TEST_F(ClocksetDlgTest, AutomaticSynchronisationRunsEveryIntervalTheFirstTimeOneIntervalAfterTheStart)
{
    Camera camera;
    ASSERT_TRUE(home.Add(Dev(1, "camera", [&](TestDevice& d) { d.httpPort = camera.server.Port(); })));
    DeviceTimeRecord selected;
    // 0x7F000001 is 127.0.0.1. The record goes straight into the selection file, so the dialog
    // starts with the device already selected.
    selected.address = 0x7F000001;
    selected.webPort = camera.server.Port();
    selected.channelCount = 1;
    selected.name = u"camera";
    ASSERT_TRUE(WriteSelectionFile(home.Home() / "Clockset.dat", {selected}));
    home.SetSetting("AutoSyn", "1");
    home.SetSetting("SynTimeEscape", "5");

    // Time stands still until advance is called. The service is created before Open so that the
    // dialog's timer is registered with it.
    ui::testing::ManualTimerService timers;
    Open();
    const auto sets = [&] { return camera.sim.WebClock().Requests().size(); };
    // One second short of five minutes: 300000 - 1000 = 299000 ms. The next advance completes the
    // interval.
    timers.advance(5 * 60000 - 1000);
    EXPECT_EQ(sets(), 0u);
    timers.advance(1000);
    // Waiting for the result, not just the request, makes sure that the first pass is finished
    // before the next interval begins.
    EXPECT_TRUE(pumpUntil([&] { return Column(CVQ_ClocksetDlg::kSelectedList, 1)[0] == "成功"; }, kWait_ms));
    EXPECT_EQ(sets(), 1u);
    timers.advance(5 * 60000);
    // The cell already reads as a success from the first pass, so the second one is recognised by
    // the number of requests.
    EXPECT_TRUE(pumpUntil([&] { return sets() == 2; }, kWait_ms));
}

// An interval whose milliseconds do not fit the timer (stored by hand or
// typed) is not taken: a stored one reads as 1 with one log line, a typed
// one leaves the interval as it was.
TEST_F(ClocksetDlgTest, AnIntervalTheTimerCannotHoldIsNotTaken)
{
    const fs::path logs = home.Root() / "IntervalLog";
    ASSERT_TRUE(StartUpLog(logs.c_str()));
    home.SetSetting("AutoSyn", "1");
    // The limit lies between 71582 and 71583 minutes: 71582 * 60000 = 4294920000 is below 2^32 =
    // 4294967296, and 71583 * 60000 = 4294980000 is above it. The other values are negative, far
    // too large or not a number.
    for (const char* stored : {"-5", "71583", "2000000000", "99999999999", "ten"}) {
        SCOPED_TRACE(stored);
        home.SetSetting("SynTimeEscape", stored);
        const std::string refusal = std::string("[Clockset] SynTimeEscape in ") + ClocksetSettings::File().string() +
                                    ": \"" + stored + "\" is not usable";
        // The searched line contains the stored value in quotes, so lines logged in earlier rounds
        // are not counted.
        const auto refusals = [&] {
            const auto lines = tarvo::testsupport::LogLines(logs);
            return std::count_if(lines.begin(), lines.end(),
                                 [&](const std::string& l) { return l.find(refusal) != std::string::npos; });
        };
        ui::testing::ManualTimerService timers;
        Open();
        EXPECT_EQ(dlg->getDlgItemText(CVQ_ClocksetDlg::kInterval), "1");
        // The refused value does not switch automatic synchronisation off; the timer runs with the
        // substitute of one minute.
        EXPECT_TRUE(timers.isRunning(dlg->handle(), CVQ_ClocksetDlg::kSyncTimer));
        EXPECT_EQ(refusals(), 1);
        dlg.reset();
    }
    // The largest interval that is accepted, and the one that has to survive the refused entries
    // below.
    home.SetSetting("SynTimeEscape", "71582");
    ui::testing::ManualTimerService timers;
    Open();
    EXPECT_EQ(dlg->getDlgItemText(CVQ_ClocksetDlg::kInterval), "71582");
    for (const char* typed : {"-5", "71583", "ten"}) {
        dlg->setDlgItemText(CVQ_ClocksetDlg::kInterval, typed);
        // A click on this box also takes over the typed interval, so it serves here to submit it.
        // The old value must return to the box and stay in the settings.
        Click(CVQ_ClocksetDlg::kAutoStartCheck);
        EXPECT_EQ(dlg->getDlgItemText(CVQ_ClocksetDlg::kInterval), "71582") << typed;
        EXPECT_EQ(home.Setting("SynTimeEscape"), "71582") << typed;
    }
    CleanUpLog();
}

TEST_F(ClocksetDlgTest, TheSwitchDoesNothingWithIntervalZeroAndOtherwiseSynchronisesAtOnce)
{
    Camera camera;
    ASSERT_TRUE(home.Add(Dev(1, "camera", [&](TestDevice& d) { d.httpPort = camera.server.Port(); })));
    ui::testing::ManualTimerService timers;
    Open();
    SelectAll(CVQ_ClocksetDlg::kAllList);
    Click(CVQ_ClocksetDlg::kAddButton);

    dlg->setDlgItemText(CVQ_ClocksetDlg::kInterval, "0");
    Click(CVQ_ClocksetDlg::kAutoSyncCheck);
    EXPECT_FALSE(timers.isRunning(dlg->handle(), CVQ_ClocksetDlg::kSyncTimer));
    // "<missing>" stands for a key that is not in the settings: with interval zero the switch does
    // not even store its state.
    EXPECT_EQ(home.Setting("AutoSyn"), "<missing>");
    Click(CVQ_ClocksetDlg::kAutoSyncCheck);  // cleared again, still nothing

    dlg->setDlgItemText(CVQ_ClocksetDlg::kInterval, "5");
    // The box was cleared above, so this click switches it on, now with a usable interval.
    Click(CVQ_ClocksetDlg::kAutoSyncCheck);
    EXPECT_TRUE(timers.isRunning(dlg->handle(), CVQ_ClocksetDlg::kSyncTimer));
    EXPECT_EQ(home.Setting("AutoSyn"), "1");
    EXPECT_EQ(home.Setting("SynTimeEscape"), "5");
    // The manual clock has not been advanced, so this pass comes from the switch itself and not
    // from the timer.
    EXPECT_TRUE(pumpUntil([&] { return Column(CVQ_ClocksetDlg::kSelectedList, 1)[0] == "成功"; }, kWait_ms));

    Click(CVQ_ClocksetDlg::kAutoSyncCheck);
    EXPECT_FALSE(timers.isRunning(dlg->handle(), CVQ_ClocksetDlg::kSyncTimer));
    // Switching off stores a zero, unlike the refused switch above, which left the key absent.
    EXPECT_EQ(home.Setting("AutoSyn"), "0");
}

TEST_F(ClocksetDlgTest, StartWithTheDesktopWritesAndRemovesTheAutostartEntry)
{
    Open();
    // The entry is looked for below the test's own root, so the real desktop's autostart folder is
    // not involved.
    const fs::path entry = home.Root() / "config" / "autostart" / "VQ_Clockset.desktop";
    Click(CVQ_ClocksetDlg::kAutoStartCheck);
    EXPECT_TRUE(fs::exists(entry));
    // The click stores the interval shown in the dialog as well, here 1, though nobody typed one.
    EXPECT_EQ(home.Setting("SynTimeEscape"), "1");
    Click(CVQ_ClocksetDlg::kAutoStartCheck);
    EXPECT_FALSE(fs::exists(entry));
}

TEST_F(ClocksetDlgTest, ClosingHidesTheWindowAndADoubleClickOnTheTrayIconBringsItBack)
{
    Open();
    dlg->showWindow(ui::SW_SHOW);
    ASSERT_TRUE(dlg->isWindowVisible());
    // Posted like a real close request and handled when the queue is pumped. The window has to be
    // hidden while the dialog goes on living for the next step.
    ui::post(dlg->handle(), ui::WM_CLOSE, 0, 0);
    EXPECT_TRUE(pumpUntil([&] { return !dlg->isWindowVisible(); }));
    // The tray message carries the icon's id first and the mouse event second.
    ui::post(dlg->handle(), CVQ_ClocksetDlg::WM_TRAY_NOTIFY, CVQ_ClocksetDlg::kTrayIconId, ui::WM_LBUTTONDBLCLK);
    EXPECT_TRUE(pumpUntil([&] { return dlg->isWindowVisible(); }));
}

}  // namespace
