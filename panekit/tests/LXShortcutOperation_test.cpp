/*
 * Creates and deletes desktop entries in a temporary home and inspects the resulting files. The
 * fixture points HOME and the XDG folders into a temporary directory, so the real user's menu,
 * desktop and trash are left alone. CreateGroup or GetDeskTopGroup picks the current group, and
 * CreateItem writes into it, so their order matters. The static functions and CreateFileShortcut
 * need no group. Entries are checked both with desktop-file-validate and by their text, and
 * deletes are followed into the trash folder.
 */
#include "panekit/LXShortcutOperation.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

namespace {

// The pointer lives as long as the QString it came from, so pass a named string and not a
// temporary one.
const char16_t* u16(const QString& s) { return reinterpret_cast<const char16_t*>(s.utf16()); }

// The desktop's folders under a temporary home.
class LXShortcutOperationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        // The old values are saved before the first change, because the variables belong to the
        // whole process and later tests would otherwise see a deleted home.
        for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME"}) saved_.emplace_back(name, qgetenv(name));
        qputenv("HOME", dir_.filePath(QStringLiteral("home")).toUtf8());
        qputenv("XDG_DATA_HOME", data().toUtf8());
        qputenv("XDG_CONFIG_HOME", dir_.filePath(QStringLiteral("config")).toUtf8());
        // Just the desktop folder is made here. The applications folder is left out, so
        // CreateGroup has to create the whole path itself.
        QDir().mkpath(desktop());
    }
    void TearDown() override
    {
        for (const auto& [name, value] : saved_) qputenv(name, value);
    }
    QString data() const { return dir_.filePath(QStringLiteral("data")); }
    QString desktop() const { return dir_.filePath(QStringLiteral("home/Desktop")); }

    // desktop-file-validate's verdict: its output, empty when the file passes.
    static QString validate(const QString& file)
    {
        // The tool must be installed: if it cannot start, waitForFinished answers false and the
        // test fails.
        QProcess p;
        p.start(QStringLiteral("desktop-file-validate"), {file});
        EXPECT_TRUE(p.waitForFinished(60000));
        const QString out = QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
        // Both the exit code and the text are looked at. Warnings alone pass, since the output
        // must contain "error" or the exit code must differ from 0.
        return p.exitCode() == 0 && !out.contains(QStringLiteral("error")) ? QString() : out;
    }
    static QString read(const QString& file)
    {
        // A file that cannot be opened reads as empty, so a check for a line in it fails in the
        // ordinary way.
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    // Removes the whole tree when the fixture is destroyed, which is after TearDown has put the
    // variables back.
    QTemporaryDir dir_;
    std::vector<std::pair<const char*, QByteArray>> saved_;
};

TEST_F(LXShortcutOperationTest, GroupsAndItemsAreValidDesktopEntries)
{
    LXShortcutOperation op;
    EXPECT_EQ(op.CreateGroup(u"Tarvo 工具"), 1);
    EXPECT_EQ(op.CreateGroup(u"Tarvo 工具"), 1);  // an existing group will do
    const QString group = data() + QStringLiteral("/applications/Tarvo 工具");
    EXPECT_EQ(op.CurrentGroup().ToQString(), group);
    EXPECT_EQ(op.CreateItem(u"/opt/tarvo/bin/fw push$1 \"100%\"", u"Fwpush"), 1);
    const QString entry = group + QStringLiteral("/Fwpush.desktop");
    EXPECT_EQ(validate(entry), QString());
    // The path with its spaces becomes one quoted argument. Inside the quotes $ and " get a
    // backslash, that backslash is doubled because the value is itself an escaped string, and % is
    // doubled because it introduces field codes. The file thus holds push\\$1 and \\"100%%\\"
    // before the closing quote.
    EXPECT_TRUE(read(entry).contains(QStringLiteral("Exec=\"/opt/tarvo/bin/fw push\\\\$1 \\\\\"100%%\\\\\"\"\n")))
        << read(entry).toStdString();

    // From here on the desktop is the current group, so the next CreateItem writes there and not
    // into the menu folder.
    EXPECT_EQ(op.GetDeskTopGroup(), 1);
    EXPECT_EQ(op.CreateItem(u"/usr/bin/true", u"On the desktop"), 1);
    EXPECT_EQ(validate(desktop() + QStringLiteral("/On the desktop.desktop")), QString());

    EXPECT_EQ(LXShortcutOperation::CreateDesktopShotCut(u"Direct", u"/opt/tarvo/bin/client"), 1);
    EXPECT_EQ(validate(desktop() + QStringLiteral("/Direct.desktop")), QString());
    // The working folder is the program's path up to its last slash.
    EXPECT_TRUE(read(desktop() + QStringLiteral("/Direct.desktop")).contains(QStringLiteral("Path=/opt/tarvo/bin\n")));

    const QString folder = dir_.filePath(QStringLiteral("any"));
    QDir().mkpath(folder);
    // With no name given, the entry is named after the program's file, hence rewind2.desktop. The
    // line break in the description must be written as a backslash and an n, or it would end the
    // Comment line early.
    EXPECT_EQ(op.CreateFileShortcut(u"/opt/tarvo/bin/rewind2", u16(folder), nullptr, nullptr, 0x0352, u"Playback\nline", 1), 1);
    const QString derived = folder + QStringLiteral("/rewind2.desktop");
    EXPECT_EQ(validate(derived), QString());
    EXPECT_TRUE(read(derived).contains(QStringLiteral("Comment=Playback\\nline\n")));
    EXPECT_EQ(op.CreateFileShortcut(u"/x", nullptr, u"n", nullptr, 0, nullptr, 1), 0);  // no folder
}

TEST_F(LXShortcutOperationTest, NamesMustBeOnePathComponent)
{
    LXShortcutOperation op;
    // Separators, the two dot names, an empty name and a line break are refused. The last one is
    // refused too, although a backslash is an ordinary character in a Linux file name.
    for (const char16_t* bad : {u"a/b", u"..", u".", u"", u"x\ny", u"..\\up"}) {
        EXPECT_EQ(op.CreateGroup(bad), 0);
        EXPECT_EQ(LXShortcutOperation::CreateDesktopShotCut(bad, u"/bin/true"), 0);
    }
    ASSERT_EQ(op.CreateGroup(u"G"), 1);
    EXPECT_EQ(op.CreateItem(u"/bin/true", u"../escape"), 0);
    // Taken literally, this path leads back to the applications folder itself, so a delete would
    // carry off G with it.
    op.DeleteGroup(u"../applications");  // refused: nothing moves
    EXPECT_TRUE(QFileInfo::exists(data() + QStringLiteral("/applications/G")));
    EXPECT_FALSE(QFileInfo::exists(dir_.filePath(QStringLiteral("home/escape.desktop"))));
}

TEST_F(LXShortcutOperationTest, DeletesGoToTheTrash)
{
    LXShortcutOperation op;
    ASSERT_EQ(op.CreateGroup(u"Old"), 1);
    ASSERT_EQ(op.CreateItem(u"/bin/true", u"Item"), 1);
    QString path = op.CurrentGroup().ToQString() + QStringLiteral("/Item.desktop");
    // DeleteItem writes into its argument, so it needs a writable copy that ends in a zero.
    std::u16string buffer(reinterpret_cast<const char16_t*>(path.utf16()), static_cast<std::size_t>(path.size()));
    op.DeleteItem(buffer.data());
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_TRUE(QFileInfo::exists(data() + QStringLiteral("/Trash/files/Item.desktop")));
    // The cut is a zero put into the text, which c_str() reading stops at; buffer.size() still
    // gives the old length.
    EXPECT_EQ(QString::fromUtf16(buffer.c_str()), op.CurrentGroup().ToQString());  // cut at its last '/'
    // A group is deleted by its name below the applications folder, whereas an item is deleted by
    // its full path.
    op.DeleteGroup(u"Old");
    EXPECT_FALSE(QFileInfo::exists(data() + QStringLiteral("/applications/Old")));
    EXPECT_TRUE(QFileInfo::exists(data() + QStringLiteral("/Trash/files/Old")));
}

TEST_F(LXShortcutOperationTest, SpecialFolders)
{
    char16_t out[260];
    ASSERT_EQ(LXShortcutOperation::GetSpecialPath(out, LXShortcutOperation::Desktop), 1);
    EXPECT_EQ(QString::fromUtf16(out), desktop());
    ASSERT_EQ(LXShortcutOperation::GetSpecialPath(out, LXShortcutOperation::AppData), 1);
    EXPECT_EQ(QString::fromUtf16(out), data());
    // An unknown folder number is answered with 0.
    EXPECT_EQ(LXShortcutOperation::GetSpecialPath(out, 5), 0);
    EXPECT_EQ(LXShortcutOperation::GetIEQuickLaunchPath(out, 260), 1);
    EXPECT_EQ(LXShortcutOperation::GetIEQuickLaunchPath(out, 4), 0);  // does not fit
}

}  // namespace
