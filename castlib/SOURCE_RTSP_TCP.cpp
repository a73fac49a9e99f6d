/*
 * Runs one device's stream and shares it among many viewers. The stream thread, in ThreadBody and
 * Run, starts the session and the senders, then polls: frames go to m_video, control messages to
 * m_messages, and a SenderBatch decides when the senders are told. Other threads add or remove
 * viewers under m_clientLock and hand over commands under m_commandLock, which the stream thread
 * carries out between polls. Open fills the description that the stream and the commands read
 * without a lock, so it has to come first.
 */
#include "castlib/SOURCE_RTSP_TCP.h"

#include "castlib/CRTSPClient.h"
#include "castlib/KeyPacketDetector.h"
#include "castlib/MctpRewrite.h"
#include "castlib/NetUtil.h"
#include "castlib/Notifier.h"
#include "castlib/SenderBatch.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sched.h>
#include <sys/socket.h>
#include <thread>

namespace castlib {

// One viewer's command on its way to the device and back, over a device connection of its own. The
// state numbers are not the order of the steps: a command that succeeds goes 3, 4, 6, 5, 2, 7, 8,
// and a failure or timeout leads straight to kFinished.
struct SOURCE_RTSP_TCP::DeviceCommand {
    enum State { kConnecting = 3,
                 kRewrite = 4,
                 kSendDevice = 6,
                 kWaitDevice = 5,
                 kSendViewer = 2,
                 kWaitViewerClose = 7,
                 kFinished = 8 };
    int state = kConnecting;
    int viewerFd = -1;
    int deviceFd = -1;
    int kind = 0;
    uint64_t changed = 0;  // tick of the last state change
    std::string text;      // the command, then the device's answer

    // The command owns both sockets, so erasing it from m_commands is what ends the viewer's
    // connection as well as the device's.
    ~DeviceCommand()
    {
        CloseSocket(viewerFd);
        CloseSocket(deviceFd);
    }
};

namespace {

// Counts the processors this thread may be scheduled on, which can be fewer than the machine has;
// if the call fails the answer is 1.
size_t ProcessorsToRunOn()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    return sched_getaffinity(0, sizeof set, &set) == 0 ? size_t(std::max(CPU_COUNT(&set), 1)) : 1;
}

}  // namespace

// At most half the usable processors, rounded up, get a sender: 8 give 4, 3 give 2 and 1 gives 1,
// with kMaxSenders as the upper bound.
SOURCE_RTSP_TCP::SOURCE_RTSP_TCP(int sourceId, Timing timing)
    : m_sourceId(sourceId), m_timing(timing), m_mostSenders(std::min(kMaxSenders, (ProcessorsToRunOn() + 1) / 2))
{
    SetThreadStack(1048576);
}

SOURCE_RTSP_TCP::~SOURCE_RTSP_TCP()
{
    m_running = false;
    m_session.Close();
    // The stream thread uses the members of this object, so it must have ended before they are
    // destroyed.
    Wait(kInfinite);
}

int SOURCE_RTSP_TCP::Open(const TransmitSourceInfo& info)
{
    m_description.info = info;
    // The last byte of each text field is overwritten with a terminator, so a field filled to its
    // end can still be read as a string, one character shorter.
    m_description.info.host[sizeof info.host - 1] = 0;
    m_description.info.user[sizeof info.user - 1] = 0;
    m_description.info.password[sizeof info.password - 1] = 0;
    if (m_session.Open() != 0) {
        m_sessionState = m_session.GetState();
        return -2;
    }
    return 0;
}

// Stops the stream and, with cutViewers, the viewers' sessions too, returning only when both have
// ended. The waiting is done without m_clientLock, because the stream thread takes that lock while
// it runs. The shared pointers collected here keep the sessions alive until the wait is over.
void SOURCE_RTSP_TCP::Close(bool cutViewers)
{
    m_running = false;
    m_session.Close();
    // Sessions are reused, so each is waited for only while it still
    // serves the connection it had when it was cut off.
    std::vector<std::pair<std::shared_ptr<CRTSPClient>, uintptr_t>> viewers;
    if (cutViewers) {
        std::lock_guard lock(m_clientLock);
        for (auto& weak : m_clients)
            if (auto c = weak.lock()) {
                c->CutOff();
                uintptr_t handle = c->Handle();
                viewers.emplace_back(std::move(c), handle);
            }
    }
    Wait(kInfinite);
    for (auto& [c, handle] : viewers)
        while (c->Handle() == handle && !c->IsDone())
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// Expired entries are removed first, so that viewers already gone do not use up the limit. A limit
// of 0 or less means no limit.
bool SOURCE_RTSP_TCP::AddClient(const std::shared_ptr<CRTSPClient>& client)
{
    std::lock_guard lock(m_clientLock);
    std::erase_if(m_clients, [](const auto& weak) { return weak.expired(); });
    const int limit = m_limit.load();
    if (limit > 0 && m_clients.size() >= size_t(limit))
        return false;
    m_clients.push_back(client);
    ClientsChanged();
    return true;
}

// Also sweeps out expired entries. The shares are therefore recomputed even when the client was
// not in the list and the result is -1.
int SOURCE_RTSP_TCP::RemoveClient(const CRTSPClient* client)
{
    std::lock_guard lock(m_clientLock);
    bool found = false;
    std::erase_if(m_clients, [&](const auto& weak) {
        auto c = weak.lock();
        found = found || c.get() == client;
        return !c || c.get() == client;
    });
    ClientsChanged();
    return found ? 0 : -1;
}

int SOURCE_RTSP_TCP::GetClientCount() const
{
    std::lock_guard lock(m_clientLock);
    int n = 0;
    for (const auto& weak : m_clients)
        n += weak.expired() ? 0 : 1;
    return n;
}

std::vector<uintptr_t> SOURCE_RTSP_TCP::SnapshotClients() const
{
    std::lock_guard lock(m_clientLock);
    std::vector<uintptr_t> handles;
    for (const auto& weak : m_clients)
        if (auto c = weak.lock())
            handles.push_back(c->Handle());
    return handles;
}

// Gives sender number index its share of the viewers: with 3 senders in use, sender 1 gets entries
// 1, 4, 7 and so on. When the version still equals seen, out is left as it was, which spares the
// lock on most calls of an unchanging audience. The caller should keep seen together with out.
void SOURCE_RTSP_TCP::StreamingClients(std::vector<std::shared_ptr<CRTSPClient>>& out, int index, uint64_t& seen) const
{
    if (m_clientsVersion.load() == seen)
        return;
    out.clear();
    std::lock_guard lock(m_clientLock);
    // Read again under the lock: the version is raised only with m_clientLock held, so this value
    // matches the list copied below.
    seen = m_clientsVersion.load();
    // A sender beyond those in use (the audience has shrunk) has no share.
    const size_t step = std::max<size_t>(SendersInUse(), 1);
    for (size_t i = size_t(index); size_t(index) < step && i < m_clients.size(); i += step)
        if (auto c = m_clients[i].lock(); c && !c->IsDone())
            out.push_back(std::move(c));
}

// The caller holds m_clientLock. The division rounds up, so one viewer beyond a full share asks
// for another sender, and an empty list still asks for one. Only the wish is recorded here; the
// stream thread starts the senders in StartSenders.
void SOURCE_RTSP_TCP::ClientsChanged()
{
    m_sendersWanted = std::clamp<size_t>((m_clients.size() + kViewersPerSender - 1) / kViewersPerSender, 1, m_mostSenders);
    ++m_clientsVersion;
}

void SOURCE_RTSP_TCP::NotifySenders()
{
    const size_t inUse = SendersInUse();
    for (size_t i = 0; i < inUse; ++i)
        m_senders[i]->Notify();
}

// Starts the senders still lacking and is called again on each round of Run, so the number grows
// with the audience. It does not stop any when the audience shrinks. If 3 are wanted and the third
// fails to begin, m_sendersPossible becomes 2, later rounds do not try it again, and the result is
// still true.
bool SOURCE_RTSP_TCP::StartSenders()
{
    const size_t wanted = std::min(m_sendersWanted.load(), m_sendersPossible);
    const size_t before = m_sendersStarted.load();
    for (size_t i = before; i < wanted; ++i) {
        if (!m_senders[i])
            m_senders[i] = std::make_unique<ViewerSender>(*this, int(i));
        if (m_senders[i]->Begin() != 0) {
            // Those that run serve everyone.
            m_sendersPossible = i;
            break;
        }
        // Raised only after the sender has begun, so the count covers just those that exist and
        // run.
        m_sendersStarted = i + 1;
    }
    if (m_sendersStarted.load() != before) {
        // The shares are counted again with the new senders.
        std::lock_guard lock(m_clientLock);
        ++m_clientsVersion;
    }
    return m_sendersStarted.load() > 0;
}

bool SOURCE_RTSP_TCP::HasStreamingViewer() const
{
    std::lock_guard lock(m_clientLock);
    for (const auto& weak : m_clients)
        if (auto c = weak.lock(); c && !c->IsDone())
            return true;
    return false;
}

bool SOURCE_RTSP_TCP::IsClientLimitReached() const
{
    int limit = m_limit.load();
    return limit > 0 && GetClientCount() >= limit;
}

// Viewers are appended as they join, so removing from the front evicts those that came first: with
// 5 viewers and a limit of 3, the two oldest go.
void SOURCE_RTSP_TCP::SetClientLimit(int limit)
{
    std::vector<std::shared_ptr<CRTSPClient>> evicted;
    {
        std::lock_guard lock(m_clientLock);
        std::erase_if(m_clients, [](const auto& weak) { return weak.expired(); });
        while (limit > 0 && m_clients.size() > size_t(limit)) {
            if (auto c = m_clients.front().lock())
                evicted.push_back(std::move(c));
            m_clients.erase(m_clients.begin());
        }
        m_limit = limit;
        ClientsChanged();
    }
    // Done after the lock is released, so that neither the session's own code nor the host's
    // callback runs under m_clientLock.
    for (auto& c : evicted) {
        c->Evict();
        Notifier::Instance().Post(WM_CLIENT_ENDED, c->Handle(), -1);
    }
}

SourceDescription SOURCE_RTSP_TCP::GetDescription() const
{
    return m_description;
}

// Returns 1 only while the stream plays. Once it has ended, a host that keeps asking gets
// WM_SOURCE_CLOSED again whenever closedRepostMs has passed since the last time.
int SOURCE_RTSP_TCP::GetPlayState()
{
    int state = m_playState.load();
    if (state == kPlaying)
        return 1;
    if (state == kEnded) {
        uint64_t now = TickMs();
        uint64_t last = m_endTime.load();
        // The exchange succeeds for one caller only when several ask at once, and it restarts the
        // interval, so one message is posted per interval.
        if (now - last > uint64_t(m_timing.closedRepostMs) && m_endTime.compare_exchange_strong(last, now))
            Notifier::Instance().Post(WM_SOURCE_CLOSED, uintptr_t(m_sourceId), m_endCode.load());
    }
    return 0;
}

// Starts the device connection and queues the command; the connecting is finished later by
// PumpCommands. On success the command owns viewerSocket and closes it. On a negative result no
// command was made, and the socket remains the caller's.
int SOURCE_RTSP_TCP::PushCommand(int viewerSocket, int kind, std::string text)
{
    // Only the running stream thread serves commands.
    if (m_playState.load() != kPlaying)
        return -1;
    const TransmitSourceInfo& info = m_description.info;
    bool unknown = false;
    int fd = StartConnect(std::string(info.host), uint16_t(info.rtspPort & 0xFFFF), &unknown);
    if (fd < 0)
        return unknown ? -2 : -1;
    SetNoDelay(fd);
    auto command = std::make_unique<DeviceCommand>();
    command->viewerFd = viewerSocket;
    command->deviceFd = fd;
    command->kind = kind;
    command->text = std::move(text);
    command->changed = TickMs();
    std::lock_guard lock(m_commandLock);
    m_commands.push_back(std::move(command));
    ++m_pendingCommands;
    return 0;
}

// Takes each command at most one state further per call and asks the sockets with a zero timeout,
// because it runs on the stream thread and must not hold up the video.
void SOURCE_RTSP_TCP::PumpCommands()
{
    std::lock_guard lock(m_commandLock);
    const uint64_t now = TickMs();
    for (auto& c : m_commands) {
        int before = c->state;
        // The time counts from the last change of state, so the limit applies to each step and not
        // to the whole command.
        if (now - c->changed > uint64_t(m_timing.commandTimeoutMs))
            c->state = DeviceCommand::kFinished;
        // The channel field: first for PTZ, second for the other kinds.
        const int field = c->kind == 3 ? 1 : 2;
        switch (c->state) {
        case DeviceCommand::kConnecting:
            if (WaitWritable(c->deviceFd, 0) == 1)
                c->state = FinishConnect(c->deviceFd, 0) ? DeviceCommand::kRewrite : DeviceCommand::kFinished;
            break;
        case DeviceCommand::kRewrite: {
            std::string out;
            // On the way out the field is set to the device's channel; the answer gets m_sourceId
            // in the same field, the number the viewer's side knows.
            c->state = RewriteMctpChannel(c->text, field, m_description.info.channel, out)
                           ? DeviceCommand::kSendDevice
                           : DeviceCommand::kFinished;
            c->text = std::move(out);
            break;
        }
        case DeviceCommand::kSendDevice:
            if (WaitWritable(c->deviceFd, 0) == 1)
                c->state = SendAll(c->deviceFd, c->text.data(), c->text.size(), 0)
                               ? DeviceCommand::kWaitDevice
                               : DeviceCommand::kFinished;
            break;
        case DeviceCommand::kWaitDevice:
            if (WaitReadable(c->deviceFd, 0) == 1) {
                char buf[757] = {};
                ssize_t n = recv(c->deviceFd, buf, 756, MSG_DONTWAIT);
                if (n <= 0) {
                    c->state = DeviceCommand::kFinished;
                    break;
                }
                std::string answer(buf, size_t(n)), out;
                // An answer whose field cannot be rewritten is passed on unchanged if it contains
                // OK. Any other answer ends the command, and the viewer's socket is closed without
                // a reply.
                if (RewriteMctpChannel(answer, field, m_sourceId, out))
                    c->text = std::move(out);
                else if (answer.find("OK") != std::string::npos)
                    c->text = std::move(answer);
                else {
                    c->state = DeviceCommand::kFinished;
                    break;
                }
                c->state = DeviceCommand::kSendViewer;
            }
            break;
        case DeviceCommand::kSendViewer:
            if (WaitWritable(c->viewerFd, 0) == 1)
                c->state = SendAll(c->viewerFd, c->text.data(), c->text.size(), 0)
                               ? DeviceCommand::kWaitViewerClose
                               : DeviceCommand::kFinished;
            break;
        case DeviceCommand::kWaitViewerClose:
            // The viewer is left to close first. Its closing makes the socket readable, as does
            // further data; if neither comes, the timeout ends the command.
            if (WaitReadable(c->viewerFd, 0) == 1)
                c->state = DeviceCommand::kFinished;
            break;
        default:
            break;
        }
        if (c->state != before)
            c->changed = now;
    }
    size_t before = m_commands.size();
    // Erasing closes the sockets. m_pendingCommands falls by the number erased, which lets Run see
    // without the lock whether commands are waiting.
    std::erase_if(m_commands, [](const auto& c) { return c->state == DeviceCommand::kFinished; });
    m_pendingCommands -= int(before - m_commands.size());
}

// Cuts the received text into messages from CMD to END and stores them for the viewers. An
// unfinished message stays in m_mctpText for a later call, while text in front of a complete one
// is dropped with it. A message longer than kMessageChunk becomes several packets in a row.
bool SOURCE_RTSP_TCP::StoreMessages()
{
    if (!m_session.ReceiveMctp(m_mctpText, 4095))
        return false;
    for (;;) {
        size_t start = m_mctpText.find("CMD");
        if (start == std::string::npos)
            break;
        size_t end = m_mctpText.find("END\n", start);
        if (end == std::string::npos)
            break;
        end += 4;
        // Answers to the keep-alive are not the viewers' business.
        if (m_mctpText.compare(start, 9, "CMD:ALIVE") != 0) {
            for (size_t at = start; at < end; at += kMessageChunk) {
                size_t len = std::min(kMessageChunk, end - at);
                m_messages.Write(Packet::Copy({m_mctpText.data() + at, len}), false);
            }
        }
        m_mctpText.erase(0, end);
    }
    return true;
}

void* SOURCE_RTSP_TCP::ThreadBody()
{
    ThreadStarted();
    int code = Run();
    m_playState = kEnded;
    m_endCode = code;
    m_endTime = TickMs();
    // m_running is still set when the stream ended by itself. After Close has cleared it the host
    // is not told, since it asked for the end.
    if (m_running.load())
        Notifier::Instance().Post(WM_SOURCE_CLOSED, uintptr_t(m_sourceId), code);
    return nullptr;
}

// Carries the stream from the first connection attempt to its end. The result becomes the code of
// WM_SOURCE_CLOSED: 0 when m_running was cleared during streaming, kEndNoViewer when nobody
// watched for too long, otherwise an errno value or -1.
int SOURCE_RTSP_TCP::Run()
{
    m_running = true;
    bool started = false;
    for (int attempt = 0; attempt < m_timing.startAttempts && m_running.load(); ++attempt) {
        uint64_t begin = TickMs();
        m_sessionState = CDeviceRtspSession::kStarting;
        if (m_session.StartStream() == 0) {
            started = true;
            break;
        }
        // A session that failed while still in its starting state is shown as kConnectFailed, so
        // that the state does not go on claiming a start in progress.
        m_sessionState = m_session.GetState() == CDeviceRtspSession::kStarting
                             ? int(CDeviceRtspSession::kConnectFailed)
                             : m_session.GetState();
        // The spacing runs from the start of the attempt: at 1000 ms, an attempt that failed after
        // 300 is followed by a wait of 700. The short sleeps let a cleared m_running end it early,
        // and the last attempt is not followed by a wait.
        while (m_running.load() && TickMs() - begin < uint64_t(m_timing.startSpacingMs) &&
               attempt + 1 < m_timing.startAttempts)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!started)
        return errno > 0 ? errno : -1;
    if (m_session.MctpLogin() != 0) {
        m_sessionState = CDeviceRtspSession::kConnectFailed;
        return -1;
    }
    KeyPacketDetector keys(m_description.videoCode);
    PacketWriter packets;
    // The senders run exactly while the stream does.
    struct SendersStop {
        // Being a local object, it stops the senders on whichever return leaves Run. The count is
        // set to 0 before the first Stop, so a sender being stopped no longer counts as started.
        SOURCE_RTSP_TCP& source;
        ~SendersStop()
        {
            const size_t started = source.m_sendersStarted.exchange(0);
            for (size_t i = 0; i < started; ++i)
                source.m_senders[i]->Stop();
        }
    } sendersStop{*this};
    if (!StartSenders())
        return -1;
    m_playState = kPlaying;
    Notifier::Instance().Post(WM_SOURCE_OPENED, uintptr_t(m_sourceId), 0);

    uint64_t lastViewer = TickMs();
    uint64_t lastViewerCheck = 0;
    uint64_t lastKeepAlive = 0;
    uint64_t bytes = 0;
    int emptyPolls = 0;
    SenderBatch batch;
    while (m_running.load()) {
        uint64_t now = TickMs();
        if (lastKeepAlive == 0 || now - lastKeepAlive >= uint64_t(m_timing.keepAliveMs)) {
            if (!m_session.SendMctp("CMD:ALIVE MCTP/1.0 CS\nEND\n"))
                return -1;
            // Bits per millisecond are kilobits per second: 500000 bytes in 4000 ms give 1000. The
            // first keep-alive goes out at once and has no interval to measure.
            if (lastKeepAlive != 0 && now > lastKeepAlive)
                m_bitRate = int(bytes * 8 / (now - lastKeepAlive));
            bytes = 0;
            lastKeepAlive = now;
        }
        // lastViewer starts at the time the stream opened, so the first viewer has the full
        // noViewerMs to arrive.
        if (now - lastViewerCheck >= kViewerCheckMs) {
            lastViewerCheck = now;
            if (HasStreamingViewer())
                lastViewer = now;
            else if (now - lastViewer > uint64_t(m_timing.noViewerMs))
                return kEndNoViewer;
        }

        if (!StartSenders())
            return -1;
        int pending = m_pendingCommands.load();
        if (pending > 0)
            PumpCommands();
        // While packets are held back, the poll lasts no longer than the batch may wait. Otherwise
        // it is shorter when commands are pending, since they advance only once per round.
        int bits = m_session.Poll(batch.Holding() ? batch.WaitUs(TickUs()) : (pending > 0 ? 10000 : 30000));
        if (bits < 0)
            return -1;
        if (bits == 0 && batch.Holding()) {
            NotifySenders();
            batch.Told();
            continue;
        }
        if (bits == 0) {
            // The 501st empty poll in a row ends the stream, after roughly 15 s at 30 ms each.
            // Polls that ran out while a batch was held are not counted, and any arriving data
            // starts the count afresh.
            if (++emptyPolls > 500)
                return -1;
            continue;
        }
        emptyPolls = 0;
        if (bits & 1) {
            int r = m_session.ReadFrames(kMaxFrame, [&](const uint8_t* frame, size_t size) {
                bytes += size;
                // Byte 1 of an interleaved RTSP frame is its channel, and the RTP header starts at
                // byte 4, so the marker bit tested below is the top bit of byte 5.
                const bool video = frame[1] == 0;
                bool key = video && keys.IsKey(frame, size);
                m_video.Write(packets.Make(frame, size), key);
                // The RTP marker of the video track: the picture is complete.
                batch.Add(TickUs(), video && size > 5 && (frame[5] & 0x80));
            });
            if (r < 0)
                return -1;
        }
        if (bits & 2) {
            size_t before = m_messages.NewestSequence() + 1;
            if (!StoreMessages())
                return -1;
            // Keep-alive answers and unfinished messages store nothing, so comparing the sequence
            // number avoids waking the senders for them.
            if (size_t(m_messages.NewestSequence() + 1) != before)
                batch.Add(TickUs(), true);
        }
        if (batch.Due(TickUs())) {
            NotifySenders();
            batch.Told();
        }
    }
    return 0;
}

}  // namespace castlib
