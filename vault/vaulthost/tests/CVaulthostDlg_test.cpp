// Vaulthost's dialogs offscreen, running the real record file server on
// 127.0.0.1 over record roots that the recording code fills, with a suite
// home of their own per test; the clients are curl, ffprobe and the device
// library's backup download.

#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <atomic>
#include <fstream>
#include <thread>

#include "ipc/SingleInstance.h"
#include "lang/CLanguage2.h"
#include "net/LocalIPv4Addresses.h"
#include "support/ConnectLoopback.h"
#include "textids/Vaulthost.h"
#include "toolkit/Translate.h"
#include "ui/Menu.h"
#include "ui/Post.h"
#include "ui/TrayIcon.h"
#include "ui/controls/ComboBox.h"
#include "ui/controls/ListCtrl.h"
#include "ui/testing/DialogScript.h"
#include "ui/testing/Input.h"
#include "ui/testing/MessageBoxScript.h"
#include "ui/testing/PumpUntil.h"
#include "vault/vaulthost/CConfigDlg.h"
#include "vault/vaulthost/CVaulthostApp.h"
#include "vault/vaulthost/CVaulthostDlg.h"
#include "vault/vaulthost/tests/VaulthostHome.h"
#include "vault/vaulthost/tests/VaulthostPeers.h"
#include "vault/vaultlib/CVaultlib_i.h"

namespace {

using namespace vaulthost::testing;
using tarvo::net::LocalIPv4Address;
using ui::testing::pumpUntil;

constexpr int kWait_ms = 30000;  // a loaded machine serves late, not never

// What the tests read of one log row: the texts of columns 1 and 2 of the list.
struct Row {
    QString client;
    QString operation;
};

const std::vector<LocalIPv4Address> kLoopbackOnly = {{"lo", 0x7F000001, true}};
// A computer whose network address is 127.0.0.2, which the tests can bind.
const std::vector<LocalIPv4Address> kWithNetwork = {{"lo", 0x7F000001, true}, {"eth0", 0x7F000002, false}};

// The source holds its own copy of the list, so it may outlive the caller's vector. It stays in
// force for the whole process until TearDown puts in an empty source.
void UseLocalAddresses(const std::vector<LocalIPv4Address>& addresses)
{
    tarvo::net::SetLocalIPv4AddressSource([addresses] { return addresses; });
}

class VaulthostDlgTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { CVaulthostApp::LoadResources(); }
    void SetUp() override
    {
        // A fatal failure here keeps the test body from running, while TearDown still runs; it
        // therefore has to cope with a null dlg.
        ASSERT_TRUE(home.Created());
        port = FreePort();
        ASSERT_TRUE(home.SetListen("127.0.0.1", port));
        // Offscreen there is no panel to rely on, so the probe is told there is one. The test of
        // the close box without a tray overrides this before it opens the dialog.
        ui::TrayIcon::setHostProbe([] { return true; });
    }
    void TearDown() override
    {
        // The dialog goes first, while the tray probe and the address source it was opened with
        // are still in place.
        dlg.reset();
        ui::TrayIcon::setHostProbe(nullptr);
        tarvo::net::SetLocalIPv4AddressSource({});
    }

    // Opens the main dialog as the program does, without its modal loop.
    CVaulthostDlg& Open()
    {
        // The new dialog is constructed before the assignment destroys an old one. A test that
        // opens several in turn calls dlg.reset() in between, so that two never live at once.
        dlg = std::make_unique<CVaulthostDlg>();
        // EXPECT, as ASSERT would need a function that returns void.
        EXPECT_TRUE(dlg->createModeless());
        return *dlg;
    }
    std::vector<Row> Rows() const
    {
        // Reads the list widget itself, so a report still queued is not counted.
        const ui::ListCtrl list(dlg->getDlgItem(CVaulthostDlg::kLogList));
        std::vector<Row> rows;
        for (int r = 0; r < list.getItemCount(); ++r)
            rows.push_back({list.getItemText(r, 1), list.getItemText(r, 2)});
        return rows;
    }
    size_t Sessions() const { return dlg->Server().Impl()->SessionCount(); }
    uint16_t Listening() const { return dlg->Server().Impl()->ListenPort(); }
    bool Enabled(int id) const { return dlg->control(id)->isEnabled(); }
    void Click(int id) const { dlg->control<QPushButton>(id)->click(); }
    // Pumps until the log holds `count` rows and the server has no session left.
    bool WaitForRows(size_t count) const
    {
        // At least `count` rows are enough here, so a row too many does not turn into a timeout;
        // callers that need an exact number compare it afterwards. The session count is checked
        // too, because a row can show before the server has let go of its session.
        return pumpUntil([&] { return Rows().size() >= count && Sessions() == 0; }, kWait_ms);
    }
    bool Serves(const std::string& host, int atPort) const
    {
        // Makes a real request, so on a running service it also adds rows to the log. Tests that
        // count rows do not call it.
        return Curl(host, atPort, "action=ipcbaseqry&").find("200 OK") != std::string::npos;
    }

    VaulthostHome home{::testing::UnitTest::GetInstance()->current_test_info()->name()};
    uint16_t port = 0;
    std::unique_ptr<CVaulthostDlg> dlg;
};

// Three kinds of client run one after the other against one dialog. Each must give exactly two
// rows, its operation and then its leave, and must be out of the server before the next one
// starts.
TEST_F(VaulthostDlgTest, EachClientLogsItsRequestAndItsLeaveAndLeavesNoSession)
{
    ASSERT_TRUE(WriteTheRecording(home.Records()));
    ASSERT_TRUE(home.AddDevices({{1000, 1, "cam"}}));
    ASSERT_TRUE(home.SetRecordServerLogin("operator", "s3cret"));
    Open();
    // The service was started by opening the dialog, with no click on the start button.
    EXPECT_FALSE(Enabled(CVaulthostDlg::kStartButton));
    EXPECT_TRUE(Enabled(CVaulthostDlg::kStopButton));

    const std::string clip = (home.Home() / "clip.avi").string();
    const struct {
        const char* client;
        std::function<bool()> run;
        int operation;
    } cases[] = {
        {"curl", [&] { return Curl("127.0.0.1", port, RecordQuery()).find("\"begin\":\"20261214100000\"") != std::string::npos; },
         134},
        {"ffprobe", [&] { return ReplayFrames(port) == 75; }, 141},
        {"backup download", [&] { return Download(port, "operator", "s3cret", clip) == CLIP_DONE; }, 142},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.client);
        // The log keeps the rows of the earlier clients, so each case looks only behind them: the
        // second client starts at row 2, its operation is rows[2] and its leave rows[3].
        const size_t before = Rows().size();
        EXPECT_TRUE(c.run());
        ASSERT_TRUE(WaitForRows(before + 2));
        const std::vector<Row> rows = Rows();
        // The wait is content with more rows than expected; this is what catches a client logged
        // twice. It is fatal because the indexes below rely on the size.
        ASSERT_EQ(rows.size(), before + 2);
        EXPECT_EQ(rows[before].operation, tr(c.operation));
        EXPECT_EQ(rows[before + 1].operation, tr(textids::vaulthost::kLeft));
        for (size_t r = before; r < rows.size(); ++r)
            EXPECT_TRUE(rows[r].client.startsWith(QStringLiteral("127.0.0.1 : "))) << rows[r].client.toStdString();
    }

    // Another login than the one of Data/config.ini is refused.
    EXPECT_EQ(Download(port, "operator", "wrong", (home.Home() / "refused.avi").string()), CLIP_BAD_SOURCE);
    // A refused login must not leave a session behind either. What the log shows for it is not
    // checked here.
    EXPECT_TRUE(pumpUntil([&] { return Sessions() == 0; }, kWait_ms));
}

// The peer sends the start of a request without a line end and then resets the connection. The
// server has to drop the session although it never got a request to report.
TEST_F(VaulthostDlgTest, AConnectionResetBeforeItsRequestIsStillTakenOutOfTheServer)
{
    Open();
    const int fd = tarvo::testsupport::ConnectLoopback(port);
    ASSERT_GE(fd, 0);
    // The session must exist before the reset. Otherwise the count could be 0 below simply because
    // the server had not yet taken the connection, and the test would prove nothing.
    ASSERT_TRUE(pumpUntil([&] { return Sessions() == 1; }, kWait_ms));
    ::send(fd, "GET /manager?action=ipc", 23, MSG_NOSIGNAL);
    // Lingering switched on with a time of 0 makes close drop the connection with a reset instead
    // of the usual orderly end.
    const linger reset{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    ::close(fd);  // RST: the server can no longer read the peer

    EXPECT_TRUE(pumpUntil([&] { return Sessions() == 0; }, kWait_ms));
    // With no request read there is no operation to log, and so no leave row either.
    EXPECT_TRUE(Rows().empty()) << "nothing known to show";
}

// Many requests at once must neither lose an answer nor a row. The 64 clients give 128 rows, which
// stays below the size at which the log is emptied.
TEST_F(VaulthostDlgTest, SixtyFourCurlClientsAtOnceAreAllAnsweredAndLogged)
{
    ASSERT_TRUE(home.AddDevices({{1000, 1, "cam"}}));
    Open();
    constexpr int kClients = 64;
    // Counted separately: `done` rises for a failed answer too, so the wait below ends and the
    // comparison of `answered` reports the failure.
    std::atomic<int> answered{0}, done{0};
    std::vector<std::thread> clients;
    for (int i = 0; i < kClients; ++i)
        clients.emplace_back([&, i] {
            if (Curl("127.0.0.1", port, "action=ipcbaseqry&", nullptr, i).find("\"name\":\"cam\"") != std::string::npos)
                ++answered;
            // Last step of the thread, so once all 64 are counted the joins hardly wait.
            ++done;
        });
    // Rows are added on this thread while the clients run.
    EXPECT_TRUE(pumpUntil([&] { return done == kClients; }, 120000));
    for (auto& t : clients)
        t.join();
    EXPECT_EQ(answered, kClients);
    ASSERT_TRUE(WaitForRows(2 * kClients));
    // Rows of different clients mix in any order, so the kinds are counted instead of compared by
    // place.
    int requests = 0, leaves = 0;
    for (const Row& row : Rows()) {
        requests += row.operation == tr(textids::vaulthost::kSearchFiles);
        leaves += row.operation == tr(textids::vaulthost::kLeft);
    }
    EXPECT_EQ(requests, kClients);
    EXPECT_EQ(leaves, kClients);
}

// The list may hold 201 rows; the next event empties it and then adds its own row. Checked twice,
// with a single event and with a batch that crosses the limit while it is being added.
TEST_F(VaulthostDlgTest, TheEventAfterTwoHundredOneRowsEmptiesTheList)
{
    CVaulthostDlg& d = Open();
    const auto queueEvent = [&](int type) {
        // The session is a made-up pointer used as a key, and the false marks an event, not a
        // leave.
        d.QueueReport({reinterpret_cast<void*>(1), false, type, 0, QStringLiteral("10.0.0.9 : 5000"), {}});
    };
    for (int i = 0; i < 201; ++i)
        queueEvent(i % 5);
    ASSERT_TRUE(pumpUntil([&] { return Rows().size() == 201; }, kWait_ms));
    const std::vector<Row> rows = Rows();
    // Types 0 to 3 have a text each, while type 4 gives a row with an empty operation.
    const QString operations[] = {tr(textids::vaulthost::kSearchFiles), tr(textids::vaulthost::kDownloadFile),
                                  tr(textids::vaulthost::kPlayFile), tr(textids::vaulthost::kClipFile), QString()};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(rows[static_cast<size_t>(i)].operation, operations[i]) << i;
    EXPECT_EQ(rows[0].client, QStringLiteral("10.0.0.9 : 5000"));

    // Event 202: the list is emptied and this row alone remains, so the count falls from 201 to 1.
    queueEvent(3);
    ASSERT_TRUE(pumpUntil([&] { return Rows().size() == 1; }, kWait_ms));
    EXPECT_EQ(Rows()[0].operation, tr(textids::vaulthost::kClipFile));

    // Queued together, 300 events on the one row: the 201st empties the
    // list, and the rows from it on show, 50 of type 0 then 50 of type 1.
    for (int i = 0; i < 300; ++i)
        queueEvent(i < 250 ? 0 : 1);
    // Events 0 to 199 fill the list from 1 row to 201. Event 200 empties it, and events 200 to 299
    // stay: 100 rows, of which 200 to 249 have type 0 and 250 to 299 type 1.
    ASSERT_TRUE(pumpUntil([&] { return Rows().size() == 100; }, kWait_ms));
    const std::vector<Row> last = Rows();
    for (size_t i = 0; i < last.size(); ++i)
        EXPECT_EQ(last[i].operation, tr(i < 50 ? 134 : 135)) << i;
}

// The reports of many sessions that come together reach the log in the
// order each session made them, and each leave row shows the peer that
// its session's event saw.
TEST_F(VaulthostDlgTest, ReportsOfManySessionsAtOnceKeepTheirOrderAndTheirPeers)
{
    CVaulthostDlg& d = Open();
    constexpr int kThreads = 4, kSessionsEach = 24;  // 192 rows: the list is not emptied
    const auto client = [](int thread, int session) {
        return QStringLiteral("10.0.%1.%2 : %3").arg(thread).arg(session).arg(5000 + session);
    };
    std::atomic<int> done{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int s = 0; s < kSessionsEach; ++s) {
                // Not one of the server's sessions: its leave takes nothing out.
                void* session = reinterpret_cast<void*>(static_cast<uintptr_t>(0x1000 * (t + 1) + s));
                // The pointers differ for every session: thread 0 uses 0x1000 to 0x1017, thread 1
                // starts at 0x2000. Were two alike, a leave could be given the other session's
                // peer.
                d.QueueReport({session, false, 0, 0, client(t, s), {}});
                // The leave carries no client text. The dialog has to find the peer under the
                // session pointer, from the event before it.
                d.QueueReport({session, true, 0, 0, {}, {}});
            }
            ++done;
        });
    // Rows are taken on this thread while the threads report.
    EXPECT_TRUE(pumpUntil([&] { return done == kThreads && Rows().size() == kThreads * kSessionsEach * 2; }, kWait_ms));
    for (auto& t : threads)
        t.join();
    const std::vector<Row> rows = Rows();
    ASSERT_EQ(rows.size(), size_t{kThreads * kSessionsEach * 2});
    for (int t = 0; t < kThreads; ++t) {
        // Threads may interleave in the log, but the rows of one thread must keep their order, so
        // each thread's rows are picked out and checked on their own.
        std::vector<Row> mine;
        for (const Row& row : rows)
            if (row.client.startsWith(QStringLiteral("10.0.%1.").arg(t)))
                mine.push_back(row);
        ASSERT_EQ(mine.size(), size_t{kSessionsEach * 2}) << t;
        for (int s = 0; s < kSessionsEach; ++s)
            for (int leave = 0; leave < 2; ++leave) {
                // Session s owns rows 2s and 2s + 1 of its thread: session 3 has its event at 6
                // and its leave at 7.
                const Row& row = mine[static_cast<size_t>(2 * s + leave)];
                EXPECT_EQ(row.client, client(t, s)) << t << " " << s << " " << leave;
                EXPECT_EQ(row.operation, tr(leave ? 138 : 134)) << t << " " << s << " " << leave;
            }
    }
}

// Walks through the dialog's refusals, the storing of a port, and the moment it takes effect:
// saving changes the database at once, while the running service moves only after a stop and a
// start.
TEST_F(VaulthostDlgTest, TheConfigurationStoresANewPortThatServesAfterARestart)
{
    // Must come before Open, which reads the addresses to check the stored one.
    UseLocalAddresses(kWithNetwork);
    Open();
    const uint16_t newPort = FreePort();
    ASSERT_NE(newPort, port);
    ui::testing::DialogScript dialogs;
    ui::testing::MessageBoxScript boxes;
    // Asks for a whole number from 1025 to 65535.
    const QString rangePrompt = QStringLiteral("请输入 1025 到 65535 之间的整数。");
    boxes.expect(rangePrompt);
    boxes.expect(rangePrompt);
    boxes.expect(tr(textids::vaulthost::kSettingsTakeEffectAfterServiceIs));
    // The script is set up before the click, because the configuration dialog is modal and Click
    // comes back only after it has ended. Both refusals and the accepted port are therefore played
    // inside this one opening.
    dialogs.onOpen(CConfigDlg::kTemplateId, [&](ui::Dialog& config) {
        const ui::ComboBox list(config.getDlgItem(1005));
        ASSERT_EQ(list.getCount(), 2);
        EXPECT_EQ(list.getLBText(0), QStringLiteral("127.0.0.2"));  // the network's first
        EXPECT_EQ(list.getCurSel(), 1);                             // the current one
        EXPECT_EQ(config.getDlgItemText(1006), QString::number(port));
        // The nearest values outside the range at either end. Each uses up one of the two range
        // prompts expected above and leaves the dialog open for the next try.
        for (const char* refused : {"1024", "65536"}) {
            config.setDlgItemText(1006, QString::fromLatin1(refused));
            config.control<QPushButton>(ui::IDOK)->click();
            EXPECT_FALSE(config.hasEnded()) << refused;
        }
        config.setDlgItemText(1006, QString::number(newPort));
        config.control<QPushButton>(ui::IDOK)->click();
    });
    Click(CVaulthostDlg::kConfigButton);
    EXPECT_EQ(dialogs.opened().size(), 1u);
    // Stored as address, bar, port. The address was not touched and is written back as it was.
    EXPECT_EQ(home.StoredListen(), "127.0.0.1|" + std::to_string(newPort) + "\n");

    // The running service keeps its port until it starts again.
    EXPECT_TRUE(Serves("127.0.0.1", port));
    EXPECT_FALSE(Serves("127.0.0.1", newPort));
    Click(CVaulthostDlg::kStopButton);
    EXPECT_TRUE(Enabled(CVaulthostDlg::kStartButton));
    // Checked between stop and start, so that the answer on the new port below cannot come from a
    // service that was running all along.
    EXPECT_FALSE(Serves("127.0.0.1", port));
    Click(CVaulthostDlg::kStartButton);
    EXPECT_TRUE(Serves("127.0.0.1", newPort));
    EXPECT_FALSE(Serves("127.0.0.1", port));

    // A changed address is stored with the port.
    ui::testing::MessageBoxScript more;
    more.expect(tr(textids::vaulthost::kSettingsTakeEffectAfterServiceIs));
    dialogs.onOpen(CConfigDlg::kTemplateId, [&](ui::Dialog& config) {
        ui::ComboBox(config.getDlgItem(1005)).setCurSel(0);
        config.control<QPushButton>(ui::IDOK)->click();
    });
    Click(CVaulthostDlg::kConfigButton);
    EXPECT_EQ(home.StoredListen(), "127.0.0.2|" + std::to_string(newPort) + "\n");
}

// Opening the dialog replaces a stored address that is not among the local ones by the first
// choice, network before loopback, listens there, and stores the replacement with the port
// unchanged.
TEST_F(VaulthostDlgTest, AStoredAddressThatIsNotLocalIsRepairedAndWrittenBack)
{
    const struct {
        const char* stored;
        std::vector<LocalIPv4Address> local;
        const char* listening;
    } cases[] = {
        {"198.51.100.7", kWithNetwork, "127.0.0.2"},
        {"", kWithNetwork, "127.0.0.2"},
        {"127.0.0.1", kWithNetwork, "127.0.0.1"},  // local: kept
        {"127.0.0.01", kWithNetwork, "127.0.0.2"},
        {"198.51.100.7", kLoopbackOnly, "127.0.0.1"},
        {"198.51.100.7", {}, "127.0.0.1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        port = FreePort();
        ASSERT_TRUE(home.SetListen(c.stored, port));
        UseLocalAddresses(c.local);
        CVaulthostDlg& d = Open();
        EXPECT_EQ(d.ListenAddress().toStdString(), c.listening);
        EXPECT_EQ(home.StoredListen(), std::string(c.listening) + "|" + std::to_string(port) + "\n");
        EXPECT_TRUE(Serves(c.listening, port));
        // Ends this case's service and dialog before the next case changes the stored address and
        // the address source.
        dlg.reset();
    }
}

// Of 252 devices the list may show the first 200 of types 1 and 3 in ID order.
TEST_F(VaulthostDlgTest, AtMostTwoHundredEncodersAndCamerasGoToTheServer)
{
    std::vector<VaulthostHome::Device> devices;
    for (int i = 1; i <= 250; ++i)
        devices.push_back({i * 10, 1, "encoder " + std::to_string(i)});
    // These two have the lowest IDs, 5 and 6. If the type were not filtered, or filtered only
    // after the cut to 200, they would take places at the head of the list.
    devices.push_back({5, 2, "a channel"});
    devices.push_back({6, 5, "a recorder"});
    ASSERT_TRUE(home.AddDevices(devices));
    Open();
    const std::string reply = Curl("127.0.0.1", port, "action=ipcbaseqry&time=1402025254547");
    size_t rows = 0;
    // Counts the keys with their quotes, so a name that contains the word "channel" is not taken
    // for a row.
    for (size_t at = reply.find("\"chan\""); at != std::string::npos; at = reply.find("\"chan\"", at + 1))
        ++rows;
    EXPECT_EQ(rows, 200u);
    EXPECT_NE(reply.find("{\"chan\":\"10\",\"type\":\"1\",\"name\":\"encoder 1\"}"), std::string::npos);
    // The closing brackets belong to the search: encoder 200, ID 2000, must be the last entry of
    // the array.
    EXPECT_NE(reply.find("\"name\":\"encoder 200\"}]}"), std::string::npos);
    EXPECT_EQ(reply.find("channel"), std::string::npos);
    EXPECT_EQ(reply.find("recorder"), std::string::npos);
}

// The device answers come from a copy of the table: every edit, by another
// program (the sqlcipher shell) or through the program's own connection,
// shows in the very next answer.
TEST_F(VaulthostDlgTest, DeviceEditsShowInTheNextAnswer)
{
    ASSERT_TRUE(home.AddDevices({{10, 1, "gate"}, {20, 3, "yard"}}));
    Open();
    // The list is asked over HTTP and the name by a direct call, so both kinds of answer are
    // checked against the same edits.
    const auto list = [&] { return Curl("127.0.0.1", port, "action=ipcbaseqry&"); };
    const auto name = [&](int32_t id) {
        // 128 units hold the longest answer, 126 units and the terminator.
        char16_t text[128] = {};
        return dlg->GetDeviceName(nullptr, id, text) ? QString::fromUtf16(text) : QStringLiteral("(none)");
    };
    EXPECT_NE(list().find("\"name\":\"gate\""), std::string::npos);
    EXPECT_EQ(name(10), QStringLiteral("gate"));
    EXPECT_EQ(name(30), QStringLiteral("(none)"));

    // A rename, a new row and a removed row together, so that a copy only partly brought up to
    // date would show.
    ASSERT_EQ(home.Sql("UPDATE Device SET Name = 'front gate' WHERE ID = 10; "
                       "INSERT INTO Device (ID, Type, Name) VALUES (30, 1, 'dock'); DELETE FROM Device WHERE ID = 20;"),
              "");
    std::string reply = list();
    EXPECT_NE(reply.find("{\"chan\":\"10\",\"type\":\"1\",\"name\":\"front gate\"}"), std::string::npos);
    EXPECT_NE(reply.find("\"name\":\"dock\""), std::string::npos);
    EXPECT_EQ(reply.find("yard"), std::string::npos);
    EXPECT_EQ(name(10), QStringLiteral("front gate"));
    EXPECT_EQ(name(20), QStringLiteral("(none)"));
    EXPECT_EQ(name(30), QStringLiteral("dock"));

    // The row stays in the table but its type no longer belongs in the list, so dock has to vanish
    // from the answer without being deleted.
    ASSERT_EQ(tarvo::store::ExecuteSql(tarvo::store::SystemDatabase(), "UPDATE [Device] SET [Type] = 2 WHERE [ID] = 30"),
              1);
    reply = list();
    EXPECT_EQ(reply.find("dock"), std::string::npos);
    EXPECT_NE(reply.find("front gate"), std::string::npos);
}

// Each commit, of another connection or of the program's own, shows in the
// answer right after it: nothing waits for the change to be noticed.
TEST_F(VaulthostDlgTest, EveryCommitShowsInTheAnswerRightAfterIt)
{
    ASSERT_TRUE(home.AddDevices({{10, 1, "gate"}}));
    Open();
    tarvo::store::ConnectionHandle other;
    ASSERT_TRUE(tarvo::store::OpenDatabaseConnection(other, home.Database(), tarvo::store::GetStoreSettings().password));
    // Even rounds write through the program's own connection and odd ones through the other, so
    // every commit but the first follows one made on the other connection.
    for (int i = 0; i < 40; ++i) {
        const std::string name = "gate " + std::to_string(i);
        const tarvo::store::ConnectionHandle& writer = i % 2 ? other : tarvo::store::SystemDatabase();
        ASSERT_EQ(tarvo::store::ExecuteSql(writer, "UPDATE [Device] SET [Name] = ? WHERE [ID] = 10", {name}), 1);
        // Asked straight after the commit, with no wait and no pumping in between; a notice that
        // needed the event loop would come too late.
        char16_t text[128] = {};
        ASSERT_TRUE(dlg->GetDeviceName(nullptr, 10, text));
        EXPECT_EQ(QString::fromUtf16(text).toStdString(), name) << "after commit " << i;
        // GetDeviceList is not told the size of the buffer, so there must be room for the full
        // number of rows.
        std::vector<RecDeviceInfo> rows(DeviceTableCache::kMaxDevices);
        int32_t count = 0;
        dlg->GetDeviceList(nullptr, rows.data(), &count);
        ASSERT_EQ(count, 1);
        EXPECT_STREQ(rows[0].name, name.c_str()) << "after commit " << i;
    }
    tarvo::store::CloseDatabaseConnection(other);
}

// Requests side by side while another connection commits: none is answered
// from a copy older than the last commit before it asked.
TEST_F(VaulthostDlgTest, AnswersSideBySideAreNeverOlderThanTheCommitBeforeThem)
{
    ASSERT_TRUE(home.AddDevices({{10, 1, "gate 0"}}));
    Open();
    tarvo::store::ConnectionHandle other;
    ASSERT_TRUE(tarvo::store::OpenDatabaseConnection(other, home.Database(), tarvo::store::GetStoreSettings().password));
    constexpr int kCommits = 60, kReaders = 6;
    // The number of the last commit known to be finished.
    std::atomic<int> committed{0};
    std::atomic<bool> stop{false};
    std::atomic<int> stale{0}, answers{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < kReaders; ++r)
        readers.emplace_back([&] {
            while (!stop) {
                // Read before the question is asked. The answer may be newer than this number, as
                // a commit can fall in between, but never older.
                const int before = committed;
                char16_t text[128] = {};
                if (!dlg->GetDeviceName(nullptr, 10, text) ||
                    QString::fromUtf16(text).mid(5).toInt() < before)
                    ++stale;
                ++answers;
            }
        });
    for (int i = 1; i <= kCommits; ++i) {
        // EXPECT, not ASSERT: returning while the readers still run would destroy joinable
        // threads, which ends the whole program.
        EXPECT_EQ(tarvo::store::ExecuteSql(other, "UPDATE [Device] SET [Name] = ? WHERE [ID] = 10",
                                           {"gate " + std::to_string(i)}),
                  1);
        // Set only after the statement has returned. Announced earlier, the number would make a
        // correct answer with the old name count as stale.
        committed = i;
    }
    // When this is read, each of the 6 readers can have one answer under way from before the last
    // commit. More than 6 further answers mean that at least one reader has asked and been
    // answered entirely after commit 60.
    const int seen = answers;
    EXPECT_TRUE(pumpUntil([&] { return answers > seen + kReaders; }, kWait_ms));
    stop = true;
    for (auto& t : readers)
        t.join();
    EXPECT_EQ(stale, 0);
    tarvo::store::CloseDatabaseConnection(other);
}

// Names are cleaned for the JSON text and cut to at most 127 bytes without splitting a character.
TEST_F(VaulthostDlgTest, DeviceNamesReachCurlCleanedAndCutAtACharacter)
{
    std::string chinese200;
    for (int i = 0; i < 200; ++i)
        chinese200 += "监";  // three bytes each
    // A double quote becomes a single one, and tab, line feed and the byte 7f become a space each.
    // Plain ASCII fills all 127 bytes, while three-byte characters stop at 126.
    const struct {
        std::string stored;
        std::string served;
    } names[] = {
        {"Door \"A\"", "Door 'A'"},
        {"line\tbreak\nend\x7f", "line break end "},
        {"大门摄像机", "大门摄像机"},
        {std::string(200, 'n'), std::string(127, 'n')},
        {chinese200, chinese200.substr(0, 126)},  // 42 characters; a 43rd would need 129 bytes
        {std::string(10240, 'x'), std::string(127, 'x')},
    };
    std::vector<VaulthostHome::Device> devices;
    // The IDs rise with the index, so the served order equals the order of `names`; types 1 and 3
    // alternate, so both kinds pass through the cleaning.
    for (size_t i = 0; i < std::size(names); ++i)
        devices.push_back({static_cast<int>(i + 1) * 10, i % 2 ? 3 : 1, names[i].stored});
    ASSERT_TRUE(home.AddDevices(devices));
    Open();
    const std::string reply = Curl("127.0.0.1", port, "action=ipcbaseqry&");
    std::vector<std::string> served;
    const std::string key = "\"name\":\"";
    // A name ends at the next quote followed by a brace. Cleaned names hold no double quote, so
    // the search cannot stop inside one.
    for (size_t at = reply.find(key); at != std::string::npos; at = reply.find(key, at + 1)) {
        const size_t from = at + key.size();
        served.push_back(reply.substr(from, reply.find("\"}", from) - from));
    }
    // Fatal, because the loop below uses the same index for both lists.
    ASSERT_EQ(served.size(), std::size(names));
    for (size_t i = 0; i < served.size(); ++i)
        EXPECT_EQ(served[i], names[i].served) << i;
}

TEST_F(VaulthostDlgTest, TrayClicksShowAndHideAndItsMenuHoldsTheExit)
{
    CVaulthostDlg& d = Open();
    ASSERT_TRUE(d.Tray().isAdded());
    // Sends the notification a mouse press on the icon would cause, as no panel exists to click
    // on.
    const auto tray = [&](ui::LParam mouse) { d.sendMessage(CVaulthostDlg::WM_TRAY_NOTIFY, CVaulthostDlg::kTrayIconId, mouse); };
    EXPECT_TRUE(d.isWindowVisible());
    tray(ui::WM_LBUTTONDOWN);
    EXPECT_FALSE(d.isWindowVisible());
    tray(ui::WM_LBUTTONDOWN);
    EXPECT_TRUE(d.isWindowVisible());

    // A panel that starts again announces itself: the icon is added again.
    d.Tray().remove();
    d.sendMessage(ui::registerWindowMessage("TaskbarCreated"));
    EXPECT_TRUE(d.Tray().isAdded());

    // Closing hides the window while the tray shows the way back.
    ui::testing::MessageBoxScript boxes;
    // No box is expected yet: with a tray host, closing hides the window without a question and
    // the service goes on.
    d.sendMessage(ui::WM_CLOSE);
    EXPECT_FALSE(d.isWindowVisible());
    EXPECT_TRUE(Serves("127.0.0.1", port));

    // The right button opens menu 131, whose one command asks before it exits.
    boxes.expect(tr(textids::vaulthost::kExitVaulthost), ui::IDCANCEL);
    // Queued before the click, so that the keys come once events are handled and the menu is open.
    // Down selects the command and Return runs it.
    QTimer::singleShot(0, [&] {
        const std::vector<QWidget*> popups = ui::openPopupMenus();
        ASSERT_EQ(popups.size(), 1u);
        QTest::keyClick(popups[0], Qt::Key_Down);
        QTest::keyClick(popups[0], Qt::Key_Return);
    });
    tray(ui::WM_RBUTTONDOWN);
    ASSERT_TRUE(pumpUntil([&] { return boxes.shown().size() == 1; }, kWait_ms));
    EXPECT_EQ(boxes.shown()[0].caption, CVaulthostApp::AppName());
    // Cancel must leave both the dialog and the service as they were.
    EXPECT_FALSE(d.hasEnded());
    EXPECT_TRUE(Serves("127.0.0.1", port));

    boxes.expect(tr(textids::vaulthost::kExitVaulthost), ui::IDOK);
    // Sends the menu's command directly; the way through the menu was checked above.
    d.sendMessage(ui::WM_COMMAND, CVaulthostDlg::kExitCommand);
    EXPECT_TRUE(d.hasEnded());
    EXPECT_FALSE(d.Tray().isAdded());
    // Port 0 means that the server no longer listens.
    EXPECT_EQ(Listening(), 0);
}

TEST_F(VaulthostDlgTest, WithoutATrayHostTheCloseBoxAsksToExitAndOkEndsTheProgram)
{
    // Put in before Open, so the dialog never sees a tray host. A hidden window would then have no
    // way back, which is why closing must ask instead.
    ui::TrayIcon::setHostProbe([] { return false; });
    CVaulthostDlg& d = Open();
    ui::testing::MessageBoxScript boxes;
    boxes.expect(tr(textids::vaulthost::kExitVaulthost), ui::IDCANCEL);
    d.sendMessage(ui::WM_CLOSE);
    // Cancel keeps the window on the screen, where with a tray host it would have been hidden.
    EXPECT_TRUE(d.isWindowVisible());
    EXPECT_TRUE(Serves("127.0.0.1", port));

    boxes.expect(tr(textids::vaulthost::kExitVaulthost), ui::IDOK);
    d.sendMessage(ui::WM_CLOSE);
    EXPECT_TRUE(d.hasEnded());
    EXPECT_EQ(Listening(), 0);
    EXPECT_FALSE(Serves("127.0.0.1", port));
}

TEST_F(VaulthostDlgTest, EscapeAndEnterDoNotCloseTheWindow)
{
    CVaulthostDlg& d = Open();
    ui::testing::MessageBoxScript boxes;  // none expected
    for (Qt::Key key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter}) {
        ui::testing::Input::key(d.handle(), key);
        // Lets whatever the key press has queued run first; a close that came late would otherwise
        // slip past the checks.
        QCoreApplication::processEvents();
        EXPECT_FALSE(d.hasEnded()) << key;
        EXPECT_TRUE(d.isWindowVisible()) << key;
    }
}

TEST_F(VaulthostDlgTest, AGarbageDatabaseGivesOneBoxAndNoService)
{
    {
        // The block closes the stream, so all 4096 bytes are in the file before the dialog opens
        // it.
        std::ofstream garbage(home.Database(), std::ios::binary | std::ios::trunc);
        garbage << std::string(4096, '\x5a');
    }
    ui::testing::MessageBoxScript boxes;
    boxes.expect(QStringLiteral("connect database failed"));
    CVaulthostDlg& d = Open();
    EXPECT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(Listening(), 0);
    EXPECT_FALSE(Serves("127.0.0.1", port));
    EXPECT_FALSE(d.Tray().isAdded());
    // The start is given up before the log list gets its columns.
    EXPECT_EQ(ui::ListCtrl(d.getDlgItem(CVaulthostDlg::kLogList)).getColumnCount(), 0);
}

TEST_F(VaulthostDlgTest, StoredPortsOutOfRangeAndATakenPortGiveTheStartFailure)
{
    // Bound to port 0, so the system picks a free one, which getsockname then reads back. The
    // socket stays open through the loop and keeps that port taken.
    const int taken = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    ASSERT_EQ(::bind(taken, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(taken, 1), 0);
    ASSERT_EQ(::getsockname(taken, reinterpret_cast<sockaddr*>(&a), &length), 0);

    // 70000 does not fit in 16 bits and would become 4464 if it were simply cut, so the range has
    // to be checked on the stored value. The third port is valid but in use.
    for (long long stored : {0LL, 70000LL, static_cast<long long>(ntohs(a.sin_port))}) {
        SCOPED_TRACE(stored);
        ASSERT_TRUE(home.SetListen("127.0.0.1", stored));
        ui::testing::MessageBoxScript boxes;
        boxes.expect(tr(textids::vaulthost::kServiceDidNotStart));
        Open();
        EXPECT_EQ(Listening(), 0);
        // The dialog itself stays open after the failure, with the start button ready for another
        // try.
        EXPECT_TRUE(Enabled(CVaulthostDlg::kStartButton));
        EXPECT_FALSE(Enabled(CVaulthostDlg::kStopButton));
        dlg.reset();
    }
    ::close(taken);
}

// Does not use the fixture, so it makes its own home and opens no dialog of its own.
TEST(VaulthostApp, ASecondInstanceEndsAtOnceWithoutAWindow)
{
    VaulthostHome home("second_instance");
    // Holds the program's instance name for the whole test, in the role of the first copy.
    ipc::SingleInstance running(CVaulthostApp::AppName().toStdString());
    ASSERT_TRUE(running.acquire());
    // Compared with the count afterwards, so windows that already exist do not matter.
    const size_t windows = ui::WindowRegistry::instance().find(QString(), QString()).size();
    CVaulthostApp app;
    EXPECT_FALSE(app.InitInstance());
    EXPECT_EQ(ui::WindowRegistry::instance().find(QString(), QString()).size(), windows);
}

}  // namespace
