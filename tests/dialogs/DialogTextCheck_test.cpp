// The check itself: what it takes for the other language's script, and
// what it finds in a small program of its own (fixture/demo).

#include "dialogs/DialogTextCheck.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QKeyEvent>
#include <QMessageBox>
#include <QTranslator>
#include <functional>

#include "lang/CLanguage2.h"

void registerCheckFixtureDialogs();

namespace {

using tarvo::dialogcheck::isForeign;

TEST(DialogTextCheck, ForeignScriptOfEachLanguage)
{
    struct Case {
        const char* text;
        bool inEnglish, inChinese;  // foreign in an English, a Chinese session
    };
    const Case cases[] = {
        {"Record server address", false, true},
        {"设备名称:", true, false},
        {"Start（S）", true, true},  // a full-width bracket
        {"RTSP 端口", true, false},  // an abbreviation in capitals
        {"IP摄像机", true, false},
        {"CANCEL", false, true},  // capitals that are a word
        {"OK", false, true},
        {"Clockset 1.0 版", true, false},                                          // the program's name
        {"更新已关闭 (Data/config.ini 的 [Update] \"public key\")", true, false},  // a file, a section, a key
        {"已跳过 cap_net_bind_service", true, false},                              // a name of the system
        {"用时[%.3fs]", true, false},                                              // a place holder
        {"1/8  1/4  => <= ... 00:00", false, false},
        {"", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isForeign(QString::fromUtf8(c.text), 1033), c.inEnglish) << c.text;
        EXPECT_EQ(isForeign(QString::fromUtf8(c.text), 2052), c.inChinese) << c.text;
    }
}

QStringList findingsOf(std::uint32_t langId)
{
    static const bool registered = (registerCheckFixtureDialogs(), true);
    (void)registered;
    CLanguage2::setResourceRoot(QStringLiteral(TARVO_TEST_DIR "/fixture"));
    CLanguage2* lang = CLanguage2::instance();
    lang->SetInitLang(0, QStringLiteral("demo"));
    EXPECT_TRUE(lang->SetLang(langId));
    QStringList out = tarvo::dialogcheck::checkDialogs();
    out += tarvo::dialogcheck::checkMenus(lang->programFolderPath() + QStringLiteral("/resources.json"));
    out += tarvo::dialogcheck::checkStrings();
    return out;
}

TEST(DialogTextCheck, FindsWhatTheOtherLanguageLeftInDialogsMenusAndStrings)
{
    EXPECT_EQ(findingsOf(2052).join(QLatin1Char('\n')).toStdString(),
              "dialog 100, buttonOk (1): foreign text \"OK\"\n"
              "menu 128 p0 command 57602: foreign text \"Save\"\n"
              "menu 128 p1: access key T of \"剪切(&T)\" and \"清除(&T)\"\n"
              "string 11: foreign text \"Ready\"");
    EXPECT_EQ(findingsOf(1033).join(QLatin1Char('\n')).toStdString(),
              "dialog 100, labelPort (1002): foreign text \"端口\"\n"
              "dialog 100, comboMode (1003): foreign text \"主码流\"\n"
              "dialog 100: the translation of control 1009 (\"Nothing\") has no control\n"
              "menu 128 p0: mnemonic in the Chinese form \"File(&F)\"\n"
              "menu 128 p1: access key C of \"&Copy\" and \"&Cut\"\n"
              "string 12: foreign text \"连接 \"app name\" 失败: %s, Data/config.ini\"");
}

// Eats the key presses of Esc and Enter aimed at the windows it names, as
// a window that swallowed them did.
class KeySwallower : public QObject {
public:
    explicit KeySwallower(std::function<bool(const QWidget*)> aimedAt) : aimedAt_(std::move(aimedAt))
    {
        QApplication::instance()->installEventFilter(this);
    }
    ~KeySwallower() override { QApplication::instance()->removeEventFilter(this); }
    KeySwallower(const KeySwallower&) = delete;
    KeySwallower& operator=(const KeySwallower&) = delete;

protected:
    bool eventFilter(QObject* obj, QEvent* e) override
    {
        if (e->type() != QEvent::KeyPress || !obj->isWidgetType()) return false;
        const int key = static_cast<QKeyEvent*>(e)->key();
        return (key == Qt::Key_Escape || key == Qt::Key_Return) && aimedAt_(static_cast<QWidget*>(obj)->window());
    }

private:
    std::function<bool(const QWidget*)> aimedAt_;
};

// In the fixture's dialog 101: a disabled Cancel (a dead Esc), two
// buttons marked default, two boxes with one access key, a tab bar no
// program drives. Keys swallowed on their way make a dead Esc and Enter
// of dialog 100, whose buttons work.
TEST(DialogTextCheck, FindsDeadKeysSharedAccessKeysAndTabsThatIgnoreCtrlTab)
{
    const auto keyFindings = [](std::uint32_t langId) {
        findingsOf(langId);  // the fixture's program, in the language
        return tarvo::dialogcheck::checkDialogKeys().join(QLatin1Char('\n')).toStdString();
    };
    const std::string inDialog101 =
        "dialog 101: Esc presses nothing, not Cancel (2)\n"
        "dialog 101: 2 default buttons\n"
        "dialog 101: access key A of \"%1\" and \"%2\"\n"
        "dialog 101, tabBar: Ctrl+Tab does not change the tab";
    const auto with = [&](const char* first, const char* second) {
        return QString::fromStdString(inDialog101).arg(QString::fromUtf8(first), QString::fromUtf8(second)).toStdString();
    };
    EXPECT_EQ(keyFindings(2052), with("自动(&A)", "全部(&A)"));
    EXPECT_EQ(keyFindings(1033), with("&Auto", "&All"));

    const KeySwallower swallower([](const QWidget* window) { return window->property("dlgId").isValid(); });
    EXPECT_EQ(keyFindings(1033),
              "dialog 100: Esc presses nothing, not Cancel (2)\n"
              "dialog 100: Enter presses nothing, not the default button 1\n"
              "dialog 101: Esc presses nothing, not Cancel (2)\n"
              "dialog 101: 2 default buttons\n"
              "dialog 101: Enter presses nothing, not the default button 1\n"
              "dialog 101: access key A of \"&Auto\" and \"&All\"\n"
              "dialog 101, tabBar: Ctrl+Tab does not change the tab");
}

// The layer's boxes and Qt's file dialogs: in a Chinese session their
// texts are Chinese and Esc and Enter answer; a Cancel left English by a
// translation and an Esc swallowed on its way are found.
TEST(DialogTextCheck, FindsDeadKeysAndForeignTextsInQtsOwnDialogs)
{
    findingsOf(2052);
    EXPECT_EQ(tarvo::dialogcheck::checkStandardDialogs().join(QLatin1Char('\n')).toStdString(), "");

    class EnglishCancel : public QTranslator {
    public:
        QString translate(const char* context, const char* source, const char*, int) const override
        {
            return QLatin1String(context) == QLatin1String("QPlatformTheme") && QLatin1String(source) == QLatin1String("Cancel")
                       ? QStringLiteral("Cancel")
                       : QString();
        }
    };
    EnglishCancel english;
    QCoreApplication::installTranslator(&english);
    {
        const KeySwallower swallower([](const QWidget* window) {
            return qobject_cast<const QMessageBox*>(window) || qobject_cast<const QFileDialog*>(window);
        });
        EXPECT_EQ(tarvo::dialogcheck::checkStandardDialogs().join(QLatin1Char('\n')).toStdString(),
                  "box with OK: Esc does nothing\n"
                  "box with OK: Enter does nothing\n"
                  "box with OK and Cancel: foreign text \"Cancel\"\n"
                  "box with OK and Cancel: Esc does nothing\n"
                  "box with OK and Cancel: Enter does nothing\n"
                  "box with Yes and No: Esc does nothing\n"
                  "box with Yes and No: Enter does nothing\n"
                  "box with Yes, No and Cancel: foreign text \"Cancel\"\n"
                  "box with Yes, No and Cancel: Esc does nothing\n"
                  "box with Yes, No and Cancel: Enter does nothing\n"
                  "file dialog: foreign text \"Cancel\"\n"
                  "file dialog: Esc does nothing\n"
                  "folder dialog: foreign text \"Cancel\"\n"
                  "folder dialog: Esc does nothing");
    }
    QCoreApplication::removeTranslator(&english);
}

}  // namespace
