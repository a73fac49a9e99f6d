// Record and snapshot paths of devices with hostile names stay inside
// their roots.

#include <QDateTime>

#include "client/liveview/LiveViewPaths.h"
#include "client/liveview/tests/LiveViewFixture.h"
#include "paths/Paths.h"

namespace client::testing {
namespace {

TEST_F(LiveViewTest, HostileNamesStayOneComponentInsideTheRoot)
{
    const QDateTime when(QDate(2026, 3, 4), QTime(5, 6, 7));
    struct Case {
        std::u16string name, host;
    };
    const Case cases[] = {
        {u"..\\..\\etc", u"127.0.0.1"},
        {u"../../../tmp/x", u"h/../.."},
        {u"a:b*c?", u"\\\\server\\share"},
        {u"..", u".."},
    };
    const auto root = tarvo::paths::RecordDriveRoot('D');
    for (const Case& c : cases) {
        FakeDevice device(1, c.name);
        device.SetHost(c.host.c_str());
        const std::u16string path = RecordFileName(device, 'D', 9, when);
        ASSERT_FALSE(path.empty());
        const QString text = QString::fromStdU16String(path);
        EXPECT_TRUE(text.startsWith(QStringLiteral("D:\\Record\\Manual\\2026-03-04\\"))) << text.toStdString();
        EXPECT_EQ(text.count(u'\\'), 4) << text.toStdString();
        const auto local = tarvo::paths::FromWindowsPath(text.toStdString());
        EXPECT_TRUE(tarvo::paths::IsInside(root, local)) << local;
        EXPECT_TRUE(text.endsWith(QStringLiteral("_1_2026_03_04_05_06_07.h264"))) << text.toStdString();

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
