// The update dialog offscreen against `openssl s_server -WWW` over loopback
// HTTPS with a test CA, with updates published by the openssl command.
#include "client/shell/CCheckUpdateDlg.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <memory>

#include "lang/CLanguage2.h"
#include "profile/Profile.h"
#include "ui/Codes.h"
#include "ui/Messages.h"
#include "ui/controls/ControlRef.h"
#include "ui/testing/DialogScript.h"
#include "ui/testing/MessageBoxScript.h"
#include "ui/testing/PumpUntil.h"
#include "wirelib/tests/UpdateServerTest.h"

// Declared at global scope because the same declaration inside the client namespaces would name a
// different function.
void registerClientDialogs();

namespace client {
namespace {

namespace fs = std::filesystem;

// An upper bound, not a pause: the poll calls return as soon as a connection arrives.
constexpr int kWaitMs = 60000;

// The folder and the server are set up once and shared by the whole suite, while each test writes
// its own config.ini and builds its own dialog. A test that changes a served file must therefore
// put it back.
class CheckUpdateTest : public wirelib::testing::UpdateServerTest {
protected:
    static void SetUpTestSuite()
    {
        registerClientDialogs();
        CLanguage2::instance()->SetInitLang(6);
        // The tests compare boxes and labels with fixed Chinese texts, so the language is chosen
        // before any dialog exists.
        CLanguage2::instance()->SetLang(2052);
        // A fatal failure inside MakeFolder returns only from MakeFolder; the wrapper also ends
        // this setup, before the next lines use the folder.
        ASSERT_NO_FATAL_FAILURE(MakeFolder());
        Write("good.bin", kGood);
        StartServer();
    }
    // Settings with the server, the key and the test CA.
    CCheckUpdateDlg::Options Settings(const std::string& key, int port = 0)
    {
        const fs::path ini = s_dir->Path() / "config.ini";
        // Writing an entry leaves the others in place, so without the removal a "public key" from
        // an earlier call would survive into Settings("").
        fs::remove(ini);
        // Port 0 selects the suite's own server; the stalling tests pass the port of their own
        // listener.
        WritePrivateProfileString("Update", "server",
                                  ("localhost:" + std::to_string(port ? port : s_port)).c_str(), ini);
        WritePrivateProfileString("Update", "CA file", (s_dir->Path() / "ca.pem").c_str(), ini);
        // An empty name leaves the entry out altogether, which switches the check off, unlike a
        // key that does not match.
        if (!key.empty())
            WritePrivateProfileString("Update", "public key", (s_dir->Path() / (key + ".pub")).c_str(), ini);
        CCheckUpdateDlg::Options options;
        options.ownVersion = "1.0.0.0";
        options.configIni = ini;
        options.downloadFolder = s_dir->Path() / "download";
        return options;
    }
    static inline const std::string kGood = std::string(300000, 'g');
};

// The longest time the GUI thread left a 20 ms timer unserved while the
// object lived.
class GuiGaps {
public:
    // The timer fires only while the creating thread runs its event loop. With ticks at 20 and 40
    // ms and the next at 540 ms, the longest gap is 500 ms. The slot captures this, so the object
    // has to stay at one address.
    GuiGaps()
    {
        m_clock.start();
        m_tick.setInterval(20);
        QObject::connect(&m_tick, &QTimer::timeout, [this] {
            m_longest = std::max(m_longest, m_clock.elapsed() - m_last);
            m_last = m_clock.elapsed();
        });
        m_tick.start();
    }
    // Counts the gap still open since the last tick as well, because a stall that has not ended
    // yet has had no tick to record it.
    qint64 Longest_ms() const { return std::max(m_longest, m_clock.elapsed() - m_last); }
    qint64 Elapsed_ms() const { return m_clock.elapsed(); }

private:
    QElapsedTimer m_clock;
    QTimer m_tick;
    qint64 m_last = 0;
    qint64 m_longest = 0;
};

// Presses "Check Update", answers the boxes as they come and closes the
// dialog once the last expected box has shown (unless it ended itself).
int RunDialog(CCheckUpdateDlg& dlg, ui::testing::MessageBoxScript& boxes, std::size_t expectedBoxes)
{
    // The handler runs inside doModal below, so the locals it captures by reference are still
    // alive.
    ui::testing::DialogScript script;
    script.onOpen(CCheckUpdateDlg::kTemplateId, [&](ui::Dialog& d) {
        d.sendMessage(ui::WM_COMMAND, CCheckUpdateDlg::kCheckButton, 0);
        // hasEnded covers the accepted update, where the dialog closes itself with result 3.
        EXPECT_TRUE(ui::testing::pumpUntil([&] { return boxes.shown().size() >= expectedBoxes || d.hasEnded(); },
                                           kWaitMs));
        // Reached even when the wait above timed out, so a missing box fails the test without
        // leaving doModal running.
        if (!d.hasEnded()) d.sendMessage(ui::WM_COMMAND, ui::IDCANCEL, 0);
    });
    return dlg.doModal();
}

TEST_F(CheckUpdateTest, TheServersAnswerDecidesWhatTheOperatorSees)
{
    const std::string newer = VersionText("2.0.0.0", "good.bin");
    // The boxes are listed in the order they must appear, each with the answer given to it. A bad
    // signature fails before the new version is offered, so it has one box; a bad or missing file
    // fails after the offer, so it has two.
    const struct {
        const char* what;
        std::string text;
        const char* key;
        std::string served;  // good.bin as the server holds it
        std::vector<std::pair<const char*, int>> boxes;
        int result;
    } cases[] = {
        {"same version", VersionText("1.0.0.0", "good.bin"), "sign", kGood, {{"当前版本为最新版本", ui::IDOK}}, ui::IDCANCEL},
        {"older version", VersionText("0.9.0.0", "good.bin"), "sign", kGood, {{"当前版本为最新版本", ui::IDOK}}, ui::IDCANCEL},
        {"installed", newer, "sign", kGood, {{"最新版本:v2.0.0.0", ui::IDOK}, {"下载完成, 安装新版本需要重启 Tarvo_Pro!", ui::IDOK}}, 3},
        {"declined", newer, "sign", kGood, {{"最新版本:v2.0.0.0", ui::IDCANCEL}}, ui::IDCANCEL},
        {"install declined", newer, "sign", kGood, {{"最新版本:v2.0.0.0", ui::IDOK}, {"下载完成, 安装新版本需要重启 Tarvo_Pro!", ui::IDCANCEL}}, ui::IDCANCEL},
        {"altered file", newer, "sign", kGood + "!", {{"最新版本:v2.0.0.0", ui::IDOK}, {"更新失败!", ui::IDOK}}, ui::IDCANCEL},
        {"missing file", newer, "sign", "", {{"最新版本:v2.0.0.0", ui::IDOK}, {"更新失败!", ui::IDOK}}, ui::IDCANCEL},
        {"unsigned", newer, "", kGood, {{"更新失败!", ui::IDOK}}, ui::IDCANCEL},
        {"another key", newer, "wrong", kGood, {{"更新失败!", ui::IDOK}}, ui::IDCANCEL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Publish(c.text, c.key);
        // An empty string here means that the file is absent from the server, not that it has zero
        // length.
        if (c.served.empty())
            fs::remove(s_dir->Path() / "www" / "good.bin");
        else
            Write("good.bin", c.served);
        // Otherwise the file downloaded by the "installed" case would still lie there for the
        // later ones.
        fs::remove_all(s_dir->Path() / "download");
        // The dialog holds the "sign" key in every case; only the key used for publishing varies.
        CCheckUpdateDlg dlg(ui::WindowHandle::None, Settings("sign"));
        ui::testing::MessageBoxScript boxes;
        for (const auto& [text, answer] : c.boxes) boxes.expect(QString::fromUtf8(text), answer);
        EXPECT_EQ(RunDialog(dlg, boxes, c.boxes.size()), c.result);
        // The path is handed out only with result 3: "install declined" has finished its download,
        // yet UpdateFile stays empty.
        if (c.result == 3) {
            EXPECT_EQ(dlg.UpdateFile(), s_dir->Path() / "download" / "good.bin");
        } else {
            EXPECT_TRUE(dlg.UpdateFile().empty());
        }
        Write("good.bin", kGood);
    }
}

TEST_F(CheckUpdateTest, WithoutAKeyTheCheckIsOff)
{
    CCheckUpdateDlg dlg(ui::WindowHandle::None, Settings(""));
    EXPECT_TRUE(dlg.Disabled());
    ui::testing::DialogScript script;
    script.onOpen(CCheckUpdateDlg::kTemplateId, [](ui::Dialog& d) {
        // The first six characters are the fixed part, five ideographs and the colon; the text
        // after them is not compared.
        EXPECT_EQ(d.getDlgItemText(CCheckUpdateDlg::kServerLabel).left(6), QStringLiteral("更新已关闭:"));
        EXPECT_FALSE(ui::ControlRef(d.getDlgItem(CCheckUpdateDlg::kCheckButton)).widget()->isEnabled());
        d.sendMessage(ui::WM_COMMAND, ui::IDCANCEL, 0);
    });
    EXPECT_EQ(dlg.doModal(), ui::IDCANCEL);
}

TEST_F(CheckUpdateTest, ClosingWhileTheServerStallsDoesNotWaitForIt)
{
    int port = 0;
    // The kernel completes the TCP connection from the backlog without an accept, so the client
    // connects and then waits for a reply.
    const int listener = wirelib::testing::ListenLoopback(4, port);  // takes connections, never answers
    ASSERT_GE(listener, 0);
    CCheckUpdateDlg dlg(ui::WindowHandle::None, Settings("sign", port));
    ui::testing::DialogScript script;
    QElapsedTimer closing;
    std::unique_ptr<GuiGaps> gaps;
    script.onOpen(CCheckUpdateDlg::kTemplateId, [&](ui::Dialog& d) {
        d.sendMessage(ui::WM_COMMAND, CCheckUpdateDlg::kCheckButton, 0);
        // The worker's connection is waiting at the silent server.
        pollfd pending{listener, POLLIN, 0};
        EXPECT_EQ(::poll(&pending, 1, kWaitMs), 1);
        // Created after the poll, which blocks this same GUI thread and would otherwise count as a
        // gap.
        gaps = std::make_unique<GuiGaps>();
        closing.start();
        d.sendMessage(ui::WM_COMMAND, ui::IDCANCEL, 0);
    });
    EXPECT_EQ(dlg.doModal(), ui::IDCANCEL);
    // The timer is valid only if the handler got as far as starting it, which also means that gaps
    // is set before it is dereferenced below.
    ASSERT_TRUE(closing.isValid());
    EXPECT_LT(closing.elapsed(), 5000);  // the worker is given 1000 ms, never the transfer's minute
    EXPECT_LT(gaps->Longest_ms(), 2000) << "the GUI thread waited for the worker";
    ::close(listener);
}

// While a check runs, "Check Update" is refused: one connection, one
// outcome; once it has failed, the next press checks again.
TEST_F(CheckUpdateTest, ASecondPressWhileACheckRunsIsRefused)
{
    int port = 0;
    const int listener = wirelib::testing::ListenLoopback(4, port);
    ASSERT_GE(listener, 0);
    CCheckUpdateDlg dlg(ui::WindowHandle::None, Settings("sign", port));
    ui::testing::MessageBoxScript boxes;
    boxes.expect(QStringLiteral("更新失败!"), ui::IDOK);
    boxes.expect(QStringLiteral("更新失败!"), ui::IDOK);
    // Gives the accepted descriptor, which the caller closes, or -1 when none came in time; a wait
    // of 0 only looks at what is already queued.
    const auto connection = [&](int wait_ms) {
        pollfd pending{listener, POLLIN, 0};
        return ::poll(&pending, 1, wait_ms) == 1 ? ::accept(listener, nullptr, nullptr) : -1;
    };
    ui::testing::DialogScript script;
    script.onOpen(CCheckUpdateDlg::kTemplateId, [&](ui::Dialog& d) {
        for (int round = 1; round <= 2; ++round) {
            d.sendMessage(ui::WM_COMMAND, CCheckUpdateDlg::kCheckButton, 0);
            const int first = connection(kWaitMs);
            EXPECT_GE(first, 0);
            // The first connection is still open and unanswered, so the check is certain to be
            // running at this press.
            d.sendMessage(ui::WM_COMMAND, CCheckUpdateDlg::kCheckButton, 0);
            ::close(first);  // the check fails at once
            EXPECT_TRUE(ui::testing::pumpUntil([&] { return boxes.shown().size() >= std::size_t(round); }, kWaitMs));
            // The first connection has left the queue through accept, so anything found here would
            // come from the second press.
            EXPECT_EQ(connection(0), -1) << "the second press made no connection";
        }
        d.sendMessage(ui::WM_COMMAND, ui::IDCANCEL, 0);
    });
    EXPECT_EQ(dlg.doModal(), ui::IDCANCEL);
    // Four presses in two rounds give two boxes, one for each check that really ran.
    EXPECT_EQ(boxes.shown().size(), 2u);
    ::close(listener);
}

}  // namespace
}  // namespace client
