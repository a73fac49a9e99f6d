/*
 * Forwards each exported call to the window layer or to CLanguage2 from inside the module, so that
 * a result shows whether the module reaches the same windows, timers, dialog templates and current
 * language as the program that loaded it.
 */
#include "lang/tests/SharedModule.h"

#include "lang/CLanguage2.h"
#include "ui/DialogTemplates.h"
#include "ui/Post.h"
#include "ui/TimerService.h"
#include "ui/Wnd.h"

namespace shared_module {

std::uint32_t findWindow(const QString& className) { return ui::toU32(ui::findWindow(className, QString())); }

bool postTo(std::uint32_t window, std::uint32_t message) { return ui::post(window, message, 0, 0); }

void setTimer(std::uint32_t window, std::uintptr_t id, unsigned interval_ms)
{
    ui::TimerService::current().set(ui::handleFromU32(window), id, interval_ms);
}

bool hasDialogTemplate(int id) { return ui::DialogTemplates::find(id) != nullptr; }

std::uint32_t languageId() { return CLanguage2::instance()->GetLangID(); }

QString translate(int id) { return CLanguage2::instance()->TranslateString(id); }

}  // namespace shared_module
