// The login dialog in its three modes, the remembered login, the check of
// passwords against the user table and the rights check, on real SQLCipher
// files in a temporary home (offscreen).

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>

#include "client/shell/CVQ_OstrelApp.h"
#include "client/shell/ClientTexts.h"
#include "client/shell/tests/ClientAppHome.h"
#include "profile/Profile.h"
#include "protectedstore/ProtectedStore.h"
#include "sharedwindows/CLogin.h"
#include "ui/Codes.h"
#include "ui/testing/DialogScript.h"
#include "ui/testing/MessageBoxScript.h"
#include "ui/testing/PumpUntil.h"

namespace {

using namespace client::testing;
using ui::testing::DialogScript;
using ui::testing::pumpUntil;

// SetUp makes only the application. Each test first calls MakeHome with the options it needs and
// then opens the databases, or leaves them closed to see the failure.
class LoginTest : public ClientAppHome {
protected:
    void SetUp() override
    {
        ClientAppHome::SetUp();
        m_app = std::make_unique<CVQ_OstrelApp>();
        // A fixed text for failed logins, so that the queries on LOG can find these rows in any
        // language.
        m_app->Logins().SetLogTexts({u"login failed"});
    }
    void TearDown() override
    {
        m_app.reset();
        ClientAppHome::TearDown();
    }

    // Runs the dialog; `step` acts inside it.
    int Run(int mode, const std::function<void(ui::Dialog&)>& step, QString* user = nullptr, int* right = nullptr)
    {
        // doModal returns only when the dialog has ended, so the step is registered first and has
        // to end the dialog itself, by an accepted OK or by endDialog.
        DialogScript script;
        script.onOpen(CLogin::kTemplateId, step);
        CLogin login(ui::WindowHandle::None, mode, m_app->LoginForm());
        const int result = login.doModal();
        // Read from the dialog object after doModal has returned, while the object still exists.
        if (user) *user = login.UserName();
        if (right) *right = login.Right();
        return result;
    }

    static void Type(ui::Dialog& d, const QString& user, const QString& password)
    {
        d.setDlgItemText(CLogin::kUserEdit, user);
        d.setDlgItemText(CLogin::kPasswordEdit, password);
    }
    // The command is handled before sendMessage returns: callers read the message or hasEnded
    // right after it without pumping events.
    static void Ok(ui::Dialog& d) { d.sendMessage(ui::WM_COMMAND, ui::IDOK, 0); }
    static QString Shown(ui::Dialog& d) { return d.getDlgItemText(CLogin::kMessage); }

    std::string Config(const char* key)
    {
        return GetPrivateProfileString("REMEMBERME", key, "<none>", Data("config.ini"));
    }
    std::optional<std::string> Remembered()
    {
        // Opens the store anew at each call, so it sees what the dialog has written in the
        // meantime.
        return tarvo::protectedstore::ProtectedStore(Home()).Get(tarvo::protectedstore::kRememberedLoginPassword);
    }

    std::unique_ptr<CVQ_OstrelApp> m_app;
};

TEST_F(LoginTest, TheNameAndPasswordOfARowLogIn)
{
    MakeHome(Setup([](auto& s) { s.adminPassword = "root pw"; }));
    OpenDatabases();
    // The right is compared only for accepted logins, so the 0 in the refused cases carries no
    // meaning.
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
                // A refused login leaves the dialog open. Without this end doModal would not
                // return.
                if (!d.hasEnded()) d.endDialog(ui::IDCANCEL);
            },
            &user, &right);
        if (c.accepted) {
            EXPECT_EQ(result, ui::IDOK);
            EXPECT_EQ(user.toStdString(), c.user);
            EXPECT_EQ(right, c.right);
            // An accepted login also writes the name to config.ini, where the next start finds it.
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

TEST_F(LoginTest, ConfirmingTheExitTakesOnlyTheLoggedInOperator)
{
    MakeHome({});
    OpenDatabases();
    m_app->m_strUserName = "operator";
    struct Case {
        const char* user;
        const char* password;
        int result;
    };
    // The pair admin/admin is a valid login, but not that of the operator who is logged in, so it
    // is refused with the same text as a wrong password.
    const Case cases[] = {{"admin", "admin", ui::IDCANCEL}, {"operator", "wrong", ui::IDCANCEL}, {"operator", "operator", ui::IDOK}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.user);
        QString filled, message;
        const int result = Run(CLogin::kModeConfirmExit, [&](ui::Dialog& d) {
            // Read before Type overwrites the box, since the point is what the dialog itself
            // filled in.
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

TEST_F(LoginTest, AutomaticLoginIsForOperatorsOnly)
{
    // A text of 0 means that no message is expected. Only the first case logs in. In the others
    // the dialog has to stay open and usable.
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
        // The framework calls these once for the whole test, but each case needs a home, a store
        // and a log without traces of the case before. The framework's own TearDown then belongs
        // to the last SetUp here.
        TearDown();
        SetUp();
        MakeHome(Setup([](auto& s) { s.autoLogin = true; }));
        OpenDatabases();
        const auto config = Data("config.ini");
        // The other cases rely on the remembered user that MakeHome writes, which is the operator.
        if (c.admin) WritePrivateProfileString("REMEMBERME", "user", "admin", config);
        tarvo::protectedstore::ProtectedStore(Home()).Set(tarvo::protectedstore::kRememberedLoginPassword, c.remembered);

        // The automatic login may end the dialog before it shows: no script.
        QString message;
        bool inputEnabled = false;
        ui::Dialog::setOpenHook([&](ui::Dialog& d) {
            // At startup the wait ends as soon as the dialog ends or shows a message, so 30
            // seconds is only the limit. For a new login nothing is expected to happen, and the
            // full 300 ms go by to show that.
            pumpUntil([&] { return d.hasEnded() || !Shown(d).isEmpty(); }, c.mode == CLogin::kModeStartup ? 30000 : 300);
            message = Shown(d);
            inputEnabled = d.control(ui::IDOK)->isEnabled();
            if (!d.hasEnded()) d.endDialog(ui::IDCANCEL);
        });
        CLogin login(ui::WindowHandle::None, c.mode, m_app->LoginForm());
        const int result = login.doModal();
        // The hook is static and holds references to this pass's variables, so it is removed
        // before they go out of scope.
        ui::Dialog::setOpenHook(nullptr);
        const QString user = login.UserName();
        EXPECT_EQ(result == ui::IDOK, c.loggedIn);
        if (c.loggedIn) {
            EXPECT_EQ(user, "operator");
            // The comparison with one line also shows that the login left exactly one row for the
            // operator.
            EXPECT_EQ(Column("SELECT [OPERATE] FROM [LOG] WHERE [USER] = 'operator'"), Text(kStrAutoLogin).toStdString() + "\n");
        } else {
            // After a refused automatic login OK must be enabled, or nobody could log in by hand.
            EXPECT_TRUE(inputEnabled);
            EXPECT_EQ(message, c.text ? Text(c.text) : QString());
        }
    }
}

TEST_F(LoginTest, WithoutAReadableUserTableTheLoginEnds)
{
    // OpenDatabases is left out on purpose here, so the user table cannot be read.
    MakeHome();
    ui::testing::MessageBoxScript boxes;
    boxes.expect(Text(kStrDatabaseReadFailed));
    // The databases are not open.
    CLogin login(ui::WindowHandle::None, CLogin::kModeStartup, m_app->LoginForm());
    // No script ends this dialog: it has to end by itself after the message box, with a 0 that
    // differs from both OK and Cancel.
    EXPECT_EQ(login.doModal(), 0);
}

TEST_F(LoginTest, TheRememberedChoicesFollowTheBoxes)
{
    MakeHome();
    OpenDatabases();
    // Remember me and auto login ticked: the password goes to the protected store.
    EXPECT_EQ(Run(CLogin::kModeStartup, [&](ui::Dialog& d) {
                  Type(d, "operator", "operator");
                  d.sendMessage(ui::WM_COMMAND, CLogin::kAutoLogin, 0);
                  d.checkDlgButton(CLogin::kAutoLogin, true);
                  // Setting the tick is followed by the command that a click would send. The
                  // dialog's answer to it is to tick "remember me" as well, since automatic login
                  // needs a remembered password.
                  d.sendMessage(ui::WM_COMMAND, CLogin::kAutoLogin, 0);
                  EXPECT_TRUE(d.isDlgButtonChecked(CLogin::kRememberMe));
                  d.checkDlgButton(CLogin::kAutoLogout, false);
                  Ok(d);
              }),
              ui::IDOK);
    EXPECT_EQ(Config("remember me"), "1");
    EXPECT_EQ(Config("auto login"), "1");
    EXPECT_EQ(Config("auto logout"), "0");
    // The password goes to the protected store alone and must not appear in config.ini.
    EXPECT_EQ(Config("password"), "<none>");
    EXPECT_EQ(Remembered().value_or(""), "operator");
    // The "auto logout" box decides this flag: unticked, it is stored as 0 and the exit asks for
    // no login.
    EXPECT_EQ(m_app->m_bCheckUserOnExit, 0);

    // Unticking remember me also clears auto login and forgets the password.
    EXPECT_EQ(Run(CLogin::kModeRelogin, [&](ui::Dialog& d) {
                  // The new login finds the password remembered above already filled in, so OK is
                  // accepted without typing.
                  EXPECT_EQ(d.getDlgItemText(CLogin::kPasswordEdit), "operator");
                  d.checkDlgButton(CLogin::kRememberMe, false);
                  // The dependency also works the other way: the command for "remember me" unticks
                  // the automatic login that relies on it.
                  d.sendMessage(ui::WM_COMMAND, CLogin::kRememberMe, 0);
                  EXPECT_FALSE(d.isDlgButtonChecked(CLogin::kAutoLogin));
                  Ok(d);
              }),
              ui::IDOK);
    EXPECT_EQ(Config("remember me"), "0");
    EXPECT_EQ(Config("auto login"), "0");
    EXPECT_FALSE(Remembered().has_value());
}

TEST_F(LoginTest, TheOlderRememberedFormMovesToTheProtectedStore)
{
    MakeHome();
    OpenDatabases();
    const auto config = Data("config.ini");
    WritePrivateProfileString("REMEMBERME", "remember me", "1", config);
    // The older form keeps the password in config.ini as Base64, which anyone can decode.
    WritePrivateProfileString("REMEMBERME", "password", QByteArray("operator").toBase64().constData(), config);
    EXPECT_EQ(Run(CLogin::kModeStartup, [&](ui::Dialog& d) {
                  EXPECT_EQ(d.getDlgItemText(CLogin::kPasswordEdit), "operator");
                  // Ended by Cancel: opening the dialog is enough to move the password and remove
                  // the old key, without any login.
                  d.endDialog(ui::IDCANCEL);
              }),
              ui::IDCANCEL);
    EXPECT_EQ(Config("password"), "<none>");
    EXPECT_EQ(Remembered().value_or(""), "operator");
}

TEST_F(LoginTest, AProtectedStoreOthersCanReadIsIgnored)
{
    MakeHome(Setup([](auto& s) { s.autoLogin = true; }));
    OpenDatabases();
    ::chmod(Data("protected.ini").c_str(), 0644);
    // A start value that the dialog would not produce, so an empty result can come only from the
    // step having run.
    QString filled = "?";
    // This mode fills in a remembered password without logging in by itself, so an empty box shows
    // that the store was not used. Mode 0644 lets group and others read the file.
    Run(CLogin::kModeRelogin, [&](ui::Dialog& d) {
        filled = d.getDlgItemText(CLogin::kPasswordEdit);
        d.endDialog(ui::IDCANCEL);
    });
    EXPECT_EQ(filled, "");
}

TEST_F(LoginTest, TheRightsCheckPassesAdministratorsAndTestsTheMaskOfOthers)
{
    // The operator's rights are 0x110, the mask that the cases below are tested against.
    MakeHome(Setup([](auto& s) { s.operatorRights = 0x10 | 0x100; }));
    OpenDatabases();
    struct Case {
        const char* user;
        int right;
        unsigned mask;
        bool show;
        int result;
        bool message;
    };
    // With OPERATE at 0 no bit can match, so the administrator can pass only by the level 0.
    ASSERT_TRUE(tarvo::store::ExecuteSql(tarvo::store::SystemDatabase(),
                                         "UPDATE [USER] SET [OPERATE] = 0 WHERE [USERNAME] = 'admin'"));
    // One common bit is enough: 0x4010 and 0x110 share 0x10 and pass, while 0x4000 shares nothing
    // and is refused. The last case is a name without a row, refused although its mask would suit
    // the operator.
    const Case cases[] = {
        {"admin", 0, 0x4000, true, 1, false},  // level 0 passes with OPERATE 0
        {"operator", 1, 0x100, true, 1, false},
        {"operator", 1, 0x4000 | 0x10, true, 1, false},
        {"operator", 1, 0x4000, true, 0, true},    // string 191
        {"operator", 1, 0x4000, false, 0, false},  // silent
        {"nobody", 1, 0x100, false, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.user) + " " + std::to_string(c.mask));
        // Made anew for each case, so an expected box belongs to that case alone.
        ui::testing::MessageBoxScript boxes;
        if (c.message) boxes.expect(Text(kStrNoRight));
        m_app->m_strUserName = c.user;
        m_app->m_nRight = c.right;
        EXPECT_EQ(m_app->CheckRight(c.mask, c.show), c.result);
    }
}

}  // namespace

namespace {

TEST_F(LoginTest, TheLoginPicturesComeOnlyFromPlainFilesOfTheHome)
{
    // A folder beside the home holding a picture that loads perfectly well, so a refusal is due to
    // where it lies or how it is reached.
    const fs::path outside = Home().parent_path() / "outside";
    fs::create_directories(outside);
    fs::create_directories(Home() / "Logo");
    fs::create_directories(Home() / "Data");
    QImage red(40, 30, QImage::Format_RGB32);
    red.fill(Qt::red);
    // One white pixel in a red picture: it must come out transparent while its neighbour at (1, 1)
    // stays opaque.
    red.setPixel(0, 0, qRgb(255, 255, 255));
    ASSERT_TRUE(red.save(QString::fromStdString((outside / "a.png").string())));
    ASSERT_TRUE(red.save(QString::fromStdString((Home() / "Logo" / "good.png").string())));
    // The link itself lies in the Logo folder under a plain name, so checking the name alone would
    // let it through.
    fs::create_symlink(outside / "a.png", Home() / "Logo" / "link.png");

    const QImage good = CLogin::LoadLogo("good.png");
    ASSERT_FALSE(good.isNull());
    EXPECT_EQ(qAlpha(good.pixel(0, 0)), 0) << "white is transparent";
    EXPECT_EQ(qAlpha(good.pixel(1, 1)), 255);
    for (const char* name : {"", "link.png", "../outside/a.png", "/tmp/a.png", "..", "missing.png"})
        EXPECT_TRUE(CLogin::LoadLogo(name).isNull()) << name;

    // The home's own login.bmp, unless it is a link; else the skin's.
    const QImage own = CLogin::LoadBackground();
    ASSERT_FALSE(own.isNull());
    fs::create_symlink(outside / "a.png", Home() / "Data" / "login.bmp");
    // The link leads to a picture of 40 by 30, so if it were followed the size would give it away.
    EXPECT_EQ(CLogin::LoadBackground().size(), own.size());
    // The link has to go first, or the save below would write through it into the outside folder.
    fs::remove(Home() / "Data" / "login.bmp");
    ASSERT_TRUE(red.save(QString::fromStdString((Home() / "Data" / "login.bmp").string()), "BMP"));
    EXPECT_EQ(CLogin::LoadBackground().size(), QSize(40, 30));
}

}  // namespace

namespace {

// The top-left pixel of each picture that the skin picture covers whole.
QRgb Opaque(const QImage& picture, QPoint* at)
{
    // Searches row by row for a pixel with full alpha. Such a pixel hides what lies under it, so
    // its colour must appear unchanged wherever the picture is drawn.
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            if (qAlpha(picture.pixel(x, y)) == 255) {
                *at = QPoint(x, y);
                // Alpha is forced to full here and at the comparison, so only the colour counts.
                return picture.pixel(x, y) | 0xFF000000u;
            }
    // Without an opaque pixel the result has alpha 0. It can never equal a colour with alpha
    // forced to full, so the caller's check fails instead of passing by chance.
    return 0;
}

// On the skin picture the name and password boxes keep the places the
// picture draws for them, left of the padlock, in either language: fitting
// the translated texts widens no box into the picture's marks.
TEST_F(LoginTest, TheBoxesKeepTheirPlacesOnThePicture)
{
    MakeHome({});
    OpenDatabases();
    // The language belongs to a single shared object. It is set back at the end so that later
    // tests find it as it was.
    const std::uint32_t before = CLanguage2::instance()->GetLangID();
    // The Windows language numbers for simplified Chinese and for US English.
    for (const std::uint32_t lang : {2052u, 1033u}) {
        SCOPED_TRACE(lang);
        ASSERT_TRUE(CLanguage2::instance()->SetLang(lang));
        Run(CLogin::kModeStartup, [&](ui::Dialog& d) {
            EXPECT_EQ(d.control(CLogin::kUserEdit)->geometry(), QRect(195, 168, 135, 26));
            EXPECT_EQ(d.control(CLogin::kPasswordEdit)->geometry(), QRect(195, 208, 135, 26));
            d.endDialog(ui::IDCANCEL);
        });
    }
    CLanguage2::instance()->SetLang(before);
}

TEST_F(LoginTest, TheWindowIsItsSkinPictureShapedByTheRedEdgesWithTheModesDecorationsAndButtons)
{
    MakeHome({});
    OpenDatabases();
    m_app->m_strUserName = "operator";

    struct Case {
        int mode;
        int decoration;
        int okPicture;
    };
    const Case cases[] = {
        {CLogin::kModeStartup, CLogin::kSkinLoginMark, CLogin::kSkinLoginUp},
        {CLogin::kModeRelogin, CLogin::kSkinLoginMark, CLogin::kSkinLoginUp},
        {CLogin::kModeConfirmExit, CLogin::kSkinExitMark, CLogin::kSkinExitUp},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        Run(c.mode, [&](ui::Dialog& d) {
            // The window is skin image 0, its red corners cut away.
            const QImage background = LoadSkinBitmap(CLogin::kSkinBackground);
            // The checks of the shape below mean something only if the picture's corner really is
            // pure red.
            ASSERT_EQ(background.pixel(0, 0), qRgb(255, 0, 0));
            EXPECT_EQ(d.widget()->size(), background.size());
            const QRegion shape = d.getWindowRgn();
            EXPECT_FALSE(shape.contains(QPoint(0, 0)));
            EXPECT_FALSE(shape.contains(QPoint(background.width() - 1, background.height() - 1)));
            // The middle of the top edge and the centre belong to the window, so it is the corners
            // that are cut and not whole rows.
            EXPECT_TRUE(shape.contains(QPoint(background.width() / 2, 0)));
            EXPECT_TRUE(shape.contains(QPoint(background.width() / 2, background.height() / 2)));

            // The mode's decoration at (337, 155) belongs to the picture.
            const QImage shown = d.control<QLabel>(CLogin::kBackground)->pixmap().toImage();
            QPoint at;
            const QRgb mark = Opaque(LoadSkinBitmap(c.decoration), &at);
            // The found pixel is looked up at its own offset from (337, 155) in the label's
            // picture, which proves that the decoration is painted into the background and is not
            // a control of its own.
            EXPECT_EQ(shown.pixel(QPoint(337, 155) + at) | 0xFF000000u, mark);

            // OK and Cancel are picture buttons of the pictures' size.
            for (auto [id, picture] : {std::pair{ui::IDOK, c.okPicture}, std::pair{ui::IDCANCEL, CLogin::kSkinCancelUp}}) {
                SCOPED_TRACE(id);
                QWidget* button = d.control(id);
                ASSERT_NE(button, nullptr);
                // With the skin's pictures present the button must not be an ordinary push button.
                // The end of this test expects the opposite when they are missing.
                EXPECT_EQ(qobject_cast<QPushButton*>(button), nullptr);
                const QImage up = LoadSkinBitmap(picture);
                EXPECT_EQ(button->size(), up.size());
                EXPECT_EQ(button->grab().toImage().pixel(up.width() / 2, 2) | 0xFF000000u,
                          up.pixel(up.width() / 2, 2) | 0xFF000000u);
            }
            if (c.mode == CLogin::kModeConfirmExit) {
                EXPECT_EQ(ui::Wnd::fromHandle(d.getDlgItem(ui::IDOK))->getWindowText(), Text(kStrExit));
            } else {
                // The check boxes in one row, centred as the Chinese layout
                // puts them; a label longer than its place pushes the next
                // box on, so that no box covers another's label.
                const int x0 = (background.width() - 400) / 2;
                const int offsets[] = {1, 74, 145};
                const int ids[] = {CLogin::kRememberMe, CLogin::kAutoLogin, CLogin::kAutoLogout};
                int free = 0;
                for (int i = 0; i < 3; ++i) {
                    const QWidget* box = d.control(ids[i]);
                    // A box takes its own place or the first free one, whichever lies further
                    // right. If the first box at x0 + 1 were 80 wide, free would be x0 + 83, and
                    // the second box would stand there instead of at x0 + 74.
                    EXPECT_EQ(box->pos(), QPoint(std::max(x0 + offsets[i], free), 257)) << ids[i];
                    EXPECT_GE(box->width(), box->sizeHint().width());
                    free = box->x() + box->width() + 2;
                }
            }
            d.endDialog(ui::IDCANCEL);
        });
    }

    // The home's own picture, red at its corners only, shapes the window;
    // without the skin's pictures the buttons stay plain.
    QImage own(300, 200, QImage::Format_RGB32);
    own.fill(qRgb(30, 60, 90));
    own.setPixel(0, 0, qRgb(255, 0, 0));
    own.setPixel(299, 199, qRgb(255, 0, 0));
    // A red pixel in the middle, away from the edges. The region expected below loses only the two
    // corner pixels, so this one must stay part of the window.
    own.setPixel(150, 100, qRgb(255, 0, 0));
    ASSERT_TRUE(own.save(QString::fromStdString(Data("login.bmp").string()), "BMP"));
    const QString skin = GetSkinFolder();
    // A folder that does not exist, so no skin picture can load. The setting is global and is put
    // back after the run.
    SetSkinFolder(QString::fromStdString((Home() / "no skin").string()));
    Run(CLogin::kModeStartup, [&](ui::Dialog& d) {
        EXPECT_EQ(d.widget()->size(), QSize(300, 200));
        EXPECT_EQ(d.getWindowRgn(), QRegion(0, 0, 300, 200) - QRegion(0, 0, 1, 1) - QRegion(299, 199, 1, 1));
        EXPECT_NE(qobject_cast<QPushButton*>(d.control(ui::IDOK)), nullptr);
        EXPECT_NE(qobject_cast<QPushButton*>(d.control(ui::IDCANCEL)), nullptr);
        d.endDialog(ui::IDCANCEL);
    });
    SetSkinFolder(skin);
}

}  // namespace
