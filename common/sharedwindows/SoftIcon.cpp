/*
 * Tries Soft.ico in two folders in turn and takes the first that yields a picture, with the skin's
 * icon as the last resort.
 */
#include "sharedwindows/SoftIcon.h"

#include <QDir>
#include <QFileInfo>

#include "lang/CLanguage2.h"
#include "paths/Paths.h"
#include "skinids/Client.h"
#include "toolkit/Skin.h"

namespace {

QIcon IconFile(const QString& path)
{
    const QFileInfo file(path);
    if (!file.isFile() || file.isSymLink()) return {};
    QIcon icon(path);
    // QIcon can be non-null for a file it cannot read, so its list of sizes decides.
    return icon.availableSizes().isEmpty() ? QIcon() : icon;
}

}  // namespace

QIcon LoadSoftIcon()
{
    for (const QString& folder : {QString::fromStdString(tarvo::paths::Home().string()),
                                  CLanguage2::instance()->programFolderPath()}) {
        if (folder.isEmpty()) continue;
        const QIcon icon = IconFile(QDir(folder).filePath(QStringLiteral("Soft.ico")));
        if (!icon.isNull()) return icon;
    }
    return LoadSkinIcon(skinids::client::kFrameIcon);
}
