#include "lang/CLanguage2.h"

#include <gtest/gtest.h>

#include "testing/MessageLog.h"
#include "ui/Dialog.h"

void registerLangTestDialogs();

namespace {

class CLanguage2Test : public ::testing::Test {
protected:
    void SetUp() override {
        CLanguage2::setResourceRoot(QStringLiteral(TARVO_TEST_DIR "/tests/data"));
        lang = CLanguage2::instance();
        lang->SetInitLang(6, QStringLiteral("demo"));
    }
    CLanguage2* lang = nullptr;
};

TEST_F(CLanguage2Test, StartsInDefaultLanguageAndKeepsProgramNumber) {
    EXPECT_EQ(lang->GetLangID(), 2052u);
    EXPECT_EQ(lang->getProgID(), 6);
    EXPECT_TRUE(lang->getLangFileName().endsWith("demo/lang/2052.lang"));
    EXPECT_EQ(lang->TranslateString(145), QStringLiteral("请输入设备名称。"));
}

TEST_F(CLanguage2Test, MissingStringsFallBackToDefaultThenToTheId) {
    ASSERT_TRUE(lang->SetLang(1033));
    struct Case {
        int id;
        QString text;
    };
    const Case cases[] = {
        {145, "Please enter the device name."},
        {250, "The name must not contain \"%1\"."},
        {300, QStringLiteral("只有默认")},  // only in the default table
        {999, "999"},                        // nowhere
        {12, "12"},                          // a malformed line defines nothing
    };
    for (const Case& c : cases) EXPECT_EQ(lang->TranslateString(c.id), c.text) << c.id;
    EXPECT_EQ(lang->TranslatePublicString(1), "OK");
    EXPECT_EQ(lang->TranslatePublicString(2), QStringLiteral("取消"));
    EXPECT_EQ(lang->getStringMap()->at("145"), "Please enter the device name.");
}

TEST_F(CLanguage2Test, UnknownLanguageIsRefusedAndReferencesStayValid) {
    const QString& before = lang->TranslateString(145);
    EXPECT_FALSE(lang->SetLang(1041));
    EXPECT_EQ(lang->GetLangID(), 2052u);
    EXPECT_EQ(&lang->TranslateString(145), &before);
}

TEST_F(CLanguage2Test, CopiesAreMemberWise) {
    lang->SetLang(1033);
    lang->TranslateString(145);
    CLanguage2 copy(*lang);
    EXPECT_EQ(copy.GetLangID(), 1033u);
    EXPECT_EQ(*copy.getStringMap(), *lang->getStringMap());
    lang->SetLang(2052);
    EXPECT_EQ(copy.GetLangID(), 1033u);
    copy = *lang;
    EXPECT_EQ(copy.GetLangID(), 2052u);
}

TEST_F(CLanguage2Test, DialogTextsComeFromCurrentLanguageOverDefault) {
    registerLangTestDialogs();
    lang->SetLang(1033);
    ui::Dialog dlg(900);
    ui::Dialog::setOpenHook([&](ui::Dialog& d) {
        lang->TranslateDialog(d.handle(), 900);
        EXPECT_EQ(d.getWindowText(), "Add device");
        EXPECT_EQ(d.getDlgItemText(1005), "Device name");
        EXPECT_EQ(d.getDlgItemText(1003), QStringLiteral("通过转发服务器"));  // default table
        EXPECT_EQ(d.getDlgItemText(1), QStringLiteral("确定"));            // no entry: template text
        d.endDialog(ui::IDCANCEL);
    });
    dlg.doModal();
    ui::Dialog::setOpenHook(nullptr);
    const auto menu = lang->MenuTexts(128);
    EXPECT_EQ(menu.at("32771"), "&Open");
    EXPECT_EQ(menu.at("p0"), QStringLiteral("文件(&F)"));
}

TEST_F(CLanguage2Test, MenusTakeTextsByCommandAndPosition) {
    lang->SetLang(1033);
    ui::Menu bar;
    auto file = std::make_unique<ui::Menu>();
    file->appendMenu(ui::MF_STRING, 32771, "open");
    file->appendMenu(ui::MF_STRING, 32772, "untouched");
    bar.appendMenu(ui::MF_POPUP, 0, "file", std::move(file));
    lang->TranslateMenu(bar, 128);
    EXPECT_EQ(bar.getMenuString(0, ui::MF_BYPOSITION), QStringLiteral("文件(&F)"));  // default table
    EXPECT_EQ(bar.getMenuString(32771, ui::MF_BYCOMMAND), "&Open");
    EXPECT_EQ(bar.getMenuString(32772, ui::MF_BYCOMMAND), "untouched");
}

}  // namespace
