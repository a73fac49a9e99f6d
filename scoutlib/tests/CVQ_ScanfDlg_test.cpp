// The search dialog against simulated devices on loopback, through the
// export a program calls: rows per device, the records sent to the caller's
// window, outcome boxes, web pages, title and language.

#include <gtest/gtest.h>

#include <QTreeWidget>

#include "scoutlib/tests/ScanfTestSupport.h"
#include "sim/SimSearchResponder.h"
#include "ui/ShellOpen.h"
#include "ui/SystemMetrics.h"
#include "ui/testing/DialogScript.h"
#include "ui/testing/MessageBoxScript.h"

namespace {

using namespace scoutlib::testing;
using devsim::SimSearchDevice;
using devsim::SimSearchFault;
using ui::testing::pumpUntil;
using Record = std::map<std::string, std::string>;

// The last device of every search: once its row shows, every reply sent
// before it has been judged.
SimSearchDevice Sentinel()
{
    // No case uses this address or MAC, so the row cannot be mistaken for that of a device under
    // test.
    return SimSearchDevice{.address = "127.0.0.250", .mac = {0x02, 0, 0, 0xFF, 0xFF, 0xFF}, .name = "End"};
}
// The sentinel's MAC as the list's last column shows it; it must change together with the one
// above.
const QString kSentinelMac = QStringLiteral("02:00:00:FF:FF:FF");

// Runs a simulated responder on loopback and points the dialog's configuration at its port. Tests
// queue devices through SearchFor, then look at the list, at the records the host window received,
// or at the boxes shown.
class ScanfDlgTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { registerScoutlibDialogs(); }
    void SetUp() override
    {
        // Has to start first, since the configuration below needs its port; the fatal check keeps
        // the test body from running without a responder.
        ASSERT_TRUE(m_responder.Start());
        m_home.WriteConfig(m_responder.Port());
    }
    // The hook belongs to the dialog class rather than to one dialog, so one left set would reach
    // into the next test.
    void TearDown() override { ui::Dialog::setOpenHook(nullptr); }

    // Runs a search for the devices (and the sentinel) in the open dialog
    // and waits until the sentinel's row shows.
    void SearchFor(CVQ_ScanfDlg& dlg, const std::vector<SimSearchDevice>& devices)
    {
        // The responder keeps its devices from one search to the next, and several cases reuse a
        // MAC.
        m_responder.ClearDevices();
        for (const SimSearchDevice& d : devices)
            m_responder.AddDevice(d);
        // Added last because the wait below takes its row as the sign that the replies before it
        // were handled.
        m_responder.AddDevice(Sentinel());
        Click(dlg, CVQ_ScanfDlg::IDC_SEARCH);
        // Pumps messages while waiting, so that the dialog on this thread can fill its list. In a
        // repeated search this relies on the click having emptied the list: a sentinel row left
        // from before would end the wait at once.
        ASSERT_TRUE(pumpUntil([&] { return RowOfMac(dlg.List(), kSentinelMac) >= 0; }, kWait_ms));
    }

    SearchHome m_home;
    devsim::SimSearchResponder m_responder;
    Host m_host;
};

TEST_F(ScanfDlgTest, EachDeviceKindGivesItsRowAndRecord)
{
    // The last eight characters of this MAC, 12:34:56, give the "_12-34-56" at the end of the
    // expected names.
    const std::array<std::uint8_t, 6> mac{0x02, 0x00, 0x00, 0x12, 0x34, 0x56};
    // Records are compared whole, so a key too many fails as well as a wrong value; that is how
    // the intercom's missing "https" is checked. In "Gate/1\x01:x" the slash, the control
    // character and the colon each become one '_', giving "Gate_1__x". Ports a case leaves out are
    // expected as 80 and 554.
    const struct {
        const char* what;
        std::vector<SimSearchDevice> devices;
        std::vector<Record> records;  // what Add sends for them, top to bottom
    } cases[] = {
        {"two replies from one device make one row",
         {{.address = "127.0.0.11", .mac = mac, .name = "Cam1", .repeat = 2}},
         {{{"address", "t:127.0.0.11"}, {"channel", "n:0"}, {"https", "n:0"}, {"name", "t:Cam1_12-34-56"}, {"rtsp_port", "n:554"}, {"type", "n:3"}, {"web_port", "n:80"}}}},
        {"an intercom is type 8 and has no https key, whatever its flag",
         {{.address = "127.0.0.12", .deviceKind = "INTERCOM", .mac = mac, .name = "Door", .httpsFlag = 1}},
         {{{"address", "t:127.0.0.12"}, {"channel", "n:0"}, {"name", "t:Door_12-34-56"}, {"rtsp_port", "n:554"}, {"type", "n:8"}, {"web_port", "n:80"}}}},
        {"a device without a name is named by its address",
         {{.address = "127.0.0.20", .mac = mac, .name = ""}},
         {{{"address", "t:127.0.0.20"}, {"channel", "n:0"}, {"https", "n:0"}, {"name", "t:127.0.0.20_12-34-56"}, {"rtsp_port", "n:554"}, {"type", "n:3"}, {"web_port", "n:80"}}}},
        {"'/' and control characters in a name become '_'",
         {{.address = "127.0.0.13", .mac = mac, .name = "Gate/1\x01:x"}},
         {{{"address", "t:127.0.0.13"}, {"channel", "n:0"}, {"https", "n:0"}, {"name", "t:Gate_1__x_12-34-56"}, {"rtsp_port", "n:554"}, {"type", "n:3"}, {"web_port", "n:80"}}}},
        {"decoders, door devices and cameras known by their model",
         {{.address = "127.0.0.14", .deviceKind = "DECODER", .mac = {2, 0, 0, 0, 0, 0x14}, .name = "Dec", .webPort = 8080, .rtspPort = 8554, .httpsFlag = 1},
          {.address = "127.0.0.15", .deviceKind = "DOORDEV", .mac = {2, 0, 0, 0, 0, 0x15}, .name = "Dr"},
          {.address = "127.0.0.16", .deviceKind = "OTHER", .mac = {2, 0, 0, 0, 0, 0x16}, .name = "Old", .model = "DSR5120-B"}},
         {{{"address", "t:127.0.0.14"}, {"channel", "n:0"}, {"https", "n:1"}, {"name", "t:Dec_00-00-14"}, {"rtsp_port", "n:8554"}, {"type", "n:4"}, {"web_port", "n:8080"}},
          {{"address", "t:127.0.0.15"}, {"channel", "n:0"}, {"https", "n:0"}, {"name", "t:Dr_00-00-15"}, {"rtsp_port", "n:554"}, {"type", "n:3"}, {"web_port", "n:80"}},
          {{"address", "t:127.0.0.16"}, {"channel", "n:0"}, {"https", "n:0"}, {"name", "t:Old_00-00-16"}, {"rtsp_port", "n:554"}, {"type", "n:3"}, {"web_port", "n:80"}}}},
        {"an unknown type is not listed", {{.address = "127.0.0.17", .deviceKind = "NVR", .mac = mac}}, {}},
        {"a reply speaking for another address is not listed",
         {{.address = "127.0.0.18", .claimedAddress = "127.0.0.19", .mac = mac}},
         {}},
        {"short, foreign and unterminated replies are not listed",
         {{.address = "127.0.0.21", .mac = {2, 0, 0, 0, 0, 0x21}, .fault = SimSearchFault::Short},
          {.address = "127.0.0.22", .mac = {2, 0, 0, 0, 0, 0x22}, .fault = SimSearchFault::WrongMagic},
          {.address = "127.0.0.23", .mac = {2, 0, 0, 0, 0, 0x23}, .fault = SimSearchFault::NoNulAt11}},
         {}},
    };

    ui::testing::DialogScript script;
    // Set up before popupSearch, which does not return until the dialog closes; all the work on
    // the open dialog therefore happens in this callback.
    script.onOpen(CVQ_ScanfDlg::IDD, [&](ui::Dialog& d) {
        auto& dlg = dynamic_cast<CVQ_ScanfDlg&>(d);
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            SearchFor(dlg, c.devices);
            const CSortListCtrl& list = dlg.List();
            // One more than the expected records, for the sentinel. For the cases with no records
            // this shows that the reply was refused, not merely late.
            EXPECT_EQ(list.getItemCount(), int(c.records.size()) + 1);
            // The host appends to this list, so records from the previous case must go first.
            m_host.records.clear();
            SelectAll(list);
            Click(dlg, CVQ_ScanfDlg::IDC_ADD);
            // Fatal because the pop_back below must not run on an empty vector.
            ASSERT_EQ(m_host.records.size(), c.records.size() + 1);
            m_host.records.pop_back();  // the sentinel's
            std::vector<Record> sent;
            for (const DevicePropertyMap& r : m_host.records)
                sent.push_back(Flat(r));
            EXPECT_EQ(sent, c.records);
        }
        // Ends the modal loop; popupSearch below returns only after this.
        dlg.sendMessage(ui::WM_CLOSE);
    });
    EXPECT_EQ(IDeviceSeach().popupSearch(m_host.handle()), 0);
}

TEST_F(ScanfDlgTest, ARowShowsTheReplysFieldsAndIsNumberedInArrivalOrder)
{
    ui::testing::DialogScript script;
    script.onOpen(CVQ_ScanfDlg::IDD, [&](ui::Dialog& d) {
        auto& dlg = dynamic_cast<CVQ_ScanfDlg&>(d);
        // Every field has its own value here, so that two swapped columns would show.
        SearchFor(dlg, {{.address = "127.0.0.11", .mac = {0x02, 0, 0, 0xAB, 0xCD, 0xEF}, .name = "Cam1", .model = "M-200", .firmware = "V2.3.4", .webPort = 8080, .rtspPort = 10554}});
        const CSortListCtrl& list = dlg.List();
        // The second column joins the kind and the model, "IPCAMERA" and "M-200". The ports are
        // the plain decimal numbers.
        const QStringList expected{"1", "IPCAMERA M-200", "V2.3.4", "Cam1", "127.0.0.11", "8080", "10554",
                                   "02:00:00:AB:CD:EF"};
        for (int c = 0; c < 8; ++c)
            EXPECT_EQ(list.getItemText(0, c), expected[c]) << c;
        // The sentinel replied second and is numbered 2.
        EXPECT_EQ(list.getItemText(1, 0), "2");
        // The list's own copy of the texts has to agree with what is shown.
        EXPECT_EQ(list.Row(0)->texts[7], "02:00:00:AB:CD:EF");
        dlg.sendMessage(ui::WM_CLOSE);
    });
    IDeviceSeach().popupSearch(m_host.handle());
}

TEST_F(ScanfDlgTest, SearchingAgainListsOnlyTheNewSearchsDevices)
{
    ui::testing::DialogScript script;
    script.onOpen(CVQ_ScanfDlg::IDD, [&](ui::Dialog& d) {
        auto& dlg = dynamic_cast<CVQ_ScanfDlg&>(d);
        SearchFor(dlg, {{.address = "127.0.0.31", .mac = {2, 0, 0, 0, 0, 0x31}}});
        // Kept to compare with the handle of the second search; 0 stands for no search running, as
        // the last check of this test shows.
        const int first = CVQ_ScanfDlg::SearchHandle();
        EXPECT_GT(first, 0);
        SearchFor(dlg, {{.address = "127.0.0.32", .mac = {2, 0, 0, 0, 0, 0x32}}});
        EXPECT_NE(CVQ_ScanfDlg::SearchHandle(), first);
        const CSortListCtrl& list = dlg.List();
        ASSERT_EQ(list.getItemCount(), 2);
        EXPECT_EQ(list.getItemText(0, 4), "127.0.0.32");
        EXPECT_EQ(list.getItemText(0, 0), "1");
        // One request for each of the two clicks, as the configuration names a single interface.
        EXPECT_EQ(m_responder.Requests().size(), 2u);
        dlg.sendMessage(ui::WM_CLOSE);
    });
    IDeviceSeach().popupSearch(m_host.handle());
    // Read after popupSearch has returned, when the dialog is closed.
    EXPECT_EQ(CVQ_ScanfDlg::SearchHandle(), 0) << "closing stops the search";
}

TEST_F(ScanfDlgTest, AnOutcomeReportShowsItsBoxAndListsNothing)
{
    // The boxes are expected in this order: success for the first search, failure for the second.
    ui::testing::MessageBoxScript boxes;
    boxes.expect(QStringLiteral("恢复成功"));
    boxes.expect(QStringLiteral("恢复失败"));
    ui::testing::DialogScript script;
    script.onOpen(CVQ_ScanfDlg::IDD, [&](ui::Dialog& d) {
        auto& dlg = dynamic_cast<CVQ_ScanfDlg&>(d);
        // A reply of kind 4 reports an outcome instead of a device. The simulated device's webPort
        // field carries the result: 1 brings the success box, 0 the failure box.
        SearchFor(dlg, {{.address = "127.0.0.41", .kind = 4, .mac = {2, 0, 0, 0, 0, 0x41}, .webPort = 1}});
        // Waited for separately, since the sentinel's row says nothing about whether the box has
        // been shown yet.
        EXPECT_TRUE(pumpUntil([&] { return boxes.shown().size() == 1; }, kWait_ms));
        SearchFor(dlg, {{.address = "127.0.0.41", .kind = 4, .mac = {2, 0, 0, 0, 0, 0x41}, .webPort = 0}});
        EXPECT_TRUE(pumpUntil([&] { return boxes.shown().size() == 2; }, kWait_ms));
        EXPECT_EQ(dlg.List().getItemCount(), 1) << "only the sentinel";
        dlg.sendMessage(ui::WM_CLOSE);
    });
    IDeviceSeach().popupSearch(m_host.handle());
}

// The devices of one Add that the caller does not take are listed in one
// box after the last one was sent, each with the caller's reason; taken
// ones are not named, and an Add that the caller takes whole shows nothing.
TEST_F(ScanfDlgTest, TheDevicesTheCallerRefusesAreListedWithTheirReason)
{
    // The box has a heading, then one line per refused device: name, address with RTSP port, and
    // the reason. B is absent because its answer is taken, and C shows 8554, its RTSP port, not
    // its web port.
    ui::testing::MessageBoxScript boxes;
    boxes.expect(QStringLiteral("以下设备没有添加：\n"
                                "A_00-00-51（127.0.0.51:554）：已有使用此地址和RTSP端口的设备\n"
                                "C_00-00-53（127.0.0.53:8554）：这里不能添加这类设备"));
    ui::testing::DialogScript script;
    script.onOpen(CVQ_ScanfDlg::IDD, [&](ui::Dialog& d) {
        auto& dlg = dynamic_cast<CVQ_ScanfDlg&>(d);
        SearchFor(dlg, {{.address = "127.0.0.51", .mac = {2, 0, 0, 0, 0, 0x51}, .name = "A"},
                        {.address = "127.0.0.52", .mac = {2, 0, 0, 0, 0, 0x52}, .name = "B"},
                        {.address = "127.0.0.53", .deviceKind = "DECODER", .mac = {2, 0, 0, 0, 0, 0x53}, .name = "C", .rtspPort = 8554}});
        // Rows in arrival order, the sentinel's last.
        m_host.answers = {kSearchAddExists, kSearchAddTaken, kSearchAddKindNotTaken};
        SelectAll(dlg.List());
        Click(dlg, CVQ_ScanfDlg::IDC_ADD);
        // Three devices and the sentinel. Only three answers were queued, so the host answers the
        // fourth record with 0, which means taken.
        EXPECT_EQ(m_host.records.size(), 4u);
        EXPECT_EQ(boxes.shown().size(), 1u);
        Click(dlg, CVQ_ScanfDlg::IDC_ADD);  // all taken now: no box
        // Still one: the answers are used up, so the host takes all four devices this time.
        EXPECT_EQ(boxes.shown().size(), 1u);
        dlg.sendMessage(ui::WM_CLOSE);
    });
    IDeviceSeach().popupSearch(m_host.handle());
}

TEST_F(ScanfDlgTest, DoubleClickAndOpenWebOpenThePageTheDeviceServes)
{
    std::vector<QString> opened;
    // Catches the addresses instead of starting a browser; returning true reports each page as
    // opened. The previous hook is kept to be put back at the end.
    const ui::ShellOpenHook previous = ui::setShellOpenHook([&](const QUrl& url) {
        opened.push_back(url.toString());
        return true;
    });
    // Each case expects two equal addresses, one for each way of opening the page. The port is
    // written out even when it is the scheme's default, and the intercom gets http although its
    // flag is set. The device with port 70000 is still listed, but neither way may open anything
    // for it.
    const struct {
        const char* what;
        SimSearchDevice device;
        std::vector<QString> opened;  // by the double click, then by Open Web
    } cases[] = {
        {"HTTPS", {.address = "127.0.0.1", .webPort = 443, .httpsFlag = 1}, {"https://127.0.0.1:443", "https://127.0.0.1:443"}},
        {"HTTP", {.address = "127.0.0.2", .webPort = 8080}, {"http://127.0.0.2:8080", "http://127.0.0.2:8080"}},
        {"an intercom has no HTTPS", {.address = "127.0.0.3", .deviceKind = "INTERCOM", .httpsFlag = 1}, {"http://127.0.0.3:80", "http://127.0.0.3:80"}},
        {"a port outside 1 to 65535 opens nothing", {.address = "127.0.0.4", .webPort = 70000}, {}},
    };
    ui::testing::DialogScript script;
    script.onOpen(CVQ_ScanfDlg::IDD, [&](ui::Dialog& d) {
        auto& dlg = dynamic_cast<CVQ_ScanfDlg&>(d);
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            opened.clear();
            SearchFor(dlg, {c.device});
            const CSortListCtrl& list = dlg.List();
            ui::Rect r;
            ASSERT_TRUE(list.getItemRect(0, r, ui::LVIR_BOUNDS));
            // Aims inside the first row, 60 to the right of its left edge and halfway down its
            // height.
            ui::testing::Input::dblClick(list.handle(), ui::Point{r.left + 60, (r.top + r.bottom) / 2});
            // Open Web below relies on this selection: the double click has to leave row 0
            // selected, not the sentinel's row.
            EXPECT_EQ(list.getNextItem(-1, ui::LVNI_SELECTED), 0);
            Click(dlg, CVQ_ScanfDlg::IDC_OPEN_WEB);
            EXPECT_EQ(opened, c.opened);
        }
        dlg.sendMessage(ui::WM_CLOSE);
    });
    IDeviceSeach().popupSearch(m_host.handle());
    // The hook refers to the local vector `opened`, so it must not outlive this test.
    ui::setShellOpenHook(previous);
}

TEST_F(ScanfDlgTest, TitleComesFromTheSettingsCutTo255Characters)
{
    // 300 characters but 900 bytes in UTF-8, so a limit counted in bytes would cut the title far
    // shorter than the 255 characters expected.
    const QString longTitle(300, QChar(0x641C));  // 搜
    const struct {
        const char* what;
        std::string setting;
        QString title;
    } cases[] = {
        {"missing", "", "Search"},
        {"empty", "[STRING]\nSearch=\n", "Search"},
        {"set", "[STRING]\nSearch=设备搜索\n", "设备搜索"},
        {"too long", "[STRING]\nSearch=" + longTitle.toStdString() + "\n", longTitle.left(255)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Replaces the file from SetUp before the dialog is made. A missing key and an empty value
        // must both give "Search".
        m_home.WriteConfig(m_responder.Port(), c.setting);
        // Created modeless and directly, without popupSearch, so that the checks can follow in
        // line without a script.
        CVQ_ScanfDlg dlg(m_host.handle());
        ASSERT_TRUE(dlg.createModeless());
        EXPECT_EQ(dlg.getWindowText(), c.title);
        // A caption too long for the dialog widens it as far as the screen
        // allows with the frame around it.
        EXPECT_EQ(dlg.getWindowRect().width(),
                  c.title.size() > 100 ? ui::workArea().width() - 2 * ui::getSystemMetrics(ui::SM_CXFRAME) : 760);
        dlg.destroyWindow();
    }
}

TEST_F(ScanfDlgTest, TextsFollowTheCallersLanguage)
{
    // Reads the header text from the Qt widget itself, so the check covers what the operator sees.
    auto header = [](const CVQ_ScanfDlg& dlg, int column) {
        return dynamic_cast<QTreeWidget*>(dlg.List().widget())->headerItem()->text(column);
    };
    CLanguage2* caller = CLanguage2::instance();
    caller->SetInitLang(12);  // a caller that has an English table
    // Ends on 2052, Chinese, and leaves it set; the boxes expected in the tests above are Chinese
    // too, so the order of the two matters if tests run in another order.
    for (const std::uint32_t language : {1033u, 2052u}) {
        // Set before the dialog is constructed: each round makes a new dialog, and an open one is
        // not expected to change its texts.
        ASSERT_TRUE(caller->SetLang(language));
        CVQ_ScanfDlg dlg(m_host.handle());
        ASSERT_TRUE(dlg.createModeless());
        EXPECT_EQ(header(dlg, 3), language == 1033 ? "Device Name" : "设备名称");
        EXPECT_EQ(header(dlg, 4), "IP");
        EXPECT_EQ(dlg.getDlgItemText(CVQ_ScanfDlg::IDC_OPEN_WEB), language == 1033 ? "Open Web" : "打开网页");
        dlg.destroyWindow();
    }
}

}  // namespace
