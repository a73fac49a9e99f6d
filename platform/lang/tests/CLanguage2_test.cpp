/*
 * Checks that CLanguage2 picks a start language, looks up strings with fallback to the default
 * language, and puts translated texts into dialogs, menus and Qt's own windows. The tests work on
 * the object that CLanguage2::instance() returns, so a language set by one test would carry into
 * the next if the fixture did not start it again each time. Dialog tests do their checks inside an
 * open hook, which runs while doModal is active and must end the dialog for the test to go on.
 */
#include "lang/CLanguage2.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QTimer>
#include <QTreeView>
#include <memory>
#include <vector>

#include "ui/DataExchange.h"
#include "ui/Dialog.h"
#include "ui/FileDialogs.h"
#include "ui/MessageBox.h"
#include "ui/Menu.h"
#include "ui/testing/MessageBoxScript.h"
#include "ui/testing/MessageLog.h"
#include "ui/testing/PumpUntil.h"

void registerLangTestDialogs();

namespace {

class CLanguage2Test : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The root comes first because SetInitLang looks for the program's tables under it. The
        // locale and TARVO_LANG must also be settled before that call, since both take part in
        // choosing the start language; with a Chinese locale and no variable, each test begins in
        // 2052.
        CLanguage2::setResourceRoot(QStringLiteral(TARVO_TEST_DIR "/tests/data"));
        lang = CLanguage2::instance();
        QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
        qunsetenv("TARVO_LANG");
        lang->SetInitLang(6, QStringLiteral("demo"));
    }
    void TearDown() override
    {
        QLocale::setDefault(QLocale::system());
        // qgetenv gives a null array only for an unset variable, so one that was set but empty is
        // put back as empty instead of being taken for unset.
        if (!savedLang.isNull()) qputenv("TARVO_LANG", savedLang);
    }
    // Initialised when the fixture is constructed, which is before SetUp removes the variable.
    const QByteArray savedLang = qgetenv("TARVO_LANG");
    CLanguage2* lang = nullptr;
};

TEST_F(CLanguage2Test, StartsInDefaultLanguageAndKeepsProgramNumber)
{
    EXPECT_EQ(lang->GetLangID(), 2052u);
    EXPECT_EQ(lang->getProgID(), 6);
    EXPECT_TRUE(lang->getLangFileName().endsWith("demo/lang/2052.lang"));
    EXPECT_EQ(lang->TranslateString(145), QStringLiteral("请输入设备名称。"));
}

// With no language named, a program starts in its user's: Chinese for a
// Chinese locale, English for any other and for C; TARVO_LANG names one.
TEST_F(CLanguage2Test, TheStartLanguageIsTheLocalesUnlessOneIsNamed)
{
    struct Case {
        const char* locale;
        const char* named;
        std::uint32_t start;
    };
    // The last row names a language for which demo has no table: 1041 is passed over and the
    // locale decides, giving 2052. The row above it shows a usable name winning over the locale.
    const Case cases[] = {
        {"zh_CN", nullptr, 2052},
        {"zh_TW", nullptr, 2052},
        {"en_US", nullptr, 1033},
        {"C", nullptr, 1033},
        {"de_DE", nullptr, 1033},
        {"en_US", "2052", 2052},
        {"zh_CN", "1033", 1033},
        {"zh_CN", "1041", 2052},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.locale) + " " + (c.named ? c.named : "-"));
        QLocale::setDefault(QLocale(QString::fromLatin1(c.locale)));
        if (c.named) qputenv("TARVO_LANG", c.named);
        else qunsetenv("TARVO_LANG");
        // Each call chooses afresh, so the language left by the row before has no influence.
        EXPECT_EQ(lang->SetInitLang(6, QStringLiteral("demo")), c.start);
        EXPECT_EQ(lang->GetLangID(), c.start);
    }
    // A program without an English table starts in the default.
    QLocale::setDefault(QLocale::c());
    qunsetenv("TARVO_LANG");
    // The C locale would ask for 1033, but this program has no such table, so the result is 2052.
    EXPECT_EQ(lang->SetInitLang(6, QStringLiteral("no-such-program")), 2052u);
}

TEST_F(CLanguage2Test, MissingStringsFallBackToDefaultThenToTheId)
{
    ASSERT_TRUE(lang->SetLang(1033));
    struct Case {
        int id;
        QString text;
    };
    const Case cases[] = {
        {145, "Please enter the device name."},
        {250, "The name must not contain \"%1\"."},
        {300, QStringLiteral("只有默认")},  // only in the default table
        {999, "999"},                       // nowhere
        {12, "12"},                         // a malformed line defines nothing
    };
    for (const Case& c : cases) EXPECT_EQ(lang->TranslateString(c.id), c.text) << c.id;
    EXPECT_EQ(lang->TranslatePublicString(1), "OK");
    // 1033 is current here, yet the text is Chinese: public strings fall back to the default
    // language too.
    EXPECT_EQ(lang->TranslatePublicString(2), QStringLiteral("取消"));
    // This map is keyed by the ID as decimal text, not by the number.
    EXPECT_EQ(lang->getStringMap()->at("145"), "Please enter the device name.");
}

TEST_F(CLanguage2Test, UnknownLanguageIsRefusedAndReferencesStayValid)
{
    const QString& before = lang->TranslateString(145);
    EXPECT_FALSE(lang->SetLang(1041));
    EXPECT_EQ(lang->GetLangID(), 2052u);
    // Compares addresses, not texts: a refused switch must leave the string objects in place,
    // because callers may still hold references to them.
    EXPECT_EQ(&lang->TranslateString(145), &before);
}

TEST_F(CLanguage2Test, CopiesAreMemberWise)
{
    lang->SetLang(1033);
    lang->TranslateString(145);
    CLanguage2 copy(*lang);
    EXPECT_EQ(copy.GetLangID(), 1033u);
    EXPECT_EQ(*copy.getStringMap(), *lang->getStringMap());
    lang->SetLang(2052);
    // The copy holds its own language, so switching the shared object back to 2052 leaves it at
    // 1033 until the assignment below.
    EXPECT_EQ(copy.GetLangID(), 1033u);
    copy = *lang;
    EXPECT_EQ(copy.GetLangID(), 2052u);
}

TEST_F(CLanguage2Test, DialogTextsComeFromCurrentLanguageOverDefault)
{
    registerLangTestDialogs();
    lang->SetLang(1033);
    ui::Dialog dlg(900);
    ui::Dialog::setOpenHook([&](ui::Dialog& d) {
        lang->TranslateDialog(d.handle(), 900);
        EXPECT_EQ(d.getWindowText(), "Add device");
        EXPECT_EQ(d.getDlgItemText(1005), "Device name");
        EXPECT_EQ(d.getDlgItemText(1003), QStringLiteral("通过转发服务器"));  // default table
        EXPECT_EQ(d.getDlgItemText(1), QStringLiteral("确定"));               // no entry: template text
        d.endDialog(ui::IDCANCEL);
    });
    dlg.doModal();
    // The hook captures this test's locals by reference, so it must be gone before another test
    // opens a dialog.
    ui::Dialog::setOpenHook(nullptr);
    // The result merges two tables: 32771 has an English text, while p0 is filled in from the
    // default language.
    const auto menu = lang->MenuTexts(128);
    EXPECT_EQ(menu.at("32771"), "&Open");
    EXPECT_EQ(menu.at("p0"), QStringLiteral("文件(&F)"));
}

// A field that data exchange refuses is prompted in the current language.
TEST_F(CLanguage2Test, RefusedFieldsArePromptedInTheLanguage)
{
    registerLangTestDialogs();
    struct PortDialog : ui::Dialog {
        PortDialog() : Dialog(900) {}
        // Ties control 1002 to port with the range 1 to 65535, the same limits that the second
        // prompt below quotes.
        void doDataExchange(ui::DataExchange& dx) override { dx.integer(1002, port, 1, 65535); }
        int port = 80;
    };
    struct Case {
        std::uint32_t langId;
        const char* text;
        QString prompt;
    };
    // "abc" is no number and gets the general prompt, while "0" is a number below the minimum of 1
    // and gets the one that names the range.
    const Case cases[] = {
        {1033, "abc", "Enter a whole number."},
        {1033, "0", "Enter a whole number from 1 to 65535."},
        {2052, "abc", QStringLiteral("请输入一个整数。")},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(lang->SetLang(c.langId));
        PortDialog dlg;
        ui::testing::MessageBoxScript boxes;
        boxes.expect(c.prompt);
        ui::Dialog::setOpenHook([&](ui::Dialog& d) {
            d.setDlgItemText(1002, QString::fromLatin1(c.text));
            // The OK command makes the dialog read its fields and so raises the prompt; endDialog
            // then lets doModal return without a valid port.
            d.sendMessage(ui::WM_COMMAND, ui::IDOK, 0);
            d.endDialog(ui::IDCANCEL);
        });
        dlg.doModal();
    }
    ui::Dialog::setOpenHook(nullptr);
}

// Back in the language of the templates, a control that only the other
// language named has its template text again.
TEST_F(CLanguage2Test, TranslatingBackRestoresTheTemplatesTexts)
{
    ui::Dialog dlg(900);
    ui::Dialog::setOpenHook([&](ui::Dialog& d) {
        // Read before the first TranslateDialog, so this is the template's own text, which the
        // switch back must restore.
        const QString domain = d.getDlgItemText(1011);
        lang->SetLang(1033);
        lang->TranslateDialog(d.handle(), 900);
        EXPECT_EQ(d.getDlgItemText(1011), "Domain name");
        EXPECT_EQ(d.getWindowText(), "Add device");
        lang->SetLang(2052);
        lang->TranslateDialog(d.handle(), 900);
        EXPECT_EQ(d.getDlgItemText(1011), domain);
        EXPECT_EQ(d.getWindowText(), QStringLiteral("添加设备"));
        EXPECT_EQ(d.getDlgItemText(1005), QStringLiteral("设备名称"));
        d.endDialog(ui::IDCANCEL);
    });
    dlg.doModal();
    ui::Dialog::setOpenHook(nullptr);
}

TEST_F(CLanguage2Test, MenusTakeTextsByCommandAndPosition)
{
    lang->SetLang(1033);
    ui::Menu bar;
    auto file = std::make_unique<ui::Menu>();
    file->appendMenu(ui::MF_STRING, 32771, "open");
    file->appendMenu(ui::MF_STRING, 32772, "untouched");
    // The bar takes over the popup here, so the items are read through the bar afterwards; a
    // lookup by command also finds those inside the popup.
    bar.appendMenu(ui::MF_POPUP, 0, "file", std::move(file));
    lang->TranslateMenu(bar, 128);
    EXPECT_EQ(bar.getMenuString(0, ui::MF_BYPOSITION), QStringLiteral("文件(&F)"));  // default table
    EXPECT_EQ(bar.getMenuString(32771, ui::MF_BYCOMMAND), "&Open");
    EXPECT_EQ(bar.getMenuString(32772, ui::MF_BYCOMMAND), "untouched");
}

// Back in the language of the templates, which lists only some items, every
// item the other language named has its template text again.
TEST_F(CLanguage2Test, TranslatingAMenuBackRestoresTheTemplatesTexts)
{
    ui::Menu bar;
    auto file = std::make_unique<ui::Menu>();
    file->appendMenu(ui::MF_STRING, 32771, QStringLiteral("打开(&O)"));
    file->appendMenu(ui::MF_STRING, 32773, QStringLiteral("关闭(&C)"));
    file->appendMenu(ui::MF_STRING, 32772, QStringLiteral("未译"));
    bar.appendMenu(ui::MF_POPUP, 0, QStringLiteral("文件(&F)"), std::move(file));
    // The popup's title comes first, then commands 32771, 32773 and 32772; the expected lists
    // below depend on this order.
    const auto texts = [&] {
        return std::vector<QString>{bar.getMenuString(0, ui::MF_BYPOSITION),
                                    bar.getMenuString(32771, ui::MF_BYCOMMAND),
                                    bar.getMenuString(32773, ui::MF_BYCOMMAND),
                                    bar.getMenuString(32772, ui::MF_BYCOMMAND)};
    };
    const std::vector<QString> chinese = texts();
    // The template texts are already Chinese, so translating into 2052 must change nothing.
    lang->TranslateMenu(bar, 128);
    EXPECT_EQ(texts(), chinese);
    lang->SetLang(1033);
    lang->TranslateMenu(bar, 128);
    EXPECT_EQ(texts(), (std::vector<QString>{QStringLiteral("文件(&F)"), "&Open", "&Close", QStringLiteral("未译")}));
    lang->SetLang(2052);
    lang->TranslateMenu(bar, 128);
    EXPECT_EQ(texts(), chinese);
}

// What Qt's own windows show while they are open: the buttons of a message
// box, or the labels and column heads of a file dialog.
QStringList textsOfQtWindow(const std::function<void()>& open)
{
    QStringList texts;
    // open() blocks until its window closes, so the reading is queued beforehand and runs from the
    // event loop that the window starts.
    QTimer::singleShot(0, [&] {
        ASSERT_TRUE(ui::testing::pumpUntil([] { return QApplication::activeModalWidget() != nullptr; }, 60000));
        QWidget* window = QApplication::activeModalWidget();
        if (auto* box = qobject_cast<QMessageBox*>(window)) {
            for (QAbstractButton* b : box->buttons()) texts << b->text();
        } else {
            // These are the object names inside Qt's own file dialog. A missing widget adds no
            // text, so the comparison fails on a shorter list instead of using a null pointer.
            for (const char* name : {"lookInLabel", "fileNameLabel", "fileTypeLabel"})
                if (auto* label = window->findChild<QLabel*>(QLatin1String(name))) texts << label->text();
            if (auto* tree = window->findChild<QTreeView*>(QStringLiteral("treeView")))
                texts << tree->model()->headerData(0, Qt::Horizontal).toString();
        }
        // Ends the modal loop, so that open() returns and the collected texts can be handed back.
        window->close();
    });
    open();
    return texts;
}

// Qt's own windows speak the program's language and follow its switches:
// the standard buttons of the layer's message boxes, and the file dialog's
// labels and column heads.
TEST_F(CLanguage2Test, QtsOwnTextsFollowTheLanguage)
{
    struct Case {
        std::uint32_t lang;
        QStringList box, fileDialog;
    };
    // The third row repeats the first to show that Qt's texts also change back after English.
    const Case cases[] = {
        {2052, {"确定", "取消"}, {"查找范围：", "文件名称(&N)：", "文件类型：", "名称"}},
        {1033, {"OK", "Cancel"}, {"Look in:", "File &name:", "Files of type:", "Name"}},
        {2052, {"确定", "取消"}, {"查找范围：", "文件名称(&N)：", "文件类型：", "名称"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lang);
        ASSERT_TRUE(lang->SetLang(c.lang));
        const QStringList box =
            textsOfQtWindow([] { ui::messageBox(ui::WindowHandle::None, "Go?", "", ui::MB_OKCANCEL); });
        // Joined into one UTF-8 string so that a failure prints readable texts.
        EXPECT_EQ(box.join('|').toStdString(), c.box.join('|').toStdString());
        const QStringList fileDialog =
            textsOfQtWindow([] { ui::FileDialogs::openFile(ui::WindowHandle::None, "(*.h264)|*.h264||"); });
        EXPECT_EQ(fileDialog.join('|').toStdString(), c.fileDialog.join('|').toStdString());
    }
}

}  // namespace
