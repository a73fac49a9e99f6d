/*
 * Asks for name and password, at startup or to confirm leaving the program, and lets LoginCheck
 * decide. onInitDialog dresses the window in its pictures, reads the remembered values and may
 * post kMsgAutoLogin; that message and onOK both lead to Check. On success Check keeps name,
 * password and right in the members, then SaveRemembered writes them back and the dialog ends with
 * IDOK. Settings live in config.ini and the password in the protected store. m_mode selects the
 * variant, and an unattended form logs and ends where it would otherwise wait for a person.
 */
#include "sharedwindows/CLogin.h"

#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QWidget>

#include "devicemodel/TableText.h"
#include "lang/CLanguage2.h"
#include "log/Log.h"
#include "paths/Paths.h"
#include "profile/Profile.h"
#include "sharedwindows/LoginTexts.h"
#include "store/AccessDb.h"
#include "store/StoreSql.h"
#include "toolkit/Skin.h"
#include "toolkit/Translate.h"

#include <algorithm>
#include <ctime>
#include <utility>
#include <vector>
#include "ui/Codes.h"
#include "ui/Dc.h"
#include "ui/GdiObjects.h"
#include "ui/MessageBox.h"
#include "ui/Messages.h"
#include "ui/PictureRegion.h"

namespace {

// Limits name and password in the edits, and again wherever a text is read from or put into them.
constexpr int kMaxField = 31;
constexpr int kMaxPicture = 4096;                        // a larger login picture is not shown
constexpr ui::ColorRef kCutColour = ui::rgb(255, 0, 0);  // the background's edges outside the window

std::filesystem::path ConfigFile() { return tarvo::paths::DataDir() / "config.ini"; }

// Anything but "1" is off, so a key that is missing and reads as empty is off as well.
bool IsOn(const QString& value) { return value.trimmed() == "1"; }

std::u16string Wide(const QString& text) { return text.toStdU16String(); }

}  // namespace

CLogin::CLogin(ui::WindowHandle parent, int mode, Form form)
    : Dialog(kTemplateId, parent), m_mode(mode), m_form(std::move(form))
{
    // The two handlers keep one rule: automatic login implies a remembered password, because it
    // has nothing else to log in with. Clearing "remember" clears automatic login, and setting
    // automatic login sets "remember".
    onCommand(ui::BN_CLICKED, kRememberMe, [this] {
        if (!isDlgButtonChecked(kRememberMe))
            checkDlgButton(kAutoLogin, false);
    });
    onCommand(ui::BN_CLICKED, kAutoLogin, [this] {
        if (isDlgButtonChecked(kAutoLogin))
            checkDlgButton(kRememberMe, true);
    });
}

QString CLogin::Remembered(const char* key) const
{
    // A missing key reads as empty, and a longer value is cut to 127 characters.
    return QString::fromStdString(GetPrivateProfileString(m_form.rememberSection, key, "", ConfigFile())).left(127);
}

void CLogin::Remember(const char* key, const QString& value) const
{
    // The bytes need a name of their own: constData() points into them until the write is done.
    const QByteArray bytes = value.toUtf8();
    WritePrivateProfileString(m_form.rememberSection, key, bytes.constData(), ConfigFile());
}

// The older remembered form: the password's bytes in Base64 (standard
// alphabet, '=' padding) in the section's "password" of Data/config.ini.
// Read once, moved into the protected store and removed.
void CLogin::MoveOlderRememberedPassword(tarvo::protectedstore::ProtectedStore& protectedStore) const
{
    const std::string older = GetPrivateProfileString(m_form.rememberSection, "password", "", ConfigFile());
    if (older.empty())
        return;
    // With this option a damaged value yields no result at all, instead of a password decoded from
    // its valid part.
    const auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromStdString(older),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (decoded && !decoded.decoded.isEmpty() && decoded.decoded.size() <= 127) {
        if (!protectedStore.Set(m_form.rememberedPassword, decoded.decoded.toStdString())) {
            Log("Login: the remembered password could not be moved to the protected store");
            return;  // keep the older key until the move succeeds
        }
    }
    // A null value deletes the key, so the next opening returns at the test for an empty text.
    WritePrivateProfileString(m_form.rememberSection, "password", nullptr, ConfigFile());
    Log("Login: the remembered password of the older form was moved to the protected store");
}

// The login.bmp in the data folder takes precedence. If it is absent, a link, unreadable or larger
// than 4096 in either direction, the skin's picture is used; that may be null too, and callers
// then show the plain dialog.
QImage CLogin::LoadBackground()
{
    const QString own = QString::fromStdString((tarvo::paths::DataDir() / "login.bmp").string());
    const QFileInfo info(own);
    if (info.isFile() && !info.isSymLink()) {
        QImage image(own);
        if (!image.isNull() && image.width() <= kMaxPicture && image.height() <= kMaxPicture)
            return image;
    }
    return LoadSkinBitmap(kSkinBackground);
}

// Accepts a bare file name only: separators and the two dot names are refused, and neither the
// folder nor the file may be a link, so the picture comes from the Logo folder itself. Every
// failure gives a null image, on which the caller hides the logo.
QImage CLogin::LoadLogo(const QString& name)
{
    if (name.isEmpty() || name == "." || name == ".." || name.contains('/') || name.contains('\\'))
        return {};
    const QFileInfo folder(QString::fromStdString((tarvo::paths::Home() / "Logo").string()));
    const QFileInfo file(folder.filePath() + '/' + name);
    if (!folder.isDir() || folder.isSymLink() || !file.isFile() || file.isSymLink())
        return {};
    QImage image(file.filePath());
    if (image.isNull() || image.width() > kMaxPicture || image.height() > kMaxPicture)
        return {};
    // The loop below treats a scan line as 32-bit pixels with alpha, so the image must have that
    // format first.
    image = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        // Pure white becomes fully transparent, whatever its alpha: 0xFFFFFFFF turns into 0, while
        // the near-white 0xFFFEFEFE stays.
        for (int x = 0; x < image.width(); ++x)
            if ((line[x] & 0xFFFFFF) == 0xFFFFFF)
                line[x] = 0;
    }
    return image;
}

// The order matters: translation first, then the saved places, then the skin, which sets the final
// window size, and only then the check boxes and the centring, which depend on that size. The
// dialog can end from here, when the user table cannot be read or when an unattended form has no
// automatic login to try.
bool CLogin::onInitDialog()
{
    Dialog::onInitDialog();
    // On a background picture the controls stand where the picture draws
    // their places (the edits left of the padlock): the strips that fit a
    // translated dialog to its texts would move and widen them. Only the
    // check boxes take their labels' widths, placed below.
    std::vector<std::pair<QWidget*, QRect>> places;
    if (!LoadBackground().isNull())
        for (QWidget* w : widget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            places.emplace_back(w, w->geometry());
    CLanguage2::instance()->TranslateDialog(handle(), kTemplateId);
    for (const auto& [w, place] : places)
        w->setGeometry(place);
    if (auto* edit = control<QLineEdit>(kUserEdit))
        edit->setMaxLength(kMaxField);
    if (auto* edit = control<QLineEdit>(kPasswordEdit))
        edit->setMaxLength(kMaxField);

    // The boxes' row belongs to the skin's picture; the plain template
    // keeps its own places for them.
    if (ShowSkin())
        PlaceCheckBoxes();
    centerWindow();

    // Without a readable user table nobody can log in.
    tarvo::store::Recordset users;
    // count(*) gives a row even for an empty table, so a failure here means that the table cannot
    // be read, not that it has no users. An unattended form logs it, since nobody could dismiss a
    // message box.
    if (!tarvo::store::OpenRecordset(tarvo::store::SystemDatabase(), users, "SELECT count(*) FROM [USER]")) {
        if (m_form.unattended)
            Log("Login: the user table cannot be read: %s", tarvo::store::LastDatabaseError().c_str());
        else
            ui::messageBox(handle(), tr(kStrDatabaseReadFailed), ui::MB_OK | ui::MB_ICONERROR);
        endDialog(0);
        return true;
    }
    if (auto* message = control<QLabel>(kMessage)) {
        QFont font = message->font();
        font.setPixelSize(16);
        font.setWeight(QFont::DemiBold);
        message->setFont(font);
    }
    if (auto* logo = control<QLabel>(kLogo)) {
        const QImage image = LoadLogo(m_form.logo);
        // The label is hidden without a picture and otherwise takes the picture's size, not the
        // template's.
        logo->setVisible(!image.isNull());
        if (!image.isNull()) {
            logo->setPixmap(QPixmap::fromImage(image));
            logo->resize(image.size());
        }
    }

    if (m_mode == kModeConfirmExit) {
        setWindowText(tr(kStrExit));
        setDlgItemText(ui::IDOK, tr(kStrExit));
        // Leaving the program changes no login settings, so their boxes are hidden; Check skips
        // SaveRemembered in this mode.
        for (int id : {kRememberMe, kAutoLogin, kAutoLogout})
            ui::showWindow(getDlgItem(id), ui::SW_HIDE);
        if (QWidget* cancel = control(ui::IDCANCEL))
            cancel->setFocus();
    }
    ReadRemembered();
    // This reads the check box, so ReadRemembered has to come first. The login is posted instead
    // of called, which lets the initialization finish before Check may end the dialog; until then
    // the input is disabled to prevent a second try.
    if (m_mode == kModeStartup && isDlgButtonChecked(kAutoLogin)) {
        EnableInput(false);
        postMessage(kMsgAutoLogin);
    } else if (m_form.unattended) {
        Log("Login: no automatic login is set, and nobody is here to log in");
        endDialog(ui::IDCANCEL);
    }
    return true;
}

// Returns whether a background is shown, which tells the caller to place the check boxes on it.
// The buttons get their pictures independently of that.
bool CLogin::ShowSkin()
{
    // The window is its background picture, less the picture's red edges,
    // with the mode's decorations on it. A template without the picture's
    // control (Relayhub's) stays the plain framed dialog.
    auto* backgroundLabel = control<QLabel>(kBackground);
    const QImage background = backgroundLabel ? LoadBackground() : QImage();
    if (!background.isNull()) {
        widget()->setWindowFlag(Qt::FramelessWindowHint, true);
        widget()->setFixedSize(background.size());
        // The region is cut from the picture as loaded, before the decorations are painted onto a
        // copy of it.
        setWindowRgn(ui::pictureRegion(background, kCutColour));
        QImage picture = background.convertToFormat(QImage::Format_RGB32);
        QPainter painter(&picture);
        // A decoration that the skin lacks is left out and the rest is still drawn.
        auto decorate = [&painter](int image, QPoint at) {
            if (const QImage decoration = LoadSkinBitmap(image); !decoration.isNull())
                painter.drawImage(at, decoration);
        };
        if (m_mode == kModeConfirmExit) {
            decorate(kSkinExitMark, QPoint(337, 155));
        } else {
            decorate(kSkinBoxStrip, QPoint(160, 250));
            decorate(kSkinLoginMark, QPoint(337, 155));
        }
        // The painter must let go of the picture before it is turned into a pixmap.
        painter.end();
        backgroundLabel->setPixmap(QPixmap::fromImage(picture));
        backgroundLabel->resize(picture.size());
    }

    // OK and Cancel show the skin's pictures; without them they stay plain
    // buttons.
    auto skinButton = [this](int id, CVQBitmapButton& button, int up, int down) {
        const QImage upPicture = LoadSkinBitmap(up);
        // The template's button is replaced only when there is a picture for the raised state;
        // otherwise the original stays and keeps working.
        if (upPicture.isNull() || !replaceDlgItem(id, button, CVQBitmapButton::kClassName))
            return;
        button.LoadBitmaps(upPicture, LoadSkinBitmap(down));
        // The button takes the size of its raised picture and keeps the template's position.
        button.setWindowPos(ui::WindowHandle::None, 0, 0, upPicture.width(), upPicture.height(),
                            ui::SWP_NOMOVE | ui::SWP_NOZORDER);
    };
    if (m_mode == kModeConfirmExit)
        skinButton(ui::IDOK, m_okButton, kSkinExitUp, kSkinExitDown);
    else
        skinButton(ui::IDOK, m_okButton, kSkinLoginUp, kSkinLoginDown);
    skinButton(ui::IDCANCEL, m_cancelButton, kSkinCancelUp, kSkinCancelDown);
    return !background.isNull();
}

void CLogin::PlaceCheckBoxes()
{
    // One row, centred on the window as the background's strip expects.
    // The boxes carry their own translated labels, so each is as wide as
    // its label, and a label too long for its place pushes the next box on.
    const bool chinese = CLanguage2::instance()->GetLangID() == 2052;
    const int x0 = (widget()->width() - (chinese ? 400 : 410)) / 2;
    const int y = chinese ? 257 : 255;
    const int chineseOffsets[] = {1, 74, 145};
    const int otherOffsets[] = {1, 104, 181};
    const int ids[] = {kRememberMe, kAutoLogin, kAutoLogout};
    int free = 0;  // where the previous box's label ends
    for (int i = 0; i < 3; ++i) {
        QWidget* box = control(ids[i]);
        if (!box)
            continue;
        // In a window 500 wide with the second set of offsets, x0 is (500 - 410) / 2 = 45 and the
        // places are 46, 149 and 226. A first box 120 wide ends at 166 and sets free to 168, so
        // the second box moves from 149 to 168. If that one is 50 wide, free becomes 220 and the
        // third keeps its place at 226.
        const int x = std::max(x0 + (chinese ? chineseOffsets[i] : otherOffsets[i]), free);
        const int width = box->sizeHint().width();
        ui::setWindowPos(getDlgItem(ids[i]), ui::WindowHandle::None, x, y, width, box->height(), ui::SWP_NOZORDER);
        free = x + width + 2;
    }
}

void CLogin::ReadRemembered()
{
    setDlgItemText(kUserEdit, Remembered("user").left(kMaxField));
    checkDlgButton(kAutoLogin, IsOn(Remembered("auto login")));
    checkDlgButton(kRememberMe, IsOn(Remembered("remember me")));
    const QString autoLogout = Remembered("auto logout");
    // A missing "auto logout" shows as on, but the program's callback is called only for a stored
    // value. Without one its own setting is left alone until a login saves the box.
    checkDlgButton(kAutoLogout, autoLogout.isEmpty() || IsOn(autoLogout));
    if (m_form.checkUserOnExit && !autoLogout.isEmpty())
        m_form.checkUserOnExit(IsOn(autoLogout));

    tarvo::protectedstore::ProtectedStore protectedStore;
    // The move comes before the read below, so a password in the older form already fills the edit
    // on this opening.
    MoveOlderRememberedPassword(protectedStore);
    // To confirm leaving, the password has to be typed: the remembered one is not filled in.
    if (m_mode != kModeConfirmExit && isDlgButtonChecked(kRememberMe)) {
        if (const auto password = protectedStore.Get(m_form.rememberedPassword))
            setDlgItemText(kPasswordEdit, QString::fromStdString(*password).left(kMaxField));
    }
}

// Runs after Check has set m_userName and m_password, which it stores. The password goes to the
// protected store only; config.ini gets the name and the switches.
void CLogin::SaveRemembered()
{
    Remember("count", "0");
    Remember("user", m_userName);
    const bool autoLogin = isDlgButtonChecked(kAutoLogin);
    const bool remember = isDlgButtonChecked(kRememberMe);
    const bool autoLogout = isDlgButtonChecked(kAutoLogout);
    Remember("auto login", autoLogin ? "1" : "0");
    tarvo::protectedstore::ProtectedStore protectedStore;
    if (remember) {
        Remember("remember me", "1");
        // A failed store is logged and does not stop the login.
        if (!protectedStore.Set(m_form.rememberedPassword, m_password.toStdString()))
            Log("Login: the password could not be remembered");
    } else {
        Remember("remember me", "0");
        // Logging in with the box cleared also removes a password remembered earlier.
        protectedStore.Remove(m_form.rememberedPassword);
    }
    Remember("auto logout", autoLogout ? "1" : "0");
    if (m_form.checkUserOnExit)
        m_form.checkUserOnExit(autoLogout);
}

void CLogin::EnableInput(bool enable)
{
    // With OK and Cancel disabled, neither button can get in the way of the posted automatic
    // login.
    for (int id : {kRememberMe, kAutoLogin, ui::IDOK, ui::IDCANCEL})
        if (QWidget* c = control(id))
            c->setEnabled(enable);
}

void CLogin::onOK()
{
    Check(false);
}

// Returns true only when the dialog ends with IDOK. Otherwise a message is showing and the dialog
// stays open, except after a database error, which ends it with IDCANCEL; the caller therefore has
// to ask hasEnded(). `automatic` adds log entries and the rule against administrators, while the
// check of name and password is the same for both ways in.
bool CLogin::Check(bool automatic)
{
    tarvo::store::LoginCheck& logins = *m_form.logins;
    const QString name = getDlgItemText(kUserEdit).left(kMaxField);
    const QString password = getDlgItemText(kPasswordEdit).left(kMaxField);

    // Only the user who is logged in may confirm leaving. Another name is not checked against the
    // table but handed to Refuse, whose false result means that logins are waiting.
    if (m_mode == kModeConfirmExit && name != m_form.loggedInUser) {
        ShowMessage(tr(logins.Refuse(Wide(name), Wide(tr(kStrExit))) ? kStrWrongLogin : kStrLoginWait)
                        .arg((logins.WaitLeft().count() + 999) / 1000));
        return false;
    }
    const std::u16string place = Wide(tr(m_mode == kModeConfirmExit ? kStrExit : kStrLogin));
    const tarvo::store::LoginCheck::Result result = logins.Check(Wide(name), Wide(password), place);
    switch (result.status) {
    case tarvo::store::LoginCheck::Status::Waiting: {
        // Rounded up to whole seconds, so 1200 gives 2199 / 1000 = 2 and a remaining fraction does
        // not show as 0.
        const auto seconds = (logins.WaitLeft().count() + 999) / 1000;
        if (automatic)
            Log("Automatic login refused: logins wait %lld s after failed tries", static_cast<long long>(seconds));
        ShowMessage(tr(kStrLoginWait).arg(seconds));
        return false;
    }
    case tarvo::store::LoginCheck::Status::Refused:
        if (automatic)
            Log("Automatic login refused: the remembered user or password is wrong");
        ShowMessage(tr(kStrWrongLogin));
        return false;
    case tarvo::store::LoginCheck::Status::DatabaseError:
        if (automatic)
            Log("Automatic login failed: the user table cannot be read");
        endDialog(ui::IDCANCEL);
        return false;
    case tarvo::store::LoginCheck::Status::Accepted:
        break;
    }
    // The right is known only after the password was accepted, so the test stands here. It comes
    // before the members are set and the settings saved, so a refused automatic login changes
    // neither.
    if (automatic && result.right == 0) {
        Log("Automatic login refused for an administrator");
        ShowMessage(tr(kStrNoAutoLoginAdmin));
        return false;
    }
    m_userName = name;
    m_password = password;
    m_right = result.right;
    if (automatic) {
        Log("Automatic login");
        // One reading of the clock serves both columns. Two readings around midnight could pair
        // the old day with a time of the new one.
        const std::time_t now = std::time(nullptr);
        const std::string user = name.toStdString();
        const std::string operation = tr(kStrAutoLogin).toStdString();
        // A failure to write the log row is noted in the log file and does not stop the login.
        if (!tarvo::store::ExecuteSql(tarvo::store::SystemDatabase(), tarvo::store::sql::kInsertLog,
                                      {tarvo::store::DbDate::FromTime(now, tarvo::store::DbDate::Kind::Day),
                                       tarvo::store::DbDate::FromTime(now, tarvo::store::DbDate::Kind::TimeOfDay), user,
                                       operation, user + " " + operation}))
            Log("Login: the automatic login could not be written to the log table");
    }
    // SaveRemembered uses the members set above, so it must not move before them.
    if (m_mode != kModeConfirmExit)
        SaveRemembered();
    endDialog(ui::IDOK);
    return true;
}

// The timer and the count start over, so a message that follows another soon after blinks for its
// full time.
void CLogin::ShowMessage(const QString& text)
{
    setDlgItemText(kMessage, text);
    killTimer(kBlinkTimer);
    setTimer(kBlinkTimer, kBlinkPeriodMs);
    m_blinkCount = kBlinkTicks;
    if (QWidget* label = control(kMessage))
        label->update();
}

ui::LResult CLogin::windowProc(ui::MsgId message, ui::WParam w, ui::LParam l)
{
    switch (message) {
    case kMsgAutoLogin:
        Check(true);
        // Check may have ended the dialog, by success or by a database error. Going on would end
        // it a second time with IDCANCEL or enable controls of a dialog that is closing.
        if (hasEnded())
            return 0;
        if (m_form.unattended)
            endDialog(ui::IDCANCEL);  // Check logged why
        else
            EnableInput(true);
        return 0;
    case ui::WM_TIMER:
        if (w == kBlinkTimer) {
            // The timer stops on the tick that takes the count from 1 to 0. Odd counts paint the
            // violet colour and even ones the red, so a count of 3 runs violet, red, violet and
            // comes to rest on red at 0.
            if (m_blinkCount <= 1)
                killTimer(kBlinkTimer);
            if (m_blinkCount > 0)
                --m_blinkCount;
            if (QWidget* label = control(kMessage))
                label->update();
            return 0;
        }
        break;
    case ui::WM_CTLCOLORSTATIC: {
        // The picture shows through the labels and the check boxes; the
        // message blinks between two colours.
        const int id = ui::WindowRegistry::instance().ctrlId(ui::handleFromU32(static_cast<std::uint32_t>(l)));
        // Other static controls get the base class's colours.
        if (id != kMessage && id != kLogo && id != kRememberMe && id != kAutoLogin && id != kAutoLogout)
            break;
        auto* dc = reinterpret_cast<ui::Dc*>(w);
        dc->setBkMode(ui::TRANSPARENT);
        if (id == kMessage)
            dc->setTextColor(m_blinkCount % 2 == 0 ? ui::rgb(255, 60, 60) : ui::rgb(184, 150, 230));
        return ui::getStockBrush(ui::HOLLOW_BRUSH);
    }
    case ui::WM_NCHITTEST:
        // Every point of the dialog's own surface counts as caption, so a window without a frame
        // can still be dragged by its picture.
        return ui::HTCAPTION;
    case ui::WM_CLOSE:
        // Closing the window gives the caller the same result as Cancel.
        endDialog(ui::IDCANCEL);
        return 0;
    default:
        break;
    }
    return Dialog::windowProc(message, w, l);
}
