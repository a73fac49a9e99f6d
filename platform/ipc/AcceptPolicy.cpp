#include "ipc/AcceptPolicy.h"

#include <algorithm>

namespace ipc {

void AcceptPolicy::Refuse(std::uint32_t message) { m_rules[message].clear(); }

void AcceptPolicy::AcceptOnlyFrom(std::uint32_t message, const std::string& programName) {
    m_rules[message].push_back(programName);
}

bool AcceptPolicy::Accepts(std::uint32_t message, const std::string& senderExe) const {
    const auto rule = m_rules.find(message);
    if (rule == m_rules.end()) return true;
    const size_t slash = senderExe.rfind('/');
    const std::string name = slash == std::string::npos ? senderExe : senderExe.substr(slash + 1);
    return !name.empty() && std::find(rule->second.begin(), rule->second.end(), name) != rule->second.end();
}

}  // namespace ipc
