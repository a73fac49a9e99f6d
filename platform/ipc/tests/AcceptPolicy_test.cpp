/*
 * Checks which incoming frames an AcceptPolicy takes and what it reports about those it refuses.
 * The tests build a policy from a table of kinds, numbers and sender names, a callback that
 * collects the report lines, and the path of the program itself, then pass it frames made by
 * From(). A policy remembers what it has reported, so in the last test the order of the calls
 * decides the expected counts.
 */
#include "ipc/AcceptPolicy.h"

#include <gtest/gtest.h>

namespace {

using ipc::FrameKind;

// The id goes where its kind keeps it: dwData for copy-data, with all 64 bits, and message for the
// other kinds, cut to 32 bits. The pid is made up; the expected report lines repeat it as "process
// 4242".
ipc::Incoming From(const std::string& exe, FrameKind kind, std::uint64_t id)
{
    ipc::Incoming in;
    in.frame.kind = kind;
    if (kind == FrameKind::CopyData)
        in.frame.dwData = id;
    else
        in.frame.message = static_cast<std::uint32_t>(id);
    in.senderPid = 4242;
    in.senderExe = exe;
    return in;
}

TEST(AcceptPolicy, TakesOnlyWhatTheTableListsFromTheProgramsItNames)
{
    std::vector<std::string> lines;
    // The last argument is the program's own path. A listed name counts only for a file directly
    // in that folder, so "patchrun" admits /opt/tarvo/patchrun but neither /tmp/patchrun nor
    // /opt/tarvo/old/patchrun. An empty sender list admits any sender, even one whose path is
    // empty.
    const ipc::AcceptPolicy policy(
        {{FrameKind::Post, 6025, {"patchrun"}},
         {FrameKind::Post, 1325, {}},
         {FrameKind::CopyData, 34357, {}},
         {FrameKind::Activate, 0, {ipc::kClientProgram, ipc::kThisProgram}}},
        [&](const std::string& line) { lines.push_back(line); }, "/opt/tarvo/rewind3");
    struct Case {
        FrameKind kind;
        std::uint64_t id;
        const char* sender;
        // Whether the frame is meant for the main window; with false, even a listed number from a
        // listed sender is refused.
        bool toMain;
        bool taken;
    } cases[] = {
        {FrameKind::Post, 6025, "/opt/tarvo/patchrun", true, true},
        {FrameKind::Post, 6025, "/opt/tarvo/patchrun", false, false},  // another window of the program
        {FrameKind::Post, 6025, "/tmp/patchrun", true, false},         // the name, but not the suite's file
        {FrameKind::Post, 6025, "/opt/tarvo/old/patchrun", true, false},
        {FrameKind::Post, 6025, "/opt/tarvo/patchrun.evil", true, false},  // names compare whole
        {FrameKind::Post, 6025, "/opt/tarvo/rewind3", true, false},
        {FrameKind::Post, 6025, "", true, false},                  // sender gone before it was named
        {FrameKind::Post, 1325, "/usr/bin/anything", true, true},  // any program of this user
        {FrameKind::Post, 1325, "", true, true},
        {FrameKind::Post, 1326, "/opt/tarvo/patchrun", true, false},        // not listed: refused
        {FrameKind::Post, 0x0111, "/opt/tarvo/tarvo-client", true, false},  // commands are not listed
        {FrameKind::Post, 0x004A, "/usr/bin/anything", true, false},        // copy-data's number as a post
        {FrameKind::Post, 34357, "/usr/bin/anything", true, false},         // kinds do not mix
        {FrameKind::CopyData, 34357, "/usr/bin/anything", true, true},
        {FrameKind::CopyData, 34357, "/usr/bin/anything", false, false},
        {FrameKind::CopyData, 34358, "/usr/bin/anything", true, false},
        {FrameKind::CopyData, 1325, "/usr/bin/anything", true, false},
        {FrameKind::Activate, 0, "/opt/tarvo/rewind3", true, true},  // its own second start
        {FrameKind::Activate, 0, "/tmp/rewind3", true, false},
        {FrameKind::Activate, 0, "/opt/tarvo/tarvo-client", true, true},
        {FrameKind::Activate, 0, "/opt/tarvo/tarvo-client", false, false},
        {FrameKind::Activate, 0, "/opt/tarvo/relayhub", true, false},
        {FrameKind::Activate, 0, "", true, false},
        {FrameKind::Reply, 0, "/opt/tarvo/tarvo-client", true, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(policy.Accepts(From(c.sender, c.kind, c.id), c.toMain), c.taken)
            << int(c.kind) << " " << c.id << " " << c.sender << " " << c.toMain;
}

TEST(AcceptPolicy, NothingIsTakenWithoutATableAndAnyDataTakesEveryIdentifier)
{
    std::vector<std::string> lines;
    const auto report = [&](const std::string& line) { lines.push_back(line); };
    const ipc::AcceptPolicy none({}, report, "/opt/tarvo/x");
    const ipc::AcceptPolicy anyData({{FrameKind::CopyData, ipc::AcceptPolicy::kAnyData, {}}}, report, "/opt/tarvo/x");
    // Both ends of the 64-bit range and a small number between them: the empty table refuses each,
    // kAnyData takes each.
    for (const std::uint64_t id : {std::uint64_t{0}, std::uint64_t{4}, ~std::uint64_t{0}}) {
        EXPECT_FALSE(none.Accepts(From("/usr/bin/x", FrameKind::CopyData, id), true)) << id;
        EXPECT_TRUE(anyData.Accepts(From("/usr/bin/x", FrameKind::CopyData, id), true)) << id;
    }
    EXPECT_FALSE(none.Accepts(From("/opt/tarvo/tarvo-client", FrameKind::Activate, 0), true));
    // kAnyData widens the numbers for copy-data only; a post is still refused.
    EXPECT_FALSE(anyData.Accepts(From("/usr/bin/x", FrameKind::Post, 0x004A), true));
}

// A sender that repeats itself, varies its messages or renames itself
// grows the report by a bounded number of lines; each sender is reported
// apart, so one that floods hides no other.
TEST(AcceptPolicy, RefusalsAreReportedOncePerSenderAndKindWithinBounds)
{
    std::vector<std::string> lines;
    const ipc::AcceptPolicy policy(
        {}, [&](const std::string& line) { lines.push_back(line); }, "/opt/tarvo/x");
    // These 200 refusals give two lines, one for the post and one for the copy-data.
    for (int i = 0; i < 100; ++i) {
        policy.Accepts(From("/tmp/a", FrameKind::Post, 0x401), true);
        policy.Accepts(From("/tmp/a", FrameKind::CopyData, 7), true);
    }
    // The same sender and number as before, but to another window, counts as a new kind of refusal
    // and gives the third line; the new sender below gives the fourth.
    policy.Accepts(From("/tmp/a", FrameKind::Post, 0x401), false);
    policy.Accepts(From("/tmp/b", FrameKind::Post, 0x401), true);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "ipc: refused message 1025 (0x401) from /tmp/a (process 4242); it is reported once");
    EXPECT_EQ(lines[1], "ipc: refused copy-data 7 from /tmp/a (process 4242); it is reported once");
    EXPECT_NE(lines[2].find("to a window other than the main window"), std::string::npos) << lines[2];
    EXPECT_NE(lines[3].find("/tmp/b"), std::string::npos) << lines[3];

    // This empties only the test's list. The policy still remembers /tmp/a and /tmp/b, which
    // matters for the sender limit further down.
    lines.clear();
    // 65536 different messages from one sender give kMaxReportedKinds lines and one closing line;
    // the rest are refused silently.
    for (std::uint32_t m = 0; m < 0x10000; ++m) policy.Accepts(From("/tmp/flood", FrameKind::Post, m), true);
    ASSERT_EQ(lines.size(), ipc::AcceptPolicy::kMaxReportedKinds + 1);
    EXPECT_EQ(lines.back(), "ipc: further refused messages from /tmp/flood are not reported");
    policy.Accepts(From("/tmp/b", FrameKind::Activate, 0), true);
    EXPECT_EQ(lines.size(), ipc::AcceptPolicy::kMaxReportedKinds + 2) << "another sender is still reported";

    lines.clear();
    // Each new sender is refused just once, so it is the limit on senders that is reached here,
    // not the one on kinds. Three places are already taken, which leaves kMaxReportedSenders - 3
    // lines and one closing line.
    for (int i = 0; i < 1000; ++i) policy.Accepts(From("/tmp/n" + std::to_string(i), FrameKind::Activate, 0), true);
    ASSERT_EQ(lines.size(), ipc::AcceptPolicy::kMaxReportedSenders - 3 + 1);  // a, b and flood came first
    EXPECT_EQ(lines.back(), "ipc: refused messages of further programs are not reported");
}

}  // namespace
