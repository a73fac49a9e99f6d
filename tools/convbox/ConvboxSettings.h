#pragma once
// Convbox's settings in section [Convbox] of Data/config.ini: "window text"
// (the caption, default "Convbox") and "OutPath" (the output folder,
// default the user's documents folder).

#include <QString>

namespace convbox {

QString WindowText();
QString OutPath();
bool SaveOutPath(const QString& folder);

}  // namespace convbox
