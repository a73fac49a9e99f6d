// The system configuration dialog and its three pages offscreen, on a suite
// home with record drives and a real system database; the test mail against
// aiosmtpd on loopback.

#include <gtest/gtest.h>

#include <QTest>
#include <QTimer>
#include <QWindow>

#include <QApplication>
#include <QPixmap>
#include <QLineEdit>
#include <QWidget>
#include <sstream>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "client/dialogs/CSystemConfig.h"
#include "client/dialogs/tests/SettingsDialogTest.h"
#include "lang/CLanguage2.h"
#include "paths/Paths.h"
#include "store/AccessDb.h"
#include "store/StoreSettings.h"
#include "store/tests/StoreInstallation.h"
#include "ui/Codes.h"
#include "ui/FileDialogs.h"
#include "ui/MessageBox.h"
#include "ui/controls/ComboBox.h"
#include "ui/controls/ListCtrl.h"
#include "ui/controls/TreeCtrl.h"
#include "ui/testing/PumpUntil.h"
#include "wirelib/CVQWirelib.h"
#include "wirelib/tests/TestPeers.h"

namespace client {
namespace {

namespace fs = std::filesystem;

class SystemConfigTest : public testing::SettingsDialogTest {
protected:
    // Runs the dialog on `cfg` with `act` inside its modal loop; the result
    // and the working record afterwards.
    std::pair<int, LocalCfgRecord> Run(const LocalCfgRecord& cfg, std::function<void(CSystemConfig&)> act)
    {
        CSystemConfig dialog(ui::WindowHandle::None, cfg);
        ui::Dialog::setOpenHook([&](ui::Dialog& d) {
            if (&d == &dialog) act(dialog);
        });
        const int result = dialog.doModal();
        return {result, dialog.Record()};
    }
    static void Click(ui::Dialog& d, int id)
    {
        ui::sendMessage(d.handle(), ui::WM_COMMAND, static_cast<ui::WParam>(id), 0);
    }
    static QString Selected(ui::Dialog& page, int id)
    {
        const ui::ComboBox list(page.getDlgItem(id));
        return list.getCurSel() < 0 ? QString() : list.getLBText(list.getCurSel());
    }
    static void SetEditText(ui::Dialog& page, int id, const QString& text)
    {
        // As typed: the edit itself changes and reports EN_CHANGE.
        page.control<QLineEdit>(id)->setText(text);
    }
};

// Values the lists do not offer are shown and kept; OK without a change
// gives back what was stored, through a save and a load of the real row.
TEST_F(SystemConfigTest, OkWithoutChangesKeepsEveryStoredValue)
{
    LocalCfgRecord cfg = DefaultLocalConfig();
    cfg.AlarmLogReserved = 1;
    cfg.OpLogReserved = 45;
    cfg.ReconnectCount = 5;
    cfg.RecPacket = 1;
    cfg.VolumeSize = 7;
    cfg.LockTime = 9;
    cfg.PriStreamGridLimit = 72;
    cfg.RecDrive = u"DE";
    cfg.PicPath = u"D:\\Snapshot\\";
    cfg.ToName = u"duty";
    cfg.Password = u"pässword";
    cfg.Field28 = 0x2 | 0x20;
    ASSERT_TRUE(SaveLocalConfig(tarvo::store::SystemDatabase(), cfg));
    LocalCfgRecord loaded;
    ASSERT_EQ(LoadLocalConfig(tarvo::store::SystemDatabase(), loaded), LocalCfgSource::kTable);

    const auto [result, edited] = Run(loaded, [](CSystemConfig& d) {
        EXPECT_EQ(Selected(d.LocalPage(), CLocalConfig::kAlarmLogReserved), "1");
        EXPECT_EQ(Selected(d.LocalPage(), CLocalConfig::kOpLogReserved), "45");
        EXPECT_EQ(Selected(d.LocalPage(), CLocalConfig::kReconnectCount), "5");
        EXPECT_EQ(Selected(d.RecordPage(), CLocalRecord::kRecPacket), "1");
        EXPECT_EQ(d.LocalPage().LayoutPicker().IndexToCount(), 72);
        d.ShowPage(1);
        d.ShowPage(2);
        Click(d, ui::IDOK);
    });
    ASSERT_EQ(result, ui::IDOK);
    ASSERT_TRUE(SaveLocalConfig(tarvo::store::SystemDatabase(), edited));
    LocalCfgRecord again;
    ASSERT_EQ(LoadLocalConfig(tarvo::store::SystemDatabase(), again), LocalCfgSource::kTable);
    EXPECT_EQ(again.AlarmLogReserved, 1);
    EXPECT_EQ(again.OpLogReserved, 45);
    EXPECT_EQ(again.ReconnectCount, 5);
    EXPECT_EQ(again.RecPacket, 1);
    EXPECT_EQ(again.VolumeSize, 7);
    EXPECT_EQ(again.LockTime, 9);
    EXPECT_EQ(again.PriStreamGridLimit, 72);
    EXPECT_EQ(again.RecDrive, u"DE");
    EXPECT_EQ(again.PicPath, u"D:\\Snapshot\\");
    EXPECT_EQ(again.ToName, u"duty");
    EXPECT_EQ(again.Password, u"pässword");
    EXPECT_EQ(again.Field28, 0x2 | 0x20);
    EXPECT_EQ(again.SMTPPort, loaded.SMTPPort);
    EXPECT_EQ(again.ConnectBothStreams, loaded.ConnectBothStreams);
    EXPECT_TRUE(boxes.empty());
}

// Each page is kept as a picture (artifacts/system-config-N.png).
TEST_F(SystemConfigTest, CancelChangesNothing)
{
    const LocalCfgRecord cfg = DefaultLocalConfig();
    const auto [result, edited] = Run(cfg, [](CSystemConfig& d) {
        d.LocalPage().checkDlgButton(CLocalConfig::kAutoRun, true);
        ui::ComboBox(d.LocalPage().getDlgItem(CLocalConfig::kAlarmLogReserved)).setCurSel(0);
        fs::create_directories(TARVO_ARTIFACT_DIR);
        for (int tab : {2, 1, 0}) {
            d.ShowPage(tab);
            const QString file = QStringLiteral(TARVO_ARTIFACT_DIR "/system-config-%1.png").arg(tab);
            EXPECT_TRUE(d.widget()->window()->grab().save(file));
        }
        d.ShowPage(1);
        Click(d, ui::IDCANCEL);
    });
    EXPECT_EQ(result, ui::IDCANCEL);
    EXPECT_EQ(edited.AutoRun, cfg.AutoRun);
    EXPECT_EQ(edited.AlarmLogReserved, cfg.AlarmLogReserved);
}

// The keyboard from a control of a page: Ctrl+Tab and Ctrl+Shift+Tab step
// through the three pages (round at the ends) as the tabs' clicks do, and
// Esc cancels the dialog.
TEST_F(SystemConfigTest, CtrlTabStepsThePagesAndEscCancelsFromAPage)
{
    const LocalCfgRecord cfg = DefaultLocalConfig();
    std::vector<int> shown;  // the page shown after each step
    const auto [result, edited] = Run(cfg, [&](CSystemConfig& d) {
        d.widget()->activateWindow();
        d.LocalPage().control(CLocalConfig::kAlarmLogReserved)->setFocus();
        QWindow* window = d.widget()->windowHandle();
        const Qt::KeyboardModifiers back = Qt::ControlModifier | Qt::ShiftModifier;
        for (const auto& [key, mods] : {std::pair{Qt::Key_Tab, Qt::KeyboardModifiers(Qt::ControlModifier)},
                                        std::pair{Qt::Key_Tab, Qt::KeyboardModifiers(Qt::ControlModifier)},
                                        std::pair{Qt::Key_Tab, Qt::KeyboardModifiers(Qt::ControlModifier)},
                                        std::pair{Qt::Key_Backtab, back}}) {
            QTest::keyClick(window, key, mods);
            shown.push_back(d.LocalPage().isWindowVisible()    ? 0
                            : d.RecordPage().isWindowVisible() ? 1
                            : d.SmtpPage().isWindowVisible()   ? 2
                                                               : -1);
        }
        QTest::keyClick(window, Qt::Key_Escape);
        if (!d.hasEnded()) d.endDialog(-5);  // Esc ended nothing
    });
    EXPECT_EQ(shown, (std::vector<int>{1, 2, 0, 2}));
    EXPECT_EQ(result, ui::IDCANCEL);
}

// A drive that is gone is neither listed nor saved; no drive at all, or a
// number out of range, keeps the dialog open with the record untouched.
TEST_F(SystemConfigTest, RecordPageRefusesAndDropsLostDrives)
{
    LocalCfgRecord cfg = DefaultLocalConfig();
    cfg.RecDrive = u"DX";
    int stillOpen = 0;
    const auto [result, edited] = Run(cfg, [&](CSystemConfig& d) {
        CLocalRecord& page = d.RecordPage();
        const ui::ListCtrl drives(page.getDlgItem(CLocalRecord::kDriveList));
        ASSERT_EQ(drives.getItemCount(), 3);  // C, D, E
        EXPECT_EQ(drives.getItemText(1, 0), "D:");
        EXPECT_FALSE(drives.getCheck(0));
        EXPECT_TRUE(drives.getCheck(1));
        // The sizes come from a worker, drive after drive.
        ASSERT_TRUE(ui::testing::pumpUntil([&] { return drives.getItemText(2, 2) != "..."; }, 60000));
        const double total = double(tarvo::paths::TotalSpaceBytes(Drive('D'))) / (1 << 30);
        EXPECT_EQ(drives.getItemText(1, 1), QString::number(total, 'f', 2));
        EXPECT_FALSE(drives.getItemText(1, 2).isEmpty());

        drives.setCheck(1, false);
        Click(d, ui::IDOK);
        stillOpen += !d.hasEnded();
        drives.setCheck(1, true);
        page.setDlgItemText(CLocalRecord::kRecSaveOfDay, QStringLiteral("601"));
        Click(d, ui::IDOK);
        stillOpen += !d.hasEnded();
        page.setDlgItemText(CLocalRecord::kRecSaveOfDay, QStringLiteral("600"));
        Click(d, ui::IDOK);
    });
    EXPECT_EQ(stillOpen, 2);
    ASSERT_EQ(result, ui::IDOK);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0], "至少要选择一个磁盘");
    EXPECT_EQ(edited.RecDrive, u"D");
    EXPECT_EQ(edited.RecSaveOfDay, 600);
}

TEST_F(SystemConfigTest, EditFiltersPutThePreviousValueBack)
{
    LocalCfgRecord cfg = DefaultLocalConfig();
    cfg.DriveReserved = 7;
    cfg.SMTPPort = 465;
    Run(cfg, [&](CSystemConfig& d) {
        for (const char* typed : {"0", "501", "x", ""}) {
            SetEditText(d.RecordPage(), CLocalRecord::kDriveReserved, QString::fromLatin1(typed));
            EXPECT_EQ(d.RecordPage().getDlgItemText(CLocalRecord::kDriveReserved), "7") << typed;
        }
        SetEditText(d.RecordPage(), CLocalRecord::kDriveReserved, QStringLiteral("500"));
        EXPECT_EQ(d.RecordPage().getDlgItemText(CLocalRecord::kDriveReserved), "500");
        for (const char* typed : {"0", "70000", "p"}) {
            SetEditText(d.SmtpPage(), CSmtpConfigDlg::kPort, QString::fromLatin1(typed));
            EXPECT_EQ(d.SmtpPage().getDlgItemText(CSmtpConfigDlg::kPort), "465") << typed;
        }
        Click(d, ui::IDCANCEL);
    });
}

// Disk-full choices: stop recording hides the deletion controls and keeps
// 1; delete-by-day switches to delete-by-file for good.
TEST_F(SystemConfigTest, DiskFullChoices)
{
    LocalCfgRecord stop = DefaultLocalConfig();
    stop.RecProc_Full = 1;
    auto [r1, kept] = Run(stop, [](CSystemConfig& d) {
        for (int id : {CLocalRecord::kDeleteByFile, CLocalRecord::kVolumeSize, CLocalRecord::kVolumeLabel})
            EXPECT_TRUE(d.RecordPage().control(id)->isHidden()) << id;
        Click(d, ui::IDOK);
    });
    EXPECT_EQ(kept.RecProc_Full, 1);

    LocalCfgRecord byDay = DefaultLocalConfig();
    byDay.DelPro = 3;
    byDay.VolumeSize = 20;
    auto [r2, byFile] = Run(byDay, [](CSystemConfig& d) {
        EXPECT_TRUE(d.RecordPage().control(CLocalRecord::kVolumeSize)->isHidden());
        Click(d.RecordPage(), CLocalRecord::kDeleteByFile);
        EXPECT_FALSE(d.RecordPage().control(CLocalRecord::kVolumeSize)->isHidden());
        ui::ComboBox(d.RecordPage().getDlgItem(CLocalRecord::kVolumeSize)).setCurSel(4);
        Click(d, ui::IDOK);
    });
    EXPECT_EQ(byFile.RecProc_Full, 2);
    EXPECT_EQ(byFile.DelPro, 4);
    EXPECT_EQ(byFile.VolumeSize, 100);
}

TEST_F(SystemConfigTest, SnapshotFolderIsStoredInDriveLetterForm)
{
    fs::create_directories(Drive('E') / "shots" / "day");
    EXPECT_EQ(CLocalRecord::DriveLetterForm(QString::fromStdString((Drive('E') / "shots" / "day").string())),
              "E:\\shots\\day\\");
    EXPECT_EQ(CLocalRecord::DriveLetterForm(QString::fromStdString(Drive('D').string())), "D:\\");
    EXPECT_TRUE(CLocalRecord::DriveLetterForm(QString::fromStdString(m_root.string())).isEmpty());
    EXPECT_TRUE(CLocalRecord::DriveLetterForm(QString::fromStdString(Drive('D').string() + "x")).isEmpty());
}

// The folder chosen with the button is checked against the drives on a
// worker; the edit shows the local folder, or a box says it lies on no
// record drive and the edit keeps its text; OK stores the drive letter
// form.
TEST_F(SystemConfigTest, ChosenSnapshotFolderShowsLocallyAndIsStoredInDriveLetterForm)
{
    fs::create_directories(Drive('E') / "shots");
    const QString shots = QString::fromStdString((Drive('E') / "shots").string());
    const struct {
        fs::path chosen;
        QString shown;
        size_t boxes;
    } cases[] = {{Drive('E') / "shots", shots, 0}, {m_root, shots, 1}};
    fs::path chosen;
    const auto previous = ui::FileDialogs::setHook([&](const ui::FileDialogRequest&) {
        ui::FileDialogAnswer answer;
        answer.accepted = true;
        answer.paths = {QString::fromStdString(chosen.string())};
        return answer;
    });
    const auto [result, edited] = Run(DefaultLocalConfig(), [&](CSystemConfig& d) {
        CLocalRecord& page = d.RecordPage();
        for (const auto& c : cases) {
            chosen = c.chosen;
            Click(page, CLocalRecord::kChoosePicPath);
            EXPECT_TRUE(ui::testing::pumpUntil(
                [&] { return boxes.size() == c.boxes && page.getDlgItemText(CLocalRecord::kPicPath) == c.shown; },
                60000))
                << c.chosen << " shows " << page.getDlgItemText(CLocalRecord::kPicPath).toStdString();
            EXPECT_TRUE(page.control(CLocalRecord::kChoosePicPath)->isEnabled());
        }
        Click(d, ui::IDOK);
    });
    ui::FileDialogs::setHook(previous);
    EXPECT_EQ(boxes, (std::vector<std::string>{"所选文件夹不在任何录像盘上"}));
    ASSERT_EQ(result, ui::IDOK);
    EXPECT_EQ(edited.PicPath, u"E:\\shots\\");
}

// The page shows the stored folder as the local folder it stands for; a
// folder typed in its place is stored in the drive letter form, one typed
// in that form as it is, and one on no record drive is refused at OK with
// the dialog left open.
TEST_F(SystemConfigTest, TypedSnapshotFolderIsStoredInDriveLetterForm)
{
    const struct {
        std::string typed;
        const char16_t* stored;  // null: refused
    } cases[] = {
        {(Drive('D') / "pics").string(), u"D:\\pics\\"},
        {Drive('E').string() + "/", u"E:\\"},
        {"E:\\x\\", u"E:\\x\\"},
        {(m_root / "elsewhere").string(), nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        boxes.clear();
        LocalCfgRecord cfg = DefaultLocalConfig();
        cfg.PicPath = u"D:\\Snapshot\\";
        const auto [result, edited] = Run(cfg, [&](CSystemConfig& d) {
            CLocalRecord& page = d.RecordPage();
            EXPECT_EQ(page.getDlgItemText(CLocalRecord::kPicPath).toStdString(), (Drive('D') / "Snapshot").string());
            SetEditText(page, CLocalRecord::kPicPath, QString::fromStdString(c.typed));
            Click(d, ui::IDOK);
            if (!c.stored) {
                EXPECT_EQ(boxes, (std::vector<std::string>{"所选文件夹不在任何录像盘上"}));
                Click(d, ui::IDCANCEL);
            }
        });
        if (c.stored) {
            EXPECT_EQ(result, ui::IDOK);
            EXPECT_EQ(edited.PicPath, c.stored);
            EXPECT_TRUE(boxes.empty());
        } else {
            EXPECT_EQ(result, ui::IDCANCEL);
        }
    }
}

TEST_F(SystemConfigTest, MailPageStoresItsFieldsAndEventBits)
{
    LocalCfgRecord cfg = DefaultLocalConfig();
    cfg.Field28 = 0x10 | 0x8;
    const auto [result, edited] = Run(cfg, [](CSystemConfig& d) {
        CSmtpConfigDlg& page = d.SmtpPage();
        const ui::TreeCtrl events(page.getDlgItem(CSmtpConfigDlg::kEvents));
        std::vector<int> checked;
        for (ui::TreeItem item = events.getRootItem(); item; item = events.getNextSiblingItem(item)) {
            if (events.getCheck(item)) checked.push_back(int(events.getItemData(item)));
            events.setCheck(item, events.getItemData(item) == 0x1);
        }
        EXPECT_EQ(checked, (std::vector<int>{0x10, 0x8}));
        page.setDlgItemText(CSmtpConfigDlg::kServerAddress, QStringLiteral("mail.example.test"));
        page.setDlgItemText(CSmtpConfigDlg::kToAddress, QStringLiteral("a@example.test;值班@example.test"));
        page.checkDlgButton(CSmtpConfigDlg::kTls, false);
        Click(d, ui::IDOK);
    });
    ASSERT_EQ(result, ui::IDOK);
    EXPECT_EQ(edited.Field28, 0x1);
    EXPECT_EQ(edited.Field27, 0);
    EXPECT_EQ(edited.ServerAddress, u"mail.example.test");
    EXPECT_EQ(edited.ToAddress, u"a@example.test;值班@example.test");
    EXPECT_EQ(edited.ToName, cfg.ToName);
}

std::string Unhex(const std::string& hex)
{
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

// The text of a stored mail as Python's email parser reads it.
std::string MailText(const fs::path& eml)
{
    const std::string dump = eml.string() + ".dump";
    EXPECT_EQ(wirelib::testing::Run({"/usr/bin/python3", TARVO_SOURCE_DIR "/wirelib/tests/peers/mail_dump.py", eml.string()},
                                    dump),
              0);
    std::istringstream lines(wirelib::testing::ReadFile(dump));
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("text ", 0) == 0) return Unhex(line.substr(5));
    return {};
}

// The test mail with the page's values to aiosmtpd over each kind of
// connection: one line per recipient part, a failed one with its reason,
// the Chinese body read back, no login offered in the clear (the line says
// so), the page disabled meanwhile and every control of it back after.
TEST_F(SystemConfigTest, TestMailReachesTheServerAndReportsEachRecipient)
{
    wirelib::testing::TempDir dir;
    ASSERT_TRUE(wirelib::testing::MakeTestPki(dir.Path()));
    setenv("SSL_CERT_FILE", (dir / "ca.pem").c_str(), 1);
    ASSERT_EQ(CVQWirelib::InitSSL(), 1);
    const std::string sent = "成功发送邮件到 \"ops@example.test\"。";
    struct Case {
        const char* mode;
        const char16_t* user;
        std::string firstLine;  // the address's
    } cases[] = {{"plain", u"", sent},
                 {"starttls", u"user", sent},
                 {"tls", u"user", sent},
                 {"plain", u"user", "发送邮件到 \"ops@example.test\"失败。邮件服务器不提供加密：登录信息没有发送。"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + (c.user[0] ? " with a login" : ""));
        const bool delivered = c.firstLine == sent;
        boxes.clear();
        const int port = wirelib::testing::FreePort();
        const fs::path mails = dir.Path() / (std::string(c.mode) + (c.user[0] ? "-login" : ""));
        fs::create_directories(mails);
        tarvo::testsupport::PeerProcess server(
            {"/usr/bin/python3", TARVO_SOURCE_DIR "/wirelib/tests/peers/smtp_peer.py", std::to_string(port), c.mode,
             (dir / "good.pem"), (dir / "good.key"), mails.string(), "user", "secret"},
            tarvo::testsupport::PeerProcess::Options::LogTo(mails.string() + ".log"));
        ASSERT_TRUE(server.WaitForLine("READY")) << server.Output();

        LocalCfgRecord cfg = DefaultLocalConfig();
        cfg.ServerAddress = u"localhost";
        cfg.SMTPPort = port;
        cfg.Field27 = std::string(c.mode) == "tls";
        cfg.User = c.user;
        cfg.Password = u"secret";
        cfg.FromAddress = u"client@example.test";
        cfg.ToAddress = u" ops@example.test ; ; nobody ";
        QString lines;
        bool disabledWhileSending = false;
        Run(cfg, [&](CSystemConfig& d) {
            CSmtpConfigDlg& page = d.SmtpPage();
            d.ShowPage(2);
            page.setDlgItemText(CSmtpConfigDlg::kTestText, QStringLiteral("测试邮件：东门"));
            page.SetTestDoneHook([&](const QString& text) { lines = text; });
            Click(page, CSmtpConfigDlg::kTest);
            disabledWhileSending = !page.isWindowEnabled();
            EXPECT_TRUE(ui::testing::pumpUntil([&] { return !page.TestRunning(); }, 120000));
            // The page and every control of it answer again.
            EXPECT_TRUE(page.isWindowEnabled());
            for (int id : {CSmtpConfigDlg::kTest, CSmtpConfigDlg::kServerAddress, CSmtpConfigDlg::kToAddress,
                           CSmtpConfigDlg::kPort})
                EXPECT_TRUE(page.control(id)->isEnabled()) << id;
            Click(d, ui::IDCANCEL);
        });
        EXPECT_TRUE(disabledWhileSending);
        EXPECT_EQ(lines.toStdString(), c.firstLine + "\r\n发送邮件到 \"\"失败。不是邮件地址。\r\n" +
                                           "发送邮件到 \"nobody\"失败。不是邮件地址。\r\n");
        EXPECT_EQ(boxes.size(), 1u);
        if (!delivered) {
            EXPECT_FALSE(fs::exists(mails / "1.eml"));
            EXPECT_FALSE(fs::exists(mails / "auth.log")) << "the login went out in the clear";
            continue;
        }
        ASSERT_TRUE(fs::exists(mails / "1.eml")) << wirelib::testing::ReadFile(mails.string() + ".log");
        EXPECT_FALSE(fs::exists(mails / "2.eml"));
        EXPECT_EQ(wirelib::testing::ReadFile(mails / "1.env"), "client@example.test\nops@example.test\n");
        EXPECT_EQ(MailText(mails / "1.eml"), "测试邮件：东门");
        EXPECT_EQ(wirelib::testing::ReadFile(mails / "1.tls"), std::string(c.mode) == "plain" ? "0" : "1");
        if (std::string(c.mode) == "plain") {
            EXPECT_FALSE(fs::exists(mails / "auth.log"));
        }
    }
    CVQWirelib::CloseSSL();
}

// A server on loopback that accepts and never answers; its port.
class SilentServer {
public:
    SilentServer()
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(m_listener, 4) != 0 ||
            ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        m_port = ntohs(address.sin_port);
    }
    ~SilentServer()
    {
        if (m_listener >= 0) ::close(m_listener);
    }
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;

    int Port() const { return m_port; }
    // A connection that has come, taken off the backlog; -1 when none has.
    int Accept() const { return ::accept4(m_listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC); }

private:
    int m_listener = -1;
    int m_port = 0;
};

// What the client has done with a connection to the silent server: still
// waiting (nothing sent, not closed), sent something, or closed it.
enum class ClientSide { Waiting,
                        Sent,
                        Closed };
ClientSide ClientSideOf(int connection)
{
    char byte = 0;
    const ssize_t got = ::recv(connection, &byte, 1, MSG_DONTWAIT);
    if (got == 0) return ClientSide::Closed;
    return got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) ? ClientSide::Waiting : ClientSide::Sent;
}

// OK or Cancel while the test mail waits for a server that accepts and
// never answers (in the clear, as the server speaks): the window stays
// usable, the dialog closes once the exchange in hand has timed out, the
// other recipients are skipped and no result shows; OK still takes the
// page's values.
TEST_F(SystemConfigTest, ClosingDuringATestMailToASilentServerClosesAfterTheExchangeInHand)
{
    SilentServer server;
    ASSERT_NE(server.Port(), 0);
    for (const int button : {ui::IDOK, ui::IDCANCEL}) {
        SCOPED_TRACE(button);
        boxes.clear();
        LocalCfgRecord cfg = DefaultLocalConfig();
        cfg.ServerAddress = u"127.0.0.1";
        cfg.SMTPPort = server.Port();
        cfg.Field27 = 0;
        cfg.ToAddress = u"a@example.test;b@example.test;c@example.test";
        bool reported = false, stillOpen = false, timerRan = false;
        int connection = -1;
        ClientSide atClose = ClientSide::Closed;
        const auto [result, edited] = Run(cfg, [&](CSystemConfig& d) {
            CSmtpConfigDlg& page = d.SmtpPage();
            d.ShowPage(2);
            page.SetTestDoneHook([&](const QString&) { reported = true; });
            SetEditText(page, CSmtpConfigDlg::kUser, QStringLiteral("changed"));
            Click(page, CSmtpConfigDlg::kTest);
            // The first recipient's exchange has reached the server and
            // waits for its greeting.
            EXPECT_TRUE(ui::testing::pumpUntil([&] { return (connection = server.Accept()) >= 0; }, 60000));
            if (connection >= 0) atClose = ClientSideOf(connection);
            Click(d, button);
            stillOpen = page.TestRunning();
            QTimer::singleShot(0, [&] { timerRan = true; });
        });
        ASSERT_GE(connection, 0) << "the test mail never reached the server";
        EXPECT_EQ(atClose, ClientSide::Waiting);
        EXPECT_EQ(ClientSideOf(connection), ClientSide::Closed) << "the dialog closed before the exchange ended";
        ::close(connection);
        const int another = server.Accept();
        EXPECT_LT(another, 0) << "another recipient was tried";
        if (another >= 0) ::close(another);
        EXPECT_EQ(result, button);
        EXPECT_TRUE(stillOpen);
        EXPECT_TRUE(timerRan);  // the dialog served its events while it waited
        EXPECT_FALSE(reported);
        EXPECT_TRUE(boxes.empty());
        EXPECT_EQ(edited.User, button == ui::IDOK ? u"changed" : u"");
    }
}

// A dialog that goes while its test mail waits on the server (the program
// ended from outside, whose end closes the dialog unasked) leaves the
// exchange behind instead of waiting for it: the server still holds the
// connection when the dialog is gone.
TEST_F(SystemConfigTest, ADialogEndedDuringATestMailLeavesTheExchangeBehind)
{
    SilentServer server;
    ASSERT_NE(server.Port(), 0);
    LocalCfgRecord cfg = DefaultLocalConfig();
    cfg.ServerAddress = u"127.0.0.1";
    cfg.SMTPPort = server.Port();
    cfg.Field27 = 0;  // in the clear
    cfg.ToAddress = u"a@example.test";
    int connection = -1;
    Run(cfg, [&](CSystemConfig& d) {
        CSmtpConfigDlg& page = d.SmtpPage();
        d.ShowPage(2);
        Click(page, CSmtpConfigDlg::kTest);
        EXPECT_TRUE(ui::testing::pumpUntil([&] { return (connection = server.Accept()) >= 0; }, 60000));
        d.endDialog(ui::IDCANCEL);
    });
    ASSERT_GE(connection, 0);
    EXPECT_EQ(ClientSideOf(connection), ClientSide::Waiting) << "the dialog waited for the exchange";
    ::close(connection);
}

}  // namespace
}  // namespace client
