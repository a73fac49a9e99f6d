/*
 * Plays a record server: it answers a query with one message per matching entry and a closing
 * message, and a download with a 4-byte size and the file's bytes. Serve reads headers in a loop
 * and hands the decoded request to ServeQuery or ServeDownload. Both walk the same list through
 * ForEachEntry, so a path that was listed can be found again for its download. Faults change the
 * list, the replies or the way the connection ends. The settings and the recorded requests are
 * shared between threads under m_lock.
 */
#include "sim/SimRecordServer.h"

#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <thread>

#include "media/RecordFileNames.h"
#include "sim/SimConnection.h"
#include "sys/UniqueFd.h"

namespace devsim {

namespace fs = std::filesystem;

namespace {

constexpr int kReadTimeoutMs = 120000;
// Entries gathered into one write; a stop message is looked for just as often.
constexpr std::size_t kEntriesPerWrite = 128;

std::string Lower(std::string text)
{
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // bytes above 127 have where char is signed.
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string HeaderBytes(uint32_t bodyLength, uint32_t command)
{
    const auto h = recordserver::EncodeHeader({bodyLength, command});
    return std::string(h.begin(), h.end());
}

std::string EntryBytes(const recordserver::RECORDFILEINFO& entry)
{
    const auto body = recordserver::EncodeEntry(entry);
    return HeaderBytes(static_cast<uint32_t>(recordserver::kEntrySize), recordserver::kCmdEntry) + std::string(body.begin(), body.end());
}

// Little-endian whatever the host's byte order: 1005 (0x3ED) becomes ED 03 00 00.
std::string SizeBytes(uint32_t size)
{
    std::string out(4, '\0');
    for (int i = 0; i < 4; ++i)
        out[static_cast<std::size_t>(i)] = static_cast<char>(size >> (8 * i));
    return out;
}

// The OLE date of a time in local time.
double LocalOleDate(int64_t time)
{
    const std::time_t t = static_cast<std::time_t>(time);
    std::tm local{};
    ::localtime_r(&t, &local);
    // A tm counts years from 1900 and months from 0, hence the two corrections.
    return recordserver::OleDateFrom({local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                                      local.tm_sec});
}

// A zero channel, an empty device name or a record type other than 1 and 2 leaves that field
// unfiltered. Type 2 keeps everything that is not type 1.
bool Matches(const recordserver::RECSRV_QUERY& q, const recordserver::RECORDFILEINFO& e)
{
    if (q.recordType == 1 && e.recordType != 1)
        return false;
    if (q.recordType == 2 && e.recordType == 1)
        return false;
    if (q.channel != 0 && q.channel != e.channel)
        return false;
    if (!q.deviceName.empty()) {
        const std::size_t cut = e.path.find_last_of("\\/");
        const std::string name = cut == std::string::npos ? e.path : e.path.substr(cut + 1);
        const std::size_t paren = name.rfind('(');
        const std::string device = Lower(paren == std::string::npos ? std::string() : name.substr(0, paren));
        const std::string wanted = Lower(q.deviceName);
        if (q.exactName ? device != wanted : device.find(wanted) == std::string::npos)
            return false;
    }
    // A status other than 0 leaves that end of the range open; with both open, the date conversion
    // is spared.
    if (q.startStatus != 0 && q.endStatus != 0)
        return true;
    const double start = LocalOleDate(e.start);
    // Both bounds are inclusive, and just the entry's start is compared: a recording that began
    // before the range and runs into it is left out.
    return !(q.startStatus == 0 && start < q.start) && !(q.endStatus == 0 && start > q.end);
}

// Sends the rest of a connection's answer without SIGPIPE when the client
// has gone: the signal is blocked on this thread and a pending one dropped.
class NoSigPipe {
public:
    // A write to a closed peer raises SIGPIPE for the writing thread, and its default action ends
    // the whole process. Blocked, it stays pending and the write merely fails with an error.
    NoSigPipe()
    {
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe, &m_old);
    }
    ~NoSigPipe()
    {
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        const timespec zero{};
        // Pending signals must be drained before the old mask returns, or unblocking would deliver
        // them. The zero time-out makes the call return at once when none is left.
        while (sigtimedwait(&pipe, nullptr, &zero) > 0) {
        }
        pthread_sigmask(SIG_SETMASK, &m_old, nullptr);
    }

private:
    sigset_t m_old;
};

}  // namespace

// Names are compared exactly, case included. On an unknown name the fault is left untouched, so
// the caller may read it only after true.
bool ParseSimRecordFault(const std::string& name, SimRecordFault& fault)
{
    static const std::pair<const char*, SimRecordFault> kNames[] = {
        {"none", SimRecordFault::kNone},
        {"refuse", SimRecordFault::kRefuse},
        {"silence", SimRecordFault::kSilence},
        {"end-at-once", SimRecordFault::kEndAtOnce},
        {"close-after-entries", SimRecordFault::kCloseAfterEntries},
        {"close-mid-entry", SimRecordFault::kCloseMidEntry},
        {"unknown-command", SimRecordFault::kUnknownCommand},
        {"size-zero", SimRecordFault::kSizeZero},
        {"short-body", SimRecordFault::kShortBody},
        {"trickle", SimRecordFault::kTrickle},
        {"hostile-names", SimRecordFault::kHostileNames},
        {"huge-entry", SimRecordFault::kHugeEntry},
    };
    for (const auto& [text, value] : kNames) {
        if (name == text) {
            fault = value;
            return true;
        }
    }
    return false;
}

void SimRecordServer::SetRoot(const std::string& root)
{
    std::lock_guard lock(m_lock);
    m_root = root;
}

void SimRecordServer::SetSyntheticEntries(int count)
{
    std::lock_guard lock(m_lock);
    m_synthetic = count;
}

void SimRecordServer::SetFault(SimRecordFault fault)
{
    std::lock_guard lock(m_lock);
    m_fault = fault;
}

void SimRecordServer::ConfigureFromEnvironment()
{
    if (const char* root = std::getenv("DEVSIM_RECORD_ROOT"))
        SetRoot(root);
    // Text that is not a number counts as 0, which gives an empty synthetic list.
    if (const char* count = std::getenv("DEVSIM_RECORD_ENTRIES"))
        SetSyntheticEntries(std::atoi(count));
    SimRecordFault fault;
    if (const char* name = std::getenv("DEVSIM_RECORD_FAULT"); name && ParseSimRecordFault(name, fault))
        SetFault(fault);
}

std::vector<recordserver::RECSRV_QUERY> SimRecordServer::Queries() const
{
    std::lock_guard lock(m_lock);
    return m_queries;
}

std::vector<std::string> SimRecordServer::Downloads() const
{
    std::lock_guard lock(m_lock);
    return m_downloads;
}

// The bytes depend on the path alone and a shorter size gives a prefix of a longer one, so a test
// can compute what a download must contain.
std::string SimRecordServer::SyntheticBytes(const std::string& path, uint64_t size)
{
    std::string out(static_cast<std::size_t>(size), '\0');
    uint32_t x = 2166136261u;
    for (const char c : path)
        x = (x ^ static_cast<unsigned char>(c)) * 16777619u;
    for (char& c : out) {
        x = x * 1664525u + 1013904223u;
        // The top byte is taken because the low bits of such a generator repeat after short
        // periods.
        c = static_cast<char>(x >> 24);
    }
    return out;
}

// Calls take for each matching entry until it returns false. The settings are copied first and the
// lock released, so neither the directory walk nor the socket writes made inside take hold up
// other threads.
void SimRecordServer::ForEachEntry(const recordserver::RECSRV_QUERY& query, const std::function<bool(const Listed&)>& take) const
{
    std::string root;
    int synthetic = 0;
    SimRecordFault fault;
    {
        std::lock_guard lock(m_lock);
        root = m_root;
        synthetic = m_synthetic;
        fault = m_fault;
    }
    std::vector<Listed> all;
    const int64_t base = 1797242400;  // 2026-12-14 10:00 UTC
    if (fault == SimRecordFault::kHostileNames) {
        const std::string hostile[] = {
            "D:\\Record\\Manual\\2026-12-14\\..",
            "D:\\Record\\Manual\\2026-12-14\\.",
            "D:\\Record\\Manual\\2026-12-14\\",
            "D:\\Record\\Manual\\2026-12-14\\bad\x01name(1.2.3.4_5)_1_0.h264",
            "D:/Record/../../../etc/evil(1.2.3.4_5)_1_0.h264",
            "..\\..\\escape(1.2.3.4_5)_1_0.h264",
            "D:\\Record\\Manual\\2026-12-14\\c<o>n:t*a?i|n\"er(1.2.3.4_5)_1_0.h264",
            "D:\\Record\\Manual\\" + std::string(300, 'x') + "(1.2.3.4_5)_1_0.h264",
        };
        // The empty file member marks an entry without a real file, for which ServeDownload
        // generates bytes. The sizes run from 1000 to 1007.
        for (std::size_t i = 0; i < std::size(hostile); ++i)
            all.push_back({{hostile[i], 1, 0, 1, base, base + 60, 1000 + i}, {}});
    } else if (fault == SimRecordFault::kHugeEntry) {
        // The size is one more than the 4-byte size field can hold, so ServeDownload answers it
        // with 0.
        all.push_back({{"D:\\Record\\Manual\\2026-12-14\\Huge(1.2.3.4_5)_1_0.h264", 1, 0, 1, base, base + 60,
                        uint64_t{1} << 32},
                       {}});
    } else if (!root.empty()) {
        std::error_code error;
        // The error_code overloads keep file system errors from throwing. A missing root gives an
        // empty list, and an error while advancing ends the walk with what was found so far.
        for (fs::recursive_directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
            if (!it->is_regular_file(error))
                continue;
            const fs::path& path = it->path();
            const std::string name = path.filename().string();
            int channel = 0;
            devlink::GetChannelFromFileName(name, channel);
            // The type comes from the folder two levels up: root/Manual/2026-12-14/x.h264 yields
            // "Manual" and type 1, and a folder other than the three below yields 2.
            const std::string folder = path.parent_path().parent_path().filename().string();
            struct stat st {};
            if (::stat(path.c_str(), &st) != 0)
                continue;
            recordserver::RECORDFILEINFO entry{path.string(),
                                               folder == "Normal" || folder == "Manual" || folder == "Auto" ? 1u : 2u,
                                               0,
                                               static_cast<uint32_t>(channel),
                                               st.st_mtime,
                                               st.st_mtime,
                                               static_cast<uint64_t>(st.st_size)};
            all.push_back({entry, path.string()});
        }
        // Directory order is unspecified; sorting makes the list the same on each run over the
        // same files.
        std::sort(all.begin(), all.end(), [](const Listed& a, const Listed& b) { return a.entry.path < b.entry.path; });
    } else {
        // Made one at a time, so that a long list starts at once: a client
        // ends a list its server stays silent on for its read time-out.
        for (int i = 0; i < synthetic; ++i) {
            const uint32_t channel = static_cast<uint32_t>(i % 4 + 1);
            const uint32_t type = i % 2 == 0 ? 1 : 2;
            const std::string path = std::string("D:\\Record\\") + (type == 1 ? "Manual" : "Alarm") +
                                     "\\2026-12-14\\Cam(10.0.0.5_554)_" + std::to_string(channel) + "_" +
                                     std::to_string(i) + ".h264";
            const Listed l{{path, type, 0, channel, base + i, base + i + 60, 1000u + static_cast<uint64_t>(i)}, {}};
            if (Matches(query, l.entry) && !take(l))
                return;
        }
    }
    // Empty after the synthetic branch, which has already passed on its entries.
    for (const Listed& l : all) {
        if (Matches(query, l.entry) && !take(l))
            return;
    }
}

void SimRecordServer::Serve(SimConnection& connection)
{
    SimRecordFault fault;
    {
        std::lock_guard lock(m_lock);
        // Copied once, so the replies on this connection keep to one fault even if SetFault is
        // called meanwhile. ForEachEntry reads the setting anew when it chooses the list.
        fault = m_fault;
    }
    if (fault == SimRecordFault::kRefuse) {
        // Take the request first, so the close is a plain end of the
        // connection rather than a reset.
        std::string request;
        if (connection.ReadExactly(recordserver::kHeaderSize, 2000, request)) {
            const uint32_t length = recordserver::DecodeHeader(reinterpret_cast<const uint8_t*>(request.data())).bodyLength;
            // The length comes from the client, so the read is capped at 1 MiB.
            connection.ReadExactly(std::min<uint32_t>(length, 1u << 20), 2000, request);
        }
        return;
    }
    NoSigPipe noSigPipe;
    // Queries may follow one another on a connection; the loop ends on a failed read, a download,
    // an oversized body or a closing fault.
    for (;;) {
        std::string head;
        if (!connection.ReadExactly(recordserver::kHeaderSize, kReadTimeoutMs, head))
            return;
        const recordserver::RECSRV_HEADER header = recordserver::DecodeHeader(reinterpret_cast<const uint8_t*>(head.data()));
        std::string body;
        if (header.command == recordserver::kCmdQuery) {
            // The fixed size is read whatever length the header gives, so the client's body must
            // have exactly this size for the next header to be found.
            if (!connection.ReadExactly(recordserver::kQuerySize, kReadTimeoutMs, body))
                return;
            const recordserver::RECSRV_QUERY query = recordserver::DecodeQuery(reinterpret_cast<const uint8_t*>(body.data()));
            {
                std::lock_guard lock(m_lock);
                // Recorded before the answer, so a test that has received the reply finds the
                // query in Queries().
                m_queries.push_back(query);
            }
            ServeQuery(connection, query, fault);
            if (fault == SimRecordFault::kCloseAfterEntries || fault == SimRecordFault::kCloseMidEntry)
                return;
        } else if (header.command == recordserver::kCmdDownload) {
            if (!connection.ReadExactly(recordserver::kDownloadSize, kReadTimeoutMs, body))
                return;
            const recordserver::RECSRV_DOWNLOAD request = recordserver::DecodeDownload(reinterpret_cast<const uint8_t*>(body.data()));
            {
                std::lock_guard lock(m_lock);
                m_downloads.push_back(request.path);
            }
            ServeDownload(connection, request.path, fault);
            return;  // one download per connection
        } else if (header.command == recordserver::kCmdStopQuery) {
            // A stop that arrives outside a running list is counted and gets no reply.
            ++m_stops;
        } else if (header.bodyLength > (1u << 20) ||
                   (header.bodyLength > 0 && !connection.ReadExactly(header.bodyLength, kReadTimeoutMs, body))) {
            return;
        }
    }
}

void SimRecordServer::ServeQuery(SimConnection& connection, const recordserver::RECSRV_QUERY& query, SimRecordFault fault)
{
    // Serve goes on reading afterwards, so the client sees an open connection with no answer.
    if (fault == SimRecordFault::kSilence)
        return;
    if (fault == SimRecordFault::kEndAtOnce) {
        connection.Write(HeaderBytes(0, recordserver::kCmdListEnd));
        return;
    }
    std::string out;
    // Goes out in front of the first entry, so the client has to skip 16 body bytes by the
    // header's length to stay in step.
    if (fault == SimRecordFault::kUnknownCommand)
        out = HeaderBytes(16, 55) + std::string(16, 'u');
    std::size_t listed = 0;
    bool cut = false;  // the connection ends without the list's end
    ForEachEntry(query, [&](const Listed& l) {
        // The first entry goes out whole and the second as its header and half its body. With
        // fewer than two matches this is not reached, and the list just lacks its end.
        if (fault == SimRecordFault::kCloseMidEntry && listed == 1) {
            connection.Write(out + EntryBytes(l.entry).substr(0, recordserver::kHeaderSize + recordserver::kEntrySize / 2));
            cut = true;
            return false;
        }
        out += EntryBytes(l.entry);
        // Of 300 entries, 128 and 256 trigger a write, and the last 44 go out together with the
        // list's end.
        if (++listed % kEntriesPerWrite != 0)
            return true;
        if (!connection.Write(out)) {
            cut = true;
            return false;
        }
        out.clear();
        // A stop message ends the list early.
        if (connection.WaitReadable(0) > 0) {
            std::string head;
            if (connection.ReadExactly(recordserver::kHeaderSize, 1000, head) &&
                recordserver::DecodeHeader(reinterpret_cast<const uint8_t*>(head.data())).command == recordserver::kCmdStopQuery) {
                ++m_stops;
                // The cut flag stays false, so a stopped list still gets its end message.
                return false;
            }
        }
        return true;
    });
    if (cut)
        return;
    if (fault == SimRecordFault::kCloseAfterEntries || fault == SimRecordFault::kCloseMidEntry) {
        connection.Write(out);
        return;
    }
    connection.Write(out + HeaderBytes(0, recordserver::kCmdListEnd));
}

void SimRecordServer::ServeDownload(SimConnection& connection, const std::string& path, SimRecordFault fault)
{
    // The file: a listed real file or a synthetic entry (also one whose
    // path the client had to cut).
    recordserver::RECSRV_QUERY all;
    // Opens both ends of the time range, so entries of any date are found.
    all.startStatus = all.endStatus = 1;
    std::string file;
    uint64_t size = 0;
    bool found = false;
    ForEachEntry(all, [&](const Listed& l) {
        // Paths under 200 characters must match in full; from there on a prefix is enough, and the
        // first listed entry that begins with it is taken.
        if (l.entry.path != path && (path.size() < 200 || l.entry.path.rfind(path, 0) != 0))
            return true;
        file = l.file;
        size = l.entry.size;
        found = true;
        return false;
    });
    // Size 0 stands for a refusal here, and an empty file looks the same to the client.
    if (!found || fault == SimRecordFault::kSizeZero || size >= (uint64_t{1} << 32)) {
        connection.Write(SizeBytes(0));
        return;
    }
    // The full size is still announced: of 1005 bytes, 502 are sent.
    const uint64_t send = fault == SimRecordFault::kShortBody ? size / 2 : size;
    if (!connection.Write(SizeBytes(static_cast<uint32_t>(size))))
        return;
    if (file.empty()) {
        // Generated from the path as requested, so a test that asks with a cut path must compute
        // its expected bytes from the cut one.
        const std::string bytes = SyntheticBytes(path, size).substr(0, send);
        if (fault == SimRecordFault::kTrickle)
            connection.Write(bytes, 4096, 20);
        else
            connection.Write(bytes);
        return;
    }
    const tarvo::sys::UniqueFd owner(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (!owner)
        return;
    const int fd = owner.get();
    off_t offset = 0;
    while (static_cast<uint64_t>(offset) < send) {
        const std::size_t piece = fault == SimRecordFault::kTrickle
                                      ? 4096
                                      : static_cast<std::size_t>(std::min<uint64_t>(send - offset, 1u << 30));
        // The call advances offset itself, so a retry after EINTR or a partial send goes on at the
        // right byte. The minimum trims the last trickled piece: 5000 bytes go as 4096 and 904.
        const ssize_t n = ::sendfile(connection.Fd(), fd, &offset, std::min<std::size_t>(piece, send - offset));
        if (n < 0 && errno == EINTR)
            continue;
        // Zero means the file ended before the announced size, as when it shrank after the
        // listing; without the break the loop would not end.
        if (n <= 0)
            break;
        if (fault == SimRecordFault::kTrickle)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

}  // namespace devsim
