/*
 * Checks the one-text form of the command line and the rules that read it back: whether the client
 * started the program, which device and channel it preset, and which record file to open. The
 * table joins each argument list first and feeds that text to the three readers, so quoting and
 * reading are tested together. The last test gives the readers bare texts that joining would not
 * make.
 */
#include "rewind3/CommandLine.h"

#include <gtest/gtest.h>

namespace rewind3 {
namespace {

TEST(CommandLine, ArgumentsAreKeptQuotedInOneText)
{
    const char* argv[] = {"/opt/tarvo/rewind3", "-Soft-ID=7&CHANNEL=3", "a b.h264"};
    EXPECT_EQ(JoinCommandLine(3, argv), "\"/opt/tarvo/rewind3\" \"-Soft-ID=7&CHANNEL=3\" \"a b.h264\"");
    EXPECT_EQ(JoinCommandLine(1, argv), "\"/opt/tarvo/rewind3\"");
    EXPECT_EQ(JoinCommandLine(0, argv), "");
}

TEST(CommandLine, TheRulesReadTheJoinedText)
{
    // The numbers are read as a pair: "-Soft-ID=7" without a channel gives 0 and 0, while
    // "CHANNEL=x" still keeps ID 12. 99999999999 is capped at 2147483647. A program path that ends
    // in .h264 is no popup file.
    const struct {
        std::vector<const char*> argv;
        bool soft;
        int deviceId, channel;
        const char* popup;
    } cases[] = {
        {{"/opt/rewind3"}, false, 0, 0, ""},
        {{"/opt/rewind3", "-Soft"}, true, 0, 0, ""},
        {{"/opt/rewind3", "-Soft-ID=7&CHANNEL=3"}, true, 7, 3, ""},
        {{"/opt/rewind3", "-Soft-ID=7"}, true, 0, 0, ""},
        {{"/opt/rewind3", "-Soft-ID=12&CHANNEL=x"}, true, 12, 0, ""},
        {{"/opt/rewind3", "-Soft-ID=-3&CHANNEL=99999999999"}, true, -3, 2147483647, ""},
        {{"/opt/rewind3", "-Soft&ID=7"}, true, 0, 0, ""},
        {{"/opt/rewind3", "/srv/rec/cam(1_2)_1_x.h264"}, false, 0, 0, "/srv/rec/cam(1_2)_1_x.h264"},
        {{"/opt/rewind3", "/srv/my rec/a.h264"}, false, 0, 0, "/srv/my rec/a.h264"},
        {{"/opt/rewind3", " \"/srv/a.h264\" "}, false, 0, 0, "/srv/a.h264"},
        {{"/opt/rewind3.h264"}, false, 0, 0, ""},
        {{"/opt/rewind3", ""}, false, 0, 0, ""},
    };
    for (const auto& c : cases) {
        const std::string line = JoinCommandLine(static_cast<int>(c.argv.size()), c.argv.data());
        EXPECT_EQ(StartedByClient(line), c.soft) << line;
        const PresetChannel preset = ParsePresetChannel(line);
        EXPECT_EQ(preset.deviceId, c.deviceId) << line;
        EXPECT_EQ(preset.channel, c.channel) << line;
        EXPECT_EQ(PopupFilePath(line), c.popup) << line;
    }
}

TEST(CommandLine, TextsNotMadeByJoining)
{
    EXPECT_EQ(PopupFilePath(".h264"), "") << "the extension at position 0";
    EXPECT_EQ(PopupFilePath("x.h264"), "") << "no quote";
    EXPECT_EQ(PopupFilePath("x.h264\""), "") << "a quote at the end";
    EXPECT_EQ(ParsePresetChannel("Soft").deviceId, 0);
    EXPECT_EQ(ParsePresetChannel("xSoft-").deviceId, 0);
}

}  // namespace
}  // namespace rewind3
