/*
 * Runs RewriteMctpChannel over a table of device messages and checks its result and, where it
 * succeeds, the rewritten text. Everything outside the chosen field has to come back unchanged.
 */
#include "castlib/MctpRewrite.h"

#include <gtest/gtest.h>

namespace castlib {
namespace {

TEST(MctpRewriteTest, ReplacesTheChannelFieldOfEachParameterLine)
{
    // Fields count from 1 after the first "@": in "@1@30@0", field 2 is the 30. The new number may
    // be shorter or longer than the old one.
    struct Case {
        const char* text;
        int field;
        int number;
        bool ok;
        const char* out;
    } cases[] = {
        {"CMD:PTZ MCTP/1.0\n@30@1@2\nEND\n", 1, 3, true, "CMD:PTZ MCTP/1.0\n@3@1@2\nEND\n"},
        {"CMD:MD MCTP/1.0 CS\n@1@30@0@0@0@0@0@0\nEND\n", 2, 4, true, "CMD:MD MCTP/1.0 CS\n@1@4@0@0@0@0@0@0\nEND\n"},
        {"CMD:VCTRL MCTP/1.0 CS\n@1@30@5@6@7@\nEND\n", 2, 1, true, "CMD:VCTRL MCTP/1.0 CS\n@1@1@5@6@7@\nEND\n"},
        {"CMD:PTZ MCTP/1.0 SC\n@1@OK@\nEND\n", 1, 30, true, "CMD:PTZ MCTP/1.0 SC\n@30@OK@\nEND\n"},
        {"CMD:PTZ MCTP/1.0\n@30\nEND\n", 1, 3, false, ""},  // no closing "@"
        {"CMD:PTZ MCTP/1.0\n@30@1@2", 1, 3, false, ""},     // no end of line
        {"CMD:PTZ MCTP/1.0\n@30@1@2\n", 1, 3, false, ""},   // replaced line is the last
        {"CMD:PTZ MCTP/1.0", 1, 3, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::string out;
        EXPECT_EQ(RewriteMctpChannel(c.text, c.field, c.number, out), c.ok);
        // The text is compared on success only, so the empty strings in the failing rows promise
        // nothing about out.
        if (c.ok) {
            EXPECT_EQ(out, c.out);
        }
    }
}

}  // namespace
}  // namespace castlib
