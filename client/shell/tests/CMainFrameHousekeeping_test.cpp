// The frame's window serves the housekeeping's messages: the record day
// mark on a record drive's record_info.ini and the mail failure in the
// error box, in the Client's own texts; no other program may send them.
// The disk check waits for a silent record drive off the GUI thread, and
// the close does not wait for it.

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "client/shell/CMainFrame.h"
#include "client/shell/tests/FrameTestHome.h"
#include "lang/CLanguage2.h"
#include "profile/Profile.h"
#include "toolkit/Skin.h"
#include "ui/Messages.h"
#include "ui/testing/ManualTimerService.h"
#include "ui/testing/PumpUntil.h"

namespace client::testing {
namespace {

class FrameHousekeepingMessagesTest : public FrameTestHome {
protected:
    // The frame's options with the test's clock and record drives.
    CMainFrame::Options OnDrives(IDiskSpace& space)
    {
        CMainFrame::Options options;
        options.clock = &clock;
        options.space = &space;
        return options;
    }

    ui::testing::ManualTimerService timers;
};

TEST_F(FrameHousekeepingMessagesTest, DayMarkAndMailFailureReachTheHousekeeping)
{
    CMainFrame::Options options;
    options.clock = &clock;
    CMainFrame frame(app, options);
    ASSERT_TRUE(frame.Create(QStringLiteral("Tarvo_Pro")));

    // Drive C, 12 May 2006.
    const ui::WParam may12 = 'C' | (2006 - 1980) << 8 | 5 << 16 | 12 << 20;
    const fs::path ini = Drive('C') / "Record" / "Normal" / "record_info.ini";
    EXPECT_EQ(frame.sendMessage(kMsgMarkRecordDay, may12, 0), 1);
    char value[8] = {};
    GetPrivateProfileString("2006-05-12", "delete dir", "", value, sizeof value, ini);
    EXPECT_STREQ(value, "1");
    EXPECT_EQ(frame.sendMessage(kMsgMarkRecordDay, may12, 1), 1);
    GetPrivateProfileString("2006-05-12", "delete dir", "gone", value, sizeof value, ini);
    EXPECT_STREQ(value, "gone");

    app.errors.clear();
    frame.sendMessage(kMsgMailFailed, 0, 0);
    EXPECT_EQ(app.errors, (std::vector<std::u16string>{u"。。。。。。。。。发送邮件失败"}));
    frame.PrepareExit();
}

// A record drive that does not answer until told to (or until a ceiling
// only a wait for it reaches), and is lost then.
class SilentDiskSpace : public IDiskSpace {
public:
    std::optional<std::int64_t> FreeBytes(char) override
    {
        std::unique_lock lock(m_lock);
        ++m_looks;
        if (!m_changed.wait_for(lock, std::chrono::seconds(60), [&] { return m_answering || m_heldToCeiling; }))
            m_heldToCeiling = true;
        return std::nullopt;
    }
    std::optional<std::uint64_t> FileSystem(char) override { return std::nullopt; }
    int Looks()
    {
        std::lock_guard lock(m_lock);
        return m_looks;
    }
    bool HeldToCeiling()
    {
        std::lock_guard lock(m_lock);
        return m_heldToCeiling;
    }
    void Answer()
    {
        std::lock_guard lock(m_lock);
        m_answering = true;
        m_changed.notify_all();
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    int m_looks = 0;
    bool m_answering = false;
    bool m_heldToCeiling = false;
};

// The check at creation waits for the silent drive on its worker: the
// frame is made and its timers run meanwhile without a second look; once
// the drive answers (lost), the check shows its message.
TEST_F(FrameHousekeepingMessagesTest, TheDiskCheckWaitsForASilentDriveOffTheGuiThread)
{
    SilentDiskSpace space;
    CMainFrame frame(app, OnDrives(space));
    ASSERT_TRUE(frame.Create(QStringLiteral("Tarvo_Pro")));
    ASSERT_TRUE(ui::testing::pumpUntil([&] { return space.Looks() == 1; }, 60000));
    app.errors.clear();
    timers.advance(3 * kTimerDiskCheck.periodMs);
    EXPECT_EQ(space.Looks(), 1);
    EXPECT_TRUE(app.errors.empty());

    space.Answer();
    ASSERT_TRUE(ui::testing::pumpUntil([&] { return !app.errors.empty(); }, 60000));
    EXPECT_NE(app.errors.front().find(u"当前录像磁盘\"C\"已丢失"), std::u16string::npos);
    frame.PrepareExit();
}

// The frame closes while the silent drive holds the disk check: the close
// leaves the look at the drive behind instead of waiting for the drive.
TEST_F(FrameHousekeepingMessagesTest, ClosingWhileASilentDriveHoldsTheDiskCheckLeavesItBehind)
{
    // Never destroyed, and silent to the end: the look left behind still
    // asks it and ends with the process. Answered, it went on with its
    // survey while the process ended, reading the paths' settings as the
    // static destructors destroyed them (a std::bad_alloc at exit, once
    // under twice the load).
    static SilentDiskSpace& space = *new SilentDiskSpace;
    {
        CMainFrame frame(app, OnDrives(space));
        ASSERT_TRUE(frame.Create(QStringLiteral("Tarvo_Pro")));
        ASSERT_TRUE(ui::testing::pumpUntil([&] { return space.Looks() == 1; }, 60000));
        frame.PrepareExit();
    }
    EXPECT_FALSE(space.HeldToCeiling()) << "the close waited for the drive";
}

}  // namespace
}  // namespace client::testing
