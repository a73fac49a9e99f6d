// The Client's start in this process (offscreen), on real SQLCipher files in
// a temporary home: the first run, databases restored or missing, a failed
// backup, a pending import, one instance per title, and the About box.
// Message boxes and dialogs are answered by scripts, as an operator there
// would; a dialog that opens without a step fails the test.

#include <QRegularExpression>
#include <QWidget>

#include "client/shell/CVQ_OstrelApp.h"
#include "client/shell/ClientTexts.h"
#include "client/shell/tests/ClientAppHome.h"
#include "profile/Profile.h"
#include "sharedwindows/CAboutDlg.h"
#include "sharedwindows/CFirstRunDlg.h"
#include "sharedwindows/CLogin.h"
#include "store/ClientDatabases.h"
#include "store/PasswordHash.h"
#include "support/PeerProcess.h"
#include "ui/Codes.h"
#include "ui/Wnd.h"
#include "ui/testing/DialogScript.h"
#include "ui/testing/MessageBoxScript.h"

namespace {

using namespace client::testing;
using ui::testing::DialogScript;
using ui::testing::MessageBoxScript;
using tarvo::testsupport::PeerProcess;
namespace store = tarvo::store;

// Runs the application object's InitInstance and ExitInstance inside the test process and checks
// the dialogs, message boxes, files, log and exit code they leave. The dialogs open and end within
// InitInstance, so each test registers its scripted answers before calling it. Most tests cancel
// the login: InitInstance then returns false just as for a start that was given up, and the exit
// code tells them apart, 0 after a cancelled login and 1 for a start given up earlier. A second
// instance of one title also ends with 0.
class StartTest : public ClientAppHome {
protected:
    // An operator is there: he answers the dialogs as the scripts do, and
    // would answer a message box (the tests' own scripts expect theirs; any
    // other fails the test).
    MessageBoxScript operatorThere;

    // The login dialog: cancelled, so the start ends there (0).
    static void CancelLogin(DialogScript& script, bool* opened = nullptr)
    {
        // The step runs later, inside InitInstance, so the flag behind the pointer must live until
        // then; null means the caller does not ask.
        script.onOpen(CLogin::kTemplateId, [opened](ui::Dialog& d) {
            if (opened) *opened = true;
            d.endDialog(ui::IDCANCEL);
        });
    }
    static void Login(DialogScript& script, const QString& user, const QString& password)
    {
        // Captures by copy, because the step runs after this function has returned.
        script.onOpen(CLogin::kTemplateId, [=](ui::Dialog& d) {
            d.setDlgItemText(CLogin::kUserEdit, user);
            d.setDlgItemText(CLogin::kPasswordEdit, password);
            // Sent as the OK button's command, so the dialog checks the entries itself; endDialog
            // would close it unchecked.
            d.sendMessage(ui::WM_COMMAND, ui::IDOK, 0);
        });
    }
};

TEST_F(StartTest, AnEmptyHomeIsAFirstRunThatAsksForTheAdministratorsPassword)
{
    ASSERT_TRUE(store::IsFirstRun());
    MessageBoxScript boxes;
    // The boxes are expected in this order: the empty password is refused first, then the two that
    // differ.
    boxes.expect(Text(kStrPasswordEmpty));
    boxes.expect(Text(kStrPasswordsDiffer));
    DialogScript script;
    script.onOpen(CFirstRunDlg::kTemplateId, [](ui::Dialog& d) {
        d.sendMessage(ui::WM_COMMAND, ui::IDOK, 0);  // empty
        d.setDlgItemText(CFirstRunDlg::kPasswordEdit, "first pw");
        // Differs from the password only in the case of one letter, so the comparison has to be
        // case-sensitive.
        d.setDlgItemText(CFirstRunDlg::kRepeatEdit, "first pW");
        d.sendMessage(ui::WM_COMMAND, ui::IDOK, 0);  // differs
        // Both refusals must leave the dialog open for another try.
        EXPECT_FALSE(d.hasEnded());
        d.setDlgItemText(CFirstRunDlg::kRepeatEdit, "first pw");
        d.sendMessage(ui::WM_COMMAND, ui::IDOK, 0);
    });
    // The login follows in the same start and takes the password just chosen.
    Login(script, "admin", "first pw");
    CVQ_OstrelApp app;
    EXPECT_TRUE(app.InitInstance());
    EXPECT_EQ(app.m_strUserName, "admin");
    EXPECT_EQ(app.m_nRight, 0);
    EXPECT_EQ(app.AppName(), "Tarvo_Pro");
    const std::string stored = Column("SELECT [PASSWORD] FROM [USER] WHERE [USERNAME] = 'admin'");
    // The last character of Column's text is not part of the stored hash and is cut off. For an
    // empty result size() - 1 wraps around and substr gives an empty text, so the check fails
    // without an exception.
    EXPECT_TRUE(store::PasswordHash::Verify("first pw", stored.substr(0, stored.size() - 1)).matches) << stored;
    EXPECT_EQ(app.ExitInstance(), 0);
    EXPECT_FALSE(store::IsFirstRun());
    EXPECT_NE(LogText().find("System Login"), std::string::npos);
}

TEST_F(StartTest, ACancelledFirstRunMakesNothing)
{
    // No login step is registered, so a login dialog opening after the cancel would fail the test.
    DialogScript script;
    script.onOpen(CFirstRunDlg::kTemplateId, [](ui::Dialog& d) { d.endDialog(ui::IDCANCEL); });
    CVQ_OstrelApp app;
    EXPECT_FALSE(app.InitInstance());
    EXPECT_EQ(app.ExitInstance(), 1);
    // Nothing was stored, so the next start asks for the administrator's password again.
    EXPECT_TRUE(store::IsFirstRun());
    EXPECT_FALSE(fs::exists(Data("system data.accdb")));
}

TEST_F(StartTest, ADatabaseThatIsGoneOrDamagedComesBackFromItsBackupElseTheStartEnds)
{
    struct Case {
        const char* name;
        std::function<void(const ClientAppHome&)> spoil;
        std::vector<int> texts;  // message boxes, in order
        bool goesOn;             // the login dialog opens
    };
    const auto remove = [](std::vector<std::string> files) {
        // The inner function runs after the outer one has returned, so it keeps its own copy of
        // the list.
        return [files](const ClientAppHome& t) {
            for (const auto& f : files) fs::remove(t.Home() / "Data" / f);
        };
    };
    const Case cases[] = {
        {"system deleted", remove({"system data.accdb"}), {kStrDatabaseRestored}, true},
        {"alarm deleted", remove({"Alarm.accdb"}), {kStrDatabaseRestored}, true},
        {"system damaged",
         [](const ClientAppHome& t) {
             // The file is still there and has a size but is no database, so finding it by name is
             // not enough to pass this case.
             std::ofstream(t.Home() / "Data" / "system data.accdb", std::ios::trunc) << std::string(8192, 'x');
         },
         {kStrDatabaseRestored},
         true},
        {"system and its backups deleted",
         remove({"system data.accdb", "system data_backup.accdb", "system data_backup_previous.accdb"}),
         {kStrDatabaseRestored, kStrDatabaseFailed},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Gives each case a fresh home. The framework has already called SetUp once and calls
        // TearDown after the last case, so the calls stay in pairs.
        TearDown();
        SetUp();
        MakeHome();
        c.spoil(*this);
        MessageBoxScript boxes;
        for (int text : c.texts) boxes.expect(Text(text));
        DialogScript script;
        bool loginOpened = false;
        // Where the start must end early no step is registered, and a login that opens anyway
        // fails the test.
        if (c.goesOn) CancelLogin(script, &loginOpened);
        CVQ_OstrelApp app;
        EXPECT_FALSE(app.InitInstance());
        EXPECT_EQ(loginOpened, c.goesOn);
        EXPECT_EQ(app.ExitInstance(), c.goesOn ? 0 : 1);
        // Never an empty database in place of a lost one.
        EXPECT_EQ(fs::exists(Data("system data.accdb")), c.goesOn);
        // Holds even with the system database and both its backups gone; otherwise the next start
        // would let whoever sits there choose a new administrator's password.
        EXPECT_FALSE(store::IsFirstRun());
    }
}

TEST_F(StartTest, AFailedBackupIsShownAndTheStartGoesOn)
{
    MakeHome();
    const fs::path newest = Data("alarm_backup.accdb");
    fs::remove(newest);
    // A folder with something in it stands where the backup file belongs. Neither a plain delete
    // nor a rename over it succeeds, even for root, whom file permissions would not stop.
    fs::create_directories(newest / "blocker");
    DialogScript script;
    bool loginOpened = false;
    QString shown;
    script.onOpen(CLogin::kTemplateId, [&](ui::Dialog& d) {
        loginOpened = true;
        // The error box is up behind the login.
        const ui::WindowHandle box = ui::findWindow(ui::Dialog::kClassName, "错误");
        // The text is read while the box is still up. If no box is found, shown stays empty and
        // the comparison below fails.
        if (ui::Wnd* w = ui::Wnd::fromHandle(box)) shown = static_cast<ui::Dialog*>(w)->getDlgItemText(1331);
        d.endDialog(ui::IDCANCEL);
    });
    CVQ_OstrelApp app;
    EXPECT_FALSE(app.InitInstance());
    EXPECT_TRUE(loginOpened);
    EXPECT_EQ(shown, Text(kStrBackupFailed));
    EXPECT_NE(LogText().find("Database backup failed"), std::string::npos);
    app.ExitInstance();
}

TEST_F(StartTest, APendingImportThatFailsIsShownAndTriedAgainLater)
{
    MakeHome();
    const fs::path list = Home() / "temp" / "import.ini";
    // The list is marked complete but names no files, which makes the import fail.
    WritePrivateProfileString("FLAG", "complete", "1", list);
    MessageBoxScript boxes;
    boxes.expect(Text(kStrImportFailed));
    DialogScript script;
    bool loginOpened = false;
    CancelLogin(script, &loginOpened);
    CVQ_OstrelApp app;
    EXPECT_FALSE(app.InitInstance());
    EXPECT_TRUE(loginOpened);
    // The list must survive the failure, as it is what makes the next start try again.
    EXPECT_TRUE(fs::exists(list));
    EXPECT_EQ(app.ExitInstance(), 0);
}

TEST_F(StartTest, AnImportOfADatabaseWaitsWhileAnotherProgramOfTheSuiteRuns)
{
    MakeHome();
    const fs::path list = Home() / "temp" / "import.ini";
    fs::create_directories(Home() / "temp" / "Data");
    fs::copy_file(Data("Alarm.accdb"), Home() / "temp" / "Data" / "Alarm.accdb");
    WritePrivateProfileString("FLAG", "complete", "1", list);
    WritePrivateProfileString("FILECOUNT", "count", "1", list);
    // The entry has a backslash and small letters, while the file on disk is Data/Alarm.accdb.
    WritePrivateProfileString("FILELIST", "1", "data\\alarm.accdb", list);
    // Another program of the suite, running with its record in the private folder.
    PeerProcess relay({IPC_PEER, "serve", "StartTestClass", "x"});
    // The other program must be up before the application looks for it, or the import would go
    // ahead.
    ASSERT_TRUE(relay.WaitForLine("ready"));
    MessageBoxScript boxes;
    boxes.expect(Text(kStrImportInUse));
    DialogScript script;  // no dialog opens
    CVQ_OstrelApp app;
    // Unlike a failed import, one that has to wait ends the start before the login.
    EXPECT_FALSE(app.InitInstance());
    EXPECT_EQ(app.ExitInstance(), 1);
    // The entry is unchanged, so the import is still pending for a later start.
    EXPECT_EQ(GetPrivateProfileString("FILELIST", "1", "", list), "data\\alarm.accdb");
}

TEST_F(StartTest, OneInstancePerTitle)
{
    MakeHome();
    DialogScript script;
    bool firstLogin = false, otherTitleLogin = false;
    CancelLogin(script, &firstLogin);
    // Lives to the end of the test: its title stays taken after ExitInstance, which is what the
    // second instance runs into.
    CVQ_OstrelApp first;
    EXPECT_FALSE(first.InitInstance());
    EXPECT_TRUE(firstLogin);
    first.ExitInstance();
    {
        // The same title: ends at once, before the databases or any window.
        CVQ_OstrelApp second;
        // A cancelled login would give the same two results, but the only login step is used up,
        // so a dialog opening here would fail the test.
        EXPECT_FALSE(second.InitInstance());
        EXPECT_EQ(second.ExitInstance(), 0);
    }
    {
        // Another title runs beside it.
        WritePrivateProfileString("STRING", "Client", "Second desk", Data("config.ini"));
        // The first step was used by the first instance; this start opens a login of its own and
        // needs another.
        CancelLogin(script, &otherTitleLogin);
        CVQ_OstrelApp other;
        EXPECT_FALSE(other.InitInstance());
        EXPECT_EQ(other.AppName(), "Second desk");
        EXPECT_TRUE(otherTitleLogin);
        other.ExitInstance();
    }
}

TEST_F(StartTest, TheAboutBoxShowsTheBuildsVersion)
{
    DialogScript script;
    QString version, suite;
    script.onOpen(CAboutDlg::kTemplateId, [&](ui::Dialog& d) {
        // Read inside the step, because the dialog's fields are gone once OnAppAbout returns.
        version = d.getDlgItemText(CAboutDlg::kVersion);
        suite = d.getDlgItemText(CAboutDlg::kSuiteLine);
        d.sendMessage(ui::WM_COMMAND, ui::IDOK, 0);
    });
    CVQ_OstrelApp app;
    // Called without InitInstance, so the box needs neither databases nor a login.
    app.OnAppAbout();
    EXPECT_EQ(version, CAboutDlg::VersionText());
    EXPECT_EQ(suite, "Tarvo 视频监控系统");
    EXPECT_TRUE(version.contains(QRegularExpression("^V\\d+\\.\\d+\\.\\d+\\.\\d+$"))) << version.toStdString();
}

}  // namespace
