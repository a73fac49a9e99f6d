// The login dialog in its three modes, the remembered login, the check of
// passwords against the user table and the rights check, on real SQLCipher
// files in a temporary home (offscreen).

#include <QLabel>
#include <QLineEdit>
#include <QWidget>

#include "ClientAppHome.h"
#include "client/shell/CLogin.h"
#include "client/shell/CVQ_OstrelApp.h"
#include "client/shell/ClientTexts.h"
#include "profile/Profile.h"
#include "profile/ProtectedStore.h"
#include "ui/Codes.h"
#include "ui/testing/DialogScript.h"
#include "ui/testing/MessageBoxScript.h"
#include "ui/testing/PumpUntil.h"

namespace {

using namespace client::testing;
using ui::testing::DialogScript;
using ui::testing::pumpUntil;

class LoginTest : public ClientAppHome {
protected:
    void SetUp() override {
        ClientAppHome::SetUp();
        m_app = std::make_unique<CVQ_OstrelApp>();
        m_app->Logins().SetLogTexts({u"login failed"});
    }
    void TearDown() override {
        m_app.reset();
        ClientAppHome::TearDown();
    }

    // Runs the dialog; `step` acts inside it.
    int Run(int mode, const std::function<void(ui::Dialog&)>& step, QString* user = nullptr, int* right = nullptr) {
        DialogScript script;
        script.onOpen(CLogin::kTemplateId, step);
        CLogin login(ui::WindowHandle::None, mode);
        const int result = login.doModal();
        if (user) *user = login.UserName();
        if (right) *right = login.Right();
        return result;
    }

    static void Type(ui::Dialog& d, const QString& user, const QString& password) {
        d.setDlgItemText(CLogin::kUserEdit, user);
        d.setDlgItemText(CLogin::kPasswordEdit, password);
    }
    static void Ok(ui::Dialog& d) { d.sendMessage(ui::WM_COMMAND, ui::IDOK, 0); }
    static QString Shown(ui::Dialog& d) { return d.getDlgItemText(CLogin::kMessage); }

    std::string Config(const char* key) {
        return GetPrivateProfileString("REMEMBERME", key, "<none>", Data("config.ini"));
    }
    std::optional<std::string> Remembered() {
        return tarvo::profile::ProtectedStore(Home()).Get(tarvo::profile::kRememberedLoginPassword);
    }

    std::unique_ptr<CVQ_OstrelApp> m_app;
};

TEST_F(LoginTest, TheNameAndPasswordOfARowLogIn) {
    MakeHome(Spec([](auto& s) { s.adminPassword = "root pw"; }));
    OpenDatabases();
    struct Case {
        int mode;
        const char* user;
        const char* password;
        bool accepted;
        int right;
    };
    const Case cases[] = {
        {CLogin::kModeStartup, "operator", "operator", true, 1},
        {CLogin::kModeStartup, "admin", "root pw", true, 0},
        {CLogin::kModeRelogin, "operator", "operator", true, 1},
        {CLogin::kModeStartup, "operator", "Operator", false, 0},  // case counts
        {CLogin::kModeStartup, "Operator", "operator", false, 0},
        {CLogin::kModeStartup, "nobody", "operator", false, 0},
        {CLogin::kModeRelogin, "admin", "", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.user) + "/" + c.password);
        QString user, message;
        int right = -1;
        const int result = Run(
            c.mode,
            [&](ui::Dialog& d) {
                Type(d, c.user, c.password);
                Ok(d);
                message = Shown(d);
                if (!d.hasEnded()) d.endDialog(ui::IDCANCEL);
            },
            &user, &right);
        if (c.accepted) {
            EXPECT_EQ(result, ui::IDOK);
            EXPECT_EQ(user.toStdString(), c.user);
            EXPECT_EQ(right, c.right);
            EXPECT_EQ(Config("user"), c.user);
        } else {
            // One text for an unknown name and a wrong password.
            EXPECT_EQ(result, ui::IDCANCEL);
            EXPECT_EQ(message, Text(kStrWrongLogin));
        }
    }
    // Every failure is a LOG row; no password is in the table.
    EXPECT_EQ(Column("SELECT [USER] FROM [LOG] WHERE [OPERATE] = 'login failed' ORDER BY [ID]"),
              "operator\nOperator\nnobody\nadmin\n");
}

TEST_F(LoginTest, ConfirmingTheExitTakesOnlyTheLoggedInOperator) {
    MakeHome(Spec([](auto& s) { s.autoLogin = true; }));
    OpenDatabases();
    m_app->m_strUserName = "operator";
    struct Case {
        const char* user;
        const char* password;
        int result;
    };
    const Case cases[] = {{"admin", "admin", ui::IDCANCEL}, {"operator", "wrong", ui::IDCANCEL},
                          {"operator", "operator", ui::IDOK}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.user);
        QString filled, message;
        const int result = Run(CLogin::kModeConfirmExit, [&](ui::Dialog& d) {
            filled = d.getDlgItemText(CLogin::kPasswordEdit);
            EXPECT_FALSE(d.control(CLogin::kAutoLogin)->isVisible());
            Type(d, c.user, c.password);
            Ok(d);
            message = Shown(d);
            if (!d.hasEnded()) d.endDialog(ui::IDCANCEL);
        });
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(filled, "") << "the remembered password is never filled in to confirm the exit";
        if (c.result != ui::IDOK) {
            EXPECT_EQ(message, Text(kStrWrongLogin));
        }
    }
}

TEST_F(LoginTest, AutomaticLoginIsForOperatorsOnly) {
    struct Case {
        const char* name;
        bool admin;              // the remembered user is the administrator
        const char* remembered;  // the remembered password
        int mode;
        bool loggedIn;
        int text;
    };
    const Case cases[] = {
        {"operator, right password", false, "operator", CLogin::kModeStartup, true, 0},
        {"operator, wrong password", false, "old", CLogin::kModeStartup, false, kStrWrongLogin},
        {"administrator", true, "admin", CLogin::kModeStartup, false, kStrNoAutoLoginAdmin},
        {"a new login while running", false, "operator", CLogin::kModeRelogin, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        MakeHome(Spec([](auto& s) { s.autoLogin = true; }));
        OpenDatabases();
        const auto config = Data("config.ini");
        if (c.admin) WritePrivateProfileString("REMEMBERME", "user", "admin", config);
        tarvo::profile::ProtectedStore(Home()).Set(tarvo::profile::kRememberedLoginPassword, c.remembered);

        // The automatic login may end the dialog before it shows: no script.
        QString message;
        bool inputEnabled = false;
        ui::Dialog::setOpenHook([&](ui::Dialog& d) {
            pumpUntil([&] { return d.hasEnded() || !Shown(d).isEmpty(); }, c.mode == CLogin::kModeStartup ? 30000 : 300);
            message = Shown(d);
            inputEnabled = d.control(ui::IDOK)->isEnabled();
            if (!d.hasEnded()) d.endDialog(ui::IDCANCEL);
        });
        CLogin login(ui::WindowHandle::None, c.mode);
        const int result = login.doModal();
        ui::Dialog::setOpenHook(nullptr);
        const QString user = login.UserName();
        EXPECT_EQ(result == ui::IDOK, c.loggedIn);
        if (c.loggedIn) {
            EXPECT_EQ(user, "operator");
            EXPECT_EQ(Column("SELECT [OPERATE] FROM [LOG] WHERE [USER] = 'operator'"), Text(kStrAutoLogin).toStdString() + "\n");
        } else {
            EXPECT_TRUE(inputEnabled);
            EXPECT_EQ(message, c.text ? Text(c.text) : QString());
        }
    }
}

TEST_F(LoginTest, WithoutAReadableUserTableTheLoginEnds) {
    MakeHome();
    ui::testing::MessageBoxScript boxes;
    boxes.expect(Text(kStrDatabaseReadFailed));
    // The databases are not open.
    CLogin login(ui::WindowHandle::None, CLogin::kModeStartup);
    EXPECT_EQ(login.doModal(), 0);
}

TEST_F(LoginTest, TheRememberedChoicesFollowTheBoxes) {
    MakeHome();
    OpenDatabases();
    // Remember me and auto login ticked: the password goes to the protected store.
    EXPECT_EQ(Run(CLogin::kModeStartup, [&](ui::Dialog& d) {
        Type(d, "operator", "operator");
        d.sendMessage(ui::WM_COMMAND, CLogin::kAutoLogin, 0);
        d.checkDlgButton(CLogin::kAutoLogin, true);
        d.sendMessage(ui::WM_COMMAND, CLogin::kAutoLogin, 0);
        EXPECT_TRUE(d.isDlgButtonChecked(CLogin::kRememberMe));
        d.checkDlgButton(CLogin::kAutoLogout, false);
        Ok(d);
    }), ui::IDOK);
    EXPECT_EQ(Config("remember me"), "1");
    EXPECT_EQ(Config("auto login"), "1");
    EXPECT_EQ(Config("auto logout"), "0");
    EXPECT_EQ(Config("password"), "<none>");
    EXPECT_EQ(Remembered().value_or(""), "operator");
    EXPECT_EQ(m_app->m_bCheckUserOnExit, 0);

    // Unticking remember me also clears auto login and forgets the password.
    EXPECT_EQ(Run(CLogin::kModeRelogin, [&](ui::Dialog& d) {
        EXPECT_EQ(d.getDlgItemText(CLogin::kPasswordEdit), "operator");
        d.checkDlgButton(CLogin::kRememberMe, false);
        d.sendMessage(ui::WM_COMMAND, CLogin::kRememberMe, 0);
        EXPECT_FALSE(d.isDlgButtonChecked(CLogin::kAutoLogin));
        Ok(d);
    }), ui::IDOK);
    EXPECT_EQ(Config("remember me"), "0");
    EXPECT_EQ(Config("auto login"), "0");
    EXPECT_FALSE(Remembered().has_value());
}

TEST_F(LoginTest, TheOlderRememberedFormMovesToTheProtectedStore) {
    MakeHome();
    OpenDatabases();
    const auto config = Data("config.ini");
    WritePrivateProfileString("REMEMBERME", "remember me", "1", config);
    WritePrivateProfileString("REMEMBERME", "password", QByteArray("operator").toBase64().constData(), config);
    EXPECT_EQ(Run(CLogin::kModeStartup, [&](ui::Dialog& d) {
        EXPECT_EQ(d.getDlgItemText(CLogin::kPasswordEdit), "operator");
        d.endDialog(ui::IDCANCEL);
    }), ui::IDCANCEL);
    EXPECT_EQ(Config("password"), "<none>");
    EXPECT_EQ(Remembered().value_or(""), "operator");
}

TEST_F(LoginTest, AProtectedStoreOthersCanReadIsIgnored) {
    MakeHome(Spec([](auto& s) { s.autoLogin = true; }));
    OpenDatabases();
    ::chmod(Data("protected.ini").c_str(), 0644);
    QString filled = "?";
    Run(CLogin::kModeRelogin, [&](ui::Dialog& d) {
        filled = d.getDlgItemText(CLogin::kPasswordEdit);
        d.endDialog(ui::IDCANCEL);
    });
    EXPECT_EQ(filled, "");
}

TEST_F(LoginTest, TheRightsCheckPassesAdministratorsAndTestsTheMaskOfOthers) {
    MakeHome(Spec([](auto& s) { s.operatorRights = 0x10 | 0x100; }));
    OpenDatabases();
    struct Case {
        const char* user;
        int right;
        unsigned mask;
        bool show;
        int result;
        bool message;
    };
    ASSERT_TRUE(tarvo::store::ExecuteSql(tarvo::store::SystemDatabase(),
                                         "UPDATE [USER] SET [OPERATE] = 0 WHERE [USERNAME] = 'admin'"));
    const Case cases[] = {
        {"admin", 0, 0x4000, true, 1, false},      // level 0 passes with OPERATE 0
        {"operator", 1, 0x100, true, 1, false},
        {"operator", 1, 0x4000 | 0x10, true, 1, false},
        {"operator", 1, 0x4000, true, 0, true},    // string 191
        {"operator", 1, 0x4000, false, 0, false},  // silent
        {"nobody", 1, 0x100, false, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.user) + " " + std::to_string(c.mask));
        ui::testing::MessageBoxScript boxes;
        if (c.message) boxes.expect(Text(kStrNoRight));
        m_app->m_strUserName = c.user;
        m_app->m_nRight = c.right;
        EXPECT_EQ(m_app->CheckRight(c.mask, c.show), c.result);
    }
}

}  // namespace

namespace {

TEST_F(LoginTest, TheLoginPicturesComeOnlyFromPlainFilesOfTheHome) {
    const fs::path outside = Home().parent_path() / "outside";
    fs::create_directories(outside);
    fs::create_directories(Home() / "Logo");
    fs::create_directories(Home() / "Data");
    QImage red(40, 30, QImage::Format_RGB32);
    red.fill(Qt::red);
    red.setPixel(0, 0, qRgb(255, 255, 255));
    ASSERT_TRUE(red.save(QString::fromStdString((outside / "a.png").string())));
    ASSERT_TRUE(red.save(QString::fromStdString((Home() / "Logo" / "good.png").string())));
    fs::create_symlink(outside / "a.png", Home() / "Logo" / "link.png");

    const QImage good = CLogin::LoadLogo("good.png");
    ASSERT_FALSE(good.isNull());
    EXPECT_EQ(qAlpha(good.pixel(0, 0)), 0) << "white is transparent";
    EXPECT_EQ(qAlpha(good.pixel(1, 1)), 255);
    for (const char* name : {"", "link.png", "../outside/a.png", "/tmp/a.png", "..", "missing.png"})
        EXPECT_TRUE(CLogin::LoadLogo(name).isNull()) << name;

    // The home's own login.bmp, unless it is a link; else the Client's.
    const QImage own = CLogin::LoadBackground();
    ASSERT_FALSE(own.isNull());
    fs::create_symlink(outside / "a.png", Home() / "Data" / "login.bmp");
    EXPECT_EQ(CLogin::LoadBackground().size(), own.size());
    fs::remove(Home() / "Data" / "login.bmp");
    ASSERT_TRUE(red.save(QString::fromStdString((Home() / "Data" / "login.bmp").string()), "BMP"));
    EXPECT_EQ(CLogin::LoadBackground().size(), QSize(40, 30));
}

}  // namespace
