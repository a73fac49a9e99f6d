// Every text of one program's dialogs, menus and string tables in both
// languages: none of the other language's script, none wider than its
// control; and the keys of its dialogs, menus and the layer's boxes: Esc
// cancels, Enter takes the default button, access keys are unique, tab
// controls change their tab on Ctrl+Tab. The program's resource folder is PROGRAM_MODULE; REGISTER_DIALOGS
// registers its templates; the tests are TEXTS_SUITE.Chinese and .English.

#include <gtest/gtest.h>

#include <QFileInfo>

#include "dialogs/DialogTextCheck.h"
#include "lang/CLanguage2.h"

void REGISTER_DIALOGS();

namespace {

QStringList findings(std::uint32_t langId)
{
    static const bool registered = (REGISTER_DIALOGS(), true);
    (void)registered;
    CLanguage2::setResourceRoot(QStringLiteral(TARVO_SOURCE_DIR "/resources"));
    CLanguage2* lang = CLanguage2::instance();
    lang->SetInitLang(0, QStringLiteral(PROGRAM_MODULE));
    EXPECT_TRUE(lang->SetLang(langId));
    QStringList out = tarvo::dialogcheck::checkDialogs();
    const QString json = lang->programFolderPath() + QStringLiteral("/resources.json");
    if (QFileInfo::exists(json)) out += tarvo::dialogcheck::checkMenus(json);
    out += tarvo::dialogcheck::checkStrings();
    out += tarvo::dialogcheck::checkDialogKeys();
    out += tarvo::dialogcheck::checkStandardDialogs();
    return out;
}

TEST(TEXTS_SUITE, Chinese)
{
    const QStringList found = findings(2052);
    EXPECT_TRUE(found.isEmpty()) << found.size() << " findings:\n"
                                 << found.join(QLatin1Char('\n')).toStdString();
}

TEST(TEXTS_SUITE, English)
{
    const QStringList found = findings(1033);
    EXPECT_TRUE(found.isEmpty()) << found.size() << " findings:\n"
                                 << found.join(QLatin1Char('\n')).toStdString();
}

}  // namespace
