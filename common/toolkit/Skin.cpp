/*
 * Turns an image number into a picture through skin.ini, using the skin number and folder held
 * here for all lookups. One of the setters must run before the first lookup. SetSkin sets the
 * folder as well, so a folder of one's own has to be set after it.
 */
#include "toolkit/Skin.h"

#include <QFileInfo>

#include "lang/CLanguage2.h"
#include "profile/Profile.h"

namespace {
int g_skinNumber = 0;  // GUI thread only
QString g_skinFolder;  // GUI thread only; ends with '/'
}  // namespace

void SetSkin(int skinNumber)
{
    g_skinNumber = skinNumber;
    g_skinFolder = CLanguage2::instance()->programFolderPath() + QStringLiteral("/skin/");
}

void SetSkinFolder(const QString& folder)
{
    g_skinFolder = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

int GetSkinNumber() { return g_skinNumber; }

QString GetSkinFolder() { return g_skinFolder; }

QString GetSkinFilePath(int imageNumber)
{
    char value[256];
    const std::string section = std::to_string(g_skinNumber);
    const std::string key = std::to_string(imageNumber);
    const std::string ini = (g_skinFolder + QStringLiteral("skin.ini")).toStdString();
    // Skin 2052 and image 7 read key 7 of section [2052]. A missing entry and an empty one both
    // give length 0, and so an empty path.
    const std::size_t n = GetPrivateProfileString(section.c_str(), key.c_str(), "", value, sizeof value, ini);
    if (n == 0) return {};
    QString file = QString::fromUtf8(value, static_cast<qsizetype>(n));
    file.replace(QLatin1Char('\\'), QLatin1Char('/'));  // the files name Windows paths
    return g_skinFolder + file;
}

QImage LoadSkinBitmap(int imageNumber)
{
    const QString path = GetSkinFilePath(imageNumber);
    return path.isEmpty() ? QImage() : QImage(path);
}

QIcon LoadSkinIcon(int imageNumber)
{
    const QString path = GetSkinFilePath(imageNumber);
    // An icon made from a missing file does not report itself as null, so the file is checked
    // first.
    if (path.isEmpty() || !QFileInfo::exists(path)) return {};
    QIcon icon(path);
    // A file that exists but yields neither a size nor a 16-pixel picture counts as no icon.
    return icon.availableSizes().isEmpty() && icon.pixmap(16).isNull() ? QIcon() : icon;
}
