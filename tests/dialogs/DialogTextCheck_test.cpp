// The check itself: what it takes for the other language's script, and
// what it finds in a small program of its own (fixture/demo).

#include "dialogs/DialogTextCheck.h"

#include <gtest/gtest.h>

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
              "string 11: foreign text \"Ready\"");
    EXPECT_EQ(findingsOf(1033).join(QLatin1Char('\n')).toStdString(),
              "dialog 100, labelPort (1002): foreign text \"端口\"\n"
              "dialog 100, comboMode (1003): foreign text \"主码流\"\n"
              "dialog 100: the translation of control 1009 (\"Nothing\") has no control\n"
              "menu 128 p0: mnemonic in the Chinese form \"File(&F)\"\n"
              "string 12: foreign text \"连接 \"app name\" 失败: %s, Data/config.ini\"");
}

}  // namespace
