/*
 * Reads and writes two values of the suite's config.ini, building the file's path anew on each
 * call rather than keeping it. A value that reads empty yields the default, so saving an empty
 * folder brings the documents folder back.
 */
#include "tools/convbox/ConvboxSettings.h"

#include <QStandardPaths>

#include "paths/Paths.h"
#include "profile/Profile.h"

namespace convbox {
namespace {

std::filesystem::path File() { return tarvo::paths::DataDir() / "config.ini"; }

QString Read(const char* key)
{
    return QString::fromStdString(GetPrivateProfileString("Convbox", key, "", File()));
}

}  // namespace

QString WindowText()
{
    const QString text = Read("window text");
    return text.isEmpty() ? QStringLiteral("Convbox") : text;
}

QString OutPath()
{
    const QString folder = Read("OutPath");
    return folder.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) : folder;
}

bool SaveOutPath(const QString& folder)
{
    return WritePrivateProfileString("Convbox", "OutPath", folder.toUtf8().constData(), File());
}

}  // namespace convbox
