// Snapshot paths of devices with hostile names stay inside the snapshot
// folder (record file names: devlink/media/tests/RecordFileNames_test.cpp).

#include <QDateTime>

#include "client/liveview/LiveViewPaths.h"
#include "client/liveview/tests/LiveViewFixture.h"
#include "paths/Paths.h"

namespace client::testing {
namespace {

TEST_F(LiveViewTest, HostileNamesStayOneComponentInsideTheRoot)
{
    const QDateTime when(QDate(2026, 3, 4), QTime(5, 6, 7));
    const std::u16string names[] = {u"..\\..\\etc", u"../../../tmp/x", u"a:b*c?", u".."};
    for (const std::u16string& name : names) {
        FakeDevice device(1, name);
        const std::u16string picture = SnapshotFileName(device, u"Picture", when);
        const QString pictureText = QString::fromStdU16String(picture);
        EXPECT_TRUE(pictureText.startsWith(QStringLiteral("Picture\\2026-03-04\\"))) << pictureText.toStdString();
        EXPECT_EQ(pictureText.count(u'\\'), 2);
    }
}

// The stored snapshot folder ends with its separator ("E:\\Snapshot\\"):
// the day's folder follows it after one separator, and the picture maps
// into the drive's Snapshot folder.
TEST_F(LiveViewTest, ASnapshotGoesIntoTheDayFolderOfTheDrivesSnapshotFolder)
{
    const QDateTime when(QDate(2026, 12, 25), QTime(10, 0, 0));
    FakeDevice device(1, u"Camera 1");
    for (const std::u16string folder : {u"E:\\Snapshot\\", u"E:\\Snapshot"}) {
        SCOPED_TRACE(QString::fromStdU16String(folder).toStdString());
        EXPECT_EQ(SnapshotDayFolder(folder, when.date()), u"E:\\Snapshot\\2026-12-25\\");
        const QString text = QString::fromStdU16String(SnapshotFileName(device, folder, when));
        EXPECT_TRUE(text.startsWith(QStringLiteral("E:\\Snapshot\\2026-12-25\\Camera 1_2026_12_25_10_00_00_")))
            << text.toStdString();
        const auto local = tarvo::paths::FromWindowsPath(text.toStdString());
        EXPECT_EQ(local.parent_path(), tarvo::paths::RecordDriveRoot('E') / "Snapshot" / "2026-12-25");
    }
}

}  // namespace
}  // namespace client::testing
