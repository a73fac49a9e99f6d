/*
 * Checks the exact text a request produces and which text it refuses. The command line comes
 * first, each added line puts an @ before its fields, and END closes the text. Valid turns false
 * once a part could break that framing.
 */
#include <gtest/gtest.h>

#include "control/MctpRequest.h"

using devlink::MctpRequest;

namespace {

TEST(MctpRequest, BuildsTheWireForms)
{
    MctpRequest alarm("ALARM", true);
    alarm.AddLine({1, 2, 3});
    EXPECT_EQ(alarm.Text(), "CMD:ALARM MCTP/1.0 CS\n@1@2@3\nEND\n");

    MctpRequest vctrl("VCTRL", true);
    vctrl.AddLine({1, -1, 0, 0, 0}, true);
    EXPECT_EQ(vctrl.Text(), "CMD:VCTRL MCTP/1.0 CS\n@1@-1@0@0@0@\nEND\n");

    MctpRequest empty("CHECKZOOMW", false);
    // The second argument adds a closing @, so an empty field list still yields a line holding a
    // single @.
    empty.AddLine({}, true);
    EXPECT_EQ(empty.Text(), "CMD:CHECKZOOMW MCTP/1.0\n@\nEND\n");

    MctpRequest bare("CLEANMAC", false);
    EXPECT_EQ(bare.Text(), "CMD:CLEANMAC MCTP/1.0\nEND\n");
    EXPECT_TRUE(bare.Valid());
}

TEST(MctpRequest, TextThatCouldAddAFieldOrLineMakesItInvalid)
{
    const char* bad[] = {"a@b", "a\nEND\n", "a\rb", "@"};
    for (const char* field : bad) {
        MctpRequest r("SETMAC", false);
        r.AddTextLine(field);
        EXPECT_FALSE(r.Valid()) << field;
    }
    MctpRequest nul("SETMAC", false);
    nul.AddTextLine(std::string_view("a\0b", 3));
    EXPECT_FALSE(nul.Valid());

    MctpRequest good("SETMAC", false);
    good.AddTextLine("00:11:22:33:44:55");
    EXPECT_TRUE(good.Valid());
    EXPECT_EQ(good.Text(), "CMD:SETMAC MCTP/1.0\n@00:11:22:33:44:55\nEND\n");
    // The command name is checked too: a space in it is refused.
    EXPECT_FALSE(MctpRequest("PTZ MCTP", false).Valid());
}

}  // namespace
