/*
 * Table-driven and direct checks of the text parsing applied to the first bytes a client sends.
 * One test sorts whole requests into kinds, and the others check the values pulled from account,
 * alarm and system query texts. Each test calls free functions on literal strings, so no socket or
 * setup is needed.
 */
#include "castlib/FirstRequest.h"

#include <gtest/gtest.h>

namespace castlib {
namespace {

TEST(FirstRequestTest, ClassifiesTheFirstRead)
{
    struct Case {
        const char* text;
        // A lone "C" yields Wait, as it could still grow into a CMD line, yet empty text yields
        // Close.
        RequestKind kind;
        // Non-empty only for Message rows: "@01234567@1" gives "01234567", while the same line
        // without the second @ gives Close.
        const char* session;
    } cases[] = {
        {"CMD:ALIVE MCTP/1.0 CS\n@01234567@1\nEND\n", RequestKind::Message, "01234567"},
        {"CMD ALIVE MCTP/1.0 CS\n@00000042@0\nEND\n", RequestKind::Message, "00000042"},
        {"CMD:ALIVE MCTP/1.0 CS\n", RequestKind::Close, ""},
        {"CMD:ALIVE MCTP/1.0 CS\n@01234567\nEND\n", RequestKind::Close, ""},
        {"CMD:TALK MCTP/1.0 CS\n@30@0@\nEND\n", RequestKind::Talk, ""},
        {"CMD:PTZ MCTP/1.0\n@30@1@2\nEND\n", RequestKind::Command, ""},
        {"DESCRIBE rtsp://h/30 RTSP/1.0\r\n", RequestKind::Viewer, ""},
        {"OPTIONS rtsp://h/30 RTSP/1.0\r\n", RequestKind::Viewer, ""},
        {"PLAY rtsp://h/30 RTSP/1.0\r\n", RequestKind::Close, ""},
        {"TARVO CMD=GET CHANNEL AUTH=YTpi\r\n", RequestKind::Account, ""},
        {"SYSTEM QUERY KEY\nchannel:3\nEND\n", RequestKind::System, ""},
        {"C", RequestKind::Wait, ""},
        {"SETUP rtsp://h/30 RTSP/1.0\r\n", RequestKind::Wait, ""},
        {"GET / HTTP/1.1\r\n", RequestKind::Close, ""},
        {"", RequestKind::Close, ""},
    };
    for (const auto& c : cases) {
        // Rows share the same assertions, so the trace shows which request failed.
        SCOPED_TRACE(c.text);
        FirstRequest r = ClassifyFirstRequest(c.text);
        EXPECT_EQ(r.kind, c.kind);
        EXPECT_EQ(r.sessionText, c.session);
    }
}

TEST(FirstRequestTest, AccountAuthDecodesLikeAStandardDecoder)
{
    struct Case {
        const char* request;
        const char* auth;
    } cases[] = {
        {"TARVO CMD=GET CHANNEL AUTH=YWRtaW46c2VjcmV0\r\n", "admin:secret"},
        {"TARVO CMD=GET CHANNEL AUTH=Pz8/Pjo+Pj4=\r\n", "\?\?\?>:>>>"},  // '+' and '/' in the text
        {"TARVO CMD=GET CHANNEL AUTH=YTpi\r\n", "a:b"},
        {"TARVO CMD=GET CHANNEL\r\n", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DecodeAccountAuth(c.request), c.auth) << c.request;
    // 2000 base64 characters would decode to 1500 bytes, so 255 shows the output is capped.
    std::string longText = "TARVO CMD=GET CHANNEL AUTH=" + std::string(2000, 'Q');
    EXPECT_EQ(DecodeAccountAuth(longText).size(), 255u);
}

TEST(FirstRequestTest, AlarmOutAndSystemQueryValues)
{
    int state = -1, channel = -1;
    ParseAlarmOut("TARVO CMD=ALARMOUT STATE=1\r\nCHANNEL=12\r\n", state, channel);
    EXPECT_EQ(state, 1);
    EXPECT_EQ(channel, 12);
    // Channel still holds 12 here, so the 0 below proves a missing CHANNEL overwrites the old
    // value.
    ParseAlarmOut("TARVO CMD=ALARMOUT STATE=1\r\n", state, channel);
    EXPECT_EQ(channel, 0);

    EXPECT_TRUE(ParseSystemQuery("SYSTEM QUERY KEY\nhost:h\nchannel:3\nrtsp port:554\nEND\n", channel));
    EXPECT_EQ(channel, 3);
    // Seventeen digits do not fit a 32-bit int.
    EXPECT_FALSE(ParseSystemQuery("SYSTEM QUERY KEY\nchannel:12345678901234567\nEND\n", channel));
    // Channel is present, but the text stops before its newline and END.
    EXPECT_FALSE(ParseSystemQuery("SYSTEM QUERY KEY\nchannel:3", channel));
    EXPECT_FALSE(ParseSystemQuery("SYSTEM QUERY KEY\nEND\n", channel));
}

}  // namespace
}  // namespace castlib
