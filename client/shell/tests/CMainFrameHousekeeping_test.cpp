// The frame's window serves the housekeeping's messages: the record day
// mark on a record drive's record_info.ini and the mail failure in the
// error box, in the Client's own texts; no other program may send them.

#include <gtest/gtest.h>

#include <QCoreApplication>

#include "FrameTestHome.h"
#include "CMainFrame.h"
#include "Skin.h"
#include "lang/CLanguage2.h"
#include "profile/Profile.h"
#include "testing/ManualTimerService.h"
#include "ui/Messages.h"

namespace client::testing {
namespace {

class FrameHousekeepingMessagesTest : public FrameTestHome {
protected:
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

}  // namespace
}  // namespace client::testing
