#pragma once
// Pictures of the program's skin: <skin folder>/skin.ini names, per skin
// number (a language number such as 2052) and image number, the picture
// file relative to the skin folder. Set once at start-up; GUI thread only.

#include <QIcon>
#include <QImage>
#include <QString>

// Sets the skin number and the skin folder: the "skin" folder of the
// program's resources (as registered with the translation library).
void SetSkin(int skinNumber);
// Another skin folder (installations and tests); ends with '/'.
void SetSkinFolder(const QString& folder);
int GetSkinNumber();
QString GetSkinFolder();

// The picture file of the image, or empty when skin.ini has no entry.
QString GetSkinFilePath(int imageNumber);
// The picture at its own size; null when there is no entry or it does not load.
QImage LoadSkinBitmap(int imageNumber);
QIcon LoadSkinIcon(int imageNumber);
