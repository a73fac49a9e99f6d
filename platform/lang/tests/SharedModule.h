#pragma once
// A shared library of the suite in miniature (as Scoutlib and Panekit are):
// built with hidden symbols, it exports these calls, which reach the window
// layer and the translation library through their shared libraries.

#include <QString>
#include <cstdint>

#define SHARED_MODULE_API __attribute__((visibility("default")))

namespace shared_module {

SHARED_MODULE_API std::uint32_t findWindow(const QString& className);
SHARED_MODULE_API bool postTo(std::uint32_t window, std::uint32_t message);
SHARED_MODULE_API void setTimer(std::uint32_t window, std::uintptr_t id, unsigned interval_ms);
SHARED_MODULE_API bool hasDialogTemplate(int id);
SHARED_MODULE_API std::uint32_t languageId();
SHARED_MODULE_API QString translate(int id);

}  // namespace shared_module
