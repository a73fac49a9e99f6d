/*
 * Matches each incoming frame against a fixed table and reports the refused ones in a bounded
 * number of lines. Accepts asks Listed, which reads only members set in the constructor and so
 * takes no lock. When nothing matches, Refused takes the mutex, because it changes the record of
 * what was already reported.
 */
#include "ipc/AcceptPolicy.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace ipc {
namespace {

std::string describe(const Frame& f)
{
    switch (f.kind) {
    case FrameKind::Post: {
        char text[48];
        std::snprintf(text, sizeof text, "message %u (0x%X)", f.message, f.message);
        return text;
    }
    case FrameKind::CopyData:
        return "copy-data " + std::to_string(f.dwData);
    case FrameKind::Activate:
        return "a request to bring a window to the front";
    case FrameKind::Reply:
        break;
    }
    return "a reply";
}

}  // namespace

// m_self must be declared before m_folder, which is cut from it: "/opt/t/relayhub" gives
// "/opt/t/". A path without a slash gives an empty folder, since npos + 1 wraps to 0.
AcceptPolicy::AcceptPolicy(std::vector<Accepted> table, Report report, std::string programPath)
    : m_table(std::move(table)),
      m_report(std::move(report)),
      m_self(programPath.empty() ? IpcServer::exePath(getpid()) : std::move(programPath)),
      m_folder(m_self.substr(0, m_self.rfind('/') + 1))
{
    if (!m_report) m_report = [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); };
}

bool AcceptPolicy::Accepts(const Incoming& in, bool toMainWindow) const
{
    if (toMainWindow && Listed(in.frame, in.senderExe)) return true;
    Refused(in, toMainWindow);
    return false;
}

bool AcceptPolicy::Listed(const Frame& f, const std::string& senderExe) const
{
    const auto fromListed = [&](const Accepted& a) {
        return a.from.empty() || std::any_of(a.from.begin(), a.from.end(), [&](const std::string& name) {
                   // Without this test, an unknown sender would equal an unknown m_self, as both
                   // are empty strings.
                   if (senderExe.empty() || m_folder.empty()) return false;
                   return senderExe == (name == kThisProgram ? m_self : m_folder + name);
               });
    };
    return std::any_of(m_table.begin(), m_table.end(), [&](const Accepted& a) {
        if (a.kind != f.kind) return false;
        switch (f.kind) {
        case FrameKind::Post:
            if (a.id != f.message) return false;
            break;
        case FrameKind::CopyData:
            if (a.id != kAnyData && a.id != f.dwData) return false;
            break;
        case FrameKind::Activate:
            break;
        // A reply is refused whatever the table holds.
        case FrameKind::Reply:
            return false;
        }
        return fromListed(a);
    });
}

void AcceptPolicy::Refused(const Incoming& in, bool toMainWindow) const
{
    const std::string sender = in.senderExe.empty() ? "an unknown program" : in.senderExe;
    std::lock_guard lock(m_mutex);
    auto reported = m_reported.find(sender);
    if (reported == m_reported.end()) {
        if (m_reported.size() == kMaxReportedSenders) {
            if (!m_sendersFull) m_report("ipc: refused messages of further programs are not reported");
            m_sendersFull = true;
            return;
        }
        reported = m_reported.emplace(sender, std::set<std::string>()).first;
    }
    std::set<std::string>& kinds = reported->second;
    // The set may hold 17 entries: the first 16 kinds get a line each, the 17th is inserted only
    // to trigger the closing line, and from then on this test returns early.
    if (kinds.size() > kMaxReportedKinds) return;
    std::string what = describe(in.frame);
    if (!toMainWindow) what += " to a window other than the main window";
    // A failed insert means this kind was already reported for this sender.
    if (!kinds.insert(what).second) return;
    if (kinds.size() > kMaxReportedKinds)
        m_report("ipc: further refused messages from " + sender + " are not reported");
    else
        m_report("ipc: refused " + what + " from " + sender + " (process " + std::to_string(in.senderPid) +
                 "); it is reported once");
}

}  // namespace ipc
