// The setting of the most connections per client address, as an operator
// may write it into Data/config.ini.

#include "paths/Paths.h"
#include "profile/Profile.h"
#include "relayhub/core/ConnectionLimit.h"
#include "relayhub/core/tests/RelayhubFixture.h"

namespace relayhub::testing {
namespace {

class ConnectionLimitTest : public RelayhubFixture {};

TEST_F(ConnectionLimitTest, TheSettingIsTakenWithinItsRangeAndElseTheDefault)
{
    const auto config = tarvo::paths::DataDir() / "config.ini";
    // Asked before the file is written, which covers the missing file. The loop then rewrites the
    // same key, so a value remembered from an earlier call would fail.
    EXPECT_EQ(MaxConnectionsPerAddress(), kDefaultMaxConnectionsPerAddress) << "no file";
    // Both ends of the range, 0 and 65535, are taken, and 65536 is the first number refused.
    // Blanks around a number are ignored, but trailing letters spoil the whole value: "12abc"
    // gives the default, not 12.
    const struct {
        const char* text;
        int taken;
    } cases[] = {
        {"64", 64},
        {"0", 0},  // no limit
        {" 8 ", 8},
        {"65535", 65535},
        {"65536", kDefaultMaxConnectionsPerAddress},
        {"99999999999", kDefaultMaxConnectionsPerAddress},
        {"-5", kDefaultMaxConnectionsPerAddress},
        {"12abc", kDefaultMaxConnectionsPerAddress},
        {"many", kDefaultMaxConnectionsPerAddress},
        {"", kDefaultMaxConnectionsPerAddress},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        ASSERT_TRUE(WritePrivateProfileString("Relayhub", "max connections per address", c.text, config));
        EXPECT_EQ(MaxConnectionsPerAddress(), c.taken);
    }
}

}  // namespace
}  // namespace relayhub::testing
