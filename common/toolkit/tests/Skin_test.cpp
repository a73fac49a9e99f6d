#include "toolkit/Skin.h"

#include "toolkit/ImageFile.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

namespace {

// The images of the fixture's skin.ini (written out below): one with a
// picture, one without an entry, one whose entry names a missing file.
constexpr int kPicture = 43, kNoEntry = 44, kNoFile = 45;

class SkinTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        QDir(dir.path()).mkdir("ptz");
        QImage img(24, 16, QImage::Format_RGB32);
        img.fill(Qt::blue);
        ASSERT_TRUE(img.save(dir.path() + "/ptz/up.bmp", "BMP"));
        QFile ini(dir.path() + "/skin.ini");
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write("[2052]\r\n43=ptz\\up.bmp\r\n45=missing.bmp\r\n[1033]\r\n43=ptz/up.bmp\r\n");
        ini.close();
        SetSkin(2052);
        SetSkinFolder(dir.path());
    }
    QTemporaryDir dir;
};

TEST_F(SkinTest, ImagesAreLookedUpBySkinNumberAndImageNumber)
{
    EXPECT_EQ(GetSkinNumber(), 2052);
    EXPECT_EQ(GetSkinFilePath(kPicture), dir.path() + "/ptz/up.bmp");
    const QImage img = LoadSkinBitmap(kPicture);
    ASSERT_FALSE(img.isNull());
    EXPECT_EQ(img.size(), QSize(24, 16));
    EXPECT_FALSE(LoadSkinIcon(kPicture).isNull());
}

TEST_F(SkinTest, MissingEntriesAndFilesGiveNothing)
{
    EXPECT_TRUE(GetSkinFilePath(kNoEntry).isEmpty());
    EXPECT_TRUE(LoadSkinBitmap(kNoEntry).isNull());
    EXPECT_TRUE(LoadSkinIcon(kNoEntry).isNull());
    EXPECT_FALSE(GetSkinFilePath(kNoFile).isEmpty());  // an entry whose file is missing
    EXPECT_TRUE(LoadSkinBitmap(kNoFile).isNull());
    SetSkin(1041);
    SetSkinFolder(dir.path());
    EXPECT_TRUE(GetSkinFilePath(kPicture).isEmpty());  // no section for this language
}

// The tab window loads its button pictures this way; a skin without them
// leaves the pictures null, without a word on the console.
TEST_F(SkinTest, AMissingEntryLoadsANullPictureQuietly)
{
    static QStringList messages;
    messages.clear();
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) { messages << text; });
    ImageHolder missing, loaded;
    EXPECT_EQ(LoadImageFile(missing, GetSkinFilePath(44)), 1);
    EXPECT_EQ(LoadImageFile(loaded, GetSkinFilePath(43)), 1);
    qInstallMessageHandler(previous);
    ASSERT_TRUE(missing.has_value());
    EXPECT_TRUE(missing->isNull());
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(loaded->size(), QSize(24, 16));
    EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('\n')).toStdString();
}

}  // namespace
