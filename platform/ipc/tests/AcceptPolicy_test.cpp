#include "ipc/AcceptPolicy.h"

#include <gtest/gtest.h>

namespace {

TEST(AcceptPolicy, RulesByMessageAndProgram) {
    ipc::AcceptPolicy policy;
    policy.Refuse(0x46E);
    policy.AcceptOnlyFrom(6025, "patchrun");
    policy.AcceptOnlyFrom(6025, "fwpush");
    struct Case {
        std::uint32_t message;
        const char* sender;
        bool taken;
    } cases[] = {
        {0x46E, "/opt/tarvo/patchrun", false},   // refused from everyone
        {6025, "/opt/tarvo/patchrun", true},
        {6025, "/opt/tarvo/fwpush", true},
        {6025, "/tmp/patchrun.evil", false},     // names compare whole
        {6025, "/opt/tarvo/", false},
        {6025, "patchrun", true},
        {1522, "/usr/bin/anything", true},       // no rule: taken
    };
    for (const auto& c : cases) EXPECT_EQ(policy.Accepts(c.message, c.sender), c.taken) << c.message << " " << c.sender;
}

}  // namespace
