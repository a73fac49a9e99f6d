#pragma once
// Texts of the program by string ID, through the translation library.

#include <QString>

#include "lang/CLanguage2.h"

inline QString tr(int id) { return CLanguage2::instance()->TranslateString(id); }
