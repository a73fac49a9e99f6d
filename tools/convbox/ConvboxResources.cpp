/*
 * Selects the language before registering the dialog templates; main calls this before it asks for
 * the font.
 */
#include "tools/convbox/ConvboxResources.h"

#include "lang/CLanguage2.h"
#include "ui/MessageBox.h"

// Generated from resources/convbox by the build.
void registerConvboxDialogs();

void LoadConvboxResources()
{
    CLanguage2::instance()->SetInitLang(kConvboxProgramNumber);
    ui::setAppTitle(QStringLiteral("Convbox"));
    registerConvboxDialogs();
}
