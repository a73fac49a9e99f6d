/*
 * Gives playback windows a length-checked UTF-8 path, a translated message box and a speed label.
 */
#include "playback/windows/PlayerWindowSupport.h"

#include <algorithm>

#include "lang/CLanguage2.h"
#include "ui/Codes.h"
#include "ui/MessageBox.h"

namespace playback {

std::string DevlinkPath(const QString& path, std::size_t limit)
{
    std::string utf8 = path.toStdString();
    // The added 1 counts the terminating zero: with limit 260, 258 bytes pass and 259 give an
    // empty string.
    return utf8.size() + 1 < limit ? utf8 : std::string();
}

void ShowPlayerMessage(ui::WindowHandle owner, const PlayerMessage& message)
{
    if (message.stringId == 0)
        return;
    CLanguage2& lang = *CLanguage2::instance();
    QString text = lang.TranslateString(message.stringId);
    if (message.stringId == kStringSnapshotSaved) {
        text.replace(QStringLiteral("%s"), QString::fromStdString(message.argument));
        ui::messageBox(owner, text, lang.TranslateString(kStringSuccess), ui::MB_ICONINFORMATION);
        return;
    }
    ui::messageBox(owner, text, QString(), ui::MB_ICONWARNING);
}

QString SpeedName(int speedIndex)
{
    static const char* const kNames[] = {"1/16x", "1/8x", "1/4x", "1/2x", "1x", "2x", "4x", "8x", "16x"};
    // Adding 4 turns index 0 into element 4, "1x"; clamping first keeps the subscript in range, so
    // 7 gives "16x".
    return QString::fromLatin1(kNames[std::clamp(speedIndex, -4, 4) + 4]);
}

}  // namespace playback
