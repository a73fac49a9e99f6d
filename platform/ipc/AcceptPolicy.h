#pragma once
// What the suite's other programs of this user may send this program: one
// table of what is taken, and nothing else. An entry names a kind (a posted
// message by its number, copy-data by its data identifier, or a request to
// bring the window to the front) and, where only certain programs may send
// it, those programs by their executable's file name. A sender counts as
// such a program only when it runs that file from this program's own
// folder, where the suite's programs lie side by side.
//
// Everything is taken only by the program's main window. A posted message
// brings two plain numbers and copy-data a copy of its bytes, so a table
// lists only messages whose parameters are no pointers.
//
// A refusal is reported once per sender program and kind, for at most
// kMaxReportedKinds kinds of each of at most kMaxReportedSenders programs,
// so a sender that repeats itself, varies its messages or renames itself
// cannot grow the log. Accepts may be called from any thread; the report
// is called under the policy's lock, one line at a time.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "ipc/IpcServer.h"

namespace ipc {

// Executable file names of the suite's programs that others name as
// senders, and the name that stands for this program itself.
inline constexpr const char* kClientProgram = "tarvo-client";
inline constexpr const char* kRelayhubProgram = "relayhub";
inline constexpr const char* kPatchrunProgram = "patchrun";
inline constexpr const char* kThisProgram = "<this program>";

struct Accepted {
    FrameKind kind = FrameKind::Post;  // Post, CopyData or Activate
    // The message of a post; the data identifier of copy-data (kAnyData:
    // any); nothing for Activate.
    std::uint64_t id = 0;
    // The only programs that may send it (file names, or kThisProgram: a
    // second start of this very file); empty: any program of this user.
    std::vector<std::string> from;
};

class AcceptPolicy {
public:
    static constexpr std::uint64_t kAnyData = ~std::uint64_t{0};
    static constexpr std::size_t kMaxReportedKinds = 16;
    static constexpr std::size_t kMaxReportedSenders = 16;
    // Takes one line per refusal reported (no line end).
    using Report = std::function<void(const std::string& line)>;

    // `report` empty: lines go to stderr. `programPath` empty: this
    // program's executable (its folder is where the named programs lie).
    explicit AcceptPolicy(std::vector<Accepted> table = {}, Report report = {}, std::string programPath = {});
    AcceptPolicy(const AcceptPolicy&) = delete;
    AcceptPolicy& operator=(const AcceptPolicy&) = delete;

    // Whether the frame is taken; `toMainWindow` says whether it is meant
    // for the program's main window. A refusal is reported as above.
    bool Accepts(const Incoming& in, bool toMainWindow) const;

private:
    bool Listed(const Frame& frame, const std::string& senderExe) const;
    void Refused(const Incoming& in, bool toMainWindow) const;

    std::vector<Accepted> m_table;
    Report m_report;
    std::string m_self;          // this program's executable
    std::string m_folder;        // its folder, with the final '/'
    mutable std::mutex m_mutex;  // guards the two below and calls of m_report
    // The kinds reported of each sender program; a sender past the limit
    // holds one more entry, its "further ones" line.
    mutable std::map<std::string, std::set<std::string>> m_reported;
    mutable bool m_sendersFull = false;  // the line on further programs was reported
};

}  // namespace ipc
