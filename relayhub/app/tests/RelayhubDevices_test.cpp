// Relayhub's device windows offscreen on a relay database: the add dialog's
// refusals and the devices it builds (read back with the sqlcipher CLI),
// the property pages' checks, the device configuration's tree, caption,
// Delete, Delete all and entry limit, the frame's device tree (menus,
// sorting, reachability marks, web page, playback through a recording
// stand-in) and the video pane's list.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QAbstractButton>
#include <QTimer>

#include <fstream>
#include <thread>

#include "lang/CLanguage2.h"
#include "net/LocalIPv4Addresses.h"
#include "relayhub/app/CAddDev.h"
#include "relayhub/app/CDevConfigPane.h"
#include "relayhub/app/CDeviceProperties.h"
#include "relayhub/app/CDragTreeCtrl.h"
#include "relayhub/app/CServerConfig.h"
#include "relayhub/app/CVQ_RelayhubApp.h"
#include "relayhub/app/CVideoPane.h"
#include "relayhub/app/tests/RelayhubHome.h"
#include "relayhub/core/RelayDeviceList.h"
#include "relayhub/core/RelayLog.h"
#include "sharedwindows/ProgramStarter.h"
#include "store/CommonHelpers.h"
#include "support/RunProgram.h"
#include "support/WaitFor.h"
#include "toolkit/Translate.h"
#include "ui/Clipboard.h"
#include "ui/Menu.h"
#include "ui/MessageStructs.h"
#include "ui/Messages.h"
#include "ui/ShellOpen.h"
#include "ui/controls/ComboBox.h"
#include "ui/controls/IpAddressCtrl.h"
#include "ui/controls/ListCtrl.h"
#include "ui/testing/DialogScript.h"
#include "ui/testing/Input.h"
#include "ui/testing/MessageBoxScript.h"
#include "ui/testing/PumpUntil.h"

namespace {

using namespace relayhub::testing;
using relayhub::CAddDev;
using relayhub::CDevConfigPane;
using relayhub::CDragTreeCtrl;
using ui::testing::DialogScript;
using ui::testing::MessageBoxScript;

namespace fs = std::filesystem;

// Looks the text up at the moment of the call, so an expected message follows the language that is
// set then.
QString Text(int id) { return tr(id); }
// Puts the refused character in place of "%c", the same replacement that ShowDeviceMessage makes,
// so both sides of a comparison are built alike.
QString Text(int id, char16_t shown) { return tr(id).replace(QStringLiteral("%c"), QString(QChar(shown))); }
// The prompt is written out here and not looked up by id, so it matches only while the language is
// the Chinese one that SetUp selects. RangePrompt(1, 65535) names 1 and 65535 as the limits.
QString RangePrompt(int min, int max) { return QStringLiteral("请输入 %1 到 %2 之间的整数。").arg(min).arg(max); }

// Qt's click() does nothing on a disabled button, so a test that relies on a press also checks
// what the press changed. The id must belong to a button of the dialog.
void Press(ui::Dialog& d, int id) { d.control<QAbstractButton>(id)->click(); }
bool Enabled(ui::Dialog& d, int id) { return d.control(id)->isEnabled(); }
// Setting the index from code does not make Qt emit activated(), which stands for a choice by the
// user. The signal is therefore emitted by hand, after the index is in place, so that handlers
// read the new choice.
void Choose(ui::Dialog& d, int id, int index)
{
    auto* combo = d.control<QComboBox>(id);
    combo->setCurrentIndex(index);
    Q_EMIT combo->activated(index);
}

// What an add dialog is given.
struct Entry {
    int type = 3;  // 1 DVS, 3 camera
    // Used for type 1 only; Fill ignores it for a camera.
    int channels = 4;
    QString name;
    QString user = QStringLiteral("admin");
    QString password = QStringLiteral("pw");
    QString address = QStringLiteral("10.0.0.1");  // empty: the domain
    QString domain;
    QString port = QStringLiteral("554");
};

// Types an Entry into an open add dialog without confirming it; the caller presses OK and judges
// the result. The kind is chosen before the channels, and the address or domain radio is pressed
// before its field is filled.
void Fill(ui::Dialog& d, const Entry& e)
{
    // The kind list has the DVS at index 0 and the camera at index 1.
    Choose(d, CAddDev::kTypeList, e.type == 1 ? 0 : 1);
    // The channel list starts at one channel, so 2 channels are entry 1 and 4 channels are entry
    // 3.
    if (e.type == 1)
        Choose(d, CAddDev::kChannelList, e.channels - 1);
    d.setDlgItemText(CAddDev::kNameEdit, e.name);
    d.setDlgItemText(CAddDev::kUserEdit, e.user);
    d.setDlgItemText(CAddDev::kPasswordEdit, e.password);
    // An empty address is the sign for domain mode, which is why the domain cases clear the
    // address first.
    if (e.address.isEmpty()) {
        Press(d, CAddDev::kDomainRadio);
        d.setDlgItemText(CAddDev::kDomainEdit, e.domain);
    } else {
        Press(d, CAddDev::kAddressRadio);
        ui::IpAddressCtrl(d.getDlgItem(CAddDev::kAddress))
            .setAddress(tarvo::store::ParseDottedQuad(e.address.toStdString()));
    }
    d.setDlgItemText(CAddDev::kPortEdit, e.port);
}

// The menu entries as "sort", command IDs and " grey".
std::vector<std::string> MenuItems(const ui::Menu& menu)
{
    // Flattens a menu into strings that compare in one step: a submenu, a separator and a greyed
    // command 32884 give "sort", "-" and "32884 grey". The submenu's own entries are not followed.
    std::vector<std::string> out;
    for (const ui::Menu::Item& item : menu.items()) {
        if (item.flags & ui::MF_SEPARATOR) {
            out.push_back("-");
            continue;
        }
        std::string text = item.submenu ? "sort" : std::to_string(item.id);
        if (item.flags & ui::MF_GRAYED)
            text += " grey";
        out.push_back(text);
    }
    return out;
}

// A tree that keeps the entries of each context menu as it opens, and
// closes it.
class MenuTree : public CDragTreeCtrl {
public:
    // Lets the base class handle the message first, so that whatever it does to the menu while it
    // opens is already in the recorded entries.
    ui::LResult windowProc(ui::MsgId m, ui::WParam w, ui::LParam l) override
    {
        const ui::LResult r = CDragTreeCtrl::windowProc(m, w, l);
        // The limit of 100 keeps the record from growing without end if menus should keep opening.
        if (m == ui::WM_INITMENUPOPUP && menus.size() < 100) {
            const ui::Menu* menu = ui::Menu::fromHandle(static_cast<ui::MenuHandle>(w));
            // Keeps menus whose first entry is a submenu, the shape of the tree's context menu.
            // Others are closed below without being recorded, so the indexes in `menus` count
            // context menus.
            if (menu && !menu->items().empty() && menu->items().front().submenu)
                menus.push_back(MenuItems(*menu));
            // An open popup would hold up the test. The zero timer runs the cancel from the event
            // loop, after this message has been handled, and not in the middle of the menu's
            // opening.
            QTimer::singleShot(0, [] { ui::cancelPopupMenus(); });
        }
        return r;
    }
    // One element per recorded menu, in the order of opening; the menu test reads them by index
    // and with back().
    std::vector<std::vector<std::string>> menus;
};

// The frame's stand-in: keeps the device configuration requests.
class Parent : public ui::Wnd {
public:
    ui::LResult windowProc(ui::MsgId m, ui::WParam w, ui::LParam l) override
    {
        // The tree asks its frame for the device configuration with message 1125, whose first
        // parameter is the device id. The message still goes on to the base class.
        if (m == 1125)
            configured.push_back(static_cast<int32_t>(w));
        return ui::Wnd::windowProc(m, w, l);
    }
    std::vector<int32_t> configured;
};

// Gives each test a database home, a log, a parent window and a device tree. A test first inserts
// its rows, then calls Load, which reads them into m_devices and fills m_tree; RunPane then opens
// the configuration on that same list. Rows written after Load are not in m_devices, so the order
// matters. Results are checked in the database through Sql, and in the trees through Items.
class RelayhubDevicesTest : public ::testing::Test {
protected:
    // Runs once before the first test of the suite, so that the dialog templates, menus and texts
    // are there when SetUp and the tests create windows.
    static void SetUpTestSuite() { relayhub::CVQ_RelayhubApp::LoadResources(); }

    void SetUp() override
    {
        // A failed ASSERT in SetUp makes GoogleTest skip the test body, so no test runs without
        // its database home.
        ASSERT_TRUE(m_home.Created());
        // Many expected texts are Chinese literals, so the language is set again for every test
        // and does not depend on what ran before.
        CLanguage2::instance()->SetLang(2052);
        m_log = std::make_unique<relayhub::RelayOperationLog>(m_home.Db(), m_logRows);
        // The window stands in for the frame: it is the parent of the tree and the owner of the
        // dialogs, and it has to exist before Load creates the tree in it.
        ASSERT_TRUE(m_parent.create(QStringLiteral("RelayhubTestParent"), QString(), ui::WS_POPUP | ui::WS_VISIBLE,
                                    ui::Rect{0, 0, 400, 500}, ui::WindowHandle::None));
        // Records the URLs and answers true in place of starting a browser. The hook is global and
        // captures this fixture, so the previous one is kept and put back in TearDown.
        m_shellHook = ui::setShellOpenHook([this](const QUrl& url) {
            m_opened.push_back(url.toString().toStdString());
            return true;
        });
    }
    void TearDown() override
    {
        // The hook goes first because it points into this fixture. The tree is destroyed before
        // its parent, and both before m_devices, to which the tree's services hold a plain
        // pointer.
        ui::setShellOpenHook(m_shellHook);
        m_tree.destroyWindow();
        m_parent.destroyWindow();
        m_devices.reset();
    }
    // Loads the database's devices into the list and the frame's tree.
    void Load()
    {
        // The list gets the address of m_tree before the tree's window exists. The window is
        // created after LoadDevices, and FillFromDevices comes last, when the services that name
        // the device list are in place.
        relayhub::RelayDeviceList::Services services;
        services.conn = m_home.Db();
        services.log = m_log.get();
        services.tree = &m_tree;
        // Messages from the list are collected, so none of them opens a box that would wait for an
        // answer.
        services.showMessage = [this](const std::string& text) { m_messages.push_back(text); };
        m_devices = std::make_unique<relayhub::RelayDeviceList>(services);
        ASSERT_EQ(m_devices->LoadDevices(), 1);
        ASSERT_TRUE(m_tree.Create(ui::Rect{0, 0, 400, 500}, m_parent.handle()));
        CDragTreeCtrl::Services treeServices;
        treeServices.devices = m_devices.get();
        treeServices.frame = m_parent.handle();
        // Reads m_mayConfigure at the time of the question, so a test can withdraw the right after
        // Load and see it in the next menu.
        treeServices.mayConfigure = [this] { return m_mayConfigure; };
        // Takes the raw pointer as it is now: a test that needs a player must fill m_starter
        // before it calls Load. Elsewhere it is null.
        treeServices.replay = m_starter.get();
        m_tree.SetServices(treeServices);
        m_tree.FillFromDevices();
    }
    // Inserts a server row (type 1) and one row per channel (type 2) that names the server as
    // parent. Channel ids follow in steps of ten: server 1010 with 2 channels takes 1020 and 1030,
    // so the next free id is 1040. Tests must space their ids accordingly.
    bool AddDvs(int id, const std::string& name, const std::string& host, int channels)
    {
        bool ok = tarvo::store::ExecuteSql(
                      m_home.Db(),
                      "INSERT INTO [Device] ([ID], [Type], [ParentID], [ChannelNum], [ChannelCount], [HostType], "
                      "[Host], [Protocol], [HttpPort], [RtspPort], [Name], [User], [Password]) "
                      "VALUES (?, 1, 0, 0, ?, 1, ?, 1, 80, 554, ?, 'admin', 'admin')",
                      {id, channels, host, name}) == 1;
        // Stops at the first insert that fails and reports false; the channel number starts at 0
        // while the channel's name starts at 1.
        for (int i = 0; i < channels && ok; ++i)
            ok = tarvo::store::ExecuteSql(
                     m_home.Db(),
                     "INSERT INTO [Device] ([ID], [Type], [ParentID], [ChannelNum], [ChannelCount], [HostType], "
                     "[Host], [Protocol], [HttpPort], [RtspPort], [Name], [User], [Password]) "
                     "VALUES (?, 2, ?, ?, 0, 1, ?, 1, 80, 554, ?, 'admin', 'admin')",
                     {id + 10 * (i + 1), id, i, host, name + " Channel " + std::to_string(i + 1)}) == 1;
        return ok;
    }
    // The rows of the query through the sqlcipher command line, '|' between columns.
    std::vector<std::string> Sql(const std::string& query)
    {
        // A separate process reads the database file, so a comparison sees what has really been
        // stored there and not what the program holds in memory. The output goes through a file in
        // the test's own home.
        const fs::path out = m_home.Home() / "sqlcipher.out";
        tarvo::testsupport::Redirect redirect;
        redirect.out = out;
        const int rc = tarvo::testsupport::RunProgram(
            {"sqlcipher", (m_home.Home() / "Data" / "Server data.accdb").string(), query}, redirect);
        std::vector<std::string> rows;
        std::ifstream in(out);
        for (std::string line; std::getline(in, line);)
            rows.push_back(line);
        // A failed command puts its exit code in front, for example "rc 1", so a comparison with
        // expected rows fails and shows the cause.
        if (rc != 0)
            rows.insert(rows.begin(), "rc " + std::to_string(rc));
        return rows;
    }
    // Counts one line per id, channels included: a camera and a DVS with 2 channels make 4.
    int DeviceRows() { return static_cast<int>(Sql("SELECT [ID] FROM [Device];").size()); }
    // The items below a root of a tree as their texts, channels indented.
    static std::vector<std::string> Items(const ui::TreeCtrl& tree, ui::TreeItem root)
    {
        // Goes two levels deep, devices and their channels. The leading blank keeps a channel
        // apart from a device with the same name, and the order of the result is the order on
        // screen.
        std::vector<std::string> out;
        for (ui::TreeItem i = tree.getChildItem(root); i; i = tree.getNextSiblingItem(i)) {
            out.push_back(tree.getItemText(i).toStdString());
            for (ui::TreeItem c = tree.getChildItem(i); c; c = tree.getNextSiblingItem(c))
                out.push_back(" " + tree.getItemText(c).toStdString());
        }
        return out;
    }
    // Runs the device configuration with `step` inside, then closes it.
    void RunPane(int32_t selected, const std::function<void(CDevConfigPane&)>& step)
    {
        // The step has to be registered before doModal, which does not return until the dialog
        // ends. It then runs inside the modal loop with the real pane. A `selected` of 0 opens the
        // configuration without a device.
        DialogScript script;
        CDevConfigPane pane(m_parent.handle(), *m_devices, selected, {"tvkor", "tvkor"});
        script.onOpen(CDevConfigPane::kTemplateId, [&](ui::Dialog&) {
            step(pane);
            // A fatal ASSERT inside the step leaves the step only, so this line still runs and
            // doModal returns.
            pane.endDialog(ui::IDCANCEL);
        });
        pane.doModal();
    }
    // Clicks the item of the pane's tree.
    static void Click(CDevConfigPane& pane, ui::TreeItem item)
    {
        // Clicks the middle of the item's text, so the page changes through mouse input as it
        // would for a user. The function returns void because ASSERT_TRUE needs that.
        const ui::TreeCtrl tree = pane.Tree();
        ui::Rect r;
        ASSERT_TRUE(tree.getItemRect(item, r, true));
        ui::testing::Input::click(pane.getDlgItem(CDevConfigPane::kTree),
                                  ui::Point{r.left + r.width() / 2, r.top + r.height() / 2});
    }
    static ui::TreeItem ItemOf(const ui::TreeCtrl& tree, const std::string& text, ui::TreeItem from)
    {
        // Searches depth first from `from` through its later siblings, so starting at the first
        // root covers the second root too. The first match in tree order wins, and 0 means there
        // is none.
        for (ui::TreeItem i = from; i; i = tree.getNextSiblingItem(i)) {
            if (tree.getItemText(i).toStdString() == text)
                return i;
            if (const ui::TreeItem c = ItemOf(tree, text, tree.getChildItem(i)))
                return c;
        }
        return 0;
    }

    // Declared first and so destroyed last, after the log and the device list that were built on
    // its database.
    RelayhubHome m_home{"devices"};
    relayhub::RelayLogList m_logRows;
    std::unique_ptr<relayhub::RelayOperationLog> m_log;
    std::unique_ptr<relayhub::RelayDeviceList> m_devices;
    // Stays null except in the playback test, which sets it before Load.
    std::unique_ptr<sharedwindows::ProgramStarter> m_starter;
    Parent m_parent;
    MenuTree m_tree;
    // Answer to the tree's question whether the configuration may be opened; false greys command
    // 32884.
    bool m_mayConfigure = true;
    std::vector<std::string> m_messages;
    // URLs that reached the shell hook, in the order of the calls.
    std::vector<std::string> m_opened;
    ui::ShellOpenHook m_shellHook;
};

TEST_F(RelayhubDevicesTest, TheAddDialogRefusesBadEntriesWithTheirMessageAndStoresNothing)
{
    ASSERT_TRUE(m_home.AddCamera(1010, "cam", "10.0.0.9", 554));
    ASSERT_TRUE(AddDvs(1020, "Front", "10.0.0.8", 2));
    Load();
    // Each case starts from this entry, which is complete, and spoils one thing, so the message it
    // gets belongs to that one thing.
    const auto base = [] {
        Entry e;
        e.name = QStringLiteral("new");
        return e;
    };
    // The list pairs a change with the message it must cause. " Front " with blanks counts as the
    // DVS's name, so names are compared after trimming; with CR LF in the domain the message names
    // the CR, the first bad character.
    const struct {
        const char* what;
        std::function<void(Entry&)> change;
        QString message;
    } cases[] = {
        {"blank name", [](Entry& e) { e.name = QStringLiteral("   "); }, Text(145)},
        {"quote in name", [](Entry& e) { e.name = QStringLiteral("a\"b"); }, Text(250, u'"')},
        {"slash in name", [](Entry& e) { e.name = QStringLiteral("a/b"); }, Text(250, u'/')},
        {"apostrophe in name", [](Entry& e) { e.name = QStringLiteral("it's"); }, Text(250, u'\'')},
        {"hash in user", [](Entry& e) { e.user = QStringLiteral("ad#min"); }, Text(250, u'#')},
        {"star in password", [](Entry& e) { e.password = QStringLiteral("p*w"); }, Text(250, u'*')},
        {"name of a camera", [](Entry& e) { e.name = QStringLiteral("cam"); }, Text(143)},
        {"name of a DVS", [](Entry& e) { e.name = QStringLiteral(" Front "); }, Text(143)},
        {"address and port of a camera", [](Entry& e) { e.address = QStringLiteral("10.0.0.9"); }, Text(331)},
        {"domain with CR LF", [](Entry& e) { e.address.clear(); e.domain = QStringLiteral("cam\r\nX: y"); },
         Text(250, u'\r')},
        {"domain with a blank", [](Entry& e) { e.address.clear(); e.domain = QStringLiteral("a b"); },
         Text(250, u' ')},
        {"port 0", [](Entry& e) { e.port = QStringLiteral("0"); }, RangePrompt(1, 65535)},
        {"port 65536", [](Entry& e) { e.port = QStringLiteral("65536"); }, RangePrompt(1, 65535)},
    };
    // The count before the cases, 4 rows here: the camera, the DVS and its 2 channels.
    const int rows = DeviceRows();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The expectation is set before the dialog opens, since the box appears while OK is still
        // being handled.
        MessageBoxScript boxes;
        boxes.expect(c.message);
        DialogScript script;
        script.onOpen(CAddDev::kTemplateId, [&](ui::Dialog& d) {
            Entry e = base();
            c.change(e);
            Fill(d, e);
            Press(d, ui::IDOK);
            // A refusal must leave the dialog open for a correction. The test then closes it
            // itself, or doModal would wait on.
            EXPECT_FALSE(d.hasEnded());
            d.endDialog(ui::IDCANCEL);
        });
        CAddDev dlg(m_parent.handle(), *m_devices, "tvkor", "tvkor");
        EXPECT_EQ(dlg.doModal(), ui::IDCANCEL);
    }
    EXPECT_EQ(DeviceRows(), rows);
    // A channel's name is no device's name; another port frees the address.
    DialogScript script;
    script.onOpen(CAddDev::kTemplateId, [&](ui::Dialog& d) {
        Entry e = base();
        e.name = QStringLiteral("Front Channel 1");
        e.address = QStringLiteral("10.0.0.9");
        e.port = QStringLiteral("8554");
        Fill(d, e);
        Press(d, ui::IDOK);
    });
    CAddDev dlg(m_parent.handle(), *m_devices, "tvkor", "tvkor");
    EXPECT_EQ(dlg.doModal(), ui::IDOK);
}

TEST_F(RelayhubDevicesTest, AddedDevicesTakeTheCounterAndDeriveTheirHttpPort)
{
    // The highest id sets the counter: 1070 gives 107, which appears in the proposed name "device
    // 107", and the next ids are 1080, 1090 and so on.
    ASSERT_TRUE(m_home.AddCamera(1070, "old", "10.0.0.70", 554));
    Load();
    // Through the configuration: a DVS with two channels below the counter 107.
    RunPane(0, [&](CDevConfigPane& pane) {
        DialogScript script;
        script.onOpen(CAddDev::kTemplateId, [&](ui::Dialog& d) {
            EXPECT_EQ(d.getDlgItemText(CAddDev::kNameEdit), QStringLiteral("device 107"));
            // The proposed user comes from the credentials that RunPane hands to the
            // configuration.
            EXPECT_EQ(d.getDlgItemText(CAddDev::kUserEdit), QStringLiteral("tvkor"));
            // The forwarding group is there but hidden, at its defaults,
            // its controls off until forwarding is checked.
            for (const int id : {CAddDev::kForwardCheck, CAddDev::kForwardAddress, CAddDev::kForwardPortEdit,
                                 CAddDev::kTransportList})
                EXPECT_FALSE(d.control(id)->isVisibleTo(d.widget())) << id;
            EXPECT_FALSE(d.isDlgButtonChecked(CAddDev::kForwardCheck));
            EXPECT_TRUE(d.isDlgButtonChecked(CAddDev::kForwardAddressRadio));
            EXPECT_TRUE(d.isDlgButtonChecked(CAddDev::kAddressRadio)) << "the two radio groups are apart";
            EXPECT_FALSE(d.control(CAddDev::kForwardPortEdit)->isEnabled());
            EXPECT_EQ(d.getDlgItemText(CAddDev::kForwardPortEdit), QStringLiteral("554"));
            EXPECT_EQ(ui::ComboBox(d.getDlgItem(CAddDev::kTransportList)).getCurSel(), 1) << "TCP";
            Entry e;
            e.type = 1;
            e.channels = 2;
            // The blanks around the name are dropped before it is stored, and the channel names
            // are built from the trimmed name.
            e.name = QStringLiteral("  Front  ");
            e.port = QStringLiteral("2554");
            Fill(d, e);
            Press(d, ui::IDOK);
        });
        // The click opens the add dialog inside the pane's own modal loop and comes back once the
        // inner script has closed it, so the tree can be checked right after.
        Press(pane, CDevConfigPane::kAdd);
        EXPECT_EQ(Items(pane.Tree(), pane.Tree().getRootItem()),
                  (std::vector<std::string>{"Front", " Front Channel 1", " Front Channel 2"}));
    });
    // The frame's tree shows each channel's relay source number.
    EXPECT_EQ(Items(m_tree, m_tree.DvsRoot()),
              (std::vector<std::string>{"Front", " Front Channel 1 (1090)", " Front Channel 2 (1100)"}));
    // The new server takes 1080 and its channels 1090 and 1100, with parent 1080 and channel
    // numbers 0 and 1. The channels repeat the server's host, ports and user. HTTP port 554 comes
    // from RTSP port 2554 less 2000.
    EXPECT_EQ(Sql("SELECT [ID], [Type], [ParentID], [ChannelNum], [ChannelCount], [Name], [Host], [HttpPort], "
                  "[RtspPort], [User], [TransSvrHost], [TransSvrPort] FROM [Device] WHERE [ID] > 1070 ORDER BY [ID];"),
              (std::vector<std::string>{"1080|1|0|0|2|Front|10.0.0.1|554|2554|admin|0.0.0.0|554",
                                        "1090|2|1080|0|0|Front Channel 1|10.0.0.1|554|2554|admin|0.0.0.0|554",
                                        "1100|2|1080|1|0|Front Channel 2|10.0.0.1|554|2554|admin|0.0.0.0|554"}));
    EXPECT_EQ(Sql("SELECT [TransType], [TransSvrHostType] FROM [Device] WHERE [ID] = 1080;"),
              std::vector<std::string>{"0|1"})
        << "forwarding off, by address";

    // Cameras: the HTTP port follows the RTSP port; the next name is device 110.
    const struct {
        // Above 2000 the expected HTTP port is the RTSP port less 2000: 8554 gives 6554 and 2001
        // gives 1. 554 gives 80. 1554 and 2000 give 443; for 2000 the subtraction would leave 0,
        // so this pair pins the boundary.
        const char* port;
        const char* http;
    } ports[] = {{"8554", "6554"}, {"554", "80"}, {"1554", "443"}, {"2001", "1"}, {"2000", "443"}};
    // The DVS and its two channels used three numbers, from 107 to 110.
    int counter = 110;
    for (const auto& p : ports) {
        DialogScript script;
        script.onOpen(CAddDev::kTemplateId, [&](ui::Dialog& d) {
            EXPECT_EQ(d.getDlgItemText(CAddDev::kNameEdit), QStringLiteral("device %1").arg(counter));
            Entry e;
            e.name = QStringLiteral("cam %1").arg(p.port);
            e.port = QString::fromLatin1(p.port);
            Fill(d, e);
            Press(d, ui::IDOK);
        });
        CAddDev dlg(m_parent.handle(), *m_devices, "tvkor", "tvkor");
        ASSERT_EQ(dlg.doModal(), ui::IDOK);
        // The dialog only collects the entry. Without the configuration pane around it, the test
        // has to build the device and add it to the list itself before a row can appear.
        ASSERT_EQ(m_devices->AddDevice(dlg.CreateDevice()), 1);
        EXPECT_EQ(Sql("SELECT [HttpPort] FROM [Device] WHERE [Name] = 'cam " + std::string(p.port) + "';"),
                  std::vector<std::string>{p.http})
            << p.port;
        // A camera uses one number, so the name proposed in the next round must be one higher.
        ++counter;
    }
}

TEST_F(RelayhubDevicesTest, PropertyPagesCheckBeforeTheyChangeTheDevice)
{
    // Resulting ids: Front 1010 with channels 1020 and 1030, Back 1040 with channel 1050, and the
    // camera 1060.
    ASSERT_TRUE(AddDvs(1010, "Front", "10.0.0.1", 2));
    ASSERT_TRUE(AddDvs(1040, "Back", "10.0.0.2", 1));
    ASSERT_TRUE(m_home.AddCamera(1060, "cam", "10.0.0.3", 554));
    Load();
    RunPane(1010, [&](CDevConfigPane& pane) {
        // The caption carries the id of the selected device, or no number when a root is selected.
        EXPECT_EQ(pane.getWindowText(), QStringLiteral("设备配置(1010)"));
        relayhub::CDVSProperty& page = pane.DvsPage();
        EXPECT_EQ(pane.ShownPage(), &page);
        EXPECT_TRUE(Enabled(pane, CDevConfigPane::kDelete));
        // Control 1 is the page's Save button. It is off while nothing has changed, goes on with
        // an edit and goes off again after a Save that succeeded, so its state tells the outcome
        // of a press.
        EXPECT_FALSE(Enabled(page, 1));
        // Its own name and address pass.
        page.setDlgItemText(relayhub::CDVSProperty::kUserEdit, QStringLiteral("root"));
        EXPECT_TRUE(Enabled(page, 1));
        // The unchanged name and address are the device's own; the check for duplicates must leave
        // the device itself out.
        Press(page, 1);
        EXPECT_FALSE(Enabled(page, 1));
        // Another device's name or address: refused, nothing changes.
        const struct {
            // Message 0 marks the round that tests the address; it has no text of its own and
            // expects message 331.
            int edit;
            QString text;
            int message;
        } refused[] = {{relayhub::CDVSProperty::kNameEdit, QStringLiteral("Back"), 143},
                       {relayhub::CDVSProperty::kNameEdit, QStringLiteral("cam"), 143},
                       {relayhub::CDVSProperty::kPortEdit, QString(), 0}};
        for (const auto& r : refused) {
            // A refused name stays in its field. Without this reset, the address round would be
            // stopped by the name "cam" before the address was looked at.
            page.setDlgItemText(relayhub::CDVSProperty::kNameEdit, QStringLiteral("Front"));
            MessageBoxScript boxes;
            if (r.message) {
                page.setDlgItemText(r.edit, r.text);
                boxes.expect(Text(r.message));
            } else {
                ui::IpAddressCtrl(page.getDlgItem(relayhub::CDVSProperty::kAddress)).setAddress(0x0A000002);
                boxes.expect(Text(331));
            }
            Press(page, 1);
            // After a refusal the edit is still unsaved, so Save has to stay available.
            EXPECT_TRUE(Enabled(page, 1));
        }
        ui::IpAddressCtrl(page.getDlgItem(relayhub::CDVSProperty::kAddress)).setAddress(0x0A000001);
        // A domain with a control character is refused.
        {
            MessageBoxScript boxes;
            Press(page, relayhub::CDVSProperty::kDomainRadio);
            page.setDlgItemText(relayhub::CDVSProperty::kDomainEdit, QStringLiteral("front\nhost"));
            boxes.expect(Text(250, u'\n'));
            Press(page, 1);
        }
        // A domain name is stored as the host, and the channels follow.
        page.setDlgItemText(relayhub::CDVSProperty::kDomainEdit, QStringLiteral(" front.example "));
        // The blanks around the domain are trimmed: the rows read at the end hold "front.example",
        // on the server and on both channels.
        Press(page, 1);
        EXPECT_FALSE(Enabled(page, 1));

        // A channel may bear another channel's name, not a device's.
        const ui::TreeItem channel = ItemOf(pane.Tree(), "Front Channel 2", pane.Tree().getRootItem());
        // Selecting a channel swaps the page. Delete goes off with it, because a channel is
        // removed with its server and not alone.
        Click(pane, channel);
        EXPECT_EQ(pane.ShownPage(), &pane.ChannelPage());
        EXPECT_FALSE(Enabled(pane, CDevConfigPane::kDelete));
        EXPECT_EQ(pane.getWindowText(), QStringLiteral("设备配置(1030)"));
        relayhub::CChannelProperty& channelPage = pane.ChannelPage();
        {
            MessageBoxScript boxes;
            channelPage.setDlgItemText(relayhub::CChannelProperty::kNameEdit, QStringLiteral("Back"));
            boxes.expect(Text(143));
            Press(channelPage, 1);
        }
        // Channel 1050 of Back already has this name, so the Save shows that channels may share
        // names with one another.
        channelPage.setDlgItemText(relayhub::CChannelProperty::kNameEdit, QStringLiteral("Back Channel 1"));
        Press(channelPage, 1);
        // The item's text must change in the open tree, without the pane being filled anew.
        EXPECT_EQ(pane.Tree().getItemText(channel), QStringLiteral("Back Channel 1"));
        // A root shows no page.
        Click(pane, pane.Tree().getRootItem());
        EXPECT_EQ(pane.ShownPage(), nullptr);
        EXPECT_EQ(pane.getWindowText(), QStringLiteral("设备配置"));
        EXPECT_FALSE(Enabled(pane, CDevConfigPane::kDelete));
    });
    // Reads the server and its two channels together, to show that host and user were passed down
    // while the names stayed separate.
    EXPECT_EQ(Sql("SELECT [ID], [Name], [HostType], [Host], [User] FROM [Device] WHERE [ID] <= 1030 ORDER BY [ID];"),
              (std::vector<std::string>{"1010|Front|2|front.example|root", "1020|Front Channel 1|2|front.example|root",
                                        "1030|Back Channel 1|2|front.example|root"}));
    // The frame's tree has followed the rename. Its channels show their id in brackets and its
    // servers do not.
    EXPECT_EQ(Items(m_tree, m_tree.DvsRoot()), (std::vector<std::string>{"Front", " Front Channel 1 (1020)",
                                                                         " Back Channel 1 (1030)", "Back",
                                                                         " Back Channel 1 (1050)"}));
    // No change mark may remain on the server after its changes have been stored.
    m_devices->WithDevices([](const auto& map) { EXPECT_EQ(map.at(1010)->GetDeviceRecord().changes, 0u); });
}

TEST_F(RelayhubDevicesTest, TheVideoServerPageCarriesItsHiddenFieldsToItsRowAndItsChannels)
{
    using relayhub::CDVSProperty;
    ASSERT_TRUE(AddDvs(1010, "Front", "10.0.0.1", 2));
    // Sets the forwarding on the server's row alone. The channels keep their own values for now,
    // so the later comparison shows what a Save hands down.
    ASSERT_EQ(tarvo::store::ExecuteSql(m_home.Db(),
                                       "UPDATE [Device] SET [TransType] = 1, [TransSvrHostType] = 2, "
                                       "[TransSvrHost] = 'relay.example', [TransSvrPort] = 8554, [Protocol] = 0, "
                                       "[Describe] = 'gate' WHERE [ID] = 1010",
                                       {}),
              1);
    Load();
    const std::string columns =
        "SELECT [ID], [TransType], [TransSvrHostType], [TransSvrHost], [TransSvrPort], [Protocol], [Describe], [User] "
        "FROM [Device] ORDER BY [ID];";
    RunPane(1010, [&](CDevConfigPane& pane) {
        CDVSProperty& page = pane.DvsPage();
        // The hidden group shows the stored values.
        EXPECT_TRUE(page.isDlgButtonChecked(CDVSProperty::kForwardCheck));
        EXPECT_TRUE(page.isDlgButtonChecked(CDVSProperty::kForwardDomainRadio));
        EXPECT_FALSE(page.isDlgButtonChecked(CDVSProperty::kForwardAddressRadio));
        EXPECT_EQ(page.getDlgItemText(CDVSProperty::kForwardDomainEdit), QStringLiteral("relay.example"));
        EXPECT_TRUE(Enabled(page, CDVSProperty::kForwardDomainEdit));
        EXPECT_FALSE(Enabled(page, CDVSProperty::kForwardAddress));
        EXPECT_EQ(page.getDlgItemText(CDVSProperty::kForwardPortEdit), QStringLiteral("8554"));
        EXPECT_EQ(page.getDlgItemText(CDVSProperty::kDescriptionEdit), QStringLiteral("gate"));
        // Protocol 0 is entry 0 of the transport list, UDP; 1 is TCP.
        EXPECT_EQ(ui::ComboBox(page.getDlgItem(CDVSProperty::kTransportList)).getCurSel(), 0) << "UDP";
        EXPECT_EQ(ui::ComboBox(page.getDlgItem(CDVSProperty::kChannelList)).getCurSel(), 1) << "2 channels";
        EXPECT_FALSE(Enabled(page, CDVSProperty::kChannelList));
        EXPECT_FALSE(Enabled(page, 1));
        // A visible change leaves them as they were, on the server's row and its channels'.
        page.setDlgItemText(CDVSProperty::kUserEdit, QStringLiteral("root"));
        Press(page, 1);
        EXPECT_FALSE(Enabled(page, 1));
        // The Save passes the forwarding fields and the user on to the channels. Protocol and
        // description are not passed on: the server has 0 and "gate", while the channels keep 1
        // and an empty text.
        EXPECT_EQ(Sql(columns), (std::vector<std::string>{"1010|1|2|relay.example|8554|0|gate|root",
                                                          "1020|1|2|relay.example|8554|1||root",
                                                          "1030|1|2|relay.example|8554|1||root"}));
        // Each hidden control enables Save and reaches the device.
        Press(page, CDVSProperty::kForwardAddressRadio);
        EXPECT_TRUE(Enabled(page, 1));
        EXPECT_TRUE(Enabled(page, CDVSProperty::kForwardAddress));
        EXPECT_FALSE(Enabled(page, CDVSProperty::kForwardDomainEdit));
        ui::IpAddressCtrl(page.getDlgItem(CDVSProperty::kForwardAddress)).setAddress(0x0A010203);
        page.setDlgItemText(CDVSProperty::kForwardPortEdit, QStringLiteral("600"));
        page.setDlgItemText(CDVSProperty::kDescriptionEdit, QStringLiteral("west gate"));
        Choose(page, CDVSProperty::kTransportList, 1);
        Press(page, CDVSProperty::kForwardCheck);
        EXPECT_FALSE(Enabled(page, CDVSProperty::kForwardAddress));
        EXPECT_FALSE(Enabled(page, CDVSProperty::kForwardPortEdit));
        Press(page, 1);
        EXPECT_FALSE(Enabled(page, 1));
        // A forwarding port out of range stops the Save with the range prompt.
        MessageBoxScript boxes;
        // The forwarding port may be 0, so its range starts there, while the add dialog's port
        // starts at 1.
        boxes.expect(RangePrompt(0, 65535));
        page.setDlgItemText(CDVSProperty::kForwardPortEdit, QStringLiteral("65536"));
        // Typed together with the bad port to show that a refused Save stores none of the page:
        // the row below still says "west gate".
        page.setDlgItemText(CDVSProperty::kDescriptionEdit, QStringLiteral("lost"));
        Press(page, 1);
        EXPECT_TRUE(Enabled(page, 1));
    });
    EXPECT_EQ(Sql(columns), (std::vector<std::string>{"1010|0|1|10.1.2.3|600|1|west gate|root",
                                                      "1020|0|1|10.1.2.3|600|1||root",
                                                      "1030|0|1|10.1.2.3|600|1||root"}));
    // Loaded again, the channels answer the server's stored forwarding.
    relayhub::RelayDeviceList::Services services;
    // A second list on the same database, without a tree, reads the rows from scratch. What it
    // answers cannot come from the objects the pane has changed.
    services.conn = m_home.Db();
    services.log = m_log.get();
    relayhub::RelayDeviceList again(services);
    ASSERT_EQ(again.LoadDevices(), 1);
    again.WithDevices([](const auto& map) {
        // One server and one of its channels, which must give the same forwarding.
        for (const int32_t id : {1010, 1020}) {
            const relayhub::CIDevice& d = *map.at(id);
            EXPECT_EQ(d.GetTransType(), 0) << id;
            EXPECT_EQ(d.GetTransSvrHost(), "10.1.2.3") << id;
            EXPECT_EQ(d.GetTransSvrPort(), 600) << id;
        }
        EXPECT_EQ(map.at(1010)->GetDescribe(), "west gate");
    });
}

// Texts longer than what the pages let an operator type (a name of 31,
// a domain or description of 127 characters) load whole and a Save of
// another field writes them back whole.
TEST_F(RelayhubDevicesTest, LongStoredTextsSurviveALoadAndASaveWhole)
{
    using relayhub::CChannelProperty;
    using relayhub::CDVSProperty;
    ASSERT_TRUE(AddDvs(1010, "Front", "10.0.0.1", 1));
    // 40 characters, more than the 31 that can be typed; the domains are 208 long and the
    // description 300, against a limit of 127.
    const std::string name(40, 'n');
    const std::string domain = std::string(200, 'd') + ".example";
    const std::string forward = std::string(200, 'f') + ".example";
    const std::string description(300, 'w');
    // The statement changes two rows, the server and its channel, and still returns 1: the value
    // reports success and not a number of rows.
    ASSERT_EQ(tarvo::store::ExecuteSql(m_home.Db(),
                                       "UPDATE [Device] SET [Name] = ?, [HostType] = 2, [Host] = ?, [TransType] = 1, "
                                       "[TransSvrHostType] = 2, [TransSvrHost] = ?, [Describe] = ? WHERE [ID] IN (1010, 1020)",
                                       {name, domain, forward, description}),
              1);
    Load();
    const std::string columns = "SELECT [ID], [Name], [Host], [TransSvrHost], [Describe], [User] FROM [Device] "
                                "ORDER BY [ID];";
    // Builds the expected line in the order of the selected columns, so a text cut short anywhere
    // shows up as a difference.
    const auto row = [&](int id, const std::string& user) {
        return std::to_string(id) + "|" + name + "|" + domain + "|" + forward + "|" + description + "|" + user;
    };
    RunPane(1010, [&](CDevConfigPane& pane) {
        CDVSProperty& page = pane.DvsPage();
        EXPECT_EQ(page.getDlgItemText(CDVSProperty::kNameEdit).toStdString(), name);
        EXPECT_EQ(page.getDlgItemText(CDVSProperty::kDomainEdit).toStdString(), domain);
        EXPECT_EQ(page.getDlgItemText(CDVSProperty::kForwardDomainEdit).toStdString(), forward);
        EXPECT_EQ(page.getDlgItemText(CDVSProperty::kDescriptionEdit).toStdString(), description);
        // Changes a short field only, so the long ones go back to the database just as the page
        // loaded them.
        page.setDlgItemText(CDVSProperty::kUserEdit, QStringLiteral("root"));
        Press(page, 1);
        EXPECT_FALSE(Enabled(page, 1));
    });
    EXPECT_EQ(Sql(columns)[0], row(1010, "root"));
    RunPane(1020, [&](CDevConfigPane& pane) {
        CChannelProperty& page = pane.ChannelPage();
        EXPECT_EQ(page.getDlgItemText(CChannelProperty::kDescriptionEdit).toStdString(), description);
        // A choice in a list is enough to enable Save, and the name and description on the page
        // stay untouched.
        Choose(page, CChannelProperty::kLiveStreamList, 1);
        Press(page, 1);
        EXPECT_FALSE(Enabled(page, 1));
    });
    const std::vector<std::string> rows = Sql("SELECT [Name], [Describe] FROM [Device] WHERE [ID] = 1020;");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0], name + "|" + description);
}

TEST_F(RelayhubDevicesTest, TheChannelPageCarriesItsLinkagesScheduleAndStreamsThroughASave)
{
    using relayhub::CChannelProperty;
    ASSERT_TRUE(AddDvs(1010, "Front", "10.0.0.1", 2));
    // The second channel has a linkage that the page does not offer.
    ASSERT_EQ(tarvo::store::ExecuteSql(m_home.Db(),
                                       "UPDATE [Device] SET [PlayStreamMode] = 1, [RecStreamMode] = 0, [Protocol] = 1, "
                                       "[Describe] = 'door', [TriggerID_md] = 0, [TriggerID_input] = 0, "
                                       "[RecScheduleID] = 0 WHERE [ID] = 1020",
                                       {}),
              1);
    // The values 5, 6 and 7 have no entry in the page's lists, unlike the zeros of channel 1020.
    ASSERT_EQ(tarvo::store::ExecuteSql(m_home.Db(),
                                       "UPDATE [Device] SET [PlayStreamMode] = 0, [RecStreamMode] = 1, [Protocol] = 0, "
                                       "[TriggerID_md] = 5, [TriggerID_input] = 6, [RecScheduleID] = 7 "
                                       "WHERE [ID] = 1030",
                                       {}),
              1);
    Load();
    const std::string columns =
        "SELECT [ID], [Name], [TriggerID_md], [TriggerID_input], [RecScheduleID], [PlayStreamMode], [RecStreamMode], "
        "[Protocol], [Describe] FROM [Device] WHERE [Type] = 2 ORDER BY [ID];";
    RunPane(1020, [&](CDevConfigPane& pane) {
        CChannelProperty& page = pane.ChannelPage();
        ASSERT_EQ(pane.ShownPage(), &page);
        // Gives the text of the chosen entry, or "-" when nothing is selected, so a value without
        // an entry can be told from a wrong one.
        const auto chosen = [&](int id) {
            const ui::ComboBox list(page.getDlgItem(id));
            return list.getCurSel() < 0 ? std::string("-") : list.getLBText(list.getCurSel()).toStdString();
        };
        // Always in the same order: motion linkage, alarm linkage, schedule, live stream,
        // recording stream, transport.
        const auto lists = [&] {
            std::vector<std::string> out;
            for (const int id : {CChannelProperty::kMotionLinkageList, CChannelProperty::kAlarmLinkageList,
                                 CChannelProperty::kScheduleList, CChannelProperty::kLiveStreamList,
                                 CChannelProperty::kRecordStreamList, CChannelProperty::kTransportList})
                out.push_back(chosen(id));
            return out;
        };
        // The zeros select the prompting entries, live stream 1 is the sub stream, recording
        // stream 0 the main stream and protocol 1 RTSP-TCP.
        EXPECT_EQ(lists(), (std::vector<std::string>{"选择联动", "选择联动", "选择时间表", "次码流", "主码流",
                                                     "RTSP-TCP"}));
        EXPECT_EQ(page.getDlgItemText(CChannelProperty::kDescriptionEdit), QStringLiteral("door"));
        EXPECT_FALSE(Enabled(page, 1));
        page.setDlgItemText(CChannelProperty::kNameEdit, QStringLiteral("Porch"));
        // Saves the name on its own first, so that the next check of Save belongs to the list
        // choice alone.
        Press(page, 1);
        // A choice enables Save and is stored.
        Choose(page, CChannelProperty::kRecordStreamList, 1);
        EXPECT_TRUE(Enabled(page, 1));
        Press(page, 1);
        EXPECT_FALSE(Enabled(page, 1));

        // Values that no entry offers stay as they are.
        Click(pane, ItemOf(pane.Tree(), "Front Channel 2", pane.Tree().getRootItem()));
        ASSERT_EQ(pane.ShownPage(), &page);
        // The first three lists have no selection for 5, 6 and 7. The other three show the
        // opposite choices of channel 1020, so nothing is left over from the page's previous
        // channel.
        EXPECT_EQ(lists(), (std::vector<std::string>{"-", "-", "-", "主码流", "次码流", "RTSP-UDP"}));
        EXPECT_EQ(page.getDlgItemText(CChannelProperty::kDescriptionEdit), QString());
        page.setDlgItemText(CChannelProperty::kDescriptionEdit, QStringLiteral("yard"));
        // Saving while three lists have no selection must not write 0 or -1 over the stored
        // numbers; the row and the device are both checked for 5, 6 and 7 afterwards.
        Press(page, 1);
        EXPECT_FALSE(Enabled(page, 1));
    });
    EXPECT_EQ(Sql(columns), (std::vector<std::string>{"1020|Porch|0|0|0|1|1|1|door",
                                                      "1030|Front Channel 2|5|6|7|0|1|0|yard"}));
    // The device in memory must agree with its row: trigger 0 is the motion linkage and trigger 1
    // the input linkage.
    m_devices->WithDevices([](const auto& map) {
        const relayhub::CIDevice& d = *map.at(1030);
        EXPECT_EQ(d.GetTrigger(0), 5);
        EXPECT_EQ(d.GetTrigger(1), 6);
        EXPECT_EQ(d.GetRecScheduleID(), 7);
    });
}

TEST_F(RelayhubDevicesTest, TheCameraPageKeepsTheForwardingAddressOfARelayedCamera)
{
    using relayhub::CIPCamProperty;
    ASSERT_TRUE(m_home.AddCamera(1010, "cam", "10.0.0.3", 554));
    ASSERT_TRUE(m_home.AddCamera(1020, "far", "10.0.0.4", 554));
    // One camera forwards by address and the other, below, has a domain as its forwarding host, so
    // both forms pass through the same page.
    ASSERT_EQ(tarvo::store::ExecuteSql(m_home.Db(),
                                       "UPDATE [Device] SET [TransType] = 1, [TransSvrHost] = '10.9.9.9', "
                                       "[TransSvrPort] = 554 WHERE [ID] = 1010",
                                       {}),
              1);
    ASSERT_EQ(tarvo::store::ExecuteSql(m_home.Db(),
                                       "UPDATE [Device] SET [TransSvrHostType] = 2, [TransSvrHost] = 'relay.example' "
                                       "WHERE [ID] = 1020",
                                       {}),
              1);
    Load();
    RunPane(1010, [&](CDevConfigPane& pane) {
        CIPCamProperty& page = pane.CameraPage();
        uint32_t forwardAddress = 0;
        ui::IpAddressCtrl(page.getDlgItem(CIPCamProperty::kForwardAddress)).getAddress(forwardAddress);
        EXPECT_EQ(forwardAddress, 0x0A090909u);
        page.setDlgItemText(CIPCamProperty::kNameEdit, QStringLiteral("gate"));
        Press(page, 1);
        EXPECT_FALSE(Enabled(page, 1));
        // Emptying the hidden forwarding port prompts at once, as the RTSP port does.
        {
            MessageBoxScript boxes;
            // The box comes from the change of text itself and not from Save, so it is expected
            // before the field is emptied. The emptied port is never saved, because the test moves
            // on to another device.
            boxes.expect(QStringLiteral("请输入一个整数。"));
            page.setDlgItemText(CIPCamProperty::kForwardPortEdit, QString());
        }
        Click(pane, ItemOf(pane.Tree(), "far", pane.Tree().getRootItem()));
        // The page is shared by the cameras, so it must now show the second camera's domain.
        EXPECT_EQ(page.getDlgItemText(CIPCamProperty::kForwardDomainEdit), QStringLiteral("relay.example"));
        page.setDlgItemText(CIPCamProperty::kUserEdit, QStringLiteral("root"));
        Press(page, 1);
        EXPECT_FALSE(Enabled(page, 1));
    });
    // A Save of name or user leaves the forwarding type, host type and host of both cameras as
    // they were.
    EXPECT_EQ(Sql("SELECT [ID], [Name], [User], [TransType], [TransSvrHostType], [TransSvrHost] FROM [Device] "
                  "ORDER BY [ID];"),
              (std::vector<std::string>{"1010|gate|admin|1|1|10.9.9.9", "1020|far|root|0|2|relay.example"}));
    m_devices->WithDevices([](const auto& map) {
        EXPECT_EQ(map.at(1010)->GetTransSvrHost(), "10.9.9.9");
        EXPECT_EQ(map.at(1020)->GetTransSvrHostType(), 2);
    });
}

TEST_F(RelayhubDevicesTest, TheCameraPagePromptsForAnEmptiedPortAndEscapeClosesTheConfiguration)
{
    ASSERT_TRUE(m_home.AddCamera(1010, "cam", "10.0.0.3", 554));
    Load();
    DialogScript script;
    // Built by hand because the result of doModal is what counts here; RunPane would end the
    // dialog with IDCANCEL in any case.
    CDevConfigPane pane(m_parent.handle(), *m_devices, 1010, {"tvkor", "tvkor"});
    script.onOpen(CDevConfigPane::kTemplateId, [&](ui::Dialog&) {
        // Emptying the camera's port prompts at once.
        {
            MessageBoxScript boxes;
            boxes.expect(QStringLiteral("请输入一个整数。"));
            pane.CameraPage().setDlgItemText(relayhub::CIPCamProperty::kPortEdit, QString());
        }
        // The key goes to an edit on the page, a child window of the pane, so Escape has to find
        // its way from there to the dialog around it.
        ui::testing::Input::key(pane.CameraPage().getDlgItem(relayhub::CIPCamProperty::kNameEdit), Qt::Key_Escape);
        // If Escape does nothing for 10 seconds, the pane is closed with IDOK. The test then fails
        // on the result and does not hang.
        if (!ui::testing::pumpUntil([&] { return pane.hasEnded(); }, 10000))
            pane.endDialog(ui::IDOK);
    });
    EXPECT_EQ(pane.doModal(), ui::IDCANCEL);
}

TEST_F(RelayhubDevicesTest, DeleteAndDeleteAllReachTheDatabaseAndBothTrees)
{
    ASSERT_TRUE(AddDvs(1010, "Front", "10.0.0.1", 2));
    ASSERT_TRUE(m_home.AddCamera(1040, "cam", "10.0.0.3", 554));
    ASSERT_TRUE(m_home.AddCamera(1050, "gate", "10.0.0.4", 554));
    Load();
    RunPane(1010, [&](CDevConfigPane& pane) {
        {
            MessageBoxScript boxes;
            // The question is answered with Cancel first and with OK the second time. The server
            // must still be selected in between for the second press to work.
            boxes.expect(Text(257), ui::IDCANCEL);
            Press(pane, CDevConfigPane::kDelete);
            boxes.expect(Text(257), ui::IDOK);
            Press(pane, CDevConfigPane::kDelete);
        }
        // The server's channels are gone with it, so the first root has nothing left below it.
        EXPECT_TRUE(Items(pane.Tree(), pane.Tree().getRootItem()).empty());
        EXPECT_FALSE(Enabled(pane, CDevConfigPane::kDelete));
        EXPECT_EQ(pane.ShownPage(), nullptr);
        MessageBoxScript boxes;
        boxes.expect(Text(292), ui::IDOK);
        // Takes the two remaining cameras. With the list empty, the button itself goes off.
        Press(pane, CDevConfigPane::kDeleteAll);
        EXPECT_FALSE(Enabled(pane, CDevConfigPane::kDeleteAll));
        // The camera root is the sibling after the DVS root.
        EXPECT_TRUE(Items(pane.Tree(), pane.Tree().getNextSiblingItem(pane.Tree().getRootItem())).empty());
        // Adding still works.
        DialogScript script;
        script.onOpen(CAddDev::kTemplateId, [&](ui::Dialog& d) {
            Entry e;
            e.name = QStringLiteral("again");
            Fill(d, e);
            Press(d, ui::IDOK);
        });
        Press(pane, CDevConfigPane::kAdd);
    });
    EXPECT_EQ(Sql("SELECT [Name] FROM [Device];"), std::vector<std::string>{"again"});
    EXPECT_TRUE(Items(m_tree, m_tree.DvsRoot()).empty());
    // Deleting gives no numbers back: the last device loaded was 1050, so the new one becomes 1060
    // although the list was empty.
    EXPECT_EQ(Items(m_tree, m_tree.CameraRoot()), std::vector<std::string>{"again (1060)"});
    EXPECT_EQ(m_devices->Count(), 1u);
}

TEST_F(RelayhubDevicesTest, AddingBeyondTwoHundredEntriesIsRefused)
{
    // 40 DVS with 4 channels each and one camera: 201 entries.
    for (int i = 0; i < 40; ++i)
        ASSERT_TRUE(AddDvs(2000 + 50 * i, "dvs" + std::to_string(i), "10.1.0." + std::to_string(i), 4));
    // The servers' ids run from 2000 in steps of 50, each using five numbers (2000 to 2040 for the
    // first), so they end at 3990 and stay clear of 9000.
    ASSERT_TRUE(m_home.AddCamera(9000, "cam", "10.0.0.3", 554));
    Load();
    // The limit counts channels as entries: 40 servers with 4 channels each are 200, and the
    // camera makes 201.
    ASSERT_EQ(m_devices->Count(), 201u);
    RunPane(0, [&](CDevConfigPane& pane) {
        DialogScript script;
        script.onOpen(CAddDev::kTemplateId, [&](ui::Dialog& d) {
            Entry e;
            e.name = QStringLiteral("one more");
            // The entry itself is valid, so message 328 can come only from the number of entries.
            Fill(d, e);
            Press(d, ui::IDOK);
        });
        MessageBoxScript boxes;
        boxes.expect(Text(328));
        Press(pane, CDevConfigPane::kAdd);
    });
    EXPECT_EQ(m_devices->Count(), 201u);
    EXPECT_EQ(DeviceRows(), 201);
}

TEST_F(RelayhubDevicesTest, TheFrameTreeOffersItsMenuByKindAndSorts)
{
    ASSERT_TRUE(AddDvs(1010, "Front", "10.0.0.1", 2));
    ASSERT_TRUE(m_home.AddCamera(1040, "cam", "192.168.1.10", 554));
    ASSERT_TRUE(m_home.AddCamera(1050, "gate", "192.168.1.2", 554));
    ASSERT_TRUE(m_home.AddCamera(1060, "aisle", "10.0.0.5", 554));
    Load();
    // Opens the menu at the item through mouse input. MenuTree records the entries and closes the
    // menu, so the next click can follow directly.
    const auto rightClick = [&](ui::TreeItem item) {
        ui::Rect r;
        ASSERT_TRUE(m_tree.getItemRect(item, r, true));
        ui::testing::Input::click(m_tree.handle(), ui::Point{r.left + r.width() / 2, r.top + r.height() / 2},
                                  Qt::RightButton);
    };
    rightClick(m_tree.DvsRoot());
    rightClick(m_tree.FindDeviceItem(1010));
    rightClick(m_tree.FindDeviceItem(1020));
    rightClick(m_tree.FindDeviceItem(1040));
    // The camera is clicked a second time without the right to configure; the last menu must
    // differ from the one before in that command alone.
    m_mayConfigure = false;
    rightClick(m_tree.FindDeviceItem(1040));
    ASSERT_EQ(m_tree.menus.size(), 5u);
    // The menu grows with the kind of item: a root offers sorting and configuration (32884), a
    // server also its web page (32904), and a channel or camera also playback (32985) and copying
    // the URL (32997).
    EXPECT_EQ(m_tree.menus[0], (std::vector<std::string>{"sort", "-", "32884"}));
    EXPECT_EQ(m_tree.menus[1], (std::vector<std::string>{"sort", "-", "32884", "-", "32904"}));
    // Without a relay URL (no address to listen on) there is nothing to copy.
    const std::vector<std::string> full{"sort", "-", "32884", "-", "32904", "-", "32985", "-", "32997 grey"};
    EXPECT_EQ(m_tree.menus[2], full);
    EXPECT_EQ(m_tree.menus[3], full);
    EXPECT_EQ(m_tree.menus[4],
              (std::vector<std::string>{"sort", "-", "32884 grey", "-", "32904", "-", "32985", "-", "32997 grey"}));

    // Sorting works on the branch of the clicked item, so the item is set first. A root and a
    // camera below it lead to the same branch.
    m_tree.SetClickedItem(m_tree.CameraRoot());
    m_tree.SortByAddress();
    EXPECT_EQ(Items(m_tree, m_tree.CameraRoot()),
              (std::vector<std::string>{"aisle (1060)", "gate (1050)", "cam (1040)"}));
    m_tree.SetClickedItem(m_tree.FindDeviceItem(1050));
    m_tree.SortByName();
    EXPECT_EQ(Items(m_tree, m_tree.CameraRoot()),
              (std::vector<std::string>{"aisle (1060)", "cam (1040)", "gate (1050)"}));

    // With one, a camera's or channel's URL goes to the clipboard.
    CDragTreeCtrl::Services services = m_tree.GetServices();
    // Changes one entry in a copy of the present services and hands the copy back, so the device
    // list, the frame and the configuration check stay connected.
    services.relayUrl = [](int32_t id) { return QStringLiteral("rtsp://192.0.2.1:8554/%1").arg(id); };
    m_tree.SetServices(services);
    rightClick(m_tree.FindDeviceItem(1020));
    // Copying is no longer grey, while configuration still is, since m_mayConfigure was not set
    // back.
    EXPECT_EQ(m_tree.menus.back(), (std::vector<std::string>{"sort", "-", "32884 grey", "-", "32904", "-", "32985",
                                                             "-", "32997"}));
    for (const int32_t id : {1020, 1040}) {
        m_tree.SetClickedItem(m_tree.FindDeviceItem(id));
        m_tree.OnCopyRelayUrl();
        EXPECT_EQ(ui::getClipboardText(), u"rtsp://192.0.2.1:8554/" + QString::number(id).toStdU16String());
    }

    // The configuration command goes to the frame with the device.
    m_tree.SetClickedItem(m_tree.FindDeviceItem(1020));
    m_tree.OnConfigure();
    // The request may reach the parent through the message queue, so the test lets messages run
    // until it is there.
    EXPECT_TRUE(ui::testing::pumpUntil([&] { return !m_parent.configured.empty(); }));
    EXPECT_EQ(m_parent.configured, std::vector<int32_t>{1020});
}

TEST_F(RelayhubDevicesTest, WebPagesOpenOnlyForAValidHostAndReachabilityMarksLiveDevices)
{
    ASSERT_TRUE(AddDvs(1010, "Front", "10.0.0.1", 2));
    ASSERT_TRUE(m_home.AddCamera(1040, "cam", "10.0.0.2", 2080));
    // Written directly to the database because the dialogs would refuse the blank in this domain.
    ASSERT_TRUE(tarvo::store::ExecuteSql(m_home.Db(),
                                         "INSERT INTO [Device] ([ID], [Type], [ParentID], [ChannelNum], "
                                         "[ChannelCount], [HostType], [Host], [Protocol], [HttpPort], [RtspPort], "
                                         "[Name]) VALUES (1050, 3, 0, 0, 0, 2, 'a b', 1, 80, 554, 'odd')") == 1);
    Load();
    // A channel opens the page of its server's host. The camera's URL has HTTP port 80, not its
    // RTSP port 2080, and the host "a b" must open nothing, hence two URLs for three calls.
    for (const int32_t id : {1020, 1040, 1050}) {
        m_tree.SetClickedItem(m_tree.FindDeviceItem(id));
        m_tree.OnOpenWebPage();
    }
    EXPECT_EQ(m_opened, (std::vector<std::string>{"http://10.0.0.1:80", "http://10.0.0.2:80"}));

    // States come from another thread; a DVS marks its channels.
    std::thread([&] {
        // Joining the thread makes sure all three states have been handed over before the GUI
        // thread looks. Id 4242 belongs to no device and must do no harm.
        m_tree.SetDeviceState(1010, 1);
        m_tree.SetDeviceState(1040, 0);
        m_tree.SetDeviceState(4242, 1);
    }).join();
    const auto image = [&](int32_t id) {
        int normal = -1, selected = -1;
        m_tree.getItemImage(m_tree.FindDeviceItem(id), normal, selected);
        return normal;
    };
    // The marks are set later on the GUI thread, so the test waits for the camera's, which was
    // reported after the server's.
    EXPECT_TRUE(ui::testing::pumpUntil([&] { return image(1040) == CDragTreeCtrl::kImageOffline; }));
    // State 1 was reported for the server 1010; it shows on both channels, while the server keeps
    // its own picture.
    EXPECT_EQ(image(1020), CDragTreeCtrl::kImageOnline);
    EXPECT_EQ(image(1030), CDragTreeCtrl::kImageOnline);
    EXPECT_EQ(image(1010), CDragTreeCtrl::kImageDvs);
    // A device deleted before its state arrives is skipped.
    m_tree.SetDeviceState(1040, 1);
    // Deletes the camera before any message runs, so its state is still on the way when the item
    // disappears.
    ASSERT_EQ(m_devices->DeleteDevice(1040, true), 1);
    // The condition never becomes true, so this simply runs the event loop for 200 milliseconds,
    // time for the late state to be handled.
    ui::testing::pumpUntil([] { return false; }, 200);
    EXPECT_EQ(m_tree.FindDeviceItem(1040), 0u);
}

TEST_F(RelayhubDevicesTest, PlaybackHandsTheItemNameToThePlayerAsOneArgument)
{
    // A stand-in player that writes its arguments, one a line.
    const fs::path dir = m_home.Home() / "bin";
    fs::create_directories(dir);
    const fs::path args = m_home.Home() / "player-args.txt";
    {
        std::ofstream script(dir / "rewind2");
        // Writes one argument per line into a temporary file and then renames it. The rename
        // appears in one step, so whoever waits for the final name cannot read a half-written
        // file.
        script << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << args.string() << ".tmp'\nmv '" << args.string()
               << ".tmp' '" << args.string() << "'\n";
    }
    // The program can be started only with the execute right, which a newly written file does not
    // have.
    fs::permissions(dir / "rewind2", fs::perms::owner_all);
    {
        // The inner block closes the file, so its contents are on disk before the starter is given
        // its path.
        std::ofstream ini(m_home.Home() / "replay.ini");
        ini << "[Replay]\napp name=rewind2\nwindow text=No Such Player\n";
    }
    sharedwindows::ProgramStarter::Options options;
    options.programDir = dir;
    options.configIni = m_home.Home() / "replay.ini";
    options.executables = {"rewind2"};
    // Has to happen before Load, which copies the pointer into the tree's services.
    m_starter = std::make_unique<sharedwindows::ProgramStarter>(options);
    // Blanks, an ampersand and a hyphen in the name would come apart or change their meaning if
    // the name went through a shell.
    ASSERT_TRUE(AddDvs(1010, "Front & back-1", "10.0.0.1", 2));
    Load();
    m_tree.SetClickedItem(m_tree.FindDeviceItem(1010));  // a DVS starts nothing
    m_tree.OnStartReplay();
    // 1030 is the second channel, so the name handed over ends in "Channel 2".
    m_tree.SetClickedItem(m_tree.FindDeviceItem(1030));
    m_tree.OnStartReplay();
    // The player is a separate process, so its file appears some time after the call.
    ASSERT_TRUE(tarvo::testsupport::WaitFor([&] { return fs::exists(args); }, 60000));
    std::ifstream in(args);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    // One line means one argument. A name split at its blanks would give several lines, and the id
    // shown in the tree must not be part of it.
    EXPECT_EQ(lines, std::vector<std::string>{"-Soft-Front & back-1 Channel 2"});
}

TEST_F(RelayhubDevicesTest, TheVideoPaneFillsItselfAndFollowsTheLanguage)
{
    relayhub::CVideoPane pane;
    ASSERT_TRUE(pane.Create(m_parent.handle()));
    ui::ListCtrl& list = pane.List();
    ASSERT_EQ(list.getColumnCount(), 3);
    // The widths are written out again so that a change in the pane is noticed; the header ids, by
    // contrast, are taken from the class.
    const int widths[] = {400, 100, 120};
    for (int column = 0; column < 3; ++column) {
        EXPECT_EQ(list.getColumnText(column), Text(relayhub::CVideoPane::kColumnTexts[column]));
        EXPECT_EQ(list.getColumnWidth(column), widths[column]);
    }
    // Compares with a literal as well, because the loop above would pass if both sides lacked
    // their translation in the same way.
    EXPECT_EQ(list.getColumnText(0), QStringLiteral("设备名称(地址)"));
    // The state images set the rows' height: three 1 x 20 slices of icons
    // 226, 192 and 320, none of them blank (every icon file is there).
    const ui::ImageList rows = list.getImageList(ui::LVSIL_STATE);
    ASSERT_EQ(rows.getImageCount(), 3);
    for (int i = 0; i < 3; ++i) {
        const QImage slice = rows.image(i);
        EXPECT_EQ(slice.size(), QSize(1, 20)) << i;
        bool drawn = false;
        // A slice is one pixel wide, so column 0 is the whole picture. A missing icon file gives
        // fully transparent pixels, and one visible pixel proves that the file was found.
        for (int y = 0; y < slice.height(); ++y)
            drawn = drawn || qAlpha(slice.pixel(0, y)) != 0;
        EXPECT_TRUE(drawn) << "icon " << relayhub::CVideoPane::kRowIcons[i];
    }
    pane.AddSource(1011, QStringLiteral("cam  (10.0.0.1)"), Text(283));
    // The count finds its row by the id 1011 given to AddSource just before.
    pane.SetViewerCount(1011, 3);
    // Two sizes that differ in both directions, so the list has to follow a change and cannot pass
    // by its first layout.
    for (const ui::Size size : {ui::Size{500, 300}, ui::Size{800, 420}}) {
        pane.moveWindow(0, 0, size.cx, size.cy);
        const QSize shown = pane.control(relayhub::CVideoPane::kList)->size();
        EXPECT_EQ(shown.width(), size.cx);
        EXPECT_EQ(shown.height(), size.cy);
    }
    // 1033 is English and 2052 simplified Chinese. The headers change only when the pane is told
    // to translate itself again.
    ASSERT_TRUE(CLanguage2::instance()->SetLang(1033));
    pane.RetranslateTexts();
    EXPECT_EQ(list.getColumnText(0), QStringLiteral("Device (address)"));
    EXPECT_EQ(list.getColumnText(2), QStringLiteral("Viewers"));
    // Row texts are stored as they were when the source was added, so the stream keeps its Chinese
    // text while the headers turn English.
    EXPECT_EQ(list.getItemText(0, 1), QStringLiteral("次码流"));
    EXPECT_EQ(list.getItemText(0, 2), QStringLiteral("3"));
    CLanguage2::instance()->SetLang(2052);
    // The pane is a child of m_parent, so it goes before TearDown destroys the parent.
    pane.destroyWindow();
}

TEST_F(RelayhubDevicesTest, TheServerSettingsCheckTheirFieldsAndWriteTheAutostartEntryOnOk)
{
    using relayhub::CServerConfig;
    const auto previous = tarvo::net::SetLocalIPv4AddressSource([] {
        return std::vector<tarvo::net::LocalIPv4Address>{{"lo", 0x7F000001, true}, {"eth0", 0xC0A80105, false}};
    });
    const fs::path entry = m_home.Home() / "config" / "autostart" / "Relaihub.desktop";
    // Sets the members before doModal shows them and returns the dialog afterwards, so a test can
    // read what OK stored in them.
    const auto run = [&](const QString& address, const std::function<void(ui::Dialog&)>& step) {
        DialogScript script;
        script.onOpen(CServerConfig::kTemplateId, step);
        auto dlg = std::make_unique<CServerConfig>(m_parent.handle());
        dlg->m_listenIP = address;
        dlg->m_rtspPort = 554;
        dlg->m_transPerChannel = 8;
        dlg->doModal();
        return dlg;
    };
    // Ports: only 554 and 2000-65535; letters and 51 are undone while typed.
    // Viewers per source: 0 to 50.
    auto dlg = run(QStringLiteral("192.168.1.5"), [&](ui::Dialog& d) {
        EXPECT_EQ(d.control<QComboBox>(CServerConfig::kAddressList)->currentText(), QStringLiteral("192.168.1.5"));
        // An entry with a letter is undone at once: "55a4" falls back to the 554 that was there
        // before.
        d.setDlgItemText(CServerConfig::kPortEdit, QStringLiteral("55a4"));
        EXPECT_EQ(d.getDlgItemText(CServerConfig::kPortEdit), QStringLiteral("554"));
        d.setDlgItemText(CServerConfig::kStreamsEdit, QStringLiteral("8x"));
        EXPECT_EQ(d.getDlgItemText(CServerConfig::kStreamsEdit), QStringLiteral("8"));
        d.setDlgItemText(CServerConfig::kStreamsEdit, QStringLiteral("51"));
        // 51 exceeds the limit of 50 and is undone to the last accepted value, 8, not cut to 50.
        EXPECT_EQ(d.getDlgItemText(CServerConfig::kStreamsEdit), QStringLiteral("8"));
        // 0, no limit (a new database's value), is taken as it stands.
        d.setDlgItemText(CServerConfig::kStreamsEdit, QStringLiteral("0"));
        // updateData(true) takes the fields over with their checks but leaves the dialog open, so
        // several values can be tried in one run.
        EXPECT_TRUE(d.updateData(true));
        d.setDlgItemText(CServerConfig::kStreamsEdit, QStringLiteral("50"));
        // The values next to the allowed ones, and the extremes. Unlike letters, they stay in the
        // field and are refused on OK.
        for (const char* port : {"553", "1999", "0", "65536"}) {
            MessageBoxScript boxes;
            boxes.expect(Text(322));
            d.setDlgItemText(CServerConfig::kPortEdit, QString::fromLatin1(port));
            Press(d, ui::IDOK);
            EXPECT_FALSE(d.hasEnded()) << port;
        }
        // Both ends of the upper range. The loop leaves 65535 in the field, which is the port that
        // OK stores.
        for (const char* port : {"2000", "65535"}) {
            d.setDlgItemText(CServerConfig::kPortEdit, QString::fromLatin1(port));
            EXPECT_TRUE(d.updateData(true));
        }
        d.checkDlgButton(CServerConfig::kAutoStartCheck, true);
        Press(d, ui::IDOK);
        EXPECT_TRUE(d.hasEnded());
    });
    EXPECT_EQ(dlg->m_rtspPort, 65535);
    EXPECT_EQ(dlg->m_transPerChannel, 50);
    EXPECT_EQ(dlg->m_listenIP, QStringLiteral("192.168.1.5"));
    ASSERT_TRUE(fs::exists(entry));
    EXPECT_TRUE(tarvo::store::IsAutoStartSet(CServerConfig::kAutoStartName));

    // A foreign address opens on the first entry, which OK takes; Cancel
    // leaves the entry, OK with the box cleared removes it.
    dlg = run(QStringLiteral("203.0.113.9"), [&](ui::Dialog& d) {
        EXPECT_EQ(d.control<QComboBox>(CServerConfig::kAddressList)->currentText(), QStringLiteral("127.0.0.1"));
        EXPECT_TRUE(d.isDlgButtonChecked(CServerConfig::kAutoStartCheck));
        d.checkDlgButton(CServerConfig::kAutoStartCheck, false);
        // The box is already cleared, so an entry that is still there afterwards shows that Cancel
        // writes nothing.
        Press(d, ui::IDCANCEL);
    });
    EXPECT_TRUE(fs::exists(entry));
    dlg = run(QStringLiteral("203.0.113.9"), [&](ui::Dialog& d) {
        d.checkDlgButton(CServerConfig::kAutoStartCheck, false);
        Press(d, ui::IDOK);
    });
    EXPECT_EQ(dlg->m_listenIP, QStringLiteral("127.0.0.1"));
    EXPECT_FALSE(fs::exists(entry));
    // An entry of another copy of the program counts as off.
    fs::create_directories(entry.parent_path());
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // dialog reads it. Its Exec line names a different program path, which is what makes it count
    // as off.
    std::ofstream(entry) << "[Desktop Entry]\nType=Application\nName=Relaihub\nExec=/opt/other/relayhub\n";
    run(QStringLiteral("127.0.0.1"), [&](ui::Dialog& d) {
        EXPECT_FALSE(d.isDlgButtonChecked(CServerConfig::kAutoStartCheck));
        Press(d, ui::IDCANCEL);
    });
    // Without an address of this computer OK is refused.
    tarvo::net::SetLocalIPv4AddressSource([] { return std::vector<tarvo::net::LocalIPv4Address>{}; });
    run(QStringLiteral("127.0.0.1"), [&](ui::Dialog& d) {
        MessageBoxScript boxes;
        boxes.expect(Text(330));
        Press(d, ui::IDOK);
        EXPECT_FALSE(d.hasEnded());
        // OK has left the dialog open, so Cancel must still end it for doModal to return.
        Press(d, ui::IDCANCEL);
    });
    // Puts the previous source back, so that tests running later in the same process do not see an
    // empty address list.
    tarvo::net::SetLocalIPv4AddressSource(previous);
}

}  // namespace
