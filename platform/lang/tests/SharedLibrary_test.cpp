// A shared library loaded beside the program works on the program's own
// window layer and language: it finds the program's windows, its posts and
// timers reach them, it sees the program's dialog templates and translates
// in the program's current language.

#include <gtest/gtest.h>

#include "lang/CLanguage2.h"
#include "lang/tests/SharedModule.h"
#include "ui/testing/ManualTimerService.h"
#include "ui/testing/MessageLog.h"
#include "ui/testing/PumpUntil.h"

void registerLangTestDialogs();

using namespace ui;

namespace {

TEST(SharedLibrary, ModuleSeesTheProgramsWindowsTimersTemplatesAndLanguage)
{
    ui::testing::ManualTimerService timers;
    ui::testing::MessageLog wnd;
    ASSERT_TRUE(wnd.create("SharedModuleHost", "main", WS_POPUP, Rect{0, 0, 50, 50}, WindowHandle::None));
    EXPECT_EQ(shared_module::findWindow("SharedModuleHost"), toU32(wnd.handle()));

    ASSERT_TRUE(shared_module::postTo(toU32(wnd.handle()), WM_USER + 7));
    EXPECT_TRUE(ui::testing::pumpUntil([&] { return !wnd.only(WM_USER + 7).empty(); }));

    shared_module::setTimer(toU32(wnd.handle()), 31, 100);
    timers.advance(100);
    ASSERT_EQ(wnd.only(WM_TIMER).size(), 1u);
    EXPECT_EQ(wnd.only(WM_TIMER)[0].w, 31u);

    EXPECT_FALSE(shared_module::hasDialogTemplate(900));
    registerLangTestDialogs();
    EXPECT_TRUE(shared_module::hasDialogTemplate(900));

    CLanguage2::setResourceRoot(QStringLiteral(TARVO_TEST_DIR "/tests/data"));
    CLanguage2::instance()->SetInitLang(6, QStringLiteral("demo"));
    ASSERT_TRUE(CLanguage2::instance()->SetLang(1033));
    EXPECT_EQ(shared_module::languageId(), 1033u);
    EXPECT_EQ(shared_module::translate(145), "Please enter the device name.");
}

}  // namespace
