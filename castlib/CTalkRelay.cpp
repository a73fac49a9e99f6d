/*
 * AddTalk checks a request, asks the host for the device, begins connecting to it and appends a
 * Talk to m_talks. From then on the worker drives it: Work polls both sockets of each listed talk
 * and passes the events to Step, which advances the state and moves the bytes. Step only marks a
 * finished talk kRemove; Work erases it on its next pass, and the destructor closes both sockets.
 * m_active follows the list's size and lets the worker sleep while it is zero. Start must come
 * first, as AddTalk refuses while m_run is false.
 */
#include "castlib/CTalkRelay.h"

#include "castlib/HostQuery.h"
#include "castlib/NetUtil.h"
#include "log/Log.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>

namespace castlib {

// Owns both sockets. A talk that succeeds goes from kConnecting through kWaitAnswer to kRelaying;
// a failure in any of them leads to kRemove.
struct CTalkRelay::Talk {
    enum State { kConnecting = 3,
                 kSendRequest = 6,
                 kWaitAnswer = 5,
                 kSendAnswer = 2,
                 kRelaying = 8,
                 kRemove = 10 };
    int sourceId = 0;
    unsigned second = 0;
    TransmitSourceInfo info{};
    int state = kConnecting;
    uint64_t changed = 0;
    int playerFd = -1;
    int deviceFd = -1;
    std::string answer;                // to the player, once the device accepted
    std::deque<std::string> toDevice;  // player's bytes not yet sent
    std::deque<std::string> toPlayer;  // device's bytes not yet sent

    ~Talk()
    {
        CloseSocket(playerFd);
        CloseSocket(deviceFd);
    }
};

CTalkRelay::CTalkRelay() : CTalkRelay(Timing{}) {}

CTalkRelay::CTalkRelay(Timing timing) : m_timing(timing) { m_wake.Create(0, 0); }

CTalkRelay::~CTalkRelay() { Stop(); }

int CTalkRelay::Start()
{
    // Set before the thread exists, since Work leaves its loop at once when it reads false.
    m_run = true;
    try {
        m_worker = std::thread([this] { Work(); });
    } catch (...) {
        m_run = false;
        return -1;
    }
    return 0;
}

void CTalkRelay::Stop()
{
    // Cleared before the wake-up, so a worker sleeping without talks finds it false and ends. The
    // talks are destroyed only after the join, when Step can no longer be using them.
    m_run = false;
    m_wake.Set();
    if (m_worker.joinable())
        m_worker.join();
    std::lock_guard lock(m_lock);
    m_talks.clear();
    m_active = 0;
}

int CTalkRelay::AddTalk(int fd, std::string_view text)
{
    if (!m_run.load())
        return -12;
    if (m_active.load() >= kMaxTalks)
        return -11;
    if (!SetNoDelay(fd))
        return -1;
    size_t at = text.find('@');
    if (at == std::string_view::npos)
        return -2;
    size_t eol = text.find('\n', at);
    if (eol == std::string_view::npos)
        return -3;
    std::string line(text.substr(at, eol - at + 1));
    unsigned sourceId = 0, second = 0;
    if (sscanf(line.c_str(), "@%u@%u@", &sourceId, &second) != 2)
        return -4;
    {
        // Held for the search only, so the worker is not blocked during the host's lookup. A talk
        // marked kRemove doesn't count, so a player may call again before Work has erased it.
        std::lock_guard lock(m_lock);
        for (const auto& t : m_talks)
            if (t->sourceId == int(sourceId) && t->state != Talk::kRemove)
                return -5;
    }
    TransmitSourceInfo info{};
    int io = 0;
    if (!HostQuery::Ask(int(sourceId), &info, 0, &io))
        return -6;
    if (io != 1)
        return -7;
    std::unique_ptr<Talk> talk;
    try {
        talk = std::make_unique<Talk>();
    } catch (...) {
        return -8;
    }
    talk->sourceId = int(sourceId);
    talk->second = second;
    talk->info = info;
    talk->info.host[sizeof info.host - 1] = 0;
    // From here the talk owns the player's socket; every negative return above leaves it with the
    // caller.
    talk->playerFd = fd;
    talk->changed = TickMs();
    // Only the low 16 bits of rtspPort are used: 66090 would become 554.
    talk->deviceFd = StartConnect(talk->info.host, uint16_t(info.rtspPort & 0xFFFF), nullptr);
    if (talk->deviceFd < 0)
        return 0;  // the talk closes the player's socket
    std::lock_guard lock(m_lock);
    m_talks.push_back(std::move(talk));
    ++m_active;
    m_wake.Set();
    return 0;
}

void CTalkRelay::Step(Talk& t, short playerEvents, short deviceEvents)
{
    // Takes one chunk per call; false ends the talk. That happens on a close, an error, or when
    // the 790th chunk is queued because the other side reads too slowly.
    auto receiveInto = [](int fd, std::deque<std::string>& queue) {
        char buf[kChunk];
        ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            return true;
        if (n <= 0)
            return false;
        queue.emplace_back(buf, size_t(n));
        return queue.size() <= kMaxQueued;
    };
    auto sendFrom = [](int fd, std::deque<std::string>& queue) {
        while (!queue.empty()) {
            ssize_t n = send(fd, queue.front().data(), queue.front().size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0 && (errno == EAGAIN || errno == EINTR))
                return true;
            if (n <= 0)
                return false;
            // The socket took only part of the chunk: the rest stays at the front, in order, and
            // Work asks for POLLOUT while the queue isn't empty.
            if (size_t(n) < queue.front().size()) {
                queue.front().erase(0, size_t(n));
                return true;
            }
            queue.pop_front();
        }
        return true;
    };
    const uint64_t now = TickMs();
    const int before = t.state;
    switch (t.state) {
    case Talk::kConnecting:
        if (deviceEvents & (POLLOUT | POLLERR | POLLHUP)) {
            t.state = FinishConnect(t.deviceFd, 0) ? Talk::kSendRequest : Talk::kRemove;
            if (t.state == Talk::kSendRequest) {
                char text[128];
                // The device gets its own channel in place of the source id: with channel 3, a
                // player's "@12@1@" goes out as "@3@1@0@".
                snprintf(text, sizeof text, "CMD:TALK MCTP/1.0 CS\n@%d@%u@%d@\nEND\n", t.info.channel,
                         t.second, 0);
                t.state = SendAll(t.deviceFd, text, strlen(text), 1000) ? Talk::kWaitAnswer : Talk::kRemove;
            }
        }
        break;
    case Talk::kWaitAnswer:
        if (deviceEvents & (POLLIN | POLLERR | POLLHUP)) {
            char buf[512] = {};
            // Reading at most 511 bytes into the zeroed buffer keeps it terminated for strchr and
            // sscanf.
            ssize_t n = recv(t.deviceFd, buf, 511, MSG_DONTWAIT);
            int first = 0, accepted = 0;
            const char* at = n > 0 ? strchr(buf, '@') : nullptr;
            char nl = 0;
            // "@3@1@" followed directly by a newline is accepted; "@3@0@" ends the talk, and so
            // does a closed connection, which leaves no text to search.
            if (!at || sscanf(at, "@%d@%d@%c", &first, &accepted, &nl) != 3 || nl != '\n' || accepted != 1) {
                t.state = Talk::kRemove;
                break;
            }
            char answer[96];
            snprintf(answer, sizeof answer, "CMD:TALK MCTP/1.0 SC\n@%d@%d@\n", first, 1);
            Log("send buffer %s", answer);
            t.state = SendAll(t.playerFd, answer, strlen(answer), 1000) ? Talk::kRelaying : Talk::kRemove;
        }
        break;
    case Talk::kRelaying:
        // Both receives come before the sends, so fresh bytes can leave in the same step.
        if ((playerEvents & (POLLIN | POLLHUP | POLLERR)) && !receiveInto(t.playerFd, t.toDevice))
            t.state = Talk::kRemove;
        else if ((deviceEvents & (POLLIN | POLLHUP | POLLERR)) && !receiveInto(t.deviceFd, t.toPlayer))
            t.state = Talk::kRemove;
        else if (!sendFrom(t.deviceFd, t.toDevice) || !sendFrom(t.playerFd, t.toPlayer))
            t.state = Talk::kRemove;
        break;
    default:
        break;
    }
    // Each change of state restarts the clock, so connecting and answering get answerTimeoutMs
    // each: connected after 9 s, the device still has 10 s to answer. A relaying talk has no time
    // limit.
    if (t.state != before)
        t.changed = now;
    else if (t.state != Talk::kRelaying && now - t.changed > uint64_t(m_timing.answerTimeoutMs))
        t.state = Talk::kRemove;  // the device never connected or never answered
}

void CTalkRelay::Work()
{
    while (m_run.load()) {
        if (m_active.load() == 0) {
            m_wake.Wait(CVQEvent::kInfinite);
            continue;
        }
        std::vector<pollfd> fds;
        std::vector<Talk*> talks;
        {
            std::lock_guard lock(m_lock);
            size_t before = m_talks.size();
            std::erase_if(m_talks, [](const auto& t) { return t->state == Talk::kRemove; });
            m_active -= int(before - m_talks.size());
            for (auto& t : m_talks) {
                short deviceWant = t->state == Talk::kConnecting ? POLLOUT : POLLIN;
                if (t->state == Talk::kRelaying && !t->toDevice.empty())
                    deviceWant |= POLLOUT;
                // Until the device has accepted, the player's bytes are not read and wait in its
                // socket.
                short playerWant = t->state == Talk::kRelaying ? POLLIN : 0;
                if (t->state == Talk::kRelaying && !t->toPlayer.empty())
                    playerWant |= POLLOUT;
                // Two entries per talk, player first: talk i has fds[2 * i] and fds[2 * i + 1],
                // which the loop over Step relies on.
                fds.push_back({t->playerFd, playerWant, 0});
                fds.push_back({t->deviceFd, deviceWant, 0});
                talks.push_back(t.get());
            }
        }
        if (talks.empty())
            continue;
        // m_wake does not interrupt poll, so the 10 ms limit is what lets new talks, timeouts and
        // Stop be noticed on quiet sockets.
        if (poll(fds.data(), fds.size(), 10) < 0 && errno != EINTR)
            return;
        // Talks are removed only by this thread, so the pointers stay valid.
        for (size_t i = 0; i < talks.size(); ++i)
            Step(*talks[i], fds[2 * i].revents, fds[2 * i + 1].revents);
    }
}

}  // namespace castlib
