#pragma once
// Which messages a program takes from the suite's other programs (its own
// windows post to each other directly and are not asked). A message may be
// refused from every other program, or taken only from named programs; a
// message without a rule is taken. Programs are named by their executable's
// file name. Rules are set at start-up; Accepts may then be called from any
// thread.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace ipc {

class AcceptPolicy {
public:
    // The message is never taken from another program.
    void Refuse(std::uint32_t message);
    // The message is taken only from a program whose executable has this
    // file name (call again for further programs).
    void AcceptOnlyFrom(std::uint32_t message, const std::string& programName);
    // Whether the message from the program at `senderExe` (its full path)
    // is taken.
    bool Accepts(std::uint32_t message, const std::string& senderExe) const;

private:
    std::map<std::uint32_t, std::vector<std::string>> m_rules;  // message -> programs (none: refused)
};

}  // namespace ipc
