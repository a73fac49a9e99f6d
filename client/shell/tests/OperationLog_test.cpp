// Operator actions written to the log list, the LOG table and, by their
// mail event bit, a mail.

#include <gtest/gtest.h>

#include "client/shell/LocalCfgRecord.h"
#include "client/shell/MailQueue.h"
#include "client/shell/OperationLog.h"
#include "client/shell/tests/AlarmTestSupport.h"

namespace client {
namespace {

using testing::AlarmTestHome;

// Runs operator records through OperationLog and reads back what reaches its outputs: a recording
// list, the mail queue, the LOG table and a counting notice. The fixture shares one clock and one
// settings object, so a test sets the mail bits first and then writes. Row failures are provoked
// by closing the databases between inserts, and the notice count and log text show how a run of
// failures is reported.
class OperationLogTest : public AlarmTestHome {
protected:
    // Sets the fixture clock before copying it, so each record carries the same local time. The
    // one-digit hour and minute must come out padded, as in 08:09:10.
    devicemodel::OperationLogRecord Record(const std::u16string& detail)
    {
        devicemodel::OperationLogRecord r;
        clock.SetLocal(2026, 12, 14, 8, 9, 10);
        r.time = clock.now;
        r.user = u"admin";
        r.operation = u"修改设备";
        r.detail = detail;
        return r;
    }
    void SetMailBits(int32_t bits)
    {
        // Replace takes a whole record, so the current one is fetched and only the mail bits
        // change.
        LocalCfgRecord cfg = settings.Snapshot();
        cfg.Field28 = bits;
        settings.Replace(cfg);
    }

    testing::RecordingList list;
    testing::CountingNotice notice;
    MailQueue mails;
    LocalSettings settings;
    // Declared after the members it is built from: members are initialised in declaration order
    // and destroyed in reverse.
    OperationLog log{{list, mails, settings, [] { return std::u16string(u"operator"); }, &notice}};
};

TEST_F(OperationLogTest, AnOperationReachesTheListTheTableAndByItsBitAMail)
{
    struct Case {
        const char* what;
        int32_t field28;
        int mailKind;
        bool mailed;
    };
    // The mail kind is tested as a mask on Field28: 0x14 & 0x4 is 0x4 and mails, 0x18 & 0x4 is 0
    // and does not, and kind 0 matches nothing even with 0xFF.
    const Case cases[] = {
        {"bit set", 0x4 | 0x10, 0x4, true},
        {"other bits only", 0x10 | 0x8, 0x4, false},
        {"no mail kind", 0xFF, 0, false},
    };
    EXPECT_EQ(log.LoggedInUser(), u"operator");
    int rows = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetMailBits(c.field28);
        // The detail mixes both quote characters with SQL text; list, mail and table must carry it
        // unchanged.
        log.WriteOperationLog(Record(u"Camera 'Gate \"7\"'; DROP TABLE LOG; --"), c.mailKind);
        ++rows;
        ASSERT_EQ(list.rows.size(), size_t(rows));
        EXPECT_EQ(list.rows.back(), (std::vector<std::u16string>{u"2026-12-14", u"08:09:10", u"admin", u"修改设备",
                                                                 u"Camera 'Gate \"7\"'; DROP TABLE LOG; --"}));
        // Taking the mail out in each round leaves the queue empty for the next, so a leftover
        // cannot pass for a new one.
        const auto mail = mails.Pop();
        ASSERT_EQ(mail.has_value(), c.mailed);
        if (mail) {
            EXPECT_EQ(mail->subject, "修改设备");
            EXPECT_EQ(mail->body, "2026-12-14 08:09:10\r\nUser:admin\r\nCamera 'Gate \"7\"'; DROP TABLE LOG; --");
        }
    }
    // The rows as the sqlcipher shell reads them: quotes stored as they are.
    std::string expected;
    // A row is stored whether or not a mail went out, so three are expected. They are identical,
    // which is why the query needs no ordering.
    for (int i = 0; i < rows; ++i)
        expected += "2026-12-14|08:09:10|admin|修改设备|Camera 'Gate \"7\"'; DROP TABLE LOG; --\n";
    EXPECT_EQ(Cli(tarvo::store::StoreDb::System, "SELECT DATE, TIME, USER, OPERATE, DETAIL FROM LOG;"), expected);
    EXPECT_EQ(notice.shown, 0);
}

TEST_F(OperationLogTest, AFailedLogRowIsShownOncePerRunOfFailures)
{
    // With the databases closed, each insert fails and returns false.
    tarvo::store::CloseDatabases();
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(log.InsertLogRecord(Record(u"lost")));
    EXPECT_EQ(notice.shown, 1);
    EXPECT_EQ(notice.last, "LOG");

    ASSERT_EQ(tarvo::store::OpenSystemDatabase(), 1);
    // One stored row ends the run of failures, so the next failure raises the notice again and the
    // count goes from 1 to 2.
    EXPECT_TRUE(log.InsertLogRecord(Record(u"kept")));
    tarvo::store::CloseDatabases();
    EXPECT_FALSE(log.InsertLogRecord(Record(u"lost again")));
    EXPECT_EQ(notice.shown, 2);

    const std::string text = LogText();
    EXPECT_NE(text.find("LOG rows are not stored"), std::string::npos) << text;
    // The 3 counts the failures before the stored row; the later one belongs to a new run.
    EXPECT_NE(text.find("LOG rows are stored again; 3 were lost"), std::string::npos) << text;
}

TEST_F(OperationLogTest, TheLogListKeepsAtMost300Rows)
{
    for (int i = 0; i < 300; ++i)
        log.AddLogLine(Record(u"d"));
    EXPECT_EQ(list.rows.size(), 300u);
    log.AddLogLine(Record(u"301st"));
    // The row past the limit does not push out the oldest one: the list is emptied first, so 300
    // rows become 1.
    ASSERT_EQ(list.rows.size(), 1u);
    EXPECT_EQ(list.rows[0][4], u"301st");
}

}  // namespace
}  // namespace client
